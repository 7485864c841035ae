// Two or three versions of the same music played in step: one decoding thread per version fills a
// ring of frames, and the engine thread mixes the selected version in with a short crossfade at
// each switch.
#include "common/crashrecord.h"
#include "audio/audioengine.h"

#include <QtCore/QVariantMap>

extern "C" {
#include <libavutil/error.h>
}

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

using velmora::OpenResult;
using velmora::OutputFormat;
using velmora::Transcoder;

namespace {

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// kHz in its shortest decimal form: 44.1, 48, 88.2.
QString shortKhz(int rate)
{
    return QString::number(rate / 1000.0, 'g', 6);
}

// A ring of stereo float frames: one writer (the version's decoding thread), one reader (the
// engine thread).
struct CompareBuffer
{
    std::vector<float> frames;
    qint64 capacity = 0;
    std::atomic<qint64> written{0};
    std::atomic<qint64> read{0};
    std::atomic<bool> finished{false};
    qint64 owed = 0;       // reader only: frames counted without being taken, dropped as they arrive
    QString error;         // writer, before finished
    qint64 dropAtStart = 0; // writer only

    explicit CompareBuffer(qint64 cap)
        : frames(size_t(cap) * 2, 0.0f)
        , capacity(cap)
    {
    }
    qint64 available() const { return written.load() - read.load(); }

    bool push(const float *in, qint64 count, const std::atomic<bool> &stop)
    {
        if (dropAtStart > 0) {
            const qint64 d = std::min(dropAtStart, count);
            dropAtStart -= d;
            count -= d;
            if (in)
                in += d * 2;
        }
        while (count > 0) {
            if (stop.load())
                return false;
            const qint64 space = capacity + read.load() - written.load();
            if (space <= 0) {
                sleepMs(2);
                continue;
            }
            const qint64 n = std::min(space, count);
            const qint64 w = written.load();
            for (qint64 i = 0; i < n; ++i) {
                const size_t at = size_t((w + i) % capacity) * 2;
                frames[at] = in ? in[i * 2] : 0.0f;
                frames[at + 1] = in ? in[i * 2 + 1] : 0.0f;
            }
            written.fetch_add(n);
            if (in)
                in += n * 2;
            count -= n;
        }
        return true;
    }

    // Takes n frames into out (or discards them when out is null); missing frames are zeros and
    // are owed while the version still decodes. Answers the shortfall.
    qint64 take(float *out, qint64 n)
    {
        const bool done = finished.load();
        if (owed > 0) {
            const qint64 d = std::min(owed, available());
            if (d > 0) {
                read.fetch_add(d);
                owed -= d;
            }
        }
        const qint64 k = std::min(available(), n);
        const qint64 r = read.load();
        if (out) {
            for (qint64 i = 0; i < k; ++i) {
                const size_t at = size_t((r + i) % capacity) * 2;
                out[i * 2] = frames[at];
                out[i * 2 + 1] = frames[at + 1];
            }
            std::fill(out + k * 2, out + n * 2, 0.0f);
        }
        read.fetch_add(k);
        if (k < n && !done)
            owed += n - k;
        return n - k;
    }
};

// The index of the warp point that ends the segment holding x (at least 1, at most the last),
// for a warp of two or more points; the ends extend their first and last segments.
qsizetype warpSegment(const QList<QPair<double, double>> &warp, double x)
{
    qsizetype i = 0;
    while (i < warp.size() && warp[i].first <= x)
        ++i;
    return std::clamp<qsizetype>(i, 1, warp.size() - 1);
}

} // namespace

double AudioEngine::CompareSource::mapTime(double x) const
{
    if (warp.size() < 2)
        return lag + x + x * slope;
    const qsizetype i = warpSegment(warp, x);
    const auto &p = warp[i - 1];
    const auto &q = warp[i];
    if (q.first > p.first)
        return p.second + (x - p.first) * (q.second - p.second) / (q.first - p.first);
    return p.second;
}

double AudioEngine::CompareSource::speedAt(double x) const
{
    if (warp.size() < 2)
        return 1 + slope;
    const qsizetype i = warpSegment(warp, x);
    const auto &p = warp[i - 1];
    const auto &q = warp[i];
    if (q.first - p.first <= 0)
        return 1;
    return std::clamp((q.second - p.second) / (q.first - p.first), 0.25, 4.0);
}

void AudioEngine::compareSelect(int index)
{
    selectedVersion.store(std::max(0, index));
    selectionCount.fetch_add(1);
}

bool AudioEngine::comparingOrPending() const
{
    if (comparingNow.load())
        return true;
    std::lock_guard<std::mutex> lock(engineMutex);
    return requestIsCompare && !requestPath.isEmpty();
}

QVariantList AudioEngine::compareRates()
{
    const QString device = currentDevice();
    const velmora::DeviceCaps caps = capsFor(device);
    QVariantList out;
    if (!caps.probed() || caps.shared() || !caps.rates().contains(2))
        return out;
    const velmora::ChannelRates cr = caps.rates().value(2);
    for (const int r : cr.p32)
        out.append(r);
    for (const int r : cr.p16) {
        if (!out.contains(r))
            out.append(r);
    }
    return out;
}

void AudioEngine::playCompareSpec(const QVariantMap &prepared, int level, qlonglong fromMs, int selected)
{
    const QVariantList versions = prepared.value(QStringLiteral("versions")).toList();
    const QVariantList gains =
        prepared.value(QStringLiteral("gains")).toMap().value(QString::number(level)).toList();
    const int rate = prepared.value(QStringLiteral("rate")).toInt();
    std::vector<CompareSource> sources;
    for (int i = 0; i < versions.size() && i < 3; ++i) {
        const QVariantMap v = versions[i].toMap();
        CompareSource s;
        s.job = Transcoder::jobFromMap(v.value(QStringLiteral("job")).toMap());
        s.lag = v.value(QStringLiteral("lag")).toLongLong();
        s.slope = std::clamp(v.value(QStringLiteral("slope")).toDouble(), -0.025, 0.025);
        s.gain = i < gains.size() ? gains[i].toDouble() : 0.0;
        if (rate > 0) {
            const QVariantList warp = v.value(QStringLiteral("warp")).toList();
            for (const QVariant &pt : warp) {
                const QVariantList pair = pt.toList();
                if (pair.size() != 2)
                    continue;
                bool ok1 = false, ok2 = false;
                const double a = pair[0].toDouble(&ok1);
                const double b = pair[1].toDouble(&ok2);
                if (ok1 && ok2)
                    s.warp.append({a * rate / 1000.0, b * rate / 1000.0});
            }
        }
        sources.push_back(std::move(s));
    }
    compareDurMs.store(versions.isEmpty() ? 0 : versions[0].toMap().value(QStringLiteral("durMs")).toLongLong());
    postCompare(std::move(sources), rate, fromMs, selected);
}

void AudioEngine::postCompare(std::vector<CompareSource> sources, int rate, qint64 fromMs, int selected)
{
    qInfo().noquote() << QStringLiteral("[compare] play from %1 ms, %2 versions, %3 Hz")
                             .arg(fromMs)
                             .arg(int(sources.size()))
                             .arg(rate);
    {
        std::lock_guard<std::mutex> lock(engineMutex);
        requestPath = QStringLiteral("compare:");
        requestSources = std::move(sources);
        requestIsSacd = requestIsDvdAudio = requestIsBluray = requestIsDsdFile = false;
        requestIsCompare = true;
        nextFileArmed = nextSacdArmed = false;
        nextDvdAudioArmed.store(false);
        requestCompareRate = rate;
        requestFromMs = fromMs < 0 ? 0 : fromMs;
        pendingSeek.store(-1);
        generation.fetch_add(1);
        clearEndFlags();
        playState.store(1);
    }
    selectedVersion.store(selected < 0 ? 0 : selected);
    selectionCount.fetch_add(1);
    wake();
}

void AudioEngine::decodeAndPlayCompare(std::vector<CompareSource> sources, int rate, qint64 fromMs, int gen)
{
    const int count = int(sources.size());
    if (rate < 8000 || count < 1 || count > 3) {
        fail(QStringLiteral("Nothing to compare."), false, gen);
        return;
    }
    const QString device = currentDevice();
    const QString khz = shortKhz(rate);
    sink->setLatencyUs(compareLatencyUs);
    OutputFormat asked;
    asked.kind = 0;
    asked.rate = rate;
    asked.channels = 2;
    asked.bits = 32;
    asked.validBits = 24;
    asked.dop = false;
    const OpenResult r = sink->open(device, asked, false);
    sink->setLatencyUs(0);
    if (r == OpenResult::Failed) {
        // With nowhere to play at all, no rate is to blame: the sentence says what to do.
        fail(sink->noSoundOutput() ? velmora::noSoundOutputText()
                                   : QStringLiteral("The output would not open at %1 kHz for the comparison.").arg(khz),
             false, gen);
        return;
    }
    const QString cannot = QStringLiteral("This output cannot play the comparison at %1 kHz.").arg(khz);
    if (r == OpenResult::Shared && !sink->sharedTakesFormat() && device != QLatin1String("default")) {
        sink->reportXruns();
        fail(cannot, false, gen);
        return;
    }
    const OutputFormat opened = sink->openedFormat();
    if (opened.rate != rate || opened.channels != 2) {
        sink->reportXruns();
        fail(cannot, false, gen);
        return;
    }
    const bool narrow = opened.bits <= 16;
    tap.configurePcm(opened.rate, 2, narrow ? 2 : 4, 1.0);

    bool matched = false;
    for (const auto &s : sources)
        matched = matched || std::abs(s.gain) >= 0.05;
    const QString rateText = rate % 1000 == 0 ? QString::number(rate / 1000) : QString::number(rate / 1000.0, 'f', 1);
    {
        std::lock_guard<std::mutex> lock(engineMutex);
        formatInfo = QStringLiteral("Comparing %1 versions · %2 kHz · %3 · %4")
                         .arg(count)
                         .arg(rateText, matched ? QStringLiteral("levels matched") : QStringLiteral("levels as recorded"),
                              device);
        fmtRate = QStringLiteral("%1 kHz").arg(rateText);
        fmtEnc = narrow ? QStringLiteral("16-bit PCM") : QStringLiteral("32-bit PCM");
        fmtChan = QStringLiteral("Stereo");
        fmtPath = QStringLiteral("Comparison");
    }
    bitPerfect.store(false);
    statusLevel.store(2);
    statusDirty.store(true);
    comparingNow.store(true);
    {
        const auto &j = sources[0].job;
        durationMs.store(j.endMs > j.startMs ? j.endMs - j.startMs : std::max<qint64>(0, compareDurMs.load()));
    }

    const int block = rate / 100;
    const qint64 capacity = 2LL * rate;
    const qint64 preRoll = qint64(rate) * 3 / 10;
    std::vector<double> linearGain(count);
    for (int i = 0; i < count; ++i) {
        const double g = sources[i].gain;
        linearGain[i] = std::abs(g) < 0.05 ? 1.0 : std::pow(10.0, std::min(g, 24.0) / 20.0);
    }
    std::vector<std::vector<float>> blocks(count, std::vector<float>(size_t(block) * 2));
    std::vector<float> mix(size_t(block) * 2);
    std::vector<int16_t> out16(size_t(block) * 2);
    std::vector<int32_t> out32(size_t(block) * 2);
    std::vector<double> weights(count, 0.0);
    bool warping = false;
    for (const auto &s : sources)
        warping = warping || s.slope != 0 || s.warp.size() > 1;

    bool natural = false;
    bool leave = false;
    while (!leave && isCurrent(gen)) {
        // One pass from fromMs; a seek starts another.
        const qint64 startFrame = std::llround(double(fromMs) * rate / 1000.0);
        std::atomic<bool> stopFlag{false};
        std::vector<std::unique_ptr<CompareBuffer>> buffers;
        std::vector<qint64> startOffset(count, 0), accounted(count, 0);
        std::vector<std::thread> threads;
        for (int i = 0; i < count; ++i) {
            buffers.push_back(std::make_unique<CompareBuffer>(capacity));
            CompareBuffer *buf = buffers.back().get();
            const qint64 m = std::llround(sources[i].mapTime(double(startFrame)));
            startOffset[i] = m;
            Transcoder::Job job = sources[i].job;
            qint64 silence = 0;
            if (m < 0) {
                silence = -m;
            } else {
                const qint64 wholeMs = m * 1000 / rate;
                job.startMs += wholeMs;
                buf->dropAtStart = m - std::llround(double(wholeMs) * rate / 1000.0);
            }
            job.rate = rate;
            job.stop = &stopFlag;
            const bool nothing = job.endMs > 0 && job.endMs <= job.startMs;
            threads.emplace_back([buf, job, silence, nothing, &stopFlag] {
                velmora::platform::ensureAltSignalStack();
                if (nothing) {
                    buf->finished.store(true);
                    return;
                }
                if (silence > 0 && !buf->push(nullptr, silence, stopFlag)) {
                    buf->finished.store(true);
                    return;
                }
                const QString err = Transcoder::decode(job, [buf, &stopFlag](const float *f, int n) {
                    return buf->push(f, n, stopFlag);
                });
                buf->error = stopFlag.load() ? QString() : err;
                buf->finished.store(true);
            });
        }
        auto joinAll = [&] {
            stopFlag.store(true);
            for (auto &t : threads)
                t.join();
            threads.clear();
        };

        int selected = std::clamp(selectedVersion.load(), 0, count - 1);
        int seenSelection = selectionCount.load();
        for (int i = 0; i < count; ++i)
            weights[i] = i == selected ? 1.0 : 0.0;
        positionMs.store(fromMs);

        for (int tries = 0; tries < 2000 && isCurrent(gen) && !seekWaiting(gen); ++tries) {
            bool short_ = false;
            for (const auto &b : buffers)
                short_ = short_ || (!b->finished.load() && b->available() < preRoll);
            if (!short_)
                break;
            sleepMs(5);
        }

        int fadeIn = 0;
        double played = 0;
        bool newPass = false;
        while (isCurrent(gen)) {
            for (int i = 0; i < count; ++i) {
                if (buffers[i]->finished.load() && !buffers[i]->error.isEmpty()) {
                    blame(sources[i].job.path, AVERROR_INVALIDDATA, buffers[i]->error);
                    fail(QStringLiteral("Version %1 could not be read: %2").arg(QChar(u'A' + i)).arg(buffers[i]->error),
                         false, gen);
                    leave = true;
                    break;
                }
            }
            if (leave)
                break;
            qint64 s = pendingSeek.load();
            while (s != -1 && int(s >> 32) == gen && !pendingSeek.compare_exchange_weak(s, -1)) {
            }
            if (s != -1 && int(s >> 32) == gen) {
                fromMs = s & 0xffffffffLL;
                joinAll();
                sink->drop();
                tap.reset();
                positionMs.store(fromMs);
                newPass = true;
                break;
            }
            if (playState.load() == 2) {
                waitWhilePaused(gen);
                fadeIn = 0;
                continue;
            }
            const int sc = selectionCount.load();
            if (sc != seenSelection) {
                seenSelection = sc;
                selected = std::clamp(selectedVersion.load(), 0, count - 1);
            }
            for (int w = 0; w < 10 && isCurrent(gen); ++w) {
                bool ready = true;
                for (int i = 0; i < count; ++i) {
                    if (i != selected && weights[i] <= 0)
                        continue;
                    const auto &b = *buffers[i];
                    ready = ready && (b.finished.load() || b.available() - b.owed >= block);
                }
                if (ready)
                    break;
                sleepMs(2);
            }
            bool allDone = true;
            for (const auto &b : buffers)
                allDone = allDone && b->finished.load() && b->available() <= 0;
            if (allDone) {
                natural = true;
                leave = true;
                break;
            }
            const double x = double(startFrame) + played;
            for (int i = 0; i < count; ++i) {
                float *dst = blocks[i].data();
                if (i == selected || weights[i] > 0 || !warping) {
                    buffers[i]->take(dst, block);
                    accounted[i] += block;
                    continue;
                }
                const double target =
                    std::round(sources[i].mapTime(x + block / sources[selected].speedAt(x))) - startOffset[i];
                const qint64 d = qint64(target) - (block + accounted[i]);
                if (d > 0) {
                    buffers[i]->take(nullptr, d);
                    accounted[i] += d;
                    buffers[i]->take(dst, block);
                    accounted[i] += block;
                } else if (d == 0) {
                    buffers[i]->take(dst, block);
                    accounted[i] += block;
                } else {
                    const qint64 n = std::max<qint64>(0, block + d);
                    if (n > 0)
                        buffers[i]->take(dst, n);
                    std::fill(dst + n * 2, dst + size_t(block) * 2, 0.0f);
                    accounted[i] += block;
                }
            }
            for (int f = 0; f < block; ++f) {
                double l = 0, rr = 0;
                for (int i = 0; i < count; ++i) {
                    const double targetW = i == selected ? 1.0 : 0.0;
                    if (weights[i] < targetW)
                        weights[i] = std::min(targetW, weights[i] + 1.0 / block);
                    else if (weights[i] > targetW)
                        weights[i] = std::max(targetW, weights[i] - 1.0 / block);
                    if (weights[i] > 0) {
                        const double c = weights[i] >= 1 ? 1.0 : 0.5 - 0.5 * std::cos(M_PI * weights[i]);
                        l += c * linearGain[i] * blocks[i][size_t(f) * 2];
                        rr += c * linearGain[i] * blocks[i][size_t(f) * 2 + 1];
                    }
                }
                if (fadeIn < block) {
                    const double k = 0.5 - 0.5 * std::cos(M_PI * fadeIn / block);
                    l *= k;
                    rr *= k;
                    ++fadeIn;
                }
                mix[size_t(f) * 2] = float(l);
                mix[size_t(f) * 2 + 1] = float(rr);
            }
            const void *data = nullptr;
            if (narrow) {
                for (size_t i = 0; i < mix.size(); ++i) {
                    const double v = mix[i];
                    out16[i] = v > 1 ? 32767 : v < -1 ? -32768 : int16_t(std::clamp(std::lround(v * 32768.0), -32768L, 32767L));
                }
                data = out16.data();
            } else {
                for (size_t i = 0; i < mix.size(); ++i) {
                    const double v = mix[i];
                    out32[i] = v > 1    ? 2147483647
                               : v < -1 ? int32_t(-2147483648LL)
                                        : int32_t(std::clamp<long long>(std::llround(v * 2147483648.0), -2147483648LL,
                                                                        2147483647LL));
                }
                data = out32.data();
            }
            if (!writeToOutput(data, block, narrow ? 4 : 8, gen)) {
                leave = true;
                break;
            }
            tap.feedPcm(data, block);
            tapFrameCount.fetch_add(block);
            played += block / sources[selected].speedAt(double(startFrame) + played);
            positionMs.store(fromMs + qint64(1000.0 * played / rate));
        }
        if (!threads.empty())
            joinAll();
        if (!newPass)
            break;
    }

    if (natural)
        sink->drain();
    else
        sink->drop();
    sink->reportXruns();
    comparingNow.store(false);
    if (natural && endNaturally(gen, compareFinishedFlag))
        return;
    if (outputGone.load() && !quitting.load()) {
        fail(QStringLiteral("Output device stopped responding."), false, gen);
    } else if (!natural && !quitting.load() && generation.load() != gen) {
        std::lock_guard<std::mutex> lock(engineMutex);
        if (!(requestIsCompare && !requestPath.isEmpty()))
            compareStoppedFlag.store(true);
    }
}
