// Relay circuits through the tests' own meeting point: the bytes both ways, back-pressure against a
// side that does not read, how a circuit ends and tells the remote, and that an answer followed by
// its end arrives whole unless a reset cuts it.
#include "link/relaycircuits.h"
#include "link/rendezvousclient.h"

#include "remote/identity.h"
#include "remote/identitydevice.h"

#include "meetingpointrun.h"
#include "phonerun.h"
#include "testmain.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QtTest>

#include <memory>

#include <sys/socket.h>

using namespace velmora;
using velmora::test::MeetingPointRun;

namespace {

// A meeting point, a registered client and the port that stands for the remote's TLS port.
struct Circuitry
{
    QTemporaryDir folder;
    DeviceIdentity device = loadDeviceIdentity(folder.path());
    MeetingPointRun point;
    QTcpServer computer; // the TLS port the circuits lead to
    QList<QTcpSocket *> accepted;
    QList<quint16> opened, closed;
    std::unique_ptr<RendezvousClient> client;

    // A phone at the meeting point's door, carried to the computer's TLS port by a circuit.
    bool phoneThroughADoor(QTcpSocket &phone)
    {
        const int door = point.door();
        if (door <= 0)
            return false;
        phone.connectToHost(QHostAddress::LocalHost, quint16(door));
        if (!phone.waitForConnected(10000))
            return false;
        return QTest::qWaitFor([this] { return accepted.size() == 1; }, 20000);
    }

    bool start(bool listening = true)
    {
        if (!point.start())
            return false;
        if (!computer.listen(QHostAddress::LocalHost, 0))
            return false;
        const quint16 port = computer.serverPort();
        if (!listening)
            computer.close(); // nothing answers there
        QObject::connect(&computer, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *s = computer.nextPendingConnection())
                accepted << s;
        });
        const QByteArray key = device.privateKey;
        client = std::make_unique<RendezvousClient>(
            RendezvousIdentity{device.publicKey, [key](const QByteArray &m) { return signEd25519(key, m); }}, port,
            [this](quint16 p) { opened << p; }, [this](quint16 p) { closed << p; }, nullptr);
        client->setHost(point.address());
        const QDeadlineTimer deadline(20000);
        while (client->status() != QLatin1String("registered") && !deadline.hasExpired())
            QTest::qWait(10);
        return client->status() == QLatin1String("registered");
    }

    // Started, with a phone carried through a door and the meeting point's two legs joined.
    bool startWithAPhone(QTcpSocket &phone)
    {
        return start() && phoneThroughADoor(phone) && point.waitFor(QStringLiteral("joined"));
    }

    int live() const { return int(client->findChildren<QObject *>(RelayPipe::liveName).size()); }
    RelayPipe *pipe() const { return client->findChild<RelayPipe *>(RelayPipe::liveName); }
    // The circuit's leg to 127.0.0.1 (towards computer) or to the meeting point.
    QTcpSocket *leg(bool local) const
    {
        for (QTcpSocket *s : pipe()->findChildren<QTcpSocket *>())
            if ((s->peerPort() == computer.serverPort()) == local)
                return s;
        return nullptr;
    }
};

QByteArray pattern(qint64 bytes)
{
    QByteArray out(bytes, Qt::Uninitialized);
    quint32 x = 2463534242u;
    for (qint64 i = 0; i < bytes; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = char(x);
    }
    return out;
}

} // namespace

class TestRelayCircuits : public QObject
{
    Q_OBJECT

private slots:
    void backPressure_data();
    void backPressure();
    void ending_data();
    void ending();
    void answerThenEnd_data();
    void answerThenEnd();
    void computerNotAnswering();
    void circuitOutlivesHost();
};

void TestRelayCircuits::backPressure_data()
{
    QTest::addColumn<bool>("towardsPhone");
    QTest::newRow("phone does not read") << true;
    QTest::newRow("computer does not read") << false;
}

void TestRelayCircuits::backPressure()
{
    QFETCH(bool, towardsPhone);
    Circuitry c;
    QTcpSocket phone;
    QVERIFY(c.startWithAPhone(phone));
    QTcpSocket *computerSide = c.accepted.first();
    QTcpSocket *writer = towardsPhone ? computerSide : &phone;
    QTcpSocket *reader = towardsPhone ? &phone : computerSide;
    reader->setReadBufferSize(1); // reads (almost) nothing until released
    // Nor may its kernel take the whole transfer.
    reader->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 65536);
    QTcpSocket *source = c.leg(towardsPhone);
    QTcpSocket *destination = c.leg(!towardsPhone);
    QVERIFY(source && destination && source != destination);

    // More than every buffer between the circuit and the reader can take.
    const QByteArray sent = pattern(64 * 1024 * 1024);
    writer->write(sent);
    qint64 waiting = -1;
    QDeadlineTimer stillFor(1000);
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        QTest::qWait(50);
        if (source->bytesAvailable() != waiting) {
            waiting = source->bytesAvailable();
            stillFor.setRemainingTime(1000);
        } else if (waiting > 0 && stillFor.hasExpired()) {
            break;
        }
    }
    // Stalled: what the reader does not take waits in the source leg, and the destination's
    // queue stays near the mark instead of taking tens of megabytes.
    QVERIFY2(waiting > 0, "nothing waits in the source leg");
    // The circuit reads no further ahead than its chunk: the rest waits in the kernels and the
    // sender, whatever the machine's pace.
    QVERIFY2(waiting <= RelayPipe::readChunk, QByteArray::number(waiting));
    QVERIFY2(destination->bytesToWrite() <= RelayPipe::backlogMark + RelayPipe::readChunk,
             QByteArray::number(destination->bytesToWrite()));

    QByteArray received = reader->readAll();
    reader->setReadBufferSize(0);
    connect(reader, &QTcpSocket::readyRead, this, [&] { received += reader->readAll(); });
    QTRY_VERIFY_WITH_TIMEOUT(received.size() >= sent.size(), 60000);
    QCOMPARE(received.size(), sent.size());
    QVERIFY(received == sent);
}

void TestRelayCircuits::ending_data()
{
    QTest::addColumn<bool>("phoneGoes");
    QTest::newRow("phone goes") << true;
    QTest::newRow("computer goes") << false;
}

void TestRelayCircuits::ending()
{
    QFETCH(bool, phoneGoes);
    Circuitry c;
    QVERIFY(c.start());
    QTcpSocket phone;
    QVERIFY(c.phoneThroughADoor(phone));
    QTcpSocket *computerSide = c.accepted.first();
    // The port the remote is told is the circuit's source port as its listener sees it.
    QCOMPARE(c.opened, QList<quint16>{computerSide->peerPort()});
    QVERIFY(c.closed.isEmpty());
    // A first exchange passes untouched.
    phone.write("GET / HTTP/1.1\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(computerSide->bytesAvailable(), qint64(16), 20000);
    QCOMPARE(computerSide->readAll(), QByteArray("GET / HTTP/1.1\r\n"));

    QTcpSocket *gone = phoneGoes ? &phone : computerSide;
    QTcpSocket *other = phoneGoes ? computerSide : &phone;
    QSignalSpy otherEnded(other, &QTcpSocket::disconnected);
    gone->disconnectFromHost();
    QTRY_VERIFY_WITH_TIMEOUT(otherEnded.count() >= 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(c.closed, c.opened, 20000);
    QCOMPARE(c.live(), 0);
}

void TestRelayCircuits::answerThenEnd_data()
{
    QTest::addColumn<bool>("reset");
    QTest::newRow("closed gently: the whole answer arrives") << false;
    QTest::newRow("reset: the rest is dropped") << true;
}

// The computer writes a large answer and ends at once, as every media answer does, while the
// phone has not read yet: the circuit holds parts of it in both legs when the end comes.
void TestRelayCircuits::answerThenEnd()
{
    QFETCH(bool, reset);
    Circuitry c;
    QTcpSocket phone;
    QVERIFY(c.startWithAPhone(phone));
    phone.setReadBufferSize(1);
    phone.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 65536);
    QTcpSocket *computerSide = c.accepted.first();
    const QByteArray sent = pattern(reset ? 64 * 1024 * 1024 : 8 * 1024 * 1024);
    computerSide->write(sent);
    if (reset) {
        // Once the circuit is stalled behind the phone with most of it still to come.
        QTcpSocket *source = c.leg(true);
        QTRY_VERIFY_WITH_TIMEOUT(source->bytesAvailable() > 0 && computerSide->bytesToWrite() > 0, 30000);
        const linger hard{1, 0};
        QCOMPARE(::setsockopt(int(computerSide->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard), 0);
        computerSide->abort();
    } else {
        computerSide->disconnectFromHost();
    }
    QByteArray received;
    phone.setReadBufferSize(0);
    connect(&phone, &QTcpSocket::readyRead, this, [&] { received += phone.readAll(); });
    QTRY_VERIFY_WITH_TIMEOUT(phone.state() == QAbstractSocket::UnconnectedState, 60000);
    received += phone.readAll();
    QTRY_COMPARE_WITH_TIMEOUT(c.live(), 0, 20000);
    QCOMPARE(c.closed, c.opened);
    if (reset) {
        QVERIFY2(received.size() < sent.size(), QByteArray::number(received.size()));
        QVERIFY(received == sent.left(received.size()));
        return;
    }
    QCOMPARE(received.size(), sent.size());
    QVERIFY(received == sent);
}

void TestRelayCircuits::computerNotAnswering()
{
    Circuitry c;
    QVERIFY(c.start(false));
    QVERIFY(c.point.order({{"do", "incoming"}, {"cid", "lonely"}}));
    QVERIFY(c.point.waitFor(QStringLiteral("attach")));
    QTRY_COMPARE_WITH_TIMEOUT(c.live(), 0, 20000);
    // The local leg never came up: the port it was bound to, told to the remote before it
    // dialled, is taken back, and nothing stays counted.
    QTest::qWait(100);
    QVERIFY(c.opened.size() <= 1);
    QCOMPARE(c.closed, c.opened);
}

void TestRelayCircuits::circuitOutlivesHost()
{
    Circuitry c;
    QVERIFY(c.start());
    QTcpSocket phone;
    QVERIFY(c.phoneThroughADoor(phone));
    // Leaving the meeting point ends its line, not a phone's connection already carried.
    c.client->setHost(QString());
    QCOMPARE(c.client->status(), QString());
    QVERIFY(c.point.waitFor(QStringLiteral("closed")));
    c.accepted.first()->write("still here");
    QTRY_COMPARE_WITH_TIMEOUT(phone.bytesAvailable(), qint64(10), 20000);
    QCOMPARE(phone.readAll(), QByteArray("still here"));
    QCOMPARE(c.live(), 1);
}

VELMORA_TEST_GUILESS_MAIN(TestRelayCircuits)
#include "tst_relaycircuits.moc"
