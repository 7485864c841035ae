/*
 * Both functions leave their database and matcher arguments untouched and return 0, which callers
 * read as nothing left and nothing changed.
 */
#include "librarian/neighbourseams.h"

#include "common/sayonce.h"
#include <QtCore/QDebug>

#include <atomic>

namespace velmora {

int stepPartsBatch(QSqlDatabase &, mb::Matcher &, int, const std::function<bool()> &, int *looked, int *parts,
                   QStringList *changedBoxes)
{
    static std::atomic<bool> said{false};
    sayOnce(said, "[organise] stand-in: telling box-set parts apart is not built yet; nothing was changed");
    // Each out pointer may be null. The others are reset, so a caller that reuses its variables
    // does not carry over earlier counts.
    if (looked)
        *looked = 0;
    if (parts)
        *parts = 0;
    if (changedBoxes)
        changedBoxes->clear();
    return 0;
}

int sharedEditions(QSqlDatabase &, mb::Matcher &, const QStringList &, const QString &)
{
    static std::atomic<bool> said{false};
    sayOnce(said, "[organise] stand-in: giving the discs of a box one edition is not built yet; nothing was changed");
    return 0;
}

} // namespace velmora
