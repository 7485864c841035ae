// The wall's directory of genre shelves with their album counts, the headline counts of records and
// versions, arrivals, and the New arrivals and Versions crates; plus small sleeve collages.
#pragma once
#include "library/library.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

class ShelfIndexModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(Library *lib READ lib WRITE setLib NOTIFY libraryChanged)
    Q_PROPERTY(QString shelfFilter READ shelfFilter WRITE setShelfFilter NOTIFY paramsChanged)
    Q_PROPERTY(QString artistFilter READ artistFilter WRITE setArtistFilter NOTIFY paramsChanged)
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY paramsChanged)
    Q_PROPERTY(int totalCount READ totalCount NOTIFY countChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(ShelfIndexModel *source READ source WRITE setSource NOTIFY paramsChanged)
    Q_PROPERTY(int minCount READ minCount WRITE setMinCount NOTIFY paramsChanged)
    Q_PROPERTY(int maxCount READ maxCount WRITE setMaxCount NOTIFY paramsChanged)
    Q_PROPERTY(bool byCount READ byCount WRITE setByCount NOTIFY paramsChanged)
    Q_PROPERTY(bool leadRecent READ leadRecent WRITE setLeadRecent NOTIFY paramsChanged)
    Q_PROPERTY(bool leadSeveral READ leadSeveral WRITE setLeadSeveral NOTIFY paramsChanged)
    Q_PROPERTY(int records READ records NOTIFY recordsChanged)
    Q_PROPERTY(int versions READ versions NOTIFY recordsChanged)

public:
    struct Row
    {
        QString genre;
        int count = 0;
        bool operator==(const Row &o) const { return genre == o.genre && count == o.count; }
    };
    struct Answer
    {
        QList<Row> rows;
        bool ok = false;
        int records = -1;
        int versions = -1;
    };

    explicit ShelfIndexModel(QObject *parent = nullptr);
    ~ShelfIndexModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    Library *lib() const { return m_lib; }
    QString shelfFilter() const { return m_shelfFilter; }
    QString artistFilter() const { return m_artistFilter; }
    QString searchQuery() const { return m_searchQuery; }
    int totalCount() const { return m_totalCount; }
    int count() const { return int(m_rows.size()); }
    ShelfIndexModel *source() const { return m_source; }
    int minCount() const { return m_minCount; }
    int maxCount() const { return m_maxCount; }
    bool byCount() const { return m_byCount; }
    bool leadRecent() const { return m_leadRecent; }
    bool leadSeveral() const { return m_leadSeveral; }
    int records() const { return m_records; }
    int versions() const { return m_versions; }
    void setLib(Library *lib);
    void setShelfFilter(const QString &v);
    void setArtistFilter(const QString &v);
    void setSearchQuery(const QString &v);
    void setSource(ShelfIndexModel *v);
    void setMinCount(int v);
    void setMaxCount(int v);
    void setByCount(bool v);
    void setLeadRecent(bool v);
    void setLeadSeveral(bool v);

    Q_INVOKABLE QStringList severalCovers();
    Q_INVOKABLE int severalCount();
    Q_INVOKABLE QStringList recentCovers();
    Q_INVOKABLE int recentCount(int days);
    Q_INVOKABLE int arrivalsSince(double sinceMs);
    Q_INVOKABLE QVariantMap firstMatch();
    Q_INVOKABLE QStringList covers(const QString &genre);
    Q_INVOKABLE int indexOfGenre(const QString &genre) const;

    // The shelf count job's question on its own connection.
    static Answer countShelves(const QSqlDatabase &db, const QString &shelf, const QString &artist,
                               const QString &search, int albumCount);
    // The shelves by count, most albums first, "Unspecified" always last; sort stably.
    static bool byCountBefore(const Row &a, const Row &b);
    // Albums first seen since then (never further back than 30 days), leaving out bulk imports,
    // for a library of that many albums; 0 when the connection is closed or the count fails.
    static int recentArrivalCount(const QSqlDatabase &db, int librarySize, double sinceMs);
    // Faces of families with several versions; 0 when the connection is closed or the count fails.
    static int versionFaceCount(const QSqlDatabase &db);

signals:
    void libraryChanged();
    void paramsChanged();
    void countChanged();
    void recordsChanged();

private:
    void scheduleRefresh();
    void refresh();
    void applyRows(QList<Row> rows);
    template <typename T> void setParam(T &member, const T &v);

    // GUI thread.
    int m_records = -1;
    int m_versions = -1;
    QList<Row> m_rows;
    QPointer<Library> m_lib;
    QString m_shelfFilter;
    QString m_artistFilter;
    QString m_searchQuery;
    int m_minCount = 0;
    int m_maxCount = 0;
    bool m_byCount = false;
    QPointer<ShelfIndexModel> m_source;
    int m_totalCount = 0;
    bool m_leadRecent = false;
    bool m_leadSeveral = false;
    bool m_refreshQueued = false;
    bool m_jobRunning = false;
    bool m_rerunWanted = false;
};
