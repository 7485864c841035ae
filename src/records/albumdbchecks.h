// The two checks a whole album-database file gets on a connection of its own: SQLite's quick check,
// and dropping the structures the program builds inside it so that they can be built again.
#pragma once
#include <QtCore/QString>

namespace velmora::mb {

// The first row of SQLite's quick check ("ok" for a sound file), or a sentence saying why it could
// not run.
QString quickCheck(const QString &path);
// Whether a file can serve as the album database: it opens through the matcher and SQLite's quick
// check finds nothing. `damaged` tells a fault of the file from a passing condition of this
// computer (a lock, a full disk), after which the file may well open next time.
struct DatabaseFault
{
    QString why; // empty: the file is sound
    bool damaged = false;
};
DatabaseFault albumDatabaseFault(const QString &path);
// Whether a database that passed the checks above can answer: a sample of its releases has
// identifiers of 16 bytes and names, and the releases of a sample of the older database (when
// given) are found in it by their identifiers with their names. Empty when it can, else why not.
QString answeringFault(const QString &path, const QString &older = {});
// Whether an error text of the album database says that the file itself is damaged.
bool isDamagedDatabaseText(const QString &text);

// Drops the lookup indexes and the derived tables in one transaction, then the word bag's column.
// Callers hold the records folder lock.
bool dropDerivedStructures(const QString &path, QString *error = nullptr);

} // namespace velmora::mb
