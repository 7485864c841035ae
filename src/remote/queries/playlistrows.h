// The playlist answers the remote gives on the GUI thread, where the library's playlists live:
// the list, one playlist's tracks page by page, and the playlists a grouped find names.
#pragma once
#include <QtCore/QJsonArray>
#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

class Library;

namespace velmora {

// The first playlist of exactly that name, or -1.
int playlistByName(const QVariantList &playlists, const QString &name);
// "New playlist N" with the smallest N from 1 that no playlist bears.
QString freshPlaylistName(const QVariantList &playlists);
// {"name", "tracks": count} per playlist, in order.
QJsonArray playlistsRows(const QVariantList &playlists);
// The tracks of one playlist from offset (at least 0), at most limit (1 to 200) of them, with the
// phone's track fields and, where the track's album is in the library, its folder key, title and
// colours. GUI thread (it asks the library for each album).
QJsonArray playlistTrackRows(Library &library, const QVariantMap &playlist, int offset, int limit);
// The playlists whose folded name holds the folded search; none for a search that folds to nothing.
QJsonArray findPlaylists(const QVariantList &playlists, const QString &search);

} // namespace velmora
