// The remote server against the tests' own phone over real TLS on loopback: pairing by code and by
// link, logging in by signature, what a forged, replayed or malformed login gets, and the limits.
#include "common/settings.h"
#include "logcollector.h"
#include "phonerun.h"
#include "remote/server/remoteserver.h"
#include "testmain.h"

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

#include <memory>

using namespace velmora;
using namespace velmora::test;

namespace {

QJsonArray steps(const char *json)
{
    return parseSteps(json);
}

// The code exists only once the server has opened a window, so this step is built at run time and
// appended to a script instead of being written into its JSON.
QJsonObject stepPair(const QString &pin)
{
    return QJsonObject{{QStringLiteral("do"), QStringLiteral("pair")}, {QStringLiteral("pin"), pin}};
}

// Gives a code that is well formed but wrong: one higher, wrapped at a million and padded to six
// digits. "000041" becomes "000042" and "999999" becomes "000000". The padding matters, since a
// shorter code would be refused as malformed and not counted as a wrong guess.
QString otherPin(const QString &pin)
{
    return QStringLiteral("%1").arg((pin.toInt() + 1) % 1000000, 6, 10, QLatin1Char('0'));
}

} // namespace

// Each test gets a fresh server and a fresh work folder from init(), while the key folder is
// shared by the whole class. A phone is just a state file in the work folder: runs that name the
// same file are the same phone coming back, and another name is another phone. Scripts run through
// runPhone() when only the outcome matters, and through PhoneRun when the test must look at the
// server while the phone is still connected.
class TestRemoteServer : public QObject
{
    Q_OBJECT

private:
    // Made once in initTestCase() and handed to the server of each test, so it must outlive them
    // all.
    std::unique_ptr<QTemporaryDir> m_keys;
    // Replaced before each test, which drops the phones' state files and the pairing file of the
    // test before.
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<RemoteServer> m_server;
    // Written by listeningRemote() through the pointer it is given; the scripts connect to this
    // port, also after the server has been switched off and on again.
    int m_port = 0;

    // Use the same name again to go on as the phone that paired under it; a new name starts a
    // phone that has no token yet.
    QString state(const QString &name) const { return m_work->filePath(name); }

    // Pairs a phone by code; its key and token stay in the state file.
    bool pairPhone(const QString &stateName, const QString &name = QStringLiteral("Test phone"))
    {
        // The window must be open before the steps are put together, because stepPair() below
        // takes the code out of it.
        m_server->beginPairing();
        QJsonArray s{QJsonObject{{QStringLiteral("do"), QStringLiteral("open")}},
                     QJsonObject{{QStringLiteral("do"), QStringLiteral("hello")}, {QStringLiteral("name"), name}},
                     stepPair(m_server->pin()), QJsonObject{{QStringLiteral("do"), QStringLiteral("close")}}};
        const PhoneEvents run = runPhone(m_port, state(stateName), s);
        // The emptiness check comes first because first() may not be called on an empty list; a
        // run that got no answer thus counts as a failed pairing.
        return !run.received().isEmpty() && run.received().first().value(QLatin1String("t")).toString() == QLatin1String("paired");
    }

private slots:
    void initTestCase()
    {
        m_keys = std::make_unique<QTemporaryDir>();
        QVERIFY(m_keys->isValid());
    }

    void init()
    {
        m_work = std::make_unique<QTemporaryDir>();
        // Settings outlive a test, and the paired tokens are kept in this group (remote/tokensV2).
        // Without the removal, the tests that expect pairedCount() to be 0, 1 or 2 would also
        // count the devices of earlier tests.
        Settings().remove(QStringLiteral("remote"));
        m_server = listeningRemote(nullptr, m_keys->path(), &m_port);
        QVERIFY(m_server);
    }

    void cleanup()
    {
        // The server goes before init() replaces the work folder, so it does not outlive the
        // folder its pairing file may lie in.
        m_server.reset();
    }

    // A phone pairs with the six digits, checks the computer's signature, and logs in again later
    // with its key; the welcome tells it what to pin.
    void pairsByCodeThenLogsInBySignature()
    {
        // Made before the window opens, so that the count of 1 further down covers the whole
        // pairing.
        QSignalSpy paired(m_server.get(), &RemoteServer::pairedChanged);
        m_server->beginPairing();
        const QString pin = m_server->pin();
        QCOMPARE(pin.size(), 6);
        // The angle brackets are there on purpose: the client list is later expected to show this
        // name as "Kitchen phone", with the brackets gone and the text between them kept.
        QJsonArray s = steps(R"([{"do":"open"},{"do":"hello","name":"Kitchen <phone>","platform":"android"}])");
        s.append(stepPair(pin));
        s.append(QJsonObject{{QStringLiteral("do"), QStringLiteral("close")}});
        const PhoneEvents first = runPhone(m_port, state("phone"), s);
        QVERIFY(first.first("challenge").value("signed").toBool());
        QCOMPARE(first.first("challenge").value("nonceBytes").toInt(), 16);
        // value(0) gives an empty object when nothing was received, so a missing answer fails the
        // comparisons below instead of crashing the test. The other tests read their answers the
        // same way.
        const QJsonObject answer = first.received().value(0);
        QCOMPARE(answer.value("t").toString(), QStringLiteral("paired"));
        // The token travels as URL-safe Base64, so it has to be decoded with that alphabet before
        // its 32 bytes can be counted.
        QCOMPARE(QByteArray::fromBase64(answer.value("token").toString().toLatin1(), QByteArray::Base64UrlEncoding).size(), 32);
        // The digest in the answer must be that of the certificate the phone met when it opened
        // the connection; the second run pins this same value.
        QCOMPARE(answer.value("certFp").toString(), first.first("open").value("certFp").toString());
        QCOMPARE(paired.count(), 1);
        QCOMPARE(m_server->pairedCount(), 1);
        // One code pairs one device.
        QVERIFY(m_server->pin().isEmpty());

        // This run is watched while it lasts: the sleep of 1.5 seconds keeps the session open long
        // enough for the client list to be read. With runPhone() the phone would be gone by then.
        PhoneRun again(m_port, state("phone"),
                       steps(R"([{"do":"open"},{"do":"hello","name":"Kitchen <phone>","platform":"android"},{"do":"auth"},{"do":"sleep","s":1.5},{"do":"close"}])"),
                       answer.value("certFp").toString());
        QTRY_COMPARE_WITH_TIMEOUT(m_server->clientCount(), 1, 30000);
        const QVariantMap client = m_server->clients().value(0).toMap();
        QCOMPARE(client.value("name").toString(), QStringLiteral("Kitchen phone"));
        QCOMPARE(client.value("platform").toString(), QStringLiteral("android"));
        QVERIFY(again.wait());
        const PhoneEvents second = again.result();
        // The phone kept the computer's key from the first run in its state file, and the key in
        // this challenge has to match it.
        QVERIFY(second.first("challenge").value("knownKey").toBool());
        const QJsonObject welcome = second.received().value(0);
        QCOMPARE(welcome.value("t").toString(), QStringLiteral("welcome"));
        QVERIFY(welcome.value("features").toArray().contains(QStringLiteral("keys")));
        QCOMPARE(welcome.value("fp").toString(), m_server->identityFingerprint());
        QCOMPARE(welcome.value("tls").toBool(), true);
        QCOMPARE(welcome.value("tlsPort").toInt(), m_port);
        QVERIFY(!welcome.value("mediaToken").toString().isEmpty());
        // The server notices the closed connection a little after the phone has finished, so the
        // count is waited for and not read once.
        QTRY_COMPARE(m_server->clientCount(), 0);
    }

    // One code pairs one device: a second phone with the same six digits finds no window.
    void oneCodePairsOneDevice()
    {
        m_server->beginPairing();
        const QString pin = m_server->pin();
        // Both phones send this same script with the same code; only their state files differ.
        QJsonArray s = steps(R"([{"do":"open"},{"do":"hello"}])");
        s.append(stepPair(pin));
        QCOMPARE(runPhone(m_port, state("first"), s).received().value(0).value("t").toString(), QStringLiteral("paired"));
        const PhoneEvents second = runPhone(m_port, state("second"), s);
        // The answer is "not-pairing" and not "bad-pin": with the window gone, there is no code
        // left to compare with.
        QCOMPARE(second.received().value(0).value("code").toString(), QStringLiteral("not-pairing"));
        QCOMPARE(m_server->pairedCount(), 1);
    }

    // The pairing link of the QR code carries the computer's key, its certificate's digest and the
    // window's secret: a phone pins the right computer before it says anything.
    void pairsByTheLinkOfTheCode()
    {
        const QString file = state("pairing.json");
        // The file is named before the window opens, since opening the window is what writes it.
        m_server->setPairingFile(file);
        m_server->beginPairing();
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonObject pairing = QJsonDocument::fromJson(f.readAll()).object();
        // The file holds the code and the link's secret, so the read bits of group and others must
        // both be off. The mask leaves the owner's bits out of the comparison.
        QCOMPARE(QFile::permissions(file) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        QCOMPARE(pairing.value("pin").toString(), m_server->pin());
        QCOMPARE(pairing.value("port").toInt(), m_port);
        const QString link = pairing.value("pairPayload").toString();
        QVERIFY(link.contains(QStringLiteral("#s=")));
        QJsonArray s = steps(R"([{"do":"open"},{"do":"hello"}])");
        // The link takes the place of the code in the pair step; the script has no code in it at
        // all.
        s.append(QJsonObject{{"do", "pair"}, {"link", link}});
        // The certificate digest from the file is given to the run as its pin, so the connection
        // is checked against it from the start.
        const PhoneEvents run = runPhone(m_port, state("phone"), s, pairing.value("certFp").toString());
        QCOMPARE(run.received().value(0).value("t").toString(), QStringLiteral("paired"));
        // The window closed with the pairing, and its file went with it.
        QVERIFY(m_server->pin().isEmpty());
        QVERIFY(!QFile::exists(file));
    }

    // Every wrong code counts against the window, whichever connection sends it; the fifth ends it.
    void fiveWrongCodesEndTheWindow()
    {
        m_server->beginPairing();
        const QString pin = m_server->pin();
        // Each pass is a new connection, so a count kept per connection would stay at 1. After
        // passes 1 to 4 the same code is still valid and no cancellation is reported; pass 5 gets
        // the other message and ends the window.
        for (int i = 1; i <= 5; ++i) {
            QJsonArray s = steps(R"([{"do":"open"},{"do":"hello"}])");
            s.append(stepPair(otherPin(pin)));
            s.append(QJsonObject{{"do", "expect_close"}});
            const PhoneEvents run = runPhone(m_port, state("wrong"), s);
            const QJsonObject err = run.received().value(0);
            QCOMPARE(err.value("code").toString(), QStringLiteral("bad-pin"));
            // A wrong code also costs the phone its connection, so a second guess needs a new one.
            QCOMPARE(run.closeCode(), 4401);
            if (i < 5) {
                QCOMPARE(m_server->pin(), pin);
                QVERIFY(m_server->pinAborted().isEmpty());
            } else {
                QCOMPARE(err.value("msg").toString(), QStringLiteral("too many wrong codes. Ask the computer for a new one"));
            }
        }
        QVERIFY(m_server->pin().isEmpty());
        QCOMPARE(m_server->pinAborted(), QStringLiteral("Cancelled after 5 wrong codes."));
        // The right code is no good now.
        QJsonArray s = steps(R"([{"do":"open"},{"do":"hello"}])");
        s.append(stepPair(pin));
        QCOMPARE(runPhone(m_port, state("late"), s).received().value(0).value("code").toString(), QStringLiteral("not-pairing"));
        QCOMPARE(m_server->pairedCount(), 0);
        // Opening a new window clears the note about the cancelled one.
        m_server->beginPairing();
        QVERIFY(m_server->pinAborted().isEmpty());
    }

    void logins_data()
    {
        QTest::addColumn<QString>("authStep");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("close");
        // An empty code with close -1 marks the row where login succeeds; the test tells the two
        // kinds of row apart by the empty code.
        QTest::newRow("right key and token") << R"({"do":"auth"})" << "" << -1;
        QTest::newRow("forged signature") << R"({"do":"auth","forge":true})" << "auth-failed" << 4401;
        QTest::newRow("signature of 63 bytes") << R"({"do":"auth","truncate":true})" << "bad-request" << 4400;
        QTest::newRow("key not the token's") << R"({"do":"auth","wrongkey":true})" << "auth-failed" << 4401;
        QTest::newRow("unknown token") << R"({"do":"auth","token":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"})"
                                       << "auth-failed" << 4401;
        // Sends the proof left by the earlier good login. Its key and token are right, but it was
        // made for another nonce, so it must fail like a forgery.
        QTest::newRow("old proof against a new nonce") << R"({"do":"auth","replay":true})" << "auth-failed" << 4401;
    }

    // A login needs the token's record and a fresh signature by the token's own key.
    void logins()
    {
        QFETCH(QString, authStep);
        QFETCH(QString, code);
        QFETCH(int, close);
        QVERIFY(pairPhone("phone"));
        // A first good login leaves a proof behind for the replay.
        const PhoneEvents good = runPhone(m_port, state("phone"), steps(R"([{"do":"open"},{"do":"hello"},{"do":"auth"},{"do":"close"}])"));
        QCOMPARE(good.received().value(0).value("t").toString(), QStringLiteral("welcome"));
        QJsonArray s = steps(R"([{"do":"open"},{"do":"hello"}])");
        s.append(QJsonDocument::fromJson(authStep.toUtf8()).object());
        // In the row that succeeds nothing closes the connection, so this step runs out after 3
        // seconds and reports "still-open". That is why the timeout is short.
        s.append(QJsonObject{{"do", "expect_close"}, {"timeout", 3}});
        const PhoneEvents run = runPhone(m_port, state("phone"), s);
        const QJsonObject answer = run.received().value(0);
        if (code.isEmpty()) {
            QCOMPARE(answer.value("t").toString(), QStringLiteral("welcome"));
            // Asking for an event that did not happen gives an empty object, so the presence of
            // "ev" shows that the phone did report the connection as open.
            QVERIFY(run.first("still-open").contains("ev"));
        } else {
            QCOMPARE(answer.value("code").toString(), code);
            QCOMPARE(run.closeCode(), close);
        }
        // A failed login must not cost the real device its pairing.
        QCOMPARE(m_server->pairedCount(), 1);
    }

    // Forgetting every device closes every session normally, and no old token logs in again.
    void revokeAllClosesSessionsAndForgetsTokens()
    {
        QVERIFY(pairPhone("a"));
        QVERIFY(pairPhone("b"));
        QCOMPARE(m_server->pairedCount(), 2);
        PhoneRun a(m_port, state("a"), steps(R"([{"do":"open"},{"do":"hello"},{"do":"auth"},{"do":"expect_close","timeout":30}])"));
        PhoneRun b(m_port, state("b"), steps(R"([{"do":"open"},{"do":"hello"},{"do":"auth"},{"do":"expect_close","timeout":30}])"));
        // Both sessions must be logged in before the revocation, or one of the phones would meet
        // it halfway through its login and not see a normal close.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->clientCount(), 2, 30000);
        // Made after both logins, so the signals it counts are those from the revocation onwards.
        QSignalSpy clients(m_server.get(), &RemoteServer::clientsChanged);
        m_server->revokeAll();
        QCOMPARE(m_server->pairedCount(), 0);
        QVERIFY(a.wait());
        QVERIFY(b.wait());
        QCOMPARE(a.result().closeCode(), 1000);
        QCOMPARE(b.result().closeCode(), 1000);
        QTRY_COMPARE(m_server->clientCount(), 0);
        QVERIFY(clients.count() >= 1);
        // The state file of "a" still holds its key and old token, so the phone can sign
        // correctly; it is refused because the server no longer knows the token.
        const PhoneEvents again = runPhone(m_port, state("a"), steps(R"([{"do":"open"},{"do":"hello"},{"do":"auth"}])"));
        QCOMPARE(again.received().value(0).value("code").toString(), QStringLiteral("auth-failed"));
        // Settings keeps no token either.
        QCOMPARE(Settings().value(QStringLiteral("remote/tokensV2")).toList().size(), 0);
    }

    void badInput_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("close");
        QTest::newRow("not JSON") << R"([{"do":"text","text":"hello?"}])" << "bad-request" << 4400;
        QTest::newRow("JSON that is not an object") << R"([{"do":"text","text":"[1,2]"}])" << "bad-request" << 4400;
        QTest::newRow("unknown t") << R"([{"do":"send","obj":{"t":"sing"}}])" << "bad-request" << 4400;
        QTest::newRow("auth before hello") << R"([{"do":"send","obj":{"t":"auth","token":"x"}}])" << "bad-request" << 4400;
        // The first hello is the phone's own and is accepted; the second is written out in full so
        // that being the second is what is wrong with it.
        QTest::newRow("hello twice") << R"([{"do":"hello"},{"do":"send","obj":{"t":"hello","v":1,"nonce":"AAAAAAAAAAAAAAAAAAAAAA=="}}])"
                                     << "bad-request" << 4400;
        QTest::newRow("nonce of 15 bytes") << R"([{"do":"send","obj":{"t":"hello","v":1,"nonce":"AAAAAAAAAAAAAAAAAAAA"}}])"
                                           << "bad-request" << 4400;
        QTest::newRow("Base64 garbage") << R"([{"do":"send","obj":{"t":"hello","v":1,"nonce":"!!not base64!!"}}])"
                                        << "bad-request" << 4400;
        // In the PIN rows the key and signature have the right length, so the PIN is the one field
        // at fault. The rows further down keep the PIN at six digits and spoil another field.
        QTest::newRow("PIN of 5 digits") << R"([{"do":"hello"},{"do":"send","obj":{"t":"pair","pub":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=","sig":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==","pin":"12345"}}])"
                                         << "bad-request" << 4400;
        QTest::newRow("PIN of 7 digits") << R"([{"do":"hello"},{"do":"send","obj":{"t":"pair","pub":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=","sig":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==","pin":"1234567"}}])"
                                         << "bad-request" << 4400;
        // The raw string keeps the backslash and the n, and the JSON parser turns them into a real
        // newline. A pattern that ends in "$" would accept this PIN, since "$" also matches before
        // a final newline.
        QTest::newRow("PIN of six digits and a newline") << R"([{"do":"hello"},{"do":"send","obj":{"t":"pair","pub":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=","sig":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==","pin":"123456\n"}}])"
                                                         << "bad-request" << 4400;
        QTest::newRow("PIN with a letter") << R"([{"do":"hello"},{"do":"send","obj":{"t":"pair","pub":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=","sig":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==","pin":"12a456"}}])"
                                           << "bad-request" << 4400;
        // This row and the next stand on both sides of the 32 bytes a key must have; for the
        // signature's 64 bytes, the row below tries 65 and logins() tries 63.
        QTest::newRow("key of 31 bytes") << R"([{"do":"hello"},{"do":"send","obj":{"t":"pair","pub":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==","sig":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==","pin":"123456"}}])"
                                         << "bad-request" << 4400;
        QTest::newRow("key of 33 bytes") << R"([{"do":"hello"},{"do":"send","obj":{"t":"pair","pub":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA","sig":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==","pin":"123456"}}])"
                                         << "bad-request" << 4400;
        QTest::newRow("signature of 65 bytes") << R"([{"do":"hello"},{"do":"send","obj":{"t":"pair","pub":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=","sig":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=","pin":"123456"}}])"
                                               << "bad-request" << 4400;
        QTest::newRow("both pin and secret") << R"([{"do":"hello"},{"do":"send","obj":{"t":"pair","pub":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=","sig":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==","pin":"123456","secret":"AAAAAAAAAAAAAAAAAAAAAA"}}])"
                                             << "bad-request" << 4400;
        // The code is empty because no error message is expected here: the close code 1003,
        // WebSocket's word for data of a kind not accepted, is the whole answer.
        QTest::newRow("a binary frame") << R"([{"do":"binary","hex":"00ff"}])" << "" << 1003;
        QTest::newRow("a message out of order after hello") << R"([{"do":"hello"},{"do":"send","obj":{}}])"
                                                            << "bad-request" << 4400;
    }

    // Bad frames get a clear error and a closed connection, and change nothing of the listener's:
    // no token, no paired device, no wrong code counted against an open window.
    void badInput()
    {
        QFETCH(QString, script);
        QFETCH(QString, code);
        QFETCH(int, close);
        // A window is open during each row, so that a malformed message wrongly counted as a
        // guess, or one that ends the window, would show in the checks at the end.
        m_server->beginPairing();
        const QString pin = m_server->pin();
        QJsonArray s = steps(R"([{"do":"open"}])");
        for (const QJsonValue v : QJsonDocument::fromJson(script.toUtf8()).array())
            s.append(v);
        s.append(QJsonObject{{"do", "expect_close"}, {"timeout", 15}});
        const PhoneEvents run = runPhone(m_port, QString(), s);
        if (!code.isEmpty()) {
            // The error is looked for among all messages received, as the script may have drawn
            // another answer before it.
            bool seen = false;
            for (const QJsonObject &m : run.received())
                seen = seen || m.value("code").toString() == code;
            QVERIFY2(seen, "the error word was not sent");
        }
        QCOMPARE(run.closeCode(), close);
        QCOMPARE(m_server->pairedCount(), 0);
        QCOMPARE(m_server->pin(), pin);
        QVERIFY(m_server->pinAborted().isEmpty());
        QCOMPARE(m_server->clientCount(), 0);
    }

    // One message over the cap closes with "too big".
    void messageCap()
    {
        QVERIFY(pairPhone("phone"));
        QJsonArray big = steps(R"([{"do":"open"},{"do":"hello"},{"do":"auth"}])");
        // 300 * 1024 makes 307200 characters in one text message. The phone is logged in first, so
        // this is the cap for a paired device; 1009 is the WebSocket code for a message too big.
        big.append(QJsonObject{{"do", "text"}, {"fill", 300 * 1024}});
        big.append(QJsonObject{{"do", "expect_close"}});
        QCOMPARE(runPhone(m_port, state("phone"), big).closeCode(), 1009);
    }

    void floods_data()
    {
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("limitMs"); // the login steps' and an unfinished message's; 0: the real one
        QTest::addColumn<QString>("logged");
        const QString tooMany = QStringLiteral("a device sent too many messages");
        // The query itself is one the server does not know; what ends the session is the number of
        // messages.
        QTest::newRow("messages") << true << R"([{"do":"flood","count":10000,"obj":{"t":"q","q":"nothing"}}])" << 0 << tooMany;
        QTest::newRow("pings") << true << R"([{"do":"pings","count":5000}])" << 0 << tooMany;
        QTest::newRow("pings before login") << false << R"([{"do":"pings","count":5000}])" << 0 << tooMany;
        QTest::newRow("empty pieces of one message") << true << R"([{"do":"pieces","count":5000}])" << 0 << tooMany;
        QTest::newRow("empty pieces before login") << false << R"([{"do":"pieces","count":5000}])" << 0 << tooMany;
        // Slowly enough for the flood limit, never finished.
        QTest::newRow("pieces that never end") << true << R"([{"do":"pieces","count":100,"every":0.2}])" << 2000 << QString();
    }

    // Every frame counts, whatever its kind, before login and after: a flood of any of them, and a
    // message whose pieces trickle on without end, are closed with 4008, the close frame read by
    // the phone though it was still sending. A message in a few pieces is answered.
    void floods()
    {
        QFETCH(bool, loggedIn);
        QFETCH(QString, script);
        QFETCH(int, limitMs);
        QFETCH(QString, logged);
        QVERIFY(pairPhone("phone"));
        // Only the trickling row shortens the limit: 100 pieces at 0.2 seconds apart take about 20
        // seconds, so the limit of 2000 ms passes long before they run out. The server is switched
        // off and on after the change and must listen again on the same port.
        if (limitMs > 0) {
            m_server->setLoginLimitForTest(limitMs);
            m_server->setEnabled(false);
            m_server->setEnabled(true);
            QVERIFY(m_server->listening());
        }
        QJsonArray s = loggedIn ? steps(R"([{"do":"open"},{"do":"hello"},{"do":"auth"}])") : steps(R"([{"do":"open"}])");
        for (const QJsonValue v : QJsonDocument::fromJson(script.toUtf8()).array())
            s.append(v);
        s.append(QJsonObject{{"do", "expect_close"}, {"timeout", 30}});
        // Starts after the pairing and just before the flood. The count of exactly 1 below means
        // that thousands of frames leave one line in the log, not one for each frame.
        LogCollector log;
        const PhoneEvents flooded = runPhone(m_port, state("phone"), s);
        if (loggedIn)
            QCOMPARE(flooded.received().value(0).value("t").toString(), QStringLiteral("welcome"));
        QCOMPARE(flooded.closeCode(), 4008);
        // The trickling row names no log line, so nothing is claimed about the log there.
        if (!logged.isEmpty())
            QCOMPARE(log.count(logged), 1);
        QCOMPARE(m_server->pairedCount(), 1);
        QTRY_COMPARE(m_server->clientCount(), 0);

        // The same phone logs in again at once, so a flood does not shut the device out. Its three
        // pieces are finished this time, and the message they form is answered with an error
        // instead of a closed connection.
        const PhoneEvents pieces = runPhone(
                m_port, state("phone"),
                steps(R"([{"do":"open"},{"do":"hello"},{"do":"auth"},{"do":"pieces","count":3,"finish":true},
                          {"do":"until","t":"err","timeout":10},{"do":"close"}])"));
        QVERIFY(!pieces.first("until").isEmpty());
        // 1000 is the normal close from the phone's own last step; the server did not end this
        // session.
        QCOMPARE(pieces.closeCode(), 1000);
    }

    // Names are kept as plain text of a bounded length.
    void longAndMarkedUpNamesAreCut()
    {
        // The escape ends at the "<", which is no hex digit, so the name holds a control character
        // followed by the closing tag.
        QString name = QStringLiteral("<b>") + QString(10000, QLatin1Char('n')) + QStringLiteral("\x01</b>");
        m_server->beginPairing();
        QJsonArray s{QJsonObject{{"do", "open"}}, QJsonObject{{"do", "hello"}, {"name", name}}, stepPair(m_server->pin()),
                     QJsonObject{{"do", "sleep"}, {"s", 1.5}}, QJsonObject{{"do", "close"}}};
        // The script has no auth step: pairing alone makes the phone a client. The sleep keeps it
        // in the list while its name is read.
        PhoneRun named(m_port, state("named"), s);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->clientCount(), 1, 30000);
        const QString shown = m_server->clients().value(0).toMap().value("name").toString();
        QVERIFY(!shown.contains(QLatin1Char('<')) && !shown.contains(QLatin1Char('>')) && !shown.contains(QChar(1)));
        QVERIFY(shown.size() <= 64);
        // Only the brackets are taken out and not the whole tag, so "<b>nnn" becomes "bnnn".
        QVERIFY(shown.startsWith(QStringLiteral("bnnn")));
        QVERIFY(named.wait());
    }

    // Switching the remote off closes the port and ends an open pairing window, so no device can
    // pair through it after a later switch-on.
    void switchingOffEndsTheWindow()
    {
        m_server->beginPairing();
        m_server->setEnabled(false);
        QVERIFY(!m_server->listening());
        QVERIFY(m_server->pin().isEmpty());
        // With the port closed the phone cannot get past its first step, and the failure names
        // that step.
        QCOMPARE(runPhone(m_port, QString(), steps(R"([{"do":"open","timeout":3}])")).first("failed").value("step").toString(),
                 QStringLiteral("open"));
        m_server->setEnabled(true);
        QVERIFY(m_server->listening());
        QVERIFY(m_server->pin().isEmpty());
    }
};

VELMORA_TEST_MAIN(TestRemoteServer)
#include "tst_remoteserver.moc"
