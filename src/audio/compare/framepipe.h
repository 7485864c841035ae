// Hands decoded frames from the decoding thread to one worker thread of their own, in order, so
// that what is made of them runs beside the decoding. A bounded queue keeps memory small: the
// decoding thread waits when the worker falls behind. Either side is woken only after a batch of
// chunks (or the closing), not for every chunk: a wake costs more than the work on one chunk.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::cmp {

class FramePipe
{
public:
    using Worker = std::function<void(const float *frames, int count)>;
    // work runs on the pipe's thread for every chunk, then done once after the last.
    FramePipe(int channels, Worker work, std::function<void()> done);
    ~FramePipe();
    FramePipe(const FramePipe &) = delete;
    FramePipe &operator=(const FramePipe &) = delete;

    using Chunk = std::shared_ptr<const std::vector<float>>;
    // Copies the frames; the caller's buffer is its own again on return.
    void push(const float *frames, int count);
    // Hands on a chunk that other pipes may share: one copy serves them all. Never written after.
    void push(Chunk chunk);
    // Waits until the worker has taken every chunk and run done.
    void close();

private:
    void run();

    int m_channels = 2;
    Worker m_work;
    std::function<void()> m_done;
    // Guarded by m_mutex: the queue, the closing flag and who waits.
    std::mutex m_mutex;
    std::condition_variable m_workReady; // the worker waits on it
    std::condition_variable m_room; // the decoding thread waits on it
    std::deque<Chunk> m_queue;
    bool m_closing = false;
    bool m_workerWaits = false;
    bool m_pusherWaits = false;
    std::thread m_thread;
};

} // namespace velmora::cmp
