// Answers the phones' library questions off the GUI thread. The server makes two of these, each
// moved to a QThread of its own with a named connection of its own; every call arrives queued and
// every request the server counts in flight ends in exactly one reply or binary.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantMap>
#include <QtSql/QSqlDatabase>

#include <memory>

class Library;
class QTimer;

namespace velmora {
namespace mb {
class Matcher;
}
namespace art {
class PhotoBook;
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

    // The picture stack: "art" and "face" requests of every phone, served newest first.
    // GUI thread: adds a request and posts one serving call for it.
    void enqueuePicture(quint64 sid, const QJsonObject &message, bool face);
    // GUI thread: a closed connection's waiting pictures go.
    void dropPictures(quint64 sid);
    // GUI thread: removes the session's oldest waiting picture when it has waited 1500 ms or more;
    // *id is that request's "id".
    bool supersedeOldest(quint64 sid, QJsonValue *id);
    // The folder-art map of dir, remembered for 30 s (one folder at a time). Worker thread.
    QVariantMap folderArtCached(const QString &dir);

    // The shared state of the photograph downloads (remoteworker_faces.cpp).
    struct FaceFetch;
    // Queues a download of the photograph file; true when it is or will be downloaded.
    bool fetchFaceLater(const QString &file, int size);
    // Tests: the download state, to read its queue and counts.
    std::shared_ptr<FaceFetch> faceFetchForTest() const { return m_faceFetch.state; }

Q_SIGNALS:
    void reply(quint64 sid, const QJsonObject &msg);
    void artToFetch(const QString &gid, const QString &dir);
    void binary(quint64 sid, const QJsonObject &meta, const QByteArray &bytes);

public Q_SLOTS:
    // One phone query, answered once through reply.
    void query(quint64 sid, const QJsonObject &m);
    // One "art" request, answered once through binary or reply (remoteworker_art.cpp).
    void art(quint64 sid, const QJsonObject &m);
    // One "face" request, answered once, now or when its download lands (remoteworker_faces.cpp).
    void face(quint64 sid, const QJsonObject &m);
    // Asks the GUI thread to fetch the album's missing release pictures; answers nothing.
    void prepareArt(const QString &dir);
    // The "faces" query: the kinds of the album's pictures, in "face" index order.
    void facesList(quint64 sid, const QJsonObject &m);
    // New art for dir: its cached folder-art map is asked again next time.
    void forgetFolderArt(const QString &dir);

private:
    struct PictureRequest
    {
        quint64 sid = 0;
        QJsonObject message;
        bool face = false;
        QElapsedTimer waited; // started on the GUI thread
    };
    // A photograph request waiting for its download.
    struct PendingFace
    {
        quint64 sid = 0;
        QJsonValue id;
        QString file;
        int size = 0;
        QString author;
        QString licence;
        QElapsedTimer timer;
        qint64 waitedMs = 0;
    };
    // Owns the download state; on the worker's end it stops the download threads, which hold their
    // own references.
    struct FaceFetchRef
    {
        FaceFetchRef();
        ~FaceFetchRef();
        std::shared_ptr<FaceFetch> state;
    };
    void servePicture();
    bool sendFace(quint64 sid, const QJsonValue &id, const QString &file, int size, const QString &author,
                  const QString &licence);
    void startFaceRetry();
    void retryFaces();
    // The album database's photographs, as the window's artist photographs read them.
    art::PhotoBook *photoBook();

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

    // The picture stack is the only state the GUI thread shares with the worker: m_pictureMutex
    // guards it, and no other lock is taken while it is held.
    QMutex m_pictureMutex;
    QList<PictureRequest> m_pictures;
    // Worker thread only from here on.
    QList<PendingFace> m_pendingFaces;
    QTimer *m_faceRetryTimer = nullptr;
    FaceFetchRef m_faceFetch;
    std::shared_ptr<art::PhotoBook> m_photoBook; // shared: its type stays unknown here
    bool m_photoBookTried = false;
    QString m_folderArtDir;
    QVariantMap m_folderArt;
    QElapsedTimer m_folderArtAge;
    QString m_preparedDir;
    QElapsedTimer m_preparedAge;
};

// Opens the database and sets the lock wait, in-memory temporaries, an 8 MiB cache and a 64 MiB
// journal limit. Failures are only logged; a refused setting does not stop the others.
void tuneConnection(QSqlDatabase &db, int busyMs);
// Logs a wait of 150 ms or more between the GUI thread's hand-over and the worker's start.
void logWorkerWait(const QString &name, const QElapsedTimer &timer);

} // namespace velmora
