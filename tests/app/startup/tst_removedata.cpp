// "--remove-data" through the built program, on a fixture of the program's data under the test's
// own home: everything goes (the autostart entry and the settings file too), the playlists stay
// when asked, a settings folder holding a music folder is refused, deletions that fail keep the
// settings, and another instance holding the library ends the mode with 3, a word why and nothing
// touched. None of it needs a display.
#include "childprogram.h"
#include "mountnamespace.h"
#include "testfiles.h"
#include "testmain.h"

#include "common/settings.h"

#include <QtCore/QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmora;
using test::ChildProgram;
using test::childSettingsDir;
using test::writeFileMakingFolders;

namespace {

// Starts false, and readOnlyDiskKeepsTheSettings skips itself while it is false, giving mountError
// as the reason. Both are handed to the main macro at the end of the file.
bool ownMounts = false;
QByteArray mountError;

QString home()
{
    return QDir::homePath();
}
QString cacheFolder()
{
    // With the variable unset this would be "/Velmora" at the root of the disk. The prefix check
    // in initTestCase stops such a path before a test runs. The folder has a capital V here and a
    // small one under the data folder, and the file system tells them apart.
    return qEnvironmentVariable("XDG_CACHE_HOME") + QStringLiteral("/Velmora");
}
QString dataFolder()
{
    return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/velmora");
}
QString autostartEntry()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart/velmora.desktop");
}
QString settingsFile()
{
    return childSettingsDir() + QStringLiteral("/Velmora.conf");
}
QString music()
{
    return home() + QStringLiteral("/Music");
}

// Every file and folder under the home folder with its size and mode, links not followed.
QStringList snapshot()
{
    QStringList out;
    // Hidden is needed for entries such as .lock, and System for links whose target is gone.
    // Without them a deletion of either would not show in the comparison.
    QDirIterator it(home(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        // lstat describes a link itself, not what it points to. Size and mode are recorded but not
        // content or times, so equal snapshots mean the same paths, sizes and modes, not the same
        // bytes.
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0)
            out << QStringLiteral("%1 %2 %3").arg(path).arg(qint64(st.st_size)).arg(st.st_mode & 07777, 0, 8);
    }
    // QDirIterator promises no order, so two lists of the same tree are comparable only once
    // sorted.
    out.sort();
    return out;
}

} // namespace

// Each test starts from a fresh fixture built by init, runs the built program on it as a child,
// and checks its exit code, its exact words and what is left on disk. Whatever a test mounts,
// opens to another user or starts is noted in the members, because a failed check returns from the
// test at once and only cleanup still runs.
class TestRemoveData : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void removesEverything_data();
    void removesEverything();
    void refusesAFolderHoldingMusic();
    void readOnlyDiskKeepsTheSettings();
    void anotherUserKeepsTheSettingsAndTheirModes();
    void anotherInstanceHoldsTheLibrary();

private:
    // The program's data as a listener's account holds it after some use.
    void makeFixture();

    QStringList m_mounted;
    QStringList m_opened; // folders opened to another user, closed again after the test
    // Keeps the library's lock taken from outside the program; a member, so that cleanup can end
    // it when a check fails midway.
    QProcess m_holder;
};

void TestRemoveData::initTestCase()
{
    // The tests delete whole folders recursively, both through the child and in cleanup, so
    // nothing may run unless the home folder is a temporary one.
    QVERIFY(home().startsWith(QDir::tempPath() + QStringLiteral("/velmora-test-")));
    // Nothing the child may delete lies outside the test's home.
    for (const QString &path : {childSettingsDir(), cacheFolder(), dataFolder(), autostartEntry(), music()})
        QVERIFY2(QDir::cleanPath(path).startsWith(home() + QLatin1Char('/')), qPrintable(path));
}

void TestRemoveData::init()
{
    // A failed check in makeFixture returns only from makeFixture, but Qt Test then leaves out the
    // test function and still calls cleanup.
    makeFixture();
}

void TestRemoveData::cleanup()
{
    if (m_holder.state() != QProcess::NotRunning) {
        m_holder.kill();
        m_holder.waitForFinished(5000);
    }
    // The mounts go before the folders are removed, since nothing can be deleted through a
    // read-only mount. MNT_DETACH takes the mount out of the tree even if something still has a
    // file open there.
    for (const QString &point : std::as_const(m_mounted))
        ::umount2(QFile::encodeName(point).constData(), MNT_DETACH);
    m_mounted.clear();
    // Takes back the access given to other users. The home folder is among these and outlives the
    // test, so its mode matters to the tests that follow.
    for (const QString &folder : std::as_const(m_opened))
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    m_opened.clear();
    // Folders that a test never made, such as tmp-any in most runs, do no harm here:
    // removeRecursively counts a missing folder as done.
    for (const QString &folder : {childSettingsDir(), cacheFolder(), dataFolder(), music(),
                                  QFileInfo(autostartEntry()).absolutePath(), home() + QStringLiteral("/tmp-any")})
        QDir(folder).removeRecursively();
}

void TestRemoveData::makeFixture()
{
    {
        // The block ends the object's life, and sync puts the value on disk, before a child reads
        // the file.
        Settings s;
        s.setValue(QStringLiteral("library/folders"), QStringList{music()});
        s.sync();
    }
    // The tests look for the settings at a path they build themselves. If that were not the file
    // Settings writes, a check that it is gone would pass without meaning anything.
    QCOMPARE(Settings().fileName(), settingsFile());
    QVERIFY(writeFileMakingFolders(childSettingsDir() + QStringLiteral("/library.db"), QByteArray(3 << 20, 'l')));
    QVERIFY(writeFileMakingFolders(childSettingsDir() + QStringLiteral("/playlists.json"), "[]"));
    QVERIFY(writeFileMakingFolders(childSettingsDir() + QStringLiteral("/covers/ab/em-0123456789abcdef0123456789abcdef01234567.jpg"), "jpeg"));
    // anotherInstanceHoldsTheLibrary opens this file without O_CREAT, so it has to exist
    // beforehand.
    QVERIFY(writeFileMakingFolders(childSettingsDir() + QStringLiteral("/.lock"), ""));
    QVERIFY(writeFileMakingFolders(cacheFolder() + QStringLiteral("/qmlcache/main.qmlc"), "qmlc"));
    QVERIFY(writeFileMakingFolders(dataFolder() + QStringLiteral("/records/current.db"), "records"));
    QVERIFY(writeFileMakingFolders(dataFolder() + QStringLiteral("/mb/part.db"), "mb"));
    QVERIFY(writeFileMakingFolders(autostartEntry(), "[Desktop Entry]\n"));
    QVERIFY(writeFileMakingFolders(music() + QStringLiteral("/Album/01.flac"), "fLaC"));
    // As every start leaves it, before any mode runs.
    QVERIFY(QFile::setPermissions(childSettingsDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

void TestRemoveData::removesEverything_data()
{
    QTest::addColumn<bool>("keepPlaylists");
    QTest::newRow("everything") << false;
    QTest::newRow("--keep-playlists") << true;
}

void TestRemoveData::removesEverything()
{
    QFETCH(bool, keepPlaylists);
    // No display at all: the removal needs no window.
    ChildProgram child;
    // The platform name goes along with the display names: with it set, Qt could come up offscreen
    // and hide a need for a display.
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        child.environment().remove(QString::fromLatin1(name));
    QStringList arguments{QStringLiteral("--remove-data")};
    if (keepPlaylists)
        arguments << QStringLiteral("--keep-playlists");
    child.start(arguments);
    QVERIFY(child.finish());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    // The 3 MB is library.db, 3 << 20 = 3145728 bytes; the other files hold a few bytes each.
    // playlists.json is two bytes, so keeping it leaves the figure the same in both rows.
    QCOMPARE(child.standardOutput(), QStringLiteral("Velmora's data was removed\n3 MB freed. Your music files were not touched.")
                                         + (keepPlaylists ? QStringLiteral(" Your playlists were kept.") : QString())
                                         + QStringLiteral("\n"));
    QVERIFY(!QFileInfo::exists(cacheFolder()));
    QVERIFY(!QFileInfo::exists(dataFolder()));
    QVERIFY(!QFileInfo::exists(autostartEntry()));
    QVERIFY(!QFileInfo::exists(settingsFile()));
    // The folder itself goes too unless the playlists are kept in it, so its existence must equal
    // the flag.
    QCOMPARE(QFileInfo::exists(childSettingsDir()), keepPlaylists);
    // Hidden entries are listed as well, so a lock file left behind would fail this.
    if (keepPlaylists)
        QCOMPARE(QDir(childSettingsDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("playlists.json")});
    QVERIFY(QFileInfo(music() + QStringLiteral("/Album/01.flac")).isFile());
}

void TestRemoveData::refusesAFolderHoldingMusic()
{
    // The music folder is named through a link to the settings folder's parent: inside it all
    // the same.
    const QString alias = home() + QStringLiteral("/configlink");
    QVERIFY(::symlink(QFile::encodeName(qEnvironmentVariable("XDG_CONFIG_HOME")).constData(),
                      QFile::encodeName(alias).constData())
            == 0);
    // As text this path starts with home/configlink and not with the settings folder, so comparing
    // prefixes alone would miss that one holds the other. Only resolving the link shows it.
    const QString inside = alias + QStringLiteral("/Velmora/Music");
    QVERIFY(writeFileMakingFolders(inside + QStringLiteral("/song.flac"), "fLaC"));
    {
        Settings s;
        s.setValue(QStringLiteral("library/folders"), QStringList{inside});
    }
    ChildProgram child;
    // Taken after the link, the song and the changed setting are in place, so that any difference
    // later comes from the child.
    const QStringList before = snapshot();
    child.start({QStringLiteral("--remove-data")});
    QVERIFY(child.finish());
    // The exit codes these tests pin down: 0 when all went, 1 when something could not be deleted,
    // 2 for this refusal, 3 when the lock was not obtained.
    QCOMPARE(child.exitCode(), 2);
    QCOMPARE(child.standardOutput(), QStringLiteral("Nothing was removed\nVelmora's folder %1 was left as it is: the music "
                                                    "folder %2 is inside it.\n")
                                         .arg(childSettingsDir(), inside));
    QCOMPARE(snapshot(), before);
    // Removes the link, not the folder behind it. It lies directly in the home folder, which
    // cleanup does not empty as a whole.
    QFile::remove(alias);
}

void TestRemoveData::readOnlyDiskKeepsTheSettings()
{
    if (!ownMounts)
        QSKIP(qPrintable(QByteArray("a read-only bind mount needs a mount namespace of the test's own: ") + mountError));
    const QByteArray folder = QFile::encodeName(childSettingsDir());
    // Binding the folder onto itself makes it a mount of its own, which can then be made read-only
    // without touching the rest of the home folder.
    if (::mount(folder.constData(), folder.constData(), nullptr, MS_BIND, nullptr) != 0)
        QSKIP(qPrintable(QStringLiteral("bind mount: ") + QString::fromLocal8Bit(strerror(errno))));
    // Noted before the remount is checked, so cleanup detaches the mount even if that check fails.
    m_mounted << childSettingsDir();
    // A second call is needed because Linux ignores MS_RDONLY while a bind mount is being created;
    // it takes effect on the remount.
    QCOMPARE(::mount(nullptr, folder.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0);

    ChildProgram child;
    child.start({QStringLiteral("--remove-data")});
    QVERIFY(child.finish());
    QCOMPARE(child.exitCode(), 1);
    const QString out = child.standardOutput();
    // Only the cache and data folders can go, and the fixture put 4 + 7 + 2 = 13 bytes there. The
    // message still says 1 MB, not 0.
    QVERIFY2(out.startsWith(QStringLiteral("Most of Velmora's data was removed\n1 MB freed. Your music files were not touched.\n\n"
                                           "These were left:\n")),
             qPrintable(out));
    QVERIFY2(out.contains(childSettingsDir() + QStringLiteral("/library.db: in use, or no permission\n")), qPrintable(out));
    QVERIFY2(out.endsWith(QStringLiteral("\n\nYour settings were kept, so Velmora can still find what is left.\n")), qPrintable(out));
    // Its lock file cannot be opened there: the removal goes on without the lock, and says so.
    QVERIFY(child.standardError().contains(QStringLiteral("[remove] cannot open %1/.lock — removing without the "
                                                          "single-instance lock")
                                               .arg(childSettingsDir())));
    QVERIFY(QFileInfo(settingsFile()).isFile());
    // This entry lies outside the read-only folder and could have been deleted; it stays together
    // with the settings when something is left.
    QVERIFY(QFileInfo(autostartEntry()).isFile());
    QVERIFY(!QFileInfo::exists(cacheFolder()));
    QVERIFY(!QFileInfo::exists(dataFolder()));
}

void TestRemoveData::anotherUserKeepsTheSettingsAndTheirModes()
{
    if (::geteuid() != 0)
        QSKIP("running as another user needs root to hand the files over");
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("setpriv (util-linux) is not installed");
    // The program's files stay the test's (root's); one of them belongs to the user the program
    // runs as, read-only: the owner's write bit is tried, then put back.
    const QString own = childSettingsDir() + QStringLiteral("/logs/theirs.txt");
    QVERIFY(writeFileMakingFolders(own, "theirs"));
    const QByteArray ownPath = QFile::encodeName(own);
    // The same user and group number that setpriv is given below. Owning the file lets the program
    // change its mode, but deleting it needs write permission on the folder, which stays root's.
    QCOMPARE(::chown(ownPath.constData(), 65534, 65534), 0);
    QCOMPARE(::chmod(ownPath.constData(), 0444), 0);
    // The folders may be entered and read by that user, not written.
    QDirIterator it(home(), QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    // The iterator yields only what lies below the home folder, so the home folder itself is put
    // in first; without access to it the other user could reach nothing inside.
    QStringList folders{home()};
    while (it.hasNext())
        folders << it.next();
    for (const QString &f : folders) {
        QCOMPARE(::chmod(QFile::encodeName(f).constData(), 0755), 0);
        m_opened << f;
    }
    // Made after the loop, so it does not get 0755: this is the one folder the other user may
    // write to, for its temporary files.
    const QString tmp = home() + QStringLiteral("/tmp-any");
    QVERIFY(QDir().mkpath(tmp));
    // Set explicitly because mkpath is subject to the umask. The leading 1 is the sticky bit, as
    // on the usual temporary folder.
    QCOMPARE(::chmod(QFile::encodeName(tmp).constData(), 01777), 0);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TMPDIR"), tmp);
    // It names a private folder of the user running the tests, which the other user could not use.
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    child.setProcessEnvironment(env);
    // Without --clear-groups the child would keep the supplementary groups of root and might gain
    // access through them.
    child.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                            QStringLiteral("--clear-groups"), test::programPath(),
                                            QStringLiteral("--remove-data")});
    QVERIFY(child.waitForFinished(30000));
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    const QString err = QString::fromUtf8(child.readAllStandardError());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() == 1, qPrintable(out + err));
    // The same layout as on the read-only disk, but with nothing freed the second line is empty,
    // hence three line breaks in a row.
    QVERIFY2(out.startsWith(QStringLiteral("Nothing was removed\n\n\nThese were left:\n")), qPrintable(out));
    QVERIFY2(out.contains(own + QStringLiteral(": in use, or no permission")), qPrintable(out));
    QVERIFY(out.endsWith(QStringLiteral("\n\nYour settings were kept, so Velmora can still find what is left.\n")));
    QVERIFY(QFileInfo(settingsFile()).isFile());
    QVERIFY(QFileInfo(autostartEntry()).isFile());
    struct stat st;
    QCOMPARE(::lstat(ownPath.constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 07777), 0444);
}

void TestRemoveData::anotherInstanceHoldsTheLibrary()
{
    const QString lock = childSettingsDir() + QStringLiteral("/.lock");
    // flock takes the exclusive lock and keeps it while sleep runs. waitForStarted tells only that
    // the process exists, not that it has the lock yet, which is why the loop below asks.
    m_holder.start(QStringLiteral("flock"), {QStringLiteral("-x"), lock, QStringLiteral("sleep"), QStringLiteral("60")});
    QVERIFY(m_holder.waitForStarted(5000));
    // Held once a try of the test's own is refused.
    const int fd = ::open(QFile::encodeName(lock).constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(fd >= 0);
    bool held = false;
    // At most 500 tries with 10 ms between them, so about five seconds.
    for (int i = 0; i < 500 && !held; ++i) {
        // Such locks belong to the open file, so this descriptor competes with the holder's like
        // any other. Only EWOULDBLOCK counts as held; another error just leads to another try.
        held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        // The try may have succeeded, and then the test itself has the lock. It must let go at
        // once, or the holder could never take it.
        if (!held) {
            ::flock(fd, LOCK_UN);
            QThread::msleep(10);
        }
    }
    ::close(fd);
    QVERIFY(held);

    // Without a display, at the standard number of tries: it says why it stops, and stops.
    const QStringList before = snapshot();
    {
        ChildProgram child;
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            child.environment().remove(QString::fromLatin1(name));
        child.start({QStringLiteral("--remove-data")});
        QVERIFY(child.finish(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 3);
        QCOMPARE(child.standardOutput(),
                 QStringLiteral("Nothing was removed\nVelmora is still open. Quit it and try again.\n"));
        QCOMPARE(snapshot(), before);
    }

    // Asked to stop while it waits: it stops then, and nothing is removed once the lock is free.
    if (VELMORA_DEVELOPER_SWITCHES) {
        ChildProgram child;
        // So many tries keep the program waiting until the signal comes, instead of giving up by
        // itself with the other message.
        child.start({QStringLiteral("--remove-data"), QStringLiteral("--lock-tries"), QStringLiteral("100000")});
        // The signal is sent only after this line appears, so it reaches the program during the
        // wait and not while it is still starting.
        QVERIFY(child.waitForStderr(QStringLiteral("[remove] another Velmora holds the library — waiting"), 20000));
        child.sendSignal(SIGTERM);
        QVERIFY(child.finish(20000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 3);
        QCOMPARE(child.standardOutput(), QStringLiteral("Nothing was removed\nStopped before anything was removed.\n"));
        m_holder.kill();
        QVERIFY(m_holder.waitForFinished(5000));
        // Compared with the snapshot from before the first child, so neither run may have changed
        // anything.
        QCOMPARE(snapshot(), before);
    }
}

// Fills in the two variables from the top of the file, which decide whether the read-only disk
// test runs or is skipped.
VELMORA_TEST_MAIN_OWN_MOUNTS(TestRemoveData, ownMounts, mountError)

#include "tst_removedata.moc"
