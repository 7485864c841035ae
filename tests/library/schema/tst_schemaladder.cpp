/*
 * Runs the library's schema steps against throwaway SQLite files and checks what they leave
 * behind, on success, on failure and on a second run. The usual path is to climb to a chosen
 * version, plant rows in the shape that version had, climb on, and compare either whole dumps or
 * single values. The fixture gives each run a new file, a made-up mount table and no music
 * folders, because settings and anchors outlive a single slot and would leak into the next. The
 * remaining slots compare a library made in one step with a climbed one, and copy the write-ahead
 * log beside an open write.
 */
#include "library/schema/dbutil.h"
#include "common/loc.h"
#include "library/places/pathcolumns.h"
#include "library/schema/newlibrary.h"
#include "library/schema/schemaladder.h"
#include "library/schema/sqltransaction.h"
#include "common/platform.h"
#include "common/settings.h"
#include "common/sqliteopen.h"
#include "testmain.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtSql/QSqlError>
#include <QtSql/QSqlRecord>
#include <QtSql/QSqlQuery>

using namespace velmora;

namespace {

// Every table's rows and every schema object, in a stable order: equal dumps mean nothing changed.
QString dump(QSqlDatabase &db)
{
    QStringList out;
    QSqlQuery master(db);
    master.exec("SELECT type, name, coalesce(sql,'') FROM sqlite_master ORDER BY type, name");
    QStringList tables;
    while (master.next()) {
        out << master.value(0).toString() + ' ' + master.value(1).toString() + ' ' + master.value(2).toString();
        const QString name = master.value(1).toString();
        // The object itself is already listed; this only decides whose rows are read. The inner
        // tables of full-text search and the AUTOINCREMENT counters are passed over, so a
        // difference in those alone does not make two dumps differ.
        if (master.value(0).toString() == "table" && !name.contains("_fts_") && name != "sqlite_sequence")
            tables << name;
    }
    for (const QString &t : tables) {
        QSqlQuery rows(db);
        rows.exec(QStringLiteral("SELECT * FROM \"%1\"").arg(t));
        QStringList lines;
        while (rows.next()) {
            QStringList cells;
            // NULL and empty text both give an empty cell, so equal dumps do not tell the two
            // apart.
            for (int i = 0; i < rows.record().count(); ++i)
                cells << rows.value(i).toString();
            lines << cells.join('|');
        }
        // Sorting by content keeps a table that was rebuilt in another row order from looking
        // changed.
        lines.sort();
        out << t + ":\n" + lines.join('\n');
    }
    return out.join('\n');
}

// Opens the file under its own connection name and makes sure meta exists, since tests read and
// write it before any step has run. An empty meta table still counts as an empty library. The
// caller must drop its handles before removing the connection by the same name.
QSqlDatabase openFile(const QString &path, const QString &name)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    db.open();
    QSqlQuery(db).exec("CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT)");
    return db;
}

// Returns the dir of the root row with the lowest pos, or an empty string when there is none. The
// value is in stored form, so a key still has to go through loc::full() to become a path.
QString metaLessRoot(QSqlDatabase &db)
{
    QSqlQuery q(db);
    q.exec("SELECT dir FROM root ORDER BY pos");
    return q.next() ? q.value(0).toString() : QString();
}

// Runs the real step table up to the target with no progress, start version or stop callback. A
// library already at the target is left as it is; on failure the reason lands in why, if given.
bool climb(QSqlDatabase &db, int target, QString *why = nullptr)
{
    return runSchemaLadder(db, schemaSteps(), schemaStepCount(), target, nullptr, nullptr, why, nullptr);
}

// A step 31 that writes something and then fails, to see that its write does not stay.
bool failingStep(QSqlDatabase &db, const SchemaProgress &)
{
    // This row goes in through the connection the ladder runs the step on, so it can only vanish
    // if the ladder rolls the step back.
    QSqlQuery(db).exec("INSERT OR REPLACE INTO meta(key,value) VALUES('half-done','1')");
    return false;
}

// The source of newLibrarySql() as the ladder's steps make it on an empty file: tables first (in
// the order they were made), then views, indexes and triggers, then the rows the steps write.
QString newLibrarySource(QSqlDatabase &db)
{
    QStringList statements;
    // Indexes and triggers name tables that must already exist when the text is run, so tables go
    // first.
    for (const char *type : {"table", "view", "index", "trigger"}) {
        QSqlQuery q(db);
        // Indexes that SQLite makes by itself for UNIQUE and PRIMARY KEY have no SQL text and come
        // back with their table, so they are left out. Within a type, rowid order keeps the order
        // of creation.
        q.exec(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type='%1' AND sql IS NOT NULL ORDER BY rowid").arg(type));
        while (q.next()) {
            const QString name = q.value(0).toString();
            // The file being filled already has meta, and names starting with sqlite_ are
            // reserved, so a CREATE for either would fail.
            if (name == "meta" || name.startsWith("sqlite_"))
                continue;
            statements << q.value(1).toString() + ';';
        }
    }
    QSqlQuery tables(db);
    tables.exec("SELECT name FROM sqlite_master WHERE type='table' ORDER BY rowid");
    while (tables.next()) {
        const QString t = tables.value(0).toString();
        QSqlQuery columns(db);
        columns.exec(QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(t));
        QStringList quoted;
        // quote() turns each value into an SQL literal, doubling inner quotes and writing NULL as
        // the word NULL. Without it one NULL column would make the whole joined row NULL.
        while (columns.next())
            quoted << QStringLiteral("quote(\"%1\")").arg(columns.value(0).toString());
        QSqlQuery rows(db);
        // For meta the query becomes quote("key") || ',' || quote("value"), and a row comes out as
        // 'genreMinShare','30', ready to stand inside VALUES(). The schema_version row is left out
        // of the text, so whoever runs it has to record the version separately.
        rows.exec(QStringLiteral("SELECT %1 FROM \"%2\"%3 ORDER BY rowid")
                      .arg(quoted.join(" || ',' || "), t, t == "meta" ? " WHERE key<>'schema_version'" : ""));
        while (rows.next())
            statements << QStringLiteral("INSERT INTO \"%1\" VALUES(%2);").arg(t, rows.value(0).toString());
    }
    QString body = statements.join('\n');
    // The SQL goes into a raw string literal, so its quotes and line breaks need no escaping; it
    // must not contain )sql" itself.
    return QStringLiteral("#include \"newlibrary.h\"\n\nnamespace velmora {\n\n"
                          "// Written by tst_schemaladder from what the schema steps leave in an empty file.\n"
                          "const char *newLibrarySql()\n{\n    return R\"sql(\n%1\n)sql\";\n}\n\n} // namespace velmora\n")
        .arg(body);
}

// Replaces the machine's mount information with a fixed one, so that what the steps record about
// music folders does not depend on the disks of the computer running the test. The object must
// live as long as anything may look up a mount, because its folder holds the file.
struct QuietMounts
{
    QTemporaryDir dir;
    QuietMounts()
    {
        QFile f(dir.filePath("mountinfo"));
        f.open(QIODevice::WriteOnly);
        // One mount at /, in the layout of /proc/self/mountinfo, so any absolute path falls under
        // this single device. The udev and by-uuid paths given below are never created.
        f.write("21 1 8:1 / / rw,relatime - ext4 /dev/velmora-test-none rw\n");
        f.close();
        platform::setMountSources(f.fileName(), dir.filePath("udev"), dir.filePath("by-uuid"));
    }
};

} // namespace

// QtTest calls init() and cleanup() around each slot, and around each data row where a slot has a
// partner ending in _data. No slot may therefore count on what another left.
class TestSchemaLadder : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void newLibraryClimbsAllSteps();
    void everyStepRunsAgainHarmlessly();
    void failingStepRollsBackAndKeepsVersion_data();
    void failingStepRollsBackAndKeepsVersion();
    void stopBetweenSteps();
    void newerLibraryLeftAlone();
    void unreadableVersion_data();
    void unreadableVersion();
    void oldShapeLibraryComesUp();
    void strayPathUndoesTheLastKeyStep();
    void baseSchemaRefusesStrangeAlbums();
    void keysCarryNotesAndChoices();
    void genreDotRepaired();
    void newLibraryInOneStepEqualsTheLadder_data();
    void newLibraryInOneStepEqualsTheLadder();
    void newLibraryOnlyOnAnEmptyFile();
    void checkpointBesideCopiesWhileTheCallerWrites();

private:
    // Both pointers are owned here, made in init() and deleted in cleanup(). The connection has to
    // be closed before the folder that holds its file is deleted.
    QTemporaryDir *m_dir = nullptr;
    QuietMounts *m_mounts = nullptr;
    QSqlDatabase m_db;
};

void TestSchemaLadder::init()
{
    m_dir = new QTemporaryDir;
    m_mounts = new QuietMounts;
    m_db = openFile(m_dir->filePath("library.db"), "ladder");
    QVERIFY(m_db.isOpen());
    // Settings outlast a slot. A folder list left by an earlier one would give the steps music
    // folders to key in a test that expects none.
    Settings().remove("library/folders");
}

void TestSchemaLadder::cleanup()
{
    m_db.close();
    // Assigning an empty handle lets go of the last reference; removeDatabase() warns that the
    // connection is still in use while one exists.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase("ladder");
    delete m_mounts;
    delete m_dir;
    // Anchors are held for the whole process and not per database, so they are cleared by hand.
    loc::setAnchors({});
}

void TestSchemaLadder::newLibraryClimbsAllSteps()
{
    // Starting at -5 proves that the ladder writes the start version: 0 can then only come from
    // the call.
    int from = -5;
    QString why;
    QStringList seen;
    const SchemaProgress progress = [&seen](const QString &what) { seen << what; };
    QVERIFY(runSchemaLadder(m_db, schemaSteps(), schemaStepCount(), currentSchemaVersion, &progress, &from, &why, nullptr));
    QCOMPARE(from, 0);
    QCOMPARE(schemaVersion(m_db), currentSchemaVersion);
    // Progress is reported once per step and each step raises the version by one, so the number of
    // messages equals the final version.
    QCOMPARE(seen.size(), currentSchemaVersion);
    QCOMPARE(seen.first(), QStringLiteral("the library's tables, columns and indexes"));
    QCOMPARE(seen.last(), QStringLiteral("knowing each file as Velmora wrote its tags"));
    for (const char *t : {"albums", "overrides", "enrich_album", "album_genre", "nah_track", "arriving", "health",
                          "album_person", "enrich_proposal", "enrich_refused", "tag_backup", "listener_version",
                          "family_dirty", "album_artist", "loudness", "track_composition", "album_composition",
                          "composer", "album_born", "artist_born", "anchor", "root", "genre_hint_tried", "shelf_seen"})
        QVERIFY2(tableExists(m_db, QString::fromUtf8(t)), t);
    QVERIFY(columnExists(m_db, "anchor", "label"));
    QVERIFY(columnExists(m_db, "album_genre", "hidden"));
    QVERIFY(columnExists(m_db, "nah_track", "why"));
    QVERIFY(libint::locStepsDone(m_db));
    QCOMPARE(metaValue(m_db, "genreMinShare"), QStringLiteral("30"));
    QCOMPARE(metaValue(m_db, "crown_owner"), QStringLiteral("1"));
    QVERIFY(scalarOr(m_db, "SELECT count(*) FROM sqlite_master WHERE name='albums' AND sql LIKE '%AUTOINCREMENT%'", 0) == 1);
    // A new album's first genre sets the album's genre text through the crown triggers.
    QSqlQuery q(m_db);
    QVERIFY(q.exec("INSERT INTO albums(dir, mtime, title) VALUES('@1/a', 1, 'A')"));
    QVERIFY(q.exec("INSERT INTO album_genre(dir, genre, top) VALUES('@1/a', 'Jazz', 1)"));
    QVERIFY(q.exec("INSERT INTO album_genre(dir, genre, top) VALUES('@1/a', 'Blues', 1)"));
    // The genres went in as Jazz, then Blues, yet the text reads "Blues · Jazz": the triggers
    // order the names and do not append them. The query returns 1 for a match and 0 otherwise.
    QCOMPARE(scalarOr(m_db, "SELECT genre = 'Blues \u00b7 Jazz' FROM albums", 0), 1);
    // Running the ladder again does nothing.
    const QString before = dump(m_db);
    QVERIFY(climb(m_db, currentSchemaVersion));
    QCOMPARE(dump(m_db), before);
}

void TestSchemaLadder::everyStepRunsAgainHarmlessly()
{
    // Each step, run again on the library it has just brought up, changes nothing: that is what
    // a retry after a rolled-back commit, or a second launch racing the first, meets.
    for (int i = 0; i < schemaStepCount(); ++i) {
        const SchemaStep &step = schemaSteps()[i];
        // Climbing one step at a time leaves the library exactly at the version this step
        // produces, which is the state its second run must accept.
        QVERIFY(climb(m_db, step.to));
        // Step 1 has just made the tables, so rows are planted here for all later steps to work
        // on. Both albums share work id w1 and the genre Jazz, which the family check after the
        // loop needs.
        if (step.to == 1) {
            QSqlQuery q(m_db);
            QVERIFY(q.exec("INSERT INTO albums(dir, mtime, title, artist, badge, tracklist) VALUES"
                           "('@1/a', 1, 'A', 'X', 'CD', '[{\"path\":\"1.flac\",\"title\":\"One\"}]'),"
                           "('@1/b', 2, 'B', 'X', 'SACD', '[]')"));
            QVERIFY(q.exec("INSERT INTO enrich_album(dir, mbid, mb_status, work_id) VALUES('@1/a','m','MB_OK','w1'),"
                           "('@1/b','n','MB_OK','w1')"));
            QVERIFY(q.exec("INSERT INTO album_genre(dir, genre, share, top, source) VALUES('@1/a','Jazz',1000,1,'tag'),"
                           "('@1/b','Jazz',1000,1,'tag'),('@1/b','Blues',300,0,'mb')"));
            QVERIFY(q.exec("INSERT INTO overrides(dir, track_index, genre, updated_at) VALUES('@1/a', -1, 'Jazz', 5)"));
        }
        const QString before = dump(m_db);
        // The step is called directly and not through the ladder, which would skip it as done, so
        // it needs a transaction of its own. The stored version is not touched either way.
        SqlTransaction tx(m_db, step.what);
        QVERIFY(tx.begin());
        bool ok = false;
        // A step carries either a function or plain SQL; the SQL is used when there is no
        // function.
        if (step.run) {
            ok = step.run(m_db, SchemaProgress());
        } else {
            QSqlQuery s(m_db);
            ok = s.exec(QString::fromUtf8(step.sql));
        }
        QVERIFY2(ok, step.what);
        QVERIFY(tx.commit());
        QVERIFY2(dump(m_db) == before, step.what);
    }
    // The wall hides the second copy of the family behind its face.
    QSqlQuery q(m_db);
    // Folder a becomes the face and b the copy behind it. Both have Jazz with top 1, while Blues
    // stands only on b with top 0; just b's Jazz row is expected to turn hidden. The fallback of
    // -1 keeps a missing row from passing as either answer.
    QVERIFY(q.exec("UPDATE albums SET family='w1', face=1, family_n=2 WHERE dir='@1/a'"));
    QVERIFY(q.exec("UPDATE albums SET family='w1', face=NULL, family_n=2 WHERE dir='@1/b'"));
    QCOMPARE(scalarOr(m_db, "SELECT hidden FROM album_genre WHERE dir='@1/b' AND genre='Jazz'", -1), 1);
    QCOMPARE(scalarOr(m_db, "SELECT hidden IS NULL FROM album_genre WHERE dir='@1/b' AND genre='Blues'", -1), 1);
    // A fresh start removes the version; the whole ladder then runs again and ends where it was.
    const QString top = dump(m_db);
    // A missing version row reads as 0, so all steps run once more, this time over a filled
    // library in its final shape.
    QVERIFY(q.exec("DELETE FROM meta WHERE key='schema_version'"));
    QVERIFY(climb(m_db, currentSchemaVersion));
    QCOMPARE(dump(m_db), top);
}

void TestSchemaLadder::failingStepRollsBackAndKeepsVersion_data()
{
    QTest::addColumn<bool>("asSql");
    QTest::newRow("a step function fails") << false;
    QTest::newRow("a step's SQL fails") << true;
}

void TestSchemaLadder::failingStepRollsBackAndKeepsVersion()
{
    QFETCH(bool, asSql);
    QVERIFY(climb(m_db, 30));
    QCOMPARE(schemaVersion(m_db), 30);
    // The real table is copied so that one entry can be swapped without touching what climb() uses
    // later.
    QList<SchemaStep> table;
    for (int i = 0; i < schemaStepCount(); ++i)
        table << schemaSteps()[i];
    // Steps start at version 1 and the list at index 0, so the step that leads to version 31 sits
    // at index 30.
    table[30] = asSql ? SchemaStep{31, "a broken step", nullptr, "UPDATE no_such_table SET x=1"}
                      : SchemaStep{31, "a broken step", failingStep, nullptr};
    QString why;
    QVERIFY(!runSchemaLadder(m_db, table.constData(), int(table.size()), currentSchemaVersion, nullptr, nullptr, &why, nullptr));
    QCOMPARE(schemaVersion(m_db), 30);
    QVERIFY(!metaHas(m_db, "half-done"));
    // A failing statement brings the database's own error text after the dash. A failing function
    // gives none here, so the message ends with the step's name.
    if (asSql)
        QVERIFY2(why.startsWith("step 30→31, a broken step — ") && why.contains("no_such_table"), qPrintable(why));
    else
        QCOMPARE(why, QStringLiteral("step 30→31, a broken step"));
    // The next launch starts with the same step and, mended, goes on to the top.
    QVERIFY(climb(m_db, currentSchemaVersion, &why));
    QCOMPARE(schemaVersion(m_db), currentSchemaVersion);
}

void TestSchemaLadder::stopBetweenSteps()
{
    int calls = 0;
    // The ladder asks before each step. Calls 1 to 20 answer false and let twenty steps run; call
    // 21 answers true, so the version stays at 20 with those steps kept.
    const std::function<bool()> stop = [&calls]() { return ++calls > 20; };
    QString why = "untouched";
    QVERIFY(!runSchemaLadder(m_db, schemaSteps(), schemaStepCount(), currentSchemaVersion, nullptr, nullptr, &why, &stop));
    QCOMPARE(schemaVersion(m_db), 20);
    // A stop returns false like a failure but leaves why alone, which is how a caller can tell the
    // two apart.
    QCOMPARE(why, QStringLiteral("untouched"));
}

void TestSchemaLadder::newerLibraryLeftAlone()
{
    QVERIFY(climb(m_db, currentSchemaVersion));
    // 61 has to stay above currentSchemaVersion, or this no longer describes a newer library. The
    // ladder then reports success, hands back 61 as the start and changes nothing.
    QVERIFY(QSqlQuery(m_db).exec("UPDATE meta SET value='61' WHERE key='schema_version'"));
    const QString before = dump(m_db);
    int from = 0;
    QVERIFY(runSchemaLadder(m_db, schemaSteps(), schemaStepCount(), currentSchemaVersion, nullptr, &from, nullptr, nullptr));
    QCOMPARE(from, 61);
    QCOMPARE(dump(m_db), before);
}

void TestSchemaLadder::unreadableVersion_data()
{
    QTest::addColumn<QString>("stored");
    QTest::newRow("a letter") << "abc";
    // 99999999999 is all digits but exceeds 2147483647, the largest 32-bit signed value, so it
    // must be refused and not cut down to some other version.
    QTest::newRow("beyond 32 bits") << "99999999999";
}

void TestSchemaLadder::unreadableVersion()
{
    QFETCH(QString, stored);
    QSqlQuery q(m_db);
    q.prepare("INSERT INTO meta(key,value) VALUES('schema_version',?)");
    q.addBindValue(stored);
    QVERIFY(q.exec());
    QString why;
    QVERIFY(!climb(m_db, currentSchemaVersion, &why));
    QCOMPARE(why, QStringLiteral("the library's version could not be read"));
    // The ladder gives up before step 1. Taking an unreadable version for 0 would run every step
    // over a library of unknown shape.
    QVERIFY(!tableExists(m_db, "albums"));
}

void TestSchemaLadder::oldShapeLibraryComesUp()
{
    // A library from before the ladder: ids without AUTOINCREMENT, full paths everywhere, search
    // tables keyed by album id.
    QTemporaryDir music;
    const QString root = music.path() + "/Music";
    QStringList dirs;
    for (const char *name : {"Alpha", "Beta", "Gamma"}) {
        const QString d = root + '/' + name;
        QVERIFY(QDir().mkpath(d));
        // Opening for writing is enough to create an empty cover file; the temporary object closes
        // it at once.
        QFile(d + "/cover.jpg").open(QIODevice::WriteOnly);
        dirs << d;
    }
    // Set before the climb, because the steps take the music folder from the settings to build the
    // anchor.
    Settings().setValue("library/folders", QStringList{root});
    QSqlQuery q(m_db);
    QVERIFY(q.exec("CREATE TABLE albums(id INTEGER PRIMARY KEY, dir TEXT NOT NULL UNIQUE, mtime INTEGER NOT NULL, title TEXT, "
                   "artist TEXT, genre TEXT, cover TEXT, badge TEXT, track_count INTEGER, base TEXT, accent TEXT, tracklist TEXT)"));
    QVERIFY(q.exec("CREATE TABLE overrides(dir TEXT NOT NULL, track_index INTEGER NOT NULL DEFAULT -1, title TEXT, artist TEXT, "
                   "genre TEXT, updated_at INTEGER NOT NULL, PRIMARY KEY(dir, track_index))"));
    QVERIFY(q.exec("CREATE TABLE album_genre(dir TEXT NOT NULL, genre TEXT NOT NULL, share INTEGER NOT NULL DEFAULT 1000, "
                   "top INTEGER NOT NULL DEFAULT 0, source TEXT, PRIMARY KEY(dir, genre))"));
    QVERIFY(q.exec("CREATE VIRTUAL TABLE albums_fts USING fts5(search, tokenize='trigram')"));
    QVERIFY(q.exec("CREATE VIRTUAL TABLE tracks_fts USING fts5(track, tokenize='trigram')"));
    // Ids with gaps show whether a rebuild keeps them; fresh numbering would give 1, 2, 3 and
    // break the joins with the search tables.
    const QList<qint64> ids{5, 9, 12};
    for (int i = 0; i < 3; ++i) {
        const QJsonArray tracks{QJsonObject{{"path", dirs[i] + "/01.flac"}, {"title", "Song"}, {"time", "3:00"}}};
        q.prepare("INSERT INTO albums(id, dir, mtime, title, artist, genre, cover, tracklist) VALUES(?,?,?,?,?,?,?,?)");
        q.addBindValue(ids[i]);
        q.addBindValue(dirs[i]);
        q.addBindValue(100 + i);
        q.addBindValue(QFileInfo(dirs[i]).fileName());
        q.addBindValue("Band");
        q.addBindValue("Jazz");
        q.addBindValue(QUrl::fromLocalFile(dirs[i] + "/cover.jpg").toString());
        q.addBindValue(QString::fromUtf8(QJsonDocument(tracks).toJson(QJsonDocument::Compact)));
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        // The search tables hold no folder, only a rowid equal to the album's id, so that number
        // is the sole link between them.
        q.prepare("INSERT INTO albums_fts(rowid, search) VALUES(?,?)");
        q.addBindValue(ids[i]);
        q.addBindValue(QFileInfo(dirs[i]).fileName().toLower());
        QVERIFY(q.exec());
        q.prepare("INSERT INTO tracks_fts(rowid, track) VALUES(?,?)");
        q.addBindValue(ids[i]);
        q.addBindValue("song");
        QVERIFY(q.exec());
    }
    q.prepare("INSERT INTO overrides(dir, track_index, title, updated_at) VALUES(?, -1, 'Renamed', 7)");
    q.addBindValue(dirs[1]);
    QVERIFY(q.exec());

    QString why;
    QVERIFY2(climb(m_db, currentSchemaVersion, &why), qPrintable(why));
    QCOMPARE(schemaVersion(m_db), currentSchemaVersion);
    QVERIFY(libint::locStepsDone(m_db));

    // Ids kept, every key resolves to the folder it was, the full-text rows still join.
    loc::setAnchors({});
    QSqlQuery anchorRows(m_db);
    QVERIFY(anchorRows.exec("SELECT id, coalesce(uuid,''), inner, at FROM anchor ORDER BY id"));
    QList<loc::Anchor> anchors;
    while (anchorRows.next())
        anchors.append({anchorRows.value(0).toLongLong(), anchorRows.value(1).toString(), anchorRows.value(2).toString(), anchorRows.value(3).toString()});
    // Three albums under one music folder share a single anchor placed at that folder, not one
    // each.
    QCOMPARE(anchors.size(), 1);
    QCOMPARE(anchors.first().at, root);
    loc::setAnchors(anchors);
    for (int i = 0; i < 3; ++i) {
        q.prepare("SELECT dir, tracklist, cover FROM albums WHERE id=?");
        q.addBindValue(ids[i]);
        QVERIFY(q.exec() && q.next());
        const QString key = q.value(0).toString();
        QVERIFY2(loc::isKey(key), qPrintable(key));
        // With anchor 1 at .../Music, a key such as @1/Alpha must resolve to .../Music/Alpha, the
        // folder stored before the climb.
        QCOMPARE(loc::full(key), dirs[i]);
        const QJsonArray tracks = QJsonDocument::fromJson(q.value(1).toString().toUtf8()).array();
        // Tracks inside the album folder shrink to the bare file name, while the cover goes from a
        // file URL to the album's key plus its name. The other track fields must come through
        // unchanged.
        QCOMPARE(tracks.at(0).toObject().value("path").toString(), QStringLiteral("01.flac"));
        QCOMPARE(tracks.at(0).toObject().value("title").toString(), QStringLiteral("Song"));
        QCOMPARE(q.value(2).toString(), key + "/cover.jpg");
    }
    // Comparing the text as well as the rowid matters: three joined rows with matching titles mean
    // no search row slipped to another album.
    QCOMPARE(scalarOr(m_db, "SELECT COUNT(*) FROM albums a JOIN albums_fts f ON f.rowid=a.id WHERE f.search=lower(a.title)", 0), 3);
    QCOMPARE(scalarOr(m_db, "SELECT COUNT(*) FROM albums a JOIN tracks_fts f ON f.rowid=a.id", 0), 3);
    QCOMPARE(scalarOr(m_db, "SELECT COUNT(*) FROM overrides WHERE dir LIKE '@%' AND title='Renamed'", 0), 1);
    QCOMPARE(scalarOr(m_db, "SELECT COUNT(*) FROM album_genre WHERE dir LIKE '@%' AND top=1", 0), 3);
    QCOMPARE(scalarOr(m_db, "SELECT COUNT(*) FROM root", 0), 1);
    QCOMPARE(loc::full(metaLessRoot(m_db)), root);
    // A record that leaves never lends its id to a new one.
    QVERIFY(q.exec("DELETE FROM albums WHERE id=12"));
    QVERIFY(q.exec("INSERT INTO albums(dir, mtime) VALUES('@1/Delta', 1)"));
    // With 12 deleted the highest id left is 9, and a plain INTEGER PRIMARY KEY would hand out 10.
    // AUTOINCREMENT remembers 12 and gives at least 13.
    QVERIFY(q.lastInsertId().toLongLong() > 12);
}

void TestSchemaLadder::strayPathUndoesTheLastKeyStep()
{
    // A library from before the keys, whose not-all-here note names a bare file: no anchor can
    // cover it, so the last key step is undone whole and tried again at the next launch.
    QVERIFY(climb(m_db, 48));
    // Version 48 still stores full paths, so these rows are written that way.
    QSqlQuery q(m_db);
    QVERIFY(q.exec("INSERT INTO albums(dir, mtime, title) VALUES('/m/x', 1, 'X'), ('/m/y', 1, 'Y')"));
    QVERIFY(q.exec("INSERT INTO overrides(dir, track_index, title, updated_at) VALUES('/m/y', -1, 'Mine', 1)"));
    QVERIFY(q.exec("INSERT INTO enrich_album(dir, not_all_here, nah_file) VALUES('/m/x', 1, '01.flac')"));
    QString why;
    // This also acts as a check: QtTest fails the slot if the warning does not arrive with exactly
    // this text, including the count of 1.
    QTest::ignoreMessage(QtWarningMsg, "[loc] paths that did not become keys — the step is undone: enrich_album.nah_file: 1");
    QVERIFY(!climb(m_db, currentSchemaVersion, &why));
    QVERIFY2(why.startsWith(QString::fromUtf8("step 51→52")), qPrintable(why));
    // Steps 49 to 51 were each committed on their own and stay; only the step to 52 is undone.
    QCOMPARE(schemaVersion(m_db), 51);
    QVERIFY(!libint::locKeysDone(m_db));
    // The step had keyed enrich_album's folders before its check found the stray: that is undone too.
    QCOMPARE(scalarOr(m_db, "SELECT COUNT(*) FROM enrich_album WHERE dir='/m/x' AND nah_file='01.flac'", -1), 1);

    // Mended, the next climb keys every table and keeps what the listener wrote.
    QVERIFY(q.exec("UPDATE enrich_album SET nah_file='/m/x/01.flac'"));
    QVERIFY2(climb(m_db, currentSchemaVersion, &why), qPrintable(why));
    QVERIFY(libint::locKeysDone(m_db));
    QCOMPARE(scalarOr(m_db, "SELECT COUNT(*) FROM albums WHERE substr(dir,1,1)='@'", -1), 2);
    // The joins succeed only if every table received the same key for the same folder.
    QCOMPARE(scalarOr(m_db, "SELECT COUNT(*) FROM enrich_album e JOIN albums a ON a.dir=e.dir", -1), 1);
    QCOMPARE(scalarOr(m_db, "SELECT COUNT(*) FROM overrides o JOIN albums a ON a.dir=o.dir WHERE o.title='Mine'", -1), 1);
}

void TestSchemaLadder::baseSchemaRefusesStrangeAlbums()
{
    QSqlQuery q(m_db);
    // "id INTEGER PRIMARY KEY" twice: the rebuild cannot tell which to change and leaves it.
    QVERIFY(q.exec("CREATE TABLE albums(id INTEGER PRIMARY KEY, dir TEXT, mtime INTEGER, note TEXT DEFAULT 'id INTEGER PRIMARY KEY')"));
    QVERIFY(q.exec("INSERT INTO albums(dir, mtime) VALUES('/m/a', 1)"));
    const QString before = dump(m_db);
    QString why;
    QVERIFY(!climb(m_db, currentSchemaVersion, &why));
    QCOMPARE(schemaVersion(m_db), 0);
    QVERIFY(why.startsWith("step 0→1, the library's tables, columns and indexes"));
    // Step 1 failed as a whole, so the other tables it would have made are absent too, and the
    // album row is untouched.
    QCOMPARE(dump(m_db), before);
}

void TestSchemaLadder::keysCarryNotesAndChoices()
{
    // Pace notes and disc choices are named after a folder's stored form; they follow it to its key.
    QTemporaryDir music;
    const QString root = music.path() + "/Music";
    const QString disc = root + "/Film";
    QVERIFY(QDir().mkpath(disc));
    Settings settings;
    settings.setValue("library/folders", QStringList{root});
    // A disc choice is filed under the first 16 hex digits of the SHA-1 of the folder's stored
    // form, so the name changes when the full path becomes a key.
    const QString oldDisc = libint::sha1Hex(disc).left(16);
    settings.setValue("bluray/choice/" + oldDisc + "/0", "way-2");
    settings.sync();
    QVERIFY(climb(m_db, 48));
    QSqlQuery q(m_db);
    q.prepare("INSERT INTO meta(key,value) VALUES(?, '123')");
    // The pace note uses the whole digest of the music folder, not the 16 digits a disc choice
    // uses.
    q.addBindValue("walk_us:" + libint::sha1Hex(root));
    QVERIFY(q.exec());
    q.prepare("INSERT INTO albums(dir, mtime, badge, tracklist) VALUES(?, 1, 'Blu-ray', '[]')");
    q.addBindValue(disc);
    QVERIFY(q.exec());
    QVERIFY(climb(m_db, currentSchemaVersion));
    // The music folder itself becomes the bare key "@1" and the disc "@1/Film". The meta row is
    // moved to its new name, whereas the setting is copied.
    QCOMPARE(metaValue(m_db, "walk_us:" + libint::sha1Hex("@1")), QStringLiteral("123"));
    QVERIFY(!metaHas(m_db, "walk_us:" + libint::sha1Hex(root)));
    Settings after;
    QCOMPARE(after.value("bluray/choice/" + libint::sha1Hex("@1/Film").left(16) + "/0").toString(), QStringLiteral("way-2"));
    QCOMPARE(after.value("bluray/choice/" + oldDisc + "/0").toString(), QStringLiteral("way-2")); // the old name stays
}

void TestSchemaLadder::genreDotRepaired()
{
    QVERIFY(climb(m_db, 30));
    QSqlQuery q(m_db);
    // The middle dot U+00B7 is the two bytes C2 B7 in UTF-8. Read as one character each they give
    // the damaged text planted here, once with blanks around it and once without.
    QVERIFY(q.exec("INSERT INTO albums(dir, mtime, genre) VALUES('/m/a', 1, 'Jazz \u00c2\u00b7 Blues'), ('/m/b', 1, 'Jazz\u00c2\u00b7Blues')"));
    QVERIFY(q.exec("INSERT INTO overrides(dir, track_index, genre, updated_at) VALUES('/m/a', -1, 'Jazz \u00c2\u00b7 Blues', 1),"
                   "('/m/b', -1, 'Jazz\u00c2\u00b7Blues', 1)"));
    QVERIFY(climb(m_db, 31));
    // The album's text is rebuilt from its genre rows and comes out in name order; the listener's
    // override keeps the order it was written in.
    QCOMPARE(scalarOr(m_db, "SELECT genre='Blues \u00b7 Jazz' FROM albums WHERE dir='/m/a'", -1), 1);
    QCOMPARE(scalarOr(m_db, "SELECT genre='Jazz \u00b7 Blues' FROM overrides WHERE dir='/m/a'", -1), 1);
    QCOMPARE(scalarOr(m_db, "SELECT COUNT(*) FROM album_genre WHERE dir='/m/a' AND top=1", -1), 2);
    // Without blanks around the dot the text is one name, one shelf.
    QCOMPARE(scalarOr(m_db, "SELECT COUNT(*) FROM album_genre WHERE dir='/m/b' AND top=1 AND genre='Jazz\u00b7Blues'", -1), 1);
    QCOMPARE(scalarOr(m_db, "SELECT COUNT(*) FROM albums WHERE genre LIKE '%\u00c2%'", -1), 0);
}

void TestSchemaLadder::newLibraryInOneStepEqualsTheLadder_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::newRow("no music folders yet") << QStringList();
    QTest::newRow("two music folders") << QStringList{"music/a", "music/b"};
}

void TestSchemaLadder::newLibraryInOneStepEqualsTheLadder()
{
    QFETCH(QStringList, folders);
    for (QString &f : folders) {
        // The data rows hold relative names, because the temporary folder is not known when they
        // are made.
        f = m_dir->filePath(f);
        QVERIFY(QDir().mkpath(f));
    }
    Settings().setValue("library/folders", folders);
    QVERIFY(climb(m_db, currentSchemaVersion));
    const QString laddered = dump(m_db);
    const QString source = newLibrarySource(m_db);
    // The second library must start without the anchors the first climb left in memory.
    loc::setAnchors({});

    QSqlDatabase one = openFile(m_dir->filePath("one.db"), "one-step");
    QVERIFY(isEmptyLibrary(one));
    QString why;
    // The result is kept and checked only at the end: a failing check leaves the slot at once, and
    // would skip both the removal of this connection and the writing of the new text below.
    const bool made = createNewLibrary(one, &why);
    const QString direct = dump(one);
    one.close();
    one = QSqlDatabase();
    QSqlDatabase::removeDatabase("one-step");
    // Only the run without folders may supply the text. With folders the library also holds rows
    // about this run's temporary paths, which do not belong in a new library.
    if (folders.isEmpty() && direct != laddered) {
        // A schema step changed what a new library holds: the text to take is written out.
        const QString out = QDir::temp().filePath("newlibrarysql.cpp");
        QFile f(out);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(source.toUtf8());
        QFAIL(qPrintable(QStringLiteral("a new library made in one step differs from the ladder's; copy %1 to "
                                        "src/library/schema/newlibrarysql.cpp").arg(out)));
    }
    QVERIFY2(made, qPrintable(why));
    QCOMPARE(direct, laddered);
}

void TestSchemaLadder::newLibraryOnlyOnAnEmptyFile()
{
    // A file that holds anything already (a table, a meta row) is never made new over it.
    QSqlQuery q(m_db);
    QVERIFY(q.exec("CREATE TABLE albums(id INTEGER PRIMARY KEY, dir TEXT)"));
    QVERIFY(q.exec("INSERT INTO albums(dir) VALUES('/m/a')"));
    QVERIFY(!isEmptyLibrary(m_db));
    const QString before = dump(m_db);
    QString why;
    QVERIFY(!createNewLibrary(m_db, &why));
    QCOMPARE(why, QStringLiteral("the file is not empty"));
    QCOMPARE(dump(m_db), before);
    QVERIFY(q.exec("DROP TABLE albums"));
    // Dropping the table leaves meta empty, so this single row is now the only thing that makes
    // the file count as used.
    QVERIFY(q.exec("INSERT INTO meta(key, value) VALUES('genreMinShare', '40')"));
    QVERIFY(!isEmptyLibrary(m_db));
    QVERIFY(!createNewLibrary(m_db, &why));
    // A new library would bring 30 here; 40 shows the listener's value was not overwritten, and
    // version 0 that no step was recorded.
    QCOMPARE(metaValue(m_db, "genreMinShare"), QStringLiteral("40"));
    QCOMPARE(schemaVersion(m_db), 0);
}

// The look copies its log into the library file on a connection of its own while it goes on
// writing: the copy takes what was committed, neither waits for the open write nor stops it, and
// leaves no connection behind.
void TestSchemaLadder::checkpointBesideCopiesWhileTheCallerWrites()
{
    const QString path = m_dir->filePath("copied.db");
    const QString alone = m_dir->filePath("alone.db");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("copied"));
        db.setDatabaseName(path);
        QVERIFY(openSqlite(db, 8000));
        QSqlQuery q(db);
        QVERIFY(q.exec("PRAGMA journal_mode=WAL") && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
        q.finish();
        holdCheckpoints(db);
        QVERIFY(q.exec("CREATE TABLE t(x)"));
        QVERIFY(q.exec("BEGIN"));
        QVERIFY(q.prepare("INSERT INTO t VALUES(?)"));
        for (int i = 0; i < 2000; ++i) {
            q.addBindValue(i);
            QVERIFY(q.exec());
        }
        QVERIFY(q.exec("COMMIT"));
        // The rows must still be in the log at this point, or finding them in the library file
        // later would say nothing about the copy.
        QVERIFY(QFileInfo(path + "-wal").size() > 0);
        // IMMEDIATE takes the write lock at once, so the copy runs from start to end beside an
        // open write.
        QVERIFY(q.exec("BEGIN IMMEDIATE"));
        QVERIFY(q.exec("INSERT INTO t VALUES(-1)"));
        std::thread copier = checkpointBeside(path);
        // Joined before the COMMIT on purpose: a copy that needed the write lock would find it
        // held for its whole run.
        copier.join();
        QVERIFY(q.exec("COMMIT"));
        // The library file without its log holds what was committed before the copy.
        QVERIFY(QFile::copy(path, alone));
        // Closing comes after the file was copied, because the last connection to leave a WAL
        // database copies the log in by itself and would bring the -1 row along.
        q.finish();
        db.close();
    }
    // The handle and its query ended with the block above, as removeDatabase() needs.
    QSqlDatabase::removeDatabase(QStringLiteral("copied"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("alone"));
        db.setDatabaseName(alone);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("SELECT COUNT(*), MIN(x) FROM t") && q.next());
        // The committed rows are 0 to 1999, so 2000 rows with a minimum of 0 show that all of them
        // arrived and that the open write's -1 did not.
        QCOMPARE(q.value(0).toInt(), 2000);
        QCOMPARE(q.value(1).toInt(), 0);
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("alone"));
    // The copy's connections carry this text in their names; an empty list means the thread
    // removed its own.
    QCOMPARE(QSqlDatabase::connectionNames().filter(QStringLiteral("velmora_checkpoint")), QStringList());
}

VELMORA_TEST_MAIN(TestSchemaLadder)
#include "tst_schemaladder.moc"
