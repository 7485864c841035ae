// What the librarian's control asks of its neighbours that are not in this build yet: families and
// versions, and box-set parts. Each answers as if there were nothing to do, says so once in the
// log and never changes a record.
#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtSql/QSqlDatabase>

#include <functional>

namespace velmora {
namespace mb {
class Matcher;
}

// Classifies at most batch identified records against their release's media: 0 nothing left,
// 1 more owed, 2 failed.
int stepPartsBatch(QSqlDatabase &db, mb::Matcher &reader, int batch, const std::function<bool()> &stop,
                   int *looked, int *parts, QStringList *changedBoxes);

// Makes the discs of one box share one edition: negative on failure, else the records changed.
int sharedEditions(QSqlDatabase &db, mb::Matcher &reader, const QStringList &dirs, const QString &coversFolderUrl);


} // namespace velmora
