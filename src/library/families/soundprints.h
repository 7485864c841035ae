// A short print of a folder's audio, equal for two folders that hold the same sound: from the MD5
// every FLAC file keeps of its decoded audio (so retagging keeps it), else from the files' sizes.
// Identical copies in a family then count as one version.
#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtSql/QSqlDatabase>

#include <functional>

namespace velmora::family {

// 40 hex digits from the FLAC files' MD5s; "!" when a file cannot be read; "" when not all FLAC
// or a file keeps no MD5.
QString flacSoundprint(const QStringList &paths);
// "s:" and 40 hex digits from the sizes; "!" when a file is missing; "" for an empty file or folder.
QString sizeSoundprint(const QStringList &paths);
QString soundprintOf(const QStringList &paths);

// One batch of family members printed (the retry pass: members that could not be read before).
// 0 nothing more now, 1 call again, 2 a statement failed and the batch was rolled back.
int soundprints(QSqlDatabase &db, int limit, const std::function<bool()> &stop, int *done, bool retry);

} // namespace velmora::family
