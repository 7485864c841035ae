/*
 * Checks the text rules a scan uses to get titles, artists, sort keys and format labels out of
 * folder names, tags and raw bytes. Most tests are tables: a data slot lists inputs with expected
 * outputs, and the slot of the same name runs once for each row. Functions of the same shape share
 * one table, where a text column names the function and the test looks it up. The rows come in
 * contrasting pairs, one where a rule applies and one just outside it, so a changed rule should
 * show up in a named row. Only the naming-folder test touches the disk.
 */
#include "common/encodings/codepages.h"
#include "library/scan/names.h"
#include "library/queries/searchfold.h"
#include "testmain.h"

#include <QtCore/QTemporaryDir>

using namespace velmora::scan;

// One table of (function, input, output) rows for the text functions that map one text to one text.
class TestNames : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs the slots by name: the one ending in _data fills the table, then the other
    // runs for its rows.
    void textToText_data();
    void textToText();
    void predicates_data();
    void predicates();
    void sameSortName_data();
    void sameSortName();
    void formatWord_data();
    void formatWord();
    void splitFolderName_data();
    void splitFolderName();
    void albumNamingFolder();
    void minutesSeconds_data();
    void minutesSeconds();
    void textFromBytes();
};

void TestNames::textToText_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // The input and output literals become QString here and are read as UTF-8, which the Cyrillic
    // and accented rows need. Only the function name goes through Latin-1.
    const auto row = [](const char *name, const char *fn, const QString &in, const QString &out) {
        QTest::newRow(name) << QString::fromLatin1(fn) << in << out;
    };
    // A name made up of nothing but a year or a small number is no title, so the result is empty
    // and the caller has to look elsewhere.
    row("title: year alone", "cleanFolderTitle", "2003", "");
    row("title: year in brackets", "cleanFolderTitle", "(2003)", "");
    row("title: small number", "cleanFolderTitle", "07", "");
    // Several leftovers go in one call: the bracketed remark, the bracketed year and then the dash
    // that is left at the end.
    row("title: remaster and year and dash", "cleanFolderTitle", "Abbey Road [Remaster] (2009) -", "Abbey Road");
    row("title: at tag and underscore", "cleanFolderTitle", "@EAC@ Blue Train_", "Blue Train");
    // Three digits are neither a year nor a small number, so this can be a real title and stays.
    row("title: three-digit number stays", "cleanFolderTitle", "101", "101");
    row("title: en dash at end", "cleanFolderTitle", "Kind of Blue \u2013", "Kind of Blue");

    row("disc number: in parentheses", "withoutDiscNumber", "Mellon Collie (Disc 2)", "Mellon Collie");
    row("disc number: after dash with colon", "withoutDiscNumber", "Greatest Hits - CD 02:", "Greatest Hits");
    // A text that is only a disc number is kept here, while withoutDiscMarker below turns such a
    // text into nothing. The two cannot be swapped for each other.
    row("disc number: alone kept", "withoutDiscNumber", "CD1", "CD1");
    // Taking the marker out of the middle leaves one blank between the words, not two.
    row("disc number: square brackets", "withoutDiscNumber", "Live [Disk 1] Tokyo", "Live Tokyo");
    row("disc number: russian", "withoutDiscNumber", "Группа крови диск 2", "Группа крови");
    // The word begins with "Disc", but no number follows, so it is not a marker.
    row("disc number: word without number", "withoutDiscNumber", "Discovery", "Discovery");

    row("format word: dsd128", "withoutFormatWord", "Blue Train dsd128", "Blue Train");
    // The format word goes from the end in upper or lower case, with the blank before it. A dash
    // in front of it is left, as the next row shows, and a text that is only the word is kept.
    row("format word: dash stays", "withoutFormatWord", "Blue Train - FLAC", "Blue Train -");
    row("format word: alone stays", "withoutFormatWord", "FLAC", "FLAC");
    row("format word: inside stays", "withoutFormatWord", "Flac Attack", "Flac Attack");

    row("disc marker: alone gives nothing", "withoutDiscMarker", "CD 2", "");
    // Roman numerals count as numbers here, and the comma before the marker goes with it.
    row("disc marker: roman numeral", "withoutDiscMarker", "The Wall, Disc II", "The Wall");
    row("disc marker: bracketed dvd", "withoutDiscMarker", "(DVD 1) Live", "Live");
    row("disc marker: underscore", "withoutDiscMarker", "Album disk_03", "Album");
    row("disc marker: word without number", "withoutDiscMarker", "Discovery", "Discovery");

    // A remark is removed only when it is bracketed, stands at the end and is a known word.
    // "Deluxe" is not one, so that row comes back whole.
    row("remark: live", "withoutTrailingRemark", "Nirvana (Live)", "Nirvana");
    row("remark: remastered in square brackets", "withoutTrailingRemark", "Demos [Remastered]", "Demos");
    row("remark: not at the end", "withoutTrailingRemark", "Live at Leeds", "Live at Leeds");
    // Removing the remark would leave no name at all, so the text stays.
    row("remark: alone stays", "withoutTrailingRemark", "(Live)", "(Live)");
    row("remark: other words stay", "withoutTrailingRemark", "Songs (Deluxe)", "Songs (Deluxe)");

    // The brackets go together with the address. A text that is nothing but an address is kept, as
    // it would otherwise end up empty.
    row("web: bracketed site", "withoutWebAddresses", "Kind of Blue [www.example.com]", "Kind of Blue");
    row("web: only an address stays", "withoutWebAddresses", "www.example.com", "www.example.com");

    row("sort key: article", "sortKey", "The Beatles", "beatles");
    row("sort key: spanish article", "sortKey", "Los Lobos", "lobos");
    // Slash, blanks and dashes each shrink to one blank and the final mark disappears: "AC/DC --
    // Live!" becomes "ac dc live".
    row("sort key: punctuation to one blank", "sortKey", "AC/DC -- Live!", "ac dc live");
    // Only the part before the semicolon counts, and the accent is folded away. With nothing
    // before the semicolon, as in the next row, the key comes from what follows it.
    row("sort key: before semicolon", "sortKey", "Björk; Guest", "bjork");
    row("sort key: semicolon first", "sortKey", ";Foo", "foo");
    // "The" is an article only when a blank comes after it. Cutting the bare letters would leave
    // "a".
    row("sort key: article needs its blank", "sortKey", "Thea", "thea");
}

void TestNames::textToText()
{
    QFETCH(QString, function);
    QFETCH(QString, in);
    QFETCH(QString, out);
    // sortKey is written with its namespace because it lives in velmora, and only velmora::scan is
    // opened above.
    const QHash<QString, std::function<QString(const QString &)>> functions = {
        {"cleanFolderTitle", cleanFolderTitle},
        {"withoutDiscNumber", withoutDiscNumber},
        {"withoutFormatWord", withoutFormatWord},
        {"withoutDiscMarker", withoutDiscMarker},
        {"withoutTrailingRemark", withoutTrailingRemark},
        {"withoutWebAddresses", withoutWebAddresses},
        {"sortKey", velmora::sortKey},
    };
    // A misspelt name in the table stops here. Without this check value() would return an empty
    // std::function, and calling that throws.
    QVERIFY(functions.contains(function));
    QCOMPARE(functions.value(function)(in), out);
}

void TestNames::predicates_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("in");
    QTest::addColumn<bool>("answer");
    const auto row = [](const char *name, const char *fn, const QString &in, bool answer) {
        QTest::newRow(name) << QString::fromLatin1(fn) << in << answer;
    };
    row("year 1999", "isYearOrSmallNumber", "1999", true);
    // Blanks around the number do not matter.
    row("year 2024 with blanks", "isYearOrSmallNumber", " 2024 ", true);
    row("small 7", "isYearOrSmallNumber", "7", true);
    row("small 07", "isYearOrSmallNumber", "07", true);
    // Three digits are too many for a small number and too few for a year. 1899 and 2100 have four
    // but fall outside the accepted years.
    row("not 123", "isYearOrSmallNumber", "123", false);
    row("not 1899", "isYearOrSmallNumber", "1899", false);
    row("not 2100", "isYearOrSmallNumber", "2100", false);

    row("junk: empty", "isJunkGenre", "", true);
    row("junk: spaces", "isJunkGenre", "    ", true);
    row("junk: None", "isJunkGenre", "None", true);
    row("junk: Other", "isJunkGenre", "Other", true);
    row("junk: Not Set", "isJunkGenre", "Not Set", true);
    row("junk: N/A", "isJunkGenre", "N/A", true);
    // The same Greek word is given without and with its accent, and both must be recognised.
    row("junk: greek without accent", "isJunkGenre", "αγνωστο", true);
    row("junk: greek with accent", "isJunkGenre", "Άγνωστο", true);
    row("junk: russian", "isJunkGenre", "Прочее", true);
    row("junk: japanese", "isJunkGenre", "その他", true);
    row("junk: lone question mark", "isJunkGenre", "?", true);
    // Two letters are junk when the genre map does not know them. "Oi" and "R&B" below are as
    // short or nearly so and still count as genres, and so do two CJK letters, so length alone
    // does not decide.
    row("junk: two letters the map does not know", "isJunkGenre", "xx", true);
    // The full stop is part of the text compared, so this is not taken for a junk word.
    row("genre: Misc. with full stop", "isJunkGenre", "Misc.", false);
    row("genre: Jazz", "isJunkGenre", "Jazz", false);
    row("genre: 80s", "isJunkGenre", "80s", false);
    row("genre: two cjk letters", "isJunkGenre", "音楽", false);
    row("genre: Oi", "isJunkGenre", "Oi", false);
    row("genre: R&B, placed by the genre map", "isJunkGenre", "R&B", false);

    // The whole text has to be the folder word, apart from blanks around it. "flac files" has a
    // second word and fails.
    row("folder word: FLAC with blanks", "isMusicFolderWord", "  FLAC ", true);
    row("folder word: CD", "isMusicFolderWord", "CD", true);
    row("folder word: mp3s", "isMusicFolderWord", "mp3s", true);
    row("folder word: flac files", "isMusicFolderWord", "flac files", false);
    row("folder word: album", "isMusicFolderWord", "Kind of Blue", false);
}

void TestNames::predicates()
{
    QFETCH(QString, function);
    QFETCH(QString, in);
    QFETCH(bool, answer);
    const QHash<QString, std::function<bool(const QString &)>> functions = {
        {"isYearOrSmallNumber", isYearOrSmallNumber},
        {"isJunkGenre", isJunkGenre},
        {"isMusicFolderWord", isMusicFolderWord},
    };
    // As in textToText, an unknown name fails here before an empty function is called.
    QVERIFY(functions.contains(function));
    QCOMPARE(functions.value(function)(in), answer);
}

void TestNames::sameSortName_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("same");
    QTest::newRow("article ignored") << "Beatles" << "The Beatles" << true;
    QTest::newRow("case and accents ignored") << "BEYONCE" << "Beyoncé" << true;
    QTest::newRow("punctuation ignored") << "Guns N Roses" << "Guns N' Roses" << true;
    QTest::newRow("different names") << "Rock" << "The Beatles" << false;
    // Neither text leaves a key to compare. Two missing keys must not count as equal, or unrelated
    // names without letters would match each other.
    QTest::newRow("name without key") << "" << "!!!" << false;
    QTest::newRow("both without key") << "" << "" << false;
}

void TestNames::sameSortName()
{
    QFETCH(QString, text);
    QFETCH(QString, name);
    // The namespace is needed: inside this method the bare name means the test slot itself, which
    // takes no arguments.
    QTEST(velmora::scan::sameSortName(text, name), "same");
}

void TestNames::formatWord_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<int>("rate");
    QTest::addColumn<bool>("alac");
    QTest::addColumn<QString>("word");
    // An m4a file can hold either codec, so the suffix is not enough and the flag decides. ALAC is
    // then labelled by its rate, like FLAC and WAV below.
    QTest::newRow("aac in m4a") << "m4a" << 44100 << false << "AAC";
    QTest::newRow("alac in m4a") << "m4a" << 44100 << true << "44.1kHz";
    QTest::newRow("mp3") << "mp3" << 44100 << false << "MP3";
    QTest::newRow("opus") << "opus" << 48000 << false << "OPUS";
    // The DSD number is the rate divided by 44100: 2822400 / 44100 = 64, and 5644800 / 44100 =
    // 128.
    QTest::newRow("dsf dsd64") << "dsf" << 2822400 << false << "DSD64";
    QTest::newRow("dff dsd128") << "dff" << 5644800 << false << "DSD128";
    QTest::newRow("dsd256") << "dsf" << 11289600 << false << "DSD256";
    QTest::newRow("dsd512") << "dsf" << 22579200 << false << "DSD512";
    // 3072000 / 44100 is about 69.7, which matches none of the known steps, so the label carries
    // no number.
    QTest::newRow("odd dsd rate") << "dsf" << 3072000 << false << "DSD";
    // With no rate to show, the label falls back to the suffix in upper case.
    QTest::newRow("flac without rate") << "flac" << 0 << false << "FLAC";
    QTest::newRow("flac 96k") << "flac" << 96000 << false << "96kHz";
    // The decimal appears only when it is needed: 88200 gives 88.2kHz, but 96000 gives 96kHz.
    QTest::newRow("flac 88.2k") << "flac" << 88200 << false << "88.2kHz";
    QTest::newRow("wav 192k") << "wav" << 192000 << false << "192kHz";
    QTest::newRow("iso") << "iso" << 0 << false << "SACD";
}

void TestNames::formatWord()
{
    QFETCH(QString, suffix);
    QFETCH(int, rate);
    QFETCH(bool, alac);
    QTEST(velmora::scan::formatWord(suffix, rate, alac), "word");
}

void TestNames::splitFolderName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("artist");
    QTest::addColumn<QString>("title");
    QTest::newRow("year and format in brackets") << "Rariv Didaz - Kind of Blue (1959) [FLAC]" << ""
                                                << "Rariv Didaz" << "Kind of Blue";
    // The first dash separates the artist. The year left at the front of the rest is then removed
    // together with its own dash.
    QTest::newRow("year between") << "Rariv Didaz - 1959 - Kind of Blue" << "" << "Rariv Didaz" << "Kind of Blue";
    // A year on the left is not taken as an artist, so the artist stays empty while the right side
    // is still used as the title.
    QTest::newRow("year is no artist") << "1999 - Album" << "" << "" << "Album";
    // The name is only a disc number, so the parent folder is split in its place. Without a
    // parent, as further down, the disc name itself becomes the title.
    QTest::newRow("disc folder named by parent") << "CD2" << "Artist \u2013 Album" << "Artist" << "Album";
    // Cleaning "1999" leaves no title, so the whole name is used for it, but the artist already
    // found is kept.
    QTest::newRow("only a year after the split") << "Artist - 1999" << "" << "Artist" << "Artist - 1999";
    QTest::newRow("fallback dash without blank after") << "Artist -Title" << "" << "Artist" << "Title";
    // There is nothing before the dash to be an artist, so the name is not split.
    QTest::newRow("leading dash is no split") << "- Title" << "" << "" << "- Title";
    QTest::newRow("disc folder without parent") << "Disc 1" << "" << "" << "Disc 1";
    QTest::newRow("no separator") << "Kind of Blue" << "" << "" << "Kind of Blue";
    QTest::newRow("em dash first of its kind") << "A \u2014 B - C" << "" << "A" << "B - C";
    // A long dash wins over a hyphen even when the hyphen comes first, so the split falls before
    // "C" and "A - B" stays together as the artist.
    QTest::newRow("en dash before hyphen") << "A - B \u2013 C" << "" << "A - B" << "C";
}

void TestNames::splitFolderName()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    // Both results start with a wrong value. If the function left one unwritten, for example when
    // it finds no artist, "stale" would show up in the comparison.
    QString artist = QStringLiteral("stale"), title = QStringLiteral("stale");
    velmora::scan::splitFolderName(name, parent, &artist, &title);
    QTEST(artist, "artist");
    QTEST(title, "title");
}

void TestNames::albumNamingFolder()
{
    QTemporaryDir music;
    QVERIFY(music.isValid());
    QDir root(music.path());
    QVERIFY(root.mkpath("Kind of Blue/FLAC"));
    QVERIFY(root.mkpath("FLAC"));
    QVERIFY(root.mkpath("Blue Train"));
    const QString m = music.path();
    // A folder named only after a format says nothing about the album, so the folder above it
    // gives the name.
    QCOMPARE(velmora::scan::albumNamingFolder(QFileInfo(m + "/Kind of Blue/FLAC"), m).fileName(),
             QStringLiteral("Kind of Blue"));
    // Here the folder above is the music folder itself, which is no album, so the search stops and
    // FLAC keeps its own name.
    QCOMPARE(velmora::scan::albumNamingFolder(QFileInfo(m + "/FLAC"), m).fileName(), QStringLiteral("FLAC"));
    QCOMPARE(velmora::scan::albumNamingFolder(QFileInfo(m + "/Blue Train"), m).fileName(), QStringLiteral("Blue Train"));
    // The music folder given with a trailing slash is the same folder.
    QCOMPARE(velmora::scan::albumNamingFolder(QFileInfo(m + "/FLAC"), m + "/").fileName(), QStringLiteral("FLAC"));
}

void TestNames::minutesSeconds_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    // Zero and negative lengths give no text at all, while a length of 999 ms counts as a real one
    // and shows 0:00.
    QTest::newRow("zero") << qint64(0) << "";
    QTest::newRow("negative") << qint64(-5) << "";
    QTest::newRow("under a second") << qint64(999) << "0:00";
    QTest::newRow("a minute and a second") << qint64(61000) << "1:01";
    // Part seconds are cut off, not rounded: 3599999 ms is 3599 whole seconds, so 59:59. One
    // millisecond more gives 60:00, because there is no hours field.
    QTest::newRow("just under an hour") << qint64(3599999) << "59:59";
    QTest::newRow("an hour is sixty minutes") << qint64(3600000) << "60:00";
}

void TestNames::minutesSeconds()
{
    QFETCH(qint64, ms);
    QTEST(minutesSecondsText(ms), "text");
}

void TestNames::textFromBytes()
{
    // The blanks and the line end around the text must be gone from the result.
    const QByteArray plain("  Kind of Blue \r\n");
    QCOMPARE(velmora::scan::textFromBytes(plain.constData(), int(plain.size())), QStringLiteral("Kind of Blue"));
    QByteArray greek;
    // The function gets only bytes and a length, with no hint of the code page. These bytes are
    // not valid UTF-8, so it has to work out the Greek encoding by itself.
    QVERIFY(encodeWithCodePage(QStringLiteral("Μάνος Χατζιδάκις"), *codePageNamed(QLatin1String("CP1253")), &greek));
    QCOMPARE(velmora::scan::textFromBytes(greek.constData(), int(greek.size())), QStringLiteral("Μάνος Χατζιδάκις"));
    // Only the given length is read.
    QCOMPARE(velmora::scan::textFromBytes("Title and more", 5), QStringLiteral("Title"));
    // A null pointer gives an empty text even though the length claims four bytes.
    QCOMPARE(velmora::scan::textFromBytes(nullptr, 4), QString());
}

// The moc output for the class above is included right after this, since the class is declared in
// this source file and not in a header.
VELMORA_TEST_MAIN(TestNames)
#include "tst_names.moc"
