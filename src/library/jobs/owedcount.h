// The count of work owed to the librarian after a look, on a thread of its own: asked for under
// the busy flag, phase "owed"; its end, on the GUI thread, lowers the flag and starts what is owed.
// Owned by the Library, whose signals it emits.
#pragma once
#include <atomic>
#include <thread>

class Library;

namespace velmora::jobs {

class OwedCount
{
public:
    explicit OwedCount(Library &library);
    OwedCount(const OwedCount &) = delete;
    OwedCount &operator=(const OwedCount &) = delete;
    // Joins the last count's thread.
    ~OwedCount();

    // GUI thread: starts a count; nothing while one runs.
    void ask();
    bool running() const { return m_running.load(); }

private:
    void body();
    // GUI thread: the count's answer.
    void finished(int owed);

    Library &m_library;
    std::atomic<bool> m_running{false}; // set by compare-and-swap on the GUI thread, cleared by the count's thread
    std::thread m_thread; // GUI thread; joined before the next count and in the destructor
};

} // namespace velmora::jobs
