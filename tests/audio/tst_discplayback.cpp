// Disc images through the engine and the real ALSA output, on test cards that play in real time
// and keep every byte they are given: a CD image's track cut to the sample, SACD as native DSD and
// as DoP, a Blu-ray LPCM track of two clips, a DVD-Audio LPCM track cut to the sample, six channels
// of DVD-Audio MLP, and a gapless hand-over between two tracks of each.
#include "audio/audioengine.h"
#include "audio/discs/cdimage.h"
#include "audio/dsdpack.h"
#include "library/scan/discalbums.h"

#include "alsafixture.h"
#include "audiofixtures.h"
#include "common/settings.h"
#include "blurayfixture.h"
#include "discfixture.h"
#include "dvdfixture.h"
#include "enginewait.h"
#include "sacdfixture.h"
#include "testmain.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

#include <csignal>

using velmora::test::startsWithThenSilence;
using velmora::test::useDevice;
using velmora::test::waitForEnd;

namespace {

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A sample of a DVD-Audio title that tells frames and channels apart.
quint32 dvdSample(qint64 frame, int channel)
{
    return quint32((frame * 2654435761u + quint32(channel) * 40503u) & 0xFFFFFF);
}

// s24le frames as an output of 24 valid bits in 32 holds them.
QByteArray inS32(const QByteArray &s24)
{
    QByteArray out;
    out.reserve(s24.size() / 3 * 4);
    for (qsizetype i = 0; i + 3 <= s24.size(); i += 3)
        out += QByteArray(1, '\0') + s24.mid(i, 3);
    return out;
}

constexpr int kCdRate = 44100 * 4; // bytes per second of CD audio
constexpr int kBdRate = 48000 * 4;

} // namespace

class TestDiscPlayback : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    velmora::test::AlsaFixture alsa;
    QString cdImage;
    QByteArray cdSound;
    QString pregapImage;
    QByteArray pregapSound;
    QString longDvdImage; // a track that does not end on a whole millisecond
    QString sacdImage;
    QList<QByteArray> sacdFrames;
    QString bdFolder;
    QByteArray clip1, clip2;
    QString dvdImage, lockedDvd;
    QString mlpImage;
    QByteArray mlpSound; // the MLP stream as FFmpeg's decoder gives it, s32le in six channels

    QByteArray card(int n) const { return alsa.readFile(QStringLiteral("velmora_card%1_dev0.raw").arg(n)); }
    int opens(int n) const { return alsa.openCount(QStringLiteral("velmora_card%1_dev0").arg(n)); }

    QByteArray sacdBytes(int from, int count) const
    {
        QByteArray out;
        for (int f = from; f < from + count; ++f)
            out += sacdFrames[f];
        return out;
    }

    void initDvd()
    {
        // A DVD-Audio image of one 24/96 LPCM title: tracks of 2.4 s and 2.1 s (the reader leaves
        // out trailing tracks and ways of two seconds or less), and the same image locked by a key block.
        dvdImage = dir.filePath(QStringLiteral("dvda.iso"));
        QVERIFY(velmora::test::writeLpcmDvdAudio(dvdImage, {230400, 201600}, dvdSample));
        // A first track of 211,248 frames: 2200.5 ms, so its stored length is 2200 ms.
        longDvdImage = dir.filePath(QStringLiteral("dvda-odd.iso"));
        QVERIFY(velmora::test::writeLpcmDvdAudio(longDvdImage, {211248, 201600}, dvdSample));
        // Scrambled packs and the key block beside them: a disc ripped without its key.
        lockedDvd = dir.filePath(QStringLiteral("locked.iso"));
        velmora::test::DvdImageSpec locked;
        locked.audioTs = {{"ATS_01_0.IFO", velmora::test::atsIfo({{{0, 19, 36000}, {20, 39, 27000}}})},
                          {"ATS_01_1.AOB", QByteArray(40 * 2048, '\x5A')},
                          {"DVDAUDIO.MKB", QByteArray(2048, '\x5A')}};
        QVERIFY(velmora::test::writeDvdImage(lockedDvd, locked));
        // Six channels of 48 kHz MLP: tracks of 2.4 s and 2.1 s, the second on a major sync.
        const QString mlp = dir.filePath(QStringLiteral("six.mlp"));
        QString why;
        QVERIFY2(velmora::test::makeMlp(mlp, 6, 48000, 4.5, &why), qPrintable(why));
        mlpSound = velmora::test::decodeRaw(mlp, QStringLiteral("s32le"));
        QCOMPARE(mlpSound.size(), 6 * 4 * 48000 * 9 / 2);
        QFile stream(mlp);
        QVERIFY(stream.open(QIODevice::ReadOnly));
        mlpImage = dir.filePath(QStringLiteral("surround.iso"));
        QVERIFY(velmora::test::writeMlpDvdAudio(mlpImage, velmora::test::mlpAccessUnits(stream.readAll()), {2880, 2520}));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        std::signal(SIGPIPE, SIG_IGN);
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmora-test-bus");
        // Cards that keep real time: 0 for PCM at any rate, 1 native DSD only, 2 DoP only (24 bits
        // in 32 at 176.4 kHz); 3 for the long Blu-ray clips, four times faster than real time.
        QVERIFY(alsa.isValid());
        alsa.defineCard(QStringLiteral("velmora_card0_dev0"), QStringLiteral("clock_ppm 0 formats \"S16_LE,S32_LE\""));
        alsa.defineCard(QStringLiteral("velmora_card1_dev0"), QStringLiteral("clock_ppm 0 formats \"DSD_U32_BE\""));
        alsa.defineCard(QStringLiteral("velmora_card2_dev0"),
                        QStringLiteral("clock_ppm 0 formats \"S32_LE\" rates \"176400\""));
        alsa.defineCard(QStringLiteral("velmora_card3_dev0"), QStringLiteral("speed 4 formats \"S16_LE,S32_LE\""));
        QVERIFY(alsa.install());

        // A CD image of two 2-second tracks, with its cue sheet.
        cdSound = velmora::test::soundPattern(4 * kCdRate, 1);
        cdImage = dir.filePath(QStringLiteral("disc.bin"));
        QVERIFY(writeBytes(cdImage, cdSound));
        QVERIFY(writeBytes(dir.filePath(QStringLiteral("disc.cue")),
                           "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                           "  TRACK 02 AUDIO\n    INDEX 01 00:02:00\n"));
        // 300 sectors: a pregap of 40 (hidden sound of its own), track 1 from sector 40 and
        // track 2 from sector 172. No boundary falls on a whole millisecond.
        pregapSound = velmora::test::soundPattern(300 * cdimage::kSectorBytes, 7);
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("pregap"))));
        pregapImage = dir.filePath(QStringLiteral("pregap/disc.bin"));
        QVERIFY(writeBytes(pregapImage, pregapSound));
        QVERIFY(writeBytes(dir.filePath(QStringLiteral("pregap/disc.cue")),
                           "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:00:40\n"
                           "  TRACK 02 AUDIO\n    INDEX 01 00:02:22\n"));

        // A SACD image: two-channel plain DSD64, tracks of 30 and 24 frames (0.4 s and 0.32 s).
        velmora::test::SacdDiscArea two;
        two.frames = sacdFrames = velmora::test::sacdPatternFrames(2, 54);
        two.trackFrames = {30, 24};
        sacdImage = dir.filePath(QStringLiteral("sacd.iso"));
        QVERIFY(velmora::test::writeSacdDisc(sacdImage, two));
        // The same disc damaged: cut before its audio (from sector 1000 on), 40 bytes of its track
        // list flipped, and its audio sectors blank though the tables hold.
        for (const char *name : {"sacd-cut.iso", "sacd-flipped.iso", "sacd-blank.iso"})
            QVERIFY(QFile::copy(sacdImage, dir.filePath(QLatin1String(name))));
        QVERIFY(QFile::resize(dir.filePath(QStringLiteral("sacd-cut.iso")), qint64(1000) * 2048));
        {
            QFile flipped(dir.filePath(QStringLiteral("sacd-flipped.iso")));
            QVERIFY(flipped.open(QIODevice::ReadWrite) && flipped.seek(qint64(541) * 2048 + 8));
            QByteArray bytes = flipped.peek(40);
            for (char &b : bytes)
                b = char(~b);
            QCOMPARE(flipped.write(bytes), qint64(40));
        }
        {
            QFile blank(dir.filePath(QStringLiteral("sacd-blank.iso")));
            QVERIFY(blank.open(QIODevice::ReadWrite) && blank.seek(qint64(1000) * 2048));
            const qint64 audio = blank.size() - qint64(1000) * 2048;
            QCOMPARE(blank.write(QByteArray(audio, '\0')), audio);
        }

        // A Blu-ray record: clip 00001 (10 s) and clip 00002 (3 s) play first, a long clip after
        // them makes it a record; chapters at 0, 6.5 s and 13 s, so track 2 spans both clips.
        using velmora::test::clpiFile;
        bdFolder = dir.filePath(QStringLiteral("film"));
        const QByteArray lpcm = clpiFile({{{0x1100, 0x80, 0x31, 5}}});
        QVERIFY(velmora::test::writeBlurayFolder(
            bdFolder,
            {{"00001", velmora::test::mplsRecord({{"00001", 0, 10000}, {"00002", 0, 3000}, {"00003", 0, 1800000}},
                                                 {0, 6500, 13000})}},
            {{"00001", lpcm}, {"00002", lpcm}, {"00003", lpcm}}));
        clip1 = velmora::test::soundPattern(10 * kBdRate, 2);
        clip2 = velmora::test::soundPattern(3 * kBdRate, 3);
        QVERIFY(velmora::test::writeLpcmClip(bdFolder + QStringLiteral("/BDMV/STREAM/00001.m2ts"), clip1));
        QVERIFY(velmora::test::writeLpcmClip(bdFolder + QStringLiteral("/BDMV/STREAM/00002.m2ts"), clip2));
        initDvd();
    }

    void init() { velmora::Settings().clear(); }

    // The look's tracks of an image with a pregap, played by the times it stores for them: each
    // starts at its own first sector and ends at its last, though no boundary is a whole
    // millisecond.
    void cdImageTracksPlayTheirSectors_data()
    {
        QTest::addColumn<QList<int>>("tracks"); // played one after the other
        QTest::addColumn<qint64>("from");       // sectors of the image heard
        QTest::addColumn<qint64>("to");
        QTest::newRow("track 1 after the pregap") << QList<int>{0} << qint64(40) << qint64(172);
        QTest::newRow("track 2 to the last frame of the record") << QList<int>{1} << qint64(172) << qint64(300);
        QTest::newRow("track 1 flowing into track 2") << QList<int>{0, 1} << qint64(40) << qint64(300);
    }
    void cdImageTracksPlayTheirSectors()
    {
        QFETCH(QList<int>, tracks);
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        const QVariantList listed = velmora::scan::cdImageRecord(pregapImage, cdimage::trackSpans(pregapImage))
                                        .value(QStringLiteral("tracklist"))
                                        .toList();
        QCOMPARE(listed.size(), 2);
        const auto times = [&](int i, const char *key) { return listed[i].toMap().value(QLatin1String(key)).toLongLong(); };
        AudioEngine engine;
        QVERIFY2(useDevice(engine, QStringLiteral("hw:0,0")), "the engine never learned the card");
        QSignalSpy advanced(&engine, &AudioEngine::segmentAdvanced);
        QSignalSpy finished(&engine, &AudioEngine::trackFinished);
        engine.play(pregapImage, times(tracks[0], "startMs"), times(tracks[0], "endMs"));
        if (tracks.size() > 1)
            engine.queueNext(pregapImage, times(tracks[1], "startMs"), times(tracks[1], "endMs"));
        QVERIFY(waitForEnd(engine));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(advanced.size(), tracks.size() - 1);
        const QByteArray expected = pregapSound.mid(from * cdimage::kSectorBytes, (to - from) * cdimage::kSectorBytes);
        QString why;
        QVERIFY2(startsWithThenSilence(card(0), expected, &why), qPrintable(why));
        QCOMPARE(card(0).size(), expected.size());
    }


    void cdImageTrackIsCutToTheSample()
    {
        AudioEngine engine;
        QVERIFY2(useDevice(engine, QStringLiteral("hw:0,0")), "the engine never learned the card");
        QSignalSpy finished(&engine, &AudioEngine::trackFinished);
        engine.play(cdImage, 2000, 4000);
        QVERIFY(waitForEnd(engine));
        QCOMPARE(finished.size(), 1);
        QVERIFY2(engine.isBitPerfect(), qPrintable(engine.getFormatInfo()));
        QVERIFY(engine.getFormatInfo().contains(QLatin1String("44.1 kHz")));
        QString why;
        QVERIFY2(startsWithThenSilence(card(0), cdSound.mid(2 * kCdRate, 2 * kCdRate), &why), qPrintable(why));
        QCOMPARE(card(0).size(), 2 * kCdRate);
    }

    void cdImageTracksFlowIntoEachOther()
    {
        AudioEngine engine;
        QVERIFY2(useDevice(engine, QStringLiteral("hw:0,0")), "the engine never learned the card");
        QSignalSpy advanced(&engine, &AudioEngine::segmentAdvanced);
        QSignalSpy finished(&engine, &AudioEngine::trackFinished);
        const int before = opens(0);
        engine.play(cdImage, 0, 2000);
        engine.queueNext(cdImage, 2000, 4000);
        QVERIFY(waitForEnd(engine));
        QCOMPARE(advanced.size(), 1);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(opens(0) - before, 1);
        QString why;
        QVERIFY2(startsWithThenSilence(card(0), cdSound, &why), qPrintable(why));
    }

    void sacdNativeAndDop_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("dop");
        QTest::newRow("native DSD") << "hw:1,0" << "native" << false;
        QTest::newRow("DoP") << "hw:2,0" << "dop" << true;
    }
    void sacdNativeAndDop()
    {
        QFETCH(QString, device);
        QFETCH(QString, mode);
        QFETCH(bool, dop);
        const int cardNo = dop ? 2 : 1;
        AudioEngine engine;
        QVERIFY2(useDevice(engine, device), "the engine never learned the card");
        engine.setDsdMode(device, mode);
        QSignalSpy advanced(&engine, &AudioEngine::segmentAdvanced);
        QSignalSpy finished(&engine, &AudioEngine::trackFinished);
        const int before = opens(cardNo);
        engine.playSacd(sacdImage, 0, 0);
        engine.queueNextSacd(sacdImage, 0, 1);
        QVERIFY(waitForEnd(engine));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(advanced.size(), 1);
        QCOMPARE(opens(cardNo) - before, 1);
        QCOMPARE(engine.getFmtPath(), dop ? QStringLiteral("DoP") : QStringLiteral("Native DSD"));
        QCOMPARE(engine.getFormatInfo(), QStringLiteral("DSD64 · %1 · %2").arg(engine.getFmtPath(), device));
        QVERIFY(engine.isBitPerfect());
        QCOMPARE(engine.duration(), 24 * 1000 / 75);

        // Both tracks, packed as the output takes them, one after the other.
        const QByteArray dsd = sacdBytes(0, 54);
        QByteArray expected(dsd.size() * (dop ? 2 : 1), '\0');
        if (dop) {
            uint8_t marker = 0x05;
            velmora::dsdpack::dop(reinterpret_cast<const uint8_t *>(dsd.constData()), int(dsd.size() / 4), 2, marker,
                                  reinterpret_cast<uint32_t *>(expected.data()));
        } else {
            velmora::dsdpack::native(reinterpret_cast<const uint8_t *>(dsd.constData()), int(dsd.size() / 8), 2,
                                     reinterpret_cast<uint8_t *>(expected.data()));
        }
        QString why;
        QVERIFY2(startsWithThenSilence(card(cardNo), expected, &why), qPrintable(why));
        QCOMPARE(card(cardNo).size(), expected.size());
    }

    void sacdRefusals_data()
    {
        QTest::addColumn<QString>("image");
        QTest::addColumn<int>("area");
        QTest::addColumn<int>("track");
        QTest::addColumn<QString>("message");
        QTest::newRow("no multichannel area") << "sacd.iso" << 1 << 0 << "This SACD area/track is unavailable.";
        QTest::newRow("track past the last") << "sacd.iso" << 0 << 2 << "This SACD area/track is unavailable.";
        QTest::newRow("not an SACD image") << "disc.bin" << 0 << 0 << "Not a valid SACD ISO.";
        QTest::newRow("no file") << "gone.iso" << 0 << 0 << "Could not open the SACD ISO.";
        const QString damaged = QStringLiteral("The SACD image \u201c%1\u201d cannot be played: its audio is missing or "
                                               "damaged (the image may be cut short).");
        for (const char *name : {"sacd-cut.iso", "sacd-flipped.iso", "sacd-blank.iso"})
            QTest::newRow(name) << name << 0 << 0 << damaged.arg(QLatin1String(name));
    }
    void sacdRefusals()
    {
        QFETCH(QString, image);
        QFETCH(int, area);
        QFETCH(int, track);
        QFETCH(QString, message);
        AudioEngine engine;
        engine.setDevice(QStringLiteral("hw:1,0"));
        QSignalSpy failed(&engine, &AudioEngine::trackFailed);
        engine.playSacd(dir.filePath(image), area, track);
        QVERIFY(waitForEnd(engine));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(engine.getFormatInfo(), message);
    }

    void sacdAsPcmInModePcm()
    {
        AudioEngine engine;
        QVERIFY2(useDevice(engine, QStringLiteral("hw:0,0")), "the engine never learned the card");
        engine.setDsdMode(QStringLiteral("hw:0,0"), QStringLiteral("pcm"));
        QSignalSpy finished(&engine, &AudioEngine::trackFinished);
        engine.playSacd(sacdImage, 0, 1);
        QVERIFY(waitForEnd(engine));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(engine.getFmtPath(), QStringLiteral("DSD→PCM"));
        QVERIFY2(engine.getFormatInfo().startsWith(QStringLiteral("DSD64 · 352.8 kHz · 32-bit · DSD→PCM · hw:0,0")),
                 qPrintable(engine.getFormatInfo()));
        QVERIFY(!engine.isBitPerfect());
        // 0.32 s at 352.8 kHz, 8 bytes a frame, give or take the converter's edges.
        const qsizetype bytes = card(0).size();
        QVERIFY2(qAbs(bytes - qsizetype(352800 * 8 * 24 / 75)) < 352800 * 8 / 50, qPrintable(QString::number(bytes)));
    }

    void blurayTrackOfTwoClips()
    {
        AudioEngine engine;
        QVERIFY2(useDevice(engine, QStringLiteral("hw:3,0")), "the engine never learned the card");
        QSignalSpy finished(&engine, &AudioEngine::trackFinished);
        engine.playBluray(bdFolder, 0, 2);
        QTRY_COMPARE_WITH_TIMEOUT(engine.duration(), 6500, 5000);
        QVERIFY(waitForEnd(engine));
        QCOMPARE(finished.size(), 1);
        QVERIFY2(engine.isBitPerfect(), qPrintable(engine.getFormatInfo()));
        QString why;
        const QByteArray expected = clip1.mid(qsizetype(6.5 * kBdRate)) + clip2;
        QVERIFY2(startsWithThenSilence(card(3), expected, &why), qPrintable(why));
        QCOMPARE(card(3).size(), expected.size());
    }

    void blurayTracksFlowIntoEachOther()
    {
        AudioEngine engine;
        QVERIFY2(useDevice(engine, QStringLiteral("hw:3,0")), "the engine never learned the card");
        QSignalSpy advanced(&engine, &AudioEngine::segmentAdvanced);
        QSignalSpy finished(&engine, &AudioEngine::trackFinished);
        const int before = opens(3);
        engine.playBluray(bdFolder, 0, 1);
        engine.queueNextBluray(bdFolder, 0, 2);
        QVERIFY(waitForEnd(engine));
        QCOMPARE(advanced.size(), 1);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(opens(3) - before, 1);
        QString why;
        QVERIFY2(startsWithThenSilence(card(3), clip1 + clip2, &why), qPrintable(why));
    }

    void dvdAudioTrackIsCutToTheSample()
    {
        AudioEngine engine;
        QVERIFY2(useDevice(engine, QStringLiteral("hw:0,0")), "the engine never learned the card");
        QSignalSpy finished(&engine, &AudioEngine::trackFinished);
        engine.playDvdAudio(dvdImage, 2);
        QVERIFY(waitForEnd(engine));
        QCOMPARE(finished.size(), 1);
        QVERIFY2(engine.isBitPerfect(), qPrintable(engine.getFormatInfo()));
        QCOMPARE(engine.duration(), 2100);
        const QByteArray expected = inS32(velmora::test::s24leFrames(230400, 432000, dvdSample));
        QString why;
        QVERIFY2(startsWithThenSilence(card(0), expected, &why), qPrintable(why));
        QCOMPARE(card(0).size(), expected.size());
    }

    // A track whose length is no whole millisecond ends at its last sample, alone and when the
    // next one follows inside the stream.
    void dvdAudioTrackEndsAtItsLastSample_data()
    {
        QTest::addColumn<bool>("flowOn");
        QTest::addColumn<qint64>("frames");
        QTest::newRow("track 1 alone") << false << qint64(211248);
        QTest::newRow("track 1 flowing into track 2") << true << qint64(211248 + 201600);
    }
    void dvdAudioTrackEndsAtItsLastSample()
    {
        QFETCH(bool, flowOn);
        QFETCH(qint64, frames);
        AudioEngine engine;
        QVERIFY2(useDevice(engine, QStringLiteral("hw:0,0")), "the engine never learned the card");
        QSignalSpy finished(&engine, &AudioEngine::trackFinished);
        engine.playDvdAudio(longDvdImage, 1);
        if (flowOn)
            engine.queueNextDvdAudio(longDvdImage, 2);
        QVERIFY(waitForEnd(engine));
        QCOMPARE(finished.size(), 1);
        QVERIFY2(engine.isBitPerfect(), qPrintable(engine.getFormatInfo()));
        const QByteArray expected = inS32(velmora::test::s24leFrames(0, frames, dvdSample));
        QString why;
        QVERIFY2(startsWithThenSilence(card(0), expected, &why), qPrintable(why));
        QCOMPARE(card(0).size(), expected.size());
    }

    void dvdAudioTracksFlowIntoEachOther()
    {
        AudioEngine engine;
        QVERIFY2(useDevice(engine, QStringLiteral("hw:0,0")), "the engine never learned the card");
        QSignalSpy advanced(&engine, &AudioEngine::segmentAdvanced);
        QSignalSpy finished(&engine, &AudioEngine::trackFinished);
        const int before = opens(0);
        engine.playDvdAudio(dvdImage, 1);
        engine.queueNextDvdAudio(dvdImage, 2);
        QVERIFY(waitForEnd(engine));
        QCOMPARE(advanced.size(), 1);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(opens(0) - before, 1);
        QCOMPARE(engine.duration(), 2100);
        const QByteArray expected = inS32(velmora::test::s24leFrames(0, 432000, dvdSample));
        QString why;
        QVERIFY2(startsWithThenSilence(card(0), expected, &why), qPrintable(why));
        QCOMPARE(card(0).size(), expected.size());
    }

    void dvdAudioMlpPlaysBitPerfect()
    {
        // The second track alone, then both flowing into each other through one opening.
        const qsizetype split = 6 * 4 * 48000 * 12 / 5;
        QString why;
        {
            AudioEngine engine;
            QVERIFY2(useDevice(engine, QStringLiteral("hw:0,0")), "the engine never learned the card");
            QSignalSpy finished(&engine, &AudioEngine::trackFinished);
            engine.playDvdAudio(mlpImage, 2);
            QVERIFY(waitForEnd(engine));
            QCOMPARE(finished.size(), 1);
            QVERIFY2(engine.isBitPerfect(), qPrintable(engine.getFormatInfo()));
            QVERIFY2(startsWithThenSilence(card(0), mlpSound.mid(split), &why), qPrintable(why));
        }
        AudioEngine engine;
        QVERIFY2(useDevice(engine, QStringLiteral("hw:0,0")), "the engine never learned the card");
        QSignalSpy advanced(&engine, &AudioEngine::segmentAdvanced);
        QSignalSpy finished(&engine, &AudioEngine::trackFinished);
        engine.playDvdAudio(mlpImage, 1);
        engine.queueNextDvdAudio(mlpImage, 2);
        QVERIFY(waitForEnd(engine));
        QCOMPARE(advanced.size(), 1);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(engine.duration(), 2100);
        // The card's file starts anew at each opening (the engine's capability probe for six
        // channels opens it too): the whole stream in it is one opening, without a gap.
        QVERIFY2(startsWithThenSilence(card(0), mlpSound, &why), qPrintable(why));
    }

    void dvdAudioRefusals()
    {
        AudioEngine engine;
        QVERIFY2(useDevice(engine, QStringLiteral("hw:0,0")), "the engine never learned the card");
        QSignalSpy failed(&engine, &AudioEngine::trackFailed);
        const int before = opens(0);
        engine.playDvdAudio(dvdImage, 3);
        QVERIFY(waitForEnd(engine));
        QCOMPARE(engine.getFormatInfo(), QStringLiteral("That track is not on this disc any more."));
        // A disc whose audio is still encrypted plays nothing and says why.
        engine.playDvdAudio(lockedDvd, 1);
        QVERIFY(waitForEnd(engine));
        QCOMPARE(failed.size(), 2);
        QVERIFY2(engine.getFormatInfo().contains(QLatin1String("CPPM")), qPrintable(engine.getFormatInfo()));
        QCOMPARE(opens(0), before);
    }

    void blurayRefusals_data()
    {
        QTest::addColumn<int>("record");
        QTest::addColumn<int>("track");
        QTest::addColumn<QString>("message");
        QTest::newRow("record not on the disc") << 4 << 1 << "that record is not on this disc any more";
        QTest::newRow("track 0") << 0 << 0 << "that track is not on this record any more";
        QTest::newRow("track past the last") << 0 << 4 << "that track is not on this record any more";
    }
    void blurayRefusals()
    {
        QFETCH(int, record);
        QFETCH(int, track);
        QFETCH(QString, message);
        AudioEngine engine;
        QVERIFY2(useDevice(engine, QStringLiteral("hw:0,0")), "the engine never learned the card");
        QSignalSpy failed(&engine, &AudioEngine::trackFailed);
        engine.playBluray(bdFolder, record, track);
        QVERIFY(waitForEnd(engine));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(engine.getFormatInfo(), message);
    }
};

VELMORA_TEST_MAIN(TestDiscPlayback)
#include "tst_discplayback.moc"
