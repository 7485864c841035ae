/*
 * Encodes images in memory and stores pictures in FLAC files through TagLib. Both FLAC functions
 * open the file, build one picture and save; one clears the existing pictures first and writes a
 * front cover, the other keeps them and takes the type from its caller.
 */
#include "picturefixtures.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtGui/QImage>

#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>

namespace velmora::test {

QByteArray pictureBytes(int width, int height, const char *format, const QColor &colour, bool patterned)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    if (patterned) {
        // Only the low five bits of red and green change, so the pattern repeats every 32 pixels:
        // red 128 at x = 33 becomes 128 ^ 1 = 129.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, qRgb(colour.red() ^ (x & 31), colour.green() ^ (y & 31), colour.blue()));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

bool embedFlacFront(const QString &flac, const QByteArray &bytes)
{
    TagLib::FLAC::File f(QFile::encodeName(flac).constData());
    if (!f.isValid())
        return false;
    f.removePictures();
    // Not deleted here, because addPicture() hands it over to the file object.
    auto *pic = new TagLib::FLAC::Picture;
    pic->setType(TagLib::FLAC::Picture::FrontCover);
    // Judged by the first four bytes: whatever does not begin as a PNG is labelled JPEG.
    pic->setMimeType(bytes.startsWith("\x89PNG") ? "image/png" : "image/jpeg");
    pic->setData(TagLib::ByteVector(bytes.constData(), uint(bytes.size())));
    f.addPicture(pic);
    return f.save();
}

bool addFlacPicture(const QString &flac, int type, const QByteArray &bytes)
{
    TagLib::FLAC::File f(QFile::encodeName(flac).constData());
    if (!f.isValid())
        return false;
    auto *pic = new TagLib::FLAC::Picture;
    pic->setType(TagLib::FLAC::Picture::Type(type));
    pic->setMimeType(bytes.startsWith("\x89PNG") ? "image/png" : "image/jpeg");
    pic->setData(TagLib::ByteVector(bytes.constData(), uint(bytes.size())));
    f.addPicture(pic);
    return f.save();
}

} // namespace velmora::test
