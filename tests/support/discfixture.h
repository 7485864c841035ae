// Writers of disc images and their descriptors for the disc-reader tests: sparse files with a
// few bytes placed where the reader looks, and descriptors built byte by byte so broken ones are
// as easy to write as good ones.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>

#include <cstdint>

namespace velmora::test {

// Bytes that are never silent and never repeat in a way a misplaced cut could hide.
QByteArray soundPattern(qsizetype size, uint32_t seed);

// A file of size bytes (holes where nothing is placed) with each piece written at its offset.
bool writeSparseFile(const QString &path, qint64 size, const QList<QPair<qint64, QByteArray>> &pieces = {});

// The low n bytes of v, least significant first or most significant first.
QByteArray littleEndian(uint64_t v, int n);
QByteArray bigEndian(uint64_t v, int n);
QByteArray le16(uint32_t v);
QByteArray le32(uint32_t v);
QByteArray le64(uint64_t v);
QByteArray be16(uint32_t v);
QByteArray be32(uint32_t v);
QByteArray be64(uint64_t v);

// Audio CD: an image of the given sectors with non-zero sound placed in every window the
// recogniser samples.
bool writeCdImage(const QString &path, qint64 sectors);

struct MdsEntry
{
    int point = 0; // 1..99, or 0xA2 for the lead-out
    int64_t msfSector = 0; // the block's MSF time, in sectors after the 150-sector lead-in
    int64_t startSector = 0; // the block's own start field
};
// An Alcohol media descriptor holding one session of the given track blocks.
QByteArray mdsDescriptor(const QList<MdsEntry> &entries);

// ISO 9660, as far as the DVD readers read it.
struct IsoRecord
{
    QByteArray id; // identifier as recorded, ";1" included when wanted
    quint32 sector = 0;
    quint32 size = 0;
    bool dir = false;
};
QByteArray isoRecord(const IsoRecord &record);
// Records packed into whole 2048-byte sectors, none crossing a sector's end.
QByteArray isoDirectory(const QList<IsoRecord> &records);
// The volume descriptor for sector 16.
QByteArray isoVolumeDescriptor(quint32 rootSector, quint32 rootSize);

} // namespace velmora::test
