#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace velmora::platform {

// One mounted file system as /proc/self/mountinfo gives it. A folder whose path inside the file
// system is I (beginning with root) is found at mountPoint + I with root taken off its front.
struct Mount
{
    QString mountPoint; // empty for the file system mounted at "/"
    QString uuid;       // empty when no UUID was found for its device
    QString root;       // the folder of the file system mounted there; empty for its top "/"
};

// The mounted file systems, in the order of /proc/self/mountinfo, read afresh on every call.
// Pseudo file systems are left out. Never fails: what cannot be read gives fewer entries.
QList<Mount> mounts();

// One kept line of a mount table, before its device's UUID is looked up.
struct MountTableLine
{
    Mount mount;    // uuid still empty
    QString source; // the mount source, decoded (a device node, "server:/export", "tmpfs", ...)
};

// The lines of a mount table's text (mountinfo format) that mounts() keeps, in order: malformed
// lines and the pseudo file systems are left out.
QList<MountTableLine> parseMountTable(const QByteArray &mountinfo);

// One mount-table field with the kernel's octal escapes (\040 for a blank) decoded, as UTF-8.
QString unescapeMountField(const QByteArray &field);

// The file system UUID a udev device record (/run/udev/data/bMAJOR:MINOR) names; empty without one.
QString udevFsUuid(const QByteArray &udevData);

// Where mounts() reads from; tests point these at fixture trees.
void setMountSources(const QString &mountinfoPath, const QString &udevDataDir, const QString &byUuidDir);

// The mount table mounts() reads (/proc/self/mountinfo unless a test set another).
QString mountTablePath();

// Without a session bus address libdbus starts a bus of its own on the X display the first time
// anything asks for the session bus (Qt's accessibility bridge does at start), and that bus stays
// after the program ends. Called before the application object: when no address is given and no
// per-user bus socket ($XDG_RUNTIME_DIR/bus) exists, the address is set to one that refuses at
// once, so every use of the session bus finds none.
void refuseBusAutolaunch();

// Whether the process was given a session bus: an address, or the per-user bus socket.
bool sessionBusGiven();

// Processor time the whole process has used, in milliseconds; -1 when the clock cannot be read.
qint64 processCpuMs();

// The platform's own set-up of the engine thread, called at its start; Linux needs none.
void audioThreadSetup();

// For the calling thread: kind 0 (and any unknown kind) batch scheduling at nice 10, kind 1 also the
// idle I/O class, kind 2 nice 10 alone. Failures are ignored.
void lowerPriority(int kind);

// True when the folder exists but cannot be opened (no permission, an input/output error and the
// like); false when it opens, does not exist or is no folder. Changes nothing.
bool folderUnreadable(const QString &folder);

// Whether path is a regular file, links followed. Only such files are opened for reading: a
// device or a FIFO under a music file's name would block the reader or never end.
bool isRegularFile(const QString &path);

// Opens path read-only when it is a regular file (links followed), looked at before it is
// opened, since opening a device may do something of its own; opened without blocking, so a name
// that turns into something else in between still cannot hang a reader that stops at *size.
// The descriptor, or -1; the caller closes it.
int openRegularFile(const QString &path, qint64 *size);

// Reads up to length bytes at offset of an open file into data, going on after a short read or
// an interruption; fewer at the file's end or on an error. The count read.
qint64 readAt(int fd, char *data, qint64 length, qint64 offset);

// One entry of a folder listing: its name and whether it is a folder (links followed).
struct FolderEntry
{
    QString name;
    bool isDir = false;
    bool isLink = false; // the name is a symbolic link (to a folder or file, as isDir says)
};

// When a folder's entries last changed, as the file system keeps it: a listing kept for later
// stands while the folder's stamp is still the one taken before it was read, and the stamp was
// settled then. File systems stamp with a coarse clock, some in whole or even seconds, so a
// change in the same tick as the one before leaves the stamp as it was; a stamp older than the
// coarsest of those ticks when it was asked is moved by any change after it.
struct FolderStamp
{
    static constexpr qint64 coarsestTickNs = 2000000000;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    qint64 takenNs = 0; // the coarse clock when the stamp was asked
    bool settled() const
    {
        return takenNs > 0 && modifiedNs + coarsestTickNs < takenNs && changedNs + coarsestTickNs < takenNs;
    }
    bool operator==(const FolderStamp &other) const
    {
        return modifiedNs == other.modifiedNs && changedNs == other.changedNs;
    }
    bool operator!=(const FolderStamp &other) const { return !(*this == other); }
};

// Lists a folder once: the folders and regular files in it (links followed; broken links and
// special files left out) into `entries`, and the names that are not valid UTF-8 (a legacy code
// page) into `undecodable`, with the bad bytes replaced, for telling the listener. Qt's listings
// silently leave such names out and cannot open them. False when the folder cannot be opened.
// With stamp, the folder's stamp too, taken before its entries are read.
bool listFolder(const QString &folder, QList<FolderEntry> *entries, QStringList *undecodable,
                FolderStamp *stamp = nullptr);
// The folder's stamp now; false when it cannot be asked (gone, or not a folder).
bool folderStamp(const QString &folder, FolderStamp *stamp);

// The process's memory budget in bytes: physical memory lowered to the smallest limit set by the
// cgroups the process lives in (v2 memory.max of its cgroup and every enclosing one below the top,
// or v1's limit_in_bytes); 2 GiB when nothing is known. Reads /proc/self/cgroup on every call.
qint64 memoryLimit();

// memoryLimit with its sources given: the process's cgroup file, the cgroup mount ("/sys/fs/cgroup")
// and the physical memory (0 when unknown). Tests point these at fixture trees.
qint64 memoryLimitFrom(const QString &procCgroupPath, const QString &cgroupRoot, qint64 physicalBytes);

// The limit files memoryLimit reads for a /proc/self/cgroup text, as paths below the cgroup mount:
// each v2 group's memory.max from the process's own outward, then v1's memory.limit_in_bytes.
QStringList memoryLimitFiles(const QByteArray &procSelfCgroup);

// A limit file's text as a byte count that counts (1 to 2^62 - 1, blanks trimmed); 0 for "max",
// junk, a value too large to mean a limit, or nothing.
qint64 memoryLimitValue(const QByteArray &text);

// The budget from the physical memory (0 when unknown), the /proc/self/cgroup text and the texts
// of the files below the cgroup mount that could be read, keyed as memoryLimitFiles names them; a
// missing key is a file that could not. Files memoryLimitFiles does not name are passed over.
qint64 memoryLimitOf(qint64 physicalBytes, const QByteArray &procSelfCgroup,
                     const QHash<QString, QByteArray> &files);

// The single-instance lock on the library: one flock on a file in the settings folder, so two
// copies of the program never work on the same library at once. Opens (creating, 0644,
// close-on-exec) and flocks the file without waiting. 0: held by this process until
// releaseLibraryLock or the end of the process; 1: another process holds it (nothing kept);
// 2: the file cannot be opened. Start-up's main thread alone takes and releases it.
int takeLibraryLock(const QString &path);

// Closes the kept lock descriptor, if any; the file stays on disk.
void releaseLibraryLock();

// A file opened for serving, with what the kernel says of the open descriptor.
struct OpenedFile
{
    int fd = -1;         // the open descriptor, the caller's to close with closeFd
    QString path;        // the real path of the open file; empty when the kernel would not say
    quint64 device = 0;  // the device of the file system holding it
    quint64 inode = 0;
    qint64 size = 0;
    qint64 mtimeSec = 0; // last modification, whole seconds since the epoch
    qint64 mtimeNsec = 0;
};

// Opens a regular file read-only for serving, refusing a symbolic link as its last component
// (earlier ones are followed), and fills file with its real path and its identity. False, with
// file untouched and no descriptor left open, when it cannot be opened or is no regular file.
bool openFdTargets(const QString &path, OpenedFile &file);

// Closes a descriptor; what close answered (0, or -1).
int closeFd(int fd);

// Bytes the file takes on disk (links followed): for a sparse file, or one a downloader has
// reserved but not yet written, fewer than its size. -1 when it cannot be told.
qint64 allocatedBytes(const QString &path);

// The gateways of the default routes (/proc/net/route) as dotted IPv4 addresses, in the table's
// order, duplicates kept; empty without a default route or the table.
QStringList defaultGateway();
// defaultGateway over another route table's file (tests); empty when it cannot be read.
QStringList defaultGatewayFrom(const QString &routeTablePath);

// defaultGateway over a route table's text.
QStringList defaultGatewaysIn(const QByteArray &routeTable);

} // namespace velmora::platform
