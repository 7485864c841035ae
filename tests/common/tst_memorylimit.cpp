// The process's memory budget from physical memory and the cgroups it lives in.
#include "common/platform.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <unistd.h>

// Checks how a memory budget in bytes comes out of the physical memory and the limits set on the
// process's cgroups. The same rules are tried at three levels: budget() writes files into a
// temporary folder for memoryLimitFrom() to read, fromTexts() hands the contents over in memory,
// and limitFiles() looks only at which files are to be read, and in what order. Each _data method
// fills the table from which QtTest runs its namesake row by row, so the column names and types
// have to match the QFETCH lines. ofThisProcess() asks for the real budget and checks only its
// bounds.
class TestMemoryLimit : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void budget_data();
    void budget();
    void limitFiles_data();
    void limitFiles();
    void fromTexts_data();
    void fromTexts();
    void ofThisProcess();
};

void TestMemoryLimit::budget_data()
{
    QTest::addColumn<QString>("cgroup");   // contents of /proc/self/cgroup
    QTest::addColumn<QStringList>("files"); // "relative/path=contents" under the cgroup mount
    QTest::addColumn<qint64>("physical");
    QTest::addColumn<qint64>("budget");
    const qint64 gib = 1073741824LL;
    QTest::newRow("no limits: physical memory") << "0::/user.slice/app.scope\n" << QStringList{} << 16 * gib << 16 * gib;
    // A physical size of 0 means unknown. With no limit file either, the answer is the fixed
    // fallback of 2 GiB, never 0.
    QTest::newRow("nothing known: 2 GiB") << "" << QStringList{} << qint64(0) << 2 * gib;
    QTest::newRow("v2 limit on the process's own cgroup")
        << "0::/user.slice/app.scope\n" << QStringList{"user.slice/app.scope/memory.max=4294967296"} << 16 * gib
        << 4 * gib;
    // The own group says max, its parent 3 GiB and the top one 8 GiB. The answer sits in the
    // middle, so a walk that looked only at the first or the last group would fail here.
    QTest::newRow("v2: the smallest of the parents")
        << "0::/a/b/c\n"
        << QStringList{"a/b/c/memory.max=max", "a/b/memory.max=3221225472", "a/memory.max=8589934592"} << 16 * gib
        << 3 * gib;
    QTest::newRow("v2 at the root") << "0::/\n" << QStringList{"memory.max=1073741824"} << 16 * gib << gib;
    // 68719476736 is 64 GiB. The budget is the smaller of limit and physical memory, so 16 GiB
    // stands.
    QTest::newRow("v2 limit above physical memory") << "0::/a\n" << QStringList{"a/memory.max=68719476736"} << 16 * gib
                                                    << 16 * gib;
    // 512 MiB is below the 2 GiB fallback and still wins: the fallback replaces a missing answer
    // and is no lower bound.
    QTest::newRow("v2 limit when physical is unknown") << "0::/a\n" << QStringList{"a/memory.max=536870912"}
                                                       << qint64(0) << qint64(536870912);
    // The limit is read from the memory folder itself, although the process's group is /x.
    QTest::newRow("v1 limit") << "4:memory:/x\n" << QStringList{"memory/memory.limit_in_bytes=2147483648"} << 16 * gib
                              << 2 * gib;
    // The number is 2^63 - 4096, far above any real memory. It has to be taken as no limit.
    QTest::newRow("v1 unlimited") << "4:memory:/x\n"
                                  << QStringList{"memory/memory.limit_in_bytes=9223372036854771712"} << 16 * gib
                                  << 16 * gib;
    // A zero taken at its word would leave a budget of nothing, so it is passed over like
    // unreadable text.
    QTest::newRow("junk and zero are no limits")
        << "0::/a/b\n" << QStringList{"a/b/memory.max=lots", "a/memory.max=0"} << 16 * gib << 16 * gib;
}

void TestMemoryLimit::budget()
{
    QFETCH(QString, cgroup);
    QFETCH(QStringList, files);
    QFETCH(qint64, physical);
    QFETCH(qint64, budget);
    QTemporaryDir dir;
    const QString self = dir.filePath(QStringLiteral("cgroup"));
    const QString root = dir.filePath(QStringLiteral("sys-fs-cgroup"));
    // The parent folders come first because QFile creates a file but not the folders above it. The
    // file is closed when the lambda returns, so the contents are on hand before memoryLimitFrom()
    // reads them.
    const auto write = [](const QString &path, const QByteArray &contents) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(contents) == contents.size();
    };
    QVERIFY(write(self, cgroup.toUtf8()));
    for (const QString &file : files) {
        // Cuts at the first equals sign: "a/memory.max=0" gives the path "a/memory.max" and the
        // contents "0", to which the next line adds a line feed.
        const qsizetype eq = file.indexOf(QLatin1Char('='));
        QVERIFY(write(root + QLatin1Char('/') + file.left(eq), file.mid(eq + 1).toUtf8() + '\n'));
    }
    QCOMPARE(velmora::platform::memoryLimitFrom(self, root, physical), budget);
}

void TestMemoryLimit::limitFiles_data()
{
    QTest::addColumn<QByteArray>("cgroup");
    QTest::addColumn<QStringList>("files");
    // Expected last in each row, whatever the cgroup text says, even when that text is empty.
    const QString v1 = QStringLiteral("/memory/memory.limit_in_bytes");
    // The walk goes upwards, dropping one part of the group at a time. Three parts give three
    // files, innermost first, and "/memory.max" is not among them. The lists are compared in
    // order.
    QTest::newRow("v2: the own group and each enclosing one, the top left out")
        << QByteArray("0::/user.slice/user-1000.slice/session-2.scope\n")
        << QStringList{"/user.slice/user-1000.slice/session-2.scope/memory.max", "/user.slice/user-1000.slice/memory.max",
                       "/user.slice/memory.max", v1};
    // Only when the group is "/" itself does the top's file appear, since there is nothing below
    // it to ask.
    QTest::newRow("v2 in a cgroup namespace: its own group is the top")
        << QByteArray("0::/\n") << QStringList{"/memory.max", v1};
    QTest::newRow("blanks around the group trimmed") << QByteArray("0:: /a/b \n")
                                                     << QStringList{"/a/b/memory.max", "/a/memory.max", v1};
    QTest::newRow("v1 lines name no v2 file")
        << QByteArray("12:memory:/user.slice\n4:cpu:/x\n") << QStringList{v1};
    QTest::newRow("a hybrid machine: v2 line among v1 ones")
        << QByteArray("4:memory:/x\n1:name=systemd:/a\n0::/a\n") << QStringList{"/a/memory.max", v1};
    // An empty group is not the same as "/": it names no v2 file at all, where "0::/" names
    // "/memory.max".
    QTest::newRow("an empty v2 group") << QByteArray("0::\n") << QStringList{v1};
    QTest::newRow("nothing") << QByteArray() << QStringList{v1};
}

void TestMemoryLimit::limitFiles()
{
    QFETCH(QByteArray, cgroup);
    QFETCH(QStringList, files);
    QCOMPARE(velmora::platform::memoryLimitFiles(cgroup), files);
}

void TestMemoryLimit::fromTexts_data()
{
    using Files = QHash<QString, QByteArray>;
    QTest::addColumn<qint64>("physical");
    QTest::addColumn<QByteArray>("cgroup");
    QTest::addColumn<Files>("files");
    QTest::addColumn<qint64>("budget");
    const qint64 gib = 1073741824LL;
    // 2^62 - 1, which is 4611686018427387903, the largest number still taken as a limit.
    const qint64 top = (qint64(1) << 62) - 1;
    // The hash stands for the disk: keys are paths as memoryLimitFiles() returns them, values the
    // files' contents. A path without an entry is a file that could not be read.
    QTest::newRow("16 GiB, 4 GiB on an enclosing group")
        << 16 * gib << QByteArray("0::/user.slice/app.scope\n")
        << Files{{"/user.slice/app.scope/memory.max", "max\n"}, {"/user.slice/memory.max", "4294967296\n"}} << 4 * gib;
    QTest::newRow("max everywhere: the physical memory")
        << 16 * gib << QByteArray("0::/a/b\n") << Files{{"/a/b/memory.max", "max\n"}, {"/a/memory.max", "max\n"}}
        << 16 * gib;
    // The top's 1 GiB is there but must not count, because the list for "/a" holds only
    // "/a/memory.max" and the v1 file.
    QTest::newRow("the top's file is not read for a group below it")
        << 16 * gib << QByteArray("0::/a\n") << Files{{"/memory.max", "1073741824\n"}} << 16 * gib;
    QTest::newRow("v1 without a limit, physical memory unknown: 2 GiB")
        << qint64(0) << QByteArray("4:memory:/\n") << Files{{"/memory/memory.limit_in_bytes", "9223372036854771712\n"}}
        << 2 * gib;
    QTest::newRow("2^62 - 1 counts") << qint64(0) << QByteArray() << Files{{"/memory/memory.limit_in_bytes", QByteArray::number(top)}}
                                     << top;
    // One more than the row before. Physical memory is unknown in both, so a value that counts
    // shows up as the budget itself, and one that does not shows up as 2 GiB.
    QTest::newRow("2^62 does not") << qint64(0) << QByteArray()
                                   << Files{{"/memory/memory.limit_in_bytes", QByteArray::number(top + 1)}} << 2 * gib;
    QTest::newRow("blanks around a value") << 16 * gib << QByteArray("0::/a\n") << Files{{"/a/memory.max", "  536870912 \n"}}
                                           << qint64(536870912);
    // "12 34" is the subtle one: a parser that stopped at the blank would answer a budget of 12
    // bytes. The whole trimmed text has to be one positive number.
    QTest::newRow("negative, zero, junk and a second number do not count")
        << 16 * gib << QByteArray("0::/a/b/c/d\n")
        << Files{{"/a/b/c/d/memory.max", "-5\n"}, {"/a/b/c/memory.max", "0\n"}, {"/a/b/memory.max", "12 34\n"},
                 {"/a/memory.max", "lots"}}
        << 16 * gib;
    QTest::newRow("v1 and v2 both: the smaller")
        << 16 * gib << QByteArray("0::/a\n")
        << Files{{"/a/memory.max", "8589934592"}, {"/memory/memory.limit_in_bytes", "6442450944"}} << 6 * gib;
    QTest::newRow("a limit above the physical memory") << 16 * gib << QByteArray("0::/a\n")
                                                       << Files{{"/a/memory.max", "68719476736"}} << 16 * gib;
    QTest::newRow("nothing at all: 2 GiB") << qint64(0) << QByteArray() << Files{} << 2 * gib;
    // sysconf() answers -1 when it fails, so a negative size has to be treated like 0.
    QTest::newRow("physical memory given as negative: unknown") << qint64(-1) << QByteArray() << Files{} << 2 * gib;
}

void TestMemoryLimit::fromTexts()
{
    using Files = QHash<QString, QByteArray>;
    QFETCH(qint64, physical);
    QFETCH(QByteArray, cgroup);
    // The alias is needed because the comma in QHash<QString, QByteArray> would split the macro's
    // arguments.
    QFETCH(Files, files);
    QFETCH(qint64, budget);
    QCOMPARE(velmora::platform::memoryLimitOf(physical, cgroup, files), budget);
}

void TestMemoryLimit::ofThisProcess()
{
    // Whatever the machine, a budget is answered and no larger than physical memory.
    const qint64 budget = velmora::platform::memoryLimit();
    QVERIFY(budget > 0);
    // Both factors are widened before the multiplication, so that the product cannot overflow
    // where long has 32 bits.
    const qint64 physical = qint64(sysconf(_SC_PHYS_PAGES)) * qint64(sysconf(_SC_PAGESIZE));
    QVERIFY(budget <= physical);
}

VELMORA_TEST_MAIN(TestMemoryLimit)
#include "tst_memorylimit.moc"
