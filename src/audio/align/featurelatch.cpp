#include "featurelatch.h"

namespace velmora::align {

void FeatureLatch::put(Features features, bool made)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_done)
            return;
        m_features = std::move(features);
        m_made = made;
        m_done = true;
    }
    m_put.notify_all();
}

const Features *FeatureLatch::wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_put.wait(lock, [this] { return m_done; });
    return m_made ? &m_features : nullptr;
}

} // namespace velmora::align
