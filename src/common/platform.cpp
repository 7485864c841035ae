#include "platform.h"

#include "openfolder.h"

#include <QtCore/QFile>
#include <QtCore/QUtf8StringView>

#include <atomic>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace velmora::platform {
namespace {
// -1 until refuseBusAutolaunch or sessionBusGiven first looks; then 0 or 1.
std::atomic<int> busGiven{-1};

bool lookForSessionBus()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat st;
    return !runtime.isEmpty() && ::stat((runtime + "/bus").constData(), &st) == 0 && S_ISSOCK(st.st_mode);
}
} // namespace

void refuseBusAutolaunch()
{
    const bool given = lookForSessionBus();
    busGiven = given ? 1 : 0;
    if (!given)
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmora-no-session-bus");
}

bool sessionBusGiven()
{
    int given = busGiven.load();
    if (given < 0) {
        given = lookForSessionBus() ? 1 : 0;
        busGiven = given;
    }
    return given == 1;
}

qint64 processCpuMs()
{
    timespec t{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) != 0)
        return -1;
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void audioThreadSetup()
{
}

void lowerPriority(int kind)
{
    const pid_t thread = pid_t(syscall(SYS_gettid));
    if (kind != 2) {
        sched_param param{};
        param.sched_priority = 0;
        pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
    }
    setpriority(PRIO_PROCESS, thread, 10);
    if (kind == 1) {
        // ioprio_set has no glibc wrapper: who 1 is one thread, class 3 (idle) sits above 13 bits of level.
        constexpr int ioprioWhoProcess = 1;
        constexpr int ioprioIdle = 3 << 13;
        syscall(SYS_ioprio_set, ioprioWhoProcess, thread, ioprioIdle);
    }
}

namespace {
FolderStamp stampOf(const struct stat &st)
{
    FolderStamp stamp;
    stamp.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.changedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    // The clock the file system stamps with, read after the stamp.
    struct timespec now;
    if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0)
        stamp.takenNs = qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    return stamp;
}
} // namespace

bool folderStamp(const QString &folder, FolderStamp *stamp)
{
    struct stat st;
    if (folder.isEmpty() || ::stat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    *stamp = stampOf(st);
    return true;
}

bool listFolder(const QString &folder, QList<FolderEntry> *entries, QStringList *undecodable, FolderStamp *stamp)
{
    const QByteArray path = QFile::encodeName(folder);
    // The entries are read straight into a buffer on the stack: opendir's own buffer is a heap
    // block of 32 KiB a folder, which on the look's reader threads costs fresh pages for every
    // folder listed.
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    if (stamp) {
        // Before the entries: a change while they are read moves the stamp past this one.
        struct stat st;
        *stamp = ::fstat(fd, &st) == 0 ? stampOf(st) : FolderStamp();
    }
    alignas(dirent64) char buffer[8192];
    for (;;) {
        const ssize_t got = ::getdents64(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        for (ssize_t at = 0; at < got;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(buffer + at);
            at += entry->d_reclen;
            if (entry->d_ino == 0) // a deleted entry, as readdir skips it
                continue;
            const char *name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            if (!QUtf8StringView(name).isValidUtf8()) {
                undecodable->append(QString::fromUtf8(name));
                continue;
            }
            bool isDir = entry->d_type == DT_DIR;
            bool keep = isDir || entry->d_type == DT_REG;
            bool isLink = entry->d_type == DT_LNK;
            if (isLink || entry->d_type == DT_UNKNOWN) {
                struct stat st;
                // A file system that gives no type: the entry itself says whether it is a link.
                if (!isLink && ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                    isLink = S_ISLNK(st.st_mode);
                if (::fstatat(fd, name, &st, 0) == 0) {
                    isDir = S_ISDIR(st.st_mode);
                    keep = isDir || S_ISREG(st.st_mode);
                }
            }
            if (keep)
                entries->append({QString::fromUtf8(name), isDir, isLink});
        }
    }
    ::close(fd);
    return true;
}

int openRegularFile(const QString &path, qint64 *size)
{
    if (path.isEmpty())
        return -1;
    QByteArray name;
    const int dir = OpenFolder::holding(path, &name);
    if (dir < 0)
        name = QFile::encodeName(path);
    const int at = dir < 0 ? AT_FDCWD : dir;
    struct stat st;
    if (::fstatat(at, name.constData(), &st, 0) != 0 || !S_ISREG(st.st_mode))
        return -1;
    const int fd = ::openat(at, name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0)
        *size = qint64(st.st_size);
    return fd;
}

qint64 readAt(int fd, char *data, qint64 length, qint64 offset)
{
    qint64 got = 0;
    while (got < length) {
        const ssize_t done = ::pread(fd, data + got, std::size_t(length - got), off_t(offset + got));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            break;
        got += done;
    }
    return got;
}

bool isRegularFile(const QString &path)
{
    if (path.isEmpty())
        return false;
    QByteArray name;
    const int dir = OpenFolder::holding(path, &name);
    struct stat st;
    if (dir >= 0)
        return ::fstatat(dir, name.constData(), &st, 0) == 0 && S_ISREG(st.st_mode);
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool folderUnreadable(const QString &folder)
{
    DIR *dir = opendir(QFile::encodeName(folder).constData());
    if (dir) {
        closedir(dir);
        return false;
    }
    return errno != ENOENT && errno != ENOTDIR;
}

bool openFdTargets(const QString &path, OpenedFile &file)
{
    const QByteArray name = path.toLocal8Bit();
    // Without blocking: opening a FIFO under a served name would otherwise wait for a writer.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // The kernel's name for the open file: every link on the way resolved, so the caller checks
    // where the file really is rather than what the request called it.
    char target[4096];
    const QByteArray link = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(fd);
    const ssize_t length = ::readlink(link.constData(), target, sizeof target - 1);
    file.fd = fd;
    file.path = length > 0 ? QString::fromLocal8Bit(target, qsizetype(length)) : QString();
    file.device = quint64(st.st_dev);
    file.inode = quint64(st.st_ino);
    file.size = qint64(st.st_size);
    file.mtimeSec = qint64(st.st_mtim.tv_sec);
    file.mtimeNsec = qint64(st.st_mtim.tv_nsec);
    return true;
}

int closeFd(int fd)
{
    return ::close(fd);
}

qint64 allocatedBytes(const QString &path)
{
    struct stat st;
    if (::stat(path.toLocal8Bit().constData(), &st) != 0)
        return -1;
    return qint64(st.st_blocks) * 512;
}

} // namespace velmora::platform
