// The works the tracks of a record perform: grouping tracks tied to compositions under the works
// that contain them, the library's spelling of composers, and guessing works from the names of a
// record that the album database does not place. What is found goes to the works writer.
#pragma once
#include "librarian/compositionswriter.h"
#include "records/people.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtSql/QSqlDatabase>

namespace velmora {
namespace mb {
class Matcher;
}

// Composition types of the album database that count as classical music.
bool isClassicalType(int type);

// Groups tracks (idx and composition set, in record order) under their works: fills canon, grp and
// composer, drops the tracks whose composition infos lacks, and appends one work per group.
void groupWorkTracks(const QHash<qint64, mb::CompositionInfo> &infos, const QSet<qint64> &releaseArtists,
                     const QString &albumArtistKey, QList<WorkTrack> &tracks, QList<AlbumWork> &works);

// A composer the library knows under none of the records' artists takes the name, written in
// another script, under which the library holds the most records.
void libraryComposerNames(QHash<qint64, mb::CompositionInfo> &infos, QSqlDatabase &db, const mb::Matcher &matcher);

// Whether a folded text of a record sounds like classical music (its words, or an opus number).
bool looksClassical(const QString &foldedText);

// The last two pieces of a folder key, joined by " / ".
QString folderText(const QString &dir);

// Fills the set's tracks and works from the record's names; answers "file" or "folder" by where
// most composers were found, empty when no work was found.
QString guessAlbumWorks(const mb::Matcher &matcher, QSqlDatabase &db, AlbumWorks &set, const QString &tracklist,
                        const QString &genre, const QString &artist, const QString &title, const QString &dir,
                        const QString &artistSearch);

} // namespace velmora
