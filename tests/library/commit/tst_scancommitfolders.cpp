// Album folders between two looks: moved and renamed folders keep what the library knew, a moved
// music folder that lost many albums is held, the undo of a move ends with the first change,
// gone folders leave with their derived rows, and shelf folders lend no artist.
#include "library/schema/dbutil.h"
#include "library/library.h"
#include "common/loc.h"
#include "lookfixture.h"
#include "testmain.h"

#include <QtSql/QSqlQuery>
#include <QtTest/QSignalSpy>

using namespace velmora;
using velmora::test::LookFixture;

namespace {

// Gives -1 when no album is stored under that folder, so one comparison can check either a kept id
// or a missing album.
qint64 idOf(LookFixture &f, const QString &relative)
{
    const QVariant id = f.value("SELECT id FROM albums WHERE dir=?", {f.key(relative)});
    return id.isValid() ? id.toLongLong() : -1;
}

// A table name can't be bound as an SQL value, so it is spliced into the text and only the folder
// key is bound. Callers pass fixed table names. The match is on the exact key, so rows of folders
// below it are not counted.
int rowsOf(LookFixture &f, const QString &table, const QString &relative)
{
    return f.value(QString("SELECT COUNT(*) FROM %1 WHERE dir=?").arg(table), {f.key(relative)}).toInt();
}

// One look of n albums "Music/<folder>/Album %1" per folder, every album with the stamp 10.
void lookOfMany(LookFixture &f, const QList<QPair<QString, int>> &folders)
{
    ScanLook look = f.storedLook(false);
    for (const auto &[folder, n] : folders) {
        // The first track time follows the album number, so neighbouring albums differ in their
        // music: album 7 gets 3:07 and 4:00. The times repeat after 60 albums, album 60 being 3:00
        // again, but folder and title still tell those apart. Tests that build a second look by
        // hand must repeat these names, times and the stamp 10, or the albums count as changed.
        for (int i = 0; i < n; ++i)
            LookFixture::add(look, f.record(QString("%1/Album %2").arg(folder).arg(i), QString("Album %1").arg(i), "Someone",
                                            {QString("3:%1").arg(i % 60, 2, 10, QChar('0')), "4:00"}),
                             10);
    }
    // A failed QVERIFY returns from this helper only: the test is marked as failed, but the
    // calling test function goes on.
    QVERIFY(f.commit(look));
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table for its
// namesake. Every test makes its own LookFixture, so no rows pass from one to the next. Most
// follow one pattern: commit a first look, add rows by hand as if the library had learnt them,
// commit a second look, then read the tables back.
class TestScanCommitFolders : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void movedFolderKeepsWhatWasKnown();
    void pairing_data();
    void pairing();
    void movedOntoAFolderWithRowsOfItsOwn();
    void relocationBrake_data();
    void relocationBrake();
    void brakeNotesOfFoldersNotRead();
    void undoOfAMove_data();
    void undoOfAMove();
    void goneFolders();
    void borrowedArtists_data();
    void borrowedArtists();
};

void TestScanCommitFolders::movedFolderKeepsWhatWasKnown()
{
    LookFixture f;
    QVERIFY(f.isValid());
    // Three known times, given unchanged in both looks, so that name and music both speak for the
    // same album.
    const QStringList times{"10:43", "9:11", "7:00"};
    {
        ScanLook look = f.storedLook(false);
        LookFixture::add(look, f.record("Shelf A/Blue Train", "Blue Train", "John Coltrane", times, "Jazz"), 1);
        LookFixture::add(look, f.record("Other/Album", "Album", "Someone", {"1:00", "2:00"}), 1);
        QVERIFY(f.commit(look));
    }
    const QString oldKey = f.key("Shelf A/Blue Train");
    const qint64 id = idOf(f, "Shelf A/Blue Train");
    // Track index -1 holds the correction of the album itself, 0 and up that of a track. The
    // checks below look for the first in the album's title and for the second in its tracklist.
    QVERIFY(f.run("INSERT INTO overrides(dir,track_index,title,updated_at) VALUES(?,-1,'Blue Train (corrected)',1)", {oldKey}));
    QVERIFY(f.run("INSERT INTO overrides(dir,track_index,title,updated_at) VALUES(?,0,'Blue Train (take 9)',1)", {oldKey}));
    QVERIFY(f.run("INSERT INTO listener_version(dir,starred) VALUES(?,1)", {oldKey}));
    QVERIFY(f.run("INSERT INTO enrich_album(dir,mb_status,mbid) VALUES(?,'MB_OK','abc')", {oldKey}));
    QVERIFY(f.run("INSERT INTO loudness(dir,sound,track,lufs) VALUES(?,'stereo',1,-14.5)", {oldKey}));
    // This table is keyed by the path of a file, not by a folder, so a move has to replace the
    // folder part of the path and leave "/01.flac" as it was.
    QVERIFY(f.run("INSERT INTO tag_backup(path,title,saved_at) VALUES(?,'Blue Train',1)", {oldKey + "/01.flac"}));

    // Shelf A is simply missing from the second look and Shelf B is new in it; nothing tells the
    // commit that a move took place. Other/Album comes back with its old stamp and must not be
    // drawn into the pairing.
    ScanLook look = f.storedLook(false);
    LookFixture::add(look, f.record("Shelf B/Blue Train", "Blue Train", "John Coltrane", times, "Jazz"), 2);
    LookFixture::add(look, f.record("Other/Album", "Album", "Someone", {"1:00", "2:00"}), 1);
    // This has to stand before the commit that logs the line. It is a check as well: Qt Test fails
    // the test if exactly this text never comes.
    QTest::ignoreMessage(QtInfoMsg, "[scan] 1 album folder(s) moved or renamed — kept what was known about them");
    QVERIFY(f.commit(look));

    const QString newKey = f.key("Shelf B/Blue Train");
    // The same id shows that the stored row was carried over, not deleted and inserted anew.
    QCOMPARE(idOf(f, "Shelf B/Blue Train"), id);
    QCOMPARE(idOf(f, "Shelf A/Blue Train"), -1);
    QCOMPARE(f.value("SELECT title FROM albums WHERE dir=?", {newKey}).toString(), QString("Blue Train (corrected)"));
    QVERIFY(f.value("SELECT tracklist FROM albums WHERE dir=?", {newKey}).toString().contains("Blue Train (take 9)"));
    // The stamp comes from the new look (2), not from the moved row (1); only what the library
    // knew is carried over.
    QCOMPARE(f.value("SELECT mtime FROM albums WHERE dir=?", {newKey}).toLongLong(), 2);
    // Both sides are counted, so rows copied to the new key but left behind under the old one
    // would fail too. The test inserts no album_genre row itself; that one has to come from the
    // commits.
    for (const char *table : {"overrides", "listener_version", "enrich_album", "loudness", "album_genre"}) {
        QVERIFY2(rowsOf(f, table, "Shelf B/Blue Train") > 0, table);
        QVERIFY2(rowsOf(f, table, "Shelf A/Blue Train") == 0, table);
    }
    QCOMPARE(f.value("SELECT mb_status FROM enrich_album WHERE dir=?", {newKey}).toString(), QString("MB_OK"));
    QCOMPARE(f.value("SELECT path FROM tag_backup").toString(), newKey + "/01.flac");
    // The moved album is found under its new place, by its kept id.
    QCOMPARE(f.value("SELECT rowid FROM albums_fts WHERE albums_fts MATCH '\"shelf b\"'").toLongLong(), id);
}

void TestScanCommitFolders::pairing_data()
{
    QTest::addColumn<QStringList>("before");     // album folders of the first look
    // One list of track times serves all the folders of a look, so folders in the same look are
    // alike in their music.
    QTest::addColumn<QStringList>("beforeTimes");
    QTest::addColumn<QStringList>("after");      // album folders of the second look
    QTest::addColumn<QStringList>("afterTimes");
    // A folder the second look reports as kept, or empty for none.
    QTest::addColumn<QString>("kept");
    QTest::addColumn<bool>("paired");            // the first folder before became the first after
    // The log line the second commit must write; empty where no pairing is expected.
    QTest::addColumn<QString>("line");

    const QStringList two{"3:00", "4:00"};
    // The folder name differs, so two matching track times must carry the pairing alone. The log
    // line counts such pairs separately.
    QTest::newRow("renamed, every track timed: by the music alone")
        << QStringList{"X/Album (1999)"} << two << QStringList{"X/Album"} << two << "" << true
        << "[scan] 1 album folder(s) moved or renamed — kept what was known about them (1 recognised by their music alone, "
           "the name having changed)";
    // A change of case still counts as the same name, so the line has no part about music alone.
    QTest::newRow("renamed in letter case only: by name and music")
        << QStringList{"X/album"} << two << QStringList{"X/ALBUM"} << two << "" << true
        << "[scan] 1 album folder(s) moved or renamed — kept what was known about them";
    // A single matching time is too weak a proof once the name has changed: many unrelated tracks
    // last 5:00.
    QTest::newRow("renamed one-track album") << QStringList{"X/Single (Old)"} << QStringList{"5:00"}
                                             << QStringList{"X/Single"} << QStringList{"5:00"} << "" << false << "";
    // The second track has no time, so the music is not fully known and can't stand in for the
    // changed name.
    QTest::newRow("renamed with a track of unknown time") << QStringList{"X/Old"} << QStringList{"3:00", ""}
                                                          << QStringList{"X/New"} << QStringList{"3:00", ""} << "" << false
                                                          << "";
    // Both new folders fit the gone one equally well. Neither gets its id, since choosing one
    // would be a guess.
    QTest::newRow("moved and copied: two new folders alike")
        << QStringList{"C/Album"} << two << QStringList{"A/Album", "B/Album"} << two << "" << false << "";
    // The same doubt the other way round: two gone folders fit one new folder.
    QTest::newRow("two gone folders alike, one new under a third name")
        << QStringList{"X/One", "X/Two"} << two << QStringList{"X/Three"} << two << "" << false << "";
    // The album is missing from the look, but its folder was kept, so it isn't gone and has
    // nothing to hand over. Both albums are stored afterwards.
    QTest::newRow("gone folder inside a kept folder")
        << QStringList{"Kept/Album"} << two << QStringList{"Elsewhere/Album"} << two << "Kept" << false << "";
}

// Title and artist are the same for every album here, so only folder names, track times and kept
// folders can decide a pairing.
void TestScanCommitFolders::pairing()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, beforeTimes);
    QFETCH(QStringList, after);
    QFETCH(QStringList, afterTimes);
    QFETCH(QString, kept);
    QFETCH(bool, paired);
    QFETCH(QString, line);
    LookFixture f;
    QVERIFY(f.isValid());
    {
        ScanLook look = f.storedLook(false);
        for (const QString &folder : before)
            LookFixture::add(look, f.record(folder, "Same Album", "Same Artist", beforeTimes), 1);
        QVERIFY(f.commit(look));
    }
    const qint64 oldId = idOf(f, before.at(0));
    // The correction serves as a marker: the new folder's title reads "Corrected" only if the
    // override moved along with the album.
    QVERIFY(f.run("INSERT INTO overrides(dir,track_index,title,updated_at) VALUES(?,-1,'Corrected',1)", {f.key(before.at(0))}));

    ScanLook look = f.storedLook(false);
    for (const QString &folder : after)
        LookFixture::add(look, f.record(folder, "Same Album", "Same Artist", afterTimes), 2);
    if (!kept.isEmpty())
        look.kept << f.path(kept);
    if (!line.isEmpty())
        QTest::ignoreMessage(QtInfoMsg, qPrintable(line));
    QVERIFY(f.commit(look));

    if (paired) {
        QCOMPARE(idOf(f, after.at(0)), oldId);
        QCOMPARE(f.value("SELECT title FROM albums WHERE id=?", {oldId}).toString(), QString("Corrected"));
        QCOMPARE(rowsOf(f, "overrides", before.at(0)), 0);
    } else {
        // An unpaired folder starts afresh, with the title from its own record and without the
        // correction of the old one.
        QVERIFY(idOf(f, after.at(0)) != oldId);
        QCOMPARE(f.value("SELECT title FROM albums WHERE dir=?", {f.key(after.at(0))}).toString(), QString("Same Album"));
        // A kept folder's album stays where it was; any other unpaired one is gone, corrections kept.
        QCOMPARE(idOf(f, before.at(0)) == oldId, !kept.isEmpty());
        // The override stays under the old key even when its album is gone, ready for the folder
        // to come back.
        QCOMPARE(rowsOf(f, "overrides", before.at(0)), 1);
    }
    // Counts out stray rows. Two gone folders and one new one leave 1 album; the kept folder's
    // case leaves 1 new and 1 old, so 2.
    QCOMPARE(f.value("SELECT COUNT(*) FROM albums").toInt(), after.size() + (kept.isEmpty() ? 0 : before.size()));
}

void TestScanCommitFolders::movedOntoAFolderWithRowsOfItsOwn()
{
    LookFixture f;
    QVERIFY(f.isValid());
    {
        ScanLook look = f.storedLook(false);
        LookFixture::add(look, f.record("Old/Album", "Album", "Artist", {"3:00", "4:00"}), 1);
        QVERIFY(f.commit(look));
    }
    const QString oldKey = f.key("Old/Album");
    const QString newKey = f.key("New/Album");
    // Both keys hold a row in both tables before the move, so merely rewriting the old key would
    // put two rows under New/Album. The rows differ in value to show which one survives.
    QVERIFY(f.run("INSERT INTO enrich_album(dir,mb_status) VALUES(?,'MB_OK')", {oldKey}));
    QVERIFY(f.run("INSERT INTO enrich_album(dir,mb_status) VALUES(?,'MB_NOMATCH')", {newKey}));
    QVERIFY(f.run("INSERT INTO listener_version(dir,starred) VALUES(?,1)", {oldKey}));
    QVERIFY(f.run("INSERT INTO listener_version(dir,starred) VALUES(?,0)", {newKey}));

    ScanLook look = f.storedLook(false);
    LookFixture::add(look, f.record("New/Album", "Album", "Artist", {"3:00", "4:00"}), 2);
    QTest::ignoreMessage(QtInfoMsg, "[scan] 1 album folder(s) moved or renamed — kept what was known about them");
    QVERIFY(f.commit(look));
    // One row per folder: the new folder's own verdict stays, the old folder's version choice wins.
    QCOMPARE(f.value("SELECT group_concat(mb_status) FROM enrich_album").toString(), QString("MB_NOMATCH"));
    QCOMPARE(f.value("SELECT group_concat(dir || '=' || starred) FROM listener_version").toString(), newKey + "=1");
}

// The rows close in on a limit of one tenth. 20 of 200 and 3 of 30 are exactly a tenth and are
// released; 21 of 200 and 4 of 30 are just above it and are held.
void TestScanCommitFolders::relocationBrake_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("missing");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("held");
    QTest::newRow("200, 20 not found: released") << 200 << 20 << false << false;
    QTest::newRow("200, 21 not found: held") << 200 << 21 << false << true;
    // The same numbers as the row before; the listener's consent alone turns held into released.
    QTest::newRow("200, 21 not found, the listener accepted: released") << 200 << 21 << true << false;
    QTest::newRow("30, 3 not found: released") << 30 << 3 << false << false;
    QTest::newRow("30, 4 not found: held") << 30 << 4 << false << true;
    // In a small folder a single missing album is already more than a tenth (1 of 9, about 11%).
    QTest::newRow("9, 1 not found: held") << 9 << 1 << false << true;
}

void TestScanCommitFolders::relocationBrake()
{
    QFETCH(int, total);
    QFETCH(int, missing);
    QFETCH(bool, accepted);
    QFETCH(bool, held);
    LookFixture f;
    QVERIFY(f.isValid());
    lookOfMany(f, {{"Moved", total}});
    const QString root = f.rootKey();
    // Marks the music folder as freshly moved; the brake is tested under this note.
    QVERIFY(f.run("INSERT INTO meta(key,value) VALUES(?, '1')", {"relocate_fresh:" + root}));
    // An outdated count from an earlier look. It has to be replaced by the new one, such as
    // 21/200, or removed with the other notes on release.
    QVERIFY(f.run("INSERT INTO meta(key,value) VALUES(?, '5/9')", {"relocate_held:" + root}));
    if (accepted)
        QVERIFY(f.run("INSERT INTO meta(key,value) VALUES(?, '1')", {"relocate_accept:" + root}));

    ScanLook look = f.storedLook(false);
    // Leaves out the first albums: with 21 missing the look starts at Album 21. The rest keep
    // their times and stamps and no new folder appears, so no missing album can be paired as
    // moved.
    for (int i = missing; i < total; ++i)
        LookFixture::add(look, f.record(QString("Moved/Album %1").arg(i), QString("Album %1").arg(i), "Someone",
                                        {QString("3:%1").arg(i % 60, 2, 10, QChar('0')), "4:00"}),
                         10);
    // The spy has to exist before the commit, as it records only signals sent after it was made.
    QSignalSpy notices(&f.library(), &Library::saveFailed);
    if (held)
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QString("[scan] %1: %2 of %3 records were not found after the move — kept, "
                                                              "the listener is asked before removing them")
                                                          .arg(root).arg(missing).arg(total)));
    QVERIFY(f.commit(look));
    // Lets a notice that waits in the event loop arrive before the spy is counted.
    QCoreApplication::processEvents();

    const QVariant heldNote = f.value("SELECT value FROM meta WHERE key=?", {"relocate_held:" + root});
    if (held) {
        QCOMPARE(heldNote.toString(), QString("%1/%2").arg(missing).arg(total));
        // The fresh note outlives a held look, so the folder still counts as newly moved at the
        // next one.
        QVERIFY(f.value("SELECT 1 FROM meta WHERE key=?", {"relocate_fresh:" + root}).isValid());
        QCOMPARE(f.value("SELECT COUNT(*) FROM albums").toInt(), total);
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.at(0).at(0).toString(),
                 QString("%1 of the %2 records in Music were not found in the new place. Velmora kept them; see Settings.")
                     .arg(missing).arg(total));
    } else {
        // On release the fresh, held and accepted notes all go together, and the missing albums
        // are really removed.
        QCOMPARE(f.value("SELECT COUNT(*) FROM meta WHERE key LIKE 'relocate_%'").toInt(), 0);
        QCOMPARE(f.value("SELECT COUNT(*) FROM albums").toInt(), total - missing);
        QCOMPARE(notices.size(), 0);
    }
}

void TestScanCommitFolders::brakeNotesOfFoldersNotRead()
{
    LookFixture f;
    QVERIFY(f.isValid());
    lookOfMany(f, {{"Here", 5}});
    const QString root = f.rootKey();
    // Stands for a folder that has notes but is not among the library's music folders. Its notes
    // would otherwise stay for good.
    const QString formerFolder = "@999/no longer a music folder";
    QVERIFY(f.run("INSERT INTO meta(key,value) VALUES(?, '1'), (?, '1'), (?, '2/4')",
                  {"relocate_fresh:" + root, "relocate_fresh:" + formerFolder, "relocate_held:" + formerFolder}));
    // The music folder was not read by this look: its albums and its note stay for a later look.
    ScanLook look = f.storedLook(false);
    look.kept << root;
    QVERIFY(f.commit(look));
    QCOMPARE(f.value("SELECT COUNT(*) FROM albums").toInt(), 5);
    QVERIFY(f.value("SELECT 1 FROM meta WHERE key=?", {"relocate_fresh:" + root}).isValid());
    // The pattern matches the end of the key, so it covers the fresh and the held note of that
    // folder at once.
    QCOMPARE(f.value("SELECT COUNT(*) FROM meta WHERE key LIKE ?", {"%" + formerFolder}).toInt(), 0);
}

void TestScanCommitFolders::undoOfAMove_data()
{
    // Whether the look reports the moved folder itself as kept.
    QTest::addColumn<bool>("keptExactly");
    QTest::addColumn<QString>("change");
    // Whether the undo note must be gone after the commit.
    QTest::addColumn<bool>("closed");
    QTest::newRow("nothing changed") << false << "" << false;
    QTest::newRow("one album folder more") << false << "new" << true;
    QTest::newRow("an album gone") << false << "gone" << true;
    QTest::newRow("a changed stamp") << false << "stamp" << true;
    // Album 0 is missing from a folder that was not read, so nothing proves it is gone and the
    // undo stays open.
    QTest::newRow("not read by the look: a missing album is no change") << true << "gone" << false;
    // Being kept excuses only missing albums. An album the look does contain, with a new stamp, is
    // a real change.
    QTest::newRow("not read by the look: a changed stamp still is") << true << "stamp" << true;
}

void TestScanCommitFolders::undoOfAMove()
{
    QFETCH(bool, keptExactly);
    QFETCH(QString, change);
    QFETCH(bool, closed);
    LookFixture f;
    QVERIFY(f.isValid());
    lookOfMany(f, {{"Moved", 3}});
    const QString from = f.key("Moved");
    // The folder named as "from" is the one holding the three albums, so changes among them are
    // what can end the undo.
    QVERIFY(f.run("INSERT INTO meta(key,value) VALUES('relocate_undo', ?)",
                  {QString("{\"from\":\"%1\",\"to\":\"/somewhere\"}").arg(from)}));
    ScanLook look = f.storedLook(false);
    // "gone" starts at 1 and so drops Album 0; "stamp" gives Album 2 the stamp 11 instead of 10.
    // Otherwise the records repeat those of the first look, so that nothing else counts as a
    // change.
    for (int i = change == "gone" ? 1 : 0; i < 3; ++i)
        LookFixture::add(look, f.record(QString("Moved/Album %1").arg(i), QString("Album %1").arg(i), "Someone",
                                        {QString("3:%1").arg(i, 2, 10, QChar('0')), "4:00"}),
                         change == "stamp" && i == 2 ? 11 : 10);
    if (change == "new")
        LookFixture::add(look, f.record("Moved/Album 9", "Album 9", "Someone", {"9:09", "9:10"}), 10);
    if (keptExactly)
        look.kept << from;
    QVERIFY(f.commit(look));
    QCOMPARE(!f.value("SELECT 1 FROM meta WHERE key='relocate_undo'").isValid(), closed);
}

void TestScanCommitFolders::goneFolders()
{
    LookFixture f;
    QVERIFY(f.isValid());
    lookOfMany(f, {{"Left for now", 4}, {"Read", 2}});
    const QString goneKey = f.key("Read/Album 1");
    // Read before the commit, because the search index is checked by this id once the album row is
    // gone.
    const qint64 goneId = idOf(f, "Read/Album 1");
    // The rows below fall into two groups. Corrections, version choices and refused matches are
    // the listener's own decisions and must outlive the album; the others can be worked out again
    // and must leave with it.
    QVERIFY(f.run("INSERT INTO overrides(dir,track_index,title,updated_at) VALUES(?,-1,'My Title',1)", {goneKey}));
    QVERIFY(f.run("INSERT INTO listener_version(dir,starred) VALUES(?,1)", {goneKey}));
    QVERIFY(f.run("INSERT INTO enrich_refused(dir,mbid) VALUES(?,'xyz')", {goneKey}));
    QVERIFY(f.run("INSERT INTO enrich_album(dir,mb_status) VALUES(?,'MB_OK')", {goneKey}));
    QVERIFY(f.run("INSERT INTO album_person(dir,person) VALUES(?,'Someone')", {goneKey}));
    QVERIFY(f.run("INSERT INTO loudness(dir,sound,track,lufs) VALUES(?,'stereo',1,-9)", {goneKey}));
    QVERIFY(f.run("INSERT INTO album_genre(dir,genre,share,top,source) VALUES(?,'Pop',1000,1,'mb')", {goneKey}));

    // Only "Read" was read, and Album 1 is no longer there; "Left for now" must stay as it is.
    ScanLook look = f.storedLook(false);
    look.kept << f.path("Left for now");
    LookFixture::add(look, f.record("Read/Album 0", "Album 0", "Someone", {"3:00", "4:00"}), 10);
    QVERIFY(f.commit(look));
    QCOMPARE(f.value("SELECT COUNT(*) FROM albums WHERE dir LIKE ?", {f.key("Left for now") + "/%"}).toInt(), 4);
    QCOMPARE(idOf(f, "Read/Album 1"), -1);
    // The search index has to lose the entry too, or a search would still find an album that no
    // longer exists.
    QVERIFY(!f.value("SELECT rowid FROM albums_fts WHERE rowid=?", {goneId}).isValid());
    for (const char *table : {"enrich_album", "album_person", "loudness", "album_genre"})
        QVERIFY2(rowsOf(f, table, "Read/Album 1") == 0, table);
    for (const char *table : {"overrides", "listener_version", "enrich_refused"})
        QVERIFY2(rowsOf(f, table, "Read/Album 1") == 1, table);

    // Back under the same key, the listener's correction stands again.
    ScanLook back = f.storedLook(false);
    back.kept << f.path("Left for now");
    LookFixture::add(back, f.record("Read/Album 0", "Album 0", "Someone", {"3:00", "4:00"}), 10);
    // The record itself says "Album 1", so the title checked below can only come from the override
    // that stayed behind.
    LookFixture::add(back, f.record("Read/Album 1", "Album 1", "Someone", {"3:01", "4:00"}), 12);
    QVERIFY(f.commit(back));
    QCOMPARE(f.value("SELECT title FROM albums WHERE dir=?", {goneKey}).toString(), QString("My Title"));
}

void TestScanCommitFolders::borrowedArtists_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("artists");
    // How many albums must lose their artist.
    QTest::addColumn<int>("cleared");
    // Holds six names; a row that adds two more makes a shelf of eight albums.
    const QStringList eight{"Miles Davis", "Bill Evans", "Chet Baker", "Stan Getz", "Art Blakey", "Ella Fitzgerald"};
    // Two of eight albums carry the folder's name, whatever the case of its letters, next to six
    // other artists: the picture of a shelf, not of an artist's folder.
    QTest::newRow("a genre shelf: two albums borrowed its name") << "Jazz" << (eight + QStringList{"jazz", "Jazz"}) << 2;
    // Six of ten albums carry the name, so it is taken for the real artist.
    QTest::newRow("a folder named after its artist")
        << "Miles Davis"
        << QStringList{"Miles Davis", "Miles Davis", "Miles Davis", "Miles Davis", "Miles Davis", "Miles Davis", "Bill Evans",
                       "Chet Baker", "Stan Getz", "Art Blakey"}
        << 0;
    QTest::newRow("two albums are never examined") << "Jazz" << QStringList{"Jazz", "Miles Davis"} << 0;
    QTest::newRow("a folder named only by a year") << "1999" << (eight + QStringList{"1999"}) << 0;
    QTest::newRow("a folder named wholly in brackets") << "[Jazz]" << (eight + QStringList{"[jazz]", ""}) << 0;
    // One match in twelve is a small share, but beside it stands a single other artist, which is
    // too little variety for a shelf.
    QTest::newRow("only two artists") << "Jazz"
                                      << QStringList{"Jazz", "Miles Davis", "Miles Davis", "Miles Davis", "Miles Davis",
                                                     "Miles Davis", "Miles Davis", "Miles Davis", "Miles Davis", "Miles Davis",
                                                     "Miles Davis", "Miles Davis"}
                                      << 0;
    // "Ambient." and "AMBIENT!" count as the folder's name here, which makes four of eight albums.
    // At half the folder the name is believed and even the two exact matches stay.
    QTest::newRow("near matches count against borrowing")
        << "Ambient" << QStringList{"Ambient", "Ambient", "Ambient.", "AMBIENT!", "Brian Eno", "Stars of the Lid", "Harold Budd",
                                    "Biosphere"}
        << 0;
    // Two of eight is a quarter, and both are cleared. With the row above, this puts the limit
    // somewhere over a quarter and at most at half.
    QTest::newRow("the same without the near matches")
        << "Ambient" << QStringList{"Ambient", "Ambient", "Aphex Twin", "Gas", "Brian Eno", "Stars of the Lid", "Harold Budd",
                                    "Biosphere"}
        << 2;
}

void TestScanCommitFolders::borrowedArtists()
{
    QFETCH(QString, folder);
    QFETCH(QStringList, artists);
    QFETCH(int, cleared);
    LookFixture f;
    QVERIFY(f.isValid());
    // Stored already with these artists and the same stamps: only a cleared artist forces a write.
    for (int i = 0; i < artists.size(); ++i)
        QVERIFY(f.run("INSERT INTO albums(dir,mtime,title,artist) VALUES(?,5,?,?)",
                      {f.key(QString("%1/Album %2").arg(folder).arg(i)), QString("Album %1").arg(i), artists.at(i)}));
    ScanLook look = f.storedLook(false);
    // The looked-up artist and the stamp 5 equal what was stored above, so without a clearing
    // there is nothing to write.
    for (int i = 0; i < artists.size(); ++i)
        LookFixture::add(look, f.record(QString("%1/Album %2").arg(folder).arg(i), QString("Album %1").arg(i), artists.at(i)), 5);
    if (cleared > 0)
        QTest::ignoreMessage(QtInfoMsg,
                             qPrintable(QString("[scan] %1 album(s) had borrowed a shelf folder's name as their artist — cleared")
                                            .arg(cleared)));
    QVERIFY(f.commit(look));
    // A cleared artist is stored as NULL, not as empty text, so the album that had an empty artist
    // from the start is not counted.
    QCOMPARE(f.value("SELECT COUNT(*) FROM albums WHERE artist IS NULL").toInt(), cleared);
    // The cleared records were written in full; the others were left as they were.
    QCOMPARE(f.value("SELECT COUNT(*) FROM albums WHERE tracklist IS NOT NULL").toInt(), cleared);
}

VELMORA_TEST_MAIN(TestScanCommitFolders)
#include "tst_scancommitfolders.moc"
