// Where the program keeps what it writes, gathered afresh at the moment of use, and the user's
// music folders that nothing of it may touch.
#pragma once
#include "art/coverstore.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace velmora {

// A value record: copied whole, so a worker owns its copy. Paths are as produced; only the music
// folders are cleaned. Whoever uses a path makes it absolute and clean first.
struct DataLocations
{
    QStringList folders;          // the settings folder first, then the cache folder: removed whole
    QString dataFolder;           // only its "records" and "mb" go, then the folder when empty
    QList<CoverStore> coverStores; // only the program's own files go, chosen by the store's kind
    QStringList musicFolders;     // never touched; a folder that is or holds one is refused
    QStringList keepFiles;        // left in place even inside a folder that is otherwise removed
};

// The desktop's writable generic data location + "/velmora".
QString dataFolderPath();

// Reads the standard locations and the settings; looks at nothing else on disk but for the
// library's own list of its folders when the settings name none (a lost or unreadable settings
// file must not leave the music folders unguarded).
DataLocations collectDataLocations(bool keepPlaylists);

// The music folders the library database in settingsFolder keeps (table root, resolved through
// its anchors), in their stored order; empty when there is no database or it cannot be read.
QStringList libraryMusicFolders(const QString &settingsFolder);

} // namespace velmora
