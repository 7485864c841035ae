/*
 * Reads the pictures stored in a music file's tags, picks one as the sleeve and files the rest as
 * extras. taggedPictures gets the list through TagLib, chooseEmbeddedPicture filters it with
 * usable and ranks it with pictureTypeScore, and the extras go to the cover cache under the
 * album's embeddedStem. writeWhole puts a file in place by renaming, so threads storing the same
 * album do not show each other half-written files.
 */
#include "art/embeddedpicture.h"

#include "art/coverstore.h"
#include "library/scan/folderfiles.h"
#include "library/tags/tagreading.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QImageReader>

#include <taglib/fileref.h>

#include <cstdio>
#include <pthread.h>

namespace velmora {

namespace {

bool usable(const QByteArray &data, QString &format)
{
    if (data.isEmpty())
        return false;
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return false;
    // Qt gives an invalid size, -1 by -1, when the format cannot tell it, so such a picture is
    // refused as well.
    const QSize size = reader.size();
    if (size.width() < 100 || size.height() < 100)
        return false;
    format = QString::fromLatin1(reader.format()).toLower();
    return true;
}

QString twoDigits(int n)
{
    // Padding keeps key order the same as number order: 2 gives p02, which sorts before p10.
    return QStringLiteral("p%1").arg(n, 2, 10, QLatin1Char('0'));
}

} // namespace

QList<TaggedPicture> taggedPictures(const QString &filePath)
{
    // Only a regular file is opened: a FIFO named like a music file would block the reader.
    if (filePath.isEmpty())
        return {};
    const TagReading reading(filePath);
    const TagLib::FileRef &ref = reading.ref();
    TagLib::File *file = ref.file();
    if (ref.isNull() || !file)
        return {};
    return picturesOf(file);
}

int pictureTypeScore(const QString &type)
{
    // The tests run from top to bottom and the first match wins. Other must match as a whole, so
    // Other File Icon goes on to the Icon test and scores 0.
    if (type.contains(QLatin1String("Front"), Qt::CaseInsensitive))
        return 100;
    if (type.isEmpty() || type.compare(QLatin1String("Other"), Qt::CaseInsensitive) == 0)
        return 50;
    if (type.contains(QLatin1String("Illustration"), Qt::CaseInsensitive))
        return 40;
    if (type.contains(QLatin1String("Icon"), Qt::CaseInsensitive))
        return 0;
    if (type.contains(QLatin1String("Back"), Qt::CaseInsensitive) || type.contains(QLatin1String("Media"), Qt::CaseInsensitive))
        return 5;
    if (type.contains(QLatin1String("Artist"), Qt::CaseInsensitive) || type.contains(QLatin1String("Band"), Qt::CaseInsensitive))
        return 3;
    return 20;
}

QByteArray chooseEmbeddedPicture(const QList<TaggedPicture> &pictures, QString &format, EmbeddedExtras *extras)
{
    format.clear();
    EmbeddedPicture best;
    bool haveBest = false;
    int bestScore = 0;
    int counter = 0;
    for (const TaggedPicture &picture : pictures) {
        const int score = pictureTypeScore(picture.type);
        QString pictureFormat;
        if (!usable(picture.data, pictureFormat))
            continue;
        // Only a strictly higher score replaces the best, so of two fronts the first stays, and an
        // icon with its 0 does not become the sleeve. Other, Front, Back and a second Front, in
        // that order, give the first Front as sleeve, Other moved to p01, the Back as back and the
        // second Front as p02.
        if (score > bestScore) {
            if (haveBest && extras)
                extras->insert(twoDigits(++counter), best);
            best = {picture.data, pictureFormat};
            haveBest = true;
            bestScore = score;
        } else if (extras) {
            QString key;
            if (picture.type.contains(QLatin1String("Back"), Qt::CaseInsensitive))
                key = QStringLiteral("back");
            else if (picture.type.contains(QLatin1String("Media"), Qt::CaseInsensitive))
                key = QStringLiteral("disc");
            else
                key = twoDigits(++counter);
            // A second back or disc picture is dropped, since the first one holds the key.
            if (!extras->contains(key))
                extras->insert(key, {picture.data, pictureFormat});
        }
    }
    format = best.format;
    return best.data;
}

QByteArray readEmbeddedPicture(const QString &filePath, QString &format, EmbeddedExtras *extras)
{
    format.clear();
    if (filePath.isEmpty())
        return {};
    return chooseEmbeddedPicture(taggedPictures(filePath), format, extras);
}

QString embeddedStem(const QString &dir)
{
    return QStringLiteral("em-")
           + QString::fromLatin1(QCryptographicHash::hash(dir.toUtf8(), QCryptographicHash::Sha1).toHex());
}

bool writeWhole(const QString &path, const QByteArray &data, const QString &partSuffix)
{
    const QString part = path + partSuffix;
    QFile file(part);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QFile::remove(part);
        return false;
    }
    // The flush brings a write error, such as a full disk, to light before the rename; it does not
    // force the data onto the disk itself.
    const bool whole = file.write(data) == data.size() && file.flush();
    file.close();
    // rename(2) replaces an older file in one step, so a reader never finds the name missing.
    if (!whole || ::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(part);
        return false;
    }
    return true;
}

void writeEmbeddedExtras(const QString &stem, const EmbeddedExtras &extras)
{
    // Two threads may store the same album's pictures at once: each writes under its own name.
    const QString partSuffix = QStringLiteral(".part-") + QString::number(quint64(pthread_self()), 16);
    for (auto it = extras.cbegin(); it != extras.cend(); ++it) {
        const QString suffix = it->format.isEmpty() ? QStringLiteral("jpg") : it->format;
        const QString path = coverFilePath(stem + QLatin1Char('-') + it.key(), QLatin1Char('.') + suffix);
        // An extra already in the cache stays as it is, even if the tag now holds another picture
        // of that kind and format.
        if (QFileInfo::exists(path))
            continue;
        ensureFolderFor(path);
        writeWhole(path, it->data, partSuffix);
    }
}

QSet<QString> storeEmbeddedExtras(const QString &dir)
{
    QSet<QString> kinds;
    if (dir.isEmpty() || !coverCacheHasRoom(coversFolder()))
        return kinds;
    EmbeddedExtras extras;
    QString format;
    // The chosen front is not used: choosing it is what leaves the other pictures in extras.
    readEmbeddedPicture(scan::firstAudioFileIn(dir), format, &extras);
    if (extras.isEmpty())
        return kinds;
    writeEmbeddedExtras(embeddedStem(dir), extras);
    // The kinds are those found in the file, including extras the cache already had.
    for (auto it = extras.cbegin(); it != extras.cend(); ++it)
        kinds.insert(it.key());
    return kinds;
}

} // namespace velmora
