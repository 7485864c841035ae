// Blu-ray discs: the UDF reader that lists a disc image's BDMV files and hands their bytes out,
// and the byte-range inputs through which FFmpeg reads clips in place.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <functional>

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

struct Chapter
{
    int32_t number = 0; // 1-based, after trimming
    qint64 startMs = 0; // on the playlist's timeline
    qint64 lengthMs = 0;
    int32_t firstItem = 0;
    int32_t lastItem = 0;
};

struct Way
{
    QString playlist;
    QString coding;
    int32_t channels = 0;
    int32_t sampleRate = 0;
    int32_t bits = 0;
    int32_t pid = 0;
    bool lossless = false;
    QList<PlayItem> items;
    QList<Chapter> chapters;
    qint64 durationMs = 0;
    int32_t record = 0;
};

struct Piece
{
    QString path; // a clip file, or a byte-range input URL inside an image
    qint64 startMs = 0; // clip time
    qint64 lengthMs = 0;
    qint64 itemInMs = 0;
};

struct Disc
{
    QString path;
    QMap<QString, QString> clipPaths; // clip name -> its stream file or input URL
    QList<Way> ways;
    int32_t recordCount = 0;
    QString error; // why nothing plays; empty when ways is not empty

    QList<Way> waysOf(int record) const;
    // Index in ways of the way to play for record on an output of that many channels; -1 for none.
    int defaultWay(int record, int outputChannels) const;
    // The listener's stored way of record, or -1; the stored record, or -1.
    int chosenWay(const QString &path, int record) const;
    int chosenRecord(const QString &path) const;
};

struct DiscFiles
{
    QMap<QString, QByteArray> playlists;
    QMap<QString, QByteArray> clipInfos;
    QMap<QString, QString> streams;
    QString error;
};

using StopFn = std::function<bool()>;

// path: the folder holding BDMV, or an image file. Never fails outright: a disc it cannot use has
// no ways and, as a rule, an error.
Disc readDisc(const QString &path, const StopFn &stop = {});
DiscFiles readFolder(const QString &root, const StopFn &stop = {});
DiscFiles readImage(const QString &imagePath, const StopFn &stop = {});
QString fileStem(const QString &name);
QStringList find(const QString &path);
bool holdsDisc(const QString &path);
// Empty when the disc at path has something to play, else why not.
QString check(const QString &path);
// The pieces of clips that play chapter index of way, in play order; empty unless it plays whole.
QList<Piece> trackPieces(const Disc &disc, const Way &way, int index);

QString wayLabel(const Way &way);
QString wayKey(const Way &way);
QString ffmpegDecoderFor(const QString &coding);
// Sixteen hex digits naming a disc by its location key, so a choice follows the disc elsewhere.
QString discKey(const QString &path);
QString choiceKey(const QString &path, int record);
QString recordKey(const QString &path);
QString chosenWayKey(const QString &path, int record);
void setChosenWayKey(const QString &path, int record, const QString &key);
void setChosenWay(const QString &path, int record, const Way &way);
void forgetChosenWay(const QString &path, int record);
quint16 chosenWayTag(const QString &path, int record);
quint16 chosenRecordTag(const QString &path);
void setChosenRecord(const QString &path, const Disc &disc, int record);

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
