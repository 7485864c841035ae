#include "loggate.h"

#include <QtCore/QDateTime>
#include <QtCore/QMutexLocker>

namespace velmora::media {

qint64 LogGate::pass(const QString &key, qint64 nowMs)
{
    const QMutexLocker lock(&m_mutex);
    // A flood of distinct peers must not grow the table: past the bound every key starts afresh.
    if (m_entries.size() > maxKeys)
        m_entries.clear();
    const auto found = m_entries.find(key);
    if (found == m_entries.end()) {
        m_entries.insert(key, Entry{nowMs, 0});
        return 0;
    }
    Entry &entry = *found;
    const qint64 since = nowMs - entry.lastLoggedMs;
    // A wall clock set back would otherwise silence the key until it caught up again.
    if (since >= 0 && since < quietMs) {
        ++entry.suppressed;
        return -1;
    }
    const qint64 swallowed = entry.suppressed;
    entry.lastLoggedMs = nowMs;
    entry.suppressed = 0;
    return swallowed;
}

qint64 logGate(const QString &key)
{
    // Never freed: log lines may come from threads that outlive static destruction order.
    static LogGate *const gate = new LogGate;
    return gate->pass(key, QDateTime::currentMSecsSinceEpoch());
}

} // namespace velmora::media
