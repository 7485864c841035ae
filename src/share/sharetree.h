// Folder shares, the albums they follow, the bytes guests fetch and the file tree a guest reaches.
// Free functions on the caller's open connection and thread; none opens a connection of its own,
// none throws: failure is false, an empty text or a value that says so.
#pragma once
#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtSql/QSqlDatabase>

#include <atomic>
#include <functional>

class QSqlQuery;

namespace velmora::sharestore {

// --- Folder shares ---------------------------------------------------------------------------

// Why the folder may not be shared, or an empty text when it may. Reads the file system only.
QString folderRefusal(const QString &folder);

// Makes a folder share of the picked folders, each stored under the path the library knows it by.
// A share is made once one folder is accepted; every folder left out adds its text to problems.
// The new share's id, or an empty text with the reason in error.
QString createShare(QSqlDatabase &db, const QString &name, const QStringList &folders,
                    QString *error = nullptr, const QStringList &musicFolders = {},
                    bool requireAlbums = false, QStringList *problems = nullptr);

// The library path through which a symbolic link inside the music folders reaches the folder
// (given canonical), or an empty text. Stops after 20000 folders or 500 ms.
QString linkedFolderSearch(QSqlDatabase &db, const QString &canonicalFolder,
                           const QStringList &musicFolders);

// --- Reconciliation --------------------------------------------------------------------------

struct ReconcileOutcome
{
    bool ok = false;   // the share's transaction was committed
    bool busy = false; // an attempt to begin found the library held by another writer
    int added = 0;
    int removed = 0;
    QString scope; // scope_kind as read; empty when not read
    QString why;   // empty on success
};

// Brings the share's share_album rows in line with the library in one write transaction. A busy
// begin is tried again until budgetMs has passed or *stop is set; each attempt waits as long as the
// connection's busy timeout allows.
ReconcileOutcome reconcileShare(QSqlDatabase &db, const QString &shareId,
                                const std::atomic_bool *stop = nullptr, int budgetMs = 8000);

// --- Transfer accounting ---------------------------------------------------------------------

// The remote server's allowances over the last 24 hours.
inline constexpr qint64 shareAllowanceBytes = 107374182400;  // 100 GiB a share
inline constexpr qint64 deviceAllowanceBytes = 21474836480;  // 20 GiB a device in a share
inline constexpr qint64 fetchWindowSeconds = 86400;

struct Allowance
{
    qint64 shareLeft = 0;
    qint64 deviceLeft = 0;
    bool known = false; // both sums could be read
};

// Bytes noted but not yet written, keyed by device key, "\n" and share id. Lives in memory only;
// its owner uses it from one thread (the one serving guest connections): it has no lock.
using PendingBytes = QHash<QString, qint64>;

// Adds bytes to the row of share, device, node and hour. A time below 1 means now.
bool recordFetch(QSqlDatabase &db, const QString &shareId, const QString &deviceKey,
                 const QString &node, qint64 bytes, qint64 at);
// The share's (or one device's) bytes of the 24 hours before now; -1 when they cannot be read.
qint64 bytesSince(QSqlDatabase &db, const QString &shareId, qint64 now);
qint64 bytesSince(QSqlDatabase &db, const QString &shareId, const QString &deviceKey, qint64 now);
Allowance allowanceLeft(QSqlDatabase &db, const QString &shareId, const QString &deviceKey,
                        qint64 shareAllowance, qint64 deviceAllowance, qint64 now);

QString pendingKey(const QString &shareId, const QString &deviceKey);
qint64 pendingForShare(const PendingBytes &pending, const QString &shareId);
qint64 pendingFor(const PendingBytes &pending, const QString &shareId, const QString &deviceKey);
// The allowance with the pending bytes taken off; an unknown one unchanged.
Allowance quotaLeft(const PendingBytes &pending, const QString &shareId, const QString &deviceKey,
                    Allowance allowance);
// Writes a finished transfer together with the guest's pending bytes, or keeps them all pending.
bool noteFetch(PendingBytes &pending, QSqlDatabase &db, const QString &shareId,
               const QString &deviceKey, const QString &node, qint64 bytes, qint64 now);

// --- The node tree of a folder share ---------------------------------------------------------

struct NodeTreeSummary
{
    qint64 files = 0;
    qint64 bytes = 0;
    qint64 dirs = 0;     // the shared folders' own nodes included
    QStringList largest; // at most ten lines, largest file first
    bool ok = false;
    QString error;
};

struct WalkCounters
{
    qint64 files = 0;
    qint64 bytes = 0;
    qint64 dirs = 0;
};

using WalkProgress = std::function<void(qint64 files, qint64 bytes)>;

// Whether a guest may see the file: music and pictures only, never a document, key or anything
// else that lies beside them.
bool isLendableFile(const QString &fileName);

// Replaces the share's tree with one walked afresh from its folders, in one transaction. A set
// *cancel (any thread) leaves the previous tree in place. Progress is called every 400 files.
NodeTreeSummary rebuildNodes(QSqlDatabase &db, const QString &shareId,
                             const std::atomic_bool *cancel = nullptr, const WalkProgress &progress = {});
// Inserts the nodes below one folder (canonical) that stay within root; false when cancelled.
bool walkNodes(QSqlQuery &insert, const QString &shareId, const QString &parentId,
               const QString &folder, const QString &root, WalkCounters &counters,
               const std::atomic_bool *cancel, const WalkProgress &progress);
NodeTreeSummary nodeSummary(QSqlDatabase &db, const QString &shareId);
// One "size  name" line of the largest files.
QString largestLine(const QString &name, qint64 size);

// The stored path of a file node of a live share, or an empty text.
QString nodePath(QSqlDatabase &db, const QString &shareId, const QString &nodeId);
// Whether path is one of the share's folders (as they resolve now, refused ones left out) or lies
// under one. The path is compared as passed: callers hand in the real path they are about to open.
bool pathInShare(QSqlDatabase &db, const QString &shareId, const QString &path);

} // namespace velmora::sharestore
