// A plain FLAC file's tags and stream facts read straight from its metadata blocks: what TagLib
// would give the look for the file, without TagLib's objects (its parse allocates every field,
// every picture's bytes and a property map copy). Only a plainly well-formed file is read here;
// anything TagLib might judge otherwise is left to TagLib.
#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace velmora {

struct PlainFlac
{
    // The Vorbis comment values the look takes, in the file's order; empty values are left out,
    // as TagLib leaves them out.
    QStringList title;
    QStringList artist;
    QStringList album;
    QStringList genre;
    QStringList albumArtist;
    QStringList cueSheet;
    int pictures = 0;     // picture blocks
    qint64 lengthMs = 0;  // as TagLib rounds it
    int sampleRate = 0;
};

// False (out unspecified) for a file that is not a regular file, cannot be read, or is anything
// but plain: not starting with "fLaC", an ID3 tag at either end, a block of a shape TagLib
// would refuse or read in its own way, a comment whose key or text is not clean (picture fields
// inside the comment, text that is not valid UTF-8, a NUL, a byte-order mark).
bool readPlainFlac(const QString &path, PlainFlac *out);

} // namespace velmora
