// Whether a folder's music looks as if it is still being copied or downloaded, so that a record is
// never recognised from half a file.
#pragma once
#include <QtCore/QString>

namespace velmora::librarian {

// True when an audio file of the folder was changed in the last two minutes (or up to an hour
// ahead), takes less room on disk than 95 % of its size, or has 4096 zero bytes in its middle (the
// first `samples` files over 32 KiB are read there). *suspect names the file for the last two.
bool folderStillWriting(const QString &folder, int samples, QString *suspect = nullptr);

// The newest modification time (seconds since the epoch) among the folder's audio files; 0 when
// there is none.
qint64 newestAudioChange(const QString &folder);

} // namespace velmora::librarian
