/*
 * Writes re-asked release identities into the library, either straight into a record's row or as a
 * stored question. The caller prepares the two statements once and hands them to applyOrPropose,
 * which binds them by position for each answer inside a single transaction. Their guards sit in
 * the SQL itself, so an answer overtaken by events changes no row and is counted as left over.
 * applyProposal is the later path, when a stored question is accepted, and it relies on a
 * transaction of its caller. Both paths end in resetIdentity.
 */
#include "librarian/proposals.h"
#include "librarian/suggestednames.h"

#include "librarian/organisecontrol.h"
#include "library/details/editionreadings.h"
#include "library/details/whichchoice.h"
#include "library/library.h"
#include "library/schema/dbutil.h"
#include "library/schema/sqltransaction.h"

namespace velmora {

// Takes seven values in this order: new mbid, why, dir, old mbid, dir, dir, new mbid. The row
// changes only while it is still MB_OK with the old mbid, the listener has chosen no release for
// the folder and this pair of folder and release was not refused.
bool prepareApplyStatement(QSqlQuery &apply)
{
    return apply.prepare(QStringLiteral(
        "UPDATE enrich_album SET mbid=?, confidence=1.0, art_status=NULL, people_at=NULL, mb_why=?, spell_at=NULL, "
        "names_at=NULL, genres_at=NULL WHERE dir=? AND mbid=? AND mb_status='MB_OK' AND NOT EXISTS (SELECT 1 FROM "
        "listener_version l WHERE l.dir=? AND l.chosen_mbid IS NOT NULL) AND NOT EXISTS (SELECT 1 FROM enrich_refused r "
        "WHERE r.dir=? AND r.mbid=?)"));
}

// Takes thirteen values: eight for the new row, then dir, old mbid, dir, dir and new mbid for the
// same guards as in the apply statement. A row that clashes on a unique key is replaced rather
// than reported as an error.
bool prepareProposeStatement(QSqlQuery &propose)
{
    return propose.prepare(QStringLiteral(
        "INSERT OR REPLACE INTO enrich_proposal(dir,mbid,was_mbid,artist,title,date,why,made_at) SELECT ?,?,?,?,?,?,?,? "
        "WHERE EXISTS (SELECT 1 FROM enrich_album e WHERE e.dir=? AND e.mbid=? AND e.mb_status='MB_OK') AND NOT EXISTS "
        "(SELECT 1 FROM listener_version l WHERE l.dir=? AND l.chosen_mbid IS NOT NULL) AND NOT EXISTS (SELECT 1 FROM "
        "enrich_refused r WHERE r.dir=? AND r.mbid=?)"));
}

bool applyProposal(QSqlDatabase &db, const QString &dir, bool *gone)
{
    // Cleared first, so that a false answer with *gone unset means a failed statement, and with it
    // set means there was no proposal to apply.
    if (gone)
        *gone = false;
    QSqlQuery read(db);
    read.prepare(QStringLiteral("SELECT mbid FROM enrich_proposal WHERE dir=?"));
    read.addBindValue(dir);
    if (!read.exec())
        return false;
    if (!read.next()) {
        if (gone)
            *gone = true;
        return false;
    }
    const QString mbid = read.value(0).toString();
    read.finish();
    QSqlQuery write(db);
    write.prepare(QStringLiteral("UPDATE enrich_album SET mbid=?, mb_status='MB_OK', confidence=1.0 WHERE dir=?"));
    write.addBindValue(mbid);
    write.addBindValue(dir);
    if (!execLogged(write, "acceptProposal: identity"))
        return false;
    if (!resetIdentity(db, dir, coversFolderUrlText()))
        return false;
    // The question is answered whatever else the reset clears.
    QSqlQuery answered(db);
    answered.prepare(QStringLiteral("DELETE FROM enrich_proposal WHERE dir=?"));
    answered.addBindValue(dir);
    return execLogged(answered, "acceptProposal: question");
}

bool takeIdentity(const Library &library, QSqlDatabase &db, const QString &dir)
{
    // Must come before resetIdentity. A negative result from the flip is a failure and ends the
    // step; with a count other than 1 the flip is skipped.
    if (suggestedNamesCounts(db, dir) == 1 && flipSuggestedNames(library, db, dir, true) < 0)
        return false;
    return resetIdentity(db, dir, coversFolderUrlText());
}

bool applyOrPropose(const Library &library, QList<AskAgainAnswer> &answers, QSqlDatabase &db, QSqlQuery &apply, QSqlQuery &propose,
                    qint64 nowMs, int *applied, int *proposed, int *changed, int *left, QStringList *appliedDirs)
{
    if (answers.isEmpty())
        return true;
    // Counted locally and handed over after the commit, so a batch that is rolled back leaves the
    // caller's counters and folder list as they were.
    int appliedHere = 0;
    int proposedHere = 0;
    int leftHere = 0;
    QStringList appliedHereDirs;
    SqlTransaction tx(db, "ask again");
    // If neither way of beginning works, ok is false, the loop is skipped and the function answers
    // false.
    bool ok = beginImmediate(tx) || tx.begin();
    for (int i = 0; ok && i < answers.size(); ++i) {
        const AskAgainAnswer &a = answers.at(i);
        if (a.apply) {
            for (const QVariant &v : {QVariant(a.mbid), QVariant(a.why), QVariant(a.dir), QVariant(a.wasMbid),
                                      QVariant(a.dir), QVariant(a.dir), QVariant(a.mbid)})
                apply.addBindValue(v);
            if (!execLogged(apply, "ask again: apply")) {
                ok = false;
                break;
            }
            // No row changed is not an error: one of the guards in the statement turned the answer
            // down, so the identity is not reset either.
            if (apply.numRowsAffected() > 0) {
                if (!takeIdentity(library, db, a.dir)) {
                    ok = false;
                    break;
                }
                appliedHereDirs << a.dir;
                ++appliedHere;
            } else {
                ++leftHere;
            }
        } else {
            for (const QVariant &v : {QVariant(a.dir), QVariant(a.mbid), QVariant(a.wasMbid), QVariant(a.artist),
                                      QVariant(a.title), QVariant(a.date), QVariant(a.why), QVariant(nowMs),
                                      QVariant(a.dir), QVariant(a.wasMbid), QVariant(a.dir), QVariant(a.dir),
                                      QVariant(a.mbid)})
                propose.addBindValue(v);
            if (!execLogged(propose, "ask again: propose")) {
                ok = false;
                break;
            }
            if (propose.numRowsAffected() > 0)
                ++proposedHere;
            else
                ++leftHere;
        }
    }
    // Emptied before the commit is tried, so the answers are gone after a failure too and cannot
    // be retried from this list.
    answers.clear();
    if (ok && tx.commit()) {
        if (applied)
            *applied += appliedHere;
        if (proposed)
            *proposed += proposedHere;
        if (changed)
            *changed += appliedHere + proposedHere;
        if (left)
            *left += leftHere;
        if (appliedDirs)
            *appliedDirs << appliedHereDirs;
        return true;
    }
    tx.rollback();
    return false;
}

} // namespace velmora
