/*
 * Fetches a release's extra pictures in the background. fetchArtNow claims m_running and starts a
 * thread on run, or queues the request when a fetch is under way. run stores the pictures embedded
 * in the music files, downloads those still missing and announces each one written. At its end it
 * clears m_running and then posts the next queued request back to the object's thread. The two
 * threads share the atomic flag and the mutex-guarded queue.
 */
#include "art/artnow.h"

#include "common/crashrecord.h"
#include "art/coverlisting.h"
#include "art/coverstore.h"
#include "art/downloadclient.h"
#include "art/embeddedpicture.h"
#include "library/schema/dbutil.h"
#include "library/library.h"

#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkAccessManager>

#include <chrono>

namespace velmora::art {

ArtNow::ArtNow(Library *library) : m_library(library) {}

ArtNow::~ArtNow()
{
    // As the library does for its own jobs on closing: stop the background work, then wait.
    if (m_running.load())
        m_library->stopForNow();
    // A finished thread stays joinable until joined, and destroying a joinable std::thread ends
    // the program.
    if (m_thread.joinable())
        m_thread.join();
}

QStringList ArtNow::queuedReleases() const
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    QStringList out;
    for (const Request &r : m_queue)
        out << r.gid;
    return out;
}

bool ArtNow::stopped() const
{
    return m_library->stopRequested() || m_library->librarianStopped();
}

void ArtNow::fetchArtNow(const QString &gid, const QStringList &names, const QString &dir)
{
    if (gid.isEmpty())
        return;
    bool expected = false;
    if (!m_running.compare_exchange_strong(expected, true)) {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        // Compared by release alone: a second request for a waiting release is dropped and the
        // first one's names stand.
        for (const Request &r : std::as_const(m_queue)) {
            if (r.gid == gid)
                return;
        }
        // With eight waiting, the oldest gives way to the newest.
        if (m_queue.size() >= kQueueLimit)
            m_queue.removeFirst();
        m_queue.append({gid, names, dir});
        return;
    }
    // m_running is cleared shortly before the thread returns, so this waits only for its last
    // steps. Assigning over a joinable thread would end the program.
    if (m_thread.joinable())
        m_thread.join();
    m_thread = std::thread([this, request = Request{gid, names, dir}] { run(request); });
}

void ArtNow::announce(const QString &gid, const QString &name)
{
    QPointer<ArtNow> self(this);
    QMetaObject::invokeMethod(this, [self, gid, name] {
        if (self)
            Q_EMIT self->oneArtArrived(gid, name, true);
    }, Qt::QueuedConnection);
}

void ArtNow::nextArtNow()
{
    Request next;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (m_queue.isEmpty())
            return;
        next = m_queue.takeFirst();
    }
    QPointer<ArtNow> self(this);
    // Posted, not called: fetchArtNow joins m_thread, and a thread can't join itself.
    QMetaObject::invokeMethod(this, [self, next] {
        if (self)
            self->fetchArtNow(next.gid, next.names, next.dir);
    }, Qt::QueuedConnection);
}

void ArtNow::run(const Request &request)
{
    platform::ensureAltSignalStack();
    lowerThreadPriority();
    const QString &gid = request.gid;

    QStringList wanted;
    // Without room in the cache, wanted stays empty and nothing is downloaded; the embedded
    // pictures are handled all the same.
    if (coverCacheHasRoom(coversFolder()))
        wanted = request.names.isEmpty() ? expectedPictureNames(gid) : request.names;
    const QSet<QString> embedded = storeEmbeddedExtras(request.dir);
    const auto fileOf = [&gid](const QString &name) {
        return QStringLiteral("mb-") + gid + QLatin1Char('-') + name;
    };
    QStringList missing;
    for (const QString &name : std::as_const(wanted)) {
        if (!embedded.contains(name) && !QFileInfo::exists(existingCoverPath(fileOf(name), QStringLiteral(".jpg"))))
            missing << name;
    }

    if (!missing.isEmpty()) {
        QNetworkAccessManager manager;
        const QByteArray listing =
            fetchWithRetry(manager, lookupReleaseUrl(gid), archiveReleaseUrl(gid), 35000, m_library->stopFlag());
        const QJsonArray images = QJsonDocument::fromJson(listing).object().value(QStringLiteral("images")).toArray();
        int pages = 0;
        bool first = true;
        for (const QJsonValue &value : images) {
            const QJsonObject image = value.toObject();
            if (image.value(QStringLiteral("front")).toBool(false))
                continue;
            const QString name = extraPictureName(image, pages);
            if (name.isEmpty() || !missing.contains(name))
                continue;
            if (stopped())
                break;
            // A short pause before every download but the first, to go easy on the server.
            if (!first)
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
            first = false;
            const QJsonObject thumbs = image.value(QStringLiteral("thumbnails")).toObject();
            const QString address = thumbs.contains(QStringLiteral("1200")) ? thumbs.value(QStringLiteral("1200")).toString()
                                                                              : image.value(QStringLiteral("large")).toString();
            const QUrl url(address, QUrl::TolerantMode);
            if (address.isEmpty() || !isPictureSource(url))
                continue;
            const QByteArray bytes = politeGet(manager, url, 35000, m_library->stopFlag());
            // A bad download costs only this one picture; the loop goes on to the next.
            if (!isWholePicture(bytes))
                continue;
            if (writeThroughPart(coverFilePath(fileOf(name), QStringLiteral(".jpg")), bytes))
                announce(gid, name);
        }
    }

    announce(gid, QString());
    // Must come before nextArtNow. With the flag still set, the posted request would go back into
    // the queue with no fetch left to take it out.
    m_running.exchange(false);
    nextArtNow();
}

} // namespace velmora::art
