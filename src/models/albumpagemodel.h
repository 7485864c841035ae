// One shelf or wall of albums for QML: the full count as rows, at most four pages of 100 albums
// held, each page asked in the background the first time one of its rows is read; up to five
// pinned albums come first.
#pragma once
#include <QtCore/QAbstractListModel>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <list>

// Rows run from the pins to the paged albums. Changing a writable property other than libraryTotal
// leads to a reset, which throws the held pages away once the new count is in. Until then the old
// rows stay readable, but no new page is asked for.
class AlbumPageModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(QString genre READ genre WRITE setGenre NOTIFY paramsChanged)
    Q_PROPERTY(QString artistFilter READ artistFilter WRITE setArtistFilter NOTIFY paramsChanged)
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY paramsChanged)
    Q_PROPERTY(int initialCount READ initialCount WRITE setInitialCount NOTIFY paramsChanged)
    Q_PROPERTY(int refreshTick READ refreshTick WRITE setRefreshTick NOTIFY refreshTickChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool recent READ recent WRITE setRecent NOTIFY paramsChanged)
    Q_PROPERTY(bool several READ several WRITE setSeveral NOTIFY paramsChanged)
    Q_PROPERTY(int libraryTotal READ libraryTotal WRITE setLibraryTotal NOTIFY paramsChanged)
    Q_PROPERTY(QString order READ order WRITE setOrder NOTIFY paramsChanged)
    Q_PROPERTY(QStringList pinned READ pinned WRITE setPinned NOTIFY paramsChanged)

public:
    explicit AlbumPageModel(QObject *parent = nullptr);
    ~AlbumPageModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString genre() const { return m_genre; }
    QString artistFilter() const { return m_artistFilter; }
    QString searchQuery() const { return m_searchQuery; }
    int initialCount() const { return m_initialCount; }
    int refreshTick() const { return m_refreshTick; }
    int count() const { return m_count; }
    bool recent() const { return m_recent; }
    bool several() const { return m_several; }
    int libraryTotal() const { return m_libraryTotal; }
    QString order() const { return m_order; }
    QStringList pinned() const { return m_pinned; }

    void setGenre(const QString &v);
    void setArtistFilter(const QString &v);
    void setSearchQuery(const QString &v);
    void setInitialCount(int v);
    void setRefreshTick(int v);
    void setRecent(bool v);
    void setSeveral(bool v);
    void setLibraryTotal(int v);
    void setOrder(const QString &v);
    void setPinned(const QStringList &v);

    // Puts a cover into the held row of the album whose path is dir and tells the view. It does
    // nothing when either text is empty or the album is not held.
    Q_INVOKABLE void coverArrived(const QString &dir, const QString &cover);

    // For tests: the pages held, most recently used first, and the pages asked and not answered.
    QList<int> loadedPageList() const { return QList<int>(m_loadedPages.cbegin(), m_loadedPages.cend()); }
    int pendingPageCount() const { return int(m_pendingPages.size()); }
    bool countPending() const { return m_countPending; }

signals:
    void paramsChanged();
    void countChanged();
    void refreshTickChanged();

private:
    void scheduleReset();
    void reset();
    void ensurePage(int page) const;
    void applyTotal(int count, const QList<QVariantMap> &pinnedRows);
    void pageArrived(int page, const QList<QVariantMap> &rows);
    void touchPage(int page) const;

    // All members: GUI thread. ensurePage runs from data() and changes only bookkeeping.
    mutable QHash<int, QVariantMap> m_loadedRows;
    // Page numbers, most recently used first; pageArrived drops from the back beyond four. A page
    // that came back empty is listed too, so it is not asked for over and over.
    mutable std::list<int> m_loadedPages;
    QString m_genre;
    QString m_artistFilter;
    QString m_searchQuery;
    bool m_recent = false;
    bool m_several = false;
    // Weighed against the shelf's size in ensurePage; at zero the shelf scan is not chosen.
    int m_libraryTotal = 0;
    // Below zero the count is unknown and has to be read from the library.
    int m_initialCount = -1;
    QString m_order;
    QStringList m_pinned;
    // The pins found in the library, which may be fewer than m_pinned. Their number is the offset
    // between page positions and model rows.
    QList<QVariantMap> m_pinnedRows;
    int m_refreshTick = 0;
    int m_count = 0;
    bool m_resetQueued = false;
    // Raised by each reset; a background answer that carries an older number is dropped.
    int m_generation = 0;
    // Pages asked for and not yet answered, so that reading a hundred rows of one page sends one
    // request.
    mutable QSet<int> m_pendingPages;
    // True from a reset that needs the pool until its count arrives.
    bool m_countPending = false;
};
