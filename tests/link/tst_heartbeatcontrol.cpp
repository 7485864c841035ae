// The heartbeat's control in the meeting-point client: which keys a build trusts, the beat id from
// the boot counter and the starts, when the heartbeat starts, stops and is woken, and which state
// lines reach the log.
#include "link/carrierface.h"
#include "link/heartbeatkeys.h"
#include "link/rendezvousclient.h"

#include "common/settings.h"
#include "remote/identity.h"

#include "logcollector.h"
#include "meetingpointrun.h"
#include "testmain.h"

#include <QtTest/QtTest>

using namespace velmora;
using velmora::test::LogCollector;
using velmora::test::MeetingPointRun;

namespace {

// Two different 32-byte keys, so a joined list shows which keys are in it and in which order.
const QByteArray keyA = QByteArray(32, '\x0a');
const QByteArray keyB = QByteArray(32, '\x0b');

// A carrier that serves nothing and records the heartbeat calls; its state is the test's.
class BeatCarrier : public CarrierFace
{
public:
    // The arguments of one beatStart call, kept so that a test can compare them afterwards.
    struct Start
    {
        QString host;
        quint16 port;
        QByteArray keys, deviceKey;
        quint64 beatId;
        int interval, flag;
    };
    quint16 udpPort() const override { return 41000; }
    void observe(const QString &, quint16) override {}
    void observeV6(const QString &, quint16) override {}
    void punch(const QString &) override {}
    void beatStart(const QString &host, quint16 port, const QByteArray &keys, const QByteArray &deviceKey,
                   quint64 beatId, int interval, int flag) override
    {
        // Both lists are filled: starts keeps the arguments, while calls keeps the order in which
        // start, now and stop came.
        starts.append({host, port, keys, deviceKey, beatId, interval, flag});
        calls << QStringLiteral("start");
    }
    void beatNow() override { calls << QStringLiteral("now"); }
    void beatStop() override { calls << QStringLiteral("stop"); }
    int beatState() const override { return state; }
    QList<Start> starts;
    QStringList calls;
    // Set by the tests and handed out by beatState, so a test plays the library's part by changing
    // it.
    int state = 0;
};

// A fixed key, so every run has the same identity and the key handed to the carrier can be
// compared byte for byte.
struct Device
{
    QByteArray privateKey = QByteArray(32, '\x11');
    // The signing function holds its own copy of the key and does not depend on the Device.
    // Without the seed the identity can still sign, but it has nothing to give the heartbeat; this
    // is the case noHeartbeatWithoutKeyOrCarrier needs.
    RendezvousIdentity identity(bool withSeed = true) const
    {
        const QByteArray key = privateKey;
        return RendezvousIdentity{ed25519PublicKey(key), [key](const QByteArray &m) { return signEd25519(key, m); },
                                  withSeed ? key : QByteArray()};
    }
};

// Replaces the client's outside inputs with fixed ones. The runs object is passed as a pointer, so
// it has to outlive the client; the tests declare it first for that reason.
RendezvousSeams beatSeams(HeartbeatRuns *runs, QByteArray keys = keyA + keyB)
{
    RendezvousSeams seams;
    seams.retryMs = [](int) { return 60000; }; // the unreachable meeting point stays quiet
    seams.beatServerKeys = [keys] { return keys; };
    // Only the low 16 bits, 0x1234, turn up in the beat ids below; the upper half shows that the
    // rest is cut off.
    seams.beatRandom = [] { return 0xabcd1234u; };
    seams.beatRuns = runs;
    // The first state line comes this long after a start, so tests that expect it have to wait for
    // it.
    seams.beatLogDelayMs = 50;
    return seams;
}

} // namespace

// Drives a RendezvousClient with a recording carrier in place of the real one, so what is checked
// is which calls the client makes, in what order and with which arguments. In most tests the
// meeting point cannot be reached, which shows that the heartbeat starts without a registration;
// only the last test runs a real one. The carrier and the run counter are declared before the
// client in each test, so they are destroyed after it.
class TestHeartbeatControl : public QObject
{
    Q_OBJECT
private slots:
    void serverKeys_data();
    void serverKeys();
    void beatIds_data();
    void beatIds();
    void startsStopsAndRestarts();
    void noHeartbeatWithoutKeyOrCarrier();
    void stateLinesOnChange();
    void deadLineWakesTheHeartbeat();
};

void TestHeartbeatControl::serverKeys_data()
{
    // A key is 64 hex digits, or 32 bytes, and a list is keys written one after another without a
    // separator.
    const QByteArray a = keyA.toHex(), b = keyB.toHex(), placeholder = QByteArray(64, 'f');
    QTest::addColumn<QByteArray>("buildKey");
    QTest::addColumn<QByteArray>("builtIn");
    QTest::addColumn<QByteArray>("keys");
    QTest::newRow("built-in pair") << QByteArray() << a + b << keyA + keyB;
    QTest::newRow("upper-case digits") << QByteArray() << a.toUpper() + b << keyA + keyB;
    // A valid build key replaces the built-in list instead of joining it: only keyB comes back.
    QTest::newRow("build key wins") << b << a + a << keyB;
    // 62 digits make 31 bytes, one short of a key, so the build key is passed over and the
    // built-in list is used.
    QTest::newRow("build key of 31 bytes falls back") << b.left(62) << a + b << keyA + keyB;
    QTest::newRow("build key not hex falls back") << QByteArray(64, 'g') << a << keyA;
    // One placeholder in the built-in list, first or second, empties the whole result, even though
    // the other key is good.
    QTest::newRow("placeholder first") << QByteArray() << placeholder + b << QByteArray();
    QTest::newRow("placeholder second") << QByteArray() << a + placeholder << QByteArray();
    // The built-in list is not looked at once the build key is valid, so its placeholders do no
    // harm here.
    QTest::newRow("placeholder, build key given") << a << placeholder + placeholder << keyA;
    // 64 + 62 digits: the first key is whole, yet the cut second one makes the list as a whole
    // count for nothing.
    QTest::newRow("not a whole key") << QByteArray() << a + b.left(62) << QByteArray();
    // The length stays at 64, so only a check of the digits can catch this. QByteArray::fromHex
    // would skip the two letters without an error.
    QTest::newRow("junk inside") << QByteArray() << a.left(60) + "zz" + a.mid(62) << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray();
}

void TestHeartbeatControl::serverKeys()
{
    QFETCH(QByteArray, buildKey);
    QFETCH(QByteArray, builtIn);
    QFETCH(QByteArray, keys);
    QCOMPARE(heartbeatServerKeysFrom(buildKey, builtIn, QByteArray(64, 'f')), keys);
}

void TestHeartbeatControl::beatIds_data()
{
    QTest::addColumn<QVariant>("stored"); // invalid: no setting
    QTest::addColumn<quint64>("written");
    QTest::addColumn<quint64>("high");    // bits 63-32 of the beat id
    QTest::newRow("41") << QVariant(41) << quint64(42) << quint64(42);
    QTest::newRow("absent") << QVariant() << quint64(1) << quint64(1);
    QTest::newRow("not a number") << QVariant(QStringLiteral("many")) << quint64(1) << quint64(1);
    // The setting counts on past 32 bits, from 0x100000005 to 0x100000006, but only the low 32
    // bits, 6, fit into the beat id.
    QTest::newRow("above 32 bits") << QVariant(quint64(0x100000005)) << quint64(0x100000006) << quint64(6);
}

void TestHeartbeatControl::beatIds()
{
    QFETCH(QVariant, stored);
    QFETCH(quint64, written);
    QFETCH(quint64, high);
    {
        // Sets or removes the counter before the client exists, so no value left by an earlier row
        // or test is counted on.
        Settings settings;
        if (stored.isValid())
            settings.setValue(QStringLiteral("remote/beatBoots"), stored);
        else
            settings.remove(QStringLiteral("remote/beatBoots"));
    }
    Device device;
    BeatCarrier carrier;
    HeartbeatRuns runs;
    RendezvousClient client(device.identity(), 4567, {}, {}, &carrier);
    // The seams have to be in place before setHost, because setHost is what starts the heartbeat.
    client.setSeams(beatSeams(&runs));
    client.setHost(QStringLiteral("203.0.113.7:9000"));
    QCOMPARE(carrier.starts.size(), 1);
    // A fresh Settings object reads what was stored, not what the client merely holds in memory.
    QCOMPARE(Settings().value(QStringLiteral("remote/beatBoots")).toULongLong(), written);
    const BeatCarrier::Start first = carrier.starts.at(0);
    // The boot counter fills bits 63-32, the number of the start within this process bits 31-16,
    // and the random part bits 15-0. With 41 stored this is 42, 1 and 0x1234, or 0x2a00011234.
    QCOMPARE(first.beatId, high << 32 | quint64(1) << 16 | 0x1234);
    // Another meeting point in the same process: the next start, the same boot counter.
    client.setHost(QStringLiteral("203.0.113.8"));
    QCOMPARE(carrier.starts.size(), 2);
    // The start number goes from 1 to 2 and nothing else in the id changes, so two starts in one
    // process differ even with the same random part.
    QCOMPARE(carrier.starts.at(1).beatId, high << 32 | quint64(2) << 16 | 0x1234);
    // The counter goes up once for each HeartbeatRuns, not once for each start.
    QCOMPARE(Settings().value(QStringLiteral("remote/beatBoots")).toULongLong(), written);
}

void TestHeartbeatControl::startsStopsAndRestarts()
{
    Device device;
    BeatCarrier carrier;
    HeartbeatRuns runs;
    RendezvousClient client(device.identity(), 4567, {}, {}, &carrier);
    client.setSeams(beatSeams(&runs));
    // The meeting point's port does not move the heartbeat off 8753.
    client.setHost(QStringLiteral("203.0.113.7:9000"));
    QCOMPARE(carrier.calls, QStringList{QStringLiteral("start")});
    const BeatCarrier::Start s = carrier.starts.at(0);
    QCOMPARE(s.host, QStringLiteral("203.0.113.7"));
    // The meeting point was given with port 9000, so 8753 shows that the heartbeat takes just the
    // host from that text.
    QCOMPARE(s.port, quint16(8753));
    QCOMPARE(s.keys, keyA + keyB);
    QCOMPARE(s.deviceKey, device.privateKey);
    QCOMPARE(s.interval, 25);
    QCOMPARE(s.flag, 0);
    QCOMPARE(client.heartbeatHost(), QStringLiteral("203.0.113.7"));
    // The same text again neither stops nor restarts it.
    client.setHost(QStringLiteral("203.0.113.7:9000"));
    // Still one call; a restart would have added a stop and a second start.
    QCOMPARE(carrier.calls.size(), 1);
    // IPv6 in brackets: the host goes without them.
    client.setHost(QStringLiteral("[2a00::7]:8750"));
    // A new host stops the running heartbeat before the next one is started, never the other way
    // round.
    QCOMPARE(carrier.calls, (QStringList{"start", "stop", "start"}));
    QCOMPARE(carrier.starts.at(1).host, QStringLiteral("2a00::7"));
    // No meeting point: stopped, nothing runs.
    client.setHost(QString());
    QCOMPARE(carrier.calls, (QStringList{"start", "stop", "start", "stop"}));
    // An empty host is how the client reports that no heartbeat runs.
    QVERIFY(client.heartbeatHost().isEmpty());
}

void TestHeartbeatControl::noHeartbeatWithoutKeyOrCarrier()
{
    Device device;
    HeartbeatRuns runs;
    LogCollector log;
    {
        // The placeholder key in the build's list: one line per start attempt, no library call.
        BeatCarrier carrier;
        RendezvousClient client(device.identity(), 4567, {}, {}, &carrier);
        // 128 digits are two placeholder keys, which give an empty key list.
        client.setSeams(beatSeams(&runs, heartbeatServerKeysFrom({}, QByteArray(128, 'f'), QByteArray(64, 'f'))));
        client.setHost(QStringLiteral("203.0.113.7"));
        client.setHost(QStringLiteral("203.0.113.8"));
        QVERIFY(carrier.calls.isEmpty());
        // Two hosts were set, so there were two attempts and the line stands twice.
        QCOMPARE(LogCollector::count(QStringLiteral("findd: no server key in this build yet: heartbeat off")), 2);
        QVERIFY(client.heartbeatHost().isEmpty());
        // The boot counter is not used up by an attempt that never reaches the carrier.
        QVERIFY(!runs.bootCounted);
    }
    // Drops the two lines from above, so that the zero expected below counts this part alone.
    LogCollector::clear();
    {
        // No device seed, or no carrier at all: no heartbeat and no line.
        BeatCarrier carrier;
        RendezvousClient client(device.identity(false), 4567, {}, {}, &carrier);
        client.setSeams(beatSeams(&runs));
        client.setHost(QStringLiteral("203.0.113.7"));
        QVERIFY(carrier.calls.isEmpty());
        // Here the seed is present and the carrier is missing, the reverse of the client above.
        RendezvousClient bare(device.identity(), 4567, {}, {}, nullptr);
        bare.setSeams(beatSeams(&runs));
        bare.setHost(QStringLiteral("203.0.113.7"));
        QVERIFY(bare.heartbeatHost().isEmpty());
        // Four times the 50 ms log delay, so a late line would have arrived before the count.
        QTest::qWait(200);
        QCOMPARE(LogCollector::count(QStringLiteral("findd:")), 0);
    }
}

void TestHeartbeatControl::stateLinesOnChange()
{
    Device device;
    BeatCarrier carrier;
    HeartbeatRuns runs;
    LogCollector log;
    RendezvousClient client(device.identity(), 4567, {}, {}, &carrier);
    client.setSeams(beatSeams(&runs));
    // Set before the start, so the delayed first reading already finds state 3.
    carrier.state = 3;
    client.setHost(QStringLiteral("203.0.113.7:9000"));
    const QString up = QStringLiteral("findd: heartbeat to 203.0.113.7:8753: up: the meeting point knows where we are");
    // Waits because this line is written by the delay timer; the logBeatState calls further down
    // log at once and are compared directly.
    QTRY_COMPARE(LogCollector::count(up), 1);
    // A state that stays is logged once; a change is logged again.
    client.logBeatState();
    QCOMPARE(LogCollector::count(QStringLiteral("findd:")), 1);
    carrier.state = 0;
    client.logBeatState();
    client.logBeatState();
    // Called twice in the same state, it still logs one line.
    QCOMPARE(LogCollector::count(QStringLiteral("findd: heartbeat to 203.0.113.7:8753: idle (no answer yet)")), 1);
    carrier.state = 1;
    client.logBeatState();
    carrier.state = 2;
    client.logBeatState();
    // Skips the first two lines, the ones for state 3 and state 0, and compares the rest in order.
    QCOMPARE(LogCollector::lines(QStringLiteral("findd:")).mid(2),
             (QStringList{"findd: heartbeat to 203.0.113.7:8753: hello sent",
                          "findd: heartbeat to 203.0.113.7:8753: handshake sent"}));
    // After a stop nothing is read or logged; a new start logs its first state whatever it is.
    client.setHost(QString());
    client.logBeatState();
    // Still the four lines for states 3, 0, 1 and 2; the call after the stop added none.
    QCOMPARE(LogCollector::count(QStringLiteral("findd:")), 4);
    client.setHost(QStringLiteral("203.0.113.7"));
    // The state is still 2, the last one logged before the stop. The second line shows that the
    // stop also cleared the remembered state; otherwise this would count as no change.
    QTRY_COMPARE(LogCollector::count(QStringLiteral("findd: heartbeat to 203.0.113.7:8753: handshake sent")), 2);
}

void TestHeartbeatControl::deadLineWakesTheHeartbeat()
{
    Device device;
    MeetingPointRun point;
    QVERIFY(point.start());
    BeatCarrier carrier;
    HeartbeatRuns runs;
    // The client's clock, read by reference, so the test can let time jump without waiting. It has
    // to outlive the client.
    qint64 wall = 1000000;
    RendezvousClient client(device.identity(), 4567, {}, {}, &carrier);
    RendezvousSeams seams = beatSeams(&runs);
    seams.lineCheckMs = 300;
    seams.wallClock = [&wall] { return wall; };
    // Ten minutes, far longer than the test runs, so the state line expected below can only come
    // from a line check.
    seams.beatLogDelayMs = 600000;
    client.setSeams(seams);
    LogCollector log;
    client.setHost(point.address());
    // Already true when setHost returns: the heartbeat does not wait for the registration.
    QCOMPARE(carrier.calls, QStringList{QStringLiteral("start")});
    QCOMPARE(carrier.starts.at(0).host, QStringLiteral("127.0.0.1"));
    // Waits for the registration, because only a line that stands can later be found dead.
    QTRY_COMPARE_WITH_TIMEOUT(client.status(), QStringLiteral("registered"), 20000);
    // Every line check reads the state first.
    carrier.state = 2;
    // The line checks run every 300 ms, so the changed state is logged without a call from the
    // test.
    QTRY_COMPARE_WITH_TIMEOUT(LogCollector::count(QStringLiteral("findd: heartbeat to 127.0.0.1:8753: handshake sent")), 1,
                              20000);
    // The checks so far found the line alive and must not have woken the heartbeat.
    QVERIFY(!carrier.calls.contains(QStringLiteral("now")));
    // The computer slept: the line is dead, the heartbeat is woken, and it keeps running.
    wall += 5 * 60 * 1000;
    // The clock jumped five minutes between two checks, which the next check takes as a sleep.
    QTRY_VERIFY_WITH_TIMEOUT(carrier.calls.contains(QStringLiteral("now")), 20000);
    // Woken, but neither stopped nor started again, so the beat id of the first start stays in
    // use.
    QCOMPARE(carrier.calls, (QStringList{"start", "now"}));
    QCOMPARE(client.heartbeatHost(), QStringLiteral("127.0.0.1"));
}

VELMORA_TEST_MAIN(TestHeartbeatControl)
#include "tst_heartbeatcontrol.moc"
