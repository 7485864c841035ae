// What the library holds about every album folder when a look begins: stored stamps and ids, and
// the reuse index through which the look takes unchanged folders' records back on demand.
#pragma once
#include "library/scan/lookutils.h"
#include "library/scan/scanfolder.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtSql/QSqlDatabase>

#include <memory>

namespace velmora::scan {

struct StoredAlbums
{
    QHash<QString, qint64> stamps; // full folder path -> stored mtime
    QHash<QString, qint64> ids;    // full folder path -> album id
    ReuseIndex reuse;              // empty rows for a full look
    std::shared_ptr<ReadCounters> cost = std::make_shared<ReadCounters>();
};

// One pass over albums on the look's connection. Folders whose anchor is absent or displaced are
// left out, so the look treats none of them as known. The readers keep their prepared statements
// alive for as long as anything holds the index.
StoredAlbums loadStoredAlbums(QSqlDatabase &db, bool full);

// "[scan] N unchanged records read on demand in M ms..." or empty when nothing was read back.
QString reuseLine(const ReadCounters &cost);

// The number of album folders the last complete look read (0 when unknown), and storing it.
int storedAlbumDirCount(QSqlDatabase &db);
void storeAlbumDirCount(QSqlDatabase &db, int count);

} // namespace velmora::scan
