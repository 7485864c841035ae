/*
 * Answers a search term from the library database as one JSON object. findAll() works out the
 * limit and offset and calls the finder of each wanted group, which inserts a list and its total
 * under keys of its own. Conditions are built as text with positional placeholders while their
 * values gather in a list beside them, so text and values must grow in the same order. Where a
 * first page comes back short, its length mostly serves as the total and spares a second read.
 */
#include "models/findquery.h"

#include "library/queries/albumquery.h"
#include "library/queries/albumrows.h"
#include "library/pictures/coverurl.h"
#include "library/schema/dbutil.h"
#include "library/queries/searchfold.h"
#include "records/namefolding.h"

#include <QtCore/QDebug>
#include <QtCore/QJsonDocument>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <algorithm>

namespace velmora::findquery {

using namespace albumquery;

namespace {

// Tells findTracks() whether a word goes on after the matched text. Plain ASCII is decided by
// range, the rest by Unicode class.
bool letterOrDigit(char32_t c)
{
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return QChar::isLetter(c) || QChar::isNumber(c);
}

// Values go to the placeholders by position, so the list must follow the order of the question
// marks in the statement.
void bindAll(QSqlQuery &q, const QVariantList &values)
{
    for (const QVariant &v : values)
        q.addBindValue(v);
}

// Gives 0 both for an empty result and for a failed statement; callers that must tell these apart
// need surelyNone() or a flag of their own.
int countOf(const QSqlDatabase &db, const QString &sql, const QVariantList &binds)
{
    QSqlQuery q(db);
    if (!q.prepare(sql))
        return 0;
    bindAll(q, binds);
    if (!q.exec() || !q.next())
        return 0;
    return q.value(0).toInt();
}

// The text is escaped so that a % or _ typed by the user matches itself, which is why the
// statements using it carry an ESCAPE clause.
QString likeContains(const QString &text)
{
    return QLatin1Char('%') + escapeLike(text) + QLatin1Char('%');
}

// One word's strict part: the index where it can serve, else LIKE over the search text.
QString strictPart(const QString &word, QVariantList &binds)
{
    // Words of one or two characters go to LIKE, and so does a word with a double quote, which
    // would end the quoted phrase early. Either branch adds exactly one value to binds.
    if (albumSearchReady() && codePoints(word) >= 3 && !word.contains(QLatin1Char('"'))) {
        binds << QVariant(QLatin1Char('"') + word + QLatin1Char('"'));
        return QStringLiteral("id IN (SELECT rowid FROM albums_fts WHERE albums_fts MATCH ?)");
    }
    binds << QVariant(likeContains(word));
    return QStringLiteral("search LIKE ? ESCAPE '\\'");
}

// True only when the question ran and found no row: a failed question proves nothing. "%1" in
// sql stands for the index hint, dropped on a library that lacks the index.
bool surelyNone(const QSqlDatabase &db, const QString &sql, const QVariantList &binds, const QString &hint = QString())
{
    QSqlQuery q(db);
    // SQLite refuses to prepare a statement whose INDEXED BY names an absent index, hence the
    // second try without the hint. When no hint was given, a failed prepare ends the matter at
    // once.
    if (!q.prepare(hint.isEmpty() ? sql : sql.arg(hint)) && (hint.isEmpty() || !q.prepare(sql.arg(QString()))))
        return false;
    bindAll(q, binds);
    return q.exec() && q.next() && q.value(0).toInt() == 0;
}

// The grouped artist statements read every album row; these cheap looks at the name keys alone
// tell when they cannot list anything. Every row of the artist source takes its key from an
// album, a credit or a composer, and its Latin spelling from an album.
bool noArtistKeyHolds(const QSqlDatabase &db, const QString &pattern)
{
    // One pattern is bound three times, once for each EXISTS. The hint begins with a blank because
    // %1 stands directly behind the table name.
    return surelyNone(db,
                      QStringLiteral("SELECT EXISTS(SELECT 1 FROM albums%1 WHERE artist_search LIKE ? ESCAPE '\\') OR "
                                     "EXISTS(SELECT 1 FROM album_artist WHERE akey LIKE ? ESCAPE '\\') OR "
                                     "EXISTS(SELECT 1 FROM composer WHERE akey LIKE ? ESCAPE '\\')"),
                      {pattern, pattern, pattern}, QStringLiteral(" INDEXED BY idx_albums_artist_search"));
}
bool noLatinNameHolds(const QSqlDatabase &db, const QString &pattern)
{
    return surelyNone(db,
                      QStringLiteral("SELECT EXISTS(SELECT 1 FROM albums WHERE name_latin IS NOT NULL AND name_latin LIKE ? "
                                     "ESCAPE '\\')"),
                      {pattern});
}

// Lists the artists whose key holds the term, those beginning with it first. If the first page has
// room left, Latin spelling variants of the term fill it up. A failed key statement is logged and
// the variants are still tried.
void findArtists(const QSqlDatabase &db, QJsonObject &answer, const QString &term, int limit, int offset, bool faceCount)
{
    const QString key = escapeLike(sortKey(term));
    // If sortKey() leaves nothing, the pattern would be two wildcards and match every artist. A
    // lone control character without wildcards stands in for it.
    const QString keyPattern = key.isEmpty() ? QString(QChar(1)) : QLatin1Char('%') + key + QLatin1Char('%');
    // Without faceCount, rows with comp 1 add nothing: three rows with comp 0, 0 and 1 count as 2.
    const QString count = faceCount ? artistAlbumCountSql(QStringLiteral("a")) : QStringLiteral("SUM(1-a.comp)");
    const QString source = artistSourceSql(QStringLiteral(" AND artist_search LIKE ? ESCAPE '\\'"), true);
    // The source text may repeat the condition, so the number of values to bind is read off the
    // finished text instead of being fixed here.
    const int n = int(source.count(QStringLiteral("LIKE ?")));
    const QString shown = shownArtistSql(QStringLiteral("a"), QString());
    QVariantList keyBinds;
    for (int i = 0; i < n; ++i)
        keyBinds << keyPattern;

    QJsonArray list;
    QSqlQuery q(db);
    const bool none = noArtistKeyHolds(db, keyPattern);
    // When no key can match, the statement is not even prepared, yet ran is true, so this counts
    // as an empty answer and not as a failure.
    bool ran = none || q.prepare(QStringLiteral("SELECT COALESCE(%1, MAX(NULLIF(a.kname,''))) a, %3 c FROM %2 a GROUP BY "
                                                "artist_search ORDER BY (artist_search LIKE ? ESCAPE '\\') DESC, c DESC, "
                                                "lower(a), a LIMIT ? OFFSET ?")
                                     .arg(shown, source, count));
    if (ran && !none) {
        // The source's placeholders come first in the text, then the one in ORDER BY, then limit
        // and offset. For the key "ann" the prefix test puts "anna" before "joanna", whichever has
        // more albums.
        bindAll(q, keyBinds);
        q.addBindValue(key + QLatin1Char('%'));
        q.addBindValue(limit);
        q.addBindValue(offset);
        ran = q.exec();
    }
    if (!ran) {
        qWarning().noquote() << QStringLiteral("[find] artists:") << q.lastError().text();
    } else {
        while (q.next())
            list.append(QJsonObject{{QStringLiteral("artist"), q.value(0).toString()},
                                    {QStringLiteral("count"), q.value(1).toInt()}});
    }
    // A list that came back short from the start holds every group: its length is the count, and
    // the source is not read a second time.
    int total = none ? 0
                : ran && offset == 0 && list.size() < limit
                    ? int(list.size())
                    : countOf(db, QStringLiteral("SELECT COUNT(*) FROM (SELECT artist_search FROM %1 m GROUP BY artist_search)").arg(source),
                              keyBinds);

    // Later pages skip the variants, since these only fill up a short first page.
    if (offset == 0 && list.size() < limit) {
        // Built without the key condition, because an artist found by Latin spelling need not have
        // a key that holds the term.
        const QString plain = artistSourceSql(QString(), true);
        for (const QString &variant : mb::spellingVariants(term, {1, 2})) {
            if (noLatinNameHolds(db, likeContains(variant)))
                continue;
            QSqlQuery v(db);
            if (!v.prepare(QStringLiteral("SELECT COALESCE(%1, MAX(NULLIF(a.kname,''))) a, %3 c FROM %2 a WHERE name_latin "
                                          "LIKE ? ESCAPE '\\' GROUP BY artist_search ORDER BY c DESC, lower(a), a LIMIT ?")
                               .arg(shown, plain, count)))
                continue;
            v.addBindValue(likeContains(variant));
            // More than the page needs, since some of these names may be listed already; the
            // surplus is cut off below.
            v.addBindValue(200);
            if (!v.exec())
                continue;
            bool added = false;
            while (v.next()) {
                const QString name = v.value(0).toString();
                const bool listed = std::any_of(list.cbegin(), list.cend(), [&](const QJsonValue &e) {
                    return e.toObject().value(QStringLiteral("artist")).toString() == name;
                });
                if (listed)
                    continue;
                list.append(QJsonObject{{QStringLiteral("artist"), name}, {QStringLiteral("count"), v.value(1).toInt()}});
                added = true;
            }
            // The first variant that adds a name ends the search. One that only repeats listed
            // names lets the next be tried.
            if (added)
                break;
        }
    }
    // Must come before the cut: 3 artists by key and 15 by variant with a limit of 12 give a total
    // of 18 and 12 rows.
    total = std::max(total, int(list.size()));
    while (list.size() > limit)
        list.removeLast();
    answer.insert(QStringLiteral("artists"), list);
    answer.insert(QStringLiteral("artistsTotal"), total);
}

// Tries the strict words first and widens the condition only if they find nothing. The final
// condition and its values then serve both the page and the count.
void findAlbums(const QSqlDatabase &db, QJsonObject &answer, const QString &term, int limit, int offset,
                const AlbumToJson &albumToJson)
{
    const QStringList words = albumFindWords(term);
    QVariantList binds;
    QStringList parts;
    for (const QString &w : words)
        parts << strictPart(w, binds);
    // With no words the condition is 0, which matches no row; an empty text would break the
    // statement.
    QString condition = parts.isEmpty() ? QStringLiteral("0") : parts.join(QStringLiteral(" AND "));

    // The statement yields the constant 1 if any row matches, so countOf() gives 1 or 0 here and
    // the search stops at the first hit.
    const bool strictFinds = !words.isEmpty() && countOf(db, QStringLiteral("SELECT 1 FROM albums WHERE %1 LIMIT 1").arg(condition), binds) == 1;
    if (!strictFinds) {
        // Nothing under the strict words: let each word match the artist key or a Latin spelling too.
        binds.clear();
        QStringList groups;
        for (const QString &w : words) {
            // The alternatives of one word are joined by OR and the words by AND, so each word
            // must still match somewhere. A word with two variants, neither being the word itself,
            // binds five values: the strict part, the artist key, the word and the two variants.
            QStringList alternatives;
            alternatives << strictPart(w, binds);
            alternatives << QStringLiteral("artist_search LIKE ? ESCAPE '\\'");
            binds << QVariant(likeContains(w));
            QStringList variants = mb::spellingVariants(w, {1, 2});
            if (!variants.contains(w))
                variants.prepend(w);
            for (const QString &variant : std::as_const(variants)) {
                alternatives << QStringLiteral("name_latin LIKE ? ESCAPE '\\'");
                binds << QVariant(likeContains(variant));
            }
            groups << QLatin1Char('(') + alternatives.join(QStringLiteral(" OR ")) + QLatin1Char(')');
        }
        condition = groups.isEmpty() ? QStringLiteral("0") : groups.join(QStringLiteral(" AND "));
    }
    // The condition now stands in the text twice, once for the album itself and once inside the
    // test on its family, so the values are doubled in the same order: two become four.
    if (wallHiddenReady()) {
        condition = QStringLiteral("(%1) AND %2")
                        .arg(condition, familyFaceSql(QStringLiteral("albums"),
                                                      QStringLiteral("f.id IN (SELECT id FROM albums WHERE %1)").arg(condition)));
        binds += binds;
    }
    // Ranking uses the whole folded term, not the single words. For "blue", a search text "blue
    // train" ranks 1, "kind of blue" 2 and "deepblue" 3, unless the artist key begins with the
    // term, which gives 1 as well.
    const QString escaped = escapeLike(foldSearchText(term));
    QSqlQuery q(db);
    QList<QVariantMap> maps;
    // Tells a statement that ran and found nothing from one that failed; only the former may use
    // its row count as the total.
    bool listed = false;
    if (q.prepare(QStringLiteral("SELECT %1 FROM albums WHERE %2 ORDER BY CASE WHEN artist_search LIKE ? ESCAPE '\\' THEN 1  "
                                 "             WHEN search        LIKE ? ESCAPE '\\' THEN 1               WHEN search        "
                                 "LIKE ? ESCAPE '\\' THEN 2               ELSE 3 END, lower(artist), lower(title), dir LIMIT ? "
                                 "OFFSET ?")
                      .arg(albumrows::albumColumnsSql(), condition))) {
        bindAll(q, binds);
        q.addBindValue(escaped + QLatin1Char('%'));
        q.addBindValue(escaped + QLatin1Char('%'));
        q.addBindValue(QStringLiteral("% ") + escaped + QLatin1Char('%'));
        q.addBindValue(limit);
        q.addBindValue(offset);
        if (q.exec()) {
            listed = true;
            while (q.next())
                maps << albumrows::albumRowToMap(q, true);
        }
        q.finish();
    }
    // Taken before familyRowsInto() works on the list, so the total rests on the rows the
    // statement gave.
    const int read = int(maps.size());
    albumrows::familyRowsInto(db, maps, false, true);
    QJsonArray list;
    for (const QVariantMap &m : std::as_const(maps))
        list.append(albumToJson(m));
    answer.insert(QStringLiteral("albums"), list);
    answer.insert(QStringLiteral("albumsTotal"),
                  listed && offset == 0 && read < limit
                      ? read
                      : countOf(db, QStringLiteral("SELECT COUNT(*) FROM albums WHERE %1").arg(condition), binds));
}

// The count of albums whose track text holds the folded text, from the trigram index (it holds
// every album's track text and finds the same substrings as LIKE) instead of every album row:
// the index's albums, less the folders hidden behind a face that holds the text too (read from
// the hidden folders' own index: "+id" keeps the planner from visiting every match by its row).
int tracksHolding(const QSqlDatabase &db, const QString &folded, const QString &pattern)
{
    // Quoted so that the index takes the text as one phrase. It must come from the same folded
    // text as pattern, or the two counts would not fit together: 210 matches with 15 hidden
    // folders among them give 195.
    const QVariant phrase(QLatin1Char('"') + folded + QLatin1Char('"'));
    int total = countOf(db, QStringLiteral("SELECT COUNT(*) FROM tracks_fts WHERE tracks_fts MATCH ?"), {phrase});
    if (wallHiddenReady())
        total -= countOf(db,
                         QStringLiteral("SELECT COUNT(*) FROM albums WHERE family IS NOT NULL AND face IS NULL AND +id IN "
                                        "(SELECT rowid FROM tracks_fts WHERE tracks_fts MATCH ?) AND EXISTS (SELECT 1 FROM "
                                        "albums f WHERE f.family=albums.family AND f.face IS NOT NULL AND f.track_search "
                                        "LIKE ? ESCAPE '\\')"),
                         {phrase, pattern});
    return total;
}

// The statement finds albums whose track text holds the term; the single titles are then searched
// here, ranked across all albums read, and cut to the page.
void findTracks(const QSqlDatabase &db, QJsonObject &answer, const QString &term, int limit, int offset)
{
    const QString folded = foldSearchText(term);
    const QString pattern = likeContains(folded);
    QString condition = QStringLiteral("track_search LIKE ? ESCAPE '\\'");
    QVariantList binds{pattern};
    if (wallHiddenReady()) {
        condition += QStringLiteral(" AND ") +
                     familyFaceSql(QStringLiteral("albums"), QStringLiteral("f.track_search LIKE ? ESCAPE '\\'"));
        // Bound a second time for the face's own LIKE, and only when that clause was added. The
        // count at the end reuses the same condition and values.
        binds << pattern;
    }
    // Every hit is ranked, but only the shown ones are made into objects.
    struct Album
    {
        QString dir, title, artist, base, accent, cover;
    };
    struct Hit
    {
        int rank;
        int album;
        int index;
        QString title;
    };
    QList<Album> albums;
    QList<Hit> hits;
    // Hits, and therefore trackHits, come from at most 200 albums, while tracksTotal counts every
    // matching album.
    const int albumLimit = 200;
    // Stays -1 if the statement fails, which is not the same as 0 albums found.
    int albumsRead = -1;
    QSqlQuery q(db);
    if (q.prepare(QStringLiteral("SELECT dir,title,artist,base,accent,tracklist,cover FROM albums WHERE %1 ORDER BY "
                                 "lower(artist), lower(title) LIMIT ?")
                      .arg(condition))) {
        bindAll(q, binds);
        q.addBindValue(albumLimit);
        if (q.exec()) {
            albumsRead = 0;
            while (q.next()) {
                ++albumsRead;
                const QJsonArray tracks = QJsonDocument::fromJson(q.value(5).toString().toUtf8()).array();
                bool kept = false;
                for (int i = 0; i < tracks.size(); ++i) {
                    const QString title = tracks.at(i).toObject().value(QStringLiteral("title")).toString();
                    const QString t = searchFold(title);
                    // The album's text matched as a whole, so each title has to be looked at
                    // again; an unreadable track list gives no titles and no hits.
                    const qsizetype at = t.indexOf(folded);
                    if (at < 0)
                        continue;
                    // For "love" the ranks are: "love" 0, "love me" 1, "lovely" 2, "my love" 3 and
                    // "glove" 4.
                    int rank = 4;
                    if (t == folded) {
                        rank = 0;
                    } else if (t.startsWith(folded)) {
                        const QString after = t.mid(folded.size());
                        // Converted to whole code points so that a character stored as a surrogate
                        // pair is judged as one.
                        rank = letterOrDigit(after.toUcs4().value(0)) ? 2 : 1;
                    } else if (t.contains(QLatin1Char(' ') + folded)) {
                        rank = 3;
                    }
                    // An album is stored at its first hit only, so the last entry is the right one
                    // for each further hit of the same album.
                    if (!kept) {
                        albums << Album{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                        q.value(3).toString(),  q.value(4).toString(), q.value(6).toString()};
                        kept = true;
                    }
                    hits << Hit{rank, int(albums.size()) - 1, i, title};
                }
            }
        }
    }
    // Stable, so that within a rank the hits keep the statement's order by artist and title and
    // then the order of the tracks.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) { return a.rank < b.rank; });
    QJsonArray list;
    for (int i = offset; i < hits.size() && list.size() < limit; ++i) {
        const Hit &h = hits.at(i);
        const Album &a = albums.at(h.album);
        list.append(QJsonObject{{QStringLiteral("title"), h.title},
                                {QStringLiteral("index"), h.index},
                                {QStringLiteral("dir"), a.dir},
                                {QStringLiteral("album"), a.title},
                                {QStringLiteral("artist"), a.artist},
                                {QStringLiteral("base"), a.base},
                                {QStringLiteral("accent"), a.accent},
                                {QStringLiteral("cover"), coverRefToUrl(a.cover)}});
    }
    answer.insert(QStringLiteral("tracks"), list);
    // Counts the hits before the page is cut, so a caller can page through them.
    answer.insert(QStringLiteral("trackHits"), int(hits.size()));
    // Fewer albums than asked for are all the albums there are.
    int total = albumsRead;
    // With 37 albums read the total is 37. At 200 there may be more, and after a failure nothing
    // is known, so both cases ask for a count.
    if (albumsRead < 0 || albumsRead >= albumLimit)
        total = trackSearchReady() && wordQualifiesForIndex(folded) ? tracksHolding(db, folded, pattern)
                                                                   : countOf(db, QStringLiteral("SELECT COUNT(*) FROM albums WHERE %1").arg(condition), binds);
    answer.insert(QStringLiteral("tracksTotal"), total);
}

// False only when the genre names were read and none of them holds the folded text.
bool someGenreHolds(const QSqlDatabase &db, const QString &folded)
{
    QSqlQuery names(db);
    // A failed read counts as a possible match, so findGenres() goes on to its own statement.
    if (!names.exec(QStringLiteral("SELECT DISTINCT genre FROM album_genre")))
        return true;
    while (names.next()) {
        if (searchFold(names.value(0).toString()).contains(folded))
            return true;
    }
    return false;
}

void findGenres(const QSqlDatabase &db, QJsonObject &answer, const QString &term, int limit, int offset)
{
    const QString folded = foldSearchText(term);
    QJsonArray kept;
    QSqlQuery q(db);
    // Every shelf is a genre of album_genre: the shelves are counted only when a name could answer.
    if (someGenreHolds(db, folded) &&
        q.prepare(QStringLiteral("SELECT s.genre, COUNT(*) c FROM album_shelf s JOIN albums ON albums.dir=s.dir GROUP BY "
                                 "s.genre ORDER BY (s.genre=?) ASC, c DESC, s.genre"))) {
        q.addBindValue(QStringLiteral("Unspecified"));
        if (q.exec()) {
            while (q.next()) {
                const QString genre = q.value(0).toString();
                // The names are folded here and not in SQL, so the whole list is read and the
                // offset is applied to the matches afterwards.
                if (searchFold(genre).contains(folded))
                    kept.append(QJsonObject{{QStringLiteral("genre"), genre}, {QStringLiteral("count"), q.value(1).toInt()}});
            }
        }
    }
    QJsonArray list;
    for (int i = offset; i < kept.size() && list.size() < limit; ++i)
        list.append(kept.at(i));
    answer.insert(QStringLiteral("genres"), list);
    answer.insert(QStringLiteral("genresTotal"), int(kept.size()));
}

} // namespace

QStringList albumFindWords(const QString &term)
{
    QStringList out = trimmedSearchWords(term);
    // Keeps the four longest words, which bounds the size of the condition. From "a night at the
    // opera" remain night, opera, the, at; words of equal length keep their order, and the new
    // order does no harm because the parts are joined by AND.
    if (out.size() > 4) {
        std::stable_sort(out.begin(), out.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
        out = out.mid(0, 4);
    }
    return out;
}

// An empty kind asks for every group with perGroup rows from the start. A named kind fills that
// group alone with pageSize rows from offset, and an unknown one leaves the object empty.
QJsonObject findAll(const QSqlDatabase &db, const QString &term, const QString &kind, int perGroup, int pageSize,
                    int offset, const QJsonArray &playlists, const AlbumToJson &albumToJson, bool faceCount)
{
    QJsonObject answer;
    // Blanks and control characters name nothing; as a pattern a lone blank would match every
    // title that holds one.
    if (searchNamesNothing(term))
        return answer;
    const bool all = kind.isEmpty();
    const int limit = all ? perGroup : pageSize;
    // The offset has no meaning across several groups and is ignored there; a negative one counts
    // as 0.
    const int skip = all ? 0 : std::max(0, offset);
    const auto wanted = [&](const char *group) { return all || kind == QLatin1String(group); };
    if (wanted("artists"))
        findArtists(db, answer, term, limit, skip, faceCount);
    if (wanted("albums"))
        findAlbums(db, answer, term, limit, skip, albumToJson);
    if (wanted("tracks"))
        findTracks(db, answer, term, limit, skip);
    if (wanted("genres"))
        findGenres(db, answer, term, limit, skip);
    // The caller passes in playlists it has already matched, so they are only paged here, without
    // looking at the term or the database.
    if (wanted("playlists")) {
        QJsonArray list;
        for (int i = skip; i < playlists.size() && list.size() < limit; ++i)
            list.append(playlists.at(i));
        answer.insert(QStringLiteral("playlists"), list);
        answer.insert(QStringLiteral("playlistsTotal"), int(playlists.size()));
    }
    return answer;
}

} // namespace velmora::findquery
