// DVD-Audio and DVD-Video images: the ISO 9660 folder listing the DVD readers start from.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

class QIODevice;

namespace dvdaudio {

struct IsoEntry
{
    QString name; // identifier without its ";version", case as recorded
    qint64 sector = 0;
    qint64 size = 0; // bytes
    bool isDir = false;
};

// The records of one directory extent in recorded order (its own and its parent's records
// included, named "\0" and "\1"); empty on any failure or for more than 64 sectors.
QList<IsoEntry> readIsoDirectory(QIODevice &device, qint64 sector, qint64 size);
// The plain files of the root folder of that name (any letter case), by name then sector.
QList<IsoEntry> listIsoFolder(QIODevice &device, const QString &folderName);

} // namespace dvdaudio
