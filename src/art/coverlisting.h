// The sleeve of one release from the public cover-art archive: its listing (asked of the lookup
// service first), the names of the extra pictures it holds kept beside the cache, and the front
// at one of two sizes.
#pragma once
#include "art/downloadclient.h"

#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace velmora::art {

// The name of one non-front image of a listing: "back", "disc", or the next page "p01".."p40"
// (pages counts the pages named so far); empty past the fortieth page.
QString extraPictureName(const QJsonObject &image, int &pages);
// "back", "disc", "p01".."p40" of a listing's non-front images, in order of first appearance.
QStringList extraPictureNames(const QByteArray &listing);
// The names kept in the release's expected-pictures file, in file order; empty when it cannot be
// read.
QStringList expectedPictureNames(const QString &releaseId);

// The release's front (1200-pixel copy when large, else 500), empty when there is none.
// noneInArchive: the archive has nothing, or no front; frontUnusable: fronts listed, none with a
// usable address.
QByteArray parseCoverArtListing(QNetworkAccessManager &manager, const QString &releaseId, bool large, StopFlag stop,
                                bool *noneInArchive = nullptr, bool *frontUnusable = nullptr);

// Writes data to path through path + ".part", moved onto path only when every byte was written.
bool writeThroughPart(const QString &path, const QByteArray &data);

} // namespace velmora::art
