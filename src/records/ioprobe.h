// A developer's measure of identification: per named step, the wall time, the bytes the process
// read from storage and how often the step ran. Compiled in only with the CMake option
// VELMORA_IO_PROBE; otherwise a step costs a test of the switch and a few stores.
#pragma once
#include <QtCore/QElapsedTimer>
#include <QtCore/QStringList>

#ifndef VELMORA_IO_PROBE
#define VELMORA_IO_PROBE 0
#endif

namespace velmora::mb {

inline constexpr bool ioProbeOn()
{
    return VELMORA_IO_PROBE != 0;
}

// One run of a step, measured from construction to the end of its scope.
class IoStep
{
public:
    explicit IoStep(const char *label);
    ~IoStep();
    IoStep(const IoStep &) = delete;
    IoStep &operator=(const IoStep &) = delete;

private:
    const char *m_label; // lives for the whole program
    qint64 m_startBytes = 0;
    QElapsedTimer m_timer;
};

// One more call of the label, without time or bytes.
void ioCount(const char *label);
// Bytes the process has caused to be read from storage ("/proc/self/io"); 0 when unknown.
qint64 readBytesSoFar();
// Logs the totals, longest first, and empties them.
void printIoReport();

namespace ioreport {
// The totals behind the switch, for the switch's own code and its tests.
void add(const char *label, qint64 bytes, qint64 nanoseconds);
void count(const char *label);
// The report's lines (heading first) and the totals emptied.
QStringList takeReport();
// read_bytes of a /proc/<pid>/io text; 0 when it holds none.
qint64 readBytesIn(const QByteArray &procIo);
} // namespace ioreport

} // namespace velmora::mb
