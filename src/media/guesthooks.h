// What the media server asks the share store about a guest's download ("/guest"). The remote
// installs it with MediaServer::setGuestHooks; a member left empty refuses what needs it.
//
// Thread: every member runs on the media server's guest thread, never on the GUI thread, since
// the store may hold its write lock for seconds; each member opens its connections on the thread
// that calls it. The session table is GUI state, so the GUI thread turns the guest's token into
// (share id, device key) before asking, and the members take those in place of the token. The
// guest thread runs until the media server is destroyed (transfer notes are flushed then), so a
// member reaches only the store, never the remote's own state.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>

namespace velmora::media {

// Bytes a guest may still fetch today: for the whole share, and for this guest in it.
struct GuestQuota
{
    qint64 shareLeft = 0;
    qint64 guestLeft = 0;
};

struct GuestHooks
{
    // The file behind a node of the guest's folder share; empty when the share is not live or
    // the node is not a file of it.
    std::function<QString(const QString &shareId, const QString &deviceKey, const QString &nodeId)> guestNodePath;
    // Whether a (real) path lies under one of the share's folders.
    std::function<bool(const QString &shareId, const QString &deviceKey, const QString &path)> guestPathInShare;
    // The canonical path of a track of an album the album token names in the share; empty when
    // nothing resolves or the track is not one a phone plays as it stands.
    std::function<QString(const QString &shareId, const QString &deviceKey, const QString &albumToken, int index)>
            guestAlbumTrack;
    // Whether a (real) path lies inside that album's folder.
    std::function<bool(const QString &shareId, const QString &deviceKey, const QString &albumToken,
                       const QString &path)>
            guestPathInAlbum;
    // The share's 16-byte identity key; empty when there is no such share.
    std::function<QByteArray(const QString &shareId)> shareIdKey;
    // What is left today, counting the bytes noteGuestFetch was told; both 0 on any failure.
    std::function<GuestQuota(const QString &shareId, const QString &deviceKey)> guestQuotaLeft;
    // A download ended having sent bytes; called after the transfer is over, never during it.
    std::function<void(const QString &shareId, const QString &deviceKey, const QString &itemName, qint64 bytes)>
            noteGuestFetch;
    // The last call on the guest thread, as the media server goes: close what was opened on it.
    std::function<void()> guestThreadEnds;
};

} // namespace velmora::media
