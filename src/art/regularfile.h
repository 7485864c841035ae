// Opens a picture only when it is a regular file: a FIFO or a device named like a sleeve would
// block the reader or never end.
#pragma once
#include <QtCore/QFile>
#include <QtCore/QString>

namespace velmora {

enum class RegularOpen { Opened, NotRegular, Failed };

// Opens path read-only without blocking on a special file, and keeps it open only when it is a
// regular file (symbolic links followed).
RegularOpen openRegularFile(const QString &path, QFile &file);

// Reads a regular file whole when it is at most maxBytes long; empty otherwise.
QByteArray readRegularFile(const QString &path, qint64 maxBytes);

} // namespace velmora
