// Small audio files made by the tests themselves with sox, and their decoded samples from ffmpeg,
// to compare with what the player wrote.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace velmora::test {

// A FLAC (or any format sox writes, by the suffix of name) of a sine tone; empty on failure.
QString makeTone(const QString &dir, const QString &name, int rate, int bits, int channels, double seconds,
                 int frequency = 440);
// The file decoded by ffmpeg into raw little-endian samples of this format ("s16le", "s32le").
QByteArray decodeRaw(const QString &path, const QString &sampleFormat);

} // namespace velmora::test
