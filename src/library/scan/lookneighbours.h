// What a look asks of the sleeve store and the librarian, which live outside the library. Each
// owner installs its part at start-up; a part not installed does nothing, so a look without them
// still reads, writes and reports every record.
#pragma once
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtSql/QSqlDatabase>

#include <functional>

class Library;

namespace velmora::scan {

struct LookNeighbours
{
    // Scan thread, after a saved look: covers taken out of the music files on the look's
    // connection; answers how many albums got one and sets *probed to how many were looked at.
    // withoutPicture (may be null): album folders, as the look read them, whose first audio file
    // the look found holding no picture at all, so that file need not be opened again.
    std::function<int(Library *, QSqlDatabase &, bool full, int *probed, const QSet<QString> *withoutPicture)>
        extractEmbeddedCovers;
    // Scan thread, after a saved look: the album folders that are new or changed, to be identified.
    std::function<void(Library *, const QStringList &folders)> organiseFound;
    // GUI thread, when a look ends: the librarian's proposal count, its cached artist names, and
    // the cover sweep and sleeve fetch that follow a settled look.
    std::function<void(Library *)> refreshProposalCount;
    std::function<void(Library *)> afterLookSettled;
    // GUI thread: the sleeve fetch for identified albums without a sleeve, unless one runs.
    std::function<void(Library *)> startCoverFetch;
    // GUI thread: the librarian's organise pass when work is owed.
    std::function<void(Library *)> organiseLibrary;
};

// Installed once at start-up, before the first look; parts left empty are skipped.
void setLookNeighbours(const LookNeighbours &neighbours);

// The installed parts, each callable whether installed or not.
class InstalledNeighbours
{
public:
    int extractEmbeddedCovers(Library *library, QSqlDatabase &db, bool full, int *probed,
                              const QSet<QString> *withoutPicture = nullptr) const;
    void organiseFound(Library *library, const QStringList &folders) const;
    void refreshProposalCount(Library *library) const;
    void startCoverFetch(Library *library) const;
    void afterLookSettled(Library *library) const;
    void organiseLibrary(Library *library) const;
};
InstalledNeighbours lookNeighbours();

} // namespace velmora::scan
