/*
 * Runs a worker on its own thread and gathers its signals as a list of answers on the test's
 * thread. The signals cross over as queued events, so answers appear only when the test's thread
 * handles events: run() delivers them before it returns, and waitFor() turns the loop. hold()
 * parks the worker's thread on a semaphore, so calls queued after it wait for release().
 */
#include "picturerig.h"

#include "remote/queries/remoteworker.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>

#include <atomic>

namespace velmora::test {

namespace {
// Gives each rig's worker its own name: "velmora_remote_picrig1", then "velmora_remote_picrig2".
std::atomic<int> pictureRigCount{0};
}

PictureRig::PictureRig(Library *library, const QString &databasePath)
{
    m_worker = new RemoteWorker(library, databasePath, QStringLiteral("velmora_remote_picrig%1").arg(++pictureRigCount));
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &RemoteWorker::reply, this,
            [this](quint64 sid, const QJsonObject &msg) { m_answers.append({sid, msg, {}}); });
    connect(m_worker, &RemoteWorker::binary, this, [this](quint64 sid, const QJsonObject &meta, const QByteArray &bytes) {
        m_answers.append({sid, meta, bytes});
    });
    connect(m_worker, &RemoteWorker::artToFetch, this, [this] { ++m_artToFetch; });
    m_thread.start();
}

PictureRig::~PictureRig()
{
    // A thread still held would never get to quit, and wait() would block for ever.
    release();
    m_thread.quit();
    m_thread.wait();
}

void PictureRig::run(const std::function<void(RemoteWorker &)> &call)
{
    RemoteWorker *worker = m_worker;
    // Blocks until the call has returned, so it must not be used between hold() and release().
    // Signals emitted during the call are by then posted to this object, and sendPostedEvents()
    // delivers them.
    QMetaObject::invokeMethod(m_worker, [worker, call] { call(*worker); }, Qt::BlockingQueuedConnection);
    QCoreApplication::sendPostedEvents(this);
}

PictureAnswer PictureRig::one(const char *what)
{
    if (m_answers.size() != 1) {
        qWarning() << what << "gave" << m_answers.size() << "answers";
        return {};
    }
    return m_answers.first();
}

PictureAnswer PictureRig::art(const QJsonObject &request, quint64 sid)
{
    // Drops earlier answers, so that one() counts only those of this request.
    m_answers.clear();
    run([request, sid](RemoteWorker &w) { w.art(sid, request); });
    return one("art");
}

PictureAnswer PictureRig::face(const QJsonObject &request, quint64 sid)
{
    m_answers.clear();
    run([request, sid](RemoteWorker &w) { w.face(sid, request); });
    return one("face");
}

bool PictureRig::hold()
{
    // The lambda shares ownership of the semaphores, so they outlive the rig if need be.
    QMetaObject::invokeMethod(m_worker, [entered = m_entered, released = m_released] {
        entered->release();
        released->acquire();
    }, Qt::QueuedConnection);
    m_held = m_entered->tryAcquire(1, 10000);
    // A hold that never got there must not block the thread when it does.
    if (!m_held)
        m_released->release();
    return m_held;
}

void PictureRig::release()
{
    // A permit released without a hold would let the next hold() through at once.
    if (m_held)
        m_released->release();
    m_held = false;
}

bool PictureRig::waitFor(int count, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    // Counts the whole list, including answers that were there before the call.
    while (m_answers.size() < count) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
    return true;
}

} // namespace velmora::test
