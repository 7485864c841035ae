// Not-all-here marks as rows: one mark per record naming the file that gave it away, and the
// health check's list of damaged files.
#include "library/marks/notallhererows.h"

#include "library/guiconnection.h"
#include "library/library.h"
#include "library/schema/dbutil.h"
#include "common/loc.h"
#include "library/schema/sqltransaction.h"

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QFileInfo>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <chrono>
#include <thread>

namespace {

// Keeps the mark of a damaged record in enrich_album and its list of damaged files in nah_track,
// both keyed by the record's dir. A mark stores the file that gave the record away together with
// its size and modification time. A later recheck compares these with the disk and drops mark and
// list once the file is gone or has changed. The list is replaced as a whole inside one
// transaction. Changes are written on the connection the caller passes in, and the Library, when
// given, is told through postMarkTick after a successful write.
QString fileName(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}
} // namespace

namespace velmora {

// Asks for the file's own folder and that folder's parent, so a file in a disc subfolder still
// finds its record: for A/CD1/01.flac both A/CD1 and A are tried. If both are records, the longer
// dir wins.
QString albumDirForFile(const QString &path)
{
    // The false keeps Qt from opening a closed connection here; the isOpen test then turns that
    // case into an empty answer.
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
    // Size and time are the fingerprint that recheckNotAllHere compares later. A file that does
    // not exist is stored as 0 and 0, which the recheck reads as nothing to compare.
    const QFileInfo fi(loc::fullStrict(file));
    QSqlQuery q(db);
    // The upsert touches only the mark's columns, so whatever else the record's row holds, such as
    // mb_status, survives a new mark.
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

// Removes the mark first and then the list. True means that both statements ran, and only then is
// the change logged and the tick posted.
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

// Looks before it clears, so an unmarked record costs one read and causes no write, log line or
// tick.
void clearIfMarked(Library *library, QSqlDatabase &db, const QString &dir)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM enrich_album WHERE dir=? AND not_all_here IS NOT NULL"));
    q.addBindValue(dir);
    if (q.exec() && q.next())
        clearNotAllHere(library, db, dir, QStringLiteral("it plays through now"));
}

// False means only that a clear was tried and failed. True covers a cleared mark, a mark that
// stays and a record that has none, so it does not tell the caller whether a mark is left.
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
    // Ends the read before the writes below use the same connection.
    q.finish();
    if (p.isEmpty())
        return true;
    const QFileInfo fi(p);
    if (!fi.exists())
        return clearNotAllHere(library, db, dir, QStringLiteral("the file that gave it away is gone"));
    // The mark was made while the file was absent, so there is no fingerprint to hold against the
    // file that exists now, and the mark stays.
    if (size == 0 && mtime == 0)
        return true;
    // A replaced file can also outdate what was read and looked up from the old one. The album's
    // stored mtime is set to -1, and a lookup that ended in MB_NOMATCH or MB_MAYBE is emptied;
    // other statuses are kept. A failure of either write is logged and does not hold back the
    // clear.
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
    // Up to three attempts, with waits of 400 and 800 ms before the second and third. Each
    // continue leaves its transaction uncommitted, so deleting the old list and filling the new
    // one count only together. An empty paths list simply empties the record's list.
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
            // NULL, not an empty text, stands for an unknown reason: the health check selects rows
            // with why IS NULL to play those files again.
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
