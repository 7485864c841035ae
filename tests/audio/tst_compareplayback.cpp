// Comparison playback: versions in step, the selection and its crossfade, lead-in silence, the
// status line, the end and stop signals, and versions or rates that cannot play.
#include "audio/audioengine.h"

#include "common/settings.h"
#include "audiofixtures.h"
#include "enginerig.h"
#include "testmain.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

#include <cmath>

using velmora::test::RecordingSink;

namespace {

// The same string is asked of the engine, expected at the end of its status line and used to build
// the settings key in compareRatesFromLearnedCaps, so all three must stay in step.
const QString hwDevice = QStringLiteral("hw:CARD=Cmp,DEV=0");

// Tests that have to act while music is still playing, such as stop and seek, pass true so the
// sink takes samples in real time; the others use the plain script and just wait for the end.
struct Rig : velmora::test::EngineRig
{
    explicit Rig(bool realTime = false)
        : EngineRig(realTime ? velmora::test::realTimeScript() : RecordingSink::Script(), hwDevice)
    {
    }
};

// Slope 0 and an empty warp leave lag, in frames, as the only shift between the versions. durMs
// stays 1000 even for the longer tones of the stop and seek tests.
QVariantMap version(const QString &path, qint64 lag = 0)
{
    return QVariantMap{{"job", QVariantMap{{"path", path}}}, {"lag", lag}, {"slope", 0.0}, {"warp", QVariantList()},
                       {"durMs", 1000}};
}

// Gains are filed under the level mode's key, "0". Left empty, they make the status line say
// "levels as recorded".
QVariantMap prepared(const QVariantList &versions, int rate = 48000, const QVariantList &gains = {})
{
    return QVariantMap{{"versions", versions}, {"rate", rate}, {"gains", QVariantMap{{"0", gains}}}};
}

// Left-channel samples of 32-bit stereo bytes.
std::vector<qint32> left32(const QByteArray &bytes)
{
    // A frame is two 4-byte samples, so dividing by 8 counts frames and drops an incomplete one at
    // the end.
    std::vector<qint32> out(size_t(bytes.size() / 8));
    for (size_t i = 0; i < out.size(); ++i)
        std::memcpy(&out[i], bytes.constData() + i * 8, 4);
    return out;
}

// Brings 16-bit reference samples to the scale of the 32-bit output so the two compare directly: 1
// becomes 65536, and -32768 becomes -2147483648, which still just fits.
std::vector<qint32> left16as32(const QByteArray &bytes)
{
    std::vector<qint32> out(size_t(bytes.size() / 4));
    for (size_t i = 0; i < out.size(); ++i) {
        qint16 v;
        std::memcpy(&v, bytes.constData() + i * 4, 2);
        out[i] = qint32(v) * 65536;
    }
    return out;
}

// True means the comparison finished or the output was lost, so a caller that cares which must
// check its own spy or the status line. The spies see only signals sent after this call; it
// belongs right after the request that starts playback. compareStopped does not end the wait.
bool waitCompareEnd(AudioEngine &engine, int timeoutMs = 20000)
{
    QSignalSpy finished(&engine, &AudioEngine::compareFinished);
    QSignalSpy lost(&engine, &AudioEngine::outputLost);
    QElapsedTimer t;
    t.start();
    // qWait keeps the event loop running between checks, so signals queued from another thread can
    // still be delivered.
    while (finished.isEmpty() && lost.isEmpty() && t.elapsed() < timeoutMs)
        QTest::qWait(20);
    return !(finished.isEmpty() && lost.isEmpty());
}

} // namespace

class TestComparePlayback : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString toneA, toneB;
    // Decoded left channels of the two tones, at 32-bit scale. The tones differ in pitch, so
    // comparing samples shows which version was heard.
    std::vector<qint32> samplesA, samplesB;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        toneA = velmora::test::makeTone(dir.path(), "a.flac", 48000, 16, 2, 1.0, 440);
        toneB = velmora::test::makeTone(dir.path(), "b.flac", 48000, 16, 2, 1.0, 660);
        QVERIFY(!toneA.isEmpty() && !toneB.isEmpty());
        samplesA = left16as32(velmora::test::decodeRaw(toneA, "s16le"));
        samplesB = left16as32(velmora::test::decodeRaw(toneB, "s16le"));
    }
    // Runs before each test and each data row, so rates saved by one test cannot affect the next.
    void init() { velmora::Settings().clear(); }

    void mapTime_data()
    {
        QTest::addColumn<QVariantList>("warp");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("mapped");
        QTest::addColumn<double>("speed");
        // 1000 plus the lag of 100 plus 0.01 × 1000 gives 1110, and the speed is 1 + 0.01.
        QTest::newRow("no warp: lag and slope") << QVariantList() << 1000.0 << 100.0 + 1000 + 10 << 1.01;
        QTest::newRow("inside a segment") << QVariantList{QVariantList{0, 0}, QVariantList{1000, 2000}} << 500.0 << 1000.0
                                          << 2.0;
        // The segment's slope is carried back past its first point: 200 - 100 × 1 = 100.
        QTest::newRow("before the first point") << QVariantList{QVariantList{100, 200}, QVariantList{200, 300}} << 0.0
                                                << 100.0 << 1.0;
        // The last slope, 50 / 100, is carried on: 50 + 100 × 0.5 = 100.
        QTest::newRow("after the last point") << QVariantList{QVariantList{0, 0}, QVariantList{100, 50}} << 200.0 << 100.0
                                              << 0.5;
        // The slope here is 100. Only the speed is held to 4; the mapped position still follows
        // the full slope, 5 × 100 = 500.
        QTest::newRow("speed clamped") << QVariantList{QVariantList{0, 0}, QVariantList{10, 1000}} << 5.0 << 500.0 << 4.0;
    }
    void mapTime()
    {
        QFETCH(QVariantList, warp);
        QFETCH(double, x);
        QFETCH(double, mapped);
        QFETCH(double, speed);
        // Lag and slope are set for every row, so the rows with warp points also show that the
        // points replace them: adding the lag would put each result 100 too high.
        AudioEngine::CompareSource s;
        s.lag = 100;
        s.slope = 0.01;
        for (const QVariant &p : warp)
            s.warp.append({p.toList()[0].toDouble(), p.toList()[1].toDouble()});
        QCOMPARE(s.mapTime(x), mapped);
        QCOMPARE(s.speedAt(x), speed);
    }

    void selectedVersionPlaysInStep_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("heard"); // 0 A, 1 B
        QTest::newRow("first") << 0 << 0;
        QTest::newRow("second") << 1 << 1;
        QTest::newRow("beyond the last hears the last") << 5 << 1;
        QTest::newRow("negative hears the first") << -1 << 0;
    }
    void selectedVersionPlaysInStep()
    {
        QFETCH(int, selected);
        QFETCH(int, heard);
        Rig rig;
        QSignalSpy finished(rig.engine.get(), &AudioEngine::compareFinished);
        rig.engine->playCompareSpec(prepared({version(toneA), version(toneB)}), 0, 0, selected);
        QVERIFY(waitCompareEnd(*rig.engine));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(rig.engine->getFormatInfo(), "Comparing 2 versions · 48 kHz · levels as recorded · " + hwDevice);
        QCOMPARE(rig.engine->getFmtPath(), QStringLiteral("Comparison"));
        // The sources are 16-bit, yet the output is asked for 24 valid bits.
        QCOMPARE(rig.sink->opens().first().asked.validBits, 24);
        const auto got = left32(rig.sink->allBytes());
        const auto &want = heard ? samplesB : samplesA;
        QVERIFY(got.size() >= want.size());
        // After the 10 ms fade-in the selected version plays sample for sample.
        for (size_t i = 480; i < want.size(); ++i) {
            // The subtraction is done in double because two 32-bit samples of opposite sign can
            // differ by more than a qint32 holds. The tolerance is one step at 32-bit scale, far
            // below one 16-bit step of 65536.
            if (std::abs(double(got[i]) - double(want[i])) > 1.0)
                QFAIL(qPrintable(QString("sample %1: %2 instead of %3").arg(i).arg(got[i]).arg(want[i])));
        }
        QCOMPARE(got[0], 0); // the fade-in begins from silence
    }

    void lateVersionStartsWithSilence()
    {
        Rig rig;
        // A lag of -4800 frames maps the start 100 ms before this version's beginning.
        rig.engine->playCompareSpec(prepared({version(toneA, -4800)}), 0, 0, 0);
        QVERIFY(waitCompareEnd(*rig.engine));
        const auto got = left32(rig.sink->allBytes());
        QVERIFY(got.size() > 4800 + 1000);
        for (size_t i = 0; i < 4800; ++i)
            QCOMPARE(got[i], 0);
        // The version's first sample must already be at full level: the 480-frame fade-in has run
        // out within the 4800 frames of silence.
        for (size_t i = 4800; i < 4800 + 1000; ++i)
            QVERIFY(std::abs(double(got[i]) - double(samplesA[i - 4800])) <= 1.0);
    }

    void gainsWordTheLevel()
    {
        Rig rig;
        rig.engine->playCompareSpec(prepared({version(toneA), version(toneB)}, 48000, {0.04, -3.0}), 0, 0, 0);
        QVERIFY(waitCompareEnd(*rig.engine));
        QVERIFY(rig.engine->getFormatInfo().contains("levels matched"));
    }

    void nothingToCompare_data()
    {
        QTest::addColumn<int>("versions");
        QTest::addColumn<int>("rate");
        QTest::newRow("no versions") << 0 << 48000;
        // One version is enough to play, as stopBeforeTheRequestIsTaken relies on, so this row
        // fails for its rate alone.
        QTest::newRow("rate 7999") << 1 << 7999;
    }
    void nothingToCompare()
    {
        QFETCH(int, versions);
        QFETCH(int, rate);
        Rig rig;
        QSignalSpy lost(rig.engine.get(), &AudioEngine::outputLost);
        QVariantList list;
        for (int i = 0; i < versions; ++i)
            list.append(version(toneA));
        rig.engine->playCompareSpec(prepared(list, rate), 0, 0, 0);
        QTRY_COMPARE(lost.size(), 1);
        QCOMPARE(rig.engine->getFormatInfo(), QStringLiteral("Nothing to compare."));
    }

    // An output that will not open: its rate is named, unless there is nowhere to play at all.
    void outputThatWillNotOpen_data()
    {
        QTest::addColumn<bool>("nowhere");
        QTest::addColumn<QString>("said");
        QTest::newRow("the card refuses the rate") << false
                                                   << "The output would not open at 48 kHz for the comparison.";
        QTest::newRow("no sound output at all")
            << true << "No sound output found. Connect speakers, headphones or a USB DAC, then press Play.";
    }
    void outputThatWillNotOpen()
    {
        QFETCH(bool, nowhere);
        QFETCH(QString, said);
        RecordingSink::Script script;
        script.nowhere = nowhere;
        // Every open fails in both rows; only the nowhere flag and the device name differ, and
        // they decide which message is shown.
        script.open = [](const QString &, const velmora::OutputFormat &, bool, velmora::OutputFormat &) {
            return velmora::OpenResult::Failed;
        };
        velmora::test::EngineRig rig(script, nowhere ? QStringLiteral("default") : hwDevice);
        QSignalSpy lost(rig.engine.get(), &AudioEngine::outputLost);
        rig.engine->playCompareSpec(prepared({version(toneA), version(toneB)}), 0, 0, 0);
        QTRY_COMPARE(lost.size(), 1);
        QCOMPARE(rig.engine->getFormatInfo(), said);
        QVERIFY(!rig.engine->comparing());
    }

    void unreadableVersionFails()
    {
        // 2000 bytes of 'x' are no FLAC stream. The inner block closes the file, so its bytes are
        // written out before the engine tries to read it.
        const QString broken = dir.filePath("broken.flac");
        {
            QFile f(broken);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(2000, 'x'));
        }
        Rig rig;
        QSignalSpy lost(rig.engine.get(), &AudioEngine::outputLost);
        // Version A is selected and readable, yet the comparison must still fail: an unselected
        // version that cannot be read ends it too. The letter in the message comes from the place
        // in the list.
        rig.engine->playCompareSpec(prepared({version(toneA), version(broken)}), 0, 0, 0);
        QVERIFY(waitCompareEnd(*rig.engine));
        QCOMPARE(lost.size(), 1);
        QVERIFY2(rig.engine->getFormatInfo().startsWith("Version B could not be read: "),
                 qPrintable(rig.engine->getFormatInfo()));
        QVERIFY(!rig.engine->comparing());
    }

    void stopGivesCompareStopped()
    {
        const QString longA = velmora::test::makeTone(dir.path(), "longa.flac", 48000, 16, 2, 4.0);
        Rig rig(true);
        QSignalSpy stopped(rig.engine.get(), &AudioEngine::compareStopped);
        rig.engine->playCompareSpec(prepared({version(longA), version(longA)}), 0, 0, 0);
        QTRY_VERIFY(rig.engine->comparing());
        // A new comparison replaces it without compareStopped.
        rig.engine->playCompareSpec(prepared({version(longA), version(longA)}), 0, 1000, 1);
        // The second open shows that the new comparison has taken over. The pause after it gives a
        // stray compareStopped time to arrive before the count is checked.
        QTRY_VERIFY(rig.sink->opens().size() == 2);
        QTest::qWait(300);
        QCOMPARE(stopped.size(), 0);
        QVERIFY(rig.engine->comparingOrPending());
        rig.engine->stop();
        QTRY_COMPARE(stopped.size(), 1);
        QTRY_VERIFY(!rig.engine->comparing());
    }

    void seekRestartsTheVersionsWithoutReopening()
    {
        const QString longA = velmora::test::makeTone(dir.path(), "longb.flac", 48000, 16, 2, 3.0);
        const auto all = left16as32(velmora::test::decodeRaw(longA, "s16le"));
        Rig rig(true);
        rig.engine->playCompareSpec(prepared({version(longA), version(longA)}), 0, 0, 0);
        // Waits until more than 100 ms has been written, so the seek has something to drop.
        QTRY_VERIFY(rig.sink->framesWritten() > 4800);
        rig.engine->seek(2000);
        QTRY_VERIFY(rig.sink->events().contains("drop"));
        QVERIFY(waitCompareEnd(*rig.engine));
        QCOMPARE(rig.sink->opens().size(), 1);
        // What follows the drop is the music from 2 s on, after a fresh fade-in.
        const auto got = left32(rig.sink->allBytes());
        // 96000 frames are 2 s at 48 kHz, so a 3 s tone leaves a tail of about 48000 frames.
        const size_t tail = all.size() - 96000;
        QVERIFY(got.size() > tail);
        // The sink also holds what was written before the drop, an amount that varies from run to
        // run, so the tail is found by counting back from the end.
        const size_t from = got.size() - tail;
        for (size_t i = 480; i < tail; i += 97)
            QVERIFY(std::abs(double(got[from + i]) - double(all[96000 + i])) <= 1.0);
    }

    // Stop follows the request with no wait between them, and must still be answered by exactly
    // one compareStopped.
    void stopBeforeTheRequestIsTaken()
    {
        Rig rig;
        QSignalSpy stopped(rig.engine.get(), &AudioEngine::compareStopped);
        rig.engine->pause(); // nothing plays: no effect
        rig.engine->playCompareSpec(prepared({version(toneA)}), 0, 0, 0);
        rig.engine->stop();
        QTRY_COMPARE(stopped.size(), 1);
    }

    void compareRatesFromLearnedCaps()
    {
        velmora::Settings().setValue("audio/caps_" + AudioEngine::deviceKeyPart(hwDevice),
                                     "v2;shared=0;ch=2;c2=p16:44100,32000/p32:96000,44100/dsd:");
        Rig rig;
        // The 16-bit and 32-bit rates are merged, highest first, with 44100 listed once although
        // both have it.
        QCOMPARE(rig.engine->compareRates(), QVariantList({96000, 44100, 32000}));
        // Nothing was saved for this device, so no rates are offered.
        rig.engine->setDevice("default");
        QVERIFY(rig.engine->compareRates().isEmpty());
    }
};

VELMORA_TEST_MAIN(TestComparePlayback)
#include "tst_compareplayback.moc"
