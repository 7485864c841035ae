// The people on a record: the album database's credits of its release, each with the other
// records of the library that carry the person and the portrait once it is on disk.
#include "library/details/builders.h"

#include "library/pictures/coverpaths.h"
#include "library/details/detailsworker.h"
#include "library/library.h"
#include "library/queries/searchfold.h"
#include "library/listener/uiholdtimer.h"
#include "records/matcher.h"
#include "records/specialartists.h"

#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtSql/QSqlQuery>

namespace velmora {

// The empty key for special artists switches off the match by name in alsoHereCount, leaving only
// the match by gid.
QString personArtistKey(const QString &name)
{
    return isSpecialArtist(name) ? QString() : sortKey(name);
}

// A record counts by either of two routes: it credits the gid itself, or it is shelved under the
// person's key and some record with that key credits the gid. The second condition keeps a mere
// namesake from lending its records. Both routes sit in one WHERE, so a record that fits both
// counts once.
int alsoHereCount(const QString &gid, const QString &dir, const QString &name, QSqlDatabase &db)
{
    const QString key = personArtistKey(name);
    if ((gid.isEmpty() && key.isEmpty()) || !db.isOpen())
        return 0;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM albums a WHERE a.dir<>? AND (  (?<>'' AND a.artist_search=? AND EXISTS(     "
                             "SELECT 1 FROM album_person p2 JOIN albums c ON c.dir=p2.dir      WHERE p2.person=? AND "
                             "c.artist_search=?))   OR a.dir IN (SELECT dir FROM album_person WHERE person=?))"));
    // The placeholders are positional, so this order must follow the statement: the folder to
    // leave out, the key for the empty test and the shelf, the gid and key inside EXISTS, and the
    // gid of the direct route.
    q.addBindValue(dir);
    q.addBindValue(key);
    q.addBindValue(key);
    q.addBindValue(gid);
    q.addBindValue(key);
    q.addBindValue(gid);
    if (!q.exec() || !q.next())
        return 0;
    return q.value(0).toInt();
}

// Needs an identified record: without an MB_OK row, a release id or a matcher the list is empty.
// The order of the people is the one matcher->credits returns, and nothing is sorted again here.
QVariantList creditsOf(const Library *, const QString &dir, QSqlDatabase &db, mb::Matcher *matcher,
                       const QHash<QString, int> &counts)
{
    QVariantList people;
    if (dir.isEmpty() || !db.isOpen())
        return people;
    QString mbid;
    {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT mbid FROM enrich_album WHERE dir=? AND mb_status='MB_OK'"));
        q.addBindValue(dir);
        if (!q.exec() || !q.next())
            return people;
        mbid = q.value(0).toString();
    }
    if (!matcher || mbid.isEmpty())
        return people;
    const QList<mb::Credit> credits = matcher->credits(mbid, counts);
    people.reserve(credits.size());
    for (const mb::Credit &c : credits) {
        QString face;
        // "face" is filled only when the portrait file exists on disk, while "hasPhoto" is true as
        // soon as the credit names one. A caller can thus tell a portrait still to be fetched from
        // a person without any.
        if (!c.photo.file.isEmpty()) {
            const QString path = facePhotoPath(c.photo.file);
            if (!path.isEmpty() && QFileInfo::exists(path))
                face = QUrl::fromLocalFile(path).toString();
        }
        // alsoHereCount runs a query of its own for each person, so the cost grows with the number
        // of credits.
        people.append(QVariantMap{{QStringLiteral("name"), c.name},
                                  {QStringLiteral("role"), c.role},
                                  {QStringLiteral("alsoHere"), alsoHereCount(c.gid, dir, c.name, db)},
                                  {QStringLiteral("gid"), c.gid},
                                  {QStringLiteral("face"), face},
                                  {QStringLiteral("hasPhoto"), !c.photo.file.isEmpty()},
                                  {QStringLiteral("photoAuthor"), c.photo.author},
                                  {QStringLiteral("photoLicence"), c.photo.licence},
                                  {QStringLiteral("photoFile"), c.photo.file}});
    }
    return people;
}

} // namespace velmora

QVariantList velmora::DetailsWorker::creditsFor(const QString &dir)
{
    velmora::UiHoldTimer hold("creditsFor");
    const QHash<QString, int> counts = artistAlbumCounts();
    // The false means the connection is not opened here; if it is closed, creditsOf returns an
    // empty list.
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("velmora"), false);
    return velmora::creditsOf(&m_library, dir, db, m_library.guiMatcher(), counts);
}

QVariantList velmora::DetailsWorker::creditsUsing(const QString &dir, QSqlDatabase &db, velmora::mb::Matcher *matcher) const
{
    // Passes no counts, so the matcher cannot tell from them which people have records here;
    // "alsoHere" is still counted by query. It also leaves the count cache of this object
    // untouched.
    return velmora::creditsOf(&m_library, dir, db, matcher, {});
}

QHash<QString, int> velmora::DetailsWorker::artistAlbumCounts()
{
    // Once filled, the cache is returned as it is, so it must be emptied elsewhere before changed
    // albums show in the counts. An empty result is not remembered and the table is read again on
    // the next call.
    if (!m_artistCountCache.isEmpty())
        return m_artistCountCache;
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("velmora"), false);
    if (db.isOpen()) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (q.exec(QStringLiteral("SELECT artist FROM albums WHERE artist<>''"))) {
            // Counting by folded name adds up spellings that fold alike: two records under one
            // spelling and one under another give 3. A missing key starts at 0.
            while (q.next())
                ++m_artistCountCache[velmora::mb::foldName(q.value(0).toString())];
        }
    }
    return m_artistCountCache;
}
