/*
 * Hands out one shared library profile and runs at most one build at a time. The mutex guards the
 * fields but is released while a profile is built; the building flag holds other callers back
 * meanwhile, and the drop counter tells a finished build whether its result may still be cached.
 */
#include "radio/profilecache.h"

namespace velmora::radio {

ProfileCache &profileCache()
{
    static ProfileCache cache;
    return cache;
}

ProfilePtr loadProfile(ProfileCache &cache, const QSqlDatabase &db, const mb::Matcher *matcher,
                       const ProfileBuilder &build)
{
    QMutexLocker lock(&cache.mutex);
    // A loop, because a waiter can wake to an empty cache when a drop overtook the build: the
    // first one through then builds, and the rest wait again.
    while (!cache.current && cache.building)
        cache.buildDone.wait(&cache.mutex);
    if (cache.current)
        return cache.current;
    cache.building = true;
    const quint64 dropsBefore = cache.drops;
    lock.unlock();

    ProfilePtr built = build ? build(db, matcher) : buildLibraryProfile(db, matcher);
    // A build that gives nothing is replaced by an empty profile, so callers never receive null.
    if (!built)
        built = std::make_shared<LibraryProfile>();

    lock.relock();
    cache.building = false;
    cache.lastBuilt = built;
    // The library changed while this build read it: the caller keeps what it asked for, the next
    // guest builds afresh.
    if (cache.drops == dropsBefore)
        cache.current = built;
    cache.buildDone.wakeAll();
    return built;
}

void dropProfile(ProfileCache &cache)
{
    ProfilePtr freed;
    {
        QMutexLocker lock(&cache.mutex);
        freed = std::move(cache.current);
        ++cache.drops;
    }
}

void dropProfile()
{
    dropProfile(profileCache());
}

int profileSize(ProfileCache &cache)
{
    QMutexLocker lock(&cache.mutex);
    return int(cache.lastBuilt.use_count());
}

int profileSize()
{
    return profileSize(profileCache());
}

} // namespace velmora::radio
