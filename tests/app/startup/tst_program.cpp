// The program as a whole, started as a child process: the version report, quitting on signals and
// on the local socket, the single-instance lock, and start-up with bad input.
#include "childprogram.h"
#include "testmain.h"

#include "common/platform.h"
#include "common/settings.h"
#include "app/startup/commandline.h"
#include "app/startup/oneshot.h"
#include "app/startup/selftest.h"
#include "app/startup/singleinstance.h"
#include "library/library.h"
#include "audiofixtures.h"
#include "virtualdisplay.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QLocalSocket>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <csignal>

#include <sys/stat.h>

using velmora::test::ChildProgram;
using velmora::test::childSettingsDir;
using velmora::test::sendLocalMessage;

namespace {
// Greek for "the system asked to close (signal), closing normally". These constants are matched
// letter for letter in the child's standard error, so a change of wording in the program must be
// made here too.
const QString quitBySignal = QStringLiteral("[quit] το σύστημα ζήτησε κλείσιμο (σήμα) — κλείνω κανονικά");
// Greek for "the loop ended, closing". The cases count it: exactly one means the event loop
// returned by itself and the end was orderly.
const QString loopEnded = QStringLiteral("[quit] ο βρόχος τελείωσε — κλείνω");
// Printed by the program that is already running. Cases look for it to prove that a message
// arrived, and for its absence to prove that none was acted on.
const QString raised = QStringLiteral("[ui] a second launch asked this window to show itself");
// What a launch says when the socket, not the lock, tells it that another program is there. A
// launch stopped by the lock prints the locked lines below instead.
const QString alreadyRunning = QStringLiteral("Velmora is already running — bringing its window forward.");
const QString askedToClose = QStringLiteral("[ui] asked to close (the installer is about to update Velmora)");
// Compared with startsWith, so a launch that finds the lock held must print nothing on standard
// error ahead of these three lines.
const QString lockedLines = QStringLiteral(
    "Velmora is already open on this library.\n"
    "Two at once cannot share it: each undoes the other's work without saying so.\n"
    "Use the window that is already there, or close it first.\n");
} // namespace

// Every case starts one or more child programs and judges them by exit code, output and the files
// they leave. A child made without a platform name runs under offscreen, where neither the socket
// nor the running marker exists; cases about those two ask for "minimal".
class TestProgram : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so rows do not
    // see each other's settings folder.
    void init();
    void version_data();
    void version();
    void versionWithoutDisplay();
    void help_data();
    void help();
    void versionRestrictsExistingSettingsFolder();
    void quitOnSignal_data();
    void quitOnSignal();
    void twoSignalsQuitOnce();
    void freshStartMakesTheLibraryAndClosesIt();
    void heldLockIsReported();
    void secondLaunchRaisesFirst();
    void secondLaunchOffscreenTouchesNoSocket();
    void launchesOnOtherLibrariesDoNotMeet();
    void socketIsTheUsersOwn_data();
    void socketIsTheUsersOwn();
    void secondLaunchLeavesBeforeOpeningTheLibrary();
    void modesNotInThisBuildAreRefused();
    void localSocket_data();
    void localSocket();
    void queuedClientsAllHandled();
    void quitWithASilentClientConnected();
    void badOptionsStartNormally_data();
    void badOptionsStartNormally();
    void settingsFolderCannotBeCreated();
    void removeDataWaitsForTheLock();
    void removeDataGoesOnWithoutTheLockFile();
    void noSessionBusStartsNone();
    void quitEndsWhileALookIsStuck_data();
    void quitEndsWhileALookIsStuck();
};

// The folder itself goes too, so a case that puts something in it first has to make it again. This
// also clears the folder that some cases put in place of the lock file, which would keep a later
// case from taking the lock. Other things made under HOME, such as "other-config" or
// "open-runtime", stay.
void TestProgram::init()
{
    // Each case starts from an empty settings folder.
    QDir(childSettingsDir()).removeRecursively();
}

// The rows with two version switches rely on version() comparing the whole output: a report
// printed twice would be twice as long and fail.
void TestProgram::version_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("--version") << QStringList{QStringLiteral("--version")};
    QTest::newRow("-v") << QStringList{QStringLiteral("-v")};
    QTest::newRow("repeated prints once") << QStringList{QStringLiteral("--version"), QStringLiteral("--version")};
    QTest::newRow("-v with --version prints once") << QStringList{QStringLiteral("-v"), QStringLiteral("--version")};
    QTest::newRow("with --hidden") << QStringList{QStringLiteral("--hidden"), QStringLiteral("-v")};
}

void TestProgram::version()
{
    QFETCH(QStringList, arguments);
    ChildProgram child;
    child.start(arguments);
    QVERIFY(child.finish());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    // Built from the same functions and build macros that the program uses, so the test must be
    // compiled with the program's settings. The comparison is exact: any additional line on
    // standard output fails it.
    const QString expected = QStringLiteral("Velmora ") + velmora::versionText() + QStringLiteral("\nsharing: ")
                             + (VELMORA_SHARING ? QStringLiteral("on") : QStringLiteral("off"))
                             + QStringLiteral("\nswitches: ")
                             + (VELMORA_DEVELOPER_SWITCHES ? QStringLiteral("developer") : QStringLiteral("none"))
                             + QStringLiteral("\nsqlite: ") + velmora::oneshot::sqliteAbilities()
                             + QStringLiteral("\n");
    QCOMPARE(child.standardOutput(), expected);
    // The settings folder is made, owner-only, before the mode runs.
    QFileInfo dir(childSettingsDir());
    // init() removed the folder, so finding it here proves that the child made it.
    QVERIFY(dir.isDir());
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Masks are used because permissions() also reports the current user's own rights in separate
    // bits, so the whole value would not equal the owner's three. Mode 0700 gives the full owner
    // mask and 0 for the others; 0750 would leave two group bits and fail the second check.
    QCOMPARE(dir.permissions() & owner, owner);
    QCOMPARE(int(dir.permissions() & others), 0);
    // Nothing of the normal start ran: no lock file was made.
    QVERIFY(!QFile::exists(childSettingsDir() + QStringLiteral("/.lock")));
}

// With these three variables gone Qt has no platform to use, and a GUI application object would
// abort the process. A normal exit therefore shows that the version is answered without needing
// one.
void TestProgram::versionWithoutDisplay()
{
    ChildProgram child;
    child.environment().remove(QStringLiteral("QT_QPA_PLATFORM"));
    child.environment().remove(QStringLiteral("DISPLAY"));
    child.environment().remove(QStringLiteral("WAYLAND_DISPLAY"));
    child.start({QStringLiteral("--version")});
    QVERIFY(child.finish());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QVERIFY(child.standardOutput().startsWith(QStringLiteral("Velmora ")));
}

// The second column says whether the child keeps its display variables. The two rows with a second
// switch check that help wins over it.
void TestProgram::help_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("display");
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << true;
    QTest::newRow("-h") << QStringList{QStringLiteral("-h")} << true;
    QTest::newRow("without a display") << QStringList{QStringLiteral("--help")} << false;
    // Here the playlists.json that help() writes is what would be lost if removal ran before help.
    QTest::newRow("with --remove-data: nothing removed")
        << QStringList{QStringLiteral("--remove-data"), QStringLiteral("--help")} << true;
    QTest::newRow("with --version: the list only") << QStringList{QStringLiteral("--version"), QStringLiteral("-h")} << true;
}

// Asked for its switches, the program prints them and ends, as a command-line program does: no
// window, no lock, nothing touched.
void TestProgram::help()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, display);
    // The folder is made here so that a file of the listener's can lie in it before the child
    // starts; it must still be there at the end.
    QVERIFY(QDir().mkpath(childSettingsDir()));
    const QString kept = childSettingsDir() + QStringLiteral("/playlists.json");
    QVERIFY(velmora::test::writeFile(kept, "[]"));
    QFile::remove(childSettingsDir() + QStringLiteral("/.lock"));

    ChildProgram child;
    // As in versionWithoutDisplay(): help must be printed before anything needs a platform.
    if (!display) {
        child.environment().remove(QStringLiteral("QT_QPA_PLATFORM"));
        child.environment().remove(QStringLiteral("DISPLAY"));
        child.environment().remove(QStringLiteral("WAYLAND_DISPLAY"));
    }
    child.start(arguments);
    QVERIFY(child.finish());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    const QString out = child.standardOutput();
    QVERIFY2(out.startsWith(QStringLiteral("Usage: velmora [switch]...\n")), qPrintable(out));
    // Each switch a listener's program takes stands at the start of a line of its own.
    for (const QString &name : velmora::plainSwitchNames())
        QVERIFY2(QRegularExpression(QStringLiteral("\\n  (-[-a-z]+, )?%1[ ,]").arg(QRegularExpression::escape(name)))
                     .match(out)
                     .hasMatch(),
                 qPrintable(name + QStringLiteral(" in\n") + out));
    // The developer switches are listed exactly when the build has them. The macro is a number, so
    // it is turned into a bool for the comparison.
    QCOMPARE(out.contains(QStringLiteral("--grab FILE")), bool(VELMORA_DEVELOPER_SWITCHES));
    // This line belongs to the version report, so its absence shows that --version was passed over
    // when -h came with it.
    QVERIFY(!out.contains(QStringLiteral("sqlite: ")));
    const QString err = child.standardError();
    // Neither the start-up line nor the records line may appear: both would mean that the normal
    // start had begun.
    QVERIFY2(!err.contains(QStringLiteral("[ui] startup:")) && !err.contains(QStringLiteral("[records] current")),
             qPrintable(err));
    QVERIFY(!QFile::exists(childSettingsDir() + QStringLiteral("/.lock")));
    QVERIFY(QFile::exists(kept));
}

// The other half of what version() checks: a folder that already exists with wider rights is
// narrowed, not just one newly made.
void TestProgram::versionRestrictsExistingSettingsFolder()
{
    QVERIFY(QDir().mkpath(childSettingsDir()));
    // Sets mode 0755 outright, since the mode that mkpath gives depends on the umask. Group and
    // others can read and enter at first, and all six of their bits must be gone after the run.
    QVERIFY(QFile::setPermissions(childSettingsDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                          | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                                          | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                                          | QFileDevice::ExeOther));
    ChildProgram child;
    child.start({QStringLiteral("-v")});
    QVERIFY(child.finish());
    const auto others = QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                        | QFileDevice::ExeOther | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    QCOMPARE(int(QFileInfo(childSettingsDir()).permissions() & others), 0);
}

// Left to their default action, all three signals kill the process, which QProcess reports as a
// crash. The NormalExit check in quitOnSignal() thus proves that the program handled them.
void TestProgram::quitOnSignal_data()
{
    QTest::addColumn<int>("sig");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestProgram::quitOnSignal()
{
    QFETCH(int, sig);
    // A real platform, so the running marker is kept and must go at an orderly end.
    ChildProgram child(QStringLiteral("minimal"));
    child.start({});
    // The signal has to wait until the child is up: sent earlier, it could meet the default action
    // and kill the process before its own handling is in place.
    QVERIFY2(child.waitUntilRunning(), qPrintable(child.standardError()));
    const QString marker = childSettingsDir() + QStringLiteral("/running");
    // Checked while the child runs, so that the marker's absence at the end means it was removed
    // and not that it was never written.
    QVERIFY(QFile::exists(marker));
    child.sendSignal(sig);
    QVERIFY(child.finish());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    const QString err = child.standardError();
    QCOMPARE(err.count(quitBySignal), 1);
    QCOMPARE(err.count(loopEnded), 1);
    // The request must come first and the end of the loop after it, so the signal led to the quit.
    QVERIFY(err.indexOf(quitBySignal) < err.indexOf(loopEnded));
    QVERIFY(!QFile::exists(marker));
}

// The second signal may arrive while the first is being dealt with, or the kernel may merge the
// two if the first is still pending. Either way there must be one request and one end of the loop.
void TestProgram::twoSignalsQuitOnce()
{
    ChildProgram child;
    child.start({});
    QVERIFY(child.waitUntilRunning());
    // Under offscreen the previous run is not examined and no marker is written.
    QVERIFY(!QFile::exists(childSettingsDir() + QStringLiteral("/running")));
    child.sendSignal(SIGTERM);
    child.sendSignal(SIGTERM);
    QVERIFY(child.finish());
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(child.countInStderr(quitBySignal), 1);
    QCOMPARE(child.countInStderr(loopEnded), 1);
}

// Follows the database through a whole run: absent before, there once the window is up, and closed
// properly afterwards. The two side files must be looked for before the test opens the database,
// since reading a database in write-ahead mode can create them again.
void TestProgram::freshStartMakesTheLibraryAndClosesIt()
{
    const QString db = childSettingsDir() + QStringLiteral("/library.db");
    QVERIFY(!QFile::exists(db));
    ChildProgram child;
    child.start({});
    QVERIFY2(child.waitUntilRunning(), qPrintable(child.standardError()));
    // The library made its database in the settings folder before the window came up.
    QVERIFY(QFile::exists(db));
    child.sendSignal(SIGTERM);
    QVERIFY(child.finish());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    const QString err = child.standardError();
    QCOMPARE(err.count(quitBySignal), 1);
    QCOMPARE(err.count(loopEnded), 1);
    // The library was destroyed after the loop: its connection is closed, so SQLite has folded the
    // write-ahead log back into the file and removed it.
    QVERIFY(!QFile::exists(db + QStringLiteral("-wal")));
    QVERIFY(!QFile::exists(db + QStringLiteral("-shm")));
    {
        QSqlDatabase check = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        // The connection and the query live in a block of their own because removeDatabase() below
        // wants no object still using the connection; Qt warns and the query stops working
        // otherwise.
        check.setDatabaseName(db);
        QVERIFY(check.open());
        QSqlQuery q(check);
        QVERIFY(q.exec(QStringLiteral("SELECT value FROM meta WHERE key='schema_version'")));
        QVERIFY(q.next());
        // toInt() gives 0 for a value that is not a number, so this asks for a real version and
        // not just for a row.
        QVERIFY(q.value(0).toInt() > 0);
        check.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
}

void TestProgram::heldLockIsReported()
{
    // This test process holds the library lock, as a running program would.
    QVERIFY(QDir().mkpath(childSettingsDir()));
    const QString lockPath = childSettingsDir() + QStringLiteral("/.lock");
    // Returns 0 when the lock was taken. The folder had to be made first, since the lock file lies
    // in it.
    QCOMPARE(velmora::platform::takeLibraryLock(lockPath), 0);
    ChildProgram child;
    child.start({});
    // The result is kept and checked after the release. A failed QVERIFY leaves the function at
    // once, and the lock would then stay with this process and stop the children of later cases.
    const bool ended = child.finish();
    velmora::platform::releaseLibraryLock();
    QVERIFY(ended);
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    const QString err = child.standardError();
    QVERIFY2(err.startsWith(lockedLines), qPrintable(err));
    QVERIFY(err.contains(QStringLiteral("[lock] another Velmora holds %1 — refusing to start a second on the same "
                                        "library").arg(lockPath)));
    // It stopped before the window: no start-up line, and no library database was opened.
    QVERIFY(!err.contains(QStringLiteral("[ui] startup:")));
    // The refusal comes early enough that a library in use is not opened a second time.
    QVERIFY(!QFile::exists(childSettingsDir() + QStringLiteral("/library.db")));
}

// Both guards at work together: the lock turns the second launch away with the locked lines, and
// the socket carries its request to the first, which shows its window.
void TestProgram::secondLaunchRaisesFirst()
{
    ChildProgram first(QStringLiteral("minimal"));
    first.start({});
    QVERIFY2(first.waitUntilRunning(), qPrintable(first.standardError()));
    ChildProgram second(QStringLiteral("minimal"));
    second.start({});
    QVERIFY(second.finish());
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(second.standardError().startsWith(lockedLines));
    // The request is handled in the first program's own event loop, possibly after the second has
    // ended, so the line is waited for and not read once.
    QVERIFY2(first.waitForStderr(raised), qPrintable(first.standardError()));
    // The window's own bringBack answered, and the first keeps running.
    QVERIFY(!first.standardError().contains(QStringLiteral("(bringBack missing")));
    QVERIFY(first.isRunning());
    first.sendSignal(SIGTERM);
    QVERIFY(first.finish());
    QCOMPARE(first.exitCode(), 0);
}

// The counterpart of secondLaunchRaisesFirst(): the lock alone turns the second launch away, and
// the first hears nothing of it.
void TestProgram::secondLaunchOffscreenTouchesNoSocket()
{
    ChildProgram first;
    first.start({});
    QVERIFY(first.waitUntilRunning());
    // Nothing listens under offscreen.
    QVERIFY(!sendLocalMessage("raise"));
    ChildProgram second;
    second.start({});
    QVERIFY(second.finish());
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(second.standardError().startsWith(lockedLines));
    first.sendSignal(SIGTERM);
    QVERIFY(first.finish());
    QCOMPARE(first.exitCode(), 0);
    // Read after the first has ended, when its output is complete, so a late line could not be
    // missed.
    QVERIFY(!first.standardError().contains(raised));
}

void TestProgram::launchesOnOtherLibrariesDoNotMeet()
{
    // Two programs with their own settings folders (two homes, two sessions, a test run beside the
    // listener's own) are two libraries: neither is the other's "already running".
    ChildProgram first(QStringLiteral("minimal"));
    first.start({});
    QVERIFY2(first.waitUntilRunning(), qPrintable(first.standardError()));
    // The configuration folder is the one thing that differs between the two children. They share
    // the runtime folder, so their sockets must differ by what is derived from the settings
    // folder.
    const QString otherConfig = qEnvironmentVariable("HOME") + QStringLiteral("/other-config");
    ChildProgram second(QStringLiteral("minimal"));
    second.environment().insert(QStringLiteral("XDG_CONFIG_HOME"), otherConfig);
    second.start({});
    QVERIFY2(second.waitUntilRunning(), qPrintable(second.standardError()));
    QVERIFY(!second.standardError().contains(alreadyRunning));
    QVERIFY(!second.standardError().contains(QStringLiteral("[lock]")));
    // Proves that the second really worked on the other folder; without this the absence of a
    // clash would say little.
    QVERIFY(QFile::exists(otherConfig + QStringLiteral("/Velmora/library.db")));
    // Each answers on its own socket: a raise sent to the first reaches the first only.
    QVERIFY(sendLocalMessage("raise"));
    QVERIFY(first.waitForStderr(raised));
    QVERIFY(!second.standardError().contains(raised));
    for (ChildProgram *child : {&first, &second}) {
        child->sendSignal(SIGTERM);
        QVERIFY(child->finish());
        QCOMPARE(child->exitCode(), 0);
    }
}

// The second column says where the socket is expected: true for the folder named in the row, false
// for the program's own folder in the temporary one. An empty string stands for the variable being
// unset. The folders named under HOME are made in socketIsTheUsersOwn().
void TestProgram::socketIsTheUsersOwn_data()
{
    QTest::addColumn<QString>("runtime");
    QTest::addColumn<bool>("runtimeUsed");
    const QString home = qEnvironmentVariable("HOME");
    QTest::newRow("the runtime folder") << qEnvironmentVariable("XDG_RUNTIME_DIR") << true;
    QTest::newRow("no runtime folder") << QString() << false;
    QTest::newRow("a runtime folder open to others") << home + QStringLiteral("/open-runtime") << false;
    // The link leads to the very runtime folder that the first row accepts, so being a link is the
    // one reason left to refuse it.
    QTest::newRow("a runtime folder that is a link") << home + QStringLiteral("/linked-runtime") << false;
}

// Sets up all the folders for every row, starts a child with the row's runtime folder, then looks
// at where the socket lies and who can reach it. The last part makes sure that a second launch
// comes to the same folder by itself.
void TestProgram::socketIsTheUsersOwn()
{
    QFETCH(QString, runtime);
    QFETCH(bool, runtimeUsed);
    const QString home = qEnvironmentVariable("HOME");
    QVERIFY(QDir().mkpath(home + QStringLiteral("/open-runtime")));
    // Mode 0707: the owner and others have every right, the group none.
    QVERIFY(QFile::setPermissions(home + QStringLiteral("/open-runtime"),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                      | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther));
    // QFile::link() does not replace an existing name, and this body runs once for each row, so
    // the link from the row before has to go first.
    QFile::remove(home + QStringLiteral("/linked-runtime"));
    QVERIFY(QFile::link(qEnvironmentVariable("XDG_RUNTIME_DIR"), home + QStringLiteral("/linked-runtime")));
    // The temporary folder the child is given; its own folder there starts open to others.
    const QString temp = home + QStringLiteral("/tmp");
    // The user's number is part of the name, so users who share a temporary folder get separate
    // ones.
    const QString ownInTemp = temp + QStringLiteral("/velmora-%1").arg(::getuid());
    QDir(ownInTemp).removeRecursively();
    QVERIFY(QDir().mkpath(ownInTemp));
    // Mode 0705, so in the rows that fall back to this folder the later check for 0700 also proves
    // that the program narrowed it.
    QVERIFY(QFile::setPermissions(ownInTemp, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                 | QFileDevice::ReadOther | QFileDevice::ExeOther));

    ChildProgram child(QStringLiteral("minimal"));
    // Removing the variable is not the same as setting it to an empty text, and the row is about a
    // session that has none.
    if (runtime.isEmpty())
        child.environment().remove(QStringLiteral("XDG_RUNTIME_DIR"));
    else
        child.environment().insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    child.start({});
    QVERIFY2(child.waitUntilRunning(), qPrintable(child.standardError()));

    // No socket in the shared temporary folder itself, nor in a folder others reach.
    QCOMPARE(QDir(temp).entryList({QStringLiteral("velmora*")}, QDir::System), QStringList());
    // The folder that the row expects; everything below is checked against it.
    const QString folder = runtimeUsed ? qEnvironmentVariable("XDG_RUNTIME_DIR") : ownInTemp;
    // Sockets are listed under the System filter and not as files. The same filter in the check
    // above leaves out the folder velmora-<uid>, although its name fits the pattern.
    const QStringList sockets = QDir(folder).entryList({QStringLiteral("velmora-single-instance-*")}, QDir::System);
    // Exactly one: a socket left behind by an earlier launch on another library would be counted
    // too, since its name fits the same pattern.
    QCOMPARE(sockets.size(), 1);
    // System has to be named here as well; with AllEntries alone a folder holding a socket would
    // pass as empty.
    QVERIFY(QDir(home + QStringLiteral("/open-runtime")).isEmpty(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot));
    struct stat st{};
    // lstat does not follow links, so a link in place of the folder would be judged as a link and
    // fail on its own mode bits.
    QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    // 077 covers the six bits of group and others: 0700 leaves 0, while 0705 would leave 05 and
    // fail.
    QCOMPARE(int(st.st_mode & 077), 0);
    QCOMPARE(st.st_uid, ::getuid());
    const QString socket = folder + QLatin1Char('/') + sockets.first();
    QCOMPARE(::lstat(QFile::encodeName(socket).constData(), &st), 0);
    QVERIFY(S_ISSOCK(st.st_mode));
    QCOMPARE(int(st.st_mode & 077), 0);

    // A second launch on the same library still finds it there.
    ChildProgram second(QStringLiteral("minimal"));
    // The second must see the same runtime and temporary folders, or it would look for the socket
    // somewhere else.
    second.environment() = child.environment();
    second.start({});
    QVERIFY(second.finish());
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(child.waitForStderr(raised));
    child.sendSignal(SIGTERM);
    QVERIFY(child.finish());
    QCOMPARE(child.exitCode(), 0);
}

void TestProgram::secondLaunchLeavesBeforeOpeningTheLibrary()
{
    // A lock file that cannot be opened (a folder stands in its place) leaves the local socket as
    // the only guard against a second program on this library.
    QVERIFY(QDir().mkpath(childSettingsDir() + QStringLiteral("/.lock")));
    ChildProgram first(QStringLiteral("minimal"));
    first.start({});
    QVERIFY2(first.waitUntilRunning(), qPrintable(first.standardError()));
    // Makes sure that the lock really was out of play; otherwise it would stop the second launch
    // and the socket would not be tested.
    QVERIFY(first.standardError().contains(QStringLiteral("starting without the single-instance lock")));

    // The second must leave without touching the library file: its opening would hang here.
    const QString preload = QStringLiteral(VELMORA_BINARY_DIR "/tests/velmora_stallopen.so");
    QVERIFY2(QFile::exists(preload), qPrintable(preload));
    ChildProgram second(QStringLiteral("minimal"));
    // The preloaded library holds the opening of the file named in the next variable. A launch
    // that got as far as the library would hang, and finish() below would report it.
    second.environment().insert(QStringLiteral("LD_PRELOAD"), preload);
    second.environment().insert(QStringLiteral("VELMORA_STALL_OPEN"), QStringLiteral("library.db"));
    const QString asan = second.environment().value(QStringLiteral("ASAN_OPTIONS"));
    // AddressSanitizer refuses to start when another library is loaded ahead of it, and this
    // option turns that check off. Options are separated by colons, so an existing "a=1" becomes
    // "a=1:verify_asan_link_order=0" and keeps its effect.
    second.environment().insert(QStringLiteral("ASAN_OPTIONS"),
                                (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("verify_asan_link_order=0"));
    second.start({});
    QVERIFY2(second.finish(), qPrintable(second.standardError()));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    // This text and not the locked lines: with the lock out of play, the answer on the socket is
    // what sent the second launch away.
    QVERIFY2(second.standardError().contains(alreadyRunning), qPrintable(second.standardError()));
    QVERIFY(!second.standardError().contains(QStringLiteral("[stallopen] holding")));
    QVERIFY(first.waitForStderr(raised));
    first.sendSignal(SIGTERM);
    QVERIFY(first.finish());
    QCOMPARE(first.exitCode(), 0);
}

void TestProgram::modesNotInThisBuildAreRefused()
{
    // The modes compiled into this test, taken as the modes of the build. Those among the known
    // ones that are not here are what the program has to refuse.
    const QList<velmora::selftest::Mode> built = velmora::selftest::firstGroup() + velmora::selftest::secondGroup()
                                                 + velmora::selftest::thirdGroup();
    QStringList missing;
    for (const QString &mode : velmora::selftest::knownModes()) {
        if (std::none_of(built.cbegin(), built.cend(), [&mode](const auto &m) { return m.option == mode; }))
            missing << mode;
    }
    // With nothing missing the loop below would check nothing and still pass, so the case is
    // reported as skipped.
    if (missing.isEmpty())
        QSKIP("this build carries every self-test mode");
    for (const QString &mode : std::as_const(missing)) {
        ChildProgram child;
        // With arguments, as a developer would give them: still not a mode of this build.
        child.start({mode, QStringLiteral("/nowhere/a.flac"), QStringLiteral("2")});
        QVERIFY2(child.finish(), qPrintable(mode));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        // Status 2 sets a refused mode apart from an orderly end with 0. The message names the
        // mode, since one case goes through several.
        QVERIFY2(child.exitCode() == 2, qPrintable(mode + QStringLiteral(": ") + child.standardError().right(500)));
        const QString err = child.standardError();
        QVERIFY2(err.contains(mode + QStringLiteral(": this self-test mode is not in this build.")), qPrintable(err));
        // It left before the window and before the library.
        QVERIFY(!err.contains(QStringLiteral("[ui] startup:")));
        QVERIFY(!QFile::exists(childSettingsDir() + QStringLiteral("/library.db")));
    }
}

void TestProgram::localSocket_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("quits");
    // Sixteen pages' worth of bytes from a fixed formula, the same on each run. The factor is odd,
    // so all 256 values occur, NUL and line feed among them; the first two bytes are 13 and 252.
    // The largest product, 65535 * 7919, still fits an int.
    QByteArray garbage(65536, '\0');
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 7919 + 13) & 0xff);
    QTest::newRow("quit") << QByteArray("quit") << true;
    QTest::newRow("quit with line feed") << QByteArray("quit\n") << true;
    // Blanks and a line feed around the word are ignored, but letter case is not, and nor is a
    // further word: those rows below are taken as a raise.
    QTest::newRow("quit among blanks") << QByteArray("  quit \t") << true;
    QTest::newRow("raise") << QByteArray("raise") << false;
    QTest::newRow("QUIT in capitals") << QByteArray("QUIT") << false;
    QTest::newRow("quit and another word") << QByteArray("quit now") << false;
    // The client connects and leaves without sending a byte, which still counts as a request to
    // show the window.
    QTest::newRow("silent client") << QByteArray() << false;
    QTest::newRow("binary garbage") << garbage << false;
    // The length is given because the text starts with a NUL: without it the array would end there
    // and be empty, the same as the silent client. The eight bytes are NUL, 1, the four letters,
    // 0x7f and 0xff.
    QTest::newRow("bytes with NUL and control characters") << QByteArray("\x00\x01quit\x7f\xff", 8) << false;
}

// The word quit ends the program, and whatever else arrives brings the window forward. For the
// second kind the case goes on to send a real quit, to show that the odd message did not stop the
// socket from answering.
void TestProgram::localSocket()
{
    QFETCH(QByteArray, message);
    QFETCH(bool, quits);
    ChildProgram child(QStringLiteral("minimal"));
    child.start({});
    QVERIFY2(child.waitUntilRunning(), qPrintable(child.standardError()));
    QVERIFY(sendLocalMessage(message, 600));
    if (quits) {
        QVERIFY(child.finish());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        const QString err = child.standardError();
        QCOMPARE(err.count(askedToClose), 1);
        // Greek for "an exit was requested from the button". A quit over the socket prints this
        // too, after its own line.
        QVERIFY(err.contains(QStringLiteral("[quit] ζητήθηκε έξοδος από το κουμπί")));
        QVERIFY(err.indexOf(askedToClose) < err.indexOf(loopEnded));
        QVERIFY(!err.contains(raised));
        // The child has ended here, and what follows needs one that is still running.
        return;
    }
    QVERIFY2(child.waitForStderr(raised), qPrintable(child.standardError()));
    QVERIFY(child.isRunning());
    QVERIFY(!child.standardError().contains(askedToClose));
    // Still answering: an installer's quit ends it in order.
    QVERIFY(sendLocalMessage("quit"));
    QVERIFY(child.finish());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(child.countInStderr(loopEnded), 1);
}

// A client that connected and said nothing is still there as the program ends: dropping it
// with the server acts on nothing, the window being gone, and the program ends in order.
void TestProgram::quitWithASilentClientConnected()
{
    ChildProgram child(QStringLiteral("minimal"));
    child.start({});
    QVERIFY2(child.waitUntilRunning(), qPrintable(child.standardError()));
    // Lives until the function returns, so the connection is still open while the child ends.
    QLocalSocket socket;
    // The same function that names the program's socket, given the same settings folder, so the
    // two agree on the path.
    socket.connectToServer(velmora::singleInstanceSocketPath(childSettingsDir()));
    QVERIFY(socket.waitForConnected(3000));
    child.sendSignal(SIGTERM);
    QVERIFY(child.finish());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(child.countInStderr(loopEnded), 1);
    // A silent client that leaves a running program does raise the window, as localSocket() shows.
    // Here the connection is dropped by the ending program, and that must not be taken for the
    // same request.
    QVERIFY2(!child.standardError().contains(raised), qPrintable(child.standardError()));
}

// Sends three requests without waiting for an answer in between, so they may pile up at the
// server. Each has to be handled for itself: fewer than three lines would mean that a client was
// lost or merged with another.
void TestProgram::queuedClientsAllHandled()
{
    ChildProgram child(QStringLiteral("minimal"));
    child.start({});
    QVERIFY(child.waitUntilRunning());
    for (int i = 0; i < 3; ++i)
        QVERIFY(sendLocalMessage("raise"));
    QVERIFY(child.waitForStderr(raised));
    // The first line is known to be there; the other two may take longer, so the count is read
    // again until it is 3 or the time is up.
    QTRY_COMPARE_WITH_TIMEOUT(child.countInStderr(raised), 3, 20000);
    child.sendSignal(SIGTERM);
    QVERIFY(child.finish());
    QCOMPARE(child.exitCode(), 0);
}

// Arguments that are unknown, incomplete or out of range. None of them may stop the program or
// send it into another mode; badOptionsStartNormally() expects a usual start for each.
void TestProgram::badOptionsStartNormally_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("unknown switch") << QStringList{QStringLiteral("--bogus")};
    QTest::newRow("switch in capitals") << QStringList{QStringLiteral("--VERSION")};
    QTest::newRow("switch with equals sign") << QStringList{QStringLiteral("--version=1")};
    QTest::newRow("empty argument") << QStringList{QString()};
    QTest::newRow("lone dashes") << QStringList{QStringLiteral("-"), QStringLiteral("--")};
    QTest::newRow("page not a number") << QStringList{QStringLiteral("--page"), QStringLiteral("abc")};
    // Above 2147483647, the largest 32-bit int, so reading it as one fails and does not give a
    // page.
    QTest::newRow("page too large") << QStringList{QStringLiteral("--page"), QStringLiteral("99999999999")};
    QTest::newRow("page as last argument") << QStringList{QStringLiteral("--page")};
    QTest::newRow("screen without value") << QStringList{QStringLiteral("--screen")};
    QTest::newRow("screen of colons") << QStringList{QStringLiteral("--screen"), QStringLiteral(":::::")};
    QTest::newRow("search without value") << QStringList{QStringLiteral("--search")};
    QTest::newRow("nowplaying then play") << QStringList{QStringLiteral("--nowplaying"), QStringLiteral("--play")};
    QTest::newRow("self-test without its arguments") << QStringList{QStringLiteral("--cdimgtest")};
    // Stays under the 131072 bytes that Linux allows for a single argument; a longer one would
    // keep the child from starting at all.
    QTest::newRow("very long argument") << QStringList{QString(100000, QLatin1Char('x'))};
    QTest::newRow("hidden and no remote") << QStringList{QStringLiteral("--hidden"), QStringLiteral("--no-remote")};
    QTest::newRow("show-result alone") << QStringList{QStringLiteral("--show-result")};
}

void TestProgram::badOptionsStartNormally()
{
    QFETCH(QStringList, arguments);
    ChildProgram child;
    child.start(arguments);
    // The cut keeps a failure message readable, as one row passes an argument of 100000
    // characters.
    QVERIFY2(child.waitUntilRunning(), qPrintable(child.standardError().left(2000)));
    child.sendSignal(SIGTERM);
    QVERIFY(child.finish());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(child.countInStderr(loopEnded), 1);
    // Nothing on standard output shows that no version, help or other report was printed, for
    // example for "--version=1" or "--VERSION".
    QVERIFY(child.standardOutput().isEmpty());
}

void TestProgram::settingsFolderCannotBeCreated()
{
    // A file stands where the configuration folder should be.
    const QString blocker = qEnvironmentVariable("HOME") + QStringLiteral("/blocker");
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // A path below a plain file cannot be made by any user, root included, which taking away write
    // permission would not ensure.
    const QString config = blocker + QStringLiteral("/config");

    ChildProgram child;
    child.environment().insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    child.start({});
    QVERIFY2(child.waitUntilRunning(), qPrintable(child.standardError()));
    const QString err = child.standardError();
    // The message must name both the folder that was wanted and the file that stands in its way.
    // Giving both texts to one arg() call fills them in together, so a percent sign in a path is
    // not taken for a place marker.
    QVERIFY2(err.contains(QStringLiteral("[lock] the settings folder %1/Velmora cannot be created (%2 is a file, not "
                                         "a folder)")
                              .arg(config, blocker)),
             qPrintable(err));
    QVERIFY(err.contains(QStringLiteral("[lock] cannot open %1/Velmora/.lock — starting without the "
                                        "single-instance lock")
                             .arg(config)));
    child.sendSignal(SIGTERM);
    QVERIFY(child.finish());
    QCOMPARE(child.exitCode(), 0);

    // The one-shot modes try to make the folder as well. Failing at it is reported on standard
    // error but must not keep the version from being printed.
    ChildProgram version;
    version.environment().insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    version.start({QStringLiteral("--version")});
    QVERIFY(version.finish());
    QCOMPARE(version.exitCode(), 0);
    QVERIFY(version.standardOutput().startsWith(QStringLiteral("Velmora ")));
    QVERIFY(version.standardError().contains(QStringLiteral("cannot be created")));
}

void TestProgram::removeDataWaitsForTheLock()
{
    QVERIFY(QDir().mkpath(childSettingsDir()));
    // This process plays the running program, as in heldLockIsReported().
    QCOMPARE(velmora::platform::takeLibraryLock(childSettingsDir() + QStringLiteral("/.lock")), 0);
    ChildProgram child;
    child.start({QStringLiteral("--remove-data")});
    // While another process holds the library, removal waits for it to close.
    const bool endedWhileLocked = child.waitForEnd(1500);
    // Released before any check, so that a failure cannot leave the lock held; the child also
    // needs it free to go on.
    velmora::platform::releaseLibraryLock();
    QVERIFY2(!endedWhileLocked, qPrintable(child.standardOutput()));
    // The same child, still waiting, must notice by itself that the lock came free.
    QVERIFY(child.finish());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    // Once the lock is free it goes on: the outcome is anything but "still open".
    QVERIFY(child.exitCode() != 3);
    QVERIFY(!child.standardOutput().contains(QStringLiteral("Velmora is still open")));
}

void TestProgram::removeDataGoesOnWithoutTheLockFile()
{
    // A folder where the lock file belongs: the lock cannot be opened, so removal neither waits
    // nor answers "still open", and says that it went on without the lock.
    const QString lockPath = childSettingsDir() + QStringLiteral("/.lock");
    // Makes the settings folder and, inside it, a folder named .lock in a single call.
    QVERIFY(QDir().mkpath(lockPath));
    ChildProgram child;
    child.start({QStringLiteral("--remove-data")});
    QVERIFY(child.finish());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    // Status 3 goes with the answer "still open", which would be untrue when the lock could not
    // even be tried.
    QVERIFY(child.exitCode() != 3);
    QVERIFY(!child.standardOutput().contains(QStringLiteral("Velmora is still open")));
    QVERIFY2(child.standardError().contains(
                 QStringLiteral("[remove] cannot open %1 — removing without the single-instance lock").arg(lockPath)),
             qPrintable(child.standardError()));
}

void TestProgram::noSessionBusStartsNone()
{
    // On a real X display with no session bus, libdbus would start a bus of its own the first time
    // anything asks for one, and it would stay after the program ends.
    velmora::test::VirtualDisplay display;
    QVERIFY2(!display.name().isEmpty(), "Xvfb must start for this test");
    ChildProgram child(QStringLiteral("xcb"));
    // The child gets a display of its own, which also serves to tell bus processes started for
    // this test from those of the desktop.
    child.environment().insert(QStringLiteral("DISPLAY"), display.name());
    // Without an address in the environment, and without the runtime folder where a user's bus
    // socket usually lies, starting a new bus is what is left to libdbus.
    child.environment().remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    child.environment().remove(QStringLiteral("XDG_RUNTIME_DIR"));
    // None before the start, so one found later comes from the child.
    QVERIFY(velmora::test::busProcessesStartedHere(display.name()).isEmpty());
    child.start({});
    QVERIFY2(child.waitUntilRunning(), qPrintable(child.standardError()));
    // The window has shown and its first look has had its time.
    QVERIFY(child.waitForStderr(QStringLiteral("[scan] dirs="), 20000));
    // Taken while the child still runs and checked at the end. The processes are ended in between,
    // so a failing case leaves no bus behind.
    const QList<qint64> started = velmora::test::busProcessesStartedHere(display.name());
    velmora::test::endBusProcessesStartedHere(display.name());
    child.sendSignal(SIGTERM);
    QVERIFY(child.finish());
    QCOMPARE(child.exitCode(), 0);
    QVERIFY2(started.isEmpty(), "the program started a session bus of its own");
    // Where a bus started this way notes its address under the home folder; the folder must not
    // have been made either.
    QVERIFY(!QFileInfo::exists(QDir::homePath() + QStringLiteral("/.dbus/session-bus")));
}

// The second column is the exit code expected when the look is cut short.
void TestProgram::quitEndsWhileALookIsStuck_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    // A look that --scan was asked for and that did not end is a failed --scan.
    QTest::newRow("the look of --scan") << QStringList{QStringLiteral("--scan")} << 1;
    QTest::newRow("the look of a normal start") << QStringList() << 0;
}

// Fills a library with one album, adds a second album with a file that blocks when opened, and
// asks the child to quit while its look is held there. The child has to end in bounded time, with
// the right code, and leave the library readable.
void TestProgram::quitEndsWhileALookIsStuck()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    const QString preload = QStringLiteral(VELMORA_BINARY_DIR "/tests/velmora_stallopen.so");
    QVERIFY2(QFile::exists(preload), qPrintable(preload));
    QTemporaryDir temp;
    const QString music = temp.path() + QStringLiteral("/Music");
    QVERIFY(QDir().mkpath(music));
    {
        // The listener chose the folder; its first album is in the library.
        QVERIFY(velmora::test::makeTaggedFlac(music + "/Dawn/01 Early.flac", "Dawn", "Nightfall", "Early"));
        // This library works in the same settings folder as the child. The block ends its life, so
        // its database is closed before the child opens the file.
        Library library;
        library.waitForTidy();
        library.scanOnceAfterFirstFrame();
        QVERIFY(QTest::qWaitFor([&] { return !library.scanning(); }, 120000));
        // Added after the first look is over, so that the second wait is for the look at this
        // folder.
        library.addFolder(music);
        QVERIFY(QTest::qWaitFor([&] { return !library.scanning(); }, 120000));
        // The state to be kept: Dawn is stored before anything gets stuck, and the last check
        // looks for it again.
        QCOMPARE(library.albumCount(), 1);
    }
    // A new album whose second file sits on a disk that stopped answering.
    QVERIFY(velmora::test::makeTaggedFlac(music + "/Dusk/01 Late.flac", "Dusk", "Nightfall", "Late"));
    // The name matches the one given to the preloaded library below, so the first file of the
    // album opens normally and this one blocks.
    QVERIFY(velmora::test::makeTaggedFlac(music + "/Dusk/02 Stuck.flac", "Dusk", "Nightfall", "Stuck"));

    ChildProgram child;
    child.environment().insert(QStringLiteral("LD_PRELOAD"), preload);
    child.environment().insert(QStringLiteral("VELMORA_STALL_OPEN"), QStringLiteral("02 Stuck.flac"));
    // In a sanitizer build the preloaded library comes before the sanitizer's own.
    const QString asan = child.environment().value(QStringLiteral("ASAN_OPTIONS"));
    child.environment().insert(QStringLiteral("ASAN_OPTIONS"),
                               (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("verify_asan_link_order=0"));
    child.start(arguments);
    // The signal may go out only once the file is really being held; sent sooner, it would test an
    // ordinary quit.
    QVERIFY2(child.waitForStderr(QStringLiteral("[stallopen] holding"), 60000), qPrintable(child.standardError()));
    child.sendSignal(SIGTERM);
    // The exit watchdog's bound is 5 s after the quit; a little more for a busy machine.
    QVERIFY2(child.waitForEnd(8000), "the program still waits for the stuck look");
    // Whichever way the child ended, it left with an exit code of its own and was not killed by a
    // signal.
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), status);
    QCOMPARE(child.countInStderr(quitBySignal), 1);
    // The file holds one of the look's reader threads, and the look stops in order without it; a
    // look held by a file itself is ended by the exit watchdog.
    QVERIFY2(child.countInStderr(QStringLiteral("[quit] the orderly end did not finish in time — ending now")) == 1
                 || child.countInStderr(QStringLiteral("  — STOPPED, nothing saved")) == 1,
             qPrintable(child.standardError()));

    // The library file is whole and still holds what the listener had.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(childSettingsDir() + QStringLiteral("/library.db"));
        QVERIFY(db.open());
        QSqlQuery q(db);
        // SQLite answers with a single row, "ok", when it finds nothing wrong, and with
        // descriptions of the damage otherwise.
        QVERIFY(q.exec(QStringLiteral("PRAGMA integrity_check")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("ok"));
        // Nothing is asked about Dusk, whose look was cut short; the album stored earlier must be
        // there exactly once.
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM albums WHERE title='Dawn'")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 1);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
}

VELMORA_TEST_MAIN(TestProgram)
#include "tst_program.moc"
