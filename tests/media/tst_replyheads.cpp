// The bytes of media answers (heads, JSON errors, ranged in-memory bodies, busy answers), their
// log lines, and the gate that keeps a guest's lines to one a minute.
#include "media/loggate.h"
#include "media/replyheads.h"
#include "testmain.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QThread>

#include <atomic>
#include <vector>

using namespace velmora::media;

namespace {

// A realistic wall clock, so "a minute ago" never lies before the epoch.
constexpr qint64 t0 = 1767000000000;

// Returns the trimmed value of the first line that starts with the name and ": ", compared
// case-sensitively. A missing line gives the word "absent", so a test can tell a header that is
// not there from one with an empty value.
QByteArray headLine(const QByteArray &head, const QByteArray &name)
{
    // The head's lines end in CR LF, so splitting at the line feed leaves a carriage return on
    // each piece; trimmed() takes it off before the value is compared.
    for (const QByteArray &line : head.split('\n')) {
        if (line.startsWith(name + ": "))
            return line.mid(name.size() + 2).trimmed();
    }
    return "absent";
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data runs
// before the slot of the same name and fills its table, so the two names and the column names must
// be kept in step.
class TestReplyHeads : public QObject
{
    Q_OBJECT

private slots:
    void head_data();
    void head();
    void errorAnswer_data();
    void errorAnswer();
    void bytes_data();
    void bytes();
    void retryAfter_data();
    void retryAfter();
    void guestLines();
    void gateOneLineAMinute();
    void gateKeysApart();
    void gateBoundedTable();
    void gateClockSetBack();
    void gateFromManyThreads();
    void processGate();
};

// The rows fix the whole head byte for byte: the order of the lines, where the extra lines go
// (after Cache-Control) and the blank line at the end. Extra lines bring their own CR LF.
void TestReplyHeads::head_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("200 with length and extra")
        << 200 << qint64(5) << QByteArray("Accept-Ranges: bytes\r\n")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: audio/flac\r\nContent-Length: 5\r\nConnection: close\r\n"
                      "Cache-Control: no-store\r\nAccept-Ranges: bytes\r\n\r\n");
    // A length of -1 means the size is not known, so the Content-Length line is left out
    // altogether.
    QTest::newRow("no length")
        << 200 << qint64(-1) << QByteArray()
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: audio/flac\r\nConnection: close\r\nCache-Control: no-store\r\n\r\n");
    // Zero is a real length, so the test for "no length" has to be "below zero" and not "not above
    // zero".
    QTest::newRow("length zero is written")
        << 206 << qint64(0) << QByteArray()
        << QByteArray("HTTP/1.1 206 Partial Content\r\nContent-Type: audio/flac\r\nContent-Length: 0\r\nConnection: close\r\n"
                      "Cache-Control: no-store\r\n\r\n");
    // 12345678901 is larger than 2^32 (4294967296), so a length squeezed through a 32-bit integer
    // on the way would come out as another number and fail this row.
    QTest::newRow("large length")
        << 200 << qint64(12345678901) << QByteArray()
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: audio/flac\r\nContent-Length: 12345678901\r\nConnection: close\r\n"
                      "Cache-Control: no-store\r\n\r\n");
    // A status without a reason phrase of its own falls back to "Error", which keeps the status
    // line well formed.
    QTest::newRow("429 has no text of its own")
        << 429 << qint64(-1) << QByteArray("Retry-After: 3\r\n")
        << QByteArray("HTTP/1.1 429 Error\r\nContent-Type: audio/flac\r\nConnection: close\r\nCache-Control: no-store\r\n"
                      "Retry-After: 3\r\n\r\n");
}

void TestReplyHeads::head()
{
    QFETCH(int, status);
    QFETCH(qint64, length);
    QFETCH(QByteArray, extra);
    QFETCH(QByteArray, expected);
    QCOMPARE(replyHead(status, "audio/flac", length, extra), expected);
}

// Status and word are given separately and neither is derived from the other: "bad-request" goes
// out with 400 and with 405, and "not-found" goes out with 500 in the "no library" row.
void TestReplyHeads::errorAnswer_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("statusLine");
    QTest::addColumn<QByteArray>("word");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("busy") << 503 << QByteArray("HTTP/1.1 503 Service Unavailable") << QByteArray("busy")
                          << QStringLiteral("too many streams at once")
                          << QByteArray(R"({"code":"busy","msg":"too many streams at once"})");
    QTest::newRow("malformed") << 400 << QByteArray("HTTP/1.1 400 Bad Request") << QByteArray("bad-request")
                               << QStringLiteral("malformed request line")
                               << QByteArray(R"({"code":"bad-request","msg":"malformed request line"})");
    QTest::newRow("unauthorized") << 401 << QByteArray("HTTP/1.1 401 Unauthorized") << QByteArray("unauthorized")
                                  << QStringLiteral("this device is not paired with Velmora")
                                  << QByteArray(R"({"code":"unauthorized","msg":"this device is not paired with Velmora"})");
    QTest::newRow("method") << 405 << QByteArray("HTTP/1.1 405 Method Not Allowed") << QByteArray("bad-request")
                            << QStringLiteral("only GET and HEAD are served here")
                            << QByteArray(R"({"code":"bad-request","msg":"only GET and HEAD are served here"})");
    QTest::newRow("codec") << 415 << QByteArray("HTTP/1.1 415 Unsupported Media Type") << QByteArray("codec")
                           << QStringLiteral("no") << QByteArray(R"({"code":"codec","msg":"no"})");
    QTest::newRow("no library") << 500 << QByteArray("HTTP/1.1 500 Internal Server Error") << QByteArray("not-found")
                                << QStringLiteral("no library") << QByteArray(R"({"code":"not-found","msg":"no library"})");
    // A message naming a file keeps it readable, and quotes cannot break out of the string.
    QTest::newRow("quotes and accents") << 404 << QByteArray("HTTP/1.1 404 Not Found") << QByteArray("gone")
                                        << QStringLiteral("\"Caf\u00e9\"\nfile")
                                        << QByteArray("{\"code\":\"gone\",\"msg\":\"\\\"Caf\xc3\xa9\\\"\\nfile\"}");
}

// Checks one error answer from three sides: its exact bytes, its head as a client would pick it
// apart, and its body read back through a JSON parser. The log line for the same status and word
// is checked at the end.
void TestReplyHeads::errorAnswer()
{
    QFETCH(int, status);
    QFETCH(QByteArray, statusLine);
    QFETCH(QByteArray, word);
    QFETCH(QString, message);
    QFETCH(QByteArray, body);

    const Reply reply = errorReply(status, word, message);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.body, body);
    QVERIFY(reply.head.startsWith(statusLine + "\r\n"));
    // The head carries its own closing blank line, so head and body can be sent one after the
    // other with nothing between them.
    QVERIFY(reply.head.endsWith("\r\n\r\n"));
    QCOMPARE(headLine(reply.head, "Content-Type"), QByteArray("application/json"));
    // Content-Length counts UTF-8 bytes, not characters. In the "quotes and accents" row the é
    // takes two bytes, so the body is 38 characters but 39 bytes, and a count of characters would
    // cut off the closing brace.
    QCOMPARE(headLine(reply.head, "Content-Length"), QByteArray::number(body.size()));
    QCOMPARE(headLine(reply.head, "Connection"), QByteArray("close"));
    // Parsing the body back shows that the escaping is reversible: the quotes and the line feed in
    // the message return as they went in. QJsonObject gives its keys sorted, so "code" stands
    // before "msg" here whatever order they were written in.
    const QJsonObject object = QJsonDocument::fromJson(reply.body).object();
    QCOMPARE(object.keys(), QStringList({QStringLiteral("code"), QStringLiteral("msg")}));
    QCOMPARE(object.value(QStringLiteral("msg")).toString(), message);
    QCOMPARE(errorLogLine(status, word, QStringLiteral("m")),
             QStringLiteral("media: %1 %2 — m").arg(status).arg(QString::fromLatin1(word)));
}

// The body in these rows is 1000 bytes long, so its last valid offset is 999. The columns first
// and length give the slice expected, and length is also the Content-Length.
void TestReplyHeads::bytes_data()
{
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<bool>("sendBody");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentRange"); // "absent" for none
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("length");

    QTest::newRow("whole") << QByteArray() << true << 200 << QByteArray("absent") << qint64(0) << qint64(1000);
    QTest::newRow("head of it") << QByteArray("bytes=0-499") << true << 206 << QByteArray("bytes 0-499/1000") << qint64(0) << qint64(500);
    // A suffix range counts from the end: the last 200 of 1000 bytes start at 1000 - 200 = 800 and
    // run to 999.
    QTest::newRow("tail") << QByteArray("bytes=-200") << true << 206 << QByteArray("bytes 800-999/1000") << qint64(800) << qint64(200);
    // An end beyond the body is cut to the last byte: 900-5000 becomes 900-999, which is 100 bytes
    // and still a 206.
    QTest::newRow("cut end") << QByteArray("bytes=900-5000") << true << 206 << QByteArray("bytes 900-999/1000") << qint64(900) << qint64(100);
    // A list of ranges would need a multipart answer. It is answered as if no range had been asked
    // for, with the whole body, status 200 and no Content-Range.
    QTest::newRow("list is whole") << QByteArray("bytes=0-1,5-6") << true << 200 << QByteArray("absent") << qint64(0) << qint64(1000);
    QTest::newRow("HEAD whole") << QByteArray() << false << 200 << QByteArray("absent") << qint64(0) << qint64(1000);
    // HEAD gets the status and the headers of the matching GET, range included, and only the body
    // is left out.
    QTest::newRow("HEAD ranged") << QByteArray("bytes=10-19") << false << 206 << QByteArray("bytes 10-19/1000") << qint64(10) << qint64(10);
}

void TestReplyHeads::bytes()
{
    QFETCH(QByteArray, range);
    QFETCH(bool, sendBody);
    QFETCH(int, status);
    QFETCH(QByteArray, contentRange);
    QFETCH(qint64, first);
    QFETCH(qint64, length);

    // Every byte distinct within 251, so a slice off by one shows.
    QByteArray body(1000, Qt::Uninitialized);
    // The pattern repeats after 251 bytes, not 256, so a slice shifted by a power of two shows as
    // well. The "tail" slice, for example, must start with 800 % 251 = 47.
    for (int i = 0; i < body.size(); ++i)
        body[i] = char(i % 251);
    const Reply reply = bytesReply("video/mp4", body, sendBody, range);
    QCOMPARE(reply.status, status);
    QVERIFY(reply.head.startsWith("HTTP/1.1 " + QByteArray::number(status) + ' '));
    QCOMPARE(headLine(reply.head, "Content-Type"), QByteArray("video/mp4"));
    // Accept-Ranges is expected on whole answers too, which tells a client that it may ask for
    // parts later.
    QCOMPARE(headLine(reply.head, "Accept-Ranges"), QByteArray("bytes"));
    QCOMPARE(headLine(reply.head, "Content-Range"), contentRange);
    QCOMPARE(headLine(reply.head, "Content-Length"), QByteArray::number(length));
    // For HEAD the body is empty although Content-Length still names the size a GET would send, so
    // the two may differ only in that case.
    QCOMPARE(reply.body, sendBody ? body.mid(first, length) : QByteArray());
}

// Retry-After holds whole seconds, so the wait is rounded up: 1001 ms gives 2 and 2500 ms gives 3.
// Rounding down would invite the client back too early. The least value is 1, even for a wait of 0
// ms.
void TestReplyHeads::retryAfter_data()
{
    QTest::addColumn<qint64>("waitMs");
    QTest::addColumn<QByteArray>("retryAfter"); // "absent" for none

    QTest::newRow("0 ms") << qint64(0) << QByteArray("1");
    QTest::newRow("1 ms") << qint64(1) << QByteArray("1");
    QTest::newRow("1000 ms") << qint64(1000) << QByteArray("1");
    QTest::newRow("1001 ms") << qint64(1001) << QByteArray("2");
    QTest::newRow("2000 ms") << qint64(2000) << QByteArray("2");
    QTest::newRow("2500 ms") << qint64(2500) << QByteArray("3");
    // Adding 999 before dividing by 1000 would overflow here. The quotient is 9223372036854775
    // with 807 ms left over, which rounds up to the value ending in 776.
    QTest::newRow("largest wait does not wrap") << std::numeric_limits<qint64>::max() << QByteArray("9223372036854776");
    // A negative wait means that no time can be named, so the line is left out and the rest of the
    // answer stays the same.
    QTest::newRow("negative") << qint64(-1) << QByteArray("absent");
}

void TestReplyHeads::retryAfter()
{
    QFETCH(qint64, waitMs);
    QFETCH(QByteArray, retryAfter);

    const Reply reply = busyReply(429, "rate", QStringLiteral("slow down"), waitMs, "X-Quota: 0\r\n");
    QCOMPARE(reply.status, 429);
    QVERIFY(reply.head.startsWith("HTTP/1.1 429 Error\r\n"));
    QCOMPARE(headLine(reply.head, "Retry-After"), retryAfter);
    QCOMPARE(reply.body, QByteArray(R"({"code":"rate","msg":"slow down"})"));
    // The caller's lines come first.
    const qsizetype caller = reply.head.indexOf("X-Quota: 0\r\n");
    // indexOf gives -1 for a missing line, and position 0 belongs to the status line, so a line
    // that is present must lie above 0.
    QVERIFY(caller > 0);
    if (waitMs >= 0)
        QVERIFY(reply.head.indexOf("Retry-After: ") > caller);
}

void TestReplyHeads::guestLines()
{
    const QString token = QStringLiteral("secret-media-token");
    const QString share = QStringLiteral("0123456789abcdef");
    // Only the first 8 characters of the share id reach the log, followed by an ellipsis. The peer
    // address is not mentioned when there is a share.
    QCOMPARE(guestLogLine(503, "busy", QStringLiteral("too many"), share, QStringLiteral("192.168.1.20"), 0),
             QStringLiteral("media: 503 busy — too many (guest, share 01234567…)"));
    QCOMPARE(guestLogLine(429, "rate", QStringLiteral("slow down"), QString(), QStringLiteral("192.168.1.20"), 99),
             QStringLiteral("media: 429 rate — slow down (guest, peer 192.168.…) (+99 suppressed in the last minute)"));
    // A peer shorter than 8 characters is shown whole, and the ellipsis follows all the same.
    QCOMPARE(guestLogLine(404, "not-found", QStringLiteral("not found"), QString(), QStringLiteral("::1"), 0),
             QStringLiteral("media: 404 not-found — not found (guest, peer ::1…)"));
    // A share id with a line feed cannot start a forged line of its own.
    const QString forged = guestLogLine(404, "not-found", QStringLiteral("not found"), QStringLiteral("ab\ncd"), QString(), 0);
    // The line feed becomes a question mark, so one call still makes one line and the change stays
    // visible.
    QVERIFY(!forged.contains(QLatin1Char('\n')));
    QVERIFY(forged.contains(QStringLiteral("share ab?cd…")));

    // The keys name a share or a peer, never the token; busy lines and 404s are gated apart.
    QCOMPARE(busyGateKey(share, QStringLiteral("10.0.0.1")), share + QStringLiteral("\n#busy"));
    QCOMPARE(busyGateKey(QString(), QStringLiteral("10.0.0.1")), QStringLiteral("10.0.0.1\n#busy"));
    QCOMPARE(notFoundGateKey(share, QStringLiteral("10.0.0.1")), share);
    QCOMPARE(notFoundGateKey(QString(), QStringLiteral("10.0.0.1")), QStringLiteral("10.0.0.1"));
    // With an equal key for both, a burst of busy lines would also hold back the first 404 of the
    // same share.
    QVERIFY(busyGateKey(share, QString()) != notFoundGateKey(share, QString()));
    for (const QString &line : {guestLogLine(503, "busy", QStringLiteral("m"), QString(), QStringLiteral("10.0.0.1"), 3),
                                guestLogLine(503, "busy", QStringLiteral("m"), share, QString(), 3)})
        QVERIFY(!line.contains(token));
}

void TestReplyHeads::gateOneLineAMinute()
{
    // A share refused 100 times in one minute logs once; the next line a minute on tells of 99.
    LogGate gate;
    int logged = 0;
    // The calls are 500 ms apart, so the last comes 99 * 500 = 49500 ms after the first, inside
    // the minute. pass() gives -1 for a line held back, otherwise the number held back since the
    // last line that went through.
    for (int i = 0; i < 100; ++i) {
        const qint64 answer = gate.pass(QStringLiteral("share-a\n#busy"), t0 + i * 500);
        if (answer >= 0) {
            QCOMPARE(answer, qint64(0));
            ++logged;
        }
    }
    QCOMPARE(logged, 1);
    // One more call held back, 1 ms before the minute is over. It brings the count from 99 to 100.
    QCOMPARE(gate.pass(QStringLiteral("share-a\n#busy"), t0 + 59999), qint64(-1));
    // The minute ends at exactly 60000 ms. This answer hands over the count of 100 and starts both
    // the count and the minute afresh, which is why the call 1 ms later is held back again.
    QCOMPARE(gate.pass(QStringLiteral("share-a\n#busy"), t0 + 60000), qint64(100));
    QCOMPARE(gate.pass(QStringLiteral("share-a\n#busy"), t0 + 60001), qint64(-1));
    // The 1 is the call held back at 60001. Nothing is held back after this one, so the last call
    // answers 0.
    QCOMPARE(gate.pass(QStringLiteral("share-a\n#busy"), t0 + 200000), qint64(1));
    QCOMPARE(gate.pass(QStringLiteral("share-a\n#busy"), t0 + 400000), qint64(0));
}

void TestReplyHeads::gateKeysApart()
{
    // All calls lie within 3 ms, so only a different key, not the passing of time, can let a
    // second line through.
    LogGate gate;
    QCOMPARE(gate.pass(busyGateKey(QStringLiteral("s1"), QString()), t0), qint64(0));
    QCOMPARE(gate.pass(busyGateKey(QStringLiteral("s1"), QString()), t0 + 1), qint64(-1));
    // The same share's 404s and another share are not held back by those busy lines.
    QCOMPARE(gate.pass(notFoundGateKey(QStringLiteral("s1"), QString()), t0 + 2), qint64(0));
    QCOMPARE(gate.pass(busyGateKey(QStringLiteral("s2"), QString()), t0 + 3), qint64(0));
}

void TestReplyHeads::gateBoundedTable()
{
    LogGate gate;
    for (int i = 0; i < 256; ++i)
        QCOMPARE(gate.pass(QStringLiteral("peer-%1").arg(i), t0), qint64(0));
    // 256 keys are kept: the first is still held back.
    QCOMPARE(gate.pass(QStringLiteral("peer-0"), t0 + 1), qint64(-1));
    // The limit is tested before the new key goes in, so this 257th key is still accepted and the
    // table is over its limit only until the next call.
    QCOMPARE(gate.pass(QStringLiteral("peer-256"), t0 + 2), qint64(0));
    // With 257 keys the next call empties the table, and its key is logged as new.
    QCOMPARE(gate.pass(QStringLiteral("peer-0"), t0 + 3), qint64(0));
    // The call above answered 0 although one line of peer-0 had been held back at t0 + 1: emptying
    // the table drops the counts too. From there peer-0 is known again and is held back as usual.
    QCOMPARE(gate.pass(QStringLiteral("peer-0"), t0 + 4), qint64(-1));
    // peer-1 logged at t0, only 5 ms ago, and would be held back if its entry had outlived the
    // emptying.
    QCOMPARE(gate.pass(QStringLiteral("peer-1"), t0 + 5), qint64(0));
}

void TestReplyHeads::gateClockSetBack()
{
    // A wall clock set back an hour does not silence a key for that hour.
    LogGate gate;
    QCOMPARE(gate.pass(QStringLiteral("k"), t0), qint64(0));
    QCOMPARE(gate.pass(QStringLiteral("k"), t0 + 10), qint64(-1));
    // The time is an hour before the last line, so the line goes through with the one held back
    // before it. The key's minute now starts at this earlier time, and the call 10 ms later is
    // held back.
    QCOMPARE(gate.pass(QStringLiteral("k"), t0 - 3600000), qint64(1));
    QCOMPARE(gate.pass(QStringLiteral("k"), t0 - 3600000 + 10), qint64(-1));
}

void TestReplyHeads::gateFromManyThreads()
{
    // Among many callers on one key at one moment only one logs, and none of the others is lost
    // from the count.
    LogGate gate;
    // Counted from eight threads at once, so a plain int would be a data race.
    std::atomic<int> logged{0};
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < 8; ++t) {
        // The threads work on the gate and the counter of this function by reference, so they must
        // have ended before it returns; the waits below see to that.
        threads.emplace_back(QThread::create([&] {
            // Each thread runs through the times t0 to t0 + 199 at its own pace, so the gate sees
            // times out of order by up to 199 ms. One line in all is expected, so such small steps
            // back must not count as a clock set back.
            for (int i = 0; i < 200; ++i) {
                if (gate.pass(QStringLiteral("shared"), t0 + i) >= 0)
                    ++logged;
            }
        }));
        threads.back()->start();
    }
    for (const auto &thread : threads)
        QVERIFY(thread->wait(60000));
    QCOMPARE(logged.load(), 1);
    // The one line went through at some time between t0 and t0 + 199. The extra 1000 ms put this
    // call past its minute whichever thread won. Of the 8 * 200 = 1600 calls, 1599 were held back.
    QCOMPARE(gate.pass(QStringLiteral("shared"), t0 + LogGate::quietMs + 1000), qint64(8 * 200 - 1));
}

void TestReplyHeads::processGate()
{
    // The process-wide gate on the wall clock: a new key logs, the same key at once does not.
    const QString key = QStringLiteral("process-gate-%1").arg(QCoreApplication::applicationPid());
    // This gate outlives the test and is shared by the whole process, so the key has to be one
    // that nothing else uses. No time can be passed in, and the second call counts on coming
    // within a minute of the first.
    QCOMPARE(logGate(key), qint64(0));
    QCOMPARE(logGate(key), qint64(-1));
    QCOMPARE(logGate(key + QStringLiteral("#other")), qint64(0));
}

// The class is defined in a .cpp file, so the meta-object code for its Q_OBJECT has to be included
// here, after the class is complete.
VELMORA_TEST_MAIN(TestReplyHeads)
#include "tst_replyheads.moc"
