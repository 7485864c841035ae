/*
 * Reads the UDF file system straight from an image file. readUdf goes from the anchor to the
 * volume descriptors, then to the file set and the root directory, and walkUdfDirectory collects
 * each file with its byte ranges. UdfVolume carries what was learnt between these steps; its
 * metadata extents must be in place before toImageBlock is first used, as they change what a block
 * number means. The ranges then serve either readImageFile, which loads small files, or ffmpegUrl,
 * which describes them for playing in place.
 */
#include "audio/discs/bluray.h"
#include "audio/discs/discbytes.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace bluray {

using discbytes::le16;
using discbytes::le32;
using discbytes::le64;

namespace {

constexpr qint64 kBlock = 2048;
constexpr int kMaxDescriptorBlocks = 64;
constexpr int kMaxDepth = 9;
constexpr int kMaxFiles = 20000;
constexpr qint64 kMaxDirectoryBytes = 16777216;
constexpr qint64 kMaxFileBytes = 16777216;
constexpr qint64 kMinImageBytes = 67108864;
// Far more folders than any disc holds; a crafted image could otherwise name folders without end.
constexpr int kMaxDirectories = 10000;

// One whole block, or fewer bytes when the image ends or the block cannot be reached.
QByteArray readBlock(QFile &image, qint64 block)
{
    // Refusing negative blocks lets the -1 of toImageBlock be treated like a failed read.
    if (block < 0 || !image.seek(block * kBlock))
        return {};
    return image.read(kBlock);
}

bool fail(QString *error, const char *text)
{
    if (error)
        *error = QString::fromLatin1(text);
    return false;
}

QString fileName(const QByteArray &id)
{
    if (id.isEmpty())
        return {};
    const auto *p = reinterpret_cast<const unsigned char *>(id.constData());
    QString name;
    // The first byte tells the encoding: 16 means two bytes per character, high byte first, and
    // other values are read as one byte per character. An odd byte left at the end is dropped.
    if (p[0] == 16) {
        for (qsizetype i = 1; i + 1 < id.size(); i += 2)
            name.append(QChar(char16_t(p[i] << 8 | p[i + 1])));
    } else {
        name = QString::fromLatin1(id.constData() + 1, id.size() - 1);
    }
    return name;
}

} // namespace

qint64 UdfVolume::toImageBlock(quint32 n) const
{
    // Without a metadata partition, block numbers count straight from the partition's start.
    if (metadataExtents.isEmpty())
        return qint64(partitionStart) + n;
    qint64 before = 0;
    // Otherwise n counts through the metadata file, whose extents may lie apart. With 32 blocks at
    // 100 and the next extent at 500, block 40 is the ninth of the second extent, at
    // partitionStart + 508.
    for (const UdfExtent &e : metadataExtents) {
        const qint64 blocks = (e.length + kBlock - 1) / kBlock;
        if (qint64(n) < before + blocks)
            return qint64(partitionStart) + e.block + (qint64(n) - before);
        before += blocks;
    }
    return -1;
}

// Callers must look at ok first: type and size may already be filled when a later check fails.
UdfFileEntry readUdfFileEntry(QFile &image, qint64 block)
{
    UdfFileEntry entry;
    const QByteArray b = readBlock(image, block);
    if (b.size() < kBlock)
        return entry;
    const quint32 tag = le16(b, 0);
    if (tag != 261 && tag != 266)
        return entry;
    // The extended entry has a longer fixed part, which moves the two lengths and the start of the
    // data by 40 bytes.
    const bool extended = tag == 266;
    entry.fileType = quint8(b.at(27));
    entry.size = qint64(le64(b, 56));
    const qint64 lengthEa = int32_t(le32(b, extended ? 208 : 168));
    const qint64 lengthAd = int32_t(le32(b, extended ? 212 : 172));
    const qint64 start = (extended ? 216 : 176) + lengthEa;
    // Only this one block was read, so the attributes and the allocation data after them must end
    // inside it.
    if (start < 0 || lengthAd < 0 || start + lengthAd > kBlock)
        return entry;
    const int kind = le16(b, 34) & 7;
    // Kind 3 keeps the file's data in the entry itself, so there are no extents to list.
    if (kind == 3) {
        entry.inlineData = b.mid(start, lengthAd);
        entry.ok = true;
        return entry;
    }
    // The other kinds are lists of records of 8, 16 or 20 bytes, with the block number at byte 4,
    // or at 12 in the longest.
    const int step = kind == 0 ? 8 : kind == 1 ? 16 : 20;
    const int locationAt = kind == 0 || kind == 1 ? 4 : 12;
    for (qint64 at = start; at + step <= start + lengthAd; at += step) {
        const quint32 lengthField = le32(b, at);
        // The top two bits are the extent's type and the rest its length; a length of 0 ends the
        // list. Only type 0, recorded data, is taken: 0x40000800 is 2048 bytes of type 1 and is
        // left out.
        const qint64 length = lengthField & 0x3FFFFFFF;
        if (length == 0)
            break;
        if ((lengthField >> 30) == 0)
            entry.extents.append({le32(b, at + locationAt), length});
    }
    entry.ok = true;
    return entry;
}

void walkUdfDirectory(UdfVolume &volume, quint32 entryBlock, const QString &dirPath, QList<UdfFile> &out,
                      int depth)
{
    if (depth >= kMaxDepth || out.size() >= kMaxFiles)
        return;
    if (volume.walkedDirectories.contains(entryBlock) || volume.walkedDirectories.size() >= kMaxDirectories)
        return;
    // Marked before it is read, so a directory that contains itself is not entered again.
    volume.walkedDirectories.insert(entryBlock);
    const qint64 imageBlock = volume.toImageBlock(entryBlock);
    if (imageBlock < 0)
        return;
    const UdfFileEntry dir = readUdfFileEntry(*volume.image, imageBlock);
    if (!dir.ok)
        return;

    QByteArray data = dir.inlineData;
    if (data.isEmpty()) {
        bool gathering = true;
        for (const UdfExtent &e : dir.extents) {
            if (e.length <= 0)
                continue;
            const qint64 blocks = (e.length + kBlock - 1) / kBlock;
            for (qint64 i = 0; i < blocks && gathering; ++i) {
                // Tested before each block, so the data can pass the limit by at most one block.
                // What was gathered is still listed.
                if (data.size() > kMaxDirectoryBytes) {
                    gathering = false;
                    break;
                }
                const qint64 n = qint64(e.block) + i;
                // Tested before the cast, which would otherwise wrap a too large number round to a
                // low block.
                const qint64 at = n > 0xFFFFFFFF ? -1 : volume.toImageBlock(quint32(n));
                // Gathering stops instead of skipping the block, as a hole would put the following
                // records out of place.
                if (at < 0) {
                    gathering = false;
                    break;
                }
                data += readBlock(*volume.image, at);
            }
            if (!gathering)
                break;
        }
    }
    // A record's fixed part is 38 bytes, and the loop reads its fields before it knows the full
    // length.
    if (data.size() < 38)
        return;

    qint64 at = 0;
    const qint64 end = data.size();
    while (out.size() < kMaxFiles) {
        if (le16(data, int(at)) != 257)
            break;
        const qint64 lengthFi = quint8(data.at(at + 19));
        const qint64 lengthIu = le16(data, int(at + 36));
        const qint64 length = 38 + lengthIu + lengthFi;
        if (length > end - at)
            break;
        const bool parent = (quint8(data.at(at + 18)) & 8) != 0;
        // The parent entry would lead back up the tree. A name of one byte holds only the encoding
        // mark.
        if (!parent && lengthFi > 1) {
            const QString name = fileName(data.mid(at + 38 + lengthIu, lengthFi));
            const quint32 childBlock = le32(data, int(at + 24));
            const qint64 childImageBlock = volume.toImageBlock(childBlock);
            if (!name.isEmpty() && childImageBlock >= 0) {
                const QString path = dirPath + QLatin1Char('/') + name;
                const UdfFileEntry child = readUdfFileEntry(*volume.image, childImageBlock);
                if (child.ok && child.fileType == 4) {
                    walkUdfDirectory(volume, childBlock, path, out, depth + 1);
                } else if (child.ok) {
                    UdfFile file{path, child.size, {}};
                    // File contents are placed from the partition's start and not through
                    // toImageBlock, because the metadata file maps entries and directories only.
                    // With partitionStart 288, block 1000 begins at byte 1288 * 2048 = 2637824.
                    for (const UdfExtent &e : child.extents)
                        file.extents.append({(qint64(volume.partitionStart) + e.block) * kBlock, e.length});
                    out.append(file);
                }
            }
        }
        // Records are padded to four bytes: a name of 11 bytes and no extra data make 49, and the
        // next record starts at 52.
        at += (length + 3) / 4 * 4;
        if (at >= end || end - at <= 37)
            break;
    }
}

QList<UdfFile> readUdf(const QString &imagePath, QString *error)
{
    QFile image(imagePath);
    if (!image.open(QIODevice::ReadOnly)) {
        fail(error, "the image could not be opened");
        return {};
    }
    // The anchor is looked for at block 256 only; its tag is 2.
    const QByteArray anchor = readBlock(image, 256);
    if (anchor.size() < kBlock || le16(anchor, 0) != 2) {
        fail(error, "no UDF anchor, not a Blu-ray image");
        return {};
    }
    UdfVolume volume;
    volume.image = &image;
    const qint64 sequence = le32(anchor, 20);
    for (int i = 0; i < kMaxDescriptorBlocks; ++i) {
        const QByteArray b = readBlock(image, sequence + i);
        if (b.size() < kBlock)
            break;
        const quint32 tag = le16(b, 0);
        // Tag 8 closes the sequence and 0 is an unwritten block. Of repeated descriptors the last
        // one read wins.
        if (tag == 0 || tag == 8)
            break;
        if (tag == 5) {
            volume.partitionStart = le32(b, 188);
            volume.partitionBlocks = le32(b, 192);
        } else if (tag == 6) {
            volume.fileSetBlock = le32(b, 252);
            const quint32 maps = le32(b, 268);
            int at = 440;
            for (quint32 m = 0; m < maps; ++m) {
                const int left = int(kBlock) - at;
                if (left < 2)
                    break;
                const int mapLength = quint8(b.at(at + 1));
                // A zero length would keep at on the same map for as many rounds as the image
                // claims to have maps.
                if (mapLength == 0 || mapLength > left)
                    break;
                if (quint8(b.at(at)) == 2 && left >= 5 + 21 && left >= 40 + 4
                    && b.mid(at + 5, 21) == QByteArray("*UDF Metadata Partition").left(21))
                    volume.metadataBlock = le32(b, at + 40);
                at += mapLength;
            }
        }
    }
    if (volume.partitionBlocks == 0) {
        fail(error, "the image has no UDF partition");
        return {};
    }
    if (volume.metadataBlock != UdfVolume::kNoMetadata) {
        // The metadata file's own entry is addressed from the partition's start, since the extents
        // that toImageBlock needs come from this very entry.
        const UdfFileEntry metadata
            = readUdfFileEntry(image, qint64(volume.partitionStart) + volume.metadataBlock);
        if (!metadata.ok) {
            fail(error, "the UDF metadata file could not be read");
            return {};
        }
        volume.metadataExtents = metadata.extents;
    }
    const qint64 fileSet = volume.toImageBlock(volume.fileSetBlock);
    const QByteArray fsd = fileSet < 0 ? QByteArray() : readBlock(image, fileSet);
    if (fsd.size() < kBlock || le16(fsd, 0) != 256) {
        fail(error, "the UDF file set could not be found");
        return {};
    }
    QList<UdfFile> all;
    walkUdfDirectory(volume, le32(fsd, 404), QString(), all, 0);
    if (all.isEmpty()) {
        fail(error, "the image's UDF volume lists no files");
        return {};
    }
    QList<UdfFile> bdmv;
    for (UdfFile &f : all) {
        // The whole tree has been walked by now, so files outside BDMV also count towards
        // kMaxFiles.
        if (f.path.startsWith(QLatin1String("/BDMV/"), Qt::CaseInsensitive))
            bdmv.append(std::move(f));
    }
    if (bdmv.isEmpty() && error && error->isEmpty())
        *error = QStringLiteral("a UDF image with no BDMV in it");
    return bdmv;
}

bool isBlurayImage(const QString &path)
{
    const QFileInfo info(path);
    // The size test comes first because it costs little, while readUdf walks the directory tree.
    if (!info.isFile() || info.size() < kMinImageBytes)
        return false;
    return !readUdf(path).isEmpty();
}

// Reads at most kMaxFileBytes, and returns what it has when an extent cannot be reached.
QByteArray readImageFile(const QString &imagePath, const UdfFile &file)
{
    QFile image(imagePath);
    if (!image.open(QIODevice::ReadOnly))
        return {};
    QByteArray out;
    for (const Extent &e : file.extents) {
        if (out.size() >= file.size || out.size() >= kMaxFileBytes)
            break;
        if (e.length <= 0 || !image.seek(e.offset))
            break;
        out += image.read(std::min(e.length, kMaxFileBytes - out.size()));
    }
    return out.left(std::min<qint64>(out.size(), file.size));
}

QString byteRangeUrl(const QString &path, const QList<Extent> &ranges)
{
    if (ranges.isEmpty() || (ranges.size() > 1 && path.contains(QLatin1Char('|'))))
        return {};
    QStringList pieces;
    for (const Extent &r : ranges)
        pieces.append(QStringLiteral("subfile,,start,%1,end,%2,,:%3").arg(r.offset).arg(r.offset + r.length).arg(path));
    return pieces.size() == 1 ? pieces.first() : QStringLiteral("concat:") + pieces.join(QLatin1Char('|'));
}

QString ffmpegUrl(const QString &imagePath, const UdfFile &file)
{
    if (file.extents.isEmpty() || imagePath.contains(QLatin1Char('|')))
        return {};
    QList<Extent> ranges;
    qint64 remaining = file.size;
    for (const Extent &e : file.extents) {
        if (remaining <= 0)
            break;
        // Extents may reach past the file's end: a size of 5000 over two extents of 4096 gives
        // ranges of 4096 and 904.
        const qint64 take = std::min(e.length, remaining);
        ranges.append({e.offset, take});
        remaining -= take;
    }
    return byteRangeUrl(imagePath, ranges);
}

} // namespace bluray
