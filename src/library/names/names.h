// What the naming of records from the album database shares with the librarian's other steps: a
// tracklist's lengths, which folder track is which release track, and the record row's memory of
// the names the folder showed before the librarian changed them.
#pragma once
#include "records/lengthsindex.h"
#include "records/match.h"

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <QtSql/QSqlDatabase>

namespace velmora {

// The length of every track of a stored tracklist (JSON array text) in whole seconds, in order.
// Empty when any track's "time" is missing, malformed or below one second: then no length is known.
mb::Durations tracklistDurations(const QString &tracklistJson);

// "m:s" or "h:m:s" in seconds; -1 for any other shape. A part that is no 32-bit decimal number
// adds nothing.
qint64 clockSeconds(const QString &time);

// For each folder track (the parsed tracklist), the 0-based index of the release track it is, or
// -1. Position decides, unless the lengths show the same tracks in another order: then the names
// decide, and a track whose name says nothing is matched to none.
QList<int> alignFolderToRelease(const QVariantList &folderTracks, const mb::Durations &durations,
                                const mb::TrackList &release);

// Remembers, on the record row of overrides, the names shown before a change ("title", "artist",
// "genre" -> text), each key only the first time it is given, so the folder's own names survive
// any number of later changes. Does nothing without a record row; never fails its caller.
void keepWasNames(QSqlDatabase &db, const QString &dir, const QMap<QString, QString> &names);

// The tracklist text as a list of track maps (an empty list when it is no JSON array), and back as
// compact JSON keeping every key.
QVariantList parseTracklist(const QString &tracklistJson);
QString tracklistJson(const QVariantList &tracks);

} // namespace velmora
