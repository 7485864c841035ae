// The meeting-point client against the tests' own meeting point on loopback: the signed register,
// doors, punch orders, circuits and their limits, the line checks and the retry schedule.
#include "link/carrierface.h"
#include "link/meetingaddress.h"
#include "link/relaycircuits.h"
#include "link/rendezvousclient.h"

#include "common/constants.h"
#include "remote/identity.h"
#include "remote/identitydevice.h"

#include "logcollector.h"
#include "meetingpointrun.h"
#include "netnspair.h"
#include "phonerun.h"
#include "serverrig.h"
#include "testmain.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <memory>

using namespace velmora;
using velmora::test::LogCollector;
using velmora::test::MeetingPointRun;

namespace {

// A carrier that serves nothing and remembers what it was asked.
class RecordingCarrier : public CarrierFace
{
public:
    quint16 udpPort() const override { return 41000; }
    // Joined without adding brackets, so an IPv6 host 2001:4860::8 with port 9002 is kept as
    // "2001:4860::8:9002", the form the rows of doors_data() expect.
    void observe(const QString &host, quint16 port) override { observations << QStringLiteral("%1:%2").arg(host).arg(port); }
    void observeV6(const QString &host, quint16 port) override { observationsV6 << QStringLiteral("%1:%2").arg(host).arg(port); }
    void punch(const QString &address) override { punches << address; }
    QStringList observations, observationsV6, punches;
};

// A clock the test moves by hand.
struct HandClock
{
    // Starts well above zero and moves only when a test adds to it; the real time a test takes
    // does not count towards a window measured with it.
    qint64 ms = 1000000;
    // The returned function reads ms through this object, so a HandClock has to stay where it is
    // and outlive the client using it. The tests declare it before the client for that reason.
    std::function<qint64()> reader() { return [this] { return ms; }; }
};

// A fresh key pair in its own temporary folder. The folder member must stay above identity, whose
// initialiser already needs the folder's path.
struct Device
{
    QTemporaryDir folder;
    DeviceIdentity identity = loadDeviceIdentity(folder.path());
    RendezvousIdentity forClient() const
    {
        // The key is copied into the signing function, which therefore does not point back into
        // this Device.
        const QByteArray key = identity.privateKey;
        return RendezvousIdentity{identity.publicKey, [key](const QByteArray &m) { return signEd25519(key, m); }};
    }
};

// Holds every connection it accepts, as a TLS port whose peer has not spoken yet.
struct HoldingPort
{
    // Listens on a port the system picks. The accepted sockets are children of the server, so they
    // stay open until a test aborts one or the HoldingPort goes.
    QTcpServer server;
    QList<QTcpSocket *> accepted;
    HoldingPort()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            // Takes all pending connections at one signal, so a burst such as the eight circuits
            // of circuitLimits() is not left waiting in the server's queue.
            while (QTcpSocket *s = server.nextPendingConnection())
                accepted << s;
        });
    }
    quint16 port() const { return server.serverPort(); }
};

// Counts by object name in the whole tree below the client: a circuit counts for as long as a
// descendant carries RelayPipe::liveName. Changing how pipes are named or parented changes what
// the limit tests see.
int liveCircuits(const QObject &client)
{
    return int(client.findChildren<QObject *>(RelayPipe::liveName).size());
}

// Returns the circuit ids in the order the meeting point recorded their attach lines. "RV1 attach
// " is 11 characters, so "RV1 attach next\n" becomes "next\n" after mid(11) and "next" after
// chopped(1). The line must have its line feed: without it the id would lose its last letter.
QStringList attachedIds(MeetingPointRun &point)
{
    QStringList ids;
    for (const QJsonObject &e : point.events(QStringLiteral("attach")))
        ids << e.value(QLatin1String("line")).toString().mid(11).chopped(1);
    return ids;
}

} // namespace

// Each networked test makes its own meeting point, key and client, so no state passes from one to
// the next. Orders given to the meeting point steer what it sends, and its recorded events show
// what the client did. The slots labels, meetingText, addressScope and punchTarget need no
// connection.
class TestRendezvousClient : public QObject
{
    Q_OBJECT

private slots:
    void labels();
    void meetingText_data();
    void meetingText();
    void addressScope_data();
    void addressScope();
    void punchTarget_data();
    void punchTarget();
    void registerSigned();
    void challengeNonce_data();
    void challengeNonce();
    void doors_data();
    void doors();
    void observedAddresses();
    void punchOrders();
    void ordersOnlyOnceRegistered();
    void circuitIds_data();
    void circuitIds();
    void circuitLimits();
    void badFrames();
    void retrySchedule();
    void deadLine_data();
    void deadLine();
    void namedMeetingPoint_data();
    void namedMeetingPoint();
    void phoneLogsInThroughCircuit();
    void publicMeetingPoint();
};

void TestRendezvousClient::labels()
{
    // Every label the device key signs behind: the login's two, the register's and the heartbeat's.
    // One key must never sign two kinds of message alike.
    const QList<QByteArray> all{serverAuthLabel, clientAuthLabel, RendezvousClient::registerLabel,
                                QByteArrayLiteral("quillon-tr-k4")};
    // Pins the length, so a changed label shows up here and not first as signatures that no longer
    // verify.
    QCOMPARE(RendezvousClient::registerLabel.size(), 22);
    // Printable ASCII without the space. The pair of bounds also holds where char is signed: a
    // byte from 0x80 up is then negative and fails the first comparison.
    for (const char c : RendezvousClient::registerLabel)
        QVERIFY(c > 0x20 && c < 0x7f);
    // Compares addresses, not values, to skip an element against itself; two equal labels at
    // different places in the list still fail. Each pair is tried both ways round, since being a
    // prefix is not symmetric. Were one label the start of another, a signed message of the longer
    // kind could also be read as one of the shorter.
    for (const QByteArray &a : all)
        for (const QByteArray &b : all)
            if (&a != &b)
                QVERIFY2(!a.startsWith(b), a + " starts with " + b);
    // Stricter than the prefix check above: the register label must differ from the others within
    // its first 13 bytes, which is the full length of "quillon-tr-k4".
    for (const QByteArray &other : {serverAuthLabel, clientAuthLabel, QByteArrayLiteral("quillon-tr-k4")})
        QVERIFY(RendezvousClient::registerLabel.left(13) != other.left(13));
}

// The scheme follows from the host: literal loopback and home addresses get ws, while names and
// public addresses get wss. A missing port becomes 8750.
void TestRendezvousClient::meetingText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("url");
    QTest::newRow("public address and port") << "203.0.113.7:9000" << "203.0.113.7" << 9000 << "wss://203.0.113.7:9000/";
    QTest::newRow("name without port") << "meet.example.org" << "meet.example.org" << 8750 << "wss://meet.example.org:8750/";
    QTest::newRow("loopback stays plain") << "127.0.0.1:8750" << "127.0.0.1" << 8750 << "ws://127.0.0.1:8750/";
    QTest::newRow("home network stays plain") << "192.168.1.2:8750" << "192.168.1.2" << 8750 << "ws://192.168.1.2:8750/";
    QTest::newRow("unique local IPv6 stays plain") << "[fd00::7]:8750" << "[fd00::7]" << 8750 << "ws://[fd00::7]:8750/";
    QTest::newRow("localhost is a name") << "localhost:8750" << "localhost" << 8750 << "wss://localhost:8750/";
    QTest::newRow("public IPv6 in brackets") << "[2001:4860::8]:9000" << "[2001:4860::8]" << 9000 << "wss://[2001:4860::8]:9000/";
    // Without brackets the last group cannot be told from a port, so the whole text is the host.
    // The host keeps its bare form and the URL adds the brackets.
    QTest::newRow("bare IPv6 has no port") << "2001:4860::8" << "2001:4860::8" << 8750 << "wss://[2001:4860::8]:8750/";
    // An unusable port gives 0 and is not replaced by the default 8750, while the host is still
    // read.
    QTest::newRow("port past 65535") << "meet.example.org:70000" << "meet.example.org" << 0 << "wss://meet.example.org:0/";
}

void TestRendezvousClient::meetingText()
{
    QFETCH(QString, text);
    QFETCH(QString, host);
    const meeting::MeetingPoint point = meeting::parseMeetingPoint(text);
    QCOMPARE(point.host, host);
    QTEST(int(point.port), "port");
    QTEST(meeting::meetingUrl(point).toString(), "url");
}

// The numbers are the scope's enum values: 2 for addresses that count as public, 1 for home,
// link-local and shared ones, 0 for those that cannot be a peer on a network, such as loopback,
// multicast and unspecified.
void TestRendezvousClient::addressScope_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("scope");
    // 6to4 carries an IPv4 address in the 32 bits after 2002: c000:0204 is 192.0.2.4. The scope is
    // that of the embedded address, which counts as public here.
    QTest::newRow("6to4 of a test net") << "2002:c000:0204::" << 2;
    QTest::newRow("NAT64 of a test net") << "64:ff9b::c000:204" << 2;
    QTest::newRow("6to4 of a home address") << "2002:c0a8:0101::" << 1;
    QTest::newRow("mapped home address") << "::ffff:192.168.1.1" << 1;
    QTest::newRow("below 1.0.0.0") << "0.1.2.3" << 0;
    QTest::newRow("loopback") << "127.0.0.1" << 0;
    QTest::newRow("mapped loopback") << "::ffff:127.0.0.1" << 0;
    QTest::newRow("multicast") << "224.0.0.1" << 0;
    QTest::newRow("broadcast") << "255.255.255.255" << 0;
    QTest::newRow("unspecified IPv6") << "::" << 0;
    QTest::newRow("shared address space") << "100.64.0.1" << 1;
    QTest::newRow("past shared address space") << "100.128.0.1" << 2;
    QTest::newRow("link-local IPv4") << "169.254.3.4" << 1;
    QTest::newRow("link-local IPv6") << "fe80::1" << 1;
    QTest::newRow("site-local IPv6") << "fec0::1" << 1;
    QTest::newRow("unique local") << "fc00::1" << 1;
    QTest::newRow("172.31 is home") << "172.31.255.1" << 1;
    QTest::newRow("172.32 is not") << "172.32.0.1" << 2;
    QTest::newRow("public IPv6") << "2001:4860::8" << 2;
}

void TestRendezvousClient::addressScope()
{
    QFETCH(QString, address);
    QTEST(int(meeting::addressScope(QHostAddress(address))), "scope");
}

// A punch order makes the computer send to an address the meeting point names, so the text must be
// a literal public address with an explicit port. The rows cover what has to be turned away.
void TestRendezvousClient::punchTarget_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("public IPv4") << "8.8.8.8:40000" << true;
    QTest::newRow("public IPv6") << "[2001:4860::8]:40000" << true;
    QTest::newRow("home address") << "192.168.1.20:40000" << false;
    QTest::newRow("port 80") << "8.8.8.8:80" << false;
    QTest::newRow("port 1024") << "8.8.8.8:1024" << true;
    // One more than 16 bits hold: cut down to a quint16 it would become 0, so the range has to be
    // checked before the number is narrowed.
    QTest::newRow("port 65536") << "8.8.8.8:65536" << false;
    QTest::newRow("no port") << "8.8.8.8" << false;
    QTest::newRow("empty port") << "8.8.8.8:" << false;
    // Number parsing such as QString::toInt() takes a leading plus sign, so a successful
    // conversion alone does not show that the port is made of digits.
    QTest::newRow("signed port") << "8.8.8.8:+4000" << false;
    QTest::newRow("no address") << ":40000" << false;
    QTest::newRow("unspecified") << "0.0.0.0:5000" << false;
    // An IPv6 address needs its brackets here, as otherwise nothing marks where the address ends
    // and the port begins.
    QTest::newRow("IPv6 without brackets") << "2001:4860::8:40000" << false;
    QTest::newRow("documentation IPv6") << "[2001:db8::5]:40000" << false;
    QTest::newRow("multicast") << "224.0.0.1:40000" << false;
    // Accepting a name would mean looking it up, and the answer could be a home address that the
    // other rows refuse.
    QTest::newRow("a name") << "phone.example.org:40000" << false;
}

void TestRendezvousClient::punchTarget()
{
    QFETCH(QString, target);
    QTEST(meeting::isPublicEndpointText(target), "allowed");
}

void TestRendezvousClient::registerSigned()
{
    Device device;
    MeetingPointRun point;
    QVERIFY(point.start());
    RendezvousClient client(device.forClient(), 4567, {}, {}, nullptr);
    QStringList seen;
    // Connected before setHost(), so that the first change, to "connecting", is recorded as well.
    connect(&client, &RendezvousClient::statusChanged, this, [&] { seen << client.status(); });
    client.setLanEndpoints({QStringLiteral("192.168.1.5:4567")}, 51000);
    client.setHost(point.address());
    QTRY_COMPARE_WITH_TIMEOUT(client.status(), QStringLiteral("registered"), 20000);
    // The exact list also shows that no state is announced twice and that no retry came between.
    QCOMPARE(seen, (QStringList{"connecting", "registered"}));
    const QJsonObject reg = point.events(QStringLiteral("register")).first();
    QVERIFY(reg.value("verified").toBool());
    QCOMPARE(QByteArray::fromBase64(reg.value("pub").toString().toLatin1()), device.identity.publicKey);
    // The port comes from the constructor and the mapped one from the second argument of
    // setLanEndpoints(). Nothing listens on 4567: this test opens no circuit.
    QCOMPARE(reg.value("port").toInt(), 4567);
    QCOMPARE(reg.value("mapped").toInt(), 51000);
    // Plain WebSocket: the home network's addresses are not told.
    QCOMPARE(reg.value("lan").toArray(), QJsonArray());

    // The same text again changes nothing; new endpoints register again.
    client.setHost(point.address());
    // Equal endpoints must not cost a new registration; only the .6 address on the next line
    // differs from what was already told.
    client.setLanEndpoints({QStringLiteral("192.168.1.5:4567")}, 51000);
    client.setLanEndpoints({QStringLiteral("192.168.1.6:4567")}, 51000);
    QVERIFY(point.waitFor(QStringLiteral("register"), 2));
    // Time for a surplus connection to show itself; without the pause the count below could pass
    // before one arrived.
    QTest::qWait(300);
    // A new registration takes a new connection: one for the first, one for the changed address. A
    // third would mean that repeating the same host or endpoints had reconnected.
    QCOMPARE(point.count(QStringLiteral("connected")), 2);

    client.setHost(QString());
    QCOMPARE(client.status(), QString());
}

// Lengths from 16 to 64 bytes are signed, both ends included; the rows lie on the limits and one
// byte outside them.
void TestRendezvousClient::challengeNonce_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<bool>("signs");
    QTest::newRow("15 bytes") << 15 << false;
    QTest::newRow("16 bytes") << 16 << true;
    QTest::newRow("64 bytes") << 64 << true;
    QTest::newRow("65 bytes") << 65 << false;
    QTest::newRow("empty") << 0 << false;
}

void TestRendezvousClient::challengeNonce()
{
    QFETCH(int, bytes);
    QFETCH(bool, signs);
    Device device;
    MeetingPointRun point;
    QVERIFY(point.start());
    // Ordered before the client is pointed at the meeting point, so the very first challenge
    // already carries a nonce of the row's length.
    QVERIFY(point.order({{"do", "nonce"}, {"b64", QString::fromLatin1(QByteArray(bytes, '\x42').toBase64())}}));
    LogCollector log;
    RendezvousClient client(device.forClient(), 4567, {}, {}, nullptr);
    client.setHost(point.address());
    if (signs) {
        QVERIFY(point.waitFor(QStringLiteral("register")));
        // At both limits the signature has to verify too, which shows the nonce was signed whole.
        QVERIFY(point.events(QStringLiteral("register")).first().value("verified").toBool());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(LogCollector::count(QStringLiteral("refusing to sign a challenge")), 1, 20000);
        QCOMPARE(point.count(QStringLiteral("register")), 0);
        // Nor does a "registered" count that answers no register.
        QVERIFY(point.order({{"do", "text"}, {"text", "{\"t\":\"registered\",\"doorsVersion\":0}"}}));
        QTest::qWait(300);
        // Without a register of its own the client must not take the meeting point's word for
        // being registered; it stays in "connecting".
        QCOMPARE(client.status(), QStringLiteral("connecting"));
    }
}

// A door that is refused takes its version with it: the client reports 0, not 3, and observes
// through the fallback address as if no doors had been sent.
void TestRendezvousClient::doors_data()
{
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("observedAt"); // empty: the meeting point's own port + 2
    // Builds a version 3 answer with a single obs door. The host is a QJsonValue so that a row can
    // also send a number in place of a text.
    auto obs = [](const QJsonValue &host, int port) {
        return QJsonObject{{"doorsVersion", 3}, {"doors", QJsonObject{{"obs", QJsonArray{QJsonObject{{"host", host}, {"port", port}}}}}}};
    };
    QTest::newRow("version 0") << QJsonObject{{"doorsVersion", 0}} << 0 << QString();
    QTest::newRow("public IPv4") << obs("8.8.4.4", 9002) << 3 << "8.8.4.4:9002";
    // The brackets belong to the written form only: the carrier gets the bare address and the port
    // as separate arguments, which RecordingCarrier joins with a colon.
    QTest::newRow("public IPv6 loses brackets") << obs("[2001:4860::8]", 9002) << 3 << "2001:4860::8:9002";
    QTest::newRow("documentation IPv6") << obs("[2001:db8::5]", 9002) << 0 << QString();
    QTest::newRow("home address") << obs("192.168.1.9", 9002) << 0 << QString();
    QTest::newRow("port 80") << obs("8.8.4.4", 80) << 0 << QString();
    QTest::newRow("a name") << obs("obs.example.org", 9002) << 0 << QString();
    QTest::newRow("loopback") << obs("127.0.0.1", 9002) << 0 << QString();
    QTest::newRow("host not a text") << obs(42, 9002) << 0 << QString();
    QTest::newRow("no obs array") << QJsonObject{{"doorsVersion", 3}, {"doors", QJsonObject{}}} << 0 << QString();
}

void TestRendezvousClient::doors()
{
    QFETCH(QJsonObject, reply);
    QFETCH(int, version);
    QFETCH(QString, observedAt);
    Device device;
    MeetingPointRun point;
    QVERIFY(point.start());
    // Set before the client connects, as the reply is what the meeting point gives to the coming
    // register.
    QVERIFY(point.order({{"do", "answer"}, {"reply", reply}}));
    RecordingCarrier carrier;
    RendezvousClient client(device.forClient(), 4567, {}, {}, &carrier);
    client.setHost(point.address());
    QTRY_COMPARE_WITH_TIMEOUT(client.status(), QStringLiteral("registered"), 20000);
    QCOMPARE(client.doorsVersion(), version);
    const QString expected = observedAt.isEmpty() ? QStringLiteral("127.0.0.1:%1").arg(point.port() + 2) : observedAt;
    // Comparing whole lists shows that registration asks exactly once for each address family, and
    // both through the same door.
    QCOMPARE(carrier.observations, QStringList{expected});
    QCOMPARE(carrier.observationsV6, QStringList{expected});
    if (version == 0) {
        QVERIFY(client.doors().isEmpty());
    } else {
        const QJsonObject door = client.doors().value("obs").toArray().first().toObject();
        // The rows' replies name no proto, yet the door the client hands out carries one.
        QCOMPARE(door.value("proto").toString(), QStringLiteral("udp"));
        QCOMPARE(QStringLiteral("%1:%2").arg(door.value("host").toString()).arg(door.value("port").toInt()), observedAt);
    }
}

void TestRendezvousClient::observedAddresses()
{
    Device device;
    MeetingPointRun point;
    QVERIFY(point.start());
    // Declared before the client, which holds a pointer to it and so has to be destroyed first.
    RecordingCarrier carrier;
    RendezvousClient client(device.forClient(), 4567, {}, {}, &carrier);
    client.setLanEndpoints({QStringLiteral("192.168.1.5:4567")}, 0);
    client.setHost(point.address());
    QTRY_COMPARE_WITH_TIMEOUT(client.status(), QStringLiteral("registered"), 20000);
    // No IPv4 answer yet: an IPv6 one alone tells nothing; an empty IPv4 one is ignored.
    emit carrier.observedV6(QStringLiteral("[2001:4860::9]:41000"));
    emit carrier.observed(QString());
    emit carrier.observed(QStringLiteral("198.51.100.4:5000"));
    QVERIFY(point.waitFor(QStringLiteral("message")));
    // Leaves room for a second message: had the IPv6 answer or the empty text been sent on its
    // own, the count of one would fail.
    QTest::qWait(200);
    const QList<QJsonObject> messages = point.events(QStringLiteral("message"));
    QCOMPARE(messages.size(), 1);
    const QJsonObject udp = messages.first().value("msg").toObject();
    QCOMPARE(udp.value("t").toString(), QStringLiteral("udp"));
    QCOMPARE(udp.value("addr").toString(), QStringLiteral("198.51.100.4:5000"));
    QCOMPARE(udp.value("addr6").toString(), QStringLiteral("[2001:4860::9]:41000"));
    QCOMPARE(udp.value("lan").toArray(), QJsonArray()); // plain WebSocket

    // A waiting phone makes the carrier look again where it is seen from.
    const QString door = QStringLiteral("127.0.0.1:%1").arg(point.port() + 2);
    // Only the look made at registration so far; the answers emitted above did not start another.
    QCOMPARE(carrier.observations, QStringList{door});
    QVERIFY(point.order({{"do", "incoming"}, {"cid", "x"}}));
    QTRY_COMPARE_WITH_TIMEOUT(carrier.observations, (QStringList{door, door}), 20000);
    // Checked without waiting: by the time the second IPv4 look is seen, the IPv6 one must have
    // been asked for too.
    QCOMPARE(carrier.observationsV6, (QStringList{door, door}));
}

void TestRendezvousClient::punchOrders()
{
    Device device;
    MeetingPointRun point;
    QVERIFY(point.start());
    RecordingCarrier carrier;
    // Gives the circuits named "after1" and "after2" a port to land on. They serve as markers here
    // and carry no data.
    HoldingPort local;
    HandClock steady;
    RendezvousClient client(device.forClient(), local.port(), {}, {}, &carrier);
    RendezvousSeams seams;
    seams.steadyClock = steady.reader();
    client.setSeams(seams);
    client.setHost(point.address());
    QTRY_COMPARE_WITH_TIMEOUT(client.status(), QStringLiteral("registered"), 20000);
    LogCollector log;
    // Refused for its address. The five public orders after it all pass, so it used up none of the
    // window's allowance.
    QVERIFY(point.order({{"do", "punch"}, {"addr", "192.168.1.20:40000"}}));
    // Six orders a second apart on the hand clock, to ports 40000 to 40005. Five fit in the window
    // and the sixth, 40005, is dropped.
    for (int i = 0; i < 6; ++i) {
        steady.ms += 1000;
        QVERIFY(point.order({{"do", "punch"}, {"addr", QStringLiteral("8.8.8.8:%1").arg(40000 + i)}}));
    }
    // An incoming afterwards shows every order before it was read.
    QVERIFY(point.order({{"do", "incoming"}, {"cid", "after1"}}));
    QVERIFY(point.waitFor(QStringLiteral("attach")));
    // The recorded list holds neither the home address nor port 40005, and it keeps the order in
    // which the punches came.
    QCOMPARE(carrier.punches, (QStringList{"8.8.8.8:40000", "8.8.8.8:40001", "8.8.8.8:40002", "8.8.8.8:40003", "8.8.8.8:40004"}));
    QCOMPARE(LogCollector::count(QStringLiteral("refusing a punch order (address not allowed)")), 1);
    QCOMPARE(LogCollector::count(QStringLiteral("too many punch orders in a row")), 1);
    // Eleven seconds after the window's first order (the clock stood 5 s past it) a new one opens.
    steady.ms += 6000;
    QVERIFY(point.order({{"do", "punch"}, {"addr", "8.8.8.8:40010"}}));
    QVERIFY(point.order({{"do", "incoming"}, {"cid", "after2"}}));
    QVERIFY(point.waitFor(QStringLiteral("attach"), 2));
    // Five from the first window and one from the new one.
    QCOMPARE(carrier.punches.size(), 6);
    QCOMPARE(carrier.punches.last(), QStringLiteral("8.8.8.8:40010"));
}

// "incoming" and "punch" before "registered" are ignored: the first circuit and the first punch
// are those ordered after it.
void TestRendezvousClient::ordersOnlyOnceRegistered()
{
    Device device;
    MeetingPointRun point;
    QVERIFY(point.start());
    // A null reply keeps the meeting point silent after the register, which holds the client in
    // the state between registering and being registered.
    QVERIFY(point.order({{"do", "answer"}, {"reply", QJsonValue()}}));
    RecordingCarrier carrier;
    HoldingPort local;
    RendezvousClient client(device.forClient(), local.port(), {}, {}, &carrier);
    client.setHost(point.address());
    QVERIFY(point.waitFor(QStringLiteral("register")));
    QVERIFY(point.order({{"do", "incoming"}, {"cid", "early"}}));
    QVERIFY(point.order({{"do", "punch"}, {"addr", "8.8.8.8:40000"}}));
    // The answer is now sent by hand on the same line, after the two early orders, so the client
    // has read those before it becomes registered.
    QVERIFY(point.order({{"do", "text"}, {"text", R"({"t":"registered","doorsVersion":0})"}}));
    QTRY_COMPARE_WITH_TIMEOUT(client.status(), QStringLiteral("registered"), 20000);
    QVERIFY(point.order({{"do", "punch"}, {"addr", "8.8.8.9:40001"}}));
    QVERIFY(point.order({{"do", "incoming"}, {"cid", "late"}}));
    QVERIFY(point.waitFor(QStringLiteral("attach")));
    // The two punch orders differ in address and port, so this shows which one got through. The
    // attach waited for above was ordered after the second punch, so that punch has been read.
    QCOMPARE(carrier.punches, QStringList{QStringLiteral("8.8.8.9:40001")});
    // An early circuit that was only delayed, not ignored, would get the chance to attach here.
    QTest::qWait(200);
    const QList<QJsonObject> attached = point.events(QStringLiteral("attach"));
    QCOMPARE(attached.size(), 1);
    QCOMPARE(attached.first().value("line").toString(), QStringLiteral("RV1 attach late\n"));
}

// An id is one word of ASCII letters, digits, "_" and "-", up to 64 characters. It is written into
// a line of text, so a character that could end or split that line must not pass. An empty or
// missing id is dropped without a warning.
void TestRendezvousClient::circuitIds_data()
{
    QTest::addColumn<QJsonObject>("order");
    QTest::addColumn<QString>("attachLine"); // empty: no circuit
    QTest::addColumn<bool>("warned");
    auto cid = [](const QString &id) { return QJsonObject{{"do", "incoming"}, {"cid", id}}; };
    QTest::newRow("plain word") << cid("abc_DEF-09") << "RV1 attach abc_DEF-09\n" << false;
    QTest::newRow("64 characters") << cid(QString(64, 'a')) << "RV1 attach " + QString(64, 'a') + "\n" << false;
    QTest::newRow("65 characters") << cid(QString(65, 'a')) << QString() << true;
    QTest::newRow("space") << cid("abc def") << QString() << true;
    QTest::newRow("dot") << cid("abc.def") << QString() << true;
    QTest::newRow("slash") << cid("abc/def") << QString() << true;
    // Easy to miss with a regular expression: "$" also matches just before a final line feed.
    QTest::newRow("trailing line feed") << cid("abc\n") << QString() << true;
    // The literal is split because \x takes all the hex digits that follow: "\x01c" would be the
    // single character 0x1c instead of 0x01 and a "c".
    QTest::newRow("control character") << cid(QStringLiteral("ab\x01" "c")) << QString() << true;
    // Copied into the attach line unchecked, this id would put a second attach command after the
    // carriage return.
    QTest::newRow("carriage return inside") << cid("ab\rRV1 attach x") << QString() << true;
    QTest::newRow("not ASCII") << cid(QStringLiteral("abc\u00e9")) << QString() << true;
    QTest::newRow("empty") << cid(QString()) << QString() << false;
    QTest::newRow("missing") << QJsonObject{{"do", "incoming"}} << QString() << false;
}

void TestRendezvousClient::circuitIds()
{
    QFETCH(QJsonObject, order);
    QFETCH(QString, attachLine);
    QFETCH(bool, warned);
    Device device;
    MeetingPointRun point;
    QVERIFY(point.start());
    HoldingPort local;
    RendezvousClient client(device.forClient(), local.port(), {}, {}, nullptr);
    client.setHost(point.address());
    QTRY_COMPARE_WITH_TIMEOUT(client.status(), QStringLiteral("registered"), 20000);
    LogCollector log;
    QVERIFY(point.order(order));
    // Sent after the row's order on the same line, so its attach shows the order before it has
    // been read, even where the row expects no circuit.
    QVERIFY(point.order({{"do", "incoming"}, {"cid", "sentinel"}}));
    // The sentinel alone when the row's id is refused, the row's circuit and the sentinel when it
    // is taken.
    const int expected = attachLine.isEmpty() ? 1 : 2;
    QVERIFY(point.waitFor(QStringLiteral("attach"), expected));
    QTest::qWait(200);
    const QList<QJsonObject> attaches = point.events(QStringLiteral("attach"));
    QCOMPARE(attaches.size(), expected);
    if (!attachLine.isEmpty()) {
        QCOMPARE(attaches.first().value("line").toString(), attachLine);
        // The byte count equals the line's length, so nothing was sent along with it. Comparing
        // with a QString's size works because accepted ids are ASCII, one byte for each character.
        QCOMPARE(attaches.first().value("bytes").toInt(), attachLine.size());
    }
    QCOMPARE(attaches.last().value("line").toString(), QStringLiteral("RV1 attach sentinel\n"));
    QCOMPARE(LogCollector::count(QStringLiteral("refusing a circuit id that is not one plain word")), warned ? 1 : 0);
}

// Two limits work together: at most eight new circuits in a window of about ten seconds, and at
// most 32 alive at once. The hand clock moves through the windows without waiting, while the held
// connections keep the circuits alive.
void TestRendezvousClient::circuitLimits()
{
    Device device;
    MeetingPointRun point;
    QVERIFY(point.start());
    HoldingPort local;
    HandClock steady;
    // Filled by the client's callback through a reference, so it is declared before the client and
    // outlives it.
    QList<quint16> opened;
    RendezvousClient client(device.forClient(), local.port(), [&](quint16 p) { opened << p; }, {}, nullptr);
    RendezvousSeams seams;
    seams.steadyClock = steady.reader();
    client.setSeams(seams);
    client.setHost(point.address());
    QTRY_COMPARE_WITH_TIMEOUT(client.status(), QStringLiteral("registered"), 20000);
    LogCollector log;

    // A thousand at once: eight in the window, the rest dropped with one line in the log.
    QVERIFY(point.order({{"do", "flood"}, {"count", 1000}}));
    QVERIFY(point.waitFor(QStringLiteral("attach"), 8));
    // The attach lines show the meeting point's side; this checks that each of the eight also
    // reached the local port.
    QTRY_COMPARE_WITH_TIMEOUT(local.accepted.size(), 8, 20000);
    QCOMPARE(LogCollector::count(QStringLiteral("too many incoming circuits in a row")), 1);
    // Still in the window: the ninth is dropped too.
    steady.ms += 9000;
    QVERIFY(point.order({{"do", "incoming"}, {"cid", "ninth"}}));
    // 9000 + 1100 = 10100 ms since the flood, just past the window, so "next" is the first circuit
    // of a new one.
    steady.ms += 1100;
    QVERIFY(point.order({{"do", "incoming"}, {"cid", "next"}}));
    QVERIFY(point.waitFor(QStringLiteral("attach"), 9));
    // mid(8) skips the flood's eight ids. What remains is "next" alone, so "ninth" was dropped and
    // not kept for later.
    QCOMPARE(attachedIds(point).mid(8), QStringList{"next"});

    // Windows later, 32 live circuits: the 33rd is dropped at the ceiling.
    int sent = 9;
    while (sent < 32) {
        // Each round opens a new window and fills it with up to eight: 9 grows to 17, 25 and then
        // 32, the last round sending seven. Without the step the window limit would stop the test
        // before the ceiling.
        steady.ms += 10100;
        for (int i = 0; i < 8 && sent < 32; ++i, ++sent)
            QVERIFY(point.order({{"do", "incoming"}, {"cid", QStringLiteral("c%1").arg(sent)}}));
    }
    QVERIFY(point.waitFor(QStringLiteral("attach"), 32));
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 32, 20000);
    QCOMPARE(liveCircuits(client), 32);
    // A new window again, so that only the ceiling can be the reason for refusing "over".
    steady.ms += 10100;
    QVERIFY(point.order({{"do", "incoming"}, {"cid", "over"}}));
    QTRY_COMPARE_WITH_TIMEOUT(LogCollector::count(QStringLiteral("at the live-circuit ceiling")), 1, 20000);
    QCOMPARE(liveCircuits(client), 32);
    // One ends: the next is taken again.
    local.accepted.first()->abort();
    QTRY_COMPARE_WITH_TIMEOUT(liveCircuits(client), 31, 20000);
    QVERIFY(point.order({{"do", "incoming"}, {"cid", "again"}}));
    // Attach lines add up over the whole test: the 32 before and "again". The live count is back
    // at 32, not 33.
    QVERIFY(point.waitFor(QStringLiteral("attach"), 33));
    QCOMPARE(attachedIds(point).last(), QStringLiteral("again"));
    // Looked at last, when there has been the most time for a dropped id to turn up after all.
    QVERIFY(!attachedIds(point).contains(QStringLiteral("over")));
    QVERIFY(!attachedIds(point).contains(QStringLiteral("ninth")));
}

void TestRendezvousClient::badFrames()
{
    Device device;
    MeetingPointRun point;
    QVERIFY(point.start());
    HoldingPort local;
    RendezvousClient client(device.forClient(), local.port(), {}, {}, nullptr);
    client.setHost(point.address());
    QTRY_COMPARE_WITH_TIMEOUT(client.status(), QStringLiteral("registered"), 20000);
    // Ignored, the line stays: the circuit asked for after them opens on the same connection.
    for (const char *text : {"not json", "[1,2]", "{\"t\":\"nonsense\"}", "{\"t\":\"registered\",\"doorsVersion\":\"x\"}", "{\"t\":42}", "\"incoming\""})
        QVERIFY(point.order({{"do", "text"}, {"text", text}}));
    // Exactly 64 KiB is still accepted, though the content means nothing to the client.
    QVERIFY(point.order({{"do", "fill"}, {"n", 65536}}));
    QVERIFY(point.order({{"do", "incoming"}, {"cid", "still"}}));
    QVERIFY(point.waitFor(QStringLiteral("attach")));
    // A line that had been dropped and reopened would also have attached "still"; the single
    // connection rules that out.
    QCOMPARE(point.count(QStringLiteral("connected")), 1);
    // One byte over 64 KiB ends the line; the client comes back and registers again.
    RendezvousSeams seams;
    // Replaces the scheduled wait, which would start at two seconds, with 50 ms.
    seams.retryMs = [](int) { return 50; };
    client.setSeams(seams);
    QVERIFY(point.order({{"do", "fill"}, {"n", 65537}}));
    // Waits for the second register first: just after the order the status may still read
    // "registered" from the old line, and the check below would pass too early.
    QVERIFY(point.waitFor(QStringLiteral("register"), 2));
    QTRY_COMPARE_WITH_TIMEOUT(client.status(), QStringLiteral("registered"), 20000);
}

// The seam gets the seconds the schedule asks for and returns the milliseconds to wait, so the
// test records the real schedule while running through it quickly.
void TestRendezvousClient::retrySchedule()
{
    Device device;
    MeetingPointRun point;
    QVERIFY(point.start());
    QVERIFY(point.order({{"do", "refuse"}, {"on", true}}));
    // The seam below writes to this list by reference, so it must outlive the client.
    QList<int> waits;
    RendezvousClient client(device.forClient(), 4567, {}, {}, nullptr);
    RendezvousSeams seams;
    // The eighth wait is long enough to be seen waiting; the others are short.
    seams.retryMs = [&](int seconds) {
        waits << seconds;
        return waits.size() == 8 ? 3000 : 20;
    };
    client.setSeams(seams);
    client.setHost(point.address());
    QTRY_VERIFY_WITH_TIMEOUT(waits.size() >= 8, 30000);
    // The wait grows through 2, 5, 10 and 30 to 60 seconds and then stays there; the last three
    // entries show that it neither grows further nor starts over.
    QCOMPARE(waits.mid(0, 8), (QList<int>{2, 5, 10, 30, 60, 60, 60, 60}));
    // Read during the eighth wait, which lasts 3000 ms. With 20 ms the status could already be
    // back to connecting.
    QCOMPARE(client.status(), QStringLiteral("retrying"));
    // A meeting point that takes the line but never registers keeps the long waits.
    QVERIFY(point.order({{"do", "answer"}, {"reply", QJsonValue::Null}}));
    QVERIFY(point.order({{"do", "refuse"}, {"on", false}}));
    QVERIFY(point.waitFor(QStringLiteral("register")));
    QVERIFY(point.order({{"do", "close"}}));
    QTRY_COMPARE_WITH_TIMEOUT(client.status(), QStringLiteral("retrying"), 20000);
    // An open line is not enough to start over: only a registration brings the waits back to two
    // seconds.
    QCOMPARE(waits.last(), 60);
    // A registration resets them.
    QVERIFY(point.order({{"do", "answer"}, {"reply", QJsonObject{{"doorsVersion", 0}}}}));
    QTRY_COMPARE_WITH_TIMEOUT(client.status(), QStringLiteral("registered"), 20000);
    // Marks where the next wait will be stored, so the first one after the registration can be
    // picked out.
    const int before = int(waits.size());
    QVERIFY(point.order({{"do", "close"}}));
    QTRY_VERIFY_WITH_TIMEOUT(waits.size() > before, 20000);
    // Read at the marked position and not with last(), because further waits may have been added
    // by the time this runs.
    QCOMPARE(waits.at(before), 2);
}

// Two ways to find a line dead and one that must stay up. An empty reason marks the row where the
// client may not reconnect.
void TestRendezvousClient::deadLine_data()
{
    QTest::addColumn<bool>("mute");
    QTest::addColumn<qint64>("sleepMs");
    QTest::addColumn<QString>("reason"); // empty: the line lives
    QTest::newRow("pong never comes") << true << qint64(0) << "no answer for a minute";
    // Five minutes pass on the wall clock between two checks that are really 300 ms apart, which
    // the client takes as the computer having slept.
    QTest::newRow("computer slept") << false << qint64(5 * 60 * 1000) << "the computer was asleep";
    QTest::newRow("pongs come") << false << qint64(0) << QString();
}

void TestRendezvousClient::deadLine()
{
    QFETCH(bool, mute);
    QFETCH(qint64, sleepMs);
    QFETCH(QString, reason);
    Device device;
    MeetingPointRun point;
    QVERIFY(point.start());
    QVERIFY(point.order({{"do", "mute"}, {"on", mute}}));
    HandClock wall;
    RendezvousClient client(device.forClient(), 4567, {}, {}, nullptr);
    RendezvousSeams seams;
    // The row that has to live checks once a second, which leaves each pong more time to arrive.
    // The other two check every 300 ms, so they end soon.
    seams.lineCheckMs = reason.isEmpty() ? 1000 : 300;
    seams.wallClock = wall.reader();
    client.setSeams(seams);
    LogCollector log;
    client.setHost(point.address());
    QTRY_COMPARE_WITH_TIMEOUT(client.status(), QStringLiteral("registered"), 20000);
    if (sleepMs > 0) {
        // The socket still counts as connected; the first check sees the time that went by.
        wall.ms += sleepMs;
    }
    if (reason.isEmpty()) {
        // Three pings on one connection: a client that did not count the pongs as answers would
        // have reconnected by now, which the next two checks would show.
        QVERIFY(point.waitFor(QStringLiteral("ping"), 3));
        QCOMPARE(point.count(QStringLiteral("connected")), 1);
        QCOMPARE(LogCollector::count(QStringLiteral("is dead")), 0);
        return;
    }
    // Waits for the new connection first, since the status can still read "registered" from the
    // line that has just died.
    QVERIFY(point.waitFor(QStringLiteral("connected"), 2));
    const QString line = QStringLiteral("rendezvous: the line to the meeting point is dead (%1) — connecting again").arg(reason);
    QTRY_COMPARE_WITH_TIMEOUT(LogCollector::count(line), 1, 20000);
    // The count of the short text catches a second line with another reason, for instance a slept
    // computer also reported for a missing pong.
    QCOMPARE(LogCollector::count(QStringLiteral("is dead")), 1);
    // Straight back, no retry wait.
    QTRY_COMPARE_WITH_TIMEOUT(client.status(), QStringLiteral("registered"), 20000);
}

// Both conditions are needed: the certificate's authority must be known and its name must match
// the host dialled, which is localhost in all three rows.
void TestRendezvousClient::namedMeetingPoint_data()
{
    QTest::addColumn<QString>("certName");
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<bool>("registers");
    QTest::newRow("trusted, right name") << "localhost" << true << true;
    QTest::newRow("untrusted authority") << "localhost" << false << false;
    QTest::newRow("trusted, other name") << "meet.example.org" << true << false;
}

void TestRendezvousClient::namedMeetingPoint()
{
    QFETCH(QString, certName);
    QFETCH(bool, trusted);
    QFETCH(bool, registers);
    QTemporaryDir folder;
    const QString caFile = folder.filePath(QStringLiteral("ca.pem"));
    Device device;
    MeetingPointRun point;
    // Starting writes the authority's certificate to caFile, so the file can only be loaded after
    // this line.
    QVERIFY(point.start({QStringLiteral("--tls"), certName, QStringLiteral("--ca-out"), caFile}));
    RecordingCarrier carrier;
    RendezvousClient client(device.forClient(), 4567, {}, {}, &carrier);
    RendezvousSeams seams;
    seams.retryMs = [](int) { return 100; };
    // Left out in the untrusted row, where the same certificate then fails although its name is
    // right.
    if (trusted)
        seams.extraAuthorities = QSslCertificate::fromPath(caFile);
    client.setSeams(seams);
    client.setLanEndpoints({QStringLiteral("192.168.1.5:4567")}, 0);
    LogCollector log;
    // A name is never trusted for being local: it gets TLS with its certificate checked.
    client.setHost(QStringLiteral("localhost:%1").arg(point.port()));
    if (registers) {
        QTRY_COMPARE_WITH_TIMEOUT(client.status(), QStringLiteral("registered"), 20000);
        // Over TLS the home network's endpoints are told.
        QCOMPARE(point.events(QStringLiteral("register")).first().value("lan").toArray(), QJsonArray{"192.168.1.5:4567"});
        emit carrier.observed(QStringLiteral("198.51.100.4:5000"));
        QVERIFY(point.waitFor(QStringLiteral("message")));
        const QJsonObject udp = point.events(QStringLiteral("message")).first().value("msg").toObject();
        // The endpoint's own port 4567 is replaced by the carrier's udpPort(), as this message is
        // about reaching the computer over UDP.
        QCOMPARE(udp.value("lan").toArray(), QJsonArray{"192.168.1.5:41000"});
    } else {
        // Waiting for two refusals shows that the client tries again and that the second attempt
        // is as strict as the first.
        QTRY_VERIFY_WITH_TIMEOUT(LogCollector::count(QStringLiteral("certificate is not trusted")) >= 2, 20000);
        // The TLS handshake fails before a WebSocket exists, so the meeting point sees no
        // connection and no register.
        QCOMPARE(point.count(QStringLiteral("connected")), 0);
        QVERIFY(client.status() != QStringLiteral("registered"));
    }
}

void TestRendezvousClient::phoneLogsInThroughCircuit()
{
    test::ServerRig rig;
    QVERIFY(rig.isValid());
    QVERIFY(rig.start(nullptr));
    // Leaves a phone state called "far" that is already paired; runPhone() below logs in with that
    // state and the same phone name.
    QVERIFY(rig.pair(QStringLiteral("far"), QStringLiteral("Far phone")));
    Device device;
    MeetingPointRun point;
    QVERIFY(point.start());
    QList<quint16> opened, closed;
    // The client leads circuits to the rig's port, so the phone talks to the real server and the
    // meeting point only passes the bytes on.
    RendezvousClient client(device.forClient(), quint16(rig.port()), [&](quint16 p) { opened << p; },
                            [&](quint16 p) { closed << p; }, nullptr);
    client.setHost(point.address());
    QTRY_COMPARE_WITH_TIMEOUT(client.status(), QStringLiteral("registered"), 20000);
    const int door = point.door();
    QVERIFY(door > 0);
    // The phone is given the door's port, not the rig's. The login can therefore only succeed if
    // the circuit carries it both ways.
    const test::PhoneEvents run = test::runPhone(door, rig.state(QStringLiteral("far")),
                                                 test::ServerRig::loginSteps(QStringLiteral("Far phone")));
    QVERIFY(run.first(QStringLiteral("challenge")).value("signed").toBool());
    // value(0) gives an empty object when nothing was received, so a failed login ends in a failed
    // comparison instead of reading past the list's end.
    QCOMPARE(run.received().value(0).value("t").toString(), QStringLiteral("welcome"));
    QCOMPARE(opened.size(), 1);
    QVERIFY(opened.first() != 0);
    // The phone's program ended: the circuit goes, and the remote is told the same port.
    QTRY_COMPARE_WITH_TIMEOUT(closed, opened, 20000);
    QCOMPARE(liveCircuits(client), 0);
}

void TestRendezvousClient::publicMeetingPoint()
{
    // The computer's side 100.128.0.1 and the meeting point's 100.128.0.2: addresses that count as
    // public. The test's thread enters the first, so the client's sockets and its look at the
    // interfaces are made there.
    velmora::test::NetnsPair link(QStringLiteral("rdv"), {QStringLiteral("100.128.0.1/24")},
                                  {QStringLiteral("100.128.0.2/24")});
    // The network namespaces cannot be set up on every machine; there the test is skipped and does
    // not count as failed.
    if (!link.isValid())
        QSKIP(qPrintable(velmora::test::NetnsPair::skipReason()));
    QTemporaryDir folder;
    const QString caFile = folder.filePath(QStringLiteral("ca.pem"));
    MeetingPointRun point;
    // The meeting point runs in the far namespace and its certificate is made out to the address
    // itself, as the client dials no name here.
    QVERIFY(point.start({QStringLiteral("--host"), QStringLiteral("100.128.0.2"), QStringLiteral("--tls"),
                         QStringLiteral("100.128.0.2"), QStringLiteral("--ca-out"), caFile},
                        link.pointName()));
    QVERIFY(link.enterHome());
    Device device;
    // Not moved in this test: the line must be found dead for its missing address, and a jump of
    // this clock would give the sleep reason instead.
    HandClock wall;
    RendezvousClient client(device.forClient(), 4567, {}, {}, nullptr);
    RendezvousSeams seams;
    seams.lineCheckMs = 300;
    seams.wallClock = wall.reader();
    seams.retryMs = [](int) { return 100; };
    seams.extraAuthorities = QSslCertificate::fromPath(caFile);
    client.setSeams(seams);
    LogCollector log;
    // A public address gets TLS, its certificate checked against the address.
    client.setHost(QStringLiteral("100.128.0.2:%1").arg(point.port()));
    QTRY_COMPARE_WITH_TIMEOUT(client.status(), QStringLiteral("registered"), 20000);
    QVERIFY(point.events(QStringLiteral("register")).first().value("verified").toBool());
    // The computer's address goes while the socket still counts as connected.
    QVERIFY(link.dropHomeAddress(QStringLiteral("100.128.0.1/24")));
    QTRY_COMPARE_WITH_TIMEOUT(
        LogCollector::count(QStringLiteral("rendezvous: the line to the meeting point is dead (its address is gone)")), 1,
        20000);
}

VELMORA_TEST_GUILESS_MAIN(TestRendezvousClient)
#include "tst_rendezvousclient.moc"
