// DSF and DFF files as native DSD or DoP, gaplessly into a next DSD file of the same format; when
// neither way is taken the file player converts them to PCM.
#include "audio/audioengine.h"

#include "audio/discs/dsdfile.h"
#include "audio/dsdpack.h"
#include "audio/filefacts.h"

#include <cstring>

using velmora::OpenResult;
using velmora::OutputFormat;


// Publishes the state of a DSD play. The atomics are set one by one, the texts together under
// engineMutex, and statusDirty is raised after both, so whoever acts on the flag finds a complete
// set. Bit-perfect is reported without a further test, so it may be called only once a DSD way has
// been taken.
void AudioEngine::setDsdStatus(const QString &device, int dsdRate, int channels, bool dop, bool firstTime)
{
    bitPerfect.store(true);
    statusLevel.store(0);
    volumeKeysSet.store(false);
    const QString way = dop ? QStringLiteral("DoP") : QStringLiteral("Native DSD");
    // The name is the multiple of 44.1 kHz: 2822400 / 44100 = 64 gives DSD64.
    const QString dsdName = QStringLiteral("DSD%1").arg(dsdRate / 44100);
    {
        std::lock_guard<std::mutex> lock(engineMutex);
        dopFirstTimeFlag = firstTime;
        formatInfo = QStringLiteral("%1 · %2 · %3").arg(dsdName, way, device);
        fmtRate = QStringLiteral("%1 MHz").arg(QString::number(dsdRate / 1000000.0, 'f', 1));
        fmtEnc = QStringLiteral("1-bit DSD");
        fmtChan = channelWording(channels);
        fmtPath = way;
        fmtCodec = dsdName;
        fmtLossy = false;
    }
    statusDirty.store(true);
    tap.configureDsd(dsdRate, channels);
}

// Tries the DSD ways that the device's mode allows; false tells decodeAndPlayDsdFile to convert to
// PCM instead. dop must match the way that was taken, because it later decides how the bytes are
// packed.
bool AudioEngine::openDsdOutput(const QString &device, int dsdRate, int channels, bool &dop)
{
    dop = false;
    const QString mode = dsdMode(device);
    if (mode == QLatin1String("pcm") || device == QLatin1String("default"))
        return false;
    // Every mode but dop tries native first, so in auto DoP is considered only after this open has
    // failed.
    if (mode != QLatin1String("dop")) {
        OutputFormat f;
        f.kind = 1;
        // A native word holds 32 DSD bits of one channel: 2822400 / 32 = 88200 words a second for
        // DSD64.
        f.rate = dsdRate / 32;
        f.channels = channels;
        f.bits = 0;
        f.validBits = 0;
        if (sink->open(device, f, true) != OpenResult::Failed)
            return true;
    }
    if (mode == QLatin1String("dop")) {
        OutputFormat f;
        f.kind = 0;
        // DoP puts 16 DSD bits and an 8-bit marker into each 24-bit sample, so DSD64 runs as PCM
        // at 2822400 / 16 = 176400 Hz.
        f.rate = dsdRate / 16;
        f.channels = channels;
        f.bits = 32;
        f.validBits = 24;
        f.dop = true;
        dop = sink->open(device, f, true) != OpenResult::Failed;
        return dop;
    }
    if (mode == QLatin1String("auto")) {
        dop = askDop(device, dsdRate / 16, channels);
        return dop;
    }
    return false;
}

// Plays the file, and armed followers of the same rate and channel count, until the end, a newer
// generation or a lost output. Whole frames are packed and written; the bytes of an incomplete one
// are carried to the next read.
void AudioEngine::decodeAndPlayDsdFile(const QString &path, int gen)
{
    positionMs.store(0);
    auto reader = std::make_unique<dsdfile::Reader>();
    reader->useReadAhead = true;
    reader->stop = superseded(gen);
    if (!reader->open(path.toUtf8().toStdString())) {
        const QString why = QString::fromStdString(reader->error);
        fail(why.isEmpty() ? QStringLiteral("Unsupported DSD file (DST-compressed or not stereo?).")
                           : QStringLiteral("Can't play this DSD file: %1.").arg(why),
             true, gen);
        return;
    }
    const int dsdRate = int(reader->sampleRate);
    const int channels = int(reader->channels);
    qint64 dataBytes = qint64(reader->totalBytes);
    auto durationOf = [&](qint64 bytes) {
        // A byte holds 8 one-bit samples. One second of stereo DSD64 is 705600 bytes, and 705600 *
        // 8000 / (2822400 * 2) = 1000 ms. An unknown size or format gives 0 instead of a division
        // by zero.
        return bytes > 0 && dsdRate > 0 && channels > 0 ? bytes * 8000 / (qint64(dsdRate) * channels) : 0;
    };
    qint64 duration = durationOf(dataBytes);
    durationMs.store(duration);
    const QString device = currentDevice();

    bool dop = false;
    const bool chosen = openDsdOutput(device, dsdRate, channels, dop);
    if (!chosen) {
        // The reader is let go before decodeAndPlay opens the same path for itself.
        reader.reset();
        Take take;
        take.fromDsd = true;
        decodeAndPlay(path, 0, -1, take, gen);
        return;
    }
    setDsdStatus(device, dsdRate, channels, dop, dop && noteDopRate(device, dsdRate / 16));

    // Input bytes per output frame: DoP takes 2 per channel and native 4, so stereo gives 4 or 8.
    // An output frame has 4 bytes per channel either way.
    const int k = (dop ? 2 : 4) * channels;
    const int blockFrames = 2048;
    std::vector<uint8_t> input(size_t(k) * blockFrames);
    std::vector<uint8_t> output(size_t(4) * channels * blockFrames);
    int leftover = 0;
    // Kept outside the loop because a DoP receiver expects the alternation of markers to run on
    // unbroken across blocks and joined files.
    uint8_t marker = 0x05;
    bool finished = false;

    while (isCurrent(gen) && !outputGone.load()) {
        qint64 s = pendingSeek.load();
        // A request carries the generation in its high 32 bits and milliseconds in the low ones;
        // -1 is none. If a newer seek arrives meanwhile, the exchange fails, reloads s and tries
        // again, and a request of another generation is left alone.
        while (s != -1 && int(s >> 32) == gen && !pendingSeek.compare_exchange_weak(s, -1)) {
        }
        if (s != -1 && int(s >> 32) == gen && dataBytes >= 1 && duration >= 1) {
            const qint64 ms = s & 0xffffffffLL;
            qint64 target = ms * dataBytes / duration;
            // Rounded down to a whole frame, or the bytes would land in the wrong channels. With k
            // = 8, byte 1000005 becomes 1000000.
            target -= target % k;
            reader->seek(uint64_t(target));
            sink->drop();
            tap.reset();
            // The carried bytes belong to the old place and must not be joined to those read after
            // the jump.
            leftover = 0;
        }
        if (playState.load() == 2) {
            waitWhilePaused(gen);
            continue;
        }
        // Reads behind the carried bytes. leftover stays below k, so there is always room.
        const int got = reader->read(input.data() + leftover, int(input.size()) - leftover);
        if (got < 0)
            break; // told to stop by the cancel test
        if (got == 0) {
            // End of the file: go on into an armed DSD file of the same format, else finish.
            QString next;
            {
                std::lock_guard<std::mutex> lock(engineMutex);
                // An armed file that is not DSD stays armed and is not touched here.
                if (nextFileArmed && nextFileTake.fromDsd) {
                    next = nextFilePath;
                    nextFileArmed = false;
                }
            }
            if (!next.isEmpty() && generation.load() == gen) {
                // leftover is kept across the join: the last bytes of this file and the first of
                // the next share a frame, with no silence between them. If the next file does not
                // open or differs in rate or channels, the play falls through to its own end.
                reader->close();
                if (reader->open(next.toUtf8().toStdString()) && int(reader->channels) == channels
                    && int(reader->sampleRate) == dsdRate) {
                    {
                        std::lock_guard<std::mutex> lock(engineMutex);
                        playingSource = next;
                    }
                    dataBytes = qint64(reader->totalBytes);
                    duration = durationOf(dataBytes);
                    durationMs.store(duration);
                    positionMs.store(0);
                    emit segmentAdvanced();
                    continue;
                }
            }
            // What is left does not fill an output word: it is made up with silence and played.
            if (leftover > 0) {
                velmora::dsdpack::padLastFrame(input.data(), leftover, k);
                if (dop)
                    velmora::dsdpack::dop(input.data(), 1, channels, marker, reinterpret_cast<uint32_t *>(output.data()));
                else
                    velmora::dsdpack::native(input.data(), 1, channels, output.data());
                if (!writeToOutput(output.data(), 1, 4 * channels, gen))
                    break;
                tap.feedDsd(input.data(), k);
                tapFrameCount.fetch_add(1);
                leftover = 0;
            }
            finished = true;
            break;
        }
        // With k = 4, 4099 bytes make 1024 frames and leave 3, which memmove brings to the front
        // for the next read.
        const int total = leftover + got;
        const int frames = total / k;
        leftover = total % k;
        if (frames > 0) {
            if (dop)
                velmora::dsdpack::dop(input.data(), frames, channels, marker, reinterpret_cast<uint32_t *>(output.data()));
            else
                velmora::dsdpack::native(input.data(), frames, channels, output.data());
            if (!writeToOutput(output.data(), frames, 4 * channels, gen))
                break;
            tap.feedDsd(input.data(), qint64(frames) * k);
            tapFrameCount.fetch_add(frames);
            std::memmove(input.data(), input.data() + size_t(frames) * k, size_t(leftover));
        }
        if (dataBytes >= 1)
            positionMs.store(duration * qint64(reader->position) / dataBytes);
    }

    if (finished) {
        // A natural end lets the queued sound play out; the other branch drops it, since a stop or
        // a newer play must not wait for it.
        sink->drain();
        sink->reportXruns();
        if (!endNaturally(gen, finishedFlag) && outputGone.load() && !quitting.load()) {
            fail(QStringLiteral("Output device stopped responding."), false, gen);
        }
    } else {
        sink->drop();
        sink->reportXruns();
        if (outputGone.load() && !quitting.load())
            fail(QStringLiteral("Output device stopped responding."), false, gen);
    }
    reader->close();
}
