// The share store's connections of the calling thread: the remote reaches the store only through
// connections of its own threads, never through the GUI thread's "velmora".
#pragma once
#include <QtCore/QString>
#include <QtSql/QSqlDatabase>

namespace velmora {

// The library database every later connection opens; set on the GUI thread while the library is
// open (the remote's start), read on any thread.
void setShareDbPath(const QString &path);
QString shareDbPath();

// "velmora_share_%1" (read-only) and "velmora_sharew_%1" (writable, waiting up to 8000 ms for the
// write lock) of the calling thread, opened on first use and again when the database moved.
QSqlDatabase shareDbReadOnly();
QSqlDatabase shareDbWritable();
// Closes and forgets the calling thread's two connections, as the thread ends.
void closeShareConnections();

} // namespace velmora
