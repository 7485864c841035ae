// The extra pictures of a release (backs, disc labels, booklet pages) fetched when the listener
// looks at them: one release at a time on a thread of its own, one picture after the other, each
// announced as it lands; requests made meanwhile wait in a short queue. Built by the object graph
// beside the library and shown to QML as "artNow".
#pragma once
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <mutex>
#include <thread>

class Library;

namespace velmora::art {

class ArtNow : public QObject
{
    Q_OBJECT
public:
    explicit ArtNow(Library *library);
    ~ArtNow() override;

    // names: the extra pictures wanted, empty for every one the release is known to have; dir:
    // the album folder as stored, whose music files may hold some of them already.
    Q_INVOKABLE void fetchArtNow(const QString &gid, const QStringList &names = QStringList(),
                                 const QString &dir = QString());
    bool running() const { return m_running.load(); }
    // The release ids waiting, oldest first (tests).
    QStringList queuedReleases() const;

    static constexpr int kQueueLimit = 8;

Q_SIGNALS:
    // GUI thread: once per stored picture with its name, and once with an empty name at the end
    // of every fetch, so the record page asks again what it has.
    void oneArtArrived(const QString &gid, const QString &name, bool ok);

private:
    struct Request
    {
        QString gid;
        QStringList names;
        QString dir;
    };
    void run(const Request &request);
    void announce(const QString &gid, const QString &name);
    void nextArtNow();
    bool stopped() const;

    Library *m_library;
    std::atomic<bool> m_running{false}; // taken on the GUI thread, cleared by the fetch thread
    std::thread m_thread;               // GUI thread: joined before the next fetch and on closing
    mutable std::mutex m_queueMutex;
    QList<Request> m_queue;             // guarded by m_queueMutex
};

} // namespace velmora::art
