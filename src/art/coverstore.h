// The picture cache's folders, its file names and the stored form of a picture reference, on top
// of the few paths the library's schema steps share (library/pictures/coverpaths.h), and the room check
// every writer of a picture of its own asks first. Free functions, callable from any thread.
#pragma once
#include "library/pictures/coverpaths.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>

namespace velmora {

// One folder of program pictures. kind: 0 covers folder, 1 faces folder, 2 thumbs folder;
// 3 is the kind a walker gives to a bucket folder met inside a covers folder.
struct CoverStore
{
    QString path;
    int kind = 0;
};

// The folder of library.db + "/thumbs"; never moves.
QString thumbsFolder();
// The covers folder as a file URL with a trailing "/".
QString coversFolderUrl();
// The cache file of name+suffix, or its place in the folder being moved away from while the new
// one is not there yet.
QString existingCoverPath(const QString &name, const QString &suffix);
// Whether a stored reference names a picture of the cache ("cache:", or a file URL into it).
bool isCacheCoverRef(const QString &ref);
// The covers, faces and thumbs folders, in that order.
QList<CoverStore> pictureFolders();
// Whether a file name in a folder of the given kind is one the cache itself wrote; isPartial
// (when given) says whether it is an unfinished download. Unknown kinds count as 2.
bool isCacheFileName(int kind, const QString &fileName, bool *isPartial = nullptr);

// Room check: a writer asks before it writes a picture into folder. Answers from a memo of free
// space per folder that is measured again once stale.
bool coverCacheHasRoom(const QString &folder);
// 500 MiB free is enough; when free space is unknown (-1), the cache's own total decides.
bool hasRoomFor(qint64 freeBytes, qint64 cacheBytes);
// Tests: the free space of a volume (-1 unknown) and the wall clock; nullptr restores the real ones.
using FreeSpaceProbe = qint64 (*)(const QString &folder);
void setFreeSpaceProbe(FreeSpaceProbe probe);
using RoomClock = qint64 (*)();
void setRoomClock(RoomClock clock);
// Forgets every memo entry (tests).
void forgetFreeSpaceMemo();
// The measured total of the cache's own files, -1 until the first measurement ends.
qint64 measuredCacheBytes();
void setMeasuredCacheBytes(qint64 bytes);
// Whether a measuring task runs now.
bool cacheMeasuring();
// Starts one task that totals the cache's own files, at most one at a time and one every 10 s.
void requestCacheMeasure(qint64 nowMs);
// The folders the measuring task totals; until set (the library installs pictureFolders) no
// measuring starts.
void setPictureFoldersSource(std::function<QList<CoverStore>()> source);

// Walks the cache's own files of one picture folder (a covers folder's bucket folders too):
// visit(cleaned absolute path, size, modification ms, partial). False when shouldStop said so.
bool forEachCacheFile(const CoverStore &store, const std::function<bool()> &shouldStop,
                      const std::function<void(const QString &, qint64, qint64, bool)> &visit);

} // namespace velmora
