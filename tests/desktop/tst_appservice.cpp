// Serving with the window closed, driven by a fake remote server and share store, with the
// notification service and logind as python3-dbusmock stand-ins on private buses and the autostart
// entry under the test's configuration folder; then the restart and the window's minimise.
//
// quit() ends the event loops of this thread for good, so after a restart the cases wait with
// QTRY (which only processes events) and never with QSignalSpy::wait.
#include "common/buildswitches.h"
#include "desktop/appservice.h"
#include "desktop/servingremote.h"
#include "desktop/servingshares.h"
#include "logcollector.h"
#include "privatebus.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>
#include <QtTest/QSignalSpy>

#include <csignal>
#include <memory>

using namespace velmora;

namespace {

const QString notifications = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString logind = QStringLiteral("org.freedesktop.login1");

class FakeRemote : public ServingRemote
{
public:
    bool on = false;
    int paired = 0;
    mutable int pairedReads = 0;
    bool enabled() const override { return on; }
    int pairedCount() const override
    {
        ++pairedReads;
        return paired;
    }
};

class FakeShares : public ServingShares
{
public:
    bool some = false;
    mutable int reads = 0;
    bool hasShares() const override
    {
        ++reads;
        return some;
    }
};

QString entryPath()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart/velmora.desktop");
}

void plantEntry()
{
    QDir().mkpath(QFileInfo(entryPath()).path());
    QFile file(entryPath());
    if (file.open(QIODevice::WriteOnly))
        file.write("[Desktop Entry]\nExec=/old/velmora --hidden\n");
}

const QString servingTitle = QStringLiteral("Velmora stays available");
const QString closingTitle = QStringLiteral("Velmora now closes normally");
const QString awakeBody = QStringLiteral(
    "Your computer stays awake while it is on, so your devices can reach it. This may use more power. To let it "
    "sleep, remove your remote devices. Velmora starts by itself when you sign in, and closing its window hides it.");
const QString mayNotFindBody = QStringLiteral(
    "Your devices can reach Velmora while the computer is awake. If it sleeps, they will not find it. Velmora "
    "starts by itself when you sign in, and closing its window hides it.");
const QString closingBody = QStringLiteral(
    "There are no remote devices any more. Your computer follows its own power settings and may sleep. Velmora no "
    "longer starts when you sign in, and closing its window quits it, like any program.");

// The shells of restart scripts waiting for this process and starting program: their pids.
QList<qint64> restartScripts(const QString &program)
{
    QList<qint64> found;
    const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile cmdline(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> argv = cmdline.readAll().split('\0');
        if (argv.size() > 5 && argv.at(0) == "/bin/sh" && argv.at(3) == "velmora-restart" && argv.at(4) == self
            && argv.at(5) == QFile::encodeName(program))
            found << pid;
    }
    return found;
}

} // namespace

class TestAppService : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::PrivateBus> m_session;
    std::unique_ptr<test::PrivateBus> m_system;
    std::unique_ptr<test::MockService> m_notifications;
    std::unique_ptr<test::MockService> m_logind;
    QTemporaryDir m_scratch;

    void logindPresent(bool present)
    {
        if (!present) {
            m_logind.reset();
            return;
        }
        if (!m_logind)
            m_logind = std::make_unique<test::MockService>(*m_system, QStringLiteral("logind"), logind);
    }

    int inhibitors() const { return int(test::logindInhibitors(m_system->address()).size()); }

    // The notifications the stand-in has been sent since the last look, as title and body. The
    // question goes after the calls on the same connection's way, so it sees every one of them.
    QList<QStringList> takeNotifications()
    {
        QList<QStringList> out;
        for (const QVariantList &a : test::mockCalls(m_session->address(), notifications, notificationsPath,
                                                     QStringLiteral("Notify")))
            out << QStringList{a.value(3).toString(), a.value(4).toString()};
        test::callMock(m_session->address(), notifications, notificationsPath, QStringLiteral("ClearCalls"), {});
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_scratch.isValid());
        m_session = std::make_unique<test::PrivateBus>(test::PrivateBus::Kind::Session);
        m_system = std::make_unique<test::PrivateBus>(test::PrivateBus::Kind::System);
        QVERIFY(m_session->isValid());
        QVERIFY(m_system->isValid());
        qputenv(m_session->variable(), m_session->address());
        qputenv(m_system->variable(), m_system->address());
        m_notifications = std::make_unique<test::MockService>(*m_session, QStringLiteral("notification_daemon"), notifications);
        QVERIFY(m_notifications->isValid());
    }

    // With neither a remote server nor a share store: not serving, an old autostart entry gone,
    // the computer kept awake only for first-run work, one servingChanged and no notification.
    void firstDecisionWithNothingAttached_data()
    {
        QTest::addColumn<bool>("firstRun");
        QTest::newRow("no first-run work") << false;
        QTest::newRow("first-run work") << true;
    }
    void firstDecisionWithNothingAttached()
    {
        QFETCH(bool, firstRun);
        logindPresent(true);
        QVERIFY(m_logind->isValid());
        takeNotifications();
        plantEntry();
        {
            AppService service(false);
            QSignalSpy changed(&service, &AppService::servingChanged);
            service.setFirstRunAwake(firstRun);
            service.attach(nullptr, nullptr);
            QCOMPARE(changed.size(), 1);
            QVERIFY(!service.serving());
            QVERIFY(!QFile::exists(entryPath()));
            QCOMPARE(service.awakeHeld(), firstRun);
            QCOMPARE(inhibitors(), firstRun ? 1 : 0);
            QCOMPARE(service.statusLine(),
                     sharingEnabled ? QStringLiteral("Not serving. With no paired devices or shares, closing the window "
                                                     "quits Velmora, and it doesn't start at login. The computer follows "
                                                     "its own power settings.")
                                    : QStringLiteral("Not serving. With no paired devices, closing the window quits "
                                                     "Velmora, and it doesn't start at login. The computer follows its own "
                                                     "power settings."));
            QCOMPARE(takeNotifications(), QList<QStringList>());
            service.setFirstRunAwake(false);
        }
        QTRY_COMPARE_WITH_TIMEOUT(inhibitors(), 0, 10000);
    }

    // A start while serving writes the entry and keeps the computer awake, quietly.
    void firstDecisionWhileServing()
    {
        logindPresent(true);
        QVERIFY(m_logind->isValid());
        takeNotifications();
        QFile::remove(entryPath());
        FakeRemote remote;
        remote.on = true;
        remote.paired = 2;
        AppService service(true);
        QSignalSpy changed(&service, &AppService::servingChanged);
        service.attach(&remote, nullptr);
        QCOMPARE(changed.size(), 1);
        QVERIFY(service.serving());
        QVERIFY(service.startHidden());
        QVERIFY(QFile::exists(entryPath()));
        QCOMPARE(inhibitors(), 1);
        QCOMPARE(service.statusLine(),
                 QStringLiteral("Serving. Closing the window keeps Velmora running in the background so your devices "
                                "can reach it, and it starts when you log in. It's reachable while the computer is "
                                "awake. Quit fully below."));
        QCOMPARE(takeNotifications(), QList<QStringList>());
        remote.paired = 0;
        emit remote.pairedChanged();
        QVERIFY(!service.serving());
        QTRY_COMPARE_WITH_TIMEOUT(inhibitors(), 0, 10000);
        takeNotifications();
    }

    // One change of the remote or the shares after a quiet first decision.
    void servingChanges_data()
    {
        QTest::addColumn<bool>("onBefore");
        QTest::addColumn<int>("pairedBefore");
        QTest::addColumn<bool>("sharesBefore");
        QTest::addColumn<bool>("onAfter");
        QTest::addColumn<int>("pairedAfter");
        QTest::addColumn<bool>("sharesAfter");
        QTest::addColumn<QString>("signal");
        QTest::addColumn<bool>("logindHere");
        QTest::addColumn<bool>("firstRun");
        // What follows: the title and body of the one notification (none when the title is
        // empty), the entry, the inhibitor.
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("entry");
        QTest::addColumn<bool>("held");

        QTest::newRow("first device pairs, logind keeps it awake")
            << true << 0 << false << true << 1 << false << "paired" << true << false
            << servingTitle << awakeBody << true << true;
        QTest::newRow("first device pairs without logind")
            << true << 0 << false << true << 1 << false << "paired" << false << false
            << servingTitle << mayNotFindBody << true << false;
        QTest::newRow("the remote is switched on with a paired device")
            << false << 1 << false << true << 1 << false << "enabled" << true << false
            << servingTitle << awakeBody << true << true;
        QTest::newRow("last device removed") << true << 1 << false << true << 0 << false << "paired" << true << false
                                             << closingTitle << closingBody << false << false;
        QTest::newRow("last device removed during first-run work")
            << true << 1 << false << true << 0 << false << "paired" << true << true
            << closingTitle << closingBody << false << true;
        QTest::newRow("remote switched off with three devices")
            << true << 3 << false << false << 3 << false << "enabled" << true << false
            << closingTitle << closingBody << false << false;
        QTest::newRow("a second device pairs") << true << 1 << false << true << 2 << false << "paired" << true << false
                                               << QString() << QString() << true << true;
        QTest::newRow("enabledChanged that changes nothing")
            << true << 2 << false << true << 2 << false << "enabled" << true << false
            << QString() << QString() << true << true;
        QTest::newRow("switched off with nothing paired")
            << true << 0 << false << false << 0 << false << "enabled" << true << false
            << QString() << QString() << false << false;
        // Shares count only with lending built in.
        if (sharingEnabled) {
            QTest::newRow("first share while the remote is on")
                << true << 0 << false << true << 0 << true << "shares" << true << false << servingTitle
                << QStringLiteral("Your computer stays awake while it is on, so your devices can reach it. This may use "
                                  "more power. To let it sleep, remove your remote devices and cancel your shares. "
                                  "Velmora starts by itself when you sign in, and closing its window hides it.")
                << true << true;
        } else {
            QTest::newRow("first share while the remote is on, lending not built")
                << true << 0 << false << true << 0 << true << "shares" << true << false << QString() << QString()
                << false << false;
            QTest::newRow("remote switched on, shares but no device, lending not built")
                << false << 0 << true << true << 0 << true << "enabled" << true << false << QString() << QString()
                << false << false;
        }
    }
    void servingChanges()
    {
        QFETCH(bool, onBefore);
        QFETCH(int, pairedBefore);
        QFETCH(bool, sharesBefore);
        QFETCH(bool, onAfter);
        QFETCH(int, pairedAfter);
        QFETCH(bool, sharesAfter);
        QFETCH(QString, signal);
        QFETCH(bool, logindHere);
        QFETCH(bool, firstRun);
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(bool, entry);
        QFETCH(bool, held);

        logindPresent(logindHere);
        QVERIFY(!logindHere || m_logind->isValid());
        QFile::remove(entryPath());
        takeNotifications();
        FakeRemote remote;
        remote.on = onBefore;
        remote.paired = pairedBefore;
        FakeShares shares;
        shares.some = sharesBefore;
        {
            AppService service(false);
            service.setFirstRunAwake(firstRun);
            service.attach(&remote, &shares);
            const bool servingBefore = service.serving();
            QSignalSpy changed(&service, &AppService::servingChanged);
            remote.pairedReads = 0;
            shares.reads = 0;

            remote.on = onAfter;
            remote.paired = pairedAfter;
            shares.some = sharesAfter;
            if (signal == QStringLiteral("paired"))
                emit remote.pairedChanged();
            else if (signal == QStringLiteral("enabled"))
                emit remote.enabledChanged();
            else
                emit shares.changed();

            // The paired count only of a switched-on server, the shares only when none is paired.
            if (!onAfter)
                QCOMPARE(remote.pairedReads, 0);
            if (!onAfter || pairedAfter > 0 || !sharingEnabled)
                QCOMPARE(shares.reads, 0);

            const QList<QStringList> shown = takeNotifications();
            if (title.isEmpty()) {
                QCOMPARE(changed.size(), 0);
                QCOMPARE(service.serving(), servingBefore);
                QCOMPARE(shown, QList<QStringList>());
            } else {
                QCOMPARE(changed.size(), 1);
                QCOMPARE(service.serving(), title == servingTitle);
                QCOMPARE(shown, (QList<QStringList>{{title, body}}));
            }
            QCOMPARE(QFile::exists(entryPath()), entry);
            QCOMPARE(service.awakeHeld(), held);
            if (logindHere)
                QCOMPARE(inhibitors(), held ? 1 : 0);
            service.setFirstRunAwake(false);
            remote.on = false;
            emit remote.enabledChanged();
        }
        takeNotifications();
        if (logindHere)
            QTRY_COMPARE_WITH_TIMEOUT(inhibitors(), 0, 10000);
    }

    // The inhibitor lasts while first-run work runs or the program serves, whichever is longer;
    // the same value twice says so once.
    void firstRunAndServingShareTheInhibitor()
    {
        logindPresent(true);
        QVERIFY(m_logind->isValid());
        test::LogCollector log;
        FakeRemote remote;
        remote.on = true;
        AppService service(false);
        service.attach(&remote, nullptr);
        QCOMPARE(inhibitors(), 0);

        service.setFirstRunAwake(true);
        service.setFirstRunAwake(true);
        QCOMPARE(test::LogCollector::count(QStringLiteral("[awake] first-run work: the computer stays awake until it is done")), 1);
        QCOMPARE(inhibitors(), 1);
        remote.paired = 1;
        emit remote.pairedChanged();
        QVERIFY(service.serving());
        QCOMPARE(inhibitors(), 1);
        service.setFirstRunAwake(false);
        QCOMPARE(test::LogCollector::count(
                     QStringLiteral("[awake] first-run work done: the computer follows its own power settings again")),
                 1);
        QVERIFY(service.awakeHeld());
        QCOMPARE(inhibitors(), 1);
        remote.paired = 0;
        emit remote.pairedChanged();
        QVERIFY(!service.awakeHeld());
        QTRY_COMPARE_WITH_TIMEOUT(inhibitors(), 0, 10000);
        takeNotifications();
    }

    // The wording with lending built in, which this build may not have.
    void lendingWording()
    {
        QCOMPARE(AppService::servingBody(false, true, true),
                 QStringLiteral("Your devices can reach Velmora while the computer is awake. If it sleeps, they will not "
                                "find it and cancel your shares. Velmora starts by itself when you sign in, and closing "
                                "its window hides it."));
        QCOMPARE(AppService::closingBody(true),
                 QStringLiteral("There are no remote devices or shares any more. Your computer follows its own power "
                                "settings and may sleep. Velmora no longer starts when you sign in, and closing its "
                                "window quits it, like any program."));
        QCOMPARE(AppService::statusText(false, true, true, true),
                 QStringLiteral("Not serving. With no paired devices or shares, closing the window quits Velmora, and it "
                                "doesn't start at login. The computer follows its own power settings."));
        QCOMPARE(AppService::statusText(true, true, false, false),
                 QStringLiteral("Serving. Closing the window minimizes Velmora instead of quitting so your devices can "
                                "reach it. It doesn't start by itself when you log in, so open it after restarting the "
                                "computer. It's reachable while the computer is awake. Quit fully below."));
        QCOMPARE(AppService::servingBody(true, false, false),
                 QStringLiteral("Your computer stays awake while it is on, so your devices can reach it. This may use "
                                "more power. To let it sleep, remove your remote devices. Velmora starts by itself when "
                                "you sign in, and closing its window minimizes it."));
    }

    // The autostart entry of a serving program names the AppImage it runs from.
    void autostartNamesTheAppImage()
    {
        qputenv("APPIMAGE", "/home/anna/Velmora-x86_64.AppImage");
        FakeRemote remote;
        remote.on = true;
        remote.paired = 1;
        AppService service(false);
        service.attach(&remote, nullptr);
        qunsetenv("APPIMAGE");
        QFile file(entryPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("Exec=\"/home/anna/Velmora-x86_64.AppImage\" --hidden\n"));
        remote.paired = 0;
        emit remote.pairedChanged();
        QVERIFY(!QFile::exists(entryPath()));
        takeNotifications();
    }

    void minimize()
    {
        QWindow window;
        window.resize(200, 100);
        window.show();
        window.setWindowStates(Qt::WindowMaximized);
        AppService service(false);
        service.minimize(&window);
        QCOMPARE(window.windowStates(), Qt::WindowMaximized | Qt::WindowMinimized);
        QObject notAWindow;
        service.minimize(&notAWindow);
        service.minimize(nullptr);
        QCOMPARE(window.windowStates(), Qt::WindowMaximized | Qt::WindowMinimized);
    }

    // A helper that cannot start: false, the warning, nothing else, and the next try asks again.
    void restartThatCannotStart()
    {
        test::LogCollector log;
        AppService service(false);
        int tries = 0;
        service.startHelper = [&tries](qint64, const QString &, const QStringList &) {
            ++tries;
            return false;
        };
        QSignalSpy quitting(&service, &AppService::quitting);
        QVERIFY(!service.restart(QStringLiteral("to use the new album database")));
        QVERIFY(!service.restart(QStringLiteral("to use the new album database")));
        QCOMPARE(tries, 2);
        QCOMPARE(quitting.size(), 0);
        QCOMPARE(test::LogCollector::count(QStringLiteral("[quit] could not start the restart helper — staying open")), 2);
        QCOMPARE(test::LogCollector::count(QStringLiteral("[quit] restarting")), 0);
    }

    // "--hidden" comes back only when no window shows at the moment of the restart; the log says
    // why the program restarts.
    void restartArgumentsFollowTheWindow_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("window hidden") << false
                                       << QStringList{QStringLiteral("--hidden"), QStringLiteral("--no-remote")};
        QTest::newRow("window shown") << true << QStringList{QStringLiteral("--no-remote")};
    }
    void restartArgumentsFollowTheWindow()
    {
        QFETCH(bool, shown);
        QFETCH(QStringList, expected);
        test::LogCollector log;
        QWindow window;
        window.resize(200, 100);
        if (shown)
            window.show();
        AppService service(true);
        service.restartArguments = {QStringLiteral("--hidden"), QStringLiteral("--no-remote")};
        QStringList given;
        qint64 pid = 0;
        service.startHelper = [&](qint64 p, const QString &, const QStringList &arguments) {
            pid = p;
            given = arguments;
            return true;
        };
        QSignalSpy quitting(&service, &AppService::quitting);
        QVERIFY(service.restart(QStringLiteral("to finish moving a folder")));
        QCOMPARE(given, expected);
        QCOMPARE(pid, QCoreApplication::applicationPid());
        QCOMPARE(quitting.size(), 1);
        QCOMPARE(test::LogCollector::count(QStringLiteral("[quit] restarting Velmora to finish moving a folder")), 1);
        QCOMPARE(test::LogCollector::count(QStringLiteral("[quit] ζητήθηκε έξοδος από το κουμπί")), 1);
    }

    // Twice in a row: one real script, waiting for this process; the second call answers true at
    // once. The script is ended here, before it could start anything.
    void restartTwiceStartsOneScript()
    {
        const QString program = m_scratch.filePath(QStringLiteral("never-started"));
        qputenv("APPIMAGE", QFile::encodeName(program));
        AppService service(false);
        service.restartArguments = {QStringLiteral("--hidden")};
        QSignalSpy quitting(&service, &AppService::quitting);
        QVERIFY(service.restart(QStringLiteral("to use the new album database")));
        QVERIFY(service.restart(QStringLiteral("to use the new album database")));
        qunsetenv("APPIMAGE");
        QCOMPARE(quitting.size(), 1);
        QList<qint64> scripts;
        QTRY_VERIFY_WITH_TIMEOUT(!(scripts = restartScripts(program)).isEmpty(), 10000);
        QTest::qWait(300);
        scripts = restartScripts(program);
        QCOMPARE(scripts.size(), 1);
        ::kill(pid_t(scripts.constFirst()), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(restartScripts(program).isEmpty(), 10000);
    }
};

VELMORA_TEST_MAIN_IMPL(QGuiApplication, TestAppService)
#include "tst_appservice.moc"
