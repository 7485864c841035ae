/*
 * Takes the place of an audio output: it plays nothing, answers from a script, and records the
 * opens, bytes and events it receives. A successful open starts a new stream entry, which later
 * writes, drains and drops fill in until a close or the next open ends it. One mutex guards the
 * script and the records, so a test can inspect or change them while another thread writes. The
 * getters return copies taken under that lock.
 */
#include "recordingsink.h"

#include <chrono>
#include <thread>

namespace {
qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

namespace velmora::test {

RecordingSink::RecordingSink() = default;

RecordingSink::RecordingSink(Script script)
    : m_script(std::move(script))
{
}

QList<RecordingSink::Open> RecordingSink::opens() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_opens;
}

QList<RecordingSink::Stream> RecordingSink::streams() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_streams;
}

QByteArray RecordingSink::allBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QByteArray all;
    for (const auto &s : m_streams)
        all += s.bytes;
    return all;
}

qint64 RecordingSink::framesWritten() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
}

int RecordingSink::writeCalls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_writeCalls;
}

QStringList RecordingSink::events() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

void RecordingSink::setScript(const std::function<void(Script &)> &change)
{
    // The change runs with the mutex held, so it must not call back into the sink: std::mutex
    // cannot be locked twice by one thread.
    std::lock_guard<std::mutex> lock(m_mutex);
    change(m_script);
}

QList<OutputDevice> RecordingSink::devices(const QString &)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_script.devices;
}

bool RecordingSink::supportsChannels(const QString &device, qint32 channels)
{
    // Mono and stereo are accepted on any device. With maxChannels at 8, six channels pass on
    // "hw:0" but not on "default".
    if (channels <= 2)
        return true;
    if (!device.startsWith(QLatin1String("hw:")))
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_script.maxChannels >= channels;
}

DeviceCaps RecordingSink::probe(const QString &)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    noteLocked(QStringLiteral("probe"));
    // The event is noted either way, but a probe during an open stream learns nothing.
    if (m_isOpen)
        return DeviceCaps();
    return m_script.probeAnswer;
}

bool RecordingSink::takeLearnedCaps(QString &device, DeviceCaps &caps)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_learnDevice.isEmpty())
        return false;
    device = m_learnDevice;
    caps = m_script.probeAnswer;
    // Clearing the name hands each learned answer over once; the next call returns false and
    // leaves both arguments alone.
    m_learnDevice.clear();
    return true;
}

void RecordingSink::noteLocked(const QString &event)
{
    m_events.append(event);
    if (m_script.journal)
        m_script.journal->append(event);
}

void RecordingSink::closeLocked()
{
    if (m_isOpen && !m_streams.isEmpty())
        m_streams.last().closed = true;
    m_isOpen = false;
}

int RecordingSink::frameBytesLocked() const
{
    // Kind 1 takes four bytes a sample whatever bits says. Otherwise 16-bit stereo makes 4 bytes a
    // frame and 24-bit stereo 8, as samples above 16 bits fill four bytes.
    if (m_opened.kind == 1)
        return 4 * m_opened.channels;
    return (m_opened.bits > 16 ? 4 : 2) * m_opened.channels;
}

OpenResult RecordingSink::open(const QString &device, const OutputFormat &asked, bool bitPerfectOnly)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The previous stream ends even if the new open then fails, and no "close" event is noted for
    // it.
    closeLocked();
    noteLocked(QStringLiteral("open"));
    OutputFormat opened = asked;
    OpenResult r = OpenResult::BitPerfect;
    if (m_script.open)
        r = m_script.open(device, asked, bitPerfectOnly, opened);
    m_busyNow = r == OpenResult::Failed && m_script.busy;
    // Failed attempts are listed here too, but only successful ones get a stream entry.
    m_opens.append({device, asked, bitPerfectOnly, r});
    if (r == OpenResult::Failed)
        return r;
    m_opened = opened;
    m_isOpen = true;
    m_gone = false;
    m_streams.append({device, opened, QByteArray(), 0, 0, false});
    m_openedAtNs = steadyNs();
    // Only the per-stream count restarts. m_frames runs on across streams, and so does the
    // vanishAfterFrames limit measured against it.
    m_streamFrames = 0;
    if (m_script.learnOnOpen && m_script.probeAnswer.probed())
        m_learnDevice = device;
    return r;
}

OutputFormat RecordingSink::openedFormat()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_opened;
}

qint64 RecordingSink::write(const void *frames, qint64 count)
{
    qint64 sleepNs = 0;
    const qint64 n = writeLocked(frames, count, sleepNs);
    // Sleeping happens after writeLocked has released the mutex, so other threads can still use
    // the sink meanwhile.
    if (sleepNs > 0)
        std::this_thread::sleep_for(std::chrono::nanoseconds(sleepNs));
    return n;
}

// Takes the mutex itself, unlike the other helpers with this ending, which expect the caller to
// hold it.
qint64 RecordingSink::writeLocked(const void *frames, qint64 count, qint64 &sleepNs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_writeCalls;
    if (!m_isOpen || m_gone)
        return -1;
    // Each scripted empty write is used up by one call. It counts as a write call but leaves no
    // event.
    if (m_script.emptyWrites > 0) {
        --m_script.emptyWrites;
        return 0;
    }
    qint64 n = count;
    if (m_script.maxFramesPerWrite > 0)
        n = std::min(n, m_script.maxFramesPerWrite);
    // With a limit of 1000 and 900 frames written, a write of 200 fails whole and none of it is
    // recorded. Further writes fail until a successful open clears m_gone.
    if (m_script.vanishAfterFrames >= 0 && m_frames + n > m_script.vanishAfterFrames) {
        m_gone = true;
        return -1;
    }
    // Writes in a row leave a single event, so the list shows the order of steps rather than the
    // number of writes.
    if (m_events.isEmpty() || m_events.last() != QLatin1String("write"))
        noteLocked(QStringLiteral("write"));
    m_streams.last().bytes.append(static_cast<const char *>(frames), n * frameBytesLocked());
    m_frames += n;
    m_streamFrames += n;
    if (m_script.realTime && m_opened.rate > 0) {
        // Lets the writer run 200 ms ahead of the clock. At 48000 Hz, 24000 frames after 100 ms
        // are 400 ms ahead, so the call sleeps 200 ms; a negative result means no sleep.
        const qint64 aheadNs = m_streamFrames * 1000000000LL / m_opened.rate - (steadyNs() - m_openedAtNs);
        sleepNs = aheadNs - 200000000LL;
    }
    return n;
}

void RecordingSink::setLatencyUs(qint32) {}

SharedMixerState RecordingSink::sharedMixerRate(const QString &)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_script.mixer;
}

bool RecordingSink::deviceBusy()
{
    // Reflects the latest open only: true after a failure with busy scripted, false again after a
    // successful open.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_busyNow;
}

bool RecordingSink::noSoundOutput()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_script.nowhere;
}

QString RecordingSink::busyHolder()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_script.holder;
}

qint32 RecordingSink::systemVolumePercent()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_script.systemVolume;
}

void RecordingSink::drain()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Without an open stream there may be no entry to count on, so the call leaves no trace.
    if (!m_isOpen)
        return;
    noteLocked(QStringLiteral("drain"));
    ++m_streams.last().drains;
}

void RecordingSink::drop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_isOpen)
        return;
    noteLocked(QStringLiteral("drop"));
    ++m_streams.last().drops;
}

void RecordingSink::reportXruns()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Ends the open stream here and notes "close" once; a second call adds nothing. openedFormat()
    // still gives the last format afterwards.
    if (m_isOpen)
        noteLocked(QStringLiteral("close"));
    closeLocked();
}

} // namespace velmora::test
