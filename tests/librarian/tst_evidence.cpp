// What a folder tells about its release: the disc id of a table of contents, checked against
// libdiscid and against the rule written out in Python, the table read from cue sheets beside real
// images, and catalogue numbers and barcodes from cue sheets, tags, side files and SACD images.
#include "audiofixtures.h"
#include "librarian/evidence.h"
#include "sacdfixture.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <discid/discid.h>

using namespace velmora;

namespace {

// The disc id as libdiscid computes it from the same table.
QString libdiscidId(int first, int last, const QList<qint64> &starts, qint64 leadOut)
{
    // Slot 0 holds the lead-out and slot n the start of track n, all raised by 150; slots without
    // a track stay 0. Tracks 3 to 4 starting at 33 and 9000 with lead-out 12000 give 12150 in slot
    // 0, 183 in slot 3 and 9150 in slot 4.
    int offsets[100] = {};
    offsets[0] = int(leadOut + 150);
    for (int i = 0; i < starts.size() && first + i < 100; ++i)
        offsets[first + i] = int(starts.at(i) + 150);
    DiscId *disc = discid_new();
    const bool ok = discid_put(disc, first, last, offsets);
    // The text belongs to the disc handle, so it is copied into a QString before discid_free(). A
    // table that libdiscid refuses gives an empty string.
    const QString id = ok ? QString::fromLatin1(discid_get_id(disc)) : QString();
    discid_free(disc);
    return id;
}

// The same disc id computed by Python's hashlib from the written-out rule.
QString referenceId(int first, int last, const QList<qint64> &offsets, qint64 leadOut)
{
    // Joined with commas below, the numbers become the body of a Python list.
    QStringList numbers;
    for (qint64 o : offsets)
        numbers << QString::number(o);
    // Writes the table as hex text: two digits each for the first and last track, then eight each
    // for the lead-out and for track slots 1 to 99, with 0 where there is no track. The SHA-1 of
    // that text goes through base64, whose '+', '/' and '=' become '.', '_' and '-'.
    const QString script = QStringLiteral(
        "import base64,hashlib,sys\n"
        "first,last,lead=%1,%2,%3\n"
        "offs=[%4]\n"
        "t='{:02X}{:02X}'.format(first,last)+'{:08X}'.format(lead+150)\n"
        "for n in range(1,100):\n"
        "    i=n-first\n"
        "    t+='{:08X}'.format(offs[i]+150 if 0<=i<len(offs) else 0)\n"
        "d=base64.b64encode(hashlib.sha1(t.encode()).digest()).decode()\n"
        "print(d.replace('+','.').replace('/','_').replace('=','-'))\n")
                               .arg(first)
                               .arg(last)
                               .arg(leadOut)
                               .arg(numbers.join(QLatin1Char(',')));
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script});
    // When Python is missing, too slow or fails, the returned message cannot match an id, so the
    // test fails and shows the reason.
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return QStringLiteral("python failed: ") + QString::fromUtf8(python.readAllStandardError());
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
}

// A stereo FLAC of exactly this many samples.
bool makeSamples(const QString &path, qint64 samples, int rate)
{
    // The tone is made as a WAV file first and then encoded. The "s" after the length makes sox
    // count samples instead of seconds, which the rows on whole and broken CD frames depend on.
    const QString wave = path + QStringLiteral(".source.wav");
    const bool ok = test::runTool(QStringLiteral("sox"),
                                  // The rate before -n: sox counts synth samples at the input's rate.
                                  {QStringLiteral("-r"), QString::number(rate), QStringLiteral("-c"),
                                   QStringLiteral("2"), QStringLiteral("-n"), QStringLiteral("-b"),
                                   QStringLiteral("16"), wave, QStringLiteral("synth"),
                                   QStringLiteral("%1s").arg(samples), QStringLiteral("sine"),
                                   QStringLiteral("440"), QStringLiteral("vol"), QStringLiteral("0.5")})
        && test::runTool(QStringLiteral("flac"),
                         {QStringLiteral("--totally-silent"), QStringLiteral("-f"), QStringLiteral("-o"), path, wave});
    // Removed whether or not the tools succeeded, so that the folder under test holds just the
    // FLAC.
    QFile::remove(wave);
    return ok;
}

using Files = QList<QPair<QString, QByteArray>>; // name, bytes

// Stops at the first file that cannot be written; the files before it stay in the folder.
bool writeFiles(const QString &folder, const Files &files)
{
    for (const auto &[name, bytes] : files)
        if (!test::writeFile(QDir(folder).filePath(name), bytes))
            return false;
    return true;
}

// Track 2 has an INDEX 00 at 145 frames and an INDEX 01 at 160. The tests expect 160, so the start
// of a track is its INDEX 01 and not the gap before it.
const QByteArray threeTracks = "FILE \"image.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                               "  TRACK 02 AUDIO\n    INDEX 00 00:01:70\n    INDEX 01 00:02:10\n"
                               "  TRACK 03 AUDIO\n    INDEX 01 00:05:74\n";

// Puts 10 MiB of filler between head and tail. The first 'x' is replaced by a line break, so the
// filler never runs on from the head's last line and its size stays the same.
QByteArray bigSideFile(const QByteArray &head, const QByteArray &tail)
{
    return head + QByteArray(10 * 1024 * 1024, 'x').replace(0, 1, "\n") + tail;
}

} // namespace

class TestEvidence : public QObject
{
    Q_OBJECT

private slots:
    void idOfATable_data();
    void idOfATable();
    void fromTheCueSheet_data();
    void fromTheCueSheet();
    void numbers_data();
    void numbers();
    void numbersOfAnSacdImage();
};

void TestEvidence::idOfATable_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<QList<qint64>>("starts");
    QTest::addColumn<qint64>("leadOut");
    QTest::addColumn<bool>("valid");
    // Offsets and lead-out are counted without the 150 frames that both reference functions add
    // themselves.
    QTest::newRow("three tracks") << 1 << 3 << QList<qint64>{0, 14000, 27500} << qint64(41000) << true;
    QTest::newRow("one track") << 1 << 1 << QList<qint64>{0} << qint64(100) << true;
    QTest::newRow("first track 3") << 3 << 4 << QList<qint64>{33, 9000} << qint64(12000) << true;
    // The largest table there can be: no slot is left at 0.
    QTest::newRow("99 tracks") << 1 << 99 << [] {
        QList<qint64> o;
        for (int i = 0; i < 99; ++i)
            o << i * 1000;
        return o;
    }() << qint64(99000) << true;
    // There are as many starts as tracks from 0 to 2, so it is the track number 0 that must be
    // refused.
    QTest::newRow("no first track") << 0 << 2 << QList<qint64>{0, 10, 20} << qint64(300) << false;
    // 100 starts for 100 tracks, but the hashed table has no slot for the last one.
    QTest::newRow("track 100") << 1 << 100 << QList<qint64>(100, 0) << qint64(300) << false;
    QTest::newRow("a start missing") << 1 << 3 << QList<qint64>{0, 100} << qint64(300) << false;
    // Last track 0 lies before first track 1. The empty list fits that count of zero and must
    // still give no id.
    QTest::newRow("no starts") << 1 << 0 << QList<qint64>{} << qint64(300) << false;
    // A single track starting at the lead-out would have no length.
    QTest::newRow("last start at the lead-out") << 1 << 1 << QList<qint64>{100} << qint64(100) << false;
}

void TestEvidence::idOfATable()
{
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QList<qint64>, starts);
    QFETCH(qint64, leadOut);
    QFETCH(bool, valid);
    // Here the lead-out comes before the starts, while libdiscidId() and referenceId() take it
    // last.
    const QString id = librarian::discIdOf(first, last, leadOut, starts);
    if (!valid) {
        QCOMPARE(id, QString());
        return;
    }
    QCOMPARE(id.size(), 28);
    // Two independent references: libdiscid shows that the id is the one in common use, and the
    // Python text shows which rule leads to it.
    QCOMPARE(id, libdiscidId(first, last, starts, leadOut));
    QCOMPARE(id, referenceId(first, last, starts, leadOut));
}

void TestEvidence::fromTheCueSheet_data()
{
    QTest::addColumn<QStringList>("images");  // "name:samples[:rate]"
    QTest::addColumn<Files>("sheets");
    QTest::addColumn<QList<qint64>>("starts"); // expected, in frames; empty: no id
    QTest::addColumn<qint64>("leadOut");
    // A CD frame is 588 samples at 44.1 kHz, so this image is exactly 640 frames long and its
    // lead-out is 640.
    const qint64 whole = 588 * 640;
    QTest::newRow("one image, three tracks")
        << QStringList{QStringLiteral("image.flac:%1").arg(whole)} << Files{{"disc.cue", threeTracks}}
        << QList<qint64>{0, 160, 449} << qint64(640);
    // Keywords match in either case, and carriage returns and blank lines do no harm. 00:04:00 is
    // 4 * 75 = 300 frames.
    QTest::newRow("lower case and CR LF lines")
        << QStringList{QStringLiteral("image.flac:%1").arg(whole)}
        << Files{{"disc.cue", "file \"image.flac\" wave\r\n\r\n track 01 audio\r\n index 01 00:00:00\r\n"
                              " track 02 audio\r\n index 01 00:04:00\r\n"}}
        << QList<qint64>{0, 300} << qint64(640);
    // The data track is left out and the audio tracks close up: track 3 at 00:06:00, frame 450,
    // counts as the second of two tracks.
    QTest::newRow("a data track between audio tracks")
        << QStringList{QStringLiteral("image.flac:%1").arg(whole)}
        << Files{{"disc.cue", "FILE \"image.flac\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                              "  TRACK 02 MODE1/2352\n    INDEX 01 00:02:00\n"
                              "  TRACK 03 AUDIO\n    INDEX 01 00:06:00\n"}}
        << QList<qint64>{0, 450} << qint64(640);
    // The first sheet names an audio file that is not in the folder, so the search goes on to the
    // next sheet instead of ending without an id.
    QTest::newRow("the second sheet gives it")
        << QStringList{QStringLiteral("image.flac:%1").arg(whole)}
        << Files{{"a.cue", "FILE \"gone.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"}, {"b.cue", threeTracks}}
        << QList<qint64>{0, 160, 449} << qint64(640);
    // Both files are whole frames long, 240 and 300, so it is the second FILE line that rules the
    // sheet out.
    QTest::newRow("two FILE lines")
        << QStringList{QStringLiteral("a.flac:%1").arg(588 * 240), QStringLiteral("b.flac:%1").arg(588 * 300)}
        << Files{{"disc.cue", "FILE \"a.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                              "FILE \"b.flac\" WAVE\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n"}}
        << QList<qint64>{} << qint64(0);
    // A first track that does not start at frame 0 gives no id here, although discIdOf() itself
    // accepts a table whose first start is 33.
    QTest::newRow("first track at 00:00:33")
        << QStringList{QStringLiteral("image.flac:%1").arg(whole)}
        << Files{{"disc.cue", "FILE \"image.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:33\n"
                              "  TRACK 02 AUDIO\n    INDEX 01 00:04:00\n"}}
        << QList<qint64>{} << qint64(0);
    // 100 samples more than 640 frames. The length is not rounded; the image is refused.
    QTest::newRow("not whole CD frames")
        << QStringList{QStringLiteral("image.flac:%1").arg(whole + 100)} << Files{{"disc.cue", threeTracks}}
        << QList<qint64>{} << qint64(0);
    // The sample count is the same multiple of 588 as in the first row, so the sample rate alone
    // makes the difference.
    QTest::newRow("48 kHz image")
        << QStringList{QStringLiteral("image.flac:%1:48000").arg(whole)} << Files{{"disc.cue", threeTracks}}
        << QList<qint64>{} << qint64(0);
    // 70:00:00 is 70 * 60 * 75 = 315000 frames, far beyond the 640 of the image.
    QTest::newRow("a track starting after the image ends")
        << QStringList{QStringLiteral("image.flac:%1").arg(whole)}
        << Files{{"disc.cue", "FILE \"image.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                              "  TRACK 02 AUDIO\n    INDEX 01 70:00:00\n"}}
        << QList<qint64>{} << qint64(0);
    // The length of 40 is given because the text has a zero byte in it, at which QByteArray would
    // otherwise stop. The lines after it have an INDEX with no TRACK line above it and a track
    // number too large for a 32-bit int.
    QTest::newRow("a sheet of nonsense")
        << QStringList{QStringLiteral("image.flac:%1").arg(whole)}
        << Files{{"disc.cue", QByteArray("FILE \"image.flac\"\0\xff\xfe TRACK AUDIO INDEX 01 99:99", 40)
                              + "\nINDEX 01 00:00:00\nTRACK 99999999999 AUDIO\n"}}
        << QList<qint64>{} << qint64(0);
    QTest::newRow("a sheet naming no file here")
        << QStringList{QStringLiteral("image.flac:%1").arg(whole)}
        << Files{{"disc.cue", "FILE \"gone.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"}}
        << QList<qint64>{} << qint64(0);
    QTest::newRow("no sheet") << QStringList{QStringLiteral("image.flac:%1").arg(whole)} << Files{}
                              << QList<qint64>{} << qint64(0);
}

void TestEvidence::fromTheCueSheet()
{
    QFETCH(QStringList, images);
    QFETCH(Files, sheets);
    QFETCH(QList<qint64>, starts);
    QFETCH(qint64, leadOut);
    QTemporaryDir dir;
    for (const QString &image : images) {
        // The third part, the sample rate, is optional: "image.flac:376320:48000" is made at 48
        // kHz, "image.flac:376320" at 44.1 kHz.
        const QStringList parts = image.split(QLatin1Char(':'));
        QVERIFY(makeSamples(dir.filePath(parts.at(0)), parts.at(1).toLongLong(),
                            parts.size() > 2 ? parts.at(2).toInt() : 44100));
    }
    QVERIFY(writeFiles(dir.path(), sheets));
    const QString id = librarian::folderDiscId(dir.path());
    // An empty list of starts marks the rows in which the folder must give no id; their lead-out
    // of 0 is not used.
    if (starts.isEmpty()) {
        QCOMPARE(id, QString());
        return;
    }
    // The expected id comes from libdiscid and not from discIdOf(), with tracks numbered from 1.
    QCOMPARE(id, libdiscidId(1, int(starts.size()), starts, leadOut));
}

void TestEvidence::numbers_data()
{
    QTest::addColumn<Files>("files");
    QTest::addColumn<QStringList>("tags"); // "FILE:NAME=value" written with metaflac onto made FLACs
    QTest::addColumn<QString>("barcode");
    QTest::addColumn<QString>("catalogueNumber");
    // Thirteen zeros have the form of a barcode but count as none, so the search must go on past
    // this sheet.
    const QByteArray zeros = "FILE \"x.flac\" WAVE\nCATALOG 0000000000000\n";
    QTest::newRow("a zero CATALOG passed over for the next sheet")
        << Files{{"a.cue", zeros}, {"b.cue", "REM x\ncatalog 5012345678900\n"}} << QStringList{}
        << "5012345678900" << "";
    // The tag is the next source after the cue sheets. The blanks around its barcode are cut off,
    // while those inside the catalogue number stay.
    QTest::newRow("a zero CATALOG, then the tag")
        << Files{{"a.cue", zeros}} << QStringList{"01.flac:BARCODE= 0724384960650 ", "01.flac:CATALOGNUMBER=CDP 7 49606 2"}
        << "0724384960650" << "CDP 7 49606 2";
    // With no barcode in the sheet or the tags, the side file is read. Eight digits are accepted,
    // and the year 1999 on the line above is not taken for a barcode.
    QTest::newRow("a zero CATALOG, no tag, a side file")
        << Files{{"a.cue", zeros}, {"notes.txt", "Released 1999\nEAN: 12345678\n"}} << QStringList{"01.flac:TITLE=x"}
        << "12345678" << "";
    // The groups are not joined to 123456789, nor is one of them taken alone.
    QTest::newRow("digits apart are no barcode")
        << Files{{"notes.txt", "barcode: 123 456 789\n"}} << QStringList{} << "" << "";
    // Zeros are passed over in side files as well, and the search goes on with the next file. The
    // label works in lower case and without a colon.
    QTest::newRow("a zero barcode in one side file, a real one in the next")
        << Files{{"a.log", "UPC: 000000000000\n"}, {"b.nfo", "upc 724384960650\n"}} << QStringList{}
        << "724384960650" << "";
    // The file ending matches in upper case too, and the Label line above is not mistaken for the
    // catalogue number.
    QTest::newRow("Cat. No. in an nfo")
        << Files{{"release.NFO", "Label....: Somebody\nCat. No.: ABC-1234\n"}} << QStringList{} << ""
        << "ABC-1234";
    QTest::newRow("Catalog# in an info file")
        << Files{{"release.info", "Catalog#: SRCS 9123\n"}} << QStringList{} << "" << "SRCS 9123";
    // The numbers in 02.flac would win over the text file if its tags were read. 01.flac has none,
    // so the catalogue number comes from about.txt and the barcode stays empty.
    QTest::newRow("the second audio file's tag is not read")
        << Files{{"about.txt", "catalogue number: XYZ-99\n"}}
        << QStringList{"01.flac:TITLE=one", "02.flac:CATALOGNUMBER=TAG-123", "02.flac:BARCODE=99999999"}
        << "" << "XYZ-99";
    // An overlong run of digits is refused as a whole, not cut to a barcode's length, and the
    // search goes on to the side file.
    QTest::newRow("a CATALOG line of 200 digits")
        << Files{{"a.cue", "CATALOG " + QByteArray(200, '7') + "\n"}, {"b.txt", "UPC 724384960650\n"}}
        << QStringList{} << "724384960650" << "";
    QTest::newRow("a side-file barcode of 200 digits")
        << Files{{"b.txt", "Barcode: " + QByteArray(200, '4') + "\n"}} << QStringList{} << "" << "";
    // A large side file is not skipped for its size: what stands at its head is still found.
    QTest::newRow("10 MB side file, numbers at its head")
        << Files{{"big.log", bigSideFile("EAN 4006381333931\nCat No: DG-4711\n", "")}} << QStringList{}
        << "4006381333931" << "DG-4711";
    // The same lines after 10 MiB of filler are not found, because just the head of a side file is
    // read.
    QTest::newRow("10 MB side file, numbers past its head")
        << Files{{"big.log", bigSideFile("", "\nEAN 4006381333931\nCat No: DG-4711\n")}} << QStringList{} << ""
        << "";
    // A picture and a title tag hold no numbers, so both results must be empty.
    QTest::newRow("no evidence at all") << Files{{"cover.jpg", "\xff\xd8"}} << QStringList{"01.flac:TITLE=x"}
                                        << "" << "";
}

void TestEvidence::numbers()
{
    QFETCH(Files, files);
    QFETCH(QStringList, tags);
    QFETCH(QString, barcode);
    QFETCH(QString, catalogueNumber);
    QTemporaryDir dir;
    QVERIFY(writeFiles(dir.path(), files));
    // Tags are grouped by file because the metaflac call below first removes all tags: one call
    // per tag would wipe out the tag set before it.
    QMap<QString, QStringList> tagsOf;
    // The part before the first colon is the file and the rest is the tag, so a value may hold
    // colons of its own.
    for (const QString &tag : tags)
        tagsOf[tag.section(':', 0, 0)] << tag.section(':', 1);
    for (auto it = tagsOf.cbegin(); it != tagsOf.cend(); ++it) {
        const QString path = dir.filePath(it.key());
        QVERIFY(test::makeFlac(path, 0.2));
        QStringList args{QStringLiteral("--remove-all-tags")};
        for (const QString &tag : it.value())
            args << QStringLiteral("--set-tag=") + tag;
        // The path is appended last, after the options that apply to it.
        QVERIFY(test::runTool(QStringLiteral("metaflac"), args << path));
    }
    QCOMPARE(librarian::folderBarcode(dir.path()), barcode);
    QCOMPARE(librarian::folderCatalogueNumber(dir.path()), catalogueNumber);
}

void TestEvidence::numbersOfAnSacdImage()
{
    // Both numbers set: the catalogue number is the disc's, the barcode the album's; a side file
    // saying otherwise is not read.
    const auto image = [](const QByteArray &album, const QByteArray &disc) {
        // Builds the image sector by sector. The 540 in the master sector has to be the sector at
        // which the area is added, and the one track, sectors 1000 to 1899, lies inside the area's
        // range of 1000 to 3000.
        test::SacdSectors s;
        s[510] = test::sacdMaster(540, 0, album, 1, 0, disc);
        s[511] = test::sacdText("An Album", "An Artist");
        test::SacdAreaSpec two;
        two.trackAreaStart = 1000;
        two.trackAreaEnd = 3000;
        test::SacdTrackSpec track;
        track.startSector = 1000;
        track.sectorCount = 900;
        two.tracks = {track};
        test::addSacdArea(s, 540, two);
        return s;
    };
    QTemporaryDir dir;
    // Holds a different barcode and catalogue number, so either one in a result would show that
    // the side file was read in place of the image.
    QVERIFY(test::writeFile(dir.filePath("notes.txt"), "EAN 4006381333931\nCat No: DG-4711\n"));
    // The first argument is the album's number and the second the disc's; they differ, so the two
    // results below show which one was used.
    QVERIFY(test::writeSacdImage(dir.filePath("disc.iso"), image("4988009123456", "SICC-10001")));
    QCOMPARE(librarian::folderCatalogueNumber(dir.path()), QStringLiteral("SICC-10001"));
    QCOMPARE(librarian::folderBarcode(dir.path()), QStringLiteral("4988009123456"));
    // Without the disc's number the album's stands for both.
    QVERIFY(test::writeSacdImage(dir.filePath("disc.iso"), image("4988009123456", "")));
    // The image was written again under the same name with an empty disc number. The album's
    // number takes its place ahead of the DG-4711 that notes.txt still offers.
    QCOMPARE(librarian::folderCatalogueNumber(dir.path()), QStringLiteral("4988009123456"));
}

VELMORA_TEST_MAIN(TestEvidence)
#include "tst_evidence.moc"
