// The desktop's folder chooser through the portal, on a session bus of the test's own with a
// stand-in portal: a chosen folder, a cancelled chooser, a portal whose call fails, and no portal.
#include "app/startup/folderportal.h"
#include "testmain.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

using velmora::FolderPortal;

namespace {
// The stand-in portal's process, ended with the case.
struct PortalProcess
{
    QProcess process;
    ~PortalProcess()
    {
        process.kill();
        process.waitForFinished();
    }
};
} // namespace

class TestFolderPortal : public QObject
{
    Q_OBJECT

private:
    QProcess bus;
    QTemporaryDir dir;

    // The stand-in portal, answering in the given way; null when it did not come up.
    std::unique_ptr<PortalProcess> portal(const QStringList &arguments)
    {
        auto p = std::make_unique<PortalProcess>();
        p->process.start(QStringLiteral("/usr/bin/python3"),
                         QStringList{QStringLiteral(VELMORA_TEST_SCRIPTS "/fakeportal.py")} + arguments);
        if (!p->process.waitForReadyRead(10000) || !p->process.readLine().startsWith("ready"))
            return nullptr;
        return p;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                  QStringLiteral("--print-address")});
        QVERIFY(bus.waitForReadyRead(10000));
        const QByteArray address = bus.readLine().trimmed();
        QVERIFY(!address.isEmpty());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    }

    void cleanupTestCase()
    {
        bus.kill();
        bus.waitForFinished();
    }

    // Without a portal the answer is at once, and nothing follows.
    void noPortalAnswersFalse()
    {
        FolderPortal p;
        QSignalSpy unavailable(&p, &FolderPortal::unavailable);
        QVERIFY(!p.ask(QStringLiteral("Where is your music?"), nullptr));
        QTest::qWait(200);
        QCOMPARE(unavailable.size(), 0);
    }

    void chosenFolderArrives()
    {
        auto service = portal({QStringLiteral("pick"), dir.path()});
        QVERIFY(service);
        FolderPortal p;
        QSignalSpy picked(&p, &FolderPortal::picked);
        QVERIFY(p.ask(QStringLiteral("Where is your music?"), nullptr));
        QVERIFY(picked.wait(5000));
        QCOMPARE(picked.at(0).at(0).toString(), dir.path());
    }

    void cancelledChooserGivesNothing()
    {
        auto service = portal({QStringLiteral("cancel")});
        QVERIFY(service);
        FolderPortal p;
        QSignalSpy picked(&p, &FolderPortal::picked);
        QSignalSpy cancelled(&p, &FolderPortal::cancelled);
        QVERIFY(p.ask(QStringLiteral("Where is your music?"), nullptr));
        QVERIFY(cancelled.wait(5000));
        QCOMPARE(picked.size(), 0);
    }

    // The portal took the request and its call failed: the window is told, to try its own dialog.
    void failingCallIsUnavailable()
    {
        auto service = portal({QStringLiteral("fail")});
        QVERIFY(service);
        FolderPortal p;
        QSignalSpy unavailable(&p, &FolderPortal::unavailable);
        QVERIFY(p.ask(QStringLiteral("Where is your music?"), nullptr));
        QVERIFY(unavailable.wait(5000));
    }
};

VELMORA_TEST_MAIN(TestFolderPortal)
#include "tst_folderportal.moc"
