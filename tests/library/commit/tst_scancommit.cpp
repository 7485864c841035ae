// The scan commit as a whole: a look lands whole or not at all, the search tables and their
// version marks, and a library that stays consistent when the process dies mid-write.
#include "library/places/anchorstore.h"
#include "library/schema/dbutil.h"
#include "library/library.h"
#include "common/loc.h"
#include "library/commit/scancommit.h"
#include "common/sqliteopen.h"
#include "logcollector.h"
#include "lookfixture.h"
#include "testmain.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtSql/QSqlDriver>
#include <QtSql/QSqlQuery>
#include <QtTest/QSignalSpy>

#include <sqlite3.h>

#include <thread>

using namespace velmora;
using velmora::test::LookFixture;

namespace {

// The album ids whose full-text row matches a trigram query.
QList<qint64> ftsHits(QSqlDatabase &db, const QString &table, const QString &text)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT rowid FROM %1 WHERE %1 MATCH ? ORDER BY rowid").arg(table));
    q.addBindValue(QLatin1Char('"') + text + QLatin1Char('"'));
    QList<qint64> ids;
    if (q.exec()) {
        while (q.next())
            ids << q.value(0).toLongLong();
    }
    return ids;
}

qint64 idOf(LookFixture &f, const QString &relative)
{
    return f.value(QStringLiteral("SELECT id FROM albums WHERE dir=?"), {f.key(relative)}).toLongLong();
}

// A first look of n albums "Album 1".. under Artist folders, committed as a full look.
bool firstLook(LookFixture &f, int n)
{
    ScanLook look = f.storedLook(true);
    for (int i = 1; i <= n; ++i)
        LookFixture::add(look, f.record(QStringLiteral("Artist %1/Album %1").arg(i), QStringLiteral("Album %1").arg(i),
                                        QStringLiteral("Artist %1").arg(i), {"3:00", "4:00"}, QStringLiteral("Rock")),
                         1000 + i);
    return f.commit(look);
}

// Pauses the connection that runs it until the process is killed, after saying so on stdout.
void pauseForever(sqlite3_context *context, int, sqlite3_value **)
{
    fputs("paused\n", stdout);
    fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(120));
    sqlite3_result_null(context);
}


// Every table as a look leaves it, less what the clock or chance decides (the genre rows' shuffle
// place, the first-seen time) and each fixture's own temporary music folder.
QStringList lookState(LookFixture &f)
{
    f.run("UPDATE album_genre SET shuffle=0");
    f.run("UPDATE albums SET first_seen=0");
    QStringList rows = f.dump();
    rows.removeIf([](const QString &row) { return row.startsWith("artist_born:"); });
    rows.replaceInStrings(f.root(), "MUSIC");
    return rows;
}

// The name and text of each schema entry the condition picks, by name.
QStringList schemaEntries(LookFixture &f, const QString &condition)
{
    QStringList out;
    QSqlQuery q(f.db());
    q.exec("SELECT name, sql FROM sqlite_master WHERE " + condition + " ORDER BY name");
    while (q.next())
        out << q.value(0).toString() + " " + q.value(1).toString();
    return out;
}

} // namespace

class TestScanCommit : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void firstLookWritesAlbumsAndSearch();
    void recordsUnderNoAnchorAreLeftOut();
    void ordinaryLookWritesOnlyWhatChanged();
    void failedLookLeavesLibraryAsBefore_data();
    void failedLookLeavesLibraryAsBefore();
    void failedLookForgetsAnIndexThatWasNotCurrent();
    void refusedBeginRunsNothing();
    void refusedCommitRollsBack();
    void withoutFullTextNoFullTextTableIsNamed();
    void trackSearchRefill_data();
    void trackSearchRefill();
    void staleTrackSearchOfWrittenRowsIsNotWrittenAgain_data();
    void staleTrackSearchOfWrittenRowsIsNotWrittenAgain();
    void searchBuiltAfterTheRecordsShow();
    void searchRebuildRefusedLeavesItOwed();
    void killedMidCommitLeavesLibraryConsistent();
    void childCommitUntilKilled();
    void blankLibrarysFirstLookEndsAsAnyOther_data();
    void blankLibrarysFirstLookEndsAsAnyOther();
    void indexesSetAsideComeBack_data();
    void indexesSetAsideComeBack();
};

void TestScanCommit::firstLookWritesAlbumsAndSearch()
{
    LookFixture f;
    QVERIFY(f.isValid());
    QVERIFY(!albumSearchReady());
    ScanLook look = f.storedLook(true);
    QVariantMap blue = f.record("Coltrane/Blue Train/FLAC", "Blue Train", "The John Coltrane Quartet", {"10:43", "9:11"}, "Jazz");
    QVariantList tracks = blue.value("tracklist").toList();
    QVariantMap first = tracks.at(0).toMap();
    first.insert("title", "Moment's Notice");
    tracks[0] = first;
    blue.insert("tracklist", tracks);
    blue.insert("cover", f.path("Coltrane/Blue Train/folder.jpg"));
    LookFixture::add(look, blue, 1111);
    LookFixture::add(look, f.record("Davis/Kind of Blue", "Kind of Blue", "Miles Davis", {"9:22"}, "Jazz"), 2222);
    QVERIFY(f.commit(look));

    const QString key = f.key("Coltrane/Blue Train/FLAC");
    QSqlQuery q(f.db());
    q.prepare("SELECT mtime, title, artist, genre, cover, badge, track_count, tracklist, search, track_search, artist_search "
              "FROM albums WHERE dir=?");
    q.addBindValue(key);
    QVERIFY(q.exec() && q.next());
    QCOMPARE(q.value(0).toLongLong(), 1111);
    QCOMPARE(q.value(1).toString(), QString("Blue Train"));
    QCOMPARE(q.value(2).toString(), QString("The John Coltrane Quartet"));
    QCOMPARE(q.value(3).toString(), QString("Jazz"));
    QCOMPARE(q.value(4).toString(), key.left(key.lastIndexOf('/')) + "/folder.jpg"); // cover in key form
    QCOMPARE(q.value(5).toString(), QString("FLAC"));
    QCOMPARE(q.value(6).toInt(), 2);
    // Track paths inside the album are stored relative to it.
    const QString storedTracks = q.value(7).toString();
    QVERIFY2(storedTracks.startsWith("[{\"path\":\"01.flac\",\"time\":\"10:43\",\"title\":\"Moment's Notice\"}"),
             qPrintable(storedTracks));
    QCOMPARE(q.value(8).toString(), QString("blue train the john coltrane quartet coltrane blue train"));
    QCOMPARE(q.value(9).toString(), QString("moment's notice track 2"));
    QCOMPARE(q.value(10).toString(), QString("john coltrane quartet"));
    q.finish();

    // A full look rebuilt both full-text tables and stamped both versions.
    const qint64 id = idOf(f, "Coltrane/Blue Train/FLAC");
    QCOMPARE(ftsHits(f.db(), "albums_fts", "coltrane"), QList<qint64>{id});
    QCOMPARE(ftsHits(f.db(), "tracks_fts", "moment's"), QList<qint64>{id});
    QCOMPARE(f.value("SELECT value FROM meta WHERE key='fts_version'").toString(), QString("2"));
    QCOMPARE(f.value("SELECT value FROM meta WHERE key='track_version'").toInt(), 4);
    QVERIFY(albumSearchReady());
    QVERIFY(trackSearchReady());
    QVERIFY(!f.library().trackSearchStale());
    // Tag genres became genre rows.
    QCOMPARE(f.value("SELECT COUNT(*) FROM album_genre WHERE genre='Jazz' AND source='tag' AND share=1000 AND top=1").toInt(), 2);
}

void TestScanCommit::recordsUnderNoAnchorAreLeftOut()
{
    LookFixture f;
    QVERIFY(f.isValid());
    ScanLook look = f.storedLook(true);
    LookFixture::add(look, f.record(f.outside("Stray One"), "Stray One", "Nobody"), 1);
    LookFixture::add(look, f.record("Kept/Album", "Album", "Somebody"), 2);
    LookFixture::add(look, f.record(f.outside("Stray Two"), "Stray Two", "Nobody"), 3);
    // Only the first stray record is named.
    QTest::ignoreMessage(QtWarningMsg, qPrintable("[loc] a record under no anchor is not written: " + f.outside("Stray One")));
    QVERIFY(f.commit(look));
    QCOMPARE(f.value("SELECT COUNT(*) FROM albums").toInt(), 1);
    QCOMPARE(f.value("SELECT title FROM albums").toString(), QString("Album"));
}

void TestScanCommit::ordinaryLookWritesOnlyWhatChanged()
{
    LookFixture f;
    QVERIFY(f.isValid());
    QVERIFY(firstLook(f, 3));
    // Something else touched the rows; an unchanged folder must not overwrite them.
    QVERIFY(f.run("UPDATE albums SET title='Edited elsewhere'"));
    QVERIFY(f.run("DELETE FROM meta WHERE key IN ('fts_version','track_version')"));

    ScanLook look = f.storedLook(false);
    LookFixture::add(look, f.record("Artist 1/Album 1", "Album 1", "Artist 1", {"3:00", "4:00"}, "Rock"), 1001); // same stamp
    LookFixture::add(look, f.record("Artist 2/Album 2", "Renamed Two", "Artist 2", {"3:00", "4:00"}, "Rock"), 5002);
    LookFixture::add(look, f.record("Artist 3/Album 3", "Album 3", "V.A.", {"3:00", "4:00"}, "Rock"), 1003);
    QVERIFY(f.commit(look));

    QCOMPARE(f.value("SELECT title FROM albums WHERE dir=?", {f.key("Artist 1/Album 1")}).toString(), QString("Edited elsewhere"));
    QCOMPARE(f.value("SELECT title FROM albums WHERE dir=?", {f.key("Artist 2/Album 2")}).toString(), QString("Renamed Two"));
    QCOMPARE(f.value("SELECT mtime FROM albums WHERE dir=?", {f.key("Artist 2/Album 2")}).toLongLong(), 5002);
    // A various-artists word is written as "Various Artists" at every look, changed or not.
    QCOMPARE(f.value("SELECT artist FROM albums WHERE dir=?", {f.key("Artist 3/Album 3")}).toString(), QString("Various Artists"));
    QCOMPARE(f.value("SELECT title FROM albums WHERE dir=?", {f.key("Artist 3/Album 3")}).toString(), QString("Album 3"));

    // The index was current: the changed album's row was replaced, one album at a time.
    const qint64 two = idOf(f, "Artist 2/Album 2");
    QCOMPARE(ftsHits(f.db(), "albums_fts", "renamed two"), QList<qint64>{two});
    QCOMPARE(f.value("SELECT COUNT(*) FROM albums_fts WHERE rowid=?", {two}).toInt(), 1);
    QCOMPARE(f.value("SELECT search FROM albums_fts WHERE rowid=?", {two}),
             f.value("SELECT search FROM albums WHERE id=?", {two}));
    // Nothing was rebuilt or stamped.
    QVERIFY(!f.value("SELECT 1 FROM meta WHERE key='fts_version'").isValid());
    QVERIFY(!f.value("SELECT 1 FROM meta WHERE key='track_version'").isValid());
    QVERIFY(albumSearchReady() && trackSearchReady());
}

void TestScanCommit::failedLookLeavesLibraryAsBefore_data()
{
    QTest::addColumn<QString>("sabotage");
    QTest::addColumn<int>("refusals");
    QTest::addColumn<QString>("failedLabel");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("cause");
    const QString usual = "A second Velmora open on the same library, a full disk, or a drive that went away are the "
                          "usual causes.";
    // A trigger refuses the genre rows of two records: the later one is still attempted.
    QTest::newRow("genre rows of two records refused")
        << "CREATE TRIGGER refuse AFTER INSERT ON album_genre WHEN NEW.genre='Refused' BEGIN SELECT RAISE(ABORT,'refused by "
           "the test'); END"
        << 2 << "scan: ti" << "refused by the test" << usual;
    QTest::newRow("album row of one record refused")
        << "CREATE TRIGGER refuse BEFORE UPDATE OF title ON albums WHEN NEW.title='Refused' BEGIN SELECT RAISE(ABORT,'refused "
           "by the test'); END"
        << 1 << "scan: up" << "refused by the test" << usual;
    QTest::newRow("removal of a gone folder refused")
        << "CREATE TRIGGER refuse BEFORE DELETE ON albums WHEN OLD.title='Album 4' BEGIN SELECT RAISE(ABORT,'refused by the "
           "test'); END"
        << 1 << "scan: del" << "refused by the test" << usual;
    // Full and read-only: the first refused write is the last one tried, and the line says what
    // happened rather than suspecting a second Velmora.
    QTest::newRow("full disk")
        << "PRAGMA max_page_count" // stands for: no page more than the library has now
        << 1 << ".+" << "database or disk is full"
        << "The disk that holds the library is full: make room on it and look again.";
    QTest::newRow("read-only library")
        << "read-only" // the scan connection opens the file read-only, as for a file without write permission
        << 1 << ".+" << "attempt to write a readonly database"
        << "The library file may not be written: it, or the folder it is in, is read-only.";
}

void TestScanCommit::failedLookLeavesLibraryAsBefore()
{
    QFETCH(QString, sabotage);
    QFETCH(int, refusals);
    QFETCH(QString, failedLabel);
    QFETCH(QString, reason);
    QFETCH(QString, cause);
    LookFixture f;
    QVERIFY(f.isValid());
    QVERIFY(firstLook(f, 4));
    QVERIFY(albumSearchReady() && trackSearchReady());
    QVERIFY(f.run("INSERT INTO overrides(dir,track_index,title,source,updated_at) VALUES(?,-1,'Mine','mb',1)",
                  {f.key("Artist 1/Album 1")}));
    QVERIFY(f.run("INSERT INTO meta(key,value) VALUES('relocate_undo','{\"from\":\"" + f.key("Artist 4") + "\"}')"));

    if (sabotage == "PRAGMA max_page_count") {
        const qint64 pages = f.value("PRAGMA page_count").toLongLong();
        QVERIFY(pages > 0);
        QCOMPARE(f.value(QString("PRAGMA max_page_count=%1").arg(pages)).toLongLong(), pages);
    } else if (sabotage == "read-only") {
        f.db().close();
        f.db().setConnectOptions("QSQLITE_OPEN_READONLY");
        QVERIFY(f.db().open());
    } else {
        QVERIFY(f.run(sabotage));
    }
    const QStringList before = f.dump();

    // A look that writes everywhere: changed records, a new one, a mixtape, a moved-folder-free
    // gone folder (Album 4), corrections with "was" to fill, and many new rows for a full disk.
    ScanLook look = f.storedLook(false);
    LookFixture::add(look, f.record("Artist 1/Album 1", "Album One", "Artist 1", {"3:00", "4:00"}, "Refused"), 2001);
    LookFixture::add(look, f.record("Artist 2/Album 2", "Refused", "Artist 2", {"3:00", "4:00"}, "Pop"), 2002);
    for (int i = 0; i < 400; ++i) {
        QVariantMap r = f.record(QString("New/Album %1").arg(i), QString("New album %1 with a long title").arg(i),
                                 "Someone New", QStringList(12, QString("5:%1").arg(i % 60, 2, 10, QChar('0'))),
                                 i == 300 ? "Refused" : "Ambient");
        LookFixture::add(look, r, 3000 + i);
    }
    LookFixture::add(look, f.record("Artist 3/Album 3", "Album 3", "Artist 3", {"3:00", "4:00"}, "Rock"), 1003);

    for (int i = 0; i < refusals; ++i)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[db\\] " + failedLabel + " failed: " + reason));
    // No refused statement beyond those.
    QTest::failOnWarning(QRegularExpression("^\\[db\\] "));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^\\[scan\\] NOTHING WAS SAVED — a write was refused and everything is "
                                            "rolled back .*" + QRegularExpression::escape(cause) + "$"));
    QVERIFY(!f.commit(look));

    if (sabotage == "PRAGMA max_page_count") {
        f.run("PRAGMA max_page_count=1073741823");
    } else if (sabotage == "read-only") {
        f.db().close();
        f.db().setConnectOptions(QString());
        QVERIFY(f.db().open());
    }
    QCOMPARE(f.dump(), before);
    // The index was current before the look, so it still is.
    QVERIFY(albumSearchReady());
    QVERIFY(trackSearchReady());
    // The next look goes through.
    QVERIFY(f.run("DROP TRIGGER IF EXISTS refuse"));
    QVERIFY(firstLook(f, 4));
}

void TestScanCommit::failedLookForgetsAnIndexThatWasNotCurrent()
{
    LookFixture f;
    QVERIFY(f.isValid());
    QVERIFY(firstLook(f, 2));
    flags::albumSearchReady = false; // as after an opening that found the index out of date
    flags::trackSearchReady = false;
    QVERIFY(f.run("CREATE TRIGGER refuse BEFORE INSERT ON albums BEGIN SELECT RAISE(ABORT,'refused by the test'); END"));
    QStringList before = f.dump();
    before.removeIf([](const QString &row) { return row.startsWith("meta:fts_version|"); });

    ScanLook look = f.storedLook(false);
    LookFixture::add(look, f.record("Artist 9/Album 9", "Album 9", "Artist 9"), 9);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[db\\] scan: up failed: refused by the test"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[scan\\] NOTHING WAS SAVED — a write was refused"));
    QVERIFY(!f.commit(look));
    // fts_version is gone for good, so the next commit rebuilds both full-text tables.
    QCOMPARE(f.dump(), before);
    QVERIFY(!albumSearchReady());
    QVERIFY(!trackSearchReady());

    QVERIFY(f.run("DROP TRIGGER refuse"));
    QVERIFY(f.run("DELETE FROM albums_fts"));
    ScanLook again = f.storedLook(false);
    for (int i = 1; i <= 2; ++i)
        LookFixture::add(again, f.record(QString("Artist %1/Album %1").arg(i), QString("Album %1").arg(i),
                                         QString("Artist %1").arg(i), {"3:00", "4:00"}, "Rock"),
                         1000 + i);
    LookFixture::add(again, f.record("Artist 9/Album 9", "Album 9", "Artist 9"), 9);
    QVERIFY(f.commit(again));
    QVERIFY(albumSearchReady());
    QCOMPARE(ftsHits(f.db(), "albums_fts", "album").size(), 3);
    QCOMPARE(f.value("SELECT value FROM meta WHERE key='fts_version'").toString(), QString("2"));
}

void TestScanCommit::refusedBeginRunsNothing()
{
    LookFixture f;
    QVERIFY(f.isValid());
    QVERIFY(firstLook(f, 2));
    const QStringList before = f.dump();
    QVERIFY(f.run("PRAGMA busy_timeout=50"));
    QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other writer");
    other.setDatabaseName(libraryDbPath());
    QVERIFY(other.open());
    {
        QSqlQuery hold(other);
        QVERIFY(hold.exec("BEGIN IMMEDIATE"));

        QSignalSpy notices(&f.library(), &Library::saveFailed);
        ScanLook look = f.storedLook(true);
        LookFixture::add(look, f.record("Artist 1/Album 1", "Changed", "Artist 1"), 7);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^\\[scan\\] NOTHING WAS SAVED — could not start the write \\(database is "
                                                "locked.*\\)\\. The commonest cause is a second Velmora open on the same "
                                                "library\\.$"));
        QVERIFY(!f.commit(look));
        QVERIFY(hold.exec("ROLLBACK"));
    }
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase("other writer");
    QCOMPARE(f.dump(), before);
    QVERIFY(albumSearchReady() && trackSearchReady());
}

void TestScanCommit::refusedCommitRollsBack()
{
    LookFixture f;
    QVERIFY(f.isValid());
    QVERIFY(firstLook(f, 2));
    // A deferred foreign key is checked only at COMMIT: every write of the look goes through and
    // the commit itself is refused.
    QVERIFY(f.run("CREATE TABLE checked_at_commit(dir TEXT REFERENCES nowhere(dir) DEFERRABLE INITIALLY DEFERRED)"));
    QVERIFY(f.run("CREATE TABLE nowhere(dir TEXT PRIMARY KEY)"));
    QVERIFY(f.run("CREATE TRIGGER late AFTER UPDATE ON albums WHEN NEW.title='Late' BEGIN INSERT INTO checked_at_commit "
                  "VALUES(NEW.dir); END"));
    QVERIFY(f.run("PRAGMA foreign_keys=ON"));
    flags::albumSearchReady = false;
    const QStringList before = f.dump();

    ScanLook look = f.storedLook(false);
    LookFixture::add(look, f.record("Artist 1/Album 1", "Late", "Artist 1"), 77);
    // A refusal of the library's own making: nothing in the line suspects a second Velmora.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[scan\\] NOTHING WAS SAVED — the writes went through but the "
                                                          "commit was refused \\(FOREIGN KEY constraint failed[^)]*\\)\\.$"));
    QVERIFY(!f.commit(look));
    QVERIFY(f.run("PRAGMA foreign_keys=OFF"));
    QCOMPARE(f.dump(), before);
    QVERIFY(!albumSearchReady()); // not touched by a refused COMMIT
    QVERIFY(trackSearchReady());
}

void TestScanCommit::withoutFullTextNoFullTextTableIsNamed()
{
    LookFixture f;
    QVERIFY(f.isValid());
    // Without the tables any statement that names them fails, and with it the look.
    QVERIFY(f.run("DROP TABLE albums_fts"));
    QVERIFY(f.run("DROP TABLE tracks_fts"));
    QVERIFY(f.run("DELETE FROM meta WHERE key IN ('fts_version','track_version')"));
    flags::trackSearchReady = false;
    for (const bool full : {true, false}) {
        flags::trackSearchReady = false;
        ScanLook look = f.storedLook(full);
        LookFixture::add(look, f.record("A/B", "Title", "Artist"), full ? 1 : 2);
        ScanCommit commit(f.library(), f.db(), false, false);
        QVERIFY(commit.run(look));
        QVERIFY(commit.stampedTrackVersion());
    }
    QCOMPARE(f.value("SELECT value FROM meta WHERE key='track_version'").toInt(), 4);
    QVERIFY(!f.value("SELECT 1 FROM meta WHERE key='fts_version'").isValid());
    QCOMPARE(f.value("SELECT title FROM albums").toString(), QString("Title"));
}

void TestScanCommit::trackSearchRefill_data()
{
    QTest::addColumn<bool>("stale");
    QTest::addColumn<QString>("expectedKept");
    QTest::newRow("missing texts only") << false << "old words";
    QTest::newRow("texts of an older fold: every one again") << true << "track 1 track 2";
}

void TestScanCommit::trackSearchRefill()
{
    QFETCH(bool, stale);
    QFETCH(QString, expectedKept);
    {
        LookFixture f;
        QVERIFY(f.isValid());
        QVERIFY(firstLook(f, 3));
        QVERIFY(f.run("UPDATE albums SET track_search=NULL WHERE dir=?", {f.key("Artist 1/Album 1")}));
        QVERIFY(f.run("UPDATE albums SET track_search='old words' WHERE dir=?", {f.key("Artist 2/Album 2")}));
        if (stale) {
            // Opened again with the texts stamped by an older fold.
            QVERIFY(f.run("UPDATE meta SET value='3' WHERE key='track_version'"));
        } else {
            QVERIFY(f.run("DELETE FROM meta WHERE key='track_version'"));
            flags::trackSearchReady = false;
        }
    }
    // Reopen without wiping: a second fixture would start afresh, so open by hand.
    Library library;
    library.waitForTidy();
    QCOMPARE(library.trackSearchStale(), stale);
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "velmora_scan_again");
    db.setDatabaseName(libraryDbPath());
    QVERIFY(openSqlite(db, 8000));
    flags::trackSearchReady = false;
    QVERIFY(library.commitScan(db, {}, {}, {}, {}, false, {}));
    QSqlQuery q(db);
    QVERIFY(q.exec("SELECT title, track_search FROM albums ORDER BY title"));
    QStringList texts;
    while (q.next())
        texts << q.value(1).toString();
    QCOMPARE(texts, (QStringList{"track 1 track 2", expectedKept, "track 1 track 2"}));
    q.finish();
    QCOMPARE(scalarOr(db, "SELECT value FROM meta WHERE key='track_version'", -1), 4);
    QVERIFY(trackSearchReady());
    QVERIFY(!library.trackSearchStale());
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("velmora_scan_again");
}

void TestScanCommit::staleTrackSearchOfWrittenRowsIsNotWrittenAgain_data()
{
    QTest::addColumn<int>("written"); // of the three albums, how many the look writes
    QTest::newRow("the look writes every album") << 3;
    QTest::newRow("the look writes one album") << 1;
    QTest::newRow("the look writes none") << 0;
}

// The texts of an older fold are written again after a look; a row the look itself wrote holds
// the new text already and is not read back and written a second time.
void TestScanCommit::staleTrackSearchOfWrittenRowsIsNotWrittenAgain()
{
    QFETCH(int, written);
    LookFixture f;
    QVERIFY(f.isValid());
    QVERIFY(firstLook(f, 3));
    QVERIFY(f.run("UPDATE albums SET track_search='older fold'"));
    QVERIFY(f.run("CREATE TEMP TABLE rewritten(dir TEXT)"));
    QVERIFY(f.run("CREATE TEMP TRIGGER count_rewrites AFTER UPDATE OF track_search ON albums BEGIN INSERT INTO "
                  "rewritten VALUES(NEW.dir); END"));
    flags::trackSearchReady = false;

    // The albums it does not write are there as they were, with their stamps.
    ScanLook look = f.storedLook(false);
    for (int i = 1; i <= 3; ++i)
        LookFixture::add(look, f.record(QStringLiteral("Artist %1/Album %1").arg(i),
                                        (i <= written ? QStringLiteral("Renamed %1") : QStringLiteral("Album %1")).arg(i),
                                        QStringLiteral("Artist %1").arg(i), {"3:00", "4:00"}, QStringLiteral("Rock")),
                         i <= written ? 5000 + i : 1000 + i);
    ScanCommit commit(f.library(), f.db(), f.library().ftsAvailable(), true);
    QVERIFY(commit.run(look));

    // Every row holds the new text; each row was written once: by the look or by the refill.
    QCOMPARE(f.value("SELECT COUNT(*) FROM albums WHERE track_search='track 1 track 2'").toInt(), 3);
    QCOMPARE(f.value("SELECT COUNT(*) FROM rewritten").toInt(), 3);
    QCOMPARE(f.value("SELECT COUNT(DISTINCT dir) FROM rewritten").toInt(), 3);
    QCOMPARE(f.value("SELECT COUNT(*) FROM albums WHERE title LIKE 'Renamed %'").toInt(), written);
    QVERIFY(trackSearchReady());
    QVERIFY(f.run("DROP TRIGGER temp.count_rewrites"));
    QVERIFY(f.run("DROP TABLE temp.rewritten"));
}

// A look that builds the full-text tables anew may leave them to a transaction of their own
// after its records show: until then nothing says they are current.
void TestScanCommit::searchBuiltAfterTheRecordsShow()
{
    LookFixture f;
    QVERIFY(f.isValid());
    QVERIFY(!albumSearchReady());
    ScanLook look = f.storedLook(true);
    LookFixture::add(look, f.record("Coltrane/Blue Train", "Blue Train", "John Coltrane", {"10:43"}, "Jazz"), 1111);
    ScanCommit commit(f.library(), f.db(), f.library().ftsAvailable(), false);
    commit.setSearchRebuildLater(true);
    QVERIFY(commit.run(look));
    QVERIFY(commit.searchRebuildOwed());
    QCOMPARE(f.value("SELECT COUNT(*) FROM albums").toInt(), 1);
    QVERIFY(ftsHits(f.db(), "albums_fts", "coltrane").isEmpty());
    QVERIFY(!f.value("SELECT 1 FROM meta WHERE key='fts_version'").isValid());
    QVERIFY(!albumSearchReady());

    QVERIFY(ScanCommit::rebuildSearch(f.db()));
    const qint64 id = idOf(f, "Coltrane/Blue Train");
    QCOMPARE(ftsHits(f.db(), "albums_fts", "coltrane"), QList<qint64>{id});
    QCOMPARE(ftsHits(f.db(), "tracks_fts", "track 1"), QList<qint64>{id});
    QCOMPARE(f.value("SELECT value FROM meta WHERE key='fts_version'").toString(), QString("2"));
    QVERIFY(albumSearchReady());

    // An ordinary look keeps the index up album by album and owes nothing.
    ScanLook next = f.storedLook(false);
    LookFixture::add(next, f.record("Coltrane/Blue Train", "Blue Train (Remastered)", "John Coltrane", {"10:43"}, "Jazz"), 2222);
    ScanCommit second(f.library(), f.db(), f.library().ftsAvailable(), false);
    second.setSearchRebuildLater(true);
    QVERIFY(second.run(next));
    QVERIFY(!second.searchRebuildOwed());
    QCOMPARE(ftsHits(f.db(), "albums_fts", "remastered"), QList<qint64>{id});
    QVERIFY(albumSearchReady());
}

void TestScanCommit::searchRebuildRefusedLeavesItOwed()
{
    LookFixture f;
    QVERIFY(f.isValid());
    ScanLook look = f.storedLook(true);
    LookFixture::add(look, f.record("Davis/Kind of Blue", "Kind of Blue", "Miles Davis", {"9:22"}, "Jazz"), 2222);
    ScanCommit commit(f.library(), f.db(), f.library().ftsAvailable(), false);
    commit.setSearchRebuildLater(true);
    QVERIFY(commit.run(look));
    QVERIFY(commit.searchRebuildOwed());

    QVERIFY(f.run("CREATE TRIGGER refuse_stamp BEFORE INSERT ON meta WHEN NEW.key='fts_version' BEGIN SELECT "
                  "RAISE(ABORT,'refused by the test'); END"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused by the test"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("the search tables were not built"));
    QVERIFY(!ScanCommit::rebuildSearch(f.db()));
    // The look itself stands; the tables wait for the next look, which builds them anew.
    QCOMPARE(f.value("SELECT COUNT(*) FROM albums").toInt(), 1);
    QVERIFY(ftsHits(f.db(), "albums_fts", "davis").isEmpty());
    QVERIFY(!f.value("SELECT 1 FROM meta WHERE key='fts_version'").isValid());
    QVERIFY(!albumSearchReady());
    QVERIFY(f.run("DROP TRIGGER refuse_stamp"));
}

void TestScanCommit::killedMidCommitLeavesLibraryConsistent()
{
    LookFixture f;
    QVERIFY(f.isValid());
    QVERIFY(firstLook(f, 20));
    const QStringList before = f.dump();

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELMORA_COMMIT_CHILD_DB", libraryDbPath());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"childCommitUntilKilled"});
    QVERIFY(child.waitForStarted());
    QByteArray out;
    while (!out.contains("paused\n") && child.state() == QProcess::Running) {
        child.waitForReadyRead(200);
        out += child.readAllStandardOutput();
    }
    QVERIFY2(out.contains("paused\n"), out.constData());
    child.kill(); // SIGKILL in the middle of the transaction
    QVERIFY(child.waitForFinished());

    // A fresh connection sees the library exactly as before the look, and whole.
    {
        QSqlDatabase fresh = QSqlDatabase::addDatabase("QSQLITE", "after the kill");
        fresh.setDatabaseName(libraryDbPath());
        QVERIFY(openSqlite(fresh, 8000));
        QCOMPARE(scalarOr(fresh, "SELECT COUNT(*) FROM albums", -1), 20);
        QSqlQuery check(fresh);
        QVERIFY(check.exec("PRAGMA integrity_check") && check.next());
        QCOMPARE(check.value(0).toString(), QString("ok"));
        check.finish();
        fresh.close();
    }
    QSqlDatabase::removeDatabase("after the kill");
    QCOMPARE(f.dump(), before);
    // The write lock died with the child: the next look lands.
    ScanLook look = f.storedLook(false);
    LookFixture::add(look, f.record("After/Kill", "After the kill", "Someone"), 1);
    QVERIFY(f.commit(look));
    QCOMPARE(f.value("SELECT COUNT(*) FROM albums").toInt(), 1); // the twenty this look did not see are gone
}

void TestScanCommit::childCommitUntilKilled()
{
    const QString path = qEnvironmentVariable("VELMORA_COMMIT_CHILD_DB");
    if (path.isEmpty())
        QSKIP("the child side of killedMidCommitLeavesLibraryConsistent");
    Library library; // a library of the child's own home; the anchors come from the parent's below
    library.waitForTidy();
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "velmora_scan");
    db.setDatabaseName(path);
    QVERIFY(openSqlite(db, 8000));
    QVERIFY(libint::installAnchors(db));
    const QVariant handle = db.driver()->handle();
    QCOMPARE(handle.typeName(), "sqlite3*");
    sqlite3 *connection = *static_cast<sqlite3 *const *>(handle.constData());
    QCOMPARE(sqlite3_create_function_v2(connection, "velmora_pause", 0, SQLITE_UTF8, nullptr, pauseForever, nullptr, nullptr,
                                        nullptr),
             SQLITE_OK);
    QSqlQuery q(db);
    QVERIFY(q.exec("CREATE TEMP TRIGGER pause_here AFTER INSERT ON main.album_genre WHEN NEW.genre='Pause' BEGIN SELECT "
                   "velmora_pause(); END"));
    QString root;
    QVERIFY(q.exec("SELECT dir FROM albums LIMIT 1") && q.next());
    root = loc::full(q.value(0).toString()).section('/', 0, -3);
    q.finish();

    // A full look that has already written much when it pauses.
    ScanLook look;
    look.full = true;
    QVERIFY(q.exec("SELECT dir, mtime, id FROM albums"));
    while (q.next()) {
        look.stored.insert(loc::full(q.value(0).toString()), q.value(1).toLongLong());
        look.storedIds.insert(loc::full(q.value(0).toString()), q.value(2).toLongLong());
    }
    q.finish();
    for (int i = 0; i < 200; ++i) {
        const QString folder = root + QString("/Other/Album %1").arg(i);
        look.records << QVariantMap{{"path", folder}, {"title", QString("Other %1").arg(i)}, {"artist", "Other"},
                                    {"genre", i == 150 ? "Pause" : "Rock"}, {"tracks", 0}, {"tracklist", QVariantList()}};
        look.scanned.insert(folder, i + 1);
    }
    ScanCommit commit(library, db, library.ftsAvailable(), false);
    commit.run(look);
    QFAIL("the commit should have been killed while paused");
}


void TestScanCommit::blankLibrarysFirstLookEndsAsAnyOther_data()
{
    QTest::addColumn<bool>("refused");
    QTest::newRow("written") << false;
    QTest::newRow("a write refused") << true;
}

// A blank library's first look writes with its idle insert triggers set aside; it ends with every
// table and trigger as the same look over a library that holds one unrelated row, mixtape and
// genre rows included. Refused on the way, it leaves the library blank with its triggers whole.
void TestScanCommit::blankLibrarysFirstLookEndsAsAnyOther()
{
    QFETCH(bool, refused);
    const auto lookOf = [](LookFixture &f) {
        ScanLook look = f.storedLook(false);
        LookFixture::add(look, f.record("Artist 1/Album 1", "Album 1", "Artist 1", {"3:00", "4:00"}, "Rock · Pop"), 11);
        LookFixture::add(look, f.record("Artist 2/Album 2", "Album 2", "Artist 2", {"3:00"}), 12);
        QVariantMap mix = f.record("Mixes/Summer Mix", "Summer Mix", "", {"3:00", "4:00", "5:00"}, "Pop");
        mix.insert("mixtape", true);
        mix.insert("mixGenres", QVariantMap{{"Grunge", 3}, {"Pop", 1}});
        mix.insert("mixArtists", 7);
        LookFixture::add(look, mix, 13);
        LookFixture::add(look, f.record("Artist 3/Album 3", "Album 3", "Artist 3", {"3:00", "4:00"}, "Jazz"), 14);
        return look;
    };
    const auto triggers = [](LookFixture &f) { return schemaEntries(f, "type='trigger'"); };
    const QString aside = QStringLiteral("insert triggers that had nothing to do set aside");
    velmora::test::LogCollector log(velmora::test::LogCollector::PassOn::Everything);
    velmora::test::LogCollector::clear();
    // No cassette is drawn: the sleeve is not what is compared.
    ScanCommit::setSleeveDrawer([](const QString &, const QString &) { return QString(); });

    QStringList written;
    QStringList triggersBefore;
    {
        LookFixture blank;
        QVERIFY(blank.isValid());
        triggersBefore = triggers(blank);
        QVERIFY(triggersBefore.size() > 7);
        if (refused) {
            QVERIFY(blank.run("CREATE TRIGGER refuse BEFORE INSERT ON albums WHEN NEW.title='Album 3' BEGIN "
                              "SELECT RAISE(ABORT,'refused by the test'); END"));
            const QStringList before = blank.dump();
            const QStringList withRefusal = triggers(blank);
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[db\\] scan: up failed: refused by the test"));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[scan\\] NOTHING WAS SAVED — a write was refused"));
            QVERIFY(!blank.commit(lookOf(blank)));
            QCOMPARE(blank.dump(), before);
            QCOMPARE(triggers(blank), withRefusal);
            QCOMPARE(log.count(aside), 0);
            return;
        }
        QVERIFY(blank.commit(lookOf(blank)));
        QCOMPARE(log.count(aside), 1);
        QCOMPARE(triggers(blank), triggersBefore);
        // The mixtape's rows were written with the triggers back: each has its shuffle place, and
        // its vote rows crowned the album's genre over the tag's "Pop".
        QCOMPARE(blank.value("SELECT COUNT(*) FROM album_genre WHERE shuffle IS NULL").toInt(), 0);
        QCOMPARE(blank.value("SELECT genre FROM albums WHERE dir=?", {blank.key("Mixes/Summer Mix")}).toString(),
                 QString("Rock"));
        written = lookState(blank);
    }
    LookFixture other;
    QVERIFY(other.isValid());
    QVERIFY(other.run("INSERT INTO artist_born(akey, born, src) VALUES('nobody of this look', 1900, 'test')"));
    QVERIFY(other.commit(lookOf(other)));
    QCOMPARE(log.count(aside), 1);
    QCOMPARE(triggers(other), triggersBefore);
    QCOMPARE(written, lookState(other));
    QCOMPARE(written.filter(QRegularExpression("^album_genre:.*\\|Mixtape\\|")).size(), 1);
}

void TestScanCommit::indexesSetAsideComeBack_data()
{
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("mixtape");
    QTest::newRow("built once the records show") << "built" << false;
    QTest::newRow("the program killed first: built at the next start") << "killed" << false;
    QTest::newRow("a mixtape among the records: never set aside") << "built" << true;
}

// A blank library's first look, whose search tables are left for later, leaves its secondary
// indexes too; they come back as they were, and the library ends as the same look leaves a library
// that was not blank.
void TestScanCommit::indexesSetAsideComeBack()
{
    QFETCH(QString, after);
    QFETCH(bool, mixtape);
    const auto lookOf = [mixtape](LookFixture &f) {
        ScanLook look = f.storedLook(false);
        LookFixture::add(look, f.record("Artist 1/Album 1", "Album 1", "Artist 1", {"3:00", "4:00"}, "Rock · Pop"), 11);
        LookFixture::add(look, f.record("Artist 2/Album 2", "Album 2", "", {"3:00"}), 12);
        QVariantMap third = f.record("Artist 3/Album 3", "Album 3", "Artist 3", {"3:00", "4:00", "5:00"}, "Jazz");
        if (mixtape) {
            third.insert("mixtape", true);
            third.insert("mixGenres", QVariantMap{{"Grunge", 3}, {"Pop", 1}});
            third.insert("mixArtists", 7);
        }
        LookFixture::add(look, third, 13);
        return look;
    };
    const auto indexes = [](LookFixture &f) {
        return schemaEntries(f, "type='index' AND sql IS NOT NULL AND tbl_name IN ('albums','album_genre')");
    };
    const auto commitLater = [](LookFixture &f, const ScanLook &look) {
        ScanCommit commit(f.library(), f.db(), f.library().ftsAvailable(), false);
        commit.setSearchRebuildLater(true);
        if (!commit.run(look))
            return -1;
        if (commit.searchRebuildOwed() && !ScanCommit::rebuildSearch(f.db()))
            return -1;
        return commit.indexesOwed() ? 1 : 0;
    };
    const QString builtLine = QStringLiteral("indexes of the first look's records built after them");
    velmora::test::LogCollector log(velmora::test::LogCollector::PassOn::Everything);
    velmora::test::LogCollector::clear();
    ScanCommit::setSleeveDrawer([](const QString &, const QString &) { return QString(); });

    QStringList written;
    QStringList indexesBefore;
    {
        LookFixture blank;
        QVERIFY(blank.isValid());
        indexesBefore = indexes(blank);
        QVERIFY(indexesBefore.size() > 10);
        const int owed = commitLater(blank, lookOf(blank));
        QCOMPARE(owed, mixtape ? 0 : 1);
        if (!mixtape) {
            // Between the commit and the building, the records stand without them, and the
            // library says which it owes.
            QCOMPARE(indexes(blank), QStringList());
            QCOMPARE(QJsonDocument::fromJson(blank.value("SELECT value FROM meta WHERE key='indexes_aside'").toByteArray())
                         .array()
                         .size(),
                     indexesBefore.size());
            QCOMPARE(blank.value("SELECT COUNT(*) FROM albums").toInt(), 3);
            if (after == "killed")
                blank.reopen();
            else
                QVERIFY(ScanCommit::putIndexesBack(blank.db()));
            QCOMPARE(log.count(builtLine), 1);
        }
        QCOMPARE(indexes(blank), indexesBefore);
        QVERIFY(!blank.value("SELECT value FROM meta WHERE key='indexes_aside'").isValid());
        // Nothing is owed now: asking again builds nothing and says nothing.
        QVERIFY(ScanCommit::putIndexesBack(blank.db()));
        QCOMPARE(log.count(builtLine), mixtape ? 0 : 1);
        written = lookState(blank);
    }
    LookFixture other;
    QVERIFY(other.isValid());
    QVERIFY(other.run("INSERT INTO artist_born(akey, born, src) VALUES('nobody of this look', 1900, 'test')"));
    QCOMPARE(commitLater(other, lookOf(other)), 0);
    QCOMPARE(indexes(other), indexesBefore);
    // What a start writes of its own is the same for both.
    if (after == "killed")
        other.reopen();
    QCOMPARE(written, lookState(other));
}

VELMORA_TEST_MAIN(TestScanCommit)
#include "tst_scancommit.moc"
