// The analysis tap: the ring keeps the newest samples in order, the levels wait for enough blocks
// before they show anything, and a feed of the wrong kind changes nothing.
#include "audio/audiotap.h"

#include "testmain.h"

#include <QtCore/QByteArray>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

using velmora::AudioTap;

class TestAudioTap : public QObject
{
    Q_OBJECT

private slots:
    // Mono 16-bit PCM at 44.1 kHz makes one ring sample of every four frames; each block here
    // holds its own number, so what latest returns tells which samples it kept.
    void latestKeepsTheNewest_data()
    {
        QTest::addColumn<int>("pushed");
        QTest::addColumn<int>("want");
        QTest::addColumn<int>("first"); // number of the first sample returned, -1 for none
        QTest::addColumn<int>("count");
        QTest::newRow("fewer held than asked") << 10 << 64 << 0 << 10;
        QTest::newRow("as many as asked") << 64 << 64 << 0 << 64;
        QTest::newRow("the newest of more") << 100 << 16 << 84 << 16;
        QTest::newRow("after the ring wrapped") << 5000 << 4096 << 904 << 4096;
        QTest::newRow("asking above the ring") << 5000 << 9000 << 904 << 4096;
        QTest::newRow("asking for nothing") << 100 << 0 << -1 << 0;
        QTest::newRow("asking for less than nothing") << 100 << -5 << -1 << 0;
        QTest::newRow("nothing fed") << 0 << 64 << -1 << 0;
    }
    void latestKeepsTheNewest()
    {
        QFETCH(int, pushed);
        QFETCH(int, want);
        QFETCH(int, first);
        QFETCH(int, count);
        AudioTap tap;
        tap.enabled.store(true);
        tap.configurePcm(44100, 1, 2, 1.0);
        std::vector<int16_t> frames;
        for (int block = 0; block < pushed; ++block)
            frames.insert(frames.end(), 4, int16_t(block));
        tap.feedPcm(frames.data(), qint64(frames.size()));
        std::vector<int16_t> out(size_t(std::max(want, 1)) + 8, int16_t(-1));
        QCOMPARE(tap.latest(out.data(), want), count);
        for (int i = 0; i < count; ++i)
            QCOMPARE(out[size_t(i)], int16_t(first + i));
        QCOMPARE(out[size_t(count)], int16_t(-1));
    }

    // The needles are published once per 64 blocks: a short stretch leaves them at rest, and a
    // stretch fed in small pieces reads the same as one fed whole.
    void levelsWaitForSixtyFourBlocks_data()
    {
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("piece");
        QTest::addColumn<bool>("shown");
        QTest::newRow("63 blocks") << 63 * 4 << 63 * 4 << false;
        QTest::newRow("64 blocks") << 64 * 4 << 64 * 4 << true;
        QTest::newRow("64 blocks in pieces of 3 frames") << 64 * 4 << 3 << true;
        QTest::newRow("63 blocks and a partial one") << 63 * 4 + 3 << 7 << false;
    }
    void levelsWaitForSixtyFourBlocks()
    {
        QFETCH(int, frames);
        QFETCH(int, piece);
        QFETCH(bool, shown);
        AudioTap tap;
        tap.enabled.store(true);
        tap.configurePcm(44100, 2, 2, 1.0);
        const std::vector<int16_t> loud(size_t(frames) * 2, int16_t(16384));
        for (int at = 0; at < frames; at += piece)
            tap.feedPcm(loud.data() + size_t(at) * 2, std::min(piece, frames - at));
        if (shown) {
            QVERIFY(tap.leftLevel() > 0.1f);
            QCOMPARE(tap.leftLevel(), tap.rightLevel());
        } else {
            QCOMPARE(tap.leftLevel(), 0.0f);
            QCOMPARE(tap.rightLevel(), 0.0f);
        }
    }

    // A tap made ready for one kind of stream ignores the other kind, and an unconfigured one
    // ignores both.
    void theWrongFeedIsIgnored_data()
    {
        QTest::addColumn<int>("shape"); // 0 none, 1 PCM, 2 DSD
        QTest::addColumn<bool>("feedDsd");
        QTest::newRow("DSD into a PCM tap") << 1 << true;
        QTest::newRow("PCM into a DSD tap") << 2 << false;
        QTest::newRow("DSD into an unconfigured tap") << 0 << true;
        QTest::newRow("PCM into an unconfigured tap") << 0 << false;
    }
    void theWrongFeedIsIgnored()
    {
        QFETCH(int, shape);
        QFETCH(bool, feedDsd);
        AudioTap tap;
        tap.enabled.store(true);
        if (shape == 1)
            tap.configurePcm(44100, 2, 2, 1.0);
        else if (shape == 2)
            tap.configureDsd(2822400, 2);
        const QByteArray bytes(1 << 16, char(0x7f));
        if (feedDsd)
            tap.feedDsd(bytes.constData(), bytes.size());
        else
            tap.feedPcm(bytes.constData(), bytes.size() / 4);
        int16_t out[8];
        QCOMPARE(tap.latest(out, 8), 0);
        QCOMPARE(tap.leftLevel(), 0.0f);
    }

    // Stereo, the path every ordinary play takes, against the rule written out a frame at a time:
    // the same ring samples (the block mean truncated toward zero, then narrowed), the same needles
    // and the same peak, whatever pieces the stream arrives in and whatever the samples hold.
    void stereoFollowsTheFrameRule_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("piece"); // 0: pieces of varying size
        QTest::newRow("16-bit 44.1 kHz whole") << 44100 << 2 << 48000;
        QTest::newRow("16-bit 44.1 kHz in pieces") << 44100 << 2 << 0;
        QTest::newRow("16-bit 16 kHz, no decimation") << 16000 << 2 << 0;
        QTest::newRow("32-bit 96 kHz whole") << 96000 << 4 << 48000;
        QTest::newRow("32-bit 96 kHz in pieces") << 96000 << 4 << 0;
        QTest::newRow("32-bit 192 kHz in pieces of 5") << 192000 << 4 << 5;
        QTest::newRow("32-bit 352.8 kHz in pieces") << 352800 << 4 << 0;
    }
    void stereoFollowsTheFrameRule()
    {
        QFETCH(int, rate);
        QFETCH(int, bytes);
        QFETCH(int, piece);
        const int frames = 48000;
        // Noise over the full range, runs of the extremes, and small values either side of zero
        // where truncation and flooring part.
        std::mt19937 random(rate + bytes);
        std::vector<int64_t> samples(size_t(frames) * 2);
        const int64_t top = bytes == 2 ? 32767 : 2147483647;
        for (size_t i = 0; i < samples.size(); ++i) {
            const size_t part = i / 8192;
            if (part % 4 == 1)
                samples[i] = (i / 2) % 2 ? top : -top - 1;
            else if (part % 4 == 2)
                samples[i] = int64_t(random() % 7) - 3;
            else
                samples[i] = std::uniform_int_distribution<int64_t>(-top - 1, top)(random);
        }
        QByteArray stream(int(samples.size()) * bytes, Qt::Uninitialized);
        for (size_t i = 0; i < samples.size(); ++i) {
            if (bytes == 2)
                reinterpret_cast<int16_t *>(stream.data())[i] = int16_t(samples[i]);
            else
                reinterpret_cast<int32_t *>(stream.data())[i] = int32_t(samples[i]);
        }

        AudioTap tap;
        tap.enabled.store(true);
        tap.configurePcm(rate, 2, bytes, 1.0);
        const int decimation = rate / tap.analysisRate();
        const double scale = bytes == 2 ? 1.0 / 32768.0 : 1.0 / 2147483648.0;
        const double smoothing = std::exp(-1000.0 / (tap.analysisRate() * 60.0));

        // The rule, a frame at a time, with the levels as published after each piece.
        std::vector<int16_t> ring;
        double leftMs = 0, rightMs = 0;
        int blocks = 0, inBlock = 0;
        int64_t leftSum = 0, rightSum = 0;
        float leftLevel = 0, rightLevel = 0;
        int at = 0, pieces = 0;
        while (at < frames) {
            const int n = std::min(frames - at, piece > 0 ? piece : 1 + (pieces * 7919) % 1500);
            int64_t loudest = 0;
            for (int f = at; f < at + n; ++f) {
                const int64_t l = samples[size_t(f) * 2], r = samples[size_t(f) * 2 + 1];
                leftSum += l;
                rightSum += r;
                loudest = std::max({loudest, l < 0 ? -l : l, r < 0 ? -r : r});
                if (++inBlock < decimation)
                    continue;
                int64_t mono = (leftSum + rightSum) / (int64_t(decimation) * 2);
                if (bytes == 4)
                    mono >>= 16;
                ring.push_back(int16_t(std::clamp<int64_t>(mono, -32768, 32767)));
                const double lv = double(leftSum) / decimation * scale, rv = double(rightSum) / decimation * scale;
                leftMs = smoothing * leftMs + (1 - smoothing) * lv * lv;
                rightMs = smoothing * rightMs + (1 - smoothing) * rv * rv;
                if (++blocks == 64) {
                    leftLevel = float(std::sqrt(leftMs < 1e-30 ? 0.0 : leftMs));
                    rightLevel = float(std::sqrt(rightMs < 1e-30 ? 0.0 : rightMs));
                    blocks = 0;
                }
                inBlock = 0;
                leftSum = rightSum = 0;
            }
            tap.feedPcm(stream.constData() + qsizetype(at) * 2 * bytes, n);
            QCOMPARE(tap.peak(), std::min(1.0, double(loudest) * scale));
            QCOMPARE(tap.leftLevel(), leftLevel);
            QCOMPARE(tap.rightLevel(), rightLevel);
            at += n;
            ++pieces;
        }
        const int held = int(std::min<size_t>(ring.size(), 4096));
        QVERIFY(held > 1000);
        std::vector<int16_t> out(4096);
        QCOMPARE(tap.latest(out.data(), 4096), held);
        QCOMPARE(tap.framesTaken(), qint64(frames));
        for (int i = 0; i < held; ++i)
            QCOMPARE(out[size_t(i)], ring[ring.size() - size_t(held) + size_t(i)]);
    }

    // Mono DSD: one ring sample of every 32 bytes at DSD64, and both needles follow the one channel.
    void monoDsd()
    {
        AudioTap tap;
        tap.enabled.store(true);
        tap.configureDsd(2822400, 1);
        QCOMPARE(tap.analysisRate(), 11025);
        const QByteArray ones(32 * 4096, char(0xff));
        tap.feedDsd(ones.constData(), 32 * 3 + 5);
        int16_t out[8];
        QCOMPARE(tap.latest(out, 8), 3);
        QCOMPARE(out[0], int16_t(32767));
        tap.reset();
        tap.feedDsd(ones.constData(), ones.size());
        QVERIFY(qAbs(tap.leftLevel() - 2.0f) < 0.02f);
        QCOMPARE(tap.rightLevel(), tap.leftLevel());
    }
};

VELMORA_TEST_MAIN(TestAudioTap)
#include "tst_audiotap.moc"
