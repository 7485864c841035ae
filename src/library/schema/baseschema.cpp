// Step 1 of the schema ladder: the base tables, columns, indexes, triggers and view, permanent
// album ids, and the one-time heals of the crown and of the listener's own genres.
#include "schemaladder.h"

#include "dbutil.h"
#include "library/queries/genrerows.h"
#include "library/scan/genrenames.h"

#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtCore/QRegularExpression>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

namespace velmora {
namespace {

// Runs one fixed statement; a failure is logged and clears ok, the next statements still run.
void fixed(QSqlDatabase &db, bool *ok, const char *sql, const char *label)
{
    if (!execOn(db, QString::fromUtf8(sql), label))
        *ok = false;
}

qint64 countOr(QSqlQuery &q, const QString &sql, qint64 fallback)
{
    if (!q.exec(sql) || !q.next())
        return fallback;
    const qint64 v = q.value(0).toLongLong();
    q.finish(); // an open read would keep the table locked for the DROP that follows
    return v;
}

// Remakes albums with AUTOINCREMENT once, so an id is never handed out again after its row goes
// and the full-text rows (keyed by album id) can never point at another album.
bool makeIdsPermanent(QSqlDatabase &db)
{
    QSqlQuery def(db);
    if (!def.exec(QStringLiteral("SELECT sql FROM sqlite_master WHERE type='table' AND name='albums'"))) {
        qWarning().noquote() << QStringLiteral("[library] could not read the schema:") << def.lastError().text();
        return false;
    }
    if (!def.next())
        return true;
    const QString oldSql = def.value(0).toString();
    def.finish();
    if (oldSql.contains(QLatin1String("AUTOINCREMENT"), Qt::CaseInsensitive))
        return true;
    static const QRegularExpression head(QStringLiteral("^CREATE TABLE\\s+\"?albums\"?\\s*\\("),
                                         QRegularExpression::CaseInsensitiveOption);
    const QString pk = QStringLiteral("id INTEGER PRIMARY KEY");
    const QRegularExpressionMatch m = head.match(oldSql);
    if (!m.hasMatch() || oldSql.count(pk, Qt::CaseInsensitive) != 1) {
        qWarning().noquote() << QStringLiteral("[library] albums: unexpected table definition, leaving it alone:") << oldSql;
        return false;
    }
    QString newSql = oldSql;
    const qsizetype at = newSql.indexOf(pk, 0, Qt::CaseInsensitive);
    newSql.replace(at, pk.size(), QStringLiteral("id INTEGER PRIMARY KEY AUTOINCREMENT"));
    newSql.replace(0, m.capturedLength(), QStringLiteral("CREATE TABLE albums_new("));

    QStringList columns;
    {
        QSqlQuery info(db);
        if (!info.exec(QStringLiteral("PRAGMA table_info(albums)"))) {
            qWarning().noquote() << QStringLiteral("[library] albums: table_info failed:") << info.lastError().text();
            return false;
        }
        while (info.next())
            columns << QLatin1Char('"') + info.value(1).toString() + QLatin1Char('"');
    }
    if (columns.isEmpty() || !columns.contains(QStringLiteral("\"id\""))) {
        qWarning().noquote() << QStringLiteral("[library] albums: no columns read, leaving it alone");
        return false;
    }
    const QString columnList = columns.join(QLatin1Char(','));
    const bool hasAlbumsFts = tableExists(db, QStringLiteral("albums_fts"));
    const bool hasTracksFts = tableExists(db, QStringLiteral("tracks_fts"));
    const QString albumsJoin = QStringLiteral("SELECT COUNT(*) FROM albums a JOIN albums_fts f ON f.rowid=a.id");
    const QString tracksJoin = QStringLiteral("SELECT COUNT(*) FROM albums a JOIN tracks_fts f ON f.rowid=a.id");
    QSqlQuery counter(db);
    const qint64 n = countOr(counter, QStringLiteral("SELECT COUNT(*) FROM albums"), -1);
    const qint64 maxId = countOr(counter, QStringLiteral("SELECT COALESCE(MAX(id),0) FROM albums"), -1);
    const qint64 a = hasAlbumsFts ? countOr(counter, albumsJoin, -1) : 0;
    const qint64 t = hasTracksFts ? countOr(counter, tracksJoin, -1) : 0;
    if (n < 0 || maxId < 0) {
        qWarning().noquote() << QStringLiteral("[library] albums: could not count the records, leaving it alone");
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    qInfo().noquote() << QStringLiteral("[library] albums: making record ids permanent — %1 records; this happens once and "
                                        "may take a while on a big library (the window opens when it is done)").arg(n);
    QSqlQuery stage(db);
    struct Stage { const char *label; QString sql; qint64 expect; }; // expect -2: it only has to run
    QList<Stage> stages = {
        {"drop leftover", QStringLiteral("DROP TABLE IF EXISTS albums_new"), -2},
        {"create", newSql, -2},
        {"copy", QStringLiteral("INSERT INTO albums_new(%1) SELECT %1 FROM albums").arg(columnList), -2},
        {"copy count", QStringLiteral("SELECT COUNT(*) FROM albums_new"), n},
        {"drop old", QStringLiteral("DROP TABLE albums"), -2},
        {"legacy on", QStringLiteral("PRAGMA legacy_alter_table=ON"), -2},
        {"rename", QStringLiteral("ALTER TABLE albums_new RENAME TO albums"), -2},
        {"legacy off", QStringLiteral("PRAGMA legacy_alter_table=OFF"), -2},
        {"verify count", QStringLiteral("SELECT COUNT(*) FROM albums"), n},
        {"verify ids", QStringLiteral("SELECT COALESCE(MAX(id),0) FROM albums"), maxId},
    };
    if (hasAlbumsFts)
        stages.append({"verify albums_fts", albumsJoin, a});
    if (hasTracksFts)
        stages.append({"verify tracks_fts", tracksJoin, t});
    stages.append({"verify autoincrement",
                   QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name='albums' AND sql LIKE '%AUTOINCREMENT%'"), 1});
    for (const Stage &s : stages) {
        bool pass = stage.exec(s.sql);
        if (pass && s.expect != -2) {
            const qint64 got = stage.next() ? stage.value(0).toLongLong() : 0;
            stage.finish();
            pass = got == s.expect;
        }
        if (!pass) {
            qWarning().noquote() << QStringLiteral("[library] albums rebuild FAILED at «%1»: %2 — the whole schema step rolls "
                                                   "back, the ids are NOT permanent yet; will retry next launch")
                                        .arg(QString::fromUtf8(s.label), stage.lastError().text().trimmed());
            QSqlQuery off(db);
            off.exec(QStringLiteral("PRAGMA legacy_alter_table=OFF"));
            return false;
        }
    }
    if (n > 0) {
        const qint64 seq = countOr(stage, QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name='albums'"), -1);
        if (seq < maxId) {
            qWarning().noquote() << QStringLiteral("[library] albums rebuild FAILED at «%1»: %2 — the whole schema step rolls "
                                                   "back, the ids are NOT permanent yet; will retry next launch")
                                        .arg(QStringLiteral("verify sequence"), stage.lastError().text().trimmed());
            return false;
        }
    }
    qInfo().noquote() << QStringLiteral("[library] albums: record ids are now permanent (AUTOINCREMENT) — %1 records kept "
                                        "their id, search index intact, %2 ms").arg(n).arg(timer.elapsed());
    return true;
}

} // namespace

bool createBaseSchema(QSqlDatabase &db, const SchemaProgress &)
{
    if (!makeIdsPermanent(db))
        return false;
    bool ok = true;
    fixed(db, &ok, "CREATE TABLE IF NOT EXISTS albums(id INTEGER PRIMARY KEY AUTOINCREMENT, dir TEXT NOT NULL UNIQUE, mtime "
                   "INTEGER NOT NULL,title TEXT, artist TEXT, genre TEXT, cover TEXT, badge TEXT,track_count INTEGER, base TEXT, "
                   "accent TEXT, tracklist TEXT)", "albums");
    fixed(db, &ok, "CREATE TABLE IF NOT EXISTS overrides(dir TEXT NOT NULL, track_index INTEGER NOT NULL DEFAULT -1,title TEXT, "
                   "artist TEXT, genre TEXT, updated_at INTEGER NOT NULL,PRIMARY KEY(dir, track_index))", "overrides");
    fixed(db, &ok, "CREATE TABLE IF NOT EXISTS enrich_album(dir TEXT PRIMARY KEY, mbid TEXT, status TEXT, confidence REAL, "
                   "fetched_at INTEGER)", "enrich_album");
    fixed(db, &ok, "CREATE TABLE IF NOT EXISTS album_genre(dir TEXT NOT NULL, genre TEXT NOT NULL, share INTEGER NOT NULL DEFAULT "
                   "1000, top INTEGER NOT NULL DEFAULT 0, source TEXT, PRIMARY KEY(dir, genre))", "album_genre");
    fixed(db, &ok, "CREATE TABLE IF NOT EXISTS nah_track(dir TEXT NOT NULL, file TEXT NOT NULL, PRIMARY KEY(dir,file))", "nah_track");
    fixed(db, &ok, "CREATE TABLE IF NOT EXISTS arriving(dir TEXT PRIMARY KEY, held_at INTEGER NOT NULL, culprit TEXT)", "arriving");
    fixed(db, &ok, "CREATE TABLE IF NOT EXISTS health(dir TEXT PRIMARY KEY, checked_at INTEGER NOT NULL, sig TEXT)", "health");
    fixed(db, &ok, "CREATE TABLE IF NOT EXISTS album_person(dir TEXT NOT NULL, person TEXT NOT NULL, PRIMARY KEY(dir, person))",
          "album_person");
    fixed(db, &ok, "CREATE TABLE IF NOT EXISTS enrich_proposal(dir TEXT PRIMARY KEY, mbid TEXT NOT NULL, was_mbid TEXT,artist "
                   "TEXT, title TEXT, date TEXT, why TEXT, made_at INTEGER NOT NULL)", "enrich_proposal");
    fixed(db, &ok, "CREATE TABLE IF NOT EXISTS enrich_refused(dir TEXT, mbid TEXT, PRIMARY KEY(dir,mbid))", "enrich_refused");
    fixed(db, &ok, "CREATE TABLE IF NOT EXISTS tag_backup(path TEXT PRIMARY KEY, title TEXT, artist TEXT, album TEXT, genre "
                   "TEXT,saved_at INTEGER NOT NULL)", "tag_backup");
    if (!ok)
        return false;

    struct Column { const char *table; const char *name; const char *type; };
    static const Column columns[] = {
        {"albums", "search", "TEXT"}, {"albums", "artist_search", "TEXT"}, {"albums", "track_search", "TEXT"},
        {"albums", "year", "INTEGER"}, {"albums", "year_src", "TEXT"}, {"albums", "shelf_artist", "TEXT"},
        {"albums", "name_latin", "TEXT"}, {"albums", "mixtape", "INTEGER"}, {"albums", "mix_votes", "TEXT"},
        {"albums", "first_seen", "INTEGER"},
        {"overrides", "source", "TEXT"}, {"overrides", "was", "TEXT"}, {"overrides", "all_here", "INTEGER"},
        {"overrides", "mixtape", "INTEGER"},
        {"enrich_album", "mb_status", "TEXT"}, {"enrich_album", "names_at", "INTEGER"}, {"enrich_album", "art_mbid", "TEXT"},
        {"enrich_album", "mb_why", "TEXT"}, {"enrich_album", "spell_at", "INTEGER"}, {"enrich_album", "genres_at", "INTEGER"},
        {"enrich_album", "work_id", "TEXT"}, {"enrich_album", "mb_artist", "TEXT"}, {"enrich_album", "derived_from", "TEXT"},
        {"enrich_album", "not_all_here", "INTEGER"}, {"enrich_album", "nah_file", "TEXT"}, {"enrich_album", "nah_size", "INTEGER"},
        {"enrich_album", "nah_mtime", "INTEGER"}, {"enrich_album", "nah_why", "TEXT"}, {"enrich_album", "mixvote_from", "TEXT"},
        {"enrich_album", "art_status", "TEXT"}, {"enrich_album", "people_at", "INTEGER"},
        {"album_genre", "raw", "TEXT"}, {"album_genre", "mapv", "TEXT"}, {"album_genre", "shuffle", "INTEGER"},
        {"tag_backup", "track_artist", "TEXT"}, {"tag_backup", "album_artist", "TEXT"},
        {"tag_backup", "written", "TEXT"},
    };
    for (const Column &c : columns) {
        const int r = addColumn(db, QString::fromUtf8(c.table), QString::fromUtf8(c.name), c.type);
        if (r < 0)
            ok = false;
        if (r == 1 && qstrcmp(c.name, "genres_at") == 0) {
            fixed(db, &ok, "DELETE FROM album_genre WHERE genre=''", "genres_at: empty rows");
            fixed(db, &ok, "UPDATE enrich_album SET genres_at=fetched_at WHERE genres_at IS NULL AND dir IN (SELECT DISTINCT dir "
                           "FROM album_genre WHERE source='mb')", "genres_at: born");
        }
    }
    if (!ok)
        return false;

    fixed(db, &ok, "CREATE INDEX IF NOT EXISTS idx_albums_artist ON albums(artist)", "idx_albums_artist");
    fixed(db, &ok, "CREATE INDEX IF NOT EXISTS idx_albums_artist_ci ON albums(lower(artist))", "idx_albums_artist_ci");
    fixed(db, &ok, "CREATE INDEX IF NOT EXISTS idx_albums_artist_search ON albums(artist_search)", "idx_albums_artist_search");
    fixed(db, &ok, "CREATE INDEX IF NOT EXISTS idx_albums_sort_ci ON albums(genre, lower(artist), lower(title), dir)",
          "idx_albums_sort_ci");
    fixed(db, &ok, "DROP INDEX IF EXISTS idx_albums_sort", "idx_albums_sort (superseded)");
    fixed(db, &ok, "CREATE INDEX IF NOT EXISTS idx_albums_sort_all_ci ON albums(lower(artist), lower(title), dir)",
          "idx_albums_sort_all_ci");
    fixed(db, &ok, "CREATE INDEX IF NOT EXISTS idx_albums_name_latin ON albums(name_latin) WHERE name_latin IS NOT NULL",
          "idx_albums_name_latin");
    fixed(db, &ok, "CREATE INDEX IF NOT EXISTS idx_albums_first_seen ON albums(first_seen DESC, mtime DESC, dir DESC)",
          "idx_albums_first_seen");
    fixed(db, &ok, "CREATE INDEX IF NOT EXISTS i_ag_genre ON album_genre(genre, share)", "i_ag_genre");
    fixed(db, &ok, "CREATE INDEX IF NOT EXISTS i_ag_shuffle ON album_genre(genre, shuffle)", "i_ag_shuffle");
    fixed(db, &ok, "CREATE INDEX IF NOT EXISTS i_ag_cover ON album_genre(genre, top, share)", "i_ag_cover");
    fixed(db, &ok, "CREATE INDEX IF NOT EXISTS i_nah ON enrich_album(dir) WHERE not_all_here IS NOT NULL", "i_nah");
    fixed(db, &ok, "CREATE INDEX IF NOT EXISTS i_album_person ON album_person(person)", "i_album_person");
    if (!ok)
        return false;

    fixed(db, &ok, "CREATE TRIGGER IF NOT EXISTS ag_shuffle AFTER INSERT ON album_genre WHEN NEW.shuffle IS NULL BEGIN UPDATE "
                   "album_genre SET shuffle=abs(random()) WHERE rowid=NEW.rowid; END", "ag_shuffle");
    fixed(db, &ok, "CREATE TRIGGER IF NOT EXISTS albums_first_seen AFTER INSERT ON albums WHEN NEW.first_seen IS NULL BEGIN "
                   "UPDATE albums SET first_seen=CAST(strftime('%s','now') AS INTEGER)*1000 WHERE rowid=NEW.rowid; END",
          "albums_first_seen");
    fixed(db, &ok, "DROP TRIGGER IF EXISTS ag_crown_i", "ag_crown_i drop");
    fixed(db, &ok, "DROP TRIGGER IF EXISTS ag_crown_u", "ag_crown_u drop");
    fixed(db, &ok, "DROP TRIGGER IF EXISTS ag_crown_d", "ag_crown_d drop");
    ok = createCrownTriggers(db) && ok;
    ok = execOn(db, QStringLiteral("INSERT OR IGNORE INTO meta(key,value) VALUES('genreMinShare','%1')").arg(30), "genreMinShare") && ok;
    // A library that climbed past the wall step (album_genre.hidden) keeps that step's view: this
    // step runs again after a fresh start, and the base view would lose the hidden column.
    if (!columnExists(db, QStringLiteral("album_genre"), QStringLiteral("hidden"))) {
        fixed(db, &ok, "DROP VIEW IF EXISTS album_shelf", "album_shelf drop");
        fixed(db, &ok, "CREATE VIEW album_shelf AS SELECT dir, genre, share, top, shuffle FROM album_genre WHERE top=1 OR share >= "
                       "10*(SELECT CAST(value AS INTEGER) FROM meta WHERE key='genreMinShare')", "album_shelf");
    }
    if (!ok)
        return false;

    if (!metaHasKey(db, QStringLiteral("crown_owner"))) {
        fixed(db, &ok, "UPDATE album_genre SET top=1 WHERE top=0 AND share>0 AND NOT EXISTS (SELECT 1 FROM album_genre t WHERE "
                       "t.dir=album_genre.dir AND t.top=1) AND share=(SELECT MAX(share) FROM album_genre m WHERE "
                       "m.dir=album_genre.dir)", "crown: heal");
        ok = execOn(db, QStringLiteral("UPDATE albums SET genre=%1 WHERE %1 IS NOT NULL AND coalesce(genre,'') <> %1")
                            .arg(topGenresText(QStringLiteral("albums.dir"))),
                    "crown: label") && ok;
        fixed(db, &ok, "INSERT OR REPLACE INTO meta(key,value) VALUES('crown_owner','1')", "crown_owner");
    }

    if (!metaHasKey(db, QStringLiteral("own_genre_read"))) {
        QList<QPair<QString, QString>> own;
        {
            QSqlQuery q(db);
            if (execLogged(q, QStringLiteral("SELECT dir, genre FROM overrides WHERE track_index=-1 AND source IS NULL AND "
                                             "coalesce(genre,'')<>''"), "own genres")) {
                while (q.next())
                    own.append({q.value(0).toString(), q.value(1).toString()});
            } else {
                ok = false;
            }
        }
        for (const auto &pair : own) {
            const QString canonical = scan::canonicalGenre(pair.second);
            if (canonical.isEmpty() || canonical == pair.second)
                continue;
            QSqlQuery u(db);
            u.prepare(QStringLiteral("UPDATE overrides SET genre=? WHERE dir=? AND track_index=-1"));
            u.addBindValue(canonical);
            u.addBindValue(pair.first);
            ok = execLogged(u, "own genre: read") && ok;
            writeTagGenres(db, pair.first, canonical, pair.second, &ok);
            qInfo().noquote() << QStringLiteral("[genres] a genre you set reads as «%1», not «%2»").arg(canonical, pair.second);
        }
        fixed(db, &ok, "INSERT OR REPLACE INTO meta(key,value) VALUES('own_genre_read','1')", "own_genre_read");
    }

    fixed(db, &ok, "INSERT OR IGNORE INTO album_genre(dir,genre,share,top,source) SELECT dir, genre, 1000, 1, 'tag' FROM albums "
                   "WHERE genre IS NOT NULL AND genre<>'' AND dir NOT IN (SELECT dir FROM album_genre WHERE top=1)",
          "album_genre: first shelf");
    fixed(db, &ok, "UPDATE enrich_album SET mb_status='MB_OK', art_status='NONE' WHERE mb_status='MB_NOART'", "MB_NOART");
    fixed(db, &ok, "UPDATE enrich_album SET people_at=fetched_at WHERE people_at IS NULL AND dir IN (SELECT DISTINCT dir FROM "
                   "album_person)", "people_at: backfill");
    fixed(db, &ok, "UPDATE enrich_album SET art_status='OK' WHERE mb_status='MB_OK' AND art_status IS NULL AND mbid IS NOT NULL "
                   "AND dir IN (SELECT dir FROM albums WHERE cover LIKE '%/mb-%')", "art_status: backfill");
    return ok;
}

} // namespace velmora
