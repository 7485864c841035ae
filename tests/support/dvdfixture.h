// Writers of DVD-Audio pieces for the disc tests: title records of an ATS information file and
// MPEG-2 packs of LPCM or MLP audio.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>

namespace velmora::test {

struct AtsTrack
{
    quint32 firstSector = 0;
    quint32 lastSector = 0;
    quint32 lengthPts = 0; // 90 kHz
};

// An ATS information file holding one title record per list of tracks (one sector pointer per
// track).
QByteArray atsIfo(const QList<QList<AtsTrack>> &titles);

struct LpcmPackSpec
{
    int bitsCode = 2; // 24 bits
    int rateCode = 1; // 96000 Hz
    int secondBits = 0xF; // low nibbles: 0xF for no second group
    int secondRate = 0xF;
    int assignment = 1; // 1: two channels
    qint64 pts = -1; // none when negative
    int firstUnit = 0;
    int leadingPackets = 0; // other PES packets before the audio one
};
// One 2048-byte pack holding the payload as LPCM audio.
QByteArray lpcmPack(const QByteArray &payload, const LpcmPackSpec &spec = {});

// A 24-bit 96 kHz stereo LPCM title as packs of 320 frames each (so every pack's timestamp lands
// on a whole frame), frame k's samples from sample(k, channel). firstPts is the title's time zero.
constexpr int kLpcmFramesPerPack = 320;
QByteArray lpcmTitle(qint64 frames, const std::function<quint32(qint64, int)> &sample, qint64 firstPts = 9000,
                     const LpcmPackSpec &format = {});
// The s24le bytes a reader must hand out for frames [from, to) of such a title.
QByteArray s24leFrames(qint64 from, qint64 to, const std::function<quint32(qint64, int)> &sample);

// A DVD-Video title set information file: its audio streams (attribute bytes 0 and 1 each), one
// program chain per list of programs (each program the number of its first cell), the cells'
// times in ms (whole seconds plus frames at 25 a second) and their sector spans.
struct VtsSpec
{
    QList<QPair<quint8, quint8>> audio;
    QList<QList<int>> chains; // programs of each chain: first cell numbers
    QList<qint64> chainSeconds; // playback time of each chain
    QList<qint64> cellMs; // first chain's cells
    QList<QPair<quint32, quint32>> cellSectors; // first and last sector of each cell
};
QByteArray vtsIfo(const VtsSpec &spec);

// An ISO 9660 image of a DVD: AUDIO_TS with ATS_01_0.IFO and the AOB files of title set 1 (their
// data placed one after the other, or a gap of gapSectors between them), optionally DVDAUDIO.MKB,
// and optionally VIDEO_TS with its files. Files whose data is empty are written sparse at size.
struct DvdFile
{
    QByteArray name; // as recorded, ";1" added by the writer
    QByteArray data;
    qint64 size = -1; // -1: the data's size
    int gapSectors = 0; // sectors left free before the file
};
struct DvdImageSpec
{
    QList<DvdFile> audioTs;
    QList<DvdFile> videoTs;
};
bool writeDvdImage(const QString &path, const DvdImageSpec &spec);

// A playable DVD-Audio image: one title of tracks of the given lengths in frames (multiples of 16)
// as 24/96 stereo LPCM, with each frame's samples from sample(k, channel).
bool writeLpcmDvdAudio(const QString &path, const QList<qint64> &trackFrames,
                       const std::function<quint32(qint64, int)> &sample, bool keyBlock = false);

// An MLP stream of 24-bit samples, a tone of its own per channel, made by FFmpeg's (experimental)
// MLP encoder; its access units last 1/1200 s. False when FFmpeg cannot make it.
bool makeMlp(const QString &path, int channels, int sampleRate, double seconds, QString *error = nullptr);
// An MLP or TrueHD stream cut into its access units by their length fields.
QList<QByteArray> mlpAccessUnits(const QByteArray &stream);
// True when the access unit begins with a major sync (a place a decoder can start).
bool mlpMajorSync(const QByteArray &unit);
// A DVD-Audio image of one MLP title: track i holds trackUnits[i] access units (the last track
// the rest), each track's units packed whole from a pack of its own, each pack stamped with the
// time of its first unit.
bool writeMlpDvdAudio(const QString &path, const QList<QByteArray> &units, const QList<int> &trackUnits);

} // namespace velmora::test
