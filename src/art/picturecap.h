// Pictures larger than any sleeve needs. Their size is read from the file's header and they are
// refused before anything decodes them: a PNG of 60,000 pixels a side, decoded even at thumbnail
// size, costs many seconds of processor time. A refusal is remembered per file (by path, time and
// size), so later runs do not open the file again.
#pragma once

#include <QtCore/QSize>
#include <QtCore/QString>

class QImageReader;

namespace velmora {

// A 12-inch sleeve scanned at 1000 dpi is about 12,000 pixels a side.
constexpr int kLargestPictureSide = 12000;
constexpr qint64 kLargestPicturePixels = 100000000;

bool pictureTooLarge(const QSize &declared);
// The size the reader's file declares is too large; the reader has read only the header.
bool readerDeclaresTooLarge(QImageReader &reader);

// The refusal kept below folder (in "refused") for the picture at localPath with its time and size.
bool pictureRefused(const QString &folder, const QString &localPath, qint64 mtimeMs, qint64 size);
void rememberPictureRefused(const QString &folder, const QString &localPath, qint64 mtimeMs, qint64 size);

} // namespace velmora
