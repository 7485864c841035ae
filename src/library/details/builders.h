// The answer builders of the album details worker that are free functions: each is given the
// question's key, the caller's own connection to the library and its own album-database reader
// (null or closed is allowed), only reads, keeps no state and takes no lock. The worker thread,
// the GUI thread's invokables and the phone's query worker all call them, so every caller gets
// the same answer. A question that cannot be answered gives the empty answer.
#pragma once
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>
#include <QtSql/QSqlDatabase>

class Library;
class QSqlQuery;

namespace velmora {
namespace mb {
class Matcher;
}

// The people of an identified record, one map per person ("name", "role", "alsoHere", "gid",
// "face", "hasPhoto", "photoAuthor", "photoLicence", "photoFile"); counts: folded artist name to
// the library's records by that artist, which puts the people with records here first.
QVariantList creditsOf(const Library *library, const QString &dir, QSqlDatabase &db, mb::Matcher *matcher,
                       const QHash<QString, int> &counts);
// The other records of the library that carry the person: credited on them by MBID, or under the
// person's artist key once one record of that key credits the person.
int alsoHereCount(const QString &gid, const QString &dir, const QString &name, QSqlDatabase &db);

// Which records carry a person: the statement with the caller's columns, and its five values.
QString relatedAlbumsQuery(const QString &columns);
void bindArtistFilter(QSqlQuery &query, const QString &personGid, const QString &personName);
// The person's key in albums.artist_search; empty for the special artists.
QString personArtistKey(const QString &name);

// An artist's groups ("alsoIn") and members ("members") under the names the library shelves them.
QVariantMap relatedOf(const QString &name, QSqlDatabase &db, mb::Matcher *matcher);
// One shown name per related artist that the library holds; shelf is relatedOf's prepared query.
QStringList libraryNamesOf(QSqlQuery &shelf, const QString &ownKey, const QList<QStringList> &artists);

// The works of a composer the library holds, one row per work or per larger work gathering
// several of them ("total", "rows", "life").
QVariantMap composerWorksOf(const QString &name, QSqlDatabase &db, mb::Matcher *matcher);
// The headings of a record's works, the short names of their parts and the record's composers
// ("heads", "movements", "composers").
QVariantMap albumWorksOf(const QString &dir, QSqlDatabase &db, mb::Matcher *matcher);
// What one track of a record is: its composer, the other performances of the part and, for a
// movement, the work, the movement's own name, the catalogue number and the collection.
QVariantMap workOf(const QString &dir, int index, QSqlDatabase &db, mb::Matcher *matcher);
// Which album a folder holds: the folder's facts, its stored guess, and at most twelve candidate
// albums in order of fit, each with its editions compared by track lengths and medium. text is the
// listener's search; blank searches the folder's own artist and title. "query" echoes what was searched.
QVariantMap whichAlbumOf(const QString &dir, const QString &text, QSqlDatabase &db, mb::Matcher *matcher);

} // namespace velmora
