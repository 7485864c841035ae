// The media server as the program wires it beside the remote: a paired phone's token, real TLS,
// and real clients (curl, ffprobe, ffmpeg, a raw TLS client for what no player sends).
#include "curlclient.h"
#include "ffprobeclient.h"
#include "mediafixtures.h"
#include "mediarig.h"
#include "rawtlsclient.h"
#include "tcpqueues.h"
#include "testmain.h"

#include "media/mediaserver.h"
#include "remote/server/remoteserver.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>
#include <QtTest/QTest>

#include <vector>

#include <unistd.h>

using namespace velmora;
using namespace velmora::test;

namespace {

QString target(const MediaTrack &t, const QString &more = QString())
{
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("dir"), QString::fromLatin1(QUrl::toPercentEncoding(t.dir)));
    q.addQueryItem(QStringLiteral("i"), QString::number(t.index));
    QString out = QStringLiteral("/media?") + q.toString(QUrl::FullyEncoded);
    if (!more.isEmpty())
        out += QLatin1Char('&') + more;
    return out;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray jsonError(const QByteArray &code, const QByteArray &msg)
{
    return "{\"code\":\"" + code + "\",\"msg\":\"" + msg + "\"}";
}

} // namespace

class TestMediaServer : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<MediaFixtures> m_fixtures;
    std::unique_ptr<MediaRig> m_rig;
    QString m_token;

    media::MediaServer &media() { return m_rig->media(); }
    QByteArray getOf(const MediaTrack &t, const QString &token, const QString &more = QString()) const
    {
        return "GET " + target(t, more).toUtf8() + " HTTP/1.1\r\nAuthorization: Bearer " + token.toUtf8() + "\r\n\r\n";
    }
    // A client that asks for a long answer and then stops reading: its stream stays open.
    std::unique_ptr<RawTlsClient> stalled(const QByteArray &request) const
    {
        RawTlsClient::Options o;
        o.readBuffer = 4096;
        o.stallMs = 120000;
        o.timeoutMs = 120000;
        return std::make_unique<RawTlsClient>(m_rig->port(), request, o);
    }
    CurlClient curl() const { return CurlClient(m_rig->port(), m_token); }
    // Every counter and token table back at rest, as after any answer.
    bool atRest()
    {
        return QTest::qWaitFor(
                [&] {
                    return media().fileStreamsForTest() == 0 && media().activeTranscodesForTest() == 0
                           && media().preparingTranscodesForTest() == 0 && media().tokenTablesForTest() == 0;
                },
                20000);
    }

private slots:
    void initTestCase()
    {
        m_fixtures = std::make_unique<MediaFixtures>(true);
        QVERIFY2(m_fixtures->isValid(), qPrintable(m_fixtures->error()));
        m_rig = std::make_unique<MediaRig>();
        m_token = m_rig->startWithPhone(&m_fixtures->library());
        QVERIFY(!m_token.isEmpty());
    }

    void cleanupTestCase()
    {
        m_rig.reset();
        m_fixtures.reset();
    }

    // The file as it stands: whole, one range, the tail, past the end, and HEAD.
    void fileAnswers_data()
    {
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<bool>("head");
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("first"); // -1: the last 'last' bytes
        QTest::addColumn<qint64>("last");  // -1: the end
        QTest::newRow("whole") << QByteArray() << false << 200 << qint64(0) << qint64(-1);
        QTest::newRow("from 0") << QByteArray("0-") << false << 206 << qint64(0) << qint64(-1);
        QTest::newRow("inside") << QByteArray("10-19") << false << 206 << qint64(10) << qint64(19);
        QTest::newRow("tail") << QByteArray("-100") << false << 206 << qint64(-1) << qint64(100);
        QTest::newRow("head") << QByteArray() << true << 200 << qint64(0) << qint64(-1);
        QTest::newRow("head of a range") << QByteArray("5-9") << true << 206 << qint64(5) << qint64(9);
        QTest::newRow("list is the whole") << QByteArray("0-1,5-6") << false << 200 << qint64(0) << qint64(-1);
    }
    void fileAnswers()
    {
        QFETCH(QByteArray, range);
        QFETCH(bool, head);
        QFETCH(int, status);
        QFETCH(qint64, first);
        QFETCH(qint64, last);
        const MediaTrack t = m_fixtures->track(MediaKind::Flac16);
        const QByteArray whole = fileBytes(t.file);
        QVERIFY(whole.size() > 1000);
        const qint64 size = whole.size();
        if (first < 0) {
            first = size - last;
            last = size - 1;
        } else if (last < 0) {
            last = size - 1;
        }
        CurlClient::Options o;
        o.range = range;
        o.head = head;
        const CurlClient::Reply r = curl().get(target(t), o);
        QCOMPARE(r.status, status);
        QCOMPARE(r.header("content-type"), QByteArray("audio/flac"));
        QCOMPARE(r.header("accept-ranges"), QByteArray("bytes"));
        QCOMPARE(r.header("connection"), QByteArray("close"));
        QCOMPARE(r.header("content-length").toLongLong(), last - first + 1);
        if (status == 206)
            QCOMPARE(r.header("content-range"),
                     "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/' + QByteArray::number(size));
        else
            QVERIFY(r.header("content-range").isNull());
        if (head)
            QVERIFY(r.bodyBytes().isEmpty());
        else
            QVERIFY(r.bodyBytes() == whole.mid(first, last - first + 1));
        QVERIFY(atRest());
    }

    void rangePastTheEnd()
    {
        const MediaTrack t = m_fixtures->track(MediaKind::Flac16);
        CurlClient::Options o;
        o.range = QByteArray::number(QFileInfo(t.file).size()) + '-';
        const CurlClient::Reply r = curl().get(target(t), o);
        QCOMPARE(r.status, 416);
        QCOMPARE(r.bodyBytes(), jsonError("bad-range", "that position is past the end of the track"));
        QVERIFY(atRest());
    }

    // Refusals, each a JSON error with the connection closed, and the counters untouched.
    void refusals_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        const QByteArray bad = jsonError("bad-request", "name a track with dir+i or pl+i");
        const QByteArray endpoint = jsonError("not-found", "no such endpoint");
        const QByteArray unpaired = jsonError("unauthorized", "this device is not paired with Velmora");
        QTest::newRow("no version") << QByteArray("GET /media?dir=a&i=0\r\n\r\n") << 400
                                    << jsonError("bad-request", "malformed request line");
        QTest::newRow("empty head") << QByteArray("\r\n\r\n") << 400 << jsonError("bad-request", "malformed request line");
        QTest::newRow("post") << QByteArray("POST /media HTTP/1.1\r\nAuthorization: Bearer T\r\n\r\n") << 405
                              << jsonError("bad-request", "only GET and HEAD are served here");
        QTest::newRow("options") << QByteArray("OPTIONS /media HTTP/1.1\r\n\r\n") << 405
                                 << jsonError("bad-request", "only GET and HEAD are served here");
        QTest::newRow("no token") << QByteArray("GET /media?dir=a&i=0 HTTP/1.1\r\n\r\n") << 401 << unpaired;
        QTest::newRow("capital BEARER") << QByteArray("GET /media HTTP/1.1\r\nAuthorization: BEARER T\r\n\r\n") << 401
                                        << unpaired;
        QTest::newRow("wrong token") << QByteArray("GET /media HTTP/1.1\r\nAuthorization: Bearer nope\r\n\r\n") << 401
                                     << unpaired;
        for (const char *path : {"/media/", "/Media", "/hls", "/guest/x", "/"})
            QTest::newRow(path) << QByteArray("get ") + path + " HTTP/1.1\r\nAuthorization: Bearer T\r\n\r\n" << 404
                                << endpoint;
        for (const char *query : {"dir=a&pl=b&i=0", "dir=a", "dir=a&i=-1", "dir=a&i=2147483648", "i=0", "dir=a&i=x"})
            QTest::newRow(query) << QByteArray("GET /media?") + query + " HTTP/1.1\r\nAuthorization: bearer T\r\n\r\n"
                                 << 400 << bad;
        QTest::newRow("no such album") << QByteArray("GET /media?dir=%40nowhere&i=0 HTTP/1.1\r\nAuthorization: Bearer T\r\n\r\n")
                                       << 404 << QByteArray();
    }
    void refusals()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        request.replace("Bearer T", "Bearer " + m_token.toUtf8()).replace("bearer T", "bearer " + m_token.toUtf8());
        const RawTlsClient::Reply r = RawTlsClient::exchange(m_rig->port(), request);
        QVERIFY2(r.closedByPeer, r.raw.left(200).constData());
        QCOMPARE(r.status, status);
        QCOMPARE(r.header("content-type"), QByteArray("application/json"));
        QCOMPARE(r.header("cache-control"), QByteArray("no-store"));
        if (!body.isEmpty())
            QCOMPARE(r.body, body);
        QVERIFY(atRest());
    }

    // A head of 8000 bytes in slow pieces is waited for; one ending exactly at the limit is read;
    // a pipelined second request is never answered.
    void headsThatArePatientOrPacked()
    {
        const QByteArray line = "GET " + target(m_fixtures->track(MediaKind::Flac16)).toUtf8() + " HTTP/1.1\r\n"
                                "Authorization: Bearer " + m_token.toUtf8() + "\r\n";
        const QByteArray size = QByteArray::number(QFileInfo(m_fixtures->track(MediaKind::Flac16).file).size());
        {
            const QByteArray head = line + "X-Pad: " + QByteArray(8000 - line.size() - 13, 'p') + "\r\n\r\n";
            RawTlsClient::Options o;
            o.chunkBytes = 1000;
            o.gapMs = 100;
            const RawTlsClient::Reply r = RawTlsClient::exchange(m_rig->port(), head, o);
            QCOMPARE(r.status, 200);
            QCOMPARE(r.header("content-length"), size);
        }
        {
            const QByteArray pad = "X-Pad: ";
            QByteArray head = line + pad + QByteArray(8193 - line.size() - pad.size() - 4, 'q') + "\r\n\r\n";
            QCOMPARE(head.size(), 8193);
            QCOMPARE(RawTlsClient::exchange(m_rig->port(), head).status, 200);
        }
        {
            const QByteArray two = line + "\r\n" + line + "\r\n";
            const RawTlsClient::Reply r = RawTlsClient::exchange(m_rig->port(), two);
            QCOMPARE(r.status, 200);
            QCOMPARE(r.raw.count("HTTP/1.1 "), 1);
        }
        QVERIFY(atRest());
    }

    // More than the limit without a blank line: the door drops it before anyone answers.
    void headTooLongIsDropped()
    {
        const RawTlsClient::Reply r =
                RawTlsClient::exchange(m_rig->port(), QByteArray("GET /media HTTP/1.1\r\nX: ") + QByteArray(8200, 'a'));
        QVERIFY(r.encrypted);
        QVERIFY(r.closedByPeer);
        QCOMPARE(r.status, 0);
        QVERIFY(atRest());
    }

    // A connection that never sends its head is dropped without a word.
    void silentConnectionIsDropped()
    {
        media().setHeadDeadlineForTest(600);
        RawTlsClient::Options o;
        o.timeoutMs = 20000;
        const RawTlsClient::Reply r = RawTlsClient::exchange(m_rig->port(), QByteArray("GET /media HTTP/1.1\r\n"), o);
        media().setHeadDeadlineForTest(media::MediaServer::headDeadlineMs);
        QVERIFY(r.encrypted);
        QVERIFY(r.closedByPeer);
        QVERIFY(r.raw.isEmpty());
        QVERIFY(r.elapsedMs < 15000);
    }

    // What the phone cannot play as it stands is transcoded; what it can is sent as is.
    void transcodedForms_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("fmt");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<int>("rate");
        QTest::addColumn<QByteArray>("exact"); // the header, "no; " for any refusal, empty for none
        QTest::newRow("flacx 16/44.1") << int(MediaKind::Flac16) << "flacx" << QByteArray("audio/flac") << "flac" << 44100
                                       << QByteArray("44100/16");
        QTest::newRow("flac 16/44.1") << int(MediaKind::Flac16) << "flac" << QByteArray("audio/flac") << "flac" << 48000
                                      << QByteArray();
        QTest::newRow("flacx 5.1") << int(MediaKind::Surround) << "flacx" << QByteArray("audio/flac") << "flac" << 48000
                                   << QByteArray("no; not two channels");
        QTest::newRow("flacx float") << int(MediaKind::FloatWave) << "flacx" << QByteArray("audio/flac") << "flac" << 48000
                                     << QByteArray("no; not integer samples");
        QTest::newRow("flac 44.1 from 96") << int(MediaKind::Flac24) << "flac&rate=44100" << QByteArray("audio/flac")
                                           << "flac" << 44100 << QByteArray();
        QTest::newRow("opus") << int(MediaKind::Flac24) << "opus" << QByteArray("audio/ogg") << "opus" << 48000
                              << QByteArray();
        QTest::newRow("opus ignores a rate") << int(MediaKind::Flac16) << "opus&rate=44100" << QByteArray("audio/ogg")
                                             << "opus" << 48000 << QByteArray();
        QTest::newRow("cue track") << int(MediaKind::Cue2) << "" << QByteArray("audio/flac") << "flac" << 48000
                                   << QByteArray();
        QTest::newRow("rate 0 is the usual") << int(MediaKind::Flac24) << "flac&rate=0" << QByteArray("audio/flac") << "flac"
                                             << 48000 << QByteArray();
        QTest::newRow("rate 10^9 is the usual") << int(MediaKind::Flac24) << "flac&rate=1000000000" << QByteArray("audio/flac")
                                                << "flac" << 48000 << QByteArray();
        QTest::newRow("start -1 is 0") << int(MediaKind::Flac16) << "opus&start=-1" << QByteArray("audio/ogg") << "opus"
                                       << 48000 << QByteArray();
        QTest::newRow("capital FLAC is the file") << int(MediaKind::Flac16) << "FLAC" << QByteArray("audio/flac") << ""
                                                  << 0 << QByteArray();
    }
    void transcodedForms()
    {
        QFETCH(int, kind);
        QFETCH(QString, fmt);
        QFETCH(QByteArray, type);
        QFETCH(QString, codec);
        QFETCH(int, rate);
        QFETCH(QByteArray, exact);
        const MediaTrack t = m_fixtures->track(MediaKind(kind));
        const QString asked = target(t, fmt.isEmpty() ? QString() : QStringLiteral("fmt=") + fmt);
        const CurlClient::Reply r = curl().get(asked);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.header("content-type"), type);
        const QByteArray header = r.header("x-velmora-exact");
        if (exact.isEmpty())
            QVERIFY2(header.isNull(), header.constData());
        else
            QCOMPARE(header, exact);
        if (codec.isEmpty()) { // sent as it stands
            QVERIFY(r.bodyBytes() == fileBytes(t.file));
            return;
        }
        QVERIFY(r.header("content-length").isNull());
        const StreamProbe p = FfprobeClient(m_rig->port(), m_token).probe(asked);
        QVERIFY2(p.ok, qPrintable(p.error));
        QCOMPARE(p.codec, codec);
        QCOMPARE(p.rate, rate);
        if (fmt.startsWith(QLatin1String("flac&rate")))
            QCOMPARE(p.bitsPerRawSample, 24);
        QVERIFY(atRest());
    }

    void exactFlacIsTheSource_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("a file") << int(MediaKind::Flac16);
        QTest::newRow("the first cue track, ending between milliseconds") << int(MediaKind::Cue1);
        QTest::newRow("a cue track between milliseconds") << int(MediaKind::Cue2);
        QTest::newRow("the last cue track") << int(MediaKind::Cue3);
    }
    // The exact FLAC decodes to the source's own samples, a cue track's from its cue's own frames.
    void exactFlacIsTheSource()
    {
        QFETCH(int, kind);
        const MediaTrack t = m_fixtures->track(MediaKind(kind));
        const QString asked = target(t, QStringLiteral("fmt=flacx"));
        QCOMPARE(curl().get(asked).header("x-velmora-exact"), QByteArray("44100/16"));
        const QByteArray md5 = FfprobeClient(m_rig->port(), m_token).md5(asked, t.pcmCodec);
        QCOMPARE(md5, t.md5);
        QVERIFY(atRest());
    }

    // DSD goes out as DFF: its own bits behind a 130-byte header, with its length told.
    void dsdAsDff_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("dsf") << int(MediaKind::Dsf);
        QTest::newRow("dff") << int(MediaKind::Dff);
    }
    void dsdAsDff()
    {
        QFETCH(int, kind);
        const MediaTrack t = m_fixtures->track(MediaKind(kind));
        const CurlClient::Reply r = curl().get(target(t, QStringLiteral("fmt=flacx")));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.header("content-type"), QByteArray("audio/x-dff"));
        QCOMPARE(r.header("x-velmora-exact"), QByteArray::number(t.rate) + "/1");
        const QByteArray body = r.bodyBytes();
        QCOMPARE(qint64(body.size()), t.dsdAudioBytes + 130);
        QCOMPARE(r.header("content-length").toLongLong(), qint64(body.size()));
        QCOMPARE(QCryptographicHash::hash(body.mid(130), QCryptographicHash::Md5).toHex(), t.dsdMd5);
        // Its HEAD is answered before any preparation, as FLAC.
        CurlClient::Options o;
        o.head = true;
        QCOMPARE(curl().get(target(t, QStringLiteral("fmt=flacx")), o).header("content-type"), QByteArray("audio/flac"));
        QVERIFY(atRest());
    }

    // A file swapped for a link after the lookup checked it is not opened.
    void swappedFileIsRefused()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.flac"));
        const QString other = dir.filePath(QStringLiteral("secret"));
        QFile(path).open(QIODevice::WriteOnly);
        QFile(other).open(QIODevice::WriteOnly);
        platform::OpenedFile f;
        QVERIFY(media::openServedFile(path, f));
        platform::closeFd(f.fd);
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::link(other, path));
        QVERIFY(!media::openServedFile(path, f));
        // A path the descriptor does not name (a folder link on the way) is refused too.
        const QString linkedDir = dir.filePath(QStringLiteral("via"));
        QVERIFY(QFile::link(dir.path(), linkedDir));
        QVERIFY(!media::openServedFile(linkedDir + QStringLiteral("/secret"), f));
        // The library's link out of its album is never served.
        const CurlClient::Reply r = curl().get(target(m_fixtures->track(MediaKind::LinkedOut)));
        QCOMPARE(r.status, 404);
        QVERIFY(atRest());
    }

    // Sixteen files stream at once; the seventeenth is refused until one of them ends.
    void sixteenFileStreams()
    {
        const MediaTrack t = m_fixtures->track(MediaKind::Long);
        std::vector<std::unique_ptr<RawTlsClient>> held;
        for (int i = 0; i < media::MediaServer::maxFileStreams; ++i)
            held.push_back(stalled(getOf(t, m_token)));
        QTRY_COMPARE_WITH_TIMEOUT(media().fileStreamsForTest(), 16, 30000);
        const CurlClient::Reply refused = curl().get(target(t));
        QCOMPARE(refused.status, 503);
        QCOMPARE(refused.bodyBytes(), jsonError("busy", "too many streams at once"));
        // Held back by the phone, not finished: every stream still waits on its reader.
        QCOMPARE(media().fileStreamsForTest(), 16);
        held.pop_back();
        QTRY_COMPARE_WITH_TIMEOUT(media().fileStreamsForTest(), 15, 10000);
        QCOMPARE(curl().get(target(m_fixtures->track(MediaKind::Flac16))).status, 200);
        held.clear();
        QVERIFY(atRest());
    }

    // A client that vanishes or stops reading mid-stream costs nothing once it has gone.
    void clientsThatGoMidStream_data()
    {
        QTest::addColumn<QString>("fmt");
        QTest::newRow("file") << QString();
        QTest::newRow("transcode") << QStringLiteral("fmt=flac");
    }
    void clientsThatGoMidStream()
    {
        QFETCH(QString, fmt);
        const MediaTrack t = m_fixtures->track(MediaKind::Long);
        RawTlsClient::Options o;
        o.vanishAfter = 200000;
        const RawTlsClient::Reply r = RawTlsClient::exchange(m_rig->port(), getOf(t, m_token, fmt), o);
        QCOMPARE(r.status, 200);
        QVERIFY(!r.closedByPeer);
        QVERIFY(atRest());
    }

    // A phone's newer transcode ends its older one, however far that one has got.
    void newerTranscodeSupersedes()
    {
        const MediaTrack t = m_fixtures->track(MediaKind::Long);
        auto first = stalled(getOf(t, m_token, QStringLiteral("fmt=flac")));
        QTRY_COMPARE_WITH_TIMEOUT(media().activeTranscodesForTest(), 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(queuedToSendFromPort(quint16(m_rig->port())) > 0, 90000);
        const CurlClient::Reply second = curl().get(target(m_fixtures->track(MediaKind::Flac16), QStringLiteral("fmt=opus")));
        QCOMPARE(second.status, 200);
        QCOMPARE(second.header("content-type"), QByteArray("audio/ogg"));
        // The first phone still reads nothing, yet its stream has ended: the server cut it.
        QVERIFY(atRest());
        QVERIFY(first->hasEnded() || first->receivedSoFar() < 8 * 1024 * 1024);
        // Reset, not closed: the kernel sends the stalled phone nothing of what it had queued.
        QTRY_COMPARE_WITH_TIMEOUT(queuedToSendFromPort(quint16(m_rig->port())), qint64(0), 20000);
    }

    // Three transcodes run at once; a fourth phone is refused, though its HEAD is answered.
    void threeTranscodesAtOnce()
    {
        const MediaTrack t = m_fixtures->track(MediaKind::Long);
        std::vector<std::unique_ptr<RawTlsClient>> held;
        QStringList tokens{m_token};
        for (const QString &phone : {QStringLiteral("third"), QStringLiteral("fourth"), QStringLiteral("fifth")}) {
            tokens << m_rig->logIn(phone);
            QVERIFY(!tokens.last().isEmpty());
        }
        for (int i = 0; i < 3; ++i)
            held.push_back(stalled(getOf(t, tokens.at(i), QStringLiteral("fmt=flac"))));
        QTRY_COMPARE_WITH_TIMEOUT(media().activeTranscodesForTest(), 3, 30000);
        const CurlClient fourth(m_rig->port(), tokens.at(3));
        const CurlClient::Reply refused = fourth.get(target(t, QStringLiteral("fmt=opus")));
        QCOMPARE(refused.status, 503);
        QCOMPARE(refused.bodyBytes(), jsonError("busy", "too many transcodes at once"));
        CurlClient::Options head;
        head.head = true;
        const CurlClient::Reply asked = fourth.get(target(t, QStringLiteral("fmt=opus")), head);
        QCOMPARE(asked.status, 200);
        QCOMPARE(asked.header("content-type"), QByteArray("audio/ogg"));
        QVERIFY(asked.header("content-length").isNull());
        // A file is no transcode: it is still sent.
        QCOMPARE(fourth.get(target(m_fixtures->track(MediaKind::Flac16))).status, 200);
        // A phone of the three moving on to another track is not counted against itself.
        const CurlClient::Reply movedOn =
                CurlClient(m_rig->port(), tokens.at(0)).get(target(m_fixtures->track(MediaKind::Flac16), QStringLiteral("fmt=opus")));
        QCOMPARE(movedOn.status, 200);
        QCOMPARE(movedOn.header("content-type"), QByteArray("audio/ogg"));
        held.clear();
        QVERIFY(atRest());
        for (const QString &phone : {QStringLiteral("third"), QStringLiteral("fourth"), QStringLiteral("fifth")})
            m_rig->leave(phone);
    }

    // A start past the track's end is refused, even one past a week.
    void startPastTheEnd()
    {
        const CurlClient::Reply r = curl().get(target(m_fixtures->track(MediaKind::Flac16), QStringLiteral("fmt=flac&start=1000000000000")));
        QCOMPARE(r.status, 416);
        QCOMPARE(r.bodyBytes(), jsonError("bad-range", "that position is past the end of the track"));
        QVERIFY(atRest());
    }

    // A file cut short on disk while it streams ends in a cut connection, never a whole-looking one.
    void fileShrinksMidStream()
    {
        const MediaTrack t = m_fixtures->track(MediaKind::Long);
        const qint64 size = QFileInfo(t.file).size();
        QVERIFY(size > 8 * 1024 * 1024);
        // The whole file comes back afterwards, for the cases that follow.
        const QString kept = t.file + QStringLiteral(".kept");
        QVERIFY(QFile::copy(t.file, kept));
        const auto restore = qScopeGuard([&] { QFile::remove(t.file), QFile::rename(kept, t.file); });
        RawTlsClient::Options o;
        o.readBuffer = 4096;
        o.stallMs = 1500;
        o.timeoutMs = 60000;
        RawTlsClient client(m_rig->port(), getOf(t, m_token), o);
        QTRY_COMPARE_WITH_TIMEOUT(media().fileStreamsForTest(), 1, 20000);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^media: read failed mid-stream: ")));
        QVERIFY(::truncate(QFile::encodeName(t.file).constData(), 1024 * 1024) == 0);
        const RawTlsClient::Reply r = client.finish();
        QCOMPARE(r.status, 200);
        QCOMPARE(r.header("content-length").toLongLong(), size);
        QVERIFY(qint64(r.body.size()) < size);
        QVERIFY(atRest());
    }

    // A phone's token goes with its session; a revoke of every device ends streams under way.
    void tokensFollowSessions()
    {
        const QString other = m_rig->logIn(QStringLiteral("second"));
        QVERIFY(!other.isEmpty());
        QVERIFY(other != m_token);
        const MediaTrack t = m_fixtures->track(MediaKind::Flac16);
        QCOMPARE(CurlClient(m_rig->port(), other).get(target(t)).status, 200);
        m_rig->leave(QStringLiteral("second"));
        QTRY_COMPARE(CurlClient(m_rig->port(), other).get(target(t)).status, 401);
        QCOMPARE(curl().get(target(t)).status, 200);
    }

    // Forgetting every device ends the answers under way at once; so does the server's end.
    void revokeAndEndStopStreams()
    {
        const MediaTrack t = m_fixtures->track(MediaKind::Long);
        auto file = stalled(getOf(t, m_token));
        auto transcode = stalled(getOf(t, m_token, QStringLiteral("fmt=flac")));
        QTRY_VERIFY_WITH_TIMEOUT(media().fileStreamsForTest() == 1 && media().activeTranscodesForTest() == 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(queuedToSendFromPort(quint16(m_rig->port())) > 0, 90000);
        m_rig->remote().revokeAll();
        // The phones read nothing meanwhile: only the server can have ended their streams.
        QVERIFY(atRest());
        // Cut on the wire: nothing queued still goes to phones that are no longer trusted.
        QTRY_COMPARE_WITH_TIMEOUT(queuedToSendFromPort(quint16(m_rig->port())), qint64(0), 20000);
        file.reset();
        transcode.reset();
        QCOMPARE(curl().get(target(t)).status, 401);

        // A server destroyed while a stream runs takes its connections with it first.
        const QString token = m_rig->logIn(QStringLiteral("after"));
        QVERIFY(!token.isEmpty());
        auto again = stalled(getOf(t, token));
        QTRY_COMPARE_WITH_TIMEOUT(media().fileStreamsForTest(), 1, 30000);
        delete &media();
        QVERIFY(!m_rig->remote().findChild<media::MediaServer *>());
        again.reset();
    }
};

VELMORA_TEST_MAIN(TestMediaServer)
#include "tst_mediaserver.moc"
