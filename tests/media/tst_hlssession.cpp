// An HLS session as a phone's player meets it: its segments, each read by ffmpeg after the init
// segment, hold the track's samples with no gap or overlap at the joins and carry one timeline;
// the listed length decides the segments even when the file disagrees; the session works only a
// few segments ahead, stops at once when told, and ends a bad source with a clear error.
#include "media/hlsformat.h"
#include "media/hlssession.h"

#include "audiofixtures.h"
#include "testmain.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QtEndian>
#include <QtCore/QTemporaryDir>

#include <atomic>
#include <memory>
#include <thread>

using namespace velmora;
using hls::Session;
using hls::WaitResult;

namespace {

constexpr int longWaitMs = 60000;

struct Cut
{
    qint64 startMs = 0;
    qint64 endMs = -1;
};

std::shared_ptr<Session> startSession(const QString &path, qint64 listedMs, int first, bool aac, Cut cut = {},
                                      std::atomic<bool> *decoding = nullptr)
{
    auto maker = [path, cut, decoding](Transcoder::Job *job, QString *, const std::atomic<bool> *, int64_t offsetMs) {
        job->path = path;
        job->startMs = cut.startMs + offsetMs;
        job->endMs = cut.endMs;
        if (decoding)
            job->onFormat = [decoding](int, const QString &, int) { decoding->store(true); };
        return 0;
    };
    return std::make_shared<Session>(maker, hls::segmentCount(listedMs), first, aac);
}

QByteArray segment(Session &session, int index, hls::Kind kind = hls::Alac)
{
    QByteArray bytes;
    QString error;
    const WaitResult result = session.waitSegment(index, &bytes, &error, longWaitMs, kind);
    if (result != WaitResult::Ready)
        qWarning() << "segment" << index << "kind" << kind << "not ready:" << int(result) << error;
    return bytes;
}

QByteArray init(hls::Kind kind)
{
    QByteArray bytes;
    const QString error = hls::makeInit(&bytes, kind);
    if (!error.isEmpty())
        qWarning() << "no init segment:" << error;
    return bytes;
}

// What ffmpeg decodes of an init segment followed by fragments, as raw samples.
QByteArray decoded(const QTemporaryDir &dir, const QByteArray &file, const QString &format)
{
    const QString path = dir.filePath(QStringLiteral("joined.mp4"));
    if (!test::writeFile(path, file))
        return {};
    return test::decodeRaw(path, format);
}

// ffprobe's presentation times of the first packets, in the stream's time base (1/48000).
QList<qint64> packetTimes(const QTemporaryDir &dir, const QByteArray &file)
{
    const QString path = dir.filePath(QStringLiteral("probed.mp4"));
    QList<qint64> times;
    if (!test::writeFile(path, file))
        return times;
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                            "packet=pts:stream=time_base", "-of", "csv=p=0", path});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
        return times;
    const QList<QByteArray> lines = probe.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        if (line.contains('/')) { // the stream's time base
            if (line.trimmed() != "1/48000")
                qWarning() << "time base" << line;
            continue;
        }
        times << line.trimmed().toLongLong();
    }
    return times;
}

// One field of ffprobe's description of the file's audio stream.
QByteArray probeStream(const QTemporaryDir &dir, const QByteArray &file, const QString &field)
{
    const QString path = dir.filePath(QStringLiteral("probed.mp4"));
    if (!test::writeFile(path, file))
        return {};
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                            "stream=" + field, "-of", "csv=p=0", path});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
        return {};
    return probe.readAllStandardOutput().trimmed();
}

qint64 firstTime(const QTemporaryDir &dir, const QByteArray &file)
{
    const QList<qint64> times = packetTimes(dir, file);
    return times.isEmpty() ? -1 : times.first();
}

// The sequence number in the fragment's "mfhd", the first box inside its "moof".
quint32 fragmentNumber(const QByteArray &fragment)
{
    if (fragment.size() < 24 || fragment.mid(4, 4) != "moof" || fragment.mid(12, 4) != "mfhd")
        return 0;
    return qFromBigEndian<quint32>(fragment.constData() + 20);
}

qint64 frames(const QByteArray &raw) // of stereo 32-bit samples
{
    return raw.size() / 8;
}

// The track as the session must carry it in ALAC: the decoder's stereo frames at 48 kHz with
// 24 significant bits, as little-endian 32-bit samples.
QByteArray expectedAlac(const QString &path, qint64 startMs = 0)
{
    Transcoder::Job job;
    job.path = path;
    job.startMs = startMs;
    QByteArray out;
    const QString error = Transcoder::decode(job, [&out](const float *f, int count) {
        for (int i = 0; i < 2 * count; ++i) {
            const long long v = std::clamp<long long>(std::llrint(double(f[i]) * 2147483648.0), INT32_MIN, INT32_MAX);
            const int32_t s = int32_t(v) & ~0xff;
            out.append(reinterpret_cast<const char *>(&s), 4);
        }
        return true;
    });
    if (!error.isEmpty())
        qWarning() << "decode:" << error;
    return out;
}

} // namespace

class TestHlsSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void alacSegmentsJoin();
    void aacSegmentsShareTheTimeline();
    void laterStart();
    void laterStartJoinsTheWholeDecode();
    void listedLength_data();
    void listedLength();
    void worksOnlyAFewAhead();
    void stopEndsAtOnce();
    void failures_data();
    void failures();
    void cutShortMidFile();
    void nothingLeftToMake();
    void noAacAsked();

private:
    // A small 8 kHz mono tone of that length, made once.
    QString quietTone(int seconds)
    {
        const QString path = m_dir.filePath(QStringLiteral("tone-%1.flac").arg(seconds));
        if (QFile::exists(path)
            || test::runTool(QStringLiteral("sox"), {"-n", "-r", "8000", "-c", "1", "-b", "16", path, "synth",
                                                     QString::number(seconds), "sine", "500", "vol", "0.3"}))
            return path;
        return QString();
    }

    QTemporaryDir m_dir;
    QString m_tone; // 20 s, 16/44.1 stereo
    QString m_long; // 120 s, 8 kHz mono
};

void TestHlsSession::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_tone = test::makeTone(m_dir.path(), QStringLiteral("tone.flac"), 44100, 16, 2, 20);
    QVERIFY(!m_tone.isEmpty());
    m_long = quietTone(120);
    QVERIFY(!m_long.isEmpty());
    QVERIFY(hls::aacAvailable());
}

void TestHlsSession::alacSegmentsJoin()
{
    const auto session = startSession(m_tone, 20000, 0, false);
    QCOMPARE(session->segmentCount(), 4);
    const QByteArray head = init(hls::Alac);
    QVERIFY(!head.isEmpty());
    QByteArray whole = head;
    QByteArray joined;
    const QList<qint64> lengths = {288000, 288000, 288000, 96000};
    for (int k = 0; k < 4; ++k) {
        const QByteArray seg = segment(*session, k);
        QVERIFY(!seg.isEmpty());
        const QByteArray alone = decoded(m_dir, head + seg, QStringLiteral("s32le"));
        QCOMPARE(frames(alone), lengths[k]);
        joined += alone;
        whole += seg;
        // Each fragment carries its place in the one timeline.
        const QList<qint64> times = packetTimes(m_dir, head + seg);
        QVERIFY(!times.isEmpty());
        QCOMPARE(times.first(), k * 288000 + 1024);
    }
    const QByteArray all = decoded(m_dir, whole, QStringLiteral("s32le"));
    QCOMPARE(frames(all), qint64(960000));
    QVERIFY2(joined == all, "segments decoded one by one and joined differ from the whole decode");
    const QByteArray expected = expectedAlac(m_tone);
    QCOMPARE(frames(expected), qint64(960000));
    QVERIFY2(all == expected, "the segments do not hold the track's samples");
    QByteArray bytes;
    QString error;
    QCOMPARE(session->waitSegment(4, &bytes, &error, longWaitMs, hls::Alac), WaitResult::PastEnd);
}

void TestHlsSession::aacSegmentsShareTheTimeline()
{
    const auto session = startSession(m_tone, 20000, 0, true);
    QCOMPARE(firstTime(m_dir, init(hls::Alac) + segment(*session, 0)), qint64(1024));
    const QByteArray head = init(hls::Aac);
    QByteArray whole = head;
    qint64 nextTime = -1;
    for (int k = 0; k < 4; ++k) {
        const QByteArray seg = segment(*session, k, hls::Aac);
        QVERIFY(!seg.isEmpty());
        whole += seg;
        const QList<qint64> times = packetTimes(m_dir, head + seg);
        QVERIFY(!times.isEmpty());
        // The first fragment starts where the ALAC one of the same number does; later ones follow
        // on the AAC frame grid, each where the one before ended, within a frame of the boundary.
        if (k == 0)
            QCOMPARE(times.first(), qint64(1024));
        else
            QCOMPARE(times.first(), nextTime);
        QVERIFY(times.first() > k * 288000 && times.first() <= k * 288000 + 1024);
        nextTime = times.last() + 1024;
    }
    QCOMPARE(probeStream(m_dir, whole, QStringLiteral("profile")), QByteArray("LC"));
    QCOMPARE(probeStream(m_dir, whole, QStringLiteral("bit_rate")).toInt() / 1000, 256);
    // Without an edit list a player sees the priming (1088 silent samples and the encoder's 1024).
    const qint64 priming = 1088 + 1024;
    const qint64 got = decoded(m_dir, whole, QStringLiteral("f32le")).size() / 8 - priming;
    QVERIFY2(qAbs(got - 960000) <= 1024, qPrintable(QString::number(got)));
}

void TestHlsSession::laterStart()
{
    // A player that starts at 12 s: the session starts there, on the same timeline.
    const auto session = startSession(m_tone, 20000, 2, true);
    const QByteArray seg = segment(*session, 2);
    QCOMPARE(firstTime(m_dir, init(hls::Alac) + seg), qint64(2 * 288000 + 1024));
    // The fragment is numbered as segment 2's, from 1.
    QCOMPARE(fragmentNumber(seg), 3u);
    QCOMPARE(fragmentNumber(segment(*session, 2, hls::Aac)), 3u);
    const QByteArray expected = expectedAlac(m_tone, 12000).left(288000 * 8);
    QVERIFY2(decoded(m_dir, init(hls::Alac) + seg, QStringLiteral("s32le")) == expected,
             "the later start is not the track's samples from 12 s");
    QCOMPARE(firstTime(m_dir, init(hls::Aac) + segment(*session, 2, hls::Aac)), qint64(2 * 288000 + 1024));
    QByteArray bytes;
    QString error;
    QCOMPARE(session->waitSegment(1, &bytes, &error, longWaitMs, hls::Alac), WaitResult::PastEnd);
}

// A player that joins segments of two sessions (one from the top, one begun at a seek) hears
// one track: past the resampler's first few samples both hold the same samples.
void TestHlsSession::laterStartJoinsTheWholeDecode()
{
    const auto fromTheTop = startSession(m_tone, 20000, 0, false);
    const auto seeked = startSession(m_tone, 20000, 2, false);
    const QByteArray head = init(hls::Alac);
    const QByteArray continued = decoded(m_dir, head + segment(*fromTheTop, 2), QStringLiteral("s32le"));
    const QByteArray started = decoded(m_dir, head + segment(*seeked, 2), QStringLiteral("s32le"));
    QCOMPARE(frames(started), qint64(288000));
    QCOMPARE(frames(continued), frames(started));
    const auto *a = reinterpret_cast<const int32_t *>(continued.constData());
    const auto *b = reinterpret_cast<const int32_t *>(started.constData());
    qint64 worst = 0;
    for (qint64 i = 2 * 4096; i < 2 * frames(started); ++i)
        worst = std::max(worst, qAbs(qint64(a[i]) - qint64(b[i])));
    // One step of the 24 bits kept; a fraction of a sample off would be thousands of them.
    QVERIFY2(worst <= 256, qPrintable(QString::number(worst)));
}

void TestHlsSession::listedLength_data()
{
    QTest::addColumn<int>("fileSeconds");
    QTest::addColumn<qint64>("cutStart");
    QTest::addColumn<qint64>("cutEnd");
    QTest::addColumn<qint64>("listedMs");
    QTest::addColumn<QList<qint64>>("lengths"); // frames of each segment made

    QTest::newRow("a cue-sheet cut of 15.5 s") << 30 << qint64(5000) << qint64(20500) << qint64(15500)
                                               << QList<qint64>{288000, 288000, 168000};
    QTest::newRow("a file shorter than listed") << 10 << qint64(0) << qint64(-1) << qint64(20000)
                                                << QList<qint64>{288000, 192000};
    QTest::newRow("a file longer than listed: the last segment stops at 66 s")
        << 80 << qint64(0) << qint64(-1) << qint64(12000) << QList<qint64>{288000, 3168000};
}

void TestHlsSession::listedLength()
{
    QFETCH(int, fileSeconds);
    QFETCH(qint64, cutStart);
    QFETCH(qint64, cutEnd);
    QFETCH(qint64, listedMs);
    QFETCH(QList<qint64>, lengths);

    const QString path = quietTone(fileSeconds);
    QVERIFY(!path.isEmpty());
    if (listedMs / 1000 + 60 < fileSeconds)
        QTest::ignoreMessage(QtWarningMsg, "hls: the track runs past its listed length; the rest is not sent");
    const auto session = startSession(path, listedMs, 0, false, Cut{cutStart, cutEnd});
    const QByteArray head = init(hls::Alac);
    for (int k = 0; k < lengths.size(); ++k)
        QCOMPARE(frames(decoded(m_dir, head + segment(*session, k), QStringLiteral("s32le"))), lengths[k]);
    QByteArray bytes;
    QString error;
    // Past the audio the session has ended without a failure.
    if (lengths.size() < session->segmentCount())
        QCOMPARE(session->waitSegment(int(lengths.size()), &bytes, &error, longWaitMs, hls::Alac), WaitResult::PastEnd);
    QVERIFY(session->canServe(int(lengths.size()) - 1));
    QCOMPARE(error, QString());
}

void TestHlsSession::worksOnlyAFewAhead()
{
    QElapsedTimer made;
    made.start();
    const auto session = startSession(m_long, 120000, 0, true);
    QCOMPARE(session->segmentCount(), 20);
    // Nobody has asked: segments 0 to 3 are made, then the session waits. It is looked at for
    // twice as long as a segment took, so that one made meanwhile would show.
    QTRY_COMPARE_WITH_TIMEOUT(session->nextSegment(), 4, longWaitMs);
    const int segmentMs = int(made.elapsed() / 4);
    QTest::qWait(2 * segmentMs + 200);
    QCOMPARE(session->nextSegment(), 4);
    QVERIFY(session->canServe(0));
    QVERIFY(session->canServe(14));
    QVERIFY(!session->canServe(15)); // too far ahead of the next one made: a new session serves it

    QByteArray bytes;
    QString error;
    QCOMPARE(session->waitSegment(1, &bytes, &error, longWaitMs, hls::Alac), WaitResult::Ready);
    QTRY_COMPARE_WITH_TIMEOUT(session->nextSegment(), 5, longWaitMs);
    QTest::qWait(2 * segmentMs + 200);
    QCOMPARE(session->nextSegment(), 5);

    // A successful wait keeps only the segments from two below it.
    QCOMPARE(session->waitSegment(5, &bytes, &error, longWaitMs, hls::Alac), WaitResult::Ready);
    QCOMPARE(session->waitSegment(3, &bytes, &error, 0, hls::Alac), WaitResult::Ready);
    QCOMPARE(session->waitSegment(3, &bytes, &error, 0, hls::Aac), WaitResult::Ready);
    QCOMPARE(session->waitSegment(2, &bytes, &error, 0, hls::Alac), WaitResult::TimedOut);
    QCOMPARE(session->waitSegment(2, &bytes, &error, 0, hls::Aac), WaitResult::TimedOut);
    QVERIFY(!session->canServe(2));
    QVERIFY(session->canServe(3));
    QVERIFY(!session->canServe(20));
    QVERIFY(session->idleMs() < 10000);
}

void TestHlsSession::stopEndsAtOnce()
{
    const QString path = quietTone(80);
    QVERIFY(!path.isEmpty());
    // One listed segment that may grow to 66 s: a stop lands inside it. How long the whole
    // segment takes here tells how long to look for work done after the stop.
    QElapsedTimer reference;
    reference.start();
    {
        QTest::ignoreMessage(QtWarningMsg, "hls: the track runs past its listed length; the rest is not sent");
        const auto whole = startSession(path, 6000, 0, false);
        QVERIFY(!segment(*whole, 0).isEmpty());
    }
    const qint64 segmentMs = reference.elapsed();

    std::atomic<bool> decoding{false};
    auto session = startSession(path, 6000, 0, false, {}, &decoding);
    int gone = 0;
    session->onGone = [&gone] { ++gone; };
    QTRY_VERIFY_WITH_TIMEOUT(decoding.load(), longWaitMs);

    std::atomic<int> result{-1};
    std::thread waiter([&] {
        QByteArray bytes;
        QString error;
        result = int(session->waitSegment(0, &bytes, &error, 45000, hls::Alac));
    });
    session->stop();
    QTRY_COMPARE(result.load(), int(WaitResult::Stopped));
    waiter.join();
    // A thread that went on after the stop would have finished and stored the segment by now.
    QTest::qWait(int(2 * segmentMs) + 200);
    QByteArray bytes;
    QString error;
    QCOMPARE(session->waitSegment(0, &bytes, &error, 0, hls::Alac), WaitResult::Stopped);
    QCOMPARE(session->nextSegment(), 0);
    QElapsedTimer joined;
    joined.start();
    session.reset();
    QVERIFY2(joined.elapsed() < 5000, "the session's thread went on after the stop");
    QCOMPARE(gone, 1);
}

void TestHlsSession::failures_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error"); // empty: any clear text

    QTest::newRow("the job maker refuses") << "maker" << 404 << "that file is gone";
    QTest::newRow("a file cut to its first bytes") << "head" << 500 << "";
    QTest::newRow("a file that is not audio") << "text" << 500 << "";
}

void TestHlsSession::failures()
{
    QFETCH(QString, damage);
    QFETCH(int, status);
    QFETCH(QString, error);

    const QString path = m_dir.filePath(QStringLiteral("damaged-%1.flac").arg(damage));
    QFile::remove(path);
    if (damage == QLatin1String("text"))
        QVERIFY(test::writeFile(path, QByteArray("not a sound at all\n").repeated(100)));
    else
        QVERIFY(QFile::copy(m_tone, path));
    if (damage == QLatin1String("head"))
        QVERIFY(test::truncateFile(path, 100));
    Session::JobMaker maker = [path, damage](Transcoder::Job *job, QString *why, const std::atomic<bool> *, int64_t) {
        if (damage == QLatin1String("maker")) {
            *why = QStringLiteral("that file is gone");
            return 404;
        }
        job->path = path;
        return 0;
    };
    const auto session = std::make_shared<Session>(maker, 4, 0, true);
    for (const hls::Kind kind : {hls::Alac, hls::Aac}) {
        QByteArray bytes;
        QString why;
        QElapsedTimer waited;
        waited.start();
        QCOMPARE(session->waitSegment(0, &bytes, &why, 45000, kind), WaitResult::Failed);
        QVERIFY(waited.elapsed() < 30000);
        if (error.isEmpty())
            QVERIFY2(why.size() > 5, qPrintable(why));
        else
            QCOMPARE(why, error);
    }
    QCOMPARE(session->status(), status);
    // The failure is reported for a while, then a new session may try again.
    QVERIFY(session->canServe(0));
    QTRY_VERIFY_WITH_TIMEOUT(!session->canServe(0), 15000);
}

void TestHlsSession::cutShortMidFile()
{
    // The decoder takes a FLAC cut off mid-way as ending there: the session serves what there is
    // and then answers past the end at once, for either kind, without a hang.
    const QString path = m_dir.filePath(QStringLiteral("cut-short.flac"));
    QFile::remove(path);
    QVERIFY(QFile::copy(m_tone, path));
    QVERIFY(test::truncateFile(path, QFileInfo(path).size() / 2));
    const auto session = startSession(path, 20000, 0, true);
    QCOMPARE(frames(decoded(m_dir, init(hls::Alac) + segment(*session, 0), QStringLiteral("s32le"))), qint64(288000));
    const qint64 cutSegment = frames(decoded(m_dir, init(hls::Alac) + segment(*session, 1), QStringLiteral("s32le")));
    QVERIFY2(cutSegment > 0 && cutSegment < 288000, qPrintable(QString::number(cutSegment)));
    QVERIFY(!segment(*session, 1, hls::Aac).isEmpty());
    for (const hls::Kind kind : {hls::Alac, hls::Aac}) {
        QByteArray bytes;
        QString error;
        QElapsedTimer waited;
        waited.start();
        QCOMPARE(session->waitSegment(2, &bytes, &error, 45000, kind), WaitResult::PastEnd);
        QVERIFY(waited.elapsed() < 30000);
        QCOMPARE(error, QString());
    }
}

void TestHlsSession::nothingLeftToMake()
{
    // A player that starts past the end of a cue-sheet cut (the library lists more than the cut
    // holds): nothing is decoded, and the wait ends at once without a failure.
    const auto session = startSession(m_tone, 30000, 3, true, Cut{5000, 20500});
    for (const hls::Kind kind : {hls::Alac, hls::Aac}) {
        QByteArray bytes;
        QString error;
        QCOMPARE(session->waitSegment(3, &bytes, &error, 45000, kind), WaitResult::PastEnd);
        QCOMPARE(error, QString());
    }
    // Numbers out of range are brought into it.
    Session odd([](Transcoder::Job *, QString *, const std::atomic<bool> *, int64_t) { return 404; }, 0, -2, false);
    QCOMPARE(odd.segmentCount(), 1);
    QCOMPARE(odd.firstSegment(), 0);
    QCOMPARE(odd.nextSegment(), 0);
}

void TestHlsSession::noAacAsked()
{
    const auto session = startSession(m_tone, 20000, 0, false);
    QByteArray bytes;
    QString error;
    QElapsedTimer waited;
    waited.start();
    QCOMPARE(session->waitSegment(0, &bytes, &error, 45000, hls::Aac), WaitResult::Failed);
    QCOMPARE(error, QStringLiteral("no AAC in this session"));
    QVERIFY(waited.elapsed() < 30000);
    QCOMPARE(session->waitSegment(0, &bytes, &error, longWaitMs, hls::Alac), WaitResult::Ready);
}

VELMORA_TEST_MAIN(TestHlsSession)
#include "tst_hlssession.moc"
