// What stands between a phone and each kind of file of a real scanned library: the scan's own
// track maps (cue-cut tracks, DSD files, multichannel and float PCM, AAC) give the blocker, the
// word the phone reads and the text it shows, and the track still resolves to its file.
#include "library/phoneblocker.h"
#include "media/trackresolution.h"

#include "audiofixtures.h"
#include "dsdfixture.h"
#include "lookfixture.h"
#include "testfiles.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtTest/QSignalSpy>

#include <memory>

using namespace velmora;
using velmora::test::LookFixture;

// Builds a small music library on disk, scans it once, and checks how its tracks are judged for
// phone playback. The fixture made in initTestCase() is shared by the scanned() rows, which look
// tracks up by folder and index and follow them to a blocker and a file. The words() and texts()
// tests need no library: they cast plain integers to PhoneBlocker, so they also reach kinds that
// have no fixture here, such as 3, 4 and 5.
class TestPhoneBlockers : public QObject
{
    Q_OBJECT

    std::unique_ptr<LookFixture> m_f;

    // One channel of DSD as packed bits, eight one-bit samples to a byte. At 2822400 Hz, half a
    // second is 2822400 / 8 * 0.5 = 176400 bytes.
    static QByteArray dsdSound(int rate, double seconds)
    {
        QByteArray b(int(rate / 8 * seconds), Qt::Uninitialized);
        // The buffer starts uninitialized, so the loop has to fill it to the end. Both byte values
        // have four of their eight bits set, which keeps the signal's average level at zero.
        for (int k = 0; k < b.size(); ++k)
            b[k] = char(k % 3 ? 0x69 : 0x96);
        return b;
    }

private slots:
    void initTestCase()
    {
        m_f = std::make_unique<LookFixture>();
        QVERIFY(m_f->isValid());
        // Creates the folder as a side effect, so a file can be written into it straight away.
        // mkpath() also succeeds when the folder already exists.
        const auto folder = [this](const char *name) {
            const QString p = m_f->path(QString::fromLatin1(name));
            return QDir().mkpath(p) ? p : QString();
        };
        QVERIFY(test::makeFlac(folder("Plain") + "/01.flac", 0.5, 2, 44100));
        QVERIFY(!test::makeTone(folder("High"), "01.flac", 96000, 24, 2, 0.5).isEmpty());
        QVERIFY(!test::makeTone(folder("Surround"), "01.flac", 48000, 16, 6, 0.5).isEmpty());
        // Needs sox to be runnable on the test machine; if it fails, the whole setup fails and no
        // data row runs.
        QVERIFY(test::runTool("sox", {"-n", "-r", "48000", "-b", "32", "-e", "floating-point", "-c", "2",
                                      folder("Float") + "/01.wav", "synth", "0.5", "sine", "440"}));
        QVERIFY(test::makeAudio(folder("Aac") + "/01.m4a", 0.5, 44100, 2));
        QVERIFY(test::makeAudio(folder("Odd") + "/01.wma", 0.5, 44100, 2));
        // One image cut by its sheet into two tracks.
        QVERIFY(test::makeFlac(folder("Sheet") + "/image.flac", 4, 2, 44100));
        // Cue times are minutes, seconds and frames, so 00:02:00 starts the second track two
        // seconds into the four-second image. Keep that index below the image's length, or the
        // second track has no sound left. The folder was already made by the call above.
        QVERIFY(test::writeFile(m_f->path("Sheet/image.cue"),
                                "FILE \"image.flac\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"First\"\n    INDEX 01 00:00:00\n"
                                "  TRACK 02 AUDIO\n    TITLE \"Second\"\n    INDEX 01 00:02:00\n"));
        const int rate = 2822400;
        const QByteArray left = dsdSound(rate, 0.5), right = dsdSound(rate, 0.5);
        // The format chunk takes the sample count per channel, not bytes: 176400 * 8 = 1411200
        // one-bit samples, which is half a second at this rate.
        QVERIFY(test::writeFile(folder("Dsf") + "/01.dsf",
                                test::dsfHeader() + test::dsfFmt(2, rate, 1, quint64(left.size()) * 8, 4096)
                                    + test::dsfChunk("data", test::dsfBlocks(left, right, 4096))));
        QVERIFY(test::writeFile(folder("Dff") + "/01.dff",
                                test::dffForm(test::dffProp(test::dffFs(rate) + test::dffChnl(2) + test::dffCmpr("DSD "))
                                              + test::dffChunk("DSD ", left + right))));

        Library &library = m_f->library();
        // The spy must exist before the scan starts, or an early scanSettled would be missed. The
        // wait asks for both the signal and an idle library, so the rows below don't read a
        // half-filled one.
        QSignalSpy settled(&library, &Library::scanSettled);
        library.incrementalScan();
        QVERIFY2(QTest::qWaitFor([&]() { return settled.count() >= 1 && !library.scanning(); }, 120000),
                 "the look over the fixture library did not end within two minutes");
    }
    // QtTest calls this even when initTestCase() failed, and resetting an empty pointer does
    // nothing.
    void cleanupTestCase() { m_f.reset(); }

    void scanned_data()
    {
        // The index counts from zero within the folder, so 1 under "Sheet" is the track titled
        // "Second". Blocker numbers are the integer values of PhoneBlocker, with 0 meaning that
        // nothing stands in the way. Both cue tracks expect the same image file.
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("blocker");
        QTest::addColumn<QByteArray>("word");
        QTest::addColumn<QString>("file"); // the file the track resolves to, below the music folder
        QTest::newRow("FLAC 16/44.1") << "Plain" << 0 << 0 << QByteArray() << "Plain/01.flac";
        QTest::newRow("FLAC 24/96") << "High" << 0 << 0 << QByteArray() << "High/01.flac";
        QTest::newRow("5.1 FLAC plays as a file") << "Surround" << 0 << 0 << QByteArray() << "Surround/01.flac";
        QTest::newRow("32-bit float WAV") << "Float" << 0 << 0 << QByteArray() << "Float/01.wav";
        QTest::newRow("AAC in M4A") << "Aac" << 0 << 0 << QByteArray() << "Aac/01.m4a";
        QTest::newRow("WMA") << "Odd" << 0 << 6 << QByteArray("needs-codec") << "Odd/01.wma";
        QTest::newRow("first track of a cue sheet") << "Sheet" << 0 << 1 << QByteArray("needs-cut") << "Sheet/image.flac";
        QTest::newRow("last track of a cue sheet") << "Sheet" << 1 << 1 << QByteArray("needs-cut") << "Sheet/image.flac";
        QTest::newRow("DSF") << "Dsf" << 0 << 2 << QByteArray("needs-pcm") << "Dsf/01.dsf";
        QTest::newRow("DFF") << "Dff" << 0 << 2 << QByteArray("needs-pcm") << "Dff/01.dff";
    }
    void scanned()
    {
        QFETCH(QString, folder);
        QFETCH(int, index);
        QFETCH(int, blocker);
        QFETCH(QByteArray, word);
        QFETCH(QString, file);
        const QString dir = m_f->key(folder);
        // The media dispatcher's order: the track, its blocker, then its file.
        const TrackLookup named = media::resolveTrack(&m_f->library(), dir, QString(), index);
        QVERIFY2(named.found(), qPrintable(named.message));
        const PhoneBlocker b = phoneBlocker(named.track);
        QCOMPARE(int(b), blocker);
        QCOMPARE(blockerWord(b), word);
        // Text must be empty exactly when the blocker is 0, so a blocked track without a sentence
        // fails, and so does a playable one that has a sentence.
        QCOMPARE(blockerText(b).isEmpty(), blocker == 0);
        // Holds for all the kinds in the table, 0 included; a new row with a kind that can't be
        // converted would need its own column.
        QVERIFY(blockerConvertible(b));
        const TrackLookup opened = media::resolveFile(&m_f->library(), dir, named);
        QVERIFY2(opened.found(), qPrintable(opened.message));
        // The expected path is canonical too, so a symlink in the temporary folder's path doesn't
        // cause a mismatch. canonicalFilePath() is empty for a file that doesn't exist.
        QCOMPARE(opened.file, QFileInfo(m_f->path(file)).canonicalFilePath());
    }

    void words_data()
    {
        // These integers pin the enum's numbering: reordering its values breaks the rows. The last
        // two rows lie outside 0 to 6 and fix what happens to unknown numbers.
        QTest::addColumn<int>("blocker");
        QTest::addColumn<QByteArray>("word");
        QTest::newRow("none has no word") << 0 << QByteArray();
        QTest::newRow("cut") << 1 << QByteArray("needs-cut");
        QTest::newRow("pcm") << 2 << QByteArray("needs-pcm");
        QTest::newRow("dvda") << 3 << QByteArray("needs-dvda");
        QTest::newRow("bluray") << 4 << QByteArray("needs-bluray");
        QTest::newRow("sacd") << 5 << QByteArray("needs-sacd");
        QTest::newRow("codec") << 6 << QByteArray("needs-codec");
        QTest::newRow("a newer value reads as codec") << 9 << QByteArray("needs-codec");
        QTest::newRow("a negative value has no word") << -1 << QByteArray();
    }
    void words()
    {
        QFETCH(int, blocker);
        QFETCH(QByteArray, word);
        const QByteArray w = blockerWord(PhoneBlocker(blocker));
        QCOMPARE(w, word);
        // QByteArray compares null and empty as equal, so the line above can't tell them apart.
        // This one demands a null result for 0 and -1.
        QCOMPARE(w.isNull(), word.isNull());
    }

    // The sentences the phone shows, as the phone's translators have them.
    void texts_data()
    {
        // The match is exact, so changing a sentence means changing its row here as well. Blocker
        // 0 has no row because scanned() checks that its text is empty.
        QTest::addColumn<int>("blocker");
        QTest::addColumn<QString>("text");
        QTest::newRow("cut") << 1
                             << "This track is one part of a longer file. Playing it on the phone needs the computer to cut "
                                "it first, which Velmora cannot do yet.";
        QTest::newRow("pcm") << 2
                             << "This is DSD. No phone can decode it, and it has to be converted to PCM first, which Velmora "
                                "cannot do yet. It plays on the computer.";
        QTest::newRow("dvda") << 3
                              << "This track lives inside a DVD-Audio disc image. The computer decodes it and sends it as PCM.";
        QTest::newRow("bluray") << 4 << "This track lives on a Blu-ray. The computer decodes it and sends it as PCM.";
        QTest::newRow("sacd") << 5
                              << "This track lives inside a SACD disc image rather than in a file of its own. It plays on "
                                 "the computer.";
        QTest::newRow("codec") << 6 << "This file is in a format phones do not decode. It plays on the computer.";
    }
    void texts()
    {
        QFETCH(int, blocker);
        QFETCH(QString, text);
        QCOMPARE(blockerText(PhoneBlocker(blocker)), text);
    }
};

// The class with Q_OBJECT is defined in a .cpp, so its moc output has to be included here, after
// the definition.
VELMORA_TEST_MAIN(TestPhoneBlockers)
#include "tst_phoneblockers.moc"
