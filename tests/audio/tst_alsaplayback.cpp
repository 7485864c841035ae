// The engine through the real ALSA output, with an ALSA configuration of the test's own: every
// "hw:C,D" is ALSA's file plugin over the null device, writing what it is given into
// card<C>-<rate>-<bits>.raw, so the bytes that reached the "card" can be compared with the source.
#include "audio/alsasink.h"
#include "audio/audioengine.h"

#include "alsafixture.h"
#include "audiofixtures.h"
#include "enginewait.h"
#include "testmain.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using velmora::test::startsWithThenSilence;
using velmora::test::waitForEnd;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestAlsaPlayback : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    velmora::test::AlsaFixture alsa;
    QString tone16, tone16b, tone24, tone48;

    QString cardFile(int card, int rate, int bits) const
    {
        return dir.filePath(QStringLiteral("card%1-%2-%3.raw").arg(card).arg(rate).arg(bits));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // A card whose reader goes away makes the file plugin write into a closed pipe.
        std::signal(SIGPIPE, SIG_IGN);
        // Cards 0 to 3 are the file plugin over null; card 7 is the test card that takes 96 kHz
        // only, so that the plug layer must resample for it.
        QVERIFY(alsa.isValid());
        alsa.definePcm(QStringLiteral("!default { type file slave.pcm \"null\" format \"raw\" file \"%1/default-%r-%b.raw\" }")
                           .arg(dir.path()));
        for (int card = 0; card <= 3; ++card)
            alsa.definePcm(QStringLiteral("velmora_card%1_dev0 { type file slave.pcm \"null\" format \"raw\" "
                                          "file \"%2/card%1-%r-%b.raw\" }")
                               .arg(card)
                               .arg(dir.path()));
        alsa.definePcm(QStringLiteral("velmora_card7_dev0 { type velmoratest file \"%1/card7.raw\" rates \"96000\" "
                                      "formats \"S32_LE\" }")
                           .arg(dir.path()));
        // Card 5 plays by its own clock in real time, as a listener's card does.
        alsa.definePcm(QStringLiteral("velmora_card5_dev0 { type velmoratest file \"%1/card5.raw\" clock_ppm 0 "
                                      "formats \"S16_LE,S32_LE\" }")
                           .arg(dir.path()));
        // Card 4 takes some music and then stops, like a card whose clock stopped.
        alsa.definePcm(QStringLiteral("velmora_card4_dev0 { type velmoratest stall_at 30000 open_log \"%1\" }")
                           .arg(alsa.file(QStringLiteral("velmora_card4_dev0.opens"))));
        QVERIFY(alsa.install());

        tone16 = velmora::test::makeTone(dir.path(), "a16.flac", 44100, 16, 2, 1.0);
        tone16b = velmora::test::makeTone(dir.path(), "b16.flac", 44100, 16, 2, 0.8, 660);
        tone24 = velmora::test::makeTone(dir.path(), "a24.flac", 96000, 24, 2, 1.0);
        tone48 = velmora::test::makeTone(dir.path(), "c48.flac", 48000, 16, 2, 0.6);
        QVERIFY(!tone16.isEmpty() && !tone16b.isEmpty() && !tone24.isEmpty() && !tone48.isEmpty());
    }

    void bitPerfectToTheCard_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("containerBits");
        QTest::addColumn<QString>("rawFormat");
        QTest::addColumn<QString>("formatInfo");
        QTest::newRow("16-bit 44.1 kHz") << "a16.flac" << 44100 << 16 << "s16le"
                                         << "FLAC · 44.1 kHz · 16-bit · Bit-Perfect · hw:0,0";
        QTest::newRow("24-bit 96 kHz in S32") << "a24.flac" << 96000 << 32 << "s32le"
                                              << "FLAC · 96 kHz · 24-bit · Bit-Perfect · hw:0,0";
    }
    void bitPerfectToTheCard()
    {
        QFETCH(QString, file);
        QFETCH(int, rate);
        QFETCH(int, containerBits);
        QFETCH(QString, rawFormat);
        QFETCH(QString, formatInfo);
        const QString path = dir.filePath(file);
        AudioEngine engine;
        engine.setDevice("hw:0,0");
        QSignalSpy finished(&engine, &AudioEngine::trackFinished);
        engine.play(path);
        QVERIFY(waitForEnd(engine));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(engine.getFormatInfo(), formatInfo);
        QVERIFY(engine.isBitPerfect());
        QCOMPARE(engine.getStatusLevel(), 0);
        QString why;
        const QByteArray written = readAll(cardFile(0, rate, containerBits));
        QVERIFY2(startsWithThenSilence(written, velmora::test::decodeRaw(path, rawFormat), &why), qPrintable(why));
    }

    void gaplessAThenBIsOneStream()
    {
        AudioEngine engine;
        engine.setDevice("hw:1,0");
        QSignalSpy advanced(&engine, &AudioEngine::segmentAdvanced);
        QSignalSpy finished(&engine, &AudioEngine::trackFinished);
        engine.play(tone16);
        engine.queueNext(tone16b, 0, -1);
        QVERIFY(waitForEnd(engine));
        QCOMPARE(advanced.size(), 1);
        QCOMPARE(finished.size(), 1);
        const QByteArray music = velmora::test::decodeRaw(tone16, "s16le") + velmora::test::decodeRaw(tone16b, "s16le");
        QString why;
        QVERIFY2(startsWithThenSilence(readAll(cardFile(1, 44100, 16)), music, &why), qPrintable(why));
    }

    void rateChangeStartsAnotherStream()
    {
        AudioEngine engine;
        engine.setDevice("hw:2,0");
        QSignalSpy advanced(&engine, &AudioEngine::segmentAdvanced);
        engine.play(tone16);
        engine.queueNext(tone48, 0, -1);
        QVERIFY(waitForEnd(engine));
        QCOMPARE(advanced.size(), 0); // not joined: the first stream ended
        QString why;
        QVERIFY2(startsWithThenSilence(readAll(cardFile(2, 44100, 16)), velmora::test::decodeRaw(tone16, "s16le"), &why),
                 qPrintable(why));
        QVERIFY(!QFile::exists(cardFile(2, 48000, 16)));
        engine.play(tone48); // the window starts the next track itself
        QVERIFY(waitForEnd(engine));
        QVERIFY2(startsWithThenSilence(readAll(cardFile(2, 48000, 16)), velmora::test::decodeRaw(tone48, "s16le"), &why),
                 qPrintable(why));
    }

    void cardThatTakesOnly96kIsResampled()
    {
        AudioEngine engine;
        // Let the engine learn the card first: its probe opens the card, which empties its file.
        QSignalSpy learned(&engine, &AudioEngine::capsChanged);
        engine.setDevice("hw:7,0");
        QTRY_COMPARE(learned.size(), 1);
        QSignalSpy finished(&engine, &AudioEngine::trackFinished);
        engine.play(tone16);
        QVERIFY(waitForEnd(engine));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(engine.getFormatInfo(), QStringLiteral("FLAC · 44.1 kHz · 16-bit · NOT bit-perfect: resampled · hw:7,0"));
        QCOMPARE(engine.getStatusLevel(), 2);
        QVERIFY(!engine.isBitPerfect());
        // The card got about one second of stereo S32 frames at its own 96 kHz.
        const qint64 frames = readAll(dir.filePath("card7.raw")).size() / 8;
        QVERIFY2(frames > 95000 && frames < 96000 + 20000, qPrintable(QString::number(frames)));
    }

    void cardThatStopsRespondingEndsThePlay()
    {
        // The card's data goes into a pipe whose reader leaves after a little of it.
        const QString longTone = velmora::test::makeTone(dir.path(), "long.flac", 44100, 16, 2, 6.0);
        const QString pipe = cardFile(3, 44100, 16);
        QCOMPARE(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        QProcess reader;
        reader.start("head", {"-c", "50000", pipe});
        QVERIFY(reader.waitForStarted());

        AudioEngine engine;
        engine.setDevice("hw:3,0");
        QSignalSpy lost(&engine, &AudioEngine::outputLost);
        QSignalSpy finished(&engine, &AudioEngine::trackFinished);
        engine.play(longTone);
        QVERIFY(waitForEnd(engine, 15000)); // no hang
        QCOMPARE(lost.size(), 1);
        QCOMPARE(finished.size(), 0);
        QCOMPARE(engine.getFormatInfo(), QStringLiteral("Output device stopped responding."));
        QVERIFY(!engine.playing());
        reader.waitForFinished(5000);
    }

    void cardThatStopsTakingFramesEndsThePlay_data()
    {
        QTest::addColumn<int>("latencyUs");
        QTest::addColumn<bool>("stopDuringTheStall");
        QTest::newRow("50 ms buffer") << 50000 << false;
        QTest::newRow("default 200 ms buffer") << 0 << false;
        QTest::newRow("default 200 ms buffer, stop pressed") << 0 << true;
        QTest::newRow("500 ms buffer") << 500000 << false;
    }
    void cardThatStopsTakingFramesEndsThePlay()
    {
        QFETCH(int, latencyUs);
        QFETCH(bool, stopDuringTheStall);
        const QString longTone = velmora::test::makeTone(dir.path(), "long10.flac", 44100, 16, 2, 10.0);
        auto sink = std::make_unique<velmora::AlsaSink>();
        sink->setLatencyUs(latencyUs);
        // Left behind when it hangs, so that the failure is reported instead of hanging the test.
        auto engine = std::make_unique<AudioEngine>(std::move(sink));
        engine->setDevice("hw:4,0");
        QSignalSpy lost(engine.get(), &AudioEngine::outputLost);
        QSignalSpy finished(engine.get(), &AudioEngine::trackFinished);
        engine->play(longTone);
        bool ended = false;
        if (stopDuringTheStall) {
            QTest::qWait(1000);
            engine->stop();
            ended = QTest::qWaitFor([&] { return !engine->playing(); }, 100);
            // The engine thread takes the next request once the stalled write gives up.
            const int opens = alsa.openCount(QStringLiteral("velmora_card4_dev0"));
            engine->play(tone16b);
            ended = ended
                    && QTest::qWaitFor([&] { return alsa.openCount(QStringLiteral("velmora_card4_dev0")) > opens; },
                                       10000);
        } else {
            ended = velmora::test::waitForEnd(*engine, 15000);
        }
        if (!ended)
            engine.release();
        QVERIFY2(ended, "the engine hangs on a card that takes no more music");
        if (!stopDuringTheStall) {
            QCOMPARE(lost.size(), 1);
            QCOMPARE(engine->getFormatInfo(), QStringLiteral("Output device stopped responding."));
        }
        QCOMPARE(finished.size(), 0);
        QElapsedTimer quitting;
        quitting.start();
        engine.reset();
        QVERIFY2(quitting.elapsed() < 5000, qPrintable(QString::number(quitting.elapsed())));
    }

    // A comparison at a DSD-like rate, stopped part way, leaves the card to the record's own
    // track: it plays, its clock moves, and the status line is the track's.
    void trackAfterAStoppedComparisonSounds()
    {
        const QString a = velmora::test::makeTone(dir.path(), "cmp-a.flac", 44100, 16, 2, 4.0, 440);
        const QString b = velmora::test::makeTone(dir.path(), "cmp-b.flac", 96000, 24, 2, 4.0, 660);
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        AudioEngine engine;
        engine.setDevice("hw:5,0");
        QVariantList versions;
        for (const QString &path : {a, b, a})
            versions << QVariantMap{{"job", QVariantMap{{"path", path}}}, {"lag", 0}, {"slope", 0.0},
                                    {"warp", QVariantList()}, {"durMs", 4000}};
        const QVariantMap prepared{{"versions", versions}, {"rate", 352800},
                                   {"gains", QVariantMap{{"0", QVariantList{0.0, 0.0, 0.0}}}}};
        QSignalSpy stopped(&engine, &AudioEngine::compareStopped);
        engine.playCompareSpec(prepared, 0, 0, 1);
        QTRY_VERIFY_WITH_TIMEOUT(engine.comparing() && engine.position() > 400, 15000);
        QVERIFY2(engine.getFormatInfo().startsWith("Comparing 3 versions · 352.8 kHz"), qPrintable(engine.getFormatInfo()));
        engine.stop();
        QTRY_COMPARE_WITH_TIMEOUT(stopped.size(), 1, 10000);
        // As the window resumes a record where the comparison left it: the track, and at once the place.
        engine.play(a);
        engine.seek(2000);
        QTRY_VERIFY_WITH_TIMEOUT(engine.getFormatInfo().startsWith("FLAC · 44.1 kHz"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(engine.position() > 2300, 10000);
        QVERIFY(engine.playing());
        QVERIFY(waitForEnd(engine));
        // The card heard the track's last two seconds, not the whole of it (16-bit stereo frames).
        const qint64 frames = readAll(dir.filePath("card5.raw")).size() / 4;
        QVERIFY2(frames > 44100 * 3 / 2 && frames < 44100 * 3, qPrintable(QString::number(frames)));
    }
};

VELMORA_TEST_MAIN(TestAlsaPlayback)
#include "tst_alsaplayback.moc"
