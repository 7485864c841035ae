// After a saved look: the folders held at the door, those that came through or vanished, and the
// records that come in marked as not all here, written in one transaction of their own.
#pragma once
#include "library/scan/scanfolder.h"

#include <QtCore/QStringList>
#include <QtSql/QSqlDatabase>

#include <functional>

namespace velmora::scan {

// Re-checks one marked record (its stored key) on the given connection: clears the mark when the
// file that gave it away changed or is gone and has the album read again. False when a statement
// failed. Installed by the library's not-all-here marks; none installed leaves the marks as they are.
using NotAllHereRecheck = std::function<bool(QSqlDatabase &db, const QString &storedDir)>;
void setNotAllHereRecheck(NotAllHereRecheck recheck);

// True when everything was written and committed; on failure the whole write is rolled back and
// logged, and the next look writes the door again from its own reading.
bool writeDoorAndMarks(QSqlDatabase &db, const ScanStats &stats, const QStringList &kept);

} // namespace velmora::scan
