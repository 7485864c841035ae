// The settings screen in the program's own window over libraries of 1,000 and 10,000 albums kept
// in 20 music folders: from the rail's tap to the simple page's first frame; from
// openGroup("music") to the music group's first frame, with the frames while the group builds
// (synchronise to swap) and the longest the GUI thread was held meanwhile, seen by a timer that
// ticks every 2 ms (the window draws only when something changed, so frame intervals say little). Each
// size runs in a child process of its own home. Then the records group with 201 proposals
// waiting, from "Show me" to the frame that shows its 200 rows, and the data-removal popup, from
// open() to its first frame, with the time open() itself held the GUI thread. Run it under Xvfb or offscreen, as
// scripts/bench.sh does; the software renderer's figures are reported as they are.
#include "app/startup/startup.h"
#include "app/window/invokebyname.h"
#include "library/library.h"

#include "benchlibrary.h"
#include "benchsupport.h"
#include "programwindow.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QTimer>
#include <QtSql/QSqlError>
#include <QtGui/QGuiApplication>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace velmora;

namespace {

using velmora::bench::loadedItem;
using velmora::bench::median;
using velmora::bench::spinFor;
using velmora::bench::spinUntil;

constexpr int folderCount = 20;
constexpr int visits = 9;


// Frames counted by the window: their number and each one's work; and the gaps between the
// ticks of a fast timer on the GUI thread.
struct FrameLog
{
    qint64 swaps = 0;
    QList<double> work, gaps;
    QElapsedTimer syncClock, tickClock;
    QTimer ticker;
    bool recording = false;

    void attach(QQuickWindow *w)
    {
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(2);
        QObject::connect(&ticker, &QTimer::timeout, w, [this] {
            if (recording && tickClock.isValid())
                gaps << tickClock.nsecsElapsed() / 1e6;
            tickClock.start();
        });
        ticker.start();
        QObject::connect(w, &QQuickWindow::beforeSynchronizing, w, [this] { syncClock.start(); },
                         Qt::DirectConnection);
        QObject::connect(w, &QQuickWindow::frameSwapped, w, [this] {
            ++swaps;
            if (recording) {
                if (syncClock.isValid())
                    work << syncClock.nsecsElapsed() / 1e6;
            }
        }, Qt::DirectConnection);
    }
    bool swappedSince(qint64 n) const { return swaps > n; }
};

// A step of the child that did not come; said on standard error.
int failed(int step)
{
    std::fprintf(stderr, "the settings child stopped at step %d\n", step);
    return 1;
}

int runChild(int albums)
{
    bench::ProgramWindow program;
    QQuickWindow *window = program.load();
    if (!window)
        return failed(1);
    window->resize(1400, 900);
    FrameLog frames;
    frames.attach(window);
    QObject *settingsLoader = window->findChild<QObject *>(QStringLiteral("settingsLoader"));
    if (!settingsLoader || !spinUntil([&] { return frames.swaps > 0; }))
        return failed(2);
    spinFor(1500);

    // The simple page: the rail's tap sets the window's screen; the clock stops at the first frame
    // swapped once the screen's item exists.
    QList<double> entries;
    const auto enter = [&]() -> QObject * {
        QElapsedTimer clock;
        clock.start();
        window->setProperty("screen", QStringLiteral("settings"));
        if (!spinUntil([&] { return loadedItem(settingsLoader) != nullptr; }))
            return nullptr;
        const qint64 at = frames.swaps;
        if (!spinUntil([&] { return frames.swappedSince(at); }))
            return nullptr;
        entries << clock.nsecsElapsed() / 1e6;
        return loadedItem(settingsLoader);
    };
    const auto leave = [&] {
        window->setProperty("screen", QStringLiteral("wall"));
        spinFor(300);
    };

    QList<double> groupOpen;
    for (int visit = 0; visit < visits; ++visit) {
        QObject *view = enter();
        if (!view)
            return failed(3);
        spinFor(200);
        QElapsedTimer clock;
        frames.tickClock.invalidate();
        frames.recording = true;
        clock.start();
        invokeByName(view, "openGroup", {QStringLiteral("music")});
        QObject *musicLoader = nullptr;
        if (!spinUntil([&] {
                if (!musicLoader)
                    musicLoader = view->findChild<QObject *>(QStringLiteral("musicLoader"));
                return loadedItem(musicLoader) != nullptr;
            }))
            return failed(4);
        const qint64 at = frames.swaps;
        if (!spinUntil([&] { return frames.swappedSince(at); }))
            return failed(5);
        groupOpen << clock.nsecsElapsed() / 1e6;
        spinFor(100);
        frames.recording = false;
        leave();
    }
    std::sort(frames.work.begin(), frames.work.end());
    std::sort(frames.gaps.begin(), frames.gaps.end());
    const double worstWork = frames.work.isEmpty() ? -1.0 : frames.work.last();
    const double worstHold = frames.gaps.isEmpty() ? -1.0 : frames.gaps.last();

    // The second opinion opened, and the removal popup, once a visit each.
    QList<double> opinions, popupCalls, popupFrames;
    for (int visit = 0; visit < visits; ++visit) {
        QObject *view = enter();
        if (!view)
            return failed(6);
        invokeByName(view, "openGroup", {QStringLiteral("records")});
        QObject *toggle = nullptr;
        if (!spinUntil([&] {
                toggle = view->findChild<QObject *>(QStringLiteral("opinionToggle"));
                return toggle && toggle->property("visible").toBool();
            }))
            return failed(7);
        spinFor(200);
        QObject *rows = view->findChild<QObject *>(QStringLiteral("proposalRows"));
        QElapsedTimer clock;
        clock.start();
        QMetaObject::invokeMethod(toggle, "clicked");
        if (!rows || !spinUntil([&] { return rows->property("count").toInt() == 200; }))
            return failed(8);
        qint64 at = frames.swaps;
        if (!spinUntil([&] { return frames.swappedSince(at); }))
            return failed(9);
        opinions << clock.nsecsElapsed() / 1e6;

        QObject *pop = view->findChild<QObject *>(QStringLiteral("removePop"));
        if (!pop)
            return failed(10);
        at = frames.swaps;
        clock.restart();
        QMetaObject::invokeMethod(pop, "open");
        popupCalls << clock.nsecsElapsed() / 1e6;
        if (!spinUntil([&] { return pop->property("visible").toBool() && frames.swappedSince(at); }))
            return failed(11);
        popupFrames << clock.nsecsElapsed() / 1e6;
        QMetaObject::invokeMethod(pop, "close");
        spinFor(200);
        leave();
    }
    std::printf("figures %d %.2f %.2f %.2f %.2f %.2f %.2f %.2f\n", albums, median(entries), median(groupOpen), worstWork,
                worstHold, median(opinions), median(popupCalls), median(popupFrames));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const QStringList args = velmora::bench::argumentList(argc, argv);
    if (args.value(1) == QLatin1String("--child")) {
        velmora::prepareProcess();
        QGuiApplication app(argc, argv);
        velmora::bench::quietLibrary();
        // The records group reads the librarian's proposals, as in the program.
        Librarian::install();
        return runChild(args.value(2).toInt());
    }
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qgetenv("QT_QPA_PLATFORM") != "offscreen") {
        std::fprintf(stderr, "bench_settings needs a display: xvfb-run -a -s '-screen 0 1920x1080x24' bench_settings\n");
        return 1;
    }
    // Each size in a process of its own: the library's places are read once per process.
    if (args.value(1) != QLatin1String("--size")) {
        for (const int albums : {1000, 10000}) {
            QProcess size;
            size.setProcessChannelMode(QProcess::ForwardedChannels);
            size.start(args.value(0), {QStringLiteral("--size"), QString::number(albums)});
            if (!size.waitForFinished(900000) || size.exitCode() != 0)
                return 1;
        }
        return 0;
    }
    {
        const int albums = args.value(2).toInt();
        velmora::bench::BenchHome home;
        velmora::bench::quietLibrary();
        if (!velmora::bench::useAlsaNull(home.path()))
            return 1;
        const bool made = velmora::bench::makeLibrary(home.path(), [&home, albums](Library &lib) {
            for (int f = 1; f < folderCount; ++f) {
                const QString more = home.path() + QStringLiteral("/Music %1").arg(f);
                QDir().mkpath(more);
                lib.addFolder(more);
                velmora::bench::waitWhileBusy(lib);
            }
            QSqlDatabase db = QSqlDatabase::database(QStringLiteral("velmora"));
            QSqlQuery(db).exec(QStringLiteral("DELETE FROM albums"));
            velmora::bench::fill(lib, albums);
            // 201 second opinions, the newest 200 of which the group lists.
            QSqlQuery offer(db);
            offer.exec(QStringLiteral("INSERT INTO enrich_proposal(dir, mbid, artist, title, date, why, made_at) "
                                      "SELECT dir, printf('%08d-0000-4000-8000-000000000000', id), artist, title || ' (remaster)', "
                                      "'1999', 'a closer match', 1700000000000 + id FROM albums ORDER BY id LIMIT 201"));
            if (offer.numRowsAffected() != 201) {
                std::fprintf(stderr, "the proposals were not stored: %s\n", qPrintable(offer.lastError().text()));
                return false;
            }
            lib.recountAlbums();
            std::printf("library: %d albums in %lld folders\n", lib.albumCount(), qlonglong(lib.folderKeys().size()));
            return lib.folderKeys().size() == folderCount;
        });
        if (!made)
            return 1;
        const QList<QByteArray> words =
            velmora::bench::childFigures(args.value(0), {QStringLiteral("--child"), QString::number(albums)}, 9);
        if (words.isEmpty()) {
            std::fprintf(stderr, "the window's child failed at %d albums\n", albums);
            return 1;
        }
        const QByteArray size = QByteArray::number(albums);
        std::printf("%s albums:\n", size.constData());
        velmora::bench::figure("rail tap to the simple page's first frame (median of 9)", words.at(2).toDouble(), "ms", "< 100 ms");
        velmora::bench::figure("openGroup(\"music\") to the group's first frame (median of 9)", words.at(3).toDouble(), "ms", "< 150 ms");
        velmora::bench::figure("worst frame while the group builds (sync to swap)", words.at(4).toDouble(), "ms", "<= 16 ms");
        velmora::bench::figure("longest hold of the GUI thread meanwhile", words.at(5).toDouble(), "ms", "—");
        velmora::bench::figure("second opinion opened to its 200 rows on screen (median of 9)", words.at(6).toDouble(), "ms", "< 200 ms");
        velmora::bench::figure("removal popup: open() on the GUI thread (median of 9)", words.at(7).toDouble(), "ms", "—");
        velmora::bench::figure("— open() to its first frame", words.at(8).toDouble(), "ms", "one frame");
    }
    return 0;
}
