// The wall on a library of 10,000 albums with sleeves: the scene graph's frame times while a shelf's
// side-scrolling row and a page-filling grid scroll at a steady speed. A child process builds the
// wall's real Shelf over the real models and the "thumb" provider; a first child makes the
// thumbnails, so the measured child finds every sleeve in the thumbnail cache on disk (and none in
// the window's picture cache). Run it under Xvfb with Mesa's OpenGL, as scripts/bench.sh does.
#include "app/startup/startup.h"
#include "common/pathsforqml.h"
#include "desktop/folderportal.h"
#include "app/startup/objectgraph.h"
#include "art/coverstore.h"
#include "art/thumbprovider.h"
#include "audio/audioengine.h"
#include "library/library.h"
#include "common/loc.h"
#include "models/modeltypes.h"

#include "benchlibrary.h"
#include "benchsupport.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>
#include <QtSql/QSqlQuery>

#include <algorithm>
#include <cstdio>

using namespace velmora;

namespace {

// Both the drawing loop and the modulo in the UPDATE of dressAlbums take this count, so each cover
// names a file from 0.jpg to 599.jpg that was written.
constexpr int pictureCount = 600;
constexpr double rowSpeed = 1500;  // px a second, about six sleeves
constexpr double gridSpeed = 1200; // px a second, about four rows
// Length of one measured pass. At their speeds the row travels 9,000 px in it and the grid 7,200
// px; scroll does not stop at a view's end, so the content has to be longer than that.
constexpr int runMs = 6000;

// The wall's window and root as far as a shelf reads them, and one row shelf over one grid shelf.
const char *scene = R"QML(
import QtQuick
import QtQuick.Window
import Velmora 1.0

Window {
    id: win
    width: 1600
    height: 1000
    visible: true
    color: Pal.ink05

    readonly property color gold: Pal.paper06
    readonly property color parchment: Pal.paper13
    readonly property color dim: Pal.paper07
    readonly property string body: "DejaVu Sans"
    readonly property string mono: "DejaVu Sans Mono"
    readonly property real coverScale: Sz.tileNow / Sz.tileBase
    readonly property int coverDecodePx: Math.max(128, Math.min(1024, Math.ceil(Sz.tileBase * coverScale * Screen.devicePixelRatio / 64) * 64))
    property string artistFilter: ""
    property string searchQuery: ""
    property string artistsFrom: "artists"
    property bool openWorksFirst: false
    property var workPage: null
    function pinsFor(key) { return [] }
    function wheelPx(ev, horiz) { return ev.angleDelta.y }
    function creditLine(a, l) { return "" }
    function openAlbumShowing(a, v) {}
    function openRecord(a, v) {}
    function openBox(a) {}
    function albumWithTracks(a) { return a }
    function enrichAlbum(a) { return [] }

    Item {
        id: wallView
        anchors.fill: parent
        readonly property var window: win
        property var addOverlay: null
        property int zoneTop: 118
        property bool worksShowing: false
        property var shelfIndexModel: index
        ShelfIndexModel { id: index; lib: library; byCount: true }

        Shelf {
            id: rowShelf
            objectName: "rowShelf"
            wall: wallView
            x: 40
            y: 20
            width: parent.width - 80
            genre: "Jazz"
            count: 1429
        }
        Shelf {
            id: gridShelf
            objectName: "gridShelf"
            wall: wallView
            x: 40
            y: rowShelf.y + rowShelf.height + 30
            width: parent.width - 80
            genre: "Rock"
            count: 1429
            wrap: true
            bare: true
            viewportHeight: parent.height - y - 10
        }
    }
}
)QML";

// Searches the whole tree below root, not just its direct children. Null when nothing there has
// the name or what has it is no QQuickItem.
QQuickItem *findNamed(QObject *root, const char *name)
{
    return root->findChild<QQuickItem *>(QString::fromLatin1(name));
}

// Scrolls one view at a steady speed from its start and records each frame's synchronise-to-swap
// time and the interval between swaps.
struct Pass
{
    // Both in milliseconds. work leaves out the time the window idles between frames, gaps
    // includes it.
    QList<double> work, gaps;
};

// Blocks for runMs while it pumps events itself: a timer moves the property named by axis, and two
// signals of the window bracket each frame. Direct connections make the clocks run at the moment
// of the signal, in the thread that emits it; a queued call would add the wait for the event loop
// to the figures.
Pass scroll(QQuickWindow *window, QQuickItem *view, const char *axis, double speed)
{
    Pass pass;
    QElapsedTimer frameClock, gapClock, run;
    bool measuring = false;
    auto c1 = QObject::connect(window, &QQuickWindow::beforeSynchronizing, window,
                               [&frameClock] { frameClock.start(); }, Qt::DirectConnection);
    auto c2 = QObject::connect(window, &QQuickWindow::frameSwapped, window,
                               [&] {
                                   if (measuring && frameClock.isValid())
                                       pass.work << frameClock.nsecsElapsed() / 1e6;
                                   // The first swap of a pass has no earlier one to count from, so
                                   // it only starts gapClock.
                                   if (measuring && gapClock.isValid())
                                       pass.gaps << gapClock.nsecsElapsed() / 1e6;
                                   // Restarted at each swap, measured or not, so that a gap runs
                                   // from the swap just before.
                                   gapClock.start();
                               },
                               Qt::DirectConnection);
    const QByteArray pos = QByteArray(axis);
    const double start = view->property(pos).toDouble();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    // Several ticks fall within a 60 Hz frame of about 16.7 ms, so each frame finds a fresh
    // position.
    tick.setInterval(4);
    QObject::connect(&tick, &QTimer::timeout, view, [&] {
        // The position comes from the time elapsed, not from a step per tick, so late or lost
        // ticks do not slow the scroll: at 1500 px/s, 2 s into the pass is start + 3000 however
        // many ticks came.
        view->setProperty(pos, start + speed * run.nsecsElapsed() / 1e9);
        window->update();
    });
    run.start();
    measuring = true;
    tick.start();
    QElapsedTimer wall;
    wall.start();
    // The timer above fires only while events are processed here; the 5 ms bound lets the loop
    // look at the clock again soon.
    while (wall.elapsed() < runMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    measuring = false;
    tick.stop();
    // The slots hold references to locals of this call, and the window lives on into the next
    // pass, so they are cut before returning.
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    return pass;
}

// Prints one line that main takes apart by word position, so what must be exactly two words, such
// as "row work". An empty list prints zeros.
void report(const char *what, QList<double> values)
{
    std::sort(values.begin(), values.end());
    const double worst = values.isEmpty() ? 0 : values.last();
    // An index into the sorted values: of 360 frames int(356.4) = 356 is taken, the fourth
    // slowest.
    const double p99 = values.isEmpty() ? 0 : values.at(qMin(values.size() - 1, int(values.size() * 0.99)));
    const int over = int(std::count_if(values.begin(), values.end(), [](double v) { return v > 16.0; }));
    std::printf("%s frames %lld worst %.2f p99 %.2f over16 %d\n", what, qlonglong(values.size()), worst, p99, over);
}

// The body of both children, which answer main over stdout: the warming one with the word
// "warmed", the measuring one with four report lines. Types, context and image provider are set up
// before the component is created, because the scene uses them while it is being built.
int runChild(bool measure)
{
    Library library;
    AudioEngine engine;
    ObjectGraph graph(library, engine, {QStringLiteral("velmora")});
    setAnchorLookups({loc::resolveKey, loc::keyOrEmpty});
    registerVelmoraTypes();
    registerModelTypes();
    QQmlEngine qml;
    graph.publish(*qml.rootContext());
    // The engine takes ownership of the provider, so nothing here deletes it.
    qml.addImageProvider(QStringLiteral("thumb"), new ThumbProvider(thumbsFolder()));
    QQmlComponent component(&qml);
    // Placed in the module's folder, so the wall's components and the palette resolve as for the window.
    component.setData(scene, QUrl(QStringLiteral("qrc:/VelmoraUi/BenchWall.qml")));
    QObject *root = component.create();
    auto *window = qobject_cast<QQuickWindow *>(root);
    // Catches both a scene that failed to build (create gives null, and the cast passes null on)
    // and a root that is no window.
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    std::printf("graphics %s\n", window->rendererInterface()->graphicsApi() == QSGRendererInterface::OpenGL
                                    ? "opengl" : "other");
    QQuickItem *row = findNamed(root, "shelfRow");
    // Looked up below gridShelf rather than from the root, so that a view of the same name in the
    // other shelf cannot be taken for it.
    QQuickItem *grid = findNamed(findNamed(root, "gridShelf"), "shelfGrid");
    if (!row || !grid)
        return 1;
    // The first pages and sleeves in place before anything moves.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

    if (!measure) {
        // Makes every sleeve's thumbnail: both views walk their whole length once.
        for (QQuickItem *view : {row, grid}) {
            const bool across = view == row;
            // The furthest scroll position is the content's length less the visible part. When
            // everything fits it is zero or less and the walk below does not run.
            const double end = across ? view->property("contentWidth").toDouble() - view->width()
                                      : view->property("contentHeight").toDouble() - view->height();
            // A step is shorter than what is visible, so stops overlap: the row moves 900 px at a
            // time in a shelf 1,520 px wide (1600 - 80).
            for (double p = 0; p < end; p += across ? 900 : 600) {
                view->setProperty(across ? "contentX" : "contentY", p);
                QElapsedTimer t;
                t.start();
                // Events must run at each stop, or the view would not build its new items and ask
                // for their pictures.
                while (t.elapsed() < 60)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }
        }
        // Time for pictures still being made after the last stop, since the process ends right
        // after.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::printf("warmed\n");
        return 0;
    }
    // main tells the four reports apart by their order alone: row work, row gaps, grid work, grid
    // gaps.
    const Pass r = scroll(window, row, "contentX", rowSpeed);
    report("row work", r.work);
    report("row gaps", r.gaps);
    const Pass g = scroll(window, grid, "contentY", gridSpeed);
    report("grid work", g.work);
    report("grid gaps", g.gaps);
    delete root;
    return 0;
}

// Pictures of varied colours and patterns, one per few albums, as the albums' sleeves.
bool dressAlbums(const QString &folder)
{
    QDir().mkpath(folder);
    for (int i = 0; i < pictureCount; ++i) {
        QImage img(600, 600, QImage::Format_RGB32);
        // Each picture follows from its number alone. 37 shares no factor with 360, so a hue
        // returns only after 360 pictures; saturation stays within 120–219 and value within
        // 90–239.
        img.fill(QColor::fromHsv((i * 37) % 360, 120 + i % 100, 90 + (i * 7) % 150));
        QPainter p(&img);
        p.setPen(QPen(QColor::fromHsv((i * 91) % 360, 200, 230), 9));
        for (int k = 0; k < 12; ++k)
            p.drawEllipse(QPoint(300, 300), 20 + k * 22 + i % 20, 20 + k * 22);
        // The painter has to let go of the image before it is saved.
        p.end();
        if (!img.save(folder + QStringLiteral("/%1.jpg").arg(i), "JPG", 85))
            return false;
    }
    QSqlQuery q(QSqlDatabase::database(QStringLiteral("velmora")));
    // Album 1234 gets 34.jpg (1234 % 600). The brackets are needed because || binds tighter than %
    // in SQLite, and the lone % before %2 is no place marker for arg, so it stays as the modulo.
    return q.exec(QStringLiteral("UPDATE albums SET cover = 'file://%1/' || (id % %2) || '.jpg'").arg(folder).arg(pictureCount));
}

// Starts this same program again in the given mode and returns its stdout; its stderr goes
// straight through. Empty when it did not start, took over 240 s or ended with a non-zero status,
// which both callers in main treat as failure.
QByteArray runChildProcess(const QString &self, const QString &mode)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(self, {QStringLiteral("--child"), mode});
    if (!child.waitForFinished(240000) || child.exitCode() != 0)
        return {};
    return child.readAllStandardOutput();
}

} // namespace

// The child branch comes first, so a child never makes a home or library of its own. The parent
// builds the library, then runs the warming child to its end before the measuring one, and draws
// nothing on the display itself.
int main(int argc, char **argv)
{
    const QStringList args = velmora::bench::argumentList(argc, argv);
    if (args.value(1) == QLatin1String("--child")) {
        velmora::prepareProcess();
        QGuiApplication app(argc, argv);
        return runChild(args.value(2) == QLatin1String("measure"));
    }

    velmora::bench::BenchHome home;
    QCoreApplication app(argc, argv);
    velmora::bench::quietLibrary();
    // Asked before the library is built, so a missing display is reported at once and not after
    // the long preparation.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "bench_wallscroll needs a display: xvfb-run -a -s '-screen 0 1920x1080x24' bench_wallscroll\n");
        return 1;
    }
    if (!velmora::bench::useAlsaNull(home.path()))
        return 1;
    const bool made = velmora::bench::makeLibrary(home.path(), [&home](Library &lib) {
        if (!dressAlbums(home.path() + QStringLiteral("/sleeves")))
            return false;
        lib.recountAlbums();
        std::printf("library: %d albums, %d distinct sleeves\n", lib.albumCount(), pictureCount);
        return true;
    });
    if (!made)
        return 1;
    // A failed child gives empty output, which lacks the word too, so one test covers both.
    if (!runChildProcess(args.value(0), QStringLiteral("warm")).contains("warmed"))
        return 1;
    const QByteArray out = runChildProcess(args.value(0), QStringLiteral("measure"));
    if (out.isEmpty())
        return 1;
    // Shows the whole report, since the figures below keep only the worst values.
    std::fputs(out.constData(), stdout);
    double figures[4] = {0, 0, 0, 0};
    int n = 0;
    for (const QByteArray &line : out.split('\n')) {
        const QList<QByteArray> w = line.split(' ');
        // "row work frames 360 worst 12.50 p99 9.80 over16 0" has "frames" as word 2 and the worst
        // time as word 5. The size test runs first and passes over short lines such as "graphics
        // opengl".
        if (w.size() >= 7 && w.at(2) == "frames" && n < 4)
            figures[n++] = w.at(5).toDouble();
    }
    // The labels spell out the speeds, so they have to change along with rowSpeed and gridSpeed.
    velmora::bench::figure("shelf row at 1500 px/s: worst frame (sync to swap)", figures[0], "ms", "<= 16 ms");
    velmora::bench::figure("shelf row: worst interval between frames", figures[1], "ms", "<= 16 ms");
    velmora::bench::figure("grid at 1200 px/s: worst frame (sync to swap)", figures[2], "ms", "<= 16 ms");
    velmora::bench::figure("grid: worst interval between frames", figures[3], "ms", "<= 16 ms");
    return 0;
}
