// Shelves from the album database's genres for identified records, and the removal of main
// shelves that only one record carries and that name no genre anybody knows.
#include "librarian/librarian.h"

#include "library/library.h"

#include "library/scan/genregeography.h"
#include "library/names/names.h"
#include "librarian/refreshanswers.h"
#include "library/queries/genrerows.h"
#include "library/scan/genrenames.h"
#include "library/scan/names.h"
#include "library/schema/dbutil.h"
#include "library/schema/sqltransaction.h"
#include "records/matcher.h"

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QMetaObject>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <algorithm>

using namespace velmora;

namespace {

// Raising it makes one full pass over every identified record.
const char genreRule[] = "5";

// One identified record as the genre pass reads it. The two flags exclude each other, since one
// needs the override's source to be 'mb' and the other needs it to be NULL. Both are false when
// there is no override row or its genre is empty.
struct GenreRow
{
    qint64 id = 0;
    QString dir;
    QString genre;
    QString mbid;
    bool librarianGenre = false;
    bool listenerGenre = false;
};

// Counts as having no genre: stepGenres may replace it freely and stepLoneGenres leaves it out of
// its search.
const QString unspecified = QStringLiteral("Unspecified");
const QString soundtrack = QStringLiteral("Soundtrack");

// Writes the record-level override, the row with track index -1. The values bind in the order dir,
// genre, updated_at. On a row that already exists the title and artist stay as they are, a NULL
// source stays NULL, and any other source becomes 'mb'.
const char recordGenreSql[] =
    "INSERT INTO overrides(dir,track_index,title,artist,genre,updated_at,source) VALUES(?,-1,'','',?,?,'mb') "
    "ON CONFLICT(dir,track_index) DO UPDATE SET genre=excluded.genre,updated_at=excluded.updated_at,"
    "source=CASE WHEN overrides.source IS NULL THEN NULL ELSE 'mb' END";

// The positions follow the column order of the SELECT in stepGenres, so both must change together.
// Without an override row the two flags arrive as NULL, which toInt reads as 0 and so as false.
GenreRow rowOf(const QSqlQuery &q)
{
    GenreRow r;
    r.id = q.value(0).toLongLong();
    r.dir = q.value(1).toString();
    r.genre = q.value(2).toString();
    r.mbid = q.value(3).toString();
    r.librarianGenre = q.value(4).toInt() == 1;
    r.listenerGenre = q.value(5).toInt() == 1;
    return r;
}

} // namespace

// Works on the given dirs, or on the whole library when the list is empty. The rows are read
// first, then everything is written in one transaction: either the pass is kept with all its
// shelves, overrides and stamps, or none of it is.
void Librarian::stepGenres(QSqlDatabase &db, mb::Matcher &matcher, const QStringList &dirs)
{
    if (!matcher.hasGenres())
        return;
    // A record qualifies when it has no genres_at stamp, or when the stored rule differs from
    // genreRule. With "4" in meta and "5" here every identified record is selected; once "5" is
    // stored only unstamped ones are. COALESCE turns a missing meta row into '', which also
    // differs.
    const QString select = QStringLiteral(
        "SELECT a.id, a.dir, a.genre, e.mbid,        (o.source='mb' AND o.genre IS NOT NULL AND o.genre!=''),        "
        "(o.source IS NULL AND o.genre IS NOT NULL AND o.genre!='') FROM albums a JOIN enrich_album e ON e.dir=a.dir "
        "LEFT JOIN overrides o ON o.dir=a.dir AND o.track_index=-1 WHERE e.mb_status='MB_OK' AND e.mbid IS NOT NULL AND "
        "(e.genres_at IS NULL OR COALESCE((SELECT value FROM meta WHERE      key='genre_rule'),'') <> '%1')")
                               .arg(QLatin1String(genreRule));
    QList<GenreRow> rows;
    if (dirs.isEmpty()) {
        QSqlQuery q(db);
        if (q.exec(select)) {
            while (q.next())
                rows << rowOf(q);
        } else {
            qWarning().noquote() << "[genres] select failed:" << q.lastError().text();
        }
    } else {
        QSqlQuery q(db);
        // The extra condition narrows the same selection, so a dir that is not identified or is
        // already done simply adds no row.
        if (q.prepare(select + QStringLiteral(" AND a.dir=?"))) {
            for (const QString &dir : dirs) {
                q.addBindValue(dir);
                if (q.exec() && q.next())
                    rows << rowOf(q);
            }
        }
    }
    if (rows.isEmpty())
        return;

    SqlTransaction tx(db, "stepGenres");
    // From here ok holds the first failure. Each write sets it and leaves the loop, and the block
    // after the loop decides between commit and rollback.
    bool ok = tx.begin();
    const qint64 seconds = QDateTime::currentSecsSinceEpoch();
    QSqlQuery seen(db);
    seen.prepare(QStringLiteral("UPDATE enrich_album SET genres_at=? WHERE dir=?"));
    const qint64 millis = QDateTime::currentMSecsSinceEpoch();
    QSqlQuery shelfRow(db);
    // The conflict branch matters when rows from tags were left in place. A tag shelf with share
    // 1000 and top 1 that meets a database share of 400 with top 0 stays at 1000 and top 1; it
    // also keeps its source and its raw name, and only takes the new mapv.
    if (!shelfRow.prepare(QStringLiteral(
            "INSERT INTO album_genre(dir,genre,share,top,source,raw,mapv) VALUES(?,?,?,?,'mb',?,?) ON CONFLICT(dir,genre) DO "
            "UPDATE SET share=MAX(share,excluded.share), top=MAX(top,excluded.top), raw=COALESCE(album_genre.raw, "
            "excluded.raw), mapv=excluded.mapv")))
        qWarning().noquote() << "[genres] prepare failed:" << shelfRow.lastError().text();
    const QString mapv = genreGeography()->mapv;
    const bool types = matcher.hasAlbumTypes();
    QSqlQuery recordGenre(db);
    recordGenre.prepare(QString::fromLatin1(recordGenreSql));
    QSqlQuery q(db);

    int counted = 0;
    int takenOver = 0;
    for (const GenreRow &row : std::as_const(rows)) {
        // A stop is looked at only between records, so no record is left with its old shelves
        // deleted and its new ones half written.
        if (!ok || m_library.stopRequested())
            break;
        if (rows.size() > 1)
            m_library.yieldWhileListening();
        const QList<mb::GenreShare> genres = matcher.releaseGenres(row.mbid);
        // Stamped before the genres are looked at, so a record for which the database has none is
        // not selected again on every pass. A new answer from identify clears the stamp.
        seen.addBindValue(millis);
        seen.addBindValue(row.dir);
        if (!(ok = execLogged(seen, "stepGenres: seen")))
            break;
        const bool isSoundtrack = types && matcher.releaseAlbumTypes(row.mbid);
        GenreShares s = refreshGenreShares(genres);

        // Without usable genres only the secondary 'mb' rows go. The main shelf and the override
        // stay, because nothing has been found to replace them.
        if (s.names.isEmpty()) {
            q.prepare(QStringLiteral("DELETE FROM album_genre WHERE dir=? AND source='mb' AND top=0"));
            q.addBindValue(row.dir);
            if (!(ok = execLogged(q, "stepGenres: stale")))
                break;
            if (isSoundtrack) {
                // The values follow the column order of shelfRow. With top 0 the soundtrack shelf
                // is added beside the record's main shelf and does not displace it.
                for (const QVariant &v : {QVariant(row.dir), QVariant(soundtrack), QVariant(1000), QVariant(0),
                                          QVariant(QStringLiteral("soundtrack")), QVariant(mapv)})
                    shelfRow.addBindValue(v);
                if (!(ok = execLogged(shelfRow, "stepGenres: soundtrack")))
                    break;
                ++counted;
            }
            continue;
        }

        // Decides whether the database may set the main shelf. It may when the present genre came
        // from the librarian, is empty, is unspecified or is junk, even if a listener's override
        // holds it.
        bool takeOver = row.librarianGenre || row.genre.isEmpty() || row.genre == unspecified || scan::isJunkGenre(row.genre);
        // Any other genre from a listener is kept. One that is not a listener's is kept if at
        // least one of its pieces, split at the same middle dot that joins main shelves below, is
        // among the database's shelves or is the soundtrack shelf. One agreeing piece out of three
        // is enough.
        if (!takeOver && !row.listenerGenre) {
            bool agrees = false;
            for (const QString &piece : row.genre.split(QChar(0x00B7), Qt::SkipEmptyParts)) {
                const QString c = scan::canonicalGenre(piece.trimmed());
                if (!c.isEmpty() && (s.share.contains(c) || c == soundtrack))
                    agrees = true;
            }
            takeOver = !agrees;
        }

        // On a soundtrack, Classical stays only if no other ordinary shelf outweighs it. With
        // Classical at 300 and another shelf at 500 it is removed; at 500 each it stays. When it
        // stands alone m is 0, so it stays too.
        if (isSoundtrack) {
            int m = 0;
            for (auto it = s.share.constBegin(); it != s.share.constEnd(); ++it) {
                if (it.key() != QLatin1String("Classical") && it.key() != soundtrack)
                    m = std::max(m, it.value());
            }
            const QString classical = QStringLiteral("Classical");
            if (s.share.contains(classical) && s.share.value(classical) < m) {
                s.share.remove(classical);
                s.names.removeAll(classical);
            }
            if (!s.names.contains(soundtrack)) {
                s.raw.insert(soundtrack, QStringLiteral("soundtrack"));
                s.names << soundtrack;
            }
            s.share[soundtrack] = 1000;
        }

        // Shares compare uncapped: a shelf summed to 1200 beats one of 1000.
        const bool besideSoundtrack = isSoundtrack && s.names.size() > 1;
        // Soundtrack is left out of the comparison when it has company, or its 1000 would usually
        // win. With Soundtrack at 1000 and two others at 700 and 400, max is 700 and the first of
        // those is the main shelf. Alone, Soundtrack is the main shelf itself.
        int max = 0;
        for (const QString &shelf : std::as_const(s.names)) {
            if (!besideSoundtrack || shelf != soundtrack)
                max = std::max(max, s.share.value(shelf));
        }
        QStringList main;
        for (const QString &shelf : std::as_const(s.names)) {
            if ((!besideSoundtrack || shelf != soundtrack) && s.share.value(shelf) == max)
                main << shelf;
        }
        // Equal shares give several main shelves. Sorting them makes the joined text independent
        // of the order in which the names came.
        std::sort(main.begin(), main.end());

        // A takeover also clears the rows from tags and hints, because the MAX in the upsert would
        // otherwise let an old main shelf keep its top mark. Without one those rows must survive.
        q.prepare(takeOver ? QStringLiteral("DELETE FROM album_genre WHERE dir=? AND source IN ('mb','tag','hint')")
                           : QStringLiteral("DELETE FROM album_genre WHERE dir=? AND source='mb'"));
        q.addBindValue(row.dir);
        if (!(ok = execLogged(q, "stepGenres: old")))
            break;
        for (const QString &shelf : std::as_const(s.names)) {
            shelfRow.addBindValue(row.dir);
            shelfRow.addBindValue(shelf);
            // The cap of 1000 is applied only to the stored value, after the main shelves have
            // been chosen.
            shelfRow.addBindValue(std::min(s.share.value(shelf), 1000));
            // Without a takeover each shelf is written as secondary, and the record's existing
            // main shelf keeps its place through the upsert.
            shelfRow.addBindValue(takeOver && main.contains(shelf) ? 1 : 0);
            shelfRow.addBindValue(s.raw.contains(shelf) ? QVariant(s.raw.value(shelf)) : QVariant(QMetaType::fromType<QString>()));
            shelfRow.addBindValue(mapv);
            if (!(ok = execLogged(shelfRow, "stepGenres: shelf")))
                break;
        }
        // The break above leaves only the loop over shelves; this one leaves the loop over
        // records.
        if (!ok)
            break;
        if (takeOver) {
            recordGenre.addBindValue(row.dir);
            recordGenre.addBindValue(main.join(QStringLiteral(" \u00B7 ")));
            recordGenre.addBindValue(seconds);
            if (!(ok = execLogged(recordGenre, "stepGenres: ovAlbum")))
                break;
            // The genre as it was selected, before this pass wrote its own, is handed over here.
            keepWasNames(db, row.dir, {{QStringLiteral("genre"), row.genre}});
            ++takenOver;
        }
        ++counted;
    }

    bool saved = ok;
    // The rule is stored only by a pass that was not stopped, in the same commit as the shelves. A
    // stopped pass commits its finished records but leaves the old rule, so the records it did not
    // reach still qualify.
    if (!m_library.stopRequested()) {
        if (ok) {
            q.prepare(QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES('genre_rule',?)"));
            q.addBindValue(QString::fromLatin1(genreRule));
            saved = execLogged(q, "stepGenres: m") && tx.commit();
        }
    } else if (ok) {
        saved = tx.commit();
    }
    if (!saved) {
        tx.rollback();
        qWarning().noquote() << "[stepGenres] the last batch was NOT saved — rolled back; asked again next pass";
    }
    // A rolled-back pass gave no record its genres.
    if (saved && counted > 0) {
        noteOrganise(tr("Genres for %1 records from the album database · %2 of them had none of their own")
                         .arg(counted)
                         .arg(takenOver));
        // Queued, so the signal goes out from the event loop of this object's own thread and not
        // from inside the step.
        QMetaObject::invokeMethod(this, [this] { Q_EMIT m_library.shelvesChanged(); }, Qt::QueuedConnection);
    }
}

// Collects main shelves that have a single row in the whole table and a name not known to the
// geography or the album database. Each is deleted, the record's genre is worked out again from
// its tags, and the result becomes its override.
void Librarian::stepLoneGenres(QSqlDatabase &db, mb::Matcher *matcher)
{
    if (!matcher || !matcher->hasGenres())
        return;
    QSet<QString> known = genreGeography()->knownNames();
    // Without the database's list its genres would all look unknown and their shelves could be
    // deleted, so an empty list ends the step.
    const QStringList names = matcher->genreNames();
    if (names.isEmpty())
        return;
    // Both sides of the later lookup go through the same normalise; a name inserted without it
    // might not be found.
    for (const QString &name : names)
        known.insert(GenreGeography::normalise(name));

    QSqlQuery q(db);
    // The count covers secondary rows too: a genre that is main on one record and secondary on
    // another has two rows and stays. An override whose source is NULL keeps its record out of the
    // selection altogether.
    q.prepare(QStringLiteral(
        "SELECT g.dir, g.genre FROM album_genre g LEFT JOIN overrides o ON o.dir=g.dir AND o.track_index=-1 WHERE g.top=1 "
        "AND g.genre<>? AND (o.dir IS NULL OR o.source IS NOT NULL) AND g.genre IN (SELECT genre FROM album_genre GROUP BY "
        "genre HAVING COUNT(*)=1)"));
    q.addBindValue(unspecified);
    if (!q.exec()) {
        qWarning().noquote() << "[genres] lone-genre query failed:" << q.lastError().text();
        return;
    }
    QList<QPair<QString, QString>> pairs;
    while (q.next()) {
        if (!known.contains(GenreGeography::normalise(q.value(1).toString())))
            pairs.append({q.value(0).toString(), q.value(1).toString()});
    }
    q.finish();

    QString dbStamp;
    if (q.exec(QStringLiteral("SELECT value FROM meta WHERE key='mb_db_stamp'")) && q.next())
        dbStamp = q.value(0).toString();
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES('lone_genre_at',?)"));
    // The stamp joins the map version and the database stamp, and is written even when no shelf
    // has to go. It stands outside the transaction below.
    q.addBindValue(genreGeography()->mapv + QLatin1Char('|') + dbStamp);
    q.exec();
    if (pairs.isEmpty())
        return;

    // A failed write leaves the connection usable for the steps after this one.
    db.transaction();
    QSqlQuery drop(db), recordGenre(db);
    drop.prepare(QStringLiteral("DELETE FROM album_genre WHERE dir=? AND genre=?"));
    recordGenre.prepare(QString::fromLatin1(recordGenreSql));
    const qint64 seconds = QDateTime::currentSecsSinceEpoch();
    for (const auto &[dir, genre] : std::as_const(pairs)) {
        drop.addBindValue(dir);
        drop.addBindValue(genre);
        drop.exec();
        bool ok = true;
        // The returned text is what the override receives, so the override agrees with the result
        // of the tag step. The deletion has to come first, or the unwanted row would still be
        // there.
        const QString now = writeTagGenres(db, dir, unspecified, QString(), &ok);
        recordGenre.addBindValue(dir);
        recordGenre.addBindValue(now);
        recordGenre.addBindValue(seconds);
        recordGenre.exec();
        keepWasNames(db, dir, {{QStringLiteral("genre"), genre}});
        qInfo().noquote() << QStringLiteral("[genres] «%1» is nobody's genre — one record carried it, now %2").arg(genre, now);
    }
    if (!db.commit())
        db.rollback();
    noteOrganise(pairs.size() == 1 ? tr("1 shelf that held one record and named nothing. The record is asked again")
                                   : tr("%1 shelves that held one record and named nothing. The records are asked again")
                                         .arg(pairs.size()));
    QMetaObject::invokeMethod(this, [this] { Q_EMIT m_library.shelvesChanged(); }, Qt::QueuedConnection);
}
