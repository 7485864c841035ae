// --tapcheck: the analysis tap's arithmetic on synthetic PCM and DSD whose right answers are known,
// with no output and no file: its rates, its samples, its levels, reset and the enabled flag.
#include "app/startup/selftest.h"
#include "audio/audiotap.h"

#include <QtCore/QByteArray>
#include <QtCore/QDebug>

#include <cmath>
#include <cstdint>
#include <vector>

namespace velmora::selftest {

namespace {

bool near(double value, double target, double within)
{
    return std::fabs(value - target) < within;
}

template<typename Sample>
std::vector<Sample> filled(size_t count, Sample value)
{
    return std::vector<Sample>(count, value);
}

} // namespace

int runTapCheck(const Context &)
{
    int failures = 0;
    AudioTap tap;
    tap.enabled.store(true);
    int16_t out[64] = {};

    tap.configureDsd(2822400, 2);
    check(failures, QStringLiteral("DSD64 stereo -> 11025 Hz analysis rate"), tap.analysisRate() == 11025);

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
    tap.feedDsd(ones.constData(), 96);
    check(failures, QStringLiteral("a partial trailing unit is carried, not emitted"), tap.latest(out, 64) == 1);
    tap.feedDsd(ones.constData(), 32);
    check(failures, QStringLiteral("the carried remainder completes on the next feed"), tap.latest(out, 64) == 2);

    tap.configureDsd(5644800, 2);
    check(failures, QStringLiteral("DSD128 -> 11025 Hz"), tap.analysisRate() == 11025);
    tap.configureDsd(11289600, 2);
    check(failures, QStringLiteral("DSD256 -> 11025 Hz"), tap.analysisRate() == 11025);

    tap.configurePcm(44100, 2, 2, 1.0);
    check(failures, QStringLiteral("44.1k -> 11025 Hz"), tap.analysisRate() == 11025);
    tap.configurePcm(48000, 2, 4, 1.0);
    check(failures, QStringLiteral("48k -> 12000 Hz"), tap.analysisRate() == 12000);
    tap.configurePcm(192000, 2, 4, 1.0);
    check(failures, QStringLiteral("192k -> 12000 Hz"), tap.analysisRate() == 12000);
    tap.configurePcm(352800, 2, 4, 1.0);
    check(failures, QStringLiteral("352.8k (the DSD->PCM path) -> 11025 Hz"), tap.analysisRate() == 11025);

    const std::vector<int16_t> constant16 = filled<int16_t>(16, 1000);
    tap.configurePcm(44100, 2, 2, 1.0);
    tap.feedPcm(constant16.data(), 8);
    got = tap.latest(out, 64);
    check(failures, QStringLiteral("8 frames at factor 4 -> 2 samples"), got == 2);
    check(failures, QStringLiteral("a constant averages to itself"), got == 2 && out[0] == 1000 && out[1] == 1000);

    const std::vector<int32_t> constant32 = filled<int32_t>(8, 1000 * 65536);
    tap.configurePcm(48000, 2, 4, 1.0);
    tap.feedPcm(constant32.data(), 4);
    got = tap.latest(out, 64);
    check(failures, QStringLiteral("32-bit narrows to the same value"), got > 0 && out[0] == 1000);

    std::vector<int16_t> apart(2 * 16384);
    for (size_t i = 0; i < apart.size(); i += 2) {
        apart[i] = 16384;
        apart[i + 1] = -8192;
    }
    tap.configurePcm(44100, 2, 2, 1.0);
    tap.feedPcm(apart.data(), 16384);
    check(failures, QStringLiteral("PCM: left 1/2 of full scale"), near(tap.leftLevel(), 0.5, 0.01));
    check(failures, QStringLiteral("PCM: right 1/4, measured apart from the left"), near(tap.rightLevel(), 0.25, 0.01));

    const std::vector<int32_t> mono = filled<int32_t>(16384, int32_t(1) << 30);
    tap.configurePcm(48000, 1, 4, 1.0);
    tap.feedPcm(mono.data(), 16384);
    check(failures, QStringLiteral("PCM mono: both needles the same"),
          near(tap.leftLevel(), 0.5, 0.01) && near(tap.rightLevel(), 0.5, 0.01));

    // The left channel all ones, the right one the silence pattern.
    QByteArray dsd(262144, char(0x55));
    for (qsizetype i = 0; i < dsd.size(); i += 2)
        dsd[i] = char(0xff);
    tap.configureDsd(2822400, 2);
    tap.feedDsd(dsd.constData(), dsd.size());
    check(failures, QStringLiteral("DSD: the left channel at full modulation reads x2 (0 dB SACD = 50%)"),
          near(tap.leftLevel(), 2.0, 0.02));
    check(failures, QStringLiteral("DSD: the right channel's silence stays apart"), tap.rightLevel() < 0.01);
    tap.reset();
    check(failures, QStringLiteral("reset drops the needles"), tap.leftLevel() == 0.0f && tap.rightLevel() == 0.0f);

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
    tap.enabled.store(true);
    tap.feedPcm(constant16.data(), 8);
    tap.reset();
    check(failures, QStringLiteral("reset empties the ring"), tap.latest(out, 64) == 0);

    qInfo().noquote() << (failures == 0 ? QStringLiteral("tapcheck: ALL PASSED") : QStringLiteral("tapcheck: FAILURES"));
    return failures == 0 ? passed : failed;
}

} // namespace velmora::selftest
