// Keeps a log line of one key to one a minute, and tells the next line how many were swallowed.
#pragma once
#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QString>

namespace velmora::media {

class LogGate
{
public:
    static constexpr qint64 quietMs = 60000;
    static constexpr int maxKeys = 256;

    // -1: do not log now; otherwise the lines swallowed for the key since its last line.
    qint64 pass(const QString &key, qint64 nowMs);

private:
    struct Entry
    {
        qint64 lastLoggedMs = 0;
        qint64 suppressed = 0;
    };
    QMutex m_mutex; // guards m_entries; any thread may ask
    QHash<QString, Entry> m_entries;
};

// The process-wide gate on the wall clock; callable from any thread.
qint64 logGate(const QString &key);

} // namespace velmora::media
