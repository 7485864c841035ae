// The mounted file systems with their UUIDs, and the memory limit: the kernel's files are read
// here, their texts are taken apart by functions of the text alone.
#include "platform.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMutex>
#include <QtCore/QSet>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace velmora::platform {
namespace {

struct MountSources
{
    QString mountinfo = QStringLiteral("/proc/self/mountinfo");
    QString udevData = QStringLiteral("/run/udev/data");
    QString byUuid = QStringLiteral("/dev/disk/by-uuid");
};

// Guards mountSources(): set by tests, read by every mounts() call on any thread.
QMutex mountSourcesMutex;
MountSources &mountSources()
{
    static MountSources s;
    return s;
}

// The device nodes that /dev/disk/by-uuid names, each under its node's canonical path.
QHash<QString, QString> uuidLinks(const QString &byUuidDir)
{
    QHash<QString, QString> table;
    const QFileInfoList entries =
        QDir(byUuidDir).entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        const QString device = entry.canonicalFilePath();
        if (!device.isEmpty())
            table.insert(device, entry.fileName());
    }
    return table;
}

QString uuidOfSource(const QString &source, const QHash<QString, QString> &links, const QString &udevDir)
{
    if (!source.startsWith(QLatin1String("/dev/")))
        return {};
    // /dev/mapper/x, /dev/disk/by-label/y and the like name the node through a link.
    QString device = QFileInfo(source).canonicalFilePath();
    if (device.isEmpty())
        device = source;
    struct stat st;
    if (::stat(QFile::encodeName(device).constData(), &st) == 0 && S_ISBLK(st.st_mode)) {
        QFile udev(QStringLiteral("%1/b%2:%3").arg(udevDir).arg(major(st.st_rdev)).arg(minor(st.st_rdev)));
        if (udev.open(QIODevice::ReadOnly)) {
            const QString uuid = udevFsUuid(udev.readAll());
            if (!uuid.isEmpty())
                return uuid;
        }
    }
    return links.value(device);
}

} // namespace

QString unescapeMountField(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int value = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(value & 0xff));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QString::fromUtf8(out);
}

QList<MountTableLine> parseMountTable(const QByteArray &mountinfo)
{
    static const QSet<QByteArray> pseudo = {
        "proc", "sysfs", "cgroup", "cgroup2", "devpts", "mqueue", "debugfs", "tracefs", "securityfs",
        "pstore", "bpf", "configfs", "fusectl", "hugetlbfs", "autofs", "binfmt_misc", "efivarfs",
        "nsfs", "devtmpfs", "rpc_pipefs", "squashfs"};
    QList<MountTableLine> out;
    const QList<QByteArray> lines = mountinfo.split('\n');
    for (const QByteArray &line : lines) {
        // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype dash = fields.indexOf("-");
        if (fields.size() <= 6 || dash <= 5 || fields.size() - dash - 1 < 2)
            continue;
        if (pseudo.contains(fields[dash + 1]))
            continue;
        MountTableLine entry;
        entry.mount.root = unescapeMountField(fields[3]);
        entry.mount.mountPoint = unescapeMountField(fields[4]);
        if (entry.mount.root == QLatin1String("/"))
            entry.mount.root.clear();
        if (entry.mount.mountPoint == QLatin1String("/"))
            entry.mount.mountPoint.clear();
        entry.source = unescapeMountField(fields[dash + 2]);
        out.append(entry);
    }
    return out;
}

QString udevFsUuid(const QByteArray &udevData)
{
    static const QByteArray key = QByteArrayLiteral("E:ID_FS_UUID=");
    const QList<QByteArray> lines = udevData.split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith(key))
            return QString::fromUtf8(line.mid(key.size())).trimmed();
    }
    return {};
}

void setMountSources(const QString &mountinfoPath, const QString &udevDataDir, const QString &byUuidDir)
{
    QMutexLocker lock(&mountSourcesMutex);
    mountSources() = MountSources{mountinfoPath, udevDataDir, byUuidDir};
}

QString mountTablePath()
{
    QMutexLocker lock(&mountSourcesMutex);
    return mountSources().mountinfo;
}

QList<Mount> mounts()
{
    MountSources src;
    {
        QMutexLocker lock(&mountSourcesMutex);
        src = mountSources();
    }
    const QHash<QString, QString> links = uuidLinks(src.byUuid);
    QFile table(src.mountinfo);
    if (!table.open(QIODevice::ReadOnly))
        return {};
    QList<Mount> out;
    const QList<MountTableLine> lines = parseMountTable(table.readAll());
    out.reserve(lines.size());
    for (const MountTableLine &line : lines) {
        Mount m = line.mount;
        m.uuid = uuidOfSource(line.source, links, src.udevData);
        out.append(m);
    }
    return out;
}

QStringList memoryLimitFiles(const QByteArray &procSelfCgroup)
{
    QStringList files;
    const QList<QByteArray> lines = procSelfCgroup.split('\n');
    for (const QByteArray &line : lines) {
        // cgroup v2 has the single hierarchy "0::<path>".
        if (!line.startsWith("0::"))
            continue;
        QString group = QString::fromUtf8(line.mid(3)).trimmed();
        // The process's own group and each enclosing one, the top left out: it holds no limit
        // of its own (in a cgroup namespace the process's own group is "/" and is read).
        while (!group.isEmpty()) {
            files << (group == QLatin1String("/") ? QString() : group) + QStringLiteral("/memory.max");
            const qsizetype slash = group.lastIndexOf(QLatin1Char('/'));
            if (slash <= 0)
                break;
            group.truncate(slash);
        }
    }
    files << QStringLiteral("/memory/memory.limit_in_bytes");
    return files;
}

qint64 memoryLimitValue(const QByteArray &text)
{
    // v1 writes 2^63 rounded down to a page for "no limit"; nothing that large is a real limit.
    constexpr qint64 largest = (qint64(1) << 62) - 1;
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok && value >= 1 && value <= largest ? value : 0;
}

qint64 memoryLimitOf(qint64 physicalBytes, const QByteArray &procSelfCgroup, const QHash<QString, QByteArray> &files)
{
    qint64 budget = physicalBytes > 0 ? physicalBytes : 0;
    const QStringList names = memoryLimitFiles(procSelfCgroup);
    for (const QString &name : names) {
        const auto text = files.constFind(name);
        if (text == files.constEnd())
            continue;
        const qint64 limit = memoryLimitValue(*text);
        if (limit > 0 && (budget == 0 || limit < budget))
            budget = limit;
    }
    return budget > 0 ? budget : qint64(2147483648LL);
}

qint64 memoryLimitFrom(const QString &procCgroupPath, const QString &cgroupRoot, qint64 physicalBytes)
{
    QByteArray self;
    QFile cgroup(procCgroupPath);
    if (cgroup.open(QIODevice::ReadOnly))
        self = cgroup.readAll();
    QHash<QString, QByteArray> files;
    const QStringList names = memoryLimitFiles(self);
    for (const QString &name : names) {
        QFile f(cgroupRoot + name);
        // A limit file holds one short line; a page is more than enough.
        if (f.open(QIODevice::ReadOnly))
            files.insert(name, f.read(4096));
    }
    return memoryLimitOf(physicalBytes, self, files);
}

qint64 memoryLimit()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    const qint64 physical = pages > 0 && pageSize > 0 ? qint64(pages) * qint64(pageSize) : 0;
    return memoryLimitFrom(QStringLiteral("/proc/self/cgroup"), QStringLiteral("/sys/fs/cgroup"), physical);
}

} // namespace velmora::platform
