// FFmpeg opened on first use instead of linked: its four libraries bring about a hundred shared
// objects of their own (codecs, hardware layers), and mapping and relocating them at every start
// costs more than the rest of the start itself. Each FFmpeg function the program calls is defined
// here and forwards to the library's own, looked up once. A call the program adds fails to link
// until it is listed below.
#include "common/ffmpegload.h"

#include <QtCore/QtGlobal>

#include <dlfcn.h>

#include <atomic>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/time.h>
#include <libswresample/swresample.h>
}

namespace velmora::ffmpeg {
namespace {

// These values index both fileNames and Handles::of, and the opening loop runs through them in
// order, so a new library needs the same position here and in fileNames, ahead of LibCount.
enum Lib { Util, Resample, Codec, Format, LibCount };

// Each library's name with the major version of the headers it was built against, in the order
// they depend on each other.
const char *const fileNames[LibCount] = {
    "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
    "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
    "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
};

using LogCallback = void (*)(void *, int, const char *, va_list);

// Puts storing a callback and opening the libraries into one order of events. It is not recursive,
// and handles() locks it during its first run, so nothing may cause that first run while holding
// it.
std::mutex logMutex;
LogCallback pendingLog = nullptr; // guarded by logMutex
// Atomic because isOpen() reads it without the mutex. It turns true once and nothing sets it back.
std::atomic<bool> opened{false};  // set under logMutex once the libraries are open

// The dlopen handles, one for each Lib value. They are not closed again, because the function
// pointers kept by the forwarders below point into the libraries and must stay valid until the
// process ends.
struct Handles
{
    void *of[LibCount] = {};
};

// Hands the callback to the library's own setter, found through the handle, since a plain call by
// name would reach the function of that name defined below. The handle is a parameter because this
// also runs inside the initializer of handles(), where calling handles() again would re-enter a
// static still being built.
void applyLog(void *util, LogCallback callback)
{
    using Setter = void (*)(LogCallback);
    if (auto set = reinterpret_cast<Setter>(dlsym(util, "av_log_set_callback")))
        set(callback);
}

// Opens the libraries on the first call and returns the same handles afterwards. C++ runs a local
// static's initializer once and makes other threads wait for it, so two threads making their first
// FFmpeg call together still open one set.
const Handles &handles()
{
    static const Handles loaded = [] {
        Handles h;
        // Opening in dependency order makes a missing libavutil fail under its own name, not as an
        // unmet dependency of another library.
        for (int i = 0; i < LibCount; ++i) {
            // RTLD_NOW binds the library's functions at once, so an unresolvable one stops the
            // program here and not in the middle of playback. RTLD_LOCAL keeps the library's names
            // out of the global scope, so lookups go through the handle.
            h.of[i] = dlopen(fileNames[i], RTLD_NOW | RTLD_LOCAL);
            // Without them the program cannot play or check a file; the install is broken, as it
            // was when the loader refused to start the program without them.
            if (!h.of[i])
                qFatal("FFmpeg could not be opened (%s): reinstall the program's dependencies", dlerror());
        }
        // Taken only after the slow opening. Reading pendingLog and setting opened under one lock
        // leaves no gap: a callback stored earlier is applied here, and a thread that stores one
        // later finds opened true and applies it itself.
        std::lock_guard<std::mutex> lock(logMutex);
        if (pendingLog)
            applyLog(h.of[Util], pendingLog);
        // Set before the static is complete. A thread that sees true and calls handles() just
        // waits for the initializer, which takes no further lock, so the two cannot block each
        // other.
        opened.store(true);
        return h;
    }();
    return loaded;
}

// Finds one function's address, opening the libraries if need be. dlsym on a handle also searches
// the libraries that one depends on, so a libavutil function listed under Codec is still found,
// but a libavcodec function listed under Util is not.
void *symbol(Lib lib, const char *name)
{
    void *address = dlsym(handles().of[lib], name);
    // Reached at the first call of the function concerned, not when the libraries open. qFatal
    // ends the program, so callers get a usable address and need no check for null.
    if (!address)
        qFatal("FFmpeg's %s has no %s: the installed version is not the one the program was built for",
               fileNames[lib], name);
    return address;
}

} // namespace

// Asks without causing the opening, unlike a call to one of the forwarders below.
bool isOpen()
{
    return opened.load();
}

} // namespace velmora::ffmpeg

using velmora::ffmpeg::symbol;
using velmora::ffmpeg::Util;
using velmora::ffmpeg::Resample;
using velmora::ffmpeg::Codec;
using velmora::ffmpeg::Format;

// Setting the log callback does not open the libraries: it is kept and set when they open.
extern "C" void av_log_set_callback(void (*callback)(void *, int, const char *, va_list))
{
    using namespace velmora::ffmpeg;
    // Held to the end, so two threads setting callbacks hand them to the library in the order in
    // which they were stored.
    std::lock_guard<std::mutex> lock(logMutex);
    pendingLog = callback;
    // This test has to come before handles(): with the libraries still closed, handles() would
    // open them here and then lock logMutex a second time on the same thread, which a std::mutex
    // does not allow.
    if (opened.load())
        applyLog(handles().of[Util], callback);
}

// The variadic logger, through the one that takes the list.
extern "C" void av_vlog(void *avcl, int level, const char *fmt, va_list vl)
{
    // The static keeps the address, so the lookup is done on the first call alone, even with
    // several threads.
    static const auto fn = reinterpret_cast<decltype(&av_vlog)>(symbol(Util, "av_vlog"));
    fn(avcl, level, fmt, vl);
}

// Written out because the arguments behind "..." can be passed on only as a va_list, which FORWARD
// has no way to make.
extern "C" void av_log(void *avcl, int level, const char *fmt, ...)
{
    va_list vl;
    va_start(vl, fmt);
    av_vlog(avcl, level, fmt, vl);
    // Once av_vlog has read from vl its value is indeterminate, so it may only be ended here, not
    // used again.
    va_end(vl);
}

// Defines one FFmpeg function under its own name. For av_dict_count, with params (const
// AVDictionary *m) and args (m), the body looks up "av_dict_count" in libavutil once and returns
// fn(m). Both lists come in parentheses so that their commas do not split the macro's arguments,
// and args must name the parameters in the same order. The cast takes its type from the function's
// declaration. Returning the call also serves void functions, as C++ lets them return a void
// expression.
#define FORWARD(lib, ret, name, params, args)                                                                         \
    extern "C" ret name params                                                                                         \
    {                                                                                                                  \
        static const auto fn = reinterpret_cast<decltype(&name)>(symbol(lib, #name));                                  \
        return fn args;                                                                                                \
    }

// An entry whose parameter or return types differ from FFmpeg's header does not compile, since two
// C functions cannot share a name; one under the wrong library may fail only at its first call.
// The order of entries has no meaning. Release functions such as av_frame_free also open the
// libraries when they are the first call.
FORWARD(Util, enum AVChannel, av_channel_layout_channel_from_index,
        (const AVChannelLayout *channel_layout, unsigned int idx),
        (channel_layout, idx))
FORWARD(Util, int, av_channel_layout_compare, (const AVChannelLayout *chl, const AVChannelLayout *chl1), (chl, chl1))
FORWARD(Util, int, av_channel_layout_copy, (AVChannelLayout *dst, const AVChannelLayout *src), (dst, src))
FORWARD(Util, void, av_channel_layout_default, (AVChannelLayout *ch_layout, int nb_channels), (ch_layout, nb_channels))
FORWARD(Util, int, av_channel_layout_from_mask, (AVChannelLayout *channel_layout, uint64_t mask), (channel_layout, mask))
FORWARD(Util, void, av_channel_layout_uninit, (AVChannelLayout *channel_layout), (channel_layout))
FORWARD(Util, int, av_dict_count, (const AVDictionary *m), (m))
FORWARD(Util, void, av_dict_free, (AVDictionary **m), (m))
FORWARD(Util, int, av_dict_set, (AVDictionary **pm, const char *key, const char *value, int flags),
        (pm, key, value, flags))
FORWARD(Util, int, av_dict_set_int, (AVDictionary **pm, const char *key, int64_t value, int flags),
        (pm, key, value, flags))
FORWARD(Format, int, av_find_best_stream,
        (AVFormatContext *ic, enum AVMediaType type, int wanted_stream_nb, int related_stream,
         const AVCodec **decoder_ret, int flags),
        (ic, type, wanted_stream_nb, related_stream, decoder_ret, flags))
FORWARD(Format, const AVInputFormat *, av_find_input_format, (const char *short_name), (short_name))
FORWARD(Util, AVAudioFifo *, av_audio_fifo_alloc, (enum AVSampleFormat sample_fmt, int channels, int nb_samples),
        (sample_fmt, channels, nb_samples))
FORWARD(Util, void, av_audio_fifo_free, (AVAudioFifo *af), (af))
FORWARD(Util, int, av_audio_fifo_read, (AVAudioFifo *af, void **data, int nb_samples), (af, data, nb_samples))
FORWARD(Util, int, av_audio_fifo_size, (AVAudioFifo *af), (af))
FORWARD(Util, int, av_audio_fifo_write, (AVAudioFifo *af, void **data, int nb_samples), (af, data, nb_samples))
FORWARD(Util, int, av_frame_get_buffer, (AVFrame *frame, int align), (frame, align))
FORWARD(Format, int, av_interleaved_write_frame, (AVFormatContext *s, AVPacket *pkt), (s, pkt))
FORWARD(Codec, void, av_packet_rescale_ts, (AVPacket *pkt, AVRational tb_src, AVRational tb_dst), (pkt, tb_src, tb_dst))
FORWARD(Format, int, av_write_frame, (AVFormatContext *s, AVPacket *pkt), (s, pkt))
FORWARD(Format, int, av_write_trailer, (AVFormatContext *s), (s))
FORWARD(Codec, const AVCodec *, avcodec_find_encoder, (enum AVCodecID id), (id))
FORWARD(Codec, const AVCodec *, avcodec_find_encoder_by_name, (const char *name), (name))
FORWARD(Codec, int, avcodec_parameters_from_context, (AVCodecParameters *par, const AVCodecContext *codec), (par, codec))
FORWARD(Codec, int, avcodec_receive_packet, (AVCodecContext *avctx, AVPacket *avpkt), (avctx, avpkt))
FORWARD(Codec, int, avcodec_send_frame, (AVCodecContext *avctx, const AVFrame *frame), (avctx, frame))
FORWARD(Format, int, avformat_alloc_output_context2,
        (AVFormatContext **ctx, const AVOutputFormat *oformat, const char *format_name, const char *filename),
        (ctx, oformat, format_name, filename))
FORWARD(Format, AVStream *, avformat_new_stream, (AVFormatContext *s, const AVCodec *c), (s, c))
FORWARD(Format, int, avformat_write_header, (AVFormatContext *s, AVDictionary **options), (s, options))
FORWARD(Format, void, avio_flush, (AVIOContext *s), (s))
FORWARD(Util, AVFrame *, av_frame_alloc, (void), ())
FORWARD(Util, void, av_frame_free, (AVFrame **frame), (frame))
FORWARD(Util, void, av_frame_unref, (AVFrame *frame), (frame))
FORWARD(Util, void, av_free, (void *ptr), (ptr))
FORWARD(Util, void, av_freep, (void *ptr), (ptr))
FORWARD(Codec, int, av_get_bits_per_sample, (enum AVCodecID codec_id), (codec_id))
FORWARD(Util, int, av_get_bytes_per_sample, (enum AVSampleFormat sample_fmt), (sample_fmt))
FORWARD(Util, enum AVSampleFormat, av_get_packed_sample_fmt, (enum AVSampleFormat sample_fmt), (sample_fmt))
FORWARD(Util, int64_t, av_gettime, (void), ())
FORWARD(Util, int64_t, av_gettime_relative, (void), ())
FORWARD(Util, void, av_log_format_line,
        (void *ptr, int level, const char *fmt, va_list vl, char *line, int line_size, int *print_prefix),
        (ptr, level, fmt, vl, line, line_size, print_prefix))
FORWARD(Util, void, av_log_default_callback, (void *avcl, int level, const char *fmt, va_list vl), (avcl, level, fmt, vl))
FORWARD(Util, void *, av_malloc, (size_t size), (size))
FORWARD(Codec, int, av_new_packet, (AVPacket *pkt, int size), (pkt, size))
FORWARD(Util, int, av_opt_set_double, (void *obj, const char *name, double val, int search_flags),
        (obj, name, val, search_flags))
FORWARD(Util, int, av_opt_set_int, (void *obj, const char *name, int64_t val, int search_flags),
        (obj, name, val, search_flags))
FORWARD(Util, int, av_opt_set_sample_fmt, (void *obj, const char *name, enum AVSampleFormat fmt, int search_flags),
        (obj, name, fmt, search_flags))
FORWARD(Codec, AVPacket *, av_packet_alloc, (void), ())
FORWARD(Codec, void, av_packet_free, (AVPacket **pkt), (pkt))
FORWARD(Codec, void, av_packet_unref, (AVPacket *pkt), (pkt))
FORWARD(Format, int, av_read_frame, (AVFormatContext *s, AVPacket *pkt), (s, pkt))
FORWARD(Util, int64_t, av_rescale, (int64_t a, int64_t b, int64_t c), (a, b, c))
FORWARD(Util, int64_t, av_rescale_q, (int64_t a, AVRational bq, AVRational cq), (a, bq, cq))
FORWARD(Util, int64_t, av_rescale_q_rnd, (int64_t a, AVRational bq, AVRational cq, enum AVRounding rnd),
        (a, bq, cq, rnd))
FORWARD(Util, int64_t, av_rescale_rnd, (int64_t a, int64_t b, int64_t c, enum AVRounding rnd), (a, b, c, rnd))
FORWARD(Util, int, av_sample_fmt_is_planar, (enum AVSampleFormat sample_fmt), (sample_fmt))
FORWARD(Format, int, av_seek_frame, (AVFormatContext *s, int stream_index, int64_t timestamp, int flags),
        (s, stream_index, timestamp, flags))
FORWARD(Codec, AVCodecContext *, avcodec_alloc_context3, (const AVCodec *codec), (codec))
FORWARD(Codec, const AVCodec *, avcodec_find_decoder, (enum AVCodecID id), (id))
FORWARD(Codec, void, avcodec_flush_buffers, (AVCodecContext *avctx), (avctx))
FORWARD(Codec, void, avcodec_free_context, (AVCodecContext **avctx), (avctx))
FORWARD(Codec, int, avcodec_open2, (AVCodecContext *avctx, const AVCodec *codec, AVDictionary **options),
        (avctx, codec, options))
FORWARD(Codec, int, avcodec_parameters_to_context, (AVCodecContext *codec, const AVCodecParameters *par), (codec, par))
FORWARD(Codec, const char *, avcodec_profile_name, (enum AVCodecID codec_id, int profile), (codec_id, profile))
FORWARD(Codec, int, avcodec_receive_frame, (AVCodecContext *avctx, AVFrame *frame), (avctx, frame))
FORWARD(Codec, int, avcodec_send_packet, (AVCodecContext *avctx, const AVPacket *avpkt), (avctx, avpkt))
FORWARD(Format, AVFormatContext *, avformat_alloc_context, (void), ())
FORWARD(Format, void, avformat_close_input, (AVFormatContext **s), (s))
FORWARD(Format, int, avformat_find_stream_info, (AVFormatContext *ic, AVDictionary **options), (ic, options))
FORWARD(Format, void, avformat_free_context, (AVFormatContext *s), (s))
FORWARD(Format, int, avformat_open_input,
        (AVFormatContext **ps, const char *url, const AVInputFormat *fmt, AVDictionary **options),
        (ps, url, fmt, options))
FORWARD(Format, int, avformat_seek_file,
        (AVFormatContext *s, int stream_index, int64_t min_ts, int64_t ts, int64_t max_ts, int flags),
        (s, stream_index, min_ts, ts, max_ts, flags))
FORWARD(Format, AVIOContext *, avio_alloc_context,
        (unsigned char *buffer, int buffer_size, int write_flag, void *opaque,
         int (*read_packet)(void *opaque, uint8_t *buf, int buf_size),
         int (*write_packet)(void *opaque, uint8_t *buf, int buf_size),
         int64_t (*seek)(void *opaque, int64_t offset, int whence)),
        (buffer, buffer_size, write_flag, opaque, read_packet, write_packet, seek))
FORWARD(Format, void, avio_context_free, (AVIOContext **s), (s))
FORWARD(Format, int, avio_closep, (AVIOContext **s), (s))
FORWARD(Format, int, avio_feof, (AVIOContext *s), (s))
FORWARD(Format, int, avio_open, (AVIOContext **s, const char *url, int flags), (s, url, flags))
FORWARD(Format, int, avio_read, (AVIOContext *s, unsigned char *buf, int size), (s, buf, size))
FORWARD(Format, int64_t, avio_seek, (AVIOContext *s, int64_t offset, int whence), (s, offset, whence))
FORWARD(Resample, int, swr_alloc_set_opts2,
        (struct SwrContext **ps, AVChannelLayout *out_ch_layout, enum AVSampleFormat out_sample_fmt,
         int out_sample_rate, AVChannelLayout *in_ch_layout, enum AVSampleFormat in_sample_fmt, int in_sample_rate,
         int log_offset, void *log_ctx),
        (ps, out_ch_layout, out_sample_fmt, out_sample_rate, in_ch_layout, in_sample_fmt, in_sample_rate, log_offset,
         log_ctx))
FORWARD(Resample, int, swr_convert,
        (struct SwrContext *s, uint8_t **out, int out_count, const uint8_t **in , int in_count),
        (s, out, out_count, in, in_count))
FORWARD(Resample, void, swr_free, (struct SwrContext **s), (s))
FORWARD(Resample, int64_t, swr_get_delay, (struct SwrContext *s, int64_t base), (s, base))
FORWARD(Resample, int, swr_get_out_samples, (struct SwrContext *s, int in_samples), (s, in_samples))
FORWARD(Resample, int, swr_init, (struct SwrContext *s), (s))
