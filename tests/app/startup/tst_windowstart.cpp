// The built program with its window: the first-run picture of an empty library, and a record
// opened and played from the command line through the window's queue onto the test card.
#include "alsafixture.h"
#include "audiofixtures.h"
#include "childprogram.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>

#include <csignal>

using velmora::test::ChildProgram;

namespace {

// How many distinct colours a picture holds: a window that drew nothing is one flat colour.
int colourCount(const QImage &image)
{
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            seen.insert(image.pixel(x, y));
    return int(seen.size());
}

// A home of its own with these music folders, so the library is made from them.
void homeWithFolders(ChildProgram &child, const QString &home, const QStringList &folders)
{
    const QString config = home + QStringLiteral("/config");
    QDir().mkpath(config + QStringLiteral("/Velmora"));
    QSettings s(config + QStringLiteral("/Velmora/Velmora.conf"), QSettings::IniFormat);
    s.setValue(QStringLiteral("library/folders"), folders);
    child.environment().insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    child.environment().insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    child.environment().insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    child.environment().insert(QStringLiteral("ALSA_CONFIG_PATH"), qEnvironmentVariable("ALSA_CONFIG_PATH"));
}

} // namespace

class TestWindowStart : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmora-test-bus");
    }

    void grabPicturesTheFirstQuestion()
    {
        const QString png = dir.filePath(QStringLiteral("first.png"));
        ChildProgram child;
        child.start({QStringLiteral("--grab"), png});
        QVERIFY(child.finish(15000));
        QCOMPARE(child.exitCode(), 0);
        QImage picture(png);
        QVERIFY2(!picture.isNull(), qPrintable(child.standardError()));
        QVERIFY(picture.width() >= 800);
        QVERIFY(colourCount(picture) > 8);
        QVERIFY(child.standardError().contains(QStringLiteral("[grab] ")));
    }

    // A picture that cannot be written ends the run with a failure, not with a success.
    void grabToAnUnwritablePlaceFails()
    {
        ChildProgram child;
        child.start({QStringLiteral("--grab"), dir.filePath(QStringLiteral("no/such/folder/x.png"))});
        QVERIFY(child.finish(15000));
        QCOMPARE(child.exitCode(), 1);
        QVERIFY(child.standardError().contains(QStringLiteral("could not write the window's picture")));
    }

    // The record plays through the queue without reopening the card: one open, every frame.
    void nowPlayingFolderPlaysGapless()
    {
        velmora::test::AlsaFixture alsa;
        QVERIFY(alsa.isValid());
        // A card that plays in real time, as a listener's does: a card that swallows a track at
        // once would end it before any window could arm the next one on a loaded machine.
        alsa.defineCard(QStringLiteral("default"), QStringLiteral("speed 1"));
        QVERIFY(alsa.install());
        const QString album = dir.filePath(QStringLiteral("music/Ann - One"));
        QVERIFY(QDir().mkpath(album));
        for (int n = 1; n <= 3; ++n)
            QVERIFY(!velmora::test::makeTone(album, QStringLiteral("0%1.flac").arg(n), 44100, 16, 2, 1.5,
                                             300 + 100 * n)
                         .isEmpty());
        const QString home = dir.filePath(QStringLiteral("home"));
        const QStringList folders{dir.filePath(QStringLiteral("music"))};
        {
            ChildProgram scan;
            homeWithFolders(scan, home, folders);
            scan.start({QStringLiteral("--scan")});
            QVERIFY(scan.finish(60000));
        }
        ChildProgram child;
        homeWithFolders(child, home, folders);
        child.start({QStringLiteral("--nowplaying"), album, QStringLiteral("--play")});
        // The test card takes 16-bit music in 32-bit frames of two channels.
        const qint64 total = qint64(3 * 1.5 * 44100) * 8;
        QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo(alsa.file(QStringLiteral("default.raw"))).size() >= total,
                                  qPrintable(child.standardError().right(2000)), 30000);
        QTest::qWait(500);
        child.sendSignal(SIGTERM);
        QVERIFY(child.finish(15000));
        // Every frame of the three files in order, with nothing between them; the card may have
        // been given silence after the end to play out its buffer.
        QByteArray music;
        for (int n = 1; n <= 3; ++n)
            music += velmora::test::decodeRaw(album + QStringLiteral("/0%1.flac").arg(n), QStringLiteral("s32le"));
        QCOMPARE(music.size(), total);
        const QByteArray played = alsa.readFile(QStringLiteral("default.raw"));
        QVERIFY(played.left(total) == music);
        QVERIFY(played.mid(total).count('\0') == played.size() - total);
        QCOMPARE(alsa.openCount(QStringLiteral("default")), 1);
    }
};

VELMORA_TEST_MAIN(TestWindowStart)
#include "tst_windowstart.moc"
