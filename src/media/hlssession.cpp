/*
 * Runs the producing thread of a session and hands its finished segments to waiting callers. run()
 * prepares the job, opens the encoders and decodes; finished segments arrive through storeAlac()
 * and storeAac() in two maps, where waitSegment() picks them up. One mutex and one condition
 * variable serve both directions: callers wait for segments, and the thread waits for callers to
 * ask further ahead. An ALAC failure ends the session, while an AAC failure ends only the AAC
 * side.
 */
#include "media/hlssession.h"

#include "media/hlsproducer.h"

#include <QtCore/QDebug>

#include <algorithm>
#include <chrono>

namespace velmora::hls {

Session::Session(JobMaker jobMaker, int segmentCount, int firstSegment, bool withAac)
    : m_jobMaker(std::move(jobMaker))
    , m_segmentCount(std::max(segmentCount, 1))
    , m_firstSegment(std::max(firstSegment, 0))
    , m_withAac(withAac)
    , m_nextSegment(m_firstSegment)
    , m_highestAsked(m_firstSegment)
{
    // With an error set from the start, a caller asking for AAC fails at once instead of waiting
    // for its timeout.
    if (!withAac)
        m_aacError = QStringLiteral("no AAC in this session");
    m_lastAsked.start();
    m_created.start();
    // Started last, because run() uses the members set above.
    m_thread = std::thread([this] { run(); });
}

Session::~Session()
{
    {
        // Set under the mutex so that a waiter cannot test the flag, miss the notification and
        // then sleep on.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopFlag = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    if (onGone)
        onGone();
}

void Session::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopFlag = true;
    }
    m_changed.notify_all();
}

qint64 Session::idleMs()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastAsked.elapsed();
}

int Session::status()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failureStatus;
}

int Session::nextSegment()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nextSegment;
}

// The range starts at the oldest ALAC segment kept, or at the next one when none is. With 4 to 8
// kept and 9 next, segments 4 to 19 qualify, as long as the track has that many.
bool Session::canServe(int segment)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_error.isEmpty()) {
        // A failure is reported for a while, then a new session may try again.
        if (!m_failedSeen.isValid())
            m_failedSeen.start();
        return m_failedSeen.elapsed() <= 2999;
    }
    const int low = m_alacSegments.empty() ? m_nextSegment : m_alacSegments.begin()->first;
    return low <= segment && segment <= m_nextSegment + 10 && segment < m_segmentCount;
}

WaitResult Session::waitSegment(int segment, QByteArray *bytes, QString *error, int timeoutMs, Kind kind)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_lastAsked.restart();
    // Raising this may release the thread from its wait in storeAlac(), hence the notification
    // below.
    if (segment > m_highestAsked)
        m_highestAsked = segment;
    m_changed.notify_all();
    QElapsedTimer waited;
    waited.start();
    m_waiters.insert(segment);
    auto &map = kind == Aac ? m_aacSegments : m_alacSegments;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    const auto endsWithout = [&] {
        return m_ended || m_stopFlag || segment < m_firstSegment || (kind == Aac && !m_aacError.isEmpty());
    };
    bool found = false;
    bool timedOut = false;
    for (;;) {
        // Looked up before the end conditions, so a stored segment is still delivered after a
        // stop, a failure or a timeout of zero.
        if (map.count(segment)) {
            found = true;
            break;
        }
        if (endsWithout())
            break;
        if (std::chrono::steady_clock::now() >= deadline) {
            timedOut = true;
            break;
        }
        m_changed.wait_until(lock, deadline);
    }
    // Erases one entry by iterator; erasing by value would also remove other callers waiting for
    // the same segment.
    m_waiters.erase(m_waiters.find(segment));
    const qint64 ms = waited.elapsed();
    if (ms > 1499) {
        const char *how = found ? "ready"
                          : m_stopFlag ? "session replaced"
                          : m_ended    ? "session ended"
                                       : "gave up";
        qInfo().noquote() << QStringLiteral("hls: segment %1 (%2) waited %3 ms - %4")
                                 .arg(segment)
                                 .arg(kind == Aac ? QStringLiteral("AAC") : QStringLiteral("ALAC"))
                                 .arg(ms)
                                 .arg(QLatin1String(how));
    }
    // Restarted after the wait too, so that a long wait does not count as idle time once it is
    // over.
    m_lastAsked.restart();

    if (found) {
        *bytes = map.at(segment);
        int lowest = segment;
        // The slowest waiter limits what is dropped: after serving 7 while another caller waits
        // for 5, everything below 3 goes from both maps. With no waiter below 7, everything below
        // 5 goes.
        if (!m_waiters.empty())
            lowest = std::min(lowest, *m_waiters.begin());
        for (auto *kept : {&m_alacSegments, &m_aacSegments})
            kept->erase(kept->begin(), kept->lower_bound(lowest - 2));
        return WaitResult::Ready;
    }
    if (kind == Aac && !m_aacError.isEmpty()) {
        *error = m_aacError;
        return WaitResult::Failed;
    }
    if (m_stopFlag)
        return WaitResult::Stopped;
    if (timedOut)
        return WaitResult::TimedOut;
    if (!m_error.isEmpty()) {
        *error = m_error;
        return WaitResult::Failed;
    }
    // Reached when the session ended without an error and without this segment, or when the
    // segment lies before the first one.
    return WaitResult::PastEnd;
}

// Ends a session that never got to decoding. Error, status and end flag change under one lock, so
// a woken waiter sees them together.
void Session::finishAlone(const QString &error, int status)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_error = error;
        m_failureStatus = status;
        m_ended = true;
    }
    m_changed.notify_all();
}

void Session::run()
{
    QString makerError;
    // Six seconds per segment: starting at segment 3 asks for an offset of 18000 ms.
    const int made = m_jobMaker ? m_jobMaker(&m_job, &makerError, &m_stopFlag, int64_t(m_firstSegment) * 6000) : 500;
    if (made != 0 || m_stopFlag) {
        finishAlone(makerError.isEmpty() ? QStringLiteral("this track could not be prepared") : makerError,
                    made != 0 ? made : 500);
        return;
    }
    m_job.rate = 0;
    m_job.stop = &m_stopFlag;
    qInfo().noquote() << QStringLiteral("hls: track prepared in %1 ms (from segment %2%3)")
                             .arg(m_created.elapsed())
                             .arg(m_firstSegment)
                             .arg(m_withAac ? QStringLiteral(", with AAC") : QString());
    // The start lies at or past the track's end. The empty error makes waiters get PastEnd rather
    // than Failed.
    if (m_job.endMs >= 1 && m_job.startMs >= m_job.endMs) {
        finishAlone(QString(), 500);
        return;
    }

    Producer p;
    p.segment = m_firstSegment;
    QString opened = openAlacWriter(p, m_firstSegment);
    if (!opened.isEmpty()) {
        finishAlone(opened, 500);
        return;
    }
    if (m_withAac) {
        QString why;
        p.aac = openEncoder(Aac, &why);
        if (!p.aac) {
            stopAac(p, why);
        } else {
            p.aacOn = true;
            // The silence is stamped before the segment's start, so the track's first sample keeps
            // its own time: for segment 3 the input starts at 864000 - 1088 = 862912.
            p.aacNextPts = int64_t(m_firstSegment) * segmentSamples - aacSilence;
            for (int i = 0; i < aacSilence; ++i)
                p.aacQueue.push(0.f, 0.f);
            // Of the 1088 silent samples one frame of 1024 is encoded now; the other 64 wait for
            // the first decoded samples.
            encodeAac(p, 0);
        }
    }

    const Transcoder::Job job = m_job;
    const QString decoded =
        Transcoder::decode(job, [this, &p](const float *frames, int count) { return onFrames(p, frames, count); });
    // m_ended can stay unset here, because waiters also leave on the stop flag.
    if (m_stopFlag)
        return;
    if (p.failure.isEmpty()) {
        // When onFrames() cut the track at its cap, it ended the decoding itself, so an error from
        // the decoder is ignored and the full last segment is still closed.
        if (!decoded.isEmpty() && !p.cut)
            p.failure = decoded;
        else if (p.samplesInSegment > 0)
            closeSegment(p);
    }
    // After a failure the open AAC segment is dropped like the ALAC one: finishing it would serve
    // the priming's silence, or a cut-off segment, as if it were the track.
    if (p.aacOn && !m_stopFlag && p.failure.isEmpty())
        finishAac(p);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_error.isEmpty())
            m_error = p.failure;
        m_ended = true;
    }
    m_changed.notify_all();
}

void Session::stopAac(Producer &p, const QString &why)
{
    qWarning().noquote() << "hls: AAC stops, ALAC goes on:" << why;
    p.aacOn = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The first reason is kept. AAC segments already stored can still be fetched.
        if (m_aacError.isEmpty())
            m_aacError = why;
    }
    m_changed.notify_all();
}

// Paces the whole thread, AAC included. With 5 as the highest segment asked for, storing 8 makes
// the next one 9, and 9 - 5 = 4 blocks until someone asks for 6 or the session stops. Returns
// false on a stop.
bool Session::storeAlac(int segment, QByteArray bytes)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_alacSegments[segment] = std::move(bytes);
    m_nextSegment = segment + 1;
    m_changed.notify_all();
    // At most three segments beyond the highest one asked for are made ahead.
    m_changed.wait(lock, [this] { return m_stopFlag || m_nextSegment - m_highestAsked < 4; });
    return !m_stopFlag;
}

void Session::storeAac(int segment, QByteArray bytes)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_aacSegments[segment] = std::move(bytes);
    }
    m_changed.notify_all();
}

} // namespace velmora::hls
