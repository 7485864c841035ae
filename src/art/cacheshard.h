// A covers folder filled before bucket folders existed holds its release and embedded pictures
// flat in its root. The library's opening sorts them into buckets once, rewriting the album rows
// that name them; a marker file ends the work for good.
#pragma once

class QSqlDatabase;

namespace velmora {

// Runs on the opening thread with its connection; each rewrite commits on its own.
void shardCoverCache(QSqlDatabase &db);

} // namespace velmora
