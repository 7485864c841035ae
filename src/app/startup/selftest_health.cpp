// --health: the music-health check over the listener's own library, with its progress and report.
#include "selftest.h"

#include "library/library.h"

#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

namespace velmora::selftest {

int runHealth(const Context &context)
{
    Library *library = context.library;
    if (!library) {
        qWarning().noquote() << QStringLiteral("--health: the library is not open");
        return cannotRun;
    }
    QElapsedTimer clock;
    clock.start();
    library->checkMusicHealth();
    int shown = -1;
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&]() {
        const int done = library->healthDone();
        if (done != shown && done % 200 == 0) {
            shown = done;
            qInfo().noquote() << QStringLiteral("  %1 / %2 · βρέθηκαν %3").arg(done).arg(library->healthTotal()).arg(library->healthFound());
        }
        if (!library->healthRunning())
            loop.quit();
    });
    tick.start(200);
    loop.exec();
    qInfo().noquote() << QStringLiteral("  ΤΕΛΟΣ: %1 δίσκοι σε %2 δευτ. · χαλασμένοι %3")
                             .arg(library->healthTotal())
                             .arg(double(clock.elapsed()) / 1000.0, 0, 'f', 1)
                             .arg(library->healthFound());
    qInfo().noquote() << QStringLiteral("  «%1»").arg(library->healthNote());
    return passed;
}

} // namespace velmora::selftest
