/*
 * Thin wrappers over QFile and stat that turn failures into plain return values.
 */
#include "testfiles.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <sys/stat.h>

namespace velmora::test {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A short write counts as a failure.
    return f.write(bytes) == bytes.size();
}

bool writeFileMakingFolders(const QString &path, const QByteArray &bytes)
{
    // mkpath also succeeds when the folders exist already.
    return QDir().mkpath(QFileInfo(path).absolutePath()) && writeFile(path, bytes);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int modeOf(const QString &path)
{
    struct stat st{};
    // encodeName gives the path in the bytes the file system calls expect.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

} // namespace velmora::test
