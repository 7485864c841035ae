#pragma once
#include <QtCore/QString>

namespace velmora {

// Some FLAC files state a padding block shorter than the run of zeros that really follows their
// metadata. For such a file this answers an FFmpeg "concat:"/"subfile," URL that joins the header
// to the first real audio frame, leaving the file alone; for every other path, the path itself.
// Every opening of a file with FFmpeg passes its path through here. Thread-safe; never fails.
QString checkFlacHeader(const QString &path);

} // namespace velmora
