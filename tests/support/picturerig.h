// An image worker on a thread of its own, as the remote server runs it, for tests that hand it
// picture requests and read every answer on the test's thread: JSON replies and picture frames in
// the order they came.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QSemaphore>
#include <QtCore/QThread>
#include <QtGui/QImage>

#include <functional>
#include <memory>

class Library;

namespace velmora {
class RemoteWorker;
}

namespace velmora::test {

struct PictureAnswer
{
    quint64 sid = 0;
    QJsonObject message; // the reply, or the picture's header
    QByteArray bytes;    // the picture frame; empty for a reply
    bool isPicture() const { return message.value(QStringLiteral("t")).toString() == QLatin1String("art-meta"); }
    QString code() const { return message.value(QStringLiteral("code")).toString(); }
    QImage image() const { return QImage::fromData(bytes); }
};

class PictureRig : public QObject
{
public:
    PictureRig(Library *library, const QString &databasePath);
    ~PictureRig() override;

    RemoteWorker &worker() { return *m_worker; }
    // Runs the call on the worker's thread and waits until it has returned and what it sent has arrived.
    void run(const std::function<void(RemoteWorker &)> &call);
    // run with the worker's "art" (or "face") slot; the one answer, or an empty one (and a warning).
    PictureAnswer art(const QJsonObject &request, quint64 sid = 7);
    PictureAnswer face(const QJsonObject &request, quint64 sid = 7);
    // Blocks the worker's thread until release(); false when it did not get there in time.
    bool hold();
    void release();
    // Lets events of the test's thread run until count answers have arrived; false after timeoutMs.
    bool waitFor(int count, int timeoutMs = 20000);
    QList<PictureAnswer> &answers() { return m_answers; }
    int artToFetchCount() const { return m_artToFetch; }

private:
    PictureAnswer one(const char *what);
    QThread m_thread;
    RemoteWorker *m_worker = nullptr; // lives on m_thread
    QList<PictureAnswer> m_answers;
    int m_artToFetch = 0;
    std::shared_ptr<QSemaphore> m_entered = std::make_shared<QSemaphore>();
    std::shared_ptr<QSemaphore> m_released = std::make_shared<QSemaphore>();
    bool m_held = false;
};

} // namespace velmora::test
