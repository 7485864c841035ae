#include "library/scan/doormarks.h"

#include "library/schema/dbutil.h"
#include "common/loc.h"
#include "library/schema/sqltransaction.h"

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtSql/QSqlQuery>

#include <mutex>

namespace velmora::scan {

namespace {

std::mutex recheckMutex;
NotAllHereRecheck installedRecheck;

bool insideKept(const QString &path, const QStringList &kept)
{
    for (const QString &folder : kept) {
        const QString full = loc::isKey(folder) ? loc::fullStrict(folder) : folder;
        if (!full.isEmpty() && loc::isWithin(full, path))
            return true;
    }
    return false;
}

} // namespace

void setNotAllHereRecheck(NotAllHereRecheck recheck)
{
    std::lock_guard<std::mutex> lock(recheckMutex);
    installedRecheck = std::move(recheck);
}

bool writeDoorAndMarks(QSqlDatabase &db, const ScanStats &stats, const QStringList &kept)
{
    SqlTransaction transaction(db, "scan: door and marks");
    bool ok = transaction.begin();
    const qint64 now = QDateTime::currentSecsSinceEpoch();

    QSqlQuery held(db);
    held.prepare(QStringLiteral("INSERT OR IGNORE INTO arriving(dir,held_at,culprit) VALUES(?,?,?)"));
    for (const auto &pair : stats.arrivingAll) {
        held.bindValue(0, loc::key(pair.first));
        held.bindValue(1, now);
        held.bindValue(2, pair.second);
        ok = ok && execLogged(held, "scan: held at the door");
    }

    QSqlQuery through(db);
    through.prepare(QStringLiteral("DELETE FROM arriving WHERE dir=?"));
    for (const QString &folder : stats.cameIn) {
        through.bindValue(0, loc::key(folder));
        ok = ok && execLogged(through, "scan: through the door");
    }

    if (ok) {
        QStringList stored;
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT dir FROM arriving"))) {
            while (q.next())
                stored << q.value(0).toString();
        }
        QSqlQuery gone(db);
        gone.prepare(QStringLiteral("DELETE FROM arriving WHERE dir=?"));
        for (const QString &dir : stored) {
            const QString path = loc::fullStrict(dir);
            // A folder on a drive that is away does not resolve and stays at the door.
            if (path.isEmpty() || insideKept(path, kept) || QFileInfo::exists(path))
                continue;
            gone.bindValue(0, dir);
            ok = ok && execLogged(gone, "scan: gone from the door");
        }
    }

    QSet<QString> declaredComplete;
    {
        QSqlQuery q(db);
        if (ok && q.exec(QStringLiteral("SELECT dir FROM overrides WHERE track_index=-1 AND all_here=1"))) {
            while (q.next())
                declaredComplete.insert(q.value(0).toString());
        }
    }

    QSqlQuery mark(db);
    mark.prepare(QStringLiteral(
        "INSERT INTO enrich_album(dir,not_all_here,nah_file,nah_size,nah_mtime,nah_why) VALUES(?,?,?,?,?,?) ON "
        "CONFLICT(dir) DO UPDATE SET not_all_here=excluded.not_all_here, nah_file=excluded.nah_file, "
        "nah_size=excluded.nah_size, nah_mtime=excluded.nah_mtime, nah_why=excluded.nah_why"));
    for (const ScanStats::Damaged &d : stats.damaged) {
        const QString key = loc::key(d.folder);
        if (declaredComplete.contains(key)) {
            qInfo().noquote() << QStringLiteral("[scan] %1: waited long enough and is not all here — but the listener said "
                                                "it is fine")
                                     .arg(d.folder);
            continue;
        }
        const QFileInfo file(d.file);
        qInfo().noquote() << QStringLiteral("[scan] %1: waited long enough — comes in marked (%2: %3)")
                                 .arg(d.folder, file.fileName(), d.reason);
        mark.bindValue(0, key);
        mark.bindValue(1, now);
        mark.bindValue(2, loc::key(d.file));
        mark.bindValue(3, file.size());
        mark.bindValue(4, file.lastModified().toSecsSinceEpoch());
        mark.bindValue(5, d.reason);
        ok = ok && execLogged(mark, "scan: mark not all here");
    }

    NotAllHereRecheck recheck;
    {
        std::lock_guard<std::mutex> lock(recheckMutex);
        recheck = installedRecheck;
    }
    if (ok && recheck) {
        QStringList marked;
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT dir FROM enrich_album WHERE not_all_here IS NOT NULL"))) {
            while (q.next())
                marked << q.value(0).toString();
        }
        for (const QString &dir : marked) {
            const QString path = loc::fullStrict(dir);
            if (!path.isEmpty() && insideKept(path, kept))
                continue;
            if (!ok)
                break;
            ok = recheck(db, dir);
        }
    }

    if (!ok || !transaction.commit()) {
        qWarning().noquote() << QStringLiteral("[scan] the door list and the marks were NOT saved — rolled back; the next "
                                               "scan writes them again");
        ok = false;
    }
    if (stats.notProbed > 0)
        qInfo().noquote() << QStringLiteral("[scan] %1 new folder(s) came in unasked — the ten seconds for looking inside "
                                            "ran out")
                                 .arg(stats.notProbed);
    return ok;
}

} // namespace velmora::scan
