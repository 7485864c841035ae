// What the program asks of Linux itself: worker priorities, the single-instance lock, opening a
// file for serving, the space a file takes, folder listings and the default gateways.
#include "common/platform.h"
#include "testfiles.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

using namespace velmora;
using test::writeFile;

namespace {

// Tries the lock through a descriptor of its own, as another process would (flock belongs to the
// open file, not the process).
bool othersCanLock(const QString &path)
{
    // No O_CREAT here, so a lock file that does not exist gives false rather than being made by
    // the probe.
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR);
    if (fd < 0)
        return false;
    // LOCK_NB makes flock fail at once instead of waiting for the holder. A lock gained here goes
    // again with the close below, so the probe leaves the file as it found it.
    const bool got = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return got;
}

int openDescriptors()
{
    // QDir::System keeps descriptors of pipes, sockets and devices in the count. Whatever
    // descriptor the listing itself needs is in each count alike, so only the difference between
    // two counts tells anything.
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

// What Linux keeps for one thread. The starting values lie outside what a successful query
// returns: nice, for example, runs from -20 to 19.
struct ThreadSettings
{
    int policy = -1;
    int nice = -100;
    long ioprio = -1;
};

ThreadSettings settingsOfThisThread()
{
    ThreadSettings s;
    s.policy = sched_getscheduler(0);
    errno = 0;
    // On Linux the nice value belongs to a thread, not to the whole process, so the kernel's
    // thread id is passed to pick this one.
    s.nice = getpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)));
    // The C library has no wrapper for this call. 1 selects a single process or thread by id, and
    // id 0 is the caller.
    s.ioprio = syscall(SYS_ioprio_get, 1, 0);
    return s;
}

} // namespace

// Qt Test runs the private slots in the order they are declared and feeds each one the rows of its
// _data partner. The library lock is state of the whole process, taken and released without a
// handle, so a test that gets it must release it before it ends.
class TestPlatform : public QObject
{
    Q_OBJECT

private slots:
    void lowerPriority_data();
    void lowerPriority();
    void lockInMissingFolder();
    void lockHeldAndReleased();
    void lockRefusedWhileHeldElsewhere();
    void lockHeldByAnotherProcess();
    void openFdTargets_data();
    void openFdTargets();
    void openFdTargetsGivesTheDescriptor();
    void allocatedBytes();
    void listFolderEntries();
    void listFolderRefused_data();
    void listFolderRefused();
    void defaultGateways_data();
    void defaultGateways();
    void defaultGatewayOfThisMachine();
    void defaultGatewayFromAFile();
};

void TestPlatform::lowerPriority_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("batch");  // scheduling policy becomes SCHED_BATCH
    QTest::addColumn<bool>("idleIo"); // I/O priority becomes the idle class
    QTest::newRow("0: the library's jobs") << 0 << true << false;
    QTest::newRow("1: the album-database download") << 1 << true << true;
    // With both flags false the test expects policy and I/O priority to equal what the thread had
    // before the call, not some fixed value.
    QTest::newRow("2: the loudness queue, nice alone") << 2 << false << false;
    QTest::newRow("7: unknown, as 0") << 7 << true << false;
}

// Takes four snapshots: the worker's settings before and after the call, and the calling thread's
// before the worker starts and after it ends. The first pair shows what the mode does, the second
// that it does not reach other threads.
void TestPlatform::lowerPriority()
{
    QFETCH(int, mode);
    QFETCH(bool, batch);
    QFETCH(bool, idleIo);
    // Written by the worker and read only after join, so they need no lock. The checks wait until
    // then as well, since a failed QCOMPARE merely returns from the function it stands in.
    ThreadSettings before;
    ThreadSettings after;
    const ThreadSettings mainBefore = settingsOfThisThread();
    bool startedAtThree = false;
    // A thread of its own: the settings belong to each thread, and this one ends with the row.
    std::thread worker([&] {
        // From nice 3 the value must become 10, not 13.
        startedAtThree = setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 3) == 0;
        before = settingsOfThisThread();
        platform::lowerPriority(mode);
        after = settingsOfThisThread();
    });
    worker.join();
    const ThreadSettings mainAfter = settingsOfThisThread();

    // Each mode in the rows ends at nice 10; the modes differ only in policy and I/O priority.
    QCOMPARE(after.nice, 10);
    // Setting nice 3 can be refused, for instance when the tests already run at a higher nice
    // value without the right to lower it. Then there is no starting value to check.
    if (startedAtThree)
        QCOMPARE(before.nice, 3);
    QCOMPARE(after.policy, batch ? SCHED_BATCH : before.policy);
    // An I/O priority holds its class from bit 13 upwards and the level below it. Class 3 is idle,
    // so idle with level 0 is 3 << 13 = 24576.
    QCOMPARE(after.ioprio, idleIo ? long(3 << 13) : before.ioprio);
    // The calling thread alone changes.
    QCOMPARE(mainAfter.policy, mainBefore.policy);
    QCOMPARE(mainAfter.nice, mainBefore.nice);
    QCOMPARE(mainAfter.ioprio, mainBefore.ioprio);
}

void TestPlatform::lockInMissingFolder()
{
    QTemporaryDir dir;
    // Results of takeLibraryLock as these tests see them: 0 when the lock is taken, 1 when someone
    // else holds it, 2 here, where the file cannot be created because its folder is missing.
    QCOMPARE(platform::takeLibraryLock(dir.path() + QStringLiteral("/missing/.lock")), 2);
    // Nothing was kept: releasing is harmless.
    platform::releaseLibraryLock();
}

void TestPlatform::lockHeldAndReleased()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/.lock");
    QCOMPARE(platform::takeLibraryLock(path), 0);
    QVERIFY(QFile::exists(path));
    // Works within one process because the probe opens the file anew, and flock treats two
    // separate opens as rivals.
    QVERIFY(!othersCanLock(path));
    // Released twice on purpose: the second call finds nothing held and must do no harm.
    platform::releaseLibraryLock();
    platform::releaseLibraryLock();
    QVERIFY(othersCanLock(path));
    // The file stays for the next run.
    QVERIFY(QFile::exists(path));
}

void TestPlatform::lockRefusedWhileHeldElsewhere()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/.lock");
    // The file exists before takeLibraryLock sees it, so this also covers a lock file left by an
    // earlier run. What counts is the lock on it, not its presence.
    const int other = ::open(path.toLocal8Bit().constData(), O_RDWR | O_CREAT, 0600);
    QVERIFY(other >= 0);
    QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), 0);
    QCOMPARE(platform::takeLibraryLock(path), 1);
    ::close(other);
    // Closing the only descriptor of that open file dropped its lock, so the same call now
    // succeeds. The earlier refusal must not have left anything behind that blocks it.
    QCOMPARE(platform::takeLibraryLock(path), 0);
    platform::releaseLibraryLock();
}

// A forked child holds the lock and reports over a pipe; the parent tries the lock meanwhile,
// kills the child, and tries again. Results are kept in variables and checked only after the child
// is gone, because a failed check returns at once and would leave it paused.
void TestPlatform::lockHeldByAnotherProcess()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/.lock");
    // Converted before the fork, so that the child needs nothing but plain system calls.
    const QByteArray local = path.toLocal8Bit();
    int ready[2];
    QCOMPARE(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        // The other program: takes the lock, says so, and keeps it until it is killed.
        const int fd = ::open(local.constData(), O_RDWR | O_CREAT, 0644);
        // '1' only if both the open and the lock worked; the parent checks this byte, so a child
        // that failed is not mistaken for a lock that was refused.
        const char done = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? '1' : '0';
        (void)!::write(ready[1], &done, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char held = 0;
    // Blocks until the child has spoken, so the lock is tried only once the child has it. The
    // parent closed its own write end first: if the child dies early, read returns 0 instead of
    // waiting for ever.
    const bool told = ::read(ready[0], &held, 1) == 1;
    ::close(ready[0]);
    // Counted after both ends of the pipe are closed in the parent, so that only the refused
    // attempt lies between the two counts.
    const int descriptorsBefore = openDescriptors();
    const int whileHeld = platform::takeLibraryLock(path);
    const int descriptorsAfter = openDescriptors();
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    QVERIFY(told);
    QCOMPARE(held, '1');
    QCOMPARE(whileHeld, 1);
    // A refused attempt must close the lock file it opened.
    QCOMPARE(descriptorsAfter, descriptorsBefore);
    // Its end dropped the lock.
    QCOMPARE(platform::takeLibraryLock(path), 0);
    platform::releaseLibraryLock();
}

void TestPlatform::openFdTargets_data()
{
    QTest::addColumn<QString>("name");     // below the fixture folder
    QTest::addColumn<QString>("realName"); // what path must say on success; empty: refused
    QTest::newRow("a regular file") << "real/song.flac" << "real/song.flac";
    // A link among the parent folders is followed, and the path reported is the resolved one. A
    // link as the last part of the path is refused, as the next row shows.
    QTest::newRow("through a linked parent folder: the real place") << "linked/song.flac" << "real/song.flac";
    QTest::newRow("a link to a regular file: refused") << "link.flac" << "";
    QTest::newRow("a folder: refused") << "real" << "";
    // Opening a FIFO for reading normally waits until someone opens it for writing. This row would
    // hang the test run if the open did so.
    QTest::newRow("a FIFO: refused without waiting for a writer") << "fifo" << "";
    QTest::newRow("missing") << "real/gone.flac" << "";
    // The test passes a null QString for this row; joined to the root, an empty name would mean
    // the fixture folder instead.
    QTest::newRow("the empty path") << "" << "";
}

void TestPlatform::openFdTargets()
{
    QFETCH(QString, name);
    QFETCH(QString, realName);
    QTemporaryDir dir;
    // The temporary folder may itself lie behind a link. Expected paths are built on the resolved
    // root, or they would differ from the resolved path in the record.
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    QVERIFY(QDir().mkpath(root + QStringLiteral("/real")));
    QVERIFY(writeFile(root + QStringLiteral("/real/song.flac"), QByteArray(1000, 'x')));
    QVERIFY(QFile::link(root + QStringLiteral("/real"), root + QStringLiteral("/linked")));
    QVERIFY(QFile::link(root + QStringLiteral("/real/song.flac"), root + QStringLiteral("/link.flac")));
    QCOMPARE(::mkfifo(QFile::encodeName(root + QStringLiteral("/fifo")).constData(), 0600), 0);

    platform::OpenedFile file;
    // Marks that a refusal must leave alone. The descriptor is not preset, yet it must read -1
    // after a refusal.
    file.path = QStringLiteral("untouched");
    file.size = -7;
    const int descriptorsBefore = openDescriptors();
    const bool opened = platform::openFdTargets(name.isEmpty() ? QString() : root + QLatin1Char('/') + name, file);
    if (realName.isEmpty()) {
        QVERIFY(!opened);
        QCOMPARE(file.fd, -1);
        QCOMPARE(file.path, QStringLiteral("untouched"));
        QCOMPARE(file.size, qint64(-7));
        // A folder or FIFO may have to be opened before it can be told from a regular file; either
        // way no descriptor may stay open.
        QCOMPARE(openDescriptors(), descriptorsBefore);
        return;
    }
    QVERIFY(opened);
    QVERIFY(file.fd >= 0);
    QCOMPARE(file.path, root + QLatin1Char('/') + realName);
    struct stat st;
    // The expected values come from a separate stat of the real file, so a record describing the
    // link or another file would not match.
    QCOMPARE(::stat(QFile::encodeName(root + QLatin1Char('/') + realName).constData(), &st), 0);
    QCOMPARE(file.device, quint64(st.st_dev));
    QCOMPARE(file.inode, quint64(st.st_ino));
    QCOMPARE(file.size, qint64(1000));
    QCOMPARE(file.mtimeSec, qint64(st.st_mtim.tv_sec));
    QCOMPARE(file.mtimeNsec, qint64(st.st_mtim.tv_nsec));
    QCOMPARE(platform::closeFd(file.fd), 0);
    // Back at the first count after one close: the call left exactly one descriptor open.
    QCOMPARE(openDescriptors(), descriptorsBefore);
}

void TestPlatform::openFdTargetsGivesTheDescriptor()
{
    // The record's descriptor reads the file and is the caller's: closed once, it is gone.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("song.flac"));
    QVERIFY(writeFile(path, QByteArrayLiteral("fLaC and the rest")));
    platform::OpenedFile file;
    QVERIFY(platform::openFdTargets(path, file));
    char head[4] = {};
    // The first read yields the first four bytes, so the descriptor is handed over positioned at
    // the start of the file.
    QCOMPARE(::read(file.fd, head, 4), ssize_t(4));
    QCOMPARE(QByteArray(head, 4), QByteArrayLiteral("fLaC"));
    // A reader that waits for more finds the descriptor blocking, as any opened file is.
    QCOMPARE(::fcntl(file.fd, F_GETFL) & O_NONBLOCK, 0);
    // Close-on-exec: a program started from this process does not inherit the open file.
    QVERIFY(::fcntl(file.fd, F_GETFD) & FD_CLOEXEC);
    QCOMPARE(platform::closeFd(file.fd), 0);
    // The number is free by now, so the second close fails. Had another open reused it in between,
    // this would close that file instead.
    QCOMPARE(platform::closeFd(file.fd), -1);
}

void TestPlatform::listFolderEntries()
{
    // More entries than one read of the directory returns, beside every kind of entry the
    // listing must tell apart.
    QTemporaryDir dir;
    const QString d = dir.path();
    // Each name is 3 digits, a space, 120 letters and ".flac", 129 bytes; 600 of them come to
    // 77,400 bytes of names alone.
    const QString longPart(120, QLatin1Char('x'));
    constexpr int fileCount = 600;
    QSet<QString> files;
    for (int i = 0; i < fileCount; ++i) {
        const QString name = QStringLiteral("%1 %2.flac").arg(i, 3, 10, QLatin1Char('0')).arg(longPart);
        QVERIFY(writeFile(d + QLatin1Char('/') + name, QByteArrayLiteral("fLaC")));
        files.insert(name);
    }
    QVERIFY(QDir(d).mkdir(QStringLiteral("CD1")));
    QVERIFY(writeFile(d + QStringLiteral("/.hidden"), QByteArrayLiteral("x")));
    QVERIFY(QFile::link(d + QStringLiteral("/CD1"), d + QStringLiteral("/linked folder")));
    QVERIFY(QFile::link(d + QStringLiteral("/.hidden"), d + QStringLiteral("/linked file")));
    QVERIFY(QFile::link(d + QStringLiteral("/gone"), d + QStringLiteral("/broken")));
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), d + QStringLiteral("/device")));
    QCOMPARE(::mkfifo(QFile::encodeName(d + QStringLiteral("/pipe")).constData(), 0600), 0);
    // The single byte E9 is é in Latin-1 but not valid UTF-8. The file is made with plain open
    // because the name has to reach the disk as exactly these bytes.
    const QByteArray latin1Name = QFile::encodeName(d) + "/caf\xe9.flac";
    const int fd = ::open(latin1Name.constData(), O_CREAT | O_WRONLY, 0600);
    QVERIFY(fd >= 0);
    ::close(fd);

    const int descriptorsBefore = openDescriptors();
    QList<platform::FolderEntry> entries;
    QStringList undecodable;
    QVERIFY(platform::listFolder(d, &entries, &undecodable));
    QCOMPARE(openDescriptors(), descriptorsBefore);

    QHash<QString, platform::FolderEntry> byName;
    for (const platform::FolderEntry &e : std::as_const(entries)) {
        // Checked before inserting: the hash would silently replace an entry listed twice, and the
        // count further down would still be right.
        QVERIFY2(!byName.contains(e.name), qPrintable(e.name));
        byName.insert(e.name, e);
    }
    for (const QString &name : std::as_const(files)) {
        QVERIFY2(byName.contains(name), qPrintable(name));
        QVERIFY(!byName.value(name).isDir);
        QVERIFY(!byName.value(name).isLink);
    }
    QVERIFY(byName.value(QStringLiteral("CD1")).isDir);
    QVERIFY(!byName.value(QStringLiteral("CD1")).isLink);
    QVERIFY(byName.contains(QStringLiteral(".hidden")));
    // For a link, isDir speaks of the target and isLink of the entry itself, so a linked folder
    // has both set.
    QVERIFY(byName.value(QStringLiteral("linked folder")).isDir);
    QVERIFY(byName.value(QStringLiteral("linked folder")).isLink);
    QVERIFY(!byName.value(QStringLiteral("linked file")).isDir);
    QVERIFY(byName.value(QStringLiteral("linked file")).isLink);
    // Neither a broken link, a device nor a pipe is listed; nor are "." and "..".
    QCOMPARE(byName.size(), fileCount + 4);
    // The name that is not UTF-8 is reported here and not among the entries, which are 604: the
    // 600 files, CD1, .hidden and the two working links.
    QCOMPARE(undecodable.size(), 1);
    // Only the part before the bad byte is compared; how that byte is shown is left open.
    QVERIFY(undecodable.first().startsWith(QStringLiteral("caf")));
}

void TestPlatform::listFolderRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("missing") << QStringLiteral("missing");
    QTest::newRow("a file") << QStringLiteral("song.flac");
    QTest::newRow("a link to a file") << QStringLiteral("link to song");
}

void TestPlatform::listFolderRefused()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(QStringLiteral("song.flac")), QByteArrayLiteral("fLaC")));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("song.flac")), dir.filePath(QStringLiteral("link to song"))));
    QList<platform::FolderEntry> entries;
    QStringList undecodable;
    const int descriptorsBefore = openDescriptors();
    QVERIFY(!platform::listFolder(dir.filePath(name), &entries, &undecodable));
    // A refused listing adds no entries, and the count below shows that it leaves no descriptor
    // open.
    QVERIFY(entries.isEmpty());
    QCOMPARE(openDescriptors(), descriptorsBefore);
}

void TestPlatform::allocatedBytes()
{
    QTemporaryDir dir;
    QCOMPARE(platform::allocatedBytes(dir.filePath(QStringLiteral("missing"))), qint64(-1));

    // Eight MiB reserved, one byte written at the end: the blocks of a file still being fetched.
    const QString sparse = dir.filePath(QStringLiteral("sparse.flac"));
    {
        // The inner block closes the file before its space is asked for; until then the last byte
        // may still sit in QFile's buffer.
        QFile f(sparse);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(8 * 1024 * 1024));
        QVERIFY(f.seek(8 * 1024 * 1024 - 1));
        QCOMPARE(f.write("x", 1), qint64(1));
    }
    const qint64 held = platform::allocatedBytes(sparse);
    QVERIFY(held >= 0);
    // Blocks on disk count, not the length: the file is 8 MiB long but mostly a hole. This needs a
    // temporary folder on a file system that stores holes.
    QVERIFY2(held < QFileInfo(sparse).size(), qPrintable(QString::number(held)));

    // Written through: at least its size, through a link too.
    const QString full = dir.filePath(QStringLiteral("full.flac"));
    QVERIFY(writeFile(full, QByteArray(256 * 1024, '\x5a')));
    QVERIFY(QFile::link(full, dir.filePath(QStringLiteral("link.flac"))));
    QVERIFY(platform::allocatedBytes(full) >= 256 * 1024);
    // Equal to the target's figure, so a link is followed and not measured by its own few bytes.
    QCOMPARE(platform::allocatedBytes(dir.filePath(QStringLiteral("link.flac"))), platform::allocatedBytes(full));
}

void TestPlatform::defaultGateways_data()
{
    const QByteArray header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT       \n";
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QStringList>("gateways");
    // A default route has destination 00000000. The gateway is a 32-bit number in hexadecimal with
    // its octets reversed: 0101A8C0 read from the back is C0.A8.01.01, which is 192.168.1.1.
    QTest::newRow("one default route")
        << header + "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0   \n"
                    "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0   \n"
        << QStringList{"192.168.1.1"};
    QTest::newRow("no default route") << header + "eth0\t0001A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
                                      << QStringList{};
    // The first route has metric 600 and the second 100, yet the order stays: metrics are not
    // compared. 0100000A reads as 10.0.0.1.
    QTest::newRow("two interfaces, in the table's order")
        << header + "wlan0\t00000000\t0100000A\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
                    "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
        << QStringList{"10.0.0.1", "192.168.1.1"};
    // Gateway 00000000 means the route has none. The second line pads its field with spaces, which
    // must not spoil FE01A8C0, 192.168.1.254.
    QTest::newRow("a default route without a gateway is skipped")
        << header + "tun0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n"
                    "eth0\t00000000\t FE01A8C0 \t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
        << QStringList{"192.168.1.254"};
    // These lines end after the flags: the later columns are not needed.
    QTest::newRow("the same gateway twice is kept twice")
        << header + "eth0\t00000000\t0101A8C0\t0003\n"
                    "eth1\t00000000\t0101A8C0\t0003\n"
        << QStringList{"192.168.1.1", "192.168.1.1"};
    // 1FFFFFFFF has nine digits and does not fit 32 bits, so it is dropped rather than truncated.
    // The last line is separated by spaces and ends in CR LF but still counts, giving 192.168.0.2.
    QTest::newRow("broken lines: too short, not hexadecimal, empty")
        << QByteArray("eth0\t00000000\n"
                      "eth0\t00000000\tnothex\t0003\n"
                      "\n"
                      "eth0\t00000000\t1FFFFFFFF\t0003\n"
                      "eth0  00000000   0200A8C0  0003\r\n")
        << QStringList{"192.168.0.2"};
    QTest::newRow("nothing") << QByteArray() << QStringList{};
}

void TestPlatform::defaultGateways()
{
    QFETCH(QByteArray, table);
    QFETCH(QStringList, gateways);
    QCOMPARE(platform::defaultGatewaysIn(table), gateways);
}

void TestPlatform::defaultGatewayOfThisMachine()
{
    QFile table(QStringLiteral("/proc/net/route"));
    if (!table.open(QIODevice::ReadOnly))
        QSKIP("this machine has no /proc/net/route");
    // Compared with the kernel's table as read here, so the test also holds on a machine without a
    // default route, where both lists are empty.
    QCOMPARE(platform::defaultGateway(), platform::defaultGatewaysIn(table.readAll()));
}

// Another route table's file: read as the kernel's is; one that cannot be read knows no gateway.
void TestPlatform::defaultGatewayFromAFile()
{
    QTemporaryDir dir;
    const QString table = dir.filePath(QStringLiteral("route"));
    QVERIFY(writeFile(table, "Iface\tDestination\tGateway\tFlags\n"
                             "eth0\t00000000\t0101A8C0\t0003\n"));
    QCOMPARE(platform::defaultGatewayFrom(table), QStringList{QStringLiteral("192.168.1.1")});
    QCOMPARE(platform::defaultGatewayFrom(dir.filePath(QStringLiteral("missing"))), QStringList{});
    // A folder exists but cannot be read as a file, and counts as no gateway too.
    QCOMPARE(platform::defaultGatewayFrom(dir.path()), QStringList{});
}

VELMORA_TEST_MAIN(TestPlatform)
#include "tst_platform.moc"
