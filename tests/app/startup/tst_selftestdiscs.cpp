// The disc self-test modes on images the test writes: the lines they print, their statuses, and a
// Blu-ray track played through an engine of their own on the system's default output.
#include "app/startup/selftest.h"
#include "library/library.h"

#include "alsafixture.h"
#include "blurayfixture.h"
#include "discfixture.h"
#include "dvdfixture.h"
#include "libraryfixture.h"
#include "sacdfixture.h"
#include "testmain.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

using namespace velmora;
using velmora::test::LogCapture;

namespace {

// Runs a mode of the first group in this process. A switch the group does not know gives -2, which
// differs from the -1 the status starts with. No engine is passed, so the play modes have to make
// their own.
int runMode(const QStringList &arguments, QStringList *lines, Library *library = nullptr)
{
    LogCapture log;
    int status = -1;
    const bool found = selftest::runGroup(selftest::firstGroup(), QStringList{QStringLiteral("velmora")} + arguments,
                                          library, nullptr, &status);
    *lines = log.lines();
    return found ? status : -2;
}

// Replaces a file of the same name. The result is false if the file does not open or takes fewer
// bytes than given; the file is closed on return, so a mode can read it straight away.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The line that contains the text, or an empty text.
QString lineWith(const QStringList &lines, const QString &text)
{
    // The first match wins, so the text has to be specific enough to name one line. An empty
    // result makes a later contains or startsWith check fail by itself.
    for (const QString &l : lines)
        if (l.contains(text))
            return l;
    return QString();
}

} // namespace

// Qt Test runs the slots in the order they are declared, and the tests share one folder: cdImages
// writes good.bin, which dvdAudio and sacd later hand to their modes as a file of the wrong kind.
class TestSelfTestDiscs : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    velmora::test::AlsaFixture alsa;
    // Written once in initTestCase and then only read, by bluray and by the Blu-ray play test.
    QString bdFolder;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmora-test-bus");
        // The play modes use the system's default output: here a card that keeps real time.
        alsa.defineCard(QStringLiteral("default"), QStringLiteral("clock_ppm 0"));
        // The card is installed before any test runs, so an engine a play mode opens later finds
        // it under the name "default".
        QVERIFY(alsa.install());

        // A Blu-ray record whose second track spans two clips.
        bdFolder = dir.filePath(QStringLiteral("film"));
        // One description serves all three clips; the mode reports it as stereo LPCM at 48 kHz.
        const QByteArray lpcm = velmora::test::clpiFile({{{0x1100, 0x80, 0x31, 5}}});
        // Times are in milliseconds. The clips last 10000, 3000 and 1800000, and the tracks start
        // at 0, 6500 and 13000. Track 2 therefore takes the last 3500 of the first clip and all
        // 3000 of the second, and track 3 starts exactly where the third clip does.
        QVERIFY(velmora::test::writeBlurayFolder(
            bdFolder,
            {{"00001", velmora::test::mplsRecord({{"00001", 0, 10000}, {"00002", 0, 3000}, {"00003", 0, 1800000}},
                                                 {0, 6500, 13000})}},
            {{"00001", lpcm}, {"00002", lpcm}, {"00003", lpcm}}));
        // One second is 192000 bytes: 48000 samples, 2 channels, 2 bytes each. The sound is thus
        // as long as the playlist says, 10 seconds here and 3 in the next clip. The play test
        // needs only track 1, which lies in the first 6.5 seconds of this clip.
        QVERIFY(velmora::test::writeLpcmClip(bdFolder + QStringLiteral("/BDMV/STREAM/00001.m2ts"),
                                             velmora::test::soundPattern(10 * 192000, 5)));
        QVERIFY(velmora::test::writeLpcmClip(bdFolder + QStringLiteral("/BDMV/STREAM/00002.m2ts"),
                                             velmora::test::soundPattern(3 * 192000, 6)));
    }

    void cdImages()
    {
        // An image with its cue sheet, and one with no descriptor at all.
        const QString good = dir.filePath(QStringLiteral("good.bin"));
        // A CD sector holds 2352 bytes of sound and 75 sectors make a second, so 300 sectors last
        // 4 seconds.
        QVERIFY(writeBytes(good, velmora::test::soundPattern(300 * 2352, 1)));
        // The sheet has the image's base name and lies beside it, and is reported as its
        // companion. Track 2 starts at 2 seconds, which is sector 150, so both tracks are 150
        // sectors long and are printed as 0:02.
        QVERIFY(writeBytes(dir.filePath(QStringLiteral("good.cue")),
                           "FILE \"good.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                           "  TRACK 02 AUDIO\n    INDEX 01 00:02:00\n"));
        QStringList lines;
        QCOMPARE(runMode({QStringLiteral("--cdimgtest"), good}, &lines), int(selftest::passed));
        QVERIFY(lines.contains(QStringLiteral("  audio CD image: yes   sectors: 300 (0:04)   companion: good.cue")));
        QVERIFY(lines.contains(QStringLiteral("   01      0:00      0:02")));
        QVERIFY(lines.contains(QStringLiteral("   02      0:02      0:02")));
        QVERIFY(lines.contains(QStringLiteral("  2 tracks · 300 of 300 sectors accounted for  \u2713")));
        // The summary line begins with a newline of its own, which the capture keeps; the
        // comparison is with the whole entry, so the newline has to be there.
        QVERIFY(lines.contains(QStringLiteral("\ncdimgtest: all good")));

        const QString bare = dir.filePath(QStringLiteral("bare.img"));
        QVERIFY(writeBytes(bare, velmora::test::soundPattern(300 * 2352, 2)));
        const QString notCd = dir.filePath(QStringLiteral("notes.txt"));
        // Nine bytes do not fill one sector, hence the 0 sectors and 0:00 expected below.
        QVERIFY(writeBytes(notCd, "not sound"));
        // Two files go into one run. Its status is failed as soon as one of them fails, and the
        // summary counts 1, not 2.
        QCOMPARE(runMode({QStringLiteral("--cdimgtest"), bare, notCd}, &lines), int(selftest::failed));
        QVERIFY(lines.contains(QStringLiteral("  no tracks \u2014 cannot be offered")));
        QVERIFY(lines.contains(QStringLiteral("  audio CD image: NO   sectors: 0 (0:00)   companion: none")));
        QVERIFY(lines.contains(QStringLiteral("\ncdimgtest: 1 FAILED")));

        // Two seconds of pregap before track 1: the tracks start where their INDEX 01 says, and
        // everything from track 1 on is accounted for.
        const QString pregap = dir.filePath(QStringLiteral("pregap.bin"));
        // 780 sectors are 10.4 seconds. The pregap takes the first 150, which leaves 630. Track 1
        // runs from sector 150 to 450, 300 sectors; track 2 has the remaining 330, which is 4.4
        // seconds and is printed as 0:04.
        QVERIFY(writeBytes(pregap, velmora::test::soundPattern(780 * 2352, 3)));
        QVERIFY(writeBytes(dir.filePath(QStringLiteral("pregap.cue")),
                           "FILE \"pregap.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n"
                           "  TRACK 02 AUDIO\n    INDEX 01 00:06:00\n"));
        QCOMPARE(runMode({QStringLiteral("--cdimgtest"), pregap}, &lines), int(selftest::passed));
        // The start is counted from the beginning of the image, pregap included, so track 1 begins
        // at 0:02 and not at 0:00.
        QVERIFY(lines.contains(QStringLiteral("   01      0:02      0:04")));
        QVERIFY(lines.contains(QStringLiteral("   02      0:06      0:04")));
        QVERIFY(lines.contains(QStringLiteral("  2 tracks \u00b7 630 of 630 sectors accounted for  \u2713")));
        QVERIFY(lines.contains(QStringLiteral("\ncdimgtest: all good")));
    }

    void bluray()
    {
        QStringList lines;
        // The second path does not exist. It is answered with "not a Blu-ray" and does not count
        // as a failure, so the status stays passed.
        QCOMPARE(runMode({QStringLiteral("--bdatest"), bdFolder, dir.filePath(QStringLiteral("nothing"))}, &lines),
                 int(selftest::passed));
        QVERIFY(lines.contains(QStringLiteral("  1 record(s) on this disc")));
        // The three clips add up to 1813000 ms, which is 30 minutes and 13 seconds.
        QVERIFY(lines.contains(QStringLiteral("   record 1 \u2014 3 track(s), 30:13")));
        QVERIFY(lines.contains(QStringLiteral("     > Stereo · LPCM 48 kHz  playlist 00001  3 clip(s)")));
        // The first two tracks last 6.5 seconds each; the half second is dropped in print.
        QVERIFY(lines.contains(QStringLiteral("     0:06 0:06 30:00")));
        QVERIFY(lines.contains(QStringLiteral("     ~ track 2 spans 2 pieces: 00001.m2ts 3500 ms + 00002.m2ts 3000 ms")));
        QVERIFY(lines.contains(QStringLiteral("  not a Blu-ray")));
        QVERIFY(lines.contains(QStringLiteral("\nbdatest: all good")));
    }

    void blurayRecordChosenThroughTheLibrary()
    {
        // A concert disc of two programmes the look files as one album.
        QTemporaryDir home;
        // The library gets a home of its own, so the discs in the shared folder cannot turn up in
        // its look.
        QVERIFY(home.isValid());
        // Mounts and stored state are settled before the Library is constructed further down.
        velmora::test::lib::useRootOnlyMounts(home);
        velmora::test::lib::startFromNothing();
        const QString music = home.filePath(QStringLiteral("Music"));
        // The folder's name is where the texts below come from: "Orchestra - Two Nights" is
        // printed as the album Two Nights by Orchestra.
        const QString disc = music + QStringLiteral("/Orchestra - Two Nights");
        const qint64 minute = 60000;
        const QByteArray clpi = velmora::test::clpiFile({{{0x1100, 0x80, 0x31, 5}}});
        // The first record lasts 30 minutes with marks at 0, 10 and 20, so it has three tracks of
        // 10:00. The second lasts 24 with marks at 0 and 12, so it has two of 12:00. The differing
        // counts and lengths show which record the album holds.
        QVERIFY(velmora::test::writeBlurayFolder(
            disc,
            {{"00001", velmora::test::mplsRecord({{"00001", 0, 30 * minute}}, {0, 10 * minute, 20 * minute})},
             {"00002", velmora::test::mplsRecord({{"00002", 0, 24 * minute}}, {0, 12 * minute})}},
            {{"00001", clpi}, {"00002", clpi}}));
        Library library;
        library.waitForTidy();
        // The first look has to be over before the music folder is added; otherwise its end could
        // be taken for the end of the look that finds the disc.
        library.scanOnceAfterFirstFrame();
        QVERIFY2(QTest::qWaitFor([&]() { return !library.scanning(); }, 120000), "the first look of the run did not end");
        // The spy is made only now, so it counts no signal of the first look.
        QSignalSpy settled(&library, &Library::scanSettled);
        library.addFolder(music);
        // Both conditions are needed: the signal shows that a look has ended since the folder was
        // added, and scanning() that no other is still under way.
        QVERIFY2(QTest::qWaitFor([&]() { return settled.count() >= 1 && !library.scanning(); }, 120000),
                 "the look of the music folder did not end");

        struct Case
        {
            QString folder;
            // Text, because it is passed on as a command-line argument. Records count from 0, so
            // "1" is the second playlist.
            QString record;
            QStringList expected; // the three lines the mode prints
        };
        const QStringList second{QStringLiteral("Two Nights \u2014 Orchestra"),
                                 QStringLiteral("  record 1: 2 tracks \u00b7 12:00 12:00"),
                                 QStringLiteral("  Track 1 \u00b7 Track 2")};
        // The cases share one library and build on each other, so their order matters. The first
        // moves the album to record 1, the second brings it back to record 0, and the third relies
        // on that: it prints the number asked for, 2, over the three tracks of record 0.
        const QList<Case> cases{
            {disc, QStringLiteral("1"), second},
            {disc, QStringLiteral("0"),
             {QStringLiteral("Two Nights \u2014 Orchestra"), QStringLiteral("  record 0: 3 tracks \u00b7 10:00 10:00 10:00"),
              QStringLiteral("  Track 1 \u00b7 Track 2 \u00b7 Track 3")}},
            // A record the disc does not have changes nothing: the album keeps record 0.
            {disc, QStringLiteral("2"),
             {QStringLiteral("Two Nights \u2014 Orchestra"), QStringLiteral("  record 2: 3 tracks \u00b7 10:00 10:00 10:00"),
              QStringLiteral("  Track 1 \u00b7 Track 2 \u00b7 Track 3")}},
            // A folder the library does not hold prints empty texts.
            {home.filePath(QStringLiteral("Elsewhere")), QStringLiteral("1"),
             {QStringLiteral(" \u2014 "), QStringLiteral("  record 1: 0 tracks \u00b7 "), QStringLiteral("  ")}},
        };
        for (const Case &c : cases) {
            QStringList lines;
            // The status is passed for the unknown record and the unknown folder as well; only the
            // lines tell the cases apart.
            QCOMPARE(runMode({QStringLiteral("--bdarecord"), c.folder, c.record}, &lines, &library), int(selftest::passed));
            const QString all = lines.join(QLatin1Char('\n'));
            // Three lines in a row are compared, starting at the expected title, so other log
            // lines before or after them do not matter. If the title is missing, the lines picked
            // out do not match and the check fails.
            QVERIFY2(lines.mid(lines.indexOf(c.expected.first()), 3) == c.expected, qPrintable(c.record + QLatin1Char('\n') + all));
        }
    }

    void blurayPlaysThroughAnEngineOfItsOwn()
    {
        QStringList lines;
        QCOMPARE(runMode({QStringLiteral("--bdaplaytest"), bdFolder, QStringLiteral("0"), QStringLiteral("1")}, &lines),
                 int(selftest::passed));
        // Only the start of the line is matched, since what follows the text depends on the run.
        const QString track = lineWith(lines, QStringLiteral("  track 1: ok · clock moved"));
        QVERIFY2(!track.isEmpty(), qPrintable(lines.join(QLatin1Char('\n'))));
        // lineWith gives an empty text when nothing matches, and that fails startsWith; a match in
        // the wrong column fails as well.
        QVERIFY(lineWith(lines, QStringLiteral("           LPCM · 48 kHz")).startsWith(QLatin1String("           LPCM")));
        QVERIFY(lines.contains(QStringLiteral("\nbdaplaytest: all good")));
    }

    void dvdAudioPlaysThroughAnEngineOfItsOwn()
    {
        const QString image = dir.filePath(QStringLiteral("dvda-play.iso"));
        // Two tracks of 3 seconds at 96000 frames a second. The function gives the sample of frame
        // k in channel c; the mask keeps it within the 24 bits the disc stores.
        QVERIFY(velmora::test::writeLpcmDvdAudio(image, {96000 * 3, 96000 * 3},
                                                 [](qint64 k, int c) { return quint32((k * 977 + c * 31) & 0xFFFFFF); }));
        QStringList lines;
        // Two track numbers in one run: each has to get a line of its own, and the summary covers
        // both.
        QCOMPARE(runMode({QStringLiteral("--dvdaplaytest"), image, QStringLiteral("1"), QStringLiteral("2")}, &lines),
                 int(selftest::passed));
        QString all = lines.join(QLatin1Char('\n'));
        for (const char *track : {"  track  1: clock ", "  track  2: clock "}) {
            const QString line = lineWith(lines, QLatin1String(track));
            // An arrow in a track's line marks a disagreement, so a good track must have a line
            // without one.
            QVERIFY2(!line.isEmpty() && !line.contains(QStringLiteral("\u2190")), qPrintable(all));
            QVERIFY2(line.contains(QStringLiteral("96 kHz \u00b7 24-bit")), qPrintable(line));
        }
        QVERIFY2(lines.contains(QStringLiteral("\ndvdaplaytest: all played")), qPrintable(all));

        // A track the disc does not have does not play, and the mode says so.
        QCOMPARE(runMode({QStringLiteral("--dvdaplaytest"), image, QStringLiteral("7")}, &lines), int(selftest::failed));
        // runMode has replaced the lines, so the text shown on a failure is joined again.
        all = lines.join(QLatin1Char('\n'));
        QVERIFY2(lineWith(lines, QStringLiteral("  track  7: clock ")).contains(QStringLiteral("DID NOT PLAY")), qPrintable(all));
        QVERIFY2(lines.contains(QStringLiteral("\ndvdaplaytest: 1 FAILED")), qPrintable(all));
    }

    void dvdAudio()
    {
        // Two tracks of 24/96 LPCM, each longer than the two seconds under which the reader leaves a
        // trailing track out; the second ends a tenth of a second past a whole second. Each is timed
        // by the frames the program's own LPCM input hands out for it.
        const QString image = dir.filePath(QStringLiteral("dvda.iso"));
        // The second track is 201600 frames, 2.1 seconds. With the 3 seconds of the first the disc
        // holds 5.1, printed as 0:05 in total and as 0:03 and 0:02 for the tracks.
        QVERIFY(velmora::test::writeLpcmDvdAudio(image, {96000 * 3, 96000 * 2 + 9600},
                                                 [](qint64 k, int c) { return quint32((k * 977 + c * 31) & 0xFFFFFF); }));
        // The same disc cut short inside its second track: the reader's tables still promise it.
        const QString cut = dir.filePath(QStringLiteral("dvda-cut.iso"));
        {
            QFile whole(image);
            QVERIFY(whole.open(QIODevice::ReadOnly));
            // This drops 131072 bytes from the end. The second track alone is 1209600 bytes of
            // sound, 201600 frames of 2 channels and 3 bytes, so the cut leaves most of it and
            // does not reach the first track.
            QVERIFY(writeBytes(cut, whole.read(whole.size() - 64 * 2048)));
        }
        QStringList lines;
        // good.bin is a CD image. It is answered with "not a DVD-Audio image" and does not turn
        // the status into failed.
        QCOMPARE(runMode({QStringLiteral("--dvdatest"), image, dir.filePath(QStringLiteral("good.bin"))}, &lines),
                 int(selftest::passed));
        QString all = lines.join(QLatin1Char('\n'));
        QVERIFY2(lines.contains(QStringLiteral("  2 ch \u00b7 96000 Hz \u00b7 24-bit \u00b7 1 substream(s)  \u2014 multichannel only")),
                 qPrintable(all));
        QVERIFY2(lines.contains(QStringLiteral("   > audio LPCM  \u00b7 2 ch \u00b7 96000 Hz/24 \u00b7 lossless \u00b7 0:05 \u00b7 2 tracks")),
                 qPrintable(all));
        QVERIFY2(lines.contains(QStringLiteral("  title 1: 2 tracks \u00b7 0:05")), qPrintable(all));
        QVERIFY2(lines.contains(QStringLiteral("   01      0:03  1 range(s)  decoded     0:03")), qPrintable(all));
        QVERIFY2(lines.contains(QStringLiteral("   02      0:02  1 range(s)  decoded     0:02")), qPrintable(all));
        // The times above are printed in whole seconds and would hide a small error; this line
        // checks the agreement to the millisecond.
        QVERIFY2(lines.contains(QStringLiteral("  worst disagreement with the table: 0 ms")), qPrintable(all));
        QVERIFY(lines.contains(QStringLiteral("  not a DVD-Audio image")));
        QVERIFY2(lines.contains(QStringLiteral("\ndvdatest: all good")), qPrintable(all));

        // A track whose sound is not all there is reported, not passed.
        QCOMPARE(runMode({QStringLiteral("--dvdatest"), cut}, &lines), int(selftest::failed));
        all = lines.join(QLatin1Char('\n'));
        // The cut is at the end of the disc, so the first track is still decoded in full and only
        // the second is reported.
        QVERIFY2(lines.contains(QStringLiteral("   01      0:03  1 range(s)  decoded     0:03")), qPrintable(all));
        // How much of the second track was decoded is not pinned; the check asks only that the
        // line carries the arrow.
        QVERIFY2(lineWith(lines, QStringLiteral("   02      0:02  ")).contains(QStringLiteral("\u2190")), qPrintable(all));
        QVERIFY2(lines.contains(QStringLiteral("\ndvdatest: 1 FAILED")), qPrintable(all));
    }

    void dvdAudioMlp()
    {
        // Six channels of MLP in tracks of 2.4 s and 2.1 s: timed by FFmpeg's MPEG reader.
        const QString mlp = dir.filePath(QStringLiteral("six.mlp"));
        QString why;
        // The 4.5 seconds are exactly what the two tracks below use up. If the stream cannot be
        // made, the reason is shown with the failure.
        QVERIFY2(velmora::test::makeMlp(mlp, 6, 48000, 4.5, &why), qPrintable(why));
        QFile stream(mlp);
        QVERIFY(stream.open(QIODevice::ReadOnly));
        const QString image = dir.filePath(QStringLiteral("surround.iso"));
        // Track lengths are given in MLP access units. At 48 kHz a unit is 40 samples, so 1200 of
        // them make a second: 2880 are 2.4 seconds and 2520 are 2.1, together 5400 units or 4.5
        // seconds. In print they become 0:02, 0:02 and 0:04.
        QVERIFY(velmora::test::writeMlpDvdAudio(image, velmora::test::mlpAccessUnits(stream.readAll()), {2880, 2520}));
        QStringList lines;
        QCOMPARE(runMode({QStringLiteral("--dvdatest"), image}, &lines), int(selftest::passed));
        const QString all = lines.join(QLatin1Char('\n'));
        QVERIFY2(lines.contains(QStringLiteral("  6 ch \u00b7 48000 Hz \u00b7 24-bit \u00b7 1 substream(s)  \u2014 multichannel only")),
                 qPrintable(all));
        QVERIFY2(lines.contains(QStringLiteral("   > audio MLP   \u00b7 6 ch \u00b7 48000 Hz/24 \u00b7 lossless \u00b7 0:04 \u00b7 2 tracks")),
                 qPrintable(all));
        QVERIFY2(lines.contains(QStringLiteral("   01      0:02  1 range(s)  decoded     0:02")), qPrintable(all));
        QVERIFY2(lines.contains(QStringLiteral("   02      0:02  1 range(s)  decoded     0:02")), qPrintable(all));
        QVERIFY2(lines.contains(QStringLiteral("\ndvdatest: all good")), qPrintable(all));
    }

    void sacd()
    {
        // A track that opens on 10 constant frames, long enough for the seek check.
        velmora::test::SacdDiscArea two;
        // A frame is 1/75 of a second: 2822400 bits a second are 4704 bytes a frame in each
        // channel, 9408 for the two. 460 frames make 4327680 bytes, a little more than the 4194304
        // at which the seek check reads; 445 frames would be too few.
        two.frames = velmora::test::sacdPatternFrames(2, 460, 3);
        for (int f = 0; f < 10; ++f)
            two.frames[f].fill(char(0x69));
        // One track covers all 460 frames, so a dump of that track is the whole area.
        two.trackFrames = {460};
        const QString iso = dir.filePath(QStringLiteral("sacd.iso"));
        QVERIFY(velmora::test::writeSacdDisc(iso, two));
        QStringList lines;
        QCOMPARE(runMode({QStringLiteral("--sacdtest"), iso}, &lines), int(selftest::passed));
        QVERIFY2(lines.contains(QStringLiteral("channels= 2  rate= 2822400  dst= false  tracks= 1")),
                 qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY(lines.contains(QStringLiteral("seek to 4194304 bytes: MATCHES the straight read")));
        // The pattern has to bring in all 256 byte values; the constant opening alone would give
        // one.
        QVERIFY(!lineWith(lines, QStringLiteral("read= 4327680  distinctBytes= 256")).isEmpty());
        // The 10 constant frames are 94080 bytes. At 705600 bytes a second for both channels that
        // is 0.133333 seconds.
        QVERIFY(lines.contains(QStringLiteral("leadingConstByte=0x 69  endsAt= 94080 bytes =  0.133333 s of constant intro")));

        const QString out = dir.filePath(QStringLiteral("track.dsd"));
        QCOMPARE(runMode({QStringLiteral("--dumpdsd"), iso, out}, &lines), int(selftest::passed));
        QVERIFY(lines.contains(QStringLiteral("dumped 4327680 bytes, 2 ch")));
        QFile dumped(out);
        QVERIFY(dumped.open(QIODevice::ReadOnly));
        // The dump is compared byte for byte with the frames the test laid down, so a lost,
        // repeated or shifted frame would show.
        QVERIFY(dumped.readAll() == two.frames.join());

        // The disc was written with the stereo area alone, so asking for the multichannel one has
        // to fail and not fall back to stereo.
        QCOMPARE(runMode({QStringLiteral("--dumpdsd"), iso, out, QStringLiteral("mch")}, &lines),
                 int(selftest::failed));
        QVERIFY(lines.contains(QStringLiteral("area not present")));
        QCOMPARE(runMode({QStringLiteral("--sacdtest"), dir.filePath(QStringLiteral("good.bin"))}, &lines),
                 int(selftest::failed));
        QVERIFY(lines.contains(QStringLiteral("open failed")));
    }
};

VELMORA_TEST_MAIN(TestSelfTestDiscs)
#include "tst_selftestdiscs.moc"
