// The people on a record, with the artist's own shelf, and the albums of the library with one
// person. Neither is open to a shared library: the frame refuses both before they run.
#include "remote/queries/remoteworker.h"

#include "library/details/builders.h"
#include "library/details/detailsworker.h"
#include "library/library.h"
#include "library/queries/albumrows.h"
#include "remote/queries/albumrecord.h"
#include "remote/queries/queryframe.h"

#include <QtCore/QJsonArray>
#include <QtSql/QSqlQuery>

#include <algorithm>

namespace velmora {

namespace {

const int personAlbumsCap = 200;

} // namespace

void RemoteWorker::answerCredits(QueryFrame &frame)
{
    const QString dir = frame.message().value(QLatin1String("dir")).toString();
    QVariantList people;
    if (m_library) {
        QSqlDatabase db = connection();
        people = m_library->details().creditsUsing(dir, db, matcher());
    }
    // People on many other records first; equal counts keep the album database's order.
    std::stable_sort(people.begin(), people.end(), [](const QVariant &a, const QVariant &b) {
        return a.toMap().value(QStringLiteral("alsoHere")).toInt() > b.toMap().value(QStringLiteral("alsoHere")).toInt();
    });
    QJsonArray rows;
    for (const QVariant &v : people) {
        const QVariantMap m = v.toMap();
        rows.append(QJsonObject{{QLatin1String("name"), m.value(QStringLiteral("name")).toString()},
                                {QLatin1String("role"), m.value(QStringLiteral("role")).toString()},
                                {QLatin1String("gid"), m.value(QStringLiteral("gid")).toString()},
                                {QLatin1String("alsoHere"), m.value(QStringLiteral("alsoHere")).toInt()}});
    }
    QJsonObject answer{{QLatin1String("t"), QLatin1String("r")}, {QLatin1String("rows"), rows}};

    // The artist's other albums, unless the credit was split into several artists.
    QSqlQuery q(frame.db());
    if (q.prepare(QStringLiteral("SELECT a.artist, (SELECT COUNT(*) FROM albums b WHERE b.artist_search=a.artist_search "
                                 "AND b.dir<>a.dir) FROM albums a WHERE a.dir=? AND a.artist<>'' AND NOT EXISTS "
                                 "(SELECT 1 FROM album_artist x WHERE x.dir=a.dir)"))) {
        q.addBindValue(dir);
        if (q.exec() && q.next() && q.value(1).toInt() >= 1) {
            answer.insert(QLatin1String("shelf"), QJsonObject{{QLatin1String("name"), q.value(0).toString()},
                                                              {QLatin1String("albums"), q.value(1).toInt()}});
        }
    }
    frame.replyOwn(answer);
}

void RemoteWorker::answerPersonAlbums(QueryFrame &frame)
{
    const QString sql =
        relatedAlbumsQuery(albumrows::albumColumnsSql(QStringLiteral(",a.year"), QStringLiteral("a"))) +
        QStringLiteral(" LIMIT %1").arg(personAlbumsCap);
    QSqlQuery q(frame.db());
    if (q.prepare(sql))
        bindArtistFilter(q, frame.message().value(QLatin1String("gid")).toString(),
                         frame.message().value(QLatin1String("name")).toString());
    if (!q.exec()) {
        frame.queryFailed(q, QStringLiteral("personAlbums"));
        return;
    }
    QJsonArray rows;
    while (q.next())
        rows.append(albumJson(albumrows::addAlbumYear(q, true)));
    frame.replyOwn(QJsonObject{{QLatin1String("t"), QLatin1String("r")}, {QLatin1String("rows"), rows}});
}

} // namespace velmora
