/*
 * Takes the user's corrections to titles, artists, genres and the mixtape mark, and answers
 * questions about albums and their files. Album tags and the mixtape mark are written here, each
 * in one transaction; track corrections, album lookups and work on the files go to the corrections
 * and tags functions. Database work runs on the connection named by guiConnection, after dbUsable
 * has been asked. Setters returning a string give the user a message, and setAlbumTags returns an
 * empty one on success. Signals and scans come after the saving, so that whoever reads then finds
 * the new state.
 */
#include "recordcorrections.h"

#include "corrections.h"
#include "library/guiconnection.h"
#include "library/queries/genrerows.h"
#include "library/library.h"
#include "common/loc.h"
#include "library/schema/dbutil.h"
#include "library/schema/sqltransaction.h"
#include "library/tags/tagwriter.h"
#include "library/scan/genrenames.h"
#include "library/queries/searchfold.h"
#include "library/listener/uiholdtimer.h"

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

namespace velmora {

// Only a reference is kept, so the Library must outlive this object.
RecordCorrections::RecordCorrections(Library &library)
    : m_library(library)
{
}

QString RecordCorrections::setTrackTitle(const QString &dir, int index, const QString &title)
{
    // Index -1 marks the album's own row in overrides (see setAlbumTags and setMixtape), so a
    // negative index must not pass as a track.
    if (index < 0)
        return Library::tr("Invalid track.");
    if (!m_library.dbUsable())
        return Library::tr("The library database is not open.");
    // The false keeps Qt from opening a closed connection as a side effect of asking for it.
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    // Whether anything was stored is told apart from the answer's text, and it alone decides about
    // the signal.
    bool saved = false;
    const QString answer = corrections::setTrackTitle(db, dir, index, title,
                                                      m_library.ftsAvailable() && albumSearchReady(), &saved);
    if (saved)
        Q_EMIT m_library.shelvesChanged();
    return answer;
}

QString RecordCorrections::setTrackArtist(const QString &dir, int index, const QString &artist)
{
    if (index < 0)
        return Library::tr("Invalid track.");
    if (!m_library.dbUsable())
        return Library::tr("The library database is not open.");
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    bool saved = false;
    const QString answer = corrections::setTrackArtist(db, dir, index, artist, &saved);
    if (saved)
        Q_EMIT m_library.shelvesChanged();
    return answer;
}

// The override row, the genre rows, the album row and the search row are committed together or not
// at all. A failed lookup and a vanished album get different messages, and neither has written
// anything.
QString RecordCorrections::setAlbumTags(const QString &dir, const QString &title, const QString &artist, const QString &genre)
{
    if (!m_library.dbUsable())
        return Library::tr("The library database is not open.");
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    qint64 id = 0;
    {
        // The inner block ends this query before the transaction begins, so no open SELECT is left
        // on the connection.
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT id FROM albums WHERE dir=?"));
        q.addBindValue(dir);
        if (!q.exec())
            return Library::tr("The library database could not be read just now. Nothing was changed.");
        if (!q.next())
            return Library::tr("That album is no longer in the library.");
        id = q.value(0).toLongLong();
    }
    const QString t = title.trimmed();
    const QString a = artist.trimmed();
    const QString g = scan::canonicalGenre(genre.trimmed());
    // An empty genre goes on the "Unspecified" shelf, but the override row below keeps it empty,
    // so the placeholder is not stored as the user's own word.
    const QString shelf = g.isEmpty() ? QStringLiteral("Unspecified") : g;
    const QString search = m_library.searchTextFor(dir, t, a);

    SqlTransaction tx(db, "setAlbumTags");
    if (!tx.begin()) {
        qWarning().noquote() << QStringLiteral("setAlbumTags failed:") << lastLoggedError();
        return Library::tr("Could not save the correction.");
    }
    bool ok = true;
    QString lastError;
    // A failure does not stop the statements after it; it clears ok, which nothing here sets back
    // to true, and the commit is then not reached. lastError holds the latest failure for the log.
    const auto run = [&](QSqlQuery &q) {
        if (!q.exec()) {
            ok = false;
            lastError = q.lastError().text().trimmed();
        }
    };
    QSqlQuery upsert(db);
    // Track index -1 stands for the album as a whole. A row already there has source and was
    // cleared, while its mixtape value is not named and so survives.
    upsert.prepare(QStringLiteral("INSERT INTO overrides(dir,track_index,title,artist,genre,updated_at) VALUES(?,-1,?,?,?,?) "
                                  "ON CONFLICT(dir,track_index) DO UPDATE SET title=excluded.title,artist=excluded.artist,"
                                  "genre=excluded.genre,updated_at=excluded.updated_at,source=NULL,was=NULL"));
    upsert.addBindValue(dir);
    upsert.addBindValue(t);
    upsert.addBindValue(a);
    upsert.addBindValue(g.isNull() ? QStringLiteral("") : g);
    upsert.addBindValue(QDateTime::currentSecsSinceEpoch());
    run(upsert);
    // Gets the same ok as run, so a failure reported by it also prevents the commit.
    writeTagGenres(db, dir, shelf, genre.trimmed(), &ok);
    QSqlQuery album(db);
    // An album with a shelf_artist keeps its artist_search; otherwise that becomes the sort key of
    // the new artist. The values are bound by position: title, artist, search, sort key, id.
    album.prepare(QStringLiteral("UPDATE albums SET title=?,artist=?,search=?,artist_search=CASE WHEN coalesce(shelf_artist,'')<>'' "
                                 "THEN artist_search ELSE ? END WHERE id=?"));
    album.addBindValue(t);
    album.addBindValue(a);
    album.addBindValue(search);
    album.addBindValue(sortKey(a));
    album.addBindValue(id);
    run(album);
    // The search row has the album's id as its rowid and is replaced by delete and insert. Inside
    // the transaction it cannot drift from albums.search.
    if (m_library.ftsAvailable() && albumSearchReady()) {
        QSqlQuery del(db);
        del.prepare(QStringLiteral("DELETE FROM albums_fts WHERE rowid=?"));
        del.addBindValue(id);
        run(del);
        QSqlQuery ins(db);
        ins.prepare(QStringLiteral("INSERT INTO albums_fts(rowid,search) VALUES(?,?)"));
        ins.addBindValue(id);
        ins.addBindValue(search);
        run(ins);
    }
    if (!ok) {
        qWarning().noquote() << QStringLiteral("setAlbumTags failed:") << lastError;
        return Library::tr("Could not save the correction.");
    }
    // The signal waits for the commit, so listeners that read the shelves again do not see the old
    // values.
    if (!tx.commit())
        return Library::tr("Could not save the correction.");
    Q_EMIT m_library.shelvesChanged();
    return QString();
}

// Writes overrides.mixtape, whereas isMixtape reads albums.mixtape, so the statements here do not
// by themselves change that answer. True means the choice is stored.
bool RecordCorrections::setMixtape(const QString &dir, bool isMixtape)
{
    const QString words = isMixtape ? Library::tr("«This is a mixtape»") : Library::tr("«This is a record»");
    if (!m_library.dbUsable()) {
        m_library.warnNotSaved(words);
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    SqlTransaction tx(db, "setMixtape");
    // Each step runs only while ok holds, and a failure at any step ends in the one warning below.
    bool ok = tx.begin();
    if (ok) {
        QSqlQuery q(db);
        // On an existing row only mixtape and updated_at change, so a corrected title, artist or
        // genre stays.
        q.prepare(QStringLiteral("INSERT INTO overrides(dir,track_index,mixtape,updated_at) VALUES(?,-1,?,?) ON CONFLICT(dir,track_index) "
                                 "DO UPDATE SET mixtape=excluded.mixtape, updated_at=excluded.updated_at"));
        q.addBindValue(dir);
        q.addBindValue(isMixtape ? 1 : 0);
        q.addBindValue(QDateTime::currentSecsSinceEpoch());
        ok = execLogged(q, "setMixtape: overrides");
    }
    if (ok) {
        QSqlQuery q(db);
        // Zeroes the album's stored time in the same transaction as the mark, so the scan started
        // below finds both or neither.
        q.prepare(QStringLiteral("UPDATE albums SET mtime=0 WHERE dir=?"));
        q.addBindValue(dir);
        ok = execLogged(q, "setMixtape: touch");
    }
    if (ok)
        ok = tx.commit();
    if (!ok) {
        m_library.warnNotSaved(words);
        return false;
    }
    m_library.incrementalScan();
    return true;
}

bool RecordCorrections::isMixtape(const QString &dir) const
{
    UiHoldTimer hold("isMixtape");
    if (!m_library.dbUsable())
        return false;
    QSqlQuery q(QSqlDatabase::database(guiConnection, false));
    q.prepare(QStringLiteral("SELECT coalesce(mixtape,0) FROM albums WHERE dir=?"));
    q.addBindValue(dir);
    // A NULL mark counts as 0. An unknown album or a failed query also gives false, so false does
    // not prove that the album is a record.
    return q.exec() && q.next() && q.value(0).toInt() == 1;
}

// An empty map is also the answer when the database cannot be used.
QVariantMap RecordCorrections::albumByDir(const QString &dir) const
{
    UiHoldTimer hold("albumByDir");
    if (!m_library.dbUsable())
        return {};
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    return corrections::albumByDir(db, dir);
}

QVariantList RecordCorrections::albumsUnder(const QString &dir) const
{
    UiHoldTimer hold("albumsUnder");
    if (!m_library.dbUsable())
        return {};
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    return corrections::albumsUnder(db, dir);
}

QVariantMap RecordCorrections::notAllHereWhys(const QString &dir) const
{
    UiHoldTimer hold("notAllHereWhys");
    if (!m_library.dbUsable())
        return {};
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    return corrections::notAllHereWhys(db, dir);
}

// True as soon as one track has a row in tag_backup; the remaining tracks are not asked about.
bool RecordCorrections::hasFileBackup(const QString &dir) const
{
    UiHoldTimer hold("hasFileBackup");
    if (!m_library.dbUsable())
        return false;
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    const QVariantList tracks = m_library.tracksFor(dir);
    for (const QVariant &t : tracks) {
        const QString path = t.toMap().value(QStringLiteral("path")).toString();
        if (path.isEmpty())
            continue;
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT 1 FROM tag_backup WHERE path=?"));
        // The path is looked up in its loc::key form, not as tracksFor returns it. A failed query
        // counts as no backup for this track and the loop goes on.
        q.addBindValue(loc::key(path));
        if (q.exec() && q.next())
            return true;
    }
    return false;
}

QVariantMap RecordCorrections::fileWriteInfo(const QString &dir) const
{
    // Runs no query of its own; the answer is built from the track list alone.
    return tags::fileWriteInfo(m_library.tracksFor(dir));
}

QString RecordCorrections::writeTagsToFiles(const QString &dir, const QStringList &busyPaths)
{
    if (!m_library.dbUsable())
        return Library::tr("The library database is not open.");
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    bool filesVisited = false;
    // The folder is passed in its loc::key form. filesVisited, not the answer, decides about the
    // signal, so shelves are refreshed even when the answer reports a problem after some files
    // were visited.
    const QString answer = tags::writeTagsToFiles(db, loc::key(dir), busyPaths, m_library.folders(), &filesVisited);
    if (filesVisited)
        Q_EMIT m_library.shelvesChanged();
    return answer;
}

QString RecordCorrections::revertFileTags(const QString &dir, const QStringList &busyPaths)
{
    if (!m_library.dbUsable())
        return Library::tr("The library database is not open.");
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    // dir is used in two forms: as a key for the tags function and as given for tracksFor.
    return tags::revertFileTags(db, loc::key(dir), m_library.tracksFor(dir), busyPaths, m_library.folders());
}

} // namespace velmora
