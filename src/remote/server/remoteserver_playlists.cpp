// The playlist verbs a phone sends, and the undo of its removals. GUI thread only: the check of a
// name and the change after it cannot interleave with another device's command.
#include "remoteserver.h"

#include "remoteserver_connection.h"
#include "library/library.h"
#include "library/listener/playlists.h"
#include "remote/queries/playlistrows.h"
#include "remote/server/commandrules.h"

#include <QtWebSockets/QWebSocket>

namespace velmora {

namespace {

constexpr int maxPlaylists = 1000;
constexpr int maxPlaylistTracks = 10000;

// A missing index, or one that is not a whole number, is no place in a list.
int indexArg(const QJsonObject &args)
{
    int index = -1;
    return commandrules::intArgument(args, "index", -1, &index) ? index : -1;
}

QVariantList tracksOf(const QVariantList &playlists, int at)
{
    return at < 0 ? QVariantList() : playlists.at(at).toMap().value(QStringLiteral("tracks")).toList();
}

} // namespace

void RemoteServer::handlePlaylistCommand(QWebSocket *socket, const QJsonObject &m)
{
    const QJsonValue id = m.value(QLatin1String("id"));
    const QString verb = m.value(QLatin1String("cmd")).toString();
    const QJsonObject args = m.value(QLatin1String("args")).toObject();
    const auto fail = [&](const QByteArray &code, const QString &text = QString()) {
        sendError(socket, id, code, text);
    };
    if (!m_library) {
        fail("bad-request", QStringLiteral("no library"));
        return;
    }
    const QVariantList lists = m_library->playlists();
    const QString name = args.value(QLatin1String("name")).toString().trimmed();
    const int at = playlistByName(lists, name);
    QJsonObject ack = remoteMessage(QStringLiteral("ack"));
    if (!id.isUndefined() && !id.isNull())
        ack.insert(QStringLiteral("id"), id);
    ack.insert(QStringLiteral("ok"), true);

    if (verb == QLatin1String("createPlaylist")) {
        // The window shows the name as it stands: no angle brackets reach it.
        const QString fresh = Playlists::cleanName(name.isEmpty() ? freshPlaylistName(lists) : name);
        if (playlistByName(lists, fresh) >= 0) {
            fail("bad-request", QStringLiteral("There is already a playlist called \u201c%1\u201d.").arg(fresh));
            return;
        }
        if (lists.size() >= maxPlaylists) {
            fail("bad-request", QStringLiteral("too many playlists"));
            return;
        }
        m_library->createPlaylist(fresh);
        ack.insert(QStringLiteral("name"), fresh);
        sendJson(socket, ack);
        return;
    }

    if (verb == QLatin1String("deletePlaylist")) {
        if (at < 0) {
            fail("not-found");
            return;
        }
        m_library->deletePlaylist(name);
        sendJson(socket, ack);
        return;
    }

    if (verb == QLatin1String("addToPlaylist")) {
        if (at < 0) {
            fail("not-found", QStringLiteral("no playlist by that name"));
            return;
        }
        if (tracksOf(lists, at).size() >= maxPlaylistTracks) {
            fail("bad-request", QStringLiteral("that playlist is full"));
            return;
        }
        // Only a folder the library names as an album: a path the phone made up opens nothing.
        const QString dir = args.value(QLatin1String("dir")).toString();
        const int index = indexArg(args);
        const QVariantList tracks = albumOfDir(dir, nullptr) ? m_library->tracksFor(dir) : QVariantList();
        if (index < 0 || index >= tracks.size()) {
            fail("not-found", QStringLiteral("no such track"));
            return;
        }
        QVariantMap track = tracks.at(index).toMap();
        const QVariantMap record = m_library->albumByDir(dir);
        if (track.value(QStringLiteral("artist")).toString().isEmpty())
            track.insert(QStringLiteral("artist"), record.value(QStringLiteral("artist")).toString());
        if (!track.contains(QStringLiteral("genre")))
            track.insert(QStringLiteral("genre"), record.value(QStringLiteral("genre")).toString());
        if (!track.contains(QStringLiteral("cover")))
            track.insert(QStringLiteral("cover"), record.value(QStringLiteral("cover")).toString());
        if (!track.contains(QStringLiteral("albumTitle")))
            track.insert(QStringLiteral("albumTitle"), record.value(QStringLiteral("title")).toString());
        m_library->addToPlaylist(name, QVariantList{track});
        sendJson(socket, ack);
        return;
    }

    if (verb == QLatin1String("removeFromPlaylist")) {
        const QVariantList tracks = tracksOf(lists, at);
        const int index = indexArg(args);
        if (at < 0 || index < 0 || index >= tracks.size()) {
            fail("not-found");
            return;
        }
        const QVariantMap track = tracks.at(index).toMap();
        const QString title = args.value(QLatin1String("title")).toString();
        // The phone shows an older list: what stands at that place now is another track.
        if (!title.isEmpty() && title != track.value(QStringLiteral("title")).toString()) {
            fail("not-found", QStringLiteral("that playlist has changed. Open it again"));
            return;
        }
        m_playlistUndo.remember(name, index, track);
        m_library->removeFromPlaylist(name, index);
        sendJson(socket, ack);
        return;
    }

    if (verb == QLatin1String("undoRemoveFromPlaylist")) {
        // A removal whose playlist went stays remembered: a playlist of that name may come back.
        if (!m_playlistUndo.has(name) || at < 0) {
            fail("not-found");
            return;
        }
        const PlaylistUndo::Removal removal = m_playlistUndo.take(name);
        m_library->addToPlaylist(name, QVariantList{removal.track});
        const QVariantList after = m_library->playlists();
        const int from = int(tracksOf(after, playlistByName(after, name)).size()) - 1;
        const int to = removal.position;
        if (to >= 0 && to < from && from > 0)
            m_library->moveInPlaylist(name, from, to);
        sendJson(socket, ack);
        return;
    }
    fail("bad-request", QStringLiteral("unknown cmd '%1'").arg(verb));
}

} // namespace velmora
