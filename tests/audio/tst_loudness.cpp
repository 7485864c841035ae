// Loudness, range, true peak and DR measured on signals whose values are known, made here by sox.
#include "audio/loudness/meter.h"
#include "audiofixtures.h"
#include "testmain.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/channel_layout.h>
}

using namespace velmora;
using velmora::loud::Result;

namespace {

QTemporaryDir *g_dir = nullptr;

// A signal written by sox: 32-bit float WAV at 48 kHz unless told otherwise.
QString soxSignal(const QString &name, const QStringList &effects, int channels = 2, int rate = 48000)
{
    const QString path = g_dir->filePath(name);
    QStringList args{"-n", "-r", QString::number(rate), "-c", QString::number(channels), "-e", "floating-point", "-b", "32", path};
    args += effects;
    return test::runTool("sox", args) ? path : QString();
}

QString measure(const QString &path, Result *track, Result *stereo = nullptr, int *channels = nullptr, int maxChannels = 0)
{
    Transcoder::Job job;
    job.path = path;
    return loud::measureBoth(job, track, stereo, nullptr, nullptr, channels, {}, maxChannels);
}

// Sine segments fed to a meter as they are made, the phase running on from one segment to the next.
struct Segment
{
    double secs;
    double dbfs;
};

Result meterSines(const std::vector<int> &layout, const QList<double> &channelDb, const QList<Segment> &segments,
                  double freq, double phaseDegrees, double fadeSecs = 0, int rate = 48000)
{
    loud::Meter meter(layout, rate);
    const int channels = meter.channels();
    std::vector<float> frames;
    const double step = 2 * M_PI * freq / rate;
    const double phase = phaseDegrees * M_PI / 180;
    qint64 n = 0;
    const double fade = fadeSecs * rate;
    qint64 total = 0;
    for (const Segment &segment : segments)
        total += std::llround(segment.secs * rate);
    for (const Segment &segment : segments) {
        const qint64 count = std::llround(segment.secs * rate);
        frames.assign(size_t(count * channels), 0.0f);
        for (qint64 f = 0; f < count; ++f, ++n) {
            double wave = std::sin(step * double(n) + phase);
            const double edge = double(std::min(n, total - 1 - n));
            if (edge < fade)
                wave *= 0.5 - 0.5 * std::cos(M_PI * edge / fade);
            for (int c = 0; c < channels; ++c)
                frames[size_t(f * channels + c)] = float(std::pow(10.0, (segment.dbfs + channelDb.value(c)) / 20) * wave);
        }
        if (!meter.feed(frames.data(), int(count)))
            return {};
    }
    return meter.result();
}

} // namespace

Q_DECLARE_METATYPE(QList<Segment>)

class TestLoudness : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void stereoSines_data();
    void stereoSines();
    void loudnessRange();
    void truePeakBetweenSamples();
    void ebuSignals_data();
    void ebuSignals();
    void dynamicRangeOfBlocks_data();
    void dynamicRangeOfBlocks();
    void flatSignalsHaveAFigure_data();
    void flatSignalsHaveAFigure();
    void silence();
    void shortTrack();
    void surroundLeavesTheLfeOutOfDr();
    void monoReadsAsDualMono();
    void albumMeter();

private:
    QTemporaryDir m_dir;
};

void TestLoudness::initTestCase()
{
    QVERIFY(m_dir.isValid());
    g_dir = &m_dir;
}

// EBU Tech 3341 cases 1 and 2: a 1 kHz sine in both channels at -23 and -33 dBFS reads -23.0 and
// -33.0 LUFS, within 0.1 LU.
void TestLoudness::stereoSines_data()
{
    QTest::addColumn<double>("gain");
    QTest::addColumn<double>("lufs");
    QTest::newRow("-23 dBFS") << -23.0 << -23.0;
    QTest::newRow("-33 dBFS") << -33.0 << -33.0;
    QTest::newRow("-18 dBFS") << -18.0 << -18.0;
}

void TestLoudness::stereoSines()
{
    QFETCH(double, gain);
    QFETCH(double, lufs);
    const QString path = soxSignal(QStringLiteral("sine%1.wav").arg(gain), {"synth", "20", "sine", "1000", "gain", QString::number(gain)});
    QVERIFY(!path.isEmpty());
    Result r;
    int channels = 0;
    QCOMPARE(measure(path, &r, nullptr, &channels), QString());
    QCOMPARE(channels, 2);
    QVERIFY2(std::fabs(r.lufs - lufs) <= 0.1, qPrintable(QString::number(r.lufs)));
    QVERIFY2(std::fabs(r.secs - 20.0) < 0.01, qPrintable(QString::number(r.secs)));
    // The sine's peak is its level.
    QVERIFY2(std::fabs(r.peak - gain) < 0.2, qPrintable(QString::number(r.peak)));
}

// EBU Tech 3342 case 1: 20 s at -20 then 20 s at -30 dBFS has a loudness range of 10 LU (± 1).
void TestLoudness::loudnessRange()
{
    const QString loud = soxSignal("loud.wav", {"synth", "20", "sine", "1000", "gain", "-20"});
    const QString quiet = soxSignal("quiet.wav", {"synth", "20", "sine", "1000", "gain", "-30"});
    const QString both = m_dir.filePath("range.wav");
    QVERIFY(test::runTool("sox", {loud, quiet, both}));
    Result r;
    QCOMPARE(measure(both, &r), QString());
    QVERIFY2(std::fabs(r.lra - 10.0) <= 1.0, qPrintable(QString::number(r.lra)));
}

// A sine at a quarter of the rate, 45 degrees out of phase with the samples: every sample is at
// 0.707 of the wave's top, -3 dB, while the wave between them reaches 0 dBTP.
void TestLoudness::truePeakBetweenSamples()
{
    const QString path = soxSignal("quarter.wav", {"synth", "5", "sine", "12000", "0", "12.5", "gain", "-0.1"});
    QVERIFY(!path.isEmpty());
    const QByteArray raw = test::decodeRaw(path, "f32le");
    QVERIFY(raw.size() > 1000);
    float samplePeak = 0;
    const float *s = reinterpret_cast<const float *>(raw.constData());
    for (qsizetype k = 0; k < raw.size() / qsizetype(sizeof(float)); ++k)
        samplePeak = std::max(samplePeak, std::fabs(s[k]));
    const double sampleDb = 20 * std::log10(samplePeak);
    QVERIFY2(std::fabs(sampleDb - (-3.1)) < 0.2, qPrintable(QString::number(sampleDb)));
    Result r;
    QCOMPARE(measure(path, &r), QString());
    QVERIFY2(std::fabs(r.peak - (-0.1)) < 0.4, qPrintable(QString::number(r.peak)));
}

// The EBU Tech 3341 signals that are made of sines, made here sample by sample: the loudness cases
// (integrated loudness within 0.1 LU, gating included) and the true-peak set (sines at a quarter,
// a sixth and an eighth of the rate whose samples miss the crest; within +0.2/-0.4 dB). The sines
// of the true-peak set fade in and out over 20 ms: a sine switched on at full height rings past its
// crest in the reconstruction (up to 0.65 dB here), which is a true peak too, but not the one judged.
void TestLoudness::ebuSignals_data()
{
    QTest::addColumn<QList<double>>("channelDb");
    QTest::addColumn<QList<Segment>>("segments");
    QTest::addColumn<double>("freq");
    QTest::addColumn<double>("phase");
    QTest::addColumn<double>("lufs"); // NaN: not judged
    QTest::addColumn<double>("truePeak"); // NaN: not judged
    const double none = std::numeric_limits<double>::quiet_NaN();
    const QList<double> stereo{0, 0};
    QTest::newRow("1: -23 dBFS") << stereo << QList<Segment>{{20, -23}} << 1000.0 << 0.0 << -23.0 << none;
    QTest::newRow("2: -33 dBFS") << stereo << QList<Segment>{{20, -33}} << 1000.0 << 0.0 << -33.0 << none;
    QTest::newRow("3: relative gate") << stereo << QList<Segment>{{10, -36}, {60, -23}, {10, -36}} << 1000.0 << 0.0
                                      << -23.0 << none;
    QTest::newRow("4: both gates") << stereo << QList<Segment>{{10, -72}, {10, -36}, {60, -23}, {10, -36}, {10, -72}}
                                   << 1000.0 << 0.0 << -23.0 << none;
    QTest::newRow("5: -26 -20 -26") << stereo << QList<Segment>{{20, -26}, {20.1, -20}, {20, -26}} << 1000.0 << 0.0
                                    << -23.0 << none;
    // Five channels L R C Ls Rs at -28 -28 -24 -30 -30 dBFS.
    QTest::newRow("6: five channels") << QList<double>{-28, -28, -24, -30, -30} << QList<Segment>{{20, 0}} << 1000.0
                                      << 0.0 << -23.0 << none;
    const double r = 48000;
    QTest::newRow("tp: quarter, 0 deg, -6") << stereo << QList<Segment>{{5, -6}} << r / 4 << 0.0 << none << -6.0;
    QTest::newRow("tp: quarter, 45 deg, -6") << stereo << QList<Segment>{{5, -6}} << r / 4 << 45.0 << none << -6.0;
    QTest::newRow("tp: sixth, 60 deg, -6") << stereo << QList<Segment>{{5, -6}} << r / 6 << 60.0 << none << -6.0;
    QTest::newRow("tp: eighth, 67.5 deg, -6") << stereo << QList<Segment>{{5, -6}} << r / 8 << 67.5 << none << -6.0;
    // Samples at full scale, the wave between them 3 dB over it.
    QTest::newRow("tp: quarter, 45 deg, +3") << stereo << QList<Segment>{{5, 3.0103}} << r / 4 << 45.0 << none << 3.0;
    QTest::newRow("tp: sixth, 60 deg, 0") << stereo << QList<Segment>{{5, 0}} << r / 6 << 60.0 << none << 0.0;
    QTest::newRow("tp: eighth, 67.5 deg, 0") << stereo << QList<Segment>{{5, 0}} << r / 8 << 67.5 << none << 0.0;
}

void TestLoudness::ebuSignals()
{
    QFETCH(QList<double>, channelDb);
    QFETCH(QList<Segment>, segments);
    QFETCH(double, freq);
    QFETCH(double, phase);
    QFETCH(double, lufs);
    QFETCH(double, truePeak);
    std::vector<int> layout;
    if (channelDb.size() == 5)
        layout = {AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_RIGHT, AV_CHAN_FRONT_CENTER, AV_CHAN_SIDE_LEFT, AV_CHAN_SIDE_RIGHT};
    const Result got = meterSines(layout, channelDb, segments, freq, phase, std::isnan(truePeak) ? 0.0 : 0.02);
    if (!std::isnan(lufs))
        QVERIFY2(std::fabs(got.lufs - lufs) <= 0.1, qPrintable(QString::number(got.lufs)));
    if (!std::isnan(truePeak))
        QVERIFY2(got.peak - truePeak <= 0.2 && got.peak - truePeak >= -0.4, qPrintable(QString::number(got.peak)));
    QVERIFY(!std::isnan(lufs) || !std::isnan(truePeak));
}

// DR from blocks: the loudest fifth of the 3-second blocks against the second-highest block peak.
void TestLoudness::dynamicRangeOfBlocks_data()
{
    QTest::addColumn<QList<double>>("rms");
    QTest::addColumn<QList<double>>("peaks");
    QTest::addColumn<int>("dr");
    // A constant sine: RMS (as the DR meter scales it) equals the peak in every block.
    QTest::newRow("constant sine") << QList<double>{0.5, 0.5, 0.5, 0.5} << QList<double>{0.5, 0.5, 0.5, 0.5} << 0;
    // 12 blocks use the 2 loudest RMS values; the single highest peak is passed over.
    QList<double> rms(12, 0.01);
    rms[3] = 0.1;
    rms[7] = 0.1;
    QList<double> peaks(12, 0.2);
    peaks[0] = 1.0;
    QTest::newRow("12 blocks") << rms << peaks << 6; // 20·log10(0.2 / 0.1)
    // 7 blocks use the loudest one only.
    QTest::newRow("7 blocks") << QList<double>{0.1, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05}
                              << QList<double>{1.0, 1.0, 0.5, 0.5, 0.5, 0.5, 0.5} << 20;
    QTest::newRow("one block") << QList<double>{0.1} << QList<double>{1.0} << 20;
    // A square wave: its RMS, scaled as a sine's, stands 3 dB over its peak.
    QTest::newRow("square blocks") << QList<double>(4, 0.5 * std::sqrt(2.0)) << QList<double>(4, 0.5) << 0;
    QTest::newRow("silent blocks") << QList<double>{0, 0} << QList<double>{0, 0} << -1;
    QTest::newRow("no blocks") << QList<double>() << QList<double>() << -1;
}

void TestLoudness::dynamicRangeOfBlocks()
{
    QFETCH(QList<double>, rms);
    QFETCH(QList<double>, peaks);
    QFETCH(int, dr);
    QCOMPARE(loud::dynamicRange({rms, rms}, {peaks, peaks}), dr);
}

// Signals with no more crest than a sine read DR 0, never the -1 that means "no figure": a clipped
// master must still be judged against the others.
void TestLoudness::flatSignalsHaveAFigure_data()
{
    QTest::addColumn<QString>("signal");
    QTest::newRow("sine at a quarter of the rate, samples at 45 degrees") << "quarter";
    QTest::newRow("square wave") << "square";
    QTest::newRow("sine clipped 12 dB deep") << "clipped";
}

void TestLoudness::flatSignalsHaveAFigure()
{
    QFETCH(QString, signal);
    const int rate = 48000;
    const qint64 count = 12 * qint64(rate);
    std::vector<float> frames(size_t(2 * count));
    for (qint64 n = 0; n < count; ++n) {
        double v = 0;
        if (signal == "quarter")
            v = 0.5 * std::sin(M_PI / 2 * double(n) + M_PI / 4);
        else if (signal == "square")
            v = (n / 120) % 2 ? 0.5 : -0.5;
        else
            v = std::clamp(4.0 * std::sin(2 * M_PI * 1000 * double(n) / rate), -1.0, 1.0);
        frames[size_t(2 * n)] = frames[size_t(2 * n + 1)] = float(v);
    }
    loud::Meter meter({}, rate);
    QVERIFY(meter.feed(frames.data(), int(count)));
    QCOMPARE(meter.result().dr, 0);
}

void TestLoudness::silence()
{
    const QString path = soxSignal("silence.wav", {"trim", "0", "7"});
    QVERIFY(!path.isEmpty());
    Result r;
    QCOMPARE(measure(path, &r), QString());
    QVERIFY(std::isnan(r.lufs));
    QVERIFY(std::isinf(r.peak) && r.peak < 0);
    QCOMPARE(r.dr, -1);
    QVERIFY(std::fabs(r.secs - 7.0) < 0.01);
    // A constant sine measured whole gives DR 0.
    const QString sine = soxSignal("steady.wav", {"synth", "12", "sine", "440", "gain", "-10"});
    QCOMPARE(measure(sine, &r), QString());
    QCOMPARE(r.dr, 0);
}

void TestLoudness::shortTrack()
{
    const QString path = soxSignal("short.wav", {"synth", "2", "sine", "1000", "gain", "-23"});
    Result r;
    QCOMPARE(measure(path, &r), QString());
    QVERIFY(std::isnan(r.lra));
    QCOMPARE(r.dr, -1);
    QVERIFY(!std::isnan(r.peak));
    QVERIFY(std::fabs(r.secs - 2.0) < 0.01);
}

// A 5.1 source with noise on the LFE and a steady sine elsewhere: the LFE stays out of DR (a steady
// sine gives 0), its peak still counts; the stereo fold-down is measured beside it; a limit of two
// channels refuses it.
void TestLoudness::surroundLeavesTheLfeOutOfDr()
{
    const QString path = soxSignal("surround.wav", {"synth", "12", "sine", "1000", "sine", "1000", "sine", "1000",
                                                    "whitenoise", "sine", "1000", "sine", "1000", "gain", "-12"}, 6);
    QVERIFY(!path.isEmpty());
    Result track, stereo;
    int channels = 0;
    QCOMPARE(measure(path, &track, &stereo, &channels), QString());
    QCOMPARE(channels, 6);
    QCOMPARE(track.dr, 0);
    QVERIFY(!std::isnan(stereo.lufs));
    QVERIFY(stereo.lufs != track.lufs);
    Result refused;
    QCOMPARE(measure(path, &refused, nullptr, &channels, 2), QStringLiteral("more than 2 channels"));
    QCOMPARE(channels, 6);
    QVERIFY(std::isnan(refused.lufs));
}

// The Parts leave a mono file's role open: it is measured as dual mono, so a mono file and the
// same music as two equal channels read the same, and so does the mono file's stereo fold-down.
void TestLoudness::monoReadsAsDualMono()
{
    const QString mono = soxSignal("mono.wav", {"synth", "10", "sine", "1000", "gain", "-20"}, 1);
    const QString dual = soxSignal("dual.wav", {"synth", "10", "sine", "1000", "gain", "-20"}, 2);
    Result m, mStereo, d;
    QCOMPARE(measure(mono, &m, &mStereo), QString());
    QCOMPARE(measure(dual, &d), QString());
    QVERIFY2(std::fabs(m.lufs - d.lufs) < 0.05, qPrintable(QStringLiteral("%1 %2").arg(m.lufs).arg(d.lufs)));
    QVERIFY2(std::fabs(mStereo.lufs - d.lufs) < 0.05, qPrintable(QString::number(mStereo.lufs)));
}

// An album measured track after track; a track of another rate is measured on its own only.
void TestLoudness::albumMeter()
{
    const QString a = soxSignal("a1.wav", {"synth", "6", "sine", "1000", "gain", "-20"});
    const QString b = soxSignal("a2.wav", {"synth", "6", "sine", "1000", "gain", "-20"});
    const QString other = soxSignal("a3.wav", {"synth", "6", "sine", "1000", "gain", "-5"}, 2, 44100);
    loud::AlbumMeters album;
    Result r;
    for (const QString &path : {a, b, other}) {
        Transcoder::Job job;
        job.path = path;
        QCOMPARE(loud::measureBoth(job, &r, nullptr, &album, nullptr, nullptr, {}, 0), QString());
    }
    QVERIFY(album.main);
    const Result whole = album.main->result();
    QVERIFY2(std::fabs(whole.secs - 12.0) < 0.02, qPrintable(QString::number(whole.secs)));
    QVERIFY2(std::fabs(whole.lufs - (-20.0)) < 0.2, qPrintable(QString::number(whole.lufs)));
    QCOMPARE(album.rate, 48000);
    QVERIFY2(std::fabs(r.lufs - (-5.0)) < 0.2, qPrintable(QString::number(r.lufs)));
}

VELMORA_TEST_MAIN(TestLoudness)
#include "tst_loudness.moc"
