/*
 * Keeps one process-wide set of callbacks behind a mutex and forwards each call to the matching
 * one, if present. InstalledNeighbours holds no state of its own, so every call looks up the set
 * afresh and an object obtained earlier sees a later install.
 */
#include "library/scan/lookneighbours.h"

#include <mutex>

namespace velmora::scan {

namespace {
std::mutex neighboursMutex;
LookNeighbours installed;

// Returns a copy so the lock is released before a callback runs; one that calls setLookNeighbours
// itself would otherwise deadlock.
LookNeighbours current()
{
    std::lock_guard<std::mutex> lock(neighboursMutex);
    return installed;
}
} // namespace

void setLookNeighbours(const LookNeighbours &neighbours)
{
    std::lock_guard<std::mutex> lock(neighboursMutex);
    installed = neighbours;
}

InstalledNeighbours lookNeighbours()
{
    return {};
}

int InstalledNeighbours::extractEmbeddedCovers(Library *library, QSqlDatabase &db, bool full, int *probed,
                                               const QSet<QString> *withoutPicture) const
{
    *probed = 0;
    // The count was zeroed first, so without a part the caller reads 0 probed and 0 covers; probed
    // must not be null.
    const auto part = current().extractEmbeddedCovers;
    return part ? part(library, db, full, probed, withoutPicture) : 0;
}

void InstalledNeighbours::organiseFound(Library *library, const QStringList &folders) const
{
    if (const auto part = current().organiseFound)
        part(library, folders);
}

void InstalledNeighbours::refreshProposalCount(Library *library) const
{
    if (const auto part = current().refreshProposalCount)
        part(library);
}

void InstalledNeighbours::startCoverFetch(Library *library) const
{
    if (const auto part = current().startCoverFetch)
        part(library);
}

void InstalledNeighbours::afterLookSettled(Library *library) const
{
    if (const auto part = current().afterLookSettled)
        part(library);
}

void InstalledNeighbours::organiseLibrary(Library *library) const
{
    if (const auto part = current().organiseLibrary)
        part(library);
}

} // namespace velmora::scan
