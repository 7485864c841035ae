// The playback self-test modes against the real engine and ALSA output, with an ALSA configuration
// of the test's own: "default" and every "hw:C,D" are ALSA's file plugin over its null device, so
// what reached the "card" can be compared with the music. The modes wait for fixed times, so each
// case takes as long as its mode does.
#include "common/ffmpeglog.h"
#include "app/startup/selftest.h"
#include "audio/audioengine.h"

#include "alsafixture.h"
#include "audiofixtures.h"
#include "childprogram.h"
#include "discfixture.h"
#include "testmain.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <csignal>

using namespace velmora;
using velmora::test::LogCapture;

namespace {

// Runs one mode of the last group with a fresh engine; its status, and its lines in *lines.
int runMode(const QStringList &arguments, QStringList *lines)
{
    // Each call builds its own engine, so nothing played or queued in one row carries over to the
    // next. The log capture is made after it and so is destroyed first, which means lines the
    // engine writes while shutting down are not in the result.
    AudioEngine engine;
    LogCapture log;
    // A return of -1 means the group did not take the switch. The rows expect 0, 1 or 2, so they
    // can't mistake it for a result, and *lines then stays as the caller left it.
    int status = -1;
    // The program's name goes first, as in a real command line. The library argument is null,
    // because these modes are given just the engine.
    if (!selftest::runGroup(selftest::thirdGroup(), QStringList{QStringLiteral("velmora")} + arguments, nullptr,
                            &engine, &status))
        return -1;
    *lines = log.lines();
    return status;
}

// A file that can't be opened reads as empty, so a card that received nothing shows up as a size
// of 0 in the callers' length checks rather than as an error here.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString joined(const QStringList &lines)
{
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// QTest runs initTestCase once before the first case, and the cases share the files it makes. The
// tables mostly name those files by short words such as IMAGE, A or B, which the test functions
// replace with real paths. cdplaytest and gaplesstest read the same card file, so each deletes it
// before its run.
class TestSelfTestPlayback : public QObject
{
    Q_OBJECT

private:
    // Holds the music, the disc image and what the "card" wrote. Members are destroyed in reverse
    // order, so the folder outlives the ALSA fixture whose definitions point into it.
    QTemporaryDir dir;
    velmora::test::AlsaFixture alsa;
    // A lasts 4 s, B and the 48 kHz file 12 s each. The cut and damaged files are made from copies
    // of B, so B itself stays whole for the other cases.
    QString fileA, fileB, file48, cut, damaged;
    QString cdImage; // three tracks of 6, 10 and 6 s, each its own sound
    // The image's bytes kept in memory, so that what the card received can be compared at a known
    // offset.
    QByteArray cdBytes;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // Points the session bus at a socket that does not exist, so code that looks for the
        // desktop's bus through this variable finds none and the tests don't depend on the session
        // they run in.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmora-test-bus");
        // With the signal ignored, writing to a pipe whose reader has gone returns an error
        // instead of ending the test process.
        std::signal(SIGPIPE, SIG_IGN);
        // The default output and card 1 write what they play into files, one per rate and width.
        QVERIFY(alsa.isValid());
        // QString::arg fills in %1 alone. %r and %b stay for ALSA, which replaces them with the
        // rate and the sample width when the device opens, giving for example
        // default-44100-16.raw.
        alsa.definePcm(QStringLiteral("!default { type file slave.pcm \"null\" format \"raw\" file \"%1/default-%r-%b.raw\" }")
                           .arg(dir.path()));
        // This is where sound played to hw:1,0 ends up. CD sound and the 44.1 kHz files land in
        // card1-44100-16.raw, the name the tests read back.
        alsa.definePcm(QStringLiteral("velmora_card1_dev0 { type file slave.pcm \"null\" format \"raw\" "
                                      "file \"%1/card1-%r-%b.raw\" }")
                           .arg(dir.path()));
        QVERIFY(alsa.install());

        // A and B share rate, width and channel count, so one open stream can carry both. The
        // third file differs in its rate, which is what keeps it from following A in the same
        // stream.
        fileA = velmora::test::makeTone(dir.path(), QStringLiteral("a.flac"), 44100, 16, 2, 4.0);
        fileB = velmora::test::makeTone(dir.path(), QStringLiteral("b.flac"), 44100, 16, 2, 12.0, 660);
        file48 = velmora::test::makeTone(dir.path(), QStringLiteral("c48.flac"), 48000, 16, 2, 12.0);
        QVERIFY(!fileA.isEmpty() && !fileB.isEmpty() && !file48.isEmpty());

        // B cut at the packet that begins after 3 s: it decodes cleanly and holds a quarter of
        // what it promises.
        cut = dir.filePath(QStringLiteral("cut.flac"));
        QVERIFY(QFile::copy(fileB, cut));
        // The packet's position is looked up while the copy is still whole. The check on it also
        // rules out cutting the file down to nothing. The header is left alone, so the file still
        // promises 12 s.
        const velmora::test::Packet at3 = velmora::test::packetAt(velmora::test::audioPackets(cut), 3.0);
        QVERIFY(at3.pos > 0);
        QVERIFY(velmora::test::truncateFile(cut, at3.pos));

        // B with two frames overwritten past their headers (no 0xff byte, so no false frame
        // start): the decoder complains as it plays them.
        damaged = dir.filePath(QStringLiteral("damaged.flac"));
        QVERIFY(QFile::copy(fileB, damaged));
        // The packets are listed once, before any damage. The overwriting happens in place, so the
        // position found for 2.5 s still holds after the frame at 2.0 s has been patched.
        const QList<velmora::test::Packet> packets = velmora::test::audioPackets(damaged);
        for (const double at : {2.0, 2.5}) {
            const velmora::test::Packet p = velmora::test::packetAt(packets, at);
            QVERIFY(p.pos > 0 && p.size > 100);
            // The junk starts 20 bytes into the packet and is 30 shorter than it, so the last 10
            // bytes stay as they were. For a packet of 1000 bytes it covers 20 to 989. The size
            // check above keeps this length positive.
            QByteArray junk(int(p.size - 30), '\0');
            // The remainder is at most 0xfd, so 0xff can't occur. The values begin at 11 and wrap:
            // at i = 7 the sum is 270, which gives 16.
            for (int i = 0; i < junk.size(); ++i)
                junk[i] = char((i * 37 + 11) % 0xfe);
            QVERIFY(velmora::test::patchFile(damaged, p.pos + 20, junk));
        }
        // As the program does at its start: the decoder's complaints reach the engine's count.
        installFfmpegLogRouting();

        cdImage = dir.filePath(QStringLiteral("disc.bin"));
        // A CD sector holds 2352 bytes and 75 of them make a second, so 1650 sectors are 22 s, the
        // sum of the three tracks.
        cdBytes = velmora::test::soundPattern(1650 * 2352, 7);
        QVERIFY(velmora::test::writeFile(cdImage, cdBytes));
        // The times are minutes, seconds and sectors. A track runs to the start of the next, so
        // track 2 lasts 16 - 6 = 10 s, and the last one runs to the end of the image, 22 - 16 = 6
        // s. Changing a time here changes the lengths, starts and byte offsets expected below.
        QVERIFY(velmora::test::writeFile(dir.filePath(QStringLiteral("disc.cue")),
                                         "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                         "  TRACK 02 AUDIO\n    INDEX 01 00:06:00\n"
                                         "  TRACK 03 AUDIO\n    INDEX 01 00:16:00\n"));
    }

    void cdplaytest_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // In these tables 0 means the checks passed, 1 that at least one failed, and 2 that the
        // mode could not run them at all.
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("expected"); // patterns, each matching one line
        QTest::addColumn<qint64>("firstByte");     // where in the image the card's sound begins; -1: not looked at
        const QString image = QStringLiteral("IMAGE");
        // The counts in braces are the padding that lines the results up: names are filled to 52
        // characters and a space follows. "and the music moves" has 19, so 34 spaces come before
        // its ok. A name longer than 52, like the bit-perfect one, is followed by a single space.
        // Rewording a check means recounting its padding.
        const QStringList checks{QStringLiteral("^  the engine opens an image with no container {10}ok$"),
                                 QStringLiteral("^  and calls it 44100 Hz, 16-bit, stereo {16}ok  44\\.1 kHz / Stereo / .+$"),
                                 QStringLiteral("^  and the music moves {34}ok  \\d+ → \\d+ ms$")};
        // No track number is given, so track 2 is expected. It starts at 6 s, which is 6 * 75 =
        // 450 sectors into the image, and that is the byte offset at the end of the row.
        QTest::newRow("track 2 unless told, on a card")
            << QStringList{image, QStringLiteral("--device"), QStringLiteral("hw:1,0")} << 0
            << checks + QStringList{QStringLiteral("^track 2: 10000 ms long, starting at 6000 ms$"),
                                    QStringLiteral("^  it reports the TRACK's length, not the disc's {8}ok  10000 ms, expected ~10000$"),
                                    QStringLiteral("^  bit-perfect, because a CD image needs nothing done to it ok  status 0 · .*$"),
                                    QStringLiteral("^cdplaytest: all good$")}
            << qint64(450 * 2352);
        // Without --device nothing reaches card 1, so there are no bytes to compare and the offset
        // is -1. The row does not ask for the bit-perfect line either; lines a row doesn't list
        // are not looked at.
        QTest::newRow("the first track on ALSA's null output")
            << QStringList{image, QStringLiteral("1")} << 0
            << checks + QStringList{QStringLiteral("^track 1: 6000 ms long, starting at 0 ms$"),
                                    QStringLiteral("^  it reports the TRACK's length, not the disc's {8}ok  6000 ms, expected ~6000$"),
                                    QStringLiteral("^cdplaytest: all good$")}
            << qint64(-1);
        // A card that is not there: the engine plays through the shared mixer instead, which
        // is not bit-perfect.
        QTest::newRow("an output that is not there")
            << QStringList{image, QStringLiteral("3"), QStringLiteral("--device"), QStringLiteral("hw:7,0")} << 1
            << checks + QStringList{QStringLiteral("^track 3: 6000 ms long, starting at 16000 ms$"),
                                    QStringLiteral("^  bit-perfect, because a CD image needs nothing done to it FAIL  status [1-9] · .*$"),
                                    QStringLiteral("^cdplaytest: 1 FAILED$")}
            << qint64(-1);
        QTest::newRow("no image") << QStringList{} << 2
                                  << QStringList{QStringLiteral("^usage: --cdplaytest <image> \\[trackNo\\]$")} << qint64(-1);
        QTest::newRow("a track the disc does not have")
            << QStringList{image, QStringLiteral("4")} << 2 << QStringList{QStringLiteral("^cdplaytest: no such track$")}
            << qint64(-1);
        // A is a proper music file, so this covers a file that exists and plays but has no tracks
        // to offer.
        QTest::newRow("a file that is no disc image")
            << QStringList{QStringLiteral("A")} << 2 << QStringList{QStringLiteral("^cdplaytest: no tracks$")} << qint64(-1);
    }
    void cdplaytest()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QStringList, expected);
        QFETCH(qint64, firstByte);
        for (QString &argument : arguments) {
            if (argument == QLatin1String("IMAGE"))
                argument = cdImage;
            else if (argument == QLatin1String("A"))
                argument = fileA;
        }
        const QString card = dir.filePath(QStringLiteral("card1-44100-16.raw"));
        // Removes what an earlier row or test wrote, so the bytes read below can only come from
        // this run.
        QFile::remove(card);
        QStringList lines;
        QCOMPARE(runMode(QStringList{QStringLiteral("--cdplaytest")} + arguments, &lines), status);
        // Exactly one match is required, so a line printed twice fails as well as one that is
        // missing.
        for (const QString &pattern : expected)
            QVERIFY2(lines.filter(QRegularExpression(pattern)).size() == 1, qPrintable(pattern + "\n" + joined(lines)));
        if (firstByte >= 0) {
            // The card got the chosen track's own sound from its first sector on.
            const QByteArray written = readAll(card);
            // 44100 frames of 4 bytes are one second of 16-bit stereo. The length is checked first
            // so that a short recording is reported with its size.
            QVERIFY2(written.size() >= 44100 * 4, qPrintable(QString::number(written.size())));
            QVERIFY(written.left(44100 * 4) == cdBytes.mid(firstByte, 44100 * 4));
        }
    }

    void gaplesstest_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("expected"); // patterns, each matching one line
        const QString a = QStringLiteral("A"), b = QStringLiteral("B"), c = QStringLiteral("C48");
        // The arguments are the two files, where to start in A and where to end in B, in
        // milliseconds. The length expected is the end asked for, 10000 ms, and not the 12 s that
        // B's file holds.
        QTest::newRow("A flows into B on a card")
            << QStringList{a, b, QStringLiteral("1000"), QStringLiteral("10000"), QStringLiteral("--device"),
                           QStringLiteral("hw:1,0")}
            << 0
            << QStringList{QStringLiteral("^  the stream flows into the next disc {18}ok$"),
                           QStringLiteral("^  and reports the TRACK's length, not the whole disc {3}ok  10000 ms, "
                                          "expected ~10000$"),
                           QStringLiteral("^  the busy file follows the disc actually being read {3}ok  .*/b\\.flac$"),
                           QStringLiteral("^all good$")};
        // B is over well before the wait is: what it held is looked at while it played.
        QTest::newRow("B ends before the checks")
            << QStringList{a, b, QStringLiteral("1000"), QStringLiteral("2000")} << 0
            << QStringList{QStringLiteral("^  and reports the TRACK's length, not the whole disc {3}ok  2000 ms, "
                                          "expected ~2000$"),
                           QStringLiteral("^  the busy file follows the disc actually being read {3}ok  .*/b\\.flac$"),
                           QStringLiteral("^all good$")};
        // A stream opened at 44.1 kHz can't go on with 48 kHz music, so the three checks fail
        // together. The last one ends right after FAIL, with no file named.
        QTest::newRow("B at another rate ends the stream instead")
            << QStringList{a, c, QStringLiteral("1000"), QStringLiteral("10000")} << 1
            << QStringList{QStringLiteral("^  the stream flows into the next disc {18}FAIL$"),
                           QStringLiteral("^  and reports the TRACK's length, not the whole disc {3}FAIL  \\d+ ms, "
                                          "expected ~10000$"),
                           QStringLiteral("^  the busy file follows the disc actually being read {3}FAIL$"),
                           QStringLiteral("^gaplesstest: 3 FAILED$")};
        QTest::newRow("three arguments")
            << QStringList{a, b, QStringLiteral("1000")} << 2
            << QStringList{QStringLiteral("^usage: --gaplesstest <fileA> <fileB> <startInA_ms> <endInB_ms>$")};
        // The four required arguments are there, so what is refused is the switch without its
        // value. The pattern matches just the beginning of the usage line.
        QTest::newRow("a device switch without a device")
            << QStringList{a, b, QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("--device")} << 2
            << QStringList{QStringLiteral("^usage: --gaplesstest ")};
        QTest::newRow("A that does not play")
            << QStringList{QStringLiteral("missing"), b, QStringLiteral("0"), QStringLiteral("0")} << 2
            << QStringList{QStringLiteral("^gaplesstest: disc A did not start$")};
    }
    void gaplesstest()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QStringList, expected);
        // Only the four placeholders are replaced; times, switches and device names pass through
        // unchanged.
        for (QString &argument : arguments) {
            if (argument == QLatin1String("A"))
                argument = fileA;
            else if (argument == QLatin1String("B"))
                argument = fileB;
            else if (argument == QLatin1String("C48"))
                argument = file48;
            else if (argument == QLatin1String("missing"))
                argument = dir.filePath(QStringLiteral("missing.flac"));
        }
        const QString card = dir.filePath(QStringLiteral("card1-44100-16.raw"));
        QFile::remove(card);
        QStringList lines;
        QCOMPARE(runMode(QStringList{QStringLiteral("--gaplesstest")} + arguments, &lines), status);
        for (const QString &pattern : expected)
            QVERIFY2(lines.filter(QRegularExpression(pattern)).size() == 1, qPrintable(pattern + "\n" + joined(lines)));

        // Just the row that plays on card 1 leaves a recording to compare. The others are judged
        // by their lines alone.
        if (arguments.contains(QStringLiteral("hw:1,0"))) {
            // The card got A from about its first second on (the start is placed to the
            // millisecond), then B, with nothing lost or added between them.
            const QByteArray rawA = velmora::test::decodeRaw(fileA, QStringLiteral("s16le"));
            const QByteArray rawB = velmora::test::decodeRaw(fileB, QStringLiteral("s16le"));
            const QByteArray written = readAll(card);
            qsizetype startFrame = -1;
            // Tries 100 frames, about 2 ms, on either side of the one-second mark. A frame is 4
            // bytes, and mid() runs to the end of A, so a match means that the whole rest of A
            // arrived unbroken. From frame 44100 that is 3 s, or 529200 bytes.
            for (qsizetype frame = 44100 - 100; frame <= 44100 + 100 && startFrame < 0; ++frame) {
                if (written.startsWith(rawA.mid(frame * 4)))
                    startFrame = frame;
            }
            QVERIFY2(startFrame >= 0, "the card did not get the end of A");
            const qsizetype tailOfA = rawA.size() - startFrame * 4;
            // At least a second of B must follow. Without this check an empty remainder would pass
            // the next one, since any data starts with nothing.
            QVERIFY2(written.size() > tailOfA + 44100 * 4, qPrintable(QString::number(written.size())));
            // The comparison goes this way round because the recording stops before B's end, so it
            // has to be a beginning of B.
            QVERIFY(rawB.startsWith(written.mid(tailOfA)));
        }
    }

    void pausetest_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("expected");
        // Most numbers may be any digits, because they depend on timing. The total of the sixty
        // pauses is matched exactly, so changing their number or length in the mode means changing
        // it here.
        QTest::newRow("a file that plays")
            << QStringList{QStringLiteral("B")} << 0
            << QStringList{QStringLiteral("^  the counter runs while playing {23}ok  \\d+ ms in 2 s$"),
                           QStringLiteral("^  and stands still while paused {24}ok  moved \\d+ ms over a 4 s pause$"),
                           QStringLiteral("^  and does not hand the pause back on resume {11}ok  \\d+ ms in the 2 s "
                                          "after resuming$"),
                           QStringLiteral("^  and none of it comes back after sixty pauses {9}ok  counter \\+\\d+ ms, "
                                          "of which 2322 ms was paused$"),
                           QStringLiteral("^pausetest: ALL PASSED$")};
        QTest::newRow("no file") << QStringList{} << 2
                                 << QStringList{QStringLiteral("^usage: --pausetest <audiofile> \\[--device hw:X,Y\\]$")};
        QTest::newRow("a file that does not play")
            << QStringList{QStringLiteral("missing")} << 2 << QStringList{QStringLiteral("^pausetest: nothing is playing$")};
    }
    void pausetest()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QStringList, expected);
        // Anything other than B becomes the path of a file that does not exist. A row that needs a
        // switch such as --device would have it replaced too, so this loop must change first.
        for (QString &argument : arguments)
            argument = argument == QLatin1String("B") ? fileB : dir.filePath(QStringLiteral("missing.flac"));
        QStringList lines;
        QCOMPARE(runMode(QStringList{QStringLiteral("--pausetest")} + arguments, &lines), status);
        for (const QString &pattern : expected)
            QVERIFY2(lines.filter(QRegularExpression(pattern)).size() == 1, qPrintable(pattern + "\n" + joined(lines)));
    }

    // The built program answers the switch instead of opening its window, on ALSA's null output.
    void cdplaytestInTheProgram()
    {
        velmora::test::ChildProgram child;
        child.start({QStringLiteral("--cdplaytest"), cdImage, QStringLiteral("1")});
        // Waits up to a minute for the program to end. The output and exit code are read after
        // that, when both are complete.
        QVERIFY(child.finish(60000));
        const QString err = child.standardError();
        // The text is checked before the exit code, so a failure shows the end of the program's
        // output and not just a number.
        QVERIFY2(err.contains(QStringLiteral("track 1: 6000 ms long, starting at 0 ms")), qPrintable(err.right(3000)));
        QVERIFY2(err.contains(QStringLiteral("cdplaytest: all good")), qPrintable(err.right(3000)));
        QCOMPARE(child.exitCode(), 0);
    }

    void marktest_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("seconds");
        QTest::addColumn<QString>("verdict"); // pattern of the verdict line; empty: none comes
        // 14 s is longer than B's 12, so the file gets to its end. The pattern accepts 11 or 12 s
        // played, leaving room for a count that falls slightly short.
        QTest::newRow("played to its end clears the mark")
            << "b.flac" << "14" << "^  ΤΕΛΕΙΩΣΕ: b\\.flac — βγήκαν 1[12]\\.\\ds από 12\\.0s · ΑΡΚΕΤΟ → ξεσημαδεύει$";
        // About 3 s of the promised 12 can be played, and 6 s of waiting is enough to reach the
        // cut. The verdict must say that too little came out and that the mark stays.
        QTest::newRow("cut short: ends cleanly but holds too little")
            << "cut.flac" << "6" << "^  ΤΕΛΕΙΩΣΕ: cut\\.flac — βγήκαν [23]\\.\\ds από 12\\.0s · ΛΙΓΟ → μένει σημαδεμένο$";
        // The broken frames lie at 2.0 and 2.5 s, so 5 s is enough to play them and well short of
        // the file's end. The verdict therefore comes from the damage and not from finishing.
        QTest::newRow("damaged inside: blamed as it plays")
            << "damaged.flac" << "5" << "^  ΚΑΤΗΓΟΡΙΑ: damaged\\.flac — the music inside it is broken$";
        QTest::newRow("no time to say anything") << "b.flac" << "0" << QString();
    }
    void marktest()
    {
        QFETCH(QString, file);
        QFETCH(QString, seconds);
        QFETCH(QString, verdict);
        QStringList lines;
        QCOMPARE(runMode({QStringLiteral("--marktest"), dir.filePath(file), seconds}, &lines), selftest::passed);
        // It plays into ALSA's null output itself, not into the default one after a failed open.
        const QStringList opens = lines.filter(QStringLiteral("[audio] open «"));
        // Comparing the list with its own filtered copy demands that each open was of the null
        // device and bit-perfect. An empty list passes too, so the rows that expect a verdict also
        // require exactly one open below.
        QCOMPARE(opens.filter(QRegularExpression(QStringLiteral("^\\[audio\\] open «null»: .* → bit-perfect"))), opens);
        if (!verdict.isEmpty())
            QCOMPARE(opens.size(), 1);
        // Both kinds of verdict are collected, so a file that is blamed and also reported as
        // finished gives two lines and fails.
        const QStringList said = lines.filter(QRegularExpression(QStringLiteral("^  (ΤΕΛΕΙΩΣΕ|ΚΑΤΗΓΟΡΙΑ): ")));
        if (verdict.isEmpty()) {
            QVERIFY2(said.isEmpty(), qPrintable(joined(said)));
            // With no verdict the mode must say, once, that the engine said nothing. In the other
            // branch the same line must be absent.
            QCOMPARE(lines.filter(QStringLiteral("  (η μηχανή δεν είπε τίποτα)")).size(), 1);
        } else {
            QVERIFY2(said.size() == 1 && said[0].contains(QRegularExpression(verdict)), qPrintable(joined(lines)));
            QVERIFY(lines.filter(QStringLiteral("(η μηχανή δεν είπε τίποτα)")).isEmpty());
        }
        // The closing line with the engine's state, position and count of decoder complaints is
        // expected in each row, even when no time was given to play.
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral(
                                  "^  κατάσταση μηχανής: «.*» \\(επίπεδο \\d\\) · θέση \\d+s από \\d+s · παράπονα "
                                  "αποκωδικοποιητή: \\d+$")))
                     .size(),
                 1);
    }

    void marktestWithoutFile()
    {
        QStringList lines;
        // Without a file the mode must report that it can't run and print its usage once. The
        // usage is searched for as plain text, so its brackets need no escaping.
        QCOMPARE(runMode({QStringLiteral("--marktest")}, &lines), selftest::cannotRun);
        QCOMPARE(lines.filter(QStringLiteral("--marktest <file> [seconds]")).size(), 1);
    }
};

VELMORA_TEST_MAIN(TestSelfTestPlayback)
#include "tst_selftestplayback.moc"
