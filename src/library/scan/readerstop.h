// The stop of the look reader running on the calling thread. A reader's loops over files and over
// their tracks ask it between one and the next, so a stopped reader leaves within one file, not
// after a whole folder of thousands.
#pragma once
#include <functional>

namespace velmora::scan {

// Whether the reader on this thread has been told to stop; always false on any other thread.
bool readerStopped();

// Installs stop as this thread's reader stop while it lives.
class ReaderStopScope
{
public:
    explicit ReaderStopScope(const std::function<bool()> &stop);
    ~ReaderStopScope();
    ReaderStopScope(const ReaderStopScope &) = delete;
    ReaderStopScope &operator=(const ReaderStopScope &) = delete;

private:
    const std::function<bool()> *m_previous;
};

} // namespace velmora::scan
