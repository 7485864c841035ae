/*
 * Carries a changed text to new rows: a setter queues a refresh, the refresh starts the subclass's
 * job, and its hand-back passes through answerArrived and then answerDone. The two calls belong
 * together, since the first frees the job slot and the second starts a rerun that is due.
 */
#include "models/searchresultsmodel.h"

#include "models/modelframe.h"

using namespace velmora;

#include "library/library.h"
#include "models/modelframe.h"

SearchResultsModel::SearchResultsModel(QObject *parent) : QAbstractListModel(parent) {}

int SearchResultsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

void SearchResultsModel::setLib(Library *lib)
{
    if (m_lib == lib)
        return;
    m_lib = lib;
    if (lib)
        connect(lib, &Library::shelvesChanged, this, &SearchResultsModel::scheduleRefresh);
    emit libraryChanged();
    scheduleRefresh();
}

void SearchResultsModel::setText(QString &member, const QString &v)
{
    models::setParameter(member, v, [this] { emit paramsChanged(); }, [this] { scheduleRefresh(); });
}

void SearchResultsModel::setSearchQuery(const QString &v) { setText(m_searchQuery, v); }
void SearchResultsModel::setShelfFilter(const QString &v) { setText(m_shelfFilter, v); }
void SearchResultsModel::setArtistFilter(const QString &v) { setText(m_artistFilter, v); }

void SearchResultsModel::scheduleRefresh()
{
    models::scheduleOnce(this, m_refreshQueued, [this] { refresh(); });
}

void SearchResultsModel::refresh()
{
    // An empty text needs no job. One still running carries another text, so its answer counts as
    // stale.
    if (m_searchQuery.isEmpty()) {
        if (count() > 0) {
            beginResetModel();
            clearRows();
            endResetModel();
            emit countChanged();
        }
        return;
    }
    if (m_jobRunning) {
        m_rerunWanted = true;
        return;
    }
    m_jobRunning = true;
    startJob(m_searchQuery, m_shelfFilter, m_artistFilter);
}

bool SearchResultsModel::answerArrived(bool opened, const QString &query, const QString &shelf, const QString &artist)
{
    m_jobRunning = false;
    m_lastStale = query != m_searchQuery || shelf != m_shelfFilter || artist != m_artistFilter;
    return !m_lastStale && opened;
}

void SearchResultsModel::answerDone()
{
    // A rerun can be wanted with unchanged texts, as when the shelves changed during the job. A
    // failed opening alone keeps the old rows and is not retried.
    if (m_rerunWanted || m_lastStale) {
        m_rerunWanted = false;
        refresh();
    }
}
