/*
 * Names the download's work files, moves a finished database into place, and remembers and
 * re-reads what was placed. placeUnpackedDatabase inspects the file before it deletes or renames
 * anything, so a refused file stays where it was. The mark is kept in the settings as JSON with a
 * bare file name, which readUnpackedMark joins to the current records folder again. readBackFile
 * passes a file through Sha256 chunk by chunk and tells a stop, a read error and a wrong length
 * apart.
 */
#include "records/workfiles.h"

#include "common/settings.h"
#include "records/currentdatabase.h"
#include "records/recordsfiles.h"
#include "records/recordsfolder.h"
#include "records/sha256.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace velmora::mb {

namespace {
const QString unpackedKey = QStringLiteral("mb/unpacked");
constexpr qint64 readBackChunk = 4194304;
// One below 32 MiB, because the test is a strict greater-than: with full 4 MiB reads, the eighth,
// at 33554432 bytes, is the first to report.
constexpr qint64 readBackReportEvery = 33554431;
// One below 256 MiB for the same reason, passed at the 64th full read.
constexpr qint64 readBackDropEvery = 268435455;

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
} // namespace

QString compressedPartPath()
{
    return recordsDir() + QStringLiteral("/download.zst.part");
}

QString compressedOwnerPath()
{
    return compressedPartPath() + QStringLiteral(".whose");
}

QString plainPartPath()
{
    return recordsDir() + QStringLiteral("/download.db.part");
}

QString plainOwnerPath()
{
    return plainPartPath() + QStringLiteral(".whose");
}

void noteUnpacked(const UnpackedMark &mark)
{
    // JSON numbers are stored as doubles, exact for integers up to 2^53, which is far beyond a
    // real file size or a time in milliseconds.
    const QJsonObject o{{QStringLiteral("name"), QFileInfo(mark.path).fileName()},
                        {QStringLiteral("size"), double(mark.size)},
                        {QStringLiteral("mtime"), double(mark.mtime)},
                        {QStringLiteral("plain"), mark.plain}};
    Settings s;
    s.setValue(unpackedKey, QJsonDocument(o).toJson(QJsonDocument::Compact));
    s.sync();
}

UnpackedMark readUnpackedMark()
{
    const QByteArray stored = Settings().value(unpackedKey).toByteArray();
    const QJsonObject o = QJsonDocument::fromJson(stored).object();
    UnpackedMark mark;
    const QString name = o.value(QStringLiteral("name")).toString();
    // A bare file name inside the records folder, never a path that could lead elsewhere.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return mark;
    mark.path = recordsDir() + QLatin1Char('/') + name;
    // A missing or non-numeric field becomes -1, the same value an empty mark has.
    mark.size = qint64(o.value(QStringLiteral("size")).toDouble(-1));
    mark.mtime = qint64(o.value(QStringLiteral("mtime")).toDouble(-1));
    mark.plain = o.value(QStringLiteral("plain")).toString();
    return mark;
}

QString placeUnpackedDatabase(const QString &path, QString *error)
{
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return QString();
    };
    const DatabaseStamps stamps = readDatabaseStamps(path, false);
    if (!stampsUsable(stamps))
        return fail(stamps.ok && stamps.schema != 11 ? QStringLiteral("schema")
                                                     : QStringLiteral("the unpacked file could not be read"));
    const QString target = recordsDir() + QLatin1Char('/') + recordsFileName(stamps);
    // This test must come before the removal below, which would otherwise delete the database that
    // is open.
    if (cachedCurrentDatabasePath() == target)
        return fail(QStringLiteral("it is the database in use; close and open Velmora first"));
    removeDatabaseFiles(target);
    QString renameError;
    if (!renameReplacing(path, target, &renameError))
        return fail(renameError);
    // The new name is part of the folder's own data, so it is durable only once the folder is
    // flushed.
    if (!syncFolder(recordsDir()))
        return fail(QStringLiteral("could not flush the folder to disk"));
    return target;
}

ReadBackResult readBackFile(const QString &path, const std::function<bool()> &stop,
                            const std::function<void(qint64)> &progress)
{
    ReadBackResult result;
    // Taken before reading starts, so a file that is cut short or grows meanwhile fails the
    // comparison at the end.
    const qint64 size = QFileInfo(path).size();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result.error = QStringLiteral("could not open it: %1").arg(systemText(errno));
        return result;
    }
    // What the unpack just wrote is still in memory; the proof must come from the disk.
    dropFromPageCache(path);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    std::vector<char> buffer(std::size_t(readBackChunk), 0);
    Sha256 hash;
    qint64 lastReported = 0;
    qint64 lastDropped = 0;
    for (;;) {
        if (stop && stop()) {
            result.stopped = true;
            break;
        }
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            // An interrupted read delivered no bytes; the retry passes the stop test first.
            if (errno == EINTR)
                continue;
            result.error = QStringLiteral("could not read it at byte %1: %2").arg(result.bytes).arg(systemText(errno));
            break;
        }
        if (got == 0) {
            result.ok = result.bytes == size;
            if (!result.ok)
                result.error = QStringLiteral("it ended at byte %1 of %2").arg(result.bytes).arg(size);
            break;
        }
        hash.add(buffer.data(), std::size_t(got));
        result.bytes += got;
        if (progress && result.bytes - lastReported > readBackReportEvery) {
            progress(result.bytes);
            lastReported = result.bytes;
        }
        // Pages already hashed are given back in stretches, so that reading a huge file need not
        // fill the cache.
        if (result.bytes - lastDropped > readBackDropEvery) {
            ::posix_fadvise(fd, lastDropped, result.bytes - lastDropped, POSIX_FADV_DONTNEED);
            lastDropped = result.bytes;
        }
    }
    ::close(fd);
    // ok speaks of the reading alone; if OpenSSL failed on the way, sha256 is empty all the same.
    if (result.ok)
        result.sha256 = hash.hex();
    return result;
}

} // namespace velmora::mb
