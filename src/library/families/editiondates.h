// Each identified folder's edition date (and, for a disc of a set, the edition's title) copied from
// the album database into the library, in batches on the organise thread.
#pragma once
#include <QtCore/QString>
#include <QtSql/QSqlDatabase>

#include <functional>

namespace velmora::family {

using ReleaseText = std::function<QString(const QString &mbid)>;

// 0 nothing owed, 1 a full batch written (more may be owed), 2 failed. titleOf may be empty: no
// titles are written then.
int editionDates(QSqlDatabase &db, const ReleaseText &dateOf, int batch, int *written, const ReleaseText &titleOf);

} // namespace velmora::family
