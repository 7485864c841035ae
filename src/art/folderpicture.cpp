/*
 * Chooses one sleeve picture for an album folder by scoring file names and checking that the
 * likely winners read as pictures. folderPictureOf goes from near to far: the folder's own files,
 * then its picture sub-folders, then, for a disc folder, the parent, the parent's picture folders
 * and the sibling discs. The first two stages return as soon as they find something, while the
 * last compares scores across places. Listings are sorted by name, and a later candidate needs a
 * strictly higher score, so ties go to the earlier name.
 */
#include "art/folderpicture.h"

#include "art/regularfile.h"
#include "common/constants.h"
#include "library/pictures/coverpaths.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>
#include <QtGui/QImageReader>

namespace velmora {

namespace {

// Lower case throughout; callers lower the folder name before looking it up.
const QStringList &pictureFolderNames()
{
    static const QStringList names = {QStringLiteral("artwork"), QStringLiteral("art"),   QStringLiteral("scans"),
                                      QStringLiteral("scan"),    QStringLiteral("covers"), QStringLiteral("cover"),
                                      QStringLiteral("art work")};
    return names;
}

// Either the name starts with the disc word and a number ("CD 1", "disc2 - Live"), or it holds
// them in parentheses anywhere ("Album (Disc 2)"). "Album CD2" does not match.
bool isDiscFolderName(const QString &name)
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*(cd|disc|disk|dvd)\\s*\\d+|\\((cd|disc|disk|dvd)\\s*\\d+\\)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(name).hasMatch();
}

// Name order ignoring case, as the listings of the search are meant to come.
void sortByName(QFileInfoList &entries)
{
    std::sort(entries.begin(), entries.end(), [](const QFileInfo &a, const QFileInfo &b) {
        const int c = a.fileName().compare(b.fileName(), Qt::CaseInsensitive);
        // Names that differ only in case are ordered by the exact comparison, so the result does
        // not depend on the order the disk lists them in.
        return c != 0 ? c < 0 : a.fileName() < b.fileName();
    });
}

QFileInfoList listed(const QString &folder, QDir::Filters filters)
{
    // Files without System: FIFOs, sockets and devices never reach the name test.
    QFileInfoList entries = QDir(folder).entryInfoList(filters | QDir::NoDotAndDotDot, QDir::Unsorted);
    sortByName(entries);
    return entries;
}

// The name score with the disc rule; -1 when the disc number in the name refuses it.
int scoreFor(const QString &lowerName, int disc)
{
    int score = pictureNameScore(lowerName);
    if (disc < 0)
        return score;
    const int n = discNumberFromName(lowerName);
    if (n < 0)
        return score;
    if (n != disc)
        return -1;
    // A front, cover or folder picture numbered for this disc moves above all unnumbered ones: for
    // disc 2, a cover carrying that number gets 90 + 50 = 140, against 100 for a plain front.
    // Lesser names such as a booklet's keep their score.
    return score > 79 ? score + 50 : score;
}

// Weighs files (in name order) into best/bestScore.
void weighEntries(const QFileInfoList &entries, int disc, QString &best, int &bestScore)
{
    for (const QFileInfo &entry : entries) {
        const QString lower = entry.fileName().toLower();
        if (!isPictureFileName(lower))
            continue;
        const int score = scoreFor(lower, disc);
        // Starting from -1, even a thumbnail's 0 can win when nothing better is there.
        if (score < 0 || score <= bestScore)
            continue;
        const QString path = entry.absoluteFilePath();
        // Asked last because it opens the file; only names that would take the lead pay for that.
        if (!pictureReadable(path))
            continue;
        best = path;
        bestScore = score;
    }
}

// Weighs the folder's own files into best/bestScore.
void weighFiles(const QString &folder, int disc, QString &best, int &bestScore)
{
    weighEntries(listed(folder, QDir::Files), disc, best, bestScore);
}

} // namespace

bool isPictureFileName(const QString &lowerName)
{
    if (lowerName.startsWith(QLatin1Char('.')))
        return false;
    if (!lowerName.endsWith(QLatin1String(".jpg")) && !lowerName.endsWith(QLatin1String(".jpeg"))
        && !lowerName.endsWith(QLatin1String(".png")))
        return false;
    // Refuses pictures named after a music file: "song.mp3.jpg" has the stem "song.mp3", whose
    // last part is an audio extension. "cover.jpg" has no dot left in its stem and passes.
    if (lowerName.indexOf(QLatin1Char('.'), 1) > 0) {
        const QString stem = lowerName.left(lowerName.lastIndexOf(QLatin1Char('.')));
        if (stem.indexOf(QLatin1Char('.'), 1) > 0 && audioExtensions.contains(stem.mid(stem.lastIndexOf(QLatin1Char('.')) + 1)))
            return false;
    }
    return true;
}

// The first match decides, so the order matters: "front thumb.jpg" gets 0, not 100. An unknown
// name (20) ranks above booklet, back and disc names but below the three front words.
int pictureNameScore(const QString &n)
{
    if (n.contains(QLatin1String("thumb")))
        return 0;
    if (n.contains(QLatin1String("front")))
        return 100;
    if (n.contains(QLatin1String("cover")))
        return 90;
    if (n.contains(QLatin1String("folder")))
        return 80;
    if (n.contains(QLatin1String("booklet")) || n.contains(QLatin1String("inside")) || n.contains(QLatin1String("inlay")))
        return 10;
    if (n.contains(QLatin1String("back")))
        return 6;
    if (n.contains(QLatin1String("disc")) || n.contains(QLatin1String("label")))
        return 5;
    return 20;
}

bool pictureReadable(const QString &path)
{
    QFile file;
    switch (openRegularFile(path, file)) {
    case RegularOpen::NotRegular:
        return false;
    case RegularOpen::Failed:
        return QFileInfo(path).isFile();
    case RegularOpen::Opened:
        break;
    }
    // The usual sleeve starts like a JPEG or a PNG; only other content needs the image reader's
    // look through every format it knows.
    const QByteArray head = file.peek(8);
    if (head.startsWith("\xff\xd8\xff") || head.startsWith("\x89PNG\r\n\x1a\n"))
        return true;
    QImageReader reader(&file);
    // Goes by the bytes, so a file with the wrong suffix is still recognised.
    reader.setDecideFormatFromContent(true);
    return reader.canRead();
}

QString bestPictureInFolder(const QString &folder, int disc, int *bestScore)
{
    QString best;
    int score = -1;
    weighFiles(folder, disc, best, score);
    if (bestScore)
        *bestScore = best.isEmpty() ? -1 : score;
    return best;
}

QString bestPictureInTree(const QString &folder, int level, int disc)
{
    QString best;
    int bestScore = -1;
    weighFiles(folder, disc, best, bestScore);
    // Called with level 0, this visits sub-folders at levels 1, 2 and 3, and level 3 goes no
    // deeper. A sub-folder's picture must beat the folder's own score, not just equal it.
    if (level <= 2) {
        for (const QFileInfo &sub : listed(folder, QDir::Dirs)) {
            if (sub.fileName().startsWith(QLatin1Char('.')))
                continue;
            const QString found = bestPictureInTree(sub.absoluteFilePath(), level + 1, disc);
            if (found.isEmpty())
                continue;
            // The recursive call returns only a path, so the score is worked out again from the
            // file name.
            const int score = scoreFor(QFileInfo(found).fileName().toLower(), disc);
            if (score > bestScore) {
                best = found;
                bestScore = score;
            }
        }
    }
    return best;
}

QString folderPicture(const QString &albumFolder)
{
    return folderPictureOf(albumFolder, listed(albumFolder, QDir::Files));
}

QString folderPictureOf(const QString &albumFolder, const QFileInfoList &ownFiles, const QStringList *subfolders)
{
    // Only picture names take part, in the search's own order.
    QFileInfoList candidates;
    for (const QFileInfo &entry : ownFiles) {
        if (isPictureFileName(entry.fileName().toLower()))
            candidates.append(entry);
    }
    sortByName(candidates);
    QString own;
    int ownScore = -1;
    weighEntries(candidates, -1, own, ownScore);
    // Any readable picture of the folder's own ends the search, however low its score.
    if (!own.isEmpty())
        return own;
    QFileInfoList subs;
    if (subfolders) {
        const QDir album(albumFolder);
        for (const QString &name : *subfolders) {
            if (pictureFolderNames().contains(name.toLower()))
                subs.append(QFileInfo(album.filePath(name)));
        }
        sortByName(subs);
    } else {
        subs = listed(albumFolder, QDir::Dirs);
    }
    for (const QFileInfo &sub : std::as_const(subs)) {
        // The listing made here holds all visible sub-folders, unlike the list built from
        // subfolders, which is already filtered.
        if (!pictureFolderNames().contains(sub.fileName().toLower()))
            continue;
        const QString found = bestPictureInTree(sub.absoluteFilePath(), 0, -1);
        if (!found.isEmpty())
            return found;
    }

    const QFileInfo album(albumFolder);
    const QString name = album.fileName();
    if (!isDiscFolderName(name))
        return {};
    const QString parent = album.absolutePath();
    // A root folder is its own parent, and there is nothing above it to search.
    if (parent.isEmpty() || parent == album.absoluteFilePath())
        return {};
    const QFileInfoList parentSubs = listed(parent, QDir::Dirs);
    // The parent counts as one release only if its visible sub-folders are all disc or picture
    // folders: "CD1", "CD2" and "Scans" pass, but an added "Live" ends the search, since a picture
    // there might belong to another record.
    for (const QFileInfo &sub : parentSubs) {
        const QString lower = sub.fileName().toLower();
        if (!isDiscFolderName(lower) && !pictureFolderNames().contains(lower))
            return {};
    }

    const int disc = discNumberFromName(name);
    int bestScore = -1;
    QString best = bestPictureInFolder(parent, disc, &bestScore);
    for (const QFileInfo &sub : parentSubs) {
        if (!pictureFolderNames().contains(sub.fileName().toLower()))
            continue;
        const QString found = bestPictureInTree(sub.absoluteFilePath(), 0, disc);
        if (found.isEmpty())
            continue;
        const int score = scoreFor(QFileInfo(found).fileName().toLower(), disc);
        // Above 129 means a front, cover or folder name carrying this disc's number (130 to 150).
        // Anything else is taken only while nothing has been found, at a flat 20, so a numbered
        // picture or a sibling disc's cover can still replace it.
        if (score > 129 && score > bestScore) {
            best = found;
            bestScore = score;
        } else if (best.isEmpty()) {
            best = found;
            bestScore = 20;
        }
    }
    for (const QFileInfo &sub : parentSubs) {
        if (sub.fileName() == name || !isDiscFolderName(sub.fileName()))
            continue;
        int score = -1;
        const QString found = bestPictureInFolder(sub.absoluteFilePath(), disc, &score);
        // Sibling discs lend only front, cover or folder pictures: a sibling's "folder.jpg" (80)
        // replaces the flat 20 but not the parent's "cover.jpg" (90).
        if (!found.isEmpty() && score > 79 && score > bestScore) {
            best = found;
            bestScore = score;
        }
    }
    return best;
}

} // namespace velmora
