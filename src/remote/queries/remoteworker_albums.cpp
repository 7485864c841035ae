// The albums, find and search answers of the query worker: the wall page by page in three
// orders or the albums with several versions, the grouped find, and the ranked album search.
#include "remote/queries/remoteworker.h"

#include "library/library.h"
#include "library/queries/albumquery.h"
#include "library/queries/albumrows.h"
#include "library/schema/dbutil.h"
#include "models/findquery.h"
#include "models/rankedsearch.h"
#include "remote/queries/albumrecord.h"
#include "remote/queries/albumsrequest.h"
#include "remote/queries/queryframe.h"

#include <QtCore/QJsonArray>
#include <QtSql/QSqlQuery>

namespace velmora {

using namespace albumquery;

namespace {

// Runs a one-value count; fallback when it fails or gives no row.
int albumsCountOr(QueryFrame &frame, const AlbumsRequest &request, const QString &sql, int fallback, bool *ok = nullptr)
{
    QSqlQuery q(frame.db());
    bool ran = q.prepare(sql);
    if (ran) {
        request.bindFilters(q);
        ran = q.exec() && q.next();
    }
    // Lets the caller tell a true count of 0 from a failed statement, which both come back as 0
    // when the fallback is 0.
    if (ok)
        *ok = ran;
    return ran ? q.value(0).toInt() : fallback;
}

// Prepares with an index hint in place of %HINT, and again without it where the database refuses it.
bool prepareWithHint(QSqlQuery &q, const QString &sql, const QString &hint)
{
    // SQLite refuses a statement at prepare time when the index named by INDEXED BY does not exist
    // or cannot be used. The second try differs only in the hint, so it gives the same rows,
    // perhaps more slowly.
    if (q.prepare(QString(sql).replace(QLatin1String("%HINT"), hint)))
        return true;
    return q.prepare(QString(sql).replace(QLatin1String("%HINT"), QString()));
}

QJsonArray tileRows(QueryFrame &frame, QList<QVariantMap> &maps)
{
    // Extends the maps in place, so it has to run before they are turned into JSON. A scoped
    // request skips it, and its records go out without what this step adds.
    if (!frame.scope().scoped)
        albumrows::familyRowsInto(frame.db(), maps, false, false);
    QJsonArray rows;
    for (const QVariantMap &m : maps)
        rows.append(scopeAlbumJson(frame.scope(), albumTileJson(frame.db(), m)));
    return rows;
}

} // namespace

void RemoteWorker::answerAlbums(QueryFrame &frame)
{
    if (frame.message().value(QLatin1String("several")).toBool(false)) {
        answerSeveral(frame);
        return;
    }
    AlbumsRequest request(frame);
    const QString columns = albumrows::albumColumnsSql(QStringLiteral(",year"));

    const QString countSql = QStringLiteral("SELECT COUNT(*) FROM albums WHERE ") + request.condition();
    // Each statement built here is put to keepsToShare before it runs; on false the method ends
    // without reading anything.
    if (!frame.keepsToShare(countSql))
        return;
    const int total = albumsCountOr(frame, request, countSql, 0);
    if (!frame.genre().isEmpty()) {
        // Picks the form of the genre filter by comparing total * total with limit * all. With a
        // limit of 60 and 10000 albums the bound is 600000, so 775 matches (600625) take the
        // correlated form and 774 (599076) do not. The products are doubles because 50000 squared
        // already overflows an int. A scope clause settles the choice at once, which saves
        // counting the whole table; a failed count leaves all at 0 and keeps the other form.
        const bool scopedToAlbums = !frame.scope().clause.isEmpty();
        int all = 0;
        if (!scopedToAlbums) {
            QSqlQuery q(frame.db());
            all = q.exec(QStringLiteral("SELECT COUNT(*) FROM albums")) && q.next() ? q.value(0).toInt() : 0;
        }
        // The correlated form pays off once the shelf holds much of the library.
        const bool exists = scopedToAlbums ||
                            (total > 0 && all > 0 && double(total) * double(total) > double(frame.limit()) * double(all));
        request.useGenreForm(exists);
    }

    QList<QVariantMap> maps;
    // Read only after useGenreForm, so that the page statements use the form chosen above.
    const QString where = request.condition();
    if (request.order() != AlbumsRequest::Order::NameUnnamedLast) {
        const QString sql = QStringLiteral("SELECT %1 FROM albums WHERE %2 ORDER BY %3 LIMIT :lim OFFSET :off")
                                .arg(columns, where, request.orderSql());
        if (!frame.keepsToShare(sql))
            return;
        QSqlQuery q(frame.db());
        // When prepare fails nothing is bound, and the exec below fails too, so one error path
        // covers both.
        if (q.prepare(sql)) {
            request.bindFilters(q);
            // Only this statement carries the requested order, so the counts bind the filters
            // alone.
            request.bindRelevance(q);
            q.bindValue(QStringLiteral(":lim"), frame.limit());
            q.bindValue(QStringLiteral(":off"), frame.offset());
        }
        if (!q.exec()) {
            frame.queryFailed(q, QStringLiteral("albums"));
            return;
        }
        while (q.next())
            maps << albumrows::addAlbumYear(q, true);
    } else {
        // Albums without an artist come after all the others, and a page may hold both parts.
        const QString unnamedCountSql =
            QStringLiteral("SELECT COUNT(*) FROM albums WHERE (%1) AND (artist IS NULL OR artist='')").arg(where);
        // The parentheses around the filter keep an OR inside it from getting round the artist
        // test. Sorting by dir last settles ties between equal artists and titles, so pages read
        // by separate requests agree on the order.
        const QString namedSql = QStringLiteral("SELECT %1 FROM albums WHERE (%2) AND artist IS NOT NULL AND artist<>'' "
                                                "ORDER BY lower(artist),lower(title),dir LIMIT :lim OFFSET :off")
                                     .arg(columns, where);
        const QString unnamedSql = QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM albums%HINT WHERE (") + where +
                                   QStringLiteral(") AND (artist IS NULL OR artist='') ORDER BY lower(title),dir LIMIT :lim "
                                                  "OFFSET :off");
        // All three are checked before the first one runs, so a refusal never comes after half a
        // page has been read.
        if (!frame.keepsToShare(unnamedCountSql) || !frame.keepsToShare(namedSql) || !frame.keepsToShare(unnamedSql))
            return;
        bool counted = false;
        const int unnamed = albumsCountOr(frame, request, unnamedCountSql, 0, &counted);
        // A failed count must not pass for 0: named would then equal total, the second part would
        // be skipped, and the albums without an artist would silently be missing.
        if (!counted) {
            frame.queryError(QStringLiteral("db"), QString());
            return;
        }
        // The page is cut from two lists laid end to end. With 100 albums, 30 of them unnamed,
        // named is 70: offset 60 and limit 20 read 10 rows from the first list, then 20 - 10 = 10
        // from the second at offset max(0, 60 - 70) = 0. At offset 80 the first read is skipped
        // and the second starts at 80 - 70 = 10. The max here keeps named from going negative when
        // total is the smaller count.
        const int named = std::max(0, total - unnamed);
        if (named > frame.offset()) {
            QSqlQuery q(frame.db());
            if (q.prepare(namedSql)) {
                request.bindFilters(q);
                q.bindValue(QStringLiteral(":lim"), frame.limit());
                q.bindValue(QStringLiteral(":off"), frame.offset());
            }
            if (!q.exec()) {
                frame.queryError(QStringLiteral("db"), QString());
                return;
            }
            while (q.next())
                maps << albumrows::addAlbumYear(q, true);
        }
        // Counts the rows really read, so a first part that came out short is filled up from the
        // second.
        if (maps.size() < frame.limit() && unnamed > 0) {
            QSqlQuery q(frame.db());
            if (prepareWithHint(q, unnamedSql, QStringLiteral(" INDEXED BY idx_albums_unnamed"))) {
                request.bindFilters(q);
                q.bindValue(QStringLiteral(":lim"), frame.limit() - int(maps.size()));
                q.bindValue(QStringLiteral(":off"), std::max(0, frame.offset() - named));
            }
            if (!q.exec()) {
                frame.queryError(QStringLiteral("db"), QString());
                return;
            }
            while (q.next())
                maps << albumrows::addAlbumYear(q, true);
        }
    }
    // The total covers every match, not just this page.
    frame.replyRows(total, tileRows(frame, maps));
}

void RemoteWorker::answerSeveral(QueryFrame &frame)
{
    // The statements below carry no share clause, so a scoped request has to be turned away before
    // they run.
    if (frame.scope().scoped) {
        frame.queryError(QStringLiteral("forbidden"), QString());
        return;
    }
    int total = 0;
    {
        QSqlQuery q(frame.db());
        const QString sql = QStringLiteral("SELECT COUNT(*) FROM albums%1 WHERE face=1 AND family_n>1");
        // Tries the index hint first and the plain statement when that fails. If both fail the
        // total stays 0 and the page is still read; only a failure there is reported as an error.
        if ((q.exec(sql.arg(QStringLiteral(" INDEXED BY i_al_face"))) || q.exec(sql.arg(QString()))) && q.next())
            total = q.value(0).toInt();
    }
    QSqlQuery q(frame.db());
    const QString sql = QStringLiteral("SELECT ") + albumrows::albumColumnsSql(QStringLiteral(",year")) +
                        QStringLiteral(" FROM albums%HINT WHERE face=1 AND family_n>1 ORDER BY first_seen DESC, mtime "
                                       "DESC, dir DESC LIMIT :lim OFFSET :off");
    if (prepareWithHint(q, sql, QStringLiteral(" INDEXED BY i_al_several_new"))) {
        q.bindValue(QStringLiteral(":lim"), frame.limit());
        q.bindValue(QStringLiteral(":off"), frame.offset());
    }
    if (!q.exec()) {
        frame.queryFailed(q, QStringLiteral("albums several"));
        return;
    }
    QList<QVariantMap> maps;
    while (q.next())
        maps << albumrows::addAlbumYear(q, true);
    frame.replyRows(total, tileRows(frame, maps));
}

void RemoteWorker::answerFind(QueryFrame &frame)
{
    // Tests the text after folding, not as typed: a search that folding leaves empty gets zero
    // rows, and findAll is not called.
    if (escapeLike(Library::fold(frame.search())).isEmpty()) {
        frame.replyRows(0, {});
        return;
    }
    const QJsonObject found = findquery::findAll(
        frame.db(), frame.search(), frame.message().value(QLatin1String("kind")).toString(), 3, frame.limit(),
        frame.offset(), frame.message().value(QLatin1String("_playlists")).toArray(), albumJson, wallHiddenReady());
    // The object from findAll goes out as it is, since its grouped result does not fit the
    // rows-and-total answer used elsewhere here.
    frame.replyOwn(found);
}

void RemoteWorker::answerSearch(QueryFrame &frame)
{
    const QStringList words = searchWords(frame.search());
    // One word that does not qualify is enough for an empty answer; there is no fallback to
    // another kind of search.
    if (words.isEmpty() || !std::all_of(words.cbegin(), words.cend(), wordQualifiesForIndex)) {
        frame.replyRows(0, {});
        return;
    }
    const QString pattern = escapeLike(Library::fold(frame.search()));
    const QString sql = rankedsearch::searchRankSql(artistFilterSql(frame.condition().sql) + frame.scope().clause);
    if (!frame.keepsToShare(sql))
        return;
    QSqlQuery q(frame.db());
    if (q.prepare(sql)) {
        q.bindValue(QStringLiteral(":sf"), boundText(frame.genre()));
        bindArtistKeys(q, frame.artist());
        bindSearch(q, frame.search(), frame.condition());
        // For the pattern love these are "love%" and "% love%": the text must begin with it or
        // have it after a space, so "love songs" and "my love" match while "glove" does not.
        q.bindValue(QStringLiteral(":pfx"), pattern + QLatin1Char('%'));
        q.bindValue(QStringLiteral(":wrd"), QStringLiteral("% ") + pattern + QLatin1Char('%'));
        q.bindValue(QStringLiteral(":scan"), rankedsearch::scanCap);
        q.bindValue(QStringLiteral(":tcap"), frame.limit());
        // The same test decides whether the clause has any text in the statement, so :share is
        // bound only along with it.
        if (!frame.scope().clause.isEmpty())
            q.bindValue(QStringLiteral(":share"), frame.scope().shareId);
    }
    if (!q.exec()) {
        frame.queryFailed(q, QStringLiteral("search"));
        return;
    }
    QJsonArray rows;
    while (q.next()) {
        QJsonObject record = albumJson(albumrows::albumRowToMap(q, true));
        // Read by position: changing the columns of the rank statement moves the tier away from
        // index 10.
        record.insert(QLatin1String("tier"), q.value(10).toInt());
        rows.append(scopeAlbumJson(frame.scope(), record));
    }
    // Here the total is the number of rows sent, which the limit caps, and not the number of all
    // matches.
    frame.replyRows(int(rows.size()), rows);
}

} // namespace velmora
