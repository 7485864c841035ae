// The built program's phone remote, paired for real: "--remote" opens the port and a pairing
// window whose code a headless test reads from "--pairing-file", the tests' own phone pairs with
// it, logs in again and asks for the albums; the settings group pictured on an X display of the
// test's own shows the port, the code and a connected phone; the announcement on the home network
// says what became of it with no system bus, no Avahi or a stand-in Avahi; "--no-remote" turns it
// off for good.
#include "audiofixtures.h"
#include "avahistandin.h"
#include "childprogram.h"
#include "phonerun.h"
#include "privatebus.h"
#include "programhome.h"
#include "testmain.h"
#include "virtualdisplay.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>

#include <csignal>
#include <memory>

using velmora::test::ChildProgram;
using velmora::test::PhoneEvents;
using velmora::test::PhoneRun;

namespace {

constexpr QSize kWindow(1400, 900);

// The window's remembered place: floating, at the top left, kWindow large.
QVariantMap windowPlace()
{
    return {{QStringLiteral("ui/winX"), 0},
            {QStringLiteral("ui/winY"), 0},
            {QStringLiteral("ui/winW"), kWindow.width()},
            {QStringLiteral("ui/winH"), kWindow.height()},
            {QStringLiteral("ui/winMax"), 0}};
}

bool waitForFile(const QString &file, int timeoutMs = 30000)
{
    return QTest::qWaitFor([&] { return QFile::exists(file) && !velmora::test::readJsonObject(file).isEmpty(); }, timeoutMs);
}

} // namespace

class TestRemoteProgram : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    velmora::test::ProgramHome m_home;
    int m_port = 0;
    // A system bus of the test's own, for the announcement's cases that have one.
    std::unique_ptr<velmora::test::PrivateBus> m_systemBus;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Whether anything answers a phone on the remote's port now.
    bool portAnswers() const
    {
        const PhoneEvents run = velmora::test::runPhone(
                m_port, QString(), velmora::test::parseSteps(R"([{"do":"open","timeout":5},{"do":"close"}])"));
        return !run.first(QStringLiteral("open")).isEmpty();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_home.setFolder(path(QStringLiteral("home")));
        const QString music = path(QStringLiteral("music"));
        for (const QString &album : {music + QStringLiteral("/Ann - One"), music + QStringLiteral("/Bo - Two")}) {
            QVERIFY(QDir().mkpath(album));
            QVERIFY(!velmora::test::makeTone(album, QStringLiteral("01.flac"), 44100, 16, 2, 0.5, 440).isEmpty());
        }
        m_port = velmora::test::freeLoopbackPort();
        QVERIFY(m_port > 0);
        m_home.writeSettings(music, m_port, windowPlace());
        QVERIFY(m_home.scan());
    }

    // Headless: the port opens with a pairing window whose file only the owner reads; the phone
    // pairs by the code, the window and its file go, and the phone logs in again and browses.
    void pairsAndBrowsesHeadless()
    {
        const QString file = path(QStringLiteral("pairing.json"));
        ChildProgram child;
        m_home.use(child);
        child.start({QStringLiteral("--remote"), QStringLiteral("--pairing-file"), file});
        QVERIFY2(child.waitForStderr(QStringLiteral("Velmora Remote: ENABLED (persisted; turn off with --no-remote). port=%1")
                                             .arg(m_port),
                                     30000),
                 qPrintable(child.standardError()));
        QVERIFY2(waitForFile(file), qPrintable(child.standardError()));
        QCOMPARE(QFile::permissions(file) & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                 QFile::Permissions());
        const QJsonObject pairing = velmora::test::readJsonObject(file);
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{6}$")).match(pairing.value("pin").toString()).hasMatch());
        QCOMPARE(pairing.value("port").toInt(), m_port);
        QVERIFY(pairing.value("pairPayload").toString().contains(QStringLiteral("#s=")));
        const QString certFp = pairing.value("certFp").toString();
        QCOMPARE(QByteArray::fromBase64(certFp.toLatin1()).size(), 32);

        const PhoneEvents paired = velmora::test::pairWithProgram(m_port, path("phone.json"), pairing, certFp);
        QCOMPARE(paired.received().value(0).value("t").toString(), QStringLiteral("paired"));
        QVERIFY(paired.first(QStringLiteral("challenge")).value("signed").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(file), 10000);

        const PhoneEvents browsed = velmora::test::runPhone(
                m_port, path("phone.json"),
                velmora::test::parseSteps(R"([{"do":"open"},{"do":"hello","name":"Desk phone"},{"do":"auth"},
                    {"do":"send","obj":{"t":"q","q":"albums","id":"first","sort":"name"}},{"do":"recv"},{"do":"close"}])"),
                certFp);
        QCOMPARE(browsed.received().value(0).value("t").toString(), QStringLiteral("welcome"));
        const QJsonObject albums = browsed.received().value(1);
        QCOMPARE(albums.value("t").toString(), QStringLiteral("r"));
        QCOMPARE(albums.value("id").toString(), QStringLiteral("first"));
        QCOMPARE(albums.value("total").toInt(), 2);
        QStringList titles;
        for (const QJsonValue &v : albums.value("rows").toArray())
            titles << v.toObject().value("title").toString();
        QCOMPARE(titles, (QStringList{"One", "Two"}));
        QVERIFY(velmora::test::stopProgram(child));
        QCOMPARE(m_home.setting(QStringLiteral("remote/enabled")).toBool(), true);
    }

    // On a display: the group says where it listens and shows the window's six digits; with the
    // phone of the first test logged in, a later picture counts it.
    void settingsGroupShowsTheRemote()
    {
        velmora::test::VirtualDisplay display(QSize(kWindow.width(), kWindow.height() + 40));
        if (display.name().isEmpty())
            QSKIP("Xvfb did not start");
        const QString file = path(QStringLiteral("pairing-shown.json"));
        const QString png = path(QStringLiteral("remote-group.png"));
        const QString txt = path(QStringLiteral("remote-group.txt"));
        // An earlier child on the offscreen screen may have kept the smaller size it was given there.
        m_home.writeSettings(path(QStringLiteral("music")), m_port, windowPlace());
        ChildProgram child(QStringLiteral("xcb"));
        m_home.use(child);
        child.environment().insert(QStringLiteral("DISPLAY"), display.name());
        // The picture is taken late enough for the phone below to have logged in.
        child.start({QStringLiteral("--remote"), QStringLiteral("--pairing-file"), file, QStringLiteral("--screen"),
                     QStringLiteral("settings:remote"), QStringLiteral("--grab"), png, QStringLiteral("--grabtexts"), txt,
                     QStringLiteral("--grabafter"), QStringLiteral("15000")});
        QVERIFY2(waitForFile(file), qPrintable(child.standardError()));
        const QJsonObject pairing = velmora::test::readJsonObject(file);
        PhoneRun phone(m_port, path("phone.json"),
                       velmora::test::parseSteps(R"([{"do":"open"},{"do":"hello","name":"Desk phone"},{"do":"auth"},
                           {"do":"expect_close","timeout":60}])"),
                       pairing.value("certFp").toString());
        QVERIFY2(child.finish(60000), qPrintable(child.standardError()));
        QCOMPARE(child.exitCode(), 0);
        QVERIFY(phone.wait());
        QCOMPARE(phone.result().received().value(0).value("t").toString(), QStringLiteral("welcome"));

        const QString toLookAt = QStringLiteral(VELMORA_BINARY_DIR "/tests/pictures/remote-group.png");
        QDir().mkpath(QFileInfo(toLookAt).absolutePath());
        QFile::remove(toLookAt);
        QFile::copy(png, toLookAt);
        QCOMPARE(QImage(png).size(), kWindow);
        const QStringList texts = velmora::test::grabbedTexts(txt);
        const QString all = texts.join(QLatin1Char('|'));
        QVERIFY2(texts.contains(QStringLiteral("VELMORA REMOTE")), qPrintable(all));
        QVERIFY2(texts.contains(QStringLiteral("Listening on port %1, encrypted, and advertising itself on the local network.")
                                        .arg(m_port)),
                 qPrintable(all));
        QVERIFY2(texts.contains(pairing.value("pin").toString()), qPrintable(all));
        QVERIFY2(texts.contains(QStringLiteral("1 device connected now")), qPrintable(all));
    }

    void announcement_data()
    {
        QTest::addColumn<bool>("bus");
        QTest::addColumn<bool>("avahi");
        QTest::addColumn<QString>("line");
        const QString unreachable = QStringLiteral(" — no mDNS advert (clients can still connect by address)");
        QTest::newRow("no system bus") << false << false << QStringLiteral("RemoteServer: no system bus") + unreachable;
        QTest::newRow("no Avahi on the bus") << true << false << QStringLiteral("RemoteServer: avahi unavailable") + unreachable;
        QTest::newRow("Avahi publishes") << true << true
                                         << QStringLiteral("RemoteServer: advertising _velmora._tcp on port %1").arg(m_port);
    }

    // The announcement on the home network says once what became of it, whatever the machine
    // offers; published, it names the program's port, and the entry goes when the program ends.
    void announcement()
    {
        QFETCH(bool, bus);
        QFETCH(bool, avahi);
        QFETCH(QString, line);
        if (bus && !m_systemBus) {
            m_systemBus = std::make_unique<velmora::test::PrivateBus>(velmora::test::PrivateBus::Kind::System);
            QVERIFY(m_systemBus->isValid());
            // This process asks the stand-in for its record on the same bus; Qt reads the
            // address once.
            qputenv(m_systemBus->variable(), m_systemBus->address());
        }
        std::unique_ptr<velmora::test::AvahiStandIn> daemon;
        if (avahi) {
            daemon = std::make_unique<velmora::test::AvahiStandIn>(*m_systemBus);
            QVERIFY(daemon->isReady());
        }
        ChildProgram child;
        m_home.use(child);
        if (bus)
            child.environment().insert(QString::fromLatin1(m_systemBus->variable()),
                                       QString::fromLatin1(m_systemBus->address()));
        child.start({QStringLiteral("--remote")});
        QVERIFY2(child.waitForStderr(line, 30000), qPrintable(child.standardError()));
        QVERIFY2(QTest::qWaitFor([this] { return portAnswers(); }, 20000), qPrintable(child.standardError()));
        const QString said = child.standardError();
        QCOMPARE(said.count(QStringLiteral("mDNS")) + said.count(QStringLiteral("advertising _velmora._tcp")), 1);
        QVERIFY(velmora::test::stopProgram(child));
        if (avahi) {
            const QJsonArray calls = velmora::test::AvahiStandIn::record();
            QCOMPARE(velmora::test::AvahiStandIn::methods(calls),
                     (QStringList{"EntryGroupNew", "AddService", "Commit", "Free"}));
            QCOMPARE(calls.at(1).toObject().value("args").toArray().at(7).toInt(), m_port);
        }
    }

    // "--no-remote" closes the port and is remembered: a later start does not listen, where the
    // same start listened before.
    void noRemoteIsRemembered()
    {
        QVERIFY(!portAnswers());
        {
            ChildProgram before;
            m_home.use(before);
            before.start({});
            QVERIFY(before.waitUntilRunning(30000));
            QVERIFY2(QTest::qWaitFor([this] { return portAnswers(); }, 20000), qPrintable(before.standardError()));
            QVERIFY(velmora::test::stopProgram(before));
        }
        {
            ChildProgram child;
            m_home.use(child);
            child.start({QStringLiteral("--no-remote")});
            QVERIFY2(child.waitForStderr(QStringLiteral("Velmora Remote: DISABLED (persisted)."), 30000),
                     qPrintable(child.standardError()));
            QVERIFY(child.waitUntilRunning(30000));
            QVERIFY(!portAnswers());
            QVERIFY(velmora::test::stopProgram(child));
        }
        QCOMPARE(m_home.setting(QStringLiteral("remote/enabled")).toBool(), false);
        ChildProgram later;
        m_home.use(later);
        later.start({});
        QVERIFY(later.waitUntilRunning(30000));
        QVERIFY(!portAnswers());
        QVERIFY(!later.standardError().contains(QStringLiteral("Velmora Remote: ENABLED")));
        QVERIFY(velmora::test::stopProgram(later));
    }
};

VELMORA_TEST_MAIN_IMPL(QGuiApplication, TestRemoteProgram)
#include "tst_remoteprogram.moc"
