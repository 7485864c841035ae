/*
 * Runs the track corrections and album lookups against a real SQLite database in a temporary
 * folder and reads the stored rows back with plain SQL. The schema and the one open connection are
 * set up once before the tests and shared by them, so each test works on album directories of its
 * own, such as "@1/title" or "@1/locked". A correction is judged by four traces: the JSON track
 * list, the album's search text, its full-text row and its row in overrides. Refused corrections
 * must return a message, clear the saved flag and leave the rows as they were.
 */
#include "library/tags/corrections.h"
#include "library/schema/dbutil.h"
#include "common/loc.h"
#include "library/schema/schemaladder.h"
#include "common/sqliteopen.h"
#include "testmain.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtSql/QSqlQuery>

using namespace velmora;

class TestCorrections : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;
    QSqlDatabase m_db;
    // The folder anchor 1 stands for, so m_music + "/A" and "@1/A" name the same album.
    QString m_music;

    // Returns the new album's id, or -1 when the insert fails. The search text starts as 'old
    // search', which matches none of the titles, so a test can tell a rebuilt text from an
    // untouched one.
    qint64 addAlbum(const QString &dir, const QJsonArray &tracks)
    {
        QSqlQuery q(m_db);
        q.prepare("INSERT INTO albums(dir,mtime,title,artist,genre,cover,badge,base,accent,track_count,tracklist,track_search,year) "
                  "VALUES(?,1,'T','A','G','cache:ab/x.jpg','FLAC','#111111','#222222',?,?,'old search',1977)");
        q.addBindValue(dir);
        q.addBindValue(int(tracks.size()));
        q.addBindValue(QString::fromUtf8(QJsonDocument(tracks).toJson(QJsonDocument::Compact)));
        if (!q.exec())
            return -1;
        // The full-text row takes the album's id as its rowid; that is the link the tests follow
        // from albums to tracks_fts.
        const qint64 id = q.lastInsertId().toLongLong();
        QSqlQuery fts(m_db);
        fts.prepare("INSERT INTO tracks_fts(rowid,track) VALUES(?,'old search')");
        fts.addBindValue(id);
        fts.exec();
        return id;
    }

    // An album that can't be read gives an empty array. Indexing past its end gives an undefined
    // value, so a missing album shows up as empty strings, not as a crash.
    QJsonArray tracklist(const QString &dir)
    {
        QSqlQuery q(m_db);
        q.prepare("SELECT tracklist FROM albums WHERE dir=?");
        q.addBindValue(dir);
        return q.exec() && q.next() ? QJsonDocument::fromJson(q.value(0).toString().toUtf8()).array() : QJsonArray();
    }

    QString cell(const QString &sql, const QVariantList &binds = {})
    {
        QSqlQuery q(m_db);
        q.prepare(sql);
        for (const QVariant &b : binds)
            q.addBindValue(b);
        if (!q.exec() || !q.next())
            return "<none>";
        return q.value(0).isNull() ? "<null>" : q.value(0).toString();
    }

    // The tracks differ on purpose: the second has an artist and a startMs of 0 that must survive
    // a change to another track, and the third has a path whose "./@" form must not be rewritten.
    static QJsonArray threeTracks()
    {
        return {QJsonObject{{"path", "01.flac"}, {"title", "One"}, {"time", "1:00"}},
                QJsonObject{{"path", "02.flac"}, {"title", "Two"}, {"artist", "Guest"}, {"startMs", 0}},
                QJsonObject{{"path", "./@odd.flac"}, {"title", "Three"}}};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        m_music = m_tmp.path() + "/music";
        // Must be set before the lookups that turn a path under m_music into an "@1/..." key.
        loc::setAnchors({{1, QStringLiteral("u"), {}, m_music}});
        m_db = QSqlDatabase::addDatabase("QSQLITE", "velmora");
        m_db.setDatabaseName(m_tmp.path() + "/library.db");
        QVERIFY(openSqlite(m_db, 300));
        QVERIFY(execOn(m_db, "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT)", "meta"));
        QVERIFY(createBaseSchema(m_db, {}));
        // The column can only be added once the base schema has made nah_track.
        QCOMPARE(addTextColumn(m_db, "nah_track", "why"), 1);
        QVERIFY(execOn(m_db, "CREATE VIRTUAL TABLE IF NOT EXISTS tracks_fts USING fts5(track, tokenize='trigram')", "fts"));
    }

    void refusals_data()
    {
        QTest::addColumn<bool>("open");
        QTest::addColumn<QString>("dir");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("answer");
        // A closed database with index -1 must still answer "Invalid track.", which fixes the
        // order: the index is checked before the connection.
        QTest::newRow("negative index, even when closed") << false << "@1/r" << -1 << "Invalid track.";
        QTest::newRow("closed") << false << "@1/r" << 0 << "The library database is not open.";
        QTest::newRow("no such album") << true << "@1/none" << 0 << "That album is no longer in the library.";
        // The album has three tracks, so 2 is the last valid index and 3 the first refused one.
        QTest::newRow("index one past the end") << true << "@1/r" << 3 << "That track is no longer in the album.";
    }
    void refusals()
    {
        QFETCH(bool, open);
        QFETCH(QString, dir);
        QFETCH(int, index);
        QFETCH(QString, answer);
        // Runs once per data row on the same database, so the album is added for the first row
        // only; a second insert would leave two albums with one dir.
        if (cell("SELECT count(*) FROM albums WHERE dir='@1/r'") == "0")
            QVERIFY(addAlbum("@1/r", threeTracks()) > 0);
        const QString before = cell("SELECT tracklist FROM albums WHERE dir='@1/r'");
        QSqlDatabase closed = QSqlDatabase::addDatabase("QSQLITE", "closed");
        QSqlDatabase &db = open ? m_db : closed;
        // Starts as true, so the check after the first call proves that a refusal clears the flag.
        bool saved = true;
        QCOMPARE(corrections::setTrackTitle(db, dir, index, "X", true, &saved), answer);
        QVERIFY(!saved);
        QCOMPARE(corrections::setTrackArtist(db, dir, index, "X", &saved), answer);
        QVERIFY(!saved);
        // The handle has to be let go before removeDatabase, or Qt warns that the connection is
        // still in use.
        closed = QSqlDatabase();
        QSqlDatabase::removeDatabase("closed");
        QCOMPARE(cell("SELECT tracklist FROM albums WHERE dir='@1/r'"), before);
        QCOMPARE(cell("SELECT count(*) FROM overrides WHERE dir='@1/r'"), QString("0"));
    }

    void titleCorrection()
    {
        const qint64 id = addAlbum("@1/title", threeTracks());
        bool saved = false;
        // The blanks at both ends are trimmed, while the quotes and the percent sign must come
        // through JSON and SQL unchanged.
        QCOMPARE(corrections::setTrackTitle(m_db, "@1/title", 2, QString::fromUtf8("  Τρία \"3\" 100%  "), true, &saved), QString());
        QVERIFY(saved);
        QJsonArray t = tracklist("@1/title");
        QCOMPARE(t.at(2).toObject().value("title").toString(), QString::fromUtf8("Τρία \"3\" 100%"));
        QCOMPARE(t.at(2).toObject().value("path").toString(), QString("./@odd.flac")); // stored form kept
        QCOMPARE(t.at(1).toObject().value("artist").toString(), QString("Guest"));
        QCOMPARE(t.at(1).toObject().value("startMs").toInt(), 0);
        const QString search = cell("SELECT track_search FROM albums WHERE id=?", {id});
        // The search text is rebuilt from the titles alone, lower-cased and without accents:
        // "Τρία" becomes "τρια", and the second track's artist "Guest" is not in it.
        QCOMPARE(search, QString::fromUtf8("one two τρια \"3\" 100%"));
        QCOMPARE(cell("SELECT track FROM tracks_fts WHERE rowid=?", {id}), search);
        QCOMPARE(cell("SELECT title FROM overrides WHERE dir='@1/title' AND track_index=2"), QString::fromUtf8("Τρία \"3\" 100%"));

        // A title of blanks is stored as an empty title; without the full-text upkeep the
        // search text still changes and tracks_fts waits for its rebuild.
        QCOMPARE(corrections::setTrackTitle(m_db, "@1/title", 0, "   ", false, &saved), QString());
        QCOMPARE(tracklist("@1/title").at(0).toObject().value("title").toString(), QString());
        QCOMPARE(cell("SELECT title FROM overrides WHERE dir='@1/title' AND track_index=0"), QString());
        // The empty first title leaves no blank in front of "two".
        QCOMPARE(cell("SELECT track_search FROM albums WHERE id=?", {id}), QString::fromUtf8("two τρια \"3\" 100%"));
        // Still the text of the first correction, because the second call passed false for the
        // full-text upkeep.
        QCOMPARE(cell("SELECT track FROM tracks_fts WHERE rowid=?", {id}), search);
    }

    void artistCorrectionAndSuggestions()
    {
        addAlbum("@1/artist", threeTracks());
        // Two rows as a suggestion leaves them, with a source and the title it would replace.
        QVERIFY(execOn(m_db, "INSERT INTO overrides(dir,track_index,title,updated_at,source,was) VALUES('@1/artist',0,'Offered',1,'mb','One')", "seed"));
        QVERIFY(execOn(m_db, "INSERT INTO overrides(dir,track_index,title,updated_at,source,was) VALUES('@1/artist',1,'Offered',1,'mb','Two')", "seed"));

        bool saved = false;
        QCOMPARE(corrections::setTrackArtist(m_db, "@1/artist", 0, " Ann ", &saved), QString());
        QCOMPARE(tracklist("@1/artist").at(0).toObject().value("artist").toString(), QString("Ann"));
        // An artist correction fills in the artist and keeps the suggestion. In SQL one NULL makes
        // the whole || chain NULL, so this also proves that all four columns are set.
        QCOMPARE(cell("SELECT source||'/'||was||'/'||title||'/'||artist FROM overrides WHERE dir='@1/artist' AND track_index=0"),
                 QString("mb/One/Offered/Ann"));
        QCOMPARE(corrections::setTrackTitle(m_db, "@1/artist", 0, "Mine", true, &saved), QString());
        // A title correction clears source and was but keeps the artist set before. coalesce is
        // needed here, since the two NULLs would otherwise turn the whole answer into "<null>".
        QCOMPARE(cell("SELECT coalesce(source,'-')||'/'||coalesce(was,'-')||'/'||title||'/'||artist FROM overrides "
                      "WHERE dir='@1/artist' AND track_index=0"),
                 QString("-/-/Mine/Ann"));
        QCOMPARE(cell("SELECT count(*) FROM overrides WHERE dir='@1/artist' AND track_index=0"), QString("1"));

        // Blanks remove the track's own artist; the row says so with an empty artist.
        QCOMPARE(corrections::setTrackArtist(m_db, "@1/artist", 1, "  ", &saved), QString());
        // The key itself goes, so "Guest" isn't replaced by an empty string in the track list.
        QVERIFY(!tracklist("@1/artist").at(1).toObject().contains("artist"));
        QCOMPARE(cell("SELECT artist FROM overrides WHERE dir='@1/artist' AND track_index=1"), QString());
        QCOMPARE(cell("SELECT source FROM overrides WHERE dir='@1/artist' AND track_index=1"), QString("mb"));
    }

    // Another writer holds the database: nothing of the correction lands.
    void refusedWriteChangesNothing()
    {
        addAlbum("@1/locked", threeTracks());
        const QString before = cell("SELECT tracklist||track_search FROM albums WHERE dir='@1/locked'");
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other");
        other.setDatabaseName(m_db.databaseName());
        QVERIFY(other.open());
        // IMMEDIATE takes the write lock at once; a plain BEGIN would take none until the first
        // write, and the corrections would succeed.
        QVERIFY(QSqlQuery(other).exec("BEGIN IMMEDIATE"));
        bool saved = true;
        QCOMPARE(corrections::setTrackTitle(m_db, "@1/locked", 0, "New", true, &saved), QString("Could not save the correction."));
        QVERIFY(!saved);
        QCOMPARE(corrections::setTrackArtist(m_db, "@1/locked", 0, "New", &saved), QString("Could not save the correction."));
        QSqlQuery(other).exec("ROLLBACK");
        other.close();
        other = QSqlDatabase();
        QSqlDatabase::removeDatabase("other");
        QCOMPARE(cell("SELECT tracklist||track_search FROM albums WHERE dir='@1/locked'"), before);
        QCOMPARE(cell("SELECT count(*) FROM overrides WHERE dir='@1/locked'"), QString("0"));
    }

    void albumLookups()
    {
        QDir().mkpath(m_music + "/A");
        // "@1/AB" begins with the same letters as "@1/A" but is not inside it, and "@1/A/CD1/x"
        // lies two levels down.
        for (const char *d : {"@1/A", "@1/A/CD1", "@1/A/CD2", "@1/AB", "@1/A/CD1/x"})
            QVERIFY(addAlbum(d, threeTracks()) > 0);
        QVERIFY(execOn(m_db, "INSERT INTO enrich_album(dir,not_all_here,nah_file,nah_why) VALUES('@1/A',1,'@1/A/02 Two.flac','clicks at 1:02')", "nah"));
        QVERIFY(execOn(m_db, "INSERT INTO enrich_album(dir,not_all_here,nah_why) VALUES('@1/A/CD2',1,'it promises 3:00 and holds 1:00')", "nah"));

        const QVariantMap byKey = corrections::albumByDir(m_db, "@1/A");
        // A folder path and its stored key must lead to the same answer.
        QCOMPARE(corrections::albumByDir(m_db, m_music + "/A"), byKey);
        QCOMPARE(byKey.value("path").toString(), QString("@1/A"));
        QCOMPARE(byKey.value("tracks").toInt(), 3);
        QCOMPARE(byKey.value("year").toInt(), 1977);
        QVERIFY(byKey.value("notAllHere").toBool());
        // True for the reason "clicks at 1:02"; CD2's reason, about a promised length, gives false
        // below.
        QVERIFY(byKey.value("nahClicks").toBool());
        QCOMPARE(byKey.value("notAllHereWhy").toString(), QString("clicks at 1:02"));
        // The stored '@1/A/02 Two.flac' comes back without its album directory.
        QCOMPARE(byKey.value("notAllHereFile").toString(), QString("02 Two.flac"));
        QVERIFY(byKey.value("cover").toString().startsWith("file:///"));
        QVERIFY(corrections::albumByDir(m_db, m_music + "/nothing").isEmpty());

        const QVariantList under = corrections::albumsUnder(m_db, "@1/A");
        QStringList dirs;
        for (const QVariant &a : under)
            dirs << a.toMap().value("path").toString();
        // Sorted, at any depth, without "@1/A" itself and without "@1/AB". The indexes used below
        // rely on this order.
        QCOMPARE(dirs, (QStringList{"@1/A/CD1", "@1/A/CD1/x", "@1/A/CD2"}));
        // CD1 has no row in enrich_album, which must read as false and not drop the album from the
        // list.
        QVERIFY(!under.at(0).toMap().value("notAllHere").toBool());
        QVERIFY(under.at(2).toMap().value("notAllHere").toBool());
        QVERIFY(!under.at(2).toMap().value("nahClicks").toBool());
        // The year comes with albumByDir only.
        QVERIFY(!under.at(0).toMap().contains("year"));
        // An empty directory gives nothing, though the table holds albums.
        QVERIFY(corrections::albumsUnder(m_db, "").isEmpty());
    }

    void notAllHereWhys()
    {
        QVERIFY(execOn(m_db, "INSERT INTO nah_track(dir,file,why) VALUES('@1/W','01.flac','there is no music in it'),"
                             "('@1/W','02.flac',NULL),('@1/W','03 «x».flac','clicks at 0:01')", "nah rows"));
        const QVariantMap whys = corrections::notAllHereWhys(m_db, "@1/W");
        // Three rows go in and two come out: the file whose reason is NULL is left out.
        QCOMPARE(whys.size(), 2);
        QCOMPARE(whys.value("01.flac").toString(), QString("there is no music in it"));
        QCOMPARE(whys.value(QString::fromUtf8("03 «x».flac")).toString(), QString("clicks at 0:01"));
        QVERIFY(corrections::notAllHereWhys(m_db, "").isEmpty());
    }
};

VELMORA_TEST_MAIN(TestCorrections)
#include "tst_corrections.moc"
