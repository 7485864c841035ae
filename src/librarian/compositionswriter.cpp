#include "librarian/compositionswriter.h"

#include "librarian/organisecontrol.h"
#include "library/schema/dbutil.h"
#include "library/schema/sqltransaction.h"

#include <QtCore/QSet>
#include <QtSql/QSqlQuery>

namespace velmora {

namespace {

QVariant textOrNull(const QString &text)
{
    return text.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text);
}

} // namespace

bool writeCompositions(QSqlDatabase &db, const QList<AlbumWorks> &batch, const QString &source, const char *label,
                       const AdmitAlbum &admit)
{
    SqlTransaction guard(db, label);
    if (!beginImmediate(guard))
        return false;
    QSqlQuery delT(db), delA(db), insT(db), insA(db), oldC(db);
    if (!delT.prepare(QStringLiteral("DELETE FROM track_composition WHERE album=?"))
        || !delA.prepare(QStringLiteral("DELETE FROM album_composition WHERE album=?"))
        || !insT.prepare(QStringLiteral("INSERT OR REPLACE INTO track_composition(album, idx, composition, canon, grp, composer, "
                                        "perf, source) VALUES(?,?,?,?,?,?,?,?)"))
        || !insA.prepare(QStringLiteral("INSERT OR REPLACE INTO album_composition(album, composition, canon, perf, title, catno, "
                                        "composer, composer_name, nparts_here, nparts_all, first_idx, last_idx, own, "
                                        "classical) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?)"))
        || !oldC.prepare(QStringLiteral("SELECT DISTINCT composer FROM album_composition WHERE album=? AND composer IS NOT NULL")))
        return false;

    QSet<QString> touched;
    bool failed = false;
    for (int index = 0; index < batch.size() && !failed; ++index) {
        const int answer = admit ? admit(index) : 1;
        if (answer < 0) {
            failed = true;
            break;
        }
        if (answer == 0)
            continue;
        const AlbumWorks &album = batch.at(index);
        // The composers the album credited before lose it, so their summaries are counted again.
        oldC.bindValue(0, album.album);
        if (!execLogged(oldC, "stepCompositions: oldC")) {
            failed = true;
            break;
        }
        while (oldC.next())
            touched.insert(oldC.value(0).toString());
        oldC.finish();
        delT.bindValue(0, album.album);
        delA.bindValue(0, album.album);
        if (!execLogged(delT, "stepCompositions: delT") || !execLogged(delA, "stepCompositions: delA")) {
            failed = true;
            break;
        }
        for (const WorkTrack &track : album.tracks) {
            insT.bindValue(0, album.album);
            insT.bindValue(1, track.idx);
            insT.bindValue(2, track.composition);
            insT.bindValue(3, track.canon);
            insT.bindValue(4, track.grp);
            insT.bindValue(5, textOrNull(track.composer));
            insT.bindValue(6, album.perf);
            insT.bindValue(7, source);
            if (!execLogged(insT, "stepCompositions: insT")) {
                failed = true;
                break;
            }
        }
        for (const AlbumWork &work : album.works) {
            if (failed)
                break;
            insA.bindValue(0, album.album);
            insA.bindValue(1, work.composition);
            insA.bindValue(2, work.canon);
            insA.bindValue(3, album.perf);
            insA.bindValue(4, work.title);
            insA.bindValue(5, textOrNull(work.catno));
            insA.bindValue(6, textOrNull(work.composer));
            insA.bindValue(7, textOrNull(work.composer_name));
            insA.bindValue(8, work.nparts_here);
            insA.bindValue(9, work.nparts_all);
            insA.bindValue(10, work.first_idx);
            insA.bindValue(11, work.last_idx);
            insA.bindValue(12, work.own ? 1 : 0);
            insA.bindValue(13, work.classical ? 1 : 0);
            if (!execLogged(insA, "stepCompositions: insA")) {
                failed = true;
                break;
            }
            if (!work.composer.isEmpty())
                touched.insert(work.composer);
        }
    }

    QSqlQuery summary(db), put(db), gone(db);
    if (!summary.prepare(QStringLiteral(
            "SELECT max(ac.composer_name), count(DISTINCT CASE WHEN ac.own=0 THEN ac.perf END), max(CASE WHEN ac.own=0 THEN "
            "ac.classical ELSE 0 END), count(CASE WHEN ac.own=0 AND a.artist_search=ac.composer THEN 1 END) FROM "
            "album_composition ac JOIN albums a ON a.id=ac.album WHERE ac.composer=?"))
        || !put.prepare(QStringLiteral("INSERT OR REPLACE INTO composer(akey, name, perfs, classical, shown, shelf) VALUES(?,?,?,?,?,?)"))
        || !gone.prepare(QStringLiteral("DELETE FROM composer WHERE akey=?")))
        return false;
    if (failed)
        return false;
    for (const QString &key : std::as_const(touched)) {
        summary.bindValue(0, key);
        if (!execLogged(summary, "stepCompositions: composer count") || !summary.next())
            return false;
        const QString name = summary.value(0).toString();
        const int perfs = summary.value(1).toInt();
        const int classical = summary.value(2).toInt();
        const int shelf = summary.value(3).toInt();
        summary.finish();
        if (name.isEmpty()) {
            gone.bindValue(0, key);
            if (!execLogged(gone, "stepCompositions: composer gone"))
                return false;
            continue;
        }
        const bool shown = !name.startsWith(QLatin1Char('[')) && (classical != 0 || perfs > 4);
        put.bindValue(0, key);
        put.bindValue(1, name);
        put.bindValue(2, perfs);
        put.bindValue(3, classical);
        put.bindValue(4, shown ? 1 : 0);
        put.bindValue(5, shelf);
        if (!execLogged(put, "stepCompositions: composer"))
            return false;
    }
    return guard.commit();
}

int markGuessSeen(QSqlDatabase &db, const QString &stamp, const QString &dir, const QVariant &status, qint64 album,
                  const QString &tracklist)
{
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral("UPDATE enrich_album SET guess_from=? WHERE dir=? AND mb_status=? AND EXISTS (SELECT 1 FROM "
                                  "albums WHERE id=? AND dir=? AND coalesce(tracklist,'')=?)")))
        return -1;
    q.addBindValue(stamp);
    q.addBindValue(dir);
    q.addBindValue(status);
    q.addBindValue(album);
    q.addBindValue(dir);
    q.addBindValue(tracklist);
    if (!execLogged(q, "stepGuessWorks: seen"))
        return -1;
    return q.numRowsAffected() == 1 ? 1 : 0;
}

} // namespace velmora
