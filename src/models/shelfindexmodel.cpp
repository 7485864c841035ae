/*
 * Lists shelves with their album counts. Parameter, library and source changes queue one refresh,
 * which copies the rows of a source model when no filter is set and otherwise counts on the pool
 * through countShelves. Both ways end in applyRows, which limits, sorts and adds the leading rows
 * before it resets the model. The job state and the rows belong to the GUI thread; the job works
 * from copies. The helpers for arrivals, sleeves and first match query at once on the GUI thread's
 * own connection.
 */
#include "models/shelfindexmodel.h"

#include "library/queries/albumquery.h"
#include "library/pictures/coverurl.h"
#include "library/schema/dbutil.h"
#include "library/listener/uiholdtimer.h"
#include "models/albumpages.h"
#include "models/modelframe.h"

#include <QtCore/QDateTime>
#include <QtCore/QSet>
#include <QtSql/QSqlQuery>

#include <algorithm>

using namespace velmora;

namespace {
// The control character in front keeps this key apart from a shelf whose genre really reads
// "versions".
const QString versionsKey = QStringLiteral("\u0001versions");
}

ShelfIndexModel::ShelfIndexModel(QObject *parent) : QAbstractListModel(parent) {}
ShelfIndexModel::~ShelfIndexModel() = default;

int ShelfIndexModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QHash<int, QByteArray> ShelfIndexModel::roleNames() const
{
    return models::numberedRoles({"genre", "count"});
}

QVariant ShelfIndexModel::data(const QModelIndex &index, int role) const
{
    const int r = index.row();
    if (r < 0 || r >= m_rows.size())
        return QVariant();
    if (role == Qt::UserRole + 1)
        return m_rows.at(r).genre;
    if (role == Qt::UserRole + 2)
        return m_rows.at(r).count;
    return QVariant();
}

template <typename T> void ShelfIndexModel::setParam(T &member, const T &v)
{
    // Settings that merely shape the rows, such as the order or the limits, take the same way as
    // the filters, because m_rows holds shaped rows from which dropped shelves cannot be brought
    // back.
    models::setParameter(member, v, [this] { emit paramsChanged(); }, [this] { scheduleRefresh(); });
}

void ShelfIndexModel::setShelfFilter(const QString &v) { setParam(m_shelfFilter, v); }
void ShelfIndexModel::setArtistFilter(const QString &v) { setParam(m_artistFilter, v); }
void ShelfIndexModel::setSearchQuery(const QString &v) { setParam(m_searchQuery, v); }
void ShelfIndexModel::setMinCount(int v) { setParam(m_minCount, v); }
void ShelfIndexModel::setMaxCount(int v) { setParam(m_maxCount, v); }
void ShelfIndexModel::setByCount(bool v) { setParam(m_byCount, v); }
void ShelfIndexModel::setLeadRecent(bool v) { setParam(m_leadRecent, v); }
void ShelfIndexModel::setLeadSeveral(bool v) { setParam(m_leadSeveral, v); }

void ShelfIndexModel::setLib(Library *lib)
{
    if (m_lib == lib)
        return;
    m_lib = lib;
    if (lib)
        connect(lib, &Library::shelvesChanged, this, &ShelfIndexModel::scheduleRefresh);
    emit libraryChanged();
    scheduleRefresh();
}

void ShelfIndexModel::setSource(ShelfIndexModel *v)
{
    // A model that followed itself would refresh on its own countChanged, so it is refused as a
    // source.
    if (v == this || m_source == v)
        return;
    // This also removes the destroyed handler below; left in place, the end of the old source
    // would clear the pointer to the new one.
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = v;
    if (v) {
        connect(v, &ShelfIndexModel::countChanged, this, &ShelfIndexModel::scheduleRefresh);
        connect(v, &QObject::destroyed, this, [this] { m_source = nullptr; });
    }
    emit paramsChanged();
    scheduleRefresh();
}

void ShelfIndexModel::scheduleRefresh()
{
    models::scheduleOnce(this, m_refreshQueued, [this] { refresh(); });
}

// Runs on a pool thread, so everything it needs from the model comes in as an argument. The
// answer's ok is set last, which lets refresh tell a failed statement from a library without
// shelves.
ShelfIndexModel::Answer ShelfIndexModel::countShelves(const QSqlDatabase &db, const QString &shelf,
                                                      const QString &artist, const QString &search, int albumCount)
{
    using namespace albumquery;
    Answer answer;
    QSqlQuery q(db);
    if (shelf.isEmpty() && artist.isEmpty() && search.isEmpty()) {
        const QString table = searchIsWordless(QString()) ? QStringLiteral("album_wall") : QStringLiteral("album_shelf");
        if (!q.exec(QStringLiteral("SELECT genre, COUNT(*) c FROM %1 GROUP BY genre ORDER BY genre").arg(table)))
            return answer;
        if (wallHiddenReady() && albumCount >= 1) {
            const qint64 members =
                scalarOr(db, QStringLiteral("SELECT COUNT(*) FROM albums WHERE family IS NOT NULL AND face IS NULL"), 0);
            int faces = 0;
            qint64 versionsSum = 0;
            QSqlQuery f(db);
            if (f.exec(QStringLiteral("SELECT COUNT(*), coalesce(SUM(family_n),0) FROM albums WHERE face=1")) && f.next()) {
                faces = f.value(0).toInt();
                versionsSum = f.value(1).toLongLong();
            }
            // Records leave out family members that are not the face; versions then swap each face
            // for its family_n. With 100 albums, 6 such members and 4 faces whose family_n add up
            // to 10, there are 94 records and 94 - 4 + 10 = 100 versions. If the face query fails,
            // both numbers are equal.
            answer.records = int(albumCount - members);
            answer.versions = int(answer.records - faces + versionsSum);
        }
    } else {
        const SearchCondition condition = searchConditionSql(search);
        QString hidden;
        // Hidden rows are left out only for a search without words; once there are words, they
        // count too. With an artist filter a hidden row still counts unless the face-only
        // condition holds for it.
        if (searchIsWordless(search))
            hidden = artist.isEmpty() ? QStringLiteral(" AND s.hidden IS NULL")
                                      : QStringLiteral(" AND (s.hidden IS NULL OR NOT %1)").arg(faceOnlySql());
        if (!q.prepare(QStringLiteral("SELECT s.genre, COUNT(*) c FROM album_shelf s JOIN albums ON albums.dir=s.dir WHERE "
                                      "(:sf='' OR s.genre=:sf)%1%2 GROUP BY s.genre ORDER BY s.genre")
                           .arg(artistFilterSql(condition.sql), hidden)))
            return answer;
        q.bindValue(QStringLiteral(":sf"), boundText(shelf));
        bindArtistKeys(q, artist);
        bindSearch(q, search, condition);
        if (!q.exec())
            return answer;
    }
    while (q.next())
        answer.rows << Row{q.value(0).toString(), q.value(1).toInt()};
    answer.ok = true;
    return answer;
}

void ShelfIndexModel::refresh()
{
    const bool unfiltered = m_shelfFilter.isEmpty() && m_artistFilter.isEmpty() && m_searchQuery.isEmpty();
    if (m_source && unfiltered) {
        QList<Row> copy = m_source->m_rows;
        // The source may be sorted by count, so its rows return to genre order before applyRows
        // shapes them by this model's own settings.
        std::stable_sort(copy.begin(), copy.end(), [](const Row &a, const Row &b) { return a.genre < b.genre; });
        applyRows(copy);
        return;
    }
    // Without an open library the shelves go, but applyRows still adds the leading row that
    // m_leadRecent asks for.
    if (!models::guiConnection().isOpen()) {
        applyRows({});
        return;
    }
    // One job runs at a time. However many refreshes arrive meanwhile, they leave a single rerun,
    // which reads the filters as they stand then.
    if (m_jobRunning) {
        m_rerunWanted = true;
        return;
    }
    m_jobRunning = true;
    const QString shelf = m_shelfFilter, artist = m_artistFilter, search = m_searchQuery;
    // The library object is read here, before the job leaves the GUI thread. Without a library the
    // zero makes countShelves skip the record and version totals.
    const int albumCount = m_lib ? m_lib->albumCount() : 0;
    QPointer<ShelfIndexModel> self(this);
    models::runInPool<Answer>(
        "shelves",
        [shelf, artist, search, albumCount](QSqlDatabase db) { return countShelves(db, shelf, artist, search, albumCount); },
        [self, shelf, artist, search](bool opened, Answer answer) {
            if (!self)
                return;
            self->m_jobRunning = false;
            const bool ok = opened && answer.ok;
            // These totals come from the unfiltered count and describe the whole library, so they
            // are taken over even when the filters have changed since.
            if (ok && answer.records >= 0 && (answer.records != self->m_records || answer.versions != self->m_versions)) {
                self->m_records = answer.records;
                self->m_versions = answer.versions;
                emit self->recordsChanged();
            }
            const bool current =
                shelf == self->m_shelfFilter && artist == self->m_artistFilter && search == self->m_searchQuery;
            // A source may have been set while the job ran. Its rows then take precedence, and the
            // refresh queued by setSource copies them.
            const bool following = self->m_source && self->m_shelfFilter.isEmpty() && self->m_artistFilter.isEmpty() &&
                                   self->m_searchQuery.isEmpty();
            if (current && ok && !following)
                self->applyRows(answer.rows);
            // A failed answer for unchanged filters is not asked again by itself; the rows shown
            // stay until the next refresh.
            if (!current || self->m_rerunWanted) {
                self->m_rerunWanted = false;
                self->refresh();
            }
        });
}

void ShelfIndexModel::applyRows(QList<Row> rows)
{
    UiHoldTimer hold("ShelfIndexModel::applyRows");
    // Summed before any shelf is dropped: counts of 40, 3 and 12 with a minimum of 5 leave two
    // rows but a total of 55.
    int total = 0;
    for (const Row &row : rows)
        total += row.count;
    // The limits apply to the unfiltered list alone, so a search or artist still shows its small
    // shelves. Both bounds are inclusive, and zero or less switches a bound off.
    if (m_shelfFilter.isEmpty() && m_artistFilter.isEmpty() && m_searchQuery.isEmpty()) {
        if (m_minCount > 0)
            rows.erase(std::remove_if(rows.begin(), rows.end(), [this](const Row &r) { return r.count < m_minCount; }),
                       rows.end());
        if (m_maxCount > 0)
            rows.erase(std::remove_if(rows.begin(), rows.end(), [this](const Row &r) { return r.count > m_maxCount; }),
                       rows.end());
    }
    if (m_byCount) {
        std::stable_sort(rows.begin(), rows.end(), &ShelfIndexModel::byCountBefore);
    }
    // The leading rows come after the sum, the limits and the sort, so their zero count affects
    // none of these. The recent row, marked by an empty genre, is put in last and therefore stands
    // above the versions row.
    if (m_leadSeveral && severalCount() > 0)
        rows.prepend(Row{versionsKey, 0});
    if (m_leadRecent)
        rows.prepend(Row{QString(), 0});
    // Skipping the reset spares views their scroll position and keeps models that follow this one
    // from refreshing. The total is compared as well, because a shelf dropped by the limits can
    // change while the visible rows stay equal.
    if (rows == m_rows && total == m_totalCount)
        return;
    beginResetModel();
    m_rows = rows;
    m_totalCount = total;
    endResetModel();
    emit countChanged();
}

// Puts "Unspecified" last whatever its count: Unspecified 90, Jazz 12 and Rock 40 come out as
// Rock, Jazz, Unspecified. Equal counts compare as neither before the other, so the stable sort
// keeps their genre order.
bool ShelfIndexModel::byCountBefore(const Row &a, const Row &b)
{
    const bool au = a.genre == QLatin1String("Unspecified"), bu = b.genre == QLatin1String("Unspecified");
    if (au != bu)
        return bu;
    return a.count > b.count;
}

int ShelfIndexModel::versionFaceCount(const QSqlDatabase &db)
{
    if (!db.isOpen())
        return 0;
    QSqlQuery q(db);
    // The index may be missing on a database that an older version left.
    const QString sql = QStringLiteral("SELECT count(*) FROM albums%1 WHERE face=1 AND family_n>1");
    // SQLite refuses a statement whose INDEXED BY names a missing index; the second try drops the
    // clause and counts the same rows.
    if (!q.exec(sql.arg(QStringLiteral(" INDEXED BY i_al_face"))) && !q.exec(sql.arg(QString())))
        return 0;
    return q.next() ? q.value(0).toInt() : 0;
}

int ShelfIndexModel::severalCount()
{
    return versionFaceCount(models::guiConnection());
}

int ShelfIndexModel::recentArrivalCount(const QSqlDatabase &db, int librarySize, double sinceMs)
{
    if (!db.isOpen())
        return 0;
    // The floor lies 30 days back, 30 times 86400000 ms, and the later of the two times wins, so
    // an earlier sinceMs does not widen the span.
    const double floor = double(QDateTime::currentMSecsSinceEpoch()) - 2592000000.0;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT first_seen, COUNT(*) FROM albums WHERE first_seen >= :since GROUP BY first_seen "
                             "ORDER BY first_seen"));
    q.bindValue(QStringLiteral(":since"), qint64(std::max(floor, sinceMs)));
    if (!q.exec())
        return 0;
    // Bulk imports (bursts of many albums within two minutes of each other) are not arrivals.
    const int threshold = librarySize > 1019 ? librarySize / 20 : 50;
    // The threshold is 50 up to 1019 albums and a twentieth above that, which starts at 51 for
    // 1020. In a library of 2000 a burst of 100 or more is dropped, so bursts of 120 and 8 give 8.
    int result = 0, burst = 0;
    qint64 previous = 0;
    bool any = false;
    while (q.next()) {
        const qint64 at = q.value(0).toLongLong();
        // The gap is measured from the previous time, not from the start of the burst, so a long
        // import with albums a minute apart remains one burst.
        if (any && at - previous > 120000) {
            if (burst < threshold)
                result += burst;
            burst = 0;
        }
        burst += q.value(1).toInt();
        previous = at;
        any = true;
    }
    // No later gap closes the last burst, so it is judged here.
    if (any && burst < threshold)
        result += burst;
    return result;
}

int ShelfIndexModel::arrivalsSince(double sinceMs)
{
    // The size serves only to set the bulk threshold. Without a library count, the sum over the
    // shelves last applied stands in.
    const int base = m_lib && m_lib->albumCount() >= 1 ? m_lib->albumCount() : m_totalCount;
    return recentArrivalCount(models::guiConnection(), base, sinceMs);
}

int ShelfIndexModel::recentCount(int days)
{
    if (days < 1)
        return 0;
    // Seven days reach back 604800000 ms; more than 30 days give the 30-day count, because of the
    // floor in recentArrivalCount.
    return arrivalsSince(double(QDateTime::currentMSecsSinceEpoch()) - double(days) * 86400000.0);
}

QVariantMap ShelfIndexModel::firstMatch()
{
    return albumpages::firstMatch(models::guiConnection(), m_shelfFilter, m_artistFilter, m_searchQuery);
}

int ShelfIndexModel::indexOfGenre(const QString &genre) const
{
    // Searches the rows as shaped, so a shelf dropped by the limits gives -1, and an empty genre
    // finds the recent row when that is shown.
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).genre == genre)
            return i;
    }
    return -1;
}

// Up to eight sleeves from the statement's rows, one per title.
static QStringList collage(QSqlQuery &q, bool skipEmpty)
{
    QStringList out;
    QSet<QString> seen;
    // The size is tested before the next row is fetched, so reading stops at eight sleeves. The
    // callers select up to 24 rows to leave room for repeated titles, and they lower-case the
    // title so that "Live" and "LIVE" take one place.
    while (out.size() < 8 && q.next()) {
        const QString cover = q.value(0).toString();
        if (skipEmpty && cover.isEmpty())
            continue;
        const QString title = q.value(1).toString();
        if (seen.contains(title))
            continue;
        seen.insert(title);
        out << coverRefToUrl(cover);
    }
    return out;
}

QStringList ShelfIndexModel::covers(const QString &genre)
{
    QSqlDatabase db = models::guiConnection();
    // An empty genre marks the leading recent row rather than a shelf; recentCovers supplies
    // sleeves of that kind.
    if (!db.isOpen() || genre.isEmpty())
        return {};
    QSqlQuery q(db);
    // There is no ORDER BY, so which 24 albums are looked at is up to SQLite.
    q.prepare(QStringLiteral("SELECT a.cover, lower(a.title) FROM %1 s JOIN albums a ON a.dir=s.dir WHERE s.genre=? AND "
                             "a.cover IS NOT NULL AND a.cover<>'' LIMIT 24")
                  .arg(wallHiddenReady() ? QStringLiteral("album_wall") : QStringLiteral("album_shelf")));
    q.addBindValue(genre);
    if (!q.exec())
        return {};
    return collage(q, false);
}

QStringList ShelfIndexModel::recentCovers()
{
    QSqlDatabase db = models::guiConnection();
    if (!db.isOpen())
        return {};
    QSqlQuery q(db);
    // Albums first seen at the same moment, as after an import, are ordered by mtime and then dir,
    // which keeps the choice of sleeves repeatable.
    if (!q.exec(QStringLiteral("SELECT cover, lower(title) FROM albums WHERE cover IS NOT NULL AND cover<>'' ORDER BY "
                               "first_seen DESC, mtime DESC, dir DESC LIMIT 24")))
        return {};
    return collage(q, false);
}

QStringList ShelfIndexModel::severalCovers()
{
    QSqlDatabase db = models::guiConnection();
    if (!db.isOpen())
        return {};
    QSqlQuery q(db);
    const QString sql = QStringLiteral("SELECT cover, lower(title) FROM albums%1 WHERE face=1 AND family_n>1 AND cover IS "
                                       "NOT NULL AND cover<>'' ORDER BY first_seen DESC, mtime DESC, dir DESC LIMIT 24");
    // A missing index already shows when the statement is prepared, so the fallback without
    // INDEXED BY is chosen here, before anything runs.
    if (!q.prepare(sql.arg(QStringLiteral(" INDEXED BY i_al_several_new"))) && !q.prepare(sql.arg(QString())))
        return {};
    if (!q.exec())
        return {};
    return collage(q, true);
}
