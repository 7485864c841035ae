// The link library's C interface at its edges: missing handles and texts, caller buffers, the
// fingerprint's form, the dialer's single attempt and its time limit, and the start failures it
// writes to the standard error stream.
#include "link/velmoralink.h"
#include "remote/identitytls.h"
#include "testmain.h"
#include "udpdoor.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <cstdio>
#include <unistd.h>

using velmora::test::UdpDoor;

namespace {

// What a call writes to the standard error stream, the library writing there directly.
template <typename F>
QByteArray stderrOf(F call)
{
    // Empties the stdio buffer while descriptor 2 still points at the real stream, so earlier
    // output does not end up in the captured text.
    fflush(stderr);
    FILE *sink = tmpfile();
    // The redirection works on the descriptor, not on the stderr object, so it also catches writes
    // that bypass this program's stdio. The saved copy is the only way back to the real stream.
    const int saved = dup(2);
    dup2(fileno(sink), 2);
    call();
    // Anything the call left in the stdio buffer must reach the sink before descriptor 2 is put
    // back.
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    QByteArray text;
    // The duplicated descriptor shares its file offset with the sink, so the offset now stands
    // after the captured text; without the rewind the loop would read nothing.
    rewind(sink);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, sink)) > 0)
        text.append(buf, qsizetype(n));
    fclose(sink);
    return text;
}

QByteArray doorAddress(const UdpDoor &door)
{
    return "127.0.0.1:" + QByteArray::number(door.port());
}

} // namespace

// Qt Test runs the private slots as tests in declared order; a slot ending in _data supplies the
// rows for the test of the same name.
class TestLinkFfi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void nullHandlesFail();
    void startFailures_data();
    void startFailures();
    void observationBuffers_data();
    void observationBuffers();
    void observationOfOtherFamilyOrNameSendsNothing();
    void silentRendezvousEndsAfterFiveRequests();
    void punchTargets_data();
    void punchTargets();
    void fingerprintForms_data();
    void fingerprintForms();
    void silentPeerSpendsDialerAfterEightSeconds();

private:
    QTemporaryDir m_keys;
    // Filled once in initTestCase, which runs before every other slot, so the _data functions can
    // already use both texts.
    QByteArray m_cert;
    QByteArray m_key;
};

void TestLinkFfi::initTestCase()
{
    QVERIFY(m_keys.isValid());
    velmora::TlsIdentity identity(m_keys.path(), "link-cert.pem", "link-key.pem");
    QVERIFY(identity.isUsable());
    m_cert = identity.certPem();
    m_key = identity.keyPem();
}

void TestLinkFfi::nullHandlesFail()
{
    // Serves as a marker: a refused call that still wrote a result or a zero byte would change it,
    // which the last comparison catches.
    char buf[64] = "untouched";
    QCOMPARE(link_new(nullptr, m_key.constData(), 1), nullptr);
    QCOMPARE(link_new(m_cert.constData(), nullptr, 1), nullptr);
    QCOMPARE(link_port(nullptr), 0);
    QCOMPARE(link_port_v6(nullptr), 0);
    QVERIFY(!link_observe(nullptr, "127.0.0.1", 9, buf, sizeof buf));
    QVERIFY(!link_observe_v6(nullptr, "::1", 9, buf, sizeof buf));
    // Calls without a result, like this one and the two frees below, pass simply by returning.
    link_punch(nullptr, "127.0.0.1:9");
    QCOMPARE(link_beat_state(nullptr), 0);
    QCOMPARE(dialer_connect(nullptr, "AAAA", "127.0.0.1:9"), 0);
    QVERIFY(!dialer_observe(nullptr, "127.0.0.1", 9, buf, sizeof buf));
    dialer_punch(nullptr, "127.0.0.1:9");
    link_free(nullptr);
    dialer_free(nullptr);
    QCOMPARE(QByteArray(buf), QByteArray("untouched"));
}

void TestLinkFfi::startFailures_data()
{
    QTest::addColumn<QByteArray>("cert");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("key text holding only a certificate") << m_cert << m_cert
                                                         << QByteArray("no private key in PEM");
    // constData() of an empty QByteArray points at a zero byte and is not null, so this row tests
    // empty text, not the missing pointer of nullHandlesFail.
    QTest::newRow("empty key text") << m_cert << QByteArray() << QByteArray("no private key in PEM");
    QTest::newRow("empty certificate text") << QByteArray() << m_key << QByteArray("no certificate in PEM");
    QTest::newRow("certificate text holding only a key") << m_key << m_key << QByteArray("no certificate in PEM");
    // A separate directory gives the second identity its own key, so both texts are well formed
    // and only the match between them fails.
    QTemporaryDir other;
    velmora::TlsIdentity stranger(other.path(), "c.pem", "k.pem");
    QTest::newRow("key of another certificate") << m_cert << stranger.keyPem()
                                                << QByteArray("the private key does not belong to the certificate");
}

void TestLinkFfi::startFailures()
{
    QFETCH(QByteArray, cert);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, message);
    VelmoraLink *link = nullptr;
    const QByteArray err = stderrOf([&] { link = link_new(cert.constData(), key.constData(), 4000); });
    QCOMPARE(link, nullptr);
    // Only the prefix, the closing newline and the row's message are checked; the wording around
    // them may change.
    QVERIFY2(err.startsWith("velmora-link: serve failed: "), err.constData());
    QVERIFY2(err.endsWith('\n'), err.constData());
    QVERIFY2(err.contains(message), err.constData());
}

void TestLinkFfi::observationBuffers_data()
{
    QTest::addColumn<int>("spare");
    QTest::addColumn<bool>("written");
    QTest::newRow("text and zero byte fit exactly") << 1 << true;
    QTest::newRow("room to spare") << 20 << true;
    QTest::newRow("one byte short: buffer untouched") << 0 << false;
}

void TestLinkFfi::observationBuffers()
{
    QFETCH(int, spare);
    QFETCH(bool, written);
    // link_observe holds this thread until it has a result, so the door has to answer without help
    // from this thread's event loop.
    UdpDoor door(true);
    QVERIFY(door.isValid());
    // Owned through link_free, so a failed check that returns early still releases the handle.
    std::unique_ptr<VelmoraLink, void (*)(VelmoraLink *)> link(link_new(m_cert.constData(), m_key.constData(), 4000),
                                                                &link_free);
    QVERIFY(link);
    QVERIFY(link_port(link.get()) != 0);
    // The door answers with the source it saw: the carrier's own loopback address and port.
    const QByteArray expected = "127.0.0.1:" + QByteArray::number(link_port(link.get()));
    QByteArray buffer(expected.size() + spare, 'x');
    const QByteArray before = buffer;
    QCOMPARE(link_observe(link.get(), "127.0.0.1", door.port(), buffer.data(), size_t(buffer.size())), written);
    if (written)
        QCOMPARE(QByteArray(buffer.constData()), expected);
    else
        QCOMPARE(buffer, before);
    // Holds for the short buffer too: the request goes out, and the lack of room shows only in the
    // result.
    QCOMPARE(door.count("VELM1 obs?"), 1);
}

void TestLinkFfi::observationOfOtherFamilyOrNameSendsNothing()
{
    UdpDoor door(true);
    std::unique_ptr<VelmoraLink, void (*)(VelmoraLink *)> link(link_new(m_cert.constData(), m_key.constData(), 4000),
                                                                &link_free);
    QVERIFY(link);
    char buf[64] = "untouched";
    QElapsedTimer clock;
    clock.start();
    // One byte can hold nothing but the terminator, so this is refused before sending, unlike the
    // short buffer in observationBuffers.
    QVERIFY(!link_observe(link.get(), "127.0.0.1", door.port(), buf, 1));
    QVERIFY(!link_observe(link.get(), "127.0.0.1", door.port(), nullptr, 64));
    QVERIFY(!link_observe(link.get(), nullptr, door.port(), buf, sizeof buf));
    QVERIFY(!link_observe(link.get(), "\xff\xfe", door.port(), buf, sizeof buf));
    // Only IPv6 addresses for an IPv4 observation: refused before anything is sent.
    QVERIFY(!link_observe(link.get(), "::1", door.port(), buf, sizeof buf));
    // Called only without an IPv6 socket; with one, this would be a genuine observation that could
    // send and wait.
    if (link_port_v6(link.get()) == 0)
        QVERIFY(!link_observe_v6(link.get(), "::1", door.port(), buf, sizeof buf));
    QVERIFY(!link_observe_v6(link.get(), "127.0.0.1", door.port(), buf, sizeof buf));
    // The limit lies below the 3400 ms that silentRendezvousEndsAfterFiveRequests requires of an
    // unanswered observation, so even one call that waited would exceed it.
    QVERIFY2(clock.elapsed() < 3000, "a refused observation waited for an answer");
    // Leaves time for a datagram sent by mistake to arrive before the door is found empty.
    QTest::qWait(100);
    QCOMPARE(door.received().size(), 0);
    QCOMPARE(QByteArray(buf), QByteArray("untouched"));
}

void TestLinkFfi::silentRendezvousEndsAfterFiveRequests()
{
    UdpDoor door(false);
    std::unique_ptr<VelmoraLink, void (*)(VelmoraLink *)> link(link_new(m_cert.constData(), m_key.constData(), 4000),
                                                                &link_free);
    QVERIFY(link);
    char buf[64];
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!link_observe(link.get(), "127.0.0.1", door.port(), buf, sizeof buf));
    const qint64 took = clock.elapsed();
    // The lower bound shows that the call waited between its requests; the wide upper one allows
    // for a slow machine.
    QVERIFY2(took >= 3400 && took < 10000, QByteArray::number(took).constData());
    QTRY_COMPARE(door.count("VELM1 obs?"), 5);
}

void TestLinkFfi::punchTargets_data()
{
    QTest::addColumn<QByteArray>("target"); // "door" stands for the door's own address
    QTest::addColumn<int>("punches");
    QTest::newRow("address literal") << QByteArray("door") << 10;
    // The name normally leads to the door's own machine, so zero punches shows that names are
    // refused, not that they lead elsewhere.
    QTest::newRow("host name") << QByteArray("localhost:%1") << 0;
    QTest::newRow("no port") << QByteArray("127.0.0.1") << 0;
    QTest::newRow("not UTF-8") << QByteArray("\xff\xfe:1") << 0;
}

void TestLinkFfi::punchTargets()
{
    QFETCH(QByteArray, target);
    QFETCH(int, punches);
    UdpDoor door(false);
    std::unique_ptr<VelmoraLink, void (*)(VelmoraLink *)> link(link_new(m_cert.constData(), m_key.constData(), 4000),
                                                                &link_free);
    QVERIFY(link);
    // Each row opens a new door, so its port is known only here and is put into the text now.
    const QByteArray text = target == "door" ? doorAddress(door)
                                             : QByteArray(target).replace("%1", QByteArray::number(door.port()));
    // Returns nothing, so the door's count is the only evidence of what was sent.
    link_punch(link.get(), text.constData());
    // A punch takes about 2.5 s; the wait covers it with room for a busy machine.
    if (punches > 0)
        QTRY_COMPARE_WITH_TIMEOUT(door.count("VELM1 pnch"), punches, 15000);
    // Longer than a whole punch: an eleventh datagram, or a first one in the refused rows, would
    // have arrived by now.
    QTest::qWait(3000);
    QCOMPARE(door.count("VELM1 pnch"), punches);
}

void TestLinkFfi::fingerprintForms_data()
{
    QTest::addColumn<QByteArray>("fingerprint");
    QTest::addColumn<QByteArray>("peer");
    // Encodes to 44 characters ending in "o=".
    const QByteArray fp32 = QByteArray(32, '\x5a').toBase64();
    // 31, 32 and 33 bytes all encode to 44 characters, so only the decoded length tells these two
    // rows from a valid fingerprint.
    QTest::newRow("31 bytes") << QByteArray(31, '\x5a').toBase64() << QByteArray("127.0.0.1:9");
    QTest::newRow("33 bytes") << QByteArray(33, '\x5a').toBase64() << QByteArray("127.0.0.1:9");
    QTest::newRow("unpadded") << QByteArray(fp32).replace("=", "") << QByteArray("127.0.0.1:9");
    // Bytes of 0xff encode to "/" in the standard alphabet and "_" in this one; 0x5a would give
    // the same text in both.
    QTest::newRow("URL alphabet") << QByteArray(32, '\xff').toBase64(QByteArray::Base64UrlEncoding)
                                  << QByteArray("127.0.0.1:9");
    // "o" is 101000 and "p" is 101001, and the last two bits carry no data here. A lenient decoder
    // would get the same 32 bytes from either.
    QTest::newRow("not canonical") << QByteArray(fp32).replace("o=", "p=") << QByteArray("127.0.0.1:9");
    QTest::newRow("empty") << QByteArray("") << QByteArray("127.0.0.1:9");
    QTest::newRow("peer host name") << fp32 << QByteArray("localhost:9");
    QTest::newRow("peer without port") << fp32 << QByteArray("127.0.0.1");
}

void TestLinkFfi::fingerprintForms()
{
    QFETCH(QByteArray, fingerprint);
    QFETCH(QByteArray, peer);
    UdpDoor door(true);
    std::unique_ptr<LinkDialer, void (*)(LinkDialer *)> dialer(dialer_new_v4(), &dialer_free);
    QVERIFY(dialer);
    QCOMPARE(dialer_connect(dialer.get(), fingerprint.constData(), peer.constData()), 0);
    // Refused before the attempt: the dialer is still ready, which only an observation shows.
    char buf[64];
    QVERIFY(dialer_observe(dialer.get(), "127.0.0.1", door.port(), buf, sizeof buf));
    // The test has no port to compare with, so only the address is checked.
    QVERIFY(QByteArray(buf).startsWith("127.0.0.1:"));
}

void TestLinkFfi::silentPeerSpendsDialerAfterEightSeconds()
{
    UdpDoor silent(false);
    UdpDoor door(true);
    std::unique_ptr<LinkDialer, void (*)(LinkDialer *)> dialer(dialer_new_v4(), &dialer_free);
    QVERIFY(dialer);
    // Well formed but belonging to no certificate; the peer never answers, so it is never
    // compared.
    const QByteArray fp = QByteArray(32, '\x5a').toBase64();
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(dialer_connect(dialer.get(), fp.constData(), doorAddress(silent).constData()), 0);
    const qint64 took = clock.elapsed();
    // Allows 100 ms below the eight seconds for timer rounding, and much more above for a busy
    // machine.
    QVERIFY2(took >= 7900 && took < 20000, QByteArray::number(took).constData());
    QVERIFY(!silent.received().isEmpty()); // the attempt did go out
    // Spent: a second connect and an observation both fail at once, sending nothing.
    clock.restart();
    QCOMPARE(dialer_connect(dialer.get(), fp.constData(), doorAddress(silent).constData()), 0);
    char buf[64];
    QVERIFY(!dialer_observe(dialer.get(), "127.0.0.1", door.port(), buf, sizeof buf));
    QVERIFY(clock.elapsed() < 2000);
    // This door would have answered, so the failed observation comes from the dialer's state and
    // not from silence.
    QCOMPARE(door.received().size(), 0);
}

VELMORA_TEST_MAIN(TestLinkFfi)
#include "tst_linkffi.moc"
