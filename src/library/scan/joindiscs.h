// Disc folders of one album (Album/CD1 + Album/CD2, or Album CD1 beside Album CD2) joined into one
// album record with the tracks of every disc in disc order.
#pragma once
#include <QtCore/QFileInfoList>
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>

#include <functional>

namespace velmora::scan {

// What the join asks of other parts of the program: the album database's name words and
// likeness, the various-artists words and the sleeve store's folder picture. Each owner installs
// its answer at start-up (setDiscJoinHelpers); an answer not installed yet counts as "no": no
// shared words, no likeness, no various-artists word, no picture.
struct DiscJoinHelpers
{
    std::function<QSet<QString>(const QString &)> significantWords;
    std::function<double(const QString &, const QString &)> nameSimilarity; // 0..1
    std::function<QString(const QString &)> romanise;
    std::function<bool(const QString &)> isVariousArtists;
    std::function<QString(const QString &)> folderPicture; // absolute path or empty
    // The same from the album folder's own files as the look listed them; the look asks this one
    // when it is installed, so a folder is not listed twice, and its readers ask it ahead.
    // The third argument, when not null, names the album folder's own subfolders from the same listing.
    std::function<QString(const QString &, const QFileInfoList &, const QStringList *)> folderPictureOf;
};
// Installed once at start-up, before any look runs; read by the scanning threads afterwards.
void setDiscJoinHelpers(const DiscJoinHelpers &helpers);
const DiscJoinHelpers &discJoinHelpers();

// The group a record's "path" falls in: the album folder of a disc subfolder, or the parent, the
// character U+001F and the folded album part of a side-by-side disc folder; empty when none.
QString discGroupKey(const QString &path, const QString &musicFolder, const QSet<QString> &recordPaths);

// Replaces the records of each set of disc folders by one joined record (the others keep their
// order, the joined ones follow) and moves their signatures in `fresh` (may be null) to it.
// Answers the paths of the joined records.
QStringList joinDiscFolders(QVariantList &records, const QString &musicFolder, QHash<QString, qint64> *fresh,
                     const DiscJoinHelpers &helpers = discJoinHelpers());

} // namespace velmora::scan
