// The start-up tidy of the records folder: the old database moved in under its stamped name,
// interrupted adoptions finished, files that are neither current nor being fetched removed, and the
// current database fixed for the run. A kill at any point leaves files the next start recovers from.
#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace velmora::mb {

struct TidyReport
{
    QString currentPath; // empty when this computer has no album database
    QStringList lines;   // plain sentences, in the order the steps wrote them
};

// Waits up to waitMs for the folder lock; keepName is the file being fetched (empty when none).
TidyReport tidyRecordsFolder(int waitMs, const QString &keepName);
// Moves the database at the old place into the records folder; the caller holds the folder lock.
void adoptOldDatabase(QStringList &lines);

} // namespace velmora::mb
