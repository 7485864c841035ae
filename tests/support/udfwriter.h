// A writer of small UDF images as Blu-ray discs carry them (one partition, plain or with a UDF 2.50
// metadata partition), with switches for the damage and tricks the reader must survive.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

namespace velmora::test {

struct UdfNode
{
    QString name;
    bool dir = false;
    QList<UdfNode> children;
    qint64 size = 0; // a file's information length
    QByteArray data; // a file's first bytes (the rest reads as zeros)
    bool embedded = false; // data recorded inside the entry
    bool utf16 = false; // name recorded with compression byte 16
    bool oddByte = false; // a stray last byte after a 16-bit name
    QList<qint64> extents; // a file's extent lengths; empty: one extent of its size
    int extentType = 0; // top two bits of each extent's length field
    int copies = 1; // further identifiers "name.N" that name the same entry
    int selfLinks = 0; // a directory's identifiers "loopN" that name the directory itself
};

UdfNode udfDir(const QString &name, const QList<UdfNode> &children);
UdfNode udfFile(const QString &name, const QByteArray &data, qint64 size = -1);

struct UdfImageOptions
{
    bool metadataPartition = false;
    bool extendedEntries = false;
    int allocationKind = 0; // 0 short, 1 long
    qint64 imageBytes = 0; // 0: just long enough; otherwise a sparse file of this size
    bool anchorAtEnd = false; // the anchor only in the last block, none at block 256
    qint64 partitionLength = -1; // -1: as long as needed
    bool earlierPartition = false; // a bogus partition descriptor before the real one
    QByteArray metadataMapId = "*UDF Metadata Partition";
    int metadataMapType = 2;
    bool brokenMetadataEntry = false; // the metadata map names a block that holds no entry
    bool brokenFileSet = false; // the file set descriptor's tag is wrong
};

bool writeUdfImage(const QString &path, const UdfNode &root, const UdfImageOptions &options = {});

} // namespace velmora::test
