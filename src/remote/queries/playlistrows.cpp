/*
 * Builds the playlist answers from the variant maps the library holds: names with track counts,
 * pages of tracks, and search hits. Each playlist is read as a map with "name" and "tracks", and
 * the list and the search share one row form. Only the track page needs the library itself, which
 * it asks for the album around each track.
 */
#include "remote/queries/playlistrows.h"

#include "common/loc.h"
#include "library/library.h"
#include "remote/queries/trackfields.h"

#include <QtCore/QJsonObject>
#include <QtCore/QSet>

#include <algorithm>

namespace velmora {

namespace {

QString playlistNameOf(const QVariant &playlist)
{
    return playlist.toMap().value(QStringLiteral("name")).toString();
}

QJsonObject playlistRow(const QVariant &playlist)
{
    const QVariantMap p = playlist.toMap();
    return {{QLatin1String("name"), p.value(QStringLiteral("name")).toString()},
            {QLatin1String("tracks"), int(p.value(QStringLiteral("tracks")).toList().size())}};
}

} // namespace

int playlistByName(const QVariantList &playlists, const QString &name)
{
    // The comparison is exact, case included, and the first of several playlists with the same
    // name wins.
    for (int i = 0; i < playlists.size(); ++i) {
        if (playlistNameOf(playlists.at(i)) == name)
            return i;
    }
    return -1;
}

QString freshPlaylistName(const QVariantList &playlists)
{
    QSet<QString> taken;
    for (const QVariant &p : playlists)
        taken.insert(playlistNameOf(p));
    // At most one more number than there are playlists is ever tried.
    for (qsizetype n = 1;; ++n) {
        const QString name = QStringLiteral("New playlist %1").arg(n);
        if (!taken.contains(name))
            return name;
    }
}

QJsonArray playlistsRows(const QVariantList &playlists)
{
    QJsonArray rows;
    for (const QVariant &p : playlists)
        rows.append(playlistRow(p));
    return rows;
}

QJsonArray playlistTrackRows(Library &library, const QVariantMap &playlist, int offset, int limit)
{
    const QVariantList tracks = playlist.value(QStringLiteral("tracks")).toList();
    // A limit of 0 becomes 1 and 500 becomes 200. An offset past the end gives an empty array.
    limit = std::clamp(limit, 1, 200);
    offset = std::max(offset, 0);
    QJsonArray rows;
    for (qsizetype k = offset; k < tracks.size() && rows.size() < limit; ++k) {
        const QVariantMap entry = tracks.at(k).toMap();
        // The row starts with all the entry's own fields; the album fields inserted further down
        // replace any of the same name.
        QJsonObject row = QJsonObject::fromVariantMap(entry);
        normaliseTrackTime(row);
        trackPlayability(row, entry, false);
        const QString path = entry.value(QStringLiteral("path")).toString();
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        // Without a slash, or with one only at the start, there is no folder part to look up. For
        // "/music/x/01.flac" the key is made from "/music/x".
        if (slash > 0) {
            const QString key = loc::key(path.left(slash));
            const QVariantMap album = library.albumByDir(key);
            if (!album.isEmpty()) {
                row.insert(QLatin1String("dir"), key);
                row.insert(QLatin1String("albumTitle"), album.value(QStringLiteral("title")).toString());
                row.insert(QLatin1String("base"), album.value(QStringLiteral("base")).toString());
                row.insert(QLatin1String("accent"), album.value(QStringLiteral("accent")).toString());
            }
        }
        // Added even when no album was found, so that row positions keep matching playlist
        // positions and the next offset stays right.
        rows.append(row);
    }
    return rows;
}

QJsonArray findPlaylists(const QVariantList &playlists, const QString &search)
{
    const QString s = Library::fold(search);
    QJsonArray rows;
    // Every string contains the empty string, so without this return a search that folds to
    // nothing would match every playlist.
    if (s.isEmpty())
        return rows;
    for (const QVariant &p : playlists) {
        if (Library::fold(playlistNameOf(p)).contains(s))
            rows.append(playlistRow(p));
    }
    return rows;
}

} // namespace velmora
