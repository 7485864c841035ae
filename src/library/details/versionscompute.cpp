// The versions answer of one record: its family's versions, the box of different albums it may be
// a disc of, its facts as one disc of a release, and the badge of versions or CDs.
#include "library/details/detailsworker.h"

#include <QtCore/QSet>
#include <QtSql/QSqlQuery>

// Assembles the answer in a fixed order: boxContents first, because its result decides whether and
// under which key versionsOfFamily runs; then the part facts; last the badge, which is worked out
// from the rows already in the answer.
QVariantMap velmora::DetailsWorker::versionsCompute(const QString &dir, QSqlDatabase &db, velmora::mb::Matcher *matcher, bool readDiscs,
                                     bool *discsOwed)
{
    if (dir.isEmpty() || !db.isOpen()) {
        if (discsOwed)
            *discsOwed = false;
        return {};
    }
    bool workFamily = false;
    const QVariantMap box = boxContents(dir, db, matcher, &workFamily);
    QString familyKey;
    if (!box.isEmpty() && workFamily) {
        // The disc marked "here" lends its albumId as the family key, so the versions listed are
        // those of that one album and not of the whole box.
        for (const QVariant &cd : box.value(QStringLiteral("cds")).toList()) {
            const QVariantMap disc = cd.toMap();
            if (disc.value(QStringLiteral("here")).toBool())
                familyKey = disc.value(QStringLiteral("albumId")).toString();
        }
    }
    // A disc of the box that is no album of its own has no versions to list.
    QVariantMap answer;
    // An empty familyKey makes versionsOfFamily look the family up from the record's own row. The
    // call is skipped only when the box is a work family and its "here" disc has no albumId.
    if (box.isEmpty() || !workFamily || !familyKey.isEmpty())
        answer = versionsOfFamily(dir, db, matcher, readDiscs, discsOwed, familyKey);
    if (!box.isEmpty())
        answer.insert(QStringLiteral("box"), box);

    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // part_from IS derived_from accepts the part numbers only while they come from the
        // record's present identity; IS also holds when both are NULL. The cds_apart choice is
        // matched by release through sig, so a choice stored on one folder counts for every folder
        // of that release.
        q.prepare(QStringLiteral("SELECT e.part_of, EXISTS(SELECT 1 FROM listener_version l WHERE l.cds_apart IS NOT NULL "
                                 "AND l.sig=e.mbid) FROM enrich_album e WHERE e.dir=? AND e.mb_status='MB_OK' AND "
                                 "e.part_from IS e.derived_from AND e.part_first >= 0 AND e.part_of > 1"));
        q.addBindValue(dir);
        if (q.exec() && q.next()) {
            answer.insert(QStringLiteral("partOf"), q.value(0).toInt());
            answer.insert(QStringLiteral("cdsApart"), q.value(1).toInt() != 0);
        }
    }
    if (answer.contains(QStringLiteral("partOf"))) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // Within a disc number, folders of the same release sort first, since IS NOT gives 0 for
        // an equal mbid. The loop below keeps the first folder of each number: discs 1, 1, 2 give
        // two folders, with disc 1 taken from this record's own release where it has one.
        q.prepare(QStringLiteral(
            "SELECT e.part_first, a.dir FROM albums me JOIN enrich_album mine ON mine.dir=me.dir JOIN albums a ON "
            "a.family=me.family JOIN enrich_album e ON e.dir=a.dir WHERE me.dir=? AND me.family IS NOT NULL AND "
            "e.part_from IS e.derived_from AND e.part_first > 0 AND e.part_of=mine.part_of ORDER BY e.part_first, "
            "e.mbid IS NOT mine.mbid, a.dir LIMIT 400"));
        q.addBindValue(dir);
        QStringList discDirs;
        if (q.exec()) {
            int lastDisc = 0;
            while (q.next()) {
                const int disc = q.value(0).toInt();
                if (disc == lastDisc)
                    continue;
                lastDisc = disc;
                discDirs.append(q.value(1).toString());
            }
        }
        if (discDirs.size() >= 2)
            answer.insert(QStringLiteral("discDirs"), discDirs);
    }

    // The badge beside the title.
    QString herePart;
    int discCount = 0;
    const QVariantList groups = answer.value(QStringLiteral("groups")).toList();
    QVariantList allRows;
    for (const QVariant &g : groups)
        allRows.append(g.toMap().value(QStringLiteral("rows")).toList());
    for (const QVariant &r : std::as_const(allRows)) {
        const QVariantMap row = r.toMap();
        if (row.value(QStringLiteral("here")).toBool())
            herePart = row.value(QStringLiteral("part")).toString();
        discCount = std::max(discCount, row.value(QStringLiteral("partOf")).toInt());
    }
    // Without a part of its own the record stands for no single CD, so the disc total of other
    // rows must not reach its badge.
    if (herePart.isEmpty())
        discCount = 0;
    // Folders holding the same part as this record, folded copies included. A set is needed
    // because a disc with several sounds gives several rows with one dir.
    QSet<QString> copies;
    for (const QVariant &r : std::as_const(allRows)) {
        const QVariantMap row = r.toMap();
        if (row.value(QStringLiteral("part")).toString() != herePart)
            continue;
        copies.insert(row.value(QStringLiteral("dir")).toString());
        for (const QString &also : row.value(QStringLiteral("alsoAt")).toStringList())
            copies.insert(also);
    }
    const int count = answer.value(QStringLiteral("count")).toInt();
    // Versions win over CDs. With a count of 1, two folders that both hold "CD 1 of 2" give
    // "versions" 2; one folder each for CD 1 and CD 2 leaves a single copy and gives "cds" 2.
    if (count > 1) {
        answer.insert(QStringLiteral("badgeKind"), QStringLiteral("versions"));
        answer.insert(QStringLiteral("badgeN"), count);
    } else if (copies.size() > 1) {
        answer.insert(QStringLiteral("badgeKind"), QStringLiteral("versions"));
        answer.insert(QStringLiteral("badgeN"), int(copies.size()));
    } else if (discCount > 1) {
        answer.insert(QStringLiteral("badgeKind"), QStringLiteral("cds"));
        answer.insert(QStringLiteral("badgeN"), discCount);
    }
    return answer;
}
