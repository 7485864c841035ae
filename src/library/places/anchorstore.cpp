/*
 * Keeps the anchor table and answers questions about folders stored as "@id" plus the rest of the
 * path. Callers load the anchors into a list and pass it along; insertAnchor adds to the table and
 * that list together. To judge whether a folder really holds an anchor's albums, albumsUnderKey
 * picks stored folders, presentAt looks for them on the disk and samplePasses decides. The
 * remaining routines rewrite paths, count rows under a key, carry disc settings to new names and
 * list the tables keyed by folder.
 */
#include "anchorstore.h"

#include "library/schema/dbutil.h"
#include "pathcolumns.h"

#include "common/settings.h"

#include <QtCore/QDebug>
#include <QtCore/QFileInfo>
#include <QtSql/QSqlQuery>

namespace velmora::libint {

// A failed query gives the same empty list as an empty table. A NULL uuid is read as empty text,
// which the rest of the code takes as "no lasting identity".
QList<loc::Anchor> loadAnchors(QSqlDatabase &db)
{
    QList<loc::Anchor> out;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT id, coalesce(uuid,''), inner, at FROM anchor ORDER BY id")))
        return out;
    while (q.next())
        out.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()});
    return out;
}

bool installAnchors(QSqlDatabase &db)
{
    const QList<loc::Anchor> list = loadAnchors(db);
    loc::setAnchors(list);
    return !list.isEmpty();
}

// Duplicates are looked for in the list, not in the table, so the list must be up to date or a
// second equal row is stored.
qint64 insertAnchor(QSqlDatabase &db, QList<loc::Anchor> &list, const loc::Anchor &r)
{
    for (const loc::Anchor &a : list) {
        if (a.at == r.at && a.uuid == r.uuid && a.inner == r.inner)
            return a.id;
    }
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO anchor(uuid, inner, at) VALUES(?,?,?)"));
    // No identity is stored as NULL, but a null inner becomes empty text, because Qt would bind a
    // null QString as NULL.
    q.addBindValue(r.uuid.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(r.uuid));
    q.addBindValue(r.inner.isNull() ? QStringLiteral("") : r.inner);
    q.addBindValue(r.at);
    if (!execLogged(q, "loc: anchor"))
        return 0;
    // The list gets the anchor only once its row exists, so it never offers an id the table
    // refused.
    loc::Anchor stored = r;
    stored.id = q.lastInsertId().toLongLong();
    list.append(stored);
    qInfo().noquote() << QStringLiteral("[loc] anchor @%1 = %2%3")
                             .arg(stored.id)
                             .arg(r.at.isEmpty() ? QStringLiteral("/") : r.at,
                                  r.uuid.isEmpty() ? QStringLiteral(" (no lasting identity)")
                                                   : QStringLiteral(" (volume %1)").arg(r.uuid));
    return stored.id;
}

bool placeAnchor(QSqlDatabase &db, QList<loc::Anchor> &list, const QList<platform::Mount> &mounts, const QString &folder)
{
    if (!loc::keyWith(list, folder, {}).isEmpty())
        return true;
    // The parent is proposed, so that neighbours can share an anchor: "/mnt/music/flac" proposes
    // "/mnt/music". For "/music" or "D:/music" the parent is a whole file system or drive, so the
    // folder itself is used.
    QString base = QFileInfo(folder).path();
    if (base == QLatin1String("/") || base.endsWith(QLatin1Char(':')) || base.endsWith(QLatin1String(":/"))
        || base == QLatin1String("."))
        base = folder;
    const loc::Anchor record = loc::anchorFromMounts(mounts, base, [](const QString &p) { return QFileInfo::exists(p); });
    return insertAnchor(db, list, record) > 0;
}

AlbumSample::Presence AlbumSample::presentAt(const QString &place) const
{
    Presence p;
    p.total = total;
    p.sampled = int(paths.size());
    // Each rest begins with "/", so place must not end with one: "/mnt/a" and "/Artist/Album" join
    // directly.
    for (const QString &rest : paths) {
        if (QFileInfo::exists(place + rest))
            ++p.found;
    }
    return p;
}

AlbumSample albumsUnderKey(QSqlDatabase &db, qint64 anchorId, int limit, const QString &inner)
{
    AlbumSample s;
    // The range runs from "/" up to "0", the next character in ASCII. For anchor 7 it is "@7/" to
    // "@70": "@7/Artist" is inside, while "@70/Artist" and the bare "@7" are outside.
    const QString k = QLatin1Char('@') + QString::number(anchorId) + inner;
    QSqlQuery count(db);
    count.prepare(QStringLiteral("SELECT COUNT(*) FROM albums WHERE dir >= ? AND dir < ?"));
    count.addBindValue(k + QLatin1Char('/'));
    count.addBindValue(k + QLatin1Char('0'));
    if (!count.exec() || !count.next())
        return s;
    const qint64 n = count.value(0).toLongLong();
    s.total = n;
    // total is already set, so a limit below 1 still reports how many albums there are.
    if (n < 1 || limit < 1)
        return s;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT dir FROM albums WHERE dir >= ? AND dir < ? ORDER BY id"));
    q.addBindValue(k + QLatin1Char('/'));
    q.addBindValue(k + QLatin1Char('0'));
    if (!q.exec())
        return s;
    qint64 j = 0;
    int i = 0;
    // Takes rows spread evenly over the id order, at positions i * n / limit. Ten albums with
    // limit 5 give rows 0, 2, 4, 6 and 8. With three albums the positions are 0, 0, 1, 1, 2, and
    // the inner loop skips the repeats, so each row is taken once.
    while (i < limit && q.next()) {
        if (j >= i * n / limit) {
            const QString rest = q.value(0).toString().mid(k.size());
            if (!s.paths.contains(rest))
                s.paths << rest;
            while (i < limit && i * n / limit <= j)
                ++i;
        }
        ++j;
    }
    return s;
}

AlbumSample::Presence folderHoldsAlbums(QSqlDatabase &db, qint64 anchorId, const QString &place, int sampleSize)
{
    return albumsUnderKey(db, anchorId, sampleSize, QString()).presentAt(place);
}

bool samplePasses(const AlbumSample::Presence &p)
{
    // Albums that were counted but not sampled prove nothing, so that case fails. Otherwise three
    // of five are enough, but two sampled need both.
    if (p.sampled == 0)
        return p.total == 0;
    return p.found >= std::min(p.sampled, 3);
}

QStringList rootKeys(QSqlDatabase &db)
{
    QStringList out;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT dir FROM root ORDER BY pos")))
        return out;
    while (q.next())
        out << q.value(0).toString();
    return out;
}

// With "/a" becoming "/x", "/a/b" gives "/x/b". "/ab" gives an empty result, since the slash is
// part of the test; oldFolder must therefore come without a trailing slash.
QString rebasePath(const QString &path, const QString &oldFolder, const QString &newFolder)
{
    if (path == oldFolder)
        return newFolder;
    if (path.startsWith(oldFolder + QLatin1Char('/')))
        return newFolder + path.mid(oldFolder.size());
    return {};
}

// Unlike albumsUnderKey this also counts rows whose value is the key itself. -1 means the count
// failed, which callers must keep apart from 0.
qint64 countUnderKey(QSqlDatabase &db, const QString &table, const QString &column, const QString &key)
{
    QSqlQuery q(db);
    const QString c = quoteIdent(column);
    q.prepare(QStringLiteral("SELECT count(*) FROM %1 WHERE %2 = ? OR (%2 >= ? AND %2 < ?)").arg(quoteIdent(table), c));
    q.addBindValue(key);
    q.addBindValue(key + QLatin1Char('/'));
    q.addBindValue(key + QLatin1Char('0'));
    if (!execLogged(q, "move: count") || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

void carryDiscChoices(const QHash<QString, QString> &oldToNew)
{
    if (oldToNew.isEmpty())
        return;
    Settings s;
    const QStringList keys = s.allKeys();
    int carried = 0;
    static const char *const prefixes[] = {"bluray/choice/", "bluray/record/", "dvda/choice/"};
    for (const QString &key : keys) {
        for (const char *prefix : prefixes) {
            const QString p = QLatin1String(prefix);
            if (!key.startsWith(p))
                continue;
            // A key is the prefix, sixteen characters naming the disc, then a rest that is kept as
            // it is. Both sides of oldToNew must therefore hold sixteen-character names.
            const QString oldDisc = key.mid(p.size(), 16);
            const auto it = oldToNew.constFind(oldDisc);
            if (it == oldToNew.constEnd())
                continue;
            const QString newKey = p + it.value() + key.mid(p.size() + 16);
            // A choice already stored under the new name wins. The old key stays, so running this
            // again carries nothing twice.
            if (!s.contains(newKey)) {
                s.setValue(newKey, s.value(key));
                ++carried;
            }
        }
    }
    if (carried)
        qInfo().noquote() << QStringLiteral("[loc] %1 choice(s) on Blu-ray / DVD-Audio discs carried to the new names").arg(carried);
}

} // namespace velmora::libint

namespace velmora::libint {

QStringList dirTables(QSqlDatabase &db, bool derivedOnly)
{
    QSet<QString> present;
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"))) {
        while (q.next())
            present.insert(q.value(0).toString());
    }
    static const struct { const char *name; bool listeners; } tables[] = {
        {"overrides", true}, {"listener_version", true}, {"enrich_refused", true}, {"enrich_album", false},
        {"album_genre", false}, {"album_person", false}, {"enrich_proposal", false}, {"nah_track", false},
        {"health", false}, {"album_artist", false}, {"loudness", false}, {"genre_hint_tried", false},
        {"shelf_seen", false}, {"arriving", false},
    };
    QStringList out;
    // Tables not yet created are left out, so a caller can run a statement on each name returned.
    // If the schema query fails, the list is empty.
    for (const auto &t : tables) {
        if (derivedOnly && t.listeners)
            continue;
        const QString name = QString::fromUtf8(t.name);
        if (present.contains(name))
            out << name;
    }
    return out;
}

} // namespace velmora::libint
