// --tapcheck: the analysis tap's arithmetic on synthetic PCM and DSD whose right answers are known,
// with no output and no file: its rates, its samples, its levels, reset and the enabled flag.
// --taptest: a real file played twice for the same time, with the analysis idle and running, and
// what a listener would notice compared: underruns, the status badge, bit-perfection, the cost.
#include "app/startup/selftest.h"
#include "audio/audioengine.h"
#include "audio/audiotap.h"
#include "audio/spectrum.h"
#include "common/platform.h"

#include <QtCore/QByteArray>
#include <QtCore/QDebug>

#include <cmath>
#include <cstdint>
#include <vector>

namespace velmora::selftest {

namespace {

// The tolerance is absolute and its edge is excluded. A NaN level compares false and so fails the
// check.
bool near(double value, double target, double within)
{
    return std::fabs(value - target) < within;
}

// The count is in samples, while feedPcm() is given frames: 16 stereo values are fed as 8 frames,
// 16384 mono values as 16384.
template<typename Sample>
std::vector<Sample> filled(size_t count, Sample value)
{
    return std::vector<Sample>(count, value);
}

} // namespace

// All steps share one tap, so their order matters: samples in the ring and a carried remainder
// last until a reset() or a new configuration. A failed check is counted and the rest still run.
int runTapCheck(const Context &)
{
    int failures = 0;
    AudioTap tap;
    // Must be on before the first feed; with the flag off a feed leaves the ring empty, as the
    // last checks show.
    tap.enabled.store(true);
    int16_t out[64] = {};

    // 2822400 bits a second per channel over 11025 Hz is 256 bits, or 32 bytes, for each sample.
    // With two channels that is 64 bytes, so the 256-byte feeds below give 4 samples.
    tap.configureDsd(2822400, 2);
    check(failures, QStringLiteral("DSD64 stereo -> 11025 Hz analysis rate"), tap.analysisRate() == 11025);

    // The level follows the share of set bits: 0xff has all 8 set and gives +32767, 0x00 has none
    // and gives -32767, 0x55 has 4 of 8 and gives 0. The scale is symmetric, so -32768 is not
    // expected.
    const QByteArray ones(256, char(0xff));
    const QByteArray zeros(256, char(0x00));
    const QByteArray halfOnes(256, char(0x55));
    tap.feedDsd(ones.constData(), ones.size());
    int got = tap.latest(out, 64);
    check(failures, QStringLiteral("256 bytes at 64/sample -> 4 samples"), got == 4);
    check(failures, QStringLiteral("all bits set -> full positive"), got > 0 && out[0] == 32767);
    tap.reset();
    tap.feedDsd(zeros.constData(), zeros.size());
    got = tap.latest(out, 64);
    check(failures, QStringLiteral("no bits set -> full negative"), got > 0 && out[0] == -32767);
    tap.reset();
    tap.feedDsd(halfOnes.constData(), halfOnes.size());
    got = tap.latest(out, 64);
    check(failures, QStringLiteral("half the bits (0x55) -> silence"), got > 0 && out[0] == 0);
    tap.reset();
    // 96 bytes are one unit of 64 and 32 left over, so one sample comes out. The 32 bytes of the
    // next feed complete the second unit. The count then is 2 and not 1 because latest() reads the
    // ring without emptying it.
    tap.feedDsd(ones.constData(), 96);
    check(failures, QStringLiteral("a partial trailing unit is carried, not emitted"), tap.latest(out, 64) == 1);
    tap.feedDsd(ones.constData(), 32);
    check(failures, QStringLiteral("the carried remainder completes on the next feed"), tap.latest(out, 64) == 2);

    // The unit grows with the rate so that the analysis rate stays put: 5644800 / 512 and 11289600
    // / 1024 bits per channel are both 11025.
    tap.configureDsd(5644800, 2);
    check(failures, QStringLiteral("DSD128 -> 11025 Hz"), tap.analysisRate() == 11025);
    tap.configureDsd(11289600, 2);
    check(failures, QStringLiteral("DSD256 -> 11025 Hz"), tap.analysisRate() == 11025);

    // The divisor is a whole number picked by rate, which keeps the result near 11 or 12 kHz:
    // 44100 / 4 = 11025, 48000 / 4 = 12000, 192000 / 16 = 12000, 352800 / 32 = 11025.
    tap.configurePcm(44100, 2, 2, 1.0);
    check(failures, QStringLiteral("44.1k -> 11025 Hz"), tap.analysisRate() == 11025);
    tap.configurePcm(48000, 2, 4, 1.0);
    check(failures, QStringLiteral("48k -> 12000 Hz"), tap.analysisRate() == 12000);
    tap.configurePcm(192000, 2, 4, 1.0);
    check(failures, QStringLiteral("192k -> 12000 Hz"), tap.analysisRate() == 12000);
    tap.configurePcm(352800, 2, 4, 1.0);
    check(failures, QStringLiteral("352.8k (the DSD->PCM path) -> 11025 Hz"), tap.analysisRate() == 11025);

    const std::vector<int16_t> constant16 = filled<int16_t>(16, 1000);
    // Also relies on a new configuration emptying the ring: the 2 samples left by the DSD steps
    // would otherwise make the count 4.
    tap.configurePcm(44100, 2, 2, 1.0);
    tap.feedPcm(constant16.data(), 8);
    got = tap.latest(out, 64);
    check(failures, QStringLiteral("8 frames at factor 4 -> 2 samples"), got == 2);
    check(failures, QStringLiteral("a constant averages to itself"), got == 2 && out[0] == 1000 && out[1] == 1000);

    // 1000 * 65536 puts 1000 in the upper 16 bits, which narrowing keeps. The 4 frames at factor 4
    // make a single sample.
    const std::vector<int32_t> constant32 = filled<int32_t>(8, 1000 * 65536);
    tap.configurePcm(48000, 2, 4, 1.0);
    tap.feedPcm(constant32.data(), 4);
    got = tap.latest(out, 64);
    check(failures, QStringLiteral("32-bit narrows to the same value"), got > 0 && out[0] == 1000);

    std::vector<int16_t> apart(2 * 16384);
    // Samples are interleaved, left at the even indexes. 16384 / 32768 is 0.5 and -8192 / 32768 is
    // 0.25 once the sign is dropped, so the right channel also shows that a level ignores
    // polarity.
    for (size_t i = 0; i < apart.size(); i += 2) {
        apart[i] = 16384;
        apart[i + 1] = -8192;
    }
    tap.configurePcm(44100, 2, 2, 1.0);
    tap.feedPcm(apart.data(), 16384);
    check(failures, QStringLiteral("PCM: left 1/2 of full scale"), near(tap.leftLevel(), 0.5, 0.01));
    check(failures, QStringLiteral("PCM: right 1/4, measured apart from the left"), near(tap.rightLevel(), 0.25, 0.01));

    // 2^30 over the 32-bit full scale of 2^31 is 0.5, and the one channel has to reach both
    // needles.
    const std::vector<int32_t> mono = filled<int32_t>(16384, int32_t(1) << 30);
    tap.configurePcm(48000, 1, 4, 1.0);
    tap.feedPcm(mono.data(), 16384);
    check(failures, QStringLiteral("PCM mono: both needles the same"),
          near(tap.leftLevel(), 0.5, 0.01) && near(tap.rightLevel(), 0.5, 0.01));

    // The left channel all ones, the right one the silence pattern.
    QByteArray dsd(262144, char(0x55));
    // The bytes alternate left and right, so every even one belongs to the left channel. The whole
    // array makes 262144 / 64 = 4096 analysis samples, as many as the 16384 PCM frames above do at
    // factor 4.
    for (qsizetype i = 0; i < dsd.size(); i += 2)
        dsd[i] = char(0xff);
    tap.configureDsd(2822400, 2);
    tap.feedDsd(dsd.constData(), dsd.size());
    check(failures, QStringLiteral("DSD: the left channel at full modulation reads x2 (0 dB SACD = 50%)"),
          near(tap.leftLevel(), 2.0, 0.02));
    check(failures, QStringLiteral("DSD: the right channel's silence stays apart"), tap.rightLevel() < 0.01);
    tap.reset();
    // Compared exactly on purpose: reset() has to set the levels to zero, not let them fall
    // towards it.
    check(failures, QStringLiteral("reset drops the needles"), tap.leftLevel() == 0.0f && tap.rightLevel() == 0.0f);

    // 2^29 over 2^31 is 0.25, and the last argument of configurePcm(), 2.0, doubles the reading to
    // 0.5.
    const std::vector<int32_t> quarter = filled<int32_t>(32768, int32_t(1) << 29);
    tap.configurePcm(48000, 2, 4, 2.0);
    tap.feedPcm(quarter.data(), 16384);
    check(failures, QStringLiteral("PCM from DSD reads x2, the same as the DSD it came from"),
          near(tap.leftLevel(), 0.5, 0.01));

    tap.configurePcm(44100, 2, 2, 1.0);
    tap.enabled.store(false);
    tap.reset();
    tap.feedPcm(constant16.data(), 8);
    check(failures, QStringLiteral("disabled feeds nothing"), tap.latest(out, 64) == 0);
    // Has to be on again before this feed. With the flag off the ring would be empty anyway, and
    // the check of reset() would pass without testing it.
    tap.enabled.store(true);
    tap.feedPcm(constant16.data(), 8);
    tap.reset();
    check(failures, QStringLiteral("reset empties the ring"), tap.latest(out, 64) == 0);

    qInfo().noquote() << (failures == 0 ? QStringLiteral("tapcheck: ALL PASSED") : QStringLiteral("tapcheck: FAILURES"));
    return failures == 0 ? passed : failed;
}

namespace {

// Each band picks one of nine glyphs by rounding to the nearest eighth: 0.3 gives 8 * 0.3 + 0.5 =
// 2.9, so index 2. The clamp keeps at() within the string for bands below 0 or above 1.
QString bars(const QVariantList &bands)
{
    static const QString blocks = QStringLiteral(" \u2581\u2582\u2583\u2584\u2585\u2586\u2587\u2588");
    QString out;
    for (const QVariant &b : bands)
        out += blocks.at(std::clamp(int(8 * b.toDouble() + 0.5), 0, 8));
    return out;
}

} // namespace

// Runs two passes of equal length over one playback, first with the spectrum idle and then with it
// retained, and compares the differences. It needs a running event loop, which waitWithEvents()
// provides.
int runTapTest(const Context &context)
{
    AudioEngine *engine = context.engine;
    if (context.args.isEmpty() || context.args.first().startsWith(QLatin1String("--")) || !engine) {
        qWarning().noquote() << QStringLiteral("usage: --taptest <audiofile> [--secs N] [--device hw:X,Y]");
        return cannotRun;
    }
    const QString file = context.args.first();
    // Searches the whole command line and takes the word after the first match. An absent option
    // and one standing last both give an empty string, so --secs without a number keeps the 10
    // seconds set below.
    const auto valueAfter = [&context](const char *option) {
        const qsizetype at = context.line.indexOf(QLatin1String(option));
        return at >= 0 && at + 1 < context.line.size() ? context.line.at(at + 1) : QString();
    };
    int seconds = 10;
    if (context.line.contains(QStringLiteral("--secs")) && !valueAfter("--secs").isEmpty())
        seconds = std::max(2, number(valueAfter("--secs")));
    const QString device = valueAfter("--device").isEmpty() ? engine->preferredDevice() : valueAfter("--device");
    const int area = number(valueAfter("--area"));
    const int track = number(valueAfter("--track"));
    engine->setDevice(device);
    Spectrum spectrum(&engine->analysisTap());
    qInfo().noquote() << QStringLiteral("taptest:") << file;
    // Only the extension chooses the player, in any letter case, so X.DSF is played as DSD. The
    // engine still gets the path as it was typed; area and track matter only for an .iso.
    const QString lower = file.toLower();
    if (lower.endsWith(QLatin1String(".dsf")) || lower.endsWith(QLatin1String(".dff")))
        engine->playDsdFile(file);
    else if (lower.endsWith(QLatin1String(".iso")))
        engine->playSacd(file, area, track);
    else
        engine->play(file, 0, -1);
    // The play calls are not asked for a result. Whether the file runs is read from the engine
    // after two seconds of events, which also keeps the start of playback out of the first pass.
    waitWithEvents(2000);
    if (!engine->playing()) {
        qWarning().noquote() << QStringLiteral("taptest: nothing is playing —") << engine->getFormatInfo();
        return cannotRun;
    }
    qInfo().noquote() << QStringLiteral("  format:") << engine->getFormatInfo();

    const int levelBefore = engine->getStatusLevel();
    const bool perfectBefore = engine->isBitPerfect();
    // The underrun and CPU figures are running totals, so each pass notes them at its start and
    // subtracts: 3 before and 5 after means 2 in that pass.
    qint64 xruns = engine->xruns();
    qint64 cpu = platform::processCpuMs();
    waitWithEvents(seconds * 1000);
    const qint64 xrunsOff = engine->xruns() - xruns;
    const qint64 cpuOff = platform::processCpuMs() - cpu;

    // Goes back to the start so that both passes cover the same stretch, each beginning two
    // seconds in. The wait comes before the totals are noted again, which keeps the seek and the
    // start of the analysis out of the second pass.
    engine->seek(0);
    spectrum.retainUi();
    waitWithEvents(2000);
    int frames = 0;
    const int beatsBefore = spectrum.beatCount();
    xruns = engine->xruns();
    cpu = platform::processCpuMs();
    // Every update is counted but only each 20th is printed, about three lines a second at the 60
    // updates a second the results assume.
    QObject::connect(&spectrum, &Spectrum::updated, &spectrum, [&]() {
        if (++frames % 20 != 0)
            return;
        qInfo().noquote() << QStringLiteral("  [%1] %2  level %3%")
                                 .arg(bars(spectrum.bandList()), spectrum.beatNow() ? QStringLiteral("BEAT") : QStringLiteral("    "))
                                 .arg(int(spectrum.levelValue() * 100), 3);
    });
    waitWithEvents(seconds * 1000);
    // All figures are read before releaseUi() and stop(), so that ending the playback cannot
    // change the totals or the status being compared.
    const qint64 xrunsOn = engine->xruns() - xruns;
    const qint64 cpuOn = platform::processCpuMs() - cpu;
    const int levelAfter = engine->getStatusLevel();
    const bool perfectAfter = engine->isBitPerfect();
    const int rate = spectrum.analysisRate();
    const int beats = spectrum.beatCount() - beatsBefore;
    spectrum.releaseUi();
    engine->stop();
    waitWithEvents(300);

    const qint64 delta = cpuOn - cpuOff;
    const auto yesNo = [](bool on) { return on ? QStringLiteral("yes") : QStringLiteral("no"); };
    qInfo().noquote() << "";
    qInfo().noquote() << QStringLiteral("taptest results (%1 s per pass):").arg(seconds);
    qInfo().noquote() << QStringLiteral("  analysis rate   %1 Hz").arg(rate);
    qInfo().noquote() << QStringLiteral("  analysis frames %1 (of ~%2 expected)").arg(frames).arg(seconds * 60);
    // At 60 frames a second a minute has 3600 frames, so 20 beats in 600 frames are 20 * 3600 /
    // 600 = 120 BPM. The test for frames avoids a division by zero.
    qInfo().noquote() << QStringLiteral("  beats           %1 (~%2 BPM)").arg(beats).arg(frames > 0 ? QString::number(double(beats) * 3600 / frames, 'f', 0) : QStringLiteral("0"));
    qInfo().noquote() << QStringLiteral("  xruns           tap off %1 · tap on %2").arg(xrunsOff).arg(xrunsOn);
    // The delta can be negative when the idle pass happened to cost more. 150 ms over a 10 s pass
    // is 100 * 150 / 10000 = 1.50 %.
    qInfo().noquote() << QStringLiteral("  cpu (tap+FFT)   off %1 ms · on %2 ms · delta %3 ms = %4% of one core")
                             .arg(cpuOff)
                             .arg(cpuOn)
                             .arg(delta)
                             .arg(QString::number(100.0 * double(delta) / (seconds * 1000.0), 'f', 2));
    qInfo().noquote() << QStringLiteral("  status badge    level %1→%2 · bit-perfect %3→%4")
                             .arg(levelBefore)
                             .arg(levelAfter)
                             .arg(yesNo(perfectBefore), yesNo(perfectAfter));
    // Underruns only have to be no more than in the idle pass, so a device that already stumbles
    // does not fail the analysis. Frames and rate must be above zero, or two idle passes would
    // compare equal and pass. The CPU cost is printed but not judged.
    const bool ok = xrunsOn <= xrunsOff && levelBefore == levelAfter && perfectBefore == perfectAfter && frames > 0 && rate > 0;
    qInfo().noquote() << (ok ? QStringLiteral("taptest: PASSED") : QStringLiteral("taptest: FAILURES"));
    return ok ? passed : failed;
}

} // namespace velmora::selftest
