#include "remote/queries/picturebytes.h"

#include <QtCore/QBuffer>
#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtGui/QImageReader>

namespace velmora {

namespace {
// Beyond this a file is no sleeve a phone should wait for.
constexpr qint64 kLargestPicture = 96LL * 1024 * 1024;
} // namespace

bool picturePresentWhole(const QByteArray &bytes)
{
    if (bytes.startsWith(QByteArray("\xff\xd8\xff", 3))) {
        const qsizetype end = bytes.lastIndexOf(QByteArray("\xff\xd9", 2));
        return end > 0 && end > bytes.lastIndexOf(QByteArray("\xff\xda", 2));
    }
    if (bytes.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)))
        return bytes.indexOf("IEND", qMax<qsizetype>(0, bytes.size() - 12)) >= 0;
    return true;
}

QImage readPictureFor(const QString &path, int target)
{
    QElapsedTimer took;
    took.start();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kLargestPicture)
        return {};
    QByteArray bytes = file.readAll();
    if (bytes.isEmpty() || !picturePresentWhole(bytes))
        return {};
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // A large JPEG is decoded at the smallest of its decoder's own reductions (a half, a quarter,
    // an eighth) whose shorter side is still at least twice the target: a reduction to any other
    // size costs a second resampling in the decoder, twice the time of reading the whole picture.
    const QSize stored = reader.size();
    const QByteArray format = reader.format().toLower();
    const int shorter = qMin(stored.width(), stored.height());
    if ((format == "jpeg" || format == "jpg") && shorter > 2 * target) {
        int denominator = 8;
        while (denominator > 1 && shorter / denominator < 2 * target)
            denominator /= 2;
        if (denominator > 1) {
            reader.setScaledSize(QSize((stored.width() + denominator - 1) / denominator,
                                       (stored.height() + denominator - 1) / denominator));
            // Halved smoothly again before it leaves: the decoder's fast path shows nothing.
            reader.setQuality(49);
        }
    }
    const QImage image = reader.read();
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return {};
    if (took.elapsed() > 499)
        qInfo().noquote() << QStringLiteral("[rq] art: reading %1x%2 from %3 took %4 ms (asked %5)")
                                     .arg(image.width())
                                     .arg(image.height())
                                     .arg(path)
                                     .arg(took.elapsed())
                                     .arg(target);
    return image;
}

QByteArray encodeJpeg(const QImage &image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "JPEG", quality))
        return {};
    return bytes;
}

} // namespace velmora
