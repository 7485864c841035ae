#include "art/photobook.h"

#include <QtCore/QDebug>

#include <atomic>
#include <mutex>

namespace velmora::art {

namespace {
std::mutex openerMutex;
PhotoBookOpener installedOpener; // guarded by openerMutex
std::atomic<bool> standInSaid{false};
} // namespace

void setPhotoBookOpener(PhotoBookOpener opener)
{
    std::lock_guard<std::mutex> lock(openerMutex);
    installedOpener = std::move(opener);
}

bool hasPhotoBookOpener()
{
    std::lock_guard<std::mutex> lock(openerMutex);
    return bool(installedOpener);
}

std::unique_ptr<PhotoBook> openPhotoBook(const QString &path)
{
    PhotoBookOpener opener;
    {
        std::lock_guard<std::mutex> lock(openerMutex);
        opener = installedOpener;
    }
    if (!opener) {
        notePhotoBookStandIn();
        return nullptr;
    }
    return opener(path);
}

void notePhotoBookStandIn()
{
    if (!standInSaid.exchange(true))
        qInfo().noquote() << QStringLiteral("[art] stand-in: no album database reader in this build — artist photographs "
                                            "are not looked up, and the faces already on disk are all there is");
}

} // namespace velmora::art
