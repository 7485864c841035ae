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

namespace {
QByteArray little(uint64_t v, int n)
{
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
    return b;
}
QByteArray big(uint64_t v, int n)
{
    QByteArray b;
    for (int i = n - 1; i >= 0; --i)
        b.append(char((v >> (8 * i)) & 0xFF));
    return b;
}
} // namespace

QByteArray le16(uint32_t v) { return little(v, 2); }
QByteArray le32(uint32_t v) { return little(v, 4); }
QByteArray le64(uint64_t v) { return little(v, 8); }
QByteArray be16(uint32_t v) { return big(v, 2); }
QByteArray be32(uint32_t v) { return big(v, 4); }
QByteArray be64(uint64_t v) { return big(v, 8); }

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

} // namespace velmora::test
