#pragma once
#include <QtCore/QList>
#include <QtCore/QString>

namespace velmora::platform {

// One mounted file system as /proc/self/mountinfo gives it.
struct Mount
{
    QString mountPoint; // empty for the file system mounted at "/"
    QString uuid;       // empty when no UUID was found for its device
    QString mounted;    // the folder of the file system mounted there; empty for its root
};

// The mounted file systems, in the order of /proc/self/mountinfo, read afresh on every call.
// Pseudo file systems are left out. Never fails: what cannot be read gives fewer entries.
QList<Mount> mounts();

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

// Processor time the whole process has used, in milliseconds.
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

// Lists a folder once: the folders and regular files in it (links followed; broken links and
// special files left out) into `entries`, and the names that are not valid UTF-8 (a legacy code
// page) into `undecodable`, with the bad bytes replaced, for telling the listener. Qt's listings
// silently leave such names out and cannot open them. False when the folder cannot be opened.
bool listFolder(const QString &folder, QList<FolderEntry> *entries, QStringList *undecodable);

// The process's memory budget in bytes: physical memory lowered to the smallest limit set by the
// cgroups the process lives in (v2 memory.max of its cgroup and every parent, or v1's
// limit_in_bytes); 2 GiB when nothing is known. Reads /proc/self/cgroup on every call.
qint64 memoryLimit();

// memoryLimit with its sources given: the process's cgroup file, the cgroup mount ("/sys/fs/cgroup")
// and the physical memory (0 when unknown). Tests point these at fixture trees.
qint64 memoryLimitFrom(const QString &procCgroupPath, const QString &cgroupRoot, qint64 physicalBytes);

} // namespace velmora::platform
