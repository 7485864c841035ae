// The one library profile that the stations of share guests share. A build runs outside the lock,
// so a drop from the GUI thread (a scan settled, the shelves changed) never waits for one.
#pragma once
#include "radio/libraryprofile.h"

#include <QtCore/QMutex>
#include <QtCore/QWaitCondition>

#include <functional>
#include <memory>

namespace velmora::radio {

using ProfileBuilder = std::function<ProfilePtr(const QSqlDatabase &, const mb::Matcher *)>;

struct ProfileCache
{
    QMutex mutex;
    QWaitCondition buildDone;          // guests that start together wait for one build
    ProfilePtr current;                // mutex: the profile handed to guest stations
    std::weak_ptr<const LibraryProfile> lastBuilt; // mutex: never keeps a profile alive
    bool building = false;             // mutex: a build is under way outside the lock
    quint64 drops = 0;                 // mutex: a build that a drop overtook is not cached
};

// The process-wide cache.
ProfileCache &profileCache();

// The cached profile, or one built now (by build, buildLibraryProfile by default) and cached.
// A caller that finds a build under way waits for it and shares its result.
ProfilePtr loadProfile(ProfileCache &cache, const QSqlDatabase &db, const mb::Matcher *matcher,
                       const ProfileBuilder &build = {});

// Empties the cache without waiting for a build under way; the profile is freed outside the lock.
void dropProfile(ProfileCache &cache);
void dropProfile();

// Holders of the profile built last, the cache's own reference included; 0 when it is gone.
int profileSize(ProfileCache &cache);
int profileSize();

} // namespace velmora::radio
