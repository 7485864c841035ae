// The window's names for the music folders, their moves and the drive check, each handed to the
// music folders (places/musicfolders.h).
#include "library.h"

#include "places/musicfolders.h"

// Hands the folder list, folder moves and the place note to m_musicFolders, which must exist
// before any of these is called. No path is checked or normalised on the way.
velmora::places::MusicFolders &Library::musicFolders() { return *m_musicFolders; }
const velmora::places::MusicFolders &Library::musicFolders() const { return *m_musicFolders; }

QStringList Library::folders() const { return m_musicFolders->folders(); }
QStringList Library::folderKeys() const { return m_musicFolders->folderKeys(); }
void Library::addFolder(const QString &path) { m_musicFolders->addFolder(path); }
void Library::removeFolder(const QString &path) { m_musicFolders->removeFolder(path); }
QVariantMap Library::folderInfo(const QString &path) const { return m_musicFolders->folderInfo(path); }

// Both paths, the flag and the returned text pass through as they are, so the caller has to read
// the result to learn the outcome.
QString Library::relocateFolder(const QString &root, const QString &now, bool anyway)
{
    return m_musicFolders->relocateFolder(root, now, anyway);
}
// Takes a root key, where addFolder() and removeFolder() take a path; nothing here converts one
// into the other.
void Library::answerMoved(const QString &rootKey, bool remove) { m_musicFolders->answerMoved(rootKey, remove); }
void Library::undoMove(const QString &rootKey) { m_musicFolders->undoMove(rootKey); }

QString Library::placeNote() const { return m_musicFolders->placeNote(); }
