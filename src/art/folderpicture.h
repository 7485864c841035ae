// The sleeve that lies beside the music: chosen by file name and place (the album folder, its
// picture sub-folders, and for a disc folder its parent and sibling discs), and checked to read
// as a picture. Nothing is kept; every call looks at the disk afresh.
#pragma once
#include <QtCore/QFileInfoList>
#include <QtCore/QString>

namespace velmora {

// The album folder's picture (absolute path), or empty.
QString folderPicture(const QString &albumFolder);
// The same, with the album folder's own files taken from a listing already made (any order; the
// folder's regular files) instead of listing it again.
// subfolders, when given, names the album folder's own visible subfolders from that listing, so
// the picture folders are found without listing it once more.
QString folderPictureOf(const QString &albumFolder, const QFileInfoList &ownFiles, const QStringList *subfolders = nullptr);
// The best picture among the folder's own files; disc -1 for none. bestScore (when given) gets
// the winning score, -1 when nothing was found.
QString bestPictureInFolder(const QString &folder, int disc, int *bestScore = nullptr);
// The best picture in the folder and down to three levels below it.
QString bestPictureInTree(const QString &folder, int level, int disc);
// Whether a lower-cased file name is a picture candidate (.jpg, .jpeg, .png, not hidden, not
// named after a music file).
bool isPictureFileName(const QString &lowerName);
// front 100, cover 90, folder 80, booklet/inside/inlay 10, back 6, disc/label 5, thumb 0, else 20.
int pictureNameScore(const QString &lowerName);
// Whether the file reads as a picture by its content. A regular file that cannot be opened
// counts as readable; anything that is not a regular file does not.
bool pictureReadable(const QString &path);

} // namespace velmora
