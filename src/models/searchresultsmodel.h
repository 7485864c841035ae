// What the track results and top results models share: the search text, shelf and artist they
// answer for, the coalesced refresh, one job in flight with a rerun, and stale answers dropped.
#pragma once
#include <QtCore/QAbstractListModel>
#include "library/library.h"
#include "library/listener/uiholdtimer.h"
#include "models/modelframe.h"

#include <QtCore/QPointer>

class SearchResultsModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(Library *lib READ lib WRITE setLib NOTIFY libraryChanged)
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY paramsChanged)
    Q_PROPERTY(QString shelfFilter READ shelfFilter WRITE setShelfFilter NOTIFY paramsChanged)
    Q_PROPERTY(QString artistFilter READ artistFilter WRITE setArtistFilter NOTIFY paramsChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    explicit SearchResultsModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;

    Library *lib() const { return m_lib; }
    QString searchQuery() const { return m_searchQuery; }
    QString shelfFilter() const { return m_shelfFilter; }
    QString artistFilter() const { return m_artistFilter; }
    void setLib(Library *lib);
    void setSearchQuery(const QString &v);
    void setShelfFilter(const QString &v);
    void setArtistFilter(const QString &v);
    virtual int count() const = 0;

signals:
    void libraryChanged();
    void paramsChanged();
    void countChanged();

protected:
    void scheduleRefresh();
    void refresh();
    // Starts the job for the texts; its hand-back calls answerArrived.
    virtual void startJob(const QString &query, const QString &shelf, const QString &artist) = 0;
    virtual void clearRows() = 0;
    // True when the caller should apply the answer; afterwards it calls answerDone.
    bool answerArrived(bool opened, const QString &query, const QString &shelf, const QString &artist);
    void answerDone();

    // Runs search(connection, query, shelf, artist) as a pool job and puts its rows in place of the
    // model's, unless the texts changed meanwhile; then runs again when that was asked for.
    template <typename Derived, typename Row, typename Search>
    static void startSearch(Derived *model, QList<Row> Derived::*rows, const char *tag, const char *applyLabel,
                            Search search, const QString &query, const QString &shelf, const QString &artist)
    {
        QPointer<Derived> self(model);
        velmora::models::runInPool<QList<Row>>(
            tag, [search, query, shelf, artist](QSqlDatabase db) { return search(db, query, shelf, artist); },
            [self, rows, applyLabel, query, shelf, artist](bool opened, QList<Row> answer) {
                if (!self)
                    return;
                if (self->answerArrived(opened, query, shelf, artist)) {
                    velmora::UiHoldTimer hold(applyLabel);
                    self->beginResetModel();
                    (*self.data()).*rows = std::move(answer);
                    self->endResetModel();
                    emit self->countChanged();
                }
                self->answerDone();
            });
    }

private:
    void setText(QString &member, const QString &v);

    // GUI thread.
    QPointer<Library> m_lib;
    QString m_searchQuery;
    QString m_shelfFilter;
    QString m_artistFilter;
    bool m_refreshQueued = false;
    bool m_jobRunning = false;
    bool m_rerunWanted = false;
    bool m_lastStale = false;
};
