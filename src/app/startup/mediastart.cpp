#include "mediastart.h"

#include "media/mediaserver.h"
#include "media/trackresolution.h"
#include "remote/server/remoteserver.h"
#include "remote/server/shareconnections.h"
#include "share/guestalbums.h"
#include "share/sharestore.h"
#include "share/sharetree.h"

#include <QtNetwork/QSslSocket>

#include <atomic>

namespace velmora {

namespace {

media::MediaServer *mediaServerOf(RemoteServer &remote)
{
    return remote.findChild<media::MediaServer *>(QString(), Qt::FindDirectChildrenOnly);
}

// The guests' daily allowances; tests make them small.
std::atomic<qint64> shareAllowance{sharestore::shareAllowanceBytes};
std::atomic<qint64> deviceAllowance{sharestore::deviceAllowanceBytes};

} // namespace

media::GuestHooks storeGuestHooks(std::shared_ptr<sharestore::PendingBytes> pending)
{
    media::GuestHooks h;
    h.guestNodePath = [](const QString &shareId, const QString &, const QString &nodeId) {
        QSqlDatabase db = shareDbReadOnly();
        return db.isOpen() ? sharestore::nodePath(db, shareId, nodeId) : QString();
    };
    h.guestPathInShare = [](const QString &shareId, const QString &, const QString &path) {
        QSqlDatabase db = shareDbReadOnly();
        return db.isOpen() && sharestore::pathInShare(db, shareId, path);
    };
    h.guestAlbumTrack = [](const QString &shareId, const QString &, const QString &albumToken, int index) {
        QSqlDatabase db = shareDbReadOnly();
        return db.isOpen() ? sharestore::guestAlbumTrack(db, shareId, albumToken, index) : QString();
    };
    h.guestPathInAlbum = [](const QString &shareId, const QString &, const QString &albumToken, const QString &path) {
        QSqlDatabase db = shareDbReadOnly();
        return db.isOpen() && sharestore::guestPathInAlbum(db, shareId, albumToken, path);
    };
    h.shareIdKey = [](const QString &shareId) {
        QSqlDatabase db = shareDbReadOnly();
        return db.isOpen() ? sharestore::idKey(db, shareId) : QByteArray();
    };
    h.guestQuotaLeft = [pending](const QString &shareId, const QString &deviceKey) {
        media::GuestQuota left;
        QSqlDatabase db = shareDbReadOnly();
        if (!db.isOpen())
            return left;
        const sharestore::Allowance a = sharestore::quotaLeft(
                *pending, shareId, deviceKey,
                sharestore::allowanceLeft(db, shareId, deviceKey, shareAllowance, deviceAllowance, 0));
        if (a.known) {
            left.shareLeft = a.shareLeft;
            left.guestLeft = a.deviceLeft;
        }
        return left;
    };
    h.noteGuestFetch = [pending](const QString &shareId, const QString &deviceKey, const QString &item, qint64 bytes) {
        QSqlDatabase db = shareDbWritable();
        sharestore::noteFetch(*pending, db, shareId, deviceKey, item, bytes, 0);
    };
    h.guestThreadEnds = [] { closeShareConnections(); };
    return h;
}

namespace {

void installHooks(RemoteServer &remote, media::MediaServer &media,
                  const std::shared_ptr<sharestore::PendingBytes> &pending)
{
    media.deviceOf = [&remote](const QString &token) { return remote.deviceOfToken(token); };
    media.guestShareOf = [&remote](const QString &token) { return remote.guestShareOfToken(token); };
    media.guestDeviceOf = [&remote](const QString &token) { return remote.guestDeviceOfToken(token); };
    media.setGuestHooks(storeGuestHooks(pending));
}

} // namespace

void setGuestAllowancesForTest(qint64 shareBytes, qint64 deviceBytes)
{
    shareAllowance = shareBytes;
    deviceAllowance = deviceBytes;
}

void wireMediaServer(RemoteServer &remote, Library &library)
{
    // One table of unwritten guest bytes for the server's life: a restart of the remote keeps them.
    const auto pending = std::make_shared<sharestore::PendingBytes>();
    const auto started = [&remote, &library, pending] {
        media::MediaServer *media = mediaServerOf(remote);
        if (!media)
            media = new media::MediaServer(
                    &library,
                    [&remote](const QString &token, bool, bool) { return remote.isMediaToken(token); }, &remote);
        installHooks(remote, *media, pending);
    };
    QObject::connect(&remote, &RemoteServer::listeningStarted, &remote, started);
    // The remote may have started listening while it was built, from the stored switch.
    if (remote.listening())
        started();
    remote.adoptPlainRequest = [&remote](QSslSocket *socket) {
        if (media::MediaServer *media = mediaServerOf(remote)) {
            media->adopt(socket);
            return;
        }
        socket->abort();
        socket->deleteLater();
    };
    remote.abortMedia = [&remote] {
        if (media::MediaServer *media = mediaServerOf(remote))
            media->abortAll();
    };
    remote.dropShareMedia = [&remote](const QString &shareId) {
        if (media::MediaServer *media = mediaServerOf(remote))
            media->dropShare(shareId);
    };
    remote.revokeGuestMedia = [&remote](const QString &shareId, const QString &deviceKey) {
        if (media::MediaServer *media = mediaServerOf(remote))
            media->revokeGuest(shareId, deviceKey);
    };
    // The visualiser follows a phone's track through the same lookup the media answers use.
    remote.resolvePhoneTrack = [&library](const QString &dir, const QString &playlist, int index, QString *file,
                                          QVariantMap *track) -> QString {
        TrackLookup found = media::resolveTrack(&library, dir, playlist, index);
        if (found.found())
            found = media::resolveFile(&library, dir, found);
        if (!found.found())
            return found.message;
        *file = found.file;
        *track = found.track;
        return {};
    };
}

} // namespace velmora
