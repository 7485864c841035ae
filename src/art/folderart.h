// The faces of a record's sleeve besides the front, for the record page: the back, the disc or
// label and the booklet pages, from the album folder and its picture sub-folders, then from the
// pictures taken out of the music files, then from those downloaded for the identified release;
// and which pictures the release offers that have not arrived yet. Built beside the Library and
// shown to QML as "folderArt".
#pragma once
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <mutex>
#include <thread>

class Library;
class QSqlDatabase;

namespace velmora::art {

// File URL of stem-kind with the first of .jpg, .jpeg, .png that exists in the cache; empty if none.
QString cachePictureUrl(const QString &stem, const QString &kind);
// File URL of the downloaded mb-<id>-<kind>.jpg when it exists; empty otherwise.
QString downloadedPictureUrl(const QString &releaseId, const QString &kind);

class FolderArt : public QObject
{
    Q_OBJECT
public:
    explicit FolderArt(Library *library);
    ~FolderArt() override;

    // The answer for dir ("disc", "back", "booklet", and for an identified album "gid" and
    // "pending"), built on the GUI thread with the library's own connection.
    Q_INVOKABLE QVariantMap folderArt(const QString &dir);
    // The same on any thread, through that thread's connection.
    static QVariantMap folderArt(const QString &dir, QSqlDatabase &db);
    // Returns at once; the answer comes as folderArtReady. Only the latest of the calls made while
    // the worker is busy is answered.
    Q_INVOKABLE void folderArtLater(const QString &dir);

Q_SIGNALS:
    // GUI thread.
    void folderArtReady(const QString &dir, const QVariantMap &art);

private:
    void work();

    Library *m_library;
    std::mutex m_mutex;
    QString m_waiting;      // guarded by m_mutex
    bool m_running = false; // guarded by m_mutex
    bool m_closing = false; // guarded by m_mutex
    std::thread m_thread;   // GUI thread starts and joins it
};

} // namespace velmora::art
