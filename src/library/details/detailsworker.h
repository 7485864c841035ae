// The album details worker: the pages ask with the methods ending in "Later", which store the
// newest question of each kind (work questions queue, the newest eight) and start the one worker
// thread unless it runs; the thread answers the kinds in a fixed order on its own connection and
// album-database reader, and each answer is emitted on the GUI thread as the library's signal
// ending in "Ready", with the question's key.
#pragma once
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>
#include <QtSql/QSqlDatabase>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class Library;

namespace velmora {
namespace mb {
class Matcher;
}
namespace loud {
class Queue;
struct Target;
}

class DetailsWorker
{
public:
    explicit DetailsWorker(Library &library);

    void creditsLater(const QString &dir);
    void editionLater(const QString &dir);
    void versionsLater(const QString &dir);
    void whichAlbumLater(const QString &dir, const QString &text);
    void albumWorksLater(const QString &dir);
    void performancesLater(const QString &dir, int index);
    void workAlbumsLater(const QString &dir);
    void relatedLater(const QString &name);
    void composerWorksLater(const QString &name);
    void worksPerformancesLater(const QVariantList &canons);
    void workLater(const QString &dir, int index);
    // GUI thread: starts the worker thread unless one runs.
    void creditsKick();
    // Whether a worker thread runs now (tests and the benchmark).
    bool detailsRunning() const;
    // Called on the worker thread at the start of every pass; tests hold the worker with it. Set
    // only while no worker runs; empty lets every pass go on at once.
    static void setDetailsPassProbe(std::function<void()> probe);
    // The library's destructor: a running worker ends its pass and then sees the stop.
    void join();

    // The people of a record, answered at once on the GUI thread, and for the phone's query worker
    // on its own connection and reader.
    QVariantList creditsFor(const QString &dir);
    QVariantList creditsUsing(const QString &dir, QSqlDatabase &db, mb::Matcher *matcher) const;
    // GUI thread: the library's records per folded artist name, kept until a look or a people
    // index ends.
    QHash<QString, int> artistAlbumCounts();
    // GUI thread: the next artistAlbumCounts counts again (a look or a people index ended).
    void dropArtistCountCache() { m_artistCountCache.clear(); }
    // GUI thread: the records of the library that carry a person; personName may be empty.
    QVariantList albumsWithPerson(const QString &personGid, const QString &personName = QString());

    // Measuring the loudness of a record's versions: the record page's request wins over a phone's.
    void measureVersions(const QString &dir);
    void measureVersionsForRemote(const QString &dir);
    // GUI thread: the record whose versions are being measured; empty when none.
    QString measureRequest() const;
    // The library's destructor: the loudness queue stops before anything else goes.
    void stopMeasuring();

    // answer builders
    // familyKey, when not empty, names the family instead of the record's own.
    static QVariantMap versionsOfFamily(const QString &dir, QSqlDatabase &db, mb::Matcher *matcher, bool readDiscs,
                                        bool *discsOwed, const QString &familyKey);
    static QVariantMap boxContents(const QString &dir, QSqlDatabase &db, mb::Matcher *matcher, bool *workFamily);
    static QVariantMap worksPerformancesCompute(const QList<qint64> &canons, QSqlDatabase &db, mb::Matcher *matcher);
    static QVariantMap performancesCompute(const QString &dir, int index, QSqlDatabase &db, mb::Matcher *matcher);
    static QVariantMap workAlbumsCompute(const QString &dir, QSqlDatabase &db);
    static QVariantMap editionCompute(const QString &dir, QSqlDatabase &db, mb::Matcher *matcher);
    // readDiscs false opens no Blu-ray or DVD-Audio disc; discsOwed (may be null) is set when a
    // disc was left unread.
    static QVariantMap versionsCompute(const QString &dir, QSqlDatabase &db, mb::Matcher *matcher, bool readDiscs,
                                       bool *discsOwed);

private:
    struct LoudQueueDeleter
    {
        void operator()(loud::Queue *queue) const;
    };
    void detailsThread();
    void measureVersionsOf();
    void measureHandOver(const QString &dir, const QList<loud::Target> &targets);
    // Stores a question under the details lock, then starts the worker when start holds.
    void askDetails(const std::function<void()> &store, bool start);

    Library &m_library;
    mutable std::mutex m_detailsMutex;  // guards the asked members and m_detailsRunning, nothing else
    bool m_detailsRunning = false;      // set by creditsKick, cleared by the worker thread
    std::thread m_detailsWorker;        // GUI thread: joined before the next start and in the library's destructor
    QString m_askedCredits;
    QString m_askedEdition;
    QString m_askedVersions;
    QString m_askedWhichDir;
    QString m_askedWhichText;
    QString m_askedAlbumWorks;
    QString m_askedPerformancesDir;
    int m_askedPerformancesIndex = -1;
    QString m_askedWorkAlbums;
    QString m_askedRelated;
    QString m_askedComposerWorks;
    QVariantList m_askedWorksPerformances;
    QList<QPair<QString, int>> m_askedWorks; // oldest first, at most eight, no two equal
    QString m_askedMeasure;
    QString m_measurePageDir;   // GUI thread
    QString m_measureRemoteDir; // GUI thread
    QString m_measuringDir;     // GUI thread
    std::unique_ptr<loud::Queue, LoudQueueDeleter> m_loudQueue; // GUI thread; made by the first hand-over
    QHash<QString, int> m_artistCountCache; // GUI thread
};

} // namespace velmora
