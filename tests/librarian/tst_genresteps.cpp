/*
 * Tests the librarian's genre passes over a library: taking genres from the album database,
 * dropping genres that one record alone carries, the share a shelf needs to be shown, and moving
 * records when regions open. Rows are put straight into the tables, a pass is run on the window's
 * connection, and the tables, log and signals are checked afterwards. Several tests stop a pass or
 * make SQLite refuse a write, to show what is kept and that the next run finishes the work. The
 * genre map and the database cache are shared by the process, so init() and cleanup() set both
 * back.
 */
#include "librarian/librarian.h"
#include "library/library.h"
#include "library/jobs/owedcount.h"
#include "library/queries/genrerows.h"
#include "library/scan/genregeography.h"
#include "records/currentdatabase.h"
#include "records/matcher.h"
#include "records/recordsfolder.h"
#include "common/settings.h"
#include "albumdbfixture.h"
#include "libraryfixture.h"
#include "logcollector.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThreadPool>
#include <QtSql/QSqlQuery>
#include <QtSql/QSqlRecord>
#include <QtTest/QSignalSpy>

#include <QtSql/QSqlDriver>

#include <sqlite3.h>

#include <memory>

using namespace velmora;
using namespace velmora::test::lib;
using velmora::test::LogCollector;

namespace {

// The system's own regions stay out of the way: a plain C locale opens none.
const bool plainLocale = [] {
    // This runs while the program's static objects are built, before main(), so the locale is set
    // before the genre map first asks for it. LC_ALL outranks LANG, and LANGUAGE is a separate
    // list that could still name other languages.
    qputenv("LC_ALL", "C.UTF-8");
    qputenv("LANG", "C.UTF-8");
    qunsetenv("LANGUAGE");
    return true;
}();

// A release of the test's own, one per album: release id = album id.
QString releaseMbid(int id)
{
    // The id is written in hex, zero-filled to the width of its group: 8001 is 1f41, which gives
    // 70001f41-0000-4000-8000-000000001f41. Different ids therefore give different releases, and a
    // test can work out the id of the release it placed.
    return QStringLiteral("7%1-0000-4000-8000-%2").arg(id, 7, 16, QLatin1Char('0')).arg(id, 12, 16, QLatin1Char('0'));
}

QString releaseGid(int id)
{
    // Without the dashes 32 hex digits remain, which the SQL literal x'...' turns into the 16
    // bytes stored in the gid column.
    return releaseMbid(id).remove(QLatin1Char('-'));
}

// "jazz:800,bebop:300" -> statements giving release `id` those genres (genre ids by name).
QStringList releaseStatements(int id, const QString &genres, bool soundtrack)
{
    // The statements depend on their order, as each genre has to exist before album_genre looks up
    // its id by name. "jazz:800,bebop:300" gives six: album, release, and two for each genre. With
    // an empty text just the first two are left, a release without genres.
    QStringList sql;
    sql << QStringLiteral("INSERT INTO album(id, first_date, stypes) VALUES(%1, '2000', %2)").arg(id).arg(soundtrack ? 2 : 0);
    sql << QStringLiteral("INSERT INTO release(id, gid, artist, title, ntracks, date, art, album) VALUES(%1, x'%2', "
                          "'Someone', 'Record %1', 3, '2000', 0, %1)")
               .arg(id)
               .arg(releaseGid(id));
    for (const QString &pair : genres.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // Names are pasted into SQL and split at commas and colons, so a test's genre name must
        // hold neither of these, nor an apostrophe.
        const QString name = pair.section(QLatin1Char(':'), 0, 0);
        const int share = pair.section(QLatin1Char(':'), 1, 1).toInt();
        // A genre already in the database keeps its id; a new one gets the highest id plus one, or
        // 1 in an empty table.
        sql << QStringLiteral("INSERT INTO genre(id, name) SELECT (SELECT COALESCE(MAX(id), 0) + 1 FROM genre), '%1' WHERE "
                              "NOT EXISTS (SELECT 1 FROM genre WHERE name='%1')")
                   .arg(name);
        sql << QStringLiteral("INSERT INTO album_genre(album, genre, share) SELECT %1, id, %2 FROM genre WHERE name='%3'")
                   .arg(id)
                   .arg(share)
                   .arg(name);
    }
    return sql;
}

// The SQL function below is registered without user data, so it finds its library here. It is set
// just for the pass under test and put back to null before the library can go away.
Library *stopTarget = nullptr;

void stopLibrarian(sqlite3_context *context, int, sqlite3_value **)
{
    // With no target the function does nothing, so a trigger that outlives its pass stops no one.
    if (stopTarget)
        stopTarget->stopForNow();
    sqlite3_result_null(context);
}

} // namespace

// QTest calls init() and cleanup() for each data row as well, so each row gets its own library and
// settings.
class TestGenreSteps : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void genresFromTheDatabase_data();
    void genresFromTheDatabase();
    void genresPassIsRememberedAndRuleRedoes();
    void genresStopKeepsTheRest();
    void genresStopMidwayKeepsWhatWasDone();
    void genresOnlyTheFoldersGiven();
    void genresRefusedWriteKeepsNothing();

    void loneGenres();

    void threshold_data();
    void threshold();
    void thresholdStored();
    void shelvesShownFallback_data();
    void shelvesShownFallback();

    void regionsOpenWithTheLibrary_data();
    void regionsOpenWithTheLibrary();
    void regionsStampOnlyAfterACompletePass();
    void regionsStopWithinThePass_data();
    void regionsStopWithinThePass();
    void refoldMergesRows();
    void launchCountOpensTheRegions();

private:
    // Builds the album database, applies the statements and opens m_reader on it. False means one
    // of these steps failed, and callers check it before using the reader.
    bool placeAlbumDatabase(const QStringList &statements);
    // An empty mbid leaves the record unidentified: it gets no enrich_album row, so the album
    // database has nothing to give it.
    void addRecord(const QString &dir, const QString &genre, const QString &mbid);
    // Empty source, raw or mapv are stored as NULL; an empty genre stays an empty text.
    void addShelf(const QString &dir, const QString &genre, int share, int top, const QString &source,
                  const QString &raw = {}, const QString &mapv = {});
    // Ten Greek records shelved under "World" with an old stamp, for the re-shelving's stops.
    void addStaleGreekRecords();
    // stop_librarian() on the window's connection stops the library named by stopTarget.
    void installStopFunction();
    std::unique_ptr<Library> m_lib;
    // Null in tests that never call placeAlbumDatabase().
    std::unique_ptr<mb::Matcher> m_reader;
    QTemporaryDir m_mountDir;
    QTemporaryDir m_data;
};

void TestGenreSteps::initTestCase()
{
    QVERIFY(plainLocale);
    useRootOnlyMounts(m_mountDir);
    mb::setDataDir(m_data.path());
    // Proves that the plain locale took effect. A region opened by the system would change the
    // stamps and shelves expected further down.
    QCOMPARE(genreGeography()->openRegions(), QSet<QString>{});
}

void TestGenreSteps::init()
{
    // The old files go before the new library opens, or the records of the previous test would be
    // read again.
    removeLibraryFiles();
    Settings().clear();
    QDir(m_data.path()).removeRecursively();
    QVERIFY(QDir().mkpath(m_data.path()));
    // The remembered database belongs to the folder just emptied, so it is dropped before the
    // library can ask for it.
    mb::resetCurrentDatabaseCache();
    m_lib = std::make_unique<Library>();
    // The opening starts a tidy of its own; waiting for it keeps it from writing while a test
    // fills the tables.
    m_lib->waitForTidy();
    // Done after the opening, so that regions opened by an earlier test or by the library itself
    // are closed when the test begins.
    genreGeography()->setOpenKeys({});
}

void TestGenreSteps::cleanup()
{
    QThreadPool::globalInstance()->waitForDone(); // a wall refresh still running holds the library file
    // The reader goes before the library, and both before the cache is reset, so nothing holds the
    // files that the next init() deletes.
    m_reader.reset();
    m_lib.reset();
    mb::resetCurrentDatabaseCache();
    genreGeography()->setOpenKeys({});
}

bool TestGenreSteps::placeAlbumDatabase(const QStringList &statements)
{
    const QString path = mb::oldDatabasePath();
    if (!QDir().mkpath(QFileInfo(path).path()) || !test::makeAlbumDb(path, 0, {"--id-epoch", "0123456789ab"}))
        return false;
    // The file is changed before any reader is opened, so the reader sees the finished database
    // from the start.
    if (!test::alterAlbumDb(path, statements))
        return false;
    // Whatever was remembered about the current database dates from before this file existed.
    mb::resetCurrentDatabaseCache();
    m_reader = std::make_unique<mb::Matcher>(path);
    return m_reader->isOpen();
}

void TestGenreSteps::addRecord(const QString &dir, const QString &genre, const QString &mbid)
{
    // The counter is static and runs on through the whole program, so ids stay unique without a
    // test choosing them; the first record gets 101.
    static qint64 id = 100;
    run("INSERT INTO albums(id, dir, mtime, artist, genre) VALUES(?, ?, 1, 'Someone', ?)", {++id, dir, genre});
    if (!mbid.isEmpty())
        run("INSERT INTO enrich_album(dir, mbid, mb_status) VALUES(?, ?, 'MB_OK')", {dir, mbid});
}

void TestGenreSteps::addStaleGreekRecords()
{
    // Ten is the smallest number that opens the Greek region; nine leave it closed, as
    // regionsOpenWithTheLibrary shows.
    for (int k = 0; k < 10; ++k) {
        const QString dir = QStringLiteral("@1/greek%1").arg(k);
        addRecord(dir, "World", QString());
        addShelf(dir, "World", 1000, 1, "tag", "Rebetiko", "000000000000");
    }
    // This differs from any stamp regions() would write for the library, so the pass is due, and a
    // stamp still reading 'old' shows that it did not complete.
    run("INSERT OR REPLACE INTO meta(key, value) VALUES('regions', 'old')");
}

void TestGenreSteps::installStopFunction()
{
    QSqlDatabase db = gui();
    // The driver's handle is a QVariant holding a sqlite3 pointer, and constData() points at that
    // pointer, hence the double indirection. The function exists on this one connection, so the
    // pass has to run on gui() as well for the trigger to find it.
    sqlite3 *connection = *static_cast<sqlite3 *const *>(db.driver()->handle().constData());
    QCOMPARE(sqlite3_create_function_v2(connection, "stop_librarian", 0, SQLITE_UTF8, nullptr, stopLibrarian, nullptr,
                                        nullptr, nullptr),
             SQLITE_OK);
}

void TestGenreSteps::addShelf(const QString &dir, const QString &genre, int share, int top, const QString &source,
                              const QString &raw, const QString &mapv)
{
    // A typed null QVariant is bound as SQL NULL. NULL and empty text are kept apart because a row
    // without raw or mapv stands for one written without them.
    run("INSERT INTO album_genre(dir, genre, share, top, source, raw, mapv) VALUES(?, ?, ?, ?, ?, ?, ?)",
        {dir, genre, share, top, source.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(source),
         raw.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(raw),
         mapv.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(mapv)});
}

// ---- genres from the album database ----

void TestGenreSteps::genresFromTheDatabase_data()
{
    QTest::addColumn<QString>("ownShelf");   // the record's 'tag' row (main); empty: none
    QTest::addColumn<QString>("listener");   // the listener's own record genre; "-" none
    QTest::addColumn<QString>("oldRows");    // earlier rows: "genre:share:top:source;..."
    QTest::addColumn<QString>("genres");     // the release's raw genres
    QTest::addColumn<bool>("soundtrack");
    QTest::addColumn<QStringList>("rows");   // genre|share|top|source afterwards, by genre
    QTest::addColumn<QString>("recordGenre"); // overrides.genre|source afterwards; "none" without a row
    QTest::addColumn<QString>("was");        // overrides.was afterwards
    QTest::addColumn<QString>("note");       // the organise line's counts; empty: no line

    // Both genres belong to the Jazz shelf, which the record already has as its main one from its
    // tags. The tag row is left as it is and no override is written.
    QTest::newRow("800 and 300 on the record's own shelf: no take-over")
        << "Jazz" << "-" << "" << "jazz:800,bebop:300" << false << QStringList{"Jazz|1000|1|tag"} << "none" << ""
        << "1 records from the album database · 0 of them";
    // 800 + 300 = 1100 on the Jazz shelf is cut to 1000, the highest share. "Unspecified" counts
    // as no genre, so the database may replace it.
    QTest::newRow("800 and 300 on one shelf take over an Unspecified record, capped at 1000")
        << "Unspecified" << "-" << "" << "jazz:800,bebop:300" << false << QStringList{"Jazz|1000|1|mb"} << "Jazz|mb"
        << R"({"genre":"Unspecified"})" << "1 records from the album database · 1 of them";
    // Polka lies on the World shelf, and the release has nothing there. Rock with 700 becomes the
    // main shelf, Blues with 300 a side shelf, and was remembers World, the shelf and not the
    // tag's own word.
    QTest::newRow("own genre on no shelf of the release is taken over")
        << "Polka" << "-" << "" << "rock:700,blues:300" << false << QStringList{"Blues|300|0|mb", "Rock|700|1|mb"}
        << "Rock|mb" << R"({"genre":"World"})" << "1 records from the album database · 1 of them";
    // The release's shelves are still added, but with top 0. World stays the main shelf because
    // the listener chose Polka.
    QTest::newRow("the listener's real genre stays")
        << "Polka" << "Polka" << "" << "rock:700,blues:300" << false
        << QStringList{"Blues|300|0|mb", "Rock|700|0|mb", "World|1000|1|tag"} << "Polka|NULL" << ""
        << "1 records from the album database · 0 of them";
    // The genre in the listener's row changes to Rock, but source stays NULL and nothing is put in
    // was, so the row does not become the librarian's.
    QTest::newRow("the listener's Unspecified is taken over and stays the listener's row")
        << "Unspecified" << "Unspecified" << "" << "rock:700,blues:300" << false
        << QStringList{"Blues|300|0|mb", "Rock|700|1|mb"} << "Rock|NULL" << ""
        << "1 records from the album database · 1 of them";
    // Equal shares are not broken by order: both rows get top 1 and the override joins the two
    // names. There was no earlier genre, so was is an empty object.
    QTest::newRow("two highest shares are both main shelves")
        << "" << "-" << "" << "rock:500,blues:500" << false << QStringList{"Blues|500|1|mb", "Rock|500|1|mb"}
        << "Blues · Rock|mb" << R"({})" << "1 records from the album database · 1 of them";
    // Classical with 300 is below Ambient with 500 and is dropped. Soundtrack is added at 1000,
    // yet stays a side shelf, since Ambient says more about the music.
    QTest::newRow("a soundtrack drops a smaller Classical")
        << "" << "-" << "" << "classical:300,ambient:500" << true
        << QStringList{"Ambient|500|1|mb", "Soundtrack|1000|0|mb"} << "Ambient|mb" << R"({})"
        << "1 records from the album database · 1 of them";
    // Here Classical has 600 against 500, so it stays and is the main shelf, still ahead of the
    // 1000 given to Soundtrack.
    QTest::newRow("a soundtrack keeps a larger Classical")
        << "" << "-" << "" << "classical:600,ambient:500" << true
        << QStringList{"Ambient|500|0|mb", "Classical|600|1|mb", "Soundtrack|1000|0|mb"} << "Classical|mb" << R"({})"
        << "1 records from the album database · 1 of them";
    // The release's own 400 is raised to 1000, and with no other shelf to lead, Soundtrack itself
    // is the main one.
    QTest::newRow("a soundtrack of soundtrack genres alone")
        << "" << "-" << "" << "soundtrack:400" << true << QStringList{"Soundtrack|1000|1|mb"} << "Soundtrack|mb"
        << R"({})" << "1 records from the album database · 1 of them";
    // The old Pop row came from the database and is no main shelf, so it is cleared away, while
    // the record's own Rock keeps its place.
    QTest::newRow("a soundtrack without genres")
        << "Rock" << "-" << "Pop:400:0:mb" << "" << true << QStringList{"Rock|1000|1|tag", "Soundtrack|1000|0|mb"}
        << "none" << "" << "1 records from the album database · 0 of them";
    // Pop goes because it is a side shelf from the database; Rock stays because it is a main
    // shelf. Without it the record would have no shelf at all. Nothing was gained, so there is
    // neither a note nor a signal.
    QTest::newRow("no genres and no soundtrack: only non-main database rows go")
        << "" << "-" << "Pop:400:0:mb;Rock:600:1:mb" << "" << false << QStringList{"Rock|600|1|mb"} << "none" << ""
        << "";
}

void TestGenreSteps::genresFromTheDatabase()
{
    QFETCH(QString, ownShelf);
    QFETCH(QString, listener);
    QFETCH(QString, oldRows);
    QFETCH(QString, genres);
    QFETCH(bool, soundtrack);
    QVERIFY(placeAlbumDatabase(releaseStatements(8001, genres, soundtrack)));
    const QString dir = QStringLiteral("@1/record");
    addRecord(dir, QString(), releaseMbid(8001));
    // Polka is the one case where shelf and raw text differ: the row lies on World and keeps
    // "Polka" as its raw text.
    if (!ownShelf.isEmpty())
        addShelf(dir, ownShelf == "Polka" ? "World" : ownShelf, 1000, 1, "tag", ownShelf);
    if (listener != "-")
        run("INSERT INTO overrides(dir, track_index, title, artist, genre, updated_at, source) VALUES(?, -1, '', '', ?, 1, NULL)",
            {dir, listener});
    for (const QString &row : oldRows.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList f = row.split(QLatin1Char(':'));
        addShelf(dir, f.at(0), f.at(1).toInt(), f.at(2).toInt(), f.at(3));
    }
    // Emptied before the spy is attached, or a signal posted by the opening would be counted as
    // this pass's.
    QCoreApplication::processEvents(); // what the opening posted is not ours
    QSignalSpy shelves(m_lib.get(), &Library::shelvesChanged);
    LogCollector log;
    QSqlDatabase db = gui();
    Librarian::of(*m_lib).stepGenres(db, *m_reader, {});

    QTEST(rowsOf("SELECT genre, share, top, source FROM album_genre WHERE dir=? ORDER BY genre", {dir}), "rows");
    const QStringList ov = rowsOf("SELECT genre, source FROM overrides WHERE dir=? AND track_index=-1", {dir});
    QFETCH(QString, recordGenre);
    if (recordGenre == "none")
        QVERIFY(ov.isEmpty());
    else
        QCOMPARE(ov, QStringList{recordGenre});
    QFETCH(QString, was);
    if (!was.isEmpty()) {
        // Compared as parsed JSON, so spacing and the order of keys do not matter.
        const QVariant stored = value("SELECT was FROM overrides WHERE dir=? AND track_index=-1", {dir});
        QCOMPARE(QJsonDocument::fromJson(stored.toString().toUtf8()).object(), QJsonDocument::fromJson(was.toUtf8()).object());
    }
    QFETCH(QString, note);
    if (note.isEmpty()) {
        QCOMPARE(LogCollector::count("Genres for"), 0);
        // Gives a signal that was posted by mistake the chance to arrive; without this a count of
        // 0 would prove little.
        QCoreApplication::processEvents();
        QCOMPARE(shelves.count(), 0);
    } else {
        QCOMPARE(LogCollector::count("Genres for " + note), 1);
        QTRY_COMPARE(shelves.count(), 1);
    }
    // Every record looked at is marked, and the pass's rule is kept.
    QVERIFY(!value("SELECT genres_at FROM enrich_album WHERE dir=?", {dir}).isNull());
    // The rule is the number of the way genres are worked out. A stored number that differs makes
    // the next pass take all identified records again.
    QCOMPARE(value("SELECT value FROM meta WHERE key='genre_rule'").toString(), QStringLiteral("5"));
}

void TestGenreSteps::genresPassIsRememberedAndRuleRedoes()
{
    QVERIFY(placeAlbumDatabase(releaseStatements(8001, "rock:700,blues:300", false)));
    addRecord("@1/a", QString(), releaseMbid(8001));
    addRecord("@1/b", QString(), releaseMbid(8001));
    QSqlDatabase db = gui();
    LogCollector log;
    Librarian::of(*m_lib).stepGenres(db, *m_reader, {});
    QCOMPARE(LogCollector::count("Genres for 2 records"), 1);
    LogCollector::clear();
    // A second pass finds nothing owed and writes nothing.
    const QStringList before = dumpTables(db);
    // Comparing the whole dump and not just the log also catches a pass that rewrites rows
    // silently.
    Librarian::of(*m_lib).stepGenres(db, *m_reader, {});
    QCOMPARE(LogCollector::count("Genres for"), 0);
    QCOMPARE(dumpTables(db), before);
    // An older rule takes every identified record again, marked or not.
    run("UPDATE meta SET value='4' WHERE key='genre_rule'");
    // Both records still carry their genres_at mark here, so the older rule number is the only
    // reason they are taken up.
    Librarian::of(*m_lib).stepGenres(db, *m_reader, {});
    QCOMPARE(LogCollector::count("Genres for 2 records"), 1);
}

void TestGenreSteps::genresStopKeepsTheRest()
{
    QVERIFY(placeAlbumDatabase(releaseStatements(8001, "rock:700", false)));
    addRecord("@1/a", QString(), releaseMbid(8001));
    addRecord("@1/b", QString(), releaseMbid(8001));
    QSqlDatabase db = gui();
    m_lib->stopForNow();
    Librarian::of(*m_lib).stepGenres(db, *m_reader, {});
    // Stopped before the first record: nothing marked, and no rule written.
    QCOMPARE(value("SELECT count(*) FROM enrich_album WHERE genres_at IS NOT NULL").toInt(), 0);
    // If the rule were written after a stopped pass, the library would look as though its records
    // had been worked out under it.
    QCOMPARE(value("SELECT count(*) FROM meta WHERE key='genre_rule'").toInt(), 0);
}

void TestGenreSteps::genresStopMidwayKeepsWhatWasDone()
{
    QVERIFY(placeAlbumDatabase(releaseStatements(8001, "rock:700", false)));
    addRecord("@1/a", QString(), releaseMbid(8001));
    addRecord("@1/b", QString(), releaseMbid(8001));
    installStopFunction();
    stopTarget = m_lib.get();
    // The stop comes as the first record is marked.
    run("CREATE TEMP TRIGGER stop_first AFTER UPDATE OF genres_at ON main.enrich_album BEGIN SELECT stop_librarian(); END");
    QSqlDatabase db = gui();
    Librarian::of(*m_lib).stepGenres(db, *m_reader, {});
    stopTarget = nullptr;
    // The stop arrives inside the first record's own write. That record is finished and kept, and
    // the pass ends before the second; which of the two comes first is left open, so only counts
    // are checked.
    QCOMPARE(value("SELECT count(*) FROM enrich_album WHERE genres_at IS NOT NULL").toInt(), 1);
    QCOMPARE(value("SELECT count(DISTINCT dir) FROM album_genre WHERE genre='Rock'").toInt(), 1);
    QCOMPARE(value("SELECT count(*) FROM meta WHERE key='genre_rule'").toInt(), 0);
    // The next run, with no stop, finishes the other record.
    m_lib.reset();
    // The stop belongs to the old Library object, so a new one is needed to go on. The old one is
    // released first, because otherwise both would be open on the same file while the new one is
    // built.
    m_lib = std::make_unique<Library>();
    m_lib->waitForTidy();
    QSqlDatabase again = gui();
    Librarian::of(*m_lib).stepGenres(again, *m_reader, {});
    // One record was done before the stop and one after it, and the result is the same as from a
    // single run.
    QCOMPARE(rowsOf("SELECT dir, genre, top FROM album_genre ORDER BY dir"), (QStringList{"@1/a|Rock|1", "@1/b|Rock|1"}));
    QCOMPARE(value("SELECT value FROM meta WHERE key='genre_rule'").toString(), QStringLiteral("5"));
}

void TestGenreSteps::genresRefusedWriteKeepsNothing()
{
    QVERIFY(placeAlbumDatabase(releaseStatements(8001, "rock:700", false)));
    addRecord("@1/a", QString(), releaseMbid(8001));
    addRecord("@1/b", QString(), releaseMbid(8001));
    // Only @1/b is refused, so @1/a can be written without trouble first; the checks then show
    // that its rows are taken back too.
    run("CREATE TEMP TRIGGER refuse_b BEFORE INSERT ON main.album_genre WHEN NEW.dir='@1/b' BEGIN "
        "SELECT RAISE(ABORT, 'refused'); END");
    test::LogCollector log;
    QSqlDatabase db = gui();
    Librarian::of(*m_lib).stepGenres(db, *m_reader, {});
    // The pass is one transaction: nothing of it stays, it says so, and it claims no genres.
    QCOMPARE(value("SELECT count(*) FROM album_genre WHERE source='mb'").toInt(), 0);
    QCOMPARE(value("SELECT count(*) FROM enrich_album WHERE genres_at IS NOT NULL").toInt(), 0);
    QCOMPARE(test::LogCollector::count(QStringLiteral("[stepGenres] the last batch was NOT saved")), 1);
    QCoreApplication::processEvents(); // the organise log's lines come through the event loop
    // The note for the listener must not appear, since it would report genres that were rolled
    // back.
    QVERIFY(m_lib->organiseLog().filter(QStringLiteral("Genres for ")).isEmpty());
    // Asked again next pass, it finishes.
    run("DROP TRIGGER refuse_b");
    Librarian::of(*m_lib).stepGenres(db, *m_reader, {});
    QCOMPARE(rowsOf("SELECT dir, genre FROM album_genre ORDER BY dir"), (QStringList{"@1/a|Rock", "@1/b|Rock"}));
    QTRY_COMPARE(m_lib->organiseLog().filter(QStringLiteral("Genres for 2 records")).size(), 1);
}

void TestGenreSteps::genresOnlyTheFoldersGiven()
{
    QVERIFY(placeAlbumDatabase(releaseStatements(8001, "rock:700", false)));
    addRecord("@1/a", QString(), releaseMbid(8001));
    addRecord("@1/b", QString(), releaseMbid(8001));
    QSqlDatabase db = gui();
    // "@1/none" has no record and changes nothing. @1/a owes its genres as well, but was not asked
    // for and stays unmarked.
    Librarian::of(*m_lib).stepGenres(db, *m_reader, {"@1/b", "@1/none"});
    QCOMPARE(rowsOf("SELECT dir, genre FROM album_genre ORDER BY dir"), QStringList{"@1/b|Rock"});
    QVERIFY(value("SELECT genres_at FROM enrich_album WHERE dir='@1/a'").isNull());
}

// ---- lone genres ----

void TestGenreSteps::loneGenres()
{
    // The database knows "neo prog" in this spelling only, so "Neo-Prog" on @1/e is found just
    // because both are normalised before they are compared.
    QVERIFY(placeAlbumDatabase(releaseStatements(8001, "neo prog:500", false)));
    // Lone and unknown: goes, the database's Blues row becomes the main shelf.
    addRecord("@1/a", "Bluez", QString());
    addShelf("@1/a", "Bluez", 1000, 1, "tag");
    addShelf("@1/a", "Blues", 400, 0, "mb");
    // Lone beside a known main shelf: both go (the re-crowning drops tag rows), Unspecified follows.
    addRecord("@1/b", "Qwzx · Rock", QString());
    addShelf("@1/b", "Qwzx", 1000, 1, "tag");
    addShelf("@1/b", "Rock", 1000, 1, "tag");
    // The same unknown genre on two records is not lone.
    addRecord("@1/c", "Twice", QString());
    addShelf("@1/c", "Twice", 1000, 1, "tag");
    addRecord("@1/d", "Twice", QString());
    addShelf("@1/d", "Twice", 1000, 1, "tag");
    // Known to the album database once normalised.
    addRecord("@1/e", "Neo-Prog", QString());
    addShelf("@1/e", "Neo-Prog", 1000, 1, "tag");
    // The listener corrected the record: it keeps even a lone genre.
    addRecord("@1/f", "Mine Only", QString());
    addShelf("@1/f", "Mine Only", 1000, 1, "tag");
    run("INSERT INTO overrides(dir, track_index, title, artist, updated_at, source) VALUES('@1/f', -1, 'T', '', 1, NULL)");
    // A lone genre that is no main shelf stays.
    addRecord("@1/g", "Rock", QString());
    addShelf("@1/g", "Rock", 1000, 1, "tag");
    addShelf("@1/g", "Odd Side", 300, 0, "mb");

    QCoreApplication::processEvents(); // what the opening posted is not ours
    QSignalSpy shelves(m_lib.get(), &Library::shelvesChanged);
    LogCollector log;
    QSqlDatabase db = gui();
    Librarian::of(*m_lib).stepLoneGenres(db, m_reader.get());
    // Only @1/a and @1/b changed. The others are kept by a second record, by the album database,
    // by the listener's override, or because the lone genre is a side shelf.
    QCOMPARE(rowsOf("SELECT dir, genre, top FROM album_genre ORDER BY dir, genre"),
             (QStringList{"@1/a|Blues|1", "@1/b|Unspecified|1", "@1/c|Twice|1", "@1/d|Twice|1", "@1/e|Neo-Prog|1",
                          "@1/f|Mine Only|1", "@1/g|Odd Side|0", "@1/g|Rock|1"}));
    // was names the genre that was dropped. For @1/b that is Qwzx alone, not the whole "Qwzx ·
    // Rock" of the record.
    QCOMPARE(rowsOf("SELECT dir, genre, source, was FROM overrides WHERE track_index=-1 ORDER BY dir"),
             (QStringList{"@1/a|Blues|mb|{\"genre\":\"Bluez\"}", "@1/b|Unspecified|mb|{\"genre\":\"Qwzx\"}",
                          "@1/f|NULL|NULL|NULL"}));
    QCOMPARE(LogCollector::count("[genres] «Bluez» is nobody's genre — one record carried it, now Blues"), 1);
    // The two shelves are Bluez and Qwzx. Twice is not among them, since two records hold it.
    QCOMPARE(LogCollector::count("2 shelves that held one record and named nothing. The records are asked again"), 1);
    QTRY_COMPARE(shelves.count(), 1);
    // The stamp begins with the map version, because a new map may know a genre that the old one
    // did not.
    QCOMPARE(value("SELECT value FROM meta WHERE key='lone_genre_at'").toString(), genreGeography()->mapv + '|');

    // Nothing lone any more: the stamp is still written, no note, no signal.
    run("DELETE FROM meta WHERE key='lone_genre_at'");
    LogCollector::clear();
    Librarian::of(*m_lib).stepLoneGenres(db, m_reader.get());
    QCOMPARE(LogCollector::count("held one record"), 0);
    // The stamp was deleted above, so its return shows that the pass ran to its end even with
    // nothing to drop.
    QCOMPARE(value("SELECT count(*) FROM meta WHERE key='lone_genre_at'").toInt(), 1);
    // Without a reader nothing happens at all.
    run("DELETE FROM meta WHERE key='lone_genre_at'");
    // Without the album database no genre can be checked there, so the pass leaves the stamp
    // unwritten and stays due.
    Librarian::of(*m_lib).stepLoneGenres(db, nullptr);
    QCOMPARE(value("SELECT count(*) FROM meta WHERE key='lone_genre_at'").toInt(), 0);
}

// ---- the shelf threshold ----

void TestGenreSteps::threshold_data()
{
    QTest::addColumn<int>("minShare");
    QTest::addColumn<QStringList>("shown");
    // The setting is in percent and the stored share in thousandths, so 30 means 300. The limit
    // itself is included: 300 shows and 299 does not.
    QTest::newRow("30: 300 shows, 299 does not") << 30 << QStringList{"Main", "Three Hundred"};
    // 29 percent is 290, which lets 299 through; 31 percent in the next row is 310 and shuts out
    // both.
    QTest::newRow("29: both show") << 29 << QStringList{"Main", "Three Hundred", "Two Ninety-Nine"};
    QTest::newRow("31: neither") << 31 << QStringList{"Main"};
    // At 0 even a share of 0 is enough. The main shelf comes first and the rest follow by falling
    // share.
    QTest::newRow("0: every shelf") << 0 << QStringList{"Main", "Three Hundred", "Two Ninety-Nine", "Nothing"};
}

void TestGenreSteps::threshold()
{
    QFETCH(int, minShare);
    addRecord("@1/a", "Main", QString());
    addShelf("@1/a", "Main", 0, 1, "tag"); // a main shelf always shows, whatever its share
    addShelf("@1/a", "Three Hundred", 300, 0, "mb");
    addShelf("@1/a", "Two Ninety-Nine", 299, 0, "mb");
    addShelf("@1/a", "Nothing", 0, 0, "mb");
    m_lib->setGenreMinShare(minShare);
    QCOMPARE(m_lib->genreMinShare(), minShare);
    QTEST(m_lib->genresOf("@1/a"), "shown");
}

void TestGenreSteps::thresholdStored()
{
    addRecord("@1/a", "Blues · Jazz", QString());
    addShelf("@1/a", "Jazz", 600, 1, "mb");
    addShelf("@1/a", "Blues", 600, 1, "mb");
    addShelf("@1/a", "Soul / R&B", 400, 0, "mb");
    QCOMPARE(m_lib->genreMinShare(), 30);
    // The two main shelves have equal shares and are listed by name, although Jazz was stored
    // first; the side shelf comes after them.
    QCOMPARE(m_lib->genresOf("@1/a"), (QStringList{"Blues", "Jazz", "Soul / R&B"}));
    QCOMPARE(m_lib->genresOf(QString()), QStringList());

    QSignalSpy changed(m_lib.get(), &Library::genreMinShareChanged);
    QCoreApplication::processEvents(); // what the opening posted is not ours
    QSignalSpy shelves(m_lib.get(), &Library::shelvesChanged);
    m_lib->setGenreMinShare(30); // the value already stored: nothing at all
    QCOMPARE(changed.count(), 0);
    QCOMPARE(shelves.count(), 0);
    // Values are held between 0 and 100, so 135 is stored as 100. Side shelves then need 1000:
    // Soul / R&B with 400 disappears, while Blues and Jazz stay with 600 because they are main
    // shelves.
    m_lib->setGenreMinShare(135);
    QCOMPARE(value("SELECT value FROM meta WHERE key='genreMinShare'").toString(), QStringLiteral("100"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(m_lib->genresOf("@1/a"), (QStringList{"Blues", "Jazz"}));
    // The lower end is held in the same way, so -5 is stored as 0.
    m_lib->setGenreMinShare(-5);
    QCOMPARE(value("SELECT value FROM meta WHERE key='genreMinShare'").toString(), QStringLiteral("0"));
    QCOMPARE(changed.count(), 2);
    QVERIFY(shelves.count() >= 2);
}

void TestGenreSteps::shelvesShownFallback_data()
{
    QTest::addColumn<QString>("fallback");
    QTest::addColumn<QStringList>("shown");
    // The fallback is trimmed before it is shown. The two rows below show that Unspecified, in any
    // letter case, and plain blanks count as nothing to show.
    QTest::newRow("fallback with blanks") << "  Rock " << QStringList{"Rock"};
    QTest::newRow("unspecified in any case") << "uNSPECIFIED" << QStringList{};
    QTest::newRow("blanks") << "   " << QStringList{};
}

void TestGenreSteps::shelvesShownFallback()
{
    addRecord("@1/a", "Unspecified", QString());
    // The record's only shelf is Unspecified, which is not shown as a genre, and that is what
    // brings the fallback into play.
    addShelf("@1/a", "Unspecified", 1000, 1, "tag");
    QFETCH(QString, fallback);
    QTEST(m_lib->shelvesShown("@1/a", fallback), "shown");
    QCOMPARE(m_lib->shelvesShown("@1/a"), QStringList());
    QCOMPARE(genreAliasOf("hip hop"), QStringLiteral("Hip-Hop"));
}

// ---- regions and re-shelving ----

void TestGenreSteps::regionsOpenWithTheLibrary_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<QString>("shelf");
    QTest::addColumn<QString>("stamp");
    QTest::addColumn<QString>("note");
    // The stamp begins with the open regions and a bar, followed by the map version. With GR open
    // the raw text Rebetiko gets its own Greek shelf in place of World.
    QTest::newRow("ten Greek records open GR") << 10 << "Ρεμπέτικο" << "GR|" << "Regions with their own shelves: GR";
    // One record short of ten leaves the part before the bar empty, and Rebetiko stays on World.
    QTest::newRow("nine leave it closed") << 9 << "World" << "|"
                                          << "No region of its own in this library, so coarse shelves everywhere";
}

void TestGenreSteps::regionsOpenWithTheLibrary()
{
    QFETCH(int, records);
    for (int k = 0; k < records; ++k) {
        const QString dir = QStringLiteral("@1/greek%1").arg(k);
        addRecord(dir, "World", QString());
        // Two genres of one region count once for the record.
        addShelf(dir, "World", 1000, 1, "tag", "Rebetiko");
        // Counted by rows, nine records would give 18 Greek genres and open the region; counted by
        // records they give nine and do not.
        addShelf(dir, "Λαϊκό", 500, 0, "tag", "Laiko");
    }
    // A record whose genre the librarian wrote owes its genres again after a new stamp.
    run("INSERT INTO enrich_album(dir, mbid, mb_status, genres_at) VALUES('@1/greek0', 'x', 'MB_OK', 5)");
    // Source 'mb' marks the override as the librarian's. Together with the genres_at set above it
    // makes greek0 a record that looks done but was decided under the old shelves.
    run("INSERT INTO overrides(dir, track_index, title, artist, genre, updated_at, source) VALUES('@1/greek0', -1, '', '', "
        "'World', 1, 'mb')");
    QCoreApplication::processEvents(); // what the opening posted is not ours
    QSignalSpy shelves(m_lib.get(), &Library::shelvesChanged);
    LogCollector log;
    QSqlDatabase db = gui();
    m_lib->regions(db);
    QFETCH(QString, shelf);
    QFETCH(QString, stamp);
    QFETCH(QString, note);
    const QString mapv = genreGeography()->mapv;
    // Written after the re-shelving, so a matching stamp means that the rows already fit the open
    // regions and the map.
    QCOMPARE(value("SELECT value FROM meta WHERE key='regions'").toString(), stamp + mapv + "|c2");
    QCOMPARE(LogCollector::count(note), 1);
    QTRY_COMPARE(shelves.count(), 1);
    // The shelf is worked out again from raw, which is itself kept, so a later change of regions
    // can still start from the original text.
    QCOMPARE(rowsOf("SELECT genre, raw, mapv FROM album_genre WHERE dir='@1/greek3' AND top=1"),
             QStringList{shelf + "|Rebetiko|" + mapv});
    // IS NOT treats NULL as an ordinary value, so rows without any stamp are counted here too;
    // with <> they would drop out unseen.
    QCOMPARE(value("SELECT count(*) FROM album_genre WHERE mapv IS NOT ?", {mapv}).toInt(), 0);
    // The mark is taken away, so the next genre pass asks the album database for this record
    // again.
    QVERIFY(value("SELECT genres_at FROM enrich_album WHERE dir='@1/greek0'").isNull());
    QCOMPARE(genreGeography()->openKeys().contains("GR"), records >= 10);

    // Nothing changed: a stale-only pass stores nothing, notes nothing, signals nothing.
    run("UPDATE enrich_album SET genres_at=7");
    LogCollector::clear();
    // The marks were set to 7 above. Still finding 7 afterwards shows that an unchanged stamp does
    // not make records owe their genres once more.
    m_lib->regions(db);
    QCoreApplication::processEvents();
    QCOMPARE(shelves.count(), 1);
    QCOMPARE(LogCollector::count("[organise]"), 0);
    QCOMPARE(value("SELECT genres_at FROM enrich_album WHERE dir='@1/greek0'").toInt(), 7);
}

void TestGenreSteps::regionsStampOnlyAfterACompletePass()
{
    addStaleGreekRecords();
    QSqlDatabase db = gui();
    LogCollector log;
    // The stop is in place before the pass starts, so all ten rows stay on World.
    m_lib->stopForNow();
    m_lib->regions(db);
    QCOMPARE(LogCollector::count("[genres] the re-shelving did not finish — nothing stamped, it starts again at the next launch"), 1);
    // The old stamp is what makes the pass due again. A new one over unfinished rows would leave
    // them on the wrong shelf for good.
    QCOMPARE(value("SELECT value FROM meta WHERE key='regions'").toString(), QStringLiteral("old"));
    QCOMPARE(value("SELECT count(*) FROM album_genre WHERE genre='World'").toInt(), 10);
    // The regions are installed even so.
    QVERIFY(genreGeography()->openKeys().contains("GR"));

    // The next library (the stop is gone) finishes the pass and stamps it.
    m_lib.reset();
    // A new library no longer carries the stop, and it opens on the same file, with the rows and
    // the stamp as the stopped pass left them.
    m_lib = std::make_unique<Library>();
    m_lib->waitForTidy();
    QSqlDatabase again = gui();
    m_lib->regions(again);
    QCOMPARE(value("SELECT value FROM meta WHERE key='regions'").toString(), "GR|" + genreGeography()->mapv + "|c2");
    QCOMPARE(value("SELECT count(*) FROM album_genre WHERE genre='Ρεμπέτικο'").toInt(), 10);
    // All ten are looked at and all ten move, so nothing from the stopped pass counted as done.
    QCOMPARE(LogCollector::count("[genres] 10 albums re-shelved under the open regions (10 looked at)"), 1);
}

void TestGenreSteps::regionsStopWithinThePass_data()
{
    QTest::addColumn<QString>("stopAt");
    QTest::addColumn<bool>("kept");
    // The batch is every album here: a stop at its first album takes all of it back, one after
    // its last comes when the pass is whole, which is then stamped as any other.
    QTest::newRow("first album") << "@1/greek0" << false;
    QTest::newRow("last album") << "@1/greek9" << true;
}

void TestGenreSteps::regionsStopWithinThePass()
{
    QFETCH(QString, stopAt);
    QFETCH(bool, kept);
    addStaleGreekRecords();
    installStopFunction();
    stopTarget = m_lib.get();
    // Re-shelving an album deletes its old rows, and the trigger uses that moment to ask for the
    // stop while the album is being worked on.
    run(QStringLiteral("CREATE TEMP TRIGGER stop_at AFTER DELETE ON main.album_genre WHEN old.dir='%1' BEGIN SELECT "
                       "stop_librarian(); END")
            .arg(stopAt));
    LogCollector log;
    QSqlDatabase db = gui();
    m_lib->regions(db);
    stopTarget = nullptr;
    run("DROP TRIGGER temp.stop_at");
    QCOMPARE(LogCollector::count("[genres] the re-shelving did not finish — nothing stamped, it starts again at the next launch"),
             kept ? 0 : 1);
    // After a stop at greek0 nine albums are still to come, so the pass is undone and 'old' stays.
    // At greek9 none is left, so the pass counts as complete and is stamped.
    QCOMPARE(value("SELECT value FROM meta WHERE key='regions'").toString(),
             kept ? "GR|" + genreGeography()->mapv + "|c2" : QStringLiteral("old"));
    QCOMPARE(value("SELECT count(*) FROM album_genre WHERE genre='World'").toInt(), kept ? 0 : 10);
    // Rows are deleted and written again, so the total shows that neither the rollback nor the
    // finished pass lost or doubled one.
    QCOMPARE(value("SELECT count(*) FROM album_genre").toInt(), 10);
}

void TestGenreSteps::refoldMergesRows()
{
    addRecord("@1/a", "Rock", QString());
    // Two texts that now land on one shelf: larger share and top, tag wins, the first raw stays.
    addShelf("@1/a", "Hard Rock", 400, 0, "mb", "hard rock");
    // The share becomes the larger of 400 and 300, not their sum; top comes from this row, and its
    // source tag wins over mb. The empty raw is stored as NULL.
    addShelf("@1/a", "Rock", 300, 1, "tag", "");
    // Empty raw and empty genre: kept as it is.
    addRecord("@1/b", "Jazz", QString());
    addShelf("@1/b", "Jazz", 1000, 1, "tag");
    addShelf("@1/b", "", 200, 0, "mb");
    QSqlDatabase db = gui();
    // With false all rows are worked through, whatever their stamp; with true, as further down,
    // only those whose stamp is out of date.
    QVERIFY(Librarian::of(*m_lib).refoldGenres(db, false));
    const QString mapv = genreGeography()->mapv;
    QStringList a = rowsOf("SELECT genre, share, top, source, mapv FROM album_genre WHERE dir='@1/a'");
    QCOMPARE(a, QStringList{"Rock|400|1|tag|" + mapv});
    const QString raw = value("SELECT raw FROM album_genre WHERE dir='@1/a'").toString();
    // Both texts are accepted, as the first raw depends on the order in which the rows are read.
    // "Rock" is what the row without raw contributes: its shelf name stands in for the text it
    // lacks.
    QVERIFY2(raw == "hard rock" || raw == "Rock", qPrintable(raw));
    // Jazz had no raw and receives its own name. The row with an empty genre has nothing to give
    // and stays empty, but it is stamped as well, or it would count as out of date each time.
    QCOMPARE(rowsOf("SELECT genre, raw, mapv FROM album_genre WHERE dir='@1/b' ORDER BY genre"),
             (QStringList{"||" + mapv, "Jazz|Jazz|" + mapv}));
    // Everything stamped: a stale pass writes nothing.
    const QStringList before = dumpTables(db);
    // Both records were stamped by the first call, so nothing is out of date. The unchanged dump
    // shows that the pass really writes nothing, not just the same shelves.
    QVERIFY(Librarian::of(*m_lib).refoldGenres(db, true));
    QCOMPARE(dumpTables(db), before);
}

void TestGenreSteps::launchCountOpensTheRegions()
{
    for (int k = 0; k < 10; ++k) {
        const QString dir = QStringLiteral("@1/greek%1").arg(k);
        addRecord(dir, "World", QString());
        addShelf(dir, "World", 1000, 1, "tag", "Rebetiko");
    }
    // The test never calls regions() itself: asking for the count of owed work has to open the
    // regions and move the records on its own.
    m_lib->owedCount().ask();
    // The count's work goes on after ask() returns, so the test lets the event loop run until the
    // library is no longer busy before it reads the tables.
    QTRY_VERIFY(!m_lib->scanning());
    QCOMPARE(value("SELECT value FROM meta WHERE key='regions'").toString(), "GR|" + genreGeography()->mapv + "|c2");
    QCOMPARE(value("SELECT count(*) FROM album_genre WHERE genre='Ρεμπέτικο' AND top=1").toInt(), 10);
    // The organise log gets its lines through the event loop, so the note can come later than the
    // rows it speaks of.
    QTRY_VERIFY(m_lib->organiseLog().contains(QStringLiteral("Regions with their own shelves: GR")));
}

VELMORA_TEST_MAIN(TestGenreSteps)
#include "tst_genresteps.moc"
