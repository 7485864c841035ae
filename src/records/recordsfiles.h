// Writing into the records folder: the names a database gets, the small durable writes (marks and
// the "current" pointer), the file operations the download jobs share, and making a prepared
// database the current one. Every write lands whole or not at all, so readers never take a lock.
#pragma once
#include "records/recordsfolder.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace velmora::mb {

// "records-%1-v%2.db": the first 12 characters of id_epoch and data_version in decimal.
QString recordsFileName(const DatabaseStamps &stamps);
// The path in the records folder; empty when the epoch or the version is not valid.
QString recordsFilePath(const QString &epoch, qint64 version);
// records folder + "/.adopting-" + the database's file name.
QString adoptingMarkerPath(const QString &databaseName);

// The file's data on disk; false when it cannot be opened or fsync fails.
bool syncFile(const QString &path);
// The folder entry on disk. A file system that cannot sync folders (EINVAL, EOPNOTSUPP) counts as
// synced.
bool syncFolder(const QString &path);
// Flushes the file and asks the kernel to forget its cached pages, so that reading it back reads
// the disk; true when the advice was accepted.
bool dropFromPageCache(const QString &path);
// rename(2): replaces `to` atomically. On failure *error gets the system's message.
bool renameReplacing(const QString &from, const QString &to, QString *error = nullptr);
// The database, its journals, its word-bag work files and its mark; missing ones are no error.
void removeDatabaseFiles(const QString &databasePath);
// removeDatabaseFiles, only for a file named like a records database.
void removeIfRecordsFile(const QString &path);
// Batch scheduling, nice 10 and the idle I/O class for the calling thread.
void lowerJobPriority();

// Writes target + ".new", syncs it, renames it over target and syncs the folder. The target holds
// either its old content or all of bytes; the temporary is never left behind on a reported failure.
bool writeFileDurably(const QString &target, const QByteArray &bytes, QString *error = nullptr);
bool writeOkMark(const QString &databasePath, const OkMark &mark, QString *error = nullptr);
// A mark carrying the file's own stamps, neither adopted nor checked, without a checksum.
OkMark markOfStamps(const DatabaseStamps &stamps);
// Notes that the album database in use was found damaged while in use; the next start's tidy looks
// at it again and sets it aside when the look agrees.
void noteDamagedCurrentDatabase(const QString &databasePath);
// The same mark with "checked" added.
bool markChecked(const QString &databasePath, QString *error = nullptr);
// Points "current" at the database's file name.
bool writeCurrentPointer(const QString &databasePath, QString *error = nullptr);
// An album database of an older schema (1 to 10) at the old place or marked in the records folder.
bool olderDatabasePresent();
// Makes a finished, unmarked database current: data and journal on disk, then the folder, then the
// mark, then the pointer. False, with the reason, when the mark could not be written.
bool adoptPreparedDatabase(const QString &databasePath, const QString &plainSha256, QString *error = nullptr);

// The file name of the database the settings say is being fetched (mb/target), empty when none.
QString targetDatabaseName();

// Tests stop a run at a named step (to kill the process there); the standard build never sets one.
using RecordsStepTest = void (*)(const char *step);
void setRecordsStepTest(RecordsStepTest test);
void passedRecordsStep(const char *step);

} // namespace velmora::mb
