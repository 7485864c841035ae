#pragma once
#include <QtSql/QSqlDatabase>

namespace velmora {

// Opens a connection the caller has created and named, then sets the lock wait (ms), in-memory
// temporaries, an 8 MiB page cache and a 64 MiB journal limit. A refused setting is logged and
// the connection used anyway; only a failed open returns false.
bool openSqlite(QSqlDatabase &db, int busyTimeoutMs);

} // namespace velmora
