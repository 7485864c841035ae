// DSF and DFF files through the engine: native DSD words, DoP samples with their markers, the
// conversion to PCM, the DoP question, gapless DSD files and refused files.
#include "audio/audioengine.h"

#include "alsafixture.h"
#include "common/settings.h"
#include "dsdfixture.h"
#include "enginerig.h"
#include "enginewait.h"
#include "testmain.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

using velmora::OpenResult;
using velmora::OutputFormat;
using velmora::test::LogCapture;
using velmora::test::RecordingSink;
using velmora::test::waitForEnd;

namespace {

const QString hwDevice = QStringLiteral("hw:CARD=Dac,DEV=0");

QByteArray be32(uint32_t v)
{
    QByteArray b;
    for (int i = 3; i >= 0; --i)
        b.append(char((v >> (8 * i)) & 0xFF));
    return b;
}

// A stereo DFF file of `bytesPerChannel` DSD bytes per channel, interleaved by byte as DFF keeps
// them; returns the interleaved stream too.
QString makeDff(const QString &path, int rate, int bytesPerChannel, QByteArray *stream)
{
    QByteArray sound;
    for (int i = 0; i < bytesPerChannel; ++i) {
        sound.append(char((i * 7 + 1) & 0xFF));  // left
        sound.append(char((i * 13 + 5) & 0xFF)); // right
    }
    if (stream)
        *stream = sound;
    using namespace velmora::test;
    const QByteArray file = dffForm(dffChunk("FVER", be32(0x01050000))
                                    + dffProp(dffFs(uint32_t(rate)) + dffChnl(2) + dffCmpr("DSD "))
                                    + dffChunk("DSD ", sound));
    return writeFile(path, file) ? path : QString();
}

struct Rig : velmora::test::EngineRig
{
    explicit Rig(RecordingSink::Script script) : EngineRig(std::move(script), hwDevice) {}
};

// Native DSD opens refused, DoP taken, or both taken.
RecordingSink::Script script(bool nativeOk, bool dopOk = true)
{
    RecordingSink::Script s;
    s.devices.append({hwDevice, QStringLiteral("Test DAC"), QStringLiteral("primary"), QString(), QString()});
    s.open = [nativeOk, dopOk](const QString &, const OutputFormat &asked, bool, OutputFormat &) {
        if (asked.kind == 1)
            return nativeOk ? OpenResult::BitPerfect : OpenResult::Failed;
        if (asked.dop)
            return dopOk ? OpenResult::BitPerfect : OpenResult::Failed;
        return OpenResult::BitPerfect;
    };
    return s;
}

} // namespace

class TestDsdPlayback : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString dsd64, dsd64b, dsd128;
    QByteArray stream64, stream64b;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // 0.5 s and 0.25 s of DSD64, and a DSD128 file.
        dsd64 = makeDff(dir.filePath("a.dff"), 2822400, 176400, &stream64);
        dsd64b = makeDff(dir.filePath("b.dff"), 2822400, 88200, &stream64b);
        dsd128 = makeDff(dir.filePath("c.dff"), 5644800, 88200, nullptr);
        QVERIFY(!dsd64.isEmpty() && !dsd64b.isEmpty() && !dsd128.isEmpty());
    }

    void init()
    {
        // Each case starts with every output in mode "auto" and no DoP rate heard.
        velmora::Settings().clear();
    }

    void nativeDsdWords()
    {
        Rig rig(script(true));
        rig.engine->playDsdFile(dsd64);
        QVERIFY(waitForEnd(*rig.engine));
        const auto opens = rig.sink->opens();
        QCOMPARE(opens.size(), 1);
        QCOMPARE(opens[0].asked.kind, 1u);
        QCOMPARE(opens[0].asked.rate, 88200);
        QVERIFY(opens[0].bitPerfectOnly);
        QCOMPARE(rig.engine->getFormatInfo(), "DSD64 · Native DSD · " + hwDevice);
        QCOMPARE(rig.engine->getFmtRate(), QStringLiteral("2.8 MHz"));
        QCOMPARE(rig.engine->getFmtEnc(), QStringLiteral("1-bit DSD"));
        QCOMPARE(rig.engine->getFmtPath(), QStringLiteral("Native DSD"));
        QVERIFY(rig.engine->isBitPerfect());
        // Each channel's word holds its four DSD bytes in time order.
        QByteArray expected;
        for (int f = 0; f + 8 <= stream64.size(); f += 8)
            expected += QByteArray() + stream64[f] + stream64[f + 2] + stream64[f + 4] + stream64[f + 6]
                        + stream64[f + 1] + stream64[f + 3] + stream64[f + 5] + stream64[f + 7];
        QVERIFY(rig.sink->allBytes() == expected);
    }

    void dopSamplesCarryAlternatingMarkers()
    {
        Rig rig(script(false));
        rig.engine->setDsdMode(hwDevice, "dop");
        rig.engine->playDsdFile(dsd64);
        QVERIFY(waitForEnd(*rig.engine));
        const auto opens = rig.sink->opens();
        QCOMPARE(opens.size(), 1); // mode "dop" never tries native DSD
        QVERIFY(opens[0].asked.dop);
        QCOMPARE(opens[0].asked.rate, 176400);
        QCOMPARE(opens[0].asked.validBits, 24);
        QCOMPARE(rig.engine->getFmtPath(), QStringLiteral("DoP"));
        QVERIFY(rig.engine->dopFirstTime());
        const QByteArray got = rig.sink->allBytes();
        QCOMPARE(got.size(), stream64.size() * 2);
        for (int f = 0; f < 4; ++f) {
            const uchar marker = f % 2 ? 0xFA : 0x05;
            for (int c = 0; c < 2; ++c) {
                const char *s = got.constData() + (f * 2 + c) * 4; // little-endian 32-bit sample
                QCOMPARE(uchar(s[3]), marker);
                QCOMPARE(s[2], stream64[f * 4 + c]);
                QCOMPARE(s[1], stream64[f * 4 + 2 + c]);
                QCOMPARE(s[0], '\0');
            }
        }
        // The second DoP play at this rate on this output is no longer a first.
        rig.engine->playDsdFile(dsd64b);
        QVERIFY(waitForEnd(*rig.engine));
        QVERIFY(!rig.engine->dopFirstTime());
    }

    // A stream whose end does not fill the output's last word: that word is made up with DSD
    // silence (0x69) and played; none of the music is dropped.
    void lastWordMadeUpWithSilence_data()
    {
        QTest::addColumn<bool>("dop");
        QTest::addColumn<int>("bytesPerChannel");
        for (int extra : {1, 2, 3})
            QTest::addRow("native, %d byte(s) per channel past the last word", extra) << false << 8192 + extra;
        QTest::newRow("DoP, 1 byte per channel past the last sample") << true << 8193;
    }
    void lastWordMadeUpWithSilence()
    {
        QFETCH(bool, dop);
        QFETCH(int, bytesPerChannel);
        QByteArray stream;
        const QString path = makeDff(dir.filePath(QStringLiteral("odd-%1.dff").arg(bytesPerChannel)), 2822400,
                                     bytesPerChannel, &stream);
        QVERIFY(!path.isEmpty());
        Rig rig(script(!dop));
        if (dop)
            rig.engine->setDsdMode(hwDevice, "dop");
        rig.engine->playDsdFile(path);
        QVERIFY(waitForEnd(*rig.engine));
        QCOMPARE(rig.engine->getFmtPath(), dop ? QStringLiteral("DoP") : QStringLiteral("Native DSD"));
        const int perWord = dop ? 2 : 4; // DSD bytes of one channel in one output word
        const int words = (bytesPerChannel + perWord - 1) / perWord;
        // The stream as played: interleaved bytes, its end made up with silence to whole words.
        const QByteArray padded = stream + QByteArray(2 * (words * perWord - bytesPerChannel), '\x69');
        const QByteArray got = rig.sink->allBytes();
        QCOMPARE(got.size(), qsizetype(words) * 2 * 4);
        const int last = words - 1;
        for (int c = 0; c < 2; ++c) {
            const char *w = got.constData() + (last * 2 + c) * 4;
            for (int j = 0; j < perWord; ++j) {
                const char want = padded[(last * perWord + j) * 2 + c];
                // Native words are big-endian DSD bytes; DoP samples little-endian, marker on top.
                QCOMPARE(dop ? w[2 - j] : w[j], want);
            }
        }
    }

    void conversionToPcm_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("nativeOk");
        QTest::newRow("mode pcm on an output that takes native DSD") << "pcm" << true;
        QTest::newRow("mode native refused: no DoP tried") << "native" << false;
    }
    void conversionToPcm()
    {
        QFETCH(QString, mode);
        QFETCH(bool, nativeOk);
        Rig rig(script(nativeOk));
        rig.engine->setDsdMode(hwDevice, mode);
        rig.engine->playDsdFile(dsd64);
        QVERIFY(waitForEnd(*rig.engine));
        for (const auto &o : rig.sink->opens())
            QVERIFY(!o.asked.dop);
        const auto last = rig.sink->opens().last();
        QCOMPARE(last.asked.kind, 0u);
        QCOMPARE(rig.engine->getFmtPath(), QStringLiteral("DSD→PCM"));
        QCOMPARE(rig.engine->getFmtCodec(), QStringLiteral("DSD64"));
        QCOMPARE(rig.engine->getStatusLevel(), 2);
        QVERIFY(rig.sink->framesWritten() > 0);
    }

    void dopQuestionAndNo()
    {
        RecordingSink::Script paced = script(false);
        paced.realTime = true;
        Rig rig(paced);
        QSignalSpy question(rig.engine.get(), &AudioEngine::dopQuestionChanged);
        QSignalSpy wantsPcm(rig.engine.get(), &AudioEngine::dopWantsPcm);
        QSignalSpy modeChanged(rig.engine.get(), &AudioEngine::dsdModeChanged);
        // Long enough to be still playing when the answer comes.
        const QString longDsd = makeDff(dir.filePath("long.dff"), 2822400, 352800 * 4, nullptr);
        rig.engine->playDsdFile(longDsd);
        QTRY_COMPARE(rig.engine->getDopQuestion(), QStringLiteral("Test DAC"));
        QTRY_COMPARE(rig.engine->getFmtPath(), QStringLiteral("DoP"));
        rig.engine->answerDop(2); // not an answer
        QCOMPARE(rig.engine->getDopQuestion(), QStringLiteral("Test DAC"));
        rig.engine->answerDop(0);
        QVERIFY(rig.engine->getDopQuestion().isEmpty());
        QCOMPARE(rig.engine->dsdMode(hwDevice), QStringLiteral("pcm"));
        QCOMPARE(modeChanged.size(), 1);
        QCOMPARE(wantsPcm.size(), 1); // the window replays the track as PCM
        QCOMPARE(wantsPcm[0][0].toString(), hwDevice);
        rig.engine->stop();
    }

    // Nobody answers the question. While the music still plays as DoP the output goes over to PCM
    // for the rest of the run; while paused the question waits for the listener; once the music
    // has moved on nothing is barred and the next DSD play asks again.
    void dopQuestionRunsOut_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("still playing as DoP: PCM for the rest of the run") << "playing";
        QTest::newRow("paused: waits until the music plays again") << "paused";
        QTest::newRow("stopped meanwhile: the music had moved on") << "stopped";
    }
    void dopQuestionRunsOut()
    {
        QFETCH(QString, situation);
        RecordingSink::Script paced = script(false);
        paced.realTime = true;
        Rig rig(paced);
        // Long enough for the question to be pointed at while pausing.
        rig.engine->setDopTimeoutMs(situation == QLatin1String("paused") ? 1000 : 300);
        LogCapture log;
        QSignalSpy wantsPcm(rig.engine.get(), &AudioEngine::dopWantsPcm);
        QSignalSpy question(rig.engine.get(), &AudioEngine::dopQuestionChanged);
        // Eight seconds at the real pace: still playing when the question runs out after the
        // pause, however slowly a busy machine got there.
        const QString longDsd = makeDff(dir.filePath("longer.dff"), 2822400, 352800 * 16, nullptr);
        rig.engine->playDsdFile(longDsd);
        QTRY_COMPARE(rig.engine->getDopQuestion(), QStringLiteral("Test DAC"));
        QTRY_COMPARE(rig.engine->getFmtPath(), QStringLiteral("DoP"));
        const QString answerLine = QStringLiteral("[audio] DoP answer for %1 answer=").arg(hwDevice);

        if (situation == QLatin1String("paused")) {
            rig.engine->pause();
            QTest::qWait(2500); // the timeout came and went more than once
            QCOMPARE(rig.engine->getDopQuestion(), QStringLiteral("Test DAC"));
            QVERIFY(log.matching(answerLine).isEmpty());
            rig.engine->resume();
        } else if (situation == QLatin1String("stopped")) {
            rig.engine->stop();
        }
        QTRY_VERIFY_WITH_TIMEOUT(rig.engine->getDopQuestion().isEmpty(), 10000);
        QCOMPARE(question.size(), 2); // put, then withdrawn
        QCOMPARE(rig.engine->dsdMode(hwDevice), QStringLiteral("auto")); // no answer stores no mode
        const bool movedOn = situation == QLatin1String("stopped");
        QCOMPARE(log.matching(answerLine),
                 QStringList{answerLine + (movedOn ? QStringLiteral("none (the music had moved on)") : QStringLiteral("none"))});
        QCOMPARE(wantsPcm.size(), movedOn ? 0 : 1);
        rig.engine->stop();

        // The next DSD play on this output: barred from DoP after a timeout during DoP, asked
        // again otherwise.
        const QString asked = QStringLiteral("[audio] DoP question for %1 at").arg(hwDevice);
        QCOMPARE(log.matching(asked).size(), 1);
        const int opensBefore = int(rig.sink->opens().size());
        rig.engine->playDsdFile(dsd64b);
        QVERIFY(waitForEnd(*rig.engine));
        bool dopOpened = false;
        for (const auto &o : rig.sink->opens().mid(opensBefore))
            dopOpened = dopOpened || o.asked.dop;
        QCOMPARE(dopOpened, movedOn);
        QCOMPARE(rig.engine->getFmtPath(), movedOn ? QStringLiteral("DoP") : QStringLiteral("DSD→PCM"));
        QCOMPARE(log.matching(asked).size(), movedOn ? 2 : 1);
    }

    // A DSD play started from the phone puts no question to an empty room: it converts to PCM and
    // the phone is told once per output and run. Local input lets the question come back.
    void dopQuestionWaitsForTheDesktop()
    {
        Rig rig(script(false));
        LogCapture log;
        QSignalSpy waits(rig.engine.get(), &AudioEngine::dopWaitsForDesktop);
        QSignalSpy question(rig.engine.get(), &AudioEngine::dopQuestionChanged);
        rig.engine->setStartedFromRemote(true);
        for (int play = 0; play < 2; ++play) {
            rig.engine->playDsdFile(play == 0 ? dsd64 : dsd64b);
            QVERIFY(waitForEnd(*rig.engine));
            QCOMPARE(rig.engine->getFmtPath(), QStringLiteral("DSD→PCM"));
        }
        for (const auto &o : rig.sink->opens())
            QVERIFY(!o.asked.dop);
        QTRY_COMPARE(waits.size(), 1);
        QCOMPARE(waits[0][0].toString(), QStringLiteral("Test DAC"));
        QCOMPARE(question.size(), 0);
        QVERIFY(rig.engine->getDopQuestion().isEmpty());
        QCOMPARE(log.matching(QStringLiteral("waits: started from a remote, PCM for now")).size(), 2);

        rig.engine->setStartedFromRemote(false); // the listener touched the window
        rig.engine->playDsdFile(dsd64b);
        QVERIFY(waitForEnd(*rig.engine));
        QCOMPARE(rig.engine->getFmtPath(), QStringLiteral("DoP"));
        QCOMPARE(rig.engine->getDopQuestion(), QStringLiteral("Test DAC"));
        QCOMPARE(waits.size(), 1);
    }

    void gaplessDsdFiles_data()
    {
        QTest::addColumn<QString>("next");
        QTest::addColumn<bool>("joins");
        QTest::newRow("DSD64 after DSD64 continues") << "b.dff" << true;
        QTest::newRow("DSD128 after DSD64 does not") << "c.dff" << false;
    }
    void gaplessDsdFiles()
    {
        QFETCH(QString, next);
        QFETCH(bool, joins);
        Rig rig(script(true));
        QSignalSpy advanced(rig.engine.get(), &AudioEngine::segmentAdvanced);
        QSignalSpy finished(rig.engine.get(), &AudioEngine::trackFinished);
        rig.engine->playDsdFile(dsd64);
        rig.engine->queueNextDsdFile(dir.filePath(next));
        QVERIFY(waitForEnd(*rig.engine));
        QCOMPARE(advanced.size(), joins ? 1 : 0);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(rig.sink->streams().size(), 1);
        const qint64 bytes = rig.sink->allBytes().size();
        QCOMPARE(bytes, qint64(stream64.size() + (joins ? stream64b.size() : 0)));
    }

    void refusedFileFailsWithItsReason_data()
    {
        using namespace velmora::test;
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("info");
        QTest::newRow("a DFF form with nothing in it")
            << "broken.dff" << (QByteArray("FRM8") + QByteArray(12, '\0')) << "auto"
            << "Can't play this DSD file: the file is too short to be a DSD file.";
        // A rate that no DSD output or conversion takes is the file's fault, not the output's.
        const QByteArray absurd = dsfHeader() + dsfFmt(2, 0xFFFFFFFFu, 1, 4096 * 8, 4096)
                                  + dsfChunk("data", QByteArray(2 * 4096, char(0x69)));
        for (const char *mode : {"auto", "pcm"})
            QTest::newRow(qPrintable(QStringLiteral("DSF at 4294967295 Hz, mode %1").arg(mode)))
                << "absurd.dsf" << absurd << mode
                << "Can't play this DSD file: the sample rate 4294967295 Hz is not a DSD rate.";
    }
    void refusedFileFailsWithItsReason()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, mode);
        QFETCH(QString, info);
        const QString path = dir.filePath(name);
        QVERIFY(velmora::test::writeFile(path, bytes));
        Rig rig(script(true));
        rig.engine->setDsdMode(hwDevice, mode);
        QSignalSpy failed(rig.engine.get(), &AudioEngine::trackFailed);
        QSignalSpy lost(rig.engine.get(), &AudioEngine::outputLost);
        rig.engine->playDsdFile(path);
        QVERIFY(waitForEnd(*rig.engine));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(lost.size(), 0);
        QCOMPARE(rig.engine->getFormatInfo(), info);
        QVERIFY(rig.sink->opens().isEmpty());
    }
};

VELMORA_TEST_MAIN(TestDsdPlayback)
#include "tst_dsdplayback.moc"
