// What a folder says of its album without the album database: its track names as its files, cue
// sheets and disc folders spell them, and the guesses of its title and artist from its path.
#include "records/matcher.h"
#include "../support/testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStringEncoder>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace velmora;

namespace {

// Writes a tree under root. Each entry is "path" (an empty file), "path=text" (UTF-8 text),
// "path=utf16:text" (UTF-16 little-endian with its byte-order mark) or "path@target" (a symbolic
// link to target, relative to the link's folder).
bool writeTree(const QString &root, const QStringList &entries)
{
    for (const QString &entry : entries) {
        const qsizetype link = entry.indexOf(QLatin1Char('@'));
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        // The first sign in the entry splits it, and a link sign wins over an equals sign:
        // "N/CD1@." gives the path N/CD1, and "E/a.cue=TITLE ..." gives E/a.cue. Text after the
        // first equals sign may hold more of them.
        const QString rel = link >= 0 ? entry.left(link) : equals >= 0 ? entry.left(equals) : entry;
        const QString path = root + QLatin1Char('/') + rel;
        // Neither QFile::link nor QFile::open makes missing parent folders, so they are made
        // first. mkpath also succeeds when they already exist, as they do for the second file of a
        // folder.
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            return false;
        if (link >= 0) {
            // The target is stored as it is written, so "." means the folder that holds the link.
            // With an absolute target the tree would depend on where the temporary folder lies.
            if (!QFile::link(entry.mid(link + 1), path))
                return false;
            continue;
        }
        QByteArray bytes;
        if (equals >= 0) {
            QString text = entry.mid(equals + 1);
            if (text.startsWith(QLatin1String("utf16:"))) {
                // The encoder writes no byte-order mark unless the flag asks for it, and the mark
                // is what the UTF-16 row is about.
                QStringEncoder encoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
                bytes = encoder.encode(text.mid(6));
            } else {
                bytes = text.toUtf8();
            }
        }
        QFile file(path);
        // An entry without text still makes a file: writing no bytes returns 0, which equals the
        // size of the empty array.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
    }
    return true;
}

// Joins each guess as "title|artist", so that a whole list compares as plain texts and its order
// counts. A guess without an artist ends in the bar, as in "Live in Paris|".
QStringList guessTexts(const QList<QPair<QString, QString>> &guesses)
{
    QStringList texts;
    for (const auto &guess : guesses)
        texts.append(guess.first + QLatin1Char('|') + guess.second);
    return texts;
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot of the same name with
// "_data" added. The class is declared in a source file, so its moc output has to be included at
// the end or it does not link.
class TestFolderReadings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void trackNames_data();
    void trackNames();
    void guesses_data();
    void guesses();
};

void TestFolderReadings::trackNames_data()
{
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("expected");

    // At most three digits are cut, so 1984 leaves "4", and one number only, so "1-01 Song" leaves
    // "01 Song". A name that is all number stays in the list as an empty text. The .mka, the .jpg
    // and the "._" file give no entry, which leaves nine names from twelve files.
    QTest::newRow("leading track numbers cut, in code-unit order")
        << QStringList{"A/(01) Song.flac", "A/01 - Song.flac", "A/01 Song.FLAC", "A/01) Song.flac", "A/01.flac",
                       "A/07_Song.flac", "A/1-01 Song.flac", "A/1984.flac", "A/Track 01.flac", "A/01 Song.mka",
                       "A/cover.jpg", "A/._01 Song.flac"}
        << "A"
        << QStringList{"(01) Song", "Song", "Song", "Song", "", "Song", "01 Song", "4", "Track 01"};
    // The audio file's own name comes first, then the sheet's titles without "The Album", since
    // the first TITLE of a sheet is taken for the album's.
    QTest::newRow("an image and its cue sheet")
        << QStringList{"B/image.flac",
                       "B/image.cue=PERFORMER \"X\"\nTITLE \"The Album\"\nFILE \"image.flac\" WAVE\n  TRACK 01 AUDIO\n"
                       "    TITLE \"One\"\n  TRACK 02 AUDIO\n    TITLE \"Two\"\n"}
        << "B" << QStringList{"image", "One", "Two"};
    QTest::newRow("a cue sheet in UTF-16 with its byte-order mark")
        << QStringList{QStringLiteral("C/album.cue=utf16:TITLE \"Θάλασσα\"\r\n  TRACK 01 AUDIO\r\n    TITLE \"Φεγγάρι\"\r\n"
                                      "  TRACK 02 AUDIO\r\n    TITLE \"Η βάρκα\"\r\n")}
        << "C" << QStringList{QStringLiteral("Φεγγάρι"), QStringLiteral("Η βάρκα")};
    // The first TITLE is dropped by its place in the sheet, even when it stands below a TRACK
    // line.
    QTest::newRow("no album title: the first track's title is lost")
        << QStringList{"D/a.cue=TRACK 01 AUDIO\n  TITLE \"One\"\nTRACK 02 AUDIO\n  TITLE \"Two\"\n"} << "D"
        << QStringList{"Two"};
    // "Album" is dropped as the first title, the empty quotes add no entry, and the last title
    // stops at the quote before Live, which keeps its trailing space.
    QTest::newRow("empty quotes give nothing, an inner quote ends the title")
        << QStringList{"E/a.cue=TITLE \"Album\"\n TITLE \"\"\n TITLE \"Two \"Live\"\"\n"} << "E"
        << QStringList{"Two "};
    // The sheets are written in the order b, a to show that the names decide. Each sheet loses its
    // own first title, "A" and "B".
    QTest::newRow("every cue sheet of the folder, in name order")
        << QStringList{"F/b.cue=TITLE \"B\"\n TITLE \"Bee\"\n", "F/a.cue=TITLE \"A\"\n TITLE \"Ay\"\n"} << "F"
        << QStringList{"Ay", "Bee"};
    QTest::newRow("three audio files: cue sheets are not read")
        << QStringList{"G/01 a.flac", "G/02 b.flac", "G/03 c.flac", "G/x.cue=TITLE \"X\"\n TITLE \"Extra\"\n"} << "G"
        << QStringList{"a", "b", "c"};
    // Numbers are compared as numbers, so CD10 follows CD2. The three-digit cd100 and Discography
    // do not count as discs and are left out.
    QTest::newRow("disc sub-folders by number, Roman numerals after")
        << QStringList{"H/CD1/01 a.flac", "H/CD10/01 j.flac", "H/CD2/01 b.flac", "H/Disc II/01 ii.flac",
                       "H/Disc I/01 i.flac", "H/cd100/01 no.flac", "H/Discography/01 no.flac", "H/cdx/01 x.flac",
                       "H/Disc II (1975)/01 y.flac"}
        << "H" << QStringList{"a", "b", "j", "i", "ii", "x", "y"};
    QTest::newRow("sub-folders are not read when the folder has a track")
        << QStringList{"I/01 top.flac", "I/CD1/01 a.flac"} << "I" << QStringList{"top"};
    // Letter case, brackets and a dash before the disc mark make no difference to a sibling. A
    // three-digit number, another album name and dots around the mark each rule a folder out.
    QTest::newRow("the first disc folder reads its siblings")
        << QStringList{"J/Album (Disc 1)/01 a.flac", "J/album - disc 2/01 b.flac", "J/Album [CD3]/01 c.flac",
                       "J/Album CD 100/01 no.flac", "J/Other (Disc 2)/01 no.flac", "J/Album.CD.2/01 no.flac"}
        << "J/Album (Disc 1)" << QStringList{"a", "b", "c"};
    QTest::newRow("a later disc folder reads only itself")
        << QStringList{"K/Album (Disc 1)/01 a.flac", "K/Album (Disc 2)/01 b.flac"} << "K/Album (Disc 2)"
        << QStringList{"b"};
    QTest::newRow("a folder named CD1 never looks for siblings")
        << QStringList{"L/CD1/01 a.flac", "L/CD2/01 b.flac"} << "L/CD1" << QStringList{"a"};
    // "Album CD1" is not made on disk: its name alone is enough to look for the siblings.
    QTest::newRow("a missing first disc folder still reads its siblings")
        << QStringList{"M/Album CD2/01 b.flac"} << "M/Album CD1" << QStringList{"b"};
    QTest::newRow("a missing folder") << QStringList{} << "nothing here" << QStringList{};
    // N/CD1 leads back to N, so N/CD1/CD2 is N/CD2 again. Following the link would list "z" twice.
    QTest::newRow("a disc sub-folder linked back to its own folder is read once")
        << QStringList{"N/CD1@.", "N/CD2/01 z.flac"} << "N" << QStringList{"z"};
}

void TestFolderReadings::trackNames()
{
    QFETCH(QStringList, tree);
    QFETCH(QString, folder);
    QFETCH(QStringList, expected);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(writeTree(root.path(), tree));
    QCOMPARE(mb::Matcher::folderTrackNames(root.path() + QLatin1Char('/') + folder), expected);
}

// No tree is written for these rows: the guesses are made from the text of the path and the tags.
// Their order is part of what is expected.
void TestFolderReadings::guesses_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("titleTag");
    QTest::addColumn<QString>("artistTag");
    QTest::addColumn<QStringList>("expected");

    // The parent folder is tried as the artist first, then the name split at the dash both ways
    // round, then the whole name without an artist.
    QTest::newRow("artist and album folders under a genre folder")
        << "/data/Rock/Artist Name - Album Title" << "" << ""
        << QStringList{"Artist Name - Album Title|Rock", "Album Title|Artist Name", "Artist Name|Album Title",
                       "Artist Name - Album Title|"};
    QTest::newRow("a junk parent names no artist")
        << "/data/Music/Artist Name - Album Title" << "" << ""
        << QStringList{"Album Title|Artist Name", "Artist Name|Album Title", "Artist Name - Album Title|"};
    // The disc mark "CD1 - " is cut from the name. The guesses from the disc folder come before
    // those from its parent.
    QTest::newRow("a disc folder reads its parent too")
        << "/m/Artist - Tour Box/CD1 - Live in Paris" << "" << ""
        << QStringList{"Live in Paris|Artist - Tour Box", "Live in Paris|", "Tour Box|Artist", "Artist|Tour Box",
                       "Artist - Tour Box|"};
    // "flac" gives no title of its own. The artist tag joins the whole parent name, not the pieces
    // it is split into.
    QTest::newRow("a folder named flac reads its parent")
        << "/m/Artist - Album/flac" << "" << "Someone"
        << QStringList{"Album|Artist", "Artist|Album", "Artist - Album|Someone", "Artist - Album|"};
    QTest::newRow("a leading year is no piece; a guess equal to the tags is made once")
        << "/m/Band X/1999 - Live" << "Live" << "Band X" << QStringList{"Live|Band X"};
    QTest::newRow("a short name still gives the artist-folder guess")
        << "/m/Some Artist/ABC" << "" << "" << QStringList{"ABC|Some Artist"};
    // The pieces are The, Artist, The and Title. The first becomes the artist, and the rest are
    // joined again with dashes as the title.
    QTest::newRow("tags first, then the underscore splits")
        << "/m/Parent/The_Artist_The_Title" << "Tag Title" << "Tag Artist"
        << QStringList{"Tag Title|Tag Artist", "Artist - The - Title|The", "The|Artist",
                       "The Artist The Title|Tag Artist", "The Artist The Title|"};
    // An eighth guess, "Artist Two - Disc Title|", would follow by the pattern of the Tour Box
    // row, but the list ends at seven.
    QTest::newRow("no more than seven")
        << "/x/Artist Two - Disc Title/CD1 - Alpha One - Beta Two" << "Tag Title" << ""
        << QStringList{"Tag Title|", "Alpha One - Beta Two|Artist Two - Disc Title", "Beta Two|Alpha One",
                       "Alpha One|Beta Two", "Alpha One - Beta Two|", "Disc Title|Artist Two", "Artist Two|Disc Title"};
    QTest::newRow("no path, no tags") << "" << "" << "" << QStringList{};
}

void TestFolderReadings::guesses()
{
    QFETCH(QString, path);
    QFETCH(QString, titleTag);
    QFETCH(QString, artistTag);
    QFETCH(QStringList, expected);
    QCOMPARE(guessTexts(mb::Matcher::titleArtistGuesses(path, titleTag, artistTag)), expected);
}

VELMORA_TEST_MAIN(TestFolderReadings)
#include "tst_folderreadings.moc"
