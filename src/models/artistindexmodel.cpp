/*
 * Fills a list model with artists read away from the GUI thread. A property setter or a library
 * signal schedules refresh(), which copies the parameters and runs readArtists() in the pool;
 * apply() then swaps the answer in. One job runs at a time, and changes made meanwhile are
 * gathered into a single rerun. The recent filter is not part of the statement: apply() uses the
 * library and the recent settings of that moment.
 */
#include "models/artistindexmodel.h"

#include "library/queries/albumquery.h"
#include "library/listener/uiholdtimer.h"
#include "models/modelframe.h"

#include <QtSql/QSqlQuery>
#include <QtSql/QSqlRecord>

using namespace velmora;

ArtistIndexModel::ArtistIndexModel(QObject *parent) : QAbstractListModel(parent) {}
ArtistIndexModel::~ArtistIndexModel() = default;

int ArtistIndexModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QHash<int, QByteArray> ArtistIndexModel::roleNames() const
{
    return models::numberedRoles({"name", "albCount", "composerWord"});
}

// The case numbers must agree with the roles that roleNames() hands out, so a name added or moved
// there has to be followed here. An invalid index has row -1 and gets an empty QVariant.
QVariant ArtistIndexModel::data(const QModelIndex &index, int role) const
{
    const int r = index.row();
    if (r < 0 || r >= m_rows.size())
        return QVariant();
    switch (role - Qt::UserRole) {
    case 1: return m_rows.at(r).name;
    case 2: return m_rows.at(r).albCount;
    case 3: return m_rows.at(r).composerWord;
    default: return QVariant();
    }
}

bool ArtistIndexModel::contains(const QString &name) const
{
    for (const Row &row : m_rows) {
        if (row.name == name)
            return true;
    }
    return false;
}

template <typename T> void ArtistIndexModel::setParam(T &member, const T &v)
{
    models::setParameter(member, v, [this] { emit paramsChanged(); }, [this] { scheduleRefresh(); });
}

void ArtistIndexModel::setSearchQuery(const QString &v) { setParam(m_searchQuery, v); }
void ArtistIndexModel::setRecentMode(int v) { setParam(m_recentMode, v); }
void ArtistIndexModel::setRecentDays(int v) { setParam(m_recentDays, v); }
void ArtistIndexModel::setSort(const QString &v) { setParam(m_sort, v); }
void ArtistIndexModel::setComposerPlace(int v) { setParam(m_composerPlace, v); }

void ArtistIndexModel::setLib(Library *lib)
{
    if (m_lib == lib)
        return;
    m_lib = lib;
    if (lib) {
        connect(lib, &Library::shelvesChanged, this, &ArtistIndexModel::scheduleRefresh);
        // Recency changes only which rows pass the filter of mode 1, so the other modes need no
        // new read.
        connect(lib, &Library::recencyChanged, this, [this] {
            if (m_recentMode == 1)
                scheduleRefresh();
        });
    }
    emit libraryChanged();
    scheduleRefresh();
}

void ArtistIndexModel::scheduleRefresh()
{
    models::scheduleOnce(this, m_refreshQueued, [this] { refresh(); });
}

// Static and fed by value, so the job touches no member of the model. A failed prepare or exec
// returns with ok still false, which tells refresh() to leave the old rows standing.
ArtistIndexModel::Answer ArtistIndexModel::readArtists(const QSqlDatabase &db, const QString &searchQuery,
                                                       const QString &sort, int place)
{
    using namespace albumquery;
    const SearchCondition condition = searchConditionSql(searchQuery);
    const bool wordless = searchIsWordless(searchQuery);
    // Any other text, including the empty default of m_sort, gives 1.
    const int sortMode = sort == QLatin1String("amount")   ? 0
                         : sort == QLatin1String("newest") ? 2
                         : sort == QLatin1String("oldest") ? 3
                                                           : 1;
    Answer answer;
    QSqlQuery q(db);
    if (!q.prepare(artistIndexSql(condition.sql, sortMode, QString(), wordless, place)))
        return answer;
    bindSearch(q, searchQuery, condition);
    if (!q.exec())
        return answer;
    // Looked up by name because the column may be absent: indexOf then gives -1 and composerWord
    // is false on every row.
    const int k = q.record().indexOf(QStringLiteral("k"));
    while (q.next())
        answer.rows << Row{q.value(0).toString(), q.value(1).toInt(), k >= 0 && q.value(k).toInt() == 1};
    answer.ok = true;
    return answer;
}

void ArtistIndexModel::refresh()
{
    if (!m_lib)
        return;
    // Three changes during one job set the flag three times but cause one rerun, which reads the
    // parameters as they are by then.
    if (m_jobRunning) {
        m_rerunWanted = true;
        return;
    }
    m_jobRunning = true;
    const QString query = m_searchQuery;
    const QString sort = m_sort;
    // Values outside 0 to 2 fall back to 0, so 7 and -1 both ask for place 0.
    const int place = m_composerPlace == 2 ? 2 : m_composerPlace == 1 ? 1 : 0;
    QPointer<ArtistIndexModel> self(this);
    models::runInPool<Answer>(
        "artists", [query, sort, place](QSqlDatabase db) { return readArtists(db, query, sort, place); },
        [self, place](bool opened, Answer answer) {
            // The model may have been destroyed while the job ran.
            if (!self)
                return;
            // Cleared on failure too, otherwise no later refresh could start.
            self->m_jobRunning = false;
            if (opened && answer.ok)
                self->apply(answer.rows, place);
            if (self->m_rerunWanted) {
                self->m_rerunWanted = false;
                self->refresh();
            }
        });
}

void ArtistIndexModel::apply(const QList<Row> &answer, int place)
{
    UiHoldTimer hold("ArtistIndexModel::apply");
    // The total is taken before the recent filter: of 300 artists with 12 recent ones, count is 12
    // and totalArtists 300. A mode other than 0 or 1 shows no rows.
    const int total = int(answer.size());
    QList<Row> shown;
    if (m_recentMode == 0) {
        shown = answer;
    } else if (m_recentMode == 1 && m_lib) {
        for (const Row &row : answer) {
            if (m_lib->artistRecent(row.name, m_recentDays))
                shown << row;
        }
    }
    // An empty place says so only once its own answer is in, not while the last place's rows stand.
    const bool placeChanged = place != m_answeredPlace;
    m_answeredPlace = place;
    // An unchanged answer skips the reset, which would make views rebuild their rows.
    // answeredPlace is announced through countChanged, so a changed place is still signalled.
    if (shown == m_rows && total == m_totalArtists) {
        if (placeChanged)
            emit countChanged();
        return;
    }
    beginResetModel();
    m_rows = shown;
    m_totalArtists = total;
    endResetModel();
    emit countChanged();
}
