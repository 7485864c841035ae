#include "discfixture.h"

#include <QtCore/QFile>

namespace velmora::test {

bool writeSparseFile(const QString &path, qint64 size, const QList<QPair<qint64, QByteArray>> &pieces)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !file.resize(size))
        return false;
    for (const auto &piece : pieces) {
        if (!file.seek(piece.first) || file.write(piece.second) != piece.second.size())
            return false;
    }
    return true;
}

QByteArray littleEndian(uint64_t v, int n)
{
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
    return b;
}
QByteArray bigEndian(uint64_t v, int n)
{
    QByteArray b;
    for (int i = n - 1; i >= 0; --i)
        b.append(char((v >> (8 * i)) & 0xFF));
    return b;
}

QByteArray le16(uint32_t v) { return littleEndian(v, 2); }
QByteArray le32(uint32_t v) { return littleEndian(v, 4); }
QByteArray le64(uint64_t v) { return littleEndian(v, 8); }
QByteArray be16(uint32_t v) { return bigEndian(v, 2); }
QByteArray be32(uint32_t v) { return bigEndian(v, 4); }
QByteArray be64(uint64_t v) { return bigEndian(v, 8); }

bool writeCdImage(const QString &path, qint64 sectors)
{
    const qint64 size = sectors * 2352;
    QList<QPair<qint64, QByteArray>> sound;
    for (double fraction : {0.2, 0.5, 0.8}) {
        qint64 at = qint64(double(size) * fraction);
        at -= at % 2352;
        sound.append({at + 100, QByteArray(16, '\x5A')});
    }
    return writeSparseFile(path, size, sound);
}

QByteArray mdsDescriptor(const QList<MdsEntry> &entries)
{
    QByteArray out("MEDIA DESCRIPTOR");
    out.resize(88, '\0');
    const int session = 88;
    out.replace(80, 4, le32(session));
    QByteArray block(24, '\0');
    const int first = session + 24;
    block.replace(20, 4, le32(first));
    out += block;
    for (const MdsEntry &e : entries) {
        QByteArray t(80, '\0');
        const int64_t msf = e.msfSector + 150;
        t[4] = char(e.point);
        t[9] = char(msf / 75 / 60);
        t[10] = char(msf / 75 % 60);
        t[11] = char(msf % 75);
        t.replace(36, 4, le32(uint32_t(e.startSector)));
        out += t;
    }
    return out;
}

QByteArray isoRecord(const IsoRecord &record)
{
    const int length = 33 + record.id.size() + (record.id.size() % 2 == 0 ? 1 : 0);
    QByteArray r(length, '\0');
    r[0] = char(length);
    r.replace(2, 4, le32(record.sector));
    r.replace(6, 4, be32(record.sector));
    r.replace(10, 4, le32(record.size));
    r.replace(14, 4, be32(record.size));
    r[25] = char(record.dir ? 2 : 0);
    r[32] = char(record.id.size());
    r.replace(33, record.id.size(), record.id);
    return r;
}

QByteArray isoDirectory(const QList<IsoRecord> &records)
{
    QByteArray out;
    QByteArray sector;
    for (const IsoRecord &record : records) {
        const QByteArray r = isoRecord(record);
        if (sector.size() + r.size() > 2048) {
            sector.resize(2048, '\0');
            out += sector;
            sector.clear();
        }
        sector += r;
    }
    sector.resize(2048, '\0');
    return out + sector;
}

QByteArray isoVolumeDescriptor(quint32 rootSector, quint32 rootSize)
{
    QByteArray d(2048, '\0');
    d[0] = 1;
    d.replace(1, 5, "CD001");
    d[6] = 1;
    const QByteArray root = isoRecord({QByteArray(1, '\0'), rootSector, rootSize, true});
    d.replace(156, root.size(), root);
    return d;
}

QByteArray soundPattern(qsizetype size, uint32_t seed)
{
    QByteArray b(size, '\0');
    uint32_t x = 0x2545F491u ^ seed;
    for (qsizetype i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = char(x >> 11);
    }
    return b;
}

} // namespace velmora::test
