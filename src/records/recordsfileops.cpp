/*
 * Wraps open, fsync, fadvise, rename and remove into yes-or-no calls that take Qt paths, so that a
 * caller can chain file sync, rename and folder sync without holding a descriptor.
 */
#include "records/recordsfileops_p.h"

#include <QtCore/QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace velmora::mb::detail {

bool fsyncFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool fsyncFolder(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // errno is read here, ahead of close, which could overwrite it.
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL || errno == EOPNOTSUPP;
    ::close(fd);
    return ok;
}

bool dropPageCache(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    (void)::fdatasync(fd);
    // The kernel keeps dirty pages despite this advice, so the fdatasync before it is what makes
    // them droppable; its own result does not count in the answer.
    const bool ok = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    return ok;
}

bool renameOver(const QString &from, const QString &to, QString *error)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

void removeDatabaseFileSet(const QString &path)
{
    for (const char *suffix : {"-wal", "-shm", ".bag-tmp", ".bag-tmp-journal"})
        QFile::remove(path + QLatin1String(suffix));
    // The mark goes before the database: a removal stopped between the two leaves an unmarked
    // database, which readOkMark refuses.
    QFile::remove(okMarkPath(path));
    QFile::remove(path);
}

QString recordsNameOf(const DatabaseStamps &stamps)
{
    return QStringLiteral("records-%1-v%2.db").arg(stamps.idEpoch.left(12)).arg(stamps.dataVersion);
}

} // namespace velmora::mb::detail
