/*
 * Builds SQL conditions over the albums table from a search text, an artist name and a shelf
 * choice, and one statement that lists artists. Search text is cleaned, folded and split into
 * words, and each word becomes a full-text lookup or a LIKE test whose values travel in
 * SearchCondition until bindSearch puts them on the query. The other builders are templates nested
 * in one another, with a table alias as parameter so that one rule can run on an outer row or
 * inside a subquery. Their :af and :akey are filled by bindArtistKeys, while :g is left to the
 * caller.
 */
#include "library/queries/albumquery.h"

#include "library/schema/dbutil.h"
#include "library/queries/searchfold.h"
#include "records/specialartists.h"

#include <QtCore/QRegularExpression>
#include <QtSql/QSqlQuery>

#include <algorithm>
#include <mutex>

namespace velmora::albumquery {

QString boundText(const QString &text)
{
    return text.isNull() ? QString(QLatin1String("")) : text;
}

QString escapeLike(const QString &text)
{
    QString out = text;
    // The backslash goes first: done later, it would double the backslashes just put before % and
    // _. The text 5%_a becomes 5\%\_a, which works only in a LIKE that says ESCAPE '\'.
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    out.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    out.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return out;
}

QString foldSearchText(const QString &text)
{
    // SQLite and FTS5 refuse UTF-16 with lone surrogates and end a string at NUL: such a text
    // would make the whole statement fail instead of finding what its other characters name.
    QString clean = text;
    for (qsizetype i = 0; i < clean.size(); ++i) {
        const QChar ch = clean.at(i);
        // A proper pair is stepped over as one, so its low half is not met alone on the next turn
        // and replaced.
        if (ch.isHighSurrogate() && i + 1 < clean.size() && clean.at(i + 1).isLowSurrogate()) {
            ++i;
        } else if (ch.isSurrogate()) {
            clean[i] = QChar::ReplacementCharacter;
        } else if (ch.unicode() == 0) {
            clean[i] = QLatin1Char(' ');
        }
    }
    return searchFold(clean);
}

QStringList searchWords(const QString &text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return foldSearchText(text).split(blanks, Qt::SkipEmptyParts);
}

namespace {

bool letterOrDigit(char32_t c)
{
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return QChar::isLetter(c) || QChar::isNumber(c);
}

} // namespace

QStringList trimmedSearchWords(const QString &text, bool keepBare)
{
    QStringList out;
    for (const QString &word : searchWords(text)) {
        // Code points rather than UTF-16 units, so a letter outside the basic plane is judged
        // whole and not as two surrogates.
        const QList<uint> cps = word.toUcs4();
        // The kept part is the half-open range from..to. For "(road" it is 1..5; for a word of
        // signs alone the first loop runs up to the end, the second does not start, and the empty
        // range leads to keepBare.
        qsizetype from = 0, to = cps.size();
        while (from < to && !letterOrDigit(cps.at(from)))
            ++from;
        while (to > from && !letterOrDigit(cps.at(to - 1)))
            --to;
        if (from < to)
            out << QString::fromUcs4(reinterpret_cast<const char32_t *>(cps.constData() + from), to - from);
        else if (keepBare)
            out << word;
    }
    return out;
}

// Control characters such as U+0001 are not blanks to the \s pattern, so without this step they
// would count as a word.
bool searchNamesNothing(const QString &text)
{
    QString blanked = text;
    for (QChar &c : blanked) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    return searchWords(blanked).isEmpty();
}

// While wallHiddenReady() is false this answers false even for an empty text.
bool searchIsWordless(const QString &text)
{
    return wallHiddenReady() && searchWords(text).isEmpty();
}

int codePoints(const QString &text)
{
    return int(text.toUcs4().size());
}

bool wordQualifiesForIndex(const QString &word)
{
    return albumSearchReady() && codePoints(word) >= 3 && !word.contains(QLatin1Char('"'));
}

// The number i keeps the placeholders of several words apart: word 0 uses :ftsq0 and :ftst0, or
// :like0 and :likt0. A word passes when it is found in the album's own text or in its tracks.
QString searchWordSql(const QString &word, int i, QVariantMap &binds)
{
    const QString n = QString::number(i);
    if (wordQualifiesForIndex(word)) {
        QString quoted = word;
        quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        // Inside double quotes FTS5 takes the word as a plain string, so OR, * or a hyphen is
        // searched for and not read as query syntax.
        quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
        binds.insert(QStringLiteral(":ftsq") + n, quoted);
        binds.insert(QStringLiteral(":ftst") + n, quoted);
        return QStringLiteral("id IN (SELECT rowid FROM albums_fts WHERE albums_fts MATCH %1 UNION ALL SELECT rowid FROM "
                              "tracks_fts WHERE tracks_fts MATCH %2)")
            .arg(QStringLiteral(":ftsq") + n, QStringLiteral(":ftst") + n);
    }
    const QString pattern = QLatin1Char('%') + escapeLike(word) + QLatin1Char('%');
    binds.insert(QStringLiteral(":like") + n, pattern);
    if (trackSearchReady()) {
        binds.insert(QStringLiteral(":likt") + n, pattern);
        return QStringLiteral("(search LIKE %1 ESCAPE '\\' OR track_search LIKE %2 ESCAPE '\\')")
            .arg(QStringLiteral(":like") + n, QStringLiteral(":likt") + n);
    }
    return QStringLiteral("(search LIKE %1 ESCAPE '\\')").arg(QStringLiteral(":like") + n);
}

// Takes one of three ways. If at least one word qualifies for the index, all kept words are tested
// apart and joined by AND. If none does, the whole folded text is tried as the beginning of
// artist_search, or, with higher characters in it, as a substring. The two later ways do not split
// the text, so its words must stand together in the order typed.
SearchCondition searchConditionSql(const QString &text)
{
    SearchCondition c;
    QStringList words = searchWords(text);
    if (words.isEmpty()) {
        // OR 1 lets every row pass even when the text is blanks and so not equal to ''. :sq is
        // still named because bindSearch binds it in any case.
        c.sql = QStringLiteral(" AND (:sq='' OR 1)");
        return c;
    }
    const bool anyQualifies = std::any_of(words.cbegin(), words.cend(), wordQualifiesForIndex);
    if (anyQualifies) {
        if (words.size() > 4) {
            // Only the four longest words are tested, so a long text can find more albums than all
            // its words would allow, not fewer. The stable sort keeps the typed order among words
            // of equal length.
            std::stable_sort(words.begin(), words.end(),
                             [](const QString &a, const QString &b) { return a.size() > b.size(); });
            words = words.mid(0, 4);
        }
        QStringList parts;
        for (int i = 0; i < words.size(); ++i)
            parts << searchWordSql(words.at(i), i, c.binds);
        c.sql = QStringLiteral(" AND (:sq='' OR (") + parts.join(QStringLiteral(" AND ")) + QStringLiteral("))");
        return c;
    }
    const QString f = foldSearchText(text);
    // Surrogates lie above this limit too, so characters outside the basic plane also take the
    // substring way.
    const bool belowCjk = std::all_of(f.cbegin(), f.cend(), [](QChar ch) { return ch.unicode() <= 0x2E7F; });
    if (!f.isEmpty() && belowCjk) {
        QString hi = f;
        // Raising the last character gives the upper bound of a prefix range: "ab" asks for names
        // from "ab" up to but not including "ac". The check above keeps the last unit at 0x2E7F or
        // lower, so adding one cannot overflow or reach a surrogate.
        hi[hi.size() - 1] = QChar(ushort(hi.at(hi.size() - 1).unicode() + 1));
        c.sql = QStringLiteral(" AND (:sq='' OR (artist_search >= :plo AND artist_search < :phi))");
        c.binds.insert(QStringLiteral(":plo"), f);
        c.binds.insert(QStringLiteral(":phi"), hi);
        return c;
    }
    const QString pattern = QLatin1Char('%') + escapeLike(f) + QLatin1Char('%');
    c.binds.insert(QStringLiteral(":like"), pattern);
    c.sql = QStringLiteral(" AND (:sq='' OR search LIKE :like ESCAPE '\\'");
    if (trackSearchReady()) {
        c.sql += QStringLiteral(" OR track_search LIKE :likt ESCAPE '\\'");
        c.binds.insert(QStringLiteral(":likt"), pattern);
    }
    c.sql += QLatin1Char(')');
    return c;
}

// :sq gets the text as typed, since the SQL only compares it with ''. The words that are searched
// for come from the condition, which must have been built from the same text.
void bindSearch(QSqlQuery &query, const QString &text, const SearchCondition &condition)
{
    query.bindValue(QStringLiteral(":sq"), boundText(text));
    for (auto it = condition.binds.cbegin(); it != condition.binds.cend(); ++it)
        query.bindValue(it.key(), it.value());
}

void bindArtistKeys(QSqlQuery &query, const QString &artist)
{
    query.bindValue(QStringLiteral(":af"), boundText(artist));
    query.bindValue(QStringLiteral(":akey"), boundText(sortKey(artist)));
}

// An album with rows in album_artist is matched by those keys alone; its own artist text counts
// only when it has none. An album credited to two artists is thus found under either key, but not
// under the joined text in its artist column.
QString artistMatchSql(const QString &alias)
{
    return QStringLiteral("((%1.artist=:af AND %1.dir NOT IN (SELECT dir FROM album_artist)) OR (%1.artist_search=:akey "
                          "AND %1.dir NOT IN (SELECT dir FROM album_artist)) OR %1.dir IN (SELECT dir FROM album_artist "
                          "WHERE akey=:akey))")
        .arg(alias);
}

QString artistFilterSql(const QString &tail)
{
    return QStringLiteral(" AND (:af='' OR %1)").arg(artistMatchSql(QStringLiteral("albums"))) + tail;
}

// True when the family of the outer albums row has a face that itself matches the artist. It needs
// :af and :akey bound.
QString faceOnlySql()
{
    return QStringLiteral("EXISTS (SELECT 1 FROM albums f WHERE f.family=albums.family AND f.face IS NOT NULL AND %1)")
        .arg(artistMatchSql(QStringLiteral("f")));
}

// Lets one row stand for a family: the one with a face, or an album without a family. With extra,
// a member without a face also passes if no face of its family meets extra; otherwise an artist
// who is only on that member would lose the album. The text in extra must speak of the face row as
// f.
QString familyFaceSql(const QString &alias, const QString &extra)
{
    if (extra.isEmpty())
        return QStringLiteral("(%1.family IS NULL OR %1.face IS NOT NULL)").arg(alias);
    return QStringLiteral("(%1.family IS NULL OR %1.face IS NOT NULL OR NOT EXISTS (SELECT 1 FROM albums f WHERE "
                          "f.family=%1.family AND f.face IS NOT NULL AND %2))")
        .arg(alias, extra);
}

// A search with words gets no family condition, so it can also find the versions that the wall
// leaves out.
QString artistFamilySql(const QString &text, const QString &artist)
{
    if (!wallHiddenReady() || !searchWords(text).isEmpty())
        return QString();
    return QStringLiteral(" AND ") +
           familyFaceSql(QStringLiteral("albums"), artist.isEmpty() ? QString() : artistMatchSql(QStringLiteral("f")));
}

// A search with words looks in album_shelf, a wordless one in album_wall. With an artist as well,
// album_shelf is used again and a hidden row is dropped only if a matching face can stand for it;
// that form is an EXISTS whatever useExists says.
QString shelfFilterSql(bool useExists, const QString &text, const QString &artist)
{
    QString table = QStringLiteral("album_shelf");
    if (wallHiddenReady() && searchWords(text).isEmpty()) {
        if (!artist.isEmpty())
            return QStringLiteral("EXISTS (SELECT 1 FROM album_shelf g WHERE g.dir=albums.dir AND g.genre=:g AND "
                                  "(g.hidden IS NULL OR NOT %1))")
                .arg(faceOnlySql());
        table = QStringLiteral("album_wall");
    }
    if (useExists)
        return QStringLiteral("EXISTS (SELECT 1 FROM %1 g WHERE g.dir=albums.dir AND g.genre=:g)").arg(table);
    return QStringLiteral("dir IN (SELECT dir FROM %1 WHERE genre=:g)").arg(table);
}

static QString partExpression(const QString &alias)
{
    // A part number counts only if part_from equals derived_from, it is above 0 and it is not a
    // soft 'single-medium' one. All else becomes -1, because two NULLs would not compare equal and
    // two albums without a part number could not match.
    return QStringLiteral("coalesce((SELECT CASE WHEN e.part_from IS e.derived_from AND e.part_first > 0 AND "
                          "(coalesce(e.part_soft,0)=0 OR e.part_why IS NOT 'single-medium') THEN e.part_first END FROM "
                          "enrich_album e WHERE e.dir=%1.dir),-1)")
        .arg(alias);
}

// True for the later arrival, not the first: another album of the family with the same part was
// seen earlier. With first_seen 100 and 200 and equal parts, only the album with 200 passes; equal
// times pass neither. A missing time counts as 0, the earliest.
QString familyFirstSql()
{
    return QStringLiteral("EXISTS (SELECT 1 FROM albums b WHERE b.family=albums.family AND b.dir<>albums.dir AND "
                          "coalesce(b.first_seen,0) < coalesce(albums.first_seen,0) AND %1 = %2)")
        .arg(partExpression(QStringLiteral("b")), partExpression(QStringLiteral("albums")));
}

QString recentFamilySql()
{
    if (!wallHiddenReady())
        return QStringLiteral("1=1");
    return QStringLiteral("(family IS NULL OR face IS NOT NULL OR %1)").arg(familyFirstSql());
}

QString shownArtistSql(const QString &alias, const QString &extra)
{
    // The filter runs in a subselect where the table is still called albums, so names such as
    // albums.dir in extra mean the inner row and not the outer one.
    const QString source =
        extra.isEmpty() ? QStringLiteral("albums b") : QStringLiteral("(SELECT * FROM albums WHERE 1=1%1) b").arg(extra);
    // Picks one spelling for all albums with the same key. Each test gives 0 or 1 and 0 sorts
    // first: a shelf_artist wins, then a name without a semicolon, then one not all in capitals,
    // then one not starting in lower case, then the most frequent. "The Roads" so beats "THE
    // ROADS" even with fewer albums. Without a shelf_artist, "A; B" is shown as "A".
    return QStringLiteral("(SELECT CASE WHEN COALESCE(b.shelf_artist,'')<>'' THEN b.shelf_artist              WHEN "
                          "instr(b.artist,';')>0              THEN rtrim(substr(b.artist,1,instr(b.artist,';')-1)) ELSE "
                          "b.artist END FROM %1 WHERE b.artist_search=%2.artist_search GROUP BY b.artist ORDER BY "
                          "(COALESCE(b.shelf_artist,'')='') ASC, (instr(b.artist,';')>0) ASC, (b.artist=upper(b.artist)) "
                          "ASC, (substr(b.artist,1,1)=lower(substr(b.artist,1,1))) ASC, COUNT(*) DESC, b.artist LIMIT 1)")
        .arg(source, alias);
}

QString artistSourceSql(const QString &filter, bool withComposers)
{
    const QString columns = QStringLiteral("albums.id, albums.dir, albums.artist, albums.shelf_artist, albums.track_count, "
                                           "albums.year, albums.family, albums.face, albums.name_latin");
    // One row for each credit, with the credit's key in place of artist_search. The derived table
    // is again called albums and repeats the searchable columns, so the same filter text works in
    // each branch of the union.
    const QString credits = QStringLiteral(
        "(SELECT a2.id, a2.dir, a2.artist, a2.shelf_artist, a2.track_count, a2.year, a2.family, a2.face, a2.name_latin, "
        "a2.search, a2.track_search, a2.title, a2.genre, x.akey AS artist_search, x.name AS kname FROM albums a2 JOIN "
        "album_artist x ON x.dir=a2.dir) albums");
    QString composerTail;
    if (withComposers) {
        // Albums that hold a composer's pieces without being found under that key already; the two
        // NOT conditions keep a performing composer from being listed twice for one album. IN
        // rather than a join gives one row however many pieces the album has.
        const QString composers = QStringLiteral(
            "(SELECT a3.id, a3.dir, a3.artist, a3.shelf_artist, a3.track_count, a3.year, a3.family, a3.face, "
            "a3.name_latin, a3.search, a3.track_search, a3.title, a3.genre, c.akey AS artist_search, c.name AS kname "
            "FROM composer c JOIN albums a3 ON a3.id IN (SELECT ac.album FROM album_composition ac WHERE "
            "ac.composer=c.akey AND ac.own=0) WHERE c.shown=1 AND NOT (a3.artist_search=c.akey AND a3.dir NOT IN "
            "(SELECT dir FROM album_artist)) AND a3.dir NOT IN (SELECT dir FROM album_artist WHERE akey=c.akey)) albums");
        composerTail = QStringLiteral("UNION ALL SELECT albums.artist_search, albums.kname, 1, %1 FROM %2 WHERE artist<>''%3")
                           .arg(columns, composers, filter);
    }
    return QStringLiteral("(SELECT albums.artist_search AS artist_search, '' AS kname, 0 AS comp, %2 FROM albums WHERE "
                          "artist<>''%1 AND albums.dir NOT IN (SELECT dir FROM album_artist) UNION ALL SELECT "
                          "albums.artist_search, albums.kname, 0, %2 FROM %3 WHERE artist<>''%1 %4)")
        .arg(filter, columns, credits, composerTail);
}

// Counts a family once for each artist: three versions with one face, all under the same key, give
// 1. Composer rows add 0. The key comes from the row and not from :akey, since the statement
// covers all artists at once.
QString artistAlbumCountSql(const QString &alias)
{
    const QString key = alias + QStringLiteral(".artist_search");
    const QString m = QStringLiteral("((%1.artist_search=%2 AND %1.dir NOT IN (SELECT dir FROM album_artist)) OR %1.dir IN "
                                     "(SELECT dir FROM album_artist WHERE akey=%2))")
                          .arg(QStringLiteral("f"), key);
    return QStringLiteral("SUM(CASE WHEN %1.comp=1 THEN 0 WHEN %2 THEN 1 ELSE 0 END)").arg(alias, familyFaceSql(alias, m));
}

static QString quotedKeyList()
{
    static std::once_flag once;
    static QString list;
    std::call_once(once, [] {
        QStringList keys;
        for (const QString &word : variousArtistsWords()) {
            for (const QString &key : {sortKey(word), searchFold(word)}) {
                if (!key.isEmpty() && !keys.contains(key))
                    keys << key;
            }
        }
        QStringList quoted;
        // These keys stand in the SQL as literals and not as bound values, so single quotes must
        // be doubled.
        for (QString key : std::as_const(keys))
            quoted << QLatin1Char('\'') + key.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
        list = quoted.join(QLatin1Char(','));
    });
    return list;
}

QString notRealArtistSql(const QString &column)
{
    QString markers;
    // The blanks are part of the markers: " ever" is found in "best songs ever" but not in
    // "forever young".
    for (const char *marker : {"best ", " ever", "collection"})
        markers += QStringLiteral(" OR instr(%1,'%2')>0").arg(column, QLatin1String(marker));
    return QStringLiteral("(CASE WHEN %1 IN (%2)%3 THEN 1 ELSE 0 END)").arg(column, quotedKeyList(), markers);
}

// Holds an aggregate, so it fits only a grouped query. It gives 1 if every row of the group came
// from the composer branch, or if a shown composer's shelf number is greater than the count of its
// own=1 rows: shelf 5 with 2 such rows passes.
QString composerWordSql()
{
    return QStringLiteral("(MIN(albums.comp)=1 OR EXISTS (SELECT 1 FROM composer cw WHERE cw.akey=albums.artist_search AND "
                          "cw.shown=1 AND cw.shelf > (SELECT count(*) FROM album_composition xw WHERE "
                          "xw.composer=cw.akey AND xw.own=1)))");
}

QString artistIndexSql(const QString &condition, int sortMode, const QString &extra, bool wordless, int place)
{
    const QString count = wordless ? artistAlbumCountSql(QStringLiteral("albums"))
                                   : QStringLiteral("SUM(1-%1.comp)").arg(QStringLiteral("albums"));
    // A composer may have no album under its own artist_search, and then the first lookup gives
    // NULL; the name carried in kname takes its place.
    const QString name = QStringLiteral("COALESCE(%1, MAX(NULLIF(albums.kname,'')))")
                             .arg(shownArtistSql(QStringLiteral("albums"), extra));
    const QString filter = condition + extra;
    const QString source = artistSourceSql(filter, place != 1) + QStringLiteral(" albums");
    const QString having = place == 2 ? QStringLiteral(" HAVING k=1") : QString();
    const QString k = composerWordSql();
    if (sortMode == 0) {
        const QString b = notRealArtistSql(QStringLiteral("albums.artist_search"));
        const QString order = QStringLiteral("c DESC, t DESC, lower(a), a");
        // Not-real artists cannot come before the first six real ones. Real artists sort by their
        // rank among themselves, the others by their rank among all but at least 6.5: one with the
        // most albums gets 6.5 and lands between real artists 6 and 7, one ranked ninth keeps 9.
        // The arg calls must stay in this order, as each fills the lowest markers left and scans
        // the texts already put in.
        return QStringLiteral("SELECT a, c, k FROM (SELECT a, c, t, b, k, ROW_NUMBER() OVER (ORDER BY b ASC, %3) rreal, "
                              "ROW_NUMBER() OVER (ORDER BY %3) rall FROM (SELECT %2 a, %6 c, "
                              "SUM(COALESCE(albums.track_count,0)) t, %4 b, %7 k       FROM %1 GROUP BY artist_search%8)) "
                              "ORDER BY (CASE WHEN b=0 THEN rreal ELSE max(%5, rall) END), %3")
            .arg(source, name, order, b)
            .arg(QStringLiteral("6.5"))
            .arg(count, k, having);
    }
    const QString year = sortMode == 1 ? QString() : QStringLiteral(", (SELECT born FROM artist_born WHERE akey=artist_search) y");
    // The (y IS NULL) test puts artists without a known year last in both directions.
    const QString order = sortMode == 1   ? QStringLiteral("lower(a), a")
                          : sortMode == 2 ? QStringLiteral("(y IS NULL), y DESC, lower(a), a")
                                          : QStringLiteral("(y IS NULL), y ASC, lower(a), a");
    return QStringLiteral("SELECT %2 a, %5 c%3, %6 k FROM %1 GROUP BY artist_search%7 ORDER BY %4")
        .arg(source, name, year, order, count, k, having);
}

} // namespace velmora::albumquery
