// The small files a test writes as its fixture and reads back: their bytes and their modes.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace velmora::test {

// Writes a file with exactly these bytes; false when it could not be written, as when the folder
// it goes in is missing.
bool writeFile(const QString &path, const QByteArray &bytes);

// The same, making the folders above it first.
bool writeFileMakingFolders(const QString &path, const QByteArray &bytes);

// The file's bytes; empty when it cannot be read.
QByteArray readAll(const QString &path);

// The permission bits (mode & 07777) of what path names, links followed; -1 when there is nothing.
int modeOf(const QString &path);

} // namespace velmora::test
