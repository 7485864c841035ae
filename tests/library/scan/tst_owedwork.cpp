// The count of work owed to the librarian: each kind counted from rows of a library built by the
// schema ladder, the genre-rule term, the library-wide kinds only when nothing per record is owed,
// and the count on its own thread handing its answer to the GUI thread.
#include "library/schema/dbutil.h"
#include "library/jobs/owedcount.h"
#include "library/library.h"
#include "library/scan/lookneighbours.h"
#include "library/scan/look.h"
#include "library/scan/owedwork.h"
#include "library/scan/genregeography.h"
#include "records/currentdatabase.h"
#include "common/settings.h"
#include "libraryfixture.h"
#include "testmain.h"

#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>
#include <QtTest/QSignalSpy>

#include <memory>
#include <mutex>

using namespace velmora;
using namespace velmora::test::lib;

namespace {

// The text the count is expected to build from an album database's meta rows, its keys in
// alphabetical order. Its values are the ones albumDatabase() writes: 3, 2026-01-02, f00d,
// 0123456789ab and 11. Change one side alone and albumDatabaseInUse() can no longer come down to
// 0.
const QString stamp = QStringLiteral("data_version=3 \u00b7 distill=2026-01-02 \u00b7 fold=f00d \u00b7 id_epoch=0123456789ab "
                                     "\u00b7 schema=11");

// Read from the linked-in genre map instead of being written out here, so the marks and signatures
// the tests build follow the map when it changes.
QString mapv()
{
    return genreGeography()->mapv;
}

// The count's info lines, from any thread.
std::mutex linesMutex;
QStringList lines; // guarded by linesMutex
// The handler that was in place before keepLines(). It stays null until qInstallMessageHandler()
// has returned it in initTestCase(), so keepLines() tests it before passing a message on.
QtMessageHandler framework = nullptr;

// Qt calls a message handler on the thread that logs, and the count logs from its own, hence the
// lock. It is held for the append alone and released before the message goes on to the earlier
// handler, so the normal test output stays complete.
void keepLines(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (text.startsWith(QLatin1String("[scan] work owed"))) {
        std::lock_guard<std::mutex> lock(linesMutex);
        lines << text;
    }
    if (framework)
        framework(type, context, text);
}

// Organise passes the answer asked for (GUI thread).
int organiseAsked = 0;

// Returns a copy made under the lock, so a test can filter and compare it while another thread is
// still logging.
QStringList keptLines()
{
    std::lock_guard<std::mutex> lock(linesMutex);
    return lines;
}

// A record the librarian has judged (no match, works guessed): it owes nothing by itself.
void judgedAlbum(const QString &dir, const QString &genre = QStringLiteral("Rock"), const QString &maker = QString())
{
    // An empty maker is stored as NULL, not as an empty text. The mtime of 1 is what the
    // soundprint rows in libraryWideKinds_data() are measured against.
    run("INSERT INTO albums(dir, mtime, title, artist, genre, artist_search) VALUES(?, 1, 'T', 'A', ?, ?)",
        {dir, genre, maker.isEmpty() ? QVariant() : QVariant(maker)});
    // guess_from has to be filled: a no-match row where it is NULL counts as one piece of owed
    // work.
    run("INSERT INTO enrich_album(dir, mb_status, guess_from) VALUES(?, 'MB_NOMATCH', 'g')", {dir});
}

// A record identified against the album database with every later step done.
void identifiedAlbum(const QString &dir, const QString &mbid = QStringLiteral("m1"))
{
    run("INSERT INTO albums(dir, mtime, title, artist, genre) VALUES(?, 1, 'T', 'A', 'Rock')", {dir});
    // The four *_at columns stand for four separate steps, and a test sets one back to NULL to
    // make that step owed. derived_from, part_from and works_from stay NULL, so no edition is
    // involved until a test names one.
    run("INSERT INTO enrich_album(dir, mbid, mb_status, people_at, names_at, genres_at, spell_at) "
        "VALUES(?, ?, 'MB_OK', 1, 1, 1, 1)",
        {dir, mbid});
}

// Runs on the GUI thread's connection. A statement that fails is reported with its SQL and ends
// this helper, not the test that called it, which goes on to its own comparison.
void exec(const QStringList &statements)
{
    for (const QString &sql : statements) {
        QSqlQuery q(gui());
        QVERIFY2(q.exec(sql), qPrintable(sql + QStringLiteral(": ") + q.lastError().text()));
    }
}

// An album database file of the kind this program reads, with the stamps of `stamp`.
QString albumDatabase(const QTemporaryDir &dir, const QString &name, const QString &schema = QStringLiteral("11"))
{
    const QString path = dir.filePath(name);
    {
        // The inner block makes the handle and the query go out of scope before removeDatabase().
        // Qt warns that a connection is still in use if either is alive at that point.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture-records"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT)"));
            // A schema other than 11 gives a file whose other stamps are all in order, so the
            // schema alone decides how albumDatabaseInUse() sees it.
            q.exec(QStringLiteral("INSERT INTO meta VALUES('schema', '%1'), ('distill', '2026-01-02'), ('data_version', '3'), "
                                  "('id_epoch', '0123456789ab'), ('fold', 'f00d')")
                       .arg(schema));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fixture-records"));
    return path;
}

} // namespace

// Every test starts from a library that owes nothing: init() builds a new one and settle() writes
// the marks. A test then adds just the work it wants owed and compares the number, so a count
// above the expected one points to a kind that was not meant to be touched.
class TestOwedWork : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void perRecordKinds_data();
    void perRecordKinds();
    void genreHintSignature_data();
    void genreHintSignature();
    void genreRuleAddsOne_data();
    void genreRuleAddsOne();
    void libraryWideKinds_data();
    void libraryWideKinds();
    void libraryWideOnlyWhenNothingPerRecord();
    void albumDatabaseInUse();
    void missingTriedTableIsCreated();
    void countOnItsOwnThread();
    void answerOnTheGuiThread_data();
    void answerOnTheGuiThread();

private:
    // Nothing owed: the library-wide marks as an organised library leaves them.
    void settle();
    // Counts directly on the calling thread, without owedCount(), its thread or its answer.
    int count();
    std::unique_ptr<Library> m_lib;
    QTemporaryDir m_mountDir;
    QTemporaryDir m_music;
};

void TestOwedWork::initTestCase()
{
    // Checked first because settle() and the expected signatures are built from this value.
    QVERIFY2(!mapv().isEmpty(), "the genre map resource is not linked in");
    useRootOnlyMounts(m_mountDir);
    framework = qInstallMessageHandler(keepLines);
    scan::LookNeighbours neighbours;
    // Stands in for the real organise pass: it counts the request and does no work, so what a test
    // has made owed stays owed.
    neighbours.organiseLibrary = [](Library *) { ++organiseAsked; };
    scan::setLookNeighbours(neighbours);
}

void TestOwedWork::cleanupTestCase()
{
    scan::setLookNeighbours({});
    qInstallMessageHandler(framework);
}

// Qt Test runs this before each data row too. Files, settings and the noted album database are
// cleared before the Library is made. The wait comes before settle(), so the marks are written
// once the library's start-up work is over.
void TestOwedWork::init()
{
    removeLibraryFiles();
    Settings().clear();
    mb::forgetCurrentDatabasePath();
    {
        std::lock_guard<std::mutex> lock(linesMutex);
        lines.clear();
    }
    m_lib = std::make_unique<Library>();
    m_lib->waitForTidy();
    settle();
}

void TestOwedWork::cleanup()
{
    // The macro keeps the event loop turning, so an answer on its way to the GUI thread can still
    // arrive. The library is let go once no count, scan or look is running.
    if (m_lib)
        QTRY_VERIFY(!m_lib->owedCount().running() && !m_lib->scanning() && !m_lib->look().lookRunning());
    m_lib.reset();
}

void TestOwedWork::settle()
{
    // Deleting before inserting lets a test call this again later, as answerOnTheGuiThread() does
    // after its look. sharedEditionsOwed is not put back, because its absence is what means
    // nothing is owed there.
    run("DELETE FROM meta WHERE key IN ('sharedEditionsOwed', 'hint_mapv', 'lone_genre_at', 'genre_rule', 'mb_db_stamp')");
    run("DELETE FROM family_dirty");
    // lone_genre_at joins the genre map's mark and the database stamp with a bar. A test that
    // changes mb_db_stamp must therefore change this row as well, or the lone genres become owed
    // too.
    run("INSERT INTO meta(key, value) VALUES('hint_mapv', ?), ('lone_genre_at', ?), ('genre_rule', '5'), ('mb_db_stamp', ?)",
        {mapv(), mapv() + QLatin1Char('|') + stamp, stamp});
}

int TestOwedWork::count()
{
    QSqlDatabase db = gui();
    return scan::countOwedWork(db);
}

void TestOwedWork::perRecordKinds_data()
{
    // A statement that is just "@three", "@judged" or "@unspecified" is a word perRecordKinds()
    // turns into records. The "@1/" inside the SQL is part of a folder path.
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<int>("owed");
    // There is no WHERE, so it reaches whatever records exist by then. After "@three" those are a,
    // b and c, which gives 3.
    const QString people = QStringLiteral("UPDATE enrich_album SET people_at=NULL");
    QTest::newRow("settled record owes nothing") << QStringList{} << 0;
    QTest::newRow("record never judged") << QStringList{"INSERT INTO albums(dir, mtime, genre) VALUES('@1/new', 1, 'Rock')"} << 1;
    // A row in enrich_album is not enough to count as judged: without mb_status the record is
    // still owed, and it counts once, not once for each table.
    QTest::newRow("row without a verdict is never judged")
        << QStringList{"INSERT INTO albums(dir, mtime, genre) VALUES('@1/new', 1, 'Rock')",
                       "INSERT INTO enrich_album(dir, not_all_here) VALUES('@1/new', 5)"}
        << 1;
    QTest::newRow("three identified without people") << QStringList{"@three", people} << 3;
    QTest::newRow("names missing") << QStringList{"UPDATE enrich_album SET names_at=NULL"} << 1;
    QTest::newRow("genres missing") << QStringList{"UPDATE enrich_album SET genres_at=NULL"} << 1;
    QTest::newRow("spellings missing") << QStringList{"UPDATE enrich_album SET spell_at=NULL"} << 1;
    // The number is of steps, not of records: one record with four steps open gives 4.
    QTest::newRow("one record owing four kinds counts four")
        << QStringList{"UPDATE enrich_album SET people_at=NULL, names_at=NULL, genres_at=NULL, spell_at=NULL"} << 4;
    // The status is still MB_OK, but with no release id there is nothing to fetch people or names
    // for, so the two open steps are not counted.
    QTest::newRow("identified without a release id owes no steps")
        << QStringList{"UPDATE enrich_album SET mbid=NULL, people_at=NULL, names_at=NULL"} << 0;
    // derived_from begins with the record's own id and a bar, "m1|", and works_from is NULL, so
    // the works are behind.
    QTest::newRow("works behind the edition they come from")
        << QStringList{"UPDATE enrich_album SET derived_from='m1|7', part_from='m1|7'"} << 1;
    // part_from has to match here as well. With nothing owed per record the library-wide kinds are
    // looked at, and a part behind its edition would turn the 0 into 1.
    QTest::newRow("works already from that edition")
        << QStringList{"UPDATE enrich_album SET derived_from='m1|7', part_from='m1|7', works_from='m1|7'"} << 0;
    // "m12|7" begins with the letters "m1" but belongs to release m12. The comparison must take in
    // the bar, or this row would give 1.
    QTest::newRow("edition of another release is not ours")
        << QStringList{"UPDATE enrich_album SET derived_from='m12|7', part_from='m12|7'"} << 0;
    QTest::newRow("no match without guessed works")
        << QStringList{"@judged", "UPDATE enrich_album SET guess_from=NULL WHERE mb_status='MB_NOMATCH'"} << 1;
    // These rows have no partner in albums and are counted from enrich_album alone. MAYBE and
    // MIXTAPE without guess_from make 2; ERROR adds nothing.
    QTest::newRow("maybe and mixtape without guessed works")
        << QStringList{"INSERT INTO enrich_album(dir, mb_status) VALUES('@1/x', 'MB_MAYBE'), ('@1/y', 'MB_MIXTAPE'), "
                       "('@1/z', 'MB_ERROR')"}
        << 2;
    QTest::newRow("unspecified genre never hinted") << QStringList{"@unspecified"} << 1;
    // The genre is set to Unspecified after the insert, so the record surely still lacks one and
    // the hint row alone accounts for the 0.
    QTest::newRow("unspecified genre already hinted")
        << QStringList{"@unspecified", "INSERT INTO album_genre(dir, genre, share, top, source) VALUES('@1/u', 'Jazz', 0, 0, 'hint')",
                       "UPDATE albums SET genre='Unspecified' WHERE dir='@1/u'"}
        << 0;
}

void TestOwedWork::perRecordKinds()
{
    QFETCH(QStringList, statements);
    QFETCH(int, owed);
    // This settled record is present in every row, so the expected numbers include what the
    // statements do to it.
    identifiedAlbum(QStringLiteral("@1/a"));
    for (const QString &s : std::as_const(statements)) {
        if (s == QLatin1String("@three")) {
            identifiedAlbum(QStringLiteral("@1/b"), QStringLiteral("m2"));
            identifiedAlbum(QStringLiteral("@1/c"), QStringLiteral("m3"));
        } else if (s == QLatin1String("@judged")) {
            judgedAlbum(QStringLiteral("@1/j"));
        } else if (s == QLatin1String("@unspecified")) {
            judgedAlbum(QStringLiteral("@1/u"), QStringLiteral("Unspecified"));
        } else {
            exec({s});
        }
    }
    QCOMPARE(count(), owed);
}

void TestOwedWork::genreHintSignature_data()
{
    QTest::addColumn<QString>("organisedAgainst");
    QTest::addColumn<QString>("triedWith");
    QTest::addColumn<bool>("makerHasGenre");
    QTest::addColumn<int>("owed");
    // The signature as the count builds it here: genre map mark, database stamp, an empty field
    // and a 0, separated by bars. The rows below alter one thing at a time, and a record is owed
    // again when the stored text differs.
    const QString now = mapv() + QLatin1Char('|') + stamp + QStringLiteral("||0");
    QTest::newRow("tried under the current signature") << stamp << now << false << 0;
    QTest::newRow("tried under another genre map") << stamp << QStringLiteral("000000000000|") + stamp + QStringLiteral("||0")
                                                    << false << 1;
    QTest::newRow("tried against another album database") << stamp << mapv() + QStringLiteral("|old||0") << false << 1;
    // The stored signature is the same as in the first row. A record by the same maker that has a
    // genre makes it out of date, so the hint is worth trying again.
    QTest::newRow("another record of the maker got a genre since") << stamp << now << true << 1;
    // Without its quotes doubled the stamp would break the statement and nothing would be counted.
    QTest::newRow("stamp with an apostrophe, tried") << QStringLiteral("it's") << mapv() + QStringLiteral("|it's||0") << false << 0;
    // "its" and "it's" are different stamps, so doubling the quote for SQL must not lose it from
    // the comparison.
    QTest::newRow("stamp with an apostrophe, not tried") << QStringLiteral("it's") << mapv() + QStringLiteral("|its||0") << false
                                                         << 1;
}

void TestOwedWork::genreHintSignature()
{
    QFETCH(QString, organisedAgainst);
    QFETCH(QString, triedWith);
    QFETCH(bool, makerHasGenre);
    QFETCH(int, owed);
    run("UPDATE meta SET value=? WHERE key='mb_db_stamp'", {organisedAgainst});
    // Moved along with the stamp. Left at the old value it would make the lone genres owed, and
    // the rows expecting 0 would get 1.
    run("UPDATE meta SET value=? WHERE key='lone_genre_at'", {mapv() + QLatin1Char('|') + organisedAgainst});
    judgedAlbum(QStringLiteral("@1/u"), QStringLiteral("Unspecified"), QStringLiteral("maker"));
    run("INSERT INTO genre_hint_tried(dir, sig) VALUES('@1/u', ?)", {triedWith});
    // The Jazz record owes nothing itself, so the 1 comes from the Unspecified record being owed a
    // second try.
    if (makerHasGenre)
        judgedAlbum(QStringLiteral("@1/k"), QStringLiteral("Jazz"), QStringLiteral("maker"));
    QCOMPARE(count(), owed);
}

void TestOwedWork::genreRuleAddsOne_data()
{
    // A QVariant column, so that an invalid value can stand for a missing row, which is a
    // different case from an old or empty one.
    QTest::addColumn<QVariant>("rule");
    QTest::addColumn<int>("peopleMissing");
    QTest::addColumn<int>("owed");
    QTest::newRow("current rule, nothing else") << QVariant(QStringLiteral("5")) << 0 << 0;
    QTest::newRow("older rule") << QVariant(QStringLiteral("4")) << 0 << 1;
    QTest::newRow("rule never written") << QVariant() << 0 << 1;
    // The rule adds one for the library as a whole, not one per record: 3 records without people
    // and 1 for the rule make 4.
    QTest::newRow("older rule beside three records' people") << QVariant(QStringLiteral("4")) << 3 << 4;
    QTest::newRow("current rule beside three records' people") << QVariant(QStringLiteral("5")) << 3 << 3;
}

void TestOwedWork::genreRuleAddsOne()
{
    QFETCH(QVariant, rule);
    QFETCH(int, peopleMissing);
    QFETCH(int, owed);
    // settle() has already written '5'. The row is removed first, so the "never written" case
    // really has none.
    run("DELETE FROM meta WHERE key='genre_rule'");
    if (rule.isValid())
        run("INSERT INTO meta(key, value) VALUES('genre_rule', ?)", {rule});
    for (int i = 0; i < peopleMissing; ++i) {
        const QString dir = QStringLiteral("@1/p%1").arg(i);
        // These records share the release id m1 and still count one by one, since the work is
        // counted by record and not by release.
        identifiedAlbum(dir);
        run("UPDATE enrich_album SET people_at=NULL WHERE dir=?", {dir});
    }
    QCOMPARE(count(), owed);
}

void TestOwedWork::libraryWideKinds_data()
{
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<int>("owed");
    QTest::newRow("nothing owed anywhere") << QStringList{} << 0;
    QTest::newRow("hints judged with another genre map") << QStringList{"UPDATE meta SET value='0badc0ffee00' WHERE key='hint_mapv'"}
                                                         << 1;
    QTest::newRow("genre hints never run") << QStringList{"DELETE FROM meta WHERE key='hint_mapv'"} << 1;
    // Appending to the stored value keeps the map's mark at the front intact and spoils the
    // database part alone.
    QTest::newRow("lone genres folded against another database")
        << QStringList{"UPDATE meta SET value=value || 'x' WHERE key='lone_genre_at'"} << 1;
    QTest::newRow("lone genres never folded") << QStringList{"DELETE FROM meta WHERE key='lone_genre_at'"} << 1;
    QTest::newRow("a family waits") << QStringList{"INSERT INTO family_dirty(family) VALUES('w1')"} << 1;
    // sound_fp_at is 0 while the record's mtime is 1, so the print is out of date; the next row
    // stores 1 and owes nothing. Emptying family_dirty keeps a waiting family from being what is
    // counted.
    QTest::newRow("soundprint taken at another time")
        << QStringList{"@judged", "UPDATE albums SET family='w1', sound_fp='fp', sound_fp_at=0 WHERE dir='@1/j'",
                       "DELETE FROM family_dirty"}
        << 1;
    QTest::newRow("soundprint current")
        << QStringList{"@judged", "UPDATE albums SET family='w1', sound_fp='fp', sound_fp_at=1 WHERE dir='@1/j'",
                       "DELETE FROM family_dirty"}
        << 0;
    // works_from already equals derived_from, so nothing is owed per record and the library-wide
    // kinds are reached, where the missing part_from gives 1.
    QTest::newRow("part behind its edition")
        << QStringList{"@identified", "UPDATE enrich_album SET derived_from='m1|2', part_from=NULL, works_from='m1|2'",
                       "DELETE FROM family_dirty"}
        << 1;
    QTest::newRow("shared editions owed") << QStringList{"INSERT INTO meta(key, value) VALUES('sharedEditionsOwed', '1')"} << 1;
}

// Each row that expects 1 makes one kind owed on an otherwise settled library, so that kind alone
// can account for the result.
void TestOwedWork::libraryWideKinds()
{
    QFETCH(QStringList, statements);
    QFETCH(int, owed);
    for (const QString &s : std::as_const(statements)) {
        if (s == QLatin1String("@judged"))
            judgedAlbum(QStringLiteral("@1/j"));
        else if (s == QLatin1String("@identified"))
            identifiedAlbum(QStringLiteral("@1/i"));
        else
            exec({s});
    }
    QCOMPARE(count(), owed);
}

void TestOwedWork::libraryWideOnlyWhenNothingPerRecord()
{
    // Two records owe their people and every library-wide kind is owed too: only the two count.
    for (const char *dir : {"@1/a", "@1/b"}) {
        identifiedAlbum(QString::fromLatin1(dir));
        run("UPDATE enrich_album SET people_at=NULL WHERE dir=?", {QString::fromLatin1(dir)});
    }
    run("DELETE FROM meta WHERE key IN ('hint_mapv', 'lone_genre_at')");
    run("INSERT INTO family_dirty(family) VALUES('w1')");
    run("INSERT INTO meta(key, value) VALUES('sharedEditionsOwed', '1')");
    QCOMPARE(count(), 2);
    // The genre rule is per record too: with it alone beside library-wide work the count is 1.
    run("UPDATE enrich_album SET people_at=1");
    run("UPDATE meta SET value='4' WHERE key='genre_rule'");
    // Four library-wide kinds are owed at this point as well; the 1 is the genre rule's.
    QCOMPARE(count(), 1);
    run("UPDATE meta SET value='5' WHERE key='genre_rule'");
    // With the rule current again the library-wide kinds come into play. Four of them are owed,
    // yet the answer is 1: they are not added up.
    QCOMPARE(count(), 1);
    run("DELETE FROM meta WHERE key='sharedEditionsOwed'");
    run("DELETE FROM family_dirty");
    run("INSERT INTO meta(key, value) VALUES('hint_mapv', ?), ('lone_genre_at', ?)", {mapv(), mapv() + '|' + stamp});
    QCOMPARE(count(), 0);
}

void TestOwedWork::albumDatabaseInUse()
{
    QTemporaryDir dir;
    // No database in use: nothing to compare.
    run("UPDATE meta SET value='organised against another' WHERE key='mb_db_stamp'");
    // Keeps the lone genres in step with the changed stamp, so the comparisons below turn on the
    // album database alone.
    run("UPDATE meta SET value=? WHERE key='lone_genre_at'", {mapv() + QStringLiteral("|organised against another")});
    QCOMPARE(count(), 0);
    // A database of an older schema has no identity, so it is no reason to organise again.
    mb::noteCurrentDatabasePath(albumDatabase(dir, QStringLiteral("old.db"), QStringLiteral("10")));
    QCOMPARE(count(), 0);
    mb::forgetCurrentDatabasePath();
    mb::noteCurrentDatabasePath(albumDatabase(dir, QStringLiteral("records.db")));
    // The file's own stamps are now compared with the stored text, and they differ.
    QCOMPARE(count(), 1);
    run("UPDATE meta SET value=? WHERE key='mb_db_stamp'", {stamp});
    run("UPDATE meta SET value=? WHERE key='lone_genre_at'", {mapv() + QLatin1Char('|') + stamp});
    // Reaching 0 also shows that the text built from the file's meta rows is exactly `stamp`.
    QCOMPARE(count(), 0);
}

void TestOwedWork::missingTriedTableIsCreated()
{
    // The triggers are dropped by name because SQLite's DROP TABLE removes just those attached to
    // the table itself, not those on another table that write to it.
    exec({"DROP TRIGGER IF EXISTS ght_gone", "DROP TRIGGER IF EXISTS ght_named", "DROP TABLE genre_hint_tried"});
    judgedAlbum(QStringLiteral("@1/u"), QStringLiteral("Unspecified"));
    // The count must put the table and its triggers back itself and still give the right number in
    // the same call.
    QCOMPARE(count(), 1);
    QVERIFY(tableExists(gui(), QStringLiteral("genre_hint_tried")));
    QCOMPARE(value("SELECT COUNT(*) FROM sqlite_master WHERE type='trigger' AND name IN ('ght_gone', 'ght_named')").toInt(), 2);
    // The table works: the record tried under its signature is no longer owed, and its row goes
    // with the record.
    run("INSERT INTO genre_hint_tried(dir, sig) VALUES('@1/u', ?)", {mapv() + QLatin1Char('|') + stamp + QStringLiteral("||0")});
    QCOMPARE(count(), 0);
    run("DELETE FROM albums WHERE dir='@1/u'");
    QCOMPARE(value("SELECT COUNT(*) FROM genre_hint_tried").toInt(), 0);
}

void TestOwedWork::countOnItsOwnThread()
{
    for (const char *dir : {"@1/a", "@1/b"}) {
        identifiedAlbum(QString::fromLatin1(dir));
        run("UPDATE enrich_album SET names_at=NULL WHERE dir=?", {QString::fromLatin1(dir)});
    }
    QSignalSpy scanning(m_lib.get(), &Library::scanningChanged);
    QSignalSpy progress(m_lib.get(), &Library::scanProgressChanged);
    m_lib->owedCount().ask();
    // Tested before the event loop has run: ask() sets the state and sends both signals before it
    // returns, while the number comes later.
    QVERIFY(m_lib->scanning());
    QCOMPARE(m_lib->scanPhase(), QStringLiteral("owed"));
    QCOMPARE(scanning.count(), 1);
    QCOMPARE(progress.count(), 1);
    // A second call while the first count runs (or before its answer arrives) starts no count.
    m_lib->owedCount().ask();
    // The answer is handed to the GUI thread, so the event loop has to turn before scanning() can
    // become false.
    QTRY_VERIFY(!m_lib->scanning());
    QVERIFY(m_lib->scanPhase().isEmpty());
    // One signal for the start and one for the end. A second count would have raised both numbers.
    QCOMPARE(scanning.count(), 2);
    QCOMPARE(progress.count(), 2);
    // Gives a second count, had one been started, time to log its line before the lines are
    // compared.
    QTest::qWait(50);
    QStringList counted = keptLines().filter(QStringLiteral("[scan] work owed"));
    QCOMPARE(counted, QStringList{QStringLiteral("[scan] work owed at launch: 2")});
    // Once the answer has arrived, the next call counts again, on a fresh connection.
    run("UPDATE enrich_album SET names_at=1");
    m_lib->owedCount().ask();
    QTRY_VERIFY(!m_lib->scanning());
    counted = keptLines().filter(QStringLiteral("[scan] work owed"));
    QCOMPARE(counted.size(), 2);
    QCOMPARE(counted.last(), QStringLiteral("[scan] work owed at launch: 0"));
    // The connection used by the count's thread must be gone afterwards, so that the next count
    // can open one under the same name.
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("velmora_owed")));
}

void TestOwedWork::answerOnTheGuiThread_data()
{
    QTest::addColumn<bool>("albums");
    QTest::addColumn<bool>("owes");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<bool>("organise");
    // setUp is whether the library stops being in its first set-up, and organise is whether the
    // librarian is asked. No row expects both from one answer.
    QTest::addColumn<bool>("setUp");
    QTest::newRow("empty library, nothing owed: set up") << false << false << false << false << true;
    // The genre hints are library-wide, so they can be owed with no records at all. The library
    // then stays in set-up while the librarian is asked.
    QTest::newRow("empty library owing the hints: the librarian first") << false << true << false << true << false;
    QTest::newRow("records and nothing owed: nothing happens") << true << false << false << false << false;
    QTest::newRow("records owing work: the librarian") << true << true << false << true << false;
    // The same owed work as two rows above, but stopped: the librarian is not asked, and the
    // set-up is not ended either.
    QTest::newRow("librarian stopped: nothing happens") << false << true << true << false << false;
}

void TestOwedWork::answerOnTheGuiThread()
{
    QFETCH(bool, albums);
    QFETCH(bool, owes);
    QFETCH(bool, stopped);
    QFETCH(bool, organise);
    QFETCH(bool, setUp);
    // Adding the music folder starts a look, which ends with a count of its own; then the library
    // is taken back to "not set up yet".
    m_lib->addFolder(m_music.path());
    QTRY_VERIFY(!m_lib->scanning() && !m_lib->look().lookRunning() && !m_lib->owedCount().running());
    // Without this the library might already count as set up after the look, and the setUp column
    // would prove nothing.
    Settings().remove(QStringLiteral("first/done"));
    QVERIFY(m_lib->settingUp());
    settle();
    // Reset after the look, whose own closing count may already have asked for the librarian.
    organiseAsked = 0;
    if (albums) {
        identifiedAlbum(QStringLiteral("@1/a"));
        // The record was written with plain SQL, so the library has to be told to count its albums
        // again before it stops seeing itself as empty.
        m_lib->recountAlbums();
    }
    if (owes)
        run("DELETE FROM meta WHERE key='hint_mapv'");
    if (stopped)
        m_lib->stopForNow();
    m_lib->owedCount().ask();
    QTRY_VERIFY(!m_lib->scanning());
    // Lets anything still queued behind the end of the scan run before the two results are read.
    QTest::qWait(20);
    // Compares whether the librarian was asked at all, not how often.
    QCOMPARE(organiseAsked > 0, organise);
    QCOMPARE(!m_lib->settingUp(), setUp);
}

VELMORA_TEST_MAIN(TestOwedWork)
#include "tst_owedwork.moc"
