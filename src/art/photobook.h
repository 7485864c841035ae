// What the album database tells about artist photographs: the photo of an artist by name or by
// identifier, the artist who leads a set of releases, the people credited on a release and the
// credit of one photo file. The album database reader is not in this build: until it is, no
// reader opens (the stand-in says so once) and artists resolve as "not yet". Tests install a
// reader of their own.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <functional>
#include <memory>

namespace velmora::mb {

// A photograph in the public media repository: its file name, author and licence.
struct Photo
{
    QString file;
    QString author;
    QString licence;
};

// One person credited on a release.
struct Credit
{
    QString artistMbid;
    QString name;
    QString role;
    QString photoFile;
    QString photoAuthor;
    QString photoLicence;
    bool hasPhoto = false;
    bool inLibrary = false; // the person has albums of their own in the library
};

} // namespace velmora::mb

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
    // The people credited on the release, in the database's order.
    virtual QList<mb::Credit> credits(const QString &releaseMbid, const QSet<QString> &artistKeys) const = 0;
};

// Opens a reader on an album database file; null when it cannot.
using PhotoBookOpener = std::function<std::unique_ptr<PhotoBook>(const QString &path)>;
// Installed by the album database reader (and by tests); empty removes it.
void setPhotoBookOpener(PhotoBookOpener opener);
bool hasPhotoBookOpener();
// Any thread: a reader from the installed opener, or null.
std::unique_ptr<PhotoBook> openPhotoBook(const QString &path);
// Logs once that no reader is installed yet.
void notePhotoBookStandIn();

} // namespace velmora::art
