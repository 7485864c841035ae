/*
 * Runs guest look-ups on a thread of its own and turns an ask into an open descriptor with its tag
 * and name, or a refusal. Jobs reach the thread as queued calls on m_context, so they run one
 * after another. The resolution owns the descriptor from the moment it is stored until takeFd
 * hands it over.
 */
#include "media/guestresolver.h"

#include "common/downloadname.h"
#include "media/trackresolution.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFileInfo>
#include <QtCore/QObject>
#include <QtCore/QThread>
#include <QtCore/QtEndian>

namespace velmora::media {

namespace {

// Each number takes eight bytes in a fixed byte order, so neighbouring values cannot run together
// and the hash is the same on every machine.
void appendLittleEndian(QByteArray &bytes, qint64 value)
{
    char raw[8];
    qToLittleEndian<qint64>(value, raw);
    bytes.append(raw, sizeof raw);
}

} // namespace

GuestResolution::~GuestResolution()
{
    if (file.fd >= 0)
        platform::closeFd(file.fd);
}

int GuestResolution::takeFd()
{
    const int fd = file.fd;
    // With -1 here the destructor leaves the descriptor alone; from now on the caller has to close
    // it.
    file.fd = -1;
    return fd;
}

QByteArray guestEntityTag(const QByteArray &shareKey, const platform::OpenedFile &file)
{
    QByteArray input = QByteArrayLiteral("velmora-etag-v1") + shareKey;
    for (const qint64 v : {qint64(file.device), qint64(file.inode), file.size, file.mtimeSec, file.mtimeNsec})
        appendLittleEndian(input, v);
    // The first 32 hex digits keep 128 bits of the hash; with the quotes the tag is 34 characters
    // long.
    const QByteArray digest = QCryptographicHash::hash(input, QCryptographicHash::Sha256).toHex();
    return '"' + digest.left(32) + '"';
}

GuestResolver::GuestResolver()
    : m_thread(new QThread)
    , m_context(new QObject)
{
    m_thread->setObjectName(QStringLiteral("velmora-guest"));
    m_context->moveToThread(m_thread);
    m_thread->start();
}

GuestResolver::~GuestResolver()
{
    // Posted last, so the transfer notes posted before it still reach the store.
    QThread *thread = m_thread;
    QMetaObject::invokeMethod(m_context, [thread] { thread->quit(); }, Qt::QueuedConnection);
    // Blocks until the jobs already queued have run. The context is deleted after that, when no
    // thread can deliver a call to it any more.
    m_thread->wait();
    delete m_context;
    delete m_thread;
}

void GuestResolver::post(std::function<void()> job)
{
    QMetaObject::invokeMethod(m_context, std::move(job), Qt::QueuedConnection);
}

std::shared_ptr<GuestResolution> GuestResolver::resolve(const GuestHooks &hooks, const GuestAsk &ask)
{
    // The outcome starts as NotFound, so each early return below that sets nothing is a plain
    // refusal.
    auto found = std::make_shared<GuestResolution>();
    if (!hooks.guestQuotaLeft) {
        found->outcome = GuestOutcome::Quota;
        return found;
    }
    found->quota = hooks.guestQuotaLeft(ask.shareId, ask.deviceKey);
    if (found->quota.shareLeft < 1 || found->quota.guestLeft < 1) {
        found->outcome = GuestOutcome::Quota;
        return found;
    }
    if (!hooks.guestNodePath || !hooks.guestPathInShare)
        return found;

    QString path;
    // Set in the same branches as path. When neither branch runs, path is empty and the function
    // returns before this empty function could be called.
    std::function<bool(const QString &)> stillInside;
    if (!ask.albumToken.isEmpty()) {
        const int index = indexFromQuery(ask.index);
        if (index < 0 || !hooks.guestAlbumTrack || !hooks.guestPathInAlbum)
            return found;
        path = hooks.guestAlbumTrack(ask.shareId, ask.deviceKey, ask.albumToken, index);
        stillInside = [&](const QString &real) {
            return hooks.guestPathInAlbum(ask.shareId, ask.deviceKey, ask.albumToken, real);
        };
        found->itemName = QStringLiteral("album:") + ask.albumToken;
    } else if (!ask.nodeId.isEmpty()) {
        path = hooks.guestNodePath(ask.shareId, ask.deviceKey, ask.nodeId);
        stillInside = [&](const QString &real) { return hooks.guestPathInShare(ask.shareId, ask.deviceKey, real); };
        found->itemName = ask.nodeId;
    }
    if (path.isEmpty())
        return found;

    // The look-up named a path; what is sent is the file the descriptor really names, checked
    // again, so a link or a swap outside the share after the look-up is refused.
    platform::OpenedFile opened;
    if (!platform::openFdTargets(path, opened))
        return found;
    // Stored before the check, so that a refusal closes the descriptor too.
    found->file = opened;
    if (opened.path.isEmpty() || !stillInside(opened.path))
        return found; // the descriptor closes with the resolution
    const QByteArray key = hooks.shareIdKey ? hooks.shareIdKey(ask.shareId) : QByteArray();
    // Without a key of exactly 16 bytes there is no tag, and the file is refused although it is
    // already open.
    if (key.size() != 16)
        return found;
    found->entityTag = guestEntityTag(key, opened);
    // The name comes from the path looked up, not from the real path behind the descriptor.
    found->downloadName = sharestore::splitExtension(QFileInfo(path).fileName());
    found->outcome = GuestOutcome::Found;
    return found;
}

} // namespace velmora::media
