#include "udfwriter.h"
#include "discfixture.h"

#include <QtCore/QFile>
#include <QtCore/QMap>

namespace velmora::test {

UdfNode udfDir(const QString &name, const QList<UdfNode> &children)
{
    UdfNode n;
    n.name = name;
    n.dir = true;
    n.children = children;
    return n;
}

UdfNode udfFile(const QString &name, const QByteArray &data, qint64 size)
{
    UdfNode n;
    n.name = name;
    n.data = data;
    n.size = size < 0 ? data.size() : size;
    return n;
}

namespace {

constexpr qint64 kBlock = 2048;
constexpr qint64 kPartitionStart = 300;
constexpr qint64 kMetadataAt = 16; // partition block where the metadata space begins

void put(QByteArray &b, int at, const QByteArray &v) { b.replace(at, v.size(), v); }

QByteArray tagged(int tag)
{
    QByteArray b(kBlock, '\0');
    put(b, 0, le16(tag));
    return b;
}

QByteArray encodedName(const UdfNode &n)
{
    QByteArray id;
    if (n.utf16) {
        id.append(char(16));
        for (QChar c : n.name) {
            id.append(char(c.unicode() >> 8));
            id.append(char(c.unicode() & 0xFF));
        }
        if (n.oddByte)
            id.append('Z');
    } else {
        id.append(char(8));
        id.append(n.name.toLatin1());
    }
    return id;
}

class Writer
{
public:
    explicit Writer(const UdfImageOptions &o) : opt(o) {}

    bool write(const QString &path, const UdfNode &root)
    {
        const qint64 fsd = nextLogical++;
        const qint64 rootEntry = place(root, -1);
        QByteArray fs = tagged(opt.brokenFileSet ? 257 : 256);
        put(fs, 404, le32(address(rootEntry)));
        logicalBlocks[fsd] = fs;
        for (const Pending &p : pendingData)
            fill(p);
        nextData = kMetadataAt + nextLogical + 8;
        for (const PendingFile &f : pendingFiles)
            placeData(*f.node, f.entryBlock);

        const qint64 partitionBlocks = nextData;
        QMap<qint64, QByteArray> image; // image block -> bytes
        for (auto it = logicalBlocks.cbegin(); it != logicalBlocks.cend(); ++it)
            image[kPartitionStart + kMetadataAt + it.key()] = it.value();
        if (opt.metadataPartition && !opt.brokenMetadataEntry)
            image[kPartitionStart + 1] = entry(250, nextLogical * kBlock, {{kMetadataAt, nextLogical * kBlock}}, {});

        QByteArray anchor = tagged(2);
        put(anchor, 16, le32(4 * kBlock));
        put(anchor, 20, le32(257));
        qint64 vds = 257;
        if (opt.earlierPartition) {
            QByteArray bogus = tagged(5);
            put(bogus, 188, le32(0x7FFFFFF0));
            put(bogus, 192, le32(0));
            image[vds++] = bogus;
        }
        QByteArray pd = tagged(5);
        put(pd, 188, le32(kPartitionStart));
        put(pd, 192, le32(opt.partitionLength >= 0 ? opt.partitionLength : partitionBlocks));
        image[vds++] = pd;
        QByteArray lvd = tagged(6);
        put(lvd, 252, le32(address(fsd)));
        QByteArray maps;
        maps += QByteArray("\x01\x06\x01\x00\x00\x00", 6);
        if (opt.metadataPartition) {
            QByteArray map(64, '\0');
            map[0] = char(opt.metadataMapType);
            map[1] = char(64);
            put(map, 5, opt.metadataMapId.left(23));
            put(map, 40, le32(1));
            maps += map;
        }
        put(lvd, 268, le32(opt.metadataPartition ? 2 : 1));
        put(lvd, 440, maps);
        image[vds++] = lvd;
        image[vds++] = tagged(8);

        qint64 end = kPartitionStart + partitionBlocks + 1;
        qint64 bytes = opt.imageBytes > 0 ? opt.imageBytes : end * kBlock;
        if (opt.anchorAtEnd) {
            bytes = std::max(bytes, (end + 1) * kBlock);
            image[bytes / kBlock - 1] = anchor;
        } else {
            image[256] = anchor;
        }
        QList<QPair<qint64, QByteArray>> pieces;
        for (auto it = image.cbegin(); it != image.cend(); ++it)
            pieces.append({it.key() * kBlock, it.value()});
        for (const auto &d : fileBytes)
            pieces.append(d);
        return writeSparseFile(path, bytes, pieces);
    }

private:
    struct Pending
    {
        const UdfNode *node;
        qint64 entryBlock;
        qint64 parentEntry;
        QList<qint64> dataLogical; // a directory's data blocks
    };

    struct PendingFile
    {
        const UdfNode *node;
        qint64 entryBlock;
    };

    void placeData(const UdfNode &n, qint64 entryBlock)
    {
        QList<QPair<qint64, qint64>> extents;
        QList<qint64> lengths = n.extents;
        if (lengths.isEmpty() && n.size > 0)
            lengths = {n.size};
        qint64 written = 0;
        for (qint64 length : lengths) {
            const qint64 block = nextData;
            extents.append({block, length});
            const QByteArray part = n.data.mid(written, length);
            if (!part.isEmpty() && !n.embedded)
                fileBytes.append({(kPartitionStart + block) * kBlock, part});
            written += length;
            nextData += (length + kBlock - 1) / kBlock + 1; // a gap, so pieces never touch
        }
        logicalBlocks[entryBlock] = n.embedded ? entry(5, n.size, {}, n.data.isNull() ? QByteArray("") : n.data)
                                               : entry(5, n.size, extents, QByteArray(), n.extentType);
    }

    qint64 address(qint64 logical) const { return opt.metadataPartition ? logical : kMetadataAt + logical; }

    QByteArray entry(int fileType, qint64 size, const QList<QPair<qint64, qint64>> &extents,
                     const QByteArray &inlineData, int extentType = 0)
    {
        const bool ext = opt.extendedEntries;
        QByteArray b = tagged(ext ? 266 : 261);
        b[27] = char(fileType);
        const int kind = inlineData.isNull() ? opt.allocationKind : 3;
        put(b, 34, le16(kind));
        put(b, 56, le64(quint64(size)));
        QByteArray ads;
        if (kind == 3) {
            ads = inlineData;
        } else {
            for (const auto &e : extents) {
                QByteArray ad(kind == 0 ? 8 : 16, '\0');
                put(ad, 0, le32(quint32(e.second) | quint32(extentType) << 30));
                put(ad, 4, le32(quint32(e.first)));
                ads += ad;
            }
        }
        put(b, ext ? 208 : 168, le32(0));
        put(b, ext ? 212 : 172, le32(ads.size()));
        put(b, ext ? 216 : 176, ads);
        return b;
    }

    QByteArray fid(int characteristics, const QByteArray &id, qint64 entryLogical)
    {
        QByteArray f(38, '\0');
        put(f, 0, le16(257));
        f[18] = char(characteristics);
        f[19] = char(id.size());
        put(f, 24, le32(address(entryLogical)));
        f += id;
        f.resize((f.size() + 3) / 4 * 4, '\0');
        return f;
    }

    QByteArray directoryData(const Pending &p)
    {
        QByteArray d = fid(8 | 2, {}, p.parentEntry < 0 ? p.entryBlock : p.parentEntry);
        for (int i = 0; i < p.node->selfLinks; ++i)
            d += fid(2, encodedName(udfDir(QStringLiteral("loop%1").arg(i), {})), p.entryBlock);
        for (int c = 0; c < p.node->children.size(); ++c) {
            const UdfNode &child = p.node->children[c];
            const qint64 at = childEntries.value(&child);
            d += fid(child.dir ? 2 : 0, encodedName(child), at);
            for (int k = 1; k < child.copies; ++k) {
                UdfNode copy = child;
                copy.name = child.name + QStringLiteral(".%1").arg(k);
                d += fid(child.dir ? 2 : 0, encodedName(copy), at);
            }
        }
        return d;
    }

    qint64 directoryBytes(const UdfNode &n)
    {
        qint64 bytes = 40 + n.selfLinks * 48;
        for (const UdfNode &c : n.children)
            bytes += qint64(c.copies) * (40 + 2 * (c.name.size() + 8) + 4);
        return bytes;
    }

    qint64 place(const UdfNode &n, qint64 parentEntry)
    {
        const qint64 entryBlock = nextLogical++;
        childEntries[&n] = entryBlock;
        if (!n.dir) {
            pendingFiles.append({&n, entryBlock});
            return entryBlock;
        }
        Pending p{&n, entryBlock, parentEntry, {}};
        const qint64 blocks = (directoryBytes(n) + kBlock - 1) / kBlock;
        for (qint64 i = 0; i < blocks; ++i)
            p.dataLogical.append(nextLogical++);
        for (const UdfNode &c : n.children)
            place(c, entryBlock);
        pendingData.append(p);
        return entryBlock;
    }

    void fill(const Pending &p)
    {
        const QByteArray d = directoryData(p);
        if (p.node->embedded) {
            logicalBlocks[p.entryBlock] = entry(4, d.size(), {}, d);
            return;
        }
        for (int i = 0; i < p.dataLogical.size(); ++i) {
            QByteArray block = d.mid(i * kBlock, kBlock);
            block.resize(kBlock, '\0');
            logicalBlocks[p.dataLogical[i]] = block;
        }
        logicalBlocks[p.entryBlock] = entry(4, d.size(), {{address(p.dataLogical.first()), d.size()}}, QByteArray());
    }

    UdfImageOptions opt;
    qint64 nextLogical = 0;
    qint64 nextData = 0; // partition blocks of file data, after the metadata space
    QMap<qint64, QByteArray> logicalBlocks;
    QList<PendingFile> pendingFiles;
    QMap<const UdfNode *, qint64> childEntries;
    QList<Pending> pendingData;
    QList<QPair<qint64, QByteArray>> fileBytes;
};

} // namespace

bool writeUdfImage(const QString &path, const UdfNode &root, const UdfImageOptions &options)
{
    return Writer(options).write(path, root);
}

} // namespace velmora::test
