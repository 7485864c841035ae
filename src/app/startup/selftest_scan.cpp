// --scan: one incremental look of the music folders; the look's own log lines tell what it did.
#include "selftest.h"

#include "library/library.h"

#include <QtCore/QDebug>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

namespace velmora::selftest {

int runScan(const Context &context)
{
    Library *library = context.library;
    if (!library) {
        qWarning().noquote() << QStringLiteral("--scan: the library is not open");
        return cannotRun;
    }
    QEventLoop loop;
    QObject::connect(library, &Library::scanningChanged, &loop, [&loop, library]() {
        if (!library->scanning())
            loop.quit();
    });
    QTimer::singleShot(300000, Qt::CoarseTimer, &loop, &QEventLoop::quit);
    library->incrementalScan();
    if (library->scanning())
        loop.exec();
    return passed;
}

} // namespace velmora::selftest
