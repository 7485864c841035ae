// What the track results and top results models share: the search text, shelf and artist they
// answer for, the coalesced refresh, one job in flight with a rerun, and stale answers dropped.
#pragma once
#include <QtCore/QAbstractListModel>
#include "library/library.h"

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
