// The Library's playlists: the property and the six requests of the window and the phone, as
// thin calls into Playlists; every change that landed is announced with playlistsChanged.
#include "library.h"

#include "library/listener/playlists.h"

QVariantList Library::playlists() const { return m_playlists->forInterface(); }
int Library::playlistIndex(const QString &name) const { return m_playlists->indexOf(name); }
void Library::createPlaylist(const QString &name) { if (m_playlists->create(name)) Q_EMIT playlistsChanged(); }
void Library::deletePlaylist(const QString &name) { if (m_playlists->remove(name)) Q_EMIT playlistsChanged(); }
void Library::addToPlaylist(const QString &name, const QVariantList &tracks) { if (m_playlists->add(name, tracks)) Q_EMIT playlistsChanged(); }
void Library::removeFromPlaylist(const QString &name, int index) { if (m_playlists->removeAt(name, index)) Q_EMIT playlistsChanged(); }
void Library::removeManyFromPlaylist(const QString &name, const QVariantList &indices) { if (m_playlists->removeMany(name, indices)) Q_EMIT playlistsChanged(); }
void Library::moveInPlaylist(const QString &name, int from, int to) { if (m_playlists->move(name, from, to)) Q_EMIT playlistsChanged(); }
