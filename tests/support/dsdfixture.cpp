#include "dsdfixture.h"
#include "discfixture.h"

#include <QtCore/QFile>

namespace velmora::test {


QByteArray dsfHeader(uint64_t chunkSize)
{
    return QByteArray("DSD ", 4) + littleEndian(chunkSize, 8) + littleEndian(0, 8) + littleEndian(0, 8);
}

QByteArray dsfFmt(uint32_t channels, uint32_t rate, uint32_t bitsPerSample, uint64_t sampleCount,
                  uint32_t blockSize, uint64_t chunkSize)
{
    QByteArray b = QByteArray("fmt ", 4) + littleEndian(chunkSize, 8);
    b += littleEndian(1, 4) + littleEndian(0, 4) + littleEndian(2, 4) + littleEndian(channels, 4) + littleEndian(rate, 4) + littleEndian(bitsPerSample, 4);
    b += littleEndian(sampleCount, 8) + littleEndian(blockSize, 4) + littleEndian(0, 4);
    return b;
}

QByteArray dsfChunk(const char id[4], const QByteArray &payload, int64_t sizeOverride)
{
    const uint64_t size = sizeOverride >= 0 ? uint64_t(sizeOverride) : uint64_t(payload.size()) + 12;
    return QByteArray(id, 4) + littleEndian(size, 8) + payload;
}

QByteArray dsfBlocks(const QByteArray &left, const QByteArray &right, int blockSize)
{
    QByteArray out;
    const int n = std::max(left.size(), right.size());
    for (int at = 0; at < n; at += blockSize) {
        QByteArray l = left.mid(at, blockSize);
        QByteArray r = right.mid(at, blockSize);
        l.append(QByteArray(blockSize - l.size(), '\0'));
        r.append(QByteArray(blockSize - r.size(), '\0'));
        out += l + r;
    }
    return out;
}

QByteArray dffChunk(const char id[4], const QByteArray &payload, int64_t sizeOverride)
{
    const uint64_t size = sizeOverride >= 0 ? uint64_t(sizeOverride) : uint64_t(payload.size());
    QByteArray b = QByteArray(id, 4) + bigEndian(size, 8) + payload;
    if (payload.size() % 2)
        b.append('\0');
    return b;
}

QByteArray dffForm(const QByteArray &chunks, int64_t formSizeOverride)
{
    const uint64_t size =
        formSizeOverride >= 0 ? uint64_t(formSizeOverride) : uint64_t(chunks.size()) + 4;
    return QByteArray("FRM8", 4) + bigEndian(size, 8) + QByteArray("DSD ", 4) + chunks;
}

QByteArray dffProp(const QByteArray &properties)
{
    return dffChunk("PROP", QByteArray("SND ", 4) + properties);
}

QByteArray dffFs(uint32_t rate)
{
    return dffChunk("FS  ", bigEndian(rate, 4));
}

QByteArray dffChnl(uint16_t channels)
{
    QByteArray ids;
    for (int i = 0; i < channels; ++i)
        ids += QByteArray(i == 0 ? "SLFT" : i == 1 ? "SRGT" : "C   ", 4);
    return dffChunk("CHNL", bigEndian(channels, 2) + ids);
}

QByteArray dffCmpr(const char type[4])
{
    const QByteArray name = QByteArray(type, 4) == "DSD " ? "not compressed" : "DST Encoded";
    return dffChunk("CMPR", QByteArray(type, 4) + char(name.size()) + name);
}

} // namespace velmora::test
