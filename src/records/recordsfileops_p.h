// The small file operations on the records folder that placing and unpacking need: durable syncs,
// dropping a file from the page cache, the atomic rename and the removal of a database's files.
#pragma once
#include "records/recordsfolder.h"

#include <QtCore/QString>

namespace velmora::mb::detail {

bool fsyncFile(const QString &path);
// True as well on file systems that cannot sync a folder (EINVAL, EOPNOTSUPP).
bool fsyncFolder(const QString &path);
bool dropPageCache(const QString &path);
// rename(2): replaces `to` atomically; *error gets the system's message.
bool renameOver(const QString &from, const QString &to, QString *error = nullptr);
// The database, its journal and shared memory, the word-bag work files and its mark.
void removeDatabaseFileSet(const QString &path);
// "records-<first 12 of id_epoch>-v<data_version>.db".
QString recordsNameOf(const DatabaseStamps &stamps);

} // namespace velmora::mb::detail
