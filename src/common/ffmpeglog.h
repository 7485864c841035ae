#pragma once
#include <cstdarg>

namespace velmora {

// FFmpeg's logging callback: errors and worse become "[ffmpeg] " warnings in the program's log
// (each with FFmpeg's own "[class @ address]" prefix); everything milder is dropped.
void logFfmpeg(void *context, int level, const char *format, va_list args);

// Installs logFfmpeg for the rest of the process. Called once at the start of main.
void installFfmpegLogRouting();

// The decode-error counter shared by the file check and playback: the count of error lines
// logged by the one decoder context being watched. The count only ever grows; a reader takes it
// when it starts and compares later values with that.
int decodeErrorCount();
// Sets the watched decoder context (null: none).
void watchDecodeErrors(const void *decoderContext);
// Called by logFfmpeg for every line it passes on.
void countDecodeError(const void *context);

} // namespace velmora
