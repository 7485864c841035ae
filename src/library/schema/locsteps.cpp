// Schema steps 49 to 54: an old library of full paths moves, once and in place, to location keys.
// Each step works on its own copy of the anchor table and runs inside the ladder's transaction.
#include "schemaladder.h"

#include "library/places/anchorstore.h"
#include "library/pictures/coverpaths.h"
#include "dbutil.h"
#include "common/loc.h"
#include "library/places/pathcolumns.h"

#include "common/settings.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QUrl>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

namespace velmora::libint {
namespace {

// A column that holds paths under a name other than dir, and so is not found by the search for dir
// columns.
struct ExtraColumn { const char *table; const char *column; };

// Blank entries are dropped and the rest cleaned, so "/mnt/music/" becomes "/mnt/music". The order
// is kept, because stepLocAnchors stores each folder's index as its position.
QStringList musicFoldersFromSettings()
{
    Settings s;
    const QStringList raw = s.value(QStringLiteral("library/folders")).toStringList();
    QStringList out;
    for (const QString &entry : raw) {
        if (entry.trimmed().isEmpty())
            continue;
        out << QDir::cleanPath(entry);
    }
    return out;
}

bool tableHasColumn(QSqlDatabase &db, const char *table, const char *column)
{
    return tablesWithColumn(db, QString::fromUtf8(column)).contains(QString::fromUtf8(table));
}

// Sample of the album folders stored under f (positions min(n-1, i*n/5)); whether enough exist.
bool driveHoldsRecords(QSqlDatabase &db, const QString &f)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT dir FROM albums WHERE dir >= ? AND dir < ? ORDER BY id"));
    // The character '0' directly follows '/' in ASCII, so the range from "f/" up to "f0" holds
    // exactly the paths below f. A sibling such as "/mnt/a-b" stays out when f is "/mnt/a", and
    // wildcard characters in a folder name need no escaping, as they would with LIKE.
    q.addBindValue(f + QLatin1Char('/'));
    q.addBindValue(f + QLatin1Char('0'));
    QStringList rows;
    if (q.exec()) {
        while (q.next())
            rows << q.value(0).toString();
    }
    const qsizetype n = rows.size();
    // With no records below the folder there is nothing to contradict the drive, so it is
    // accepted. A failed query leaves the list empty and ends here too.
    if (n == 0)
        return true;
    QStringList sampled;
    for (qsizetype i = 0; i < 5; ++i) {
        // Spreads five picks over the ordered rows: 12 rows give positions 0, 2, 4, 7 and 9. With
        // 3 rows they are 0, 0, 1, 1 and 2, and the check for repeats leaves three.
        const QString d = rows.at(std::min(n - 1, i * n / 5));
        if (!sampled.contains(d))
            sampled << d;
    }
    int exist = 0;
    for (const QString &d : sampled) {
        if (QFileInfo::exists(d))
            ++exist;
    }
    // Three existing folders are enough out of five, so a few deleted albums do not disqualify the
    // drive. A sample of one or two has to exist completely.
    return exist >= std::min<qsizetype>(sampled.size(), 3);
}

// Disc choices are filed under the first 16 hex digits of a path's SHA-1, so a changed path would
// orphan them. This pairs the digest of each old path with the digest of its location key and
// hands the pairs to carryDiscChoices. It reads albums.dir as full paths and has to run before
// that column is rewritten. A failed query ends it quietly without failing the step.
void carryDiscKeys(QSqlDatabase &db, const QList<loc::Anchor> &anchors)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT dir, tracklist FROM albums WHERE badge LIKE 'Blu%' OR badge LIKE 'DVD%'")))
        return;
    QHash<QString, QString> map;
    while (q.next()) {
        // The album folder and each distinct disc, image or file path in the track list are
        // candidates, since the loop can't tell which of them a choice was filed under.
        QStringList paths{q.value(0).toString()};
        const QJsonArray tracks = QJsonDocument::fromJson(q.value(1).toString().toUtf8()).array();
        for (const QJsonValue &v : tracks) {
            const QJsonObject o = v.toObject();
            for (const char *field : {"bdDisc", "iso", "path"}) {
                const QString p = o.value(QLatin1String(field)).toVariant().toString();
                if (!p.isEmpty() && !paths.contains(p))
                    paths << p;
            }
        }
        for (const QString &p : paths) {
            // An empty key means that no anchor covers the path; its digest is left out of the
            // map.
            const QString k = loc::keyWith(anchors, p, {});
            if (!k.isEmpty())
                map.insert(sha1Hex(p).left(16), sha1Hex(k).left(16));
        }
    }
    carryDiscChoices(map);
}

// Pictures named after the digest of an album's folder get the name made from its location key,
// first as files in the cache, then in albums.cover. Like carryDiscKeys, it needs albums.dir to
// hold the old paths still.
bool renameEmCovers(QSqlDatabase &db, const QList<loc::Anchor> &anchors)
{
    QHash<QString, QString> rename;
    {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT dir FROM albums")))
            return false;
        while (q.next()) {
            const QString dir = q.value(0).toString();
            const QString k = loc::keyWith(anchors, dir, {});
            if (!k.isEmpty())
                rename.insert(QStringLiteral("em-") + sha1Hex(dir), QStringLiteral("em-") + sha1Hex(k));
        }
    }
    // Parts what follows the digest at its last dot: "_2.jpg" gives the middle "_2" and the suffix
    // ".jpg", while a rest without a dot is all middle.
    const auto split = [](const QString &rest, QString *middle, QString *suffix) {
        const qsizetype dot = rest.lastIndexOf(QLatin1Char('.'));
        *suffix = dot < 0 ? QString() : rest.mid(dot);
        *middle = dot < 0 ? rest : rest.left(dot);
    };
    int copied = 0;
    // Finds the cache root by asking for the path of a made-up picture and going up twice, from
    // the file to its bucket and from the bucket to the root.
    const QString cache = QFileInfo(QFileInfo(coverFilePath(QStringLiteral("em-00"), QString())).path()).path();
    if (!rename.isEmpty()) {
        const QStringList buckets = QDir(cache).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &bucket : buckets) {
            const QDir dir(cache + QLatin1Char('/') + bucket);
            const QStringList files = dir.entryList({QStringLiteral("em-*")}, QDir::Files);
            for (const QString &name : files) {
                // The first 43 characters are "em-" and the 40 hex digits of a SHA-1; whatever
                // follows them is carried over to the new name.
                const auto it = rename.constFind(name.left(43));
                if (it == rename.constEnd())
                    continue;
                QString middle, suffix;
                split(name.mid(43), &middle, &suffix);
                const QString target = coverFilePath(it.value() + middle, suffix);
                // Files are outside the database transaction, so a step that was rolled back may
                // have left its copies behind. A repeat passes over them here.
                if (QFileInfo::exists(target))
                    continue;
                ensureFolderFor(target);
                // Copied rather than moved: after a rollback albums.cover still names the old
                // files, and they have to be there.
                if (QFile::copy(dir.filePath(name), target))
                    ++copied;
            }
        }
    }
    // The new values are gathered first and written after the reading query is gone, so the table
    // does not change under an open SELECT.
    QList<QPair<qint64, QString>> covers;
    {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT id, cover FROM albums WHERE instr(coalesce(cover,''), '/em-') > 0")))
            return false;
        while (q.next()) {
            const QString cover = q.value(1).toString();
            const qsizetype at = cover.lastIndexOf(QLatin1String("/em-"));
            const QString after = cover.mid(at + 1);
            const auto it = rename.constFind(after.left(43));
            if (it == rename.constEnd())
                continue;
            const QString file = after.mid(after.lastIndexOf(QLatin1Char('/')) + 1);
            QString middle, suffix;
            split(file.mid(43), &middle, &suffix);
            covers.append({q.value(0).toLongLong(),
                           QUrl::fromLocalFile(coverFilePath(it.value() + middle, suffix)).toString()});
        }
    }
    for (const auto &c : covers) {
        QSqlQuery u(db);
        u.prepare(QStringLiteral("UPDATE albums SET cover=? WHERE id=?"));
        u.addBindValue(c.second);
        u.addBindValue(c.first);
        if (!execLogged(u, "loc: em cover"))
            return false;
    }
    if (copied > 0 || !covers.isEmpty())
        qInfo().noquote() << QStringLiteral("[loc] pictures taken from the records' own files: %1 renamed to the new names, %2 sleeves follow")
                                 .arg(copied)
                                 .arg(covers.size());
    return true;
}

// Lists the distinct non-empty values that do not start with '@', the mark of a location key, so
// values already converted are passed over. The flag is only ever set to false here; the caller
// has to start it at true.
QStringList distinctNotKeys(QSqlDatabase &db, const QString &table, const QString &column, bool *ok)
{
    QStringList out;
    QSqlQuery q(db);
    const QString c = quoteIdent(column);
    if (!q.exec(QStringLiteral("SELECT DISTINCT %1 FROM %2 WHERE coalesce(%1,'')<>'' AND substr(%1,1,1)<>'@'")
                    .arg(c, quoteIdent(table)))) {
        *ok = false;
        return out;
    }
    while (q.next())
        out << q.value(0).toString();
    return out;
}

} // namespace

// A failed query, a missing row and a value other than "1" all count as not done.
bool locKeysDone(QSqlDatabase &db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("SELECT value FROM meta WHERE key='loc_keys'")) && q.next()
           && q.value(0).toString() == QLatin1String("1");
}

bool locStepsDone(QSqlDatabase &db)
{
    // Each of the three markers is written by the last statement, or nearly the last, of its step,
    // so a count of 3 means all of them finished. A failed query falls back to 0 and reads as not
    // done.
    return scalarOr(db, QStringLiteral("SELECT count(*) FROM meta WHERE key IN ('loc_keys','loc_tracks','loc_covers') AND value='1'"), 0) == 3;
}

// Gives each stored path an anchor before anything is converted, because a path without one has no
// key. Then come the root table, the folder timings in meta, the disc choices and the pictures,
// all worked out from the old paths. albums.dir is rewritten last, since that destroys the paths
// the others start from.
bool stepLocAnchors(QSqlDatabase &db, const SchemaProgress &)
{
    if (!execOn(db, QStringLiteral("CREATE TABLE IF NOT EXISTS anchor(id INTEGER PRIMARY KEY, uuid TEXT, inner TEXT NOT NULL "
                                   "DEFAULT '', at TEXT NOT NULL)"), "loc: anchor table"))
        return false;
    if (!execOn(db, QStringLiteral("CREATE TABLE IF NOT EXISTS root(dir TEXT PRIMARY KEY, pos INTEGER NOT NULL)"), "loc: root table"))
        return false;
    QList<loc::Anchor> list = loadAnchors(db);
    const QList<platform::Mount> mounts = platform::mounts();
    const QStringList folders = musicFoldersFromSettings();

    for (const QString &f : folders) {
        // A folder that an existing anchor already covers needs no anchor of its own.
        if (!loc::keyWith(list, f, {}).isEmpty())
            continue;
        loc::Anchor record = loc::anchorFromMounts(mounts, f, [](const QString &p) { return QFileInfo::exists(p); });
        // Another drive may be mounted where the library's own used to be. The uuid is kept only
        // if the sampled album folders are found; otherwise the anchor is rebuilt from the bare
        // folder path with an empty uuid.
        if (!record.uuid.isEmpty() && !driveHoldsRecords(db, f)) {
            qWarning().noquote() << QStringLiteral("[loc] the drive at %1 does not hold the records of %2 — the folder is noted "
                                                   "without a drive, until the right one shows up").arg(record.at, f);
            record = loc::Anchor{0, QString(), QString(), f};
        }
        if (insertAnchor(db, list, record) < 1)
            return false;
    }

    // Albums may lie outside the folders in the settings, for instance after a folder was taken
    // off the list, so the stored values themselves are checked for cover as well.
    const QStringList dirTables = tablesWithColumn(db, QStringLiteral("dir"));
    for (const QString &table : dirTables) {
        bool ok = true;
        const QStringList values = distinctNotKeys(db, table, QStringLiteral("dir"), &ok);
        if (!ok)
            return false;
        QStringList uncovered;
        for (const QString &v : values) {
            if (loc::keyWith(list, v, {}).isEmpty())
                uncovered << v;
        }
        for (const QString &v : uncovered) {
            if (!placeAnchor(db, list, mounts, v))
                return false;
        }
    }

    static const ExtraColumn extras[] = {{"tag_backup", "path"}, {"share_root", "path"}, {"enrich_album", "nah_file"}};
    for (const ExtraColumn &e : extras) {
        if (!tableHasColumn(db, e.table, e.column))
            continue;
        bool ok = true;
        const QStringList values = distinctNotKeys(db, QString::fromUtf8(e.table), QString::fromUtf8(e.column), &ok);
        if (!ok)
            return false;
        for (const QString &v : values) {
            if (!loc::keyWith(list, v, {}).isEmpty())
                continue;
            // A share_root value is itself a folder, while the other two columns name files, so
            // for "/mnt/a/b.flac" the place to anchor is "/mnt/a".
            const QString place = qstrcmp(e.table, "share_root") == 0 ? v : QFileInfo(v).path();
            if (!placeAnchor(db, list, mounts, place))
                return false;
        }
    }

    {
        // The table is rebuilt from the settings as a whole, so rows of folders no longer listed
        // do not linger.
        QSqlQuery clear(db);
        if (!execLogged(clear, QStringLiteral("DELETE FROM root"), "loc: roots clear"))
            return false;
    }
    for (int i = 0; i < folders.size(); ++i) {
        QSqlQuery q(db);
        // dir is the primary key, so a folder listed twice keeps its first position: A, B, A is
        // stored as A at 0 and B at 1, and the third insert is ignored.
        q.prepare(QStringLiteral("INSERT OR IGNORE INTO root(dir, pos) VALUES(?,?)"));
        q.addBindValue(loc::keyWith(list, folders.at(i), {}));
        q.addBindValue(i);
        if (!execLogged(q, "loc: root"))
            return false;
    }
    for (const QString &f : folders) {
        for (const char *prefix : {"walk_us:", "read_us:"}) {
            QSqlQuery q(db);
            // These meta keys end in the digest of the folder path and have to follow it to the
            // digest of the key. OR REPLACE lets the moved row win over one already under the new
            // name; a folder without such a row changes nothing and is no error.
            q.prepare(QStringLiteral("UPDATE OR REPLACE meta SET key=? WHERE key=?"));
            q.addBindValue(QLatin1String(prefix) + sha1Hex(loc::keyWith(list, f, {})));
            q.addBindValue(QLatin1String(prefix) + sha1Hex(f));
            if (!execLogged(q, "loc: pace"))
                return false;
        }
    }
    // Both helpers read albums.dir as full paths, so neither can move below the rewrite that ends
    // this step.
    carryDiscKeys(db, list);
    if (!renameEmCovers(db, list))
        return false;
    return rewriteColumnToKeys(db, QStringLiteral("albums"), QStringLiteral("dir"), list);
}

bool stepLocPeople(QSqlDatabase &db, const SchemaProgress &)
{
    QList<loc::Anchor> list = loadAnchors(db);
    return rewriteColumnToKeys(db, QStringLiteral("album_person"), QStringLiteral("dir"), list);
}

bool stepLocChoices(QSqlDatabase &db, const SchemaProgress &)
{
    const QList<loc::Anchor> list = loadAnchors(db);
    // Each rewrite gets a copy of the loaded list, so nothing done to the list for one table
    // carries over to the other.
    QList<loc::Anchor> first = list;
    if (!rewriteColumnToKeys(db, QStringLiteral("overrides"), QStringLiteral("dir"), first))
        return false;
    QList<loc::Anchor> second = list;
    return rewriteColumnToKeys(db, QStringLiteral("album_genre"), QStringLiteral("dir"), second);
}

// Converts the remaining path columns, then checks the whole result before setting the marker that
// locKeysDone looks for. Returning false leaves it to the ladder's transaction to undo the step.
bool stepLocRest(QSqlDatabase &db, const SchemaProgress &)
{
    const QList<loc::Anchor> list = loadAnchors(db);
    // Remembers which families were marked before the rewrite. Marks that appear while the columns
    // change are deleted afterwards: with 3 and 7 noted here and 3, 7 and 9 present later, 9 goes.
    // A new spelling of the same place is no reason to treat a family as changed.
    if (!execOn(db, QStringLiteral("CREATE TEMP TABLE loc_fd AS SELECT family FROM family_dirty"), "loc: fd snapshot"))
        return false;
    const QStringList dirTables = tablesWithColumn(db, QStringLiteral("dir"));
    // The search also returns tables that the earlier steps handled, so rows left there as paths
    // get another pass.
    for (const QString &t : dirTables) {
        QList<loc::Anchor> copy = list;
        if (!rewriteColumnToKeys(db, t, QStringLiteral("dir"), copy))
            return false;
    }
    static const ExtraColumn extras[] = {{"enrich_album", "nah_file"}, {"tag_backup", "path"}, {"share_root", "path"}};
    for (const ExtraColumn &e : extras) {
        if (!tableHasColumn(db, e.table, e.column))
            continue;
        QList<loc::Anchor> copy = list;
        if (!rewriteColumnToKeys(db, QString::fromUtf8(e.table), QString::fromUtf8(e.column), copy))
            return false;
    }
    if (!execOn(db, QStringLiteral("DELETE FROM family_dirty WHERE family NOT IN (SELECT family FROM temp.loc_fd)"), "loc: fd restore"))
        return false;
    // The temporary table would otherwise outlive the step on this connection, and a second CREATE
    // under the same name would fail.
    if (!execOn(db, QStringLiteral("DROP TABLE temp.loc_fd"), "loc: fd drop"))
        return false;
    QStringList problems;
    for (const QString &t : dirTables) {
        // Anything but 0 counts as a problem. The loops gather the problems of all columns before
        // giving up, so that one warning names every table concerned.
        const qint64 n = countPathsNotKeys(db, t, QStringLiteral("dir"));
        if (n != 0)
            problems << QStringLiteral("%1.dir: %2").arg(t).arg(n);
    }
    for (const ExtraColumn &e : extras) {
        if (!tableHasColumn(db, e.table, e.column))
            continue;
        const qint64 n = countPathsNotKeys(db, QString::fromUtf8(e.table), QString::fromUtf8(e.column));
        if (n != 0)
            problems << QStringLiteral("%1.%2: %3").arg(QLatin1String(e.table), QLatin1String(e.column)).arg(n);
    }
    if (!problems.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[loc] paths that did not become keys — the step is undone: %1").arg(problems.join(QStringLiteral(", ")));
        return false;
    }
    return execOn(db, QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES('loc_keys','1')"), "loc: done");
}

// Rewrites the paths inside the track lists relative to their album. It relies on albums.dir as
// the earlier steps left it, since that value is handed to tracklistToStored along with the list.
bool stepLocTracks(QSqlDatabase &db, const SchemaProgress &)
{
    // tracklistToStored takes no anchor list, so the anchors just loaded from the database are
    // installed for the loc functions first.
    loc::setAnchors(loadAnchors(db));
    QList<QPair<QString, QString>> triggers;
    {
        QSqlQuery q(db);
        // Triggers on albums that mention the track list are saved with their SQL and dropped, so
        // that they do not fire for each rewritten row. SQLite makes DROP TRIGGER part of the
        // transaction, so a rollback after a later failure brings them back.
        if (!q.exec(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type='trigger' AND tbl_name='albums' AND sql LIKE '%tracklist%'")))
            return false;
        while (q.next())
            triggers.append({q.value(0).toString(), q.value(1).toString()});
    }
    for (const auto &t : triggers) {
        QSqlQuery d(db);
        if (!d.exec(QStringLiteral("DROP TRIGGER %1").arg(quoteIdent(t.first)))) {
            qWarning().noquote() << QStringLiteral("[db] %1 failed: %2").arg(QStringLiteral("loc: quiet trigger"), d.lastError().text().trimmed());
            return false;
        }
    }
    QList<QPair<qint64, QByteArray>> rewrites;
    int outside = 0;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT id, dir, tracklist FROM albums WHERE coalesce(tracklist,'') NOT IN ('','[]')")))
            return false;
        while (q.next()) {
            const QJsonDocument doc = QJsonDocument::fromJson(q.value(2).toString().toUtf8());
            // Text that does not parse as a JSON array is treated as an empty list.
            const QVariantList list = doc.isArray() ? doc.array().toVariantList() : QVariantList();
            const QVariantList stored = loc::tracklistToStored(q.value(1).toString(), list);
            // A list that comes back unchanged is not written, which keeps the update to the rows
            // that need it.
            if (stored == list)
                continue;
            for (const QVariant &v : stored) {
                const QVariantMap m = v.toMap();
                for (const char *field : {"path", "iso", "bdDisc"}) {
                    if (!loc::isRelative(m.value(QLatin1String(field)).toString()))
                        ++outside;
                }
            }
            rewrites.append({q.value(0).toLongLong(), QJsonDocument(QJsonArray::fromVariantList(stored)).toJson(QJsonDocument::Compact)});
        }
    }
    // The updates wait until the reading query is closed, so the scan of albums does not meet rows
    // that are being changed.
    for (const auto &r : rewrites) {
        QSqlQuery u(db);
        u.prepare(QStringLiteral("UPDATE albums SET tracklist=? WHERE id=?"));
        u.addBindValue(QString::fromUtf8(r.second));
        u.addBindValue(r.first);
        if (!execLogged(u, "loc: tracklist"))
            return false;
    }
    // The saved SQL creates the triggers again word for word. One that can't be restored fails the
    // step, because the library must not go on without it.
    for (const auto &t : triggers) {
        if (!execOn(db, t.second, "loc: trigger back"))
            return false;
    }
    if (!execOn(db, QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES('loc_tracks','1')"), "loc: tracks done"))
        return false;
    qInfo().noquote() << QStringLiteral("[loc] the track lists of %1 records no longer carry the drive's address%2")
                             .arg(rewrites.size())
                             .arg(outside ? QStringLiteral(" (%1 file(s) outside every known drive stay as they were)").arg(outside)
                                          : QString());
    return true;
}

// Turns file URLs in the two picture columns into the references that toCoverRef makes, so that
// they hold when a drive or the cache moves. The picture folders are read once and used for both
// columns.
bool stepLocCovers(QSqlDatabase &db, const SchemaProgress &)
{
    loc::setAnchors(loadAnchors(db));
    int changed = 0;
    int outside = 0;
    const CoverFolders folders = CoverFolders::read();
    for (const char *column : {"cover", "family_cover"}) {
        // A column name can't be bound as a parameter; putting it into the SQL is fine here
        // because it comes from the fixed pair above.
        const QString c = QString::fromUtf8(column);
        QList<QPair<qint64, QString>> pairs;
        {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            // Values that do not start with "file:" are not touched, which covers empty ones and
            // NULL, and also references made by an earlier run.
            if (!q.exec(QStringLiteral("SELECT id, %1 FROM albums WHERE substr(coalesce(%1,''),1,5)='file:'").arg(c)))
                return false;
            while (q.next()) {
                const QString value = q.value(1).toString();
                const QString answer = toCoverRef(value, folders);
                // An unchanged answer means that the picture lies in no known folder; the URL
                // stays in the row and is merely counted.
                if (answer == value)
                    ++outside;
                else
                    pairs.append({q.value(0).toLongLong(), answer});
            }
        }
        for (const auto &p : pairs) {
            QSqlQuery u(db);
            u.prepare(QStringLiteral("UPDATE albums SET %1=? WHERE id=?").arg(c));
            u.addBindValue(p.second);
            u.addBindValue(p.first);
            if (!execLogged(u, "loc: cover"))
                return false;
        }
        // Counts values rather than albums: a row with both columns converted adds two.
        changed += int(pairs.size());
    }
    qInfo().noquote() << QStringLiteral("[loc] %1 sleeves no longer carry a drive's or the cache's address%2")
                             .arg(changed)
                             .arg(outside ? QStringLiteral(" (%1 outside every known place stay as they were)").arg(outside) : QString());
    // The last of the three markers that locStepsDone counts, written after both columns went
    // through without a failed update.
    return execOn(db, QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES('loc_covers','1')"), "loc: covers done");
}

} // namespace velmora::libint
