/*
 * Remembers the outcome of one folder search for the whole run, under a mutex shared with other
 * users of the data folder. Two values hold three states: nothing looked up, a path, or a
 * looked-up empty path meaning none.
 */
#include "records/currentdatabase.h"

#include "records/recordsfolder.h"

#include <mutex>

namespace velmora::mb {

namespace detail {
std::mutex &recordsMutex()
{
    static std::mutex mutex; // guards the data folder and the two values below
    return mutex;
}
} // namespace detail

namespace {
QString cachedPath;
bool cached = false;
} // namespace

QString currentDatabasePath()
{
    {
        std::lock_guard<std::mutex> lock(detail::recordsMutex());
        if (cached)
            return cachedPath;
    }
    // Finding it opens databases: never under the mutex.
    const QString found = findCurrentDatabase();
    std::lock_guard<std::mutex> lock(detail::recordsMutex());
    // Another thread may have finished searching meanwhile; the first stored answer wins, so all
    // callers agree.
    if (!cached) {
        cachedPath = found;
        cached = true;
    }
    return cachedPath;
}

QString cachedCurrentDatabasePath()
{
    std::lock_guard<std::mutex> lock(detail::recordsMutex());
    return cached ? cachedPath : QString();
}

void noteCurrentDatabasePath(const QString &path)
{
    std::lock_guard<std::mutex> lock(detail::recordsMutex());
    if (cached && !cachedPath.isEmpty())
        return;
    cachedPath = path;
    cached = true;
}

void forgetCurrentDatabasePath()
{
    std::lock_guard<std::mutex> lock(detail::recordsMutex());
    cachedPath.clear();
    // Empty but cached: currentDatabasePath() stops searching, while noteCurrentDatabasePath() may
    // still replace it.
    cached = true;
}

void resetCurrentDatabaseCache()
{
    std::lock_guard<std::mutex> lock(detail::recordsMutex());
    cachedPath.clear();
    cached = false;
}

} // namespace velmora::mb
