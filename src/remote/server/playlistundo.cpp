#include "remote/server/playlistundo.h"

namespace velmora {

void PlaylistUndo::remember(const QString &playlist, int position, const QVariantMap &track)
{
    // The count stays bounded however many playlists a phone empties: a full memory starts over.
    if (m_removals.size() >= capacity)
        m_removals.clear();
    m_removals.insert(playlist, {position, track});
}

PlaylistUndo::Removal PlaylistUndo::take(const QString &playlist)
{
    return m_removals.take(playlist);
}

} // namespace velmora
