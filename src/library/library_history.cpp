// The Library's side of the listening history: thin calls into ListeningHistory.
#include "library.h"

#include "library/listener/listeninghistory.h"

void Library::notePlayed(const QString &artist, const QString &genre, const QString &dir) { m_history->notePlayed(artist, genre, dir); }
bool Library::artistRecent(const QString &name, int days) const { return m_history->artistRecent(name, days); }
bool Library::genreRecent(const QString &name, int days) const { return m_history->genreRecent(name, days); }
int Library::historyTick() const { return m_history->tick(); }
