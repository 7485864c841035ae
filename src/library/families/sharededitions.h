// The CDs of one box, identified folder by folder, can land on different editions of the same
// album; where one edition explains every sister folder as exactly its own disc, all of them are
// put on it.
#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtSql/QSqlDatabase>

namespace velmora::mb {
class Matcher;
}

namespace velmora::family {

// Looks at the sister folders (direct children of one parent, one album, one disc count) of every
// folder given: the number of folders moved to another edition, or -1 on any failure.
int sharedEditions(QSqlDatabase &db, mb::Matcher &reader, const QStringList &dirs, const QString &coversFolderUrl);

} // namespace velmora::family
