#include "library/drivewatch.h"
#include "testmain.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

using namespace velmora;

class TestDriveWatch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void goneAndBack();
    void noFoldersNoTest();
};

void TestDriveWatch::goneAndBack()
{
    QTemporaryDir dir;
    const QString a = dir.path() + "/A";
    const QString b = dir.path() + "/B";
    const QString empty = dir.path() + "/mountpoint";
    for (const QString &f : {a, b})
        QVERIFY(QDir().mkpath(f + "/album"));
    QVERIFY(QDir().mkpath(empty));
    QStringList folders{a, b, empty, "   "};
    DriveWatch watch([&folders]() { return folders; });
    QSignalSpy changed(&watch, &DriveWatch::drivesChanged);
    QSignalSpy back(&watch, &DriveWatch::folderBack);
    // The first test only notes what is missing (the empty mount point) and says nothing.
    QTest::qWait(200);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(back.size(), 0);

    QVERIFY(QDir(a).removeRecursively());
    QVERIFY(QDir(b).removeRecursively());
    watch.check();
    watch.check(); // asked while the first runs: exactly one more
    QTRY_COMPARE(changed.size(), 2);
    QCOMPARE(back.size(), 0);

    QVERIFY(QDir().mkpath(a + "/album"));
    QVERIFY(QDir().mkpath(b + "/album"));
    QVERIFY(QDir().mkpath(empty + "/now-mounted"));
    watch.check();
    QTRY_COMPARE(changed.size(), 3);
    QCOMPARE(back.size(), 1);

    // A folder gone from the list while missing is not reported as back.
    QVERIFY(QDir(b).removeRecursively());
    watch.check();
    QTRY_COMPARE(changed.size(), 4);
    folders.removeAll(b);
    watch.check();
    QTRY_COMPARE(changed.size(), 5);
    QCOMPARE(back.size(), 1);
}

void TestDriveWatch::noFoldersNoTest()
{
    DriveWatch watch([]() { return QStringList(); });
    QSignalSpy changed(&watch, &DriveWatch::drivesChanged);
    watch.check();
    QTest::qWait(100);
    QCOMPARE(changed.size(), 0);
}

VELMORA_TEST_MAIN(TestDriveWatch)
#include "tst_drivewatch.moc"
