// Answers the phones' library questions off the GUI thread. The server makes two of these, each
// moved to a QThread of its own with a named connection of its own; every call arrives queued and
// every request the server counts in flight ends in exactly one reply or binary.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtSql/QSqlDatabase>

#include <memory>

class Library;

namespace velmora {
namespace mb {
class Matcher;
}

class QueryFrame;

class RemoteWorker : public QObject
{
    Q_OBJECT

public:
    // library may be null. No parent: the worker is moved to its thread.
    RemoteWorker(Library *library, const QString &databasePath, const QString &connectionName);
    ~RemoteWorker() override;

    // The worker thread's named connection, opened and tuned on first use; only that thread uses it.
    QSqlDatabase connection();
    // The worker thread's album-database reader, made on first use; null while the album database
    // does not open. After a failed attempt another is made only once the file exists.
    mb::Matcher *matcher();

Q_SIGNALS:
    void reply(quint64 sid, const QJsonObject &msg);
    void binary(quint64 sid, const QJsonObject &meta, const QByteArray &bytes);

public Q_SLOTS:
    // One phone query, answered once through reply.
    void query(quint64 sid, const QJsonObject &m);

private:
    void answerAlbums(QueryFrame &frame);
    void answerSeveral(QueryFrame &frame);
    void answerFind(QueryFrame &frame);
    void answerSearch(QueryFrame &frame);
    void answerCredits(QueryFrame &frame);
    void answerPersonAlbums(QueryFrame &frame);
    void answerVersions(QueryFrame &frame);
    void answerAlignVersion(QueryFrame &frame);
    void answerWork(QueryFrame &frame);
    void answerRelated(QueryFrame &frame);
    void answerComposerWorks(QueryFrame &frame);
    void answerWorksPerformances(QueryFrame &frame);
    void answerAlbumWorks(QueryFrame &frame);
    void answerWorkAlbums(QueryFrame &frame);
    void answerPerformances(QueryFrame &frame);
    void answerArtists(QueryFrame &frame);
    void answerArtistLetters(QueryFrame &frame);
    void answerCrate(QueryFrame &frame);
    void answerCrates(QueryFrame &frame);
    void answerTracks(QueryFrame &frame);
    void answerGenres(QueryFrame &frame);
    // 1 when the listener keeps composers out of the artist list, else 0.
    int composerPlace() const;

    Library *const m_library; // owned by the GUI thread; only its thread-safe reads are used here
    const QString m_databasePath;
    const QString m_connectionName;
    std::unique_ptr<mb::Matcher> m_matcher; // worker thread only
    bool m_matcherTried = false;            // worker thread only
};

// Opens the database and sets the lock wait, in-memory temporaries, an 8 MiB cache and a 64 MiB
// journal limit. Failures are only logged; a refused setting does not stop the others.
void tuneConnection(QSqlDatabase &db, int busyMs);
// Logs a wait of 150 ms or more between the GUI thread's hand-over and the worker's start.
void logWorkerWait(const QString &name, const QElapsedTimer &timer);

} // namespace velmora
