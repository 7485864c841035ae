// The two checks a whole album-database file gets on a connection of its own: SQLite's quick check,
// and dropping the structures the program builds inside it so that they can be built again.
#pragma once
#include <QtCore/QString>

namespace velmora::mb {

// The first row of SQLite's quick check ("ok" for a sound file), or a sentence saying why it could
// not run.
QString quickCheck(const QString &path);
// Drops the lookup indexes and the derived tables in one transaction, then the word bag's column.
// Callers hold the records folder lock.
bool dropDerivedStructures(const QString &path, QString *error = nullptr);

} // namespace velmora::mb
