/*
 * Reduces a local picture to a 64-bit number by shrinking it to a small grey grid and comparing
 * neighbouring pixels. Oversized and unreadable pictures give -1 before any hashing.
 */
#include "art/likeness.h"

#include "art/picturecap.h"

#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtGui/QImageReader>

#include <algorithm>

namespace velmora::art {

qint64 sleeveLikenessHash(const QString &url)
{
    const QUrl u(url, QUrl::TolerantMode);
    if (!u.isLocalFile() || u.toLocalFile().isEmpty())
        return -1;
    QImageReader reader(u.toLocalFile());
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && pictureTooLarge(size))
        return -1;
    // A large picture is decoded straight at 64 pixels wide.
    if (size.height() >= 0 && size.width() > 128)
        reader.setScaledSize(QSize(64, std::max(1, size.height() * 64 / size.width())));
    const QImage image = reader.read();
    if (image.isNull())
        return -1;
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8)
                            .scaled(9, 8, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Nine pixels give eight comparisons per row, and eight rows fill the 64 bits, top left first.
    // A bit is 1 where a pixel is brighter than its right neighbour, so an evenly coloured picture
    // hashes to 0.
    quint64 h = 0;
    for (int y = 0; y < 8; ++y) {
        const uchar *row = grey.constScanLine(y);
        for (int x = 0; x < 8; ++x)
            h = h * 2 + (row[x] > row[x + 1] ? 1 : 0);
    }
    if (h == ~quint64(0))
        return -2;
    return qint64(h);
}

} // namespace velmora::art
