// The mounted file systems: the mount table's lines, its escapes, udev's device records, and the
// UUID each mount gets from udev or /dev/disk/by-uuid.
#include "common/platform.h"
#include "testfiles.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace velmora;
using test::writeFileMakingFolders;

namespace {

// "mountPoint|root|source" of each kept line.
QStringList described(const QList<platform::MountTableLine> &lines)
{
    // Stays in the table's order. An empty root shows as two bars side by side, as in
    // "/data||/dev/sda2".
    QStringList out;
    for (const platform::MountTableLine &line : lines)
        out << line.mount.mountPoint + QLatin1Char('|') + line.mount.root + QLatin1Char('|') + line.source;
    return out;
}

// The first block devices of this machine's /dev (loop devices, disks), for the udev lookups.
QStringList blockDevices(int wanted)
{
    QStringList found;
    // QDir::System is what brings in device nodes, which QDir::Files alone leaves out. Sorting by
    // name makes the choice the same on each run.
    const QStringList names = QDir(QStringLiteral("/dev")).entryList(QDir::System | QDir::Files, QDir::Name);
    for (const QString &name : names) {
        const QString path = QStringLiteral("/dev/") + name;
        struct stat st;
        // lstat() does not follow links, so a link to a disk is passed over and the same device is
        // not found a second time through it.
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISBLK(st.st_mode))
            found << path;
        // Fewer than wanted may come back, when the names run out first. The caller has to check
        // the size.
        if (found.size() == wanted)
            break;
    }
    return found;
}

// The name of a device's record in udev's data folder, such as "b8:1" for the block device with
// major 8 and minor 1. stat() follows links, so a link gives the name of the device behind it.
// Empty when the path cannot be looked up.
QString udevName(const QString &device)
{
    struct stat st;
    if (::stat(QFile::encodeName(device).constData(), &st) != 0)
        return {};
    // st_rdev is the number of the device the node stands for; st_dev would be that of the file
    // system holding the node.
    return QStringLiteral("b%1:%2").arg(major(st.st_rdev)).arg(minor(st.st_rdev));
}

} // namespace

// The parsers for a mount field, the mount table and a udev record are tried on plain bytes first.
// The later tests go through mounts(), which reads from the places given to setMountSources(), so
// they can put a temporary folder in place of the system's own files.
class TestMounts : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void unescape_data();
    void unescape();
    void table_data();
    void table();
    void udevRecord_data();
    void udevRecord();
    void uuidsFromUdevAndLinks();
    void withoutAMountTable();
    void ofThisMachine();
};

// QtTest calls this after each test function and each data row. The sources are kept outside the
// test object, so without this reset ofThisMachine() would look for a mount table in a temporary
// folder that is already gone.
void TestMounts::cleanup()
{
    platform::setMountSources(QStringLiteral("/proc/self/mountinfo"), QStringLiteral("/run/udev/data"),
                              QStringLiteral("/dev/disk/by-uuid"));
}

void TestMounts::unescape_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QString>("decoded");
    // Three octal digits stand for one byte: 040 is 32, a blank.
    QTest::newRow("a blank") << QByteArray("/media/u/My\\040Disk") << QStringLiteral("/media/u/My Disk");
    QTest::newRow("tab, line feed, backslash")
        << QByteArray("a\\011b\\012c\\134d") << QStringLiteral("a\tb\nc\\d");
    // Octal 303 and 251 are the bytes C3 A9, which make one "é" together. The escapes therefore
    // have to be turned into bytes first and the whole decoded as UTF-8 after; decoding them one
    // by one would give two wrong characters.
    QTest::newRow("UTF-8 written as octal bytes") << QByteArray("/mnt/Caf\\303\\251") << QStringLiteral("/mnt/Café");
    QTest::newRow("UTF-8 as it stands") << QByteArray("/mnt/Café") << QStringLiteral("/mnt/Café");
    // Anything but three octal digits after the backslash leaves the text as it is, without an
    // error and without losing the backslash.
    QTest::newRow("a backslash with two characters after it") << QByteArray("/mnt/a\\04")
                                                              << QStringLiteral("/mnt/a\\04");
    QTest::newRow("a backslash at the end") << QByteArray("/mnt/a\\") << QStringLiteral("/mnt/a\\");
    // The first digit is octal and the next is not, so checking only the first would not be
    // enough.
    QTest::newRow("a backslash before digits that are not octal") << QByteArray("/mnt/\\089")
                                                                  << QStringLiteral("/mnt/\\089");
    // The last digit is also the last byte, which is where a length check that is off by one would
    // show.
    QTest::newRow("escape at the very end") << QByteArray("x\\040") << QStringLiteral("x ");
    QTest::newRow("empty") << QByteArray() << QString();
}

void TestMounts::unescape()
{
    QFETCH(QByteArray, field);
    QFETCH(QString, decoded);
    QCOMPARE(platform::unescapeMountField(field), decoded);
}

void TestMounts::table_data()
{
    QTest::addColumn<QByteArray>("mountinfo");
    QTest::addColumn<QStringList>("kept"); // mountPoint|root|source
    // Both "/" fields come out empty, the root of the file system as well as the mount point. A
    // path can then be put together by plain joining, without a doubled slash.
    QTest::newRow("the root file system from NVMe")
        << QByteArray("29 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw,errors=remount-ro\n")
        << QStringList{"||/dev/nvme0n1p2"};
    QTest::newRow("a blank in the mount point")
        << QByteArray("95 29 8:17 / /media/u/My\\040Disk rw,nosuid,nodev shared:50 - vfat /dev/sdb1 rw,fmask=0022\n")
        << QStringList{"/media/u/My Disk||/dev/sdb1"};
    // The number of optional fields varies, so type and source are counted from the lone dash.
    // Here it is at index 8, in the next row at index 6, and both give the same result.
    QTest::newRow("two optional fields")
        << QByteArray("40 29 8:2 / /data rw,relatime shared:1 master:2 - ext4 /dev/sda2 rw\n")
        << QStringList{"/data||/dev/sda2"};
    QTest::newRow("no optional field")
        << QByteArray("40 29 8:2 / /data rw,relatime - ext4 /dev/sda2 rw\n") << QStringList{"/data||/dev/sda2"};
    // Index 6 is the earliest place for the separator. At 5 a field before it is missing, and the
    // line cannot be relied on.
    QTest::newRow("the separator at index 5: skipped")
        << QByteArray("40 29 8:2 / /data - ext4 /dev/sda2 rw\n") << QStringList{};
    // Type and source are both needed after the separator, and here only the type is left.
    QTest::newRow("one field after the separator: skipped")
        << QByteArray("40 29 8:2 / /data rw,relatime - ext4\n") << QStringList{};
    QTest::newRow("no separator: skipped") << QByteArray("40 29 8:2 / /data rw,relatime ext4 /dev/sda2 rw\n")
                                           << QStringList{};
    // The choice goes by file system type, not by whether the source is a device: tmpfs and nfs4
    // stay, although neither source is a path under /dev, while the squashfs on a loop device
    // goes.
    QTest::newRow("pseudo file systems left out, tmpfs and NFS kept")
        << QByteArray("22 29 0:21 / /proc rw,nosuid - proc proc rw\n"
                      "26 22 0:24 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
                      "70 29 7:3 / /snap/core/1 ro,nodev - squashfs /dev/loop3 ro\n"
                      "31 29 0:27 / /run rw,nosuid shared:5 - tmpfs tmpfs rw,size=1600k\n"
                      "80 29 0:50 / /mnt/nas rw - nfs4 nas.local:/export/music rw,vers=4.2\n")
        << QStringList{"/run||tmpfs", "/mnt/nas||nas.local:/export/music"};
    // Both lines have the same device, and only the root tells them apart: what is at /srv/music/x
    // is at /music/x inside the file system, and so at /data/music/x.
    QTest::newRow("a bind mount of a folder inside a file system")
        << QByteArray("40 29 8:2 / /data rw - ext4 /dev/sda2 rw\n"
                      "41 29 8:2 /music /srv/music rw - ext4 /dev/sda2 rw\n")
        << QStringList{"/data||/dev/sda2", "/srv/music|/music|/dev/sda2"};
    // All three path fields are unescaped, not just the mount point. A root other than "/" keeps
    // its leading slash.
    QTest::newRow("a subvolume, escapes in root and source")
        << QByteArray("50 29 0:45 /@home\\040old /home rw shared:3 - btrfs /dev/mapper/my\\040disk rw\n")
        << QStringList{"/home|/@home old|/dev/mapper/my disk"};
    // Nothing is merged, as each mount point is a place of its own. The last line has no line feed
    // and still counts.
    QTest::newRow("the same file system twice, in the table's order, blank and broken lines between")
        << QByteArray("60 29 8:33 / /media/a rw - ext4 /dev/sdc1 rw\n"
                      "\n"
                      "garbage\n"
                      "61 29 8:33 / /media/b rw - ext4 /dev/sdc1 rw")
        << QStringList{"/media/a||/dev/sdc1", "/media/b||/dev/sdc1"};
    QTest::newRow("nothing") << QByteArray() << QStringList{};
}

void TestMounts::table()
{
    QFETCH(QByteArray, mountinfo);
    QFETCH(QStringList, kept);
    const QList<platform::MountTableLine> lines = platform::parseMountTable(mountinfo);
    QCOMPARE(described(lines), kept);
    // The parser only reads the table. Looking up UUIDs is left to mounts(), so the field has to
    // be empty here.
    for (const platform::MountTableLine &line : lines)
        QVERIFY(line.mount.uuid.isEmpty());
}

void TestMounts::udevRecord_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("uuid");
    // ID_FS_UUID_ENC starts with the same letters and holds the same value here; the row with only
    // the encoded key shows that it is not accepted in its place.
    QTest::newRow("a dashed UUID among other keys")
        << QByteArray("S:disk/by-uuid/0f3c\nW:12\nE:ID_FS_TYPE=ext4\nE:ID_FS_UUID=0f3c2e1a-9d4b-4c1e-8f7a-2b6d5e4c3a21\n"
                      "E:ID_FS_UUID_ENC=0f3c2e1a-9d4b-4c1e-8f7a-2b6d5e4c3a21\n")
        << QStringLiteral("0f3c2e1a-9d4b-4c1e-8f7a-2b6d5e4c3a21");
    // The carriage return goes with the blanks, since it would otherwise become part of the UUID.
    QTest::newRow("a FAT serial, blanks trimmed") << QByteArray("E:ID_FS_UUID=  5A3B-77C1 \r\n")
                                                  << QStringLiteral("5A3B-77C1");
    QTest::newRow("the first of two") << QByteArray("E:ID_FS_UUID=first\nE:ID_FS_UUID=second\n")
                                      << QStringLiteral("first");
    // The equals sign belongs to the key being looked for. Matching "E:ID_FS_UUID" alone would
    // answer with one of these values.
    QTest::newRow("only the encoded key") << QByteArray("E:ID_FS_UUID_ENC=abc\nE:ID_FS_UUID_SUB=def\n") << QString();
    // The key has to open its line; a plain search through the record would find it here.
    QTest::newRow("the key not at a line's start") << QByteArray("X E:ID_FS_UUID=abc\n") << QString();
    QTest::newRow("no record") << QByteArray() << QString();
}

void TestMounts::udevRecord()
{
    QFETCH(QByteArray, record);
    QFETCH(QString, uuid);
    QCOMPARE(platform::udevFsUuid(record), uuid);
}

void TestMounts::uuidsFromUdevAndLinks()
{
    // Real block devices are needed for the udev lookup (its record is named by the device number);
    // the records and the by-uuid links are the test's own.
    const QStringList devices = blockDevices(2);
    // Two different devices are needed, one that gets its UUID from udev and one that gets it from
    // a link.
    if (devices.size() < 2)
        QSKIP("this machine has fewer than two block devices in /dev");
    // A link under /dev stands for /dev/mapper/x: the source is resolved before both lookups.
    QTemporaryDir devLinks(QStringLiteral("/dev/shm/velmora-mounts-XXXXXX"));
    // Where /dev/shm is missing or cannot be written to, the folder is not made, and the test is
    // skipped instead of failed.
    if (!devLinks.isValid())
        QSKIP("no /dev/shm to hold a device link");
    QTemporaryDir dir;
    const QString udev = dir.filePath(QStringLiteral("udev"));
    const QString byUuid = dir.filePath(QStringLiteral("by-uuid"));
    // QFile::link() makes no folders, so this one has to exist before the links go in.
    QVERIFY(QDir().mkpath(byUuid));
    const QString first = devices.at(0);
    const QString second = devices.at(1);
    const QString mapper = devLinks.filePath(QStringLiteral("dm-link"));
    // The target comes first and the name of the new link second. The mapper path is now another
    // name for the second device.
    QVERIFY(QFile::link(second, mapper));
    // The first device has a udev record with its UUID and a link of another name: udev wins.
    QVERIFY(writeFileMakingFolders(udev + QLatin1Char('/') + udevName(first),
                                   "E:ID_FS_TYPE=ext4\nE:ID_FS_UUID=udev-uuid-1\n"));
    QVERIFY(QFile::link(first, byUuid + QStringLiteral("/link-uuid-1")));
    // The second has a record without one: the link names it.
    QVERIFY(writeFileMakingFolders(udev + QLatin1Char('/') + udevName(second), "E:ID_FS_TYPE=vfat\n"));
    // In this folder the link's file name is the UUID and its target the device, so the lookup
    // runs backwards, from target to name.
    QVERIFY(QFile::link(second, byUuid + QStringLiteral("/5A3B-77C1")));
    // A character device is no block device: only a link can name it.
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), byUuid + QStringLiteral("/char-uuid")));
    // A dangling link names nothing.
    QVERIFY(QFile::link(QStringLiteral("/dev/velmora-no-such-node"), byUuid + QStringLiteral("/dangling-uuid")));

    // The device numbers in the third field are fixed text, whatever this machine's devices have;
    // the records above are named after the devices themselves. The arg() call with three strings
    // replaces all markers in one go, so a percent sign in a path is not taken for another marker.
    const QByteArray table = QStringLiteral("29 1 7:0 / / rw - ext4 %1 rw\n"
                                            "40 29 7:1 / /media/u/Stick rw - vfat %2 rw\n"
                                            "41 29 7:1 /music /srv/music rw - vfat %3 rw\n"
                                            "42 29 1:3 / /mnt/null rw - ext4 /dev/null rw\n"
                                            "43 29 0:1 / /mnt/gone rw - ext4 /dev/velmora-no-such-node rw\n"
                                            "44 29 0:2 / /run rw - tmpfs tmpfs rw\n"
                                            "45 29 0:3 / /mnt/nas rw - nfs4 nas.local:/export rw\n")
                                 .arg(first, second, mapper)
                                 .toUtf8();
    QVERIFY(writeFileMakingFolders(dir.filePath(QStringLiteral("mountinfo")), table));
    // Has to come before mounts(), and after the records, links and table have been written.
    platform::setMountSources(dir.filePath(QStringLiteral("mountinfo")), udev, byUuid);

    const QList<platform::Mount> found = platform::mounts();
    QStringList got;
    for (const platform::Mount &m : found)
        got << m.mountPoint + QLatin1Char('|') + m.root + QLatin1Char('|') + m.uuid;
    // The second and third mounts share a UUID because the mapper link leads to the second device.
    // A mount without a UUID stays in the list with an empty one. The extra parentheses keep the
    // commas in the braces from splitting the macro's arguments.
    QCOMPARE(got, (QStringList{"||udev-uuid-1", "/media/u/Stick||5A3B-77C1", "/srv/music|/music|5A3B-77C1",
                               "/mnt/null||char-uuid", "/mnt/gone||", "/run||", "/mnt/nas||"}));
}

void TestMounts::withoutAMountTable()
{
    QTemporaryDir dir;
    // The temporary folder is new and empty, so none of the three paths exists. A missing table
    // has to give an empty list.
    platform::setMountSources(dir.filePath(QStringLiteral("missing")), dir.filePath(QStringLiteral("udev")),
                              dir.filePath(QStringLiteral("by-uuid")));
    QVERIFY(platform::mounts().isEmpty());
}

void TestMounts::ofThisMachine()
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    // Skipped where the table cannot be read, since there would be nothing to compare with.
    if (!table.open(QIODevice::ReadOnly))
        QSKIP("no /proc/self/mountinfo here");
    const QList<platform::MountTableLine> lines = platform::parseMountTable(table.readAll());
    // Reads the real table a second time, through the default sources that cleanup() has put back.
    // Each parsed line has to give one mount, so the two counts must match.
    const QList<platform::Mount> found = platform::mounts();
    // The machine's table may change in between; on a quiet machine it does not.
    QCOMPARE(found.size(), lines.size());
    bool root = false;
    for (const platform::Mount &m : found) {
        QVERIFY2(m.mountPoint != QLatin1String("/proc"), "proc is a pseudo file system");
        // The root is stored as an empty string, so not even it may end in a slash.
        QVERIFY2(!m.mountPoint.endsWith(QLatin1Char('/')), qPrintable(m.mountPoint));
        root = root || m.mountPoint.isEmpty();
    }
    // Fails if the root's line was dropped, for example because its file system type was taken for
    // a pseudo one.
    QVERIFY(root);
}

VELMORA_TEST_MAIN(TestMounts)
#include "tst_mounts.moc"
