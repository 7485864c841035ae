// The built program tells a logged-in phone what plays: the phone is in before a record starts,
// then hears a "state" that says it plays, with the window's now-playing map as the phone reads
// it, and ticks with the position, on the tests' sound card that plays in real time.
#include "alsafixture.h"
#include "audiofixtures.h"
#include "childprogram.h"
#include "phonerun.h"
#include "programhome.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>

#include <csignal>

using velmora::test::ChildProgram;
using velmora::test::PhoneEvents;

class TestRemoteNowPlayingProgram : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    velmora::test::AlsaFixture m_alsa;
    velmora::test::ProgramHome m_home;
    QString m_album;
    int m_port = 0;

    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        std::signal(SIGPIPE, SIG_IGN);
        QVERIFY(m_alsa.isValid());
        m_alsa.defineCard(QStringLiteral("default"), QStringLiteral("clock_ppm 0"));
        m_alsa.defineCard(QStringLiteral("velmora_card0_dev0"), QStringLiteral("clock_ppm 0"));
        QVERIFY(m_alsa.install());

        m_home.setFolder(path(QStringLiteral("home")));
        m_home.setVariable(QStringLiteral("ALSA_CONFIG_PATH"), qEnvironmentVariable("ALSA_CONFIG_PATH"));
        m_album = path(QStringLiteral("music")) + QStringLiteral("/Ann - One");
        QVERIFY(QDir().mkpath(m_album));
        QVERIFY(!velmora::test::makeTone(m_album, QStringLiteral("01.flac"), 44100, 16, 2, 20.0, 440).isEmpty());
        m_port = velmora::test::freeLoopbackPort();
        QVERIFY(m_port > 0);
        m_home.writeSettings(path(QStringLiteral("music")), m_port);
        QVERIFY(m_home.scan());

        // The phone pairs once, with the program's pairing window read from its file.
        const QString file = path(QStringLiteral("pairing.json"));
        ChildProgram child;
        m_home.use(child);
        child.start({QStringLiteral("--remote"), QStringLiteral("--pairing-file"), file});
        QVERIFY2(QTest::qWaitFor([&] { return !velmora::test::readJsonObject(file).isEmpty(); }, 30000),
                 qPrintable(child.standardError()));
        const PhoneEvents paired =
                velmora::test::pairWithProgram(m_port, path("phone.json"), velmora::test::readJsonObject(file));
        QCOMPARE(paired.received().value(0).value("t").toString(), QStringLiteral("paired"));
        QVERIFY(velmora::test::stopProgram(child));
    }

    // The record starts ten seconds after the window: by then the phone is in and has heard that
    // nothing plays; the start reaches it through the engine's and the window's own signals.
    void aStartedTrackReachesThePhone()
    {
        ChildProgram child;
        m_home.use(child);
        child.start({QStringLiteral("--remote"), QStringLiteral("--nowplaying"), m_album, QStringLiteral("--play"),
                     QStringLiteral("10")});
        QVERIFY2(child.waitForStderr(QStringLiteral("port=%1").arg(m_port), 30000), qPrintable(child.standardError()));
        const PhoneEvents heard = velmora::test::runPhone(
                m_port, path("phone.json"),
                velmora::test::parseSteps(R"([{"do":"open"},{"do":"hello","name":"Desk phone"},{"do":"auth"},
                    {"do":"listen","s":25},{"do":"close"}])"),
                QString(), 60000);
        const QString log = child.standardError();
        QVERIFY(velmora::test::stopProgram(child));
        QCOMPARE(heard.received().value(0).value("t").toString(), QStringLiteral("welcome"));
        const QList<QJsonObject> states = heard.pushes(QStringLiteral("state"));
        QVERIFY2(!states.isEmpty(), qPrintable(log.right(3000)));
        QCOMPARE(states.first().value("playing").toBool(), false);

        QJsonObject playing;
        int playingAt = -1;
        for (int i = 0; i < states.size() && playingAt < 0; ++i)
            if (states.at(i).value("playing").toBool()) {
                playing = states.at(i);
                playingAt = i;
            }
        QVERIFY2(playingAt > 0, qPrintable(log.right(3000)));
        QCOMPARE(playing.value("paused").toBool(), false);
        // The signal's format follows in a state of its own once the card is open.
        QVERIFY(states.last().value("playing").toBool());
        QVERIFY(!states.last().value("fmt").toObject().value("rate").toString().isEmpty());
        QVERIFY(!states.last().value("device").toString().isEmpty());

        // The window's map as it stands once the record plays, with the server's three keys.
        const QJsonObject np = states.last().value("np").toObject();
        const QStringList keys = np.keys();
        QCOMPARE(QSet<QString>(keys.begin(), keys.end()),
                 (QSet<QString>{"dir", "title", "artist", "genre", "badge", "base", "accent", "notAllHere", "nahClicks",
                                "year", "trackIndex", "trackTitle", "queue", "addDir", "addIndex", "radio", "radioBack",
                                "upNext", "workTop", "work", "workCat", "movement", "composer", "others", "shelves",
                                "artistTarget", "composerShown"}));
        QCOMPARE(np.value("title").toString(), QStringLiteral("One"));
        QCOMPARE(np.value("artist").toString(), QStringLiteral("Ann"));
        QVERIFY2(np.value("dir").toString().endsWith(QLatin1String("/Ann - One")), qPrintable(np.value("dir").toString()));
        QCOMPARE(np.value("trackIndex").toInt(), 0);
        QCOMPARE(np.value("radio").toString(), QStringLiteral("off"));
        QVERIFY(np.value("shelves").isArray());
        QCOMPARE(np.value("artistTarget").toString(), QStringLiteral("Ann"));
        QVERIFY(np.value("upNext").isArray());

        // Ticks while it plays, the position moving on.
        const QList<QJsonObject> ticks = heard.pushes(QStringLiteral("tick"));
        QVERIFY(ticks.size() >= 3);
        QVERIFY(ticks.last().value("posMs").toInteger() > 1000);
        QVERIFY(ticks.last().value("durMs").toInteger() >= 19000);
    }
};

VELMORA_TEST_MAIN_IMPL(QGuiApplication, TestRemoteNowPlayingProgram)
#include "tst_remotenowplayingprogram.moc"
