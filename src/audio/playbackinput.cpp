#include "audio/playbackinput.h"

#include "audio/discs/cdimage.h"
#include "audio/discs/dvdaudio.h"
#include "audio/filefacts.h"
#include "audio/flacheader.h"
#include "audio/readahead.h"

#include <QtCore/QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace velmora {

namespace {

// The interrupt callback's opaque pointer: the stop function lives as long as the context.
struct StopHolder
{
    std::function<bool()> stop;
};

int interrupted(void *opaque)
{
    auto *h = static_cast<StopHolder *>(opaque);
    return h && h->stop && h->stop() ? 1 : 0;
}

} // namespace

// A raw audio-CD image is 16-bit stereo at 44100 Hz with no header: FFmpeg is told so.
bool rawCdFormat(const QString &path, const AVInputFormat **format, AVDictionary **options)
{
    if (path.startsWith(QLatin1String("subfile,")) || path.startsWith(QLatin1String("concat:")))
        return false;
    const QString lower = path.toLower();
    if (!lower.endsWith(QLatin1String(".mdf")) && !lower.endsWith(QLatin1String(".img"))
        && !lower.endsWith(QLatin1String(".bin")))
        return false;
    const AVInputFormat *raw = av_find_input_format("s16le");
    if (!raw || !cdimage::looksLikeAudioCd(path))
        return false;
    *format = raw;
    av_dict_set(options, "sample_rate", "44100", 0);
    av_dict_set(options, "ch_layout", "stereo", 0);
    return true;
}

int openPlaybackInput(AVFormatContext **context, const QString &path, std::function<bool()> stop)
{
    *context = nullptr;
    if (dvdaudio::isLpcmUrl(path)) {
        AVFormatContext *ctx = avformat_alloc_context();
        if (!ctx)
            return AVERROR(ENOMEM);
        auto *holder = new StopHolder{std::move(stop)};
        ctx->interrupt_callback.callback = interrupted;
        ctx->interrupt_callback.opaque = holder;
        const int r = dvdaudio::openLpcmInput(&ctx, path);
        if (r < 0) {
            if (ctx)
                avformat_free_context(ctx);
            delete holder;
            return r;
        }
        *context = ctx;
        return 0;
    }
    const AVInputFormat *forced = nullptr;
    AVDictionary *options = nullptr;
    if (rawCdFormat(path, &forced, &options)) {
        int r = AVERROR(ENOMEM);
        if (readahead::isPlainLocalFile(path))
            r = readahead::openInput(context, path, forced, &options, stop);
        if (r == AVERROR(ENOMEM) && !*context) {
            AVFormatContext *ctx = avformat_alloc_context();
            if (!ctx) {
                av_dict_free(&options);
                return AVERROR(ENOMEM);
            }
            auto *holder = new StopHolder{std::move(stop)};
            ctx->interrupt_callback.callback = interrupted;
            ctx->interrupt_callback.opaque = holder;
            r = avformat_open_input(&ctx, path.toUtf8().constData(), forced, &options);
            if (r < 0) {
                delete holder;
                ctx = nullptr;
            }
            *context = ctx;
        }
        av_dict_free(&options);
        return r;
    }
    // A FLAC whose padding block understates the zeros after it is opened through a URL that
    // skips them; every other path comes back unchanged. Only a regular file is looked at: the
    // header check would eat the head of a pipe and leave FFmpeg waiting for a writer that has gone.
    const QString target = QFileInfo(path).isFile() ? checkFlacHeader(path) : path;
    // Large local files are read ahead on a thread of their own; when that cannot be set up the
    // file is opened straight through FFmpeg instead.
    if (target == path && readahead::isPlainLocalFile(path)) {
        const int r = readahead::openInput(context, path, nullptr, nullptr, stop);
        if (r != AVERROR(ENOMEM) || *context)
            return r;
    }
    AVFormatContext *ctx = avformat_alloc_context();
    if (!ctx)
        return AVERROR(ENOMEM);
    auto *holder = new StopHolder{std::move(stop)};
    ctx->interrupt_callback.callback = interrupted;
    ctx->interrupt_callback.opaque = holder;
    const QByteArray url = target.toUtf8();
    const int r = avformat_open_input(&ctx, url.constData(), nullptr, nullptr);
    if (r < 0) {
        // avformat_open_input frees the context on failure.
        delete holder;
        *context = nullptr;
        return r;
    }
    *context = ctx;
    return 0;
}

void closePlaybackInput(AVFormatContext *&context)
{
    if (!context)
        return;
    StopHolder *holder = context->interrupt_callback.callback == interrupted
                             ? static_cast<StopHolder *>(context->interrupt_callback.opaque)
                             : nullptr;
    // Frees a read-ahead or DVD-Audio LPCM reader behind the context with it.
    ::closeInput(&context);
    delete holder;
    context = nullptr;
}

CodecWords codecWords(AVFormatContext *format, AVStream *stream, AVCodecContext *decoder, const QString &path,
                      int bitsPerSample)
{
    const CodecInfo info = facts::codecWording(format, stream, decoder ? decoder->codec : nullptr, decoder, path,
                                               bitsPerSample);
    return {info.name, info.lossy, info.detail};
}

} // namespace velmora
