// The summary of the whole library a radio station plans against: genre and person counts, genre
// shares, years, top genres, incomplete records and identities. Built once, never changed after,
// and shared through a shared_ptr so stations on several threads read it without a lock.
#pragma once
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtSql/QSqlDatabase>

#include <memory>

namespace velmora::mb {
class Matcher;
}

namespace velmora::radio {

// Records are keyed by their folder exactly as library.db stores it.
struct LibraryProfile
{
    QHash<QString, int> genreAlbums;   // genre -> records carrying it
    QHash<QString, int> personAlbums;  // person -> records naming them
    QHash<QString, int> shareSum;      // folder -> sum of its genre shares, "Unspecified" left out
    QHash<QString, int> years;         // folder -> year, only above 0
    QHash<QString, QString> topGenre;  // folder -> its top genre
    QSet<QString> notAllHere;          // folders with tracks missing or damaged
    QHash<QString, QString> workId;    // folder -> "rg:<album>", "mb:<release>" or the librarian's work_id
    QHash<QString, QString> mbArtist;  // folder -> the identified release's artist
};

using ProfilePtr = std::shared_ptr<const LibraryProfile>;

// Reads the profile from db (an open connection of the calling thread) and, for records the
// librarian has not derived from a current album database, from the matcher when one is given.
// Never null; a statement that fails leaves its member empty.
ProfilePtr buildLibraryProfile(const QSqlDatabase &db, const mb::Matcher *matcher);

// An estimate of the memory one profile holds, for the diagnostics.
qint64 profileBytes(const LibraryProfile &profile);

} // namespace velmora::radio
