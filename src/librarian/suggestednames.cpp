/*
 * Switches a record between two sets of names by renaming the source of its override rows and
 * rewriting what was derived from them. flipSuggestedNames first loads the album row, then lays
 * the override rows over it in memory, and only then writes: overrides, album, genre shelves,
 * full-text rows. Reading has to come first, because the rows are found by the very source that
 * the flip changes. The writes go through run one after another on the caller's connection, and
 * the first failure ends the work with earlier writes still pending in the transaction.
 */
#include "suggestednames.h"

#include "library/scan/genregeography.h"
#include "library/names/names.h"
#include "library/library.h"
#include "library/schema/dbutil.h"
#include "library/queries/searchfold.h"
#include "library/queries/searchtext.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtSql/QSqlQuery>

namespace velmora {

namespace {

// Binds the values by position, so the list must follow the order of the question marks in sql.
bool run(QSqlDatabase &db, const QString &sql, const QVariantList &values, const char *label)
{
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    return execLogged(q, label);
}

} // namespace

int suggestedNamesCounts(const QSqlDatabase &db, const QString &dir)
{
    QSqlQuery q(db);
    // Each comparison yields 1 or 0, so each sum counts the rows of one source. Without rows the
    // sums are NULL, which reads as 0.
    q.prepare(QStringLiteral("SELECT SUM(source='mb'), SUM(source='mb-off') FROM overrides WHERE dir=?"));
    q.addBindValue(dir);
    if (!q.exec() || !q.next())
        return 0;
    // Rows of source 'mb' win over the others: 3 of 'mb' beside 2 of 'mb-off' still answer 1.
    if (q.value(0).toLongLong() > 0)
        return 1;
    return q.value(1).toLongLong() >= 1 ? 2 : 0;
}

int flipSuggestedNames(const Library &library, QSqlDatabase &db, const QString &dir, bool turnOff)
{
    qint64 id = 0;
    QString title, artist, genre;
    QVariantList tracks;
    {
        // The block ends the query's life before the writes below begin; the values it read are
        // copied out.
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT id,title,artist,tracklist,genre FROM albums WHERE dir=?"));
        q.addBindValue(dir);
        if (!q.exec() || !q.next())
            return 0;
        id = q.value(0).toLongLong();
        title = q.value(1).toString();
        artist = q.value(2).toString();
        tracks = parseTracklist(q.value(3).toString());
        genre = q.value(4).toString();
    }

    const QString from = turnOff ? QStringLiteral("mb") : QStringLiteral("mb-off");
    const QString to = turnOff ? QStringLiteral("mb-off") : QStringLiteral("mb");
    QString genreLeaving, genreArriving;
    {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT track_index, title, artist, genre, was FROM overrides WHERE dir=? AND source=?"));
        q.addBindValue(dir);
        q.addBindValue(from);
        if (!q.exec())
            return -1;
        while (q.next()) {
            const int index = q.value(0).toInt();
            const QString rowTitle = q.value(1).toString();
            const QString was = q.value(4).toString();
            // A negative index marks the row of the record itself, whose `was` is a JSON object
            // with title, artist and genre. A track's row keeps its former title there as plain
            // text.
            if (index < 0) {
                const QJsonObject before = QJsonDocument::fromJson(was.toUtf8()).object();
                const QString rowArtist = q.value(2).toString();
                const QString rowGenre = q.value(3).toString();
                const QString wasTitle = before.value(QLatin1String("title")).toString();
                const QString wasArtist = before.value(QLatin1String("artist")).toString();
                const QString wasGenre = before.value(QLatin1String("genre")).toString();
                if (turnOff) {
                    // A field goes back only if the override had replaced it, and an empty former
                    // name does not blank the shown one.
                    if (!rowTitle.isEmpty() && !wasTitle.isEmpty())
                        title = wasTitle;
                    if (!rowArtist.isEmpty() && !wasArtist.isEmpty())
                        artist = wasArtist;
                    if (!rowGenre.isEmpty() && !wasGenre.isEmpty()) {
                        genreLeaving = rowGenre;
                        genreArriving = wasGenre;
                    }
                } else {
                    if (!rowTitle.isEmpty())
                        title = rowTitle;
                    if (!rowArtist.isEmpty())
                        artist = rowArtist;
                    if (!rowGenre.isEmpty()) {
                        // When `was` holds no genre, genreLeaving stays empty: the album's genre
                        // still changes below, but the crown stays where it is.
                        genreLeaving = wasGenre;
                        genreArriving = rowGenre;
                    }
                }
            } else if (index < tracks.size()) {
                // Rows whose index lies past the end of the tracklist are passed over, and an
                // empty title leaves the track as it was.
                const QString shown = turnOff ? was : rowTitle;
                if (!shown.isEmpty()) {
                    QVariantMap track = tracks.at(index).toMap();
                    track.insert(QStringLiteral("title"), shown);
                    tracks[index] = track;
                }
            }
        }
    }
    if (!genreArriving.isEmpty())
        genre = genreArriving;

    const bool flipped = run(db, QStringLiteral("UPDATE overrides SET source=? WHERE dir=? AND source=?"), {to, dir, from},
                             "toggleSuggestedNames: flip");
    const QString search = library.searchTextFor(dir, title, artist);
    const QString trackText = trackSearchText(tracks);
    if (!flipped)
        return -1;
    // A record with a shelf_artist keeps its artist_search; for the others it follows the sort key
    // of the artist now shown.
    if (!run(db,
             QStringLiteral("UPDATE albums SET title=?,artist=?,genre=?,search=?,artist_search=CASE WHEN "
                            "coalesce(shelf_artist,'')<>'' THEN artist_search ELSE ? END,tracklist=?,track_search=? WHERE id=?"),
             {title, artist, genre, search, sortKey(artist), tracklistJson(tracks), trackText, id},
             "toggleSuggestedNames: album"))
        return -1;

    // The crown moves between the folder's own genre (a 'tag' shelf) and the librarian's.
    if (!genreLeaving.isEmpty() && !genreArriving.isEmpty() && genreLeaving != genreArriving) {
        // The old crown is taken off before the new one is set, so that two shelves are not
        // crowned at once.
        bool ok = run(db, QStringLiteral("UPDATE album_genre SET top=0 WHERE dir=? AND top=1"), {dir},
                      "toggleSuggestedNames: uncrown");
        if (ok && turnOff) {
            // If the record already has a row for this genre, only top, share and source change;
            // its raw and mapv stay.
            ok = run(db,
                     QStringLiteral("INSERT INTO album_genre(dir,genre,share,top,source,raw,mapv) VALUES(?,?,1000,1,'tag',?,?) "
                                    "ON CONFLICT(dir,genre) DO UPDATE SET top=1, share=1000, source='tag'"),
                     {dir, genreArriving, genreArriving, genreGeography()->mapv}, "toggleSuggestedNames: own shelf back");
        } else if (ok) {
            // Only a 'tag' row is removed; a row of the same genre from another source stays on
            // its shelf, uncrowned. The crown is set only once the removal has succeeded.
            ok = run(db, QStringLiteral("DELETE FROM album_genre WHERE dir=? AND genre=? AND source='tag'"), {dir, genreLeaving},
                     "toggleSuggestedNames: own shelf away")
                 && run(db, QStringLiteral("UPDATE album_genre SET top=1 WHERE dir=? AND genre=? AND source IN ('mb','hint')"),
                        {dir, genreArriving}, "toggleSuggestedNames: crown");
        }
        if (!ok)
            return -1;
    }

    if (library.ftsAvailable() && albumSearchReady()) {
        // Both full-text tables use the album's id as rowid. The old row goes before the new one
        // is inserted, and the chain stops at the first failure.
        const bool ok =
            run(db, QStringLiteral("DELETE FROM albums_fts WHERE rowid=?"), {id}, "toggleSuggestedNames: fts")
            && run(db, QStringLiteral("INSERT INTO albums_fts(rowid,search) VALUES(?,?)"), {id, search},
                   "toggleSuggestedNames: fts")
            && run(db, QStringLiteral("DELETE FROM tracks_fts WHERE rowid=?"), {id}, "toggleSuggestedNames: tracks fts")
            && run(db, QStringLiteral("INSERT INTO tracks_fts(rowid,track) VALUES(?,?)"), {id, trackText},
                   "toggleSuggestedNames: tracks fts");
        if (!ok)
            return -1;
    }
    return 1;
}

} // namespace velmora
