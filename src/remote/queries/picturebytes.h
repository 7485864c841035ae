// What the image worker does with picture files: reads one whole (a file cut short is refused,
// not shown half grey) and decodes it for a square of a given side, and encodes the JPEG a phone
// receives. Worker thread; no shared state.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtGui/QImage>

namespace velmora {

// False for bytes whose JPEG has no end after its last scan, or whose PNG has no end chunk.
bool picturePresentWhole(const QByteArray &bytes);
// The picture of the file at path; a large one decoded at a reduced size whose shorter side is
// at least twice target. Null when the file is missing, no picture, cut short or decodes to nothing.
QImage readPictureFor(const QString &path, int target);
// The JPEG bytes of image; empty when encoding fails.
QByteArray encodeJpeg(const QImage &image, int quality);

} // namespace velmora
