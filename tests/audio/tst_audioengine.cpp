// The engine against a recording output: what reaches the output, the status it reports, the
// transport, gapless joins, failures and the output's disappearance.
#include <csignal>
#include "audio/audioengine.h"

#include "common/ffmpeglog.h"
#include "common/settings.h"
#include "audiofixtures.h"
#include "dsdfixture.h"
#include "enginerig.h"
#include "enginewait.h"
#include "testmain.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using velmora::DeviceCaps;
using velmora::OpenResult;
using velmora::OutputFormat;
using velmora::test::RecordingSink;
using velmora::test::waitForEnd;

namespace {

// The names given to the rig decide which texts and fallbacks are tested: this one stands for a
// chosen card and shows up at the end of status lines, while "default" stands for the system's own
// output.
const QString hwDevice = QStringLiteral("hw:CARD=Test,DEV=0");

// Engine and recording sink in one object, built anew by each test, so no stream or event from an
// earlier test can be counted. A test that passes nothing gets an unmodified script on the
// hardware device.
struct Rig : velmora::test::EngineRig
{
    // The script is taken by value and moved on, so a test can build it locally. A later change to
    // that local has no effect on the sink; changing it in mid-test goes through the sink's
    // setScript.
    explicit Rig(RecordingSink::Script script = {}, const QString &device = hwDevice)
        : EngineRig(std::move(script), device)
    {
    }
};

} // namespace

// The tests share one pattern: script the sink, attach signal spies, start a play, wait for its
// end, then compare what the sink recorded with a separate decode of the same file. Spies come
// before the play because a QSignalSpy counts only what is emitted after it is made. The tones are
// made once and only read; settings are wiped before each test, and each test builds its own
// engine.
class TestAudioEngine : public QObject
{
    Q_OBJECT

private:
    // Holds all the files the tests write. It is removed with the test object, so files need
    // distinct names but no cleaning up.
    QTemporaryDir dir;
    // The tones differ just where a test needs it: tone16 and tone16b share rate, depth and
    // channels, so they can be joined without a gap; tone48 differs from them in rate, tone24 in
    // rate and depth, and tone51 has six channels.
    QString tone16, tone24, tone16b, tone48, toneMono, tone51;

private slots:
    // Qt Test runs this once before the tests. If a check here fails, the tests are not run, so
    // they can rely on these tones being there.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        tone16 = velmora::test::makeTone(dir.path(), "a16.flac", 44100, 16, 2, 1.0);
        tone16b = velmora::test::makeTone(dir.path(), "b16.flac", 44100, 16, 2, 0.7, 660);
        tone24 = velmora::test::makeTone(dir.path(), "a24.flac", 96000, 24, 2, 1.0);
        tone48 = velmora::test::makeTone(dir.path(), "c48.flac", 48000, 16, 2, 0.6);
        tone51 = velmora::test::makeTone(dir.path(), "d51.flac", 48000, 16, 6, 0.5);
        QVERIFY(!tone16.isEmpty() && !tone16b.isEmpty() && !tone24.isEmpty() && !tone48.isEmpty()
                && !tone51.isEmpty());
    }

    // Qt Test runs this before every test and every data row. Without it a device remembered by
    // one play would still be in the settings when goodDeviceNotedAfter400ms checks that none is.
    void init() { velmora::Settings().clear(); }

    // ---- What reaches the output --------------------------------------------------------------

    void bitPerfect_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("rawFormat");
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("validBits");
        QTest::addColumn<QString>("formatTail"); // the whole status line
        // The raw format names what the reference decode must produce, so it has to match the
        // sample container the sink is asked for: s16le for 16 of 16 bits, s32le for 24 valid bits
        // in 32.
        QTest::newRow("16-bit 44.1 kHz in 16-bit samples") << "a16.flac" << "s16le" << 16 << 16
                                                           << "FLAC · 44.1 kHz · 16-bit · Bit-Perfect · " + hwDevice;
        QTest::newRow("24-bit 96 kHz in 32-bit containers") << "a24.flac" << "s32le" << 32 << 24
                                                            << "FLAC · 96 kHz · 24-bit · Bit-Perfect · " + hwDevice;
    }
    // Plays a whole file and demands that the recorded bytes equal the reference decode, then
    // checks the status, the signals and the order in which the output was shut down.
    void bitPerfect()
    {
        QFETCH(QString, file);
        QFETCH(QString, rawFormat);
        QFETCH(int, bits);
        QFETCH(int, validBits);
        QFETCH(QString, formatTail);
        const QString path = dir.filePath(file);
        Rig rig;
        QSignalSpy playedOut(rig.engine.get(), &AudioEngine::filePlayedOut);
        QSignalSpy finished(rig.engine.get(), &AudioEngine::trackFinished);
        rig.engine->play(path);
        QVERIFY(waitForEnd(*rig.engine));
        QCOMPARE(finished.size(), 1);
        const auto opens = rig.sink->opens();
        // One open means the first format asked for was accepted, with no second attempt in
        // another shape.
        QCOMPARE(opens.size(), 1);
        QCOMPARE(opens[0].device, hwDevice);
        QCOMPARE(opens[0].asked.bits, bits);
        QCOMPARE(opens[0].asked.validBits, validBits);
        QVERIFY(!opens[0].bitPerfectOnly);
        const QByteArray expected = velmora::test::decodeRaw(path, rawFormat);
        QVERIFY(!expected.isEmpty());
        const QByteArray got = rig.sink->allBytes();
        // The sizes are compared first so that lost or extra audio is reported with its numbers;
        // the byte comparison after it can only say yes or no.
        QCOMPARE(got.size(), expected.size());
        QVERIFY(got == expected);
        QCOMPARE(rig.engine->getFormatInfo(), formatTail);
        QCOMPARE(rig.engine->getFmtCodec(), QStringLiteral("FLAC"));
        QVERIFY(!rig.engine->getFmtLossy());
        QVERIFY(rig.engine->isBitPerfect());
        QCOMPARE(rig.engine->getStatusLevel(), 0);
        QCOMPARE(rig.engine->getFmtChan(), QStringLiteral("Stereo"));
        QVERIFY(!rig.engine->playing());
        QCOMPARE(playedOut.size(), 1);
        QCOMPARE(playedOut[0][0].toString(), path);
        // Everything decoded was handed to the device, so all of it counts as heard, even though the
        // clock still trails by what the device holds when the decoder reaches the end.
        const double heard = playedOut[0][1].toDouble(), declared = playedOut[0][2].toDouble();
        QVERIFY2(std::abs(heard - declared) < 0.05, qPrintable(QStringLiteral("heard %1 of %2 s").arg(heard).arg(declared)));
        // Ended normally: drained, then closed.
        const QStringList events = rig.sink->events();
        // lastIndexOf gives -1 when nothing was closed, and 0 would leave no event before the
        // close. The check for at least 1 rules out both before the list is indexed with closed -
        // 1.
        const int closed = events.lastIndexOf("close");
        QVERIFY(closed >= 1);
        QCOMPARE(events[closed - 1], QStringLiteral("drain"));
    }

    // The result column is cast to OpenResult: the rows use 0 for a bit-perfect open, 1 for one at
    // another rate and 2 for a shared one. The level goes from 0 for bit-perfect through 1 for not
    // certain to 2 for altered sound. A volume of -1 leaves the system volume out of the text.
    void signalPathTexts_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("mixerRate");
        QTest::addColumn<bool>("mixerKnown");
        QTest::addColumn<bool>("unity");
        QTest::addColumn<int>("volume");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("volumeKeys");
        QTest::newRow("resampled on the card") << 1 << 0 << false << true << -1
                                               << "NOT bit-perfect: resampled · " + hwDevice << 2 << false;
        // The files play at 44100 Hz, so a mixer at 48000 Hz means a certain conversion and level
        // 2. The next row has the mixer at 44100 Hz and full volume, where nothing is known to
        // change the sound, hence only level 1.
        QTest::newRow("mixer at another rate") << 2 << 48000 << true << true << -1
                                               << "NOT bit-perfect: Shared resample 44.1→48k" << 2 << true;
        QTest::newRow("mixer at the rate, full volume") << 2 << 44100 << true << true << -1
                                                        << "Shared: bit-perfect not guaranteed" << 1 << true;
        QTest::newRow("mixer at the rate, volume lowered") << 2 << 44100 << true << false << -1
                                                           << "NOT bit-perfect: Shared volume applied" << 2 << true;
        QTest::newRow("sound server cannot be asked") << 2 << 0 << false << true << -1
                                                      << "Shared: bit-perfect not guaranteed" << 1 << true;
        QTest::newRow("bit-perfect under a system volume") << 0 << 0 << false << true << 80
                                                           << "Bit-Perfect · Windows volume at 80% · " + hwDevice << 1
                                                           << true;
    }
    // Scripts how the output opens and what its mixer reports, then compares the end of the status
    // line. The file is the same for every row, so differences in the text come from the output
    // alone.
    void signalPathTexts()
    {
        QFETCH(int, result);
        QFETCH(int, mixerRate);
        QFETCH(bool, mixerKnown);
        QFETCH(bool, unity);
        QFETCH(int, volume);
        QFETCH(QString, path);
        QFETCH(int, level);
        QFETCH(bool, volumeKeys);
        RecordingSink::Script script;
        // The row's value is captured by copy because the sink keeps the function and calls it
        // later. Only result 1 alters the opened format, which tells the engine that the device
        // runs at 96000 Hz instead of the rate asked for.
        script.open = [result](const QString &, const OutputFormat &, bool, OutputFormat &opened) {
            if (result == 1)
                opened.rate = 96000;
            return OpenResult(result);
        };
        // The order here is rate, unity, known, while the columns run rate, known, unity. Swapping
        // the two flags would still compile.
        script.mixer = {mixerRate, unity, mixerKnown};
        script.systemVolume = volume;
        Rig rig(script);
        rig.engine->play(tone16);
        QVERIFY(waitForEnd(*rig.engine));
        // A shared open plays through the system's default output, so the texts name "default".
        QString want = path;
        // Only the end is compared, since codec, rate and depth stand before it. The whole line is
        // printed on failure.
        QVERIFY2(rig.engine->getFormatInfo().endsWith(" · " + want), qPrintable(rig.engine->getFormatInfo()));
        QCOMPARE(rig.engine->getStatusLevel(), level);
        // Only level 0 counts as bit-perfect. The row with the system volume at 80% has
        // "Bit-Perfect" in its text but level 1, so the engine must answer no there.
        QCOMPARE(rig.engine->isBitPerfect(), level == 0);
        QCOMPARE(rig.engine->isVolumeKeysSet(), volumeKeys);
        if (result == 1) {
            // Resampled: the output ran at 96 kHz and the player converted to it.
            const auto streams = rig.sink->streams();
            QCOMPARE(streams.size(), 1);
            QCOMPARE(streams[0].format.rate, 96000);
            // A frame is two channels of 16-bit samples, 4 bytes. One second at 96000 Hz should
            // give 96000 frames; the leeway of 200 is about 2 ms, for what resampling may add or
            // hold back at the ends.
            const qint64 frames = streams[0].bytes.size() / 4;
            QVERIFY(qAbs(frames - 96000) < 200); // one second of music at the output's rate
        }
    }

    void channelsFoldedToStereo()
    {
        // The 5.1 file on an output that takes only two channels is folded down.
        Rig rig;
        rig.engine->play(tone51);
        QVERIFY(waitForEnd(*rig.engine));
        // The request itself already says two channels, so the fold happens on the player's side
        // and the device is not left to do it. That makes the status level 2 even though rate and
        // depth are unchanged.
        QCOMPARE(rig.sink->opens().first().asked.channels, 2);
        QCOMPARE(rig.engine->getFmtChan(), QStringLiteral("5.1 → Stereo (folded here)"));
        QVERIFY(rig.engine->getFormatInfo().endsWith("NOT bit-perfect: 5.1 folded to Stereo · " + hwDevice));
        QCOMPARE(rig.engine->getStatusLevel(), 2);
        QVERIFY(!rig.engine->isBitPerfect());
    }

    // ---- Gapless -----------------------------------------------------------------------------

    void gaplessSameShapeIsOneStream()
    {
        Rig rig;
        QSignalSpy advanced(rig.engine.get(), &AudioEngine::segmentAdvanced);
        QSignalSpy finished(rig.engine.get(), &AudioEngine::trackFinished);
        QSignalSpy playedOut(rig.engine.get(), &AudioEngine::filePlayedOut);
        rig.engine->play(tone16);
        // A start of 0 and an end of -1 stand for the whole file, as the expected bytes below
        // show.
        rig.engine->queueNext(tone16b, 0, -1);
        QVERIFY(waitForEnd(*rig.engine));
        // The three signals count different things: the join gives one segmentAdvanced, the end of
        // everything one trackFinished, and each file heard through its own filePlayedOut.
        QCOMPARE(advanced.size(), 1);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(playedOut.size(), 2);
        const auto streams = rig.sink->streams();
        QCOMPARE(streams.size(), 1); // the device was not reopened
        // The reference is the two files decoded separately and laid end to end. For 1.0 s and 0.7
        // s that is 44100 + 30870 = 74970 frames, or 299880 bytes at 4 bytes a frame.
        const QByteArray expected = velmora::test::decodeRaw(tone16, "s16le") + velmora::test::decodeRaw(tone16b, "s16le");
        QCOMPARE(streams[0].bytes.size(), expected.size()); // no sample lost or added at the join
        QVERIFY(streams[0].bytes == expected);
    }

    void rateChangeEndsTheStream()
    {
        Rig rig;
        QSignalSpy advanced(rig.engine.get(), &AudioEngine::segmentAdvanced);
        QSignalSpy finished(rig.engine.get(), &AudioEngine::trackFinished);
        rig.engine->play(tone16);
        rig.engine->queueNext(tone48, 0, -1);
        QVERIFY(waitForEnd(*rig.engine));
        // No advance is reported, because the queued file did not follow on in the same stream.
        // The end comes as trackFinished, which leaves starting the next file to the caller.
        QCOMPARE(advanced.size(), 0);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(rig.sink->streams().size(), 1);
        QVERIFY(rig.sink->streams()[0].closed);
        // Drained, not dropped: the last samples of the first file still have to be heard before
        // the device is closed.
        QCOMPARE(rig.sink->streams()[0].drains, 1);
        // The window then starts the next track as a new play: a new open at the new rate.
        rig.engine->play(tone48);
        QVERIFY(waitForEnd(*rig.engine));
        const auto streams = rig.sink->streams();
        QCOMPARE(streams.size(), 2);
        QCOMPARE(streams[1].format.rate, 48000);
        QVERIFY(streams[1].bytes == velmora::test::decodeRaw(tone48, "s16le"));
    }

    // The first range ends at 500 ms, so the rows leave gaps of 20 and 30 ms. The longest gap that
    // still joins must lie between them; a change to that limit means changing these rows.
    void rangeJoinInsideOneFile_data()
    {
        QTest::addColumn<qint64>("nextStart");
        QTest::addColumn<bool>("joins");
        QTest::newRow("20 ms later joins") << qint64(520) << true;
        QTest::newRow("30 ms later does not") << qint64(530) << false;
    }
    // Plays two ranges of one file, as when several tracks lie in a single file. Either way there
    // is one stream; what tells a join from a refusal is the advance signal and how much was
    // written.
    void rangeJoinInsideOneFile()
    {
        QFETCH(qint64, nextStart);
        QFETCH(bool, joins);
        Rig rig;
        QSignalSpy advanced(rig.engine.get(), &AudioEngine::segmentAdvanced);
        // Start and end are in milliseconds of the file.
        rig.engine->play(tone16, 0, 500);
        rig.engine->queueNext(tone16, nextStart, 900);
        QVERIFY(waitForEnd(*rig.engine));
        QCOMPARE(advanced.size(), joins ? 1 : 0);
        QCOMPARE(rig.sink->streams().size(), 1);
        const qint64 frames = rig.sink->streams()[0].bytes.size() / 4;
        // Writing stops within one chunk after the range's end.
        const qint64 endMs = joins ? 900 : 500;
        // 441 / 10 is the number of frames in a millisecond at 44100 Hz; multiplying first keeps
        // the integer division exact. A join must reach 900 × 441 / 10 = 39690 frames, a refusal
        // 22050. With the allowance of 8704 a refusal may reach 30754, still well short of a join,
        // so the two cases cannot be confused.
        QVERIFY2(frames >= endMs * 441 / 10 && frames <= endMs * 441 / 10 + 4096 + 4608, qPrintable(QString::number(frames)));
    }

    // ---- Transport ---------------------------------------------------------------------------

    void pauseKeepsPositionAndSeekWhilePausedStaysPaused()
    {
        const QString longTone = velmora::test::makeTone(dir.path(), "long.flac", 44100, 16, 2, 4.0);
        Rig rig;
        rig.engine->play(longTone);
        QTRY_VERIFY_WITH_TIMEOUT(rig.engine->position() > 300, 5000);
        rig.engine->pause();
        QTRY_VERIFY(rig.engine->paused());
        // A write already under way when the pause was asked for may still finish. The short wait
        // lets it settle before the values to hold are read.
        QTest::qWait(100);
        const qint64 held = rig.engine->position();
        const qint64 framesHeld = rig.sink->framesWritten();
        QTest::qWait(400);
        QCOMPARE(rig.engine->position(), held);
        QCOMPARE(rig.sink->framesWritten(), framesHeld);

        rig.engine->seek(2500);
        // Compared without waiting: the position must show the target as soon as seek returns,
        // before the engine thread has acted on it.
        QCOMPARE(rig.engine->position(), qint64(2500));
        // What the device still held belongs to the old place and must be thrown away, or it would
        // be heard after the resume.
        QTRY_VERIFY(rig.sink->events().contains("drop"));
        QTest::qWait(300);
        QVERIFY(rig.engine->paused());
        QCOMPARE(rig.engine->position(), qint64(2500));

        // Made only now, so it counts the end of the resumed play and would not show one reported
        // earlier.
        QSignalSpy finished(rig.engine.get(), &AudioEngine::trackFinished);
        rig.engine->resume();
        QVERIFY(waitForEnd(*rig.engine));
        QCOMPARE(finished.size(), 1);
        // What was written after the seek begins at 2.5 s into the music.
        const QByteArray all = velmora::test::decodeRaw(longTone, "s16le");
        // 2500 × 441 / 10 = 110250 frames, times 4 bytes is an offset of 441000. The
        // multiplication by 4 comes last so that the cut falls on a whole frame.
        const QByteArray tail = all.mid(2500 * 441 / 10 * 4);
        const QByteArray got = rig.sink->allBytes();
        // The recording also holds what was written before the pause, so only its end can match.
        // The size check after it proves that the music between the pause and the seek target was
        // skipped.
        QVERIFY(got.endsWith(tail));
        QVERIFY(got.size() < all.size());
    }

    // Covers the list of files the engine has open and the lookup of facts about files, whose
    // answers come as a signal carrying the number given with the request.
    void openFilesAndFileFacts()
    {
        const QString longTone = velmora::test::makeTone(dir.path(), "long5.flac", 44100, 16, 2, 3.0);
        Rig rig;
        QVERIFY(rig.engine->openFiles().isEmpty());
        rig.engine->play(longTone);
        rig.engine->queueNext(tone16b, 0, -1);
        // Polled because the files are opened after the calls return. The playing file comes
        // first, the queued one second.
        QTRY_COMPARE(rig.engine->openFiles(), QStringList({longTone, tone16b}));
        rig.engine->stop();
        // Not polled: once stop has returned, no file may still be listed as open.
        QVERIFY(rig.engine->openFiles().isEmpty());

        QSignalSpy facts(rig.engine.get(), &AudioEngine::fileFactsReady);
        rig.engine->requestFileFacts({QString(), QString()}, 7);
        QCOMPARE(facts.size(), 1); // nothing to read: answered at once
        QCOMPARE(facts[0][0].toInt(), 7);
        QVERIFY(facts[0][1].toMap().isEmpty());
        // Three paths, one of them twice, must give a single answer. This one is waited for, since
        // files have to be read, unlike the empty request above, which is answered inside the
        // call.
        rig.engine->requestFileFacts({tone16, tone24, tone16}, 8);
        QTRY_COMPARE(facts.size(), 2);
        QCOMPARE(facts[1][0].toInt(), 8);
        QVERIFY(!facts[1][1].toMap().value("rate").toString().isEmpty());
    }

    // A device is remembered as good only after a play has lasted long enough on it. Both sides of
    // that limit are checked, each with its own engine.
    void goodDeviceNotedAfter400ms()
    {
        Rig rig;
        QVERIFY(!velmora::Settings().contains("audio/lastGoodDevice"));
        rig.engine->pause();  // nothing plays: nothing happens
        rig.engine->resume(); // nor here
        QVERIFY(!rig.engine->playing() && !rig.engine->paused());
        const QString longTone = velmora::test::makeTone(dir.path(), "long6.flac", 44100, 16, 2, 3.0);
        rig.engine->play(longTone);
        QVERIFY(waitForEnd(*rig.engine));
        QCOMPARE(velmora::Settings().value("audio/lastGoodDevice").toString(), hwDevice);
        // A play that ends before 400 ms notes nothing (a new engine: nothing remembered).
        velmora::Settings().remove("audio/lastGoodDevice");
        Rig fresh;
        // The range ends at 300 ms, before the 400 ms are reached.
        fresh.engine->play(tone16, 0, 300);
        QVERIFY(waitForEnd(*fresh.engine));
        // Gives a note that comes late, after the play has ended, time to show up before the
        // setting is checked.
        QTest::qWait(250);
        QVERIFY(!velmora::Settings().contains("audio/lastGoodDevice"));
    }

    // With nothing playing, the position still reports the target, which makes the limits visible.
    // The upper one is the largest signed 32-bit value: 3000000000 cut down to 32 bits would come
    // out as -1294967296.
    void seekClamps()
    {
        Rig rig;
        rig.engine->seek(-5);
        QCOMPARE(rig.engine->position(), qint64(0));
        rig.engine->seek(3000000000LL);
        QCOMPARE(rig.engine->position(), qint64(2147483647));
    }

    void stopDropsAndReportsNothing()
    {
        const QString longTone = velmora::test::makeTone(dir.path(), "long2.flac", 44100, 16, 2, 3.0);
        Rig rig;
        QSignalSpy finished(rig.engine.get(), &AudioEngine::trackFinished);
        QSignalSpy failed(rig.engine.get(), &AudioEngine::trackFailed);
        QSignalSpy playing(rig.engine.get(), &AudioEngine::playingChanged);
        rig.engine->play(longTone);
        QTRY_VERIFY_WITH_TIMEOUT(rig.engine->position() > 200, 5000);
        rig.engine->stop();
        // value(0) gives a default-made stream if the list is still empty, so polling cannot index
        // past its end. The direct indexing below is fine once this has succeeded.
        QTRY_VERIFY(rig.sink->streams().value(0).closed);
        // The absence of a signal can only be checked after giving it time to arrive.
        QTest::qWait(450);
        QCOMPARE(finished.size(), 0);
        QCOMPARE(failed.size(), 0);
        QVERIFY(!rig.engine->playing());
        QCOMPARE(rig.sink->streams()[0].drops, 1);
        QCOMPARE(rig.sink->streams()[0].drains, 0);
    }

    // A new play during a running one must replace it at once, and the one cut short must report
    // neither an end nor a file played out.
    void nextRequestSupersedesThePlay()
    {
        const QString longTone = velmora::test::makeTone(dir.path(), "long3.flac", 44100, 16, 2, 3.0);
        Rig rig;
        QSignalSpy finished(rig.engine.get(), &AudioEngine::trackFinished);
        QSignalSpy playedOut(rig.engine.get(), &AudioEngine::filePlayedOut);
        rig.engine->play(longTone);
        QTRY_VERIFY_WITH_TIMEOUT(rig.engine->position() > 200, 5000);
        rig.engine->play(tone48);
        QVERIFY(waitForEnd(*rig.engine));
        QCOMPARE(finished.size(), 1);
        const auto streams = rig.sink->streams();
        QCOMPARE(streams.size(), 2);
        QCOMPARE(streams[0].drops, 1); // the superseded play was dropped, not drained
        QCOMPARE(streams[1].format.rate, 48000);
        QCOMPARE(playedOut.size(), 1);
        QCOMPARE(playedOut[0][0].toString(), tone48);
    }

    void requestNotYetTakenIsReplaced()
    {
        // Two play requests in a row: whatever the first got to do, only the later one plays on.
        Rig rig;
        rig.engine->play(tone16);
        rig.engine->play(tone48);
        QVERIFY(waitForEnd(*rig.engine));
        const auto streams = rig.sink->streams();
        // last() needs a list that is not empty. The number of streams is left open because it
        // depends on how far the first request got before the second came.
        QVERIFY(!streams.isEmpty());
        QCOMPARE(streams.last().format.rate, 48000);
        QVERIFY(streams.last().bytes == velmora::test::decodeRaw(tone48, "s16le"));
    }

    void staleFailureIsIgnored()
    {
        // The engine thread sits in the open of a pipe while a newer request arrives; the old
        // play's failure then must not stop or mark the new one.
        const QString fifo = dir.filePath("slow.flac");
        // Opening a named pipe for reading blocks until someone opens it for writing, which holds
        // the engine thread in the open for as long as this test wants. mkfifo returns 0 on
        // success.
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        Rig rig;
        QSignalSpy failed(rig.engine.get(), &AudioEngine::trackFailed);
        QSignalSpy finished(rig.engine.get(), &AudioEngine::trackFinished);
        rig.engine->play(fifo);
        // Time for the engine thread to get into the blocking open. Without it the second request
        // could replace the first before it was taken up, and no old failure would arise.
        QTest::qWait(300);
        rig.engine->play(tone16);
        // This open as writer is what frees the waiting reader. With O_NONBLOCK it fails at once
        // if nobody is reading, where a plain open would hang the test.
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            // The old play may already have let go of the pipe on a loaded machine; a write into
            // a closed pipe must then fail quietly instead of killing the test with SIGPIPE.
            const auto previous = ::signal(SIGPIPE, SIG_IGN);
            const char junk[64] = "this is not music at all, not a single frame of it...........";
            // The result is of no interest, since a reader that has gone makes the write fail. The
            // attribute keeps the compiler quiet about the unused variable.
            [[maybe_unused]] const auto written = ::write(fd, junk, sizeof junk);
            ::close(fd);
            ::signal(SIGPIPE, previous);
        }
        QVERIFY(waitForEnd(*rig.engine));
        // A late failure from the old play would arrive in this time and be counted below.
        QTest::qWait(450);
        QCOMPARE(failed.size(), 0);
        QCOMPARE(finished.size(), 1);
        QVERIFY(rig.engine->getFormatInfo().contains("Bit-Perfect"));
    }

    // ---- Failures ----------------------------------------------------------------------------

    void fileFailures_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("blamed"); // empty: not blamed
        QTest::newRow("empty file") << true << QByteArray() << "Could not open this file."
                                    << "it does not open as music";
        QTest::newRow("named FLAC, no music inside") << true << QByteArray(4096, '\x5a')
                                                     << "No audio stream in this file." << "there is no music in it";
        QTest::newRow("missing file is not blamed") << false << QByteArray() << "Could not open this file." << QString();
        // A DSF at 4294967295 Hz reaches FFmpeg's decoder as 536870911 Hz: the file is at fault.
        using namespace velmora::test;
        // DSD samples are single bits and FFmpeg counts them in bytes, so the rate is divided by
        // 8: 4294967295 / 8 gives 536870911 with the fraction cut. The data chunk holds one block
        // of 4096 bytes for each of the two channels, 8192 in all.
        QTest::newRow("DSF at an absurd rate")
            << true
            << (dsfHeader() + dsfFmt(2, 0xFFFFFFFFu, 1, 4096 * 8, 4096)
                + dsfChunk("data", QByteArray(8192, char(0x69))))
            << "This file states a sampling rate that no music has (536870911 Hz)."
            << "its stream cannot be read";
    }
    // Each row's file is named after a hash of its tag, so rows do not overwrite each other. Rows
    // with content, the DSF one included, get the .flac ending; the empty and the missing file get
    // none.
    void fileFailures()
    {
        QFETCH(bool, exists);
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        QFETCH(QString, blamed);
        // Only the FLAC row carries the name that makes FFmpeg try harder.
        const QString path = dir.filePath(QStringLiteral("bad-%1%2")
                                              .arg(QString::number(qHash(QTest::currentDataTag())),
                                                   content.isEmpty() ? QString() : QStringLiteral(".flac")));
        if (exists) {
            // The file object lives only in this block. Leaving it flushes and closes the file, so
            // the content is on disk before the engine opens it.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        Rig rig;
        QSignalSpy failed(rig.engine.get(), &AudioEngine::trackFailed);
        QSignalSpy lost(rig.engine.get(), &AudioEngine::outputLost);
        QSignalSpy blames(rig.engine.get(), &AudioEngine::fileBlamed);
        rig.engine->play(path);
        QVERIFY(waitForEnd(*rig.engine));
        // A fault in the file is reported as trackFailed and one in the output as outputLost;
        // exactly one of them may come. outputFailures checks the opposite case.
        QCOMPARE(failed.size(), 1);
        QCOMPARE(lost.size(), 0);
        QCOMPARE(rig.engine->getFormatInfo(), message);
        QCOMPARE(rig.engine->getStatusLevel(), 2);
        QVERIFY(rig.engine->getFmtRate().isEmpty());
        QVERIFY(!rig.engine->playing());
        if (blamed.isEmpty()) {
            QCOMPARE(blames.size(), 0);
        } else {
            QCOMPARE(blames.size(), 1);
            QCOMPARE(blames[0][0].toString(), path);
            QCOMPARE(blames[0][1].toString(), blamed);
        }
        QVERIFY(rig.sink->opens().isEmpty()); // the output is never opened for a file that fails
    }

    // A FLAC whose frames are damaged: the decoder's own error lines blame it while it plays, so a
    // file with one bad frame is marked and still reported as played out; a whole file is neither.
    void damagedFramesBlameTheFile_data()
    {
        QTest::addColumn<QList<double>>("damagedAt"); // seconds of the frames overwritten
        QTest::addColumn<int>("blames");
        QTest::newRow("whole file") << QList<double>{} << 0;
        QTest::newRow("one bad frame") << QList<double>{1.5} << 1;
        QTest::newRow("three bad frames, blamed once") << QList<double>{0.8, 1.5, 2.2} << 1;
    }
    void damagedFramesBlameTheFile()
    {
        QFETCH(QList<double>, damagedAt);
        QFETCH(int, blames);
        // The blame is drawn from the decoder's log lines, so they have to be routed to the player
        // before the file is played.
        velmora::installFfmpegLogRouting();
        // The number of damaged places, 0, 1 or 3, keeps the rows' files apart.
        const QString path = dir.filePath(QStringLiteral("damaged-%1.flac").arg(damagedAt.size()));
        QVERIFY(velmora::test::makeFlac(path, 3.0, 2));
        const QList<velmora::test::Packet> packets = velmora::test::audioPackets(path);
        // Enough packets that the three times, 0.7 s apart, fall into different frames: 3 s in
        // more than 20 packets is under 0.15 s each on average.
        QVERIFY(packets.size() > 20);
        for (double t : damagedAt) {
            const velmora::test::Packet p = velmora::test::packetAt(packets, t);
            // The size must be well above 30, because the junk is 30 bytes shorter than the packet
            // and a small packet would give it a negative length.
            QVERIFY(p.pos > 0 && p.size > 100);
            // Past the frame header, short of the footer: no byte of 0xFF, so no false frame sync.
            QByteArray junk(int(p.size - 30), '\0');
            // The remainder by 0xfe stays within 0 to 253, so 0xFF cannot occur. The values run
            // 11, 48, 85 and so on, and wrap at i = 7, where 270 becomes 16.
            for (int i = 0; i < junk.size(); ++i)
                junk[i] = char((i * 37 + 11) % 0xfe);
            // Written from byte 20 for size - 30 bytes, the junk ends 10 bytes before the packet
            // does. Header, footer and file length stay as they were, so the frame is still found
            // and fails only when decoded.
            QVERIFY(velmora::test::patchFile(path, p.pos + 20, junk));
        }
        Rig rig;
        QSignalSpy blamed(rig.engine.get(), &AudioEngine::fileBlamed);
        QSignalSpy playedOut(rig.engine.get(), &AudioEngine::filePlayedOut);
        QSignalSpy finished(rig.engine.get(), &AudioEngine::trackFinished);
        rig.engine->play(path);
        QVERIFY(waitForEnd(*rig.engine));
        QCOMPARE(finished.size(), 1);
        // Three damaged frames give one signal, not three: a file is blamed once per play. For the
        // whole file the loop below has nothing to go through.
        QCOMPARE(blamed.size(), blames);
        for (const auto &b : blamed) {
            QCOMPARE(b[0].toString(), path);
            QCOMPARE(b[1].toString(), QStringLiteral("the music inside it is broken"));
        }
        // Blamed while playing, the file still counts as heard through.
        QCOMPARE(playedOut.size(), 1);
        QCOMPARE(playedOut[0][0].toString(), path);
    }

    // The message depends on why the open failed: a sound server holding the device and a program
    // holding it are worded differently, and when there is no output at all, that text is used
    // whichever device was chosen.
    void outputFailures_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("holder");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("nowhere"); // no card and no sound server
        QTest::newRow("busy, sound server") << hwDevice << true << "sound-server"
                                            << "Your computer's own sound system is holding this output and would not "
                                               "let it go. Choose Shared, or try again in a moment." << false;
        QTest::newRow("busy, a program") << hwDevice << true << "mpv"
                                         << "The output you chose is in use by mpv. Close that program, or choose "
                                            "another output." << false;
        QTest::newRow("default does not open") << "default" << false << ""
                                               << "No output device could play this (2 ch @ 44100 Hz)." << false;
        QTest::newRow("no card and no sound server, said in full")
            << "default" << false << ""
            << "No sound output found. Connect speakers, headphones or a USB DAC, then press Play."
            << true;
        QTest::newRow("the chosen card gone and no other")
            << hwDevice << false << ""
            << "No sound output found. Connect speakers, headphones or a USB DAC, then press Play."
            << true;
    }
    // The sink refuses every open. The file is good, so the failure must be put down to the output
    // and not to the track.
    void outputFailures()
    {
        QFETCH(QString, device);
        QFETCH(bool, busy);
        QFETCH(QString, holder);
        QFETCH(QString, message);
        QFETCH(bool, nowhere);
        RecordingSink::Script script;
        script.nowhere = nowhere;
        // Refuses every device and format, so no fallback can succeed and hide the message under
        // test.
        script.open = [](const QString &, const OutputFormat &, bool, OutputFormat &) { return OpenResult::Failed; };
        script.busy = busy;
        script.holder = holder;
        Rig rig(script, device);
        QSignalSpy failed(rig.engine.get(), &AudioEngine::trackFailed);
        QSignalSpy lost(rig.engine.get(), &AudioEngine::outputLost);
        QSignalSpy blames(rig.engine.get(), &AudioEngine::fileBlamed);
        rig.engine->play(tone16);
        QVERIFY(waitForEnd(*rig.engine));
        QCOMPARE(lost.size(), 1);
        QCOMPARE(failed.size(), 0);
        QCOMPARE(blames.size(), 0);
        QCOMPARE(rig.engine->getFormatInfo(), message);
        if (!nowhere)
            QCOMPARE(rig.engine->currentDevice(), device); // no swing to default
    }

    // Here the chosen output fails without being reported as busy, and the engine moves to the
    // system default. The busy rows of outputFailures keep their device instead.
    void closedOutputSwingsToDefault()
    {
        RecordingSink::Script script;
        script.open = [](const QString &device, const OutputFormat &, bool, OutputFormat &) {
            return device == QLatin1String("default") ? OpenResult::Shared : OpenResult::Failed;
        };
        // A mixer at the file's rate and full volume would by itself give level 1, as in
        // signalPathTexts. The level 2 checked below therefore comes from the change of output.
        script.mixer = {44100, true, true};
        Rig rig(script);
        QSignalSpy deviceChanged(rig.engine.get(), &AudioEngine::deviceChanged);
        rig.engine->play(tone16);
        QVERIFY(waitForEnd(*rig.engine));
        QCOMPARE(rig.engine->currentDevice(), QStringLiteral("default"));
        QCOMPARE(deviceChanged.size(), 1);
        QCOMPARE(rig.engine->getFmtPath(), QStringLiteral("The chosen output would not open. This is the system default"));
        QCOMPARE(rig.engine->getStatusLevel(), 2);
        QVERIFY(rig.engine->getFormatInfo().endsWith(
            "the chosen output would not open, so it is playing on the system default"));
        // The refused open leaves no stream, so the only one recorded is that on the default
        // output.
        QCOMPARE(rig.sink->streams().size(), 1);
        QCOMPARE(rig.sink->streams()[0].device, QStringLiteral("default"));
    }

    void deviceStopsResponding()
    {
        RecordingSink::Script script;
        // 20000 frames are about 0.45 s at 44100 Hz, so the device goes away in the middle of the
        // one-second tone.
        script.vanishAfterFrames = 20000;
        Rig rig(script);
        QSignalSpy lost(rig.engine.get(), &AudioEngine::outputLost);
        QSignalSpy failed(rig.engine.get(), &AudioEngine::trackFailed);
        QSignalSpy finished(rig.engine.get(), &AudioEngine::trackFinished);
        rig.engine->play(tone16);
        QVERIFY(waitForEnd(*rig.engine, 10000));
        QCOMPARE(lost.size(), 1);
        QCOMPARE(failed.size(), 0);
        QCOMPARE(finished.size(), 0);
        QCOMPARE(rig.engine->getFormatInfo(), QStringLiteral("Output device stopped responding."));
        QVERIFY(!rig.engine->playing());
        QVERIFY(rig.sink->streams()[0].closed);
        // Not drained: a device that no longer answers would not play out what it holds, so it is
        // only closed.
        QCOMPARE(rig.sink->streams()[0].drains, 0);
        // The engine takes the next request as usual.
        rig.sink->setScript([](RecordingSink::Script &s) { s.vanishAfterFrames = -1; });
        rig.engine->play(tone48);
        QVERIFY(waitForEnd(*rig.engine));
        QCOMPARE(rig.sink->streams().size(), 2);
    }

    void underrunsAreRetriedAndCounted()
    {
        RecordingSink::Script script;
        // Ten writes take nothing. Each must be counted as one underrun and the same samples
        // offered again, or the recording would come out short.
        script.emptyWrites = 10;
        Rig rig(script);
        rig.engine->play(tone16);
        QVERIFY(waitForEnd(*rig.engine));
        QCOMPARE(rig.engine->xruns(), qlonglong(10));
        QVERIFY(rig.sink->allBytes() == velmora::test::decodeRaw(tone16, "s16le")); // nothing lost
    }

    void destroyWhilePlaying()
    {
        const QString longTone = velmora::test::makeTone(dir.path(), "long4.flac", 44100, 16, 2, 3.0);
        RecordingSink::Script script;
        // The engine's end takes the sink with it, so the recording cannot be read through the rig
        // afterwards. The journal is shared, and the copy of the pointer below keeps it alive for
        // the checks.
        script.journal = std::make_shared<QStringList>();
        auto journal = script.journal;
        Rig rig(script);
        rig.engine->play(longTone);
        // Waits until samples have been written, so the engine is destroyed with an open stream
        // and not before the play has begun.
        QTRY_VERIFY_WITH_TIMEOUT(rig.sink->framesWritten() > 0, 5000);
        rig.engine.reset(); // ends the play and joins the engine thread; must not hang
        // At least one event must come before the final drop and close. This also keeps the start
        // index of the slice below from being negative.
        QVERIFY(journal->size() >= 3);
        // The play was dropped (not drained) and the output closed before the sink went away.
        QCOMPARE(journal->mid(journal->size() - 2), QStringList({"drop", "close"}));
    }
};

// The class with Q_OBJECT is declared in this source file and not in a header, so the code moc
// generates for it has to be included below, after the full declaration.
VELMORA_TEST_MAIN(TestAudioEngine)
#include "tst_audioengine.moc"
