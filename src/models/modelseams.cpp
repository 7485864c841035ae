/*
 * Gives two fixed answers, no format playable and a record's own folder, and logs a notice for
 * each a single time per process.
 */
#include "models/modelseams.h"

#include <QtCore/QDebug>

#include <atomic>

namespace velmora {

namespace {
void sayOnce(std::atomic<bool> &said, const char *what)
{
    // The exchange sets the flag and reads its old value in one step, so of two threads arriving
    // together just one logs.
    if (!said.exchange(true))
        qInfo().noquote() << QStringLiteral("[models] stand-in: %1").arg(QLatin1String(what));
}
} // namespace

bool outputCanPlay(const QString &)
{
    static std::atomic<bool> said{false};
    sayOnce(said, "no output probe is installed in this build; every format counts as not playable natively");
    return false;
}

QString playingVersionFor(const QSqlDatabase &, const QString &folder, const QString &family, const OutputProbe &)
{
    if (family.isEmpty())
        return folder;
    static std::atomic<bool> said{false};
    sayOnce(said, "family default versions are not chosen in this build; a record's tile opens its own folder");
    return folder;
}

} // namespace velmora
