// The per-step I/O report: silent in the standard build, and its totals and lines when measuring.
#include "logcollector.h"
#include "records/ioprobe.h"
#include "testmain.h"

#include <QtCore/QFile>

using namespace velmora::mb;
using velmora::test::LogCollector;

class TestIoProbe : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void switchAsBuilt();
    void report();
    void emptyReport();
    void readBytes_data();
    void readBytes();
};

void TestIoProbe::switchAsBuilt()
{
    LogCollector log;
    {
        IoStep whole("identify (όλο)");
        IoStep inner("κανόνας: disc id");
        ioCount("probes that hit the limit");
    }
    printIoReport();
    if (ioProbeOn()) {
        QCOMPARE(log.count(QStringLiteral("[io] ανά βήμα")), 1);
        QCOMPARE(log.count(QStringLiteral("identify (όλο)")), 1);
        QCOMPARE(log.count(QStringLiteral("probes that hit the limit")), 1);
    } else {
        QCOMPARE(log.count(QStringLiteral("[io]")), 0);
        // Nothing was gathered for a later report either.
        QCOMPARE(ioreport::takeReport().size(), 1);
    }
}

void TestIoProbe::report()
{
    ioreport::takeReport();
    for (int i = 0; i < 100; ++i)
        ioreport::add("identify (όλο)", 1048576 / 2, 20000000);
    ioreport::add("μήκη", 3 * 1048576, 1500000000);
    ioreport::add("a step whose label is longer than the column", 0, 100000000);
    ioreport::count("probes that hit the limit");
    ioreport::count("probes that hit the limit");
    const QStringList lines = ioreport::takeReport();
    const QStringList expected{
        QStringLiteral("[io] ανά βήμα: χρόνος (μαζί με όσα κλείνει), τι διαβάστηκε από τον δίσκο, πόσες φορές:"),
        QStringLiteral("[io]   identify (όλο)                     2.0 s     50.0 MB σε 100 κλήσεις"),
        QStringLiteral("[io]   μήκη                               1.5 s      3.0 MB σε 1 κλήσεις"),
        QStringLiteral("[io]   a step whose label is longer than the column       0.1 s      0.0 MB σε 1 κλήσεις"),
        QStringLiteral("[io]   probes that hit the limit          0.0 s      0.0 MB σε 2 κλήσεις"),
    };
    QCOMPARE(lines, expected);
}

void TestIoProbe::emptyReport()
{
    ioreport::add("κουτιά", 0, 1);
    QCOMPARE(ioreport::takeReport().size(), 2);
    QCOMPARE(ioreport::takeReport().size(), 1);
}

void TestIoProbe::readBytes_data()
{
    QTest::addColumn<QByteArray>("io");
    QTest::addColumn<qint64>("bytes");
    QTest::newRow("kernel layout") << QByteArray("rchar: 123\nwchar: 9\nsyscr: 1\nsyscw: 1\nread_bytes: 40960\n"
                                                 "write_bytes: 0\ncancelled_write_bytes: 0\n")
                                   << qint64(40960);
    QTest::newRow("no such line") << QByteArray("rchar: 123\n") << qint64(0);
    QTest::newRow("not a number") << QByteArray("read_bytes: lots\n") << qint64(0);
    QTest::newRow("nothing") << QByteArray() << qint64(0);
}

void TestIoProbe::readBytes()
{
    QFETCH(QByteArray, io);
    QFETCH(qint64, bytes);
    QCOMPARE(ioreport::readBytesIn(io), bytes);
    // The running process's own count reads as a number when the kernel keeps it.
    if (QFile::exists(QStringLiteral("/proc/self/io")))
        QVERIFY(readBytesSoFar() >= 0);
}

VELMORA_TEST_MAIN(TestIoProbe)
#include "tst_ioprobe.moc"
