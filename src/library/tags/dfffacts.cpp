/*
 * Reads the sampling rate, channel count and length of a DSDIFF file by walking its chunks,
 * without decoding sound. readDffFacts checks the form header, then steps along with ChunkReader
 * and next: PROP gives rate and channels, and the sound chunk gives a byte count or, when
 * DST-compressed, a frame count and frame rate. PROP and sound may come in either order, since the
 * length is worked out after the walk.
 */
#include "dfffacts.h"

#include "common/platform.h"

#include <QtCore/QFile>

#include <limits>

namespace velmora {

namespace {

constexpr int maxChunks = 64; // a damaged file must not keep the look walking chunks

quint64 bigEndian(const QByteArray &bytes, int at, int count)
{
    quint64 v = 0;
    for (int i = 0; i < count; ++i)
        v = (v << 8) | quint8(bytes.at(at + i));
    return v;
}

// Chunks are an id, a big-endian 64-bit size of the payload and the payload, padded to even.
struct ChunkReader
{
    QFile &file;
    quint64 end;

    // False ends a walk. The stated size is compared with the room left, by subtraction, so that a
    // huge size cannot overflow a sum; a payload reaching past end is refused.
    bool header(quint64 at, QByteArray *id, quint64 *size) const
    {
        if (at + 12 > end || !file.seek(qint64(at)))
            return false;
        const QByteArray h = file.read(12);
        if (h.size() != 12)
            return false;
        *id = h.left(4);
        *size = bigEndian(h, 4, 8);
        return *size <= end - at - 12;
    }

    QByteArray payload(quint64 at, quint64 size, quint64 most) const
    {
        if (!file.seek(qint64(at + 12)))
            return {};
        return file.read(qint64(std::min(size, most)));
    }
};

// An odd payload is followed by one pad byte that its size does not count: at 16 with size 5, the
// next chunk is at 34.
quint64 next(quint64 at, quint64 size)
{
    return at + 12 + size + (size & 1);
}

} // namespace

bool readDffFacts(const QString &path, DffFacts *facts)
{
    *facts = DffFacts();
    if (!platform::isRegularFile(path))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(16);
    if (head.size() != 16 || !head.startsWith("FRM8") || head.mid(12, 4) != "DSD ")
        return false;
    const quint64 fileSize = quint64(file.size());
    const quint64 formEnd = std::min(fileSize, bigEndian(head, 4, 8) + 12);
    const ChunkReader chunks{file, formEnd};

    quint32 rate = 0;
    quint64 channels = 2; // a file without CHNL is stereo
    quint64 soundBytes = 0;
    bool plain = false, dst = false;
    quint64 dstFrames = 0, dstFrameRate = 0;
    QByteArray id;
    quint64 size = 0;
    int seen = 0;
    // seen counts outer and inner chunks together, so maxChunks bounds the whole walk.
    for (quint64 at = 16; chunks.header(at, &id, &size) && ++seen <= maxChunks; at = next(at, size)) {
        if (id == "PROP") {
            const quint64 propEnd = at + 12 + size;
            const ChunkReader props{file, propEnd};
            QByteArray pid;
            quint64 psize = 0;
            // The inner chunks begin after PROP's 12 header bytes and its 4-byte type.
            for (quint64 p = at + 16; props.header(p, &pid, &psize) && ++seen <= maxChunks; p = next(p, psize)) {
                const QByteArray value = props.payload(p, psize, 4);
                if (pid == "FS  " && value.size() == 4)
                    rate = quint32(bigEndian(value, 0, 4));
                else if (pid == "CHNL" && value.size() >= 2)
                    channels = bigEndian(value, 0, 2);
            }
        } else if (id == "DSD ") {
            plain = true;
            soundBytes = size;
        } else if (id == "DST ") {
            dst = true;
            QByteArray fid;
            quint64 fsize = 0;
            const ChunkReader frames{file, at + 12 + size};
            // The frame count and rate are looked for only in the first chunk inside DST.
            if (frames.header(at + 12, &fid, &fsize) && fid == "FRTE") {
                const QByteArray value = frames.payload(at + 12, fsize, 6);
                if (value.size() == 6) {
                    dstFrames = bigEndian(value, 0, 4);
                    dstFrameRate = bigEndian(value, 4, 2);
                }
            }
        }
    }
    if (rate == 0 || channels == 0 || (!plain && !dst))
        return false;
    facts->sampleRate = int(std::min<quint64>(rate, std::numeric_limits<int>::max()));
    facts->channels = int(std::min<quint64>(channels, 64));
    if (plain) {
        // Each byte holds eight samples of one channel.
        const quint64 perChannel = soundBytes / channels * 8;
        // Whole seconds and the remainder are scaled apart to keep the products small: 705600
        // bytes in stereo are 2822400 samples per channel, which at 2822400 Hz is 1000 ms.
        facts->lengthMs = qint64(perChannel / rate * 1000 + perChannel % rate * 1000 / rate);
    } else if (dstFrameRate > 0) {
        facts->lengthMs = qint64(dstFrames * 1000 / dstFrameRate);
    }
    return true;
}

} // namespace velmora
