// Which album database file is in use. The records folder with its pointer file and the download
// that fills it are not in this build: until they are, a database is in use only once someone
// notes its path here, and "none" is the answer otherwise.
#pragma once
#include <QtCore/QString>

namespace velmora::mb {

// The path of the album database in use; empty when this computer has none. Any thread.
QString currentDatabasePath();
// Caches the path when nothing, or nothing usable, is cached yet; otherwise changes nothing.
void noteCurrentDatabasePath(const QString &path);
// The rest of the run sees no album database.
void forgetCurrentDatabasePath();

} // namespace velmora::mb
