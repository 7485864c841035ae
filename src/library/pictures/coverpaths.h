// The few picture-cache paths the library's schema steps need: where a cached picture lives and
// the stored form of a sleeve reference. The cover store builds the rest on these.
#pragma once
#include <QtCore/QString>

namespace velmora {

// "storage/coversDir", or the folder of library.db with "/covers".
QString coversFolder();
// "storage/coversMovingFrom": the covers folder being moved away from; empty when none.
QString coversMovingFrom();
// covers folder / bucket (4th and 5th characters, lower case) / name + suffix. Creates nothing.
QString coverFilePath(const QString &name, const QString &suffix);
// Creates the folder that will hold the file; whether it exists afterwards.
bool ensureFolderFor(const QString &filePath);
// The covers folder and the one being moved away from, read once for a run over many sleeves.
struct CoverFolders
{
    QString current;
    QString movingFrom;
    static CoverFolders read();
};
// The parent of the covers folder + "/faces": the artist photographs.
QString facesFolder();
// The copy of an artist photograph: faces folder + "/f-" + SHA-1 of the file name + suffix (the
// suffix lower-cased when it is a picture's, else "jpg"). The file exists once it was fetched.
QString facePhotoPath(const QString &file);
// The stored form of a sleeve reference: "cache:" inside the covers folder, else a location key,
// else the reference unchanged.
QString toCoverRef(const QString &text);
QString toCoverRef(const QString &text, const CoverFolders &folders);
// The local file a stored cover reference names; empty for a resource or a drive that is away.
QString coverRefToLocalPath(const QString &ref);

} // namespace velmora

namespace velmora {
// The disc number a folder or file name carries ("CD2", "Disc 02", "(disc 3)"); -1 when none.
int discNumberFromName(const QString &name);
} // namespace velmora
