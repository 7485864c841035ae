// What the album database tells about artist photographs: the photo of an artist by name or by
// identifier, the artist who leads a set of releases, the people credited on a release and the
// credit of one photo file. The program reads them through the album database's matcher; tests
// install a reader of their own.
#pragma once
#include "records/people.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <functional>
#include <memory>

namespace velmora::art {

class PhotoBook
{
public:
    virtual ~PhotoBook() = default;
    virtual bool isOpen() const = 0;
    // True when the database holds a photo table.
    virtual bool hasPhotos() const = 0;
    // The photo of the one artist bearing the name (case aside); empty when none or several.
    virtual mb::Photo artistPhotosByName(const QString &name) const = 0;
    // The 16-byte identifier of the artist leading most of the releases; empty when none or a tie
    // of artists that both have photographs.
    virtual QByteArray artistPhotoOfRelease(const QSet<QString> &releaseIds) const = 0;
    virtual mb::Photo artistPhotoById(const QByteArray &artistId) const = 0;
    virtual mb::Photo photoCredit(const QString &file) const = 0;
    // The people credited on the release in the order they are shown; artistKeys are the folded
    // album artists of the library, whose people come first.
    virtual QList<mb::Credit> credits(const QString &releaseMbid, const QSet<QString> &artistKeys) const = 0;
};

// Opens a reader on an album database file; null when it cannot.
using PhotoBookOpener = std::function<std::unique_ptr<PhotoBook>(const QString &path)>;
// Installed by tests in place of the album database's matcher; empty goes back to the matcher.
void setPhotoBookOpener(PhotoBookOpener opener);
// Any thread: a reader of the file at path, through the installed opener or the matcher.
std::unique_ptr<PhotoBook> openPhotoBook(const QString &path);
// The reader every thread of the program uses: its own matcher on the file.
std::unique_ptr<PhotoBook> openMatcherPhotoBook(const QString &path);

} // namespace velmora::art
