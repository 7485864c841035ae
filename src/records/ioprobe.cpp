/*
 * Measures how long labelled steps take and how much they read from disk. An IoStep notes both
 * figures when it is made and adds the differences to its label's total when it is destroyed;
 * printIoReport logs the totals and empties them. The byte count is that of the whole process, so
 * reads by other threads during a step are included. When ioProbeOn() is false, steps and counts
 * record nothing.
 */
#include "records/ioprobe.h"

#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QHash>

#include <algorithm>
#include <mutex>

namespace velmora::mb {
namespace {

struct Totals
{
    qint64 bytes = 0;
    int calls = 0;
    qint64 nanoseconds = 0;
};

std::mutex totalsMutex;
QHash<QString, Totals> *totals = nullptr; // guarded by totalsMutex; made on first use

// The caller must hold totalsMutex for as long as it uses the reference. An unknown label starts
// at zero.
Totals &totalsOf(const char *label)
{
    if (!totals)
        totals = new QHash<QString, Totals>;
    return (*totals)[QString::fromUtf8(label)];
}

} // namespace

namespace ioreport {

void add(const char *label, qint64 bytes, qint64 nanoseconds)
{
    std::lock_guard<std::mutex> lock(totalsMutex);
    Totals &t = totalsOf(label);
    t.bytes += bytes;
    t.calls += 1;
    t.nanoseconds += nanoseconds;
}

// Adds no time or bytes, so a label that is only counted sorts to the end of the report.
void count(const char *label)
{
    std::lock_guard<std::mutex> lock(totalsMutex);
    totalsOf(label).calls += 1;
}

// Lists the slowest label first and then clears the totals, so a second call straight after
// returns only the heading. Nested steps are each counted in full, so the times may add up to more
// than the run took.
QStringList takeReport()
{
    std::lock_guard<std::mutex> lock(totalsMutex);
    QStringList lines{QStringLiteral("[io] ανά βήμα: χρόνος (μαζί με όσα κλείνει), τι διαβάστηκε από τον δίσκο, πόσες φορές:")};
    if (!totals)
        return lines;
    QList<QString> labels = totals->keys();
    std::sort(labels.begin(), labels.end(), [](const QString &a, const QString &b) {
        return totals->value(a).nanoseconds > totals->value(b).nanoseconds;
    });
    for (const QString &label : std::as_const(labels)) {
        const Totals t = totals->value(label);
        lines << QStringLiteral("[io]   %1 %2 s %3 MB σε %4 κλήσεις")
                     .arg(label, -28)
                     .arg(double(t.nanoseconds) / 1e9, 9, 'f', 1)
                     .arg(double(t.bytes) / 1048576.0, 8, 'f', 1)
                     .arg(t.calls);
    }
    totals->clear();
    return lines;
}

// Takes the number from the line "read_bytes: 4096"; a missing line or an unreadable number gives
// 0.
qint64 readBytesIn(const QByteArray &procIo)
{
    for (const QByteArray &line : procIo.split('\n')) {
        if (!line.startsWith("read_bytes:"))
            continue;
        bool ok = false;
        const qint64 bytes = line.mid(int(qstrlen("read_bytes:"))).trimmed().toLongLong(&ok);
        return ok ? bytes : 0;
    }
    return 0;
}

} // namespace ioreport

IoStep::IoStep(const char *label)
    : m_label(label)
{
    if constexpr (ioProbeOn()) {
        // Read before the timer starts, so the cost of this first reading is not timed.
        m_startBytes = readBytesSoFar();
        m_timer.start();
    }
}

IoStep::~IoStep()
{
    if constexpr (ioProbeOn())
        ioreport::add(m_label, readBytesSoFar() - m_startBytes, m_timer.nsecsElapsed());
}

void ioCount(const char *label)
{
    if constexpr (ioProbeOn())
        ioreport::count(label);
}

qint64 readBytesSoFar()
{
    QFile f(QStringLiteral("/proc/self/io"));
    // Where this file cannot be opened, both readings are 0: a step then reports no bytes but
    // still its time.
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return ioreport::readBytesIn(f.readAll());
}

void printIoReport()
{
    if constexpr (!ioProbeOn())
        return;
    for (const QString &line : ioreport::takeReport())
        qInfo().noquote() << line;
}

} // namespace velmora::mb
