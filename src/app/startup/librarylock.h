#pragma once
#include <QtCore/QString>

// The single-instance lock on the library: one flock on a file in the settings folder, so two
// copies of the program never work on the same library at once.
namespace velmora::platform {

// Opens (creating, 0644, close-on-exec) and flocks the file without waiting.
// 0: held by this process until releaseLibraryLock or the end of the process;
// 1: another process holds it; 2: the file cannot be opened.
int takeLibraryLock(const QString &path);

// Closes the kept descriptor, if any; the file stays on disk.
void releaseLibraryLock();

} // namespace velmora::platform
