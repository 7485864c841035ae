/*
 * Builds the SQL that tells whether a record's genre guess is worth trying again, and makes such
 * guesses from folder names, from the maker's other records and from the album database. The SQL
 * pieces are put into a larger query by the caller, while the guesses work on values passed in and
 * touch no database. Both guesses from the maker's work need more than two items and a share of at
 * least 60%, and give nothing when the evidence is thinner.
 */
#include "library/scan/genrehints.h"

#include "library/scan/genregeography.h"
#include "library/scan/genrenames.h"

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtSql/QSqlQuery>

#include <algorithm>

namespace velmora {

namespace {

QString sqlLiteral(const QString &text)
{
    // A quote inside the text is doubled so that it does not end the literal: it's becomes
    // 'it''s'.
    QString doubled = text;
    doubled.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + doubled + QLatin1Char('\'');
}

} // namespace

QString genreHintSignature(const QString &mapVersion, const QString &stamp)
{
    // The parts are joined with "|", as in "m1|s1||3" for a record without a confirmed release
    // whose maker has three other records with a genre. COALESCE matters: a NULL release would
    // make the whole signature NULL, which equals nothing, and the record would count as untried
    // on every pass. All three texts go in with one arg call, so a "%2" inside one of them is not
    // replaced.
    return QStringLiteral("(%1 || '|' || %2 || '|' || COALESCE((SELECT e2.mbid FROM enrich_album e2 WHERE e2.dir=a.dir AND "
                          "e2.mb_status='MB_OK'),'') || '|' || (SELECT COUNT(*) FROM albums k WHERE "
                          "k.artist_search=a.artist_search AND k.dir<>a.dir AND k.genre<>%3 AND k.genre<>''))")
        .arg(sqlLiteral(mapVersion), sqlLiteral(stamp), sqlLiteral(QStringLiteral("Unspecified")));
}

QString genreHintUntriedClause(const QString &mapVersion, const QString &stamp)
{
    return QStringLiteral("NOT EXISTS (SELECT 1 FROM genre_hint_tried t WHERE t.dir=a.dir AND t.sig=%1)")
        .arg(genreHintSignature(mapVersion, stamp));
}

} // namespace velmora

namespace velmora {

void saveHintMapv(QSqlDatabase &db, int folders, const QString &mapVersion)
{
    // A pass over some folders leaves guesses elsewhere that may come from an older map, so the
    // new version must not be noted for the whole library.
    if (folders != 0)
        return;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES('hint_mapv',?)"));
    q.addBindValue(mapVersion);
    q.exec();
}

QString folderGenreHint(const GenreGeography &map, const QString &recordPath, const QStringList &musicFolders)
{
    if (recordPath.isEmpty())
        return {};
    for (QString folder : musicFolders) {
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        // With /m/a and /m/ab, the trailing "/" keeps a record of the second from matching the first.
        if (!recordPath.startsWith(folder, Qt::CaseSensitive))
            continue;
        // For "/m/Jazz/Live/X" under "/m" the parts are Jazz, Live and X. X, the record's own
        // folder, is dropped, then Live is tried before Jazz, with the strict lookup because
        // folder names are not meant as genres.
        QStringList parts = recordPath.mid(folder.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (!parts.isEmpty())
            parts.removeLast();
        for (auto it = parts.crbegin(); it != parts.crend(); ++it) {
            const QString shelf = GenreGeography::shelfFor(map, *it);
            if (!shelf.isEmpty())
                return shelf;
        }
        return {};
    }
    return {};
}

QString kinGenreHint(const QList<QPair<QString, int>> &countsByGenre)
{
    QMap<QString, qint64> counts;
    QStringList order;
    qint64 total = 0;
    for (const auto &row : countsByGenre) {
        if (!counts.contains(row.first))
            order << row.first;
        // Rows that repeat a genre are added together before the shares are compared.
        counts[row.first] += row.second;
        total += row.second;
    }
    QString best;
    qint64 bestCount = 0;
    for (const QString &genre : std::as_const(order)) {
        if (counts.value(genre) > bestCount) {
            best = genre;
            bestCount = counts.value(genre);
        }
    }
    // Whole numbers keep the 60% limit exact: 3 of 5 passes with 15 against 15, 4 of 7 fails with
    // 20 against 21.
    if (total > 2 && bestCount * 5 >= total * 3)
        return best;
    return {};
}

QStringList kinDatabaseGenreHint(const QList<mb::OtherAlbumGenre> &otherAlbums)
{
    QList<qint64> albumOrder;
    QHash<qint64, QList<QPair<QString, qint64>>> sums; // album -> (canonical genre, summed share)
    for (const mb::OtherAlbumGenre &row : otherAlbums) {
        if (!sums.contains(row.album))
            albumOrder << row.album;
        QList<QPair<QString, qint64>> &genres = sums[row.album];
        // Names with the same canonical genre pool their shares within the album, so the album's
        // top genre is chosen from the sums and gets one vote at most.
        const QString genre = scan::canonicalGenre(row.name);
        auto it = std::find_if(genres.begin(), genres.end(), [&](const auto &g) { return g.first == genre; });
        if (it == genres.end())
            genres.append({genre, row.share});
        else
            it->second += row.share;
    }
    QHash<QString, int> votes;
    for (qint64 album : std::as_const(albumOrder)) {
        const QList<QPair<QString, qint64>> &genres = sums.value(album);
        qint64 highest = 0;
        bool any = false;
        for (const auto &g : genres) {
            if (!any || g.second > highest)
                highest = g.second;
            any = true;
        }
        QStringList tops;
        for (const auto &g : genres) {
            // A nameless genre can still set the highest share; its album then votes for nothing
            // unless a named one ties with it.
            if (!g.first.isEmpty() && g.second == highest)
                tops << g.first;
        }
        // Three or more tied top genres say nothing about the artist's leaning.
        if (tops.size() > 2)
            continue;
        for (const QString &genre : std::as_const(tops))
            ++votes[genre];
    }
    // Albums that cast no vote still count here, which makes the 60% harder to reach. As an album
    // may vote for two genres, more than one can pass.
    const qint64 albums = albumOrder.size();
    if (albums <= 2)
        return {};
    QStringList candidates;
    for (auto it = votes.cbegin(); it != votes.cend(); ++it) {
        if (qint64(it.value()) * 5 >= albums * 3)
            candidates << it.key();
    }
    // The votes come out of a hash in no fixed order, so the comparison by text is what makes ties
    // come out the same each time.
    std::sort(candidates.begin(), candidates.end(), [&](const QString &a, const QString &b) {
        const int va = votes.value(a), vb = votes.value(b);
        return va != vb ? va > vb : a < b;
    });
    return candidates;
}

} // namespace velmora
