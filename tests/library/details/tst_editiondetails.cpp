/*
 * Checks the answer DetailsWorker::editionCompute gives for a folder: the release it was
 * identified as, the album's other editions and copies, and whether the folder's own medium fits
 * that release. The album database is built once and extended with releases for these cases, while
 * the library records are written again before each data row, because Qt Test runs init and
 * cleanup around every row. The returned map is flattened to text lines and compared whole, so an
 * extra or absent key fails just as a wrong value does. Two more tests take the album database
 * away and look at the query plans.
 */
#include "library/details/detailsworker.h"
#include "library/library.h"
#include "records/matcher.h"
#include "albumdbfixture.h"
#include "audiofixtures.h"
#include "librarianfixture.h"
#include "libraryfixture.h"
#include "queryplans.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlQuery>

using namespace velmora;
using velmora::test::LibrarianRig;

namespace {

QString rel(int id)
{
    return test::fixtureMbid(id);
}

// The album database takes the id as a blob while the library's tables take it as text, so the
// dashes are removed: SQLite's X'...' literal accepts hex digits only. The result is a finished
// literal and goes into a statement without further quotes.
QString gidBlob(int id)
{
    return QStringLiteral("X'%1'").arg(rel(id).remove(QLatin1Char('-')));
}

// Releases of three albums of the test's own, beside the curated fixture: editions whose labels,
// catalogue numbers and media each show one rule of the edition line.
QStringList editionReleases()
{
    // The empty label name feeds the Bare Labels case, and the bracketed format name feeds Sure
    // CD, which expects DVD-Video without the bracket.
    QStringList sql{
        "insert into format values(8001, 'DVD-Video (NTSC)')",
        "insert into format values(8002, 'Enhanced CD')",
        "insert into album(id, first_date, stypes) values(8001, '1987', 0)",
        "insert into album(id, first_date, stypes) values(8002, '1995', 0)",
        "insert into album(id, first_date, stypes) values(8003, '1970', 0)",
        "insert into album(id, first_date, stypes) values(8004, '2004', 0)",
        "insert into label values(8001, 'Alpha')",
        "insert into label values(8002, 'Beta')",
        "insert into label values(8003, '')",
        "insert into label values(8004, 'Gamma')",
    };
    // Each row below is filled by position, so the order of the fields here is the order of the
    // values there. formats is a comma-separated list of format ids in which an id may repeat.
    // status is text because it goes into the SQL unquoted, where NULL must stay a keyword.
    struct Row
    {
        int id;
        int album;
        QString title;
        int tracks;
        QString date;
        QString barcode;
        QString formats;
        QString status;
        QString country;
        QString disamb;
    };
    // The releases of one album are weighed against each other, so changing one can alter the
    // answers for its neighbours. For example, 8203 is the one release of album 8002 with format
    // 2, and without it the Hires case would no longer find its medium elsewhere; 8302 does the
    // same for the vinyl rip of 8301.
    const QList<Row> rows{
        {8101, 8001, "Edition Album", 10, "1987-03-02", "0 75678 12345 6", "1,1,8001", "2", "US", "club edition"},
        {8102, 8001, "Edition Album", 20, "2009", "", "6", "NULL", "DE", ""},
        {8103, 8001, "Edition Album", 10, "2010", "", "6", "3", "XW", ""},
        {8104, 8001, "Edition Album", 10, "1990", "075678123456", "1", "NULL", "GB", ""},
        {8105, 8001, "Edition Album", 10, "", "", "1", "6", "", ""},
        {8106, 8001, "Edition Album", 10, "1991", "", "1", "5", "JP", ""},
        {8107, 8001, "Edition Album", 10, "1992", "", "", "NULL", "FR", ""},
        {8201, 8002, "Digital Album", 10, "1995-06", "", "1,1", "NULL", "XE", ""},
        {8202, 8002, "Digital Album", 10, "1996", "", "8002,1", "NULL", "XE", ""},
        {8203, 8002, "Digital Album", 10, "2015", "", "2", "NULL", "XW", ""},
        {8301, 8003, "Lonely Album", 10, "1970", "", "1,1", "NULL", "GB", ""},
        {8302, 8003, "Lonely Album", 10, "1971", "", "4", "NULL", "GB", ""},
        {8401, 8004, "Layered Album", 10, "2004", "", "3", "NULL", "NL", ""},
        {8402, 8004, "Layered Album", 10, "2005", "", "51,52", "NULL", "NL", ""},
    };
    // The calls fill the place numbers from the lowest up: id, then blob and title, tracks, date,
    // album, and the last five together. Swapping two calls would put values into the wrong
    // columns. %2 and %10 must stay without quotes, the first being a blob literal and the second
    // a number or NULL.
    for (const Row &r : rows)
        sql << QStringLiteral("insert into release(id, gid, artist, title, ntracks, date, art, album, barcode, formats, "
                              "country, status, disamb, dur, artist_gid) values(%1, %2, 'Ed Artist', '%3', %4, '%5', 0, "
                              "%6, '%7', '%8', '%9', %10, '%11', NULL, NULL)")
                   .arg(r.id)
                   .arg(gidBlob(r.id), r.title)
                   .arg(r.tracks)
                   .arg(r.date)
                   .arg(r.album)
                   .arg(r.barcode, r.formats, r.country, r.status, r.disamb);
    // A number that repeats the barcode's digits is not wanted. For 8101 the barcode becomes
    // 075678123456, equal to the first number, while 7567-81234-5 becomes 7567812345, which is
    // neither equal to it nor an ending of it and is kept. For 8104 the number 678123456 is the
    // last nine digits of the barcode, so ABC 1 is expected.
    sql << "insert into catno values(8101, '075678123456')" << "insert into catno values(8101, '7567-81234-5')"
        << "insert into catno values(8104, '678123456')" << "insert into catno values(8104, 'ABC 1')"
        << QStringLiteral("insert into catno values(8105, '%1')").arg(QChar(0x2014)) << "insert into catno values(8105, '*')"
        << "insert into catno values(8106, 'XYZ-9')";
    // Release 8105 has no label with a number, which leaves the choice to the names. In 8106 the
    // label without a number comes first, so simply taking the first row would give Alpha where
    // Beta is expected.
    sql << "insert into rel_label values(8105, 8003, NULL)" << "insert into rel_label values(8105, 8004, NULL)"
        << "insert into rel_label values(8106, 8001, NULL)" << "insert into rel_label values(8106, 8002, 'B-100')";
    return sql;
}

// The answer as sorted "key=value" lines, the type named where a number's width matters.
QStringList lines(const QVariantMap &answer)
{
    QStringList out;
    // QVariantMap iterates in key order, and that equals the order of the sorted lines because '='
    // comes before the letters: label= stands before labels=, and format= before formatElsewhere=.
    // Digits sort before '=', so a key that continues another key with a digit would break this.
    for (auto it = answer.cbegin(); it != answer.cend(); ++it) {
        const QVariant &v = it.value();
        // A null value and an empty text both leave nothing after the sign, so an expected
        // "chosen=" proves that the key is there, not which of the two it holds.
        QString text = v.toString();
        // The text alone would hide whether a number is an int or a qlonglong. The count of labels
        // is expected as 64-bit and the other counts are not, so a changed type shows up as a
        // changed line.
        if (v.typeId() == QMetaType::LongLong)
            text += QStringLiteral(" (64-bit)");
        out << it.key() + QLatin1Char('=') + text;
    }
    return out;
}

} // namespace

class TestEditionDetails : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void answers_data();
    void answers();
    void withoutTheAlbumDatabase_data();
    void withoutTheAlbumDatabase();
    void statementsUseIndexes();

private:
    // Writes the records every case reads: identities, listener choices, badges and, for the
    // folders whose own files decide the medium, real files.
    void addRecords();
    // A release of 0 stores no release id. The default of 10 tracks equals the track count of
    // every release above except 8102, which has 20.
    void addRecord(const QString &name, int release, const QString &status, const QString &badge, int tracks = 10,
                   const QString &why = {});
    LibrarianRig m_rig;
};

void TestEditionDetails::initTestCase()
{
    // The releases can be inserted only once the database exists, and both steps come before init
    // opens the library for the first row. If either fails, Qt Test runs none of the cases.
    QVERIFY(m_rig.makeAlbumDatabase());
    QVERIFY(test::alterAlbumDb(m_rig.albumDatabasePath(), editionReleases()));
}

void TestEditionDetails::init()
{
    // The records need an open library, so this order is fixed. A failed check inside the helpers
    // returns from that helper only, but the row is then marked as failed and Qt Test does not run
    // its test function.
    QVERIFY(m_rig.openLibrary());
    addRecords();
}

void TestEditionDetails::cleanup()
{
    m_rig.closeLibrary();
}

void TestEditionDetails::addRecord(const QString &name, int release, const QString &status, const QString &badge,
                                   int tracks, const QString &why)
{
    QStringList titles;
    for (int i = 0; i < tracks; ++i)
        titles << QStringLiteral("Track %1").arg(i + 1);
    const QString dir = LibrarianRig::dir(name);
    // The round brackets matter in QList<int>(tracks, 200): they make one entry of 200 for each
    // track, where braces would make a list of two numbers.
    QVERIFY(m_rig.addRecord(dir, name, "Ed Artist", test::tracksOf(titles, test::clocks(QList<int>(tracks, 200))),
                            release > 0 ? rel(release) : QString(), status)
            > 0);
    // The badge and the reason are laid over a finished record, since an UPDATE changes nothing
    // for a folder that has no row yet. An empty why leaves mb_why as the rig wrote it.
    test::lib::run("UPDATE albums SET badge=? WHERE dir=?", {badge, dir});
    if (!why.isEmpty())
        test::lib::run("UPDATE enrich_album SET mb_why=? WHERE dir=?", {why, dir});
}

void TestEditionDetails::addRecords()
{
    // The layers and editions of the answer come out of this sentence, not out of the release: "2
    // layers" and "one of 14 editions" are expected as layers=2 and editions=14. Records without
    // such text are expected with 1 for both.
    addRecord("Sure CD", 8101, "MB_OK", "CD", 10, "by barcode, 2 layers, one of 14 editions");
    addRecord("Copy Two", 8101, "MB_OK", "CD");
    // 99999999999 is larger than the 2147483647 an int can hold, so the case expects editions=0
    // and not a cut-off number.
    addRecord("Other Edition", 8104, "MB_OK", "CD", 10, "one of 99999999999 editions");
    addRecord("Bare Labels", 8105, "MB_OK", "CD");
    addRecord("Label Number", 8106, "MB_OK", "CD");
    addRecord("Blu Disc", 8101, "MB_OK", "Blu-ray 5.1");
    addRecord("Blu Zero", 8101, "MB_OK", "Blu-ray 5.1");
    addRecord("Blu No Formats", 8107, "MB_OK", "Blu-ray 5.1");
    // The count is changed after the record is complete, so Blu Zero otherwise matches Blu Disc.
    // With 0 tracks no release can fit by its count, and the expected flag turns from
    // formatElsewhere to formatUnknown.
    test::lib::run("UPDATE albums SET track_count=0 WHERE dir=?", {LibrarianRig::dir("Blu Zero")});
    addRecord("SACD On SACD", 8401, "MB_OK", "SACD");
    addRecord("SACD On Hybrid", 8402, "MB_OK", "sacd");
    addRecord("SACD On CD", 8301, "MB_OK", "SACD");
    // A guess never counts as a copy of the edition.
    addRecord("Maybe", 8201, "MB_MAYBE", "CD");
    addRecord("Maybe Unknown", 9999, "MB_MAYBE", "CD");
    addRecord("None Guess", 8101, "MB_NOMATCH", "CD");
    addRecord("Sure Empty", 0, "MB_OK", "CD");
    // The id is empty text here, while Unlooked below has NULL for both id and status. The first
    // is expected to keep state=sure without any facts of a release, the second to give "chosen="
    // alone.
    test::lib::run("INSERT INTO enrich_album(dir, mbid, mb_status) VALUES(?, '', 'MB_OK')", {LibrarianRig::dir("Sure Empty")});
    addRecord("Sure Unknown", 9999, "MB_OK", "CD");
    addRecord("Unlooked", 0, "", "CD");
    test::lib::run("INSERT INTO enrich_album(dir, mbid, mb_status) VALUES(?, NULL, NULL)", {LibrarianRig::dir("Unlooked")});
    addRecord("Odd Status", 8101, "MB_WHAT", "CD");
    // Unlike Unlooked, this record gets no enrich_album row inserted here, and its expected answer
    // is empty where Unlooked still has "chosen=".
    addRecord("Never Looked At", 0, "", "CD");
    addRecord("Said None", 0, "", "CD");
    test::lib::run("INSERT INTO enrich_album(dir, mbid, mb_status, mb_why) VALUES(?, NULL, 'MB_NOMATCH', "
                   "'you said none of these')",
                   {LibrarianRig::dir("Said None")});
    // A dash as the chosen release records that the listener refused them all. The answer hands it
    // on as "chosen=-" and does not look it up as an id.
    test::lib::run("INSERT INTO listener_version(dir, chosen_mbid, sig) VALUES(?, '-', '-')", {LibrarianRig::dir("Said None")});
    addRecord("Chosen", 8104, "MB_OK", "CD");
    test::lib::run("INSERT INTO listener_version(dir, chosen_mbid, sig) VALUES(?, ?, ?)",
                   {LibrarianRig::dir("Chosen"), rel(8104), rel(8104)});

    // Folders whose own files tell the medium: 24-bit downloads, a 16-bit rip and vinyl rips.
    const struct
    {
        // Hires Lonely and Sixteen share release 8301 and the badge 44.1kHz and differ in the bits
        // alone, so only the file on disk can tell them apart. Night [Vinyl] has the same rate,
        // bits and badge as Hires Ninety-six, yet is expected as Vinyl and not as digital, which
        // the mark in its folder name has to bring about.
        QString name;
        int release;
        int rate;
        int bits;
        QString badge;
    } owned[] = {
        {"Hires", 8201, 44100, 24, "44.1kHz"},        {"Hires Lonely", 8301, 44100, 24, "44.1kHz"},
        {"Hires Enhanced", 8202, 44100, 24, "44.1kHz"}, {"Sixteen", 8301, 44100, 16, "44.1kHz"},
        {"Night [Vinyl]", 8301, 96000, 24, "96kHz"},     {"Pressing [Vinyl]", 8302, 96000, 24, "96kHz"},
        {"Hires Ninety-six", 8201, 96000, 24, "96kHz"},
    };
    for (const auto &o : owned) {
        const QString folder = m_rig.fullPath(o.name);
        QVERIFY(QDir().mkpath(folder));
        // One short file stands for the ten tracks of the record, because these cases need only
        // its rate and bit depth.
        QVERIFY(!test::makeTone(folder, "01.flac", o.rate, o.bits, 2, 0.2).isEmpty());
        addRecord(o.name, o.release, "MB_OK", o.badge);
    }
}

void TestEditionDetails::answers_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("expected");

    const QString m8101 = rel(8101);
    // Every sure identification of the album: four of 8101, two of 8104, one each of 8105, 8106, 8107.
    const QStringList family{"familyCopies=9", "familyEditions=5"};
    // The format list 1,1,8001 gives "CD + DVD-Video": the repeated CD is named once and the
    // bracket after DVD-Video is dropped. The barcode itself is shown with its spaces, which count
    // only as noise when it is held against the catalogue numbers.
    QTest::newRow("sure: the barcode repeated as a catalogue number is passed over")
        << "Sure CD"
        << (QStringList{"barcode=0 75678 12345 6", "catno=7567-81234-5", "chosen=", "country=United States", "date=1987-03-02",
                        "disamb=club edition", "editions=14", "format=CD + DVD-Video", "gid=" + m8101, "label=",
                        "labels=0 (64-bit)", "layers=2", "state=sure", "status=Promotion",
                        "why=by barcode, 2 layers, one of 14 editions", "year=1987"}
            + family);
    QTest::newRow("sure: an ending of the barcode is passed over; too many editions reads 0")
        << "Other Edition"
        << (QStringList{"barcode=075678123456", "catno=ABC 1", "chosen=", "country=United Kingdom", "date=1990", "disamb=",
                        "editions=0", "format=CD", "gid=" + rel(8104), "label=", "labels=0 (64-bit)", "layers=1",
                        "state=sure", "status=", "why=one of 99999999999 editions", "year=1990"}
            + family);
    // A dash and an asterisk hold neither letter nor digit, so the first of them stands for want
    // of anything better. The nameless label is still counted, which is why Gamma goes with
    // labels=2.
    QTest::newRow("sure: numbers of punctuation only give the first; a nameless label gives way")
        << "Bare Labels"
        << (QStringList{"barcode=", QStringLiteral("catno=%1").arg(QChar(0x2014)), "chosen=", "country=", "date=",
                        "disamb=", "editions=1", "format=CD", "gid=" + rel(8105), "label=Gamma", "labels=2 (64-bit)",
                        "layers=1", "state=sure", "status=Cancelled", "why=", "year="}
            + family);
    // Label and number come as a pair: B-100 belongs to Beta, and XYZ-9 from the catno table is
    // left aside.
    QTest::newRow("sure: the first label with a number wins over the catalogue numbers")
        << "Label Number"
        << (QStringList{"barcode=", "catno=B-100", "chosen=", "country=Japan", "date=1991", "disamb=", "editions=1",
                        "format=CD", "gid=" + rel(8106), "label=Beta", "labels=2 (64-bit)", "layers=1", "state=sure",
                        "status=Withdrawn", "why=", "year=1991"}
            + family);

    // Shared by two cases that differ only in the flag saying whether another release offers the
    // folder's medium. ourMedium is expected because Blu-ray is not among the formats of 8101.
    const QStringList blu{"barcode=0 75678 12345 6", "catno=7567-81234-5", "chosen=", "country=United States", "date=1987-03-02",
                          "disamb=club edition", "editions=1", "format=CD + DVD-Video", "gid=" + m8101, "label=",
                          "labels=0 (64-bit)", "layers=1", "ourMedium=Blu-ray", "state=sure", "status=Promotion",
                          "why=", "year=1987"};
    QTest::newRow("a Blu-ray folder of a CD release, the album also on Blu-ray")
        << "Blu Disc" << (blu + family + QStringList{"formatElsewhere=true"});
    QTest::newRow("the same without a track count: nothing can fit")
        << "Blu Zero" << (blu + family + QStringList{"formatUnknown=true"});
    // With no formats listed there is nothing for the folder's Blu-ray to contradict, so neither
    // ourMedium nor one of the two format flags is expected.
    QTest::newRow("a Blu-ray folder of a release that lists no formats")
        << "Blu No Formats"
        << (QStringList{"barcode=", "catno=", "chosen=", "country=France", "date=1992", "disamb=", "editions=1", "format=",
                        "gid=" + rel(8107), "label=", "labels=0 (64-bit)", "layers=1", "state=sure", "status=", "why=",
                        "year=1992"}
            + family);

    // The answer for a sure release without barcode, label, number or remark. The keys are there
    // with empty values, not absent. The year is cut from the date, so "1995-06" gives 1995 and an
    // empty date would give an empty year.
    const auto plain = [](int id, const QString &date, const QString &format, const QString &country) {
        return QStringList{"barcode=", "catno=", "chosen=", "country=" + country, "date=" + date, "disamb=",
                           "editions=1", "format=" + format, "gid=" + rel(id), "label=", "labels=0 (64-bit)",
                           "layers=1", "state=sure", "status=", "why=", "year=" + date.left(4)};
    };
    QTest::newRow("an SACD folder of an SACD release")
        << "SACD On SACD" << (plain(8401, "2004", "SACD", "Netherlands") + QStringList{"familyCopies=2", "familyEditions=2"});
    // Formats 51 and 52 come out under the single name Hybrid SACD, and that satisfies an SACD
    // folder, so no ourMedium is expected.
    QTest::newRow("an SACD folder of a hybrid SACD release")
        << "SACD On Hybrid"
        << (plain(8402, "2005", "Hybrid SACD", "Netherlands") + QStringList{"familyCopies=2", "familyEditions=2"});
    // Album 8003 has five sure records: SACD On CD, Hires Lonely, Sixteen and Night [Vinyl] on
    // 8301, and Pressing [Vinyl] on 8302. Hence familyCopies=5 and familyEditions=2 here and in
    // its other cases. None of its releases is an SACD, so the flag is formatUnknown.
    QTest::newRow("an SACD folder of a CD release, no SACD known")
        << "SACD On CD"
        << (plain(8301, "1970", "CD", "United Kingdom") + QStringList{"familyCopies=5", "familyEditions=2", "ourMedium=SACD",
                                                          "formatUnknown=true"});
    const QStringList digital{"familyCopies=3", "familyEditions=2"}; // Hires, Hires Enhanced, Hires Ninety-six
    // The badge says only 44.1kHz, so the 24 in ourWord has to come from the file.
    QTest::newRow("24-bit at a CD rate of a CD release, the album also a download")
        << "Hires"
        << (plain(8201, "1995-06", "CD", "Europe") + digital
            + QStringList{"ourMedium=digital", "ourWord=Hi-res 24/44.1", "formatElsewhere=true"});
    QTest::newRow("24-bit at a CD rate, no download known")
        << "Hires Lonely"
        << (plain(8301, "1970", "CD", "United Kingdom") + QStringList{"familyCopies=5", "familyEditions=2", "ourMedium=digital",
                                                          "ourWord=Hi-res 24/44.1", "formatUnknown=true"});
    QTest::newRow("24/96 of a CD release: no CD holds it, whatever the release says")
        << "Hires Ninety-six"
        << (plain(8201, "1995-06", "CD", "Europe") + digital
            + QStringList{"ourMedium=digital", "ourWord=Hi-res 96kHz", "formatElsewhere=true"});
    // Release 8202 lists an Enhanced CD beside the CD, and that is enough for 24-bit files to pass
    // without ourMedium. Hires has the same rate and bits, but its release holds plain CDs only.
    QTest::newRow("24-bit of a release that is not all CD") << "Hires Enhanced"
        << (plain(8202, "1996", "Enhanced CD + CD", "Europe") + digital);
    QTest::newRow("16-bit of a CD release")
        << "Sixteen" << (plain(8301, "1970", "CD", "United Kingdom") + QStringList{"familyCopies=5", "familyEditions=2"});
    QTest::newRow("a vinyl rip of a CD release")
        << "Night [Vinyl]"
        << (plain(8301, "1970", "CD", "United Kingdom") + QStringList{"familyCopies=5", "familyEditions=2", "ourMedium=Vinyl",
                                                          "ourWord=Vinyl 24/96", "formatElsewhere=true"});
    QTest::newRow("a vinyl rip of a vinyl release")
        << "Pressing [Vinyl]"
        << (plain(8302, "1971", "Vinyl", "United Kingdom") + QStringList{"familyCopies=5", "familyEditions=2"});

    QTest::newRow("uncertain: the guess named") << "Maybe"
                                                << QStringList{"chosen=", "guessArtist=Ed Artist",
                                                               "guessTitle=Digital Album", "guessYear=1995",
                                                               "state=maybe"};
    // When the guessed release cannot be found, the three guess keys are left out altogether and
    // not given as empty.
    QTest::newRow("uncertain: a guess the database does not hold") << "Maybe Unknown"
                                                                   << QStringList{"chosen=", "state=maybe"};
    // MB_NOMATCH does not hide a stored release: it is still named as a guess. Said None has the
    // same status but no release, and gives only chosen and state.
    QTest::newRow("not found, with a stored guess") << "None Guess"
                                                    << QStringList{"chosen=", "guessArtist=Ed Artist",
                                                                   "guessTitle=Edition Album", "guessYear=1987",
                                                                   "state=none"};
    QTest::newRow("the listener said none of these") << "Said None" << QStringList{"chosen=-", "state=none"};
    // The replacements fill in what 8104 has beyond the plain answer. replaceInStrings changes
    // every line that contains the text, so this works because "chosen=", "barcode=" and "catno="
    // each occur in one line only.
    QTest::newRow("the listener's chosen release") << "Chosen"
                                                   << (plain(8104, "1990", "CD", "United Kingdom").replaceInStrings(
                                                           "chosen=", "chosen=" + rel(8104))
                                                       + family)
                                                          .replaceInStrings("barcode=", "barcode=075678123456")
                                                          .replaceInStrings("catno=", "catno=ABC 1");
    QTest::newRow("sure without a release") << "Sure Empty" << QStringList{"chosen=", "state=sure"};
    QTest::newRow("sure of a release the database does not hold") << "Sure Unknown"
                                                                  << QStringList{"chosen=", "state=sure"};
    QTest::newRow("not looked at yet") << "Unlooked" << QStringList{"chosen="};
    QTest::newRow("a status of no meaning") << "Odd Status" << QStringList{"chosen="};
    QTest::newRow("never identified") << "Never Looked At" << QStringList{};
    QTest::newRow("a folder not in the library") << "Gone Away" << QStringList{};
}

void TestEditionDetails::answers()
{
    QFETCH(QString, name);
    QFETCH(QStringList, expected);
    QSqlDatabase db = test::lib::gui();
    // The function is called directly, without a worker object or a signal in between, so the
    // whole answer is there on return.
    const QVariantMap answer = DetailsWorker::editionCompute(LibrarianRig::dir(name), db, &m_rig.matcher());
    // The rows append the family and medium lines at the end, out of order, so the expected side
    // has to be sorted while the answer already is.
    expected.sort();
    QCOMPARE(lines(answer), expected);
}

void TestEditionDetails::withoutTheAlbumDatabase_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QStringList>("expected");
    // With no reader at all even chosen and state are absent. With a reader that did not open,
    // what the library itself stores is still given, and what needs the album database is left
    // out, such as ourMedium for Blu Disc and the guess for Maybe.
    QTest::newRow("no reader, sure") << "Sure CD" << false << QStringList{};
    QTest::newRow("no reader, uncertain") << "Maybe" << false << QStringList{};
    QTest::newRow("closed reader, sure") << "Sure CD" << true << QStringList{"chosen=", "state=sure"};
    QTest::newRow("closed reader, blu-ray") << "Blu Disc" << true << QStringList{"chosen=", "state=sure"};
    QTest::newRow("closed reader, uncertain") << "Maybe" << true << QStringList{"chosen=", "state=maybe"};
    QTest::newRow("closed reader, chosen none") << "Said None" << true << QStringList{"chosen=-", "state=none"};
}

void TestEditionDetails::withoutTheAlbumDatabase()
{
    QFETCH(QString, name);
    QFETCH(bool, closed);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A file that is not an album database: the reader stays closed.
    const QString junk = dir.filePath("albums.db");
    QVERIFY(test::writeFile(junk, "not a database at all"));
    // Declared after dir, so it is destroyed first and no longer holds the file when the temporary
    // folder is removed.
    mb::Matcher closedReader(junk);
    QVERIFY(!closedReader.isOpen());
    QSqlDatabase db = test::lib::gui();
    const QVariantMap answer = DetailsWorker::editionCompute(LibrarianRig::dir(name), db, closed ? &closedReader : nullptr);
    QCOMPARE(lines(answer), expected);
    // An empty folder name gives an empty answer even with the open reader, so the result does not
    // depend on the reader's state.
    QVERIFY(DetailsWorker::editionCompute(QString(), db, &m_rig.matcher()).isEmpty());
}

void TestEditionDetails::statementsUseIndexes()
{
    // Every statement the edition answer runs for every record of the fixture, as it runs them.
    QSqlDatabase db = test::lib::gui();
    // The folders are read before statementsRun begins, because this SELECT goes through the whole
    // albums table and must not be among the statements judged below.
    QStringList dirs;
    QSqlQuery q(db);
    QVERIFY(q.exec("SELECT dir FROM albums"));
    while (q.next())
        dirs << q.value(0).toString();
    const QStringList statements = test::statementsRun(db, [&] {
        for (const QString &dir : std::as_const(dirs))
            DetailsWorker::editionCompute(dir, db, &m_rig.matcher());
    });
    // Guards the loop below, which would pass without checking anything if no statement were
    // collected. The lookup by a list of ids is the one that has to be among them.
    QVERIFY2(statements.filter("mbid IN").size() > 0, qPrintable(statements.join('\n')));
    for (const QString &sql : statements) {
        const QStringList scans = test::tableScans(db, sql);
        QVERIFY2(scans.isEmpty(), qPrintable(sql + "\n  " + scans.join("\n  ")));
    }
}

VELMORA_TEST_MAIN(TestEditionDetails)
#include "tst_editiondetails.moc"
