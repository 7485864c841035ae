/*
 * Gathers the paths that data removal works on into one DataLocations: folders to remove, cover
 * stores, files to keep and music folders to protect. collectDataLocations reads the standard
 * locations and the settings, and turns to the library database only when the settings name no
 * music folder. That fallback opens the database read-only, loads its anchors and root keys, and
 * resolves the keys to paths. No result is kept between calls.
 */
#include "datalocations.h"

#include "common/loc.h"
#include "common/settings.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtCore/QUrl>

#include <sqlite3.h>

#include <functional>

namespace velmora {

namespace {

// One statement's rows, read from a database opened read-only; false when it cannot be read.
bool readLibraryRows(sqlite3 *db, const char *sql, const std::function<void(sqlite3_stmt *)> &row)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        return false;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
        row(statement);
    sqlite3_finalize(statement);
    // Only SQLITE_DONE means the rows are complete; after an error midway the answer is false
    // although row has already run for the rows before it.
    return rc == SQLITE_DONE;
}

QString libraryColumnText(sqlite3_stmt *statement, int column)
{
    // The text is fetched before its byte count, because the fetch may convert the value and the
    // count must belong to the converted form. SQL NULL gives a null string.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(statement, column)) : QString();
}

bool readLibraryRoots(const QString &uri, QList<loc::Anchor> *anchors, QStringList *keys)
{
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(uri.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    bool ok = rc == SQLITE_OK;
    if (ok) {
        sqlite3_busy_timeout(db, 2000);
        ok = readLibraryRows(db, "SELECT id, uuid, inner, at FROM anchor", [anchors](sqlite3_stmt *s) {
            anchors->append({sqlite3_column_int64(s, 0), libraryColumnText(s, 1), libraryColumnText(s, 2), libraryColumnText(s, 3)});
        });
        ok = ok && readLibraryRows(db, "SELECT dir FROM root ORDER BY pos", [keys](sqlite3_stmt *s) {
            keys->append(libraryColumnText(s, 0));
        });
    }
    // SQLite usually hands out a handle even when opening fails, so it is closed on both paths;
    // closing null does nothing.
    sqlite3_close_v2(db);
    return ok;
}

} // namespace

QString dataFolderPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/velmora");
}

QStringList libraryMusicFolders(const QString &settingsFolder)
{
    const QString file = settingsFolder + QStringLiteral("/library.db");
    if (!QFileInfo(file).isFile())
        return {};
    // Percent-encoding keeps a "?" or "#" in the folder's name from being read as the start of the
    // URI's query or fragment.
    const QString uri = QString::fromUtf8(QUrl::fromLocalFile(file).toEncoded()) + QStringLiteral("?mode=ro");
    QList<loc::Anchor> anchors;
    QStringList keys;
    // A database left with its write-ahead log and no shared-memory file cannot be opened read-only
    // in the usual way; unchanging, it can. Nothing else has it open while data is removed.
    if (!readLibraryRoots(uri, &anchors, &keys)) {
        // The first try may have appended rows before it failed, so both lists start over.
        anchors.clear();
        keys.clear();
        if (!readLibraryRoots(uri + QStringLiteral("&immutable=1"), &anchors, &keys))
            return {};
    }
    QStringList folders;
    for (const QString &key : keys) {
        const QString path = loc::isKey(key) ? loc::resolveWith(anchors, key) : key;
        if (!path.trimmed().isEmpty())
            folders.append(QDir::cleanPath(path));
    }
    return folders;
}

DataLocations collectDataLocations(bool keepPlaylists)
{
    DataLocations d;
    const QString settingsFolder = settingsDir();
    // Must stay first: removeData tests the first folder before all else and gives up the whole
    // pass when it may not go.
    d.folders.append(settingsFolder);
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (!cache.isEmpty())
        d.folders.append(cache);
    d.dataFolder = dataFolderPath();
    d.coverStores = pictureFolders();

    Settings settings;
    const QString movingFrom = settings.value(QStringLiteral("storage/coversMovingFrom")).toString();
    // The folder named here counts as a store of kind 0 and its sibling "faces" as kind 1:
    // "/a/covers" also brings "/a/faces".
    if (!movingFrom.isEmpty()) {
        d.coverStores.append({movingFrom, 0});
        d.coverStores.append({QFileInfo(movingFrom).absolutePath() + QStringLiteral("/faces"), 1});
    }
    const QStringList stored = settings.value(QStringLiteral("library/folders")).toStringList();
    for (const QString &entry : stored) {
        if (!entry.trimmed().isEmpty())
            d.musicFolders.append(QDir::cleanPath(entry));
    }
    // The guard against removing a music folder rests on this list: a settings file that is lost
    // or cannot be read names none, so the library's own record of its folders stands in.
    if (d.musicFolders.isEmpty())
        d.musicFolders = libraryMusicFolders(settingsFolder);

    if (keepPlaylists)
        d.keepFiles.append(settingsFolder + QStringLiteral("/playlists.json"));
    const QString settingsFile = settings.fileName();
    // The added slash keeps a sibling such as "velmora2" from matching "velmora". Kept files need
    // not exist, but one that does also keeps the folder around it.
    if (settingsFile.startsWith(settingsFolder + QLatin1Char('/'))) {
        d.keepFiles.append(settingsFile);
        d.keepFiles.append(settingsFile + QStringLiteral(".lock"));
    }
    d.keepFiles.append(settingsFolder + QStringLiteral("/.lock"));
    return d;
}

} // namespace velmora
