// What the look needs of a DSDIFF (.dff) file, which TagLib 1.13 cannot open: its DSD rate, its
// channels and its length, plain or DST-compressed.
#pragma once
#include <QtCore/QString>

namespace velmora {

struct DffFacts
{
    int sampleRate = 0; // one-bit samples per second per channel
    int channels = 0;
    qint64 lengthMs = 0;
};

// False when path is no DSDIFF file whose properties and sound can be found.
bool readDffFacts(const QString &path, DffFacts *facts);

} // namespace velmora
