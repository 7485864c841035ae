#include "dsdfixture.h"

#include <QtCore/QFile>

namespace velmora::test {

namespace {

QByteArray le(uint64_t v, int n)
{
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
    return b;
}

QByteArray be(uint64_t v, int n)
{
    QByteArray b;
    for (int i = n - 1; i >= 0; --i)
        b.append(char((v >> (8 * i)) & 0xFF));
    return b;
}

} // namespace

QByteArray dsfHeader(uint64_t chunkSize)
{
    return QByteArray("DSD ", 4) + le(chunkSize, 8) + le(0, 8) + le(0, 8);
}

QByteArray dsfFmt(uint32_t channels, uint32_t rate, uint32_t bitsPerSample, uint64_t sampleCount,
                  uint32_t blockSize, uint64_t chunkSize)
{
    QByteArray b = QByteArray("fmt ", 4) + le(chunkSize, 8);
    b += le(1, 4) + le(0, 4) + le(2, 4) + le(channels, 4) + le(rate, 4) + le(bitsPerSample, 4);
    b += le(sampleCount, 8) + le(blockSize, 4) + le(0, 4);
    return b;
}

QByteArray dsfChunk(const char id[4], const QByteArray &payload, int64_t sizeOverride)
{
    const uint64_t size = sizeOverride >= 0 ? uint64_t(sizeOverride) : uint64_t(payload.size()) + 12;
    return QByteArray(id, 4) + le(size, 8) + payload;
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
    QByteArray b = QByteArray(id, 4) + be(size, 8) + payload;
    if (payload.size() % 2)
        b.append('\0');
    return b;
}

QByteArray dffForm(const QByteArray &chunks, int64_t formSizeOverride)
{
    const uint64_t size =
        formSizeOverride >= 0 ? uint64_t(formSizeOverride) : uint64_t(chunks.size()) + 4;
    return QByteArray("FRM8", 4) + be(size, 8) + QByteArray("DSD ", 4) + chunks;
}

QByteArray dffProp(const QByteArray &properties)
{
    return dffChunk("PROP", QByteArray("SND ", 4) + properties);
}

QByteArray dffFs(uint32_t rate)
{
    return dffChunk("FS  ", be(rate, 4));
}

QByteArray dffChnl(uint16_t channels)
{
    QByteArray ids;
    for (int i = 0; i < channels; ++i)
        ids += QByteArray(i == 0 ? "SLFT" : i == 1 ? "SRGT" : "C   ", 4);
    return dffChunk("CHNL", be(channels, 2) + ids);
}

QByteArray dffCmpr(const char type[4])
{
    const QByteArray name = QByteArray(type, 4) == "DSD " ? "not compressed" : "DST Encoded";
    return dffChunk("CMPR", QByteArray(type, 4) + char(name.size()) + name);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

} // namespace velmora::test
