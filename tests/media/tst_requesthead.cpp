// The media connection's one request head: where it ends in the peeked bytes, what is refused
// (and with which status and message), and what a request carries on to the dispatcher.
#include "media/replyheads.h"
#include "media/requesthead.h"
#include "testmain.h"

using namespace velmora::media;

// Lets the test tables carry a HeadState inside a QVariant, which addColumn and QFETCH need. The
// macro specialises a Qt template and so has to stand outside any namespace, before its first use.
Q_DECLARE_METATYPE(velmora::media::HeadState)

namespace {

// A head of exactly `size` bytes, blank line included, padded in a header the parser keeps.
QByteArray paddedHead(qsizetype size)
{
    // The start is 28 bytes and the end 4, so size must be at least 32. A head of 8193 bytes gets
    // 8193 - 28 - 4 = 8161 bytes of padding.
    const QByteArray start = "GET /media HTTP/1.1\r\nX-Pad: ";
    const QByteArray end = "\r\n\r\n";
    return start + QByteArray(size - start.size() - end.size(), 'a') + end;
}

} // namespace

// Follows a head through its stages: readRequestHead finds its end in the bytes received,
// parseRequestHead takes the lines apart, authorise checks the token and refusalReply words the
// answer. The first slots test the stages singly, and answers() runs them in sequence.
class TestRequestHead : public QObject
{
    Q_OBJECT

private slots:
    void refusals_data();
    void refusals();
    void headers_data();
    void headers();
    void limit_data();
    void limit();
    void pipelined();
    void arrivesSlowly();
    void answers_data();
    void answers();
    void tokenCheck();
};

// The shape of the request line is judged first, the method after it. A line without two blanks is
// malformed and gets a 400; a line of the right shape with any method but GET or HEAD gets a 405.
void TestRequestHead::refusals_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("word");
    QTest::addColumn<QString>("message");

    const QString malformed = QStringLiteral("malformed request line");
    const QString onlyGet = QStringLiteral("only GET and HEAD are served here");
    QTest::newRow("no version") << QByteArray("GET /media?dir=a&i=0") << 400 << QByteArray("bad-request") << malformed;
    QTest::newRow("empty head") << QByteArray() << 400 << QByteArray("bad-request") << malformed;
    // Blanks alone are a malformed line, not a 405 for an empty method.
    QTest::newRow("blanks only") << QByteArray("   \r") << 400 << QByteArray("bad-request") << malformed;
    QTest::newRow("method alone") << QByteArray("GET") << 400 << QByteArray("bad-request") << malformed;
    // Only the blank separates the parts, so a line with tabs counts as one single part.
    QTest::newRow("tab instead of blank") << QByteArray("GET\t/media\tHTTP/1.1") << 400 << QByteArray("bad-request") << malformed;
    QTest::newRow("post") << QByteArray("POST /media HTTP/1.1\r\nHost: x") << 405 << QByteArray("bad-request") << onlyGet;
    QTest::newRow("options") << QByteArray("OPTIONS * HTTP/1.1") << 405 << QByteArray("bad-request") << onlyGet;
    // The case of a method does not matter for refusing it either.
    QTest::newRow("lower-case put") << QByteArray("put /media HTTP/1.1") << 405 << QByteArray("bad-request") << onlyGet;
    // The method is compared whole; a test for the first letters alone would let GETS through as
    // GET.
    QTest::newRow("get with a suffix") << QByteArray("GETS /media HTTP/1.1") << 405 << QByteArray("bad-request") << onlyGet;
    // The length of 20 has to be given, because a QByteArray made from the bare literal would stop
    // at the NUL. It would hold just "GE" and be refused with 400 instead of the 405 wanted here.
    QTest::newRow("nul in the method") << QByteArray("GE\0T /media HTTP/1.1", 20) << 405 << QByteArray("bad-request") << onlyGet;
}

void TestRequestHead::refusals()
{
    QFETCH(QByteArray, head);
    QFETCH(int, status);
    QFETCH(QByteArray, word);
    QFETCH(QString, message);

    // The same answer whether the head is read from the wire or given alone.
    for (const RequestHead &request : {parseRequestHead(head), readRequestHead(head + "\r\n\r\n")}) {
        // parseRequestHead takes the head without its blank line, while readRequestHead has to
        // find that blank line first, which is why it is added for the second of the two.
        QCOMPARE(request.state, HeadState::Refused);
        QCOMPARE(request.status, status);
        QCOMPARE(request.word, word);
        QCOMPARE(request.message, message);
    }
}

// These heads are all accepted at this stage, even those without a usable token: parsing leaves
// the token empty, and refusing it is left to authorise().
void TestRequestHead::headers_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("sendBody");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QByteArray>("range"); // "-" when there must be none

    // A dash stands for a header that must be missing, since an empty value is a case of its own
    // in the "empty value" row.
    const QByteArray none = "-";
    QTest::newRow("get with bearer") << QByteArray("GET /media?dir=a&i=0 HTTP/1.1\r\nAuthorization: Bearer tok-1\r\nRange: bytes=0-9")
                                     << true << QByteArray("/media?dir=a&i=0") << QStringLiteral("tok-1") << QByteArray("bytes=0-9");
    QTest::newRow("lower-case get") << QByteArray("get /media HTTP/1.1\r\nauthorization: Bearer t")
                                    << true << QByteArray("/media") << QStringLiteral("t") << none;
    QTest::newRow("mixed-case head") << QByteArray("hEaD /hls/x HTTP/1.1\r\nAuthorization: bearer t2")
                                     << false << QByteArray("/hls/x") << QStringLiteral("t2") << none;
    // Something has to follow the target, but its content is not checked and it may hold further
    // blanks.
    QTest::newRow("version not looked at") << QByteArray("GET /media whatever and more\r\nAuthorization: Bearer t")
                                           << true << QByteArray("/media") << QStringLiteral("t") << none;
    // The scheme is accepted as "Bearer" or "bearer" only. Other spellings leave the token empty,
    // just like a scheme of another kind.
    QTest::newRow("capital bearer gives no token") << QByteArray("GET /media HTTP/1.1\r\nAuthorization: BEARER t")
                                                   << true << QByteArray("/media") << QString() << none;
    QTest::newRow("other scheme gives no token") << QByteArray("GET /media HTTP/1.1\r\nAuthorization: Basic dDp0")
                                                 << true << QByteArray("/media") << QString() << none;
    // The blank belongs to the prefix looked for; without it "Bearert" would give the token "t".
    QTest::newRow("bearer without a blank") << QByteArray("GET /media HTTP/1.1\r\nAuthorization: Bearert")
                                            << true << QByteArray("/media") << QString() << none;
    QTest::newRow("token trimmed") << QByteArray("GET /media HTTP/1.1\r\nAuthorization: Bearer    t3 \t")
                                   << true << QByteArray("/media") << QStringLiteral("t3") << none;
    QTest::newRow("token in UTF-8") << QByteArray("GET /media HTTP/1.1\r\nAuthorization: Bearer \xc3\xa9t\xc3\xa9")
                                    << true << QByteArray("/media") << QStringLiteral("\u00e9t\u00e9") << none;
    // Names are stored in lower case, so Range and RANGE share one entry and the later value
    // replaces the earlier one.
    QTest::newRow("two range headers: the last counts") << QByteArray("GET /media HTTP/1.1\r\nRange: bytes=0-1\r\nRANGE: bytes=5-6")
                                                        << true << QByteArray("/media") << QString() << QByteArray("bytes=5-6");
    QTest::newRow("two authorizations: the last counts") << QByteArray("GET / HTTP/1.1\r\nAuthorization: Bearer a\r\nAuthorization: Bearer b")
                                                         << true << QByteArray("/") << QStringLiteral("b") << none;
    // The name is everything before the colon and is not trimmed, so "range " with its blank is
    // not found under "range".
    QTest::newRow("blank before the colon is another name") << QByteArray("GET / HTTP/1.1\r\nRange : bytes=0-1")
                                                            << true << QByteArray("/") << QString() << none;
    // With the colon in first place the name would be empty. The line is skipped, and the second
    // colon is not tried instead.
    QTest::newRow("line starting with its colon is no header") << QByteArray("GET / HTTP/1.1\r\n:range: bytes=0-1")
                                                               << true << QByteArray("/") << QString() << none;
    QTest::newRow("line without a colon is skipped") << QByteArray("GET / HTTP/1.1\r\ngarbage\r\nRange: bytes=1-2")
                                                     << true << QByteArray("/") << QString() << QByteArray("bytes=1-2");
    // Inside a head a lone line feed does end a line. Finding the end of the head is stricter and
    // needs CR LF twice, as the limit rows show.
    QTest::newRow("bare line feeds") << QByteArray("GET / HTTP/1.1\nRange: bytes=3-4\nAuthorization: Bearer lf")
                                     << true << QByteArray("/") << QStringLiteral("lf") << QByteArray("bytes=3-4");
    // The line is cut at its first colon only, and a blank after that colon is not required.
    QTest::newRow("value keeps inner colons") << QByteArray("GET / HTTP/1.1\r\nRange:bytes=7-8:9")
                                              << true << QByteArray("/") << QString() << QByteArray("bytes=7-8:9");
    QTest::newRow("empty value") << QByteArray("GET / HTTP/1.1\r\nRange:")
                                 << true << QByteArray("/") << QString() << QByteArray("");
    // Two blanks in a row have an empty part between them, which becomes the target. "/media" is
    // then the third part, where the version would stand, and is not looked at.
    QTest::newRow("doubled blank keeps an empty target") << QByteArray("GET  /media HTTP/1.1")
                                                         << true << QByteArray("") << QString() << none;
}

void TestRequestHead::headers()
{
    QFETCH(QByteArray, head);
    QFETCH(bool, sendBody);
    QFETCH(QByteArray, target);
    QFETCH(QString, token);
    QFETCH(QByteArray, range);

    const RequestHead request = parseRequestHead(head);
    QCOMPARE(request.state, HeadState::Ready);
    // The status stays 0 as long as the head is not refused, so it can also serve as the sign that
    // there is no answer to send yet.
    QCOMPARE(request.status, 0);
    QCOMPARE(request.sendBody, sendBody);
    // The method is stored in capitals however it was sent: "hEaD" becomes "HEAD".
    QCOMPARE(request.method, QByteArray(sendBody ? "GET" : "HEAD"));
    QCOMPARE(request.target, target);
    QCOMPARE(request.token, token);
    // With the default "absent", a missing Range cannot pass for the empty value that one of the
    // rows expects.
    if (range == "-")
        QVERIFY(!request.headers.contains("range"));
    else
        QCOMPARE(request.headers.value("range", "absent"), range);
    // Rules for all stored headers, not just the one a row is about. Looking up "range" in lower
    // case works only because the keys are stored that way.
    for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it) {
        QVERIFY(!it.key().isEmpty());
        QCOMPARE(it.key(), it.key().toLower());
        QCOMPARE(it.value(), it.value().trimmed());
    }
}

// The blank line must end at byte 8193 or earlier. The rows lie on both sides of that limit, with
// and without a blank line. Heads that have to wait or are too long consume nothing.
void TestRequestHead::limit_data()
{
    QTest::addColumn<QByteArray>("peeked");
    QTest::addColumn<HeadState>("state");
    QTest::addColumn<qsizetype>("consumed");

    QTest::newRow("blank line ends at byte 8193") << paddedHead(8193) << HeadState::Ready << qsizetype(8193);
    QTest::newRow("blank line ends at byte 8194") << paddedHead(8194) << HeadState::Refused << qsizetype(0);
    // With 8193 bytes and no blank line, the head could only end beyond the limit, so it is
    // refused at once and not waited for.
    QTest::newRow("8193 bytes, no blank line") << QByteArray(8193, 'x') << HeadState::Refused << qsizetype(0);
    // One byte fewer is still undecided, because the next byte could complete a blank line that
    // ends at exactly 8193.
    QTest::newRow("8192 bytes, no blank line yet") << QByteArray(8192, 'x') << HeadState::NeedMore << qsizetype(0);
    QTest::newRow("one line end short") << QByteArray("GET / HTTP/1.1\r\nA: b\r\n") << HeadState::NeedMore << qsizetype(0);
    // Two bare line feeds are not a blank line here, so the head is still waited for.
    QTest::newRow("bare line feeds do not end a head") << QByteArray("GET / HTTP/1.1\n\n") << HeadState::NeedMore << qsizetype(0);
    QTest::newRow("nothing yet") << QByteArray() << HeadState::NeedMore << qsizetype(0);
    // The request line has 14 bytes and the two line ends have 4, which makes 18.
    QTest::newRow("small head") << QByteArray("GET / HTTP/1.1\r\n\r\n") << HeadState::Ready << qsizetype(18);
    // This head does have a blank line, but it ends at byte 9000. Finding one is not enough; its
    // place counts too.
    QTest::newRow("more than the limit peeked") << paddedHead(9000) << HeadState::Refused << qsizetype(0);
}

void TestRequestHead::limit()
{
    QFETCH(QByteArray, peeked);
    QFETCH(HeadState, state);
    QFETCH(qsizetype, consumed);

    const RequestHead request = readRequestHead(peeked);
    QCOMPARE(request.state, state);
    QCOMPARE(request.consumed, consumed);
    // In this table the refused heads are all too long, so the message can be checked without a
    // column of its own.
    if (state == HeadState::Refused && consumed == 0) {
        QCOMPARE(request.status, 400);
        QCOMPARE(request.word, QByteArray("bad-request"));
        QCOMPARE(request.message, QStringLiteral("request headers too long"));
    }
    // The consumed count includes the blank line, so its last four bytes must be the two line
    // ends. Whatever follows starts right after them.
    if (state == HeadState::Ready)
        QCOMPARE(peeked.mid(consumed - 4, 4), QByteArray("\r\n\r\n"));
}

void TestRequestHead::pipelined()
{
    // A second request behind the first is never read: its method, target, token and range are
    // not mixed into the first.
    const QByteArray first = "GET /media?dir=a&i=0 HTTP/1.1\r\nAuthorization: Bearer mine\r\n\r\n";
    // Each part of this request differs from the first, so anything taken from it by mistake would
    // show.
    const QByteArray second = "POST /other HTTP/1.1\r\nAuthorization: Bearer theirs\r\nRange: bytes=0-1\r\n\r\n";
    const RequestHead request = readRequestHead(first + second);
    QCOMPARE(request.state, HeadState::Ready);
    // The count stops at the end of the first head, although more bytes were given, so the second
    // request stays unread behind it.
    QCOMPARE(request.consumed, first.size());
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.target, QByteArray("/media?dir=a&i=0"));
    QCOMPARE(request.token, QStringLiteral("mine"));
    QVERIFY(!request.headers.contains("range"));

    // Nor does a refused first head let the second through.
    const RequestHead refused = readRequestHead("BREW /pot HTTP/1.1\r\n\r\n" + first);
    // The first head is refused for its method, and its answer stands although a valid GET follows
    // in the same bytes.
    QCOMPARE(refused.state, HeadState::Refused);
    QCOMPARE(refused.status, 405);
}

void TestRequestHead::arrivesSlowly()
{
    // A head of 8000 bytes sent 97 bytes at a time is waited for, then read whole.
    const QByteArray whole = paddedHead(8000);
    // Each call gets the bytes from the start again, as a peek would give them, so nothing is
    // remembered between calls. The last step is 82 * 97 = 7954 bytes, still short of the blank
    // line.
    for (qsizetype n = 0; n < whole.size(); n += 97)
        QCOMPARE(readRequestHead(whole.left(n)).state, HeadState::NeedMore);
    const RequestHead request = readRequestHead(whole);
    QCOMPARE(request.state, HeadState::Ready);
    QCOMPARE(request.consumed, whole.size());
    // The padding must come through at full length: 8000 bytes less the 28 before it and the 4 of
    // the blank line leave 7968.
    QCOMPARE(request.headers.value("x-pad").size(), 8000 - 28 - 4);
}

// These rows go through reading, the token check and the wording of the answer together, so they
// also fix which refusal wins when a head has more than one thing wrong with it.
void TestRequestHead::answers_data()
{
    QTest::addColumn<QByteArray>("peeked");
    QTest::addColumn<int>("status"); // 0 goes on to dispatch, -1 waits for more
    QTest::addColumn<QByteArray>("body");

    const QByteArray unpaired = R"({"code":"unauthorized","msg":"this device is not paired with Velmora"})";
    const QByteArray malformed = R"({"code":"bad-request","msg":"malformed request line"})";
    const QByteArray good = "GET /media?dir=a&i=0 HTTP/1.1\r\nAuthorization: Bearer good\r\n\r\n";
    QTest::newRow("paired") << good << 0 << QByteArray();
    QTest::newRow("lower-case method and scheme") << QByteArray("get /media HTTP/1.1\r\nauthorization: bearer good\r\n\r\n") << 0 << QByteArray();
    // Neither the doubled header nor the odd range bytes=-0 is a reason to refuse here; ranges are
    // not judged at this stage.
    QTest::newRow("two range headers go on") << QByteArray("GET /media HTTP/1.1\r\nAuthorization: Bearer good\r\nRange: bytes=0-1\r\nRange: bytes=-0\r\n\r\n") << 0 << QByteArray();
    QTest::newRow("capital BEARER") << QByteArray("GET /media HTTP/1.1\r\nAuthorization: BEARER good\r\n\r\n") << 401 << unpaired;
    QTest::newRow("unknown token") << QByteArray("GET /media HTTP/1.1\r\nAuthorization: Bearer other\r\n\r\n") << 401 << unpaired;
    QTest::newRow("no authorization") << QByteArray("GET /media HTTP/1.1\r\n\r\n") << 401 << unpaired;
    // The plus binds tighter than the shift, so both requests form one value. The token of the
    // second must not open the door to the first.
    QTest::newRow("token only in a pipelined request") << QByteArray("GET /media HTTP/1.1\r\n\r\n") + good << 401 << unpaired;
    // Here the good token does not help, since the request line is judged before the token.
    QTest::newRow("no version") << QByteArray("GET /media?dir=a&i=0\r\nAuthorization: Bearer good\r\n\r\n") << 400 << malformed;
    QTest::newRow("empty head") << QByteArray("\r\n\r\n") << 400 << malformed;
    // The method too is judged before the token, so this is a 405 whether or not the device is
    // paired.
    QTest::newRow("post with a good token") << QByteArray("POST /media HTTP/1.1\r\nAuthorization: Bearer good\r\n\r\n") << 405
                                            << QByteArray(R"({"code":"bad-request","msg":"only GET and HEAD are served here"})");
    // Without its last two bytes the head lacks the second line end, and it waits even though the
    // token can already be read.
    QTest::newRow("no blank line") << good.left(good.size() - 2) << -1 << QByteArray();
    // The blank line is cut off and 8193 bytes are put in its place, so the head runs past the
    // limit without an end.
    QTest::newRow("8193 bytes without a blank line") << good.left(good.size() - 4) + QByteArray(8193, 'a') << 400
                                                     << QByteArray(R"({"code":"bad-request","msg":"request headers too long"})");
}

void TestRequestHead::answers()
{
    QFETCH(QByteArray, peeked);
    QFETCH(int, status);
    QFETCH(QByteArray, body);

    RequestHead head = readRequestHead(peeked);
    // The two flags are of no interest to this check. They are passed as a peer that is not on
    // loopback and came in over TLS.
    authorise(head, [](const QString &token, bool, bool) { return token == QLatin1String("good"); }, false, true);
    // authorise() leaves an unfinished head as it is. Refusing it at this point would turn away a
    // client whose token is still on its way.
    if (status == -1) {
        QCOMPARE(head.state, HeadState::NeedMore);
        return;
    }
    if (status == 0) {
        QCOMPARE(head.state, HeadState::Ready);
        QCOMPARE(head.token, QStringLiteral("good"));
        return;
    }
    // Refusals from parsing and from the token check end in the same state, so a single call words
    // the answer for both.
    QCOMPARE(head.state, HeadState::Refused);
    const Reply reply = refusalReply(head);
    QCOMPARE(reply.status, status);
    QVERIFY(reply.head.startsWith("HTTP/1.1 " + QByteArray::number(status) + ' ' + statusText(status) + "\r\n"));
    // The line end in front makes sure that the header starts a line and is not merely the tail of
    // a longer name.
    QVERIFY(reply.head.contains("\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n"));
    QVERIFY(reply.head.contains("\r\nConnection: close\r\n"));
    QCOMPARE(reply.body, body);
}

void TestRequestHead::tokenCheck()
{
    const QByteArray wire = "GET /media HTTP/1.1\r\nAuthorization: Bearer good\r\n\r\n";

    // The check is told where the peer is and how it came in.
    QList<std::tuple<QString, bool, bool>> asked;
    // Notes each call and says yes to any token. A 401 further down can therefore not come from
    // the check itself.
    const MediaTokenCheck check = [&](const QString &token, bool loopback, bool tls) {
        asked.append({token, loopback, tls});
        return true;
    };
    RequestHead head = readRequestHead(wire);
    authorise(head, check, true, false);
    QCOMPARE(head.state, HeadState::Ready);
    // The inner parentheses are needed: without them the macro would take the commas in the type
    // and in the braces as separators between its arguments.
    QCOMPARE(asked, (QList<std::tuple<QString, bool, bool>>{{QStringLiteral("good"), true, false}}));

    // An empty token is refused without asking.
    asked.clear();
    // Trimming leaves nothing of the blanks after the scheme, so this head has an empty token, the
    // same as one without the header.
    head = readRequestHead("GET /media HTTP/1.1\r\nAuthorization: Bearer   \r\n\r\n");
    authorise(head, check, false, true);
    QCOMPARE(head.status, 401);
    QVERIFY(asked.isEmpty());

    // Without a check installed no token goes through, and the head still tells what to discard.
    head = readRequestHead(wire);
    // A check made this way holds no function to call, so authorise() has to test for that and
    // refuse.
    authorise(head, MediaTokenCheck(), false, true);
    QCOMPARE(head.state, HeadState::Refused);
    QCOMPARE(head.status, 401);
    // Refusing the token leaves the consumed count as reading set it, unlike a head that is too
    // long, where it is 0.
    QCOMPARE(head.consumed, wire.size());

    // A head refused already keeps its own answer.
    head = readRequestHead("PUT /media HTTP/1.1\r\nAuthorization: Bearer good\r\n\r\n");
    // The token is good and the check would accept it, but authorise() acts only on a head that is
    // ready, so the 405 does not turn into a 401 or a pass.
    authorise(head, check, false, true);
    QCOMPARE(head.status, 405);
}

VELMORA_TEST_MAIN(TestRequestHead)
#include "tst_requesthead.moc"
