/*
 * Holds the table of schema steps and climbs it: the runner reads the stored version, skips the
 * rows already reached and runs the next ones in turn, each in a transaction that also writes the
 * new version. A failure or a stop therefore leaves the library at the last finished step, and the
 * next run resumes from there. The helpers at the end serve steps made of several statements:
 * StepChain gathers their results in one shared flag, and queueFamiliesSql builds the text that
 * queues families for later work.
 */
#include "schemaladder.h"

#include "dbutil.h"
#include "sqltransaction.h"

#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

namespace velmora {
namespace {

// A row sets either a function or one SQL statement. A library at version 12 skips rows 1 to 12,
// so an edit to an old row never reaches it; a change needs a new row at the end and a higher
// currentSchemaVersion. SQLite uses a partial index only when a query's own WHERE implies the
// index's condition, so the conditions here must stay in line with the queries they serve. Rows
// that set columns such as works_from or guess_from to NULL change no structure, they only clear
// stored values.
const SchemaStep steps[] = {
    {1, "the library's tables, columns and indexes", createBaseSchema, nullptr},
    {2, "finding what is owed: who plays on what", nullptr,
     "CREATE INDEX IF NOT EXISTS i_ea_people ON enrich_album(dir) WHERE mb_status='MB_OK' AND mbid IS NOT NULL AND people_at IS NULL"},
    {3, "finding what is owed: the names", nullptr,
     "CREATE INDEX IF NOT EXISTS i_ea_names ON enrich_album(dir) WHERE mb_status='MB_OK' AND mbid IS NOT NULL AND names_at IS NULL"},
    {4, "finding what is owed: the genres", nullptr,
     "CREATE INDEX IF NOT EXISTS i_ea_genres ON enrich_album(dir) WHERE mb_status='MB_OK' AND mbid IS NOT NULL AND genres_at IS NULL"},
    {5, "finding what is owed: the spellings", nullptr,
     "CREATE INDEX IF NOT EXISTS i_ea_spell ON enrich_album(dir) WHERE mb_status='MB_OK' AND mbid IS NOT NULL AND spell_at IS NULL"},
    {6, "finding the records still owed a sleeve", nullptr,
     "CREATE INDEX IF NOT EXISTS i_ea_art ON enrich_album(dir) WHERE mb_status='MB_OK' AND mbid IS NOT NULL AND art_status IS NULL"},
    {7, "counting the uncertain ones", nullptr,
     "CREATE INDEX IF NOT EXISTS i_ea_maybe ON enrich_album(dir) WHERE mb_status='MB_MAYBE'"},
    {8, "finding the records with no sleeve", nullptr,
     "CREATE INDEX IF NOT EXISTS i_albums_bare ON albums(dir) WHERE cover='' OR cover IS NULL"},
    {9, "the shelves: rows with no name of their own", nullptr,
     "CREATE INDEX IF NOT EXISTS i_ag_no_raw ON album_genre(dir) WHERE raw IS NULL"},
    {10, "the shelves: rows with no shuffle of their own", nullptr,
     "CREATE INDEX IF NOT EXISTS i_ag_no_shuffle ON album_genre(dir) WHERE shuffle IS NULL"},
    {11, "the shelves: where each record lives", nullptr,
     "CREATE INDEX IF NOT EXISTS i_ag_top ON album_genre(dir, genre) WHERE top=1"},
    {12, "the shelves: which ones an older rule filed", nullptr,
     "CREATE INDEX IF NOT EXISTS i_ag_mapv ON album_genre(mapv, dir)"},
    {13, "clearing out rows whose folders are long gone", step13LeftoverRows, nullptr},
    {14, "the records with no artist, in title order", nullptr,
     "CREATE INDEX IF NOT EXISTS idx_albums_unnamed ON albums(lower(title), dir) WHERE artist IS NULL OR artist=''"},
    {15, "gathering the versions of each album", step15Families, nullptr},
    {16, "finding which disc of a box each folder is", step16BoxParts, nullptr},
    {17, "counting the stereo and surround of each Blu-ray", step17BlurayFamilies, nullptr},
    {18, "telling copies of the same sound apart", step18SoundPrints, nullptr},
    {19, "remembering your favourite version of each album", step19StarColumns, nullptr},
    {20, "remembering the year of each edition", step20Editions, nullptr},
    {21, "showing each album once on the wall", step21Wall, nullptr},
    {22, "placing albums by two artists under both", step22AlbumArtists, nullptr},
    {23, "recognising identical copies of MP3 albums", nullptr,
     "UPDATE albums SET sound_fp_at=NULL WHERE family IS NOT NULL AND coalesce(sound_fp,'')=''"},
    {24, "the shelf of albums in several versions", nullptr,
     "CREATE INDEX IF NOT EXISTS i_al_several ON albums(lower(artist), lower(title), dir) WHERE face=1 AND family_n>1"},
    {25, "the shelf of albums in several versions, newest first", step25SeveralNewest, nullptr},
    {26, "a place for the loudness of each version", nullptr,
     "CREATE TABLE IF NOT EXISTS loudness(dir TEXT NOT NULL, sound TEXT NOT NULL, track INTEGER NOT NULL, stamp INTEGER, "
     "lufs REAL, lra REAL, dr INTEGER, peak REAL, secs REAL, ch INTEGER, at INTEGER, PRIMARY KEY(dir, sound, track)) WITHOUT ROWID"},
    {27, "telling apart the discs of a set from versions of a record", step27PartsAgain, nullptr},
    {28, "telling apart the discs of a set, second pass", nullptr,
     "UPDATE enrich_album SET part_from=NULL WHERE part_why IN ('part-sibling','multi-part-sibling','whole-sibling','part-by-titles')"},
    {29, "remembering the albums you said are not versions", step29Apart, nullptr},
    {30, "measuring the stereo of DVD-Audio discs again", nullptr,
     "DELETE FROM loudness WHERE ch > 2 AND lufs IS NULL AND dir IN (SELECT dir FROM albums WHERE badge LIKE 'DVD%')"},
    {31, "fixing the dot between genres", stepGenreDot, nullptr},
    {32, "telling which album each disc of a box set is", step32BoxAlbum, nullptr},
    {33, "putting each disc of a box set with its album", step33BoxFamilies, nullptr},
    {34, "making room for works and composers", step34Works, nullptr},
    {35, "choosing which composers stand among the artists", step35Composers, nullptr},
    {36, "telling composers from the artists who play their music", step36ComposerShelf, nullptr},
    {37, "learning when each artist was born", step37Born, nullptr},
    {38, "finding composers in the names of unidentified records", step38GuessWorks, nullptr},
    {39, "putting copies of the same record together", step39SameRecord, nullptr},
    {40, "writing composers' names in Latin letters", nullptr,
     "UPDATE enrich_album SET works_from=NULL, guess_from=NULL WHERE dir IN (SELECT a.dir FROM album_composition ac JOIN albums a "
     "ON a.id=ac.album WHERE ac.composer_name IS NOT NULL AND ac.composer_name GLOB '*[^ -~]*')"},
    {41, "telling apart parts of a work with the same name", nullptr,
     "UPDATE enrich_album SET guess_from=NULL WHERE guess_from IS NOT NULL AND dir IN (SELECT a.dir FROM track_composition tc "
     "JOIN albums a ON a.id=tc.album WHERE tc.source IN ('file','folder'))"},
    {42, "giving composers the names your records already use", nullptr,
     "UPDATE enrich_album SET works_from=NULL, guess_from=NULL WHERE dir IN (SELECT a.dir FROM album_composition ac JOIN albums a "
     "ON a.id=ac.album WHERE ac.composer IS NOT NULL AND NOT EXISTS (SELECT 1 FROM albums b WHERE b.artist_search=ac.composer))"},
    {43, "writing composers' names in ordinary letters", nullptr,
     "UPDATE enrich_album SET works_from=NULL, guess_from=NULL WHERE dir IN (SELECT a.dir FROM album_composition ac JOIN albums a "
     "ON a.id=ac.album WHERE ac.composer_name GLOB '*[^ -~]*')"},
    {44, "judging guessed genres again", step44RejudgeHints, nullptr},
    {45, "remembering which records' years were checked", step45YearFrom, nullptr},
    {46, "remembering where each damaged track goes wrong", step46NahWhy, nullptr},
    {47, "gathering the discs of each box set into one", step47BoxAsOne, nullptr},
    {48, "putting the CDs of each album on the same edition", nullptr,
     "INSERT OR REPLACE INTO meta(key, value) VALUES('sharedEditionsOwed', '1')"},
    {49, "noting where each drive of yours is", libint::stepLocAnchors, nullptr},
    {50, "giving each record's people its new address", libint::stepLocPeople, nullptr},
    {51, "giving your corrections and shelves their new address", libint::stepLocChoices, nullptr},
    {52, "giving everything else its new address", libint::stepLocRest, nullptr},
    {53, "noting each record's tracks without the drive's address", libint::stepLocTracks, nullptr},
    {54, "noting each sleeve without the drive's address", libint::stepLocCovers, nullptr},
    {55, "two of the library's notes get their place", step55HintAndShelfTables, nullptr},
    {56, "finding genres from the folders again", step56RejudgeHints, nullptr},
    {57, "finding composers in file names again, for classical works only", step57ReguessWorks, nullptr},
    {58, "noting the name of each drive", step58AnchorLabel, nullptr},
    {59, "the albums in year order", nullptr,
     "CREATE INDEX IF NOT EXISTS i_al_year_order ON albums((year IS NULL OR year=0), (CASE WHEN face=1 AND family_year > 0 "
     "THEN family_year ELSE year END), lower(title), dir, family, face)"},
    {60, "knowing each file as Velmora wrote its tags", step60WrittenPrint, nullptr},
};
// Checks the number of rows, not the numbers in them: a gap or a wrong order is found only when
// runSchemaLadder reaches it.
static_assert(sizeof(steps) / sizeof(steps[0]) == currentSchemaVersion, "one row per schema version");

} // namespace

const SchemaStep *schemaSteps()
{
    return steps;
}

int schemaStepCount()
{
    // Counted here because the array's size is known only in this file; schemaSteps() hands out a
    // bare pointer.
    return int(sizeof(steps) / sizeof(steps[0]));
}

// Returns true when the library is at target or beyond it. After false, the steps finished before
// the trouble stay committed. A requested stop also returns false but leaves errorText untouched,
// while the failures fill it, so a caller can tell the two apart if it passes in an empty string.
// The table and target are parameters, so a shorter ladder can be run as well.
bool runSchemaLadder(QSqlDatabase &db, const SchemaStep *table, int count, int target,
                     const SchemaProgress *progress, int *fromVersion, QString *errorText,
                     const std::function<bool()> *stop)
{
    int v = schemaVersion(db);
    // Set before any early return, so the caller learns the starting version even when nothing
    // runs, including -1 for an unreadable one.
    if (fromVersion)
        *fromVersion = v;
    // Handled before the loop, where -1 would be misreported as a gap: row 1 is not -1 + 1.
    if (v == -1) {
        qWarning().noquote() << QStringLiteral("[db] could not read the library's schema_version — nothing run, nothing stamped");
        if (errorText)
            *errorText = QStringLiteral("the library's version could not be read");
        return false;
    }
    // A newer library is accepted as it stands: no step runs and the stamp is not lowered, so the
    // newer program still finds its own version.
    if (v >= target) {
        if (v > target)
            qInfo().noquote() << QStringLiteral("[db] the library was last touched by a newer Velmora (schema %1, this one knows %2) — left as it is")
                                     .arg(v)
                                     .arg(target);
        return true;
    }
    for (int i = 0; i < count; ++i) {
        const SchemaStep &row = table[i];
        if (row.to <= v)
            continue;
        // Rows beyond target are left for a later run; with target 58, row 59 ends the loop.
        if (row.to > target)
            break;
        // Asked only between steps, before a transaction is open, so a stop never cuts a step in
        // half. Both the pointer and the function are tested, since calling an empty std::function
        // throws.
        if (stop && *stop && (*stop)()) {
            qInfo().noquote() << QStringLiteral("[db] asked to stop before schema step %1→%2 — the library stays at %1, the rest waits for the next launch")
                                     .arg(v)
                                     .arg(row.to);
            return false;
        }
        // Steps build on each other, so none may be jumped: at version 12 only row 13 may run, and
        // finding 14 ends the climb with nothing of row 14 done.
        if (row.to != v + 1) {
            qWarning().noquote() << QStringLiteral("[db] schema ladder has a gap: at %1, next step is %2").arg(v).arg(row.to);
            if (errorText)
                *errorText = QStringLiteral("the schema ladder has a gap at %1").arg(v);
            return false;
        }
        const QString what = QString::fromUtf8(row.what);
        // Told before the transaction begins, so the callback does not run while this step holds
        // the write lock.
        if (progress && *progress)
            (*progress)(what);
        QElapsedTimer timer;
        timer.start();
        // Forgets errors of earlier work, so the text reported below cannot come from an older
        // statement.
        clearLoggedError();
        SqlTransaction tx(db, row.what);
        bool ok = tx.begin();
        if (ok) {
            if (row.run) {
                // An empty function stands in when no progress was given, because the step takes a
                // reference. A step must therefore test progress before calling it.
                static const SchemaProgress none;
                ok = row.run(db, progress && *progress ? *progress : none);
            } else {
                // Goes through one QSqlQuery, so a row's sql must be a single statement; longer
                // work belongs in a step function.
                QSqlQuery q(db);
                ok = execLogged(q, QString::fromUtf8(row.sql), row.what);
            }
        }
        // The stamp shares the step's transaction, so the change and its number land together or
        // not at all. If the program dies during step 14, the file still says 13 and step 14
        // starts over from unchanged data.
        if (ok) {
            QSqlQuery stamp(db);
            stamp.prepare(QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES('schema_version',?)"));
            stamp.addBindValue(QString::number(row.to));
            ok = execLogged(stamp, "schema_version stamp");
        }
        // A refused commit counts as a failed step: v does not advance and the climb ends.
        if (ok)
            ok = tx.commit();
        if (!ok) {
            // The connection's own error comes first. A failed statement keeps its error in its
            // QSqlQuery, which is gone by now, so the last logged text is the fallback.
            QString error = db.lastError().text().trimmed();
            if (error.isEmpty())
                error = lastLoggedError();
            // The guard rolls back whatever is still open when it goes.
            qWarning().noquote() << QStringLiteral("[db] schema step %1→%2 (%3) FAILED — rolled back, the library stays at %1; tried again next launch")
                                        .arg(v)
                                        .arg(row.to)
                                        .arg(what);
            // The last two texts go in through one arg call, so a percent sign and digit inside
            // the step's name is not taken for a placeholder. The dash appears only when there is
            // an error text to follow it.
            if (errorText)
                *errorText = QStringLiteral("step %1→%2, %3%4")
                                 .arg(v)
                                 .arg(row.to)
                                 .arg(what, error.isEmpty() ? QString() : QStringLiteral(" — %1").arg(error));
            return false;
        }
        qInfo().noquote() << QStringLiteral("[db] schema %1→%2 (%3) in %4 ms").arg(v).arg(row.to).arg(what).arg(timer.elapsed());
        // Advances only after the commit, so v matches the version in the file when the next row
        // is checked against v + 1.
        v = row.to;
    }
    // Reached when the table is too short, for example ending at 58 with target 60. The steps that
    // ran stay committed, but the library is not reported as ready.
    if (v < target) {
        qWarning().noquote() << QStringLiteral("[db] schema ladder ends at %1, target is %2").arg(v).arg(target);
        if (errorText)
            *errorText = QStringLiteral("the schema ladder ends at %1, %2 was expected").arg(v).arg(target);
        return false;
    }
    return true;
}

// Once ok is false, the remaining exec calls do nothing, so a step can list its statements without
// testing each one. The flag and the connection belong to the step and must outlive the chain.
void StepChain::exec(const QString &sql, const char *label)
{
    if (!*ok)
        return;
    QSqlQuery q(db);
    *ok = execLogged(q, sql, label);
}

// The event text carries the timing and table, such as AFTER DELETE ON albums. Each statement in
// body must end with its own semicolon, because END follows directly.
void StepChain::recreateTrigger(const char *name, const QString &event, const QString &body)
{
    const QString n = QString::fromUtf8(name);
    // Both results are taken before they are joined, since && would skip the second call after a
    // failure. The drop comes first because CREATE TRIGGER refuses a name that exists, and an old
    // trigger would otherwise keep its old body.
    const bool dropped = execOn(db, QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(n), name);
    const bool created = execOn(db, QStringLiteral("CREATE TRIGGER %1 %2 BEGIN %3 END").arg(n, event, body), name);
    *ok = *ok && dropped && created;
}

void StepChain::execAlways(const char *sql, const char *label)
{
    // Run before joining, as *ok && execOn(...) would skip the statement after an earlier failure.
    // A success here does not turn a false ok back to true.
    const bool r = execOn(db, QString::fromUtf8(sql), label);
    *ok = *ok && r;
}

// The given select must name its result column x. Null families are dropped, and so are those
// already waiting: if it yields 7, 9 and null while 7 is queued, only 9 is added. The closing
// semicolon lets the text stand as a statement in a trigger body, as recreateTrigger needs.
QString queueFamiliesSql(const char *select)
{
    return QStringLiteral("INSERT INTO family_dirty SELECT x FROM (%1) WHERE x IS NOT NULL AND NOT EXISTS "
                          "(SELECT 1 FROM family_dirty WHERE family=x);")
        .arg(QString::fromUtf8(select));
}

} // namespace velmora
