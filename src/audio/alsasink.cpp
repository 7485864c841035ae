/*
 * Plays sound through one ALSA handle at a time and falls back in steps when a card refuses a
 * format. open shuts the previous device through reportXruns, resolves the name and takes the DSD
 * or the PCM path; the path that succeeds passes its handle to adopt, which also stores the buffer
 * figures that write and drain rely on. write, heldFrames, drain and drop then work on that
 * handle. A device that stops answering sets m_gone, and write refuses frames until open or
 * reportXruns clears it.
 */
#include "audio/alsasink.h"

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <alsa/asoundlib.h>
#include <cerrno>
#include <ctime>

namespace velmora {

namespace {

constexpr int kBusyAttempts = 6;
constexpr int kBusyWaitMs = 50;
constexpr unsigned kDefaultPcmLatencyUs = 200000;
constexpr unsigned kDefaultDsdLatencyUs = 250000;
// A card that takes no frame for this long (or for twice its buffer, when that is longer) is
// treated as gone; the kernel itself gives up on a silent card after a similar wait.
constexpr int kStallFloorMs = 2000;

void sleepMs(int ms)
{
    timespec left{ms / 1000, long(ms % 1000) * 1000000L};
    // A signal must not shorten the wait between busy retries.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

unsigned latencyOr(qint32 latencyUs, unsigned fallback)
{
    return latencyUs > 0 ? unsigned(latencyUs) : fallback;
}

} // namespace

void AlsaSink::PcmCloser::operator()(snd_pcm_t *pcm) const
{
    snd_pcm_close(pcm);
}

std::unique_ptr<AudioSink> makeAudioSink()
{
    return std::make_unique<AlsaSink>();
}

AlsaSink::AlsaSink() : AlsaSink(Platform{}) {}

AlsaSink::AlsaSink(Platform platform) : m_platform(std::move(platform))
{
    if (!m_platform.cards)
        m_platform.cards = systemAlsaCards();
}

// The engine closes first; a device or reservation still held here is given back all the same,
// so neither outlives the sink.
AlsaSink::~AlsaSink()
{
    releaseDevice();
}

QString AlsaSink::formatText(const OutputFormat &format)
{
    if (format.kind == 1)
        return QStringLiteral("DSD native %1 Hz · %2 ch").arg(format.rate).arg(format.channels);
    return QStringLiteral("PCM %1 Hz · %2-bit · %3 ch")
        .arg(format.rate)
        .arg(format.bits)
        .arg(format.channels);
}

QString AlsaSink::resultText(OpenResult result)
{
    switch (result) {
    case OpenResult::BitPerfect:
        return QStringLiteral("bit-perfect (exclusive)");
    case OpenResult::Resampled:
        return QStringLiteral("RESAMPLED on the same card (plughw) - not bit-perfect");
    case OpenResult::Shared:
        return QStringLiteral("SHARED system mixer - not bit-perfect");
    case OpenResult::Failed:
        break;
    }
    return QStringLiteral("FAILED");
}

// A non-blocking open makes a device in use answer at once with -EBUSY; six tries 50 ms apart give
// its holder about 300 ms to let go. Other errors return immediately, and out is set only on
// success.
int AlsaSink::openWithBusyRetries(const QByteArray &name, PcmHandle &out)
{
    int err = 0;
    for (int attempt = 0; attempt < kBusyAttempts; ++attempt) {
        snd_pcm_t *pcm = nullptr;
        err = snd_pcm_open(&pcm, name.constData(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
        if (err >= 0) {
            PcmHandle handle(pcm);
            // The non-blocking flag serves the open alone and is cleared here. If that fails,
            // handle closes the device on return and out stays as it was.
            err = snd_pcm_nonblock(pcm, 0);
            if (err < 0)
                return err;
            out = std::move(handle);
            return 0;
        }
        if (err != -EBUSY && err != -EAGAIN)
            return err;
        sleepMs(kBusyWaitMs);
    }
    return err;
}

void AlsaSink::adopt(PcmHandle pcm, const QString &openDevice, const OutputFormat &opened)
{
    snd_pcm_uframes_t buffer = 0, period = 0;
    snd_pcm_get_params(pcm.get(), &buffer, &period);
    unsigned rate = opened.rate > 0 ? unsigned(opened.rate) : 1;
    m_periodFrames = long(period);
    m_keepsTime = false;
    // This is twice the buffer in milliseconds: 8820 frames at 44100 Hz give 400, so the 2000 ms
    // floor wins, while 88200 frames give 4000 and replace it. The product is taken in 64 bits.
    m_stallLimitMs = std::max<int>(kStallFloorMs, int(qint64(buffer) * 2000 / rate));
    // The handle and its name change under one lock, so a reader on another thread cannot see the
    // new one beside the old.
    QMutexLocker lock(&m_stateMutex);
    m_pcm = std::move(pcm);
    m_openDevice = openDevice;
    m_opened = opened;
}

void AlsaSink::markBusy(const QString &alsaName)
{
    m_busy = true;
    m_holder = busyHolderOf(alsaName);
}

OpenResult AlsaSink::open(const QString &device, const OutputFormat &asked, bool bitPerfectOnly)
{
    // Closes the old handle and gives back its reservation before anything new is tried; a card
    // still open here could answer -EBUSY to its own reopening.
    reportXruns();
    m_gone = false;
    m_busy = false;
    m_holder.clear();

    OpenResult result = OpenResult::Failed;
    const QString alsaName = resolveAlsaName(device);
    if (!alsaName.isEmpty()) {
        if (asked.kind == 1)
            result = openNativeDsd(device, alsaName, asked);
        else
            result = openPcm(device, alsaName, asked, bitPerfectOnly);
    }

    m_underruns = 0;
    m_openedAtMs = QDateTime::currentMSecsSinceEpoch();
    qInfo().noquote() << QStringLiteral("[audio] open «%1»: asked %2%3 → %4%5")
                             .arg(device, formatText(asked),
                                  bitPerfectOnly ? QStringLiteral(" (bit-perfect only)") : QString(),
                                  resultText(result),
                                  result == OpenResult::Failed
                                      ? QString()
                                      : QStringLiteral(" · got ") + formatText(m_opened));
    return result;
}

OpenResult AlsaSink::openPcm(const QString &device, const QString &alsaName,
                             const OutputFormat &asked, bool bitPerfectOnly)
{
    // Only a direct hw: name or ALSA's null device takes the exclusive path. Any other name leads
    // to openShared, which opens "default" and not that name, so a strict request has to fail
    // here.
    if (!alsaName.startsWith(QLatin1String("hw:")) && alsaName != QLatin1String("null")) {
        if (bitPerfectOnly)
            return OpenResult::Failed;
        return openShared(asked);
    }

    reserveDevice(alsaName);
    const QByteArray name = alsaName.toUtf8();
    const unsigned latency = latencyOr(m_latencyUs, kDefaultPcmLatencyUs);
    // A 16-bit request tries S16 and then S32, which has room for the samples unchanged. A 24-bit
    // request has one entry and opens as S32. The caller must size its frames by opened.bits: for
    // two channels, 4 bytes at 16 and 8 bytes at 32.
    QList<int> widths{asked.bits};
    if (asked.bits <= 16)
        widths.append(32);
    for (int width : widths) {
        PcmHandle pcm;
        const int openErr = openWithBusyRetries(name, pcm);
        // A busy card ends the whole attempt even when falling back is allowed: neither the plug
        // layer nor the shared mixer is tried, and deviceBusy and busyHolder give the reason.
        if (openErr == -EBUSY || openErr == -EAGAIN) {
            releaseDevice();
            markBusy(alsaName);
            return OpenResult::Failed;
        }
        if (openErr < 0)
            continue;
        learnAtOpen(pcm.get(), device);
        const bool narrow = width <= 16;
        // The 0 after the rate forbids resampling, so a rate the card lacks is an error and not a
        // silent conversion; the BitPerfect result rests on that. On failure pcm leaves scope and
        // closes the card before the next width opens it.
        if (snd_pcm_set_params(pcm.get(), narrow ? SND_PCM_FORMAT_S16_LE : SND_PCM_FORMAT_S32_LE,
                               SND_PCM_ACCESS_RW_INTERLEAVED, unsigned(asked.channels),
                               unsigned(asked.rate), 0, latency)
            == 0) {
            OutputFormat opened;
            opened.kind = 0;
            opened.rate = asked.rate;
            opened.channels = asked.channels;
            opened.bits = narrow ? 16 : 32;
            adopt(std::move(pcm), alsaName, opened);
            return OpenResult::BitPerfect;
        }
    }

    if (bitPerfectOnly) {
        releaseDevice();
        return OpenResult::Failed;
    }

    // The plug layer on the same card converts rate and sample format.
    const QString plugName = QStringLiteral("plug") + alsaName;
    PcmHandle pcm;
    if (openWithBusyRetries(plugName.toUtf8(), pcm) == 0
        && snd_pcm_set_params(pcm.get(), SND_PCM_FORMAT_S32_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                              unsigned(asked.channels), unsigned(asked.rate), 1, latency)
            == 0) {
        OutputFormat opened;
        opened.rate = asked.rate;
        opened.channels = asked.channels;
        opened.bits = 32;
        adopt(std::move(pcm), plugName, opened);
        return OpenResult::Resampled;
    }
    // The handle goes before the reservation, so the card is not given up while still open here.
    // Both go before the shared output, which may need the same card.
    pcm.reset();
    releaseDevice();
    return openShared(asked);
}

OpenResult AlsaSink::openShared(const OutputFormat &asked)
{
    const unsigned latency = latencyOr(m_latencyUs, kDefaultPcmLatencyUs);
    // The asked rate, its half and its quarter come first: 176400 leads to 176400, 88200 and 44100
    // before the fixed list starts at 352800. A repeated rate is simply tried again.
    const qint32 rates[] = {asked.rate, asked.rate / 2, asked.rate / 4, 352800, 192000,
                            176400,     96000,          88200,          48000,  44100};
    for (qint32 rate : rates) {
        if (rate <= 0)
            continue;
        snd_pcm_t *raw = nullptr;
        if (snd_pcm_open(&raw, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0)
            continue;
        PcmHandle pcm(raw);
        if (snd_pcm_set_params(pcm.get(), SND_PCM_FORMAT_S32_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                               unsigned(asked.channels), unsigned(rate), 1, latency)
            != 0)
            continue;
        OutputFormat opened;
        opened.rate = rate;
        opened.channels = asked.channels;
        opened.bits = 32;
        adopt(std::move(pcm), QStringLiteral("default"), opened);
        return OpenResult::Shared;
    }
    return OpenResult::Failed;
}

OpenResult AlsaSink::openNativeDsd(const QString &device, const QString &alsaName,
                                   const OutputFormat &asked)
{
    if (!alsaName.startsWith(QLatin1String("hw:")))
        return OpenResult::Failed;
    reserveDevice(alsaName);
    PcmHandle pcm;
    const int openErr = openWithBusyRetries(alsaName.toUtf8(), pcm);
    if (openErr == 0) {
        learnAtOpen(pcm.get(), device);
        // The rate counts 32-bit frames, not DSD bits: 88200 frames carry 2,822,400 bits per
        // second on each channel. There is no fallback from here, because resampling or mixing
        // would destroy a DSD stream.
        if (snd_pcm_set_params(pcm.get(), SND_PCM_FORMAT_DSD_U32_BE, SND_PCM_ACCESS_RW_INTERLEAVED,
                               unsigned(asked.channels), unsigned(asked.rate), 0,
                               latencyOr(m_latencyUs, kDefaultDsdLatencyUs))
            == 0) {
            adopt(std::move(pcm), alsaName, asked);
            return OpenResult::BitPerfect;
        }
    }
    pcm.reset();
    releaseDevice();
    if (openErr == -EBUSY || openErr == -EAGAIN)
        markBusy(alsaName);
    return OpenResult::Failed;
}

// Describes the last open that succeeded. A failed open leaves the older value in place, so ask
// only after a result other than Failed.
OutputFormat AlsaSink::openedFormat()
{
    return m_opened;
}

// Returns 0 when the stream can take frames again and -1 when the device is lost. write passes the
// 0 on, and the caller must then send the same frames again. Only underruns are counted; other
// errors go through snd_pcm_recover.
qint64 AlsaSink::recoverFrom(long error)
{
    snd_pcm_t *pcm = m_pcm.get();
    if (error == -EPIPE) {
        if (snd_pcm_prepare(pcm) == 0) {
            ++m_underruns;
            return 0;
        }
    } else if (snd_pcm_recover(pcm, int(error), 1) == 0) {
        return 0;
    }
    m_gone = true;
    return -1;
}

qint64 AlsaSink::write(const void *frames, qint64 count)
{
    snd_pcm_t *pcm = m_pcm.get();
    if (!pcm || m_gone)
        return -1;
    if (count <= 0)
        return 0;
    // Waits for room here, bounded, instead of inside a blocking snd_pcm_writei: a card that
    // stops taking frames must end the play rather than hang the engine thread.
    const snd_pcm_sframes_t need =
        snd_pcm_sframes_t(std::min<qint64>(count, m_periodFrames > 0 ? m_periodFrames : 1));
    for (int round = 0; round < 64; ++round) {
        // One period of room is enough to go on, or less for a short rest: with a period of 2205
        // frames, 10000 offered frames wait for 2205 free ones, but a last 300 wait for only 300.
        const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm);
        if (avail < 0)
            return recoverFrom(avail);
        const snd_pcm_state_t state = snd_pcm_state(pcm);
        // A card that has not started makes no room and wakes nobody: fill what is left (the
        // card starts once its buffer is full), or start it when nothing is left.
        if (state == SND_PCM_STATE_PREPARED && avail < need) {
            if (avail == 0) {
                const int started = snd_pcm_start(pcm);
                if (started < 0)
                    return recoverFrom(started);
                continue;
            }
        } else if (avail < need) {
            const int waited = snd_pcm_wait(pcm, m_stallLimitMs);
            if (waited == 0) {
                m_gone = true;
                qInfo().noquote() << QStringLiteral("[audio] «%1» took no music for %2 ms: given up")
                                         .arg(m_openDevice)
                                         .arg(m_stallLimitMs);
                return -1;
            }
            if (waited < 0)
                return recoverFrom(waited);
            continue;
        }
        // No more than avail frames are passed, so the blocking handle has no cause to wait. With
        // 3000 free and 10000 offered, 3000 are taken and the caller must send the rest.
        const snd_pcm_sframes_t written =
            snd_pcm_writei(pcm, frames, snd_pcm_uframes_t(std::min<qint64>(count, avail)));
        if (written > 0 && !m_keepsTime) {
            // ALSA's null device and what is built on it report nothing held: they keep no time.
            snd_pcm_sframes_t held = 0;
            m_keepsTime = snd_pcm_delay(pcm, &held) == 0 && held > 0;
        }
        if (written >= 0)
            return written;
        return recoverFrom(written);
    }
    return 0;
}

void AlsaSink::setLatencyUs(qint32 microseconds)
{
    m_latencyUs = microseconds;
}

// Here -1 means that the device gives no usable clock, or that none is open, while 0 means that
// the queue is empty. Callers must keep the two apart.
qint64 AlsaSink::heldFrames()
{
    snd_pcm_t *pcm = m_pcm.get();
    if (!pcm || !m_keepsTime)
        return -1;
    snd_pcm_sframes_t held = 0;
    if (snd_pcm_delay(pcm, &held) < 0)
        return 0; // run short or stopped: nothing is waiting to be heard
    return std::max<qint64>(0, held);
}

bool AlsaSink::deviceBusy()
{
    return m_busy;
}

QString AlsaSink::busyHolder()
{
    return m_holder;
}

bool AlsaSink::nativeDsdPossible()
{
    return true;
}

void AlsaSink::drain()
{
    snd_pcm_t *pcm = m_pcm.get();
    if (!pcm)
        return;
    if (m_gone) {
        snd_pcm_drop(pcm);
        return;
    }
    // Drains without blocking inside ALSA and gives up when the queue stops moving, so a card
    // that went silent at the very end cannot hang the engine thread.
    if (snd_pcm_nonblock(pcm, 1) < 0) {
        snd_pcm_drain(pcm);
        return;
    }
    if (snd_pcm_drain(pcm) == -EAGAIN) {
        QElapsedTimer still;
        still.start();
        snd_pcm_sframes_t lastDelay = -1;
        for (;;) {
            // Refreshes ALSA's view of the hardware position, without which the state and delay
            // read below could stay stale.
            snd_pcm_avail_update(pcm);
            if (snd_pcm_state(pcm) != SND_PCM_STATE_DRAINING)
                break;
            snd_pcm_sframes_t delay = 0;
            if (snd_pcm_delay(pcm, &delay) < 0)
                break;
            // The limit is on standstill, not on total time: each change of the delay restarts the
            // clock, so a long queue may drain for as long as it keeps moving.
            if (delay != lastDelay) {
                lastDelay = delay;
                still.restart();
            } else if (still.elapsed() > m_stallLimitMs) {
                m_gone = true;
                snd_pcm_drop(pcm);
                break;
            }
            sleepMs(5);
        }
    }
    snd_pcm_nonblock(pcm, 0);
}

void AlsaSink::drop()
{
    snd_pcm_t *pcm = m_pcm.get();
    if (!pcm)
        return;
    snd_pcm_drop(pcm);
    // Dropping leaves the stream stopped, and it must be prepared before it can take frames again.
    snd_pcm_prepare(pcm);
}

void AlsaSink::reportXruns()
{
    m_gone = false;
    if (m_pcm) {
        if (m_underruns > 0) {
            const qint64 seconds = (QDateTime::currentMSecsSinceEpoch() - m_openedAtMs) / 1000;
            qInfo().noquote()
                << QStringLiteral("[audio] «%1»: the sound card ran short of music %2 time(s) in "
                                  "%3 s of playing (each time the same music was sent again, "
                                  "nothing was lost)")
                       .arg(m_openDevice)
                       .arg(m_underruns)
                       .arg(seconds);
        }
        m_underruns = 0;
        // The handle is moved out under the lock but closed after the lock is released, so a
        // thread waiting on the mutex is not held up by snd_pcm_close.
        PcmHandle closing;
        {
            QMutexLocker lock(&m_stateMutex);
            closing = std::move(m_pcm);
            m_openDevice.clear();
        }
        closing.reset();
    } else {
        m_underruns = 0;
        QMutexLocker lock(&m_stateMutex);
        m_openDevice.clear();
    }
    m_periodFrames = 0;
    releaseDevice();
}

} // namespace velmora
