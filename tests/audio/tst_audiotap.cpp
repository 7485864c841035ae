// The analysis tap: the ring keeps the newest samples in order, the levels wait for enough blocks
// before they show anything, and a feed of the wrong kind changes nothing.
#include "audio/audiotap.h"

#include "testmain.h"

#include <QtCore/QByteArray>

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
