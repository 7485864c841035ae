// Device reservation with no session bus: on an X display libdbus would start a bus of its own
// (dbus-launch --autolaunch) that stays after the program ends. libdbus reads the bus address once
// per process, so this runs apart from the tests that start a bus.
#include "alsafixture.h"
#include "audio/alsasink.h"
#include "testmain.h"
#include "virtualdisplay.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <memory>

using namespace velmora;
using velmora::test::LogCapture;
using velmora::test::VirtualDisplay;

class TestAlsaSinkNoBus : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void noBusIsStarted();

private:
    std::unique_ptr<VirtualDisplay> m_x;
};

void TestAlsaSinkNoBus::initTestCase()
{
    // No address and no per-user bus socket: libdbus's last resort is to start a bus on the display.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("XDG_RUNTIME_DIR");
    m_x = std::make_unique<VirtualDisplay>();
    QVERIFY2(!m_x->name().isEmpty(), "Xvfb must start for this test");
    qputenv("DISPLAY", m_x->name().toUtf8());
}

void TestAlsaSinkNoBus::cleanupTestCase()
{
    // Whatever a failed run started goes with the test.
    if (m_x)
        test::endBusProcessesStartedHere(m_x->name());
    m_x.reset();
}

void TestAlsaSinkNoBus::noBusIsStarted()
{
    QVERIFY(test::busProcessesStartedHere(m_x->name()).isEmpty());
    LogCapture log;
    AlsaSink sink;
    const bool first = sink.reserveDevice(QStringLiteral("hw:1,0"));
    const bool second = sink.reserveDevice(QStringLiteral("hw:2,0"));
    QVERIFY2(test::busProcessesStartedHere(m_x->name()).isEmpty(), "a session bus was started for the reservation");
    QVERIFY(!first);
    QVERIFY(!second);
    QVERIFY(sink.reservedName().isEmpty());
    QCOMPARE(log.matching(QStringLiteral("[audio] no session bus — cards are used without reserving them")).size(), 1);
    QVERIFY(!QFileInfo::exists(QDir::homePath() + QStringLiteral("/.dbus/session-bus")));
}

VELMORA_TEST_MAIN(TestAlsaSinkNoBus)
#include "tst_alsasink_nobus.moc"
