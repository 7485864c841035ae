// The library's directory of artists: one row per artist key with the name to show, the number of
// albums and whether the row stands for a composer; by amount, name or year; cut down to the
// artists played lately on the GUI thread.
#pragma once
#include "library/library.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QPointer>

class ArtistIndexModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(Library *lib READ lib WRITE setLib NOTIFY libraryChanged)
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY paramsChanged)
    Q_PROPERTY(int recentMode READ recentMode WRITE setRecentMode NOTIFY paramsChanged)
    Q_PROPERTY(int recentDays READ recentDays WRITE setRecentDays NOTIFY paramsChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int totalArtists READ totalArtists NOTIFY countChanged)
    Q_PROPERTY(QString sort READ sort WRITE setSort NOTIFY paramsChanged)
    Q_PROPERTY(int composerPlace READ composerPlace WRITE setComposerPlace NOTIFY paramsChanged)
    // The composer place the rows held were answered for; -1 before the first answer.
    Q_PROPERTY(int answeredPlace READ answeredPlace NOTIFY countChanged)

public:
    struct Row
    {
        QString name;
        int albCount = 0;
        bool composerWord = false;
        bool operator==(const Row &o) const
        {
            return name == o.name && albCount == o.albCount && composerWord == o.composerWord;
        }
    };
    struct Answer
    {
        QList<Row> rows;
        bool ok = false;
    };

    explicit ArtistIndexModel(QObject *parent = nullptr);
    ~ArtistIndexModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    Library *lib() const { return m_lib; }
    QString searchQuery() const { return m_searchQuery; }
    int recentMode() const { return m_recentMode; }
    int recentDays() const { return m_recentDays; }
    int count() const { return int(m_rows.size()); }
    int totalArtists() const { return m_totalArtists; }
    QString sort() const { return m_sort; }
    int composerPlace() const { return m_composerPlace; }
    int answeredPlace() const { return m_answeredPlace; }
    void setLib(Library *lib);
    void setSearchQuery(const QString &v);
    void setRecentMode(int v);
    void setRecentDays(int v);
    void setSort(const QString &v);
    void setComposerPlace(int v);

    Q_INVOKABLE bool contains(const QString &name) const;

    // The job's question on its own connection.
    static Answer readArtists(const QSqlDatabase &db, const QString &searchQuery, const QString &sort, int place);

signals:
    void libraryChanged();
    void paramsChanged();
    void countChanged();

private:
    void scheduleRefresh();
    void refresh();
    void apply(const QList<Row> &rows, int place);
    template <typename T> void setParam(T &member, const T &v);

    // GUI thread.
    int m_composerPlace = 0;
    int m_answeredPlace = -1;
    QList<Row> m_rows;
    QPointer<Library> m_lib;
    QString m_searchQuery;
    QString m_sort;
    int m_recentMode = 0;
    int m_recentDays = 20;
    int m_totalArtists = 0;
    bool m_jobRunning = false;
    bool m_rerunWanted = false;
    bool m_refreshQueued = false;
};
