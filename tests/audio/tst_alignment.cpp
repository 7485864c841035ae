// Lining versions up: the transform, the envelope correlation, the drift fit and the alignment of
// two versions, over signals made here (pink noise in bursts, clicks, silence) and written as WAV.
#include "audio/align/alignment.h"
#include "audio/align/featurebuilder.h"
#include "audiofixtures.h"
#include "testmain.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <cmath>
#include <random>

using namespace velmora;
using namespace velmora::align;

namespace {

constexpr int kRate = 48000;

// Pink noise (Kellet's filter over white noise) whose level jumps every quarter second, so that
// the music has onsets and a level that moves.
std::vector<float> burstyPink(double seconds, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> white(-1.0, 1.0), level(0.1, 1.0);
    const size_t n = size_t(seconds * kRate);
    std::vector<float> out(n);
    double b0 = 0, b1 = 0, b2 = 0, gain = level(random);
    for (size_t i = 0; i < n; ++i) {
        if (i % (kRate / 4) == 0)
            gain = level(random);
        const double w = white(random);
        b0 = 0.99765 * b0 + w * 0.0990460;
        b1 = 0.96300 * b1 + w * 0.2965164;
        b2 = 0.57000 * b2 + w * 1.0526913;
        out[i] = float(0.12 * gain * (b0 + b1 + b2 + w * 0.1848));
    }
    return out;
}

// B's material later than A's by delay samples (earlier when negative), scaled by gainDb.
std::vector<float> delayed(const std::vector<float> &a, long delay, double gainDb)
{
    const float g = float(std::pow(10.0, gainDb / 20));
    std::vector<float> b(a.size(), 0.0f);
    for (long i = 0; i < long(b.size()); ++i) {
        const long from = i - delay;
        if (from >= 0 && from < long(a.size()))
            b[size_t(i)] = a[size_t(from)] * g;
    }
    return b;
}

// B playing the same material slower by factor (1.002: 2 ms later every second).
std::vector<float> stretched(const std::vector<float> &a, double factor)
{
    std::vector<float> b(size_t(double(a.size()) * factor));
    for (size_t i = 0; i < b.size(); ++i) {
        const double at = double(i) / factor;
        const size_t k = size_t(at);
        const double f = at - double(k);
        b[i] = k + 1 < a.size() ? float((1 - f) * a[k] + f * a[k + 1]) : 0.0f;
    }
    return b;
}

bool writeWave(const QString &path, const std::vector<float> &mono)
{
    return test::writeStereoWave(path, mono, kRate);
}

} // namespace

struct Case
{
    QString name;
    int kind; // 0 delayed copy, 1 stretched copy, 2 clicks, 3 silence
    long delay;
    double gainDb;
    double factor;
};
Q_DECLARE_METATYPE(Case)

class TestAlignment : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void transform();
    void correlation_data();
    void correlation();
    void clearPeaks_data();
    void clearPeaks();
    void driftFits();
    void features();
    void burstOnsets_data();
    void burstOnsets();
    void versions_data();
    void versions();
    void tooLittleLeft();
    void sharedFeaturesMadeOnce();
    void featuresHandedOver();

private:
    QTemporaryDir m_dir;
    std::vector<float> m_music;
    QString m_a;
};

void TestAlignment::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_music = burstyPink(90, 7);
    m_a = m_dir.filePath("a.wav");
    QVERIFY(writeWave(m_a, m_music));
}

void TestAlignment::transform()
{
    std::mt19937 random(3);
    std::uniform_real_distribution<double> value(-1, 1);
    for (int n : {1, 2, 8, 512, 8192}) {
        std::vector<Complex> data(static_cast<size_t>(n)), kept;
        for (Complex &c : data)
            c = Complex(value(random), value(random));
        kept = data;
        fft(data, false);
        fft(data, true);
        for (size_t i = 0; i < data.size(); ++i)
            QVERIFY2(std::abs(data[i] - kept[i]) < 1e-9, qPrintable(QStringLiteral("n=%1 at %2").arg(n).arg(i)));
    }
    // A unit impulse transforms to ones; zeros stay zeros.
    std::vector<Complex> impulse(16), zeros(16);
    impulse[0] = 1;
    fft(impulse, false);
    fft(zeros, false);
    for (size_t i = 0; i < 16; ++i) {
        QVERIFY(std::abs(impulse[i] - Complex(1, 0)) < 1e-12);
        QCOMPARE(std::abs(zeros[i]), 0.0);
    }
    QVERIFY(difference({}).empty());
    QCOMPARE(difference({3, 5, 4}), (std::vector<float>{0, 2, -1}));
}

void TestAlignment::correlation_data()
{
    QTest::addColumn<int>("aSize");
    QTest::addColumn<int>("maxLag");
    QTest::addColumn<int>("bShort"); // values b lacks of |a| + 2 * maxLag
    QTest::addColumn<int>("shift"); // where a stands in b, from maxLag; -1000: not at all
    QTest::addColumn<int>("sign");
    QTest::addColumn<bool>("flat");
    QTest::addColumn<bool>("ok");
    QTest::newRow("found") << 400 << 100 << 0 << 7 << 1 << false << true;
    QTest::newRow("found upside down") << 400 << 100 << 0 << 7 << -1 << false << true;
    QTest::newRow("earlier") << 400 << 100 << 0 << -60 << 1 << false << true;
    QTest::newRow("a of 199 values") << 199 << 100 << 0 << 7 << 1 << false << false;
    QTest::newRow("no lag to search") << 400 << 0 << 0 << 0 << 1 << false << false;
    QTest::newRow("b one value short") << 400 << 100 << 1 << 7 << 1 << false << false;
    QTest::newRow("a flat") << 400 << 100 << 0 << 7 << 1 << true << false;
}

void TestAlignment::correlation()
{
    QFETCH(int, aSize);
    QFETCH(int, maxLag);
    QFETCH(int, bShort);
    QFETCH(int, shift);
    QFETCH(int, sign);
    QFETCH(bool, flat);
    QFETCH(bool, ok);
    std::mt19937 random(11);
    std::normal_distribution<float> noise;
    std::vector<float> a(static_cast<size_t>(aSize));
    for (float &v : a)
        v = flat ? 0.25f : noise(random);
    std::vector<float> b(size_t(aSize + 2 * maxLag - bShort));
    for (float &v : b)
        v = 0.3f * noise(random);
    for (int j = 0; j < aSize && maxLag + shift + j < int(b.size()) && maxLag + shift >= 0; ++j)
        b[size_t(maxLag + shift + j)] = float(sign) * a[size_t(j)];
    const Peak p = xcorr(a, b, maxLag);
    QCOMPARE(p.ok, ok);
    if (!ok) {
        QCOMPARE(p.sign, 1);
        QCOMPARE(p.peak, 0.0);
        return;
    }
    QCOMPARE(p.lag, shift);
    QCOMPARE(p.sign, sign);
    // Not 1 exactly: each side's own mean is taken out, and b's is not a's.
    QVERIFY2(std::fabs(p.peak - 1.0) < 1e-3, qPrintable(QString::number(p.peak)));
    QVERIFY(p.second < 0.5);
    QVERIFY(std::abs(p.secondLag - p.lag) > 20);
}

void TestAlignment::clearPeaks_data()
{
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("peak");
    QTest::addColumn<double>("second");
    QTest::addColumn<bool>("clear");
    QTest::newRow("0.5, no second") << true << 0.5 << 0.0 << true;
    QTest::newRow("0.49, no second") << true << 0.49 << 0.0 << false;
    QTest::newRow("a rival two thirds as high") << true << 0.9 << 0.6 << true;
    QTest::newRow("a rival closer") << true << 0.9 << 0.61 << false;
    QTest::newRow("not computed") << false << 0.9 << 0.0 << false;
}

void TestAlignment::clearPeaks()
{
    QFETCH(bool, ok);
    QFETCH(double, peak);
    QFETCH(double, second);
    QFETCH(bool, clear);
    Peak p;
    p.ok = ok;
    p.peak = peak;
    p.second = second;
    QCOMPARE(isClear(p), clear);
}

// Fits over envelopes at 200 values a second: a copy a second late, a copy running 0.2 % slow,
// points split between two offsets, and envelopes too short to fit.
void TestAlignment::driftFits()
{
    std::mt19937 random(5);
    std::normal_distribution<float> noise;
    std::vector<float> first(200 * 120);
    for (float &v : first)
        v = noise(random);
    std::vector<float> late(200, 0.0f);
    late.insert(late.end(), first.begin(), first.end());
    DriftFit fit = fitDrift(first, late, 10, 10);
    QVERIFY(fit.ok);
    QVERIFY2(std::fabs(fit.intercept - 1.0) < 0.003, qPrintable(QString::number(fit.intercept)));
    QVERIFY(std::fabs(fit.slope) < 1e-5);
    QCOMPARE(fit.inliers, fit.windows);
    QCOMPARE(fit.rival, 0);

    std::vector<float> slow(size_t(double(first.size()) * 1.002));
    for (size_t i = 0; i < slow.size(); ++i) {
        const double at = double(i) / 1.002;
        const size_t k = size_t(at);
        slow[i] = k + 1 < first.size() ? float((1 - (at - k)) * first[k] + (at - k) * first[k + 1]) : 0.0f;
    }
    fit = fitDrift(first, slow, 10, 10);
    QVERIFY(fit.ok);
    QVERIFY2(std::fabs(fit.slope - 0.002) < 0.0002, qPrintable(QString::number(fit.slope)));

    // Half the windows find the material 0.5 s later than the other half.
    std::vector<float> split = first;
    std::vector<float> shifted(100, 0.0f);
    shifted.insert(shifted.end(), first.begin(), first.end());
    for (size_t l = 0; l + 2000 <= split.size(); l += 4000)
        std::copy(shifted.begin() + long(l), shifted.begin() + long(l + 2000), split.begin() + long(l));
    fit = fitDrift(first, split, 10, 10);
    QVERIFY(fit.ambiguous);
    QVERIFY(!fit.ok);

    fit = fitDrift(std::vector<float>(first.begin(), first.begin() + 1999), first, 10, 10);
    QCOMPARE(fit.windows, 0);
    QVERIFY(!fit.ok);
    fit = fitDrift(std::vector<float>(first.begin(), first.begin() + 4000), late, 10, 10);
    QCOMPARE(fit.windows, 2);
    QVERIFY(!fit.ok);
}

// The envelopes of silence are zeros; spans shorter than the level and spectrum windows give
// short or empty envelopes; a decoding error leaves the output as it was.
void TestAlignment::features()
{
    struct Span
    {
        double seconds;
        size_t onsets;
        size_t levels;
    };
    // 120 samples at 12 kHz make one level value; 512 the first spectrum.
    const QList<Span> spans{{0.01, 0, 1}, {0.04, 0, 7}, {1.0, 192, 199}};
    for (const Span &span : spans) {
        const QString path = m_dir.filePath(QStringLiteral("silence%1.wav").arg(span.seconds));
        std::vector<float> silence(size_t(span.seconds * kRate), 0.0f);
        QVERIFY(writeWave(path, silence));
        Transcoder::Job job;
        job.path = path;
        Features f;
        QCOMPARE(align::features(job, f), QString());
        QCOMPARE(f.onset.size(), span.onsets);
        QCOMPARE(f.rmsDelta.size(), span.levels);
        for (float v : f.onset)
            QCOMPARE(v, 0.0f);
        for (float v : f.rmsDelta)
            QCOMPARE(v, 0.0f);
    }
    Transcoder::Job job;
    job.path = m_a;
    Features f;
    QCOMPARE(align::features(job, f), QString());
    QVERIFY(f.onset.size() > 17900 && f.onset.size() < 18000);
    job.path = m_dir.filePath("no-such-file.wav");
    Features kept = f;
    QVERIFY(!align::features(job, f).isEmpty());
    QCOMPARE(f.onset, kept.onset);

    // A span asked past the Job's end stops there; a negative offset starts at the Job's start.
    std::vector<float> mono;
    job.path = m_a;
    job.startMs = 1000;
    job.endMs = 3000;
    QCOMPARE(decodeMono(job, -500, 5000, 0, mono), QString());
    QVERIFY2(std::abs(long(mono.size()) - 2 * kRate) <= 48, qPrintable(QString::number(mono.size())));
    QVERIFY(std::fabs(mono[100] - m_music[size_t(kRate + 100)]) < 1e-3);
}

void TestAlignment::burstOnsets_data()
{
    QTest::addColumn<float>("amplitude");
    QTest::newRow("within full scale") << 0.5f;
    QTest::newRow("far beyond full scale") << 1.0e17f;
}

// Bursts of noise out of silence at 12 kHz: each start is the clearest onset around it, at any
// level, and stereo frames of the same samples give the same envelopes as the mono mix.
void TestAlignment::burstOnsets()
{
    QFETCH(float, amplitude);
    constexpr int kAt = 12000, kEvery = kAt / 2, kBurst = kAt / 10;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> white(-1.0f, 1.0f);
    std::vector<float> mono(size_t(5 * kAt), 0.0f);
    for (size_t i = 0; i < mono.size(); ++i)
        if (i >= size_t(kEvery) && i % kEvery < size_t(kBurst))
            mono[i] = amplitude * white(random);
    std::vector<float> stereo;
    for (float v : mono)
        stereo.insert(stereo.end(), {v, v});
    FeatureBuilder fromMono, fromStereo;
    fromMono.feedMono(mono.data(), int(mono.size()));
    fromStereo.feed(stereo.data(), int(mono.size()));
    const Features f = fromMono.finish();
    QCOMPARE(fromStereo.finish().onset, f.onset);
    for (float v : f.onset)
        QVERIFY(std::isfinite(v));
    // Spectrum j ends at sample 512 + 60 j; a burst enters the ones ending within 512 samples after its start.
    const auto firstSpectrumAfter = [](int sample) { return std::max(0, (sample - 512) / 60 + 1); };
    std::vector<bool> nearStart(f.onset.size(), false);
    float weakestStart = std::numeric_limits<float>::max();
    for (int start = kEvery; start < int(mono.size()); start += kEvery) {
        float best = -std::numeric_limits<float>::max();
        for (int j = firstSpectrumAfter(start); j < firstSpectrumAfter(start + 512) && j < int(f.onset.size()); ++j) {
            best = std::max(best, f.onset[size_t(j)]);
            nearStart[size_t(j)] = true;
        }
        QVERIFY2(best > 0, qPrintable(QStringLiteral("burst at %1").arg(start)));
        weakestStart = std::min(weakestStart, best);
    }
    for (size_t j = 0; j < f.onset.size(); ++j)
        if (!nearStart[j])
            QVERIFY2(f.onset[j] < weakestStart, qPrintable(QStringLiteral("spectrum %1").arg(j)));
}

void TestAlignment::versions_data()
{
    QTest::addColumn<Case>("c");
    QTest::addColumn<bool>("aligned");
    QTest::addColumn<long>("lag");
    QTest::addColumn<bool>("inverted");
    QTest::addColumn<bool>("beat");
    QTest::addColumn<bool>("ambiguous");
    // The envelopes are block means of 12 samples: a delay that is no whole number of blocks
    // correlates lower on noise this bright (0.71 at a third of a block), and is still found to
    // the sample.
    QTest::addColumn<double>("minPeak");
    QTest::newRow("1234 samples late, -6 dB") << Case{"late", 0, 1234, -6, 1} << true << 1234L << false << false << false << 0.9;
    QTest::newRow("1.5 s late, +3 dB") << Case{"later", 0, 72000, 3, 1} << true << 72000L << false << false << false << 0.95;
    QTest::newRow("700 samples early") << Case{"early", 0, -700, 0, 1} << true << -700L << false << false << false << 0.6;
    QTest::newRow("upside down") << Case{"inverted", 0, 500, 0, 1} << true << 500L << true << false << false << 0.6;
    QTest::newRow("4 s late: the wide search") << Case{"wide", 0, 4 * kRate, -20, 1} << true << long(4 * kRate) << false
                                               << false << false << 0.95;
    QTest::newRow("0.2 % slower") << Case{"slow", 1, 0, 0, 1.002} << true << 0L << false << true << false << 0.0;
    QTest::newRow("strictly periodic clicks") << Case{"clicks", 2, 0, 0, 1} << false << 0L << false << false << true << 0.0;
    QTest::newRow("silence") << Case{"silence", 3, 0, 0, 1} << false << 0L << false << false << false << 0.0;
}

void TestAlignment::versions()
{
    QFETCH(Case, c);
    QFETCH(bool, aligned);
    QFETCH(long, lag);
    QFETCH(bool, inverted);
    QFETCH(bool, beat);
    QFETCH(bool, ambiguous);
    QFETCH(double, minPeak);
    QString a = m_a;
    std::vector<float> b;
    if (c.kind == 0) {
        b = delayed(m_music, c.delay, c.gainDb);
        if (c.name == QLatin1String("inverted"))
            for (float &v : b)
                v = -v;
    } else if (c.kind == 1) {
        b = stretched(m_music, c.factor);
    } else {
        std::vector<float> own(size_t(90 * kRate), 0.0f);
        if (c.kind == 2)
            for (size_t i = 0; i + 40 < own.size(); i += kRate * 4 / 5)
                for (size_t k = 0; k < 40; ++k)
                    own[i + k] = float(0.8 * std::sin(double(k) * 0.7) * (1.0 - k / 40.0));
        a = m_dir.filePath(c.name + "-a.wav");
        QVERIFY(writeWave(a, own));
        b = delayed(own, 333, 0);
    }
    const QString bPath = m_dir.filePath(c.name + "-b.wav");
    QVERIFY(writeWave(bPath, b));
    Transcoder::Job ja, jb;
    ja.path = a;
    jb.path = bPath;
    Alignment r;
    alignAt(r, ja, jb, 20000, kRate, nullptr);
    QFile::remove(bPath);
    const QString seen = QStringLiteral("aligned %1 lag %2 slope %3 peak %4 second %5 beat %6 inverted %7 ambiguous %8 "
                                        "drift %9 mix %10 error '%11'")
                             .arg(r.aligned).arg(r.lag).arg(r.slope).arg(r.alignPeak).arg(r.alignSecond).arg(r.beat)
                             .arg(r.inverted).arg(r.ambiguous).arg(r.drift).arg(r.mixDiffers).arg(r.alignError);
    QVERIFY2(r.aligned == aligned, qPrintable(seen));
    QVERIFY2(r.inverted == inverted, qPrintable(seen));
    QVERIFY2(r.beat == beat, qPrintable(seen));
    QVERIFY2(r.ambiguous == ambiguous, qPrintable(seen));
    QVERIFY2(r.alignError.isEmpty(), qPrintable(seen));
    if (c.kind == 0) {
        QVERIFY2(std::abs(r.lag - lag) <= 1, qPrintable(seen));
        QVERIFY2(r.slope == 0 && !r.drift, qPrintable(seen));
        QVERIFY2(r.alignPeak > minPeak, qPrintable(seen));
    } else if (c.kind == 1) {
        QVERIFY2(std::fabs(r.slope - 0.002) < 0.0002, qPrintable(seen));
        QVERIFY2(r.drift, qPrintable(seen));
        // The stretch starts at A's start: the offset at the start is under 20 ms.
        QVERIFY2(std::abs(r.lag) < kRate / 50, qPrintable(seen));
    } else if (c.kind == 3) {
        QVERIFY2(r.mixDiffers, qPrintable(seen));
    }
}

void TestAlignment::tooLittleLeft()
{
    const QString shortA = m_dir.filePath("short.wav");
    QVERIFY(writeWave(shortA, std::vector<float>(m_music.begin(), m_music.begin() + 24 * kRate)));
    Transcoder::Job ja, jb;
    ja.path = shortA;
    jb.path = m_a;
    Alignment r;
    alignAt(r, ja, jb, 20000, kRate, nullptr);
    QCOMPARE(r.alignError, QStringLiteral("too little of the song left here to align (4000 ms)"));
    QVERIFY(!r.aligned);
    // A file that cannot be read gives the decoder's words.
    ja.path = m_dir.filePath("gone.wav");
    alignAt(r, ja, jb, 20000, kRate, nullptr);
    QVERIFY(!r.alignError.isEmpty());
    QVERIFY(!r.aligned);
}

// Two alignments that both need A's whole-song features, at once on two threads, make them once.
void TestAlignment::sharedFeaturesMadeOnce()
{
    const QString b = m_dir.filePath("slow-shared.wav");
    QVERIFY(writeWave(b, stretched(m_music, 1.002)));
    Transcoder::Job ja, jb;
    ja.path = m_a;
    jb.path = b;
    SharedFeatures shared;
    Alignment r1, r2;
    std::thread other([&]() { alignAt(r2, ja, jb, 20000, kRate, &shared); });
    alignAt(r1, ja, jb, 20000, kRate, &shared);
    other.join();
    QVERIFY(r1.aligned && r2.aligned);
    QCOMPARE(r1.lag, r2.lag);
    QCOMPARE(r1.slope, r2.slope);
    QVERIFY(!shared.features.onset.empty());
    QVERIFY(shared.error.isEmpty());
}

// Features made elsewhere (by the measuring's own decoding) stand in for the whole-song decodings:
// waited for when they come late, used as given, and made here when none were made.
void TestAlignment::featuresHandedOver()
{
    const QString b = m_dir.filePath("slow-handed.wav");
    QVERIFY(writeWave(b, stretched(m_music, 1.002)));
    Transcoder::Job ja, jb;
    ja.path = m_a;
    jb.path = b;
    Features fa, fb;
    QCOMPARE(velmora::align::features(ja, fa), QString());
    QCOMPARE(velmora::align::features(jb, fb), QString());
    Alignment own;
    alignAt(own, ja, jb, 20000, kRate, nullptr);
    QVERIFY(own.aligned && own.beat);

    FeatureLatch la, lb;
    SharedFeatures shared;
    shared.made = &la;
    Alignment handed;
    std::thread aligning([&]() { alignAt(handed, ja, jb, 20000, kRate, &shared, &lb); });
    la.put(fa, true);
    lb.put(fb, true);
    aligning.join();
    QVERIFY(handed.aligned && handed.beat);
    QCOMPARE(handed.lag, own.lag);
    QCOMPARE(handed.slope, own.slope);

    FeatureLatch noneA, noneB;
    noneA.put({}, false);
    noneB.put({}, false);
    SharedFeatures local;
    local.made = &noneA;
    Alignment made;
    alignAt(made, ja, jb, 20000, kRate, &local, &noneB);
    QCOMPARE(made.lag, own.lag);
    QCOMPARE(made.slope, own.slope);
    QVERIFY(local.features.onset == fa.onset);

    // Flat envelopes for B give the rhythm nothing to hold on to: proof the handed ones are read.
    FeatureLatch flatA, flatB;
    flatA.put(fa, true);
    Features flat;
    flat.onset.assign(fb.onset.size(), 0.0f);
    flat.rmsDelta.assign(fb.rmsDelta.size(), 0.0f);
    flatB.put(flat, true);
    SharedFeatures given;
    given.made = &flatA;
    Alignment none;
    alignAt(none, ja, jb, 20000, kRate, &given, &flatB);
    QVERIFY(!none.aligned);
}

VELMORA_TEST_MAIN(TestAlignment)
#include "tst_alignment.moc"
