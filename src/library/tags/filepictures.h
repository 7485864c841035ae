// The pictures kept in a music file's tags. TagLib 1.13 has no common picture property, so each
// format's own store is read: ID3v2 APIC (MP3, WAV, AIFF, DSF), FLAC and Xiph pictures, MP4 covr,
// APE cover-art items (APE, WavPack) and ASF WM/Picture. The look asks it of a file it has open
// anyway; the sleeves ask it when they take a picture out of a file.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

namespace TagLib {
class File;
}

namespace velmora {

// One picture as a file's tag holds it: the TagLib picture-type name ("Front Cover", "Media"…,
// empty when the format has none) and the bytes.
struct TaggedPicture
{
    QString type;
    QByteArray data;
};

// The pictures of an open file in the file's own order; empty for none or a null file. Without
// bytes every data is left empty: the same list, for a look that only asks whether there is any.
QList<TaggedPicture> picturesOf(TagLib::File *file, bool withBytes = true);

} // namespace velmora
