// The common decoder outside the playback engine: any playable track (a file, an FFmpeg input URL,
// a cut of it, further pieces of the same song) decoded to interleaved 32-bit float frames.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

struct AVFormatContext;
struct SwrContext;

namespace velmora {

class Transcoder
{
public:
    struct Piece
    {
        QString path;
        int64_t startMs = 0;
        int64_t endMs = -1;
    };

    struct Job
    {
        QString path; // file, FFmpeg input URL, or the SACD image when isoTrack >= 0
        int64_t startMs = 0;
        int64_t endMs = -1; // -1, or anything not above startMs: to the end
        // A cut from a CD's table or a cue sheet: its start and end in the disc's 1/75 s frames
        // (the milliseconds above are these rounded down), placing the cut on its own samples;
        // -1: none, the milliseconds hold.
        int64_t cdStartFrame = -1;
        int64_t cdEndFrame = -1;
        int32_t isoArea = -1; // 1 the multichannel area, else the two-channel area
        int32_t isoTrack = -1; // from 0; -1: not a SACD track
        QString codec = QStringLiteral("flac");
        QString wantCodec; // FFmpeg decoder name, any letter case; empty: the best audio stream
        int32_t wantChannels = 0; // 0: any
        QList<Piece> pieces; // decoded after the head as one continuous stream
        bool askDiscStereo = false; // the decoder's own stereo mix ("downmix" = "stereo")
        int32_t rate = 0; // 0: 48000, -1: the source's own (48000 for DSD), else that rate
        std::function<void(const QString &codec, int channels)> onStream;
        std::function<void(int sampleRate, const QString &codec, int channels)> onFormat;
        std::atomic<bool> *stop = nullptr; // while true, pending input operations are aborted
        int64_t openTimeoutUs = 0; // 0 or less: no limit
        bool exact = false;
        bool dff = false;
        int32_t encodeRate = 0;
    };

    // The state behind FFmpeg's interrupt callback for one input.
    struct OpenGuard
    {
        std::atomic<bool> *stop = nullptr;
        int64_t deadlineUs = 0; // av_gettime() microseconds; 0: none
        std::atomic<uint64_t> *generation = nullptr;
        uint64_t expected = 0;
    };

    // A DSD byte stream, channels interleaved byte by byte, earliest sample in the most
    // significant bit: the sound of a SACD track.
    struct DsdSource
    {
        int channels = 2;
        int byteRate = 0; // bytes per second per channel (the DSD rate / 8)
        std::function<int(char *buffer, int length)> read; // 0 or less: the end
        std::function<bool(uint64_t byteOffset)> seekFrame;
    };

    using FrameCallback = std::function<bool(const float *frames, int count)>;
    // Takes the bytes of an encoded stream; false: the consumer wants no more.
    using ByteSink = std::function<bool(const char *data, int size)>;
    using LayoutFrameCallback =
        std::function<bool(const float *frames, int count, const std::vector<int> &channels)>;

    // Stereo frames at the Job's rate; empty on success (a callback that stops included), else a
    // short failure text.
    static QString decode(const Job &job, const FrameCallback &onFrames);
    // The same, keeping the source's channel layout; the callback also gets the FFmpeg channel
    // identifiers of the interleaved channels.
    static QString decodeWithLayout(const Job &job, const LayoutFrameCallback &onFrames);
    // The resampler settings decode uses for any rate but 48000, for code that resamples decoded
    // frames itself and must land on the same samples.
    static void applyResamplerQuality(SwrContext *swr);

    // Opens a source for decoding; the caller closes whatever context is left in *context.
    static int openSource(AVFormatContext **context, const QString &path, OpenGuard &guard);
    static bool isDsdSource(const Job &job);

    // The Job of one library track, or why there is none: status 0 when the Job may be used, else
    // the HTTP status a media client is answered with (404, 416 or 422), with its word and text.
    // A stop or a changed generation found before a disc is read gives status 0 and an
    // unfinished Job that is not to be used.
    struct JobOutcome
    {
        Job job;
        int32_t status = 0;
        const char *word = ""; // "no-dvda", "no-bluray", "bad-range", "unreadable"
        QString message;
    };
    // The Job of one entry of an album's track list (a plain file or a cut of one, a SACD, DVD-Audio
    // or Blu-ray track) starting offsetMs into the track, with its input checked under the open
    // limit. generation and stop belong to the caller and are only read; either may be null.
    static JobOutcome jobFor(const QString &path, const QVariantMap &entry, int64_t offsetMs, bool opus,
                             int64_t openTimeoutUs, std::atomic<uint64_t> *generation, uint64_t expected,
                             std::atomic<bool> *stop);
    // Empty when the Job's input opens and holds a decodable audio stream, else the reason. SACD
    // images are not opened.
    // durationMs, when given, gets the input's length where the container tells it.
    static QString probeJob(const Job &job, std::atomic<uint64_t> *generation = nullptr, uint64_t expected = 0,
                            int64_t *durationMs = nullptr);
    // A Job as a plain map that crosses threads, QML and the phone and comes back: only the path,
    // the span, the SACD area and track, the wanted codec and channels and the stereo-mix request.
    static QVariantMap jobToMap(const Job &job);
    static Job jobFromMap(const QVariantMap &map);

    // Decodes a DSD byte stream through FFmpeg's DSD decoder with the Job's cut and rate; the
    // SACD branch of decode runs through it.
    static QString decodeDsd(const Job &job, const DsdSource &source, const FrameCallback &onFrames);

    // The Job as one file into the sink: Ogg Opus, FLAC at 24 bits (48000 Hz or the encodeRate
    // wish, never above the source's rate), the exact FLAC of the source's own samples, or the
    // DFF of a DSD source. Empty on success (a sink or stop flag that ends it included).
    static QString run(const Job &job, const ByteSink &sink);
    // Whether the Job can be sent as an exact FLAC, with its rate and depth (16 or 24); else the
    // reason. Decodes only a few frames of each input.
    static QString exactness(const Job &job, uint32_t *rate = nullptr, uint32_t *depth = nullptr,
                             std::atomic<uint64_t> *generation = nullptr, uint64_t expected = 0);
    // The DSD rate and the whole length (header included) of the DFF form of a DSD Job.
    static QString dffLength(const Job &job, uint32_t *dsdRate = nullptr, uint64_t *length = nullptr);
    // The byte offset of a position in a stereo DSD stream of the given rate.
    static uint64_t dsdBytes(int64_t ms, uint64_t dsdRate);

private:
    static QString runDff(const Job &job, const ByteSink &sink);
};

} // namespace velmora
