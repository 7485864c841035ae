/*
 * Judges a picture by its declared width and height, and keeps refusals as empty marker files
 * named by a hash of the picture's path, time and size. Checking and remembering both build the
 * name through markerPath, so a refusal is found again only with the same three values.
 */
#include "art/picturecap.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QImageReader>

namespace velmora {

namespace {

QString markerPath(const QString &folder, const QString &localPath, qint64 mtimeMs, qint64 size)
{
    const QString key = localPath + QLatin1Char('|') + QString::number(mtimeMs) + QLatin1Char('|')
                        + QString::number(size) + QStringLiteral("|too large");
    return folder + QStringLiteral("/refused/")
           + QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex())
           + QStringLiteral(".refused");
}

} // namespace

bool pictureTooLarge(const QSize &declared)
{
    // The pixel limit also catches pictures whose sides both pass: 12,000 by 9,000 makes
    // 108,000,000 pixels and is refused, while 10,000 by 10,000 is exactly the limit and passes.
    return declared.width() > kLargestPictureSide || declared.height() > kLargestPictureSide
           || qint64(declared.width()) * declared.height() > kLargestPicturePixels;
}

bool readerDeclaresTooLarge(QImageReader &reader)
{
    const QSize size = reader.size();
    // When the reader cannot tell a size it is invalid, and the picture counts as not too large.
    return size.isValid() && pictureTooLarge(size);
}

bool pictureRefused(const QString &folder, const QString &localPath, qint64 mtimeMs, qint64 size)
{
    return !folder.isEmpty() && QFileInfo::exists(markerPath(folder, localPath, mtimeMs, size));
}

void rememberPictureRefused(const QString &folder, const QString &localPath, qint64 mtimeMs, qint64 size)
{
    const QString marker = markerPath(folder, localPath, mtimeMs, size);
    if (folder.isEmpty() || !QDir().mkpath(QFileInfo(marker).path()))
        return;
    QFile file(marker);
    if (file.open(QIODevice::WriteOnly))
        file.close();
}

} // namespace velmora
