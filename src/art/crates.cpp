/*
 * Chooses the album sleeves for the crates: the newest albums, albums with several versions, one
 * crate per genre, and a separate one for various-artists names. Crates answers from the last
 * result it holds and, when that is out of date, starts a pool job that reads the library on a
 * read-only connection and posts the new result back. A result belongs to a day and a shelves
 * generation, and a change in either makes the crate table stale. The day also sets where each
 * shuffled order begins, so the choice stays put until the date or the library changes.
 */
#include "art/crates.h"

#include "common/crashrecord.h"
#include "library/names/variousartists.h"
#include "library/details/detailspool.h"
#include "library/schema/dbutil.h"
#include "library/library.h"
#include "library/queries/albumquery.h"
#include "library/queries/albumrows.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QPointer>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace velmora {

namespace {

std::atomic<DayClock> dayClock{nullptr};
std::atomic<int> generationCounter{0};
std::atomic<int> crateConnections{0};
std::atomic<int> artistCrateConnections{0};

// The last complete build, shared by the whole process. It counts only while both day and
// generation match; the -1 of the generation matches none, because the counter starts at 0 and
// rises.
struct FrontsCache
{
    std::mutex mutex;
    qint64 day = -1;
    int generation = -1;
    libint::CrateTable table;
};
FrontsCache &frontsCache()
{
    static FrontsCache cache;
    return cache;
}

// What one build has accepted so far, across its crates.
struct CrateSeen
{
    QSet<QString> folders;
    QSet<QString> families;
    QSet<QString> keys; // lower-case title U+001F lower-case artist
};
// One crate while it is being filled. first is the first row offered, even if it was refused, and
// titles covers this crate alone.
struct CratePick
{
    QVariantList list;
    QVariantMap first;
    QSet<QString> titles;
};

// Refuses an album whose folder, family or title with artist is already in a crate of this build,
// or whose title is already in this crate. The same title by another artist may still appear in
// another crate.
void offerCrateRow(CrateSeen &seen, const QSqlQuery &row, CratePick &pick)
{
    const QVariantMap album = albumrows::albumRowToMap(row, true);
    if (pick.first.isEmpty())
        pick.first = album;
    const QString folder = album.value(QStringLiteral("path")).toString();
    // Column 10 is the family that the queries append behind the album columns. If the album
    // column list grows, this index and the 11 and 12 of the genre query must move with it.
    const QString family = row.value(10).toString();
    const QString title = album.value(QStringLiteral("title")).toString().toLower();
    // The separator keeps title "ab" with artist "c" apart from title "a" with artist "bc".
    const QString key = title + QChar(0x1F) + album.value(QStringLiteral("artist")).toString().toLower();
    if (seen.folders.contains(folder) || (!family.isEmpty() && seen.families.contains(family)) || seen.keys.contains(key)
        || pick.titles.contains(title))
        return;
    seen.folders.insert(folder);
    if (!family.isEmpty())
        seen.families.insert(family);
    seen.keys.insert(key);
    pick.titles.insert(title);
    pick.list.append(album);
}

// If each row was refused as a repeat, the first one is shown all the same, so a crate is empty
// only when its query offered no row.
void closeCrate(libint::CrateTable &table, const QString &key, CratePick &pick)
{
    if (pick.list.isEmpty() && !pick.first.isEmpty())
        pick.list.append(pick.first);
    table.insert(key, pick.list);
}

void warnLabelled(const char *label, const QSqlQuery &q)
{
    qWarning().noquote() << QLatin1String(label) << q.lastError().text();
}

// SplitMix64's output step over the day: where in each genre's fixed shuffled order the day's
// crate begins.
qint64 daySeed(qint64 day)
{
    quint64 z = quint64(day) + 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z = z ^ (z >> 31);
    // Clearing the top bit keeps the result from 0 to the largest signed 64-bit number, the range
    // SQLite's integers can compare with shuffle.
    return qint64(z & 0x7FFFFFFFFFFFFFFFULL);
}

} // namespace

qint64 todayNumber()
{
    if (DayClock clock = dayClock.load())
        return clock();
    // The local date decides, so the number goes up by one at local midnight.
    return QDate::currentDate().toJulianDay();
}

void setDayClock(DayClock clock)
{
    dayClock = clock;
}

int shelvesGeneration()
{
    return generationCounter.load();
}

void raiseShelvesGeneration()
{
    ++generationCounter;
}

// Without withNah the table name is not used and the columns are unqualified, so that form suits
// queries on a single table.
QString albumColumns(const QString &extra, bool withNah, const QString &table)
{
    if (withNah)
        return albumrows::albumColumnsSql(extra, table);
    return QStringLiteral("dir,title,artist,genre,cover,badge,base,accent,track_count") + extra;
}

// Picks up to n albums with covers for a various-artists name, in an order that the day fixes.
// Other names, an empty name, n of 0 or less and a closed database give an empty list.
QVariantList crateCoversQuery(QSqlDatabase &db, const QString &name, int n, qint64 day)
{
    if (n <= 0 || name.isEmpty() || !isVariousArtists(name) || !db.isOpen())
        return {};
    // The product is taken unsigned, where overflow wraps by definition, and cut to 31 bits. For
    // id 5 and seed 3 the query then works out (5|3) - (5&3) = 7 - 1 = 6, which is 5 xor 3.
    const qint64 seed = qint64(quint64(day) * 506952113ULL) & 0x7FFFFFFF;
    // (id | seed) - (id & seed) is id xor seed: an odd multiplier gives every album its own place.
    const QString sql = QStringLiteral("SELECT ") + albumColumns(QStringLiteral(",albums.family"), true, QStringLiteral("albums")) +
                        QStringLiteral(" FROM albums WHERE ") + albumquery::artistMatchSql(QStringLiteral("albums")) +
                        QStringLiteral(" AND cover IS NOT NULL AND cover<>'' ORDER BY ((((albums.id | :seed) - (albums.id & "
                                       ":seed)) * 2654435761) % 4294967296) LIMIT :n");
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(sql);
    albumquery::bindArtistKeys(q, name);
    q.bindValue(QStringLiteral(":seed"), seed);
    // Four times as many rows are read as are needed, because repeated families and titles are
    // dropped below: for 5 sleeves up to 20 rows. The answer can still be shorter than n.
    q.bindValue(QStringLiteral(":n"), n * 4);
    if (!q.exec()) {
        warnLabelled("dailyCrate:", q);
        return {};
    }
    QVariantList albums;
    QSet<QString> families, titles;
    while (albums.size() < n && q.next()) {
        const QString family = q.value(10).toString();
        // An empty family says nothing about kinship, so such albums are compared by title alone.
        if (!family.isEmpty() && families.contains(family))
            continue;
        const QVariantMap album = albumrows::albumRowToMap(q, true);
        const QString title = album.value(QStringLiteral("title")).toString().toLower();
        if (titles.contains(title))
            continue;
        if (!family.isEmpty())
            families.insert(family);
        titles.insert(title);
        albums.append(album);
    }
    return albums;
}

namespace libint {

// The leading control character keeps this key apart from a genre that is simply called versions;
// the empty key belongs to the newest albums.
QString versionsCrateKey()
{
    return QChar(0x01) + QStringLiteral("versions");
}

// Fills the crates in a fixed order, newest, versions, then genres, and an earlier crate has first
// claim on an album. ok turns true only at the very end; a failed query returns an empty table, so
// a half-built one never reaches the cache.
CrateTable buildCrateFronts(QSqlDatabase &db, int per, qint64 day, bool *ok)
{
    if (ok)
        *ok = false;
    if (per <= 0 || !db.isOpen())
        return {};
    const QString columns = albumColumns(QStringLiteral(",albums.family"), true, QStringLiteral("albums"));
    // Without the wall data the albums are not narrowed by family and the versions crate is left
    // out; the seen sets still keep repeats of a family apart.
    const bool ready = wallHiddenReady();
    const QString source = ready ? QStringLiteral("album_wall") : QStringLiteral("album_shelf");
    const QString recent = QStringLiteral("first_seen DESC, mtime DESC, dir DESC");
    // Eight candidates per place leave a reserve for refused rows: with 4 places, 32 rows.
    const QString limit = QString::number(per * 8);
    CrateSeen seen;
    CrateTable table;

    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        const QString family = ready ? QStringLiteral("(family IS NULL OR face IS NOT NULL OR ") + albumquery::familyFirstSql() +
                                           QLatin1Char(')')
                                     : QStringLiteral("1=1");
        if (!q.prepare(QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM albums WHERE ") + family +
                       QStringLiteral(" AND cover IS NOT NULL AND cover<>'' ORDER BY ") + recent + QStringLiteral(" LIMIT ") +
                       limit)
            || !q.exec()) {
            warnLabelled("crateFronts/new:", q);
            return {};
        }
        CratePick pick;
        while (pick.list.size() < per && q.next())
            offerCrateRow(seen, q, pick);
        closeCrate(table, QString(), pick);
    }

    if (ready) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        const auto sql = [&](const QString &hint) {
            return QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM albums") + hint +
                   QStringLiteral(" WHERE face=1 AND family_n>1 AND cover IS NOT NULL AND cover<>'' ORDER BY ") + recent +
                   QStringLiteral(" LIMIT ") + limit;
        };
        // SQLite refuses to prepare a statement whose INDEXED BY names an index that does not
        // exist, so the same query is then prepared without the hint.
        if ((!q.prepare(sql(QStringLiteral(" INDEXED BY i_al_several_new"))) && !q.prepare(sql(QString()))) || !q.exec()) {
            warnLabelled("crateFronts/versions:", q);
            return {};
        }
        CratePick pick;
        while (pick.list.size() < per && q.next())
            offerCrateRow(seen, q, pick);
        closeCrate(table, versionsCrateKey(), pick);
    }

    QStringList genres;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // The comparison gives 0 or 1, which puts Unspecified behind the other genres whatever its
        // size. Bigger genres come first and so choose first; the name settles ties.
        if (!q.prepare(QStringLiteral("SELECT genre, COUNT(*) c FROM ") + source +
                       QStringLiteral(" WHERE genre<>'' GROUP BY genre ORDER BY (genre=?) ASC, c DESC, genre"))) {
            warnLabelled("crateFronts/genres:", q);
            return {};
        }
        q.addBindValue(QStringLiteral("Unspecified"));
        if (!q.exec())
            return {};
        while (q.next())
            genres << q.value(0).toString();
    }

    // A genre reads at most 8 pages of 64 rows, 512 in all, over both windows together. This
    // bounds the work when nearly all its albums are already taken.
    constexpr int kPage = 64;
    constexpr int kStatements = 8;
    constexpr qint64 kTop = std::numeric_limits<qint64>::max();
    const qint64 seed = daySeed(day);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // The inner query picks one page by shuffle value, and the join then fetches the full columns
    // for those rows alone. The outer ORDER BY is needed because a join does not promise to keep
    // the inner order.
    if (!q.prepare(QStringLiteral("SELECT ") + columns + QStringLiteral(",c.sh,albums.cover FROM albums JOIN (SELECT dir d, "
                                                                      "shuffle sh FROM ") +
                   source + QStringLiteral(" WHERE genre=:g AND shuffle >= :from AND shuffle < :to ORDER BY shuffle LIMIT ") +
                   QString::number(kPage) + QStringLiteral(") c ON albums.dir=c.d ORDER BY c.sh"))) {
        warnLabelled("crateFronts/genre:", q);
        return {};
    }
    // The two half-open windows go once round the order: with seed 700, from 700 upwards and then
    // from 0 to 699.
    const qint64 windows[2][2] = {{seed, kTop}, {0, seed}};
    for (const QString &genre : std::as_const(genres)) {
        CratePick pick;
        int statements = 0;
        for (const auto &window : windows) {
            qint64 from = window[0];
            while (statements < kStatements && pick.list.size() < per) {
                q.bindValue(QStringLiteral(":g"), genre);
                q.bindValue(QStringLiteral(":from"), from);
                q.bindValue(QStringLiteral(":to"), window[1]);
                if (!q.exec())
                    return {};
                ++statements;
                int rows = 0;
                qint64 last = from;
                // The page is read to its end even when the crate is full, since rows and last
                // must describe the whole page. Rows without a cover are not offered but still
                // move last forward.
                while (q.next()) {
                    ++rows;
                    last = q.value(11).toLongLong();
                    if (pick.list.size() < per && !q.value(12).toString().isEmpty())
                        offerCrateRow(seen, q, pick);
                }
                q.finish();
                // Fewer than 64 rows mean that the window is used up. The test against kTop keeps
                // last + 1 from overflowing.
                if (rows != kPage || last == kTop || pick.list.size() >= per || statements >= kStatements)
                    break;
                // A page that ended at shuffle 900 is followed by one from 901, so no row is read
                // twice.
                from = last + 1;
            }
        }
        closeCrate(table, genre, pick);
    }

    if (ok)
        *ok = true;
    return table;
}

CrateTable crateFronts(QSqlDatabase &db, int *generation)
{
    const qint64 today = todayNumber();
    // Read before the build: if the shelves change meanwhile, the result carries the older number
    // and counts as stale at the next look.
    const int gen = shelvesGeneration();
    FrontsCache &cache = frontsCache();
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        if (cache.day == today && cache.generation == gen) {
            if (generation)
                *generation = gen;
            return cache.table;
        }
    }
    bool ok = false;
    // Built outside the lock, so other callers can still take the cached table during the queries.
    CrateTable table = buildCrateFronts(db, 4, today, &ok);
    if (!ok) {
        // -1 tells the caller that the empty table is a failure and not an empty library.
        if (generation)
            *generation = -1;
        return {};
    }
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        // Two builds may run at once: the newer generation of the same day stays.
        if (!(cache.day == today && cache.generation > gen)) {
            cache.table = table;
            cache.day = today;
            cache.generation = gen;
        }
    }
    if (generation)
        *generation = gen;
    return table;
}

void forgetCrateFronts()
{
    FrontsCache &cache = frontsCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.day = -1;
    cache.generation = -1;
    cache.table.clear();
}

} // namespace libint

namespace art {

namespace {

// A read-only connection of a pool thread, removed again when the job ends.
template <typename Work>
void withReadOnlyLibrary(const QString &name, const QString &path, Work work)
{
    {
        // work runs also when the database did not open and must look at its second argument. The
        // block destroys this handle before removeDatabase, so work must not keep a copy of it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        const bool opened = db.open();
        work(db, opened);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace

Crates::Crates(Library *library) : m_library(library)
{
    // Raising the number builds nothing by itself; the next crateFront call sees the difference
    // and starts the job.
    connect(library, &Library::shelvesChanged, this, [] { raiseShelvesGeneration(); });
}

// Answers at once from the table in hand, which may be empty or out of date, and never waits for
// the database. A new table is announced by cratesChanged, after which the caller can ask again.
QVariantList Crates::crateFront(const QString &key)
{
    const qint64 today = todayNumber();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const bool stale = m_cratesDay != today || m_cratesGeneration != shelvesGeneration();
    if (stale && !m_cratesBuilding) {
        // The spacing counts from the last start, not from its end, so a build that fails at once
        // is not repeated with each call.
        if (now - m_cratesLastStartMs > kRetryMs - 1) {
            m_cratesBuilding = true;
            m_cratesLastStartMs = now;
            QPointer<Crates> self(this);
            const QString path = libraryDbPath();
            detailsPool()->start([self, path, today] {
                velmora::platform::ensureAltSignalStack();
                libint::CrateTable table;
                int generation = -1;
                withReadOnlyLibrary(QStringLiteral("velmora_crates_%1").arg(crateConnections++), path,
                                    [&](QSqlDatabase &db, bool opened) {
                                        if (opened)
                                            table = libint::crateFronts(db, &generation);
                                    });
                // The application object receives the call, as it does not depend on this object's
                // life; self is tested there, just before it is used.
                QMetaObject::invokeMethod(QCoreApplication::instance(), [self, table, generation, today] {
                    if (self)
                        self->cratesBuilt(table, generation, today);
                }, Qt::QueuedConnection);
            });
        } else if (!m_cratesRetryArmed) {
            m_cratesRetryArmed = true;
            // Waits for what is left of the spacing. One armed timer serves the calls made
            // meanwhile, and its own call uses the empty key merely to start the build.
            QTimer::singleShot(int(m_cratesLastStartMs + kRetryMs - now), Qt::PreciseTimer, this, [this] {
                m_cratesRetryArmed = false;
                crateFront(QString());
            });
        }
    }
    QVariantList out;
    for (const QVariant &value : m_crates.value(key)) {
        const QVariantMap album = value.toMap();
        out.append(QVariantMap{{QStringLiteral("path"), album.value(QStringLiteral("path"))},
                               {QStringLiteral("cover"), album.value(QStringLiteral("cover"))}});
    }
    return out;
}

void Crates::cratesBuilt(const libint::CrateTable &table, int generation, qint64 day)
{
    m_cratesBuilding = false;
    // After a failed build the old table stays on show and remains stale, so a later call tries
    // again.
    if (generation < 0)
        return;
    // Compared before the table is replaced. The same content still takes the new day and
    // generation, which ends the staleness, but the tick and the signal are spared.
    const bool equal = table == m_crates;
    m_crates = table;
    m_cratesGeneration = generation;
    m_cratesDay = day;
    if (!equal) {
        ++m_cratesTick;
        Q_EMIT cratesChanged();
    }
}

// Gives the day's covers for a various-artists name, or an empty list while they are being
// fetched; facesReady follows if some were found.
QStringList Crates::artistCrate(const QString &name)
{
    if (name.isEmpty() || !isVariousArtists(name))
        return {};
    const qint64 today = todayNumber();
    if (today != m_artistCrateDay) {
        m_artistCrateDay = today;
        m_artistCrateCovers.clear();
        m_artistCratePaths.clear();
    }
    const auto known = m_artistCrateCovers.constFind(name);
    // An empty answer is kept as well, so a name without sleeves is not queried again on the same
    // day.
    if (known != m_artistCrateCovers.cend())
        return *known;
    // A name turned away because too many are pending is not noted anywhere; it gets its turn when
    // it is asked for again.
    if (!m_artistCratePending.contains(name) && m_artistCratePending.size() < kPendingLimit) {
        m_artistCratePending.insert(name);
        QPointer<Crates> self(this);
        const QString path = libraryDbPath();
        detailsPool()->start([self, path, name, today] {
            velmora::platform::ensureAltSignalStack();
            QStringList covers, paths;
            withReadOnlyLibrary(QStringLiteral("velmora_crate_%1").arg(artistCrateConnections++), path,
                                [&](QSqlDatabase &db, bool opened) {
                                    if (!opened)
                                        return;
                                    // Covers and paths are filled side by side, so the same index
                                    // means the same album in both.
                                    for (const QVariant &value : crateCoversQuery(db, name, 5, today)) {
                                        const QVariantMap album = value.toMap();
                                        covers << album.value(QStringLiteral("cover")).toString();
                                        paths << album.value(QStringLiteral("path")).toString();
                                    }
                                });
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self, name, today, covers, paths] {
                if (self)
                    self->artistCrateAnswered(name, today, covers, paths);
            }, Qt::QueuedConnection);
        });
    }
    return {};
}

void Crates::artistCrateAnswered(const QString &name, qint64 day, const QStringList &covers, const QStringList &paths)
{
    // Taken off the pending list before the day is checked; otherwise an answer that arrives after
    // midnight would block the name for the new day.
    m_artistCratePending.remove(name);
    if (day != m_artistCrateDay)
        return;
    m_artistCrateCovers.insert(name, covers);
    m_artistCratePaths.insert(name, paths);
    if (!covers.isEmpty())
        Q_EMIT facesReady(QStringLiteral(":artists"));
}

// Gives the paths from the middle of the crate outwards. Five albums have middle 2.0 and come as
// 2, 1, 3, 0, 4; four have 1.5 and come as 1, 2, 0, 3. The stable sort puts the left one of two
// equally distant places first.
QStringList Crates::artistCrateFront(const QString &name)
{
    // Paths of an earlier day are not handed out; they are replaced once artistCrate has been
    // asked on the new day.
    if (m_artistCrateDay != todayNumber())
        return {};
    const QStringList paths = m_artistCratePaths.value(name);
    const int k = std::min(int(paths.size()), 5);
    QList<int> order;
    for (int i = 0; i < k; ++i)
        order << i;
    const double middle = (k - 1) / 2.0;
    std::stable_sort(order.begin(), order.end(),
                     [middle](int a, int b) { return std::abs(a - middle) < std::abs(b - middle); });
    QStringList out;
    for (int i : std::as_const(order))
        out << paths.at(i);
    return out;
}

} // namespace art
} // namespace velmora
