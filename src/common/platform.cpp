#include "platform.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMutex>
#include <QtCore/QSet>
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
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace velmora::platform {
namespace {

struct Sources
{
    QString mountinfo = QStringLiteral("/proc/self/mountinfo");
    QString udevData = QStringLiteral("/run/udev/data");
    QString byUuid = QStringLiteral("/dev/disk/by-uuid");
};

QMutex sourcesMutex;
Sources &sources()
{
    static Sources s;
    return s;
}

// mountinfo writes blanks, tabs, newlines and backslashes as a backslash and three octal digits.
QString unescape(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int v = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(v));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QString::fromUtf8(out);
}

QString uuidOf(const QString &source, const Sources &src)
{
    if (!source.startsWith(QLatin1String("/dev/")))
        return {};
    struct stat st;
    const QByteArray local = QFile::encodeName(source);
    if (::stat(local.constData(), &st) != 0 || !S_ISBLK(st.st_mode))
        return {};
    QFile udev(QStringLiteral("%1/b%2:%3").arg(src.udevData).arg(major(st.st_rdev)).arg(minor(st.st_rdev)));
    if (udev.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = udev.readAll().split('\n');
        for (const QByteArray &line : lines) {
            if (line.startsWith("E:ID_FS_UUID="))
                return QString::fromUtf8(line.mid(13)).trimmed();
        }
    }
    const QString device = QFileInfo(source).canonicalFilePath();
    const QFileInfoList entries = QDir(src.byUuid).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &e : entries) {
        if (!device.isEmpty() && e.canonicalFilePath() == device)
            return e.fileName();
    }
    return {};
}

} // namespace

void setMountSources(const QString &mountinfoPath, const QString &udevDataDir, const QString &byUuidDir)
{
    QMutexLocker lock(&sourcesMutex);
    sources() = Sources{mountinfoPath, udevDataDir, byUuidDir};
}

QString mountTablePath()
{
    QMutexLocker lock(&sourcesMutex);
    return sources().mountinfo;
}

QList<Mount> mounts()
{
    Sources src;
    {
        QMutexLocker lock(&sourcesMutex);
        src = sources();
    }
    static const QSet<QByteArray> pseudo = {
        "proc", "sysfs", "cgroup", "cgroup2", "devpts", "mqueue", "debugfs", "tracefs", "securityfs",
        "pstore", "bpf", "configfs", "fusectl", "hugetlbfs", "autofs", "binfmt_misc", "efivarfs",
        "nsfs", "devtmpfs", "rpc_pipefs", "squashfs"};
    QList<Mount> out;
    QFile f(src.mountinfo);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray &line : lines) {
        // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
        const QList<QByteArray> fields = line.split(' ');
        const int dash = fields.indexOf("-");
        if (dash < 6 || dash + 2 >= fields.size())
            continue;
        if (pseudo.contains(fields[dash + 1]))
            continue;
        Mount m;
        m.mounted = unescape(fields[3]);
        m.mountPoint = unescape(fields[4]);
        if (m.mounted == QLatin1String("/"))
            m.mounted.clear();
        if (m.mountPoint == QLatin1String("/"))
            m.mountPoint.clear();
        m.uuid = uuidOf(unescape(fields[dash + 2]), src);
        out.append(m);
    }
    return out;
}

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
        return 0;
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

bool listFolder(const QString &folder, QList<FolderEntry> *entries, QStringList *undecodable)
{
    const QByteArray path = QFile::encodeName(folder);
    DIR *dir = opendir(path.constData());
    if (!dir)
        return false;
    while (const dirent *entry = readdir(dir)) {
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
            const QByteArray full = path + '/' + name;
            // A file system that gives no type: the entry itself says whether it is a link.
            if (!isLink && ::lstat(full.constData(), &st) == 0)
                isLink = S_ISLNK(st.st_mode);
            if (::stat(full.constData(), &st) == 0) {
                isDir = S_ISDIR(st.st_mode);
                keep = isDir || S_ISREG(st.st_mode);
            }
        }
        if (keep)
            entries->append({QString::fromUtf8(name), isDir, isLink});
    }
    closedir(dir);
    return true;
}

int openRegularFile(const QString &path, qint64 *size)
{
    if (path.isEmpty())
        return -1;
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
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
    struct stat st;
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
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

} // namespace velmora::platform

namespace velmora::platform {
namespace {

// The first line of a limit file as a positive byte count; 0 for "max", junk or no file.
qint64 limitIn(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    const qint64 value = f.readLine(64).trimmed().toLongLong(&ok);
    return ok && value > 0 ? value : 0;
}

} // namespace

qint64 memoryLimitFrom(const QString &procCgroupPath, const QString &cgroupRoot, qint64 physicalBytes)
{
    qint64 budget = physicalBytes > 0 ? physicalBytes : 0;
    const auto lower = [&budget](qint64 limit) {
        if (limit > 0 && (budget == 0 || limit < budget))
            budget = limit;
    };

    QFile self(procCgroupPath);
    if (self.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = self.readAll().split('\n');
        for (const QByteArray &line : lines) {
            // cgroup v2 has the single hierarchy "0::<path>".
            if (!line.startsWith("0::"))
                continue;
            QString path = QString::fromUtf8(line.mid(3)).trimmed();
            while (true) {
                lower(limitIn(QDir::cleanPath(cgroupRoot + QLatin1Char('/') + path) + QStringLiteral("/memory.max")));
                if (path.isEmpty() || path == QLatin1String("/"))
                    break;
                const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
                path = slash <= 0 ? QString() : path.left(slash);
            }
        }
    }
    lower(limitIn(cgroupRoot + QStringLiteral("/memory/memory.limit_in_bytes")));
    return budget > 0 ? budget : qint64(2147483648LL);
}

qint64 memoryLimit()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    const qint64 physical = pages > 0 && pageSize > 0 ? qint64(pages) * qint64(pageSize) : 0;
    return memoryLimitFrom(QStringLiteral("/proc/self/cgroup"), QStringLiteral("/sys/fs/cgroup"), physical);
}

} // namespace velmora::platform
