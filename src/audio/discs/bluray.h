// Blu-ray discs: the UDF reader that lists a disc image's BDMV files and hands their bytes out,
// and the byte-range inputs through which FFmpeg reads clips in place.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <cstdint>

class QFile;

namespace bluray {

struct PlayItem
{
    QString clip; // five characters; the clip's files are clip + ".clpi" and ".m2ts"
    qint64 inMs = 0; // clip time
    qint64 outMs = 0;
};

struct Playlist
{
    QString name; // set by the caller
    QList<PlayItem> items;
    QList<qint64> marks; // entry marks on the playlist's timeline, ascending
    qint64 durationMs = 0;
};

struct ClipStream
{
    QString coding;
    int32_t channels = 0;
    int32_t sampleRate = 0; // 0 when the code is not one known
    int32_t bits = 0; // the clip information gives none
    int32_t pid = 0;
    bool lossless = false;
};

// A movie playlist's play items and entry marks; false when its items cannot all be read.
bool parseMpls(const QByteArray &bytes, Playlist &playlist);
// The audio streams of a clip information file, as far as it can be read.
QList<ClipStream> parseClpi(const QByteArray &bytes);

struct Extent
{
    qint64 offset = 0; // bytes into the image file
    qint64 length = 0;
};

struct UdfFile
{
    QString path; // "/BDMV/STREAM/00001.m2ts", case as recorded
    qint64 size = 0;
    QList<Extent> extents; // in file order; none for data embedded in the entry
};

struct UdfExtent
{
    quint32 block = 0; // inside the partition
    qint64 length = 0;
};

struct UdfFileEntry
{
    int32_t fileType = 0; // 4: a directory
    qint64 size = 0;
    QList<UdfExtent> extents;
    QByteArray inlineData;
    bool ok = false;
};

struct UdfVolume
{
    static constexpr quint32 kNoMetadata = 0xFFFFFFFFu;

    QFile *image = nullptr;
    quint32 partitionStart = 0;
    quint32 partitionBlocks = 0;
    quint32 fileSetBlock = 0;
    quint32 metadataBlock = kNoMetadata;
    QList<UdfExtent> metadataExtents;
    // Directories already listed in this read, by the block of their entry: a directory named by
    // many identifiers, or by one of its own descendants, is read once.
    QSet<quint32> walkedDirectories;

    // A block inside the partition as an image block; -1 when it has none.
    qint64 toImageBlock(quint32 n) const;
};

QList<UdfFile> readUdf(const QString &imagePath, QString *error = nullptr);
bool isBlurayImage(const QString &path);
QByteArray readImageFile(const QString &imagePath, const UdfFile &file);
QString ffmpegUrl(const QString &imagePath, const UdfFile &file);
// "subfile,..." for one range, "concat:" and the ranges joined by "|" for more; empty for none,
// or when ranges must be joined and the path holds "|".
QString byteRangeUrl(const QString &path, const QList<Extent> &ranges);

UdfFileEntry readUdfFileEntry(QFile &image, qint64 block);
void walkUdfDirectory(UdfVolume &volume, quint32 entryBlock, const QString &dirPath, QList<UdfFile> &out,
                      int depth);

} // namespace bluray
