#include "walked.h"

#include "discnumbers.h"
#include "library/library.h"
#include "library/scan/look.h"
#include "library/tags/tagwriter.h"

#include "common/constants.h"
#include "common/platform.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtCore/QUrl>

#include <algorithm>

namespace velmora::scan {

namespace {
constexpr qint64 walkingReportMs = 250;
constexpr qint64 sleeveReportMs = 120;
constexpr int sleevesPerWalk = 96; // the first-run mosaic has 96 cells
constexpr qint64 sleeveMinBytes = 2048;
constexpr qint64 sleeveMaxBytes = 1572864;

bool byFileName(const QFileInfo &a, const QFileInfo &b)
{
    return a.fileName() < b.fileName();
}

// Whether a file of the folder may be its sleeve by its name: a picture named like one.
bool sleeveName(const QString &name, qsizetype dot, const QString &lowerSuffix)
{
    if (lowerSuffix != QLatin1String("jpg") && lowerSuffix != QLatin1String("jpeg") && lowerSuffix != QLatin1String("png"))
        return false;
    return sleeveNames().contains(name.left(dot).toLower());
}

// The first of the pictures named like a sleeve, in listing order, that is of a sensible size;
// empty when none.
QString sleevePreview(const QStringList &candidates)
{
    for (const QString &path : candidates) {
        const qint64 size = QFileInfo(path).size();
        if (size > sleeveMinBytes && size <= sleeveMaxBytes)
            return path;
    }
    return QString();
}
// One folder on disk is one record: a linked folder that leads to a folder the walk lists by its
// own path, or to the same folder as another link listed before it, is left out, so the record
// is not made twice and a tag write through one name never changes another record's files.
void dropLinksToWalkedFolders(const QString &root, const QHash<QString, QString> &linkTargets, Walked &walked)
{
    if (linkTargets.isEmpty())
        return;
    const QString realRoot = QFileInfo(root).canonicalFilePath();
    if (realRoot.isEmpty())
        return;
    // Below the music folder no other link is on a listed folder's way: links are entered one level.
    QSet<QString> onDisk;
    for (const QString &folder : std::as_const(walked.folders)) {
        if (!linkTargets.contains(folder))
            onDisk.insert(realRoot + folder.mid(root.size()));
    }
    QStringList linked = linkTargets.keys();
    std::sort(linked.begin(), linked.end());
    for (const QString &link : std::as_const(linked)) {
        const QString target = linkTargets.value(link);
        if (target.isEmpty())
            continue;
        if (!onDisk.contains(target)) {
            onDisk.insert(target);
            continue;
        }
        walked.folders.removeAll(link);
        walked.formats.remove(link);
        walked.listings.remove(link);
        walked.discs.remove(link);
    }
}
} // namespace

const QStringList &discImageSuffixes()
{
    static const QStringList list{QStringLiteral("mdf"), QStringLiteral("img"), QStringLiteral("bin"),
                                  QStringLiteral("iso")};
    return list;
}

const QStringList &sleeveNames()
{
    static const QStringList list{QStringLiteral("cover"), QStringLiteral("folder"), QStringLiteral("front"),
                                  QStringLiteral("albumart"), QStringLiteral("album")};
    return list;
}

QString mainFormatWord(const QStringList &lowerSuffixes)
{
    bool iso = false;
    bool flac = false;
    bool wav = false;
    QString dsd;
    QString other;
    for (const QString &suffix : lowerSuffixes) {
        if (suffix == QLatin1String("iso"))
            iso = true;
        else if (suffix == QLatin1String("dsf") || suffix == QLatin1String("dff")) {
            if (dsd.isEmpty())
                dsd = suffix;
        } else if (suffix == QLatin1String("flac"))
            flac = true;
        else if (suffix == QLatin1String("wav"))
            wav = true;
        else if (other.isEmpty() && audioExtensions.contains(suffix))
            other = suffix;
    }
    if (iso)
        return QStringLiteral("iso");
    if (!dsd.isEmpty())
        return dsd;
    if (flac)
        return QStringLiteral("flac");
    if (wav)
        return QStringLiteral("wav");
    return other;
}

bool walkFolder(Library *library, const QString &root, Walked &walked)
{
    walked.folders = QStringList{root};
    QStringList stack{root};
    QSet<QString> links; // folders on the stack that are symbolic links, known from their parent's listing
    QHash<QString, QString> linkTargets; // each linked folder walked -> where it leads (canonical)
    QElapsedTimer clock;
    clock.start();
    qint64 lastWalkingReport = -1;
    qint64 lastSleeveReport = -1;
    int sleeves = 0;

    while (!stack.isEmpty()) {
        if (library && library->look().leaveOrStopRequested())
            return false;
        const QString folder = stack.takeLast();
        if (library)
            library->look().noteBeat(true);

        const bool isRoot = folder == root;
        // A linked folder is listed but its subfolders are not entered: one level of a link
        // is followed, which rules out loops through links to an ancestor.
        const bool isLink = !isRoot && links.remove(folder);
        if (isLink)
            linkTargets.insert(folder, QFileInfo(folder).canonicalFilePath());

        QList<platform::FolderEntry> entries;
        QStringList undecodable;
        platform::FolderStamp stamp;
        platform::listFolder(folder, &entries, &undecodable, &stamp);
        for (const QString &name : undecodable) {
            if (!name.startsWith(QLatin1Char('.')))
                walked.undecodable.append(folder + QLatin1Char('/') + name);
        }
        bool bdmv = false;
        QStringList suffixes; // of the folder's files, lower case, in listing order
        QStringList sleeveFiles; // pictures named like a sleeve
        QFileInfoList images;
        for (const platform::FolderEntry &item : entries) {
            const QString &name = item.name;
            if (name.startsWith(QLatin1Char('.'))) {
                // A tag write cut off by a crash leaves its hidden working copy, a whole file.
                if (!item.isDir)
                    tags::sweepLeftoverCopy(folder, name);
                continue;
            }
            if (item.isDir) {
                const QString path = folder + QLatin1Char('/') + name;
                if (name == QLatin1String("BDMV"))
                    bdmv = true;
                else if (!bdmv && name.compare(QLatin1String("BDMV"), Qt::CaseInsensitive) == 0
                         && QDir(folder).exists(QStringLiteral("BDMV")))
                    bdmv = true; // a case-insensitive mount finds "BDMV" under any spelling
                if (!isLink) {
                    const QString sub = QDir::cleanPath(path);
                    walked.folders.append(sub);
                    stack.append(sub);
                    if (item.isLink)
                        links.insert(sub);
                }
            } else {
                // The suffix as QFileInfo gives it: what follows the last dot.
                const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
                const QString suffix = dot < 0 ? QString() : name.mid(dot + 1).toLower();
                suffixes.append(suffix);
                if (discImageSuffixes().contains(suffix))
                    images.append(QFileInfo(folder + QLatin1Char('/') + name));
                else if (dot > 0 && sleeveName(name, dot, suffix))
                    sleeveFiles.append(folder + QLatin1Char('/') + name);
            }
        }

        // Only a folder that listed no files is probed: a listing that failed looks the same as
        // an empty folder, and the albums stored for it must not be dropped as gone.
        if (suffixes.isEmpty() && !bdmv && !isRoot && platform::folderUnreadable(folder)) {
            if (library)
                library->look().addUnreadableFolder(folder);
            continue;
        }

        const QString word = mainFormatWord(suffixes);
        if (!word.isEmpty()) {
            walked.formats.insert(folder, word);
            // Kept for the readers, which then need not list the folder again.
            walked.listings.insert(folder, WalkedListing{stamp, entries});
        }

        const int count = library ? library->look().countWalkedFolder() : 0;
        const qint64 now = clock.elapsed();
        if (lastWalkingReport < 0 || now - lastWalkingReport >= walkingReportMs) {
            lastWalkingReport = now;
            if (library)
                Q_EMIT library->walking(count, isRoot ? QString() : QDir(root).relativeFilePath(folder));
        }

        if (sleeves < sleevesPerWalk && !word.isEmpty()
            && (lastSleeveReport < 0 || now - lastSleeveReport >= sleeveReportMs)) {
            const QString picture = sleevePreview(sleeveFiles);
            if (!picture.isEmpty()) {
                lastSleeveReport = now;
                ++sleeves;
                if (library)
                    Q_EMIT library->walkSleeve(QUrl::fromLocalFile(picture).toString());
            }
        }

        if (bdmv || !images.isEmpty()) {
            std::sort(images.begin(), images.end(), byFileName);
            WalkedDisc disc;
            disc.bdmv = bdmv;
            disc.images = images;
            walked.discs.insert(folder, disc);
        }
    }

    if (library)
        Q_EMIT library->walking(library->look().walkedFolderCount(), QString());
    dropLinksToWalkedFolders(root, linkTargets, walked);
    std::sort(walked.folders.begin(), walked.folders.end());
    return true;
}

bool isInsideFolder(const QString &path, const QString &folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    if (path == folder)
        return true;
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    if (path.startsWith(prefix))
        return true;
    // A file directly inside another disc folder of the same album (Album CD2 beside Album CD1).
    const QFileInfo holder(QFileInfo(path).path());
    const QFileInfo album(folder);
    return holder.path() == album.path() && sameAlbumDiscFolders(holder.fileName(), album.fileName());
}

} // namespace velmora::scan
