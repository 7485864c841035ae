// A real browser plays HLS over TLS with a Bearer token: headless Chromium with hls.js plays a
// fragmented-MP4 AAC stream to its end and reports the track's length, and a refused token, a
// missing segment or a wrong length is reported as a failure, never as a pass.
#include "hlsbrowser.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QProcess>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>

#include <memory>

using velmora::test::HlsBrowser;

namespace {

// The server is started with this token and the data rows send either it or a different one, so
// one constant decides which rows are let in.
const QString kToken = QStringLiteral("T");
// 350,400 frames at 48 kHz: not a whole number of AAC frames or of segments.
constexpr double kTrackSeconds = 7.3;

// tests/browser/hlsstandin.py: https on 127.0.0.1 with its own certificate, 401 without the token.
class HlsStandIn
{
public:
    // Returns true once the server has printed its port. That first line of its standard output
    // must be a bare number; every line after it is read as a request by takeRequests().
    bool start(const QString &root, const QString &certDir)
    {
        m_server.start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral(VELMORA_SOURCE_DIR "/tests/browser/hlsstandin.py"), QStringLiteral("--root"),
                        root, QStringLiteral("--token"), kToken, QStringLiteral("--cert-dir"), certDir});
        // Waiting for the first output, not just for the process, means the port is known before
        // url() is called.
        if (!m_server.waitForStarted(10000) || !m_server.waitForReadyRead(30000))
            return false;
        // toInt() gives 0 for text that is no number, so an unexpected first line makes start()
        // return false.
        m_port = m_server.readLine().trimmed().toInt();
        return m_port > 0;
    }
    // Kills the server and waits up to 5 s for it to be gone, so that it does not outlive the
    // test.
    ~HlsStandIn()
    {
        m_server.kill();
        m_server.waitForFinished(5000);
    }
    // The path is filled in last, so a percent sign inside it is never taken for a placeholder.
    QString url(const QString &path) const { return QStringLiteral("https://127.0.0.1:%1/%2").arg(m_port).arg(path); }
    QString error() { return QString::fromLocal8Bit(m_server.readAllStandardError()); }
    // "METHOD PATH STATUS" of every request since the last call.
    QStringList takeRequests()
    {
        // QProcess takes in output only while it waits or an event loop runs. This gives late
        // lines up to 200 ms to arrive; a timeout just means that nothing new came, so the result
        // is ignored.
        m_server.waitForReadyRead(200);
        QStringList lines;
        // A line still being written stays buffered for the next call instead of being returned in
        // part.
        while (m_server.canReadLine())
            lines << QString::fromUtf8(m_server.readLine().trimmed());
        return lines;
    }

private:
    QProcess m_server;
    int m_port = 0;
};

// Runs a program to its end, for at most two minutes. It writes to error only on failure: when the
// program can't start, times out, crashes or exits with another code than 0.
bool run(const QString &program, const QStringList &args, QString *error)
{
    QProcess p;
    // The tools complain on standard error; merging the channels lets one readAll() carry that
    // text into the message.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        return true;
    *error = program + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAll());
    return false;
}

} // namespace

class TestHlsBrowser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void playback_data();
    void playback();

private:
    // Declared before m_server, so it is destroyed after it: the server is dead before the folder
    // it serves is removed.
    QTemporaryDir m_dir;
    std::unique_ptr<HlsStandIn> m_server;
    QStringList m_files; // every file of the whole stream, relative to its folder
};

// Makes both streams first and starts the server last. A skip or failure here keeps the playback
// rows from running.
void TestHlsBrowser::initTestCase()
{
    const QString missing = HlsBrowser::unavailable();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    QVERIFY(m_dir.isValid());

    // The stream as a server would cut it: a master playlist naming an AAC media playlist of
    // fragmented-MP4 segments behind one init segment.
    const QString source = m_dir.filePath(QStringLiteral("track.wav"));
    // Both streams sit under root, which is what the server is given, so the first part of a URL's
    // path picks the stream. The WAV and the certificate stay outside root.
    const QString whole = m_dir.filePath(QStringLiteral("root/whole"));
    QVERIFY(QDir().mkpath(whole));
    QString error;
    QVERIFY2(run(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(kTrackSeconds),
                  QStringLiteral("-ac"), QStringLiteral("2"), source},
                 &error),
             qPrintable(error));
    // Segments of about 2 s cut the 7.3 s into four, aseg0 to aseg3, the last about 1.3 s long.
    // Everything lands in one folder, so m_files holds the two playlists, the init segment and the
    // four segments.
    QVERIFY2(run(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                  QStringLiteral("-i"), source, QStringLiteral("-c:a"), QStringLiteral("aac"),
                  QStringLiteral("-b:a"), QStringLiteral("256k"), QStringLiteral("-ar"), QStringLiteral("48000"),
                  QStringLiteral("-f"), QStringLiteral("hls"), QStringLiteral("-hls_segment_type"), QStringLiteral("fmp4"),
                  QStringLiteral("-hls_time"), QStringLiteral("2"), QStringLiteral("-hls_playlist_type"), QStringLiteral("vod"),
                  QStringLiteral("-hls_fmp4_init_filename"), QStringLiteral("init-aac.mp4"),
                  QStringLiteral("-hls_segment_filename"), whole + QStringLiteral("/aseg%d.m4s"),
                  QStringLiteral("-master_pl_name"), QStringLiteral("index.m3u8"), whole + QStringLiteral("/aac.m3u8")},
                 &error),
             qPrintable(error));
    m_files = QDir(whole).entryList(QDir::Files, QDir::Name);
    QVERIFY2(m_files.contains(QStringLiteral("aseg3.m4s")), qPrintable(m_files.join(QLatin1Char(' '))));

    // The same stream with its third segment gone.
    const QString holed = m_dir.filePath(QStringLiteral("root/holed"));
    QVERIFY(QDir().mkpath(holed));
    // The playlists are copied unchanged and still list aseg2.m4s, so the player asks for it and
    // meets a 404.
    for (const QString &name : std::as_const(m_files)) {
        if (name != QStringLiteral("aseg2.m4s"))
            QVERIFY(QFile::copy(whole + QLatin1Char('/') + name, holed + QLatin1Char('/') + name));
    }

    m_server = std::make_unique<HlsStandIn>();
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("cert"))));
    QVERIFY2(m_server->start(m_dir.filePath(QStringLiteral("root")), m_dir.filePath(QStringLiteral("cert"))),
             qPrintable(m_server->error()));
}

void TestHlsBrowser::playback_data()
{
    QTest::addColumn<QString>("stream");
    QTest::addColumn<QString>("token");
    QTest::addColumn<double>("expected");
    QTest::addColumn<bool>("passes");
    // Words the failure names (among the page's errors or the driver's reason).
    QTest::addColumn<QStringList>("clues");
    // Every status the server answered.
    QTest::addColumn<QSet<QString>>("statuses");

    // The statuses are compared as a whole set: repeats and order don't matter, but an unexpected
    // status, or a listed one that never came, fails the row.
    QTest::newRow("the right token plays to the end")
        << "whole" << kToken << kTrackSeconds << true << QStringList() << QSet<QString>{"200"};
    QTest::newRow("a wrong token is an error, not a pass")
        << "whole" << "wrong" << kTrackSeconds << false << QStringList{"manifestLoadError", "401"} << QSet<QString>{"401"};
    QTest::newRow("no token is an error")
        << "whole" << "" << kTrackSeconds << false << QStringList{"manifestLoadError", "401"} << QSet<QString>{"401"};
    // Needs both statuses: 200 shows that the playlists loaded, 404 that the hole was reached.
    QTest::newRow("a missing segment stops playback with an error")
        << "holed" << kToken << kTrackSeconds << false << QStringList{"fragLoadError", "404"}
        << QSet<QString>{"200", "404"};
    // The stream is sound and is served with 200 throughout; only the expected 7.5 s disagrees
    // with its 7.3 s, so the failure has to come from the length check.
    QTest::newRow("a length 0.2 s off is not a pass")
        << "whole" << kToken << kTrackSeconds + 0.2 << false << QStringList{"duration"} << QSet<QString>{"200"};
}

void TestHlsBrowser::playback()
{
    QFETCH(QString, stream);
    QFETCH(QString, token);
    QFETCH(double, expected);
    QFETCH(bool, passes);
    QFETCH(QStringList, clues);
    QFETCH(QSet<QString>, statuses);

    // Drops whatever the previous row left in the log, so that its statuses don't count for this
    // one.
    m_server->takeRequests();
    const QJsonObject result = HlsBrowser::play(m_server->url(stream + QStringLiteral("/index.m3u8?v=aac")), token,
                                                expected, m_dir.path());
    const QString shown = QString::fromUtf8(QJsonDocument(result).toJson(QJsonDocument::Compact));
    qInfo().noquote() << "driver:" << shown;
    const QStringList requests = m_server->takeRequests();

    QSet<QString> answered;
    QSet<QString> served;
    // "GET /whole/aseg0.m4s 200" adds 200 to answered and aseg0.m4s to served. Checking for three
    // parts first keeps the indexing within bounds.
    for (const QString &line : requests) {
        const QStringList parts = line.split(QLatin1Char(' '));
        QCOMPARE(parts.size(), 3);
        answered.insert(parts[2]);
        if (parts[2] == QStringLiteral("200"))
            served.insert(parts[1].section(QLatin1Char('/'), -1));
    }
    QVERIFY2(answered == statuses, qPrintable(requests.join(QStringLiteral(", "))));

    const QJsonArray errors = result.value(QStringLiteral("errors")).toArray();
    if (passes) {
        QVERIFY2(result.value(QStringLiteral("verdict")).toString() == QStringLiteral("pass"), qPrintable(shown));
        QVERIFY2(errors.isEmpty(), qPrintable(shown));
        QVERIFY(result.value(QStringLiteral("ended")).toBool());
        // A missing number becomes -1, which is 8.3 s away from 7.3 and fails, where a default
        // near the length could pass.
        const double duration = result.value(QStringLiteral("duration")).toDouble(-1);
        // AAC comes in whole frames of 1024 samples: 343 of them last 7.317 s, and one more of
        // priming makes 7.339 s. The 0.1 s covers that and still tells 7.3 from 7.5.
        QVERIFY2(qAbs(duration - kTrackSeconds) <= 0.1, qPrintable(shown));
        QVERIFY2(qAbs(result.value(QStringLiteral("currentTime")).toDouble(-1) - duration) <= 0.1, qPrintable(shown));
        // Every playlist, the init segment and each media segment came with the token.
        const QSet<QString> all(m_files.cbegin(), m_files.cend());
        QVERIFY2(served == all, qPrintable(requests.join(QStringLiteral(", "))));
        return;
    }
    // The word must be there: an empty result has no verdict and fails here too, so a driver that
    // reports nothing is not taken for the expected refusal.
    QVERIFY2(result.value(QStringLiteral("verdict")).toString() == QStringLiteral("fail"), qPrintable(shown));
    // A clue may be in the reason or in the page's errors, so both are searched as one text.
    const QString said = result.value(QStringLiteral("reason")).toString() + QLatin1Char(' ')
        + QString::fromUtf8(QJsonDocument(errors).toJson(QJsonDocument::Compact));
    for (const QString &clue : std::as_const(clues))
        QVERIFY2(said.contains(clue), qPrintable(shown));
    // Only the wrong-length row may have played to its end; the others must have stopped before
    // it.
    if (!clues.contains(QStringLiteral("duration")))
        QVERIFY2(!result.value(QStringLiteral("ended")).toBool(), qPrintable(shown));
}

VELMORA_TEST_MAIN(TestHlsBrowser)
#include "tst_hlsbrowser.moc"
