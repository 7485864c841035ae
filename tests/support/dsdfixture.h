// Byte builders for DSF and DFF files, so tests write exactly the container they need, broken
// ones included.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <cstdint>

namespace velmora::test {

// DSF (little-endian chunks whose size counts their 12-byte header).
QByteArray dsfHeader(uint64_t chunkSize = 28);
QByteArray dsfFmt(uint32_t channels, uint32_t rate, uint32_t bitsPerSample, uint64_t sampleCount,
                  uint32_t blockSize, uint64_t chunkSize = 52);
QByteArray dsfChunk(const char id[4], const QByteArray &payload, int64_t sizeOverride = -1);
// Block groups of blockSize bytes of left, then right; the last blocks padded with zeros.
QByteArray dsfBlocks(const QByteArray &left, const QByteArray &right, int blockSize);

// DFF (big-endian chunks whose size counts the payload alone, padded to an even length).
QByteArray dffChunk(const char id[4], const QByteArray &payload, int64_t sizeOverride = -1);
QByteArray dffForm(const QByteArray &chunks, int64_t formSizeOverride = -1);
QByteArray dffProp(const QByteArray &properties);
QByteArray dffFs(uint32_t rate);
QByteArray dffChnl(uint16_t channels);
QByteArray dffCmpr(const char type[4]);

// Writes bytes to a file; false when it cannot.
bool writeFile(const QString &path, const QByteArray &bytes);

} // namespace velmora::test
