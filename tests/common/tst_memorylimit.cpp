// The process's memory budget from physical memory and the cgroups it lives in.
#include "common/platform.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <unistd.h>

class TestMemoryLimit : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void budget_data();
    void budget();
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
    QTest::newRow("nothing known: 2 GiB") << "" << QStringList{} << qint64(0) << 2 * gib;
    QTest::newRow("v2 limit on the process's own cgroup")
        << "0::/user.slice/app.scope\n" << QStringList{"user.slice/app.scope/memory.max=4294967296"} << 16 * gib
        << 4 * gib;
    QTest::newRow("v2: the smallest of the parents")
        << "0::/a/b/c\n"
        << QStringList{"a/b/c/memory.max=max", "a/b/memory.max=3221225472", "a/memory.max=8589934592"} << 16 * gib
        << 3 * gib;
    QTest::newRow("v2 at the root") << "0::/\n" << QStringList{"memory.max=1073741824"} << 16 * gib << gib;
    QTest::newRow("v2 limit above physical memory") << "0::/a\n" << QStringList{"a/memory.max=68719476736"} << 16 * gib
                                                    << 16 * gib;
    QTest::newRow("v2 limit when physical is unknown") << "0::/a\n" << QStringList{"a/memory.max=536870912"}
                                                       << qint64(0) << qint64(536870912);
    QTest::newRow("v1 limit") << "4:memory:/x\n" << QStringList{"memory/memory.limit_in_bytes=2147483648"} << 16 * gib
                              << 2 * gib;
    QTest::newRow("v1 unlimited") << "4:memory:/x\n"
                                  << QStringList{"memory/memory.limit_in_bytes=9223372036854771712"} << 16 * gib
                                  << 16 * gib;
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
    const auto write = [](const QString &path, const QByteArray &contents) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(contents) == contents.size();
    };
    QVERIFY(write(self, cgroup.toUtf8()));
    for (const QString &file : files) {
        const qsizetype eq = file.indexOf(QLatin1Char('='));
        QVERIFY(write(root + QLatin1Char('/') + file.left(eq), file.mid(eq + 1).toUtf8() + '\n'));
    }
    QCOMPARE(velmora::platform::memoryLimitFrom(self, root, physical), budget);
}

void TestMemoryLimit::ofThisProcess()
{
    // Whatever the machine, a budget is answered and no larger than physical memory.
    const qint64 budget = velmora::platform::memoryLimit();
    QVERIFY(budget > 0);
    const qint64 physical = qint64(sysconf(_SC_PHYS_PAGES)) * qint64(sysconf(_SC_PAGESIZE));
    QVERIFY(budget <= physical);
}

VELMORA_TEST_MAIN(TestMemoryLimit)
#include "tst_memorylimit.moc"
