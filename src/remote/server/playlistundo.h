// The last track a phone took out of each playlist, so that any device can put it back once.
// Shared by all connections, kept for the server's life and never stored. GUI thread only.
#pragma once
#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

namespace velmora {

class PlaylistUndo
{
public:
    // At most this many playlists are remembered; one more forgets them all first.
    static constexpr int capacity = 32;

    struct Removal
    {
        int position = -1;
        QVariantMap track;
    };

    // Replaces the earlier removal of the same playlist.
    void remember(const QString &playlist, int position, const QVariantMap &track);
    bool has(const QString &playlist) const { return m_removals.contains(playlist); }
    // The removal, taken out; has() must hold.
    Removal take(const QString &playlist);
    int size() const { return int(m_removals.size()); }

private:
    QHash<QString, Removal> m_removals; // by exact playlist name
};

} // namespace velmora
