/*
 * Works out which albums carry a credit of several artists and keeps the album_artist table in
 * step with that. A rough text search picks candidate albums, split() cuts each credit with the
 * help of two callbacks that look things up in albums, and the rows that result are compared as a
 * set with the stored ones before anything is written. The callbacks share two prepared queries
 * and two caches that last for one call. Reading comes first and writing last, so an unchanged
 * library costs no write.
 */
#include "library/names/albumartists.h"

#include "library/names/artistsplit.h"
#include "library/schema/dbutil.h"
#include "library/queries/searchfold.h"
#include "library/schema/sqltransaction.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtSql/QSqlQuery>

namespace velmora::artists {

namespace {

// Packs dir, key and name into one string so that a row can be hashed and compared. The computed
// rows, the stored rows and the split before the insert must all use the same field order.
const QChar fieldSeparator(0x1F);

struct Candidate
{
    QString dir;
    QString credit;
    QString shelfArtist;
    QString ownKey;
};

} // namespace

bool rebuild(QSqlDatabase &db, bool *changed, int *count)
{
    if (changed)
        *changed = false;
    if (count)
        *count = 0;

    // Both lookups are asked once per key or name in a run; failures are cached like answers.
    QSqlQuery alone(db);
    // The limit bounds the work for one key: if the first 200 credits under it are all joint ones,
    // the key counts as unknown.
    alone.prepare(QStringLiteral("SELECT artist FROM albums WHERE artist_search=? LIMIT 200"));
    QSqlQuery keyQuery(db);
    keyQuery.prepare(QStringLiteral("SELECT artist_search FROM albums WHERE artist=? AND coalesce(artist_search,'')<>'' LIMIT 1"));
    QHash<QString, bool> aloneCache;
    QHash<QString, QString> keyCache;

    // A joiner or list entry stands only for an artist who has a record of their own.
    const AcceptKey knownAlone = [&](const QString &key) {
        const auto hit = aloneCache.constFind(key);
        if (hit != aloneCache.constEnd())
            return *hit;
        // One credit without a joiner or a featuring marker is enough. A key found under "Alpha"
        // is accepted; one found just under "Alpha & Beta" is not.
        bool found = false;
        alone.addBindValue(key);
        if (alone.exec()) {
            while (!found && alone.next()) {
                const QString credit = alone.value(0).toString();
                found = !credit.contains(QLatin1String(" & ")) && !credit.contains(QLatin1Char('/')) && !hasFeat(credit);
            }
        }
        // The query is shared by all lookups, so its result is closed before the next key is
        // bound.
        alone.finish();
        aloneCache.insert(key, found);
        return found;
    };
    // The key the library already files the artist's own records under, else the name's own key.
    const KeyOf creditKey = [&](const QString &name) {
        const auto hit = keyCache.constFind(name);
        if (hit != keyCache.constEnd())
            return *hit;
        QString key;
        keyQuery.addBindValue(name);
        if (keyQuery.exec() && keyQuery.next())
            key = keyQuery.value(0).toString();
        keyQuery.finish();
        // A failed query, no match and an unknown name all end here, so the key is empty just when
        // sortKey() gives an empty one.
        if (key.isEmpty())
            key = sortKey(name);
        keyCache.insert(name, key);
        return key;
    };

    QList<Candidate> candidates;
    {
        // The candidates are copied out and this query is gone before the lookups start. The LIKE
        // patterns may pick too much: "Defeat" matches '%feat%', but split() returns nothing for
        // it.
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT dir, artist, coalesce(shelf_artist,''), coalesce(artist_search,'') FROM albums "
                                   "WHERE artist LIKE '% & %' OR artist LIKE '%/%' OR artist LIKE '%feat%' OR "
                                   "artist LIKE '%ft.%' OR artist LIKE '%;%'")))
            return false;
        while (q.next())
            candidates.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()});
    }

    QSet<QString> target;
    QStringList targetOrder;
    QSet<QString> placed;
    for (const Candidate &c : candidates) {
        Piece lead;
        // The lead ties the first artist to the key the album is already filed under. A shelf
        // artist wins; otherwise "Alpha; Beta" gives "Alpha" with the album's own key. split()
        // ignores a lead whose key is empty.
        if (!c.shelfArtist.isEmpty())
            lead = {c.shelfArtist, c.ownKey};
        else if (c.credit.contains(QLatin1Char(';')) && !c.ownKey.isEmpty())
            lead = {c.credit.section(QLatin1Char(';'), 0, 0).trimmed(), c.ownKey};
        const QList<Piece> pieces = split(c.credit, knownAlone, creditKey, lead);
        if (pieces.isEmpty())
            continue;
        placed.insert(c.dir);
        for (const Piece &p : pieces) {
            const QString row = c.dir + fieldSeparator + p.key + fieldSeparator + p.name;
            // The set removes repeats and serves the comparison below; the list keeps the order
            // for the inserts, as a QSet has none.
            if (!target.contains(row)) {
                target.insert(row);
                targetOrder.append(row);
            }
        }
    }
    if (count)
        *count = int(placed.size());

    QSet<QString> stored;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT dir, akey, name FROM album_artist")))
            return false;
        while (q.next())
            stored.insert(q.value(0).toString() + fieldSeparator + q.value(1).toString() + fieldSeparator + q.value(2).toString());
    }
    // The name is part of the row, so a changed spelling under the same key also leads to a
    // rewrite.
    if (stored == target)
        return true;

    // The table is emptied before it is refilled, so both steps belong to one transaction.
    SqlTransaction tx(db, "album_artist");
    if (!tx.begin())
        return false;
    if (!execOn(db, QStringLiteral("DELETE FROM album_artist"), "album_artist: clear"))
        return false;
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT OR IGNORE INTO album_artist(dir, akey, name) VALUES(?,?,?)"));
    for (const QString &row : std::as_const(targetOrder)) {
        // Empty parts are kept so that an empty field cannot shift the ones after it into the
        // wrong column.
        const QStringList fields = row.split(fieldSeparator, Qt::KeepEmptyParts);
        for (int i = 0; i < 3; ++i)
            insert.addBindValue(fields.value(i, QString(QLatin1String(""))));
        if (!execLogged(insert, "album_artist: insert"))
            return false;
    }
    if (!tx.commit())
        return false;
    // Set after the commit, so a failure on the way leaves it false.
    if (changed)
        *changed = true;
    return true;
}

} // namespace velmora::artists
