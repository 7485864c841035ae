#include "mediastart.h"

#include "media/mediaserver.h"
#include "media/trackresolution.h"
#include "remote/server/remoteserver.h"

#include <QtNetwork/QSslSocket>

namespace velmora {

namespace {

media::MediaServer *mediaServerOf(RemoteServer &remote)
{
    return remote.findChild<media::MediaServer *>(QString(), Qt::FindDirectChildrenOnly);
}

void installHooks(RemoteServer &remote, media::MediaServer &media)
{
    media.deviceOf = [&remote](const QString &token) { return remote.deviceOfToken(token); };
    media.guestShareOf = [&remote](const QString &token) { return remote.guestShareOfToken(token); };
}

} // namespace

void wireMediaServer(RemoteServer &remote, Library &library)
{
    const auto started = [&remote, &library] {
        media::MediaServer *media = mediaServerOf(remote);
        if (!media)
            media = new media::MediaServer(
                    &library,
                    [&remote](const QString &token, bool, bool) { return remote.isMediaToken(token); }, &remote);
        installHooks(remote, *media);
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
