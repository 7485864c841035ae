// Share rows and their album lists: making a share, switching its scope and radio, describing,
// revoking and scoping it.
#include "share/sharestore.h"
#include "share/sharestore_common.h"

#include "common/loc.h"

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QRandomGenerator64>
#include <QtCore/QtEndian>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>
#include <QtCore/QVariant>

namespace velmora::sharestore {

namespace {

using detail::plain;
using detail::shareLifetimeSeconds;


// Prefers the database's own message and falls back to Qt's combined text. Without an error the
// result is empty, which setLibraryAlbums uses to recognise a missing share.
QString errorText(const QSqlQuery &q)
{
    const QString db = q.lastError().databaseText().trimmed();
    return db.isEmpty() ? q.lastError().text().trimmed() : db;
}

// Prepares, binds and runs; a statement that cannot be prepared keeps its own error text.
bool execBound(QSqlQuery &q, const QString &sql, const QVariantList &binds)
{
    if (!q.prepare(sql))
        return false;
    for (const QVariant &v : binds)
        q.addBindValue(v);
    return q.exec();
}


void rollback(QSqlDatabase &db)
{
    plain(db, "ROLLBACK");
}

// COMMIT, and ROLLBACK when it was refused.
bool commitOrRollback(QSqlDatabase &db)
{
    // SQLite does not nest transactions, so one left open by a refused COMMIT would make the next
    // BEGIN on this connection fail.
    if (plain(db, "COMMIT"))
        return true;
    rollback(db);
    return false;
}

// Two 64-bit draws from the system generator fill the 16 bytes. isLive and the token code accept
// no other length, so the size cannot change here alone.
QByteArray newShareKey()
{
    QByteArray key(16, '\0');
    auto *rng = QRandomGenerator64::system();
    qToLittleEndian<quint64>(rng->generate64(), key.data());
    qToLittleEndian<quint64>(rng->generate64(), key.data() + 8);
    return key;
}

} // namespace

// Each half is padded to 16 hex digits, so the id is 32 characters long whatever is drawn: a half
// of 255 becomes "00000000000000ff". Serves for share ids as well as tree nodes.
QString randomId()
{
    auto *rng = QRandomGenerator64::system();
    const quint64 a = rng->generate64();
    const quint64 b = rng->generate64();
    return QStringLiteral("%1%2").arg(a, 16, 16, QLatin1Char('0')).arg(b, 16, 16, QLatin1Char('0'));
}

bool hasAlbumsUnder(QSqlDatabase &db, const QString &folder)
{
    if (folder.isEmpty())
        return false;
    // The range keeps the index in play; the prefix test keeps "/music/a" from matching "/music/ab".
    const loc::KeyRange r = loc::keyRange(loc::key(folder));
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM albums WHERE dir=? OR (dir>=? AND dir<? AND substr(dir,1,length(?))=?) "
                             "LIMIT 1"));
    // The five values follow the placeholders: the folder itself, the two range bounds, then the
    // lower bound twice more as the prefix, once for its length and once for the comparison.
    q.addBindValue(r.exact);
    q.addBindValue(r.low);
    q.addBindValue(r.high);
    q.addBindValue(r.low);
    q.addBindValue(r.low);
    // A failed query gives the same false as a folder without albums.
    return q.exec() && q.next();
}

// Writes the share row alone. Folders and albums are stored separately, so a new "albums" share
// holds nothing until setAlbums fills it. Returns the new id, or an empty string when the insert
// fails.
QString createAlbumShare(QSqlDatabase &db, const QString &name, const QString &scopeKind, bool allowRadio)
{
    QString kind = scopeKind;
    // An unknown kind must not widen the share, so it becomes the kind that shows nothing without
    // explicit members.
    if (kind != QLatin1String("library") && kind != QLatin1String("folders") && kind != QLatin1String("albums")) {
        qWarning().noquote() << QStringLiteral("[share] createAlbumShare: unknown scope_kind \"%1\" — falling back to "
                                               "'albums' (no members = nothing shared)")
                                    .arg(scopeKind);
        kind = QStringLiteral("albums");
    }
    // Radio is tied to the library scope; for another kind the request is dropped silently.
    // setAllowRadio applies the same condition when switching it on.
    const bool radio = allowRadio && kind == QLatin1String("library");
    const QString id = randomId();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO share(id,name,created,expires,revoked,scope_kind,allow_radio,allow_download,quota,"
                             "id_key) VALUES(?,?,?,?,0,?,?,1,NULL,?)"));
    // Seven values for seven placeholders; revoked, allow_download and quota are literals in the
    // SQL, so adding a column means counting both lists again.
    q.addBindValue(id);
    q.addBindValue(name);
    q.addBindValue(now);
    q.addBindValue(now + shareLifetimeSeconds);
    q.addBindValue(kind);
    q.addBindValue(radio ? 1 : 0);
    q.addBindValue(newShareKey());
    return q.exec() ? id : QString();
}

// In library scope the look-ups do not consult share_album, so its rows are removed in the same
// transaction. Left behind, they would come back into force if the scope changed again.
bool setLibraryAlbums(QSqlDatabase &db, const QString &shareId)
{
    if (!plain(db, "BEGIN IMMEDIATE"))
        return false;
    QSqlQuery update(db);
    const bool updated = execBound(update, QStringLiteral("UPDATE share SET scope_kind='library' WHERE id=?"), {shareId});
    // An UPDATE for an unknown id succeeds with zero rows, so the count is what shows that the
    // share exists.
    const int changed = updated ? update.numRowsAffected() : 0;
    QSqlQuery remove(db);
    const bool removed = updated && execBound(remove, QStringLiteral("DELETE FROM share_album WHERE share_id=?"), {shareId});
    if (updated && changed == 1 && removed && plain(db, "COMMIT"))
        return true;
    // Takes the error from the statement that was run last: the DELETE if the UPDATE worked,
    // otherwise the UPDATE.
    QString why = errorText(updated ? remove : update);
    if (why.isEmpty() && changed != 1)
        why = QStringLiteral("no such share");
    qWarning().noquote() << QStringLiteral("[share] setLibraryAlbums failed for \"%1\" : %2").arg(shareId, why);
    rollback(db);
    return false;
}

// Replaces the whole list in one transaction, so a failure on one folder brings the old list back.
// An empty albumDirs is valid and leaves the share without albums.
bool setAlbums(QSqlDatabase &db, const QString &shareId, const QStringList &albumDirs)
{
    if (!plain(db, "BEGIN IMMEDIATE"))
        return false;
    {
        QSqlQuery update(db);
        // A fresh pick settles earlier losses, so the count that reconcileShare builds up starts
        // again at 0.
        if (!execBound(update, QStringLiteral("UPDATE share SET scope_kind='albums', lost=0 WHERE id=?"), {shareId}) ||
            update.numRowsAffected() != 1) {
            const QString error = errorText(update);
            qWarning().noquote() << QStringLiteral("[share] setAlbums: no such share \"%1\"%2")
                                        .arg(shareId, error.isEmpty() ? QString() : QStringLiteral(" ") + error);
            rollback(db);
            return false;
        }
        QSqlQuery remove(db);
        if (!execBound(remove, QStringLiteral("DELETE FROM share_album WHERE share_id=?"), {shareId})) {
            rollback(db);
            return false;
        }
    }
    QSqlQuery insert(db);
    // The SELECT turns a folder into its album id. A folder missing from albums selects nothing
    // and inserts nothing, which is no SQL error and shows up only in the row count below.
    const QString sql = QStringLiteral("INSERT OR IGNORE INTO share_album(share_id,album_id) SELECT ?, id FROM albums WHERE dir=?");
    for (const QString &dir : albumDirs) {
        if (!execBound(insert, sql, {shareId, dir})) {
            qWarning().noquote() << QStringLiteral("[share] setAlbums failed: %1").arg(errorText(insert));
            insert.finish();
            rollback(db);
            return false;
        }
        if (insert.numRowsAffected() < 1)
            qWarning().noquote() << QStringLiteral("[share] setAlbums: «%1» is not a scanned album (or was given twice) — "
                                                   "skipped")
                                        .arg(dir);
    }
    // Resets the statement so that it is no longer active when the transaction ends.
    insert.finish();
    return commitOrRollback(db);
}

bool setAllowRadio(QSqlDatabase &db, const QString &shareId, bool on)
{
    if (shareId.isEmpty())
        return false;
    QSqlQuery q(db);
    // Switching on needs library scope, switching off works in every scope.
    const QString sql = on ? QStringLiteral("UPDATE share SET allow_radio=1 WHERE id=? AND scope_kind='library'")
                           : QStringLiteral("UPDATE share SET allow_radio=0 WHERE id=?");
    if (!execBound(q, sql, {shareId})) {
        qWarning().noquote() << QStringLiteral("[share] setAllowRadio failed: %1").arg(errorText(q));
        return false;
    }
    // False also means that no row matched, as when switching radio on for a "folders" share.
    // SQLite counts matched rows even if the value stays the same, so switching on twice gives
    // true both times.
    return q.numRowsAffected() > 0;
}

ShareSummary shareSummary(QSqlDatabase &db, const QString &shareId)
{
    ShareSummary s;
    if (shareId.isEmpty())
        return s;
    QSqlQuery q(db);
    // A library share has no list to count and reports -1, which keeps it apart from a share with
    // 0 albums.
    q.prepare(QStringLiteral("SELECT name, scope_kind, allow_download, allow_radio, expires, CASE WHEN scope_kind='library' "
                             "THEN -1 ELSE (SELECT COUNT(*) FROM share_album WHERE share_id=share.id) END FROM share WHERE id=?"));
    q.addBindValue(shareId);
    if (!q.exec() || !q.next())
        return s;
    // Set once a row has been read; an empty id, a failed query and an unknown share return
    // earlier with the defaults.
    s.found = true;
    s.name = q.value(0).toString();
    s.scopeKind = q.value(1).toString();
    s.allowDownload = q.value(2).toLongLong() != 0;
    s.allowRadio = q.value(3).toLongLong() != 0;
    s.expires = q.value(4).toLongLong();
    s.albumCount = q.value(5).toInt();
    return s;
}

bool isLive(QSqlDatabase &db, const QString &shareId)
{
    if (shareId.isEmpty())
        return false;
    QSqlQuery q(db);
    // An expires of 0 means no end. The key length belongs to the test because album tokens cannot
    // be made or read without a 16-byte key.
    q.prepare(QStringLiteral("SELECT 1 FROM share WHERE id=? AND revoked=0 AND (expires=0 OR expires>strftime('%s','now')) "
                             "AND length(id_key)=16"));
    q.addBindValue(shareId);
    return q.exec() && q.next();
}

bool revokeShare(QSqlDatabase &db, const QString &shareId)
{
    if (shareId.isEmpty() || !plain(db, "BEGIN IMMEDIATE"))
        return false;
    QSqlQuery q(db);
    // The revoked=0 condition makes seq rise once per revocation: a second call matches no row and
    // returns false although its COMMIT succeeds.
    q.prepare(QStringLiteral("UPDATE share SET revoked=1, seq=seq+1 WHERE id=? AND revoked=0"));
    q.addBindValue(shareId);
    if (!q.exec()) {
        rollback(db);
        return false;
    }
    // Read before finish() and the COMMIT, while the query still holds the result of the UPDATE.
    const int changed = q.numRowsAffected();
    q.finish();
    return commitOrRollback(db) && changed > 0;
}

// Returns text to append after an existing WHERE condition on a table named albums. The caller
// must bind :share when the text is not empty.
QString scopeClause(QSqlDatabase &db, const QString &shareId)
{
    QString kind;
    if (!shareId.isEmpty()) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT scope_kind FROM share WHERE id=?"));
        q.addBindValue(shareId);
        if (q.exec() && q.next())
            kind = q.value(0).toString();
    }
    // Only a scope positively read as library lifts the limit. An empty id, an unknown share or a
    // failed query leaves kind empty and so keeps the restriction.
    if (kind == QLatin1String("library"))
        return {};
    return QStringLiteral(" AND albums.id IN (SELECT album_id FROM share_album WHERE share_id=:share)");
}

int guestCount(QSqlDatabase &db, const QString &shareId)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM share_guest WHERE share_id=?"));
    q.addBindValue(shareId);
    // A failed query reads as 0 guests.
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
}

} // namespace velmora::sharestore
