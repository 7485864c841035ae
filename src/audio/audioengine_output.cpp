// What every player leans on when it meets the output: the guarded write, the rate choice and its
// fallbacks, the busy sentence, the waits, and whether the output plays a stream natively.
#include "audio/audioengine.h"

#include <chrono>
#include <thread>

using velmora::DeviceCaps;
using velmora::OpenResult;
using velmora::OutputFormat;

// Steady clock time in nanoseconds, so a change of the system's date cannot distort a measured
// gap. Only differences mean something; a lastWriteAt of 0 is read as "nothing written yet".
static qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Offers the frames until the sink has taken them all, and blocks meanwhile. False means the play
// was superseded, the program is quitting or the device is gone; outputGone is set only in the
// last case, so callers can tell them apart afterwards.
bool AudioEngine::writeToOutput(const void *frames, qint64 frameCount, int bytesPerFrame, int gen)
{
    {
        QString device;
        DeviceCaps caps;
        if (sink->takeLearnedCaps(device, caps))
            learnCaps(device, caps);
    }
    if (frameCount < 1)
        return true;
    const auto *p = static_cast<const char *>(frames);
    qint64 left = frameCount;
    int empties = 0;
    for (;;) {
        if (quitting.load() || generation.load() != gen)
            return false;
        const qint64 n = sink->write(p, left);
        if (n < 0) {
            outputGone.store(true);
            return false;
        }
        // Nothing was taken, so p and left stay as they are and the same frames are offered again.
        // Only the first empty answer of a run measures the gap, and gaps are noted more than two
        // seconds apart: a last write 350 ms ago gives stallMs = 350.
        if (n == 0) {
            xrunCount.fetch_add(1);
            if (empties == 0) {
                const qint64 now = steadyNs();
                if (lastWriteAt != 0 && now - stallReportedAt > 2000000000LL) {
                    stallReportedAt = now;
                    stallMs = (now - lastWriteAt) / 1000000;
                }
            }
            ++empties;
            // The first seven empty answers retry at once; from the eighth on, a 2 ms sleep keeps
            // the loop from spinning.
            if (empties >= 8)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        lastWriteAt = steadyNs();
        // The warning waits for a write that succeeds, so one stall gives one line, not one per
        // retry.
        if (stallMs > 0) {
            qWarning().noquote() << QStringLiteral("[audio] the sound stopped for ~%1 ms (underrun %2): the music did "
                                                   "not arrive in time, a slow disk or network")
                                        .arg(stallMs)
                                        .arg(xrunCount.load());
            stallMs = 0;
        }
        const qint64 taken = std::min(n, left);
        p += taken * bytesPerFrame;
        left -= taken;
        if (left <= 0)
            return true;
        empties = 0;
    }
}

qint64 AudioEngine::waitWhilePaused(int gen)
{
    if (playState.load() != 2)
        return 0;
    const qint64 began = steadyNs();
    {
        // The short timeout re-reads the atomics about every 100 ms even when nobody notifies. A
        // waiting seek ends the wait too, so the player can carry it out while still paused.
        std::unique_lock<std::mutex> lock(engineMutex);
        while (playState.load() == 2 && !quitting.load() && generation.load() == gen && !seekWaiting(gen))
            requestCond.wait_for(lock, std::chrono::milliseconds(100));
    }
    const qint64 now = steadyNs();
    lastWriteAt = now; // a pause is not a stall
    return now - began;
}

void AudioEngine::waitAhead(qint64 ms, int gen)
{
    std::unique_lock<std::mutex> lock(engineMutex);
    // Fixed once, so early wake-ups do not lengthen the total wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!quitting.load() && generation.load() == gen && !seekWaiting(gen) && playState.load() != 2) {
        if (requestCond.wait_until(lock, deadline) == std::cv_status::timeout)
            break;
    }
}

// Gives the rate to ask for: a high rate that the probed list lacks is halved to one it has,
// 352800 becoming 176400. Unprobed or shared outputs, and a rate above the list's highest, get the
// rate unchanged, and the open decides.
int AudioEngine::pickRate(const DeviceCaps &caps, int channels, int rate)
{
    if (!caps.probed() || caps.shared())
        return rate;
    QList<qint32> list = caps.rates().value(channels).p32;
    std::sort(list.begin(), list.end());
    if (list.isEmpty() || list.contains(rate) || list.last() < rate || rate < 176400)
        return rate;
    for (int r = rate / 2; r >= 88200; r /= 2) {
        if (list.contains(r))
            return r;
    }
    return rate;
}

// Candidates strictly below limit, highest first: 705600 with limit 352800 gives 176400 and 88200.
QList<int> AudioEngine::rateHalves(int limit, int rate)
{
    QList<int> out;
    if (rate < 176400)
        return out;
    for (int r = rate / 2; r >= 88200; r /= 2) {
        if (r < limit)
            out.append(r);
    }
    return out;
}

static OutputFormat pcm32(int rate, int channels, int validBits)
{
    OutputFormat f;
    f.kind = 0;
    f.rate = rate;
    f.channels = channels;
    f.bits = 32;
    f.validBits = validBits;
    f.dop = false;
    return f;
}

// Returns the first result that is not Failed; with no candidate below pickedRate it stays Failed.
int AudioEngine::retryLowerRates(const QString &device, int pickedRate, int sourceRate, int channels, int validBits)
{
    int r = int(OpenResult::Failed);
    const QList<int> halves = rateHalves(pickedRate, sourceRate);
    for (const int rate : halves) {
        if (r != int(OpenResult::Failed))
            break;
        r = int(sink->open(device, pcm32(rate, channels, validBits), false));
    }
    return r;
}

int AudioEngine::tryBitPerfectBelowMixer(const QString &device, int openResult, const DeviceCaps &caps,
                                         int sourceRate, int channels, int validBits)
{
    if (openResult != int(OpenResult::Shared) || device == QLatin1String("default")
        || (caps.probed() && caps.shared()))
        return openResult;
    // Read before the loop, because each further open closes the stream this describes.
    const int mixerRate = sink->openedFormat().rate;
    const QList<int> halves = rateHalves(mixerRate, sourceRate);
    for (const int rate : halves) {
        if (sink->open(device, pcm32(rate, channels, validBits), true) == OpenResult::BitPerfect)
            return int(OpenResult::BitPerfect);
    }
    // Any attempt above has closed the shared stream, so it is opened again at the mixer's rate
    // with fallbacks allowed.
    return int(sink->open(device, pcm32(mixerRate, channels, validBits), false));
}

QString AudioEngine::busyMessage(const QString &holder)
{
    if (holder == QLatin1String("sound-server"))
        return QStringLiteral("Your computer's own sound system is holding this output and would not let it go. "
                              "Choose Shared, or try again in a moment.");
    if (holder.isEmpty())
        return QStringLiteral("The output you chose is in use by another program. Close that program, or choose "
                              "another output.");
    return QStringLiteral("The output you chose is in use by %1. Close that program, or choose another output.")
        .arg(holder);
}

// A DSD rate counts bits: 2822400 needs 88200 in the DSD list, or 176400 in the 32-bit list for
// DSD over PCM. The remainder tests keep a truncated quotient from matching by chance.
bool AudioEngine::takesNatively(const DeviceCaps &caps, const QString &mode, bool dsd, int rate, int bits,
                                int channels)
{
    if (caps.shared() || rate <= 0 || !caps.rates().contains(channels))
        return false;
    const velmora::ChannelRates cr = caps.rates().value(channels);
    if (dsd) {
        if (mode == QLatin1String("pcm"))
            return false;
        if (mode == QLatin1String("dop"))
            return rate % 16 == 0 && cr.p32.contains(rate / 16);
        return rate % 32 == 0 && cr.dsd.contains(rate / 32);
    }
    return (bits <= 16 && cr.p16.contains(rate)) || cr.p32.contains(rate);
}

bool AudioEngine::outputPlaysNatively(bool dsd, int rate, int bits, int channels, bool *known)
{
    if (known)
        *known = true;
    const QString device = currentDevice();
    if (device == QLatin1String("default"))
        return false;
    const DeviceCaps caps = capsFor(device);
    // An unprobed output answers false as well, so only known tells "no" from "not known yet".
    if (!caps.probed()) {
        if (known)
            *known = false;
        return false;
    }
    return takesNatively(caps, dsdMode(device), dsd, rate, bits, channels);
}

