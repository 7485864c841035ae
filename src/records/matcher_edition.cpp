// One edition of an album: labels, catalogue numbers, formats, country and status.
#include "records/albumdbformat.h"
#include "records/albumdbopen.h"
#include "records/matcher.h"
#include "records/matcher_p.h"

#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

namespace velmora::mb {
// Reads one release row by its MBID and fills an Edition from it, then adds the format names and
// the labels with their catalogue numbers. The format ids are turned into names by formatNames
// once the first query has gone out of scope. An edition whose found is still false was either
// unknown or could not be asked; only the failures of this first question are reported through
// noteFailedQuestion. A failure in the labels question leaves an edition that is found but has no
// labels.
Edition Matcher::editionByMbid(const QString &mbid) const
{
    Edition edition;
    if (!isOpen() || mbid.isEmpty())
        return edition;
    const QSqlDatabase db = database();
    qint64 releaseId = 0;
    QString formats;
    {
        QSqlQuery q(db);
        if (!prepareOrWarn(q,
                           QStringLiteral("select r.id, r.date, r.barcode, r.ntracks, r.album, (select group_concat(c.catno, "
                                          "char(31)) from catno c where c.release = r.id), r.formats, r.country, r.status, "
                                          "r.disamb from release r where r.gid = ? limit 1"),
                           "an edition by its id")) {
            // Noted so that a failed question can be told from an MBID the database does not hold,
            // as both return an edition that is not found.
            noteFailedQuestion();
            return edition;
        }
        q.bindValue(0, mbidBlob(mbid));
        if (!q.exec()) {
            noteFailedQuestion();
            return edition;
        }
        if (!q.next())
            return edition;
        edition.found = true;
        releaseId = q.value(0).toLongLong();
        edition.date = q.value(1).toString();
        edition.barcode = q.value(2).toString();
        edition.trackCount = q.value(3).toInt();
        edition.albumId = q.value(4).toLongLong();
        // The numbers are joined with character 31, which does not occur in ordinary text, so a
        // number containing a comma stays in one piece.
        edition.catalogueKeys = q.value(5).toString().split(QChar(0x1f), Qt::SkipEmptyParts);
        formats = q.value(6).toString();
        edition.country = q.value(7).toString();
        edition.status = q.value(8).toInt();
        edition.disambiguation = q.value(9).toString();
    }
    edition.formats = formatNames(formats);
    QSqlQuery q(db);
    if (!prepareOrWarn(q,
                       QStringLiteral("select l.name, rl.catno from rel_label rl join label l on l.id = rl.label where "
                                      "rl.release = ? order by l.name"),
                       "an edition's labels"))
        return edition;
    // The label rows hang on the numeric release id read above, not on the MBID.
    q.bindValue(0, releaseId);
    if (!q.exec())
        return edition;
    while (q.next())
        edition.labels.append({q.value(0).toString(), q.value(1).toString()});
    return edition;
}

} // namespace velmora::mb
