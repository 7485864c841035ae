// The album-artist table: an album whose credit names two or more artists stands under each of
// them, one row of album_artist per artist; an album of one artist has no rows.
#pragma once
#include <QtSql/QSqlDatabase>

namespace velmora::artists {

// Works the table out afresh from albums and rewrites it in one transaction, only when it differs
// from what is stored. True when the stored table equals the computed one afterwards; false when a
// read or a write failed (the table is then as it was). changed: a rewrite committed. count: the
// albums that have rows (set before the stored rows are read). Runs on the caller's connection.
bool rebuild(QSqlDatabase &db, bool *changed = nullptr, int *count = nullptr);

} // namespace velmora::artists
