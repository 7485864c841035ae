// A new listener's first start of the built program on an X display of the test's own, with the
// desktop's folder chooser stood in on a session bus of the test's own: the folder question, the
// pick through the portal, and the collection screen filling its mosaic with the picked folder's
// sleeves while the album database downloads. Pictured at two window sizes; the pictures stay in
// the build folder's tests/pictures for a person to look at.
#include "albumdbpublisher.h"
#include "art/likeness.h"
#include "audiofixtures.h"
#include "childprogram.h"
#include "portalbus.h"
#include "portalstandin.h"
#include "testmain.h"
#include "virtualdisplay.h"

#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QSettings>
#include <QtCore/QUrl>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <cstdlib>
#include <memory>

using velmora::test::ChildProgram;
using velmora::test::PortalStandIn;

namespace {

constexpr int kAlbums = 24;
constexpr qint64 kServedBytes = 64 << 20;

// Each sleeve carries a block of its own fully saturated hue, looked for again in the picture. The
// rest of a sleeve is greyish, so nothing else in it or in the window comes near those hues.
QColor keyColour(int n)
{
    return QColor::fromHsv(n * 360 / kAlbums, 255, 255);
}

QImage sleeve(int n, QRandomGenerator &rng)
{
    const int side = 400;
    QImage image(side, side, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Dark or light, never between, so each shape moves the likeness of its part of the sleeve.
    const auto greyish = [&rng] {
        const int value = rng.bounded(2) == 0 ? 20 + int(rng.bounded(60)) : 180 + int(rng.bounded(70));
        return QColor::fromHsv(int(rng.bounded(360)), int(rng.bounded(50)), value);
    };
    // Tiles of light and dark, a few shapes over them, then the block.
    const int tile = side / 6;
    for (int y = 0; y < side; y += tile)
        for (int x = 0; x < side; x += tile)
            p.fillRect(QRect(x, y, tile, tile), greyish());
    for (int i = 0; i < 3; ++i) {
        p.setBrush(greyish());
        const QRect r(int(rng.bounded(side)) - 60, int(rng.bounded(side)) - 60, 50 + int(rng.bounded(150)),
                      50 + int(rng.bounded(150)));
        if (rng.bounded(2) == 0)
            p.drawEllipse(r);
        else
            p.drawRect(r);
    }
    p.fillRect(QRect(int(rng.bounded(side - 150)), int(rng.bounded(side - 150)), 150, 150), keyColour(n));
    p.end();
    return image;
}

// How many pixels of the picture are the colour, give or take what scaling and JPEG leave.
int pixelsOf(const QImage &picture, const QColor &colour)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (std::abs(qRed(row[x]) - colour.red()) <= 20 && std::abs(qGreen(row[x]) - colour.green()) <= 20
                && std::abs(qBlue(row[x]) - colour.blue()) <= 20)
                ++n;
        }
    }
    return n;
}

// How many distinct colours a picture holds: a window that drew nothing is one flat colour.
int colourCount(const QImage &image)
{
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            seen.insert(image.pixel(x, y));
    return int(seen.size());
}

// Empties the configuration, data, cache and state folders: every start here is a first start.
void freshHome()
{
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        QDir dir(qEnvironmentVariable(name));
        dir.removeRecursively();
        QDir().mkpath(dir.path());
    }
}

// A portal's plan that answers every folder question with folder.
QString portalPlanFor(const QString &folder)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonArray{QJsonObject{{QStringLiteral("code"), 0},
                                             {QStringLiteral("uris"), QJsonArray{QUrl::fromLocalFile(folder).toString()}}}})
            .toJson(QJsonDocument::Compact));
}

} // namespace

class TestFirstRunProgram : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<velmora::test::PortalBus> m_bus;
    std::unique_ptr<velmora::test::AlbumDbPublisher> m_publisher;
    QString music() const { return m_dir.filePath(QStringLiteral("music")); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Before anything here touches the session bus.
        m_bus = std::make_unique<velmora::test::PortalBus>();
        QVERIFY(!m_bus->address().isEmpty());

        QRandomGenerator rng(47);
        QList<qint64> hashes;
        for (int n = 0; n < kAlbums; ++n) {
            const QString artist = QStringLiteral("Artist %1").arg(QChar('A' + n));
            const QString album = QStringLiteral("Album %1").arg(n + 1);
            const QString folder = music() + QStringLiteral("/%1/%2").arg(artist, album);
            for (int t = 1; t <= 2; ++t)
                QVERIFY(velmora::test::makeTaggedFlac(folder + QStringLiteral("/0%1.flac").arg(t), album, artist,
                                                      QStringLiteral("Song %1").arg(t)));
            const QString cover = folder + QStringLiteral("/cover.jpg");
            QVERIFY(sleeve(n, rng).save(cover, "JPEG", 92));
            hashes << velmora::art::sleeveLikenessHash(QUrl::fromLocalFile(cover).toString());
        }
        // The sleeves are far apart to the mosaic's likeness, so every one of them has its cell.
        for (int i = 0; i < hashes.size(); ++i) {
            QVERIFY(hashes.at(i) != -1);
            for (int j = 0; j < i; ++j)
                QVERIFY2(qPopulationCount(quint64(hashes.at(i) ^ hashes.at(j))) >= 12,
                         qPrintable(QStringLiteral("sleeves %1 and %2 look alike").arg(i).arg(j)));
        }

        // The album database arrives from the loopback: a first part, then nothing more, so the
        // download is under way for as long as the program runs.
        m_publisher = std::make_unique<velmora::test::AlbumDbPublisher>();
        QVERIFY2(m_publisher->isValid(), qPrintable(m_publisher->error()));
        QVERIFY(m_publisher->serve(QStringLiteral("records.zst"), QByteArray(kServedBytes, '\0')));
        m_publisher->setFault(QStringLiteral("stall"), kServedBytes * 3 / 8, -1);
        QVERIFY(QDir().mkpath(QStringLiteral(VELMORA_BINARY_DIR "/tests/pictures")));
    }

    void picturesTheFirstStart_data()
    {
        QTest::addColumn<QSize>("window");
        // The fewest pixels of a sleeve's block that show it is on the wall.
        QTest::addColumn<int>("blockPixels");
        QTest::newRow("1600x1000") << QSize(1600, 1000) << 200;
        QTest::newRow("880x560") << QSize(880, 560) << 12;
    }

    // The card asks, "Choose a folder" goes to the desktop's chooser for this window, its answer
    // becomes the library's folder, and behind "That’s all" the collection screen shows every sleeve
    // of it while the album database downloads.
    void picturesTheFirstStart()
    {
        QFETCH(QSize, window);
        QFETCH(int, blockPixels);
        freshHome();
        m_publisher->clearRequests();
        QVERIFY(QDir().mkpath(velmora::test::childSettingsDir()));
        {
            QSettings s(velmora::test::childSettingsDir() + QStringLiteral("/Velmora.conf"), QSettings::IniFormat);
            // The window where a maximised one would be, at the size asked.
            s.setValue(QStringLiteral("ui/winX"), 0);
            s.setValue(QStringLiteral("ui/winY"), 0);
            s.setValue(QStringLiteral("ui/winW"), window.width());
            s.setValue(QStringLiteral("ui/winH"), window.height());
            s.setValue(QStringLiteral("ui/winMax"), 0);
            // A download an earlier start began: it carries on once there is a music folder.
            const QString digest(64, QLatin1Char('a'));
            const QJsonObject target{{QStringLiteral("schema"), 11},
                                     {QStringLiteral("epoch"), QStringLiteral("0123456789ab")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("distill"), QStringLiteral("2025-01-01")},
                                     {QStringLiteral("url"), m_publisher->url(QStringLiteral("records.zst"))},
                                     {QStringLiteral("sha256"), digest},
                                     {QStringLiteral("bytes"), double(kServedBytes)},
                                     {QStringLiteral("plain_sha256"), digest},
                                     {QStringLiteral("plain_bytes"), double(kServedBytes * 5 / 2)}};
            s.setValue(QStringLiteral("mb/target"),
                       QString::fromUtf8(QJsonDocument(target).toJson(QJsonDocument::Compact)));
        }

        // The screen is as high again as the desktop's panel leaves free.
        velmora::test::VirtualDisplay display(QSize(window.width(), window.height() + 40));
        QVERIFY(!display.name().isEmpty());
        PortalStandIn portal(portalPlanFor(music()));
        QVERIFY(portal.isReady());

        const QString name = QStringLiteral("firstrun-%1x%2.png").arg(window.width()).arg(window.height());
        const QString png = m_dir.filePath(name);
        ChildProgram child(QStringLiteral("xcb"));
        child.environment().insert(QStringLiteral("DISPLAY"), display.name());
        child.environment().insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                                   QStringLiteral("unix:path=/nonexistent/velmora-test-system-bus"));
        child.start({QStringLiteral("--firstfolder"), QStringLiteral("--grab"), png, QStringLiteral("--grabafter"),
                     QStringLiteral("15000")});
        QVERIFY2(child.waitForStderr(QStringLiteral("[ui] --firstfolder: pressed chooseFolder"), 30000),
                 qPrintable(child.standardError()));
        QVERIFY2(child.waitForStderr(QStringLiteral("[ui] --firstfolder: pressed thatsAll"), 30000),
                 qPrintable(child.standardError()));
        QVERIFY(child.finish(40000));
        const QString log = child.standardError();
        QVERIFY2(child.exitCode() == 0, qPrintable(log));

        // One request to the portal, made for the program's own window.
        const QJsonArray asked = PortalStandIn::calls(QStringLiteral("OpenFile"));
        QCOMPARE(asked.size(), 1);
        const QJsonObject call = asked.at(0).toObject();
        const QString parent = call[QStringLiteral("parent")].toString();
        QVERIFY2(QRegularExpression(QStringLiteral("^x11:[0-9a-f]+$")).match(parent).hasMatch(), qPrintable(parent));
        QCOMPARE(call[QStringLiteral("title")].toString(), QStringLiteral("Where is your music?"));
        QCOMPARE(call[QStringLiteral("options")].toObject()[QStringLiteral("directory")].toArray(),
                 (QJsonArray{QStringLiteral("b"), true}));
        QVERIFY(!log.contains(QStringLiteral("[folders] ")));
        // The answer is the library's folder, and the download carried on from it.
        QSettings kept(velmora::test::childSettingsDir() + QStringLiteral("/Velmora.conf"), QSettings::IniFormat);
        QCOMPARE(kept.value(QStringLiteral("library/folders")).toStringList(), QStringList{music()});
        QVERIFY(kept.value(QStringLiteral("first/done")).isNull());
        QVERIFY(log.contains(QStringLiteral("[mb] resuming the album database update that was interrupted")));
        QVERIFY(!m_publisher->requests().isEmpty());
        // The estimate is worked out while the album database downloads (phase 1), and not hidden
        // behind a failed one.
        // A line is written again when the phase moves, so the download's own phase is among them.
        QStringList phases;
        auto lines = QRegularExpression(QStringLiteral("\\[first\\] ready in (-?\\d+)-(-?\\d+) s · db (\\d)/")).globalMatch(log);
        while (lines.hasNext())
            phases << lines.next().captured(3);
        QVERIFY2(!phases.isEmpty(), qPrintable(log));
        QVERIFY2(phases.contains(QStringLiteral("1")), qPrintable(phases.join(QLatin1Char(' '))));
        QVERIFY(!log.contains(QStringLiteral("[mb] waiting for the listener")));

        const QImage picture(png);
        QVERIFY2(!picture.isNull(), qPrintable(log));
        const QString toLookAt = QStringLiteral(VELMORA_BINARY_DIR "/tests/pictures/") + name;
        QFile::remove(toLookAt);
        QVERIFY(QFile::copy(png, toLookAt));
        QCOMPARE(picture.size(), window);
        QVERIFY(colourCount(picture) > 8);
        QVERIFY(log.contains(QStringLiteral("[grab] %1 (%2x%3)").arg(png).arg(window.width()).arg(window.height())));
        // Every sleeve of the folder is on the wall.
        QStringList missing;
        for (int n = 0; n < kAlbums; ++n) {
            const int seen = pixelsOf(picture, keyColour(n));
            if (seen < blockPixels)
                missing << QStringLiteral("%1 (%2 pixels)").arg(n).arg(seen);
        }
        QVERIFY2(missing.isEmpty(),
                 qPrintable(QStringLiteral("not on the wall: ") + missing.join(QStringLiteral(", "))));
    }

    // With no catalogue named there is no album database to wait for: behind "That’s all" the
    // look is all the first run does, and the wall comes with one note of what that means. The
    // next start opens on the wall and does not say it again.
    void reachesTheWallWithoutAnAlbumDatabase()
    {
        freshHome();
        QVERIFY(QDir().mkpath(velmora::test::childSettingsDir()));
        {
            QSettings s(velmora::test::childSettingsDir() + QStringLiteral("/Velmora.conf"), QSettings::IniFormat);
            s.setValue(QStringLiteral("ui/winX"), 0);
            s.setValue(QStringLiteral("ui/winY"), 0);
            s.setValue(QStringLiteral("ui/winW"), 1200);
            s.setValue(QStringLiteral("ui/winH"), 860);
            s.setValue(QStringLiteral("ui/winMax"), 0);
        }
        velmora::test::VirtualDisplay display(QSize(1200, 900));
        QVERIFY(!display.name().isEmpty());
        PortalStandIn portal(portalPlanFor(music()));
        QVERIFY(portal.isReady());
        const QString note = QStringLiteral("Records keep the names of their folders and tags until an album database "
                                            "is installed.");

        const auto start = [&](const QString &name, const QStringList &extra, QString *texts) {
            const QString png = m_dir.filePath(name);
            ChildProgram child(QStringLiteral("xcb"));
            child.environment().insert(QStringLiteral("DISPLAY"), display.name());
            child.environment().insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                                       QStringLiteral("unix:path=/nonexistent/velmora-test-system-bus"));
            child.start(extra + QStringList{QStringLiteral("--grab"), png, QStringLiteral("--grabtexts"),
                                            png + QStringLiteral(".txt"), QStringLiteral("--grabafter"),
                                            QStringLiteral("9000")});
            if (!child.finish(60000) || child.exitCode() != 0)
                return child.standardError() + QStringLiteral("\n(did not end with 0)");
            QFile file(png + QStringLiteral(".txt"));
            if (file.open(QIODevice::ReadOnly))
                *texts = QString::fromUtf8(file.readAll());
            const QString toLookAt = QStringLiteral(VELMORA_BINARY_DIR "/tests/pictures/") + name;
            QFile::remove(toLookAt);
            QFile::copy(png, toLookAt);
            return child.standardError();
        };

        QString texts;
        QString log = start(QStringLiteral("firstrun-no-albumdb.png"), {QStringLiteral("--firstfolder")}, &texts);
        QVERIFY2(log.contains(QStringLiteral("[ui] --firstfolder: pressed thatsAll")), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("[first] Velmora is set up — the library opens now")), qPrintable(log));
        QSettings kept(velmora::test::childSettingsDir() + QStringLiteral("/Velmora.conf"), QSettings::IniFormat);
        QCOMPARE(kept.value(QStringLiteral("library/folders")).toStringList(), QStringList{music()});
        QCOMPARE(kept.value(QStringLiteral("first/done")).toBool(), true);
        QVERIFY2(!texts.contains(QStringLiteral("Your collection is appearing")), qPrintable(texts));
        QVERIFY2(!texts.contains(QStringLiteral("Try again")), qPrintable(texts));
        QVERIFY2(texts.contains(QStringLiteral("Search your library")), qPrintable(texts));
        QCOMPARE(texts.count(note), 1);

        log = start(QStringLiteral("firstrun-no-albumdb-again.png"), {}, &texts);
        QVERIFY2(!log.contains(QStringLiteral("[first] Velmora is set up")), qPrintable(log));
        QVERIFY2(texts.contains(QStringLiteral("Search your library")), qPrintable(texts));
        QVERIFY2(!texts.contains(QStringLiteral("Your collection is appearing")), qPrintable(texts));
        QCOMPARE(texts.count(note), 0);
    }
};

VELMORA_TEST_MAIN_IMPL(QGuiApplication, TestFirstRunProgram)
#include "tst_firstrunprogram.moc"
