/*
 * Keeps a birth year for each artist key, in two phases. The first takes identified records whose
 * derivation changed, finds the credited artist whose name folds to the record's own key, stores
 * that artist and year in album_born, and drops the artist_born rows of the keys it touched. The
 * second starts once no record waits: it pages through the artist keys of the albums and of the
 * shown composers and fills artist_born for keys not settled yet, by a vote over album_born or
 * else by asking the reader for the name. A signature in meta lets an unchanged library end early.
 */
#include "librarian/librarian.h"

#include "library/library.h"

#include "librarian/organisecontrol.h"
#include "library/schema/dbutil.h"
#include "library/schema/sqltransaction.h"
#include "library/queries/searchfold.h"
#include "records/albumdbopen.h"
#include "records/matcher.h"

#include <QtCore/QDebug>
#include <QtSql/QSqlQuery>

using namespace velmora;

namespace {

// artist stays 0 when no credited name matched, and the write loop then stores no album_born row
// for the record.
struct BornRow
{
    qint64 album = 0;
    QString dir;
    QString mbid;
    QString derivedFrom;
    QString key;
    qint64 artist = 0;
    int born = 0;
};

// fromVote decides the src that is written: 'albums' for a year voted from album_born, the
// reader's identity for a year it was asked for.
struct PendingYear
{
    QString key;
    int born = 0;
    bool fromVote = false;
};

// In the structs 0 means no known year. It is stored as a typed NULL, which max(born) in the vote
// passes over.
QVariant yearOrNull(int year)
{
    return year != 0 ? QVariant(year) : QVariant(QMetaType(QMetaType::Int));
}

} // namespace

// Both phases put their questions to the reader before they open a write transaction, so the
// library is not locked for writing during the look-ups.
int Librarian::stepArtistBorn(QSqlDatabase &db, mb::Matcher &reader, int batchLimit)
{
    if (!reader.isOpen())
        return 2;

    // First phase: the records whose derivation changed since this step last looked.
    QList<BornRow> rows;
    bool moreWaiting = false;
    {
        QSqlQuery pick(db);
        pick.setForwardOnly(true);
        // IS NOT also picks records whose born_from is still NULL, which <> would pass over. CROSS
        // JOIN makes SQLite keep enrich_album as the outer table, where the named index applies.
        if (!pick.prepare(QStringLiteral(
                "SELECT a.id, e.dir, e.mbid, e.derived_from, coalesce(a.artist_search,'') FROM enrich_album e INDEXED BY "
                "i_ea_born CROSS JOIN albums a ON a.dir=e.dir WHERE e.mb_status='MB_OK' AND e.mbid IS NOT NULL AND "
                "e.derived_from IS NOT NULL AND e.born_from IS NOT e.derived_from LIMIT ?")))
            return 2;
        // One row more than the batch is asked for: with a limit of 50, a 51st row proves that
        // records still wait, and it is dropped again below.
        pick.addBindValue(batchLimit + 1);
        if (!execLogged(pick, "stepArtistBorn: pick"))
            return 2;
        while (pick.next()) {
            BornRow row;
            row.album = pick.value(0).toLongLong();
            row.dir = pick.value(1).toString();
            row.mbid = pick.value(2).toString();
            row.derivedFrom = pick.value(3).toString();
            row.key = pick.value(4).toString();
            rows.append(row);
        }
    }
    if (rows.size() > batchLimit) {
        rows.removeLast();
        moreWaiting = true;
    }

    // An empty answer from the reader can also mean a failed question. The counter is compared
    // with this start value before each write, so that a failure is not stored as "no year known".
    const int failuresAtStart = mb::askFailures();
    for (BornRow &row : rows) {
        if (m_library.librarianStopped())
            return 1;
        // A record without an artist key is not looked up, but it stays in rows, so the write
        // below still marks it as seen and it is not picked again.
        if (row.key.isEmpty())
            continue;
        const QList<mb::ReleaseArtist> artists = reader.artistOfRelease(row.mbid);
        bool matched = false;
        for (const mb::ReleaseArtist &artist : artists) {
            for (const QString &name : artist.names) {
                if (sortKey(name) == row.key) {
                    row.artist = artist.id;
                    row.born = artist.bornYear;
                    matched = true;
                    break;
                }
            }
            if (matched)
                break;
        }
    }
    if (mb::askFailures() != failuresAtStart)
        return 2;

    QSet<QString> forget;
    if (!rows.isEmpty()) {
        SqlTransaction guard(db, "stepArtistBorn");
        if (!beginImmediate(guard))
            return 2;
        QSqlQuery seen(db), old(db), del(db), ins(db), drop(db);
        // The look-ups ran outside the transaction, so the mark is set only if the derivation, the
        // album id and the key are still those that were picked. Setting born_from to the
        // derivation is what takes the record out of the next pick.
        if (!seen.prepare(QStringLiteral("UPDATE enrich_album SET born_from=? WHERE dir=? AND derived_from=? AND EXISTS (SELECT 1 "
                                         "FROM albums WHERE id=? AND dir=? AND coalesce(artist_search,'')=?)"))
            || !old.prepare(QStringLiteral("SELECT akey FROM album_born WHERE album=?"))
            || !del.prepare(QStringLiteral("DELETE FROM album_born WHERE album=?"))
            || !ins.prepare(QStringLiteral("INSERT OR REPLACE INTO album_born(album, akey, artist, born) VALUES(?,?,?,?)"))
            || !drop.prepare(QStringLiteral("DELETE FROM artist_born WHERE akey=?")))
            return 2;
        for (const BornRow &row : std::as_const(rows)) {
            seen.bindValue(0, row.derivedFrom);
            seen.bindValue(1, row.dir);
            seen.bindValue(2, row.derivedFrom);
            seen.bindValue(3, row.album);
            seen.bindValue(4, row.dir);
            seen.bindValue(5, row.key);
            if (!execLogged(seen, "stepArtistBorn: seen"))
                return 2;
            // The record or its album row changed since the pick: a later pass takes it.
            if (seen.numRowsAffected() != 1)
                continue;
            old.bindValue(0, row.album);
            if (!execLogged(old, "stepArtistBorn: old"))
                return 2;
            // The key the record counted under before loses its year as well as its present key: a
            // record that moved from key A to key B changes the vote of both.
            while (old.next())
                forget.insert(old.value(0).toString());
            old.finish();
            del.bindValue(0, row.album);
            if (!execLogged(del, "stepArtistBorn: del"))
                return 2;
            // Without a match the old row is gone and no new one comes, so the record has no say
            // in the vote.
            if (row.artist != 0) {
                ins.bindValue(0, row.album);
                ins.bindValue(1, row.key);
                ins.bindValue(2, row.artist);
                ins.bindValue(3, yearOrNull(row.born));
                if (!execLogged(ins, "stepArtistBorn: ins"))
                    return 2;
            }
            forget.insert(row.key);
        }
        for (const QString &key : std::as_const(forget)) {
            drop.bindValue(0, key);
            if (!execLogged(drop, "stepArtistBorn: forget"))
                return 2;
        }
        if (!guard.commit())
            return 2;
    }
    // The years per artist wait until every record has been looked at.
    if (moreWaiting)
        return 1;

    const QString identity = reader.identity();
    // Three counters and the reader's identity joined by bars, such as 1200|1350|40|identity for
    // 1200 albums, a highest id of 1350 and 40 shown composers.
    QString signature;
    {
        QSqlQuery sig(db);
        if (!execLogged(sig,
                        QStringLiteral("SELECT (SELECT count(*) FROM albums)||'|'||(SELECT coalesce(max(id),0) FROM "
                                       "albums)||'|'||(SELECT count(*) FROM composer WHERE shown=1)"),
                        "stepArtistBorn: sig")
            || !sig.next())
            return 2;
        signature = sig.value(0).toString() + QLatin1Char('|') + identity;
    }
    // The signature does not show a changed derivation, so it may end the step only when no key
    // was dropped above; dropped keys have to be filled again.
    if (forget.isEmpty()) {
        QSqlQuery oldSig(db);
        if (execLogged(oldSig, QStringLiteral("SELECT value FROM meta WHERE key='born_sig'"), "stepArtistBorn: old sig")
            && oldSig.next() && oldSig.value(0).toString() == signature)
            return 0;
    }

    // Second phase: one year per artist key, album artists first, then the shown composers.
    QSqlQuery have(db), vote(db), put(db);
    // A voted year stays settled until the first phase drops its key. A year the reader gave is
    // settled only for the same identity, so another album database is asked again.
    if (!have.prepare(QStringLiteral("SELECT 1 FROM artist_born WHERE akey=? AND (src='albums' OR src=?)"))
        || !vote.prepare(QStringLiteral("SELECT artist, max(born), count(*) c FROM album_born WHERE akey=? GROUP BY artist "
                                        "ORDER BY c DESC LIMIT 2"))
        || !put.prepare(QStringLiteral("INSERT OR REPLACE INTO artist_born(akey, born, src) VALUES(?,?,?)")))
        return 2;
    // Each page starts after the last key of the one before, so rows written in between cannot
    // shift the paging. A key found in both lists is settled by the albums and skipped among the
    // composers.
    const QString pages[] = {
        QStringLiteral("SELECT artist_search, max(coalesce(nullif(shelf_artist,''), artist)) FROM albums WHERE artist_search "
                       "> ? GROUP BY artist_search ORDER BY artist_search LIMIT 500"),
        QStringLiteral("SELECT akey, name FROM composer WHERE shown=1 AND akey > ? ORDER BY akey LIMIT 500"),
    };
    int lookedAt = 0;
    int withYear = 0;
    for (const QString &pageSql : pages) {
        // An empty text, never NULL: every key sorts after it.
        QString lastKey = QStringLiteral("");
        for (;;) {
            if (m_library.librarianStopped())
                return 1;
            QList<QPair<QString, QString>> page;
            {
                QSqlQuery q(db);
                q.setForwardOnly(true);
                if (!q.prepare(pageSql))
                    return 2;
                q.addBindValue(lastKey);
                if (!execLogged(q, "stepArtistBorn: page"))
                    return 2;
                while (q.next())
                    page.append({q.value(0).toString(), q.value(1).toString()});
            }
            if (page.isEmpty())
                break;
            // Moved on before any key is skipped, so a page of settled keys still leads to the
            // next one.
            lastKey = page.constLast().first;

            QList<PendingYear> pending;
            for (const auto &[key, name] : std::as_const(page)) {
                if (key.isEmpty())
                    continue;
                have.bindValue(0, key);
                have.bindValue(1, identity);
                if (!execLogged(have, "stepArtistBorn: have"))
                    return 2;
                const bool settled = have.next();
                have.finish();
                if (settled)
                    continue;
                vote.bindValue(0, key);
                if (!execLogged(vote, "stepArtistBorn: vote"))
                    return 2;
                PendingYear year{key, 0, false};
                if (!vote.next()) {
                    year.born = reader.artistBornYear(name);
                } else {
                    year.fromVote = true;
                    year.born = vote.value(1).isNull() ? 0 : vote.value(1).toInt();
                    // Artist 7 with five records against artist 9 with three gives the year of 7;
                    // four against four gives no year.
                    const qint64 firstCount = vote.value(2).toLongLong();
                    // Two artists of the library's records with as many records each: no one year.
                    if (vote.next() && vote.value(2).toLongLong() == firstCount)
                        year.born = 0;
                }
                vote.finish();
                pending.append(year);
            }
            if (mb::askFailures() != failuresAtStart)
                return 2;
            if (pending.isEmpty())
                continue;
            SqlTransaction guard(db, "stepArtistBorn: fill");
            if (!beginImmediate(guard))
                return 2;
            // Keys without a year are written too, as NULL; otherwise each later walk would ask
            // about them again.
            for (const PendingYear &year : std::as_const(pending)) {
                put.bindValue(0, year.key);
                put.bindValue(1, yearOrNull(year.born));
                put.bindValue(2, year.fromVote ? QStringLiteral("albums") : identity);
                if (!execLogged(put, "stepArtistBorn: put"))
                    return 2;
                if (year.born != 0)
                    ++withYear;
            }
            if (!guard.commit())
                return 2;
            lookedAt += pending.size();
            // Called between the pages, when the page's transaction is already committed.
            m_library.yieldWhileListening();
        }
    }
    {
        // Stored only after both lists reached their end. After a stop or a failure the old
        // signature remains, and the next walk skips what is settled already.
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES('born_sig',?)"));
        q.addBindValue(signature);
        execLogged(q, "stepArtistBorn: sig");
    }
    if (lookedAt > 0)
        qInfo().noquote() << QStringLiteral("[librarian] χρονιές καλλιτεχνών: %1 κοιτάχτηκαν, %2 με χρονιά")
                                 .arg(lookedAt)
                                 .arg(withYear);
    return 0;
}
