// The versions of a record for a phone, from the same builders the record page asks.
#include "remote/queries/remoteworker.h"

#include "library/details/detailsworker.h"
#include "library/details/loudness.h"
#include "remote/queries/albumrecord.h"
#include "remote/queries/queryframe.h"
#include "remote/queries/versionrows.h"

#include <QtSql/QSqlQuery>

namespace velmora {

void RemoteWorker::answerVersions(QueryFrame &frame)
{
    const QString dir = frame.message().value(QLatin1String("dir")).toString();
    QVariantMap versions;
    QSqlDatabase db = connection();
    if (m_library)
        versions = DetailsWorker::versionsCompute(dir, db, matcher(), true, nullptr);
    loudnessGroups(versions, dir, db);
    QSqlQuery albumQuery(frame.db());
    // A statement that does not prepare leaves every album record out or empty; the answer still goes.
    albumQuery.prepare(albumForDirSql());
    QJsonObject answer = versionsJson(versions, albumQuery);
    answer.insert(QLatin1String("t"), QLatin1String("r"));
    frame.replyOwn(answer);
}

} // namespace velmora
