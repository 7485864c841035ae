#include "records/currentdatabase.h"

#include <mutex>

namespace velmora::mb {

namespace {
std::mutex recordsMutex; // guards the two values below
QString cachedPath;
bool cached = false;
} // namespace

QString currentDatabasePath()
{
    std::lock_guard<std::mutex> lock(recordsMutex);
    // Looking for the current database in the records folder comes with that folder's code; until
    // then nothing noted means no database.
    return cached ? cachedPath : QString();
}

void noteCurrentDatabasePath(const QString &path)
{
    std::lock_guard<std::mutex> lock(recordsMutex);
    if (cached && !cachedPath.isEmpty())
        return;
    cachedPath = path;
    cached = true;
}

void forgetCurrentDatabasePath()
{
    std::lock_guard<std::mutex> lock(recordsMutex);
    cachedPath.clear();
    cached = true;
}

} // namespace velmora::mb
