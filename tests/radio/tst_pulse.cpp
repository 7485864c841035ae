/*
 * Checks the pulse, a number computed from the loudness of audio and its change from hop to hop,
 * from the parameters up to whole files. Synthetic samples with a known level and flux test the
 * scale and the least length; files made with sox test decoding, the choice of windows and cue
 * offsets. A result of -1 stands for "no pulse" throughout. The scale and silence tests compute
 * their input or expectation from pulseParams(), whereas shippedParameters() holds fixed numbers
 * that must change along with the shipped parameters.
 */
#include "radio/pulsemeasure.h"
#include "radio/pulseparams.h"
#include "radio/trackpulse.h"
#include "audiofixtures.h"
#include "testmain.h"

#include <QtCore/QFile>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>

#include <cmath>

using namespace velmora;
using radio::PulseParams;

namespace {

// Hops of constant level alternating between two levels, so that the mean level is `level`
// (linear) and the flux `flux` percent: r alternates level·(1 ∓ flux/100).
std::vector<float> alternatingHops(double level, double flux, int hops, const PulseParams &p)
{
    std::vector<float> out;
    out.reserve(size_t(hops) * size_t(p.hopSamples));
    for (int h = 0; h < hops; ++h) {
        // With level 0.1 and flux 20 the hops alternate between 0.08 and 0.12. Their mean is 0.1
        // only for an even number of hops.
        const double a = level * (h % 2 == 0 ? 1 - flux / 100 : 1 + flux / 100);
        // The sign flips with every sample, so the magnitude is the same throughout a hop and the
        // samples average to zero.
        for (int k = 0; k < p.hopSamples; ++k)
            out.push_back(float(k % 2 == 0 ? a : -a));
    }
    return out;
}

} // namespace

class TestPulse : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void shippedParameters();
    void parameters_data();
    void parameters();
    void scale_data();
    void scale();
    void fiveSecondsAtLeast();
    void silence();
    void windows_data();
    void windows();
    void filesInOrder();
    void unreadableInputs();
    void cueTrackFromItsStart();

private:
    QTemporaryDir m_dir;
};

void TestPulse::shippedParameters()
{
    const PulseParams &p = radio::pulseParams();
    QCOMPARE(p.loudMean, -12.578669291734695);
    QCOMPARE(p.fluxSd, 4.41911688539979);
    QCOMPARE(p.sampleRate, 22050);
    QCOMPARE(p.hopSamples, 1024);
    QCOMPARE(radio::pulseStep(), 12);
    QCOMPARE(radio::pulsePlateau(), 18);
    // The shipped file's budget, not the built-in 1.
    QCOMPARE(radio::pulseMeasureBudget(), 3);
}

void TestPulse::parameters_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("sampleRate");
    QTest::addColumn<int>("hopSamples");
    QTest::addColumn<int>("measureBudget");
    QTest::addColumn<int>("step");

    // 22050, 1024, 1 and 12 are the built-in defaults. The rows below change one or two fields and
    // expect the others to keep these values.
    QTest::newRow("not JSON keeps every default") << QByteArray("{{") << 22050 << 1024 << 1 << 12;
    QTest::newRow("rate is another name for sampleRate") << QByteArray(R"({"rate": 44100})") << 44100 << 1024 << 1 << 12;
    QTest::newRow("sampleRate wins over rate") << QByteArray(R"({"rate": 44100, "sampleRate": 48000})") << 48000 << 1024 << 1 << 12;
    // A rate or hop that is fractional, zero, negative or text is not rounded or clamped: the
    // field goes back to its default.
    QTest::newRow("fractional rate would divide by zero") << QByteArray(R"({"sampleRate": 44100.5})") << 22050 << 1024 << 1 << 12;
    QTest::newRow("rate of 0 would divide by zero") << QByteArray(R"({"sampleRate": 0})") << 22050 << 1024 << 1 << 12;
    QTest::newRow("hop of 0 would divide by zero") << QByteArray(R"({"hopSamples": 0})") << 22050 << 1024 << 1 << 12;
    QTest::newRow("negative hop") << QByteArray(R"({"hopSamples": -512})") << 22050 << 1024 << 1 << 12;
    QTest::newRow("hop as text") << QByteArray(R"({"hopSamples": "512"})") << 22050 << 1024 << 1 << 12;
    QTest::newRow("budget and step truncated") << QByteArray(R"({"measureBudget": 2.9, "step": 7.5})") << 22050 << 1024 << 2 << 7;
    // Unlike a hop given as text, which falls back to 1024, a step given as text becomes 0 and not
    // the default 12.
    QTest::newRow("a step that is no number is 0") << QByteArray(R"({"step": "big"})") << 22050 << 1024 << 1 << 0;
}

void TestPulse::parameters()
{
    QFETCH(QByteArray, json);
    const PulseParams p = radio::parsePulseParams(json);
    QTEST(p.sampleRate, "sampleRate");
    QTEST(p.hopSamples, "hopSamples");
    QTEST(p.measureBudget, "measureBudget");
    QTEST(p.step, "step");
}

void TestPulse::scale_data()
{
    QTest::addColumn<double>("deviations");
    QTest::addColumn<double>("pulse");
    // The reference mean lies at 50 and a deviation is worth 20 points. Loudness and flux are
    // moved by the same number of deviations, so 50 + 20 = 70 comes out only if their two weights
    // add up to 1.
    QTest::newRow("the reference mean") << 0.0 << 50.0;
    QTest::newRow("one deviation above both") << 1.0 << 70.0;
    QTest::newRow("one deviation below both") << -1.0 << 30.0;
}

void TestPulse::scale()
{
    QFETCH(double, deviations);
    QFETCH(double, pulse);
    const PulseParams &p = radio::pulseParams();
    const double loud = p.loudMean + deviations * p.loudSd;
    const double flux = p.fluxMean + deviations * p.fluxSd;
    // loud is in decibels and is turned into a linear level: the mean of about -12.58 dB gives
    // about 0.235. 130 hops of 1024 samples are 133120, about 6 seconds at 22050 Hz and so above
    // the five-second minimum, and the number is even, as the mean level needs.
    const std::vector<float> samples = alternatingHops(std::pow(10.0, loud / 20), flux, 130, p);
    QVERIFY(std::abs(radio::pulseFromSamples(samples) - pulse) < 1e-3);
}

void TestPulse::fiveSecondsAtLeast()
{
    const PulseParams &p = radio::pulseParams();
    // At 22050 Hz the limit is 110250 samples: exactly that many are measured, one fewer gives -1.
    std::vector<float> samples(size_t(5 * p.sampleRate), 0.25f);
    QVERIFY(radio::pulseFromSamples(samples) != -1);
    samples.pop_back();
    QCOMPARE(radio::pulseFromSamples(samples), -1.0);
}

// Digital silence is measured: -180 dB and no flux, far below every track, not "no pulse".
void TestPulse::silence()
{
    const PulseParams &p = radio::pulseParams();
    const std::vector<float> samples(size_t(6 * p.sampleRate), 0.0f);
    // The scale written out: each quantity as its distance from the mean in deviations, weighted,
    // summed, times 20, plus 50. Silence enters as -180 dB because zero has no finite logarithm.
    const double expected = 50 + 20 * (p.loudWeight * (-180 - p.loudMean) / p.loudSd + p.fluxWeight * (0 - p.fluxMean) / p.fluxSd);
    QVERIFY(std::abs(radio::pulseFromSamples(samples) - expected) < 1e-6);
}

void TestPulse::windows_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<qint64>("startMs");
    QTest::addColumn<QList<qint64>>("starts");
    QTest::newRow("149 s: one window") << 149 << qint64(0) << QList<qint64>{5};
    // Both rows with three windows fit 5, half the length less 30, and 85 percent of it less 60,
    // with fractions dropped. For 150 s that is 75 - 30 = 45 and 127.5 - 60 = 67; for 600 s, 270
    // and 450.
    QTest::newRow("150 s: three windows") << 150 << qint64(0) << QList<qint64>{5, 45, 67};
    // 184250 ms counts as 184 s, which is added to each start: 5, 45 and 67 become 189, 229 and
    // 251.
    QTest::newRow("a cue track's fraction of a second is dropped") << 150 << qint64(184250) << QList<qint64>{189, 229, 251};
    QTest::newRow("no length: one window") << 0 << qint64(0) << QList<qint64>{5};
    QTest::newRow("ten minutes") << 600 << qint64(0) << QList<qint64>{5, 270, 450};
}

void TestPulse::windows()
{
    QFETCH(int, seconds);
    QFETCH(qint64, startMs);
    QTEST(radio::pulseWindowStarts(seconds, startMs), "starts");
}

// Noise files of rising level and modulation measure in that order, also over three windows.
void TestPulse::filesInOrder()
{
    struct Noise { const char *name; QStringList effects; };
    const QList<Noise> noises = {
        {"quiet-steady.wav", {"vol", "0.05"}},
        {"mid-steady.wav", {"vol", "0.3"}},
        {"mid-pulsing.wav", {"vol", "0.3", "tremolo", "2", "95"}},
        {"loud-pulsing.wav", {"vol", "0.7", "tremolo", "3", "100"}},
    };
    // Low enough for the first file to pass even if its pulse is negative.
    double previous = -1e9;
    for (const Noise &n : noises) {
        const QString path = m_dir.filePath(QLatin1String(n.name));
        QString error;
        // 160 seconds is above the limit of 150, so each file is measured over three windows. The
        // test needs sox; if it cannot run, its error text becomes the failure message.
        QVERIFY2(test::runTool(QStringLiteral("sox"), QStringList{"-n", "-r", "44100", "-c", "2", "-b", "16", path,
                                                                   "synth", "160", "pinknoise"} + n.effects, &error),
                 qPrintable(error));
        const double pulse = radio::measurePulseFile(path, 160, 0);
        QVERIFY2(pulse != -1, n.name);
        QVERIFY2(pulse > previous, qPrintable(QStringLiteral("%1: %2 after %3").arg(QLatin1String(n.name)).arg(pulse).arg(previous)));
        previous = pulse;
    }
}

void TestPulse::unreadableInputs()
{
    // No path, a missing file and a file that is not audio all give -1, the same answer as too
    // little sound.
    QCOMPARE(radio::measurePulseFile(QString(), 200, 0), -1.0);
    QCOMPARE(radio::measurePulseFile(m_dir.filePath(QStringLiteral("missing.flac")), 200, 0), -1.0);
    const QString notAudio = m_dir.filePath(QStringLiteral("text.mp3"));
    QVERIFY(test::writeFile(notAudio, QByteArray(4096, 'x')));
    QCOMPARE(radio::measurePulseFile(notAudio, 200, 0), -1.0);
    // Four seconds of audio are too little in every window.
    const QString shortFile = m_dir.filePath(QStringLiteral("short.wav"));
    QVERIFY(test::makeWave(shortFile, 4.0));
    QCOMPARE(radio::measurePulseFile(shortFile, 4, 0), -1.0);
}

// A cue track inside a longer file is listened to from its own start: silence, then noise.
void TestPulse::cueTrackFromItsStart()
{
    const QString path = m_dir.filePath(QStringLiteral("cue.wav"));
    QString error;
    // The pad effect puts 70 seconds of silence before 70 seconds of noise.
    QVERIFY2(test::runTool(QStringLiteral("sox"), {"-n", "-r", "22050", "-c", "1", "-b", "16", path, "synth", "70", "pinknoise",
                                                   "vol", "0.5", "pad", "70", "0"}, &error),
             qPrintable(error));
    // 1:10 is 70 seconds, too short for three windows. The single window starts at 5 s, in the
    // silence, or with startMs at 75 s, in the noise.
    const double first = radio::measurePulse(QJsonObject{{"path", path}, {"time", "1:10"}});
    const double second = radio::measurePulse(QJsonObject{{"path", path}, {"time", "1:10"}, {"startMs", 70000}});
    QVERIFY(first != -1 && second != -1);
    QVERIFY2(second > first + 50, qPrintable(QStringLiteral("%1 after %2").arg(second).arg(first)));
    // A DVD-Audio image that cannot be read lists no track: nothing is decoded.
    QCOMPARE(radio::measurePulse(QJsonObject{{"dvda", true}, {"iso", path}, {"track", 1}, {"time", "3:00"}}), -1.0);
    // The sacd form ends the same way, here with track 0 and an iso that is really the WAV file
    // from above.
    QCOMPARE(radio::measurePulse(QJsonObject{{"sacd", true}, {"iso", path}, {"track", 0}, {"time", "3:00"}}), -1.0);
}

VELMORA_TEST_MAIN(TestPulse)
#include "tst_pulse.moc"
