// The first-run screen while its mosaic fills 96 cells from a pool of 400 sleeves seen for the
// first time: the scene graph's time per frame (synchronise to swap) and the interval between
// frames, from the first frame until every cell's sleeve has landed. The screen is the window's
// own file over a stand-in of the library's first-run members; sleeves go through the "thumb"
// provider and the program's picture likeness, as in the program. Run it under Xvfb, as
// scripts/bench.sh does; the software renderer's figures are reported as they are.
#include "art/coverstore.h"
#include "art/likeness.h"
#include "art/thumbprovider.h"
#include "library/pictures/windowpictures.h"

#include "benchsupport.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QUrl>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <algorithm>
#include <cstdio>

using namespace velmora;

namespace {

constexpr int sleeveCount = 400;

// What the screen reads of the library during a first look: the flag, the counters and the pool.
class FirstRunLibrary : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool settingUp READ yes CONSTANT)
    Q_PROPERTY(bool scanning READ yes CONSTANT)
    Q_PROPERTY(QString scanPhase READ phase CONSTANT)
    Q_PROPERTY(int scanDone READ zero CONSTANT)
    Q_PROPERTY(int scanTotal READ zero CONSTANT)
    Q_PROPERTY(int scanEtaSec READ none CONSTANT)
    Q_PROPERTY(int foundFiles READ zero CONSTANT)
    Q_PROPERTY(int foundAlbums READ zero CONSTANT)
    Q_PROPERTY(int foundArtists READ zero CONSTANT)
    Q_PROPERTY(int foundIdentified READ zero CONSTANT)
    Q_PROPERTY(qint64 buildDone READ zero64 CONSTANT)
    Q_PROPERTY(qint64 buildTotal READ zero64 CONSTANT)
    Q_PROPERTY(QString prepProblem READ phase CONSTANT)
public:
    // File URLs of the sleeves, set before the scene exists.
    QStringList pool;
    // Keeps settingUp and scanning true for the whole run, so the screen stays in its first look.
    bool yes() const { return true; }
    QString phase() const { return {}; }
    int zero() const { return 0; }
    qint64 zero64() const { return 0; }
    int none() const { return -1; }
    Q_INVOKABLE int foundCoverCount() const { return int(pool.size()); }
    Q_INVOKABLE QString someCover() const
    {
        // The bound is exclusive, so the index runs from 0 to size - 1; an empty pool answers an
        // empty string instead of drawing from an empty range. Draws are independent, so the same
        // sleeve can come up twice.
        return pool.isEmpty() ? QString() : pool.at(int(QRandomGenerator::global()->bounded(qint64(pool.size()))));
    }
    // Passes the question to the program's own comparison, so its cost is part of the frames
    // measured here.
    Q_INVOKABLE int coverOnWall(const QString &url, const QStringList &shown) { return WindowPictures::coverOnWall(url, shown); }
signals:
    // Declared so that handlers in the screen find the signals they name; nothing in this
    // benchmark emits them.
    void scanningChanged();
    void walking(int folders, const QString &where);
    void walkSleeve(const QString &cover);
    void found(const QString &cover, const QString &artist, const QString &title, const QString &base, const QString &accent);
};

// Stands in for the download object the screen knows as mbdl: never active, failed or verifying,
// with zero bytes, so no download state changes while frames are timed.
class NoDownload : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool active READ no CONSTANT)
    Q_PROPERTY(bool failed READ no CONSTANT)
    Q_PROPERTY(bool verifying READ no CONSTANT)
    Q_PROPERTY(QString errorText READ empty CONSTANT)
    Q_PROPERTY(QString stageText READ empty CONSTANT)
    Q_PROPERTY(QString phase READ empty CONSTANT)
    Q_PROPERTY(int step READ zero CONSTANT)
    Q_PROPERTY(qint64 bytesHave READ zero64 CONSTANT)
    Q_PROPERTY(qint64 bytesTotal READ zero64 CONSTANT)
public:
    bool no() const { return false; }
    QString empty() const { return {}; }
    int zero() const { return 0; }
    qint64 zero64() const { return 0; }
    Q_INVOKABLE void retry() {}
};

// The window supplies the colours, fonts and functions the screen reads through its window
// property. It is visible from the start, so frames begin as soon as it is created. FirstRun and
// Pal are not defined here; they resolve through the URL given to setData.
const char *scene = R"QML(
import QtQuick
import QtQuick.Window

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
    function groupNum(n) { return String(n) }
    function timeLeft(s) { return "" }
    FirstRun { window: win }
}
)QML";

// Sleeves of varied colours and rings, 600 pixels a side like a folder's cover.jpg.
QStringList writeSleeves(const QString &folder)
{
    QDir().mkpath(folder);
    QStringList urls;
    for (int i = 0; i < sleeveCount; ++i) {
        QImage img(600, 600, QImage::Format_RGB32);
        // 37 shares no factor with 360, so hues repeat only after 360 sleeves, and then with
        // another saturation and brightness: sleeve 0 has 0, 120, 90 and sleeve 360 has 0, 180,
        // 210. Likeness checks therefore meet pictures that really differ.
        img.fill(QColor::fromHsv((i * 37) % 360, 120 + i % 100, 90 + (i * 7) % 150));
        QPainter p(&img);
        p.setPen(QPen(QColor::fromHsv((i * 91) % 360, 200, 230), 9));
        for (int k = 0; k < 12; ++k)
            p.drawEllipse(QPoint(100 + (i * 13) % 400, 100 + (i * 29) % 400), 20 + k * 22, 20 + k * (i % 30 + 5));
        // Painting must be finished before the picture is encoded.
        p.end();
        const QString path = folder + QStringLiteral("/%1.jpg").arg(i);
        // One failed write empties the whole answer, which main notices by the count.
        if (!img.save(path, "JPG", 85))
            return {};
        urls << QUrl::fromLocalFile(path).toString();
    }
    return urls;
}

// Takes the list by value, so sorting leaves the caller's order alone. The 99th percentile is the
// value at index size * 0.99: 495 for 500 frames, and the worst itself for 100. A frame of exactly
// 16.0 ms is not counted as over, and an empty list prints zeros.
void report(const char *what, QList<double> values)
{
    std::sort(values.begin(), values.end());
    const double worst = values.isEmpty() ? 0 : values.last();
    const double p99 = values.isEmpty() ? 0 : values.at(qMin(values.size() - 1, int(values.size() * 0.99)));
    const int over = int(std::count_if(values.begin(), values.end(), [](double v) { return v > 16.0; }));
    std::printf("%s frames %lld worst %.2f p99 %.2f over16 %d\n", what, qlonglong(values.size()), worst, p99, over);
}

qint64 plentyFree(const QString &)
{
    // 100 GiB, whatever the path. The cast comes before the shift because 100 << 30 does not fit
    // in an int.
    return qint64(100) << 30;
}

} // namespace

int main(int argc, char **argv)
{
    velmora::bench::BenchHome home;
    QGuiApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qgetenv("QT_QPA_PLATFORM") != "offscreen") {
        std::fprintf(stderr, "bench_firstrun needs a display: xvfb-run -a -s '-screen 0 1920x1080x24' bench_firstrun\n");
        return 1;
    }
    // With a fixed answer, the real disk's free space cannot change the run.
    setFreeSpaceProbe(&plentyFree);
    WindowPictures::setSleeveHasher(&art::sleeveLikenessHash);
    FirstRunLibrary library;
    library.pool = writeSleeves(home.path() + QStringLiteral("/sleeves"));
    if (library.pool.size() != sleeveCount)
        return 1;
    // Like the library, declared before the engine and so destroyed after it; the context holds
    // plain pointers to both.
    NoDownload mbdl;

    QQmlEngine qml;
    qml.rootContext()->setContextProperty(QStringLiteral("library"), &library);
    qml.rootContext()->setContextProperty(QStringLiteral("mbdl"), &mbdl);
    // A null object lets the name resolve to null in QML; an unset name would raise a reference
    // error.
    qml.rootContext()->setContextProperty(QStringLiteral("setupWatch"), QVariant::fromValue<QObject *>(nullptr));
    // The engine takes ownership of the provider, so it is not deleted here.
    qml.addImageProvider(QStringLiteral("thumb"), new ThumbProvider(home.path() + QStringLiteral("/thumbs")));
    QQmlComponent component(&qml);
    // Placed in the module's folder, so the screen's files and the palette resolve as for the window.
    component.setData(scene, QUrl(QStringLiteral("qrc:/VelmoraUi/BenchFirstRun.qml")));

    QList<double> work, gaps;
    QElapsedTimer frameClock, gapClock, run;
    bool measuring = true;
    std::unique_ptr<QObject> root(component.create());
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    const auto api = window->rendererInterface()->graphicsApi();
    std::printf("graphics %s\n", api == QSGRendererInterface::Software ? "software"
                                 : api == QSGRendererInterface::OpenGL  ? "opengl" : "other");
    // Direct connections run the handlers at the moment of the signal, on the thread that emits
    // it. A queued call would wait for the event loop and add that delay to the times.
    QObject::connect(window, &QQuickWindow::beforeSynchronizing, window, [&frameClock] { frameClock.start(); },
                     Qt::DirectConnection);
    QObject::connect(window, &QQuickWindow::frameSwapped, window,
                     [&] {
                         if (measuring && frameClock.isValid())
                             work << frameClock.nsecsElapsed() / 1e6;
                         // The first swap has no earlier one to measure from, so there is one gap
                         // fewer than there are swaps.
                         if (measuring && gapClock.isValid())
                             gaps << gapClock.nsecsElapsed() / 1e6;
                         gapClock.start();
                     },
                     Qt::DirectConnection);
    // Started after the scene is created, so the fill time leaves out loading the QML.
    run.start();
    QObject *screen = root->findChild<QObject *>(QStringLiteral("firstRun"));
    QObject *cells = root->findChild<QObject *>(QStringLiteral("cellRepeater"));
    if (!screen || !cells)
        return 1;
    // Every cell filled and its sleeve settled: the last landing's fade takes 800 ms.
    qint64 filledAt = -1;
    // Gives up after 60 seconds. The moment of the 96th cell is kept once, then the loop runs 1500
    // ms more, so the last 800 ms fade is measured too: filled at 6200 ms, it ends just after 7700
    // ms.
    while (run.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (filledAt < 0 && screen->property("placed").toInt() >= 96)
            filledAt = run.elapsed();
        if (filledAt >= 0 && run.elapsed() > filledAt + 1500)
            break;
    }
    // Frames drawn from here on are left out of both lists.
    measuring = false;
    if (filledAt < 0) {
        std::fprintf(stderr, "the mosaic did not fill: %d cells\n", screen->property("placed").toInt());
        return 1;
    }
    std::printf("filled 96 cells after %lld ms\n", qlonglong(filledAt));
    report("fill work", work);
    report("fill gaps", gaps);
    // The report sorted its own copies, so the lists are sorted here before last() is read as the
    // worst.
    std::sort(work.begin(), work.end());
    std::sort(gaps.begin(), gaps.end());
    velmora::bench::figure("first-run mosaic filling 96 cells: worst frame", work.isEmpty() ? 0 : work.last(), "ms", "<= 16 ms");
    velmora::bench::figure("— worst interval between frames", gaps.isEmpty() ? 0 : gaps.last(), "ms", "<= 16 ms");
    velmora::bench::figure("— time until the 96th sleeve is placed", double(filledAt), "ms", "about 6000 ms");
    root.reset();
    WindowPictures::setSleeveHasher(nullptr);
    return 0;
}

#include "bench_firstrun.moc"
