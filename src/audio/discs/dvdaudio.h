// DVD-Audio and DVD-Video images: the ISO 9660 folder listing the DVD readers start from, the
// title tables of a title set's information file and the LPCM packs of its audio.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <cstdint>
#include <memory>

class QIODevice;
class QFile;
struct AVFormatContext;

namespace dvdaudio {

struct IsoEntry
{
    QString name; // identifier without its ";version", case as recorded
    qint64 sector = 0;
    qint64 size = 0; // bytes
    bool isDir = false;
};

// The records of one directory extent in recorded order (its own and its parent's records
// included, named "\0" and "\1"); empty on any failure or for more than 64 sectors.
QList<IsoEntry> readIsoDirectory(QIODevice &device, qint64 sector, qint64 size);
// The plain files of the root folder of that name (any letter case), by name then sector.
QList<IsoEntry> listIsoFolder(QIODevice &device, const QString &folderName);

struct Track
{
    int32_t number = 0; // 1-based within the title
    int32_t titleSet = 0; // index into the disc's title-set extents
    qint64 firstSector = 0; // in the title set's AOB files laid end to end
    qint64 lastSector = 0; // inclusive
    qint64 lengthMs = 0;
    qint64 lengthPts = 0; // 90 kHz
};

struct LpcmPack
{
    int32_t channels = 0; // 2 for the two-channel assignment, else 0
    int32_t sampleRate = 0;
    int32_t bits = 0;
    bool secondGroup = false;
    int32_t payload = 0; // first audio byte in the sector
    int32_t payloadBytes = 0;
    bool hasPts = false;
    qint64 pts = 0;
    int32_t firstUnitOffset = 0;
};

struct Extent
{
    qint64 offset = 0; // first byte in the image file
    qint64 length = 0;
};

struct Title
{
    int32_t number = 0; // 1-based position in its set's title table
    int32_t titleSet = 0; // index into the disc's title-set extents
    QList<Track> tracks; // never empty
};

struct Way
{
    int32_t kind = 0; // 0 DVD-Audio, 1 DVD-Video
    QString codec; // "LPCM", "MLP", "AC-3", "DTS"
    int32_t channels = 0;
    int32_t sampleRate = 0;
    int32_t bits = 0;
    bool lossless = false;
    int32_t title = 0; // DVD-Audio: 1-based position in the disc's titles; DVD-Video: the title set's number
    int32_t downmix = 0; // DVD-Audio: 1 for the two-channel layer of multichannel MLP; DVD-Video: stream index
    qint64 lengthMs = 0;
    int32_t trackCount = 0;
    QList<Extent> trackRanges; // DVD-Video only: one range per track
    QList<Extent> setRanges; // DVD-Video only: the title VOB files
    bool fullLength = false; // lasts as long as the first title, within 5%
};

struct Disc
{
    QList<Title> titles;
    int32_t channels = 0; // of the first title's stream; 0 when none plays
    int32_t sampleRate = 0;
    int32_t bits = 0;
    int32_t substreams = 0; // MLP substreams of the first title; 1 for LPCM
    bool lpcm = false;
    QList<QList<Extent>> titleSetExtents; // each set's AOB files as byte ranges of the image
    QList<Way> ways;
    bool encrypted = false; // a CPPM key block and no readable stream in the first title

    // Index into ways of the way to play on an output of that many channels; -1 without ways.
    int defaultWay(int outputChannels) const;
    // The image byte ranges of the track's sectors, adjacent ones merged; empty when any lies
    // outside the title set's files.
    QList<Extent> byteRanges(const Track &track) const;
};

struct StreamFormat
{
    int32_t channels = 0;
    int32_t sampleRate = 0;
    int32_t bits = 0;
    bool lpcm = false;
};

bool isDvdAudioImage(const QString &imagePath);
// Never fails: an image it cannot read gives an empty or partly filled disc.
Disc readDisc(const QString &imagePath);
// Empty when the image plays, else why not, in one sentence.
QString check(const QString &imagePath);
// The DVD-Video zone's audio streams as ways of kind 1; the image is open for reading.
QList<Way> readVideoTs(QFile &image);

StreamFormat probeFormat(QIODevice &device, qint64 offset, qint64 length, const QByteArray &ifo);

// Ways, the listener's choice of way per image, and FFmpeg inputs over an image's byte ranges.
bool isStereoMlp(const Way *way);
QString choiceKey(const QString &imagePath);
QString chosenWayKey(const QString &imagePath);
QString wayKey(const Way &way);
QString ffmpegUrl(const QString &imagePath, const QList<Extent> &ranges);

// The tracks of the title record at offset (from byte 2048) of an ATS information file; empty
// unless they follow each other without gap or overlap.
QList<Track> parseTitle(const QByteArray &ifo, qint64 offset);
// True when the 2048 bytes are an MPEG-2 pack whose first private-stream packet is LPCM audio.
bool parseLpcmPack(const uint8_t *sector, LpcmPack &pack);
// Sampling rate of a DVD-Audio rate code (title tables and LPCM pack headers alike); 0 if none.
int lpcmRateOf(int code);
// The substream count of the first MLP or TrueHD major sync in the range, or 0.
int mlpSubstreams(QIODevice &device, qint64 offset, qint64 length);

// LPCM titles reach FFmpeg through an input of our own: "dvdalpcm:" names a track (or the run to
// the end of its title) by sectors and sample frames, and the reader hands out s24le stereo cut
// exactly at the track's first and last frame.
bool isLpcmUrl(const QString &url);
// Empty when the URL cannot be built.
QString lpcmUrl(const QString &imagePath, const Disc &disc, const QList<Track> &titleTracks, int index,
                int sampleRate, bool toTitleEnd);
// 0, or a negative FFmpeg error. *context may hold a context the caller allocated (with its
// interrupt callback set), or null.
int openLpcmInput(AVFormatContext **context, const QString &url);

class LpcmReader
{
public:
    static std::unique_ptr<LpcmReader> open(const QString &url, QString *error);
    ~LpcmReader();

    bool readSector(qint64 n, uint8_t *buffer, LpcmPack &pack);
    bool decodeNext();
    bool seekToFrame(qint64 target, qint64 hint);

    std::unique_ptr<QFile> image;
    QList<Extent> extents;
    qint64 t0 = 0, z = 0, s = 0, f0 = 0, f1 = 0;
    int32_t clockRate = 0;
    int32_t channels = 0, sampleRate = 0, bits = 0;
    bool secondGroup = false;
    qint64 firstPts = 0;
    int32_t packetBytes = 2004;
    qint64 curSector = 0;
    qint64 nextFrame = -1;
    qint64 posFrame = 0;
    QByteArray out;
    int32_t outPos = 0;
    QString error;
    int (*interrupt)(void *) = nullptr;
    void *interruptOpaque = nullptr;

private:
    LpcmReader();
    bool stopAsked();
    int frameSize() const { return channels * bits / 8; }
    // The first frame the pack times, when its clock is usable.
    bool clockedFrame(const LpcmPack &pack, qint64 *frame) const;
};

// The AVIO callbacks of an LPCM input.
int lpcmReadPacket(void *reader, uint8_t *buffer, int size);
int64_t lpcmSeek(void *reader, int64_t offset, int whence);

} // namespace dvdaudio

// Closes any FFmpeg input the program's openers made and frees what belongs to it; harmless for
// a null pointer or context.
void closeInput(AVFormatContext **context);
