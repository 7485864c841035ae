// One track of a SACD area as native DSD, DoP or PCM, going on gaplessly into the next armed track
// of the same area.
#include "audio/audioengine.h"

#include "audio/discs/sacd.h"
#include "audio/dsdpack.h"
#include "audio/filefacts.h"
#include "audio/readahead.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

#include <QtCore/QFileInfo>

#include <cstdio>
#include <cstring>

using velmora::DeviceCaps;
using velmora::OpenResult;
using velmora::OutputFormat;

namespace {

// Frames per block read from the disc. At DSD64 a block lasts about 23 ms natively (88200 frames a
// second) and 12 ms as DSD over PCM (176400).
constexpr int kBlockFrames = 2048;

// Disc times count 75 frames to the second: 3 min 20 s and 45 frames give 180000 + 20000 + 600 =
// 200600 ms.
qint64 trackDurationMs(const sacd::Track &t)
{
    return qint64(t.lengthMinutes) * 60000 + qint64(t.lengthSeconds) * 1000 + qint64(t.lengthFrames) * 1000 / 75;
}

// Said when the disc's tables do not lead to its audio, or its audio gives nothing.
QString unreadableDisc(const QString &isoPath)
{
    return QStringLiteral("The SACD image \u201c%1\u201d cannot be played: its audio is missing or damaged (the image "
                          "may be cut short).")
        .arg(QFileInfo(isoPath).fileName());
}

// What both SACD players open first: the image, its read-ahead reader, the disc and the area.
struct SacdSource
{
    std::FILE *file = nullptr;
    std::unique_ptr<velmora::readahead::Reader> readAhead;
    sacd::Disc disc;
    // Points into this struct's own disc, so it must not be used after the struct is gone.
    const sacd::Area *area = nullptr;
    int channels = 2;
    int dsdRate = 0;

    ~SacdSource() { closeFile(); }
    void closeFile()
    {
        // The read-ahead reader goes before the file it accompanies. Both are cleared, so the
        // destructor does nothing more after an explicit call.
        if (readAhead) {
            readAhead->close();
            readAhead.reset();
        }
        if (file) {
            std::fclose(file);
            file = nullptr;
        }
    }
};

} // namespace

// Opens the image, the disc and the area; the failure text when they do not serve the track.
static QString openSacdSource(SacdSource &s, const QString &isoPath, int area, int track,
                              const std::function<bool()> &stop)
{
    const QByteArray path = isoPath.toUtf8();
    s.file = std::fopen(path.constData(), "rb");
    if (!s.file)
        return QStringLiteral("Could not open the SACD ISO.");
    s.readAhead = velmora::readahead::open(isoPath, stop, 0);
    if (!sacd::open(s.disc, path.toStdString())) {
        s.closeFile();
        return QStringLiteral("Not a valid SACD ISO.");
    }
    // Index 1 only for area 1; any other value takes area 0. The checks that follow let callers
    // use tracks[track] without a test of their own.
    s.area = &s.disc.areas[area == 1 ? 1 : 0];
    if (!s.area->valid || track < 0 || track >= s.area->tracks.size()) {
        s.closeFile();
        return QStringLiteral("This SACD area/track is unavailable.");
    }
    // Tested before any output is opened, so a cut-short image is refused without disturbing the
    // device.
    if (!sacd::areaHolds(s.disc, area == 1 ? 1 : 0)) {
        s.closeFile();
        return unreadableDisc(isoPath);
    }
    s.channels = s.area->channels < 1 ? 2 : s.area->channels;
    s.dsdRate = int(s.area->sampleRate);
    return QString();
}

// The armed next track when it lies in the same area of the same image, taken so it plays once; -1
// otherwise.
int AudioEngine::takeArmedSacdTrack(const QString &isoPath, int area, int trackCount)
{
    // Test and disarm happen under one lock, so two callers cannot take the same armed track. The
    // bounds check keeps a stale index away from the track list.
    std::lock_guard<std::mutex> lock(engineMutex);
    if (!nextSacdArmed || nextSacdIso != isoPath || nextSacdArea != area || nextSacdTrack < 0
        || nextSacdTrack >= trackCount)
        return -1;
    nextSacdArmed = false;
    return nextSacdTrack;
}

// Plays from the disc to the sink without a decoder: each block is read, packed into 32-bit words
// and written, until the play is superseded, the output fails or no armed track follows. If no DSD
// output opens, decodeAndPlaySacdAsPcm takes over. Seeks, pauses and track changes are handled
// between blocks, on this same thread.
void AudioEngine::decodeAndPlaySacd(const QString &isoPath, int area, int track, int gen)
{
    positionMs.store(0);
    SacdSource src;
    const QString problem = openSacdSource(src, isoPath, area, track, superseded(gen));
    if (!problem.isEmpty()) {
        fail(problem, true, gen);
        return;
    }
    qint64 duration = trackDurationMs(src.area->tracks[track]);
    durationMs.store(duration);
    const QString device = currentDevice();
    const int channels = src.channels;
    const int dsdRate = src.dsdRate;

    bool dop = false;
    if (dsdRate < 32 || !openDsdOutput(device, dsdRate, channels, dop)) {
        // Closed first, because the PCM player opens the image again for itself. Rates below 32
        // come here too: divided by 32 they would give no frame rate.
        src.closeFile();
        decodeAndPlaySacdAsPcm(isoPath, area, track, gen);
        return;
    }
    setDsdStatus(device, dsdRate, channels, dop, dop && noteDopRate(device, dsdRate / 16));

    // Disc bytes per output frame: a channel's 32-bit word holds 4 DSD bytes natively but only 2
    // as DSD over PCM, which needs room for its marker. Stereo gives 8 or 4, while the output
    // frame is 8 bytes both ways.
    const int k = (dop ? 2 : 4) * channels;
    std::vector<uint8_t> input(size_t(k) * kBlockFrames);
    std::vector<uint8_t> output(size_t(4) * channels * kBlockFrames);
    // Declared outside both loops so that the marker sequence can run on across blocks and tracks.
    uint8_t marker = 0x05;
    sacd::TrackReader reader;
    // Borrowed from src, so the reader must be done before src.closeFile frees it.
    reader.readAhead = src.readAhead.get();
    bool first = true;
    bool finished = false;
    bool failedToRead = false;
    bool noAudio = false; // a track ended without giving a byte

    while (true) {
        // Only the first track's failure to open is an error; after that, the music already played
        // counts as a normal end.
        if (!reader.open(src.file, *src.area, track)) {
            if (first)
                failedToRead = true;
            else
                finished = true;
            break;
        }
        first = false;
        bool trackEnded = false;
        bool stopped = false;
        qint64 given = 0; // bytes this track gave
        bool sought = false; // a seek may land at its very end
        while (true) {
            if (!isCurrent(gen) || outputGone.load()) {
                stopped = true;
                break;
            }
            // pendingSeek packs the generation in the high 32 bits and the milliseconds in the low
            // 32; -1 means none. The loop clears it only when it belongs to this play, and a
            // failed exchange reloads s, so a newer seek arriving meanwhile is the one taken.
            qint64 s = pendingSeek.load();
            while (s != -1 && int(s >> 32) == gen && !pendingSeek.compare_exchange_weak(s, -1)) {
            }
            if (s != -1 && int(s >> 32) == gen) {
                const qint64 ms = s & 0xffffffffLL;
                if (reader.totalBytes > 0 && duration > 0) {
                    // Time maps to bytes in proportion: 50000 ms of a 200000 ms track lands at a
                    // quarter of totalBytes. Rounding down to a multiple of k keeps the reads on
                    // whole frames, or the channels would be shifted.
                    uint64_t target = uint64_t(ms) * reader.totalBytes / uint64_t(duration);
                    target -= target % uint64_t(k);
                    reader.seekFrame(target);
                    // Sound queued from the old place would otherwise be heard before the new one.
                    sink->drop();
                    tap.reset();
                    sought = true;
                }
            }
            // Comes after the seek, so a seek made while paused is carried out: waitWhilePaused
            // returns for it and continue leads back to the top.
            if (playState.load() == 2) {
                waitWhilePaused(gen);
                continue;
            }
            const int32_t got = reader.read(input.data(), int32_t(input.size()));
            if (got < 1) {
                trackEnded = true;
                break;
            }
            given += got;
            // A short read is the end of the track: a last word that is not whole is made up
            // with silence.
            const int frames = (got + k - 1) / k;
            // frames was rounded up: with k = 8, 4100 bytes make 513 frames, and the last holds
            // 4100 - 4096 = 4 of its 8 bytes. After a full block the last frame is whole and
            // nothing is missing.
            velmora::dsdpack::padLastFrame(input.data() + size_t(frames - 1) * k, got - (frames - 1) * k, k);
            if (frames > 0) {
                if (dop)
                    velmora::dsdpack::dop(input.data(), frames, channels, marker,
                                          reinterpret_cast<uint32_t *>(output.data()));
                else
                    velmora::dsdpack::native(input.data(), frames, channels, output.data());
                if (!writeToOutput(output.data(), frames, 4 * channels, gen)) {
                    stopped = true;
                    break;
                }
                tap.feedDsd(input.data(), qint64(frames) * k);
                tapFrameCount.fetch_add(frames);
            }
            if (reader.totalBytes > 0)
                positionMs.store(qint64(uint64_t(duration) * reader.position / reader.totalBytes));
        }
        // An interrupted read also ends the inner loop as if the track were over;
        // reader.interrupted tells it from a true end, so that it neither takes the armed track
        // nor reports a natural end.
        if (stopped || (trackEnded && reader.interrupted)) {
            reader.close();
            sink->drop();
            break;
        }
        // An empty track ends the play with a message instead of moving on to the next as though
        // it had been played.
        if (given == 0 && !sought) {
            reader.close();
            sink->drop();
            noAudio = true;
            break;
        }
        // The end of the track: go on into the armed next track of the same area.
        const int next = takeArmedSacdTrack(isoPath, area, src.area->tracks.size());
        reader.close();
        if (next < 0) {
            finished = true;
            break;
        }
        // The sink is neither drained nor dropped here, so the next track's frames follow the last
        // ones directly. Duration and position are set before the signal, so its receivers read
        // the new track's values.
        track = next;
        duration = trackDurationMs(src.area->tracks[track]);
        durationMs.store(duration);
        positionMs.store(0);
        emit segmentAdvanced();
    }

    if (failedToRead) {
        sink->reportXruns();
        src.closeFile();
        // In both players the second argument is true when the disc or the decoder is at fault,
        // false when the output or the conversion is.
        fail(QStringLiteral("Could not read SACD track."), true, gen);
        return;
    }
    if (noAudio) {
        sink->reportXruns();
        src.closeFile();
        fail(unreadableDisc(isoPath), true, gen);
        return;
    }
    if (finished) {
        // drain lets the queued sound play out, and a new play may begin meanwhile, so gen is
        // checked again before the end is announced.
        sink->drain();
        if (isCurrent(gen))
            endNaturally(gen, finishedFlag);
    }
    sink->reportXruns();
    src.closeFile();
    // A lost output only stops the loop; it is reported here, once the device and the image are
    // closed.
    if (outputGone.load() && !quitting.load())
        fail(QStringLiteral("Output device stopped responding."), false, gen);
}

// Same loop as decodeAndPlaySacd, with two stages between reader and sink: the decoder turns DSD
// bytes into float samples at dsdRate / 8, and the resampler turns those into 32-bit samples at
// the opened rate.
void AudioEngine::decodeAndPlaySacdAsPcm(const QString &isoPath, int area, int track, int gen)
{
    positionMs.store(0);
    SacdSource src;
    const QString problem = openSacdSource(src, isoPath, area, track, superseded(gen));
    if (!problem.isEmpty()) {
        fail(problem, true, gen);
        return;
    }
    qint64 duration = trackDurationMs(src.area->tracks[track]);
    durationMs.store(duration);
    QString device = currentDevice();
    const int channels = src.channels;
    const int dsdRate = src.dsdRate;
    // One byte holds eight one-bit samples of a channel, so DSD64 gives 2822400 / 8 = 352800
    // decoder samples a second.
    const int byteRate = dsdRate / 8;

    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_DSD_MSBF);
    AVCodecContext *dec = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!dec) {
        src.closeFile();
        fail(QStringLiteral("No DSD decoder available."), true, gen);
        return;
    }
    // Frees the decoder on every return below; the resampler, layout, packet and frame are freed
    // by hand.
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext *)> decHolder(
        dec, [](AVCodecContext *c) { avcodec_free_context(&c); });
    av_channel_layout_default(&dec->ch_layout, channels);
    dec->sample_rate = byteRate;
    if (byteRate < 1 || avcodec_open2(dec, codec, nullptr) < 0) {
        src.closeFile();
        fail(QStringLiteral("Could not open the DSD decoder."), true, gen);
        return;
    }

    // The output: the best rate the output takes, halved while it refuses, then stereo, then the
    // system default once.
    int outChannels = channels;
    int r = int(OpenResult::Failed);
    bool swung = false;
    for (;;) {
        const DeviceCaps caps = capsOrProbe(device);
        // Works down from the picked rate: 352800, if refused, is followed by 176400 and 88200. A
        // shared answer is then tried again below the mixer's rate for a bit-perfect open.
        auto tryOpen = [&](int ch) {
            const int rate = pickRate(caps, ch, byteRate);
            OutputFormat f;
            f.kind = 0;
            f.rate = rate;
            f.channels = ch;
            f.bits = 32;
            f.validBits = 24;
            int result = int(sink->open(device, f, false));
            if (result == int(OpenResult::Failed))
                result = retryLowerRates(device, rate, byteRate, ch, 24);
            return tryBitPerfectBelowMixer(device, result, caps, byteRate, ch, 24);
        };
        outChannels = channels;
        r = tryOpen(outChannels);
        if (r == int(OpenResult::Failed) && channels > 2) {
            outChannels = 2;
            r = tryOpen(outChannels);
        }
        // A busy device does not swing to the default: the listener is told that it is in use
        // instead. swung allows one move only.
        if (r != int(OpenResult::Failed) || swung || device == QLatin1String("default") || sink->deviceBusy())
            break;
        noteOpenFailed();
        fallBackToDefault();
        device = QStringLiteral("default");
        swung = true;
    }
    if (r == int(OpenResult::Failed)) {
        src.closeFile();
        if (sink->deviceBusy()) {
            fail(busyMessage(sink->busyHolder()), false, gen);
        } else {
            noteOpenFailed();
            fail(sink->noSoundOutput() ? velmora::noSoundOutputText()
                                       : QStringLiteral("No output could play this SACD (%1 ch).").arg(src.area->channels),
                 false, gen);
        }
        return;
    }
    // The sink's own word after the open, as a fallback may have opened another rate than pickRate
    // chose.
    const int outRate = sink->openedFormat().rate;

    SwrContext *swr = nullptr;
    AVChannelLayout outLayout{};
    if (outChannels == channels)
        av_channel_layout_copy(&outLayout, &dec->ch_layout);
    else
        av_channel_layout_default(&outLayout, outChannels);
    const int made = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S32, outRate, &dec->ch_layout,
                                         AV_SAMPLE_FMT_FLTP, byteRate, 0, nullptr);
    if (made < 0 || !swr || swr_init(swr) < 0) {
        swr_free(&swr);
        av_channel_layout_uninit(&outLayout);
        sink->reportXruns();
        src.closeFile();
        fail(QStringLiteral("Audio conversion setup failed."), false, gen);
        return;
    }
    // The shape the resampler was built for; a frame of another shape gets a new one.
    int inChannels = channels, inRate = byteRate;
    AVSampleFormat inFormat = AV_SAMPLE_FMT_FLTP;

    // Not bit-perfect whatever the open answered, since the samples are converted on the way.
    bitPerfect.store(false);
    statusLevel.store(2);
    volumeKeysSet.store(r == int(OpenResult::Shared) || sink->systemVolumePercent() >= 0);
    {
        const QString dsdName = QStringLiteral("DSD%1").arg(dsdRate / 44100);
        const QString downmix = outChannels != channels
                                    ? QStringLiteral(" · %1ch→%2.0 downmix").arg(channels).arg(outChannels)
                                    : QString();
        std::lock_guard<std::mutex> lock(engineMutex);
        formatInfo = QStringLiteral("%1 · %2 kHz · 32-bit · DSD→PCM%3 · %4")
                         .arg(dsdName, numberText(outRate / 1000.0), downmix, device);
        fmtRate = QStringLiteral("%1 kHz").arg(numberText(outRate / 1000.0));
        fmtEnc = QStringLiteral("32-bit PCM");
        fmtCodec = dsdName;
        fmtLossy = false;
        fmtChan = outChannels != channels
                      ? QStringLiteral("%1 (from %2ch)").arg(channelWording(outChannels)).arg(channels)
                      : channelWording(outChannels);
        fmtPath = QStringLiteral("DSD→PCM");
    }
    statusDirty.store(true);
    tap.configurePcm(outRate, outChannels, 4, 2.0);

    const int frameBytes = 4 * outChannels;
    std::vector<uint8_t> input(size_t(4) * channels * kBlockFrames);
    std::vector<uint8_t> output;
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    sacd::TrackReader reader;
    reader.readAhead = src.readAhead.get();
    bool first = true, finished = false, failedToRead = false;
    bool noAudio = false; // a track ended without giving a byte

    auto writeFrames = [&](const uint8_t *data, int count) {
        if (!writeToOutput(data, count, frameBytes, gen))
            return false;
        tap.feedPcm(data, count);
        tapFrameCount.fetch_add(count);
        return true;
    };
    // Converts and writes what the decoder gives for one packet; false when the play must stop.
    auto drainDecoder = [&]() {
        while (avcodec_receive_frame(dec, frame) == 0) {
            const int ch = frame->ch_layout.nb_channels;
            const auto fmt = AVSampleFormat(frame->format);
            if (ch != inChannels || fmt != inFormat || frame->sample_rate != inRate) {
                if (ch < 1 || frame->sample_rate < 1 || fmt <= AV_SAMPLE_FMT_NONE || fmt >= AV_SAMPLE_FMT_NB) {
                    av_frame_unref(frame);
                    continue;
                }
                // The new resampler is built aside and swapped in only when it works, so after a
                // failure the old one and inChannels, inFormat and inRate still belong together.
                AVChannelLayout in{};
                av_channel_layout_default(&in, ch);
                SwrContext *fresh = nullptr;
                const int ok = swr_alloc_set_opts2(&fresh, &outLayout, AV_SAMPLE_FMT_S32, outRate, &in, fmt,
                                                   frame->sample_rate, 0, nullptr);
                av_channel_layout_uninit(&in);
                if (ok < 0 || !fresh || swr_init(fresh) < 0) {
                    swr_free(&fresh);
                    av_frame_unref(frame);
                    continue;
                }
                swr_free(&swr);
                swr = fresh;
                inChannels = ch;
                inFormat = fmt;
                inRate = frame->sample_rate;
            }
            // Rounded up: 8192 samples at 352800 become 4096 at 176400, plus 16 spare for what the
            // resampler held back.
            const int64_t room = av_rescale_rnd(frame->nb_samples, outRate, inRate, AV_ROUND_UP);
            // An oversized frame is dropped and ends this drain, but the play goes on.
            if (room + 15 > 16777215) {
                av_frame_unref(frame);
                break;
            }
            output.resize(size_t(frameBytes) * size_t(room + 16));
            uint8_t *out = output.data();
            const int n = swr_convert(swr, &out, int(room + 16), const_cast<const uint8_t **>(frame->extended_data),
                                      frame->nb_samples);
            av_frame_unref(frame);
            if (n >= 1 && !writeFrames(output.data(), n))
                return false;
            if (!isCurrent(gen))
                return false;
        }
        return true;
    };

    while (true) {
        if (!reader.open(src.file, *src.area, track)) {
            if (first)
                failedToRead = true;
            else
                finished = true;
            break;
        }
        first = false;
        bool trackEnded = false, stopped = false;
        qint64 given = 0; // bytes this track gave
        bool sought = false; // a seek may land at its very end
        const int k = 4 * channels;
        while (true) {
            if (!isCurrent(gen) || outputGone.load()) {
                stopped = true;
                break;
            }
            qint64 s = pendingSeek.load();
            while (s != -1 && int(s >> 32) == gen && !pendingSeek.compare_exchange_weak(s, -1)) {
            }
            if (s != -1 && int(s >> 32) == gen) {
                const qint64 ms = s & 0xffffffffLL;
                if (reader.totalBytes > 0 && duration > 0) {
                    uint64_t target = uint64_t(ms) * reader.totalBytes / uint64_t(duration);
                    target -= target % uint64_t(k);
                    reader.seekFrame(target);
                    // Otherwise the decoder's filter would carry sound from the old place into the
                    // new.
                    avcodec_flush_buffers(dec);
                    sink->drop();
                    tap.reset();
                    sought = true;
                }
            }
            if (playState.load() == 2) {
                waitWhilePaused(gen);
                continue;
            }
            const int32_t got = reader.read(input.data(), int32_t(input.size()));
            if (got < 1) {
                trackEnded = true;
                break;
            }
            given += got;
            // The packet gets its own buffer, with the padding libavcodec requires after the data,
            // so input can be reused at once.
            if (av_new_packet(packet, got) < 0) {
                stopped = true;
                break;
            }
            std::memcpy(packet->data, input.data(), size_t(got));
            const int sent = avcodec_send_packet(dec, packet);
            av_packet_unref(packet);
            // A packet the decoder refuses is skipped; only a failed write or a superseded play
            // stops the loop here.
            if (sent >= 0 && !drainDecoder()) {
                stopped = true;
                break;
            }
            if (reader.totalBytes > 0)
                positionMs.store(qint64(uint64_t(duration) * reader.position / reader.totalBytes));
        }
        if (stopped || (trackEnded && reader.interrupted)) {
            reader.close();
            sink->drop();
            break;
        }
        if (given == 0 && !sought) {
            reader.close();
            sink->drop();
            noAudio = true;
            break;
        }
        // Asked before the flush: with a track to follow, the decoder and resampler carry on
        // unbroken, and the tail comes out with the next track's samples.
        const int next = takeArmedSacdTrack(isoPath, area, src.area->tracks.size());
        if (next < 0) {
            // What the resampler still holds is the end of the music.
            if (swr && swr_get_delay(swr, outRate) > 0) {
                const int m = swr_get_out_samples(swr, 0);
                if (m >= 1 && m <= 1048560) {
                    output.resize(size_t(frameBytes) * size_t(m + 16));
                    uint8_t *out = output.data();
                    // Null input makes the resampler give out its remaining samples; m from
                    // swr_get_out_samples is an upper bound for them, so the buffer is large
                    // enough.
                    const int n = swr_convert(swr, &out, m + 16, nullptr, 0);
                    if (n >= 1)
                        writeFrames(output.data(), n);
                }
            }
            reader.close();
            finished = true;
            break;
        }
        reader.close();
        track = next;
        duration = trackDurationMs(src.area->tracks[track]);
        durationMs.store(duration);
        positionMs.store(0);
        emit segmentAdvanced();
    }

    // Freed before the branches, as no path below uses them.
    av_packet_free(&packet);
    av_frame_free(&frame);
    if (failedToRead) {
        swr_free(&swr);
        av_channel_layout_uninit(&outLayout);
        sink->reportXruns();
        src.closeFile();
        fail(QStringLiteral("Could not read SACD track."), true, gen);
        return;
    }
    if (noAudio) {
        swr_free(&swr);
        av_channel_layout_uninit(&outLayout);
        sink->reportXruns();
        src.closeFile();
        fail(unreadableDisc(isoPath), true, gen);
        return;
    }
    if (finished) {
        sink->drain();
        if (isCurrent(gen))
            endNaturally(gen, finishedFlag);
    }
    swr_free(&swr);
    av_channel_layout_uninit(&outLayout);
    sink->reportXruns();
    src.closeFile();
    if (outputGone.load() && !quitting.load())
        fail(QStringLiteral("Output device stopped responding."), false, gen);
}
