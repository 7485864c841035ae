// Loudness, range, true peak and DR measured on signals whose values are known, made here by sox.
#include "audio/loudness/meter.h"
#include "audiofixtures.h"
#include "testmain.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <cmath>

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

} // namespace

class TestLoudness : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void stereoSines_data();
    void stereoSines();
    void loudnessRange();
    void truePeakBetweenSamples();
    void dynamicRangeOfBlocks_data();
    void dynamicRangeOfBlocks();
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
