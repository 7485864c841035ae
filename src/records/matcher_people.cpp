// The matcher's questions about artists, their photographs and dates, and genres.
#include "records/albumdbformat.h"
#include "records/albumdbopen.h"
#include "records/matcher.h"
#include "records/matcher_p.h"

#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <algorithm>

namespace velmora::mb {
namespace {

// Answers read-only questions to the album database that start from an artist's name, an artist's
// id or a release's id. A closed database, an empty key or a failed question gives the same empty
// value or zero as an unknown artist, so callers cannot tell these apart by the result. Where a
// name might mean several people, the photograph and life queries read up to two artists and
// decline when a second one appears. Release ids arrive as text and go through mbidBlob before
// they are compared with gid columns. Some answers build on others: a birth year comes from
// artistLife, and a tie between main artists is settled by artistPhotoById.
Photo photoOfRow(const QSqlQuery &q, int first = 0)
{
    Photo photo{q.value(first).toString(), q.value(first + 1).toString(), q.value(first + 2).toString()};
    // A photograph without a licence counts as no photograph, so its file name never reaches a
    // caller without the terms to show beside it.
    if (photo.licence.isEmpty())
        return {};
    return photo;
}

// The first four characters of a date as a year; 0 when they do not read or do not fit.
int yearNumber(const QString &date)
{
    bool ok = false;
    const qint64 year = date.left(4).toLongLong(&ok);
    return ok && year >= 0 && year <= 2147483647 ? int(year) : 0;
}

} // namespace

// Grouping by artist folds several photographs, or several matching spellings, of one artist into
// one row. A second row therefore means a second artist and not a second picture.
Photo Matcher::artistPhotosByName(const QString &name) const
{
    if (!isOpen() || name.isEmpty())
        return {};
    QSqlQuery q(database());
    // The first statement covers the names in artist_name. It cannot be prepared where that table
    // is absent, and then the question falls back to the main name in artist. The plain prepare
    // keeps that expected case apart from the second attempt, which goes through prepareOrWarn.
    if (!q.prepare(QStringLiteral("select p.file, p.author, p.licence from artist_name n join photo p on p.artist = n.artist "
                                  "where n.name = ? collate nocase group by n.artist limit 2"))
        && !prepareOrWarn(q,
                          QStringLiteral("select p.file, p.author, p.licence from artist a join photo p on p.artist = a.id "
                                         "where a.name = ? collate nocase group by a.id limit 2"),
                          "artists by name"))
        return {};
    q.bindValue(0, name);
    if (!q.exec() || !q.next())
        return {};
    const Photo photo = photoOfRow(q);
    // Two artists of that name with photographs: the name does not say which.
    if (q.next())
        return {};
    return photo;
}

// The id is compared in the byte form that release.artist_gid holds, which is what
// mainArtistOfReleases passes in. With several photographs the statement sets no order, so which
// one comes back is not fixed.
Photo Matcher::artistPhotoById(const QByteArray &artistGid) const
{
    if (!isOpen() || artistGid.isEmpty())
        return {};
    QSqlQuery q(database());
    if (!ask(q, QStringLiteral("select p.file, p.author, p.licence from artist a join photo p on p.artist = a.id where "
                               "a.gid = ? limit 1"),
             "an artist's photograph", {artistGid})
        || !q.next())
        return {};
    return photoOfRow(q);
}

// The file must match the stored text exactly. A row without a licence gives an empty credit
// through photoOfRow.
Photo Matcher::photoCredit(const QString &file) const
{
    if (!isOpen() || file.isEmpty())
        return {};
    QSqlQuery q(database());
    if (!ask(q, QStringLiteral("select p.file, p.author, p.licence from photo p where p.file = ? limit 1"),
             "a photograph's credit", {file})
        || !q.next())
        return {};
    return photoOfRow(q);
}

// Each release votes for its artist id and the highest count wins: votes A, A, B give A. A release
// listed twice votes twice.
QByteArray Matcher::mainArtistOfReleases(const QStringList &releases) const
{
    if (!isOpen() || releases.isEmpty())
        return {};
    QSqlQuery q(database());
    if (!prepareOrWarn(q, QStringLiteral("select artist_gid from release where gid = ?"), "a release's artist id"))
        return {};
    QHash<QByteArray, int> counts;
    for (const QString &mbid : releases) {
        q.bindValue(0, mbidBlob(mbid));
        // A release that is not found or cannot be read casts no vote, and the others still count.
        if (!q.exec() || !q.next())
            continue;
        const QByteArray artist = q.value(0).toByteArray();
        // A null artist_gid reads as an empty array and must not gather votes as if it were an
        // artist.
        if (!artist.isEmpty())
            ++counts[artist];
    }
    if (counts.isEmpty())
        return {};
    int top = 0;
    for (int count : std::as_const(counts))
        top = std::max(top, count);
    // With counts A 2, B 2 and C 1, top is 2 and the tie is between A and B.
    QList<QByteArray> tied;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() == top)
            tied.append(it.key());
    }
    if (tied.size() == 1)
        return tied.first();
    // A tie goes to the one artist with a photograph, and to nobody when several have one.
    QByteArray chosen;
    // The hash gives the tied artists in no fixed order, yet the result does not depend on it,
    // because a second artist with a photograph empties the answer whichever comes first.
    for (const QByteArray &artist : std::as_const(tied)) {
        if (artistPhotoById(artist).isEmpty())
            continue;
        if (!chosen.isEmpty())
            return {};
        chosen = artist;
    }
    return chosen;
}

// Looks for the table in the schema and not for rows, so an empty photo table still answers true.
bool Matcher::hasPhotos() const
{
    if (!isOpen())
        return false;
    QSqlQuery q(database());
    return q.exec(QStringLiteral("select 1 from sqlite_master where type='table' and name='photo'")) && q.next();
}

// Tells whether the file has the album_genre table that releaseGenres and artistOtherGenres join;
// as with hasPhotos, an empty table counts.
bool Matcher::hasGenres() const
{
    if (!isOpen())
        return false;
    QSqlQuery q(database());
    return q.exec(QStringLiteral("select 1 from sqlite_master where type='table' and name='album_genre'")) && q.next();
}

// Returns the begin and end dates as stored, the end being empty when it is null. Artists without
// a begin date are left out before the count, so an undated namesake does not make the name
// ambiguous, but two dated ones do.
QPair<QString, QString> Matcher::artistLife(const QString &name) const
{
    if (!isOpen() || name.isEmpty())
        return {};
    QSqlQuery q(database());
    if (!ask(q, QStringLiteral("select a.life_begin, coalesce(a.life_end,'') from artist_name n join artist a on a.id = "
                               "n.artist where n.name = ? collate nocase and a.life_begin is not null group by a.id limit 2"),
             nullptr, {name})
        || !q.next())
        return {};
    const QPair<QString, QString> life{q.value(0).toString(), q.value(1).toString()};
    if (q.next())
        return {};
    return life;
}

// Gives 0 for an unknown name, for a name shared by two dated artists and for a date whose first
// four characters are no number.
int Matcher::artistBornYear(const QString &name) const
{
    return yearNumber(artistLife(name).first);
}

// Releases are matched here by the artist's name as text, which cannot separate namesakes. The
// first question therefore decides whether the name points to one artist before the second looks
// for the earliest album.
int Matcher::artistFirstYear(const QString &name) const
{
    if (!isOpen() || name.isEmpty())
        return 0;
    {
        QSqlQuery q(database());
        if (!prepareOrWarn(q,
                           QStringLiteral("select (select count(*) from artist a where a.name = :n          and exists(select "
                                          "1 from credit c where c.artist = a.id)),       (select count(*) from artist a "
                                          "where a.name = :n)"),
                           "an artist's names"))
            return 0;
        q.bindValue(QStringLiteral(":n"), name);
        if (!q.exec() || !q.next())
            return 0;
        const qint64 credited = q.value(0).toLongLong();
        const qint64 all = q.value(1).toLongLong();
        // Three artists of one name pass if exactly one has credits. Two with credits give 0, and
        // so do two without when nobody has any.
        if (!(credited == 1 || (credited == 0 && all == 1)))
            return 0;
    }
    QSqlQuery q(database());
    // The dates are compared as text, which sorts four-digit years correctly. The lower bound
    // drops null and empty dates and ones such as "0000", which would otherwise win the minimum.
    if (!ask(q, QStringLiteral("select min(substr(al.first_date,1,4)) from release r join album al on al.id = r.album where "
                               "r.artist = ? and al.first_date >= '1000'"),
             "an album's first year", {name})
        || !q.next())
        return 0;
    bool ok = false;
    // An aggregate returns a row even when no album matched; its null reads as empty text, fails
    // to parse and becomes 0.
    const int year = q.value(0).toString().toInt(&ok);
    return ok ? year : 0;
}

// Collects the artists whose name equals the release's artist text, namesakes included, and those
// linked through rel_artist, then adds their bands and members. If the second question cannot be
// prepared, the direct artists are still returned.
QSet<qint64> Matcher::artistIdsOfRelease(const QString &mbid) const
{
    QSet<qint64> ids;
    if (!isOpen() || mbid.isEmpty())
        return ids;
    const QByteArray gid = mbidBlob(mbid);
    {
        QSqlQuery q(database());
        if (!ask(q, QStringLiteral("select n.artist from release r join artist_name n on n.name = r.artist collate nocase "
                                   "where r.gid = ? union select x.artist from release r join rel_artist x on x.release = "
                                   "r.id where r.gid = ?"),
                 "a release's artists", {gid, gid}))
            return ids;
        while (q.next())
            ids.insert(q.value(0).toLongLong());
        rowsReadWhole(q);
    }
    if (ids.isEmpty())
        return ids;
    QSqlQuery around(database());
    // The id is bound twice because the table is read both ways: as a band it yields members, as
    // an artist it yields bands.
    if (!prepareOrWarn(around,
                       QStringLiteral("select artist from artist_band where band = ? union select band from artist_band "
                                      "where artist = ?"),
                       "the bands of a release's artists"))
        return ids;
    // One level only: the members and bands of the release's own artists.
    const QSet<qint64> direct = ids;
    // Walks a copy because the loop inserts into ids, which would upset an iteration over that
    // same set. A singer S in bands X and Y gives S, X and Y, but not the other members of X.
    for (qint64 id : direct) {
        around.bindValue(0, id);
        around.bindValue(1, id);
        if (!around.exec())
            continue;
        while (around.next())
            ids.insert(around.value(0).toLongLong());
        rowsReadWhole(around);
    }
    return ids;
}

// Unlike artistIdsOfRelease, a match by name must also agree with the release's artist_gid, which
// keeps namesakes out. Artists linked through rel_artist need no such check.
QList<ReleaseArtist> Matcher::artistOfRelease(const QString &mbid) const
{
    QList<ReleaseArtist> artists;
    if (!isOpen() || mbid.isEmpty())
        return artists;
    const QByteArray gid = mbidBlob(mbid);
    {
        QSqlQuery q(database());
        if (!ask(q, QStringLiteral("select n.artist, a.life_begin from release r join artist_name n on n.name = r.artist "
                                   "collate nocase join artist a on a.id = n.artist where r.gid = ? and a.gid = r.artist_gid "
                                   "union select x.artist, a.life_begin from release r join rel_artist x on x.release = "
                                   "r.id join artist a on a.id = x.artist where r.gid = ?"),
                 "a release's artists", {gid, gid}))
            return artists;
        // The size is tested first, so no row past the twenty-fourth artist is fetched.
        while (artists.size() < 24 && q.next())
            artists.append({q.value(0).toLongLong(), {}, yearNumber(q.value(1).toString())});
        rowsReadWhole(q);
    }
    QSqlQuery names(database());
    if (!names.prepare(QStringLiteral("select name from artist_name where artist = ?")))
        return artists;
    // Fills the names in place with one prepared statement. An artist whose names cannot be read
    // stays in the list with none.
    for (ReleaseArtist &artist : artists) {
        names.bindValue(0, artist.id);
        if (!names.exec())
            continue;
        while (names.next())
            artist.names.append(names.value(0).toString());
        rowsReadWhole(names);
    }
    return artists;
}

// Gives one entry for each of up to four artists who bear the name, so a shared name yields
// separate groups and not a mixture.
QList<ArtistGroups> Matcher::artistNamesAndBands(const QString &name) const
{
    QList<ArtistGroups> groups;
    if (!isOpen() || name.isEmpty())
        return groups;
    QList<qint64> ids;
    {
        QSqlQuery q(database());
        if (!ask(q, QStringLiteral("select distinct artist from artist_name where name = ? collate nocase limit 4"), nullptr,
                 {name}))
            return groups;
        while (q.next())
            ids.append(q.value(0).toLongLong());
        rowsReadWhole(q);
    }
    if (ids.isEmpty())
        return groups;
    QSqlQuery namesOf(database());
    // The last condition stops the main name from appearing twice. It uses "is not" because a
    // missing artist row makes the inner select null, and "<>" would then drop the other names as
    // well.
    if (!namesOf.prepare(QStringLiteral("select name from artist where id = :w union all select name from artist_name where "
                                        "artist = :w and name is not (select name from artist where id = :w)")))
        return groups;
    auto allNames = [&namesOf](qint64 id) {
        QStringList names;
        namesOf.bindValue(QStringLiteral(":w"), id);
        if (namesOf.exec()) {
            while (namesOf.next())
                names.append(namesOf.value(0).toString());
            rowsReadWhole(namesOf);
        }
        return names;
    };
    QSqlQuery bands(database());
    // A failed prepare here is remembered and not fatal: the entries are still returned, with that
    // side empty.
    const bool bandsAsked = bands.prepare(QStringLiteral("select band from artist_band where artist = ? limit 40"));
    QSqlQuery members(database());
    const bool membersAsked = members.prepare(QStringLiteral("select artist from artist_band where band = ? limit 80"));
    // Serves both directions, depending on the statement passed in. Each inner list holds the
    // names of one neighbouring artist.
    auto around = [&allNames](QSqlQuery &q, bool asked, qint64 id) {
        QList<QStringList> lists;
        if (!asked)
            return lists;
        q.bindValue(0, id);
        if (!q.exec())
            return lists;
        QList<qint64> others;
        while (q.next())
            others.append(q.value(0).toLongLong());
        rowsReadWhole(q);
        for (qint64 other : std::as_const(others))
            lists.append(allNames(other));
        return lists;
    };
    for (qint64 id : std::as_const(ids)) {
        ArtistGroups entry;
        entry.bands = around(bands, bandsAsked, id);
        entry.members = around(members, membersAsked, id);
        groups.append(entry);
    }
    return groups;
}

// The statement sets no order, so callers must not rely on one.
QStringList Matcher::genreNames() const
{
    QStringList names;
    if (!isOpen())
        return names;
    QSqlQuery q(database());
    if (!q.exec(QStringLiteral("select name from genre")))
        return names;
    while (q.next())
        names.append(q.value(0).toString());
    rowsReadWhole(q);
    return names;
}

// The largest share comes first, and equal shares are ordered by name so that the result is
// repeatable.
QList<GenreShare> Matcher::releaseGenres(const QString &mbid) const
{
    QList<GenreShare> genres;
    if (!isOpen() || mbid.isEmpty())
        return genres;
    QSqlQuery q(database());
    if (!ask(q, QStringLiteral("select g.name, ag.share from release r join album_genre ag on ag.album = r.album join genre g "
                               "on g.id = ag.genre where r.gid = ? order by ag.share desc, g.name"),
             "a release's genres", {mbidBlob(mbid)}))
        return genres;
    while (q.next())
        genres.append({q.value(0).toString(), q.value(1).toInt()});
    rowsReadWhole(q);
    return genres;
}

// Other albums are found by an equal artist text. There is one row per release and genre, so an
// album with three such releases repeats each genre three times. Releases with an empty artist are
// excluded, since they would all join with one another.
QList<OtherAlbumGenre> Matcher::artistOtherGenres(const QString &mbid) const
{
    QList<OtherAlbumGenre> genres;
    if (!isOpen() || mbid.isEmpty())
        return genres;
    QSqlQuery q(database());
    if (!ask(q, QStringLiteral("select r2.album, g.name, ag.share from release r1 join release r2 on r2.artist = r1.artist and "
                               "r2.album <> r1.album join album_genre ag on ag.album = r2.album join genre g on g.id = "
                               "ag.genre where r1.gid = ? and r1.artist <> '' limit 20000"),
             "an artist's other genres", {mbidBlob(mbid)}))
        return genres;
    while (q.next())
        genres.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toInt()});
    rowsReadWhole(q);
    return genres;
}

} // namespace velmora::mb
