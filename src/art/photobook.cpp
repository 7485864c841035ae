/*
 * Opens the album database behind the PhotoBook interface, either through an installed opener or,
 * by default, through a book that forwards to its own mb::Matcher. The opener is shared by all
 * threads and guarded by a mutex, whereas each opened book belongs to its caller.
 */
#include "art/photobook.h"

#include "records/matcher.h"

#include <QtCore/QHash>

#include <mutex>

namespace velmora::art {

namespace {
std::mutex openerMutex;
PhotoBookOpener installedOpener; // guarded by openerMutex

class MatcherPhotoBook : public PhotoBook
{
public:
    explicit MatcherPhotoBook(const QString &path) : m_matcher(path) {}
    bool isOpen() const override { return m_matcher.isOpen(); }
    bool hasPhotos() const override { return m_matcher.hasPhotos(); }
    mb::Photo artistPhotosByName(const QString &name) const override { return m_matcher.artistPhotosByName(name); }
    QByteArray artistPhotoOfRelease(const QSet<QString> &releaseIds) const override
    {
        // The matcher takes a list, and a set has no fixed order, so the ids reach it in arbitrary
        // order.
        return m_matcher.mainArtistOfReleases(QStringList(releaseIds.cbegin(), releaseIds.cend()));
    }
    mb::Photo artistPhotoById(const QByteArray &artistId) const override { return m_matcher.artistPhotoById(artistId); }
    mb::Photo photoCredit(const QString &file) const override { return m_matcher.photoCredit(file); }
    QList<mb::Credit> credits(const QString &releaseMbid, const QSet<QString> &artistKeys) const override
    {
        // Only whether a person has albums in the library orders them here, not how many.
        QHash<QString, int> counts;
        for (const QString &key : artistKeys)
            counts.insert(key, 1);
        return m_matcher.credits(releaseMbid, counts);
    }

private:
    mb::Matcher m_matcher; // used by the thread that opened the book
};

} // namespace

// Affects later openPhotoBook calls only; an empty opener brings back the default.
void setPhotoBookOpener(PhotoBookOpener opener)
{
    std::lock_guard<std::mutex> lock(openerMutex);
    installedOpener = std::move(opener);
}

std::unique_ptr<PhotoBook> openPhotoBook(const QString &path)
{
    PhotoBookOpener opener;
    {
        std::lock_guard<std::mutex> lock(openerMutex);
        // Copied under the lock and called after it is released, so a slow opener does not block
        // other threads and may itself call setPhotoBookOpener without deadlock.
        opener = installedOpener;
    }
    return opener ? opener(path) : openMatcherPhotoBook(path);
}

std::unique_ptr<PhotoBook> openMatcherPhotoBook(const QString &path)
{
    return std::make_unique<MatcherPhotoBook>(path);
}

} // namespace velmora::art
