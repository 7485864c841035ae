/*
 * Deletes what the program has stored or, in a dry run, walks the same folders and only adds up
 * sizes. removeData tests the settings folder first, then takes the whole folders, the data folder
 * and the cover stores in turn, with one RemovalWalk carrying the mode, the kept paths, the report
 * and the stop test through them. Whole folders are emptied by walkTree; cover stores go through
 * ownFilesIn, which picks files by name. Both walkers work relative to open folder descriptors and
 * do not descend through links.
 */
#include "dataremoval.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QStorageInfo>

#include <cerrno>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#ifndef STATX_ATTR_MOUNT_ROOT
// Lets the code build with system headers that lack the constant; whether the running kernel knows
// the bit is asked separately in identityOf.
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif

namespace velmora {

namespace {

const QString noteFileFailed = QStringLiteral(": in use, or no permission");
const QString noteLinkFailed = QStringLiteral(": the link could not be removed");
const QString noteFolderFailed = QStringLiteral(": the folder could not be removed");

// An open folder descriptor, closed when it goes.
class WalkFolder
{
public:
    WalkFolder() = default;
    explicit WalkFolder(int fd)
        : m_fd(fd)
    {
    }
    // The source is left at -1, so its destructor closes nothing and the descriptor keeps a single
    // owner.
    WalkFolder(WalkFolder &&other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    WalkFolder &operator=(WalkFolder &&other) noexcept
    {
        if (this != &other) {
            close();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    WalkFolder(const WalkFolder &) = delete;
    WalkFolder &operator=(const WalkFolder &) = delete;
    ~WalkFolder() { close(); }

    int fd() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }

private:
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    int m_fd = -1;
};

// Never through a link: a folder swapped for one between a check and its opening fails to open.
WalkFolder openWalkFolder(const QString &path)
{
    return WalkFolder(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

WalkFolder openWalkFolderAt(int parent, const QByteArray &name)
{
    return WalkFolder(::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

struct WalkEntry
{
    QByteArray name;
    unsigned char type = DT_UNKNOWN;
};

// The folder's entries once, unsorted, hidden ones included; none when it cannot be read.
std::vector<WalkEntry> readWalkEntries(int fd)
{
    std::vector<WalkEntry> entries;
    // Reads through a duplicate because closedir closes the descriptor it was given, while the
    // caller still needs fd for its own calls. The duplicate shares fd's read position, so a
    // second reading of the same descriptor would begin at the end and find nothing.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return entries;
    DIR *dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return entries;
    }
    while (const dirent *e = ::readdir(dir)) {
        const char *n = e->d_name;
        // Drops just "." and ".."; names such as ".lock" or "..x" stay in the list.
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))
            continue;
        entries.push_back({QByteArray(n), e->d_type});
    }
    ::closedir(dir);
    return entries;
}

enum class EntryKind { Gone, Link, Folder, File };

EntryKind entryKind(int fd, const WalkEntry &entry)
{
    switch (entry.type) {
    case DT_LNK:
        return EntryKind::Link;
    case DT_DIR:
        return EntryKind::Folder;
    case DT_UNKNOWN:
        break;
    // Sockets, pipes and devices are handled like files: unlinked by name, never opened.
    default:
        return EntryKind::File;
    }
    // Reached only when the file system gives no type in its listing. An entry that cannot be
    // looked up counts as Gone, and the walkers pass over it.
    struct stat st;
    if (::fstatat(fd, entry.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return EntryKind::Gone;
    if (S_ISLNK(st.st_mode))
        return EntryKind::Link;
    return S_ISDIR(st.st_mode) ? EntryKind::Folder : EntryKind::File;
}

QString entryPath(const QString &folder, const QByteArray &name)
{
    const QString decoded = QFile::decodeName(name);
    // The top folder already ends in a slash; without this case its entries would read "//name"
    // and match no kept path.
    return folder == QLatin1String("/") ? QLatin1Char('/') + decoded : folder + QLatin1Char('/') + decoded;
}

// The absolute path a link points to, in native separators; the text itself when unreadable.
QString linkTargetOf(int fd, const QByteArray &name, const QString &folder)
{
    QByteArray buffer(256, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::readlinkat(fd, name.constData(), buffer.data(), size_t(buffer.size()));
        if (n < 0)
            return {};
        // readlinkat cuts a long target without saying so, so a completely filled buffer may lack
        // the end. It is doubled from 256 bytes up to 65536, and a buffer still full at that size
        // gives up.
        if (n < buffer.size()) {
            buffer.truncate(n);
            break;
        }
        if (buffer.size() >= (1 << 16))
            return {};
        buffer.resize(buffer.size() * 2);
    }
    QString target = QFile::decodeName(buffer);
    // A relative target counts from the folder that holds the link: "../x" in "/a/b" becomes
    // "/a/x".
    if (!QDir::isAbsolutePath(target))
        target = folder + QLatin1Char('/') + target;
    return QDir::toNativeSeparators(QDir::cleanPath(target));
}

// The device of an open folder and whether the kernel says a mount's root is there (-1: it does
// not say).
struct FolderIdentity
{
    dev_t dev = 0;
    int mountRoot = -1;
};

FolderIdentity identityOf(int fd)
{
    FolderIdentity id;
    struct statx sx = {};
    // The empty name with AT_EMPTY_PATH asks about fd itself. The mask says whether the mount-root
    // bit is reported at all, which keeps "no" (0) apart from "not said" (-1). When statx fails,
    // fstat still supplies the device and mountRoot stays -1.
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_TYPE, &sx) == 0) {
        id.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
        if (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
            id.mountRoot = (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) ? 1 : 0;
        return id;
    }
    struct stat st;
    if (::fstat(fd, &st) == 0)
        id.dev = st.st_dev;
    return id;
}

// Another file system, or a bind mount of the same one, is mounted at this folder.
bool anotherDiskAt(const FolderIdentity &folder, dev_t parentDev, const QString &path)
{
    // A different device settles it at once. A bind mount of the same file system has the same
    // device and shows only in the mount-root bit; where that is not reported, the path is
    // compared with the root of the volume that Qt finds for it.
    if (folder.dev != parentDev)
        return true;
    if (folder.mountRoot >= 0)
        return folder.mountRoot == 1;
    const QStorageInfo volume(path);
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return volume.isValid() && !canonical.isEmpty()
           && QDir::cleanPath(canonical) == QDir::cleanPath(volume.rootPath());
}

// Delete; else add the owner's write bit and delete again; a second failure puts the bits back.
// Links are never changed: the permission call does not follow them.
bool deleteByFileRule(int fd, const QByteArray &name)
{
    if (::unlinkat(fd, name.constData(), 0) == 0 || errno == ENOENT)
        return true;
    struct stat st;
    if (::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode))
        return false;
    // The mask covers the set-id and sticky bits besides the permissions, so the old mode can be
    // put back whole: 0444 becomes 0644 for the second try and 0444 again if that fails.
    const mode_t before = st.st_mode & 07777;
    if (::fchmodat(fd, name.constData(), before | S_IWUSR, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (::unlinkat(fd, name.constData(), 0) == 0)
        return true;
    ::fchmodat(fd, name.constData(), before, AT_SYMLINK_NOFOLLOW);
    return false;
}

bool removeEmptyFolderAt(int parent, const QByteArray &name)
{
    return ::unlinkat(parent, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

bool removeEmptyFolder(const QString &path)
{
    return ::rmdir(QFile::encodeName(path).constData()) == 0 || errno == ENOENT;
}

// A file met by a walker: its size counts when it is deleted, or always in a dry run.
bool removeOrCountFile(int fd, const QByteArray &name, const QString &path, RemovalWalk &walk)
{
    // The size has to be read before the file is deleted. A file already gone is a success that
    // adds nothing; after any other failure the size stays 0 and deletion is still tried.
    struct stat st;
    qint64 size = 0;
    if (::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        size = qint64(st.st_size);
    else if (errno == ENOENT)
        return true;
    if (!walk.remove) {
        walk.report.totalBytes += size;
        return true;
    }
    if (deleteByFileRule(fd, name)) {
        walk.report.totalBytes += size;
        return true;
    }
    walk.report.failed.append(path + noteFileFailed);
    return false;
}

void noteAnotherDisk(const QString &path, RemovalWalk &walk)
{
    walk.report.left.append(path + QStringLiteral(": another disk is mounted here, so it was left"));
}

// One level of walkTree: the open folder, its entries as read on arrival, and the index of the
// next one to handle. dev is what its subfolders are compared with to find mounts. result turns
// false once something in the folder stays, and the folder itself must then stay too.
struct TreeFrame
{
    WalkFolder folder;
    QString path;
    dev_t dev = 0;
    std::vector<WalkEntry> entries;
    size_t next = 0;
    bool result = true;
};

TreeFrame treeFrame(WalkFolder folder, const QString &path, dev_t dev)
{
    TreeFrame frame;
    // Must come before the move below, after which folder no longer holds the descriptor.
    frame.entries = readWalkEntries(folder.fd());
    frame.folder = std::move(folder);
    frame.path = path;
    frame.dev = dev;
    return frame;
}

// A subfolder's walk has ended: it goes when it is empty now.
void subfolderDone(TreeFrame &parent, const QByteArray &name, bool emptied, RemovalWalk &walk)
{
    // Whatever stays keeps the folders above it as well: a kept "a/b/c.json" leaves both "b" and
    // "a". No failure is noted here, since the cause was handled where it was met.
    if (!emptied) {
        parent.result = false;
        return;
    }
    if (walk.remove && !removeEmptyFolderAt(parent.folder.fd(), name)) {
        walk.report.failed.append(entryPath(parent.path, name) + noteFolderFailed);
        parent.result = false;
    }
}

// The walk keeps one open descriptor a level in a list of its own, not on the call stack, so a
// tree thousands of levels deep neither overflows the stack nor needs paths the kernel would
// refuse as too long.
bool walkTree(WalkFolder top, const QString &topPath, RemovalWalk &walk)
{
    if (!top.isOpen())
        return true; // a folder that cannot be read yields no entries
    const dev_t topDev = identityOf(top.fd()).dev;
    std::vector<TreeFrame> stack;
    stack.push_back(treeFrame(std::move(top), topPath, topDev));
    for (;;) {
        TreeFrame &frame = stack.back();
        if (frame.next >= frame.entries.size()) {
            // Copied out because pop_back destroys the frame.
            const bool emptied = frame.result;
            stack.pop_back();
            if (stack.empty())
                return emptied;
            TreeFrame &parent = stack.back();
            // next was moved on before the subfolder was entered, so next - 1 is the entry whose
            // walk has just ended.
            subfolderDone(parent, parent.entries[parent.next - 1].name, emptied, walk);
            continue;
        }
        // Marks this level as finished but not emptied. The loop then closes it and its parents
        // one by one, and the false result passed upward keeps those folders from being removed.
        if (walk.stop && walk.stop()) {
            frame.result = false;
            frame.next = frame.entries.size();
            continue;
        }
        const WalkEntry &entry = frame.entries[frame.next++];
        const QString path = entryPath(frame.path, entry.name);
        // The match is by text: removeData makes the kept paths absolute and clean, and the walk's
        // top path is built the same way. It comes before the kind test, so a kept folder is not
        // entered either.
        if (walk.keep.contains(path)) {
            frame.result = false;
            continue;
        }
        const int fd = frame.folder.fd();
        switch (entryKind(fd, entry)) {
        case EntryKind::Gone:
            break;
        case EntryKind::Link:
            walk.report.links.append(path + QStringLiteral(": it is a link to ") + linkTargetOf(fd, entry.name, frame.path)
                                     + QStringLiteral(", so only the link goes and what it points to stays"));
            if (walk.remove && ::unlinkat(fd, entry.name.constData(), 0) != 0 && errno != ENOENT) {
                walk.report.failed.append(path + noteLinkFailed);
                frame.result = false;
            }
            break;
        case EntryKind::Folder: {
            WalkFolder child = openWalkFolderAt(fd, entry.name);
            if (!child.isOpen()) {
                // An unreadable folder may still be empty, so its removal is tried without a walk.
                // If it holds anything, the attempt fails, is noted, and the parent stays.
                subfolderDone(frame, entry.name, true, walk);
                break;
            }
            // Asked of the opened child rather than of its name, so the answer is about the very
            // folder that would be walked.
            const FolderIdentity id = identityOf(child.fd());
            if (anotherDiskAt(id, frame.dev, path)) {
                noteAnotherDisk(path, walk);
                frame.result = false;
                break;
            }
            // Built before the push, which may move the stack's storage and leave frame and entry
            // dangling.
            TreeFrame next = treeFrame(std::move(child), path, id.dev);
            stack.push_back(std::move(next)); // frame is not used after this
            break;
        }
        case EntryKind::File:
            if (!removeOrCountFile(fd, entry.name, path, walk))
                frame.result = false;
            break;
        }
    }
}

const QString writeTestName = QStringLiteral(".velmora-write-test");

bool isShardFolderName(const QString &name)
{
    // Two lowercase hex digits exactly: "3f" matches, "3F" and "3f0" do not.
    static const QRegularExpression shard(QStringLiteral("^[0-9a-f]{2}$"));
    return shard.match(name).hasMatch();
}

// Decides by name alone whether a file in a store of this kind may be deleted. In kind 1,
// "resolved.json" and the write-test file count only when photosHere is true, so a folder without
// a photo file of its own keeps them. Kind 3 is also what ownFilesIn passes for the shard folders
// of a kind 0 store.
bool isOwnFileName(qint32 kind, const QString &name, bool photosHere)
{
    static const QRegularExpression lookups(
        QStringLiteral("^mb-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\.(?:expect|extras)$"));
    switch (kind) {
    case 0:
        return name == QLatin1String(".sharded") || name == writeTestName || isCacheFileName(0, name);
    case 1:
        return isCacheFileName(1, name)
               || (photosHere && (name == QLatin1String("resolved.json") || name == writeTestName));
    case 3:
        return lookups.match(name).hasMatch() || name == writeTestName || isCacheFileName(3, name);
    default:
        return name == writeTestName || isCacheFileName(kind, name);
    }
}

// Whether an artist-photo folder holds a photograph of its own: a regular file, no link.
bool holdsOwnPhoto(int fd, const std::vector<WalkEntry> &entries)
{
    for (const WalkEntry &entry : entries) {
        if (!isCacheFileName(1, QFile::decodeName(entry.name)))
            continue;
        if (entry.type == DT_REG)
            return true;
        // Looked up only when the listing gave no type. A link named like a photo does not count.
        struct stat st;
        if (entry.type == DT_UNKNOWN && ::fstatat(fd, entry.name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(st.st_mode))
            return true;
    }
    return false;
}

// Returns how many of the program's files were found, not how many were deleted. Callers read a
// count above 0 as leave to try removing the folder; that attempt fails harmlessly while anything
// else is inside. A folder with only foreign files gives 0 and is not touched.
int ownFilesIn(const WalkFolder &folder, const QString &path, qint32 kind, RemovalWalk &walk)
{
    if (!folder.isOpen())
        return 0;
    const int fd = folder.fd();
    const std::vector<WalkEntry> entries = readWalkEntries(fd);
    if (entries.empty())
        return 0;
    const bool photosHere = kind == 1 && holdsOwnPhoto(fd, entries);
    // Needed only for kind 0, the one kind whose subfolders are entered.
    const dev_t dev = kind == 0 ? identityOf(fd).dev : 0;
    int count = 0;
    for (const WalkEntry &entry : entries) {
        if (walk.stop && walk.stop())
            return count;
        const QString name = QFile::decodeName(entry.name);
        switch (entryKind(fd, entry)) {
        case EntryKind::Gone:
        case EntryKind::Link:
            break;
        case EntryKind::Folder: {
            if (kind != 0 || !isShardFolderName(name))
                break;
            const QString shardPath = entryPath(path, entry.name);
            WalkFolder shard = openWalkFolderAt(fd, entry.name);
            if (!shard.isOpen())
                break;
            if (anotherDiskAt(identityOf(shard.fd()), dev, shardPath)) {
                noteAnotherDisk(shardPath, walk);
                break;
            }
            // Kind 3 enters no subfolders, so the recursion ends one level down.
            const int found = ownFilesIn(shard, shardPath, 3, walk);
            count += found;
            // The result is ignored: a shard that still holds foreign files stays, without a note.
            if (found > 0 && walk.remove)
                removeEmptyFolderAt(fd, entry.name);
            break;
        }
        case EntryKind::File: {
            if (!isOwnFileName(kind, name, photosHere))
                break;
            const QString filePath = entryPath(path, entry.name);
            if (walk.keep.contains(filePath))
                break;
            // Counted before the attempt, so a file that cannot be deleted still counts as found.
            ++count;
            removeOrCountFile(fd, entry.name, filePath, walk);
            break;
        }
        }
    }
    return count;
}

// A folder and the device and inode it resolves to, for finding another path inside it however
// that path is spelled: through links, a bind mount, or letter case on a disk that ignores it.
class ResolvedFolder
{
public:
    // stat follows links, so the device and inode are those of the folder really reached. When
    // there is none, holds answers false to everything.
    explicit ResolvedFolder(const QString &path)
    {
        struct stat st;
        m_exists = ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
        if (!m_exists)
            return;
        m_dev = st.st_dev;
        m_ino = st.st_ino;
        m_canonical = QFileInfo(path).canonicalFilePath();
    }

    // Compares text first, on the resolved forms, then the device and inode of each folder above
    // the path, both as written and as resolved. On a disk that ignores case, "/d/velmora/music"
    // does not match "/d/Velmora" as text, but the folder above it has the same inode, so it is
    // found.
    bool holds(const QString &path) const
    {
        if (!m_exists || path.isEmpty())
            return false;
        const QString resolved = resolvedForm(path);
        if (!m_canonical.isEmpty() && isSameOrInside(resolved, m_canonical))
            return true;
        return anyFolderAboveIsThis(path) || anyFolderAboveIsThis(resolved);
    }

private:
    // Links resolved as far as the path exists; the missing rest appended as written.
    static QString resolvedForm(const QString &path)
    {
        // Cuts parts off the end until what remains exists. With "/a/link" pointing to "/b" and no
        // "x" there, "/a/link/x/y" moves "/y" and then "/x" into rest, resolves "/a/link" to "/b"
        // and gives "/b/x/y".
        QString at = path;
        QString rest;
        for (;;) {
            const QString canonical = QFileInfo(at).canonicalFilePath();
            if (!canonical.isEmpty())
                return QDir::cleanPath(canonical + rest);
            if (at == QLatin1String("/") || at.isEmpty())
                return path;
            const qsizetype slash = at.lastIndexOf(QLatin1Char('/'));
            rest = at.mid(slash) + rest;
            at = slash > 0 ? at.left(slash) : QStringLiteral("/");
        }
    }

    bool anyFolderAboveIsThis(const QString &path) const
    {
        // Starts at the path itself, so the folder counts as holding itself. Parts that do not
        // exist fail stat and the search goes on upward; "/" is still tested before it ends.
        QString at = path;
        for (;;) {
            struct stat st;
            if (::stat(QFile::encodeName(at).constData(), &st) == 0 && st.st_dev == m_dev && st.st_ino == m_ino)
                return true;
            if (at == QLatin1String("/") || at.isEmpty())
                return false;
            const qsizetype slash = at.lastIndexOf(QLatin1Char('/'));
            at = slash > 0 ? at.left(slash) : QStringLiteral("/");
        }
    }

    bool m_exists = false;
    dev_t m_dev = 0;
    ino_t m_ino = 0;
    QString m_canonical;
};

} // namespace

QString cleanAbsolute(const QString &path)
{
    if (path.isEmpty())
        return {};
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path);
}

bool isSameOrInside(const QString &path, const QString &folder)
{
    // The slash keeps "/a/bc" from counting as inside "/a/b". With "/" as folder only "/" itself
    // matches, since the prefix is then "//".
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// An empty answer means the folder may go; otherwise it is the reason, worded to follow the path
// and a colon in the report.
QString checkRemovable(const QString &folder, const QStringList &musicFolders)
{
    const QString p = cleanAbsolute(folder);
    if (p.isEmpty())
        return QStringLiteral("no folder given");
    // Looks at the last part of the path only. A link higher up is followed, and ResolvedFolder
    // sees through it in the home and music tests below.
    if (QFileInfo(p).isSymLink())
        return QStringLiteral("it is a link, so what it points to was left");
    if (p == QLatin1String("/"))
        return QStringLiteral("it is the top of a drive");
    if (p.section(QLatin1Char('/'), -1).compare(QLatin1String("velmora"), Qt::CaseInsensitive) != 0)
        return QStringLiteral("its name is not Velmora");
    const ResolvedFolder resolved(p);
    const QString home = cleanAbsolute(QDir::homePath());
    if (isSameOrInside(home, p) || resolved.holds(home))
        return QStringLiteral("it holds the home folder");
    for (const QString &music : musicFolders) {
        const QString m = cleanAbsolute(music);
        if (m.isEmpty())
            continue;
        if (isSameOrInside(m, p) || resolved.holds(m))
            return QStringLiteral("the music folder ") + m + QStringLiteral(" is inside it");
    }
    return {};
}

// Empties the folder but leaves the folder itself to the caller. False means something in it
// stays: a kept file, a failure, another disk or a stopped walk.
bool removeFolderTree(const QString &folder, RemovalWalk &walk)
{
    const QString path = cleanAbsolute(folder);
    return walkTree(openWalkFolder(path), path, walk);
}

int removeOwnFiles(const QString &folder, qint32 kind, RemovalWalk &walk)
{
    const QString path = cleanAbsolute(folder);
    return ownFilesIn(openWalkFolder(path), path, kind, walk);
}

RemovalReport removeData(const DataLocations &locations, bool remove, const RemovalStop &stop)
{
    RemovalReport report;
    RemovalWalk walk{remove, {}, report, stop};
    for (const QString &file : locations.keepFiles) {
        const QString clean = cleanAbsolute(file);
        if (!clean.isEmpty())
            walk.keep.insert(clean);
    }

    // The gate: a settings folder that may not go stops the whole pass before anything is touched.
    if (!locations.folders.isEmpty()) {
        const QString first = cleanAbsolute(locations.folders.first());
        // exists() follows links, so a link to nowhere needs the second test to be caught. A
        // settings folder that is simply absent does not stop the pass.
        const QFileInfo info(first);
        if (!first.isEmpty() && (info.exists() || info.isSymLink())) {
            const QString reason = checkRemovable(first, locations.musicFolders);
            if (!reason.isEmpty()) {
                report.left.append(first + QStringLiteral(": ") + reason + QStringLiteral(" (so nothing is removed)"));
                return report;
            }
        }
    }

    // Folders already walked. Later paths inside one of them are passed over; otherwise a cover
    // store within the cache folder would have its bytes counted twice in a dry run.
    QStringList walked;
    const auto insideWalked = [&walked](const QString &path) {
        for (const QString &folder : walked) {
            if (isSameOrInside(path, folder))
                return true;
        }
        return false;
    };

    for (const QString &entry : locations.folders) {
        const QString p = cleanAbsolute(entry);
        if (p.isEmpty() || !QFileInfo::exists(p) || insideWalked(p))
            continue;
        const QString reason = checkRemovable(p, locations.musicFolders);
        if (!reason.isEmpty()) {
            // Unlike the refusal of the first folder above, this one skips just this folder and
            // the pass goes on.
            report.left.append(p + QStringLiteral(": ") + reason);
            continue;
        }
        walked.append(p);
        // The order matters: the folder itself is tried only after a walk that emptied it, and
        // never in a dry run. One that holds kept files stays without being noted as a failure.
        if (removeFolderTree(p, walk) && remove && !removeEmptyFolder(p))
            report.failed.append(p + noteFolderFailed);
    }

    const QString d = cleanAbsolute(locations.dataFolder);
    if (!d.isEmpty() && QFileInfo::exists(d) && !insideWalked(d)) {
        const QString reason = checkRemovable(d, locations.musicFolders);
        if (!reason.isEmpty()) {
            report.left.append(d + QStringLiteral(": ") + reason);
        } else {
            const WalkFolder data = openWalkFolder(d);
            for (const char *sub : {"records", "mb"}) {
                if (!data.isOpen())
                    break;
                const QByteArray name(sub);
                const QString s = d + QLatin1Char('/') + QLatin1String(sub);
                struct stat st;
                if (::fstatat(data.fd(), sub, &st, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                // Must be tested before the walk: a link does not open as a folder, walkTree
                // answers true for a folder that is not open, and the removal after it would then
                // be noted as a failure.
                if (S_ISLNK(st.st_mode)) {
                    report.left.append(s + QStringLiteral(": it is a link to ") + linkTargetOf(data.fd(), name, d)
                                       + QStringLiteral(", so only the link goes and what it points to stays"));
                    if (remove && ::unlinkat(data.fd(), sub, 0) != 0 && errno != ENOENT)
                        report.failed.append(s + noteLinkFailed);
                    continue;
                }
                if (walkTree(openWalkFolderAt(data.fd(), name), s, walk) && remove
                    && !removeEmptyFolderAt(data.fd(), name))
                    report.failed.append(s + noteFolderFailed);
            }
            // The result is ignored because the folder may hold other things; rmdir takes it only
            // when it is empty.
            if (remove)
                removeEmptyFolder(d);
        }
    }

    // Each path is handled once, so the first store naming it decides the kind.
    QStringList handled;
    for (const CoverStore &store : locations.coverStores) {
        const QString c = cleanAbsolute(store.path);
        if (c.isEmpty() || handled.contains(c) || !QFileInfo::exists(c))
            continue;
        handled.append(c);
        if (insideWalked(c))
            continue;
        if (QFileInfo(c).isSymLink()) {
            report.left.append(c + QStringLiteral(": it is a link, so it was left"));
            continue;
        }
        // A store folder goes only when files of the program were found in it on this pass and
        // nothing else is left. One that was already empty stays.
        if (removeOwnFiles(c, store.kind, walk) > 0 && remove)
            removeEmptyFolder(c);
    }
    return report;
}

RemovalReport removeDataDryRun(const DataLocations &locations, const RemovalStop &stop)
{
    // The same walk as a real removal, so left and links are filled alike. failed stays empty
    // because nothing is attempted, and the total includes files that a real pass might fail to
    // delete.
    return removeData(locations, false, stop);
}

RemovalReport removeDataNow(const DataLocations &locations)
{
    return removeData(locations, true);
}

} // namespace velmora
