// Records that are not all here: one mark per record naming the file that gave it away, the
// health check's list of damaged files, and the listener's word that a record is fine.
#include "library.h"

#include "checkfile.h"
#include "library/schema/dbutil.h"
#include "common/loc.h"
#include "library/schema/sqltransaction.h"

#include "common/platform.h"
#include "common/sqliteopen.h"

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QFileInfo>
#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <chrono>
#include <thread>

namespace {
const QString guiConnection = QStringLiteral("velmora");

QString fileName(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}
} // namespace

void Library::postMarkTick(bool shelves)
{
    QPointer<Library> self(this);
    QMetaObject::invokeMethod(this, [self, shelves]() {
        if (!self)
            return;
        ++self->m_markTick;
        Q_EMIT self->markTickChanged();
        if (shelves)
            Q_EMIT self->shelvesChanged();
    }, Qt::QueuedConnection);
}

namespace velmora {

QString albumDirForFile(const QString &path)
{
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    if (path.isEmpty() || !db.isOpen())
        return {};
    const QString k = loc::keyOrEmpty(QFileInfo(path).absolutePath());
    if (k.isEmpty())
        return {};
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT dir FROM albums WHERE dir=? OR dir=? ORDER BY length(dir) DESC LIMIT 1"));
    q.addBindValue(k);
    q.addBindValue(loc::parentOf(k));
    if (!q.exec() || !q.next())
        return {};
    return q.value(0).toString();
}

void markNotAllHereRow(Library *library, QSqlDatabase &db, const QString &dir, const QString &file, const QString &why)
{
    const QFileInfo fi(loc::fullStrict(file));
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO enrich_album(dir,not_all_here,nah_file,nah_size,nah_mtime,nah_why) VALUES(?,?,?,?,?,?) "
                             "ON CONFLICT(dir) DO UPDATE SET not_all_here=excluded.not_all_here, nah_file=excluded.nah_file, "
                             "nah_size=excluded.nah_size, nah_mtime=excluded.nah_mtime, nah_why=excluded.nah_why"));
    q.addBindValue(dir);
    q.addBindValue(QDateTime::currentSecsSinceEpoch());
    q.addBindValue(loc::key(file));
    q.addBindValue(fi.size());
    q.addBindValue(fi.exists() ? fi.lastModified().toSecsSinceEpoch() : qint64(0));
    q.addBindValue(why);
    if (!q.exec()) {
        qWarning().noquote() << QStringLiteral("[not-all-here] %1 — το σημάδι δεν γράφτηκε: %2").arg(dir, q.lastError().text().trimmed());
        return;
    }
    qInfo().noquote() << QStringLiteral("[not-all-here] %1 — %2 (%3)").arg(dir, why, fi.fileName());
    if (library)
        library->postMarkTick(false);
}

bool clearNotAllHere(Library *library, QSqlDatabase &db, const QString &dir, const QString &why)
{
    QSqlQuery clear(db);
    clear.prepare(QStringLiteral("UPDATE enrich_album SET not_all_here=NULL, nah_file=NULL, nah_size=NULL, nah_mtime=NULL, "
                                 "nah_why=NULL WHERE dir=?"));
    clear.addBindValue(dir);
    if (!execLogged(clear, "not-all-here: clear"))
        return false;
    QSqlQuery list(db);
    list.prepare(QStringLiteral("DELETE FROM nah_track WHERE dir=?"));
    list.addBindValue(dir);
    if (!execLogged(list, "not-all-here: clear list"))
        return false;
    qInfo().noquote() << QStringLiteral("[not-all-here] %1 — clear: %2").arg(dir, why);
    if (library)
        library->postMarkTick(true);
    return true;
}

void clearIfMarked(Library *library, QSqlDatabase &db, const QString &dir)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM enrich_album WHERE dir=? AND not_all_here IS NOT NULL"));
    q.addBindValue(dir);
    if (q.exec() && q.next())
        clearNotAllHere(library, db, dir, QStringLiteral("it plays through now"));
}

bool recheckNotAllHere(Library *library, QSqlDatabase &db, const QString &dir)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT nah_file, nah_size, nah_mtime FROM enrich_album WHERE dir=? AND not_all_here IS NOT NULL"));
    q.addBindValue(dir);
    if (!q.exec() || !q.next())
        return true;
    const QString p = loc::fullStrict(q.value(0).toString());
    const qint64 size = q.value(1).toLongLong();
    const qint64 mtime = q.value(2).toLongLong();
    q.finish();
    if (p.isEmpty())
        return true;
    const QFileInfo fi(p);
    if (!fi.exists())
        return clearNotAllHere(library, db, dir, QStringLiteral("the file that gave it away is gone"));
    if (size == 0 && mtime == 0)
        return true;
    if (fi.size() != size || fi.lastModified().toSecsSinceEpoch() != mtime) {
        QSqlQuery reread(db);
        reread.prepare(QStringLiteral("UPDATE albums SET mtime=-1 WHERE dir=?"));
        reread.addBindValue(dir);
        execLogged(reread, "not-all-here: re-read");
        QSqlQuery again(db);
        again.prepare(QStringLiteral("UPDATE enrich_album SET mb_status=NULL, mbid=NULL, mb_why=NULL, confidence=NULL WHERE dir=? AND "
                                     "mb_status IN ('MB_NOMATCH','MB_MAYBE')"));
        again.addBindValue(dir);
        execLogged(again, "not-all-here: ask again");
        return clearNotAllHere(library, db, dir, QStringLiteral("the file that gave it away has changed"));
    }
    return true;
}

bool writeNotAllHereList(Library *library, QSqlDatabase &db, const QString &dir, const QStringList &paths,
                         const QHash<QString, QString> &whys)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(400 * attempt));
        SqlTransaction tx(db, "not-all-here: list");
        if (!tx.begin())
            continue;
        QSqlQuery del(db);
        del.prepare(QStringLiteral("DELETE FROM nah_track WHERE dir=?"));
        del.addBindValue(dir);
        if (!execLogged(del, "not-all-here: old list"))
            continue;
        bool ok = true;
        for (const QString &path : paths) {
            QSqlQuery ins(db);
            ins.prepare(QStringLiteral("INSERT OR IGNORE INTO nah_track(dir,file,why) VALUES(?,?,?)"));
            ins.addBindValue(dir);
            ins.addBindValue(fileName(path));
            const QString why = whys.value(path);
            ins.addBindValue(why.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(why));
            if (!execLogged(ins, "not-all-here: file")) {
                ok = false;
                break;
            }
        }
        if (!ok || !tx.commit())
            continue;
        if (library)
            library->postMarkTick(false);
        return true;
    }
    return false;
}

} // namespace velmora

void Library::onFileBlamed(const QString &path, const QString &why)
{
    using namespace velmora;
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    if (!db.isOpen())
        return;
    const QString dir = albumDirForFile(path);
    if (dir.isEmpty())
        return;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT coalesce(all_here,0) FROM overrides WHERE dir=? AND track_index=-1"));
    q.addBindValue(dir);
    if (q.exec() && q.next() && q.value(0).toInt() == 1)
        return;
    if (m_blameRunning.exchange(true))
        return;
    if (m_blameThread.joinable())
        m_blameThread.join();
    m_blameThread = std::thread(&Library::markNotAllHere, this, path, dir, why);
}

void Library::waitForBlame()
{
    if (m_blameThread.joinable())
        m_blameThread.join();
}

void Library::markNotAllHere(const QString &path, const QString &dir, const QString &why)
{
    using namespace velmora;
    platform::ensureAltSignalStack();
    lowerThreadPriority();
    const FileCheck check = checkFile(path);
    if (check.broken) {
        const QString reason = check.why.isEmpty() ? why : check.why;
        const QString name = QStringLiteral("velmora_blame");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(libraryDbPath());
            if (openSqlite(db, 8000))
                markNotAllHereRow(this, db, dir, path, reason);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        QPointer<Library> self(this);
        QMetaObject::invokeMethod(this, [self]() {
            if (self)
                Q_EMIT self->shelvesChanged();
        }, Qt::QueuedConnection);
    }
    m_blameRunning = false;
}

void Library::onFilePlayedOut(const QString &path, double played, double length)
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
    if (q.exec() && q.next() && q.value(0).toString() == loc::key(path)) {
        q.finish();
        clearNotAllHere(this, db, dir, QStringLiteral("it played to the end"));
    }
}

bool Library::setAllHere(const QString &dir, bool fine)
{
    using namespace velmora;
    const QString what = fine ? tr("«This record is fine»") : tr("the mark on this record");
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    if (!db.isOpen()) {
        warnNotSaved(what);
        return false;
    }
    SqlTransaction tx(db, "setAllHere");
    if (!tx.begin()) {
        warnNotSaved(what);
        return false;
    }
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO overrides(dir,track_index,all_here,updated_at) VALUES(?,-1,?,?) ON CONFLICT(dir,track_index) "
                             "DO UPDATE SET all_here=excluded.all_here, updated_at=excluded.updated_at"));
    q.addBindValue(dir);
    q.addBindValue(fine ? 1 : 0);
    q.addBindValue(QDateTime::currentSecsSinceEpoch());
    if (!execLogged(q, "setAllHere: overrides")) {
        warnNotSaved(what);
        return false;
    }
    if (fine && !clearNotAllHere(this, db, dir, QStringLiteral("the listener says it is fine"))) {
        warnNotSaved(what);
        return false;
    }
    if (!tx.commit()) {
        warnNotSaved(what);
        return false;
    }
    if (!fine) {
        ++m_markTick;
        Q_EMIT markTickChanged();
        Q_EMIT shelvesChanged();
    }
    return true;
}

bool Library::notAllHere(const QString &dir) const
{
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    if (!db.isOpen())
        return false;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM enrich_album WHERE dir=? AND not_all_here IS NOT NULL"));
    q.addBindValue(dir);
    return q.exec() && q.next();
}

QString Library::notAllHereFile(const QString &dir) const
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

QStringList Library::notAllHereFiles(const QString &dir) const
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
    const QString giving = notAllHereFile(dir);
    if (!giving.isEmpty() && !out.contains(giving))
        out << giving;
    return out;
}
