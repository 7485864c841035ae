#include "library/places/drivewatch.h"
#include "testmain.h"

#include <QtCore/QSemaphore>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtTest/QSignalSpy>

#include <atomic>
#include <memory>
#include <thread>

using namespace velmora;

class TestDriveWatch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void goneAndBack();
    void noFoldersNoTest();
    void folderListIsAskedOffTheWindowThread();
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

void TestDriveWatch::folderListIsAskedOffTheWindowThread()
{
    // The folder list stands still, as behind a lock held by a thread stuck on a hung network
    // mount: the window's thread must go on meanwhile.
    QTemporaryDir dir;
    const QString gone = dir.path() + "/unplugged";
    QSemaphore entered;
    QSemaphore release;
    std::atomic<QThread *> askedOn{nullptr};
    std::atomic<int> asked{0};
    auto held = std::make_unique<DriveWatch>([&]() {
        askedOn = QThread::currentThread();
        ++asked;
        entered.release();
        // Bounded, so a watch that asks on the calling thread fails here instead of hanging.
        (void)release.tryAcquire(1, 10000);
        return QStringList{gone};
    });
    QSignalSpy changed(held.get(), &DriveWatch::drivesChanged);
    QVERIFY(entered.tryAcquire(1, 20000));
    QVERIFY(askedOn.load() != QThread::currentThread());
    // The window's thread still turns its events, and a trigger meanwhile only asks for one more.
    bool timerRan = false;
    QTimer::singleShot(0, this, [&timerRan] { timerRan = true; });
    QTRY_VERIFY(timerRan);
    held->check();
    QCOMPARE(asked.load(), 1);
    QCOMPARE(changed.size(), 0);

    release.release();
    // The test asked for while the first was held, once the first's answer came through the event loop.
    QTRY_COMPARE_WITH_TIMEOUT(asked.load(), 2, 20000);
    QVERIFY(entered.tryAcquire(1, 20000));
    release.release();
    QTRY_COMPARE(changed.size(), 1);

    // Gone while the list is held: the function is waited for, and its answer is dropped.
    held->check();
    QVERIFY(entered.tryAcquire(1, 20000));
    QCOMPARE(asked.load(), 3);
    std::thread unblock([&release] {
        QThread::msleep(50);
        release.release();
    });
    held.reset();
    unblock.join();
    QTest::qWait(50);
    QCOMPARE(changed.size(), 1);
}

VELMORA_TEST_MAIN(TestDriveWatch)
#include "tst_drivewatch.moc"
