/*
 * Reads cover-art listings in JSON: it names the extra pictures, keeps those names on disk and
 * fetches the front. parseCoverArtListing downloads a listing, writes the names to the release's
 * ".expect" file, and only then looks for a front it can download. expectedPictureNames reads that
 * file back later without the network.
 */
#include "art/coverlisting.h"

#include "art/coverstore.h"
#include "art/embeddedpicture.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

namespace velmora::art {

namespace {

QJsonArray images(const QByteArray &listing)
{
    // Malformed JSON or a missing "images" entry ends as an empty array, so callers simply loop
    // over nothing.
    return QJsonDocument::fromJson(listing).object().value(QStringLiteral("images")).toArray();
}

} // namespace

QString extraPictureName(const QJsonObject &image, int &pages)
{
    QStringList types;
    for (const QJsonValue &t : image.value(QStringLiteral("types")).toArray())
        types << t.toString();
    // The order of the checks decides for an image with several types: one marked both "Back" and
    // "Medium" is the back.
    if (types.contains(QStringLiteral("Back")))
        return QStringLiteral("back");
    if (types.contains(QStringLiteral("Medium")))
        return QStringLiteral("disc");
    if (pages < 40)
        return QStringLiteral("p%1").arg(++pages, 2, 10, QLatin1Char('0'));
    return {};
}

QStringList extraPictureNames(const QByteArray &listing)
{
    QStringList names;
    int pages = 0;
    for (const QJsonValue &value : images(listing)) {
        const QJsonObject image = value.toObject();
        if (image.value(QStringLiteral("front")).toBool(false))
            continue;
        const QString name = extraPictureName(image, pages);
        // A second back or disc repeats a name already held and is dropped; page names are
        // numbered and cannot repeat.
        if (!name.isEmpty() && !names.contains(name))
            names << name;
    }
    return names;
}

QStringList expectedPictureNames(const QString &releaseId)
{
    QFile file(existingCoverPath(QStringLiteral("mb-") + releaseId, QStringLiteral(".expect")));
    if (releaseId.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool writeThroughPart(const QString &path, const QByteArray &data)
{
    ensureFolderFor(path);
    return writeWhole(path, data, QStringLiteral(".part"));
}

QByteArray parseCoverArtListing(QNetworkAccessManager &manager, const QString &releaseId, bool large, StopFlag stop,
                                bool *noneInArchive, bool *frontUnusable)
{
    // Both flags are cleared before the first return, so the caller never reads a value left from
    // an earlier call.
    if (noneInArchive)
        *noneInArchive = false;
    if (frontUnusable)
        *frontUnusable = false;
    LookupVerdict verdict = NoService;
    const QByteArray body = fetchWithRetry(manager, lookupReleaseUrl(releaseId), archiveReleaseUrl(releaseId), 35000, stop, &verdict);
    if (body.isEmpty()) {
        // Only a definite NotThere counts as nothing in the archive. After other failures both
        // flags stay false, so the caller can tell them apart.
        if (verdict == NotThere && noneInArchive)
            *noneInArchive = true;
        return {};
    }

    // The names of the extras are kept before the front is fetched, whatever becomes of it.
    const QStringList names = extraPictureNames(body);
    QByteArray text;
    for (const QString &name : names)
        text += name.toUtf8() + '\n';
    // A lone newline records that the listing was read and holds no extras; expectedPictureNames
    // skips empty parts and returns an empty list for it.
    if (text.isEmpty())
        text = "\n";
    writeThroughPart(coverFilePath(QStringLiteral("mb-") + releaseId, QStringLiteral(".expect")), text);

    bool frontSeen = false;
    for (const QJsonValue &value : images(body)) {
        const QJsonObject image = value.toObject();
        if (!image.value(QStringLiteral("front")).toBool(false))
            continue;
        const QJsonObject thumbs = image.value(QStringLiteral("thumbnails")).toObject();
        QString address;
        if (large)
            address = thumbs.value(thumbs.contains(QStringLiteral("1200")) ? QStringLiteral("1200") : QStringLiteral("large")).toString();
        else
            address = thumbs.value(thumbs.contains(QStringLiteral("500")) ? QStringLiteral("500") : QStringLiteral("small")).toString();
        const QUrl url(address, QUrl::TolerantMode);
        // The first front with a usable address settles the result: if its download yields
        // nothing, no later front is tried and both flags stay false.
        if (!address.isEmpty() && isPictureSource(url))
            return politeGet(manager, url, 35000, stop);
        frontSeen = true;
    }
    if (!frontSeen && noneInArchive)
        *noneInArchive = true;
    if (frontSeen && frontUnusable)
        *frontUnusable = true;
    return {};
}

} // namespace velmora::art
