// Records that are not all here: the listener's word that a record is fine, the marks the views
// read, and the check of a blamed file.
#include "library/marks/notallhere.h"

#include "library/checkfile.h"
#include "library/guiconnection.h"
#include "library/library.h"
#include "library/marks/notallhererows.h"
#include "library/schema/dbutil.h"
#include "common/loc.h"
#include "library/schema/sqltransaction.h"

#include "common/crashrecord.h"
#include "common/sqliteopen.h"

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QFileInfo>
#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <thread>

namespace {

// Without a slash lastIndexOf gives -1, so the cut starts at 0 and the whole text comes back.
QString fileName(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}
} // namespace

namespace velmora::marks {

NotAllHere::NotAllHere(Library &library)
    : m_library(library)
{
}

// Does the cheap tests on the GUI connection and leaves reading the file to a thread. A file that
// belongs to no known album, or to one the listener has called fine, goes no further.
void NotAllHere::onFileBlamed(const QString &path, const QString &why)
{
    using namespace velmora;
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    if (!db.isOpen())
        return;
    const QString dir = albumDirForFile(path);
    if (dir.isEmpty())
        return;
    QSqlQuery q(db);
    // The row with track_index -1 speaks for the whole album, and not for one track.
    q.prepare(QStringLiteral("SELECT coalesce(all_here,0) FROM overrides WHERE dir=? AND track_index=-1"));
    q.addBindValue(dir);
    if (q.exec() && q.next() && q.value(0).toInt() == 1)
        return;
    // Tests and sets the flag in one step. A blame that comes while a check runs is dropped, not
    // queued. It stands after the early returns because only the thread resets the flag; a return
    // after it would block all later checks.
    if (m_blameRunning.exchange(true))
        return;
    // The earlier thread has cleared the flag as its last act, so this join is brief. It is still
    // needed: assigning to a std::thread that is joinable ends the program.
    if (m_blameThread.joinable())
        m_blameThread.join();
    m_blameThread = std::thread(&NotAllHere::markNotAllHere, this, path, dir, why);
}

// Must be called before this object or the Library goes away, since the thread uses both and a
// joinable std::thread must not be destroyed.
void NotAllHere::waitForBlame()
{
    if (m_blameThread.joinable())
        m_blameThread.join();
}

// Runs on the blame thread. The blame alone marks nothing: the record is marked only if checkFile
// finds the file broken too, and the check's own reason goes before the one given with the blame.
void NotAllHere::markNotAllHere(const QString &path, const QString &dir, const QString &why)
{
    using namespace velmora;
    platform::ensureAltSignalStack();
    lowerThreadPriority();
    const FileCheck check = checkFile(path);
    if (check.broken) {
        const QString reason = check.why.isEmpty() ? why : check.why;
        const QString name = QStringLiteral("velmora_blame");
        {
            // A Qt database connection may be used only on the thread that made it, hence one of
            // its own here. The inner block ends the handle's life before removeDatabase, which
            // must not run while a handle is in use.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(libraryDbPath());
            if (openSqlite(db, 8000))
                markNotAllHereRow(&m_library, db, dir, path, reason);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        QPointer<Library> self(&m_library);
        // Queued, so that the signal is emitted on the Library's own thread; the guarded pointer
        // covers a Library gone by the time the call is delivered.
        QMetaObject::invokeMethod(&m_library, [self]() {
            if (self)
                Q_EMIT self->shelvesChanged();
        }, Qt::QueuedConnection);
    }
    // Comes last, once the connection name is free again, so that the next check cannot register
    // the same name while this one still holds it.
    m_blameRunning = false;
}

void NotAllHere::onFilePlayedOut(const QString &path, double played, double length)
{
    using namespace velmora;
    if (!playedEnough(played, length))
        return;
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    if (!db.isOpen())
        return;
    const QString dir = albumDirForFile(path);
    if (dir.isEmpty())
        return;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT nah_file FROM enrich_album WHERE dir=? AND not_all_here IS NOT NULL"));
    q.addBindValue(dir);
    // Only the very file that caused the mark can lift it by playing through; another track of the
    // same album proves nothing about it. The column holds a location key, so the path is keyed
    // before the comparison.
    if (q.exec() && q.next() && q.value(0).toString() == loc::key(path)) {
        // Ends the open read before the same connection is used to write.
        q.finish();
        clearNotAllHere(&m_library, db, dir, QStringLiteral("it played to the end"));
    }
}

// Stores the listener's word and, when fine is true, lifts the mark in the same transaction, so
// that one is not kept without the other. Each failing step warns the listener and returns false
// before the commit.
bool NotAllHere::setAllHere(const QString &dir, bool fine)
{
    using namespace velmora;
    const QString what = fine ? Library::tr("«This record is fine»") : Library::tr("the mark on this record");
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    if (!db.isOpen()) {
        m_library.warnNotSaved(what);
        return false;
    }
    SqlTransaction tx(db, "setAllHere");
    if (!tx.begin()) {
        m_library.warnNotSaved(what);
        return false;
    }
    QSqlQuery q(db);
    // The first word on an album inserts its row; a later one updates only all_here and the time,
    // so other columns of that row keep their values.
    q.prepare(QStringLiteral("INSERT INTO overrides(dir,track_index,all_here,updated_at) VALUES(?,-1,?,?) ON CONFLICT(dir,track_index) "
                             "DO UPDATE SET all_here=excluded.all_here, updated_at=excluded.updated_at"));
    q.addBindValue(dir);
    q.addBindValue(fine ? 1 : 0);
    q.addBindValue(QDateTime::currentSecsSinceEpoch());
    if (!execLogged(q, "setAllHere: overrides")) {
        m_library.warnNotSaved(what);
        return false;
    }
    if (fine && !clearNotAllHere(&m_library, db, dir, QStringLiteral("the listener says it is fine"))) {
        m_library.warnNotSaved(what);
        return false;
    }
    if (!tx.commit()) {
        m_library.warnNotSaved(what);
        return false;
    }
    // Withdrawing the word does not bring the mark back. It only lets onFileBlamed check this
    // album again.
    if (!fine)
        m_library.raiseMarkTick(true);
    return true;
}

// A closed database or a failed query also reads as false, so false means "no mark known".
bool NotAllHere::notAllHere(const QString &dir) const
{
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    if (!db.isOpen())
        return false;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM enrich_album WHERE dir=? AND not_all_here IS NOT NULL"));
    q.addBindValue(dir);
    return q.exec() && q.next();
}

QString NotAllHere::notAllHereFile(const QString &dir) const
{
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    if (!db.isOpen())
        return {};
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT nah_file FROM enrich_album WHERE dir=? AND not_all_here IS NOT NULL"));
    q.addBindValue(dir);
    if (!q.exec() || !q.next())
        return {};
    return fileName(velmora::loc::full(q.value(0).toString()));
}

QStringList NotAllHere::notAllHereFiles(const QString &dir) const
{
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    if (!db.isOpen() || dir.isEmpty())
        return {};
    QStringList out;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT file FROM nah_track WHERE dir=?"));
    q.addBindValue(dir);
    if (q.exec()) {
        while (q.next())
            out << q.value(0).toString();
    }
    // The file that caused the mark is added only if the track rows lack it: rows "01.flac" and
    // "02.flac" with "02.flac" as the cause give two names, not three.
    const QString giving = notAllHereFile(dir);
    if (!giving.isEmpty() && !out.contains(giving))
        out << giving;
    return out;
}

} // namespace velmora::marks
