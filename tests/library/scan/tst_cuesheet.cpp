/*
 * Runs cue sheets against real files in temporary folders and checks which tracks come out, with
 * what start, end and length, and when a sheet is refused. The table behind read() is the core:
 * each row names the files to create, the sheet text, an optional replacement audio file, and the
 * expected tracks and album fields. Further tests follow a sheet from its source, be it raw bytes,
 * a tag inside a FLAC or a file on disk, through to readCueSheet. Refusal shows as an empty list,
 * and for oversized sheets also as an exact warning. Each test makes its own folder, so none
 * depends on another.
 */
#include "audiofixtures.h"
#include "common/encodings/textrepair.h"
#include "library/scan/cuesheet.h"
#include "library/scan/filetags.h"
#include "testmain.h"

#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>

#include <sys/stat.h>

#include <taglib/flacfile.h>
#include <taglib/tpropertymap.h>

using namespace velmora::scan;
using velmora::test::makeAudio;
using velmora::test::writeFile;

namespace {

// One entry as "title|file name|startMs|endMs|time|artist" for comparing whole track lists.
QStringList summary(const QVariantList &entries)
{
    QStringList out;
    for (const QVariant &v : entries) {
        const QVariantMap e = v.toMap();
        // The artist key is looked up with contains(), so "-" means the entry has no such key,
        // which an empty artist would not show. Only the file name of the path is kept, because
        // the temporary folder changes on every run.
        out << QStringList{e.value("title").toString(), QFileInfo(e.value("path").toString()).fileName(),
                           QString::number(e.value("startMs").toLongLong()),
                           QString::number(e.value("endMs").toLongLong()), e.value("time").toString(),
                           e.contains("artist") ? e.value("artist").toString() : QStringLiteral("-")}
                   .join('|');
    }
    return out;
}

// Files of a row: "Album.flac:10" is ten seconds of audio, any other name an empty file.
bool makeFiles(const QString &folder, const QStringList &files)
{
    for (const QString &f : files) {
        const qsizetype colon = f.indexOf(':');
        // The part after the colon is the length in seconds. A name without a colon becomes a file
        // of zero bytes, which still has an audio extension when the row gives it one but has no
        // readable length.
        if (colon > 0) {
            if (!makeAudio(folder + '/' + f.left(colon), f.mid(colon + 1).toDouble()))
                return false;
        } else if (!writeFile(folder + '/' + f, QByteArray())) {
            return false;
        }
    }
    return true;
}

// Tracks a frame apart, so that 400 of them fit in a file of six seconds.
QString sheetOfTracks(int count)
{
    // The start of track i is i frames: track 400 begins at 5 seconds and 25 frames, or 5333 ms,
    // still inside the six-second file. With 10000 tracks the starts run past the end, which is
    // fine only because such a sheet is refused anyway.
    QString s = QStringLiteral("FILE \"Album.flac\" WAVE\n");
    for (int i = 1; i <= count; ++i)
        s += QStringLiteral("TRACK %1 AUDIO\nINDEX 01 00:%2:%3\n").arg(i).arg(i / 75).arg(i % 75);
    return s;
}

// A sheet of one file, with one track per INDEX 01 time.
QString sheetAt(const QStringList &times, const QString &file = QStringLiteral("Album.flac"))
{
    // The times go into the text unchecked, so rows can pass negative or absurd ones.
    QString s = QStringLiteral("FILE \"%1\" WAVE\n").arg(file);
    for (int i = 0; i < times.size(); ++i)
        s += QStringLiteral("TRACK %1 AUDIO\nINDEX 01 %2\n").arg(i + 1).arg(times.at(i));
    return s;
}

} // namespace

class TestCueSheet : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void read_data();
    void read();
    void valueOfLine_data();
    void valueOfLine();
    void pathOutsideFolderNeverOpened();
    void trackLimit();
    void garbage();
    void embeddedSheet();
    void legacyEncodedSheet();
    void sheetFiles();
};

void TestCueSheet::read_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("album"); // title, performer, genre

    const QStringList none = {"", "", ""};
    QTest::newRow("empty text") << QStringList{"Album.flac:5"} << QString() << QString() << QStringList() << none;
    // The FILE line matches and the index is valid, so the track type alone is what leaves this
    // sheet without entries.
    QTest::newRow("only a data track")
        << QStringList{"Album.flac:5"} << "FILE \"Album.flac\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"
        << QString() << QStringList() << none;

    // Track 2 shows which index counts: INDEX 00 is passed over and the first INDEX 01 wins, so it
    // starts at 4000 and not 5000. Track 3 has no type word and still counts as audio. Its start
    // is 7000 + 37 * 1000 / 75 = 7493, and its length is the rest of the file, 10000 - 7493 = 2507
    // ms, shown as 0:02. Only track 2 names a performer of its own, so only it has an artist.
    QTest::newRow("album, lower case, indentation, indexes")
        << QStringList{"Album.flac:10"}
        << "REM GENRE \"Progressive Rock\"\r\nPERFORMER \"The Band\"\r\nTITLE \"Album\"\r\n"
           "FILE \"Album.flac\" WAVE\r\n  TRACK 01 AUDIO\r\n    TITLE \"One\"\r\n    INDEX 01 00:00:00\r\n"
           "  track 02 audio\r\n    title \"Two\"\r\n    performer \"Guest\"\r\n    INDEX 00 00:03:00\r\n"
           "    index 01 00:04:00\r\n    INDEX 01 00:05:00\r\n  TRACK 03\r\n    FLAGS DCP\r\n    INDEX 01 00:07:37\r\n"
        << QString()
        << QStringList{"One|Album.flac|0|4000|0:04|-", "Two|Album.flac|4000|7493|0:03|Guest",
                       "Track 3|Album.flac|7493|-1|0:02|-"}
        << QStringList{"Album", "The Band", "Progressive Rock"};

    // An end of -1 marks the last track of a file, which plays until the file stops; its time
    // comes from the file's length, here 6 - 3 seconds.
    QTest::newRow("sheet for wav finds the flac")
        << QStringList{"Album.flac:6", "cover.jpg"}
        << "FILE \"Album.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:03:00\n"
        << QString() << QStringList{"Track 1|Album.flac|0|3000|0:03|-", "Track 2|Album.flac|3000|-1|0:03|-"} << none;
    // cueValue leaves the type word on an unquoted name, giving "Album.wav WAVE", so the sheet
    // reader has to part the two before it looks for the file.
    QTest::newRow("unquoted name with type word")
        << QStringList{"Album.flac:6"}
        << "FILE Album.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:03:00\n"
        << QString() << QStringList{"Track 1|Album.flac|0|3000|0:03|-", "Track 2|Album.flac|3000|-1|0:03|-"} << none;
    QTest::newRow("drive letter matched by base name only")
        << QStringList{"Album.flac:6"}
        << "FILE \"C:\\Rips\\Album.flac\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:03:00\n"
        << QString() << QStringList{"Track 1|Album.flac|0|3000|0:03|-", "Track 2|Album.flac|3000|-1|0:03|-"} << none;
    // The name is of no help here, but with one FILE line and one audio file in the folder there
    // is only one possible match.
    QTest::newRow("one FILE matching nothing, one audio file")
        << QStringList{"Rip.flac:6"}
        << "FILE \"Lost.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:03:00\n"
        << QString() << QStringList{"Track 1|Rip.flac|0|3000|0:03|-", "Track 2|Rip.flac|3000|-1|0:03|-"} << none;
    // Two candidates leave the choice open, so nothing is guessed. Three tracks against two files
    // keep this row apart from the one where the folder already holds its tracks.
    QTest::newRow("one FILE matching nothing, two audio files")
        << QStringList{"Rip.flac:6", "Other.flac:2"}
        << "FILE \"Lost.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:03:00\n"
           "TRACK 03 AUDIO\nINDEX 01 00:04:00\n"
        << QString() << QStringList() << none;
    // The album title is handed back even though no track could be tied to a file, so a caller can
    // get album fields together with an empty list.
    QTest::newRow("no FILE line")
        << QStringList{"Album.flac:6"} << "TITLE \"X\"\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:03:00\n"
        << QString() << QStringList() << QStringList{"X", "", ""};
    // Three audio files stand beside three tracks, so the sheet yields nothing, although its FILE
    // line matches a readable file and each start lies within it.
    QTest::newRow("folder already holds its tracks")
        << QStringList{"Album.flac:6", "01.flac:1", "02.flac:1"}
        << "FILE \"Album.flac\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:03:00\n"
           "TRACK 03 AUDIO\nINDEX 01 00:04:00\n"
        << QString() << QStringList() << none;
    // Each file closes its own last track: track 2 ends with CD1 (6 - 2 seconds) and track 4 with
    // CD2 (8 - 5 seconds), so -1 can appear in the middle of the list.
    QTest::newRow("two files")
        << QStringList{"CD1.flac:6", "CD2.flac:8"}
        << "FILE \"CD1.flac\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:02:00\n"
           "FILE \"CD2.flac\" WAVE\nTRACK 03 AUDIO\nINDEX 01 00:00:00\nTRACK 04 AUDIO\nINDEX 01 00:05:00\n"
        << QString()
        << QStringList{"Track 1|CD1.flac|0|2000|0:02|-", "Track 2|CD1.flac|2000|-1|0:04|-",
                       "Track 3|CD2.flac|0|5000|0:05|-", "Track 4|CD2.flac|5000|-1|0:03|-"}
        << none;
    // TRACK 03 is read while CD1 is still the current file. Were the file fixed at the TRACK line,
    // the third track would land on CD1, and track 1 would have no file at all.
    QTest::newRow("FILE between TRACK and INDEX binds at the index")
        << QStringList{"CD1.flac:6", "CD2.flac:8"}
        << "TRACK 01 AUDIO\nFILE \"CD1.flac\" WAVE\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:02:00\n"
           "TRACK 03 AUDIO\nFILE \"CD2.flac\" WAVE\nINDEX 01 00:00:00\n"
        << QString()
        << QStringList{"Track 1|CD1.flac|0|2000|0:02|-", "Track 2|CD1.flac|2000|-1|0:04|-",
                       "Track 3|CD2.flac|0|-1|0:08|-"}
        << none;
    // A time needs all three parts: 03:02 is not read as three seconds but falls back to 0, as
    // does a missing INDEX. Both tracks then start at 0, and with an end of 0 track 1 shows the
    // time to the end of the file.
    QTest::newRow("two-part index time and missing index start at 0")
        << QStringList{"Album.flac:6"}
        << "FILE \"Album.flac\" WAVE\nTRACK 01 AUDIO\nINDEX 01 03:02\nTRACK 02 AUDIO\nTITLE \"No index\"\n"
        << QString() << QStringList{"Track 1|Album.flac|0|0|0:06|-", "No index|Album.flac|0|-1|0:06|-"} << none;
    // 74 frames are 74 * 1000 / 75 = 986 ms, so the second track starts at 3986. The first is
    // therefore 0:03 and not 0:04, and the second lasts 10000 - 3986 = 6014 ms.
    QTest::newRow("frames truncate")
        << QStringList{"Album.flac:10"}
        << "FILE \"Album.flac\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:03:74\n"
        << QString() << QStringList{"Track 1|Album.flac|0|3986|0:03|-", "Track 2|Album.flac|3986|-1|0:06|-"} << none;
    // The third column names the audio file that carried the sheet; read() passes its full path as
    // the last argument, and the tracks come out on that file whatever the FILE line says.
    QTest::newRow("sheet inside the audio file")
        << QStringList{"Whole.flac:6"}
        << "FILE \"CDImage.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:03:00\n"
        << QStringLiteral("Whole.flac")
        << QStringList{"Track 1|Whole.flac|0|3000|0:03|-", "Track 2|Whole.flac|3000|-1|0:03|-"} << none;
    // The first track's time needs only the two starts. The last one needs the file's length,
    // which an empty file cannot give, so its time stays empty while the entry itself is kept.
    QTest::newRow("unreadable audio file has no length")
        << QStringList{"Broken.flac"}
        << "FILE \"Broken.flac\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:03:00\n"
        << QString() << QStringList{"Track 1|Broken.flac|0|3000|0:03|-", "Track 2|Broken.flac|3000|-1||-"} << none;

    // A start below zero or past the end of its file makes the whole sheet malformed: it is passed over like any other sheet that does not describe
    // the folder's music, and no such time reaches the library.
    const QStringList six{"Album.flac:6"};
    // These sheets set no title, performer or genre, so the album fields are expected blank along
    // with the empty list.
    const auto malformed = [&none](const char *name, const QStringList &files, const QString &sheet) {
        QTest::newRow(name) << files << sheet << QString() << QStringList() << none;
    };
    malformed("negative minutes", six, sheetAt({"00:00:00", "-5:00:00"}));
    malformed("negative seconds", six, sheetAt({"00:00:00", "00:-3:00"}));
    // The parts have to be checked one by one: 2 seconds less 10 frames add up to 1867 ms, a start
    // that would look perfectly valid as a sum.
    malformed("negative frames", six, sheetAt({"00:00:00", "00:02:-10"}));
    // Converted to a number, "-00" is plain 0 and the start would pass as 1000 ms, so the minus
    // sign has to be noticed in the text itself.
    malformed("first track negative", six, sheetAt({"-00:01:00", "00:02:00"}));
    malformed("past the end of its file", six, sheetAt({"00:00:00", "00:09:00"}));
    // 2147483647 is the largest 32-bit signed integer; turning that many minutes into seconds or
    // milliseconds in 32 bits would overflow and could give a harmless-looking start.
    malformed("absurd minutes", six, sheetAt({"00:00:00", "2147483647:00:00"}));
    // Four seconds would fit in CD1 but not in the three seconds of CD2, so a start is measured
    // against its own file. One bad start also drops the valid tracks of CD1.
    malformed("past the end of the second file", {"CD1.flac:6", "CD2.flac:3"},
              "FILE \"CD1.flac\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:02:00\n"
              "FILE \"CD2.flac\" WAVE\nTRACK 03 AUDIO\nINDEX 01 00:00:00\nTRACK 04 AUDIO\nINDEX 01 00:04:00\n");
    // Without a length to compare with, an absurd start is still refused.
    malformed("absurd minutes in an unreadable file", {"Broken.flac"},
              sheetAt({"00:00:00", "99999999:00:00"}, "Broken.flac"));

    // What stays within the file is read. A track whose next one starts before it (one line out of
    // order) keeps its place without a length; the sheet's other tracks are read as written.
    QTest::newRow("one track out of order")
        << six << sheetAt({"00:00:00", "00:04:00", "00:01:00"})
        << QString()
        << QStringList{"Track 1|Album.flac|0|4000|0:04|-", "Track 2|Album.flac|4000|1000||-",
                       "Track 3|Album.flac|1000|-1|0:05|-"}
        << none;
    // The damaged fourth line reads 30 frames, or 400 ms. Track 3 then ends before it starts and
    // gets no time, and track 4 runs from 400 to 8000, shown as 0:07. The tracks around them keep
    // their values, so the damage stays with the two neighbours.
    QTest::newRow("a long sheet with one damaged line keeps every track")
        << QStringList{"Album.flac:12"}
        << sheetAt({"00:00:00", "00:02:00", "00:04:00", "00:00:30", "00:08:00", "00:10:00"})
        << QString()
        << QStringList{"Track 1|Album.flac|0|2000|0:02|-", "Track 2|Album.flac|2000|4000|0:02|-",
                       "Track 3|Album.flac|4000|400||-", "Track 4|Album.flac|400|8000|0:07|-",
                       "Track 5|Album.flac|8000|10000|0:02|-", "Track 6|Album.flac|10000|-1|0:02|-"}
        << none;
    QTest::newRow("last track a second before the end")
        << six << sheetAt({"00:00:00", "00:05:00"})
        << QString() << QStringList{"Track 1|Album.flac|0|5000|0:05|-", "Track 2|Album.flac|5000|-1|0:01|-"} << none;
    // Track 2 ends where it starts, so it has no length to show. Its entry stays, which keeps the
    // numbering of the tracks after it.
    QTest::newRow("two tracks starting together")
        << six << sheetAt({"00:00:00", "00:03:00", "00:03:00"})
        << QString()
        << QStringList{"Track 1|Album.flac|0|3000|0:03|-", "Track 2|Album.flac|3000|3000||-",
                       "Track 3|Album.flac|3000|-1|0:03|-"}
        << none;
    // Starts are compared only within one file. Taking track 3's 0 as the end of track 2 would
    // give a track that runs backwards; it gets -1 and the last second of CD1 instead.
    QTest::newRow("second file starts again at zero")
        << QStringList{"CD1.flac:6", "CD2.flac:3"}
        << "FILE \"CD1.flac\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:05:00\n"
           "FILE \"CD2.flac\" WAVE\nTRACK 03 AUDIO\nINDEX 01 00:00:00\n"
        << QString()
        << QStringList{"Track 1|CD1.flac|0|5000|0:05|-", "Track 2|CD1.flac|5000|-1|0:01|-",
                       "Track 3|CD2.flac|0|-1|0:03|-"}
        << none;
}

void TestCueSheet::read()
{
    QFETCH(QStringList, files);
    QFETCH(QString, sheet);
    QFETCH(QString, replacement);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, album);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(makeFiles(dir.path(), files));
    // The old values prove that readCueSheet overwrites all three outputs, also when the sheet
    // does not mention them; otherwise a caller could carry one album's title over to the next.
    QString title = "stale", performer = "stale", genre = "stale";
    // The replacement stays a null string unless the row names one; joining it to the folder
    // regardless would pass the folder itself as the audio file.
    const QVariantList result = readCueSheet(sheet, dir.path(), dir.path() + "/a.cue", title, performer, genre,
                                             replacement.isEmpty() ? QString() : dir.path() + '/' + replacement);
    QCOMPARE(summary(result), entries);
    QCOMPARE(QStringList({title, performer, genre}), album);
    // summary() cuts paths down to file names, so a relative path would go unnoticed without this
    // check.
    for (const QVariant &v : result)
        QVERIFY(QFileInfo(v.toMap().value("path").toString()).isAbsolute());
}

void TestCueSheet::valueOfLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("value");
    // Spaces just inside the quotes are trimmed along with the quotes.
    QTest::newRow("quoted") << "TITLE \"  Blue  \"" << "Blue";
    QTest::newRow("quotes inside kept") << "TITLE \"Say \"Hi\" now\"" << "Say \"Hi\" now";
    QTest::newRow("unquoted keeps the rest") << "FILE Album.wav WAVE" << "Album.wav WAVE";
    // Quotes come off only as a pair around the whole value; a lone one is kept as part of the
    // text.
    QTest::newRow("one quote only") << "TITLE \"Open" << "\"Open";
    QTest::newRow("no space") << "TITLE" << "";
}

void TestCueSheet::valueOfLine()
{
    QFETCH(QString, line);
    QTEST(cueValue(line), "value");
}

void TestCueSheet::pathOutsideFolderNeverOpened()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(QDir(root.path()).mkpath("Other"));
    QVERIFY(QDir(root.path()).mkpath("Album"));
    // Six seconds is long enough for each start in the sheet below, so following the path out of
    // the folder would give four entries and fail the test, not be refused for some other reason.
    QVERIFY(makeAudio(root.path() + "/Other/Album.flac", 6));
    const QString folder = root.path() + "/Album";
    // Two audio files rule out the fallback to the only one in the folder, and four tracks are
    // more than the folder has files. That leaves the name in the FILE line as the sole way to a
    // match.
    QVERIFY(makeAudio(folder + "/x.flac", 1));
    QVERIFY(makeAudio(folder + "/y.flac", 1));
    const QString tracks = "TRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:02:00\n"
                           "TRACK 03 AUDIO\nINDEX 01 00:04:00\nTRACK 04 AUDIO\nINDEX 01 00:05:00\n";
    // Four ways out of the folder: a relative step up, an absolute path, a climb hidden behind a
    // subfolder that does not exist, and backslashes in place of slashes.
    const QStringList outside = {"../Other/Album.flac", root.path() + "/Other/Album.flac",
                                 "sub/../../Other/Album.flac", "..\\Other\\Album.flac"};
    for (const QString &name : outside) {
        QString t, p, g;
        QCOMPARE(readCueSheet("FILE \"" + name + "\" WAVE\n" + tracks, folder, "a.cue", t, p, g), QVariantList());
    }
    // The same name finds a file of its base name inside the folder, never the one outside.
    QVERIFY(makeAudio(folder + "/Album.flac", 6));
    QString t, p, g;
    const QVariantList inside = readCueSheet("FILE \"../Other/Album.flac\" WAVE\n" + tracks, folder, "a.cue", t, p, g);
    // The size is checked first because the loop below would pass on an empty list.
    QCOMPARE(inside.size(), 4);
    for (const QVariant &v : inside)
        QCOMPARE(v.toMap().value("path").toString(), folder + "/Album.flac");
}

void TestCueSheet::trackLimit()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(makeAudio(dir.path() + "/Album.flac", 6));
    QString t, p, g;
    // 400 is the highest count accepted; one more is refused below.
    QCOMPARE(readCueSheet(sheetOfTracks(400), dir.path(), "a.cue", t, p, g).size(), 400);

    const QString sheet = dir.path() + "/big.cue";
    // The message has to be announced before the call that prints it, and the test fails if that
    // exact text does not appear.
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable("[scan] ignoring " + sheet + " — a sheet claiming 401 tracks is not describing a disc"));
    QCOMPARE(readCueSheet(sheetOfTracks(401), dir.path(), sheet, t, p, g), QVariantList());
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable("[scan] ignoring " + sheet + " — a sheet claiming 10000 tracks is not describing a disc"));
    // The warning gives the full 10000, so tracks are still counted after the limit is passed, and
    // the album title is still read from a sheet whose tracks are refused.
    QCOMPARE(readCueSheet("TITLE \"Huge\"\n" + sheetOfTracks(10000), dir.path(), sheet, t, p, g), QVariantList());
    QCOMPARE(t, QStringLiteral("Huge"));
}

void TestCueSheet::garbage()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(makeAudio(dir.path() + "/Album.flac", 1));
    QByteArray bytes(256 * 1024, '\0');
    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    QRandomGenerator rng(42);
    for (char &b : bytes)
        b = char(rng.bounded(256));
    QString t, p, g;
    QCOMPARE(readCueSheet(decodeTextBytes(bytes), dir.path(), "noise.cue", t, p, g), QVariantList());
    // Commands without their arguments, stray quotes and a huge line give nothing and keep going.
    const QString broken = "FILE\nTRACK\nINDEX 01\nINDEX 01 ::\nTITLE \"\nPERFORMER\nREM GENRE \nTRACK 01 AUDIO\n"
                           + QString(1 << 20, 'x') + "\nINDEX 01 aa:bb:cc\n";
    QCOMPARE(readCueSheet(broken, dir.path(), "broken.cue", t, p, g), QVariantList());
}

void TestCueSheet::embeddedSheet()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString flac = dir.path() + "/Image.flac";
    QVERIFY(makeAudio(flac, 9));
    // A FLAC without the tag gives an empty text, which is checked before the tag is written.
    QCOMPARE(embeddedCueSheet(flac), QString());
    const QString sheet = "PERFORMER \"Ελληνική Μπάντα\"\nTITLE \"Δίσκος\"\nFILE \"Image.wav\" WAVE\n"
                          "TRACK 01 AUDIO\nTITLE \"Πρώτο\"\nINDEX 01 00:00:00\n"
                          "TRACK 02 AUDIO\nTITLE \"Δεύτερο\"\nINDEX 01 00:04:00\n";
    {
        // The inner block closes the TagLib file before embeddedCueSheet opens the same path
        // again.
        TagLib::FLAC::File file(QFile::encodeName(flac).constData());
        QVERIFY(file.isValid());
        TagLib::PropertyMap props = file.properties();
        // toStdString() yields UTF-8, and TagLib has to be told so; read as Latin-1, its default,
        // the Greek titles would come back garbled.
        props.replace("CUESHEET", TagLib::String(sheet.toStdString(), TagLib::String::UTF8));
        file.setProperties(props);
        QVERIFY(file.save());
    }
    const QString text = embeddedCueSheet(flac);
    QCOMPARE(text, sheet);
    QString t, p, g;
    // The FLAC is passed twice, as the source of the sheet and as the replacement audio file, so
    // the FILE line's Image.wav need not exist.
    const QVariantList entries = readCueSheet(text, dir.path(), flac, t, p, g, flac);
    QCOMPARE(summary(entries), QStringList({"Πρώτο|Image.flac|0|4000|0:04|-", "Δεύτερο|Image.flac|4000|-1|0:05|-"}));
    QCOMPARE(t, QStringLiteral("Δίσκος"));
    QCOMPARE(p, QStringLiteral("Ελληνική Μπάντα"));
}

void TestCueSheet::legacyEncodedSheet()
{
    // A sheet written in Windows-1253 read through the text decoding, then cut into tracks.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(makeAudio(dir.path() + "/Album.flac", 6));
    // The Greek letters are written as single Windows-1253 bytes. They do not form valid UTF-8, so
    // the decoder has to fall back to the older encoding for the title to come out right.
    const QByteArray bytes = "TITLE \"\xc4\xdf\xf3\xea\xef\xf2\"\r\nFILE \"Album.wav\" WAVE\r\nTRACK 01 AUDIO\r\n"
                             "TITLE \"\xd0\xf1\xfe\xf4\xef\"\r\nINDEX 01 00:00:00\r\nTRACK 02 AUDIO\r\nINDEX 01 00:03:00\r\n";
    QString t, p, g;
    const QVariantList entries = readCueSheet(decodeTextBytes(bytes, 0), dir.path(), "a.cue", t, p, g);
    QCOMPARE(t, QStringLiteral("Δίσκος"));
    QCOMPARE(summary(entries), QStringList({"Πρώτο|Album.flac|0|3000|0:03|-", "Track 2|Album.flac|3000|-1|0:03|-"}));
}

// A sheet is read from a regular file of a sensible size only: a link to a device, a FIFO or a
// file larger than any sheet gives no text at once, without blocking or a huge allocation.
void TestCueSheet::sheetFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray sheet = "TITLE \"Album\"\r\nFILE \"Album.wav\" WAVE\r\n";
    QVERIFY(writeFile(dir.path() + "/good.cue", sheet));
    QCOMPARE(readCueSheetFile(dir.path() + "/good.cue"), QString::fromLatin1(sheet));

    // /dev/zero never ends, so reading until the end of the file would never finish.
    QVERIFY(QFile::link("/dev/zero", dir.path() + "/zero.cue"));
    // Nobody opens the other end of this FIFO, so a plain blocking open for reading would hang the
    // test.
    QVERIFY(::mkfifo(QFile::encodeName(dir.path() + "/pipe.cue").constData(), 0600) == 0);
    QVERIFY(QDir().mkpath(dir.path() + "/folder.cue"));
    for (const char *name : {"zero.cue", "pipe.cue", "folder.cue", "missing.cue"})
        QCOMPARE(readCueSheetFile(dir.path() + '/' + name), QString());

    QByteArray big = sheet;
    // The padding brings the file to exactly 1048576 bytes, the largest size still read; huge.cue
    // is one byte longer and is refused with a warning.
    big += QByteArray(1024 * 1024 - big.size(), ' ');
    QVERIFY(writeFile(dir.path() + "/full.cue", big));
    QCOMPARE(readCueSheetFile(dir.path() + "/full.cue").size(), big.size());
    QVERIFY(writeFile(dir.path() + "/huge.cue", big + ' '));
    QTest::ignoreMessage(QtWarningMsg, qPrintable("[scan] ignoring " + dir.path()
                                                  + "/huge.cue — a cue sheet of more than 1048576 bytes is not "
                                                    "describing a disc"));
    QCOMPARE(readCueSheetFile(dir.path() + "/huge.cue"), QString());
}

VELMORA_TEST_MAIN(TestCueSheet)
#include "tst_cuesheet.moc"
