// The schema steps about versions and families, the wall, artists, works, composers and notes.
// Each runs inside the ladder's transaction and may run again after a rolled-back attempt:
// columns only when missing, IF NOT EXISTS, triggers dropped before they are made.
#include "schemaladder.h"

#include "dbutil.h"
#include "library/queries/genrerows.h"

#include <QtCore/QRegularExpression>
#include <QtSql/QSqlQuery>

namespace velmora {
namespace {

// Adds every column, whatever the earlier ones gave; false when any addition failed.
struct Column { const char *table; const char *name; const char *type; };
bool addAll(QSqlDatabase &db, std::initializer_list<Column> columns)
{
    bool ok = true;
    for (const Column &c : columns) {
        // Only a result below zero counts as failure. Zero and above both pass, so the caller
        // learns that the columns can be used, not whether this run added them.
        if (addColumn(db, QString::fromUtf8(c.table), QString::fromUtf8(c.name), c.type) < 0)
            ok = false;
    }
    return ok;
}

// Adds columns up to the first failure.
bool addUntilFailure(QSqlDatabase &db, std::initializer_list<Column> columns)
{
    for (const Column &c : columns) {
        // The order of the list matters here: once one addition fails, the columns after it are
        // not tried.
        if (addColumn(db, QString::fromUtf8(c.table), QString::fromUtf8(c.name), c.type) < 0)
            return false;
    }
    return true;
}

// Turns a UTF-8 literal into the QString that execOn takes. SQL put together at run time goes to
// execOn directly instead.
bool run(QSqlDatabase &db, const char *sql, const char *label)
{
    return execOn(db, QString::fromUtf8(sql), label);
}

// A changed tracklist alone queues the album's work only for a badge starting with DVD or Blu, for
// SACD, or when enrich_album has part_soft=1; a new artist, badge or track count queues it
// regardless. IS NOT compares NULL like a value, so going from NULL to 5 tracks counts as a
// change. The NOT EXISTS test keeps a work that is already queued from hitting the primary key of
// family_dirty, which would make the album update itself fail.
const char alFamilyU17[] =
    "CREATE TRIGGER al_family_u AFTER UPDATE OF artist, badge, track_count, tracklist ON albums WHEN OLD.artist IS NOT NEW.artist "
    "OR OLD.badge IS NOT NEW.badge OR OLD.track_count IS NOT NEW.track_count OR (OLD.tracklist IS NOT NEW.tracklist AND "
    "(NEW.badge LIKE 'DVD%' OR NEW.badge='SACD'     OR NEW.badge LIKE 'Blu%'     OR EXISTS (SELECT 1 FROM enrich_album WHERE "
    "dir=NEW.dir AND part_soft=1))) BEGIN INSERT INTO family_dirty SELECT x FROM (SELECT work_id AS x FROM enrich_album WHERE "
    "dir=NEW.dir) WHERE x IS NOT NULL AND NOT EXISTS (SELECT 1 FROM family_dirty WHERE family=x); END";

// Runs the given update of the hint_mapv row, then forgets which albums were already tried. If the
// update fails, the tried list is left as it was. When meta has no hint_mapv row, the update
// changes nothing yet still succeeds, and the list is cleared all the same.
bool rejudgeHints(QSqlDatabase &db, const char *sql)
{
    bool last = run(db, sql, "hint_mapv");
    if (!last)
        return false;
    // step55HintAndShelfTables creates this table, but step44RejudgeHints calls here as well, so
    // it may not exist yet. Without the test the DELETE would fail and take the step with it.
    if (tableExists(db, QStringLiteral("genre_hint_tried")))
        last = run(db, "DELETE FROM genre_hint_tried", "genre_hint_tried clear");
    return last;
}

} // namespace

// Deletes rows whose dir no longer has an album. The four results are kept in separate variables
// so that a failed delete doesn't keep the next ones from running, as chaining the calls with &&
// would. With an empty albums table NOT IN holds for any dir, so the four tables are emptied too.
bool step13LeftoverRows(QSqlDatabase &db, const SchemaProgress &)
{
    const bool a = run(db, "DELETE FROM album_person WHERE dir NOT IN (SELECT dir FROM albums)", "orphans: album_person");
    const bool b = run(db, "DELETE FROM enrich_album WHERE dir NOT IN (SELECT dir FROM albums)", "orphans: enrich_album");
    const bool c = run(db, "DELETE FROM enrich_proposal WHERE dir NOT IN (SELECT dir FROM albums)", "orphans: enrich_proposal");
    const bool d = run(db, "DELETE FROM album_genre WHERE dir NOT IN (SELECT dir FROM albums)", "orphans: album_genre");
    return a && b && c && d;
}

bool step15Families(QSqlDatabase &db, const SchemaProgress &)
{
    bool ok = addAll(db, {{"albums", "family", "TEXT"}, {"albums", "face", "INTEGER"}, {"albums", "family_n", "INTEGER"}});
    // The call stands to the left of && ok on purpose: the statement runs even after an earlier
    // failure, and ok still stays false. Swapping the two would skip it. The same pattern is used
    // in the later steps.
    ok = run(db, "CREATE TABLE IF NOT EXISTS listener_version(dir TEXT PRIMARY KEY, starred INTEGER, separate INTEGER, "
                 "separate_of TEXT, chosen_mbid TEXT, not_this INTEGER)", "listener_version") && ok;
    ok = run(db, "CREATE TABLE IF NOT EXISTS family_dirty(family TEXT PRIMARY KEY) WITHOUT ROWID", "family_dirty") && ok;
    // The index on albums needs the new family column, and the triggers below write to
    // family_dirty, so there is no point in going on without them.
    if (!ok)
        return false;
    bool chainOk = true;
    // The chain is given a pointer to chainOk, so its outcome is read from that variable once,
    // after the last trigger has been made.
    StepChain chain{&chainOk, db};
    chain.execAlways("CREATE INDEX IF NOT EXISTS i_ea_work ON enrich_album(work_id) WHERE work_id IS NOT NULL", "i_ea_work");
    chain.execAlways("CREATE INDEX IF NOT EXISTS i_al_family ON albums(family) WHERE family IS NOT NULL", "i_al_family");
    // Albums and listener_version know only the dir, so their triggers find the work through
    // enrich_album. A dir without a row there yields nothing and queues nothing. The column must
    // be called x, as in the other queries given to queueFamiliesSql.
    const char *byNewDir = "SELECT work_id AS x FROM enrich_album WHERE dir=NEW.dir";
    // Both the old and the new work are queued, because an album that moves from work A to work B
    // changes both families. When only another column changed, such as mb_status, the two ids are
    // equal and UNION folds them into one.
    chain.recreateTrigger("ea_family_u",
                          QStringLiteral("AFTER UPDATE OF mbid, mb_status, work_id, mb_artist, derived_from ON enrich_album WHEN "
                                         "OLD.mbid IS NOT NEW.mbid OR OLD.mb_status IS NOT NEW.mb_status OR OLD.work_id IS NOT "
                                         "NEW.work_id OR OLD.mb_artist IS NOT NEW.mb_artist OR OLD.derived_from IS NOT NEW.derived_from"),
                          queueFamiliesSql("SELECT OLD.work_id AS x UNION SELECT NEW.work_id"));
    chain.recreateTrigger("ea_family_i", QStringLiteral("AFTER INSERT ON enrich_album WHEN NEW.work_id IS NOT NULL"),
                          queueFamiliesSql("SELECT NEW.work_id AS x"));
    chain.recreateTrigger("ea_family_d", QStringLiteral("AFTER DELETE ON enrich_album WHEN OLD.work_id IS NOT NULL"),
                          queueFamiliesSql("SELECT OLD.work_id AS x"));
    chain.recreateTrigger("al_family_i", QStringLiteral("AFTER INSERT ON albums"), queueFamiliesSql(byNewDir));
    // Queues the family and the work of the deleted album, then dissolves the family if the album
    // was its face or fewer than two members remain. The trigger runs after the delete, so the
    // count leaves the album out: a family of two counts 1 and is dissolved, while one of three
    // that loses a member other than the face counts 2 and stays. An album with a NULL family
    // matches no rows in the UPDATE.
    chain.recreateTrigger("al_family_d", QStringLiteral("AFTER DELETE ON albums"),
                          queueFamiliesSql("SELECT OLD.family AS x")
                              + queueFamiliesSql("SELECT work_id AS x FROM enrich_album WHERE dir=OLD.dir")
                              + QStringLiteral("UPDATE albums SET family=NULL, face=NULL, family_n=NULL WHERE family=OLD.family "
                                               "AND (OLD.face=1 OR (SELECT COUNT(*) FROM albums WHERE family=OLD.family) < 2);"));
    // Changes of the tracklist count only for DVD and SACD badges here; step16BoxParts and
    // step17BlurayFamilies replace this trigger with wider conditions.
    chain.recreateTrigger("al_family_u",
                          QStringLiteral("AFTER UPDATE OF artist, badge, track_count, tracklist ON albums WHEN OLD.artist IS NOT "
                                         "NEW.artist OR OLD.badge IS NOT NEW.badge OR OLD.track_count IS NOT NEW.track_count OR "
                                         "((NEW.badge LIKE 'DVD%' OR NEW.badge='SACD') AND OLD.tracklist IS NOT NEW.tracklist)"),
                          queueFamiliesSql(byNewDir));
    chain.recreateTrigger("lv_family_i", QStringLiteral("AFTER INSERT ON listener_version"), queueFamiliesSql(byNewDir));
    chain.recreateTrigger("lv_family_u", QStringLiteral("AFTER UPDATE ON listener_version"), queueFamiliesSql(byNewDir));
    // A delete has no NEW row, so byNewDir can't be used and the same lookup is written with
    // OLD.dir.
    chain.recreateTrigger("lv_family_d", QStringLiteral("AFTER DELETE ON listener_version"),
                          queueFamiliesSql("SELECT work_id AS x FROM enrich_album WHERE dir=OLD.dir"));
    if (!chainOk)
        return false;
    // The triggers see only changes from now on, so the works already matched are queued once
    // here. Several albums can share a work, and OR IGNORE keeps one entry for it. NOT INDEXED
    // makes SQLite read the table itself and not go through i_ea_work.
    return run(db, "INSERT OR IGNORE INTO family_dirty SELECT work_id FROM enrich_album NOT INDEXED WHERE work_id IS NOT NULL "
                   "AND mb_status='MB_OK'", "family_dirty: all");
}

bool step16BoxParts(QSqlDatabase &db, const SchemaProgress &)
{
    // The result is kept apart from ok and joined to it only at the end, so the index and triggers
    // are still attempted when a column could not be added.
    const bool columns = addAll(db, {{"enrich_album", "part_first", "INTEGER"}, {"enrich_album", "part_last", "INTEGER"},
                                     {"enrich_album", "part_of", "INTEGER"}, {"enrich_album", "part_soft", "INTEGER"},
                                     {"enrich_album", "part_why", "TEXT"}, {"enrich_album", "part_from", "TEXT"}});
    // Holds the matched rows whose part_from differs from derived_from. As the comparison is IS
    // NOT, a NULL part_from counts as different, so setting part_from to NULL is enough to put
    // such a row back into this index. Later steps rely on that to have parts worked out again.
    bool ok = run(db, "CREATE INDEX IF NOT EXISTS i_ea_part ON enrich_album(dir) WHERE mb_status='MB_OK' AND mbid IS NOT NULL "
                      "AND derived_from IS NOT NULL AND part_from IS NOT derived_from", "i_ea_part");
    ok = run(db, "DROP TRIGGER IF EXISTS ea_family_u", "ea_family_u drop") && ok;
    // Besides the part columns, this version watches part_from, but only when it has caught up
    // with derived_from. Clearing part_from on a row that has a derived_from therefore doesn't
    // queue the family; writing the finished value does.
    ok = run(db, "CREATE TRIGGER ea_family_u AFTER UPDATE OF mbid, mb_status, work_id, mb_artist, derived_from, part_first, "
                 "part_last, part_soft, part_from ON enrich_album WHEN OLD.mbid IS NOT NEW.mbid OR OLD.mb_status IS NOT "
                 "NEW.mb_status OR OLD.work_id IS NOT NEW.work_id OR OLD.mb_artist IS NOT NEW.mb_artist OR OLD.derived_from IS "
                 "NOT NEW.derived_from OR OLD.part_first IS NOT NEW.part_first OR OLD.part_last IS NOT NEW.part_last OR "
                 "OLD.part_soft IS NOT NEW.part_soft OR (OLD.part_from IS NOT NEW.part_from AND NEW.part_from IS "
                 "NEW.derived_from) BEGIN INSERT INTO family_dirty SELECT x FROM (SELECT OLD.work_id AS x UNION SELECT "
                 "NEW.work_id) WHERE x IS NOT NULL AND NOT EXISTS (SELECT 1 FROM family_dirty WHERE family=x); END",
             "ea_family_u") && ok;
    ok = run(db, "DROP TRIGGER IF EXISTS al_part_u", "al_part_u drop") && ok;
    // A new tracklist or title may change which part of a box the album is, so the mark is cleared
    // and the row becomes due again in i_ea_part. Rows that are already NULL are left alone, which
    // spares a pointless write.
    ok = run(db, "CREATE TRIGGER al_part_u AFTER UPDATE OF tracklist, title ON albums WHEN OLD.tracklist IS NOT NEW.tracklist "
                 "OR OLD.title IS NOT NEW.title BEGIN UPDATE enrich_album SET part_from=NULL WHERE dir=NEW.dir AND part_from "
                 "IS NOT NULL; END", "al_part_u") && ok;
    ok = run(db, "DROP TRIGGER IF EXISTS al_family_u", "al_family_u drop") && ok;
    // Adds one case to the trigger of step15Families: an album whose part_soft is 1 also queues
    // its work when its tracklist changes, whatever the badge.
    ok = run(db, "CREATE TRIGGER al_family_u AFTER UPDATE OF artist, badge, track_count, tracklist ON albums WHEN OLD.artist "
                 "IS NOT NEW.artist OR OLD.badge IS NOT NEW.badge OR OLD.track_count IS NOT NEW.track_count OR (OLD.tracklist "
                 "IS NOT NEW.tracklist AND (NEW.badge LIKE 'DVD%' OR NEW.badge='SACD'     OR EXISTS (SELECT 1 FROM "
                 "enrich_album WHERE dir=NEW.dir AND part_soft=1))) BEGIN INSERT INTO family_dirty SELECT x FROM (SELECT "
                 "work_id AS x FROM enrich_album WHERE dir=NEW.dir) WHERE x IS NOT NULL AND NOT EXISTS (SELECT 1 FROM "
                 "family_dirty WHERE family=x); END", "al_family_u") && ok;
    return columns && ok;
}

bool step17BlurayFamilies(QSqlDatabase &db, const SchemaProgress &)
{
    // Swaps the trigger of step16BoxParts for one that also reacts to tracklist changes on badges
    // starting with Blu. The CREATE has no IF NOT EXISTS, so it can succeed only once the old
    // trigger of that name is gone.
    const bool a = run(db, "DROP TRIGGER IF EXISTS al_family_u", "al_family_u drop");
    const bool b = run(db, alFamilyU17, "al_family_u");
    return a && b;
}

bool step18SoundPrints(QSqlDatabase &db, const SchemaProgress &)
{
    // The indexes below name both columns in their conditions, so the step ends here if either
    // could not be added.
    if (!addAll(db, {{"albums", "sound_fp", "TEXT"}, {"albums", "sound_fp_at", "INTEGER"}}))
        return false;
    // Lists family members whose print was not taken at the present mtime. With sound_fp_at=100
    // and mtime=100 the album is not listed; once mtime becomes 200, or sound_fp_at is cleared, it
    // is.
    bool ok = run(db, "CREATE INDEX IF NOT EXISTS i_al_soundfp ON albums(dir) WHERE family IS NOT NULL AND sound_fp_at IS NOT mtime",
                  "i_al_soundfp");
    // An album with sound_fp '!' drops out of the index above once its sound_fp_at equals mtime,
    // so it needs an index of its own to be found again.
    ok = run(db, "CREATE INDEX IF NOT EXISTS i_al_soundfp_retry ON albums(dir) WHERE family IS NOT NULL AND sound_fp='!'",
             "i_al_soundfp_retry") && ok;
    ok = run(db, "DROP TRIGGER IF EXISTS al_soundfp_u", "al_soundfp_u drop") && ok;
    // Queues the family when the print changes, or when a print that isn't NULL gets a new
    // sound_fp_at. Setting the time on an album whose print is still NULL queues nothing, nor does
    // a change on an album outside a family.
    ok = run(db, "CREATE TRIGGER al_soundfp_u AFTER UPDATE OF sound_fp, sound_fp_at ON albums WHEN NEW.family IS NOT NULL AND "
                 "(OLD.sound_fp IS NOT NEW.sound_fp OR (OLD.sound_fp_at IS NOT NEW.sound_fp_at AND NEW.sound_fp IS NOT NULL)) "
                 "BEGIN INSERT INTO family_dirty SELECT NEW.family WHERE NOT EXISTS (SELECT 1 FROM family_dirty WHERE "
                 "family=NEW.family); END", "al_soundfp_u") && ok;
    ok = run(db, "DROP TRIGGER IF EXISTS al_soundfp_tl", "al_soundfp_tl drop") && ok;
    // A new tracklist makes the stored print out of date. Clearing sound_fp_at puts a family
    // member back into i_al_soundfp, and that inner update also fires al_soundfp_u, so the family
    // is queued at the same moment if a print exists.
    ok = run(db, "CREATE TRIGGER al_soundfp_tl AFTER UPDATE OF tracklist ON albums WHEN OLD.tracklist IS NOT NEW.tracklist AND "
                 "NEW.sound_fp_at IS NOT NULL BEGIN UPDATE albums SET sound_fp_at=NULL WHERE dir=NEW.dir; END",
             "al_soundfp_tl") && ok;
    return ok;
}

bool step19StarColumns(QSqlDatabase &db, const SchemaProgress &)
{
    // The three columns have no default, so rows written before this step read NULL in them.
    return addAll(db, {{"listener_version", "starred_way", "TEXT"}, {"listener_version", "star_of", "TEXT"},
                       {"listener_version", "sig", "TEXT"}});
}

bool step20Editions(QSqlDatabase &db, const SchemaProgress &)
{
    const bool columns = addAll(db, {{"enrich_album", "edition_date", "TEXT"}, {"enrich_album", "edition_of", "TEXT"}});
    // edition_of holds the mbid that the edition data was read for. A row is due while the two
    // differ, so a changed mbid makes it due again without a trigger, and so does setting
    // edition_of to NULL, as step47BoxAsOne does.
    const bool index = run(db, "CREATE INDEX IF NOT EXISTS i_ea_edition ON enrich_album(dir) WHERE mb_status='MB_OK' AND mbid "
                               "IS NOT NULL AND edition_of IS NOT mbid", "i_ea_edition");
    return columns && index;
}

bool step21Wall(QSqlDatabase &db, const SchemaProgress &)
{
    bool ok = addColumn(db, QStringLiteral("album_genre"), QStringLiteral("hidden"), "INTEGER") >= 0;
    for (const char *name : {"ag_hidden_i", "ag_hidden_d", "ag_hidden_s"})
        ok = execOn(db, QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(QLatin1String(name)), "wall trigger drop") && ok;
    // Picks the rows of one genre on the members of an album's family that have no face value. %1
    // is the album's dir and %2 the genre, given as NEW or OLD names by the trigger. For an album
    // with a NULL family the join finds nothing, so nothing is rejudged.
    const QString rowCondition = QStringLiteral("genre=%2 AND dir IN (SELECT b.dir FROM albums a JOIN albums b ON "
                                                "b.family=a.family WHERE a.dir=%1 AND b.face IS NULL)");
    const QString forNew = hiddenUpdateSql(rowCondition.arg(QStringLiteral("NEW.dir"), QStringLiteral("NEW.genre")));
    const QString forOld = hiddenUpdateSql(rowCondition.arg(QStringLiteral("OLD.dir"), QStringLiteral("OLD.genre")));
    ok = execOn(db, QStringLiteral("CREATE TRIGGER ag_hidden_i AFTER INSERT ON album_genre BEGIN %1; END").arg(forNew),
                "ag_hidden_i") && ok;
    ok = execOn(db, QStringLiteral("CREATE TRIGGER ag_hidden_d AFTER DELETE ON album_genre BEGIN %1; END").arg(forOld),
                "ag_hidden_d") && ok;
    // Only top and share are watched. A write to hidden must not fire this trigger, since judging
    // the rows sets that very column.
    ok = execOn(db, QStringLiteral("CREATE TRIGGER ag_hidden_s AFTER UPDATE OF top, share ON album_genre BEGIN %1; END").arg(forNew),
                "ag_hidden_s") && ok;
    ok = run(db, "DROP TRIGGER IF EXISTS al_hidden_u", "al_hidden_u drop") && ok;
    // Works in two parts. First the album's own marks are cleared if it has left its family or now
    // has a face value, because the second part looks only at members without one. Then the
    // members of both the old and the new family are judged again, since a move changes what is
    // hidden on each side. A NULL among the two families matches no album.
    ok = execOn(db,
                QStringLiteral("CREATE TRIGGER al_hidden_u AFTER UPDATE OF family, face ON albums WHEN OLD.family IS NOT "
                               "NEW.family OR OLD.face IS NOT NEW.face BEGIN UPDATE album_genre SET hidden=NULL WHERE "
                               "dir=NEW.dir AND hidden IS NOT NULL AND (NEW.family IS NULL OR NEW.face IS NOT NULL); %1; END")
                    .arg(hiddenUpdateSql(QStringLiteral("dir IN (SELECT dir FROM albums WHERE family IN (NEW.family, "
                                                        "OLD.family) AND face IS NULL)"))),
                "al_hidden_u") && ok;
    ok = run(db, "DROP TRIGGER IF EXISTS al_family_d", "al_family_d drop") && ok;
    // Differs from the trigger of step15Families in its last statement: losing an album with any
    // face value dissolves the family, not only one whose face is 1.
    ok = run(db, "CREATE TRIGGER al_family_d AFTER DELETE ON albums BEGIN INSERT INTO family_dirty SELECT x FROM (SELECT "
                 "OLD.family AS x) WHERE x IS NOT NULL AND NOT EXISTS (SELECT 1 FROM family_dirty WHERE family=x);INSERT INTO "
                 "family_dirty SELECT x FROM (SELECT work_id AS x FROM enrich_album WHERE dir=OLD.dir) WHERE x IS NOT NULL AND "
                 "NOT EXISTS (SELECT 1 FROM family_dirty WHERE family=x);UPDATE albums SET family=NULL, face=NULL, "
                 "family_n=NULL WHERE family=OLD.family AND (OLD.face IS NOT NULL OR (SELECT COUNT(*) FROM albums WHERE "
                 "family=OLD.family) < 2); END", "al_family_d") && ok;
    ok = run(db, "DROP VIEW IF EXISTS album_wall", "album_wall drop") && ok;
    ok = run(db, "DROP VIEW IF EXISTS album_shelf", "album_shelf drop") && ok;
    // Both views share this condition, so album_wall is album_shelf without the hidden rows and
    // without the hidden column. A change to the condition has to reach both views together.
    const QString shelf = shelfShareCondition("album_genre");
    ok = execOn(db, QStringLiteral("CREATE VIEW album_shelf AS SELECT dir, genre, share, top, shuffle, hidden FROM album_genre WHERE %1").arg(shelf),
                "album_shelf") && ok;
    ok = execOn(db, QStringLiteral("CREATE VIEW album_wall AS SELECT dir, genre, share, top, shuffle FROM album_genre WHERE hidden IS NULL AND %1").arg(shelf),
                "album_wall") && ok;
    // The triggers act only on later changes, so the rows already present are judged once here.
    // This has to come after the hidden column has been added.
    ok = rejudgeWallHidden(db) && ok;
    // Queues each family once more. DISTINCT removes repeats within the query, while OR IGNORE
    // passes over families that were queued before.
    ok = run(db, "INSERT OR IGNORE INTO family_dirty SELECT DISTINCT family FROM albums WHERE family IS NOT NULL",
             "wall: families owed") && ok;
    ok = run(db, "CREATE INDEX IF NOT EXISTS i_ag_wall ON album_genre(genre, top, share, hidden) WHERE hidden IS NULL", "i_ag_wall") && ok;
    // Serves the lookups made by the hidden triggers, which search a family for members whose face
    // is NULL.
    ok = run(db, "CREATE INDEX IF NOT EXISTS i_al_hidden ON albums(family, face) WHERE family IS NOT NULL AND face IS NULL",
             "i_al_hidden") && ok;
    ok = run(db, "CREATE INDEX IF NOT EXISTS i_al_face ON albums(family_n) WHERE face=1", "i_al_face") && ok;
    return ok;
}

// Creates the table and its second index, or leaves them as they are if they exist. The primary
// key starts with akey, so finding an album's rows by dir needs i_aa_dir; the triggers of
// step22AlbumArtists delete in just that way.
bool ensureAlbumArtistTable(QSqlDatabase &db)
{
    if (!run(db, "CREATE TABLE IF NOT EXISTS album_artist(dir TEXT NOT NULL, akey TEXT NOT NULL, name TEXT NOT NULL, "
                 "PRIMARY KEY(akey, dir)) WITHOUT ROWID", "album_artist"))
        return false;
    return run(db, "CREATE INDEX IF NOT EXISTS i_aa_dir ON album_artist(dir)", "i_aa_dir");
}

bool step22AlbumArtists(QSqlDatabase &db, const SchemaProgress &)
{
    bool ok = ensureAlbumArtistTable(db);
    ok = run(db, "DROP TRIGGER IF EXISTS aa_album_gone", "aa_album_gone drop") && ok;
    ok = run(db, "CREATE TRIGGER aa_album_gone AFTER DELETE ON albums BEGIN DELETE FROM album_artist WHERE dir=OLD.dir; END",
             "aa_album_gone") && ok;
    ok = run(db, "DROP TRIGGER IF EXISTS aa_credit_changed", "aa_credit_changed drop") && ok;
    // The old names are only removed here, not replaced. After a changed credit the album has no
    // rows in album_artist until they are written again.
    ok = run(db, "CREATE TRIGGER aa_credit_changed AFTER UPDATE OF artist ON albums WHEN OLD.artist IS NOT NEW.artist BEGIN "
                 "DELETE FROM album_artist WHERE dir=NEW.dir; END", "aa_credit_changed") && ok;
    return ok;
}

bool step25SeveralNewest(QSqlDatabase &db, const SchemaProgress &)
{
    if (!run(db, "DROP INDEX IF EXISTS i_al_several", "i_al_several drop"))
        return false;
    // The columns and their directions give newest first, with mtime and then dir deciding ties,
    // so a query in that order needs no sort. SQLite can use the index only if the query itself
    // asks for face=1 and family_n>1.
    return run(db, "CREATE INDEX IF NOT EXISTS i_al_several_new ON albums(first_seen DESC, mtime DESC, dir DESC) WHERE face=1 "
                   "AND family_n>1", "i_al_several_new");
}

bool step27PartsAgain(QSqlDatabase &db, const SchemaProgress &)
{
    // Clearing part_from makes the matched ones among these rows due again through i_ea_part. Rows
    // whose part_why is another reason, or NULL, keep their result.
    if (!run(db, "UPDATE enrich_album SET part_from=NULL WHERE part_why IN ('no-fit','name-only','name-beyond','tie')",
             "notAVersion: parts"))
        return false;
    // Unlike the first fill in step15Families this doesn't ask for MB_OK, so works of rows with
    // another status are queued as well.
    return run(db, "INSERT OR IGNORE INTO family_dirty SELECT DISTINCT work_id FROM enrich_album WHERE work_id IS NOT NULL",
               "notAVersion: families");
}

bool step29Apart(QSqlDatabase &db, const SchemaProgress &)
{
    return addAll(db, {{"listener_version", "apart", "INTEGER"}, {"listener_version", "apart_of", "TEXT"}});
}

bool stepGenreDot(QSqlDatabase &db, const SchemaProgress &)
{
    // The three drops and the rebuild stop at the first failure. The repairs of the data below run
    // either way, and the failure is carried on in ok.
    bool triggers = run(db, "DROP TRIGGER IF EXISTS ag_crown_i", "ag_crown_i drop");
    triggers = triggers && run(db, "DROP TRIGGER IF EXISTS ag_crown_u", "ag_crown_u drop");
    triggers = triggers && run(db, "DROP TRIGGER IF EXISTS ag_crown_d", "ag_crown_d drop");
    triggers = triggers && createCrownTriggers(db);
    bool ok = triggers;

    // The two characters that appear when the UTF-8 bytes of a middle dot, C2 B7, are read as
    // Latin-1. A genre such as 'Jazz Â· Soul' is turned back into 'Jazz · Soul'.
    const QString bad = QStringLiteral("\u00c2\u00b7");
    const QString dot = QStringLiteral("\u00b7");
    QList<QPair<QString, QString>> repairs;
    {
        // The rows are gathered first and the block closes the query before any update, so the
        // table isn't changed while it is still being read.
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT dir, genre FROM overrides WHERE track_index=-1 AND genre LIKE '%\u00c2\u00b7%'"))) {
            while (q.next())
                repairs.append({q.value(0).toString(), q.value(1).toString().replace(bad, dot)});
        }
    }
    for (const auto &r : repairs) {
        QSqlQuery a(db);
        a.prepare(QStringLiteral("UPDATE overrides SET genre=? WHERE dir=? AND track_index=-1"));
        a.addBindValue(r.second);
        a.addBindValue(r.first);
        ok = execLogged(a, "crown dot: override") && ok;
        QSqlQuery b(db);
        // Removes the album's tag rows and any row whose genre still has the broken dot. Otherwise
        // the joined text would stay on the shelf as a genre of its own beside the repaired ones.
        b.prepare(QStringLiteral("DELETE FROM album_genre WHERE dir=? AND (source='tag' OR genre LIKE '%\u00c2\u00b7%')"));
        b.addBindValue(r.first);
        ok = execLogged(b, "crown dot: ghost shelf") && ok;
        QSqlQuery c(db);
        // Takes top away from the rows that are left, so that only the repaired genres end up with
        // it. This must come before the inserts, which set top to 1.
        c.prepare(QStringLiteral("UPDATE album_genre SET top=0 WHERE dir=?"));
        c.addBindValue(r.first);
        ok = execLogged(c, "crown dot: untop") && ok;
        // Splits only at a dot with a space on both sides. 'Jazz · Soul' gives two rows, Jazz and
        // Soul, each with share 1000 and top 1; a dot without spaces stays inside the name.
        const QStringList parts = r.second.split(QStringLiteral(" \u00b7 "), Qt::SkipEmptyParts);
        for (const QString &part : parts) {
            const QString name = part.trimmed();
            QSqlQuery d(db);
            // A row for the genre may have survived the delete because it came from another
            // source; it is then turned into a tag row instead of failing on the key. A genre
            // named twice in the text ends the same way, as one row.
            d.prepare(QStringLiteral("INSERT INTO album_genre(dir,genre,share,top,source,raw,mapv) VALUES(?,?,1000,1,'tag',?,?) "
                                     "ON CONFLICT(dir,genre) DO UPDATE SET share=1000, top=1, source='tag', raw=excluded.raw, "
                                     "mapv=excluded.mapv"));
            d.addBindValue(r.first);
            d.addBindValue(name);
            d.addBindValue(name);
            d.addBindValue(genreMapVersion());
            ok = execLogged(d, "crown dot: shelf") && ok;
        }
    }
    // Runs after the shelf rows are repaired, since the new text is read from them. COALESCE keeps
    // the old text when there is nothing to build from, so the genre is not lost.
    ok = execOn(db,
                QStringLiteral("UPDATE albums SET genre=COALESCE(%1, genre) WHERE genre LIKE '%\u00c2\u00b7%'")
                    .arg(topGenresText(QStringLiteral("albums.dir"))),
                "crown: the dot") && ok;
    // Catches what the update above left with a broken dot, such as albums that kept their old
    // text. Here the characters are simply replaced in place.
    ok = execOn(db, QStringLiteral("UPDATE albums SET genre=REPLACE(genre,'\u00c2\u00b7','\u00b7') WHERE genre LIKE '%\u00c2\u00b7%'"),
                "crown: the dot, rest") && ok;
    return ok;
}

bool step32BoxAlbum(QSqlDatabase &db, const SchemaProgress &)
{
    if (addTextColumn(db, QStringLiteral("enrich_album"), QStringLiteral("box_album")) < 0)
        return false;
    // Makes the parts of boxes due again now that box_album exists. A row with part_of=3 and
    // part_first=2 is cleared; one with part_of=1, or with NULL in either column, is not.
    return run(db, "UPDATE enrich_album SET part_from=NULL WHERE part_of > 1 AND part_first > 0 AND part_from IS NOT NULL",
               "box_album requeue");
}

bool step33BoxFamilies(QSqlDatabase &db, const SchemaProgress &)
{
    if (!run(db, "CREATE INDEX IF NOT EXISTS i_ea_box ON enrich_album(box_album) WHERE box_album IS NOT NULL", "i_ea_box"))
        return false;
    // Queues both the box and the album's own work for each disc that has a box. UNION folds equal
    // ids, and OR IGNORE passes over those already queued. It relies on the column added in
    // step32BoxAlbum.
    return run(db, "INSERT OR IGNORE INTO family_dirty SELECT box_album FROM enrich_album WHERE box_album IS NOT NULL UNION "
                   "SELECT work_id FROM enrich_album WHERE box_album IS NOT NULL AND work_id IS NOT NULL", "box families");
}

bool step34Works(QSqlDatabase &db, const SchemaProgress &)
{
    // Has to come first: the index i_ea_works and three of the triggers below use works_from.
    if (addTextColumn(db, QStringLiteral("enrich_album"), QStringLiteral("works_from")) < 0)
        return false;
    bool ok = true;
    StepChain chain{&ok, db};
    // The album column holds albums.id, whereas enrich_album is reached by dir. The triggers below
    // use OLD.id and NEW.id for the composition tables and NEW.dir for enrich_album, and the two
    // must not be mixed up.
    chain.execUtf8("CREATE TABLE IF NOT EXISTS track_composition(album INTEGER NOT NULL, idx INTEGER NOT NULL, composition "
                   "INTEGER NOT NULL, canon INTEGER NOT NULL, grp INTEGER NOT NULL, composer TEXT, perf TEXT NOT NULL, source "
                   "TEXT NOT NULL, PRIMARY KEY(album, idx)) WITHOUT ROWID", "track_composition");
    chain.execUtf8("CREATE INDEX IF NOT EXISTS i_tc_canon ON track_composition(canon)", "i_tc_canon");
    chain.execUtf8("CREATE INDEX IF NOT EXISTS i_tc_composer ON track_composition(composer) WHERE composer IS NOT NULL", "i_tc_composer");
    chain.execUtf8("CREATE TABLE IF NOT EXISTS album_composition(album INTEGER NOT NULL, composition INTEGER NOT NULL, canon "
                   "INTEGER NOT NULL, perf TEXT NOT NULL, title TEXT NOT NULL, catno TEXT, composer TEXT, composer_name TEXT, "
                   "nparts_here INTEGER NOT NULL, nparts_all INTEGER NOT NULL, first_idx INTEGER NOT NULL, last_idx INTEGER NOT "
                   "NULL, PRIMARY KEY(album, composition)) WITHOUT ROWID", "album_composition");
    chain.execUtf8("CREATE INDEX IF NOT EXISTS i_ac_canon ON album_composition(canon)", "i_ac_canon");
    chain.execUtf8("CREATE INDEX IF NOT EXISTS i_ac_composer ON album_composition(composer) WHERE composer IS NOT NULL", "i_ac_composer");
    // Follows the same pattern as i_ea_part: a matched row is due while works_from differs from
    // derived_from, and NULL counts as different.
    chain.execUtf8("CREATE INDEX IF NOT EXISTS i_ea_works ON enrich_album(dir) WHERE mb_status='MB_OK' AND mbid IS NOT NULL AND "
                   "derived_from IS NOT NULL AND works_from IS NOT derived_from", "i_ea_works");
    chain.execUtf8("CREATE TRIGGER IF NOT EXISTS al_comp_d AFTER DELETE ON albums BEGIN DELETE FROM track_composition WHERE "
                   "album=OLD.id; DELETE FROM album_composition WHERE album=OLD.id; END", "al_comp_d");
    // Deleting an album removes its compositions by id, but its enrich_album row may remain. When
    // the dir comes back as a new album, clearing works_from makes the works due again for the new
    // id.
    chain.execUtf8("CREATE TRIGGER IF NOT EXISTS al_comp_i AFTER INSERT ON albums BEGIN UPDATE enrich_album SET works_from=NULL "
                   "WHERE dir=NEW.dir AND works_from IS NOT NULL; END", "al_comp_i");
    chain.execUtf8("CREATE TRIGGER IF NOT EXISTS al_comp_tl AFTER UPDATE OF tracklist ON albums WHEN OLD.tracklist IS NOT "
                   "NEW.tracklist BEGIN UPDATE enrich_album SET works_from=NULL WHERE dir=NEW.dir AND works_from IS NOT NULL; "
                   "END", "al_comp_tl");
    // perf takes the first value present: the family, then the box if its part data is current,
    // then the album alone. An album with id 42 and neither of the first two gets 'a:42'. With IF
    // NOT EXISTS a trigger already there is kept, so changing this text does nothing for such a
    // database; step47BoxAsOne therefore drops it before making its own.
    chain.execUtf8("CREATE TRIGGER IF NOT EXISTS al_comp_perf AFTER UPDATE OF family ON albums WHEN OLD.family IS NOT NEW.family "
                   "BEGIN UPDATE track_composition SET perf=coalesce(NEW.family, (SELECT box_album FROM enrich_album WHERE "
                   "dir=NEW.dir AND part_from IS derived_from), 'a:'||NEW.id) WHERE album=NEW.id; UPDATE album_composition SET "
                   "perf=coalesce(NEW.family, (SELECT box_album FROM enrich_album WHERE dir=NEW.dir AND part_from IS "
                   "derived_from), 'a:'||NEW.id) WHERE album=NEW.id; END", "al_comp_perf");
    return ok;
}

bool step35Composers(QSqlDatabase &db, const SchemaProgress &)
{
    // SQLite adds a NOT NULL column only with a default that isn't NULL, so existing rows start at
    // 0.
    if (!addUntilFailure(db, {{"album_composition", "own", "INTEGER NOT NULL DEFAULT 0"},
                              {"album_composition", "classical", "INTEGER NOT NULL DEFAULT 0"}}))
        return false;
    if (!run(db, "CREATE TABLE IF NOT EXISTS composer(akey TEXT PRIMARY KEY, name TEXT NOT NULL, perfs INTEGER NOT NULL, "
                 "classical INTEGER NOT NULL, shown INTEGER NOT NULL) WITHOUT ROWID", "composer"))
        return false;
    if (!run(db, "CREATE INDEX IF NOT EXISTS i_composer_shown ON composer(akey) WHERE shown=1", "i_composer_shown"))
        return false;
    // Old compositions stand at the default in the two new columns, so the works of matched albums
    // are made due again.
    return run(db, "UPDATE enrich_album SET works_from=NULL WHERE works_from IS NOT NULL", "composer requeue");
}

bool step36ComposerShelf(QSqlDatabase &db, const SchemaProgress &)
{
    if (addColumn(db, QStringLiteral("composer"), QStringLiteral("shelf"), "INTEGER NOT NULL DEFAULT 0") < 0)
        return false;
    // Clears works_from again for databases that took step35Composers earlier and have worked
    // through it since. If that step has only just run, there is nothing left to clear.
    return run(db, "UPDATE enrich_album SET works_from=NULL WHERE works_from IS NOT NULL", "composer shelf requeue");
}

bool step37Born(QSqlDatabase &db, const SchemaProgress &)
{
    if (addTextColumn(db, QStringLiteral("enrich_album"), QStringLiteral("born_from")) < 0)
        return false;
    bool ok = true;
    StepChain chain{&ok, db};
    chain.execUtf8("CREATE TABLE IF NOT EXISTS album_born(album INTEGER PRIMARY KEY, akey TEXT NOT NULL, artist INTEGER NOT "
                   "NULL, born INTEGER)", "album_born");
    chain.execUtf8("CREATE INDEX IF NOT EXISTS i_ab_akey ON album_born(akey)", "i_ab_akey");
    chain.execUtf8("CREATE TABLE IF NOT EXISTS artist_born(akey TEXT PRIMARY KEY, born INTEGER, src TEXT NOT NULL) WITHOUT ROWID",
                   "artist_born");
    chain.execUtf8("CREATE INDEX IF NOT EXISTS i_ea_born ON enrich_album(dir) WHERE mb_status='MB_OK' AND mbid IS NOT NULL AND "
                   "derived_from IS NOT NULL AND born_from IS NOT derived_from", "i_ea_born");
    // The artist's row goes even when other albums by the same artist remain, because the result
    // may have rested on the deleted one. The album_born rows of those other albums stay. The
    // match with artist_search shows that akey holds the same kind of key.
    chain.execUtf8("CREATE TRIGGER IF NOT EXISTS al_born_d AFTER DELETE ON albums BEGIN DELETE FROM album_born WHERE "
                   "album=OLD.id; DELETE FROM artist_born WHERE akey=OLD.artist_search; END", "al_born_d");
    chain.execUtf8("CREATE TRIGGER IF NOT EXISTS al_born_i AFTER INSERT ON albums BEGIN UPDATE enrich_album SET born_from=NULL "
                   "WHERE dir=NEW.dir AND born_from IS NOT NULL; DELETE FROM artist_born WHERE akey=NEW.artist_search; END",
                   "al_born_i");
    // An album that changes from one artist key to another affects both, so both artist rows are
    // removed. The album's own born_from is cleared too, which makes it due again if it is
    // matched.
    chain.execUtf8("CREATE TRIGGER IF NOT EXISTS al_born_k AFTER UPDATE OF artist_search ON albums WHEN OLD.artist_search IS "
                   "NOT NEW.artist_search BEGIN UPDATE enrich_album SET born_from=NULL WHERE dir=NEW.dir AND born_from IS NOT "
                   "NULL; DELETE FROM artist_born WHERE akey IN (OLD.artist_search, NEW.artist_search); END", "al_born_k");
    return ok;
}

bool step38GuessWorks(QSqlDatabase &db, const SchemaProgress &)
{
    if (addTextColumn(db, QStringLiteral("enrich_album"), QStringLiteral("guess_from")) < 0)
        return false;
    bool ok = true;
    StepChain chain{&ok, db};
    // Covers three statuses other than MB_OK, so it shares no rows with the indexes for matched
    // albums. guess_from is the indexed column, so rows where it is NULL can be found directly.
    chain.execUtf8("CREATE INDEX IF NOT EXISTS i_ea_guess ON enrich_album(guess_from) WHERE mb_status IN "
                   "('MB_NOMATCH','MB_MAYBE','MB_MIXTAPE')", "i_ea_guess");
    chain.execUtf8("CREATE TRIGGER IF NOT EXISTS al_guess_tl AFTER UPDATE OF tracklist ON albums WHEN OLD.tracklist IS NOT "
                   "NEW.tracklist BEGIN UPDATE enrich_album SET guess_from=NULL WHERE dir=NEW.dir AND guess_from IS NOT NULL; "
                   "END", "al_guess_tl");
    // A guess belongs to the status it was made under, so a change of status clears it. The inner
    // update writes only guess_from and does not fire this trigger again.
    chain.execUtf8("CREATE TRIGGER IF NOT EXISTS ea_guess_s AFTER UPDATE OF mb_status ON enrich_album WHEN OLD.mb_status IS NOT "
                   "NEW.mb_status BEGIN UPDATE enrich_album SET guess_from=NULL WHERE dir=NEW.dir AND guess_from IS NOT NULL; "
                   "END", "ea_guess_s");
    return ok;
}

bool step39SameRecord(QSqlDatabase &db, const SchemaProgress &)
{
    // This index and the next exist only for the one query below and are dropped at the end of the
    // step.
    if (!run(db, "CREATE INDEX IF NOT EXISTS i_s39_work ON enrich_album(work_id, dir) WHERE work_id IS NOT NULL AND "
                 "mb_status='MB_OK'", "s39 work"))
        return false;
    if (!run(db, "CREATE INDEX IF NOT EXISTS i_s39_fam ON albums(dir, family) WHERE family IS NOT NULL", "s39 family"))
        return false;
    // Queues works that have at least two MB_OK albums, none of them in a family yet. Two such
    // albums without a family queue the work; if one of them has a family, or there is only one
    // album, it is passed over. Works already in family_dirty are filtered out, so the insert
    // needs no OR IGNORE.
    QString sql = QStringLiteral(
        "INSERT INTO family_dirty SELECT x FROM (SELECT work_id AS x FROM enrich_album INDEXED BY i_s39_work WHERE work_id IS NOT "
        "NULL AND mb_status='MB_OK' GROUP BY work_id HAVING count(*) >= 2) WHERE NOT EXISTS (SELECT 1 FROM enrich_album e "
        "INDEXED BY i_s39_work WHERE e.work_id=x AND e.mb_status='MB_OK' AND EXISTS (SELECT 1 FROM albums a INDEXED BY "
        "i_s39_fam WHERE a.dir=e.dir AND a.family IS NOT NULL)) AND NOT EXISTS (SELECT 1 FROM family_dirty WHERE family=x)");
    QSqlQuery q(db);
    bool ran = false;
    // INDEXED BY makes prepare fail when SQLite can't use the named index. Only then is the plain
    // form tried; a failure while running the prepared query is not tried again.
    if (q.prepare(sql)) {
        ran = execLogged(q, "s39 queue");
    } else {
        // Strips both hints, the one naming i_s39_work and the one naming i_s39_fam, and leaves
        // the rest of the query as it was, so the same works are chosen.
        sql.remove(QRegularExpression(QStringLiteral(" INDEXED BY i_s39_\\w+")));
        QSqlQuery plain(db);
        ran = execLogged(plain, sql, "s39 queue (planner's choice)");
    }
    if (!ran)
        return false;
    if (!run(db, "DROP INDEX IF EXISTS i_s39_work", "s39 drop work"))
        return false;
    return run(db, "DROP INDEX IF EXISTS i_s39_fam", "s39 drop family");
}

bool step44RejudgeHints(QSqlDatabase &db, const SchemaProgress &)
{
    return rejudgeHints(db, "UPDATE meta SET value='rejudge-44' WHERE key='hint_mapv'");
}

bool step45YearFrom(QSqlDatabase &db, const SchemaProgress &)
{
    // addTextColumn answers with a number, and a result below zero is the only failure; the
    // comparison turns it into the step's true or false.
    return addTextColumn(db, QStringLiteral("albums"), QStringLiteral("year_from")) >= 0;
}

bool step46NahWhy(QSqlDatabase &db, const SchemaProgress &)
{
    return addTextColumn(db, QStringLiteral("nah_track"), QStringLiteral("why")) >= 0;
}

bool step47BoxAsOne(QSqlDatabase &db, const SchemaProgress &)
{
    // Nothing else runs if a column could not be added, as the new ea_family_u compares
    // edition_title on the old and the new row.
    if (!addUntilFailure(db, {{"listener_version", "cds_apart", "INTEGER"}, {"enrich_album", "edition_title", "TEXT"},
                              {"albums", "family_title", "TEXT"}, {"albums", "family_year", "INTEGER"},
                              {"albums", "family_box", "TEXT"}, {"albums", "family_cover", "TEXT"},
                              {"albums", "family_cover_of", "TEXT"}}))
        return false;
    // Builds the SQL for perf from three expressions. The box now comes before the family, the
    // reverse of step34Works, so discs of one box share a key even if their families differ. With
    // box 'B', family 'F' and id 42 the result is 'B'; without a current box it is 'F'; with
    // neither it is 'a:42'.
    const auto perfKey = [](const QString &dir, const QString &family, const QString &id) {
        return QStringLiteral("coalesce((SELECT box_album FROM enrich_album WHERE dir=%1 AND part_from IS derived_from), %2, 'a:'||%3)")
            .arg(dir, family, id);
    };
    bool ok = true;
    StepChain chain{&ok, db};
    chain.execUtf8("DROP TRIGGER IF EXISTS ea_family_u", "ea_family_u drop");
    // Now also watches the box and, for rows with part_of above 1, the edition title and date; on
    // other rows a new edition title queues nothing. There is no semicolon between %1 and END,
    // because the text from queueFamiliesSql brings its own.
    chain.exec(QStringLiteral("CREATE TRIGGER ea_family_u AFTER UPDATE OF mbid, mb_status, work_id, mb_artist, derived_from, "
                              "part_first, part_last, part_soft, part_from, box_album, edition_title, edition_date ON "
                              "enrich_album WHEN OLD.mbid IS NOT NEW.mbid OR OLD.mb_status IS NOT NEW.mb_status OR OLD.work_id "
                              "IS NOT NEW.work_id OR OLD.mb_artist IS NOT NEW.mb_artist OR OLD.derived_from IS NOT "
                              "NEW.derived_from OR OLD.part_first IS NOT NEW.part_first OR OLD.part_last IS NOT NEW.part_last "
                              "OR OLD.part_soft IS NOT NEW.part_soft OR OLD.box_album IS NOT NEW.box_album OR (NEW.part_of > 1 "
                              "AND (OLD.edition_title IS NOT NEW.edition_title OR OLD.edition_date IS NOT NEW.edition_date)) "
                              "OR (OLD.part_from IS NOT NEW.part_from AND NEW.part_from IS NEW.derived_from) BEGIN %1 END")
                   .arg(queueFamiliesSql("SELECT OLD.work_id AS x UNION SELECT NEW.work_id UNION SELECT OLD.box_album UNION "
                                         "SELECT NEW.box_album")),
               "ea_family_u");
    chain.execUtf8("DROP TRIGGER IF EXISTS ea_family_d", "ea_family_d drop");
    // The condition is widened to box_album, since a row without a work can still belong to a box
    // whose family must be judged again.
    chain.exec(QStringLiteral("CREATE TRIGGER ea_family_d AFTER DELETE ON enrich_album WHEN OLD.work_id IS NOT NULL OR "
                              "OLD.box_album IS NOT NULL BEGIN %1 END")
                   .arg(queueFamiliesSql("SELECT OLD.work_id AS x UNION SELECT OLD.box_album")),
               "ea_family_d");
    chain.execUtf8("DROP TRIGGER IF EXISTS al_family_d", "al_family_d drop");
    // Family, work and box are gathered in one query, so an id that turns up in more than one of
    // these roles is queued once. The rule for dissolving the family is the one from step21Wall.
    chain.exec(QStringLiteral("CREATE TRIGGER al_family_d AFTER DELETE ON albums BEGIN %1UPDATE albums SET family=NULL, "
                              "face=NULL, family_n=NULL WHERE family=OLD.family AND (OLD.face IS NOT NULL OR (SELECT COUNT(*) "
                              "FROM albums WHERE family=OLD.family) < 2); END")
                   .arg(queueFamiliesSql("SELECT OLD.family AS x UNION SELECT work_id FROM enrich_album WHERE dir=OLD.dir "
                                         "UNION SELECT box_album FROM enrich_album WHERE dir=OLD.dir")),
               "al_family_d");
    chain.execUtf8("DROP TRIGGER IF EXISTS al_comp_perf", "al_comp_perf drop");
    const QString newPerf = perfKey(QStringLiteral("NEW.dir"), QStringLiteral("NEW.family"), QStringLiteral("NEW.id"));
    // The key appears twice in the text, and a single arg call fills both places, so the two
    // tables get the same value.
    chain.exec(QStringLiteral("CREATE TRIGGER al_comp_perf AFTER UPDATE OF family ON albums WHEN OLD.family IS NOT NEW.family "
                              "BEGIN UPDATE track_composition SET perf=%1 WHERE album=NEW.id; UPDATE album_composition SET "
                              "perf=%1 WHERE album=NEW.id; END")
                   .arg(newPerf),
               "al_comp_perf");
    // A plain UPDATE has no NEW row, so dir and family are looked up through the album id of the
    // row being updated.
    const QString rowPerf = perfKey(QStringLiteral("(SELECT dir FROM albums WHERE id=album)"),
                                    QStringLiteral("(SELECT family FROM albums WHERE id=album)"), QStringLiteral("album"));
    // Only discs with a current box need a new perf. For other albums the old and the new order
    // both come down to the family or 'a:' and the id, so their rows are already right.
    const QString boxDiscs = QStringLiteral("SELECT a.id FROM albums a JOIN enrich_album e ON e.dir=a.dir WHERE e.box_album IS "
                                            "NOT NULL AND e.part_from IS e.derived_from");
    chain.exec(QStringLiteral("UPDATE track_composition SET perf=%1 WHERE album IN (%2)").arg(rowPerf, boxDiscs), "perf: tracks");
    chain.exec(QStringLiteral("UPDATE album_composition SET perf=%1 WHERE album IN (%2)").arg(rowPerf, boxDiscs), "perf: albums");
    // Setting edition_of to NULL puts the matched rows among these back into i_ea_edition, so that
    // the new edition_title can be filled for them.
    chain.execUtf8("UPDATE enrich_album SET edition_of=NULL WHERE part_of > 1 AND edition_of IS NOT NULL", "editions: titles");
    // Queues the works of the matched rows and the boxes, since the family columns added above are
    // still empty on existing albums.
    chain.execUtf8("INSERT OR IGNORE INTO family_dirty SELECT work_id FROM enrich_album NOT INDEXED WHERE work_id IS NOT NULL AND "
                   "mb_status='MB_OK' UNION SELECT box_album FROM enrich_album WHERE box_album IS NOT NULL", "families: all");
    return ok;
}

bool createGenreHintTried(QSqlDatabase &db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS genre_hint_tried(dir TEXT PRIMARY KEY, sig TEXT NOT NULL) WITHOUT ROWID")))
        return false;
    if (!q.exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS ght_gone AFTER DELETE ON albums BEGIN DELETE FROM genre_hint_tried "
                               "WHERE dir=OLD.dir; END")))
        return false;
    // There is no WHEN here, so an update that merely writes the same artist or title again also
    // removes the row, and the album counts as untried.
    return q.exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS ght_named AFTER UPDATE OF artist, title, artist_search ON albums "
                                 "BEGIN DELETE FROM genre_hint_tried WHERE dir=NEW.dir; END"));
}

bool createShelfSeen(QSqlDatabase &db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS shelf_seen(dir TEXT PRIMARY KEY, sig TEXT NOT NULL, person INTEGER "
                               "NOT NULL, canon TEXT, fromwork INTEGER) WITHOUT ROWID")))
        return false;
    // The primary key finds rows by dir only; this index serves lookups that start from the
    // person.
    return q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS i_shelf_seen_person ON shelf_seen(person)"));
}

bool step55HintAndShelfTables(QSqlDatabase &db, const SchemaProgress &)
{
    // The hint table comes first, and if it or one of its triggers fails, shelf_seen is not
    // attempted.
    if (!createGenreHintTried(db))
        return false;
    return createShelfSeen(db);
}

bool step56RejudgeHints(QSqlDatabase &db, const SchemaProgress &)
{
    // Sets a different marker from step44RejudgeHints, so a database that already took that step
    // gets a new value. Where step55HintAndShelfTables has run, the list of tried albums is there
    // to be cleared as well.
    return rejudgeHints(db, "UPDATE meta SET value='rejudge-56' WHERE key='hint_mapv'");
}

bool step57ReguessWorks(QSqlDatabase &db, const SchemaProgress &)
{
    // Clears the guesses whatever the status of the row, and those with one of the three statuses
    // in i_ea_guess can then be found there under NULL. Rows without a guess are not written to.
    return run(db, "UPDATE enrich_album SET guess_from=NULL WHERE guess_from IS NOT NULL", "re-guess, classical only");
}

bool step58AnchorLabel(QSqlDatabase &db, const SchemaProgress &)
{
    return addTextColumn(db, QStringLiteral("anchor"), QStringLiteral("label")) >= 0;
}

bool step60WrittenPrint(QSqlDatabase &db, const SchemaProgress &)
{
    return addTextColumn(db, QStringLiteral("tag_backup"), QStringLiteral("written")) >= 0;
}

} // namespace velmora
