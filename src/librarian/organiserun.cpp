#include "librarian/organiserun.h"

#include "common/sayonce.h"
#include "library/library.h"

#include <QtCore/QDebug>

#include <atomic>

namespace velmora {

void organiseThread(Library *library, const QString &albumDbPath)
{
    Q_UNUSED(albumDbPath)
    static std::atomic<bool> said{false};
    sayOnce(said, "[organise] stand-in: the organise run is not built yet; nothing was changed");
    QMetaObject::invokeMethod(library, [library]() { library->organiseFinished(); }, Qt::QueuedConnection);
}

void reIdentifyRun(Library *library, const QString &albumDbPath)
{
    Q_UNUSED(albumDbPath)
    static std::atomic<bool> said{false};
    sayOnce(said, "[identify] stand-in: asking the album database again is not built yet; nothing was changed");
    QMetaObject::invokeMethod(library, [library]() { library->reIdentifyFinished(); }, Qt::QueuedConnection);
}

void peopleIndexRun(Library *library)
{
    static std::atomic<bool> said{false};
    sayOnce(said, "[credits] stand-in: the index of who plays on what is not built yet; nothing was changed");
    QMetaObject::invokeMethod(library, [library]() { library->peopleIndexFinished(0); }, Qt::QueuedConnection);
}

} // namespace velmora
