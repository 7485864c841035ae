// Which album database file is in use: found once per run in the records folder (its "current"
// pointer, else the best marked file, else the old file) and cached.
#pragma once
#include <QtCore/QString>

namespace velmora::mb {

// The path of the album database in use; empty when this computer has none. Any thread.
QString currentDatabasePath();
// The path cached in this run, without looking for one when nothing is cached: empty then.
QString cachedCurrentDatabasePath();
// Caches the path when nothing, or nothing usable, is cached yet; otherwise changes nothing.
void noteCurrentDatabasePath(const QString &path);
// The rest of the run sees no album database.
void forgetCurrentDatabasePath();
// The next question looks in the records folder again (a new data folder).
void resetCurrentDatabaseCache();

} // namespace velmora::mb
