// Small audio files made by a test, in a folder of the test's own, through the ffmpeg command.
#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace velmora::test {

// Writes seconds of silence to path; the container and codec follow the suffix (flac, wav, mp3,
// ogg, m4a = AAC), extraArgs go before the output (e.g. "-c:a", "alac"). False when ffmpeg failed.
bool makeAudio(const QString &path, double seconds, int sampleRate = 44100, int channels = 2,
               const QStringList &extraArgs = {});

// Writes text to a file as the given bytes; false when it could not be written.
bool writeFile(const QString &path, const QByteArray &bytes);

} // namespace velmora::test
