// The genres answer of the query worker: the shelves with their album counts, which of them make
// a crate on the phone, the arrivals since the phone last looked, and whether to offer Versions.
#include "remote/queries/remoteworker.h"

#include "library/library.h"
#include "library/listener/uivars.h"
#include "library/queries/albumquery.h"
#include "library/schema/dbutil.h"
#include "models/shelfindexmodel.h"
#include "remote/queries/queryframe.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtSql/QSqlQuery>

#include <algorithm>

namespace velmora {

using namespace albumquery;

namespace {

// Counts the albums on each genre shelf with one grouped statement, under the frame's filters and
// share clause, and sends the shelves largest first. The size of the library then decides which
// shelves are big enough for a crate. An unshared request without a search also gets the number of
// recent arrivals. These extra fields are put into the frame before the final call sends it all.
constexpr double arrivalWindowMs = 2592000000.0; // 30 days

} // namespace

void RemoteWorker::answerGenres(QueryFrame &frame)
{
    const bool scoped = frame.scope().scoped;
    QString hidden;
    // Hidden albums are left out only on the plain wall: with search words or in a share they
    // count like the others.
    if (!scoped && wallHiddenReady() && searchWords(frame.search()).isEmpty()) {
        // Under an artist filter a hidden album still counts when no face of its family is that artist's.
        hidden = frame.artist().isEmpty() ? QStringLiteral(" AND s.hidden IS NULL")
                                          : QStringLiteral(" AND (s.hidden IS NULL OR NOT %1)").arg(faceOnlySql());
    }
    const QString restriction = frame.scope().clause;
    // An empty :sf lets all genres through. A NULL there would make neither comparison true and
    // return no shelf at all, so the text goes through boundText below.
    const QString sql = QStringLiteral("SELECT s.genre, COUNT(*) c FROM album_shelf s JOIN albums ON albums.dir=s.dir "
                                       "WHERE (:sf='' OR s.genre=:sf)%1 GROUP BY s.genre ORDER BY s.genre")
                            .arg(artistFilterSql(frame.condition().sql + hidden + restriction));
    if (!frame.keepsToShare(sql))
        return;
    QSqlQuery q(frame.db());
    if (!q.prepare(sql)) {
        frame.queryFailed(q, QStringLiteral("genres/prepare"));
        return;
    }
    q.bindValue(QStringLiteral(":sf"), boundText(frame.genre()));
    bindArtistKeys(q, frame.artist());
    bindSearch(q, frame.search(), frame.condition());
    if (!restriction.isEmpty())
        q.bindValue(QStringLiteral(":share"), frame.scope().shareId);
    if (!q.exec()) {
        frame.queryFailed(q, QStringLiteral("genres"));
        return;
    }
    QList<ShelfIndexModel::Row> shelves;
    int total = 0;
    while (q.next()) {
        shelves.append({q.value(0).toString(), q.value(1).toInt()});
        // Adds up shelves, not albums: an album with rows on two shelves counts twice.
        total += shelves.last().count;
    }
    // Stable, so shelves that compare equal stay in the genre order of the SQL.
    std::stable_sort(shelves.begin(), shelves.end(), &ShelfIndexModel::byCountBefore);

    // The whole library sets the measure even when filters have made the counts small. A share, or
    // a worker without a library, falls back on the total just summed.
    const int librarySize = !scoped && m_library ? m_library->albumCount() : total;
    const int crateMin = Library::genreCrateMinFor(librarySize);
    // Under any filter each shelf gets a crate. If the minimum were 8, a shelf of 5 would have
    // none unfiltered but would get one during a search.
    const bool filtered = !frame.search().isEmpty() || !frame.artist().isEmpty() || !frame.genre().isEmpty();
    QJsonArray rows;
    for (const ShelfIndexModel::Row &shelf : shelves)
        rows.append(QJsonObject{{QLatin1String("genre"), shelf.genre},
                                {QLatin1String("count"), shelf.count},
                                {QLatin1String("crate"), filtered || shelf.count >= crateMin}});

    if (!scoped && frame.search().isEmpty()) {
        const double now = double(QDateTime::currentMSecsSinceEpoch());
        const int recent = ShelfIndexModel::recentArrivalCount(frame.db(), librarySize, now - arrivalWindowMs);
        frame.extras().insert(QLatin1String("now"), now);
        frame.extras().insert(QLatin1String("recent"), recent);
        const QJsonValue seenField = frame.message().value(QLatin1String("arrivalsSeen"));
        // "arrivals" is sent only to a phone that says when it last looked.
        if (!seenField.isUndefined()) {
            const double seen = seenField.toDouble(0);
            // Looked 3 days ago, the phone gets the count since then. After 45 days, or with a
            // value that is no number and reads as 0, it gets the 30-day count already at hand.
            const int arrivals = seen > now - arrivalWindowMs
                                     ? ShelfIndexModel::recentArrivalCount(frame.db(), librarySize, seen)
                                     : recent;
            frame.extras().insert(QLatin1String("arrivals"), arrivals);
        }
    }
    // The listener's switch is an atomic that the GUI thread writes.
    const bool shelfOn = !m_library || m_library->uiVars().versionsShelf();
    // The versions are counted only if the shelf is switched on, which saves the query otherwise.
    // Without a library the switch counts as on.
    frame.finalFields().insert(QLatin1String("versionsShelf"),
                               shelfOn && ShelfIndexModel::versionFaceCount(frame.db()) > 0);
    frame.replyRows(total, rows);
}

} // namespace velmora
