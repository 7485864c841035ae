// For a phone that plays the library itself: the track it plays decoded here on a thread of its
// own, paced to the position the phone reports, into an analysis tap of its own, so a spectrum over
// that tap can give the phone its visualiser.
#pragma once
#include "audio/audiotap.h"

#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace velmora {

class VizShadow
{
public:
    VizShadow();
    ~VizShadow();
    VizShadow(const VizShadow &) = delete;
    VizShadow &operator=(const VizShadow &) = delete;

    // GUI thread. sourceKey names what the phone plays; a new key, or a position more than 1.5 s
    // from where the phone should be, starts the decoding anew.
    void follow(const QString &sourceKey, const QString &path, const QVariantMap &track, int64_t positionMs, bool playing);
    void stopFollowing();
    bool awake() const { return m_awake; }
    AudioTap &tap() { return m_tap; }

    // Decodes started so far (tests).
    uint64_t decodesStarted() const { return m_decodes.load(); }

private:
    using Clock = std::chrono::steady_clock;
    // With m_mutex held.
    int64_t positionNowMs() const;
    void run();

    AudioTap m_tap; // written by the shadow's thread
    std::mutex m_mutex;
    std::condition_variable m_wake;
    QString m_sourceKey, m_path; // guarded by m_mutex
    QVariantMap m_track; // guarded by m_mutex
    int64_t m_startMs = 0; // guarded by m_mutex
    Clock::time_point m_followedAt; // guarded by m_mutex
    bool m_clockRunning = false; // guarded by m_mutex
    bool m_following = false; // guarded by m_mutex
    bool m_quit = false; // guarded by m_mutex
    uint64_t m_generation = 0; // guarded by m_mutex
    std::atomic<bool> m_restart{false}; // the running decoder's stop flag
    std::atomic<uint64_t> m_decodes{0};
    bool m_awake = false; // GUI thread
    std::thread m_thread;
};

} // namespace velmora
