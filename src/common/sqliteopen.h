#pragma once
#include <QtSql/QSqlDatabase>

namespace velmora {

// Opens a connection the caller has created and named, then sets the lock wait (ms), in-memory
// temporaries, an 8 MiB page cache and a 64 MiB journal limit; a file with a write-ahead log
// commits without waiting for the disk (synchronous=NORMAL). A refused setting is logged and the
// connection used anyway; only a failed open returns false.
bool openSqlite(QSqlDatabase &db, int busyTimeoutMs);

// For a connection that lives for one question and reads across the library: pages come from a
// mapping of the file instead of one read call each, so a fresh connection's first scan does not
// pay for an empty page cache. A refusal leaves ordinary reads in place.
void mapForReading(QSqlDatabase &db);

} // namespace velmora
