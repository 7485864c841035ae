// The queue of families owed a rebuild: triggers put a family's key there whenever something that
// shapes it changes; the organise run takes it in short batches, a listener's choice rebuilds its
// own family at once.
#pragma once
#include <QtCore/QString>
#include <QtSql/QSqlDatabase>

#include <functional>

namespace velmora::family {

enum class Rebuilt { Done = 0, More = 1, Failed = 2 };

// Up to limit queued families in one transaction, taking no new one after budgetMs (the first is
// always rebuilt). stop, when given, is asked before each family. *outCount: families committed.
Rebuilt rebuildDirtyFamilies(QSqlDatabase &db, int limit, int budgetMs, const QString &identity,
                             const std::function<bool()> &stop = {}, int *outCount = nullptr);
// Takes one family off the queue and rebuilds it in a transaction of its own; true when committed.
bool rebuildFamilyNow(QSqlDatabase &db, const QString &family, const QString &identity);

} // namespace velmora::family
