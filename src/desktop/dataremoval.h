// Removes the program's data from the user's account, or works out in a dry run what removal
// would free, within one set of safety rules: a folder goes whole only when checkRemovable passes
// it, links are never followed (only the link goes), another mounted file system is never
// entered, kept files stay, and picture stores lose only files with the program's own names.
// Folders are walked through descriptors opened without following links, and every deletion is
// made relative to its folder's descriptor, so a folder swapped for a link mid-walk is never
// followed.
#pragma once
#include "desktop/datalocations.h"

#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

namespace velmora {

// What a pass did, or in a dry run would do. Every note is a path, ": " and a reason, in the
// order the pass met the paths.
struct RemovalReport
{
    qint64 totalBytes = 0; // sizes of the files deleted (dry run: of those that would be)
    QStringList failed;    // tried and failed
    QStringList left;      // left by rule: refused folders, linked stores and data folders, mounts
    QStringList links;     // links met inside a folder being removed: the link goes, its target stays
};

// Asked before every folder entry; true ends the walk.
using RemovalStop = std::function<bool()>;

// The state both walkers share during one pass.
struct RemovalWalk
{
    bool remove = false;    // delete, or only count
    QSet<QString> keep;     // clean absolute paths that are never touched
    RemovalReport &report;
    RemovalStop stop;
};

// An empty path stays empty; any other is made absolute against the current folder and cleaned.
// No link is resolved.
QString cleanAbsolute(const QString &path);
// path equals folder or begins with folder + "/"; textual and case-sensitive.
bool isSameOrInside(const QString &path, const QString &folder);

// Empty when the folder may be removed whole, else the reason in words. Besides the texts the
// same-or-inside tests compare the resolved forms (links resolved; the device and inode of every
// folder above a music folder or the home folder), so a music folder named through a linked
// parent, a bind mount or other letter case is still found inside.
QString checkRemovable(const QString &folder, const QStringList &musicFolders);

// One pass over the locations: gate, folders, data folder, picture stores. Nothing is thrown and
// no failure ends it early. stop may be empty.
RemovalReport removeData(const DataLocations &locations, bool remove, const RemovalStop &stop = {});
RemovalReport removeDataDryRun(const DataLocations &locations, const RemovalStop &stop);
RemovalReport removeDataNow(const DataLocations &locations);

// Empties folder (never entering a link or another file system); true when everything inside is
// gone (dry run: would be). The folder itself is the caller's.
bool removeFolderTree(const QString &folder, RemovalWalk &walk);

// Takes the program's own files of a picture store of the given kind (a covers folder's shard
// folders too); the number of own files found, whether or not their deletion succeeded.
int removeOwnFiles(const QString &folder, qint32 kind, RemovalWalk &walk);

} // namespace velmora
