/*
 * Serves a list of albums to QML while holding only a few pages of it. A changed parameter
 * schedules a reset, which settles the row count, known beforehand or read in the pool, and resets
 * the model through applyTotal. From then on data() drives the loading: a row whose page is not
 * held makes ensurePage ask the pool for it, and pageArrived stores the answer and reports the
 * rows as changed. m_generation ties each background answer to the reset it was asked under, and
 * late answers are dropped. Pinned rows stand before the paged ones and shift them down.
 */
#include "models/albumpagemodel.h"

#include "library/listener/uiholdtimer.h"
#include "models/albumpages.h"
#include "models/modelframe.h"

#include <QtCore/QPointer>

#include <algorithm>

using namespace velmora;
using velmora::albumpages::pageSize;

namespace {
// The order must match the names in roleNames. data() takes Title to NotAllHere as the full range,
// so a new role goes before NotAllHere or moves that bound.
enum Role { Title = Qt::UserRole + 1, Artist, Genre, Cover, Badge, Base, Accent, Path, AlbumData, NotAllHere };
}

AlbumPageModel::AlbumPageModel(QObject *parent) : QAbstractListModel(parent) {}
AlbumPageModel::~AlbumPageModel() = default;

int AlbumPageModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_count;
}

QHash<int, QByteArray> AlbumPageModel::roleNames() const
{
    return models::numberedRoles(
        {"title", "artist", "genre", "cover", "badge", "base", "accent", "path", "albumData", "notAllHere"});
}

void AlbumPageModel::setGenre(const QString &v) { models::setParameter(m_genre, v, [this] { emit paramsChanged(); }, [this] { scheduleReset(); }); }
void AlbumPageModel::setArtistFilter(const QString &v) { models::setParameter(m_artistFilter, v, [this] { emit paramsChanged(); }, [this] { scheduleReset(); }); }
void AlbumPageModel::setSearchQuery(const QString &v) { models::setParameter(m_searchQuery, v, [this] { emit paramsChanged(); }, [this] { scheduleReset(); }); }
void AlbumPageModel::setInitialCount(int v) { models::setParameter(m_initialCount, v, [this] { emit paramsChanged(); }, [this] { scheduleReset(); }); }
// No query uses the tick's value; a change to it only serves to have the pages read anew.
void AlbumPageModel::setRefreshTick(int v) { models::setParameter(m_refreshTick, v, [this] { emit refreshTickChanged(); }, [this] { scheduleReset(); }); }
void AlbumPageModel::setRecent(bool v) { models::setParameter(m_recent, v, [this] { emit paramsChanged(); }, [this] { scheduleReset(); }); }
void AlbumPageModel::setSeveral(bool v) { models::setParameter(m_several, v, [this] { emit paramsChanged(); }, [this] { scheduleReset(); }); }
void AlbumPageModel::setOrder(const QString &v) { models::setParameter(m_order, v, [this] { emit paramsChanged(); }, [this] { scheduleReset(); }); }

void AlbumPageModel::setLibraryTotal(int v)
{
    // Read only when a page is asked for: no reset.
    models::setParameter(m_libraryTotal, v, [this] { emit paramsChanged(); }, [] {});
}

void AlbumPageModel::setPinned(const QStringList &v)
{
    models::setParameter(m_pinned, v.mid(0, 5), [this] { emit paramsChanged(); }, [this] { scheduleReset(); });
}

void AlbumPageModel::scheduleReset()
{
    models::scheduleOnce(this, m_resetQueued, [this] { reset(); });
}

void AlbumPageModel::reset()
{
    // Answers still on their way belong to the old parameters, and the new number makes their
    // callbacks return early. Those callbacks then no longer clear their pending marks, so the set
    // is emptied here; a mark left behind would block the new request for that page.
    ++m_generation;
    m_pendingPages.clear();
    if (!m_recent && !m_several && m_initialCount >= 0 && m_pinned.isEmpty()) {
        m_countPending = false;
        applyTotal(m_initialCount, {});
        return;
    }
    m_countPending = true;
    albumpages::View view{m_recent, m_several, m_genre, m_artistFilter, m_searchQuery, QString()};
    const QStringList pinned = m_pinned;
    // The given count describes a plain shelf, so the recent and several lists pass -1 and are
    // counted.
    const int hint = (m_recent || m_several) ? -1 : m_initialCount;
    using Answer = QPair<int, QList<QVariantMap>>;
    QPointer<AlbumPageModel> self(this);
    const int generation = m_generation;
    models::runInPool<Answer>(
        "count", [view, pinned, hint](QSqlDatabase db) { return albumpages::countWithPins(db, view, pinned, hint); },
        [self, generation](bool, Answer answer) {
            if (!self || self->m_generation != generation)
                return;
            self->m_countPending = false;
            self->applyTotal(answer.first, answer.second);
        });
}

void AlbumPageModel::applyTotal(int count, const QList<QVariantMap> &pinnedRows)
{
    UiHoldTimer hold("AlbumPageModel::applyTotal");
    beginResetModel();
    m_loadedRows.clear();
    m_loadedPages.clear();
    m_pinnedRows = pinnedRows;
    // The count leaves out the pins, which are rows of their own: 240 albums and 3 pins give 243
    // rows.
    m_count = count + int(pinnedRows.size());
    endResetModel();
    emit countChanged();
}

void AlbumPageModel::touchPage(int page) const
{
    auto it = std::find(m_loadedPages.begin(), m_loadedPages.end(), page);
    if (it != m_loadedPages.end())
        m_loadedPages.splice(m_loadedPages.begin(), m_loadedPages, it);
    else
        m_loadedPages.push_front(page);
}

void AlbumPageModel::ensurePage(int page) const
{
    if (std::find(m_loadedPages.cbegin(), m_loadedPages.cend(), page) != m_loadedPages.cend()) {
        touchPage(page);
        return;
    }
    // While a count is on its way the rows and pins may be about to change, so no page is asked
    // for. The model reset in applyTotal makes the view read its rows again.
    if (m_countPending || m_pendingPages.contains(page))
        return;
    m_pendingPages.insert(page);
    QStringList folders;
    for (const QVariantMap &row : m_pinnedRows)
        folders << row.value(QStringLiteral("path")).toString();
    const int n = m_count - int(folders.size());
    // n is the number of unpinned albums. The shelf scan is chosen once n squared passes 100 times
    // the library: with 10,000 albums, n = 1,000 gives 1,000,000 and stays false, 1,001 gives
    // 1,002,001 and turns true. Doubles keep the square from overflowing an int.
    const bool scanWins = m_libraryTotal > 0 && n > 0 && double(n) * double(n) > 100.0 * double(m_libraryTotal);
    albumpages::View view{m_recent, m_several, m_genre, m_artistFilter, m_searchQuery, m_order};
    QPointer<AlbumPageModel> self(const_cast<AlbumPageModel *>(this));
    const int generation = m_generation;
    models::runInPool<QList<QVariantMap>>(
        "page",
        [view, scanWins, page, n, folders](QSqlDatabase db) {
            return albumpages::readPage(db, view, scanWins, page, n, folders);
        },
        [self, generation, page](bool opened, QList<QVariantMap> rows) {
            if (!self || self->m_generation != generation)
                return;
            self->m_pendingPages.remove(page);
            // The pending mark is already gone, so the next read of one of these rows asks again.
            if (!opened)
                return;
            self->pageArrived(page, rows);
        });
}

void AlbumPageModel::pageArrived(int page, const QList<QVariantMap> &rows)
{
    UiHoldTimer hold("AlbumPageModel::pageArrived");
    for (int k = 0; k < rows.size(); ++k)
        m_loadedRows.insert(page * pageSize + k, rows.at(k));
    touchPage(page);
    // The least recently used page goes first, rows included. It is asked for again when data()
    // next reads one of its rows.
    while (m_loadedPages.size() > 4) {
        const int p = m_loadedPages.back();
        m_loadedPages.pop_back();
        for (int i = p * pageSize; i < p * pageSize + pageSize; ++i)
            m_loadedRows.remove(i);
    }
    if (!rows.isEmpty() && m_count > 0) {
        // With 3 pins, page 1 starts at row 103 and, when full, ends at row 202. The end is held
        // to m_count because the recent list's count is capped while its page query is not.
        const int first = page * pageSize + int(m_pinnedRows.size());
        const int last = std::min(m_count, first + int(rows.size())) - 1;
        if (first <= last)
            emit dataChanged(index(first), index(last), {});
    }
}

QVariant AlbumPageModel::data(const QModelIndex &idx, int role) const
{
    const int r = idx.row();
    if (r < 0 || r >= m_count)
        return QVariant();
    const int pinnedCount = int(m_pinnedRows.size());
    const QVariantMap *map = nullptr;
    if (r < pinnedCount) {
        map = &m_pinnedRows.at(r);
    } else {
        // With 3 pins, row 102 is position 99 on page 0, and row 103 is position 100 on page 1.
        const int i = r - pinnedCount;
        ensurePage(i / pageSize);
        auto it = m_loadedRows.constFind(i);
        if (it != m_loadedRows.cend())
            map = &it.value();
    }
    // Until its page arrives a row reads as empty texts and an empty album map; roles outside the
    // list stay invalid, as Qt's views expect of a size hint or a font.
    if (!map) {
        if (role < Title || role > NotAllHere)
            return QVariant();
        return role == AlbumData ? QVariant(QVariantMap()) : QVariant(QString());
    }
    switch (role) {
    case Title: return map->value(QStringLiteral("title"));
    case Artist: return map->value(QStringLiteral("artist"));
    case Genre: return map->value(QStringLiteral("genre"));
    case Cover: return map->value(QStringLiteral("cover"));
    case Badge: return map->value(QStringLiteral("badge"));
    case Base: return map->value(QStringLiteral("base"));
    case Accent: return map->value(QStringLiteral("accent"));
    case Path: return map->value(QStringLiteral("path"));
    case AlbumData: return *map;
    case NotAllHere: return map->value(QStringLiteral("notAllHere"), false);
    default: return QVariant();
    }
}

void AlbumPageModel::coverArrived(const QString &dir, const QString &cover)
{
    if (dir.isEmpty() || cover.isEmpty())
        return;
    // AlbumData hands out the whole map, so it changes along with Cover.
    const QList<int> roles{Cover, AlbumData};
    for (int r = 0; r < m_pinnedRows.size(); ++r) {
        if (m_pinnedRows.at(r).value(QStringLiteral("path")).toString() == dir) {
            m_pinnedRows[r].insert(QStringLiteral("cover"), cover);
            emit dataChanged(index(r), index(r), roles);
            return;
        }
    }
    // Keys count from the first unpinned album. Only held rows are searched, so a cover for any
    // other album changes nothing here.
    for (auto it = m_loadedRows.begin(); it != m_loadedRows.end(); ++it) {
        if (it.value().value(QStringLiteral("path")).toString() == dir) {
            it.value().insert(QStringLiteral("cover"), cover);
            const int r = it.key() + int(m_pinnedRows.size());
            emit dataChanged(index(r), index(r), roles);
            return;
        }
    }
}
