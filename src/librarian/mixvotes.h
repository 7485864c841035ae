// How a mixtape's tracks are read for the album database's vote on its shelves: a track's title
// without its leading number, its clock time in seconds, and the (artist, title) pairs under which
// the track is looked for, in the order they are tried.
#pragma once
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>

namespace velmora::mixvotes {

using Candidate = QPair<QString, QString>; // artist, title

// The trimmed title without a leading track number of one to three digits ("03 - Song" -> "Song").
QString titleWithoutNumber(const QString &title);
// "m:s" or "h:m:s" folded into seconds; an unreadable part counts 0.
int clockSeconds(const QString &time);
// The pairs to look a track under: its own artist with the title (and with the part after a
// " - " in the title); without an artist, the artist and title the title itself names; then the
// folder's artist with the title.
QList<Candidate> candidates(const QString &artist, const QString &title, const QString &folderArtist);

} // namespace velmora::mixvotes
