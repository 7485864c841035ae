// Numbers read out of disc structures held in memory. The plain forms leave the bounds to the
// caller; the "Or0" forms answer 0 for bytes that do not lie wholly inside the data.
#pragma once

#include <QtCore/QByteArray>

namespace discbytes {

inline const unsigned char *at(const QByteArray &b, qint64 offset)
{
    return reinterpret_cast<const unsigned char *>(b.constData()) + offset;
}

inline quint32 be16(const QByteArray &b, qint64 offset)
{
    const auto *p = at(b, offset);
    return quint32(p[0]) << 8 | p[1];
}

inline quint32 be32(const QByteArray &b, qint64 offset)
{
    const auto *p = at(b, offset);
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

inline quint32 le16(const QByteArray &b, qint64 offset)
{
    const auto *p = at(b, offset);
    return quint32(p[0]) | quint32(p[1]) << 8;
}

inline quint32 le32(const QByteArray &b, qint64 offset)
{
    const auto *p = at(b, offset);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

inline quint64 le64(const QByteArray &b, qint64 offset)
{
    return quint64(le32(b, offset)) | quint64(le32(b, offset + 4)) << 32;
}

inline bool inside(const QByteArray &b, qint64 offset, qint64 width)
{
    return offset >= 0 && offset + width <= b.size();
}

inline qint64 be16Or0(const QByteArray &b, qint64 offset) { return inside(b, offset, 2) ? be16(b, offset) : 0; }
inline qint64 be32Or0(const QByteArray &b, qint64 offset) { return inside(b, offset, 4) ? be32(b, offset) : 0; }
inline qint64 le32Or0(const QByteArray &b, qint64 offset) { return inside(b, offset, 4) ? le32(b, offset) : 0; }

} // namespace discbytes
