// Disc numbers in folder names: discs side by side ("Album CD1", "Album (Disc 2)") or disc
// subfolders of one album folder ("CD1", "Disc 2 - Live").
#pragma once
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>

namespace velmora::scan {

// The disc number at the end of a folder named after the album (1..99 or i..xii); 0 when none or
// when the name is only a disc label. The album part goes to *albumPart when a number is found.
int discNumberAtEnd(const QString &name, QString *albumPart = nullptr);

// The disc number at the start of a disc subfolder's name; what follows a separator goes to
// *discTitle (possibly empty) when a number is found.
int discNumberAtStart(const QString &name, QString *discTitle = nullptr);

// Both names carry a disc number at the end and the same album part (case and accents ignored).
bool sameAlbumDiscFolders(const QString &a, const QString &b);

// The folder and its side-by-side disc siblings in disc order; empty when there are fewer than two.
QStringList discSiblingFolders(const QString &folder);
qint64 latestDiscSiblingTime(const QString &folder);

// The disc subfolders of a folder in disc order (any count).
QStringList discSubfolders(const QString &folder);
// The latest modification time over the folder and its disc subfolders; 0 with fewer than two.
qint64 latestDiscSubfolderTime(const QString &folder);

// Sorts indexes into entries by the disc number in the file name of each entry's "path" (at the end
// of the name when numbersAtEnd, else at the start); entries without a number come first.
void orderByDiscNumber(QList<int> &indexes, const QVariantList &entries, bool numbersAtEnd);

} // namespace velmora::scan
