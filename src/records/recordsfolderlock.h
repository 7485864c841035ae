// The records folder's own lock: an exclusive flock on its ".lock" file, held by one album-database
// job at a time. It keeps other running copies of the program and other jobs of this one apart.
#pragma once
#include <QtCore/QString>

namespace velmora::mb {

// One object belongs to one job; it is not shared between threads.
class RecordsFolderLock
{
public:
    RecordsFolderLock() = default;
    ~RecordsFolderLock();
    RecordsFolderLock(const RecordsFolderLock &) = delete;
    RecordsFolderLock &operator=(const RecordsFolderLock &) = delete;

    // One attempt without waiting. Someone else holding the lock is not a failure.
    bool tryLock();
    // Tries at once and then every 100 ms until held, failed, or ms have passed.
    bool lockWithin(int ms);
    void unlock();

    bool held() const { return m_held; }
    // A real error (the lock file cannot be opened, flock refused for another reason).
    bool failed() const { return m_failed; }
    QString errorText() const { return m_error; }

private:
    int m_fd = -1;
    bool m_held = false;
    bool m_failed = false;
    QString m_error;
};

} // namespace velmora::mb
