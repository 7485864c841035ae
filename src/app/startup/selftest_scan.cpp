// --scan: one look of the music folders; the look's own log lines tell what it did, the status
// whether it was saved, and only a look that was not gets a line of the mode's own.
#include "selftest.h"

#include "app/startup/quitsignal.h"
#include "library/library.h"
#include "library/scan/look.h"

#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QThread>
#include <QtCore/QTimer>

namespace velmora::selftest {

namespace {
constexpr int timeLimitMs = 300000;
// Within the few seconds the exit watchdog leaves a quit.
constexpr int verdictWaitMs = 3000;

// Stops the look and says what became of its records. The look thread tells it; no event loop
// runs any more once a quit has come, so it is asked in short sleeps.
QString recordsAfterStop(Library &library)
{
    using Records = velmora::scan::Look::LookRecords;
    if (library.look().lookRecords() == Records::Reading)
        library.stopForNow();
    QElapsedTimer waited;
    waited.start();
    while ((library.look().lookRecords() == Records::Reading || library.look().lookRecords() == Records::Writing)
           && waited.elapsed() < verdictWaitMs)
        QThread::msleep(20);
    switch (library.look().lookRecords()) {
    case Records::Saved:
        return QStringLiteral("its records were saved before that and are kept; the work after them (search tables, "
                              "sleeves, identification) is left for the next start");
    case Records::Writing:
        return QStringLiteral("it was writing its records, which are kept whole or not at all: the next start shows "
                              "which");
    case Records::NotSaved:
        return QStringLiteral("the library did not take its records, so nothing of it is saved");
    case Records::Reading:
    case Records::NotWritten:
        break;
    }
    return QStringLiteral("nothing of it is saved");
}
} // namespace

int runScan(const Context &context)
{
    Library *library = context.library;
    if (!library) {
        qWarning().noquote() << QStringLiteral("--scan: the library is not open");
        return cannotRun;
    }
    // Ended by the exit watchdog (a look that could not stop after a quit), nothing has passed.
    setExitWatchdogStatus(failed);

    bool settled = false;
    bool saved = false;
    bool stopped = false;
    bool timedOut = false;
    QEventLoop loop;
    QObject::connect(library, &Library::scanSettled, &loop, [&](bool wasSaved, bool wasStopped) {
        settled = true;
        saved = wasSaved;
        stopped = wasStopped;
        loop.quit();
    });
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::CoarseTimer);
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    limit.start(timeLimitMs);
    // The run's first look: the library's own first look, which would otherwise follow a few
    // seconds after it opened and stop this one, is this one.
    library->scanOnceAfterFirstFrame();
    if (!library->scanning()) {
        qWarning().noquote() << QStringLiteral("--scan: no look was started (the [scan] line above says why)");
        return cannotRun;
    }
    // Returns at once when a quit came before it.
    loop.exec();

    if (!settled) {
        const QString records = recordsAfterStop(*library);
        if (timedOut)
            qWarning().noquote() << QStringLiteral("--scan: FAILED — the look did not end within %1 s and is stopped; %2")
                                        .arg(timeLimitMs / 1000)
                                        .arg(records);
        else
            qWarning().noquote() << QStringLiteral("--scan: STOPPED — asked to quit before the look ended; %1").arg(records);
        return failed;
    }
    if (stopped) {
        qWarning().noquote() << QStringLiteral("--scan: STOPPED — the look was stopped before it was saved");
        return failed;
    }
    if (!saved) {
        qWarning().noquote() << QStringLiteral("--scan: NOT SAVED — the look ended but the library did not take it");
        return failed;
    }
    // Everything the look does after its records (the search tables, the sleeves, the copy into
    // the library file) is done once it settles; its own lines have said so, and only what went
    // wrong gets a line of the mode's.
    return passed;
}

} // namespace velmora::selftest
