#pragma once

namespace velmora::ffmpeg {

// Whether FFmpeg's libraries have been opened: they are, at the first call into them.
bool isOpen();

} // namespace velmora::ffmpeg
