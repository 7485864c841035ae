// Audio files made by a test: tones through sox and flac, and the byte surgery that damages them.
#pragma once
#include <vector>
#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace velmora::test {

// Runs a tool to its end; false (with its output in *error) when it fails or is missing.
bool runTool(const QString &program, const QStringList &arguments, QString *error = nullptr);

// A 16-bit tone of the given length: a WAVE file through sox, then a FLAC through flac.
bool makeWave(const QString &path, double seconds, int channels = 1, int rate = 44100);
bool makeFlac(const QString &path, double seconds, int channels = 1, int rate = 44100);
// A short mono FLAC in a folder made for it, tagged by metaflac; empty texts write no tag.
bool makeTaggedFlac(const QString &path, const QString &album, const QString &artist, const QString &title,
                    const QString &genre = QString(), double seconds = 0.3);

// One packet of a file's first audio stream as ffprobe sees it.
struct Packet
{
    double seconds = 0; // presentation time
    qint64 pos = -1;    // byte offset in the file
    qint64 size = 0;
};
QList<Packet> audioPackets(const QString &path);

// The first packet at or after a time; pos -1 when there is none.
Packet packetAt(const QList<Packet> &packets, double seconds);

// Cuts a file to its first bytes.
bool truncateFile(const QString &path, qint64 size);

// Overwrites bytes in place.
bool patchFile(const QString &path, qint64 offset, const QByteArray &bytes);

// Writes seconds of silence to path through ffmpeg; the container and codec follow the suffix
// (flac, wav, mp3, ogg, m4a = AAC), extraArgs go before the output (e.g. "-c:a", "alac").
bool makeAudio(const QString &path, double seconds, int sampleRate = 44100, int channels = 2,
               const QStringList &extraArgs = {});

// Writes a file with exactly these bytes; false when it could not be written. It is testfiles.h's,
// declared here as well for the many tests that take it from this header.
bool writeFile(const QString &path, const QByteArray &bytes);

// A WAV file of 16-bit PCM with two equal channels of the given mono signal (-1..1, clamped).
bool writeStereoWave(const QString &path, const std::vector<float> &mono, int rate);
// value as the given number of bytes, most significant first.
QByteArray bigEndianBytes(quint64 value, int bytes);

// A sine tone with a little noise under it (so every bit of a 24-bit sample carries something),
// in the format sox writes for name's suffix; the path, or empty on failure.
QString makeTone(const QString &dir, const QString &name, int rate, int bits, int channels, double seconds,
                 int frequency = 440);

// The file decoded by ffmpeg into raw little-endian samples of this format ("s16le", "s32le").
QByteArray decodeRaw(const QString &path, const QString &sampleFormat);

} // namespace velmora::test
