// Device reservation over a session bus of the test's own, and naming the holder of a busy card.
#include "alsafixture.h"
#include "audio/alsasink.h"
#include "testmain.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>

using namespace velmora;
using velmora::test::AlsaFixture;
using velmora::test::FakeCard;
using velmora::test::FakeCards;
using velmora::test::SessionBus;

namespace {

std::shared_ptr<FakeCards> cardsWithPch()
{
    FakeCard pch;
    pch.index = 4;
    pch.id = QStringLiteral("PCH");
    pch.pcms = QList<AlsaPcmEntry>{};
    return std::make_shared<FakeCards>(QList<FakeCard>{pch});
}

OutputFormat pcm16()
{
    OutputFormat f;
    f.rate = 44100;
    f.bits = 16;
    return f;
}

const QString kAudio1 = QStringLiteral("org.freedesktop.ReserveDevice1.Audio1");

} // namespace

class TestAlsaSinkReserve : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cardIndexOf_data();
    void cardIndexOf();
    void busyHolder_data();
    void busyHolder();
    void reserveAndRelease();
    void reservationFollowsThePlay();

private:
    bool startBus();
    std::unique_ptr<SessionBus> m_bus;
};

void TestAlsaSinkReserve::initTestCase()
{
    // libdbus reads the session bus address once per process, so the bus starts before any use.
    QVERIFY2(startBus(), "dbus-daemon --session must start for this test");
}

void TestAlsaSinkReserve::cardIndexOf_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("card");
    QTest::addColumn<int>("device");
    QTest::newRow("default") << "default" << -1 << 0;
    QTest::newRow("a plug name") << "plughw:1,0" << -1 << 0;
    QTest::newRow("numbers") << "hw:1,3" << 1 << 3;
    QTest::newRow("card id") << "hw:CARD=PCH,DEV=2" << 4 << 2;
    QTest::newRow("card without device") << "hw:2" << 2 << 0;
    QTest::newRow("device that is not a number") << "hw:1,x" << 1 << 0;
    QTest::newRow("card that is not a number") << "hw:x,0" << -1 << 0;
}

void TestAlsaSinkReserve::cardIndexOf()
{
    QFETCH(QString, name);
    QFETCH(int, card);
    QFETCH(int, device);
    AlsaSink sink(AlsaSink::Platform{QString(), cardsWithPch()});
    int gotDevice = -7;
    QCOMPARE(sink.cardIndexOf(name, &gotDevice), card);
    if (card >= 0)
        QCOMPARE(gotDevice, device);
    QVERIFY(sink.cardIndexOf(QStringLiteral("hw:CARD=Gone,DEV=0")) < 0);
}

void TestAlsaSinkReserve::busyHolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("statusPath"); // "card,device" whose status file is written
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("comm");    // of pid 4242; empty: no comm file
    QTest::addColumn<QString>("holder");

    const QByteArray running = "state: RUNNING\nowner_pid   : 4242\ntrigger_time: 5.1\n";
    QTest::newRow("a sound server") << "hw:1,3" << "1,3" << running << QByteArray("pipewire\n")
                                    << "sound-server";
    QTest::newRow("jack is a sound server too") << "hw:1,3" << "1,3" << running
                                                << QByteArray("jackdbus") << "sound-server";
    QTest::newRow("another player by name") << "hw:1,3" << "1,3" << running
                                            << QByteArray("mpv\n") << "mpv";
    QTest::newRow("a card named by id") << "hw:CARD=PCH,DEV=2" << "4,2" << running
                                        << QByteArray("pulseaudio\n") << "sound-server";
    QTest::newRow("the last owner line wins")
        << "hw:1,3" << "1,3" << QByteArray("owner_pid: 1\nowner_pid: 4242\n")
        << QByteArray("vlc\n") << "vlc";
    QTest::newRow("closed device") << "hw:1,3" << "1,3" << QByteArray("closed\n")
                                   << QByteArray("pipewire\n") << "";
    QTest::newRow("another device's status") << "hw:1,3" << "1,0" << running
                                             << QByteArray("pipewire\n") << "";
    QTest::newRow("holder gone") << "hw:1,3" << "1,3" << running << QByteArray() << "";
    QTest::newRow("owner that is not a number") << "hw:1,3" << "1,3"
                                                << QByteArray("owner_pid: abc\n")
                                                << QByteArray("pipewire\n") << "";
    QTest::newRow("not a hw name") << "default" << "0,0" << running << QByteArray("pipewire\n")
                                   << "";
}

void TestAlsaSinkReserve::busyHolder()
{
    QFETCH(QString, name);
    QFETCH(QString, statusPath);
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, comm);
    QFETCH(QString, holder);
    AlsaFixture fx;
    const QStringList cd = statusPath.split(QLatin1Char(','));
    fx.makeStatus(cd[0].toInt(), cd[1].toInt(), status);
    if (!comm.isEmpty())
        fx.makeComm(4242, comm);
    AlsaSink sink(AlsaSink::Platform{fx.path(), cardsWithPch()});
    QCOMPARE(sink.busyHolderOf(name), holder);

    // This program holding the card itself names nobody.
    const qint64 self = QCoreApplication::applicationPid();
    fx.makeStatus(cd[0].toInt(), cd[1].toInt(), "owner_pid: " + QByteArray::number(self) + "\n");
    fx.makeComm(self, "velmora\n");
    QCOMPARE(sink.busyHolderOf(name), QString());
}

bool TestAlsaSinkReserve::startBus()
{
    if (!m_bus) {
        m_bus = std::make_unique<SessionBus>();
        if (!m_bus->isRunning())
            qWarning().noquote() << m_bus->error();
    }
    return m_bus->isRunning();
}

void TestAlsaSinkReserve::reserveAndRelease()
{
    QVERIFY2(startBus(), "dbus-daemon --session must start for this test");
    QDBusConnection observer =
        QDBusConnection::connectToBus(m_bus->address(), QStringLiteral("observer"));
    QVERIFY(observer.isConnected());
    QDBusConnectionInterface *bus = observer.interface();

    AlsaSink sink;
    QVERIFY(sink.reserveDevice(QStringLiteral("hw:1,3")));
    QCOMPARE(sink.reservedName(), kAudio1);
    QCOMPARE(sink.reserveConnection(), QStringLiteral("velmora-reserve-1"));
    QVERIFY(bus->isServiceRegistered(kAudio1));
    const QString firstOwner = bus->serviceOwner(kAudio1);

    // Asking again gives the first reservation back and asks over a new connection.
    QVERIFY(sink.reserveDevice(QStringLiteral("hw:1,0")));
    const QString secondOwner = bus->serviceOwner(kAudio1);
    QVERIFY(!secondOwner.isEmpty());
    QVERIFY(secondOwner != firstOwner);

    sink.releaseDevice();
    QVERIFY(!bus->isServiceRegistered(kAudio1));
    QVERIFY(sink.reservedName().isEmpty());
    QVERIFY(!QDBusConnection(QStringLiteral("velmora-reserve-1")).isConnected());

    // A holder that lets the card go is replaced; one that does not keeps it.
    QDBusConnection other = QDBusConnection::connectToBus(m_bus->address(), QStringLiteral("other"));
    QVERIFY(other.isConnected());
    QCOMPARE(other.interface()->registerService(kAudio1, QDBusConnectionInterface::DontQueueService,
                                                QDBusConnectionInterface::AllowReplacement)
                 .value(),
             QDBusConnectionInterface::ServiceRegistered);
    QVERIFY(sink.reserveDevice(QStringLiteral("hw:1,0")));
    QVERIFY(bus->serviceOwner(kAudio1) != other.baseService());
    sink.releaseDevice();

    QCOMPARE(other.interface()->registerService(kAudio1, QDBusConnectionInterface::DontQueueService,
                                                QDBusConnectionInterface::DontAllowReplacement)
                 .value(),
             QDBusConnectionInterface::ServiceRegistered);
    QVERIFY(!sink.reserveDevice(QStringLiteral("hw:1,0")));
    QVERIFY(sink.reservedName().isEmpty());
    QVERIFY(!QDBusConnection(QStringLiteral("velmora-reserve-1")).isConnected());
    QCOMPARE(bus->serviceOwner(kAudio1).value(), other.baseService());
    other.interface()->unregisterService(kAudio1);
    QDBusConnection::disconnectFromBus(QStringLiteral("other"));
    QDBusConnection::disconnectFromBus(QStringLiteral("observer"));
}

void TestAlsaSinkReserve::reservationFollowsThePlay()
{
    QVERIFY2(startBus(), "dbus-daemon --session must start for this test");
    AlsaFixture fx;
    fx.defineCard(QStringLiteral("velmora_card1_dev0"));
    fx.defineCard(QStringLiteral("velmora_card2_dev0"), QStringLiteral("rates \"96000\""));
    fx.defineCard(QStringLiteral("velmora_card3_dev0"), QStringLiteral("busy 1"));
    fx.defineCard(QStringLiteral("default"));
    QVERIFY(fx.install());
    QDBusConnection observer =
        QDBusConnection::connectToBus(m_bus->address(), QStringLiteral("observer2"));
    QDBusConnectionInterface *bus = observer.interface();
    const auto held = [bus](int card) {
        return bus->isServiceRegistered(
                      QStringLiteral("org.freedesktop.ReserveDevice1.Audio%1").arg(card))
            .value();
    };

    AlsaSink sink;
    QCOMPARE(sink.open(QStringLiteral("hw:1,0"), pcm16(), false), OpenResult::BitPerfect);
    QVERIFY(held(1));
    sink.drop();
    sink.reportXruns();
    QVERIFY(!held(1));

    // Held through the plug layer, given back when only bit-perfect was allowed.
    QCOMPARE(sink.open(QStringLiteral("hw:2,0"), pcm16(), false), OpenResult::Resampled);
    QVERIFY(held(2));
    QCOMPARE(sink.open(QStringLiteral("hw:2,0"), pcm16(), true), OpenResult::Failed);
    QVERIFY(!held(2));
    QVERIFY(!QDBusConnection(QStringLiteral("velmora-reserve-2")).isConnected());

    // A busy card: nothing stays behind on the bus.
    QCOMPARE(sink.open(QStringLiteral("hw:3,0"), pcm16(), false), OpenResult::Failed);
    QVERIFY(sink.deviceBusy());
    sink.reportXruns();
    QVERIFY(!held(3));
    QVERIFY(!QDBusConnection(QStringLiteral("velmora-reserve-3")).isConnected());

    // The shared mixer needs no reservation.
    QCOMPARE(sink.open(QStringLiteral("default"), pcm16(), false), OpenResult::Shared);
    QVERIFY(sink.reservedName().isEmpty());
    sink.reportXruns();
    QDBusConnection::disconnectFromBus(QStringLiteral("observer2"));
}

VELMORA_TEST_MAIN(TestAlsaSinkReserve)
#include "tst_alsasink_reserve.moc"
