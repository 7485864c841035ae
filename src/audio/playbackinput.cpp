#include "audio/playbackinput.h"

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

int openPlaybackInput(AVFormatContext **context, const QString &path, std::function<bool()> stop)
{
    AVFormatContext *ctx = avformat_alloc_context();
    if (!ctx)
        return AVERROR(ENOMEM);
    auto *holder = new StopHolder{std::move(stop)};
    ctx->interrupt_callback.callback = interrupted;
    ctx->interrupt_callback.opaque = holder;
    const QByteArray url = path.toUtf8();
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
    auto *holder = static_cast<StopHolder *>(context->interrupt_callback.opaque);
    avformat_close_input(&context);
    delete holder;
    context = nullptr;
}

CodecWords codecWords(AVFormatContext *, AVStream *, AVCodecContext *, const QString &, int)
{
    // The codec wording of the file-facts code is not in this build yet; the status line then
    // leaves the codec out rather than guess.
    return {};
}

} // namespace velmora
