#include "flacheader.h"

#include "common/platform.h"

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>

#include <mutex>

namespace velmora {
namespace {

struct RedirectCache
{
    std::mutex mutex;
    QHash<QString, QString> urls; // guarded by mutex
};

// Created on first use and kept to the end of the process, like the other process-wide caches.
RedirectCache &redirects()
{
    static RedirectCache *cache = new RedirectCache;
    return *cache;
}

constexpr int maxMetadataBlocks = 1024;
constexpr qint64 scanChunk = 1048576;
constexpr qint64 longestZeroRun = 67108863;
constexpr int maxCachedRedirects = 255;

inline bool isFrameSync(uchar first, uchar second)
{
    return first == 0xFF && (second & 0xFE) == 0xF8;
}

// The offset just past the last metadata block, or -1 when the walk gives up.
qint64 statedMusicStart(QFile &file)
{
    qint64 pos = 4;
    for (int blocks = 1;; ++blocks) {
        uchar header[4];
        if (file.read(reinterpret_cast<char *>(header), 4) != 4)
            return -1;
        const qint64 length = (qint64(header[1]) << 16) | (qint64(header[2]) << 8) | header[3];
        pos += 4 + length;
        if (!file.seek(pos))
            return -1;
        if (header[0] & 0x80)
            return pos;
        if (blocks >= maxMetadataBlocks)
            return -1;
    }
}

// The offset of the first frame sync after a run of zeros that begins at start, or -1.
qint64 realMusicStart(QFile &file, qint64 start)
{
    if (!file.seek(start))
        return -1;
    QByteArray buffer;
    qint64 readStart = start;
    for (;;) {
        buffer = file.read(scanChunk);
        const qint64 n = buffer.size();
        if (n < 2)
            return -1;
        const uchar *data = reinterpret_cast<const uchar *>(buffer.constData());
        // Up to the second-to-last byte, so that the byte after a candidate is always there.
        for (qint64 i = 0; i + 1 < n; ++i) {
            if (data[i] == 0)
                continue;
            const qint64 at = readStart + i;
            if (at - start > longestZeroRun || !isFrameSync(data[i], data[i + 1]))
                return -1; // only zero runs are skipped
            return at;
        }
        readStart += n - 1;
        if (readStart - start > longestZeroRun)
            return -1;
        if (!file.seek(readStart))
            return -1;
    }
}

} // namespace

QString checkFlacHeader(const QString &path)
{
    if (!path.endsWith(QLatin1String(".flac"), Qt::CaseInsensitive) || !platform::isRegularFile(path))
        return path;

    const QFileInfo info(path);
    const qint64 size = info.size();
    const QString key = path + QLatin1Char('\n') + QString::number(size) + QLatin1Char('\n')
        + QString::number(info.lastModified().toMSecsSinceEpoch());
    {
        RedirectCache &cache = redirects();
        std::lock_guard<std::mutex> lock(cache.mutex);
        const auto hit = cache.urls.constFind(key);
        if (hit != cache.urls.constEnd())
            return hit.value();
    }

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.read(4) != QByteArrayLiteral("fLaC"))
        return path;
    const qint64 stated = statedMusicStart(file);
    if (stated < 0)
        return path;
    const QByteArray firstBytes = file.read(2);
    if (firstBytes.size() < 2 || isFrameSync(uchar(firstBytes[0]), uchar(firstBytes[1])))
        return path;
    const qint64 real = realMusicStart(file, stated);
    if (real < 0)
        return path;

    // The concat protocol splits its list at '|', so such a path cannot be joined.
    if (path.contains(QLatin1Char('|'))) {
        qWarning().noquote() << QStringLiteral("[audio] FLAC with a mis-stated padding, but its path has '|': ")
                + path;
        return path;
    }
    qWarning().noquote()
        << QStringLiteral("[audio] FLAC with a mis-stated padding: the music starts %1 bytes further on "
                          "— skipping them (the file is not changed) · %2")
               .arg(QString::number(real - stated), path);
    // subfile's end offset is exclusive: signature and metadata, then the frames to the end.
    // One arg() call, so that a '%' in the path is never taken for a placeholder.
    const QString url = QStringLiteral("concat:subfile,,start,0,end,%1,,:%2|subfile,,start,%3,end,%4,,:%2")
                            .arg(QString::number(stated), path, QString::number(real),
                                 QString::number(size));

    RedirectCache &cache = redirects();
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (cache.urls.size() > maxCachedRedirects)
        cache.urls.clear();
    cache.urls.insert(key, url);
    return url;
}

} // namespace velmora
