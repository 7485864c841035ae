#include "framepipe.h"

#include "common/crashrecord.h"

namespace velmora::cmp {

namespace {
constexpr size_t kMaxQueued = 32;
} // namespace

FramePipe::FramePipe(int channels, Worker work, std::function<void()> done)
    : m_channels(channels), m_work(std::move(work)), m_done(std::move(done))
{
    m_thread = std::thread([this] {
        velmora::platform::ensureAltSignalStack();
        run();
    });
}

FramePipe::~FramePipe()
{
    close();
}

void FramePipe::push(const float *frames, int count)
{
    if (count <= 0)
        return;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_queue.size() < kMaxQueued; });
    std::vector<float> chunk;
    if (!m_spare.empty()) {
        chunk = std::move(m_spare.back());
        m_spare.pop_back();
    }
    chunk.assign(frames, frames + size_t(count) * size_t(m_channels));
    // Only an empty queue can have the worker waiting: waking it for every chunk costs more
    // than the copying.
    const bool wasEmpty = m_queue.empty();
    m_queue.push_back(std::move(chunk));
    if (wasEmpty)
        m_changed.notify_all();
}

void FramePipe::close()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void FramePipe::run()
{
    for (;;) {
        std::vector<float> chunk;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return !m_queue.empty() || m_closing; });
            if (m_queue.empty())
                break;
            const bool wasFull = m_queue.size() >= kMaxQueued;
            chunk = std::move(m_queue.front());
            m_queue.pop_front();
            if (wasFull)
                m_changed.notify_all();
        }
        m_work(chunk.data(), int(chunk.size() / size_t(m_channels)));
        std::lock_guard<std::mutex> lock(m_mutex);
        m_spare.push_back(std::move(chunk));
    }
    if (m_done)
        m_done();
}

} // namespace velmora::cmp
