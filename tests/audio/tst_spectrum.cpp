// The spectrum over an analysis tap: switching it on and off, the band layout, the level, the
// needles, a sine's band, and beats counted from bursts fed in real-time steps.
#include "audio/audiotap.h"
#include "audio/spectrum.h"
#include "testmain.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <cmath>
#include <vector>

using velmora::AudioTap;

namespace {

// Stereo 16-bit frames of one signal in both channels, fed to the tap.
void feed(AudioTap &tap, const std::vector<double> &signal)
{
    std::vector<int16_t> frames(signal.size() * 2);
    for (size_t i = 0; i < signal.size(); ++i)
        frames[2 * i] = frames[2 * i + 1] = int16_t(std::lround(std::clamp(signal[i], -1.0, 1.0) * 32767));
    tap.feedPcm(frames.data(), qint64(signal.size()));
}

std::vector<double> sine(double freq, double amplitude, double seconds, int rate, double phase0 = 0)
{
    std::vector<double> s(size_t(seconds * rate));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = amplitude * std::sin(2 * M_PI * freq * double(i) / rate + phase0);
    return s;
}

} // namespace

class TestSpectrum : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void switching();
    void bandLayout_data();
    void bandLayout();
    void levels_data();
    void levels();
    void aSineInItsBand();
    void needles();
    void beatsOfBursts();
};

void TestSpectrum::switching()
{
    AudioTap tap;
    Spectrum s(&tap);
    QSignalSpy updated(&s, &Spectrum::updated), active(&s, &Spectrum::activeChanged);
    s.retainUi();
    s.retainUi();
    QVERIFY(s.isActive() && tap.enabled.load());
    QCOMPARE(updated.count(), 0);
    QCOMPARE(active.count(), 1);
    s.releaseUi();
    QVERIFY(s.isActive());
    s.setRemoteWanted(false);
    QCOMPARE(active.count(), 1);
    s.releaseUi();
    QVERIFY(!s.isActive() && !tap.enabled.load());
    QCOMPARE(updated.count(), 1);
    QCOMPARE(active.count(), 2);
    QCOMPARE(s.agitationValue(), 0.35f);
    QCOMPARE(s.bandList(), QVariantList(16, 0.0));
    s.releaseUi();
    QCOMPARE(active.count(), 2);
    s.setRemoteWanted(true);
    QVERIFY(s.isActive());
    // Without a tap the timer's ticks change nothing and say nothing.
    Spectrum none(nullptr);
    QSignalSpy quiet(&none, &Spectrum::updated);
    none.retainUi();
    none.analyse();
    QCOMPARE(quiet.count(), 0);
}

void TestSpectrum::bandLayout_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<QList<int>>("edges");
    QTest::newRow("44.1 kHz family") << 44100 << QList<int>{4, 5, 7, 9, 12, 17, 23, 31, 41, 56, 76, 102, 138, 187, 252, 341, 461};
    QTest::newRow("48 kHz family") << 48000 << QList<int>{3, 5, 6, 8, 11, 15, 21, 28, 38, 52, 70, 94, 128, 173, 233, 316, 427};
}

void TestSpectrum::bandLayout()
{
    QFETCH(int, rate);
    QFETCH(QList<int>, edges);
    AudioTap tap;
    Spectrum s(&tap);
    s.retainUi();
    // A change of rate lays the bands out anew before the next frame.
    tap.configurePcm(rate == 44100 ? 48000 : 44100, 2, 2, 1.0);
    feed(tap, sine(440, 0.5, 0.1, rate));
    s.analyse();
    tap.configurePcm(rate, 2, 2, 1.0);
    feed(tap, sine(440, 0.5, 0.1, rate));
    s.analyse();
    QList<int> got(s.bandEdges(), s.bandEdges() + 17);
    QCOMPARE(got, edges);
}

void TestSpectrum::levels_data()
{
    QTest::addColumn<double>("rms");
    QTest::addColumn<double>("level");
    QTest::newRow("-60 dBFS") << 0.001 << 0.0;
    QTest::newRow("0.1") << 0.1 << 0.6667;
    QTest::newRow("half scale") << 0.5 << 0.8995;
    QTest::newRow("silence") << 0.0 << 0.0;
}

void TestSpectrum::levels()
{
    QFETCH(double, rms);
    QFETCH(double, level);
    AudioTap tap;
    Spectrum s(&tap);
    s.retainUi();
    tap.configurePcm(48000, 2, 2, 1.0);
    feed(tap, sine(1000, rms * std::sqrt(2.0), 0.2, 48000));
    s.analyse();
    QVERIFY2(std::fabs(s.levelValue() - level) < 0.01, qPrintable(QString::number(s.levelValue())));
}

void TestSpectrum::aSineInItsBand()
{
    AudioTap tap;
    Spectrum s(&tap);
    s.retainUi();
    tap.configurePcm(44100, 2, 2, 1.0);
    for (int tick = 0; tick < 30; ++tick) {
        feed(tap, sine(1000, 0.5, 0.016, 44100, tick * 0.016 * 2 * M_PI * 1000));
        s.analyse();
    }
    const float *bands = s.bandValues();
    const int top = int(std::max_element(bands, bands + 16) - bands);
    // 1 kHz is bin 93 of 1024 at 11025 Hz: between the edges 76 and 102, band 10.
    QCOMPARE(top, 10);
    for (int k = 0; k < 16; ++k)
        if (std::abs(k - 10) > 2)
            QVERIFY2(bands[k] < bands[10] - 0.2f, qPrintable(QStringLiteral("band %1: %2 beside %3").arg(k).arg(bands[k]).arg(bands[10])));
    // Fewer samples than a frame are padded at its start: a short feed after a reset still shows.
    tap.reset();
    feed(tap, sine(1000, 0.5, 0.01, 44100));
    s.analyse();
    QVERIFY(s.levelValue() > 0.5);
}

void TestSpectrum::needles()
{
    struct Case
    {
        double level;
        double needle;
    };
    for (const Case c : {Case{1.0 / 64, 0.0}, Case{1.0, 1.0}, Case{0.125, 0.5}}) {
        AudioTap tap;
        Spectrum s(&tap);
        s.retainUi();
        tap.configurePcm(48000, 2, 2, 1.0);
        float highest = 0;
        for (int tick = 0; tick < 240; ++tick) {
            // A square wave reads its amplitude as its level.
            std::vector<double> square(768);
            for (size_t i = 0; i < square.size(); ++i)
                square[i] = (i / 24) % 2 ? c.level : -c.level;
            feed(tap, square);
            s.analyse();
            highest = std::max(highest, float(s.meterLeft()));
        }
        QVERIFY2(std::fabs(s.meterLeft() - c.needle) < 0.03, qPrintable(QStringLiteral("%1 → %2").arg(c.level).arg(s.meterLeft())));
        QCOMPARE(s.meterLeft(), s.meterRight());
        QVERIFY(highest <= 1.05f);
    }
}

// 60 Hz bursts at 120 beats a minute, fed 16 ms at a time with a tick after each: about two beats
// a second, never two within 12 ticks.
void TestSpectrum::beatsOfBursts()
{
    AudioTap tap;
    Spectrum s(&tap);
    s.retainUi();
    const int rate = 48000;
    tap.configurePcm(rate, 2, 2, 1.0);
    const int perTick = rate * 16 / 1000;
    const int ticks = 10 * 1000 / 16;
    int lastBeat = -100, closest = 1000;
    int before = s.beatCount();
    for (int tick = 0; tick < ticks; ++tick) {
        std::vector<double> block(static_cast<size_t>(perTick));
        for (int i = 0; i < perTick; ++i) {
            const double t = double(tick * perTick + i) / rate;
            const double inBeat = std::fmod(t, 0.5);
            block[size_t(i)] = inBeat < 0.12 ? 0.8 * std::sin(2 * M_PI * 60 * t) * (1 - inBeat / 0.12) : 0.0;
        }
        feed(tap, block);
        s.analyse();
        if (s.beatNow()) {
            closest = std::min(closest, tick - lastBeat);
            lastBeat = tick;
        }
    }
    const int beats = s.beatCount() - before;
    QVERIFY2(beats >= 17 && beats <= 22, qPrintable(QString::number(beats)));
    QVERIFY(closest >= 12);
    QVERIFY(s.agitationValue() > 0.0);
}

VELMORA_TEST_MAIN(TestSpectrum)
#include "tst_spectrum.moc"
