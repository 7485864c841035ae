// Photographs of artists: the wall's tiles and the record page's credits ask for an artist's face
// and get the local copy at once when it is on disk; what is missing waits in two bounded sets
// that the window's timers hand to a background job, which resolves names through the album
// database, downloads the photographs one at a time and records the resolved names in
// "resolved.json" for later runs. Built by the object graph, shown to QML as "faces".
#pragma once
#include "art/photobook.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>
#include <QtSql/QSqlDatabase>

#include <atomic>
#include <memory>
#include <thread>

class Library;

namespace velmora::art {

// 0 found, 1 no photograph, 2 not yet (no album database, no photo table, nothing identified).
struct PhotoLookup
{
    int state = 2;
    mb::Photo photo;
};
PhotoLookup artistPhotoState(const PhotoBook *book, QSqlDatabase libraryDb, const QString &name);
// The photograph's address at the lookup service, and at the public media repository.
QUrl photoLookupUrl(const QString &file, int width);
QUrl photoFileUrl(const QString &file, int width);
// The album database in use and the resolution rules' number: "resolved.json" holds for it only.
QString resolvedFacesIdentity();

class Faces : public QObject
{
    Q_OBJECT
public:
    explicit Faces(Library *library);
    ~Faces() override;

    // Queues the photographs of the people credited on the record in folder that are not on disk.
    Q_INVOKABLE void fetchFaces(const QString &folder, int limit = 8);
    // Queues one job for the photo files and names the answers below left waiting.
    Q_INVOKABLE void fetchArtistFaces();
    // The local-file URL of the artist's photograph, or empty (none yet, or none at all).
    Q_INVOKABLE QString artistFace(const QString &name);
    // {"author", "licence"} of the photograph artistFace shows, or empty.
    Q_INVOKABLE QVariantMap artistFaceCredit(const QString &name);
    // The library's artist names are read again at the next lookup.
    void dropArtistKeys() { m_artistKeys.clear(); }

    // Tests.
    bool jobRunning() const { return m_faceJobRunning; }
    int namesWaiting() const { return int(m_namesToResolve.size()); }
    int filesWaiting() const { return int(m_facesToFetch.size()); }
    static constexpr int kPendingLimit = 64;

Q_SIGNALS:
    // A job ended with something new: its key is the record's folder, or ":artists".
    void facesReady(const QString &key);

private:
    struct FaceJob
    {
        QString key;
        QStringList photoFiles;
        QStringList names;
    };
    void queueFaceJob(const QString &key, const QStringList &photoFiles, const QStringList &names);
    void runNextFaceJob();
    void runJob(const FaceJob &job);
    void faceJobDone(const QString &key, int saved, const QHash<QString, QString> &resolved);
    // The GUI thread's reader of the album database, opened on first use.
    PhotoBook *guiBook();
    QSet<QString> artistKeySet();
    void loadResolvedFaces();

    Library *m_library;
    // GUI thread only.
    QList<FaceJob> m_faceJobs;
    QSet<QString> m_faceJobKeys;
    bool m_faceJobRunning = false;
    std::thread m_faceThread;
    QSet<QString> m_facesToFetch;
    QSet<QString> m_facesRequested;
    QSet<QString> m_namesToResolve;
    bool m_resolvedFacesLoaded = false;
    QHash<QString, QString> m_resolvedFaces;
    QHash<QString, QVariantMap> m_faceCredits;
    std::unique_ptr<PhotoBook> m_guiBook;
    QSet<QString> m_artistKeys;
};

} // namespace velmora::art
