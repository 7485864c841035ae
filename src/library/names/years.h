// The year of a record's music, and two small readers of the librarian: the length of one track of
// a tracklist, and the releases of an artist name in the album database, kept in a cache.
#pragma once
#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtSql/QSqlDatabase>

namespace velmora {

// The length of track i ("m:s" or "h:m:s" under "time") in whole seconds; 0 when it cannot be read
// or i is outside the list.
int trackSecondsAt(const QJsonArray &tracks, int i);
// The same for one track's "time" text; 0 for an empty or unreadable one.
int timeSeconds(const QString &time);

// The smallest year from 1900 to 2029 standing alone as four digits in a folder's name; 0 for none.
int folderNameYear(const QString &name);

// The first four characters of a date text as a number; 0 when they are no 32-bit decimal number.
int yearOfDate(const QString &date);

// An album of the album database and one of its releases, by row id.
struct ReleaseRef
{
    qint64 album = 0;
    qint64 release = 0;
    bool operator==(const ReleaseRef &o) const { return album == o.album && release == o.release; }
};
using ReleasesCache = QHash<QString, QList<ReleaseRef>>;

// The releases an artist name stands on, as the release's own artist text or as a credited artist
// (a release found both ways appears twice). Names compare exactly. Each name is asked once; the
// cache and the album-database connection belong to the caller for the length of one pass.
class ReleasesByArtist
{
public:
    ReleasesByArtist(ReleasesCache &cache, const QSqlDatabase &albumDb) : m_cache(cache), m_db(albumDb) {}
    QList<ReleaseRef> operator()(const QString &name) const;

private:
    ReleasesCache &m_cache;
    QSqlDatabase m_db;
};

} // namespace velmora
