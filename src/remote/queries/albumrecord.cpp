/*
 * Turns album maps into the JSON records phones receive. albumJson does the mapping;
 * albumJsonForDir feeds it one database row, and albumTileJson extends its result for a wall tile,
 * fetching the opened album through albumJsonForDir. scopeAlbumJson works afterwards on a finished
 * record. A failed album lookup shows as an empty object or a missing key, not as an error.
 */
#include "remote/queries/albumrecord.h"

#include "library/queries/albumrows.h"

#include <QtCore/QCryptographicHash>
#include <QtSql/QSqlQuery>

namespace velmora {

QJsonObject albumJson(const QVariantMap &m)
{
    const auto text = [&m](const char *key) { return m.value(QLatin1String(key)).toString(); };
    QJsonObject r;
    r.insert(QLatin1String("dir"), text("path"));
    r.insert(QLatin1String("title"), text("title"));
    r.insert(QLatin1String("artist"), text("artist"));
    r.insert(QLatin1String("genre"), text("genre"));
    r.insert(QLatin1String("badge"), text("badge"));
    r.insert(QLatin1String("base"), text("base"));
    r.insert(QLatin1String("accent"), text("accent"));
    r.insert(QLatin1String("tracks"), m.value(QStringLiteral("tracks")).toInt());
    const QString cover = text("cover");
    r.insert(QLatin1String("cover"), !cover.isEmpty());
    if (!cover.isEmpty()) {
        // A fingerprint of the reference, so a phone knows when a sleeve changed.
        const QByteArray digest = QCryptographicHash::hash(cover.toUtf8(), QCryptographicHash::Sha1).toHex();
        // The first eight of the SHA-1's forty hex digits are sent; "cv" is absent when there is
        // no cover.
        r.insert(QLatin1String("cv"), QString::fromLatin1(digest.left(8)));
    }
    r.insert(QLatin1String("nah"), m.value(QStringLiteral("notAllHere")).toBool());
    if (m.value(QStringLiteral("nahClicks")).toBool())
        r.insert(QLatin1String("nahc"), true);
    if (m.contains(QStringLiteral("year")))
        r.insert(QLatin1String("year"), m.value(QStringLiteral("year")).toInt());
    const int cds = m.value(QStringLiteral("cds")).toInt();
    // A single disc, or a map without a count, which reads as 0, sends neither "cds" nor "cdsOf".
    if (cds > 1) {
        r.insert(QLatin1String("cds"), cds);
        r.insert(QLatin1String("cdsOf"), m.value(QStringLiteral("cdsOf")).toInt());
    }
    if (m.value(QStringLiteral("box")).toBool())
        r.insert(QLatin1String("box"), true);
    const QString boxPath = text("boxPath");
    if (!boxPath.isEmpty()) {
        r.insert(QLatin1String("inBox"), QJsonObject{{QLatin1String("dir"), boxPath},
                                                     {QLatin1String("title"), text("boxTitle")},
                                                     {QLatin1String("year"), m.value(QStringLiteral("boxYear")).toInt()}});
    }
    return r;
}

QString albumForDirSql()
{
    // The one "?" is position 0, which albumJsonForDir binds.
    return QStringLiteral("SELECT %1 FROM albums WHERE dir=?").arg(albumrows::albumColumnsSql());
}

QJsonObject albumJsonForDir(QSqlQuery &query, const QString &dir)
{
    if (dir.isEmpty())
        return {};
    query.bindValue(0, dir);
    QJsonObject r;
    if (query.exec() && query.next())
        r = albumJson(albumrows::albumRowToMap(query, true));
    // Runs after a failed exec or an empty result as well, so the caller can bind the same
    // prepared query to the next folder.
    query.finish();
    return r;
}

QJsonObject albumTileJson(const QSqlDatabase &db, const QVariantMap &album)
{
    QJsonObject r = albumJson(album);
    const int versions = album.value(QStringLiteral("versions")).toInt();
    if (versions > 1)
        r.insert(QLatin1String("versions"), versions);
    const QString open = album.value(QStringLiteral("open")).toString();
    if (!open.isEmpty()) {
        QSqlQuery q(db);
        if (q.prepare(albumForDirSql())) {
            // The opened album goes through albumJson, not albumTileJson, so nesting ends after
            // one level. Without a row the tile simply lacks "openAs".
            const QJsonObject opened = albumJsonForDir(q, open);
            if (!opened.isEmpty())
                r.insert(QLatin1String("openAs"), opened);
        }
    }
    return r;
}

QJsonObject scopeAlbumJson(const ShareScope &scope, QJsonObject record)
{
    if (!scope.scoped)
        return record;
    // Copying a QSqlDatabase copies a handle, so the token is asked for on the scope's own
    // connection.
    QSqlDatabase db = scope.db;
    record.insert(QLatin1String("dir"),
                  shareStoreHooks().albumToken(db, scope.shareId, record.value(QLatin1String("dir")).toString()));
    // The nested record has a "dir" of its own, which the exchange above does not reach.
    record.remove(QLatin1String("openAs"));
    return record;
}

} // namespace velmora
