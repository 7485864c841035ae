// Opening library.db on the GUI thread: write-ahead log, meta, the schema on the spot when the
// window's first columns are missing, the music folders, the search keys and full-text tables.
#include "library.h"

#include "library/commit/scancommit.h"
#include "library/guiconnection.h"
#include "library/jobs/launchtidy.h"
#include "library/listener/playlists.h"
#include "library/places/anchorstore.h"
#include "library/places/foldermove.h"
#include "library/places/musicfolders.h"
#include "library/schema/dbutil.h"
#include "library/places/drives.h"
#include "common/loc.h"
#include "library/schema/schemaladder.h"
#include "library/schema/sharetables.h"
#include "library/scan/genregeography.h"
#include "library/queries/searchfold.h"

#include "common/platform.h"
#include "common/sqliteopen.h"

#include <QtCore/QDebug>
#include <array>
#include <atomic>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryFile>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

namespace {

// A file that is no database, or one cut short, must be left exactly as it is: the first read of
// the schema fails on the first, and the page count promised by the header outruns the file on
// the second (checked only while no write-ahead log holds pages of its own).
QString unreadableReason(QSqlDatabase &db, const QString &path)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !q.next())
        return q.lastError().databaseText().trimmed().isEmpty() ? q.lastError().text().trimmed()
                                                                : q.lastError().databaseText().trimmed();
    q.finish();
    const QFileInfo wal(path + QStringLiteral("-wal"));
    if (wal.exists() && wal.size() > 0)
        return {};
    const qint64 pages = velmora::scalarOr(db, QStringLiteral("PRAGMA page_count"), -1);
    const qint64 pageSize = velmora::scalarOr(db, QStringLiteral("PRAGMA page_size"), -1);
    const qint64 size = QFileInfo(path).size();
    if (pages > 0 && pageSize > 0 && size < pages * pageSize)
        return QStringLiteral("the file is shorter than its own header says: %1 of %2 bytes").arg(size).arg(pages * pageSize);
    return {};
}

// SQLite needs to make files beside the library (its write-ahead log); a settings folder that
// takes no new files makes the library look broken when it is whole.
bool folderTakesFiles(const QString &folder)
{
    QTemporaryFile probe(folder + QStringLiteral("/.velmora-probe-XXXXXX"));
    return probe.open();
}

// The note for the window when the library's folder takes no new files (also logged); empty when
// it does.
QString folderRefusesFilesNote(const QString &dbPath)
{
    const QString folder = QFileInfo(dbPath).absolutePath();
    if (folderTakesFiles(folder))
        return {};
    qWarning().noquote() << QStringLiteral("[db] the settings folder %1 takes no new files — the library is left as it is and "
                                           "nothing is written to it").arg(folder);
    return Library::tr("Velmora cannot write in its settings folder (%1), so the library cannot be opened. Nothing has been "
                       "lost; make the folder writable again and restart Velmora.").arg(folder);
}

std::atomic<Library::CoverCacheOpeningHook> coverCacheOpeningHook{nullptr};

} // namespace

void Library::setCoverCacheOpeningHook(CoverCacheOpeningHook hook)
{
    coverCacheOpeningHook = hook;
}

void Library::openDatabase()
{
    using namespace velmora;
    // Every opening states afresh what this library offers.
    flags::albumSearchReady = false;
    flags::trackSearchReady = false;
    flags::wallHiddenReady = false;
    flags::folderKeysReady = false;
    flags::libraryFromNewerVersion = false;
    const QString path = libraryDbPath();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), guiConnection);
    db.setDatabaseName(path);
    if (!openSqlite(db, 8000)) {
        m_dbUnreadable = true;
        const QString refused = folderRefusesFilesNote(path);
        setDbNote(!refused.isEmpty() ? refused
                                     : tr("Velmora could not open its library (%1). Nothing was written; your music folders "
                                          "are untouched.").arg(db.lastError().text().trimmed()));
        return;
    }

    const QString unreadable = unreadableReason(db, path);
    if (!unreadable.isEmpty()) {
        m_dbUnreadable = true;
        const QString refused = folderRefusesFilesNote(path);
        if (!refused.isEmpty()) {
            setDbNote(refused);
            return;
        }
        qWarning().noquote() << QStringLiteral("[db] %1 cannot be read (%2) — it is left exactly as it is, nothing is written to it")
                                    .arg(path, unreadable);
        setDbNote(tr("Velmora could not read its library (%1). The file was left exactly as it is and nothing was written to "
                     "it; your music folders are untouched.").arg(unreadable));
        return;
    }

    {
        QSqlQuery q(db);
        const bool ran = q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        const QString mode = ran && q.next() ? q.value(0).toString() : QString();
        if (!ran || mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
            qWarning().noquote() << QStringLiteral("[db] the library did not take WAL mode (journal_mode=%1) — reads will wait for "
                                                   "writes; a network drive is the usual reason")
                                        .arg(mode.isEmpty() ? QStringLiteral("?") : mode);
            setDbNote(tr("The library is on a drive that cannot keep a write-ahead log (a network drive, usually). Everything "
                         "works, only slower while music is being read in."));
        }
        q.finish();
        q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    }
    if (!execOn(db, QStringLiteral("CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT)"), "meta"))
        return;

    // A library stamped by a newer Velmora is shown as it is: nothing here or in the tidy pass
    // writes to it, and no look reads music into it.
    const int version = schemaVersion(db);
    flags::libraryFromNewerVersion = version > currentSchemaVersion;
    if (flags::libraryFromNewerVersion) {
        setDbNote(tr("This library was set up by a newer Velmora. This one can show it but will not read in or remove "
                     "anything; open the newer Velmora to go on."));
        qWarning().noquote() << QStringLiteral("[db] the library notes folders the way a newer Velmora does — no scan from this one");
    }

    // A first look that ended before the indexes it set aside were built again (the program was
    // killed) left their texts: they are built before anything else reads or changes the schema.
    if (!flags::libraryFromNewerVersion)
        velmora::ScanCommit::putIndexesBack(db);

    bool complete = !flags::libraryFromNewerVersion;
    if (complete) {
        for (const char *column : {"dir", "search", "artist_search", "shelf_artist", "first_seen"}) {
            if (!columnExists(db, QStringLiteral("albums"), QString::fromUtf8(column))) {
                complete = false;
                break;
            }
        }
        complete = complete && libint::locStepsDone(db);
        if (!complete) {
            QString why;
            if (!m_tidy->runMigrations(db, currentSchemaVersion, &why)) {
                setDbNote(tr("The library could not be prepared (%1). Nothing has been lost; it will be tried again the next "
                             "time Velmora opens.").arg(why));
                qWarning().noquote() << QStringLiteral("[db] the schema ladder did not finish (%1) — the library is used as it is "
                                                       "and the ladder is tried again at every launch").arg(why);
            }
        }
    }

    // The share tables exist in every build, lending or not; a failure shows later, where they are
    // used. They come after the library's own schema: a new file holding them already would no
    // longer count as empty, and would climb every step of the ladder instead of being made at once.
    sharestore::ensureSchema(db);

    flags::folderKeysReady = libint::locKeysDone(db);
    if (flags::folderKeysReady) {
        // A library of a newer Velmora is only read: its anchors stay where they are.
        const QStringList notes = flags::libraryFromNewerVersion ? QStringList() : libint::followDrives(db);
        if (!notes.isEmpty()) {
            m_musicFolders->setPlaceNote(notes.join(QLatin1Char('\n')));
            Q_EMIT placeNoteChanged();
        }
        // A folder move noted last run lands before anything reads the library.
        QString movedFrom, movedTo;
        if (!flags::libraryFromNewerVersion) {
            const QString moved = libint::runPendingFolderMove(db, &movedFrom, &movedTo);
            if (!moved.isEmpty()) {
                const QString note = m_musicFolders->placeNote();
                m_musicFolders->setPlaceNote(note + (note.isEmpty() ? QString() : QStringLiteral("\n")) + moved);
                qInfo().noquote() << QStringLiteral("[loc] %1").arg(moved);
                Q_EMIT placeNoteChanged();
            }
        }
        libint::installAnchors(db);
        loc::setDisplacedAnchors(loc::displacedAnchors(loc::anchors(), platform::mounts()));
        m_musicFolders->reloadFolders(libint::rootKeys(db));
        m_playlists->keyTracks();
        if (!movedFrom.isEmpty() && !movedTo.isEmpty())
            m_playlists->followMovedFolder(movedFrom, movedTo);
    } else if (!flags::libraryFromNewerVersion) {
        setDbNote(tr("The library could not be moved to its new way of noting where your music is. Nothing has been lost, "
                     "and nothing will be read in until it is; it will be tried again the next time Velmora opens."));
        qWarning().noquote() << QStringLiteral("[loc] the library still notes folders by their full path — no scan until that is done");
    }
    flags::wallHiddenReady = columnExists(db, QStringLiteral("album_genre"), QStringLiteral("hidden"));
    // Until the regions step counts this library's records, only the system's own regions are open.
    genreGeography()->setOpenKeys(genreGeography()->openRegions());
    if (flags::libraryFromNewerVersion)
        return;
    ensureAlbumArtistTable(db);

    bool recomputed = false;
    bool oldKeys = false;
    QString ftsVersion;
    QString trackVersion;
    refreshSearchKeys(db, &recomputed, &oldKeys, &ftsVersion, &trackVersion);

    {
        QSqlQuery q(db);
        const bool albumsFts = q.exec(QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS albums_fts USING fts5(search, tokenize='trigram')"));
        const QString albumsError = q.lastError().text().trimmed();
        const bool tracksFts = q.exec(QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS tracks_fts USING fts5(track, tokenize='trigram')"));
        if (albumsFts && tracksFts) {
            m_ftsAvailable = true;
            if (ftsVersion == QLatin1String("2") && !recomputed)
                flags::albumSearchReady = true;
        } else {
            qWarning().noquote() << QStringLiteral("FTS5 unavailable — search stays on the LIKE path:") << albumsError;
        }
    }
    if (!trackVersion.isNull()) {
        bool isInt = false;
        if (trackVersion.toInt(&isInt) == 4 && isInt)
            flags::trackSearchReady = true;
        else
            m_trackSearchOwed = true;
    } else if (ftsVersion == QLatin1String("2") && !oldKeys) {
        flags::trackSearchReady = true;
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES('track_version',?)"));
        q.addBindValue(4);
        q.exec();
    } else {
        m_trackSearchOwed = oldKeys;
    }
    if (const CoverCacheOpeningHook hook = coverCacheOpeningHook.load())
        hook(db);
    m_tidy->start();
}

void Library::refreshSearchKeys(QSqlDatabase &db, bool *recomputed, bool *oldKeys, QString *ftsVersion, QString *trackVersion)
{
    using namespace velmora;
    {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT key,value FROM meta WHERE key IN ('fts_version','track_version')"))) {
            while (q.next()) {
                if (q.value(0).toString() == QLatin1String("fts_version"))
                    *ftsVersion = q.value(1).toString();
                else
                    *trackVersion = q.value(1).toString().isNull() ? QStringLiteral("") : q.value(1).toString();
            }
        }
    }
    const QString searchVersion = metaValue(db, QStringLiteral("search_version"));
    bool isInt = false;
    int searchVersionNumber = searchVersion.toInt(&isInt);
    if (!isInt)
        searchVersionNumber = 0;
    QStringList keys = libint::rootKeys(db);
    keys.sort(Qt::CaseSensitive);
    const QString roots = keys.join(QLatin1Char('\n'));
    QString storedRoots;
    {
        QSqlQuery q(db);
        const bool found = q.exec(QStringLiteral("SELECT value FROM meta WHERE key='search_roots'")) && q.next();
        if (found) {
            storedRoots = q.value(0).toString();
        } else if (searchVersion == QLatin1String("9")) {
            QSqlQuery w(db);
            w.prepare(QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES('search_roots',?)"));
            w.addBindValue(roots);
            w.exec();
            storedRoots = roots;
        }
    }
    if (searchVersion == QLatin1String("9") && storedRoots == roots)
        return;

    db.transaction();
    {
        QList<std::array<QString, 4>> rows;
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT dir,title,artist,COALESCE(shelf_artist,'') FROM albums"))) {
            while (q.next())
                rows.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()});
        }
        QSqlQuery u(db);
        u.prepare(QStringLiteral("UPDATE albums SET search=?, artist_search=? WHERE dir=?"));
        for (const auto &r : rows) {
            u.addBindValue(searchTextFor(r[0], r[1], r[2]));
            u.addBindValue(sortKey(r[3].isEmpty() ? r[2] : r[3]));
            u.addBindValue(r[0]);
            u.exec();
        }
        QSqlQuery m(db);
        m.prepare(QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES('search_version',?),('search_roots',?)"));
        m.addBindValue(QStringLiteral("9"));
        m.addBindValue(roots);
        m.exec();
        QSqlQuery(db).exec(QStringLiteral("DELETE FROM meta WHERE key='fts_version'"));
        if (searchVersionNumber < 4)
            QSqlQuery(db).exec(QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES('track_version','0')"));
    }
    db.commit();
    *recomputed = true;
    *oldKeys = searchVersionNumber < 4;
}
