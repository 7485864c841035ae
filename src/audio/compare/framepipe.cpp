/*
 * Passes chunks of samples through a bounded queue to one worker thread. Both sides share the
 * queue and flags under one mutex, and each wakes the other only if it is waiting and enough has
 * gathered. Closing lets the worker finish what is queued and call done on its own thread before
 * the join.
 */
#include "framepipe.h"

#include "common/crashrecord.h"

namespace velmora::cmp {

namespace {
constexpr size_t kMaxQueued = 32;
constexpr size_t kWakeWorkerAt = 8; // chunks queued before a waiting worker is woken; below kMaxQueued
constexpr size_t kWakePusherAt = kMaxQueued / 2; // chunks left when a waiting decoder is woken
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
    push(std::make_shared<const std::vector<float>>(frames, frames + size_t(count) * size_t(m_channels)));
}

void FramePipe::push(Chunk chunk)
{
    if (!chunk || chunk->empty())
        return;
    std::unique_lock<std::mutex> lock(m_mutex);
    // At 32 chunks the pusher sleeps until 16 are left, not just one fewer, so it doesn't stop and
    // start for each chunk.
    if (m_queue.size() >= kMaxQueued) {
        m_pusherWaits = true;
        m_room.wait(lock, [this] { return m_queue.size() <= kWakePusherAt; });
        m_pusherWaits = false;
    }
    m_queue.push_back(std::move(chunk));
    if (m_workerWaits && m_queue.size() >= kWakeWorkerAt)
        m_workReady.notify_one();
}

void FramePipe::close()
{
    // A second call, such as the destructor's after an explicit close, finds the thread joined and
    // does nothing.
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = true;
    }
    m_workReady.notify_one();
    m_thread.join();
}

void FramePipe::run()
{
    for (;;) {
        Chunk chunk;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_queue.empty() && !m_closing) {
                m_workerWaits = true;
                // Closing ends the wait with fewer than 8 chunks queued; the loop then takes those
                // one by one.
                m_workReady.wait(lock, [this] { return m_queue.size() >= kWakeWorkerAt || m_closing; });
                m_workerWaits = false;
            }
            if (m_queue.empty())
                break;
            chunk = std::move(m_queue.front());
            m_queue.pop_front();
            if (m_pusherWaits && m_queue.size() <= kWakePusherAt)
                m_room.notify_one();
        }
        // Runs without the lock, so pushing goes on meanwhile.
        m_work(chunk->data(), int(chunk->size() / size_t(m_channels)));
    }
    if (m_done)
        m_done();
}

} // namespace velmora::cmp
