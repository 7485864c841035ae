// The pictures of one album that a phone can ask for, in the order its "face" index counts them:
// the cover, the back, the booklet pages, the disc. Shared by the picture answers and the
// visualiser's colours.
#pragma once
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QVariantMap>
#include <QtSql/QSqlDatabase>

#include <functional>

class Library;

namespace velmora {

// (kind, local path) with kind "front", "back", "booklet" or "disc".
using CoverFiles = QList<QPair<QString, QString>>;
using FolderArtSource = std::function<QVariantMap(const QString &dir)>;

// The album's pictures; empty for an empty dir or a folder that is not an album of the library
// (logged). With tileOnly, or without a library, at most the cover. folderArtSource gives the
// folder-art map of dir (the folder-art lookup on db when empty). No file is tested for existence.
// Runs on the thread that owns db.
CoverFiles coverFileFor(QSqlDatabase db, Library *library, const QString &dir, bool tileOnly,
                        const FolderArtSource &folderArtSource = {});

// A stored picture reference ("cache:", "@" location key, "file:" URL or a path) as a local path.
QString pictureRefToPath(const QString &ref);

} // namespace velmora
