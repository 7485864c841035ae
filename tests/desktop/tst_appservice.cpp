// Serving with the window closed, driven by a fake remote server and share store, with the
// notification service and logind as python3-dbusmock stand-ins on private buses and the autostart
// entry under the test's configuration folder; then the measurement of the program's data, the
// restart, the removal after quitting (through a child process of this test that quits and the
// built program that removes) and the window's minimise.
//
// quit() ends the event loops of this thread for good, so after a restart the cases wait with
// QTRY (which only processes events) and never with QSignalSpy::wait.
#include "common/buildswitches.h"
#include "common/platform.h"
#include "common/settings.h"
#include "desktop/appservice.h"
#include "desktop/datalocations.h"
#include "desktop/servingremote.h"
#include "desktop/servingshares.h"
#include "logcollector.h"
#include "privatebus.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>
#include <QtTest/QSignalSpy>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include <unistd.h>

using namespace velmora;

namespace {

const QString notifications = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString logind = QStringLiteral("org.freedesktop.login1");

// A remote server that does what its fields say. Setting a field tells the service nothing; the
// case must emit the matching signal afterwards, as a real server would after a change.
class FakeRemote : public ServingRemote
{
public:
    bool on = false;
    int paired = 0;
    // Counts the calls, so a case can check that the paired devices are not asked about
    // needlessly. It is mutable because the reading method is const.
    mutable int pairedReads = 0;
    bool enabled() const override { return on; }
    int pairedCount() const override
    {
        ++pairedReads;
        return paired;
    }
};

// The share store in the same manner: the field holds the answer, and the counter shows how often
// it was asked for.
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

// Worked out at each call instead of being kept in a constant, since constants here are built
// before main has run. XDG_CONFIG_HOME must be set, or the path would start at the root folder.
QString entryPath()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart/velmora.desktop");
}

// Leaves an entry as an earlier run might have, naming another program path, so a case can see
// whether the service clears it away.
void plantEntry()
{
    QDir().mkpath(QFileInfo(entryPath()).path());
    QFile file(entryPath());
    if (file.open(QIODevice::WriteOnly))
        file.write("[Desktop Entry]\nExec=/old/velmora --hidden\n");
}

const QString servingTitle = QStringLiteral("Velmora stays available");
const QString closingTitle = QStringLiteral("Velmora now closes normally");
// The bodies as this build words them: lending adds the shares.
const QString sharesWords = sharingEnabled ? QStringLiteral(" and cancel your shares") : QString();
// %1 takes the words about shares, or nothing, in which case the full stop follows "devices"
// directly. These strings are built in the order written, so sharesWords has to stand above its
// users.
const QString awakeBody = QStringLiteral(
    "Your computer stays awake while it is on, so your devices can reach it. This may use more power. To let it "
    "sleep, remove your remote devices%1. Velmora starts by itself when you sign in, and closing its window hides it.")
    .arg(sharesWords);
const QString mayNotFindBody = QStringLiteral(
    "Your devices can reach Velmora while the computer is awake. If it sleeps, they will not find it%1. Velmora "
    "starts by itself when you sign in, and closing its window hides it.").arg(sharesWords);
// This sentence needs "or shares" and not the "and cancel your shares" of the other two, so it has
// its own insert.
const QString closingBody = QStringLiteral(
    "There are no remote devices%1 any more. Your computer follows its own power settings and may sleep. Velmora no "
    "longer starts when you sign in, and closing its window quits it, like any program.")
    .arg(sharingEnabled ? QStringLiteral(" or shares") : QString());

// A process's arguments, its program first; empty once it has gone (or is a zombie).
QStringList commandLine(qint64 pid)
{
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly))
        return {};
    // The kernel gives the arguments one after another, each ended by a NUL.
    QByteArray bytes = cmdline.readAll();
    // Without this the split would add an empty argument at the end: "a", NUL, "b", NUL would give
    // three parts.
    if (bytes.endsWith('\0'))
        bytes.chop(1);
    QStringList out;
    // Splitting an empty array gives one empty part, not none, and a process that has gone would
    // seem to have a program name.
    if (!bytes.isEmpty()) {
        for (const QByteArray &argument : bytes.split('\0'))
            out << QFile::decodeName(argument);
    }
    return out;
}

// The shells of restart scripts waiting for the process waitingFor (this one unless given) and
// starting program: their pids.
QList<qint64> restartScripts(const QString &program, qint64 waitingFor = QCoreApplication::applicationPid())
{
    QList<qint64> found;
    // The folder also holds names such as "self" and "meminfo"; those fail the conversion to a
    // number and are passed over.
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        const QStringList argv = commandLine(pid);
        // The script's arguments from index 3 on are its name, the process it waits for, the
        // program to start and then that program's switches. The size is checked first because
        // at() needs a valid index. A process that ends between the listing and this look has an
        // empty command line and drops out here.
        if (argv.size() > 5 && argv.at(0) == QStringLiteral("/bin/sh") && argv.at(3) == QStringLiteral("velmora-restart")
            && argv.at(4) == QString::number(waitingFor) && argv.at(5) == program)
            found << pid;
    }
    return found;
}

// Writes a whole file, making its folders as needed and replacing what was there. True means that
// the folder exists, the file opened and write took every byte.
bool put(const QString &path, const QByteArray &bytes)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A missing file reads as empty, so a case can poll an output file before anything has created it.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The guard before folders are removed recursively. The path must lie inside the home folder, and
// the home folder must itself be a temporary one of these tests, so a run with the user's own home
// fails instead of deleting. The slash after the home path keeps "/tmp/velmora-test-ab" from
// matching "/tmp/velmora-test-abc".
bool underHome(const QString &path)
{
    return QDir::cleanPath(path).startsWith(QDir::homePath() + QLatin1Char('/'))
           && QDir::homePath().startsWith(QDir::tempPath() + QStringLiteral("/velmora-test-"));
}

// The program's data for the measurements: 1000 bytes of library, 24 of playlists, 100 of album
// database; the settings and the data folder hold nothing else.
void plantMeasuredData()
{
    // Checked before the two removals below, which empty both folders so that nothing from an
    // earlier case is counted.
    QVERIFY(underHome(settingsDir()) && underHome(dataFolderPath()));
    QVERIFY(QDir(settingsDir()).removeRecursively());
    QVERIFY(QDir(dataFolderPath()).removeRecursively());
    QVERIFY(put(settingsDir() + QStringLiteral("/library.db"), QByteArray(1000, 'l')));
    QVERIFY(put(settingsDir() + QStringLiteral("/playlists.json"), QByteArray(24, 'p')));
    QVERIFY(put(dataFolderPath() + QStringLiteral("/records/current.db"), QByteArray(100, 'r')));
}
// 1000 + 24 + 100 bytes. Keeping the playlists takes their 24 off, which leaves 1100. They are
// doubles because the signal's value is compared as one.
const double measuredWithPlaylists = 1124;
const double measuredKeepingPlaylists = 1100;

// Every measurement started so far has ended; the answers already on their way are delivered.
bool measurementsSettled()
{
    // The order matters: a walk posts its answer from a pool thread, so events are handled once
    // the pool is idle. Handling them first could miss an answer posted a moment later. False
    // means that a walk was still running after a minute.
    const bool done = QThreadPool::globalInstance()->waitForDone(60000);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return done;
}

// Started as this test's child: a program that holds its library lock as the real one does, asks
// for its data to be removed, and once its event loop has ended stays until the test closes its
// input, so the test sees the removal wait for the process to end.
const char quittingProgram[] = "--as-a-program-removing-its-data";

// The exit code tells the parent what happened: 4 when the lock could not be taken, 3 when the
// removal was refused, and otherwise what the event loop returned, which is 0 after an ordinary
// quit.
int runQuittingProgram(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (platform::takeLibraryLock(settingsDir() + QStringLiteral("/.lock")) != 0)
        return 4;
    const bool keepPlaylists = QCoreApplication::arguments().contains(QStringLiteral("--keep-playlists"));
    AppService service(false);
    // Runs once the loop has begun. Called straight away, the quit would come before exec and
    // there would be no loop for it to end.
    QTimer::singleShot(0, &service, [&service, keepPlaylists] {
        if (!service.removeDataAndQuit(keepPlaylists))
            QCoreApplication::exit(3);
    });
    const int code = QCoreApplication::exec();
    // The parent waits for exactly this line. It has to be flushed because stdout is a file there
    // and the text would stay in the buffer while the process waits below.
    std::fputs("loop ended\n", stdout);
    std::fflush(stdout);
    // read blocks while the parent holds the other end open and returns 0 once it is closed. Until
    // then the process lives on with its lock, although its event loop is over.
    char buffer[64];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    return code;
}

} // namespace

class TestAppService : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::PrivateBus> m_session;
    std::unique_ptr<test::PrivateBus> m_system;
    std::unique_ptr<test::MockService> m_notifications;
    std::unique_ptr<test::MockService> m_logind;
    // Holds the made-up program path and the child's output files, and is removed together with
    // this object.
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
        // Arguments 3 and 4 of Notify are the summary and the body. The record is cleared after
        // reading, so a case calls this once at its start to drop what came before and once more
        // to see its own.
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
        // The addresses must be in the environment before the first service is made, or it would
        // look for the buses of the real session.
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
            // The inner block ends the service before the wait below, so the inhibitor must be
            // gone when its owner is.
            AppService service(false);
            QSignalSpy changed(&service, &AppService::servingChanged);
            // Set before attach, so that the first decision already takes the first-run work into
            // account.
            service.setFirstRunAwake(firstRun);
            // Attaching is what triggers the first decision. It announces itself once even though
            // serving stays false, so listeners learn that the state is now known.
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
        // Removed first, so finding it later proves that attach wrote it.
        QFile::remove(entryPath());
        // Declared before the service, here and in the other cases, so that the fake outlives the
        // service that holds its pointer.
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
        // Stops serving again, which deletes the entry and lets the inhibitor go. The notification
        // this brings is thrown away, so the next case starts with nothing.
        remote.paired = 0;
        emit remote.pairedChanged();
        QVERIFY(!service.serving());
        QTRY_COMPARE_WITH_TIMEOUT(inhibitors(), 0, 10000);
        takeNotifications();
    }

    // One change of the remote or the shares after a quiet first decision.
    void servingChanges_data()
    {
        // Three columns for the state before, three for the state after, and the signal that
        // announces the change. A row may name a signal whose value has not changed, to check that
        // nothing follows from it.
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
        // Without logind the computer can't be kept awake. The program serves all the same and
        // writes its entry, but the text warns about sleep and no inhibitor is held.
        QTest::newRow("first device pairs without logind")
            << true << 0 << false << true << 1 << false << "paired" << false << false
            << servingTitle << mayNotFindBody << true << false;
        QTest::newRow("the remote is switched on with a paired device")
            << false << 1 << false << true << 1 << false << "enabled" << true << false
            << servingTitle << awakeBody << true << true;
        QTest::newRow("last device removed") << true << 1 << false << true << 0 << false << "paired" << true << false
                                             << closingTitle << closingBody << false << false;
        // Serving ends, so the entry goes and the closing text shows, but the inhibitor stays for
        // the first-run work.
        QTest::newRow("last device removed during first-run work")
            << true << 1 << false << true << 0 << false << "paired" << true << true
            << closingTitle << closingBody << false << true;
        // The number of devices doesn't matter once the server is off: with three still paired,
        // serving ends.
        QTest::newRow("remote switched off with three devices")
            << true << 3 << false << false << 3 << false << "enabled" << true << false
            << closingTitle << closingBody << false << false;
        // The service was serving with one device and still is with two. No change of state means
        // no signal and no second notification.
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
            // No device is paired here, so the share alone makes the program serve. The body is
            // written out in full instead of being put together from sharesWords.
            QTest::newRow("first share while the remote is on")
                << true << 0 << false << true << 0 << true << "shares" << true << false << servingTitle
                << QStringLiteral("Your computer stays awake while it is on, so your devices can reach it. This may use "
                                  "more power. To let it sleep, remove your remote devices and cancel your shares. "
                                  "Velmora starts by itself when you sign in, and closing its window hides it.")
                << true << true;
        } else {
            // The same change in a build without lending: the signal arrives, and the share counts
            // for nothing.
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

        // Decided before the service exists, so the service finds logind there, or missing, from
        // its first look.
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
            // Kept for the rows without a change, where the state afterwards must equal this one
            // whichever it was.
            const bool servingBefore = service.serving();
            QSignalSpy changed(&service, &AppService::servingChanged);
            // Set back to 0 after attach, which may have read both, so that the checks below see
            // only the reads this change causes.
            remote.pairedReads = 0;
            shares.reads = 0;

            // The fields come first and the signal after, because the service looks at the values
            // when it is told of a change.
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
            // Shares are the last thing asked. When the remote is off, a device is paired or
            // lending isn't built in, the answer is already settled and the store must not be
            // read.
            if (!onAfter || pairedAfter > 0 || !sharingEnabled)
                QCOMPARE(shares.reads, 0);

            // Taken once and kept, since reading also clears the record.
            const QList<QStringList> shown = takeNotifications();
            // An empty title marks the rows where nothing may happen; the others expect exactly
            // one signal and one notification.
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
            // Both reasons to stay awake are withdrawn, so the next row doesn't find this row's
            // inhibitor or entry. The closing notification this may cause is dropped after the
            // block.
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
        // Switched on but with nothing paired, so the service isn't serving and holds no inhibitor
        // yet.
        remote.on = true;
        AppService service(false);
        service.attach(&remote, nullptr);
        QCOMPARE(inhibitors(), 0);

        // Called twice on purpose: the second call may add neither a log line nor another
        // inhibitor.
        service.setFirstRunAwake(true);
        service.setFirstRunAwake(true);
        QCOMPARE(test::LogCollector::count(QStringLiteral("[awake] first-run work: the computer stays awake until it is done")), 1);
        QCOMPARE(inhibitors(), 1);
        remote.paired = 1;
        emit remote.pairedChanged();
        QVERIFY(service.serving());
        // There are two reasons now, but still one inhibitor; the reasons share it instead of
        // taking one each.
        QCOMPARE(inhibitors(), 1);
        // One reason ends while the other goes on. The log reports the end of the first-run work,
        // yet the inhibitor must stay for the paired device.
        service.setFirstRunAwake(false);
        QCOMPARE(test::LogCollector::count(
                     QStringLiteral("[awake] first-run work done: the computer follows its own power settings again")),
                 1);
        QVERIFY(service.awakeHeld());
        QCOMPARE(inhibitors(), 1);
        // With the last reason gone, the inhibitor is released.
        remote.paired = 0;
        emit remote.pairedChanged();
        QVERIFY(!service.awakeHeld());
        QTRY_COMPARE_WITH_TIMEOUT(inhibitors(), 0, 10000);
        takeNotifications();
    }

    // The wording with lending built in, which this build may not have.
    void lendingWording()
    {
        // The text functions are called with their flags given outright, without a service, so
        // both wordings can be checked whatever this build has switched on.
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
        // Turns round all three flags of the first call: the computer is kept awake, the window is
        // minimized instead of hidden, and shares aren't mentioned.
        QCOMPARE(AppService::servingBody(true, false, false),
                 QStringLiteral("Your computer stays awake while it is on, so your devices can reach it. This may use "
                                "more power. To let it sleep, remove your remote devices. Velmora starts by itself when "
                                "you sign in, and closing its window minimizes it."));
    }

    // The autostart entry of a serving program names the AppImage it runs from.
    void autostartNamesTheAppImage()
    {
        // Set just for the moment in which attach writes the entry, and unset straight after, so
        // that later cases don't take this path for the running program.
        qputenv("APPIMAGE", "/home/anna/Velmora-x86_64.AppImage");
        FakeRemote remote;
        remote.on = true;
        remote.paired = 1;
        AppService service(false);
        service.attach(&remote, nullptr);
        qunsetenv("APPIMAGE");
        QFile file(entryPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The quotes and the line end are part of the check: the path must be quoted whole and
        // --hidden must be the last argument.
        QVERIFY(file.readAll().contains("Exec=\"/home/anna/Velmora-x86_64.AppImage\" --hidden\n"));
        remote.paired = 0;
        emit remote.pairedChanged();
        QVERIFY(!QFile::exists(entryPath()));
        takeNotifications();
    }

    void minimize()
    {
        // Minimizing must add its state to the others and not replace them, so that the window
        // comes back maximized. An object that isn't a window, and null, are accepted and change
        // nothing.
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

    // Of two measurements in a row only the second answers, with its own choice of keeping the
    // playlists, whichever of the two walks ends first.
    void measurementAnswersOnlyTheLatest_data()
    {
        QTest::addColumn<bool>("firstKeeps");
        QTest::addColumn<bool>("secondKeeps");
        QTest::addColumn<double>("bytes");
        // The second call decides. Here it keeps the playlists, so the answer is 1100 although the
        // first call would have counted 1124.
        QTest::newRow("keeping the playlists second") << false << true << measuredKeepingPlaylists;
        QTest::newRow("counting the playlists second") << true << false << measuredWithPlaylists;
        QTest::newRow("the same twice") << false << false << measuredWithPlaylists;
    }
    void measurementAnswersOnlyTheLatest()
    {
        QFETCH(bool, firstKeeps);
        QFETCH(bool, secondKeeps);
        QFETCH(double, bytes);
        plantMeasuredData();
        AppService service(false);
        QSignalSpy measured(&service, &AppService::dataMeasured);
        // Asked for twice without waiting for the first. Both walks are then waited for, so an
        // answer from the first would show up as a second signal.
        service.measureData(firstKeeps);
        service.measureData(secondKeeps);
        QVERIFY(measurementsSettled());
        QCOMPARE(measured.size(), 1);
        // The signal carries the bytes first and the notes second. The notes are empty because
        // this data holds no links.
        QCOMPARE(measured.at(0).at(0).toDouble(), bytes);
        QCOMPARE(measured.at(0).at(1).toString(), QString());
    }

    // A dropped measurement never answers, whether its walk was still going or its answer was on
    // its way; the next one answers again.
    void droppedMeasurementAnswersNothing_data()
    {
        QTest::addColumn<QString>("drop");
        QTest::addColumn<bool>("walkDone");
        QTest::newRow("cancelled while walking") << "cancel" << false;
        QTest::newRow("cancelled with the answer on its way") << "cancel" << true;
        QTest::newRow("the event loop ends while walking") << "aboutToQuit" << false;
        QTest::newRow("the event loop ends with the answer on its way") << "aboutToQuit" << true;
        QTest::newRow("the service goes while walking") << "destroyed" << false;
        QTest::newRow("the service goes with the answer on its way") << "destroyed" << true;
    }
    void droppedMeasurementAnswersNothing()
    {
        QFETCH(QString, drop);
        QFETCH(bool, walkDone);
        plantMeasuredData();
        // Enough to walk for a while, so that a drop often comes mid-walk.
        for (int i = 0; i < 400; ++i)
            QVERIFY(put(settingsDir() + QStringLiteral("/covers/%1/%2.jpg").arg(i % 16).arg(i), QByteArray(1, 'c')));
        // The count lives outside the service, so it can still be read in the rows that destroy
        // the service.
        QObject counter;
        int answers = 0;
        auto service = std::make_unique<AppService>(false);
        connect(service.get(), &AppService::dataMeasured, &counter, [&answers] { ++answers; });
        service->measureData(false);
        // Waiting for the pool handles no events. The walk is finished, but its answer is still in
        // this thread's queue when the drop comes.
        if (walkDone)
            QVERIFY(QThreadPool::globalInstance()->waitForDone(60000));
        // The three ways to drop a measurement. aboutToQuit is called by name, which sends the
        // signal to those listening without ending the event loop, so the case can go on and
        // measure again.
        if (drop == QStringLiteral("cancel"))
            service->cancelMeasure();
        else if (drop == QStringLiteral("aboutToQuit"))
            QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
        else
            service.reset();
        // Gives a leftover answer its chance to arrive; without this a count of 0 would prove
        // little.
        QVERIFY(measurementsSettled());
        QCOMPARE(answers, 0);
        // The remaining checks need a living service, which the "destroyed" rows no longer have.
        if (!service)
            return;
        QSignalSpy measured(service.get(), &AppService::dataMeasured);
        service->measureData(false);
        QVERIFY(measurementsSettled());
        QCOMPARE(measured.size(), 1);
        // 1124 bytes as planted plus 400 covers of one byte each, 1524 in all.
        QCOMPARE(measured.at(0).at(0).toDouble(), measuredWithPlaylists + 400);
    }

    // Nine notes, one of what is left and eight of links: the note left first, then five of the
    // links, joined by line feeds with none after the last; the links add no bytes.
    void measurementShowsSixNotes()
    {
        plantMeasuredData();
        const QString elsewhere = QDir::homePath() + QStringLiteral("/elsewhere");
        QVERIFY(QDir().mkpath(elsewhere));
        // The planted data folder is replaced by one in which "records" is a link, so the 100
        // bytes of the album database are no longer there to count.
        QVERIFY(QDir(dataFolderPath()).removeRecursively());
        QVERIFY(QDir().mkpath(dataFolderPath()));
        QVERIFY(QFile::link(elsewhere, dataFolderPath() + QStringLiteral("/records")));
        // These targets don't exist. A link must be reported even when it leads nowhere.
        for (int i = 0; i < 8; ++i)
            QVERIFY(QFile::link(QStringLiteral("/nowhere/%1").arg(i), settingsDir() + QStringLiteral("/link%1").arg(i)));
        AppService service(false);
        QSignalSpy measured(&service, &AppService::dataMeasured);
        service.measureData(false);
        QVERIFY(measurementsSettled());
        QCOMPARE(measured.size(), 1);
        // 1000 bytes of library and 24 of playlists; the nine links add nothing.
        QCOMPARE(measured.at(0).at(0).toDouble(), 1024.0);
        const QString notes = measured.at(0).at(1).toString();
        QVERIFY(!notes.endsWith(QLatin1Char('\n')));
        // Nine notes are cut to six lines. The order in which the eight settings links are met
        // isn't fixed, so which five of them show is left open below.
        const QStringList lines = notes.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines.at(0), dataFolderPath() + QStringLiteral("/records: it is a link to ") + elsewhere
                                  + QStringLiteral(", so only the link goes and what it points to stays"));
        // The back reference ties the two numbers together: link3 must be said to point to
        // /nowhere/3 and to no other target.
        const QRegularExpression link(QStringLiteral("^") + QRegularExpression::escape(settingsDir())
                                      + QStringLiteral("/link([0-7]): it is a link to /nowhere/\\1, so only the link "
                                                       "goes and what it points to stays$"));
        for (int i = 1; i < 6; ++i)
            QVERIFY2(link.match(lines.at(i)).hasMatch(), qPrintable(lines.at(i)));
        // Five different lines, so no link is reported twice.
        QCOMPARE(QSet<QString>(lines.cbegin() + 1, lines.cend()).size(), 5);
        // Removing the data folder takes the link and not its target, so the target is removed
        // separately.
        QVERIFY(QDir(dataFolderPath()).removeRecursively());
        QVERIFY(QDir(elsewhere).removeRecursively());
    }

    // A helper that cannot start: false, the warning, nothing else, and the next try asks again.
    void restartThatCannotStart()
    {
        test::LogCollector log;
        AppService service(false);
        int tries = 0;
        // Stands in for starting the script. It gets the process to wait for, the program to start
        // and its arguments, and its false means that nothing was started.
        service.startHelper = [&tries](qint64, const QString &, const QStringList &) {
            ++tries;
            return false;
        };
        QSignalSpy quitting(&service, &AppService::quitting);
        // The second call shows that a failed try leaves nothing behind: the helper is asked
        // again, and not answered for as if a restart were under way.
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
        // In the hidden row the window exists but is never shown, so it is the visibility that
        // counts and not whether there is a window.
        window.resize(200, 100);
        if (shown)
            window.show();
        AppService service(true);
        // These are the arguments the program was started with. With a window showing, --hidden is
        // taken out and --no-remote stays, because the user would otherwise lose sight of the
        // program.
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
        // The script must wait for this very process, since the new program may start only after
        // the old one has gone.
        QCOMPARE(pid, QCoreApplication::applicationPid());
        QCOMPARE(quitting.size(), 1);
        QCOMPARE(test::LogCollector::count(QStringLiteral("[quit] restarting Velmora to finish moving a folder")), 1);
        // The ordinary quit line is expected here as it is after a removal: both leave by the same
        // way out.
        QCOMPARE(test::LogCollector::count(QStringLiteral("[quit] ζητήθηκε έξοδος από το κουμπί")), 1);
    }

    // Twice in a row: one real script, waiting for this process; the second call answers true at
    // once. The script is ended here, before it could start anything.
    void restartTwiceStartsOneScript()
    {
        // A path that doesn't exist and that no other process has among its arguments, so the
        // search in /proc finds this case's script alone.
        const QString program = m_scratch.filePath(QStringLiteral("never-started"));
        qputenv("APPIMAGE", QFile::encodeName(program));
        // startHelper is left as it is here, so a real script is started.
        AppService service(false);
        service.restartArguments = {QStringLiteral("--hidden")};
        QSignalSpy quitting(&service, &AppService::quitting);
        QVERIFY(service.restart(QStringLiteral("to use the new album database")));
        // The program is already leaving, so this answers true without starting a second script or
        // announcing the quit again.
        QVERIFY(service.restart(QStringLiteral("to use the new album database")));
        qunsetenv("APPIMAGE");
        QCOMPARE(quitting.size(), 1);
        QList<qint64> scripts;
        // The script takes a moment to show up under its own command line. The assignment inside
        // the condition keeps the list of each look, and the wait handles events without needing
        // an event loop.
        QTRY_VERIFY_WITH_TIMEOUT(!(scripts = restartScripts(program)).isEmpty(), 10000);
        // Leaves time for a second script to appear, so that the count of one means something.
        QTest::qWait(300);
        scripts = restartScripts(program);
        QCOMPARE(scripts.size(), 1);
        ::kill(pid_t(scripts.constFirst()), SIGKILL);
        // A killed process that hasn't been collected yet has an empty command line and counts as
        // gone too.
        QTRY_VERIFY_WITH_TIMEOUT(restartScripts(program).isEmpty(), 10000);
    }

    // quit while a measurement walks: the quit goes on and no answer follows it.
    void quitWhileMeasuring()
    {
        plantMeasuredData();
        // Many small files, so that the walk is likely still going when the quit comes.
        for (int i = 0; i < 400; ++i)
            QVERIFY(put(settingsDir() + QStringLiteral("/covers/%1/%2.jpg").arg(i % 16).arg(i), QByteArray(1, 'c')));
        AppService service(false);
        QSignalSpy measured(&service, &AppService::dataMeasured);
        QSignalSpy quitting(&service, &AppService::quitting);
        service.measureData(false);
        service.quit();
        QCOMPARE(quitting.size(), 1);
        // Lets the walk finish and the queue empty, so that a late answer would be caught by the
        // count of 0.
        QVERIFY(measurementsSettled());
        QCOMPARE(measured.size(), 0);
    }

    // The removal is handed to the script with exactly its switches, then the program quits; once
    // leaving, neither a second removal nor a restart starts another script.
    void removeDataAndQuitHandsOver_data()
    {
        QTest::addColumn<bool>("keepPlaylists");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("everything") << false << QStringList{QStringLiteral("--remove-data"), QStringLiteral("--show-result")};
        // The choice reaches the removal as a switch of its own; without it the playlists go too.
        QTest::newRow("keeping the playlists")
            << true << QStringList{QStringLiteral("--remove-data"), QStringLiteral("--show-result"),
                                   QStringLiteral("--keep-playlists")};
    }
    void removeDataAndQuitHandsOver()
    {
        QFETCH(bool, keepPlaylists);
        QFETCH(QStringList, expected);
        test::LogCollector log;
        qputenv("APPIMAGE", "/home/anna/Velmora-x86_64.AppImage");
        AppService service(true);
        // Must not reach the script: the expected lists hold the removal's switches alone,
        // although a restart would pass these arguments on.
        service.restartArguments = {QStringLiteral("--hidden")};
        int calls = 0;
        qint64 pid = 0;
        QString program;
        QStringList given;
        service.startHelper = [&](qint64 p, const QString &path, const QStringList &arguments) {
            ++calls;
            pid = p;
            program = path;
            given = arguments;
            return true;
        };
        QSignalSpy quitting(&service, &AppService::quitting);
        QVERIFY(service.removeDataAndQuit(keepPlaylists));
        qunsetenv("APPIMAGE");
        QCOMPARE(given, expected);
        QCOMPARE(program, QStringLiteral("/home/anna/Velmora-x86_64.AppImage"));
        QCOMPARE(pid, QCoreApplication::applicationPid());
        QCOMPARE(quitting.size(), 1);
        QCOMPARE(test::LogCollector::count(QStringLiteral("[remove] Velmora closes; its data is removed after it has gone")), 1);
        QCOMPARE(test::LogCollector::count(QStringLiteral("[quit] ζητήθηκε έξοδος από το κουμπί")), 1);

        // Asked with the opposite choice. The answer is true because the program is leaving
        // already, but the first choice stands and the helper isn't called again.
        QVERIFY(service.removeDataAndQuit(!keepPlaylists));
        QVERIFY(service.restart(QStringLiteral("to use the new album database")));
        // One start for three requests, so no restart can bring the program back while its data is
        // being removed.
        QCOMPARE(calls, 1);
        QCOMPARE(quitting.size(), 1);
    }

    // A script that cannot start: false, the warning, no quit, and the next try asks again.
    void removeDataAndQuitThatCannotStart()
    {
        test::LogCollector log;
        AppService service(false);
        int tries = 0;
        // Lets the same helper fail first and succeed later, within one service.
        bool starts = false;
        service.startHelper = [&](qint64, const QString &, const QStringList &) {
            ++tries;
            return starts;
        };
        QSignalSpy quitting(&service, &AppService::quitting);
        QVERIFY(!service.removeDataAndQuit(false));
        QVERIFY(!service.removeDataAndQuit(true));
        QCOMPARE(tries, 2);
        QCOMPARE(quitting.size(), 0);
        QCOMPARE(test::LogCollector::count(QStringLiteral("[remove] could not start the helper — staying open")), 2);
        QCOMPARE(test::LogCollector::count(QStringLiteral("[remove] Velmora closes")), 0);
        // The two failures have not marked the program as leaving, so the third try starts the
        // helper and quits.
        starts = true;
        QVERIFY(service.removeDataAndQuit(false));
        QCOMPARE(tries, 3);
        QCOMPARE(quitting.size(), 1);
    }

    // Through a real process: a child of this test holding its library lock asks for the removal
    // and quits; the script waits for that process to end, then the built program removes the
    // data and shows what it did; the music folder stays as it was.
    void removeDataAndQuitThroughTheProgram_data()
    {
        QTest::addColumn<bool>("keepPlaylists");
        QTest::newRow("everything") << false;
        QTest::newRow("keeping the playlists") << true;
    }
    void removeDataAndQuitThroughTheProgram()
    {
        QFETCH(bool, keepPlaylists);
        const QString settingsFile = settingsDir() + QStringLiteral("/Velmora.conf");
        const QString cache = qEnvironmentVariable("XDG_CACHE_HOME") + QStringLiteral("/Velmora");
        const QString music = QDir::homePath() + QStringLiteral("/Music");
        // Checked before anything is deleted, since the folders are emptied below and the real
        // program removes them later on.
        for (const QString &path : {settingsDir(), cache, dataFolderPath(), entryPath(), music})
            QVERIFY2(underHome(path), qPrintable(path));
        QVERIFY(QDir(settingsDir()).removeRecursively());
        QVERIFY(QDir(dataFolderPath()).removeRecursively());
        {
            // Written through the program's own settings class, so the file is a real one and
            // names the music folder. The name is compared because the check for its removal
            // relies on this path.
            Settings settings;
            settings.setValue(QStringLiteral("library/folders"), QStringList{music});
            settings.sync();
            QCOMPARE(settings.fileName(), settingsFile);
        }
        // 3 << 20 is 3,145,728 bytes. The other files are tiny, so this one makes the "3 MB freed"
        // in the result.
        QVERIFY(put(settingsDir() + QStringLiteral("/library.db"), QByteArray(3 << 20, 'l')));
        QVERIFY(put(settingsDir() + QStringLiteral("/playlists.json"), "[]"));
        QVERIFY(put(cache + QStringLiteral("/qmlcache/main.qmlc"), "qmlc"));
        QVERIFY(put(dataFolderPath() + QStringLiteral("/records/current.db"), "records"));
        QVERIFY(put(dataFolderPath() + QStringLiteral("/mb/part.db"), "mb"));
        QVERIFY(put(entryPath(), "[Desktop Entry]\n"));
        QVERIFY(put(music + QStringLiteral("/Album/01.flac"), "fLaC"));
        // The files that must go in both rows. The playlists aren't among them, because their fate
        // depends on the choice.
        const QStringList data{settingsFile, settingsDir() + QStringLiteral("/library.db"),
                               cache + QStringLiteral("/qmlcache/main.qmlc"),
                               dataFolderPath() + QStringLiteral("/records/current.db"), entryPath()};

        const QString out = m_scratch.filePath(QStringLiteral("quitting.out"));
        const QString err = m_scratch.filePath(QStringLiteral("quitting.err"));
        QStringList switches{QStringLiteral("--remove-data"), QStringLiteral("--show-result")};
        if (keepPlaylists)
            switches << QStringLiteral("--keep-playlists");
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The script starts the program named here, so the built program does the removal and not
        // this test.
        environment.insert(QStringLiteral("APPIMAGE"), test::programPath());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(environment);
        // Files, not pipes: the script and the program it starts write on after the child is gone.
        child.setStandardOutputFile(out);
        child.setStandardErrorFile(err);
        // Starts this same executable; main sees the first argument and runs the quitting program
        // instead of the cases.
        child.start(QCoreApplication::applicationFilePath(),
                    QStringList{QString::fromLatin1(quittingProgram)} + (keepPlaylists ? QStringList{QStringLiteral("--keep-playlists")}
                                                                                      : QStringList{}));
        QVERIFY(child.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(contents(out).startsWith("loop ended\n"), 30000);

        // Its loop is over, the process still lives: one script waits for it with the switches,
        // and nothing is removed, however often the script looks.
        const QList<qint64> scripts = restartScripts(test::programPath(), child.processId());
        QCOMPARE(scripts.size(), 1);
        const qint64 script = scripts.constFirst();
        // The first six arguments belong to the script itself; what follows is handed to the
        // program.
        QCOMPARE(commandLine(script).mid(6), switches);
        QVERIFY2(contents(err).contains("[remove] Velmora closes; its data is removed after it has gone"),
                 contents(err).constData());
        // Long enough for a script that didn't wait to have acted. The same script must still be
        // there, and the files with it.
        QTest::qWait(1000);
        QCOMPARE(restartScripts(test::programPath(), child.processId()), scripts);
        for (const QString &path : data)
            QVERIFY2(QFileInfo::exists(path), qPrintable(path));

        // The child's read now returns 0 and the process ends, which is what the script has been
        // waiting for.
        child.closeWriteChannel();
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        // Neither 3 nor 4, so the lock was taken and the removal accepted.
        QCOMPARE(child.exitCode(), 0);

        // The script has become the program, which removes and then shows the result.
        const QByteArray result = QByteArray("loop ended\nVelmora's data was removed\n3 MB freed. Your music files were not "
                                             "touched.")
                                  + (keepPlaylists ? " Your playlists were kept." : "") + "\n";
        QTRY_COMPARE_WITH_TIMEOUT(contents(out), result, 120000);
        // The same pid now shows the program's command line: the script replaced itself with the
        // program instead of starting it as another process.
        QCOMPARE(commandLine(script), QStringList{test::programPath()} + switches);
        // The program stays open to show its result, so the case has to end it. A return of 0 also
        // proves that it was still there.
        QCOMPARE(::kill(pid_t(script), SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(commandLine(script).isEmpty(), 10000);

        for (const QString &path : data)
            QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
        QVERIFY(!QFileInfo::exists(cache));
        QVERIFY(!QFileInfo::exists(dataFolderPath()));
        // The settings folder survives just to hold the playlists; otherwise it goes as well.
        QCOMPARE(QFileInfo::exists(settingsDir()), keepPlaylists);
        // Hidden and system entries are listed too, so a lock file or an odd leftover would be
        // noticed.
        if (keepPlaylists)
            QCOMPARE(QDir(settingsDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                     QStringList{QStringLiteral("playlists.json")});
        // The music folder was named in the settings, and still neither its file nor its list of
        // entries may have changed.
        QCOMPARE(contents(music + QStringLiteral("/Album/01.flac")), QByteArray("fLaC"));
        QCOMPARE(QDir(music).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("Album")});
        QVERIFY(QDir(music).removeRecursively());
        QVERIFY(QDir(settingsDir()).removeRecursively());
    }
};

int main(int argc, char **argv)
{
    // Comes before the home folder is made: the child must work in the home it inherits from the
    // running case. With one of its own it would lock and remove other data.
    if (argc > 1 && std::strcmp(argv[1], quittingProgram) == 0)
        return runQuittingProgram(argc, argv);
    // Made before the application object, so that Qt and the program look up their folders in the
    // test's home, and destroyed after it.
    velmora::test::IsolatedHome home;
    if (!home.isValid())
        return 2;
    velmora::test::holdOwnLooks();
    // The cases make real windows, so a QCoreApplication would not be enough.
    QGuiApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestAppService tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_appservice.moc"
