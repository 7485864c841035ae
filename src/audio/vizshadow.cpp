/*
 * Decodes the followed track on one thread and holds each block back until the phone's estimated
 * position nears it, then feeds it to the tap. follow and stopFollowing set the wanted state under
 * m_mutex; run copies it and prepares the job without the lock. A raised m_generation tells run
 * that its copy is out of date, while m_restart takes the same news to code that does not hold the
 * lock.
 */
#include "vizshadow.h"

#include "audio/transcoder.h"

#include <cmath>
#include <vector>

namespace velmora {

VizShadow::VizShadow() : m_thread([this] { run(); }) {}

VizShadow::~VizShadow()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_generation;
        m_quit = true;
    }
    // join waits for run to return, so a preparation or decode under way is told to stop first.
    m_restart.store(true);
    m_wake.notify_all();
    m_thread.join();
}

// The last reported position, moved on by the steady clock while playing: reported at 60000 and
// asked 2 s later, it gives 62000; paused, it stays 60000.
int64_t VizShadow::positionNowMs() const
{
    if (!m_clockRunning)
        return m_startMs;
    return m_startMs + std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_followedAt).count();
}

void VizShadow::follow(const QString &sourceKey, const QString &path, const QVariantMap &track, int64_t positionMs,
                       bool playing)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Worked out before the fields below are overwritten, as positionNowMs still needs the old
        // report. With 62000 expected, a report of 63000 only resets the clock; 64000 is 2000 off
        // and starts anew.
        const bool restart = !m_following || sourceKey != m_sourceKey || std::llabs(positionNowMs() - positionMs) > 1500;
        m_sourceKey = sourceKey;
        m_path = path;
        m_track = track;
        m_startMs = std::max<int64_t>(0, positionMs);
        m_followedAt = Clock::now();
        m_following = true;
        m_clockRunning = playing;
        if (restart) {
            ++m_generation;
            m_restart.store(true);
        }
    }
    m_awake = true;
    m_wake.notify_all();
}

void VizShadow::stopFollowing()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_following)
            return;
        ++m_generation;
        m_following = false;
        m_restart.store(true);
    }
    m_awake = false;
    m_wake.notify_all();
}

void VizShadow::run()
{
    std::vector<int16_t> pcm;
    while (true) {
        uint64_t generation = 0;
        QString path;
        QVariantMap track;
        int64_t from = 0;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_quit || m_following; });
            if (m_quit)
                return;
            generation = m_generation;
            path = m_path;
            track = m_track;
            from = positionNowMs();
            // Cleared under the same lock that copies the state: a later follow that needs a
            // restart raises it again, so the change is not lost.
            m_restart.store(false);
        }
        // The decoding starts where the phone is now, inside the track's own span.
        Transcoder::JobOutcome answer = Transcoder::jobFor(path, track, from, false, 20000000, nullptr, 0, &m_restart);
        bool again = false;
        if (answer.status == 0) {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_generation == generation && !m_quit && m_clockRunning && positionNowMs() - from > 1500) {
                // The preparation fell more than 1.5 s behind the phone: start from where it is now.
                ++m_generation;
                again = true;
            }
        }
        if (again)
            continue;
        if (answer.status == 0 && !answer.job.path.isEmpty() && !m_restart.load()) {
            Transcoder::Job job = answer.job;
            job.openTimeoutUs = 0;
            job.stop = &m_restart;
            bool dsd = false;
            job.onFormat = [&dsd](int, const QString &codec, int) {
                dsd = codec.startsWith(QLatin1String("dsd")) || codec == QLatin1String("dst");
            };
            job.rate = 48000;
            bool configured = false;
            int64_t delivered = 0;
            m_decodes.fetch_add(1);
            Transcoder::decode(job, [&](const float *frames, int n) {
                if (m_restart.load())
                    return false;
                if (!configured) {
                    // Done at the first block, not before decode, because onFormat sets dsd only
                    // while decode runs.
                    m_tap.configurePcm(48000, 2, 2, dsd ? 2.0 : 1.0);
                    configured = true;
                }
                {
                    std::unique_lock<std::mutex> lock(m_mutex);
                    while (true) {
                        if (m_generation != generation || m_quit)
                            return false;
                        // At 48000 Hz, 48 frames last 1 ms: from 60000 with 4800 frames delivered,
                        // the block is due at 60100 and goes out once the phone is at 60070.
                        const int64_t due = from + delivered / 48;
                        const int64_t now = positionNowMs();
                        if (m_clockRunning) {
                            if (due <= now + 30)
                                break;
                            m_wake.wait_for(lock, std::chrono::milliseconds(std::min<int64_t>(due - now, 100)));
                        } else {
                            // While paused the block is kept, and the wait releases the mutex so
                            // that follow can get in.
                            m_wake.wait_for(lock, std::chrono::milliseconds(100));
                        }
                    }
                }
                pcm.resize(size_t(2 * n));
                for (int k = 0; k < 2 * n; ++k) {
                    const float x = frames[k];
                    pcm[size_t(k)] = x < -1.0f ? int16_t(-32767) : x > 1.0f ? int16_t(32767) : int16_t(std::lround(32767.0f * x));
                }
                m_tap.feedPcm(pcm.data(), n);
                delivered += n;
                return true;
            });
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_quit)
            return;
        // After the track's end or a failed opening the thread sleeps until the generation moves;
        // without this it would start the same track over and over.
        m_wake.wait(lock, [&] { return m_quit || m_generation != generation; });
        if (m_quit)
            return;
    }
}

} // namespace velmora
