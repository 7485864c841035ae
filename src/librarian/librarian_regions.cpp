// Which regions have shelves of their own in this library, and the re-shelving of every record
// when they or the genre map change.
#include "librarian/librarian.h"

#include "library/library.h"

#include "library/scan/genregeography.h"
#include "librarian/organisecontrol.h"
#include "library/scan/genrenames.h"
#include "library/schema/dbutil.h"
#include "library/schema/sqltransaction.h"

#include <QtCore/QDebug>
#include <QtCore/QHash>
#include <QtCore/QMetaObject>
#include <QtSql/QSqlQuery>

#include <algorithm>

using namespace velmora;

namespace {

// One stored genre of one folder. genre is the shelf the row stands on, raw the text that shelf
// was worked out from, and mapv the map version it was worked out under. Keeping raw is what lets
// a row be shelved anew when the regions change.
struct AlbumGenreRow
{
    QString genre;
    QString source; // null stays null when written back
    QString raw;
    QString mapv;
    int share = 0;
    int top = 0;
};

// Folders handled per write transaction. It bounds how long the database is held and how much a
// stop can undo: batches already committed stay.
constexpr int refoldBatch = 2000;

// Builds the text that tells whether the shelving still fits. The keys are sorted because a QSet
// has no fixed order, and the same regions must give the same stamp on each run. Keys b and a with
// mapv 7 give "a,b|7|c2"; no keys give "|7|c2".
QString regionStamp(const QSet<QString> &open, const QString &mapv, QStringList *sortedKeys)
{
    QStringList keys(open.begin(), open.end());
    std::sort(keys.begin(), keys.end());
    if (sortedKeys)
        *sortedKeys = keys;
    return keys.join(QLatin1Char(',')) + QLatin1Char('|') + mapv + QStringLiteral("|c2");
}

} // namespace

// Works out the open regions, installs them in the map, then compares their stamp with the one in
// meta. An equal stamp needs just the stale rows refolded; a different one needs every folder
// refolded before the new stamp may be written.
void Librarian::regions(QSqlDatabase &db)
{
    GenreGeography *map = genreGeography();
    const QSet<QString> home = map->openRegions();

    RegionTally tally;
    tally.geography = map;
    {
        QSqlQuery q(db);
        // char(31) joins the raw texts of a folder, and the split below uses the same character,
        // so a comma inside a genre does not cut it in two.
        if (q.exec(QStringLiteral("SELECT dir, group_concat(raw, char(31)) FROM album_genre WHERE raw IS NOT NULL AND "
                                  "raw<>'' GROUP BY dir"))) {
            while (q.next()) {
                if (m_library.closing())
                    return; // nothing of it would be kept
                tally.addRecord(q.value(1).toString().split(QChar(0x1F), Qt::SkipEmptyParts));
            }
        }
    }
    const QSet<QString> open = home | tally.regionsWithAtLeast(-1);
    QStringList keys;
    const QString built = regionStamp(open, map->mapv, &keys);

    // A built stamp ends in "|c2", so this placeholder can't equal one: with no stored stamp, or a
    // failed read, the full pass runs.
    QString stored = QStringLiteral("?");
    {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT value FROM meta WHERE key='regions'")) && q.next())
            stored = q.value(0).toString();
    }

    // Installed before any re-shelving, so the lookups below already see the new regions.
    map->setOpenKeys(open);

    // The regions and the map version are unchanged, so just the rows carrying another mapv are
    // done. The result can be ignored: rows left over by a stop are still stale and get picked
    // next time.
    if (stored == built) {
        refoldGenres(db, true);
        return;
    }
    if (!refoldGenres(db, false)) {
        qInfo().noquote() << "[genres] the re-shelving did not finish — nothing stamped, it starts again at the next launch";
        return;
    }
    // The reset of genres_at and the new stamp commit together. Were the stamp saved alone, the
    // next run would find it equal and the reset would not be tried again.
    SqlTransaction tx(db, "regions stamp");
    if (!beginImmediate(tx))
        return;
    QSqlQuery q(db);
    if (!execLogged(q,
                    QStringLiteral("UPDATE enrich_album SET genres_at=NULL WHERE dir IN (SELECT dir FROM overrides WHERE "
                                   "track_index=-1 AND source='mb'  AND genre IS NOT NULL AND genre<>'')"),
                    "regions: homes owed again"))
        return;
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES('regions',?)"));
    q.addBindValue(built);
    if (!execLogged(q, "regions stamp") || !tx.commit())
        return;
    noteOrganise(keys.isEmpty() ? tr("No region of its own in this library, so coarse shelves everywhere")
                                : tr("Regions with their own shelves: %1").arg(keys.join(QStringLiteral(", "))));
    // Queued, so the signal goes out from the event loop of this object's thread and not from
    // inside this database work.
    QMetaObject::invokeMethod(this, [this] { Q_EMIT m_library.shelvesChanged(); }, Qt::QueuedConnection);
}

// Recomputes the shelf of each folder's rows from their raw text, batch by batch. True means the
// pass reached its end, even if nothing moved; false means a stop or a failed statement, with
// earlier batches already committed.
bool Librarian::refoldGenres(QSqlDatabase &db, bool onlyStale)
{
    const QString mapv = genreGeography()->mapv;
    QString cursor = QStringLiteral(""); // empty, not null: "dir > ?" must hold for every folder
    int reshelved = 0;
    int lookedAt = 0;
    const auto stopping = [this]() { return m_library.stopRequested() || m_library.closing(); };
    const auto finished = [&]() {
        if (reshelved > 0)
            qInfo().noquote() << QStringLiteral("[genres] %1 albums re-shelved under the open regions (%2 looked at)")
                                     .arg(reshelved)
                                     .arg(lookedAt);
        return true;
    };
    for (;;) {
        if (stopping())
            return false;
        QStringList batch;
        {
            QSqlQuery pick(db);
            // The two ways of moving on differ. Stale folders drop out of the query once their
            // rows carry the current mapv, so no cursor is needed; the full pass walks by dir, and
            // needs ORDER BY so that the last folder of a batch is the greatest.
            if (onlyStale) {
                // The pair of comparisons means "differs". NULL has its own test because comparing
                // it with anything is not true in SQL.
                pick.prepare(QStringLiteral("SELECT DISTINCT dir FROM album_genre WHERE mapv IS NULL OR mapv < ? OR mapv > ? LIMIT ?"));
                pick.addBindValue(mapv);
                pick.addBindValue(mapv);
            } else {
                pick.prepare(QStringLiteral("SELECT DISTINCT dir FROM album_genre WHERE dir > ? ORDER BY dir LIMIT ?"));
                pick.addBindValue(cursor);
            }
            pick.addBindValue(refoldBatch);
            if (!execLogged(pick, "refold: which folders"))
                return false;
            while (pick.next())
                batch << pick.value(0).toString();
        }
        if (batch.isEmpty())
            return finished();

        // Every row of the batch is read before the write transaction begins.
        QHash<QString, QList<AlbumGenreRow>> rowsOf;
        {
            QSqlQuery read(db);
            read.prepare(QStringLiteral("SELECT genre, share, top, source, raw, mapv FROM album_genre WHERE dir=?"));
            for (const QString &dir : batch) {
                // A batch is up to 2,000 folders: a quit does not wait for the rest of it.
                if (stopping())
                    return false;
                read.addBindValue(dir);
                if (!execLogged(read, "refold: read"))
                    return false;
                QList<AlbumGenreRow> &rows = rowsOf[dir];
                while (read.next()) {
                    AlbumGenreRow r;
                    r.genre = read.value(0).toString();
                    r.share = read.value(1).toInt();
                    r.top = read.value(2).toInt();
                    r.source = read.value(3).isNull() ? QString() : read.value(3).toString();
                    r.raw = read.value(4).toString();
                    r.mapv = read.value(5).toString();
                    rows << r;
                }
            }
        }

        SqlTransaction tx(db, "refoldGenres");
        if (!beginImmediate(tx))
            return false;
        QSqlQuery clear(db), shelve(db), stamp(db);
        clear.prepare(QStringLiteral("DELETE FROM album_genre WHERE dir=?"));
        shelve.prepare(QStringLiteral("INSERT INTO album_genre(dir,genre,share,top,source,raw,mapv) VALUES(?,?,?,?,?,?,?)"));
        // A row without raw takes its genre as raw, so that later passes start from the same text.
        // IS NOT also catches a NULL mapv, which <> would pass over.
        stamp.prepare(QStringLiteral("UPDATE album_genre SET mapv=?, raw=CASE WHEN raw IS NULL OR raw='' THEN genre ELSE raw END "
                                     "WHERE dir=? AND (mapv IS NOT ? OR raw IS NULL OR raw='')"));
        for (const QString &dir : batch) {
            if (stopping())
                return false; // the batch's writes are rolled back with the transaction
            QHash<QString, AlbumGenreRow> merged;
            QStringList order;
            bool changed = false;
            bool unstamped = false;
            for (const AlbumGenreRow &row : rowsOf.value(dir)) {
                const QString key = row.raw.isEmpty() ? row.genre : row.raw;
                const QString shelf = key.isEmpty() ? QString() : scan::canonicalGenre(key);
                // A null and an empty QString compare equal, so a row with neither raw nor genre
                // does not count as changed.
                if (shelf != row.genre)
                    changed = true;
                if (row.mapv != mapv || row.raw.isEmpty())
                    unstamped = true;
                // Two raw texts can land on one shelf and become one row. Shares 60 and 25 give
                // 60, the larger and not the sum; top is likewise the larger, the first row's raw
                // is kept, and a source of "tag" wins over another.
                auto it = merged.find(shelf);
                if (it == merged.end()) {
                    AlbumGenreRow m = row;
                    m.genre = shelf;
                    m.raw = key;
                    merged.insert(shelf, m);
                    order << shelf;
                } else {
                    it->share = std::max(it->share, row.share);
                    it->top = std::max(it->top, row.top);
                    if (row.source == QLatin1String("tag"))
                        it->source = row.source;
                }
            }
            // One moved row rewrites the whole folder, since rows may have merged. The new rows
            // carry the current mapv, so the separate stamping is needed just when nothing moved.
            if (changed) {
                clear.addBindValue(dir);
                if (!execLogged(clear, "refold: clear"))
                    return false;
                for (const QString &shelf : order) {
                    const AlbumGenreRow &m = merged.value(shelf);
                    shelve.addBindValue(dir);
                    // A null QString would be bound as SQL NULL; the empty shelf is stored as
                    // empty text instead.
                    shelve.addBindValue(shelf.isNull() ? QStringLiteral("") : shelf);
                    shelve.addBindValue(m.share);
                    shelve.addBindValue(m.top);
                    shelve.addBindValue(m.source.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(m.source));
                    shelve.addBindValue(m.raw.isNull() ? QStringLiteral("") : m.raw);
                    shelve.addBindValue(mapv);
                    if (!execLogged(shelve, "refold: shelve"))
                        return false;
                }
                ++reshelved;
            } else if (unstamped) {
                stamp.addBindValue(mapv);
                stamp.addBindValue(dir);
                stamp.addBindValue(mapv);
                if (!execLogged(stamp, "refold: stamp"))
                    return false;
            }
        }
        if (!tx.commit())
            return false;
        if (!onlyStale)
            cursor = batch.last();
        lookedAt += batch.size();
        // A short batch was the last: a quit that comes now does not throw the whole pass away.
        if (batch.size() < refoldBatch)
            return finished();
        // Comes after the commit, so the pause does not keep the batch's write transaction open.
        m_library.yieldWhileListening();
    }
}
