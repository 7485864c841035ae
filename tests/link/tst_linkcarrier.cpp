// The QUIC carrier on loopback, reached through the library's own dialer: bytes both ways to the
// remote's local port, the pinned certificate, the limits of 64 connections and 16 streams, end
// of file and close in each direction, the idle limit, and a real phone pairing and logging in
// through the developer dialer. Also the owner object's observation and refusals.
#include "link/linkcarrier.h"
#include "link/velmoralink.h"
#include "phonerun.h"
#include "remote/identitytls.h"
#include "remote/server/remoteserver.h"
#include "serverrig.h"
#include "linkdialrun.h"
#include "testmain.h"
#include "udpdoor.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtNetwork/QUdpSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <sys/socket.h>

using velmora::LinkCarrier;
using velmora::test::UdpDoor;

namespace {

using Dialer = std::unique_ptr<LinkDialer, void (*)(LinkDialer *)>;

Dialer newDialer()
{
    return Dialer(dialer_new_v4(), &dialer_free);
}

// Stands in for the remote server's TLS port: keeps every connection and what it sent.
class LocalPort : public QObject
{
public:
    LocalPort()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                m_sockets.append(s);
                m_data.append(QByteArray());
                const int i = int(m_sockets.size()) - 1;
                connect(s, &QTcpSocket::readyRead, this, [this, s, i] { m_data[i] += s->readAll(); });
                connect(s, &QTcpSocket::disconnected, this, [this, i] { m_ended.insert(i); });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    int count() const { return int(m_sockets.size()); }
    QTcpSocket *socket(int i) const { return m_sockets.value(i); }
    QByteArray data(int i) const { return m_data.value(i); }
    bool ended(int i) const { return m_ended.contains(i); }

private:
    QList<QTcpSocket *> m_sockets;
    QList<QByteArray> m_data;
    QSet<int> m_ended;
    // Last, so it goes first: its sockets' last signals still find the lists above.
    QTcpServer m_server;
};

// Whether a connection through a dialer's local port reaches the remote. The carrier refuses a
// newcomer by closing it, which on a busy machine can land just after the dialer's side of the
// handshake: a refused dialer then has a port, but what it is given ends before it carries anything.
bool carries(LocalPort &remote, quint16 local)
{
    if (local == 0)
        return false;
    const int before = remote.count();
    QTcpSocket phone;
    phone.connectToHost(QHostAddress::LocalHost, local);
    if (!phone.waitForConnected(5000))
        return false;
    phone.write("anyone?");
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        if (remote.count() > before)
            return true;
        if (phone.state() == QAbstractSocket::UnconnectedState)
            return false;
        QTest::qWait(20);
    }
    return false;
}

} // namespace

class TestLinkCarrier : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void streamCarriesBytesAndReportsItsSource();
    void wrongPinFails();
    void endOfStream_data();
    void endOfStream();
    void seventeenthStreamWaits();
    void sixtyFifthConnectionRefused();
    void idleConnectionCloses();
    void phonePairsAndLogsInThroughDialer();
    void strayDatagramsLeaveTheCarrierServing();
    void ipv6LegCarriesStreams();
    void carrierWithoutIdentityDoesNothing();
    void heartbeatRunsThroughTheCarrierPort();
    void observationRunsOneAtATime();
    void failedObservationEmitsEmptyText();
    void destroyedCarrierGetsNoAnswer();

private:
    // A dialer connected to the carrier, and the local port it exposes; 0 when it failed.
    quint16 dial(LinkCarrier &carrier, Dialer &dialer, const QByteArray &fingerprint = {});

    QTemporaryDir m_keys;
    QByteArray m_cert;
    QByteArray m_key;
    QByteArray m_fingerprint;
};

void TestLinkCarrier::initTestCase()
{
    QVERIFY(m_keys.isValid());
    velmora::TlsIdentity identity(m_keys.path(), "link-cert.pem", "link-key.pem");
    QVERIFY(identity.isUsable());
    m_cert = identity.certPem();
    m_key = identity.keyPem();
    m_fingerprint = identity.fingerprint().toBase64();
}

quint16 TestLinkCarrier::dial(LinkCarrier &carrier, Dialer &dialer, const QByteArray &fingerprint)
{
    const QByteArray peer = "127.0.0.1:" + QByteArray::number(carrier.port());
    return dialer_connect(dialer.get(), (fingerprint.isEmpty() ? m_fingerprint : fingerprint).constData(),
                          peer.constData());
}

void TestLinkCarrier::streamCarriesBytesAndReportsItsSource()
{
    LocalPort remote;
    LinkCarrier carrier(m_cert, m_key, remote.port());
    QVERIFY(carrier.serving());
    QVERIFY(carrier.port() != 0);
    QSignalSpy opened(&carrier, &LinkCarrier::streamOpened);
    QSignalSpy closed(&carrier, &LinkCarrier::streamClosed);
    Dialer dialer = newDialer();
    const quint16 local = dial(carrier, dialer);
    QVERIFY(local != 0);

    QTcpSocket phone;
    phone.connectToHost(QHostAddress::LocalHost, local);
    QVERIFY(phone.waitForConnected(5000));
    phone.write("hello");
    QTRY_COMPARE(remote.data(0), QByteArray("hello"));
    remote.socket(0)->write("world");
    QByteArray heard;
    QTRY_COMPARE(heard += phone.readAll(), QByteArray("world"));
    // A dialer connects once; a second attempt leaves the first connection carrying.
    QCOMPARE(dial(carrier, dialer), 0);
    phone.write("again");
    QTRY_COMPARE(remote.data(0), QByteArray("helloagain"));

    // The stream reaches the remote from loopback, and the carrier names its source port, so the
    // remote can tell it from a connection of the home computer itself.
    QCOMPARE(remote.socket(0)->peerAddress(), QHostAddress(QHostAddress::LocalHost));
    const quint16 source = remote.socket(0)->peerPort();
    QVERIFY(carrier.isCarrierSource(source));
    // And the address its QUIC connection comes from, the peer the remote counts it as.
    QCOMPARE(carrier.carrierPeer(source), QStringLiteral("127.0.0.1"));
    QCOMPARE(carrier.carrierPeer(remote.port()), QString());
    QTRY_COMPARE(opened.count(), 1);
    QCOMPARE(opened.at(0).at(0).value<quint16>(), source);
    QVERIFY(!carrier.isCarrierSource(remote.port()));

    phone.close();
    QTRY_COMPARE(closed.count(), 1);
    QCOMPARE(closed.at(0).at(0).value<quint16>(), source);
    QVERIFY(!carrier.isCarrierSource(source));
    QCOMPARE(carrier.carrierPeer(source), QString());
}

void TestLinkCarrier::wrongPinFails()
{
    LocalPort remote;
    LinkCarrier carrier(m_cert, m_key, remote.port());
    QTemporaryDir other;
    velmora::TlsIdentity stranger(other.path(), "c.pem", "k.pem");
    Dialer wrong = newDialer();
    QCOMPARE(dial(carrier, wrong, stranger.fingerprint().toBase64()), 0);
    // The right pin on a fresh dialer still gets through: the carrier was not harmed.
    Dialer right = newDialer();
    QVERIFY(dial(carrier, right) != 0);
    QCOMPARE(remote.count(), 0);
}

void TestLinkCarrier::endOfStream_data()
{
    QTest::addColumn<bool>("phoneEndsFirst");
    QTest::newRow("phone finishes sending: remote sees end of file, its later bytes are lost") << true;
    QTest::newRow("remote closes: phone gets the last bytes, then the end") << false;
}

void TestLinkCarrier::endOfStream()
{
    QFETCH(bool, phoneEndsFirst);
    LocalPort remote;
    LinkCarrier carrier(m_cert, m_key, remote.port());
    Dialer dialer = newDialer();
    const quint16 local = dial(carrier, dialer);
    QVERIFY(local != 0);
    QTcpSocket phone;
    phone.connectToHost(QHostAddress::LocalHost, local);
    QVERIFY(phone.waitForConnected(5000));
    phone.write("first");
    QTRY_COMPARE(remote.data(0), QByteArray("first"));
    QByteArray heard;
    connect(&phone, &QTcpSocket::readyRead, this, [&] { heard += phone.readAll(); });
    if (phoneEndsFirst) {
        QVERIFY(phone.flush() || phone.bytesToWrite() == 0);
        QCOMPARE(::shutdown(int(phone.socketDescriptor()), SHUT_WR), 0);
        QTRY_VERIFY(remote.ended(0));
        remote.socket(0)->write("too late");
        QTRY_COMPARE(phone.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(heard, QByteArray());
    } else {
        remote.socket(0)->write("last words");
        remote.socket(0)->disconnectFromHost();
        QTRY_COMPARE(phone.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(heard, QByteArray("last words"));
    }
}

void TestLinkCarrier::seventeenthStreamWaits()
{
    LocalPort remote;
    LinkCarrier carrier(m_cert, m_key, remote.port());
    Dialer dialer = newDialer();
    const quint16 local = dial(carrier, dialer);
    QVERIFY(local != 0);
    std::vector<std::unique_ptr<QTcpSocket>> phones;
    for (int i = 0; i < 17; ++i) {
        phones.push_back(std::make_unique<QTcpSocket>());
        phones.back()->connectToHost(QHostAddress::LocalHost, local);
        QVERIFY(phones.back()->waitForConnected(5000));
        phones.back()->write("x");
    }
    QTRY_COMPARE(remote.count(), 16);
    QTest::qWait(1000);
    QCOMPARE(remote.count(), 16);
    phones.front()->close();
    QTRY_COMPARE(remote.count(), 17);
    QTRY_COMPARE(remote.data(16), QByteArray("x"));
}

void TestLinkCarrier::sixtyFifthConnectionRefused()
{
    LocalPort remote;
    LinkCarrier carrier(m_cert, m_key, remote.port());
    std::vector<Dialer> held;
    for (int i = 0; i < 64; ++i) {
        held.push_back(newDialer());
        QVERIFY2(dial(carrier, held.back()) != 0, QByteArray::number(i).constData());
    }
    Dialer refused = newDialer();
    QVERIFY(!carries(remote, dial(carrier, refused)));
    QCOMPARE(remote.count(), 0);
    // Once one of them ends, the next newcomer is admitted.
    held.pop_back();
    bool admitted = false;
    for (int attempt = 0; attempt < 20 && !admitted; ++attempt) {
        QTest::qWait(250);
        Dialer next = newDialer();
        admitted = carries(remote, dial(carrier, next));
        if (admitted)
            held.push_back(std::move(next));
    }
    QVERIFY(admitted);
}

void TestLinkCarrier::idleConnectionCloses()
{
    link_test_idle_ms(1000);
    LocalPort remote;
    LinkCarrier carrier(m_cert, m_key, remote.port());
    Dialer dialer = newDialer();
    const quint16 local = dial(carrier, dialer);
    link_test_idle_ms(0);
    QVERIFY(local != 0);
    // Quiet for well over the limit, the keep-alive (10 s) not yet due: the connection is gone, so
    // a new local connection ends with nothing and never reaches the remote.
    QTest::qWait(3000);
    QTcpSocket phone;
    phone.connectToHost(QHostAddress::LocalHost, local);
    QVERIFY(phone.waitForConnected(5000));
    phone.write("anyone?");
    QTRY_COMPARE(phone.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(remote.count(), 0);
}

void TestLinkCarrier::phonePairsAndLogsInThroughDialer()
{
    velmora::test::ServerRig rig;
    QVERIFY(rig.isValid());
    QVERIFY(rig.start(nullptr));
    LinkCarrier carrier(m_cert, m_key, quint16(rig.port()));
    QVERIFY(carrier.serving());
    velmora::test::LinkDialRun linkdial;
    const int port = linkdial.start(QString::fromLatin1(m_fingerprint), QStringLiteral("127.0.0.1:%1").arg(carrier.port()));
    QVERIFY(port > 0);

    rig.server().beginPairing();
    const QJsonArray pairing{QJsonObject{{"do", "open"}}, QJsonObject{{"do", "hello"}, {"name", "Far phone"}},
                             QJsonObject{{"do", "pair"}, {"pin", rig.server().pin()}}, QJsonObject{{"do", "close"}}};
    const velmora::test::PhoneEvents paired = velmora::test::runPhone(port, rig.state("far"), pairing);
    QCOMPARE(paired.received().value(0).value("t").toString(), QStringLiteral("paired"));

    QJsonArray login = velmora::test::ServerRig::loginSteps("Far phone");
    login.append(QJsonObject{{"do", "close"}});
    const velmora::test::PhoneEvents session = velmora::test::runPhone(port, rig.state("far"), login);
    QCOMPARE(session.received().value(0).value("t").toString(), QStringLiteral("welcome"));

    QVERIFY(linkdial.stop());
}

void TestLinkCarrier::strayDatagramsLeaveTheCarrierServing()
{
    LocalPort remote;
    LinkCarrier carrier(m_cert, m_key, remote.port());
    QUdpSocket stray;
    const QList<QByteArray> datagrams{QByteArray(), QByteArray(1, '\x40'), QByteArray(1500, '\xc0'),
                                      QByteArray(65507, '\x15'), "VELM1 obs=\x01\x02 junk", "VELM1 obs?",
                                      "VELM1 pnch", QByteArray(200, '\x14')};
    for (const QByteArray &d : datagrams)
        QVERIFY(stray.writeDatagram(d, QHostAddress::LocalHost, carrier.port()) == d.size());
    QTest::qWait(300);
    Dialer dialer = newDialer();
    const quint16 local = dial(carrier, dialer);
    QVERIFY(local != 0);
    QTcpSocket phone;
    phone.connectToHost(QHostAddress::LocalHost, local);
    QVERIFY(phone.waitForConnected(5000));
    phone.write("still here");
    QTRY_COMPARE(remote.data(0), QByteArray("still here"));
}

void TestLinkCarrier::ipv6LegCarriesStreams()
{
    QUdpSocket probe;
    if (!probe.bind(QHostAddress::LocalHostIPv6, 0))
        QSKIP("no IPv6 loopback address on this machine");
    LocalPort remote;
    LinkCarrier carrier(m_cert, m_key, remote.port());
    if (carrier.portV6() == 0)
        QSKIP("no IPv6 socket on this machine: the carrier serves on IPv4 alone");
    QVERIFY(carrier.portV6() != carrier.port());
    Dialer dialer(dialer_new_v6(), &dialer_free);
    if (!dialer)
        QSKIP("no IPv6 dialer socket on this machine");
    const QByteArray peer = "[::1]:" + QByteArray::number(carrier.portV6());
    const quint16 local = dialer_connect(dialer.get(), m_fingerprint.constData(), peer.constData());
    QVERIFY(local != 0);
    QTcpSocket phone;
    phone.connectToHost(QHostAddress::LocalHost, local);
    QVERIFY(phone.waitForConnected(5000));
    phone.write("over six");
    // The stream still ends at the IPv4 loopback TLS port.
    QTRY_COMPARE(remote.data(0), QByteArray("over six"));
}

void TestLinkCarrier::carrierWithoutIdentityDoesNothing()
{
    LinkCarrier carrier(QByteArray(), QByteArray(), 4000);
    QVERIFY(!carrier.serving());
    QCOMPARE(carrier.port(), 0);
    QCOMPARE(carrier.portV6(), 0);
    QCOMPARE(carrier.beatState(), 0);
    UdpDoor door(true);
    QSignalSpy observed(&carrier, &LinkCarrier::observed);
    carrier.observe("127.0.0.1", door.port());
    carrier.punch("127.0.0.1:" + QString::number(door.port()));
    QTest::qWait(1000);
    QCOMPARE(observed.count(), 0);
    QCOMPARE(door.received().size(), 0);
}

void TestLinkCarrier::heartbeatRunsThroughTheCarrierPort()
{
    LinkCarrier carrier(m_cert, m_key, 4000);
    UdpDoor door(false);
    const QByteArray hello = QByteArray(1, '\x10') + QByteArray(19, '\0');
    const QByteArray seed(32, '\x11');
    // Keys not whole, a seed of 31 bytes, nine keys, port 0: refused, nothing sent.
    carrier.beatStart("127.0.0.1", door.port(), QByteArray(63, 'k'), seed, 1, 25, 0);
    carrier.beatStart("127.0.0.1", door.port(), QByteArray(64, 'k'), seed.left(31), 1, 25, 0);
    carrier.beatStart("127.0.0.1", door.port(), QByteArray(9 * 32, 'k'), seed, 1, 25, 0);
    carrier.beatStart("127.0.0.1", 0, QByteArray(64, 'k'), seed, 1, 25, 0);
    QTest::qWait(500);
    QCOMPARE(door.received().size(), 0);
    QCOMPARE(carrier.beatState(), 0);
    // Eight keys are fine: the hello goes out, state 1.
    carrier.beatStart("127.0.0.1", door.port(), QByteArray(8 * 32, 'k'), seed, 1, 25, 0);
    QTRY_COMPARE(door.count(hello), 1);
    QTRY_COMPARE(carrier.beatState(), 1);
    carrier.beatStop();
    QCOMPARE(carrier.beatState(), 0);
    // Stopped: not even the second hello, due 2 s after the first.
    QTest::qWait(3000);
    QCOMPARE(door.received().size(), 1);
}

void TestLinkCarrier::observationRunsOneAtATime()
{
    LinkCarrier carrier(m_cert, m_key, 4000);
    UdpDoor door(true);
    QSignalSpy observed(&carrier, &LinkCarrier::observed);
    carrier.observe("127.0.0.1", door.port());
    carrier.observe("127.0.0.1", door.port()); // dropped: one is running
    QTRY_COMPARE(observed.count(), 1);
    QTest::qWait(500);
    QCOMPARE(observed.count(), 1);
    QCOMPARE(door.count("VELM1 obs?"), 1);
    QCOMPARE(observed.at(0).at(0).toString(), QStringLiteral("127.0.0.1:%1").arg(carrier.port()));
    // Once the answer is in, the next call starts a new observation.
    carrier.observe("127.0.0.1", door.port());
    QTRY_COMPARE(observed.count(), 2);
    QCOMPARE(door.count("VELM1 obs?"), 2);
}

void TestLinkCarrier::failedObservationEmitsEmptyText()
{
    LinkCarrier carrier(m_cert, m_key, 4000);
    UdpDoor silent(false);
    QSignalSpy observed(&carrier, &LinkCarrier::observed);
    carrier.observe("127.0.0.1", silent.port());
    QTRY_COMPARE_WITH_TIMEOUT(observed.count(), 1, 15000);
    QCOMPARE(observed.at(0).at(0).toString(), QString());
}

void TestLinkCarrier::destroyedCarrierGetsNoAnswer()
{
    UdpDoor silent(false);
    {
        LinkCarrier carrier(m_cert, m_key, 4000);
        carrier.observe("127.0.0.1", silent.port());
        QTRY_COMPARE(silent.count("VELM1 obs?"), 1);
    }
    // The observation goes on without its carrier, the library kept alive by its thread; its
    // answer, queued for a carrier that is gone, is dropped without harm.
    QTRY_COMPARE_WITH_TIMEOUT(silent.count("VELM1 obs?"), 5, 15000);
    QTest::qWait(1500);
}

VELMORA_TEST_MAIN(TestLinkCarrier)
#include "tst_linkcarrier.moc"
