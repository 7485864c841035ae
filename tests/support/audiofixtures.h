// Audio files made by a test in a folder of its own: tones through sox and flac, silence through
// ffmpeg, and the byte surgery that damages them.
#pragma once
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace velmora::test {

// Runs a tool to its end; false (with its output in *error) when it fails or is missing.
bool runTool(const QString &program, const QStringList &arguments, QString *error = nullptr);

// A 16-bit tone of the given length: a WAVE file through sox, then a FLAC through flac.
bool makeWave(const QString &path, double seconds, int channels = 1, int rate = 44100);
bool makeFlac(const QString &path, double seconds, int channels = 1, int rate = 44100);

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

// Writes seconds of silence to path; the container and codec follow the suffix (flac, wav, mp3,
// ogg, m4a = AAC), extraArgs go before the output (e.g. "-c:a", "alac"). False when ffmpeg failed.
bool makeAudio(const QString &path, double seconds, int sampleRate = 44100, int channels = 2,
               const QStringList &extraArgs = {});

// Writes a file with exactly these bytes; false when it could not be written.
bool writeFile(const QString &path, const QByteArray &bytes);

} // namespace velmora::test
