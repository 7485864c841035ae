// Whole-song features that another thread (the measuring of a version) makes in its own pass,
// handed to the alignments that wait for them. Safe from any thread.
#pragma once
#include "audio/align/features.h"

#include <condition_variable>
#include <mutex>

namespace velmora::align {

class FeatureLatch
{
public:
    // Once only. made false: none were made, the waiters make their own.
    void put(Features features, bool made);
    // Blocks until put; the features, or null when none were made.
    const Features *wait();

private:
    // Guarded by m_mutex; m_features is not written again once m_done is set.
    std::mutex m_mutex;
    std::condition_variable m_put;
    bool m_done = false;
    bool m_made = false;
    Features m_features;
};

} // namespace velmora::align
