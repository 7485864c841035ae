#include "ffmpeglog.h"

#include <QtCore/QDebug>
#include <QtCore/QString>

#include <atomic>
#include <cstring>

extern "C" {
#include <libavutil/log.h>
}

namespace velmora {
namespace {

std::atomic<const void *> watchedContext{nullptr}; // written by the player that owns the decoder
std::atomic<quint32> decodeErrors{0};

} // namespace

int decodeErrorCount()
{
    return int(decodeErrors.load());
}

void watchDecodeErrors(const void *decoderContext)
{
    watchedContext.store(decoderContext, std::memory_order_relaxed);
}

void countDecodeError(const void *context)
{
    const void *watched = watchedContext.load(std::memory_order_relaxed);
    if (watched && context == watched)
        decodeErrors.fetch_add(1);
}

void logFfmpeg(void *context, int level, const char *format, va_list args)
{
    if (level > AV_LOG_ERROR)
        return;
    char line[1024];
    line[0] = '\0';
    // Set on every call: each fragment FFmpeg logs separately becomes a line with its own prefix.
    int printPrefix = 1;
    va_list copy;
    va_copy(copy, args);
    av_log_format_line(context, level, format, copy, line, int(sizeof line), &printPrefix);
    va_end(copy);
    const QString text = QString::fromUtf8(line, qsizetype(strnlen(line, sizeof line))).trimmed();
    if (text.isEmpty())
        return;
    countDecodeError(context);
    qWarning().noquote() << QStringLiteral("[ffmpeg] ") + text;
}

void installFfmpegLogRouting()
{
    av_log_set_callback(logFfmpeg);
}

} // namespace velmora
