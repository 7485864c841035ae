// Pictures kept inside music files, read from each format's own store (filepictures.h), and the
// one of them an album takes as its sleeve.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QString>

#include "library/tags/filepictures.h"

namespace velmora {

struct EmbeddedPicture
{
    QByteArray data;  // exactly as stored in the tag, never re-encoded
    QString format;   // the image reader's name for it ("jpeg", "png"); empty when unnamed
};
// "back", "disc", "p01", "p02"… in key order.
using EmbeddedExtras = QMap<QString, EmbeddedPicture>;

// The pictures of a music file in the file's own order; empty for a file TagLib cannot open,
// a file that is not a regular file, or one without pictures.
QList<TaggedPicture> taggedPictures(const QString &filePath);
// front 100, none or "Other" 50, illustration 40, icon 0, back/media 5, artist/band 3, else 20.
int pictureTypeScore(const QString &type);
// The best of a list of tagged pictures (usable ones only: recognised, at least 100×100), with
// the others in extras when given.
QByteArray chooseEmbeddedPicture(const QList<TaggedPicture> &pictures, QString &format, EmbeddedExtras *extras);
// The best picture of a music file; format gets its format. Empty when there is none.
QByteArray readEmbeddedPicture(const QString &filePath, QString &format, EmbeddedExtras *extras);
// "em-" and the SHA-1 of the album's folder text exactly as stored.
QString embeddedStem(const QString &dir);
// Writes each extra as stem-kind.suffix unless the cache holds it already.
void writeEmbeddedExtras(const QString &stem, const EmbeddedExtras &extras);
// Writes the album's embedded pictures other than the front into the cache; their kinds.
QSet<QString> storeEmbeddedExtras(const QString &dir);
// Writes bytes to path under path + partSuffix and renames it into place (replacing an older
// file) only when every byte was written; false (and nothing left behind) otherwise.
bool writeWhole(const QString &path, const QByteArray &bytes, const QString &partSuffix);

} // namespace velmora
