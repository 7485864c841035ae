/*
 * Checks how records get their year: two small parsers for track times and folder names, the
 * lookup of an artist's releases, and the step that weighs an album database against the folder's
 * name. The step's tests add records with a folder and a release MBID, run stepYears, then read
 * year, year_src and the year_from stamp back from the albums table. A year and its stamp are
 * separate results: a record can be stamped without a new year, or given a year without a stamp.
 * The organise log and shelvesChanged show whether a pass wrote a year or merely stamped.
 */
#include "library/names/years.h"
#include "librarian/librarian.h"
#include "library/library.h"
#include "records/albumdbopen.h"
#include "records/currentdatabase.h"
#include "records/matcher.h"
#include "albumdbfixture.h"
#include "librarianfixture.h"
#include "libraryfixture.h"
#include "testmain.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlQuery>
#include <QtTest/QSignalSpy>

using namespace velmora;
using velmora::test::LibrarianRig;

namespace {

// The MBID of a release of the fixture's people set.
QString peopleMbid(int id)
{
    // The id goes in twice as zero-padded hexadecimal, 7 digits after the leading 7 and 12 at the
    // end, so 7102 (0x1bbe) gives 70001bbe-0000-4000-8000-000000001bbe.
    return QStringLiteral("7%1-0000-4000-8000-%2").arg(id, 7, 16, QLatin1Char('0')).arg(id, 12, 16, QLatin1Char('0'));
}

} // namespace

// Qt Test pairs each test slot with the slot of the same name ending in _data and runs it once per
// row, with init() and cleanup() around every row. The class is declared in a .cpp file, so its
// moc output has to be included at the end of that file.
class TestYears : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void trackSeconds_data();
    void trackSeconds();
    void folderYear_data();
    void folderYear();
    void releasesOfAnArtist();

    void yearOfOneRecord_data();
    void yearOfOneRecord();
    void otherAlbumDatabases_data();
    void otherAlbumDatabases();
    void onceUntilANewIdentity();
    void listedFoldersOnly();
    void stopForNowWritesNothing();

private:
    void stepYears(mb::Matcher &matcher, const QStringList &dirs);
    // Holds the album database for the whole run, while its library is opened and closed around
    // each row.
    LibrarianRig m_rig;
    // Altered and newer album databases go here, so the rig's own file stays as the other tests
    // expect it. The folder is deleted with the test object.
    QTemporaryDir m_copies;
};

void TestYears::initTestCase()
{
    // Made once for all tests; a test that needs different contents changes a copy or makes a file
    // of its own.
    QVERIFY(m_rig.makeAlbumDatabase());
}

void TestYears::init()
{
    // The tests count on a library without records at this point: some read the albums table with
    // no WHERE, and rows of one test add the same folder again.
    QVERIFY(m_rig.openLibrary());
}

void TestYears::cleanup()
{
    m_rig.closeLibrary();
}

// Runs one pass over the given folders; an empty list means the whole library, as
// onceUntilANewIdentity shows.
void TestYears::stepYears(mb::Matcher &matcher, const QStringList &dirs)
{
    QSqlDatabase db = test::lib::gui();
    Librarian::of(m_rig.library()).stepYears(db, matcher, dirs);
    // Delivers what the pass may have queued, so callers can read the log and the signal count
    // straight afterwards.
    QCoreApplication::processEvents();
}

void TestYears::trackSeconds_data()
{
    QTest::addColumn<QString>("time");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("seconds");
    // 1 × 3600 + 2 × 60 + 3 = 3723. Two or three parts make a time; one part or four give 0, the
    // same answer as a missing track.
    QTest::newRow("hours") << "1:02:03" << 0 << 3723;
    QTest::newRow("minutes") << "1:01" << 0 << 61;
    QTest::newRow("zero stays zero") << "0:00" << 0 << 0;
    QTest::newRow("empty time") << "" << 0 << 0;
    QTest::newRow("one part") << "75" << 0 << 0;
    QTest::newRow("four parts") << "1:1:1:1" << 0 << 0;
    // The bad part counts 0 without spoiling the rest: 0 × 60 + 7 = 7.
    QTest::newRow("unreadable part counts 0") << "x:07" << 0 << 7;
    QTest::newRow("index beyond the end") << "1:01" << 1 << 0;
    QTest::newRow("negative index") << "1:01" << -1 << 0;
}

void TestYears::trackSeconds()
{
    QFETCH(QString, time);
    QFETCH(int, index);
    QFETCH(int, seconds);
    // A single track, so 0 is the one valid index; the rows with 1 and -1 fall off either end.
    const QJsonArray tracks{QJsonObject{{"title", "a"}, {"time", time}}};
    QCOMPARE(trackSecondsAt(tracks, index), seconds);
}

void TestYears::folderYear_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("year");
    // The earliest year wins, not the first in the text: 2011 comes before 1972 in the name, yet
    // 1972 is expected.
    QTest::newRow("first and remaster years") << "Night Lanterns (2011 Remaster) [1972]" << 1972;
    QTest::newRow("no year") << "Night Lanterns" << 0;
    // A year must be exactly four digits in a row, so neither 1972 nor 9721 is cut out of 19721.
    // Letters or dashes next to the digits do no harm.
    QTest::newRow("five digits in a row") << "Catalogue 19721" << 0;
    QTest::newRow("2031 is no year") << "Tomorrow 2031" << 0;
    QTest::newRow("2029 is") << "Tomorrow 2029" << 2029;
    QTest::newRow("1899 is not") << "Old 1899" << 0;
    QTest::newRow("letters around") << "x1984y" << 1984;
    QTest::newRow("date in the name") << "1999-03-02 live" << 1999;
}

void TestYears::folderYear()
{
    QFETCH(QString, name);
    QFETCH(int, year);
    QCOMPARE(folderNameYear(name), year);
}

void TestYears::releasesOfAnArtist()
{
    const QString copy = m_copies.filePath("artists.db");
    // QFile::copy refuses to overwrite, so a file of that name has to go first.
    QFile::remove(copy);
    QVERIFY(QFile::copy(m_rig.albumDatabasePath(), copy));
    {
        // The inner block ends this handle's life before removeDatabase, which warns about a
        // connection still in use otherwise.
        QSqlDatabase db;
        QVERIFY(mb::openAlbumDatabase(db, "years-artists", copy, mb::OpenMode::ReadOnly));
        ReleasesCache cache;
        const ReleasesByArtist releases(cache, db);
        // By the release's artist text, then by credit: a release found both ways comes twice.
        QCOMPARE(releases("Twin Name"), (QList<ReleaseRef>{{0, 7110}, {0, 7111}, {0, 7110}, {0, 7111}}));
        QCOMPARE(releases("Mira Okafor"), (QList<ReleaseRef>{{1, 1}, {1, 2}, {1, 3}}));
        // Names are matched with their case. The empty answer is cached as well, which is why
        // three names asked make a cache of 3 below.
        QCOMPARE(releases("mira okafor"), QList<ReleaseRef>{});
        QCOMPARE(cache.size(), 3);
        // Asked again, the name is answered from the cache: the file is not asked.
        QVERIFY(test::alterAlbumDb(copy, {"DELETE FROM release WHERE artist='Mira Okafor'"}));
        QCOMPARE(releases("Mira Okafor"), (QList<ReleaseRef>{{1, 1}, {1, 2}, {1, 3}}));
        // An empty cache has to ask the file and finds nothing, which proves the deletion took
        // effect and that the answer above came from the cache.
        ReleasesCache fresh;
        QCOMPARE(ReleasesByArtist(fresh, db)("Mira Okafor"), QList<ReleaseRef>{});
        db.close();
    }
    QSqlDatabase::removeDatabase("years-artists");
}

void TestYears::yearOfOneRecord_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("mbid");
    // An empty value leaves the columns as addRecord made them. In the result "<null>" stands for
    // a missing year or source, since SQL's || gives NULL when either side is NULL.
    QTest::addColumn<QString>("stored"); // year|year_src before
    QTest::addColumn<QString>("after");  // year|year_src after
    QTest::addColumn<bool>("stamped");
    QTest::addColumn<QString>("note");   // the start of the log line; empty for none
    // This release is itself dated 2011, while its album's first date is in 2001; the expected
    // 2001 shows that the album's date goes before the release's.
    const QString remaster = test::fixtureMbid(2);
    // Log lines are compared by their start, because they end in a running time that differs from
    // run to run.
    const QString fromDb = "Years for 1 records from the album database · ";
    const QString fromFolder = "Years for 1 records · 1 of them from the folder's own name, which knows the music's year "
                               "where the album database knows only a reissue · ";
    QTest::newRow("a 2011 edition gets its album's first year") << "Lanterns" << remaster << "" << "2001|mb" << true << fromDb;
    QTest::newRow("the folder's first year before a reissue")
        << "Night Lanterns (1993) [2011 Remaster]" << remaster << "" << "1993|folder" << true << fromFolder;
    QTest::newRow("a folder year before 1930 is ignored") << "Lanterns 1925" << remaster << "" << "2001|mb" << true << fromDb;
    // The folder's year replaces the database's when it is more than five years earlier: 2016 -
    // 2011 = 5 keeps 2016, while 2016 - 2010 = 6 in the next row takes 2010.
    QTest::newRow("five years apart: the database stands")
        << "Broken Works 2011" << test::fixtureMbid(8) << "" << "2016|mb" << true << fromDb;
    QTest::newRow("six years apart: the folder's") << "Broken Works 2010" << test::fixtureMbid(8) << "" << "2010|folder"
                                                   << true << fromFolder;
    QTest::newRow("five digits hold no year") << "Broken Works 20101" << test::fixtureMbid(8) << "" << "2016|mb" << true
                                              << fromDb;
    QTest::newRow("no album: the release's own date") << "Loose Ends" << test::fixtureMbid(6) << "" << "2003|mb" << true
                                                      << fromDb;
    QTest::newRow("first date of year 999: only stamped") << "Solano" << peopleMbid(7102) << "" << "<null>" << true << "";
    // A release that cannot be found does not wipe a stored year; the stamp still marks the record
    // as looked at.
    QTest::newRow("release not in the database: only stamped")
        << "Gone" << "0000abcd-0000-4000-8000-00000000abcd" << "1980|folder" << "1980|folder" << true << "";
    QTest::newRow("year already stored: only stamped") << "Lanterns" << remaster << "2001|mb" << "2001|mb" << true << "";
    // Year and source are compared together: 2001 stays 2001, but the change from folder to mb
    // counts as a write and is logged.
    QTest::newRow("the same year from another source is written")
        << "Lanterns" << remaster << "2001|folder" << "2001|mb" << true << fromDb;
    QTest::newRow("the folder's year already stored still counts")
        << "Broken Works 2010" << test::fixtureMbid(8) << "2010|folder" << "2010|folder" << true << "";
}

void TestYears::yearOfOneRecord()
{
    QFETCH(QString, folder);
    QFETCH(QString, mbid);
    QFETCH(QString, stored);
    QFETCH(QString, after);
    QFETCH(bool, stamped);
    QFETCH(QString, note);
    const QString dir = LibrarianRig::dir(folder);
    QVERIFY(m_rig.addRecord(dir, "t", "a", {}, mbid) > 0);
    if (!stored.isEmpty())
        test::lib::run("UPDATE albums SET year=?, year_src=? WHERE dir=?", {stored.section('|', 0, 0), stored.section('|', 1), dir});
    // Events left over from adding the record are delivered before the spy exists, so it counts
    // the pass alone.
    QCoreApplication::processEvents();
    QSignalSpy shelves(&m_rig.library(), &Library::shelvesChanged);

    stepYears(m_rig.matcher(), {dir});

    QCOMPARE(LibrarianRig::cell("SELECT year || '|' || year_src FROM albums WHERE dir=?", {dir}), after);
    // The stamp joins the release's MBID and the identity of the album database, so a database
    // with another identity makes the record due again.
    QCOMPARE(LibrarianRig::cell("SELECT year_from FROM albums WHERE dir=?", {dir}),
             stamped ? mbid + '|' + m_rig.matcher().identity() : QStringLiteral("<null>"));
    // A written year gives one log line and one shelvesChanged; a pass that merely stamps gives
    // neither, so the shelves are not refreshed for nothing.
    const QStringList log = m_rig.library().organiseLog();
    if (note.isEmpty()) {
        QVERIFY2(log.isEmpty(), qPrintable(log.join('\n')));
        QCOMPARE(shelves.count(), 0);
    } else {
        QCOMPARE(log.size(), 1);
        QVERIFY2(log.first().startsWith(note), qPrintable(log.first()));
        QVERIFY(log.first().endsWith(" ms"));
        QCOMPARE(shelves.count(), 1);
    }
    // The side connection is gone again.
    QVERIFY(!QSqlDatabase::contains("velmora_mb_years"));
}

void TestYears::otherAlbumDatabases_data()
{
    QTest::addColumn<QStringList>("alter");
    QTest::addColumn<bool>("inUse"); // the album database in use is the file the reader has open
    QTest::addColumn<QString>("mbid");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("stamped");
    // Without a usable first date the year falls back from the album's 2001 to the release's own
    // 2011. A date that reads 0 counts as missing, but 999 in a later row is a year that was read
    // and is out of range, so there is no fallback and the year stays NULL.
    QTest::newRow("an empty first date: the release's own date")
        << QStringList{"UPDATE album SET first_date='' WHERE id=1"} << true << test::fixtureMbid(2) << "2011|mb" << true;
    QTest::newRow("a first date that reads 0: the release's own date")
        << QStringList{"UPDATE album SET first_date='0000-01-01' WHERE id=1"} << true << test::fixtureMbid(2) << "2011|mb"
        << true;
    QTest::newRow("a first date of three digits: only stamped")
        << QStringList{"UPDATE album SET first_date='999' WHERE id=1"} << true << test::fixtureMbid(2) << "<null>" << true;
    QTest::newRow("no first dates at all: the release's own dates")
        << QStringList{"ALTER TABLE album DROP COLUMN first_date"} << true << test::fixtureMbid(2) << "2011|mb" << true;
    // The matcher can still give the release's own 2011, but the album's 2001 is out of reach. The
    // record gets the lesser year without a stamp, which leaves it due for a later pass.
    QTest::newRow("no album database on the side: written, not stamped")
        << QStringList{} << false << test::fixtureMbid(2) << "2011|mb" << false;
    QTest::newRow("no album database on the side, no usable year: untouched")
        << QStringList{} << false << test::fixtureMbid(23) << "<null>" << false;
}

void TestYears::otherAlbumDatabases()
{
    QFETCH(QStringList, alter);
    QFETCH(bool, inUse);
    QFETCH(QString, mbid);
    QFETCH(QString, after);
    QFETCH(bool, stamped);
    const QString copy = m_copies.filePath(QStringLiteral("copy-%1.db").arg(QTest::currentDataTag()).replace(' ', '_'));
    QFile::remove(copy);
    QVERIFY(QFile::copy(m_rig.albumDatabasePath(), copy));
    QVERIFY(test::alterAlbumDb(copy, alter));
    // The database in use is state outside the library and differs between rows, so it is reset
    // before the path is noted or forgotten.
    mb::resetCurrentDatabaseCache();
    if (inUse)
        mb::noteCurrentDatabasePath(copy);
    else
        mb::forgetCurrentDatabasePath();
    // Opens the copy in either case; inUse decides just whether the same file is also known as the
    // database in use.
    mb::Matcher matcher(copy);
    QVERIFY(matcher.isOpen());
    const QString dir = LibrarianRig::dir("Lanterns");
    QVERIFY(m_rig.addRecord(dir, "t", "a", {}, mbid) > 0);

    stepYears(matcher, {dir});

    QCOMPARE(LibrarianRig::cell("SELECT year || '|' || year_src FROM albums WHERE dir=?", {dir}), after);
    QCOMPARE(LibrarianRig::cell("SELECT year_from FROM albums WHERE dir=?", {dir}),
             stamped ? mbid + '|' + matcher.identity() : QStringLiteral("<null>"));
    // What was not stamped is looked at again.
    if (!stamped) {
        // Clears the year by hand, so that finding it again can come from nothing but a second
        // look at the record.
        test::lib::run("UPDATE albums SET year=NULL, year_src=NULL WHERE dir=?", {dir});
        stepYears(matcher, {dir});
        QCOMPARE(LibrarianRig::cell("SELECT year || '|' || year_src FROM albums WHERE dir=?", {dir}), after);
    }
}

void TestYears::onceUntilANewIdentity()
{
    QVERIFY(m_rig.addRecord(LibrarianRig::dir("A"), "t", "a", {}, test::fixtureMbid(2)) > 0);
    QVERIFY(m_rig.addRecord(LibrarianRig::dir("B 2010"), "t", "a", {}, test::fixtureMbid(8)) > 0);
    // Has a release like B, but its MB_MAYBE status keeps it out of the pass: no year, no stamp,
    // and not counted among the 2 records of the log line.
    QVERIFY(m_rig.addRecord(LibrarianRig::dir("C"), "t", "a", {}, test::fixtureMbid(8), "MB_MAYBE") > 0);
    stepYears(m_rig.matcher(), {});
    QCOMPARE(LibrarianRig::rows("SELECT dir, year, year_src FROM albums ORDER BY dir"),
             (QStringList{"@1/A|2001|mb", "@1/B 2010|2010|folder", "@1/C|<null>|<null>"}));
    QCOMPARE(m_rig.library().organiseLog().size(), 1);
    QVERIFY(m_rig.library().organiseLog().first().startsWith("Years for 2 records · 1 of them from the folder's own name"));

    // A second pass finds nothing owed.
    const QStringList before = test::lib::dumpTables(test::lib::gui());
    stepYears(m_rig.matcher(), {});
    // The whole dump is compared, so a second pass may not even rewrite a row with equal values.
    QCOMPARE(test::lib::dumpTables(test::lib::gui()), before);
    QCOMPARE(m_rig.library().organiseLog().size(), 1);

    // A newer album database: every record is looked at again and stamped with it.
    const QString newer = m_copies.filePath("newer.db");
    QVERIFY(test::makeAlbumDb(newer, 0, {"--distill", "20270101-fixture"}));
    mb::resetCurrentDatabaseCache();
    mb::noteCurrentDatabasePath(newer);
    mb::Matcher matcher(newer);
    // The rest of the test depends on this: with an equal identity the stamps would still hold and
    // the pass would find nothing to do.
    QVERIFY(matcher.identity() != m_rig.matcher().identity());
    stepYears(matcher, {});
    // The years are as before and just the stamps are new. C is absent because its year_from is
    // still NULL.
    QCOMPARE(LibrarianRig::rows("SELECT dir, year, year_src, year_from FROM albums WHERE year_from IS NOT NULL ORDER BY dir"),
             (QStringList{"@1/A|2001|mb|" + test::fixtureMbid(2) + '|' + matcher.identity(),
                          "@1/B 2010|2010|folder|" + test::fixtureMbid(8) + '|' + matcher.identity()}));
    QCOMPARE(m_rig.library().organiseLog().size(), 1); // stamped only: nothing new to say
}

void TestYears::listedFoldersOnly()
{
    for (const char *name : {"A", "B", "C"})
        QVERIFY(m_rig.addRecord(LibrarianRig::dir(name), "t", "a", {}, test::fixtureMbid(2)) > 0);
    // The list is out of order and names a folder the library does not have; that one is passed
    // over without stopping the others, and B, not listed, stays untouched.
    stepYears(m_rig.matcher(), {LibrarianRig::dir("C"), LibrarianRig::dir("Not here"), LibrarianRig::dir("A")});
    QCOMPARE(LibrarianRig::rows("SELECT dir, year, year_from IS NOT NULL FROM albums ORDER BY dir"),
             (QStringList{"@1/A|2001|1", "@1/B|<null>|0", "@1/C|2001|1"}));
    QVERIFY(m_rig.library().organiseLog().first().startsWith("Years for 2 records from the album database"));
}

void TestYears::stopForNowWritesNothing()
{
    QVERIFY(m_rig.addRecord(LibrarianRig::dir("A"), "t", "a", {}, test::fixtureMbid(2)) > 0);
    // The stop is asked for before the pass begins, so the pass has to notice it before its first
    // write.
    m_rig.library().stopForNow();
    stepYears(m_rig.matcher(), {});
    // NULLs become 0 and empty text, so "0|" means neither year nor stamp was written and the
    // record is still due.
    QCOMPARE(LibrarianRig::cell("SELECT coalesce(year, 0) || '|' || coalesce(year_from, '') FROM albums"), QStringLiteral("0|"));
    QVERIFY(m_rig.library().organiseLog().isEmpty());
}

VELMORA_TEST_MAIN(TestYears)
#include "tst_years.moc"
