/*
 * Sets up the ALAC and AAC encoders, makes init segments from them and rewrites the decode time in
 * finished fragments. openEncoder is the one place with the encoder settings, and both the AAC
 * probe and makeInit go through it. patchFragment works on raw MP4 boxes: it finds a moof, goes
 * down into its traf and overwrites the tfdt value in place.
 */
#include "media/hlsformat.h"

#include "media/hlsfragmentwriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <mutex>

namespace velmora::hls {

// empty_moov lets the header come out before any sample, and frag_custom leaves it to the caller
// where a fragment ends.
const char *const movFlags = "empty_moov+default_base_moof+frag_custom+frag_discont";

int segmentCount(int64_t lengthMs)
{
    const int64_t whole = lengthMs / 6000;
    if (whole <= 0)
        return 1;
    // A rest under one second adds no segment: 60999 ms gives 10 and 61000 ms gives 11. Anything
    // shorter than six seconds is still one segment.
    return int(whole + (lengthMs - 6000 * whole >= 1000 ? 1 : 0));
}

// The caller frees the context. On null, error says why, so it must not be a null pointer.
AVCodecContext *openEncoder(Kind kind, QString *error)
{
    const bool aac = kind == Aac;
    const AVCodec *codec = avcodec_find_encoder(aac ? AV_CODEC_ID_AAC : AV_CODEC_ID_ALAC);
    if (!codec) {
        *error = aac ? QStringLiteral("no AAC encoder") : QStringLiteral("no ALAC encoder");
        return nullptr;
    }
    AVCodecContext *context = avcodec_alloc_context3(codec);
    if (!context) {
        *error = QStringLiteral("out of memory");
        return nullptr;
    }
    context->sample_rate = sampleRate;
    av_channel_layout_default(&context->ch_layout, 2);
    context->time_base = AVRational{1, sampleRate};
    // Puts the codec setup into the context's extradata instead of the stream, where the MP4
    // header can take it from.
    context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (aac) {
        context->sample_fmt = AV_SAMPLE_FMT_FLTP;
        context->bit_rate = aacBitRate;
        context->profile = FF_PROFILE_AAC_LOW;
    } else {
        context->sample_fmt = AV_SAMPLE_FMT_S32P;
        context->bits_per_raw_sample = 24;
    }
    if (avcodec_open2(context, codec, nullptr) < 0) {
        avcodec_free_context(&context);
        *error = aac ? QStringLiteral("could not open the AAC encoder") : QStringLiteral("could not open the ALAC encoder");
        return nullptr;
    }
    // The decode times of the fragments assume this priming; another would shift the AAC timeline.
    if (aac && context->initial_padding != aacDelay) {
        *error = QStringLiteral("the AAC encoder's delay is %1, not %2").arg(context->initial_padding).arg(aacDelay);
        avcodec_free_context(&context);
        return nullptr;
    }
    return context;
}

bool aacAvailable()
{
    static std::once_flag once;
    static bool available = false; // written once under once
    // Opens the encoder for real, since one that is found may still fail to open or have another
    // delay. The answer holds for the whole process.
    std::call_once(once, [] {
        QString error;
        AVCodecContext *context = openEncoder(Aac, &error);
        available = context != nullptr;
        avcodec_free_context(&context);
    });
    return available;
}

QString makeInit(QByteArray *out, Kind kind)
{
    QString error;
    AVCodecContext *encoder = openEncoder(kind, &error);
    if (!encoder)
        return error;
    {
        // The block ends the writer's life before the encoder it was opened with is freed.
        FragmentWriter writer;
        error = writer.open(encoder, 1, kind == Aac);
        if (error.isEmpty())
            *out = writer.bytes().left(writer.headerSize());
    }
    avcodec_free_context(&encoder);
    return error;
}

namespace {

// Reads a big-endian number, as MP4 boxes store it; the caller makes sure that four bytes are
// there.
uint32_t word(const QByteArray &bytes, int64_t at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData()) + at;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

bool typeIs(const QByteArray &bytes, int64_t at, const char *type)
{
    return bytes.mid(at + 4, 4) == QByteArray::fromRawData(type, 4);
}

enum class Walk { NotFound, Patched, Failed };

// Children of the box [begin, end); looks into "traf" when inTraf is false, else for "tfdt".
Walk walkChildren(QByteArray &bytes, int64_t begin, int64_t end, bool inMoof, uint64_t decodeTime)
{
    for (int64_t at = begin; end - at >= 8;) {
        const int64_t size = word(bytes, at);
        // A box must cover its own 8-byte header and end inside its parent. This also refuses the
        // special sizes 0 and 1, and keeps the loop moving forward.
        if (size < 8 || at + size > end)
            return Walk::Failed;
        if (inMoof && typeIs(bytes, at, "traf") && size >= 16) {
            const Walk found = walkChildren(bytes, at + 8, at + size, false, decodeTime);
            if (found != Walk::NotFound)
                return found;
        } else if (!inMoof && typeIs(bytes, at, "tfdt")) {
            const int version = static_cast<unsigned char>(bytes.at(at + 8));
            // The time follows 8 bytes of header and 4 of version and flags. It is 8 bytes long in
            // version 1, hence size 20, and 4 bytes in version 0, hence 16.
            char *p = bytes.data() + at + 12;
            if (version == 1 && size >= 20) {
                for (int i = 0; i < 8; ++i)
                    p[i] = char(decodeTime >> (56 - 8 * i));
                return Walk::Patched;
            }
            // A time over 32 bits fails here and leaves the box as it was, since cutting it would
            // move the fragment to a wrong place.
            if (version == 0 && size >= 16 && decodeTime <= 0xffffffffu) {
                for (int i = 0; i < 4; ++i)
                    p[i] = char(decodeTime >> (24 - 8 * i));
                return Walk::Patched;
            }
            return Walk::Failed;
        }
        at += size;
    }
    return Walk::NotFound;
}

} // namespace

// The length of bytes does not change, so offsets inside the fragment stay valid. Boxes before the
// moof are skipped, and false means that no time was written.
bool patchFragment(QByteArray &bytes, uint64_t decodeTime)
{
    const int64_t total = bytes.size();
    for (int64_t at = 0; total - at >= 8;) {
        const int64_t size = word(bytes, at);
        if (size < 8 || at + size > total)
            return false;
        if (typeIs(bytes, at, "moof") && size >= 16) {
            const Walk found = walkChildren(bytes, at + 8, at + size, true, decodeTime);
            if (found != Walk::NotFound)
                return found == Walk::Patched;
        }
        at += size;
    }
    return false;
}

} // namespace velmora::hls
