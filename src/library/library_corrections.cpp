// The Library's side of the listener's corrections, the look-ups around a record and the tag
// writing: thin calls into RecordCorrections.
#include "library.h"

#include "library/tags/recordcorrections.h"

// Hands each correction, look-up and tag write to m_corrections with its arguments and result
// unchanged. Nothing is checked on the way, neither folder nor index, and m_corrections must exist
// before the first call.
QString Library::setTrackTitle(const QString &dir, int index, const QString &title) { return m_corrections->setTrackTitle(dir, index, title); }
QString Library::setTrackArtist(const QString &dir, int index, const QString &artist) { return m_corrections->setTrackArtist(dir, index, artist); }
// The text that comes back is the answer of m_corrections as it stands, so a caller that drops it
// loses whatever was reported.
QString Library::setAlbumTags(const QString &dir, const QString &title, const QString &artist, const QString &genre)
{
    return m_corrections->setAlbumTags(dir, title, artist, genre);
}
bool Library::setMixtape(const QString &dir, bool isMixtape) { return m_corrections->setMixtape(dir, isMixtape); }
bool Library::isMixtape(const QString &dir) const { return m_corrections->isMixtape(dir); }
QVariantMap Library::albumByDir(const QString &dir) const { return m_corrections->albumByDir(dir); }
QVariantList Library::albumsUnder(const QString &dir) const { return m_corrections->albumsUnder(dir); }
QVariantMap Library::notAllHereWhys(const QString &dir) const { return m_corrections->notAllHereWhys(dir); }
bool Library::hasFileBackup(const QString &dir) const { return m_corrections->hasFileBackup(dir); }
QVariantMap Library::fileWriteInfo(const QString &dir) const { return m_corrections->fileWriteInfo(dir); }
// The busy paths are passed on untouched. Nothing is filtered or waited for here, so the list has
// to be current when the call is made.
QString Library::writeTagsToFiles(const QString &dir, const QStringList &busyPaths) { return m_corrections->writeTagsToFiles(dir, busyPaths); }
QString Library::revertFileTags(const QString &dir, const QStringList &busyPaths) { return m_corrections->revertFileTags(dir, busyPaths); }
