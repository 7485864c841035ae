// The media tests' own ground: the generated library scans into the albums and tracks the tests
// name, its files are what they claim to be (depth, rate, channels, the DSD in both containers
// alike), the link really leaves its album, and the real clients (curl, a raw TLS client,
// ffprobe and ffmpeg) send what they are told and read back what a server answers.
#include "audio/transcoder.h"
#include "media/trackresolution.h"
#include "remote/identitytls.h"

#include "curlclient.h"
#include "curlrun.h"
#include "ffprobeclient.h"
#include "hlsplaylist.h"
#include "mediafixtures.h"
#include "mp4fragments.h"
#include "rawtlsclient.h"
#include "serverrig.h"
#include "servedtool.h"
#include "audiofixtures.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QSslKey>
#include <QtNetwork/QSslServer>
#include <QtNetwork/QSslSocket>

#include <memory>
#include <vector>

using namespace velmora;
using velmora::test::MediaKind;
using velmora::test::MediaTrack;

Q_DECLARE_METATYPE(velmora::test::MediaKind)

namespace {

// A loopback HTTPS server of the test's own, answering every request at once with one file:
// whole, or one "bytes=a-b" / "bytes=a-" range, or its head alone for HEAD. "/never" is never
// answered. Each request head it read is kept, and echoed in "X-Seen-*" headers.
class FileServer : public QObject
{
public:
    FileServer(const QString &keys, const QByteArray &file) : m_file(file), m_tls(keys, "cert.pem", "key.pem")
    {
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setLocalCertificate(QSslCertificate(m_tls.certPem(), QSsl::Pem));
        conf.setPrivateKey(QSslKey(m_tls.keyPem(), QSsl::Ec, QSsl::Pem));
        conf.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(conf);
        connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (m_server.hasPendingConnections()) {
                auto *s = qobject_cast<QSslSocket *>(m_server.nextPendingConnection());
                connect(s, &QSslSocket::readyRead, this, [this, s] { onRead(s); });
                connect(s, &QAbstractSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        if (m_tls.isUsable())
            m_server.listen(QHostAddress::LocalHost);
    }
    int port() const { return m_server.isListening() ? m_server.serverPort() : 0; }
    QList<QByteArray> heads; // every request head read, in order

    // The value of a header of the last head, names compared without case.
    QByteArray lastHeader(const QByteArray &name) const
    {
        const QList<QByteArray> lines = heads.value(heads.size() - 1).split('\n');
        for (const QByteArray &l : lines) {
            const qsizetype colon = l.indexOf(':');
            if (colon > 0 && l.left(colon).trimmed().toLower() == name)
                return l.mid(colon + 1).trimmed();
        }
        return QByteArray();
    }

private:
    void onRead(QSslSocket *s)
    {
        QByteArray &buffer = m_buffers[s];
        buffer += s->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = buffer.left(end + 4);
        m_buffers.remove(s);
        heads.append(head);
        const QList<QByteArray> request = head.left(head.indexOf("\r\n")).split(' ');
        if (request.value(1) == "/never")
            return;
        const QByteArray auth = lastHeader("authorization");
        const QByteArray range = lastHeader("range");
        qint64 from = 0, to = m_file.size() - 1;
        int status = 200;
        if (range.startsWith("bytes=")) {
            const QList<QByteArray> ends = range.mid(6).split('-');
            from = ends.value(0).toLongLong();
            if (!ends.value(1).isEmpty())
                to = qMin(to, ends.value(1).toLongLong());
            status = 206;
        }
        QByteArray reply = status == 206 ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
        reply += "Content-Type: audio/flac\r\nContent-Length: " + QByteArray::number(to - from + 1) + "\r\n";
        if (status == 206)
            reply += "Content-Range: bytes " + QByteArray::number(from) + '-' + QByteArray::number(to) + '/'
                + QByteArray::number(m_file.size()) + "\r\n";
        reply += "X-Seen-Target: " + request.value(1) + "\r\nX-Seen-Method: " + request.value(0)
            + "\r\nX-Seen-Authorization: " + auth + "\r\nX-Seen-Range: " + range + "\r\nConnection: close\r\n\r\n";
        if (request.value(0) != "HEAD")
            reply += m_file.mid(from, to - from + 1);
        s->write(reply);
        connect(s, &QSslSocket::encryptedBytesWritten, s, [s] {
            if (s->bytesToWrite() == 0 && s->encryptedBytesToWrite() == 0)
                s->disconnectFromHost();
        });
    }

    QByteArray m_file;
    TlsIdentity m_tls;
    QSslServer m_server;
    QHash<QSslSocket *, QByteArray> m_buffers;
};

} // namespace

class TestMediaFixtures : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::MediaFixtures> m_f;
    QTemporaryDir m_keys;
    std::unique_ptr<FileServer> m_server;
    QByteArray m_served; // the file the loopback server answers with: the 16-bit FLAC

private slots:
    void initTestCase()
    {
        QElapsedTimer clock;
        clock.start();
        m_f = std::make_unique<test::MediaFixtures>(true);
        QVERIFY2(m_f->isValid(), qPrintable(m_f->error()));
        qInfo("the fixture library was made and scanned in %lld ms", clock.elapsed());
        QFile f(m_f->track(MediaKind::Flac16).file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        m_served = f.readAll();
        QVERIFY(m_keys.isValid());
        m_server = std::make_unique<FileServer>(m_keys.path(), m_served);
        QVERIFY(m_server->port() > 0);
    }
    void cleanupTestCase()
    {
        m_server.reset();
        m_f.reset();
    }

    // Each album the media tests name is found with its tracks, and each track where it claims.
    void albums_data()
    {
        QTest::addColumn<MediaKind>("kind");
        QTest::addColumn<int>("tracks");
        QTest::addColumn<int>("index");
        QTest::newRow("16-bit FLAC, first of its album") << MediaKind::Flac16 << 3 << 0;
        QTest::newRow("16-bit FLAC, second") << MediaKind::Flac16b << 3 << 1;
        QTest::newRow("the link out of the album") << MediaKind::LinkedOut << 3 << 2;
        QTest::newRow("24/96 FLAC") << MediaKind::Flac24 << 1 << 0;
        QTest::newRow("5.1 FLAC") << MediaKind::Surround << 1 << 0;
        QTest::newRow("float WAV") << MediaKind::FloatWave << 1 << 0;
        QTest::newRow("cue track 1") << MediaKind::Cue1 << 3 << 0;
        QTest::newRow("cue track 2") << MediaKind::Cue2 << 3 << 1;
        QTest::newRow("cue track 3") << MediaKind::Cue3 << 3 << 2;
        QTest::newRow("DSF") << MediaKind::Dsf << 1 << 0;
        QTest::newRow("DFF") << MediaKind::Dff << 1 << 0;
        QTest::newRow("M4A") << MediaKind::Aac << 1 << 0;
        QTest::newRow("the long track") << MediaKind::Long << 1 << 0;
        QTest::newRow("the track longer than it says") << MediaKind::Overlong << 1 << 0;
    }
    void albums()
    {
        QFETCH(MediaKind, kind);
        QFETCH(int, tracks);
        QFETCH(int, index);
        const MediaTrack t = m_f->track(kind);
        QCOMPARE(m_f->library().tracksFor(t.dir).size(), tracks);
        QCOMPARE(t.index, index);
        // Named the way a phone names it, the track is the fixture's.
        const TrackLookup named = media::resolveTrack(&m_f->library(), t.dir, QString(), t.index);
        QVERIFY2(named.found(), qPrintable(named.message));
        QCOMPARE(named.track.value("path").toString(), t.file);
        QCOMPARE(named.track.value("startMs", 0).toLongLong(), t.startMs);
        if (kind == MediaKind::LinkedOut)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("^media: refusing a track that is not inside its album folder: "));
        const TrackLookup opened = media::resolveFile(&m_f->library(), t.dir, named);
        if (kind == MediaKind::LinkedOut) {
            QCOMPARE(opened.status, 404);
            QCOMPARE(opened.message, QStringLiteral("that file is gone"));
        } else {
            QVERIFY2(opened.found(), qPrintable(opened.message));
            QCOMPARE(opened.file, QFileInfo(t.file).canonicalFilePath());
        }
    }

    void theLinkLeavesItsAlbum()
    {
        const MediaTrack t = m_f->track(MediaKind::LinkedOut);
        const QFileInfo link(t.file);
        QVERIFY(link.isSymLink());
        const QString target = link.canonicalFilePath();
        QVERIFY(!target.isEmpty());
        QVERIFY2(!target.startsWith(QFileInfo(m_f->root()).canonicalFilePath() + '/'), qPrintable(target));
        QCOMPARE(target, QFileInfo(m_f->outside() + "/away.flac").canonicalFilePath());
        QCOMPARE(t.fileBytes, QFileInfo(target).size());
    }

    // What ffprobe reads in each file is what the tests are told it is.
    void files_data()
    {
        QTest::addColumn<MediaKind>("kind");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<int>("rate");     // as FFmpeg counts it (DSD: bytes a second per channel)
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("bits");     // bits_per_raw_sample, 0 where FFmpeg gives none
        QTest::newRow("16/44.1 FLAC") << MediaKind::Flac16 << "flac" << 44100 << 2 << 16;
        QTest::newRow("24/96 FLAC") << MediaKind::Flac24 << "flac" << 96000 << 2 << 24;
        QTest::newRow("5.1 FLAC") << MediaKind::Surround << "flac" << 48000 << 6 << 16;
        QTest::newRow("float WAV") << MediaKind::FloatWave << "pcm_f32le" << 44100 << 2 << 0;
        QTest::newRow("cue image") << MediaKind::Cue2 << "flac" << 44100 << 2 << 16;
        QTest::newRow("AAC") << MediaKind::Aac << "aac" << 44100 << 2 << 0;
        QTest::newRow("long FLAC") << MediaKind::Long << "flac" << 44100 << 2 << 16;
        QTest::newRow("FLAC longer than it says") << MediaKind::Overlong << "flac" << 44100 << 2 << 16;
        QTest::newRow("DSF") << MediaKind::Dsf << "dsd_lsbf_planar" << 2822400 / 8 << 2 << 0;
        QTest::newRow("DFF") << MediaKind::Dff << "dsd_msbf" << 2822400 / 8 << 2 << 0;
    }
    void files()
    {
        QFETCH(MediaKind, kind);
        QFETCH(QString, codec);
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(int, bits);
        const MediaTrack t = m_f->track(kind);
        const test::ToolRun run = test::runServed(
            "ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                        "stream=codec_name,sample_rate,channels,bits_per_raw_sample", "-of", "json", t.file});
        QVERIFY2(run.ok(), qPrintable(run.describe("ffprobe")));
        const QJsonObject f = QJsonDocument::fromJson(run.out).object().value("streams").toArray().at(0).toObject();
        QCOMPARE(f.value("codec_name").toString(), codec);
        QCOMPARE(f.value("sample_rate").toString().toInt(), rate);
        QCOMPARE(f.value("channels").toInt(), channels);
        QCOMPARE(f.value("bits_per_raw_sample").toString().toInt(), bits);
        QCOMPARE(t.channels, channels);
        if (t.bits > 1)
            QCOMPARE(t.rate, rate);
        QVERIFY(t.frames > 0);
        QVERIFY(t.fileBytes > 0);
        // The library lists the length a playlist is cut to.
        const QVariantMap listed = m_f->library().tracksFor(t.dir).value(t.index).toMap();
        if (kind == MediaKind::Long)
            QCOMPARE(listed.value("time").toString(), QStringLiteral("3:10"));
        if (kind == MediaKind::Overlong)
            QCOMPARE(listed.value("time").toString(), QStringLiteral("0:05"));
    }

    // Every track's PCM md5 is its own (no two fixtures alike, no cue part cut to nothing), a cue
    // part's md5 is that of its span of the image decoded by ffmpeg's own cut, and the long
    // track decodes to the samples it was made of.
    void md5s()
    {
        QSet<QByteArray> seen;
        for (MediaKind k : {MediaKind::Flac16, MediaKind::Flac16b, MediaKind::LinkedOut, MediaKind::Flac24,
                            MediaKind::Surround, MediaKind::FloatWave, MediaKind::Cue1, MediaKind::Cue2,
                            MediaKind::Cue3, MediaKind::Aac, MediaKind::Long, MediaKind::Overlong}) {
            const MediaTrack t = m_f->track(k);
            QCOMPARE(t.md5.size(), 32);
            QVERIFY2(!seen.contains(t.md5), qPrintable(t.file));
            seen.insert(t.md5);
        }
        // The long tracks' md5s are of the samples written before flac packed them; the one whose
        // header lies still decodes whole.
        for (MediaKind k : {MediaKind::Long, MediaKind::Overlong}) {
            const MediaTrack longTrack = m_f->track(k);
            QCOMPARE(test::MediaFixtures::ffmpegMd5(longTrack.file, longTrack.pcmCodec), longTrack.md5);
        }
        QCOMPARE(m_f->track(MediaKind::Overlong).listedFrames, qint64(5 * 44100));
        const MediaTrack part = m_f->track(MediaKind::Cue2);
        QCOMPARE(part.startMs, 2013);
        QCOMPARE(part.endMs, 4026);
        const QByteArray cut = test::MediaFixtures::ffmpegMd5(
            part.file, part.pcmCodec,
            {"-ss", QString::number(double(part.startFrame) / part.rate), "-t", QString::number(part.seconds())});
        QCOMPARE(cut, part.md5);
        // The whole image is the three parts one after the other: the first part is not the image.
        QVERIFY(test::MediaFixtures::ffmpegMd5(part.file, part.pcmCodec) != m_f->track(MediaKind::Cue1).md5);
        QCOMPARE(m_f->track(MediaKind::Cue1).frames + part.frames + m_f->track(MediaKind::Cue3).frames,
                 qint64(588 * 452));
    }

    // The DSF and the DFF carry the same DSD, each in its own layout; the audio byte count is what
    // the DFF form of a transcode will send after its header.
    void dsd()
    {
        const MediaTrack dsf = m_f->track(MediaKind::Dsf);
        const MediaTrack dff = m_f->track(MediaKind::Dff);
        QCOMPARE(dsf.dsdAudioBytes, qint64(2822400) * 2 / 8 * 2);
        QCOMPARE(dff.dsdAudioBytes, dsf.dsdAudioBytes);
        QCOMPARE(dsf.dsdMd5, dff.dsdMd5);
        // The data chunk's last blocks are padding, which the count leaves out.
        QVERIFY(dsf.fileBytes > dsf.dsdAudioBytes + 92);
        // Both containers decode, to the same length. (FFmpeg's least- and most-significant-bit-first
        // DSD decoders do not give the same samples for the same bits, so the bytes are compared.)
        const QByteArray fromDsf = test::decodeRaw(dsf.file, "f32le");
        const QByteArray fromDff = test::decodeRaw(dff.file, "f32le");
        QVERIFY(!fromDff.isEmpty());
        QCOMPARE(fromDsf.size(), fromDff.size());
        QCOMPARE(fromDff.size(), dff.frames / 8 * 2 * 4);
        // The DSF's blocks, each channel's bits least significant first, hold those bytes.
        QFile d(dsf.file);
        QVERIFY(d.open(QIODevice::ReadOnly));
        const QByteArray blocks = d.readAll().mid(92);
        QByteArray interleaved;
        const qint64 perChannel = dsf.dsdAudioBytes / 2;
        for (qint64 k = 0; k < perChannel; ++k) {
            for (int ch = 0; ch < 2; ++ch) {
                const quint8 b = quint8(blocks[int((k / 4096) * 8192 + ch * 4096 + k % 4096)]);
                quint8 r = 0;
                for (int bit = 0; bit < 8; ++bit)
                    r |= ((b >> bit) & 1) << (7 - bit);
                interleaved.append(char(r));
            }
        }
        QCOMPARE(QCryptographicHash::hash(interleaved, QCryptographicHash::Md5).toHex(), dsf.dsdMd5);
        // The DFF's DSD chunk is the interleaved bytes the md5 was taken of.
        QFile f(dff.file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QCOMPARE(QCryptographicHash::hash(bytes.right(dff.dsdAudioBytes), QCryptographicHash::Md5).toHex(), dff.dsdMd5);
        for (const MediaTrack &t : {dsf, dff}) {
            Transcoder::Job job;
            job.path = t.file;
            job.dff = true;
            uint32_t rate = 0;
            uint64_t length = 0;
            QCOMPARE(Transcoder::dffLength(job, &rate, &length), QString());
            QCOMPARE(rate, uint32_t(t.rate));
            QCOMPARE(length, uint64_t(t.dsdAudioBytes + 130));
        }
    }

    // curl sends the token, the range, the method and the target as told, and reads back the
    // status, the headers by lower-case name and the exact bytes.
    void curl_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<bool>("head");
        QTest::addColumn<bool>("token");
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("from"); // the body is the file from here...
        QTest::addColumn<qint64>("to");   // ...to here (inclusive); -1 for no body
        const qint64 last = m_served.size() - 1;
        QTest::newRow("whole file") << "/media?dir=a&i=0" << QByteArray() << false << true << 200 << qint64(0) << last;
        QTest::newRow("a closed range") << "/file" << QByteArray("100-199") << false << true << 206 << qint64(100) << qint64(199);
        QTest::newRow("an open range") << "/file" << QByteArray("1000-") << false << true << 206 << qint64(1000) << last;
        QTest::newRow("HEAD") << "/file" << QByteArray() << true << true << 200 << qint64(0) << qint64(-1);
        QTest::newRow("no token") << "/file" << QByteArray() << false << false << 200 << qint64(0) << last;
        QTest::newRow("dot segments kept") << "/a/../b/./file" << QByteArray() << false << true << 200 << qint64(0) << last;
        QTest::newRow("brackets not globbed") << "/file?x=[1-2]{a,b}" << QByteArray("0-0") << false << true << 206
                                              << qint64(0) << qint64(0);
    }
    void curl()
    {
        QFETCH(QString, target);
        QFETCH(QByteArray, range);
        QFETCH(bool, head);
        QFETCH(bool, token);
        QFETCH(int, status);
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        const test::CurlClient client(m_server->port(), "T0k3n");
        test::CurlClient::Options o;
        o.range = range;
        o.head = head;
        o.noToken = !token;
        const int before = m_server->heads.size();
        const test::CurlClient::Reply r = client.get(target, o);
        QVERIFY2(r.ran && r.exitCode == 0, qPrintable(r.error));
        QCOMPARE(m_server->heads.size(), before + 1);
        QCOMPARE(r.status, status);
        QCOMPARE(r.header("x-seen-target"), target.toLatin1());
        QCOMPARE(r.header("x-seen-method"), QByteArray(head ? "HEAD" : "GET"));
        QCOMPARE(r.header("x-seen-authorization"), token ? QByteArray("Bearer T0k3n") : QByteArray());
        QCOMPARE(r.header("x-seen-range"), range.isEmpty() ? QByteArray() : "bytes=" + range);
        QCOMPARE(r.headerCount("content-type"), 1);
        if (status == 206)
            QCOMPARE(r.header("content-range"), "bytes " + QByteArray::number(from) + '-' + QByteArray::number(to) + '/'
                                                    + QByteArray::number(m_served.size()));
        if (to < 0) {
            QVERIFY(r.body.isEmpty());
            QCOMPARE(r.header("content-length"), QByteArray::number(m_served.size()));
        } else {
            QCOMPARE(r.body.size(), to - from + 1);
            QVERIFY(r.body == m_served.mid(from, to - from + 1));
        }
    }

    void curlBodyToFile()
    {
        const test::CurlClient client(m_server->port(), "T");
        test::CurlClient::Options o;
        o.bodyFile = m_keys.filePath("body.flac");
        const test::CurlClient::Reply r = client.get("/file", o);
        QVERIFY2(r.ran && r.exitCode == 0, qPrintable(r.error));
        QVERIFY(r.body.isEmpty());
        QCOMPARE(r.bodyFile, o.bodyFile);
        QVERIFY(r.bodyBytes() == m_served);
    }

    // A server that never answers costs the client its time limit, not a hang.
    void timeouts()
    {
        const test::CurlClient client(m_server->port(), "T");
        test::CurlClient::Options o;
        o.timeoutMs = 1000;
        const test::CurlClient::Reply c = client.get("/never", o);
        QVERIFY(c.ran);
        QCOMPARE(c.exitCode, 28);
        QCOMPARE(c.status, 0);

        test::RawTlsClient::Options raw;
        raw.timeoutMs = 1000;
        const test::RawTlsClient::Reply r = test::RawTlsClient::exchange(m_server->port(), "GET /never HTTP/1.1\r\n\r\n", raw);
        QVERIFY(r.encrypted);
        QVERIFY(r.sentAll);
        QVERIFY2(!r.closedByPeer, qPrintable(QString("%1 ms: %2 %3").arg(r.elapsedMs).arg(r.error, QString::fromLatin1(r.raw))));
        QVERIFY(r.raw.isEmpty());
        QVERIFY(r.error.contains("did not close"));
    }

    // The raw client sends the very bytes given, in chunks when asked, and reads to the close,
    // also after a stall with a small buffer; or it leaves midway.
    void rawClient_data()
    {
        QTest::addColumn<int>("chunkBytes");
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<qint64>("vanishAfter");
        QTest::addColumn<int>("stallMs");
        QTest::newRow("at once") << 0 << 0 << qint64(-1) << 0;
        QTest::newRow("three bytes at a time") << 3 << 5 << qint64(-1) << 0;
        QTest::newRow("stops reading a while") << 0 << 0 << qint64(-1) << 300;
        QTest::newRow("vanishes after 1000 bytes") << 0 << 0 << qint64(1000) << 0;
    }
    void rawClient()
    {
        QFETCH(int, chunkBytes);
        QFETCH(int, gapMs);
        QFETCH(qint64, vanishAfter);
        QFETCH(int, stallMs);
        const QByteArray head = "GET /file HTTP/1.1\r\nHost: x\r\nrange: bytes=10-\r\nAuthorization: Bearer T\r\n\r\n";
        test::RawTlsClient::Options o;
        o.chunkBytes = chunkBytes;
        o.gapMs = gapMs;
        o.vanishAfter = vanishAfter;
        o.stallMs = stallMs;
        o.readBuffer = stallMs > 0 ? 4096 : 0;
        const int before = m_server->heads.size();
        const test::RawTlsClient::Reply r = test::RawTlsClient::exchange(m_server->port(), head, o);
        QVERIFY2(r.encrypted, qPrintable(r.error));
        QVERIFY(r.sentAll);
        QCOMPARE(m_server->heads.size(), before + 1);
        QCOMPARE(m_server->heads.last(), head);
        QCOMPARE(r.status, 206);
        QCOMPARE(r.statusLine, QByteArray("HTTP/1.1 206 Partial Content"));
        QCOMPARE(r.header("x-seen-range"), QByteArray("bytes=10-"));
        QCOMPARE(r.header("x-seen-authorization"), QByteArray("Bearer T"));
        if (vanishAfter >= 0) {
            QVERIFY(!r.closedByPeer);
            QVERIFY(r.raw.size() >= vanishAfter);
            QVERIFY(r.raw.size() < m_served.size());
        } else {
            QVERIFY(r.closedByPeer);
            QVERIFY(r.body == m_served.mid(10));
            if (stallMs > 0)
                QVERIFY2(r.elapsedMs >= stallMs, qPrintable(QString::number(r.elapsedMs)));
        }
    }

    // Clients run at once: each curl gets its own range while a raw client waits on an answer
    // that never comes, none of them holding up another.
    void atOnce()
    {
        test::RawTlsClient::Options waiting;
        waiting.timeoutMs = 60000;
        test::RawTlsClient held(m_server->port(), "GET /never HTTP/1.1\r\n\r\n", waiting);
        const test::CurlClient client(m_server->port(), "T");
        std::vector<std::unique_ptr<test::CurlRun>> runs;
        for (int k = 0; k < 4; ++k) {
            test::CurlClient::Options o;
            o.range = QByteArray::number(k * 1000) + '-' + QByteArray::number(k * 1000 + 999);
            runs.push_back(client.start("/file", o));
        }
        for (int k = 0; k < 4; ++k) {
            const test::CurlClient::Reply r = runs[k]->finish();
            QVERIFY2(r.ran && r.exitCode == 0, qPrintable(r.error));
            QCOMPARE(r.status, 206);
            QVERIFY(r.body == m_served.mid(k * 1000, 1000));
            QCOMPARE(runs[k]->bodyBytesSoFar(), 1000);
            QVERIFY(!runs[k]->isRunning());
        }
        QVERIFY(!held.hasEnded());
        QCOMPARE(held.receivedSoFar(), 0);
    }

    // A fragmented MP4 as FFmpeg writes one: each moof's sequence number, decode time and
    // samples are read, and the init segment joined to each fragment in turn decodes to the
    // source's samples, in order, with nothing lost or doubled at the joins.
    void fragments()
    {
        const MediaTrack t = m_f->track(MediaKind::Flac16);
        const QString out = m_keys.filePath("fragmented.mp4");
        QVERIFY(test::runTool("ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", t.file, "-c:a", "alac", "-f", "mp4",
                                         "-movflags", "empty_moov+default_base_moof", "-frag_duration", "1000000", out}));
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        const QList<test::Mp4Fragment> frags = test::mp4Fragments(bytes);
        QVERIFY2(frags.size() >= 3, qPrintable(QString::number(frags.size())));
        quint64 at = 0;
        quint32 samples = 0;
        for (int k = 0; k < frags.size(); ++k) {
            QCOMPARE(frags[k].sequence, quint32(k + 1));
            QVERIFY(frags[k].hasDecodeTime);
            QCOMPARE(frags[k].decodeTime, at);
            QVERIFY(frags[k].duration > 0);
            at += frags[k].duration;
            samples += frags[k].samples;
        }
        QCOMPARE(at, quint64(t.frames));                      // the time scale is the sample rate
        QCOMPARE(samples, quint32((t.frames + 4095) / 4096)); // ALAC packs 4096 frames a packet

        QList<qint64> moofs;
        for (const test::Mp4Box &b : test::mp4Boxes(bytes)) {
            if (b.type == "moof")
                moofs << b.offset;
            if (b.type == "mfra")
                moofs << b.offset; // the end of the last fragment
        }
        QCOMPARE(moofs.size(), frags.size() + 1);
        const QByteArray init = bytes.left(moofs.first());
        QVERIFY(!test::mp4Child(bytes, test::mp4Boxes(init).value(1), "mvex").type.isEmpty());
        QByteArray joined;
        for (int k = 0; k + 1 < moofs.size(); ++k) {
            const QString joinedFile = m_keys.filePath(QString("joined%1.mp4").arg(k));
            QVERIFY(test::writeFile(joinedFile, init + bytes.mid(moofs[k], moofs[k + 1] - moofs[k])));
            const test::DecodedStream d = test::FfprobeClient::decodeFile(joinedFile, "s16le");
            QVERIFY2(d.ok, qPrintable(d.error));
            QCOMPARE(d.frames, qint64(frags[k].duration));
            joined += d.pcm;
        }
        QCOMPARE(QCryptographicHash::hash(joined, QCryptographicHash::Md5).toHex(), t.md5);
    }

    // FFmpeg's own HLS of a track reads back as written: the init segment, segments that exist
    // and follow one another in decode time, durations adding up to the track; a master
    // playlist gives its variants with quoted attributes whole.
    void hlsPlaylists()
    {
        const MediaTrack t = m_f->track(MediaKind::Flac16);
        const QDir dir(m_keys.filePath("hls"));
        QVERIFY(QDir().mkpath(dir.path()));
        QVERIFY(test::runTool("ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", t.file, "-c:a", "alac", "-f", "hls",
                                         "-hls_segment_type", "fmp4", "-hls_time", "1", "-hls_playlist_type", "vod",
                                         dir.filePath("alac.m3u8")}));
        QFile f(dir.filePath("alac.m3u8"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const test::HlsPlaylist p = test::parseHlsPlaylist(f.readAll());
        QVERIFY(p.valid);
        QVERIFY(p.ended);
        QCOMPARE(p.playlistType, QStringLiteral("VOD"));
        QVERIFY(p.version >= 6);
        QCOMPARE(p.mediaSequence, qint64(0));
        QVERIFY(!p.mapUri.isEmpty());
        QVERIFY(p.segments.size() >= 3);
        QCOMPARE(p.uris().size(), p.segments.size() + 1);
        QVERIFY2(qAbs(p.totalDuration() - t.seconds()) < 0.05, qPrintable(QString::number(p.totalDuration())));
        quint64 at = 0;
        for (const test::HlsSegment &s : p.segments) {
            QVERIFY(s.duration > 0 && s.duration <= p.targetDuration + 0.5);
            QFile seg(dir.filePath(s.uri));
            QVERIFY2(seg.open(QIODevice::ReadOnly), qPrintable(s.uri));
            const QList<test::Mp4Fragment> frags = test::mp4Fragments(seg.readAll());
            QCOMPARE(frags.size(), 1);
            QCOMPARE(frags[0].decodeTime, at);
            at += frags[0].duration;
        }
        QCOMPARE(at, quint64(t.frames));

        const test::HlsPlaylist master = test::parseHlsPlaylist(
            "#EXTM3U\r\n#EXT-X-VERSION:7\r\n#EXT-X-STREAM-INF:BANDWIDTH=1200000,CODECS=\"alac,fLaC\",NAME=x\r\n"
            "alac.m3u8?s=1\r\n#EXT-X-INDEPENDENT-SEGMENTS\r\n#EXT-X-STREAM-INF:BANDWIDTH=300000,CODECS=\"mp4a.40.2\"\r\n"
            "aac.m3u8\r\n");
        QVERIFY(master.valid);
        QCOMPARE(master.variants.size(), 2);
        QCOMPARE(master.variants[0].attributes.value("CODECS"), QStringLiteral("alac,fLaC"));
        QCOMPARE(master.variants[0].attributes.value("NAME"), QStringLiteral("x"));
        QCOMPARE(master.variants[0].attributes.value("BANDWIDTH"), QStringLiteral("1200000"));
        QCOMPARE(master.variants[1].uri, QStringLiteral("aac.m3u8"));
        QCOMPARE(master.uris(), (QStringList{"alac.m3u8?s=1", "aac.m3u8"}));
        QCOMPARE(master.otherTags, QStringList{"#EXT-X-INDEPENDENT-SEGMENTS"});
        QVERIFY(master.segments.isEmpty());
        QVERIFY(!test::parseHlsPlaylist("alac.m3u8\n").valid);
    }

    // Both clients get through the program's own TLS listener over the fixture library (its
    // identity, its protocol floor) and read its answer to an upgrade with a broken key.
    void theRemoteListener()
    {
        test::ServerRig rig;
        QVERIFY(rig.isValid());
        // After the fixture, which cleared the settings the rig's port goes into.
        QVERIFY(rig.start(&m_f->library()));
        const QByteArray upgrade = "GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                   "Sec-WebSocket-Key: short\r\n\r\n";
        const test::RawTlsClient::Reply raw = test::RawTlsClient::exchange(rig.port(), upgrade);
        QVERIFY2(raw.encrypted, qPrintable(raw.error));
        QVERIFY(raw.closedByPeer);
        QCOMPARE(raw.status, 400);
        QCOMPARE(raw.header("content-length"), QByteArray("0"));

        const test::CurlClient client(rig.port(), "T");
        test::CurlClient::Options o;
        o.headers = QStringList{"Upgrade: websocket", "Connection: Upgrade", "Sec-WebSocket-Key: short"};
        const test::CurlClient::Reply r = client.get("/", o);
        QVERIFY2(r.ran && r.exitCode == 0, qPrintable(r.error));
        QCOMPARE(r.status, 400);
    }

    // ffprobe and ffmpeg send the token and read the served file for what it is.
    void ffprobe()
    {
        const test::FfprobeClient client(m_server->port(), "Tok");
        const MediaTrack t = m_f->track(MediaKind::Flac16);
        const test::StreamProbe p = client.probe("/file");
        QVERIFY2(p.ok, qPrintable(p.error));
        QCOMPARE(m_server->lastHeader("authorization"), QByteArray("Bearer Tok"));
        QCOMPARE(p.formatName, QStringLiteral("flac"));
        QCOMPARE(p.codec, QStringLiteral("flac"));
        QCOMPARE(p.rate, 44100);
        QCOMPARE(p.channels, 2);
        QCOMPARE(p.bitsPerRawSample, 16);
        QVERIFY2(qAbs(p.duration - t.seconds()) < 0.01, qPrintable(QString::number(p.duration)));

        QCOMPARE(client.md5("/file", t.pcmCodec), t.md5);
        const test::DecodedStream d = client.decode("/file", "s16le");
        QVERIFY2(d.ok, qPrintable(d.error));
        QCOMPARE(d.frames, t.frames);
        QCOMPARE(QCryptographicHash::hash(d.pcm, QCryptographicHash::Md5).toHex(), t.md5);
        const test::DecodedStream mono = client.decode("/file", "s32le", 1);
        QVERIFY2(mono.ok, qPrintable(mono.error));
        QCOMPARE(mono.pcm.size(), t.frames * 4);

        const test::FfprobeClient without(m_server->port(), QString());
        QVERIFY(without.probe("/file").ok);
        QCOMPARE(m_server->lastHeader("authorization"), QByteArray());
    }
};

VELMORA_TEST_MAIN(TestMediaFixtures)
#include "tst_mediafixtures.moc"
