// The share tables: created on a new database, upgraded in place on an older one. Each step is a
// no-op on a current layout, so this runs at every opening.
#include "sharetables.h"

#include <QtCore/QDebug>
#include <QtCore/QVariant>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

namespace velmora::sharestore {

namespace {

// The result of exec is dropped, so a refused statement does not hold up the steps after it.
void run(QSqlDatabase &db, const char *sql)
{
    QSqlQuery q(db);
    q.exec(QString::fromLatin1(sql));
}

QString errorText(const QSqlQuery &q)
{
    const QString db = q.lastError().databaseText().trimmed();
    return db.isEmpty() ? q.lastError().text().trimmed() : db;
}

// The column names of a table; empty when the PRAGMA fails or the table does not exist.
QStringList columnsOf(QSqlDatabase &db, const QString &table)
{
    QStringList names;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
        return names;
    while (q.next())
        names << q.value(1).toString();
    return names;
}

const char newAlbumTable[] =
    "CREATE TABLE share_album(share_id TEXT NOT NULL, album_id INTEGER NOT NULL, PRIMARY KEY(share_id, album_id))";

// Kept apart from -1, which means that the table was replaced but its rows could not be counted.
constexpr qint64 notRekeyed = -2;

// The layout keyed by album folder is replaced whole (its rows are dropped, not converted). Gives
// the old rows' count (-1 when it could not be read), or notRekeyed when nothing was replaced.

qint64 rekeyAlbumTable(QSqlDatabase &db)
{
    const QStringList columns = columnsOf(db, QStringLiteral("share_album"));
    if (columns.isEmpty()) {
        run(db, "CREATE TABLE IF NOT EXISTS share_album(share_id TEXT NOT NULL, album_id INTEGER NOT NULL, "
                "PRIMARY KEY(share_id, album_id))");
        return notRekeyed;
    }
    // A dir column marks the old layout; the new one has just share_id and album_id.
    if (!columns.contains(QLatin1String("dir")))
        return notRekeyed;
    qint64 count = -1;
    {
        // The block ends this query before the DROP below: SQLite refuses to drop a table while a
        // SELECT on the same connection is unfinished.
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT COUNT(*) FROM share_album")) && q.next())
            count = q.value(0).toLongLong();
    }
    // All or nothing: on a failure the old table stays and the next opening tries again.
    for (const char *sql : {"BEGIN IMMEDIATE", "DROP TABLE share_album", newAlbumTable, "COMMIT"}) {
        QSqlQuery q(db);
        if (!q.exec(QString::fromLatin1(sql))) {
            qWarning().noquote() << QStringLiteral("[share] share_album re-key FAILED, rolled back — will retry next launch: %1")
                                        .arg(errorText(q));
            // The failed statement is released before the ROLLBACK. When BEGIN itself failed there
            // is nothing to undo, and run ignores the complaint.
            q.finish();
            run(db, "ROLLBACK");
            return notRekeyed;
        }
    }
    return count;
}

} // namespace

bool addMissingColumns(QSqlDatabase &db, const QString &table, const QString &column, const QString &definition)
{
    {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table))) {
            while (q.next()) {
                if (q.value(1).toString() == column)
                    return false;
            }
        }
    }
    QSqlQuery alter(db);
    alter.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(table, definition));
    return true;
}

// Tables come before their indexes, and added columns before whatever reads them. Call it outside
// a transaction: SQLite does not nest BEGIN, so on an old share_album the one in rekeyAlbumTable
// would fail and its ROLLBACK would end the caller's transaction.
void ensureSchema(QSqlDatabase &db)
{
    run(db, "CREATE TABLE IF NOT EXISTS share(id TEXT PRIMARY KEY, name TEXT, created INTEGER, expires INTEGER, "
            "revoked INTEGER DEFAULT 0, scope_kind TEXT, allow_radio INTEGER DEFAULT 0, allow_download INTEGER DEFAULT 1, "
            "quota INTEGER)");
    run(db, "CREATE TABLE IF NOT EXISTS share_root(share_id TEXT, path TEXT)");
    run(db, "CREATE INDEX IF NOT EXISTS i_share_root ON share_root(share_id)");
    // The CREATE above does not name lost, so a new table gets it here too, by the same path as an
    // old one.
    if (!columnsOf(db, QStringLiteral("share")).contains(QLatin1String("lost")))
        run(db, "ALTER TABLE share ADD COLUMN lost INTEGER DEFAULT 0");
    run(db, "CREATE TABLE IF NOT EXISTS share_node(id TEXT PRIMARY KEY, share_id TEXT, parent TEXT, name TEXT, kind TEXT, "
            "size INTEGER, mtime INTEGER, path TEXT)");
    run(db, "CREATE INDEX IF NOT EXISTS i_share_node ON share_node(share_id, parent)");
    run(db, "CREATE TABLE IF NOT EXISTS share_guest(share_id TEXT, device_key TEXT, name TEXT, first_seen INTEGER, "
            "last_seen INTEGER, PRIMARY KEY(share_id, device_key))");
    run(db, "CREATE TABLE IF NOT EXISTS share_fetch(share_id TEXT, device_key TEXT, node TEXT, at INTEGER, bytes INTEGER)");
    if (!columnsOf(db, QStringLiteral("share_fetch")).contains(QLatin1String("device_key")))
        run(db, "ALTER TABLE share_fetch ADD COLUMN device_key TEXT");
    if (!columnsOf(db, QStringLiteral("share_fetch")).contains(QLatin1String("hour")))
        run(db, "ALTER TABLE share_fetch ADD COLUMN hour INTEGER");
    // Needs device_key and hour, hence its place after both ALTERs. SQLite treats NULLs in a
    // unique index as distinct, so older rows do not block it: two rows with equal share, device
    // and node but a NULL hour both stay.
    run(db, "CREATE UNIQUE INDEX IF NOT EXISTS u_share_fetch ON share_fetch(share_id, device_key, node, hour)");
    run(db, "CREATE INDEX IF NOT EXISTS i_share_fetch ON share_fetch(share_id, at)");
    const qint64 droppedAlbumRows = rekeyAlbumTable(db);
    run(db, "DROP TABLE IF EXISTS share_albmap");
    run(db, "CREATE TABLE IF NOT EXISTS share_invite(secret_hash TEXT PRIMARY KEY, share_id TEXT, created INTEGER, "
            "expires INTEGER, claimed INTEGER DEFAULT 0)");

    const QString share = QStringLiteral("share");
    const QString invite = QStringLiteral("share_invite");
    // SQLite takes a NOT NULL column on an existing table only with a default that is not NULL;
    // rows already there then read that default, here 0.
    addMissingColumns(db, share, QStringLiteral("seq"), QStringLiteral("seq INTEGER NOT NULL DEFAULT 0"));
    addMissingColumns(db, invite, QStringLiteral("seq"), QStringLiteral("seq INTEGER NOT NULL DEFAULT 0"));
    addMissingColumns(db, invite, QStringLiteral("label"), QStringLiteral("label TEXT"));
    addMissingColumns(db, invite, QStringLiteral("max_claims"), QStringLiteral("max_claims INTEGER NOT NULL DEFAULT 5"));
    // True on the opening that adds the column, a new database included, where the UPDATE below
    // meets no rows. That UPDATE rewrites max_claims in the whole table, so running it at a later
    // opening would cut newer invitations to one claim.
    const bool addedUsed =
        addMissingColumns(db, invite, QStringLiteral("used"), QStringLiteral("used INTEGER NOT NULL DEFAULT 0"));
    addMissingColumns(db, QStringLiteral("share_guest"), QStringLiteral("via_label"), QStringLiteral("via_label TEXT"));
    addMissingColumns(db, share, QStringLiteral("id_key"), QStringLiteral("id_key BLOB"));

    qint64 keyless = 0;
    {
        // Must follow the adding of id_key, without which this SELECT fails and keyless stays 0.
        // The count is taken at each opening, so the message below returns until those shares are
        // deleted or revoked.
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT COUNT(*) FROM share WHERE revoked=0 AND id_key IS NULL")) && q.next())
            keyless = q.value(0).toLongLong();
    }
    // Zero is logged too, when the old table was empty; -1 and notRekeyed are not.
    if (droppedAlbumRows >= 0)
        qCritical().noquote() << QStringLiteral("[share] ‼ share_album was re-keyed by album id (slice 3): %1 old row(s) "
                                                "dropped, NOT migrated")
                                     .arg(droppedAlbumRows);
    if (keyless > 0)
        qCritical().noquote() << QStringLiteral("[share] ‼ %1 live share(s) were made before slice 3 and have no id key — "
                                                "they cannot serve a guest. DELETE them and make them again (there is no "
                                                "installed base to migrate).")
                                     .arg(keyless);
    // Invitations from before the claim counter were single-use.
    if (addedUsed)
        run(db, "UPDATE share_invite SET max_claims=1, used=CASE WHEN claimed=1 THEN 1 ELSE 0 END");
    run(db, "CREATE TABLE IF NOT EXISTS share_revoked(share_id TEXT, device_key TEXT, seq INTEGER, at INTEGER, "
            "PRIMARY KEY(share_id, device_key, seq))");
}

} // namespace velmora::sharestore
