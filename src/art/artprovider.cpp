/*
 * Answers picture requests by running each download as a job on a small thread pool and queuing
 * the decoded image back to the response. The response and its job share one ArtShared block, so
 * either may end first: the job reaches the response through a mutex-guarded pointer, and
 * cancelling just raises a flag that the job checks and hands to the download. A registry of live
 * blocks lets quitting raise that flag on them before it waits for the pool.
 */
#include "art/artprovider.h"

#include "common/crashrecord.h"
#include "art/downloadclient.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtCore/QRunnable>
#include <QtCore/QSet>
#include <QtCore/QThreadPool>
#include <QtCore/QThreadStorage>
#include <QtGui/QImage>
#include <QtNetwork/QNetworkAccessManager>
#include <QtQuick/QQuickTextureFactory>

#include <atomic>
#include <memory>
#include <mutex>

namespace velmora {

namespace {

class ArtResponse;

struct ArtShared
{
    std::mutex mutex;
    ArtResponse *response = nullptr; // guarded by mutex
    std::atomic<bool> cancelled{false};
    ~ArtShared();
};

std::mutex registryMutex;
QSet<ArtShared *> registry; // guarded by registryMutex
bool quitting = false;      // guarded by registryMutex
QThreadPool *pool = nullptr; // guarded by registryMutex

// Takes registryMutex, so the last reference must not be dropped by code that holds it. In
// requestImageResponse the lock is declared after shared and therefore released first.
ArtShared::~ArtShared()
{
    std::lock_guard<std::mutex> lock(registryMutex);
    registry.remove(this);
}

class ArtResponse : public QQuickImageResponse
{
public:
    explicit ArtResponse(std::shared_ptr<ArtShared> shared) : m_shared(std::move(shared)) {}
    ~ArtResponse() override
    {
        // Holding the mutex here means the job is either done posting to this response or will
        // find the pointer null.
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->response = nullptr;
    }
    QQuickTextureFactory *textureFactory() const override { return QQuickTextureFactory::textureFactoryForImage(m_image); }
    void cancel() override { m_shared->cancelled = true; }
    void deliver(const QImage &image)
    {
        m_image = image;
        Q_EMIT finished();
    }

private:
    std::shared_ptr<ArtShared> m_shared;
    QImage m_image;
};

// One manager per thread, because a QNetworkAccessManager belongs to the thread that made it.
QThreadStorage<QNetworkAccessManager *> managers;

void runJob(const std::shared_ptr<ArtShared> &shared, const QString &id)
{
    velmora::platform::ensureAltSignalStack();
    QImage image;
    if (!shared->cancelled.load()) {
        if (!managers.hasLocalData())
            managers.setLocalData(new QNetworkAccessManager);
        const QUrl url(art::pictureSources().archiveBase + QStringLiteral("/release/") + id);
        const QByteArray bytes = art::politeGet(*managers.localData(), url, 20000, &shared->cancelled);
        if (!bytes.isEmpty() && !shared->cancelled.load())
            image.loadFromData(bytes);
        // Pool threads run no event loop, so objects given to deleteLater would pile up without
        // this.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Reached after a cancelled or failed download too: the response still gets its finished
    // signal, with a null image.
    std::lock_guard<std::mutex> lock(shared->mutex);
    if (ArtResponse *response = shared->response) {
        QPointer<ArtResponse> target(response);
        QMetaObject::invokeMethod(response, [target, image] {
            if (target)
                target->deliver(image);
        }, Qt::QueuedConnection);
    }
}

} // namespace

QQuickImageResponse *ArtImageProvider::requestImageResponse(const QString &id, const QSize &)
{
    auto shared = std::make_shared<ArtShared>();
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        if (quitting)
            shared->cancelled = true;
        else
            registry.insert(shared.get());
    }
    auto *response = new ArtResponse(shared);
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->response = response;
    }
    std::unique_lock<std::mutex> lock(registryMutex);
    // After quitting the flag is already raised, by the first block above or by quit(), so this
    // job downloads nothing and just queues the empty answer.
    if (!pool && quitting) {
        lock.unlock();
        runJob(shared, id);
        return response;
    }
    if (!pool) {
        pool = new QThreadPool;
        pool->setMaxThreadCount(2);
        // Threads that do not expire keep their network manager for later jobs.
        pool->setExpiryTimeout(-1);
        if (QCoreApplication::instance())
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &ArtImageProvider::quit);
    }
    pool->start([shared, id] { runJob(shared, id); });
    return response;
}

void ArtImageProvider::quit()
{
    QThreadPool *ending = nullptr;
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        quitting = true;
        for (ArtShared *shared : std::as_const(registry))
            shared->cancelled = true;
        ending = pool;
        pool = nullptr;
    }
    if (ending) {
        // Must run without registryMutex: dropping waiting jobs can destroy ArtShared blocks, and
        // their destructor takes it.
        ending->clear();
        ending->waitForDone();
        delete ending;
    }
}

} // namespace velmora
