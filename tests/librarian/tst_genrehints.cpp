/*
 * Tests how a record without a genre is given a guessed one, first through the three bare guess
 * functions on small tables and then through the librarian's whole step on a real library. In the
 * step tests add() writes records, step() runs the guessing, and SQL read back from album_genre,
 * overrides, genre_hint_tried and meta shows what was decided and what was left for later. One
 * album database serves the whole run, while the library is opened and closed around each test.
 * Evidence comes from genre folders, the maker's other records, or a word in the title.
 */
#include "library/scan/genregeography.h"
#include "library/scan/genrehints.h"
#include "librarian/librarian.h"
#include "library/library.h"
#include "library/places/musicfolders.h"
#include "records/matcher.h"
#include "common/settings.h"
#include "librarianfixture.h"
#include "libraryfixture.h"
#include "logcollector.h"
#include "testmain.h"

#include <QtCore/QFileInfo>
#include <QtSql/QSqlQuery>
#include <QtTest/QSignalSpy>

using namespace velmora;
using velmora::test::LibrarianRig;
using velmora::test::LogCollector;

Q_DECLARE_METATYPE(QList<mb::OtherAlbumGenre>)

namespace {

// "Genre count, ..." as the maker query gives them.
QList<QPair<QString, int>> counts(const QStringList &cells)
{
    QList<QPair<QString, int>> out;
    // The last space splits the cell, so the genre may hold spaces itself: "Soul / R&B 3" would
    // give "Soul / R&B" and 3.
    for (const QString &cell : cells)
        out.append({cell.section(' ', 0, -2), cell.section(' ', -1).toInt()});
    return out;
}

// "album:genre:share" rows of the album database's other albums of an artist.
QList<mb::OtherAlbumGenre> others(const QStringList &cells)
{
    QList<mb::OtherAlbumGenre> out;
    for (const QString &cell : cells) {
        const QStringList f = cell.split(':');
        // value() gives an empty string for a missing field, which converts to 0, so a short cell
        // does not read past the list. "2:Rock:3" becomes album 2, genre "Rock", share 3.
        out.append({f.value(0).toLongLong(), f.value(1), f.value(2).toInt()});
    }
    return out;
}

} // namespace

// QTest runs init() and cleanup() around each test and each data row. The tests use the same
// folder names (k1, k2 and so on) again and again, so they rely on each opening to start from an
// empty library.
class TestGenreHints : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void folder_data();
    void folder();
    void kin_data();
    void kin();
    void kinDatabase_data();
    void kinDatabase();

    void guessesAndTheirRows();
    void triedUntilTheSignatureChanges();
    void listenersOwnRowStaysTheirs();
    void newMapForgetsTheLibrariansGuessesOnly();
    void foldersGivenTouchOnlyThoseAndKeepTheMapVersion();
    void stopLeavesTheMapVersionUnwritten();
    void failedBatchIsRolledBackAndTriedAgain();

private:
    // Returns the new record's id. "Unspecified" makes a record one to be guessed for; a real
    // genre makes it evidence for the maker's other records.
    qint64 add(const QString &name, const QString &artist, const QString &genre, const QString &title = "Songs");
    // With no folders the step covers the whole library and may stamp the map version; with
    // folders it looks at those alone and leaves the stamp as it is.
    void step(const QStringList &dirs = {});
    LibrarianRig m_rig;
};

void TestGenreHints::initTestCase()
{
    QVERIFY(m_rig.makeAlbumDatabase());
    // The genre map is shared by the whole process. With no region open, the expected shelves are
    // the coarse ones, such as Jazz and Rock.
    genreGeography()->setOpenKeys({});
}

void TestGenreHints::init()
{
    QVERIFY(m_rig.openLibrary());
}

void TestGenreHints::cleanup()
{
    m_rig.closeLibrary();
}

qint64 TestGenreHints::add(const QString &name, const QString &artist, const QString &genre, const QString &title)
{
    const qint64 id = m_rig.addRecord(LibrarianRig::dir(name), title, artist, {{"One", "3:00"}}, {});
    // Genre and lower-cased maker are set by SQL after the record exists, so the test alone
    // decides what the step finds in the row.
    test::lib::run("UPDATE albums SET genre=?, artist_search=? WHERE id=?", {genre, artist.toLower(), id});
    return id;
}

void TestGenreHints::step(const QStringList &dirs)
{
    QSqlDatabase db = test::lib::gui();
    Librarian::of(m_rig.library()).stepGenreHints(db, &m_rig.matcher(), dirs);
}

void TestGenreHints::folder_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("shelf");
    const QStringList m{"/m"};
    // The map puts Bebop under Jazz and Grunge under Rock, so the expected value is the shelf and
    // not the folder's own word.
    QTest::newRow("band folder inside a genre folder") << "/m/Bebop/Band/Album" << m << "Jazz";
    // Both Bebop and Grunge lie above the album; the one nearer to it decides, which gives Rock
    // and not Jazz.
    QTest::newRow("innermost genre folder wins") << "/m/Bebop/Grunge/Album" << m << "Rock";
    QTest::newRow("directly inside the music folder") << "/m/Album" << m << "";
    // The last part of the path is the record itself, so its name is left out even where it is a
    // genre; only Band remains, which is none.
    QTest::newRow("the record's own folder is not asked") << "/m/Band/Bebop" << m << "";
    QTest::newRow("music folder given with its slash") << "/m/Bebop/Album" << QStringList{"/m/"} << "Jazz";
    // The prefix has to end at a folder border. Taken as plain text, /m/a would also match /m/ab
    // and the wrong part of the path would be searched.
    QTest::newRow("/m/a is no prefix of /m/ab") << "/m/ab/Bebop/Album" << QStringList{"/m/a", "/m/ab"} << "Jazz";
    QTest::newRow("only under /m/a, nothing of /m/ab") << "/m/ab/Bebop/Album" << QStringList{"/m/a"} << "";
    QTest::newRow("case decides the music folder") << "/M/Bebop/Album" << m << "";
    QTest::newRow("drive absent") << "" << m << "";
    QTest::newRow("the words above the music folder are not asked") << "/Bebop/m/Band/Album" << m << "";
}

void TestGenreHints::folder()
{
    QFETCH(QString, path);
    QFETCH(QStringList, folders);
    QTEST(folderGenreHint(*genreGeography(), path, folders), "shelf");
}

void TestGenreHints::kin_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("guess");
    // Three records with a genre are needed and one genre must hold at least sixty percent of
    // them: here Jazz has 2 of 3, about 67 percent.
    QTest::newRow("two of three") << QStringList{"Blues 1", "Jazz 2"} << "Jazz";
    QTest::newRow("two records are too few") << QStringList{"Jazz 2"} << "";
    // The limit itself is enough: 3 of 5 is exactly 60 percent, while the 2 of 4 in the next row
    // is 50 and gives no guess.
    QTest::newRow("three of five is sixty percent") << QStringList{"Blues 2", "Jazz 3"} << "Jazz";
    QTest::newRow("half is not enough") << QStringList{"Blues 2", "Jazz 2"} << "";
    QTest::newRow("three apart") << QStringList{"Blues 1", "Jazz 1", "Rock 1"} << "";
    QTest::newRow("nothing") << QStringList{} << "";
}

void TestGenreHints::kin()
{
    QFETCH(QStringList, rows);
    QTEST(kinGenreHint(counts(rows)), "guess");
}

void TestGenreHints::kinDatabase_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("genres");
    // Each album votes for its genre of highest share, and a tie votes for all tied. Album 1 votes
    // Rock, album 2 Rock and Pop, album 3 Jazz, Blues and Soul, so only Rock reaches 2 of 3.
    QTest::newRow("rock has two of three albums")
        << QStringList{"1:Rock:5", "2:Rock:3", "2:Pop:3", "3:Jazz:2", "3:Blues:2", "3:Soul:2"} << QStringList{"Rock"};
    QTest::newRow("two albums are too few, however alike") << QStringList{"1:Rock:5", "2:Rock:5"} << QStringList{};
    // Pop and Rock tie on albums 1 and 2, so both have 2 of 3 votes. Both are returned, in the
    // order of their text.
    QTest::newRow("equal votes go by text")
        << QStringList{"1:Rock:1", "1:Pop:1", "2:Rock:4", "2:Pop:4", "3:Jazz:1"} << QStringList{"Pop", "Rock"};
    // Rock appears on all three albums but leads only on the third, so it has 1 vote against 2 for
    // Jazz.
    QTest::newRow("the top genre wins the album, not the others")
        << QStringList{"1:Jazz:9", "1:Rock:1", "2:Jazz:9", "2:Rock:1", "3:Rock:9"} << QStringList{"Jazz"};
    // The two spellings are added before the album's winner is chosen: 3 + 3 = 6 beats Jazz with
    // 5. Counted apart, album 1 would go to Jazz.
    QTest::newRow("shares add up under one shelf")
        << QStringList{"1:rock:3", "1:Rock:3", "1:Jazz:5", "2:Rock:1", "3:Rock:1"} << QStringList{"Rock"};
    // Rock has 2 votes of 4, which is 50 percent, so the list is empty.
    QTest::newRow("below sixty percent") << QStringList{"1:Rock:1", "2:Jazz:1", "3:Blues:1", "4:Rock:1"} << QStringList{};
}

void TestGenreHints::kinDatabase()
{
    QFETCH(QStringList, rows);
    QTEST(kinDatabaseGenreHint(others(rows)), "genres");
}

void TestGenreHints::guessesAndTheirRows()
{
    // Two Jazz and one Blues give Kin a 2 of 3 majority, which is what k4 is guessed from.
    add("k1", "Kin", "Jazz");
    add("k2", "Kin", "Jazz");
    add("k3", "Kin", "Blues");
    add("k4", "Kin", "Unspecified");
    add("Bebop/Band/f1", "Solo", "Unspecified");
    // Nobody has no other record, so only the word Grunge in the title is left to place this one,
    // on the Rock shelf.
    add("w1", "Nobody", "Unspecified", "Grunge Classics");
    add("n1", "Nobody Else", "Unspecified", "Plain");
    add("va", "Various Artists", "Unspecified", "Plain");
    // Three Jazz records would be enough for an ordinary maker. They are here to show that
    // "Various Artists" is not treated as one.
    add("va2", "Various Artists", "Jazz");
    add("va3", "Various Artists", "Jazz");
    add("va4", "Various Artists", "Jazz");
    // The record under the genre folder is placed by the folders below the library's music folder.
    Settings().setValue("library/folders", QStringList{QFileInfo(m_rig.fullPath("x")).path()});
    m_rig.library().musicFolders().loadFolders();
    QCoreApplication::processEvents(); // the opening's own shelvesChanged, posted when its tidy ended
    // Attached after the event loop has been emptied, so the count starts with what step() itself
    // causes.
    QSignalSpy shelves(&m_rig.library(), &Library::shelvesChanged);
    LogCollector log;
    step();
    // A guess is stored as a main shelf with share 0 and source 'hint', so it can be told from
    // tagged or database genres and forgotten later.
    QCOMPARE(LibrarianRig::rows("SELECT dir, genre, share, top, source, raw FROM album_genre WHERE source='hint' ORDER BY dir"),
             (QStringList{"@1/Bebop/Band/f1|Jazz|0|1|hint|Jazz", "@1/k4|Jazz|0|1|hint|Jazz", "@1/w1|Rock|0|1|hint|Rock"}));
    QCOMPARE(LibrarianRig::rows("SELECT dir, genre FROM albums WHERE dir IN ('@1/k4','@1/Bebop/Band/f1','@1/w1','@1/n1','@1/va') "
                                "ORDER BY dir"),
             (QStringList{"@1/Bebop/Band/f1|Jazz", "@1/k4|Jazz", "@1/n1|Unspecified", "@1/va|Unspecified", "@1/w1|Rock"}));
    // The guess is also written as a record-level override, where was keeps the genre it replaced.
    QCOMPARE(LibrarianRig::rows("SELECT dir, genre, source, was FROM overrides WHERE track_index=-1 ORDER BY dir"),
             (QStringList{"@1/Bebop/Band/f1|Jazz|mb|{\"genre\":\"Unspecified\"}", "@1/k4|Jazz|mb|{\"genre\":\"Unspecified\"}",
                          "@1/w1|Rock|mb|{\"genre\":\"Unspecified\"}"}));
    // The various-artists record is never placed by its maker's other records.
    QCOMPARE(LibrarianRig::rows("SELECT dir FROM genre_hint_tried ORDER BY dir"), (QStringList{"@1/n1", "@1/va"}));
    // The version is written once the pass over the whole library is complete; a later pass
    // compares it to see whether guesses were made under another map.
    QCOMPARE(LibrarianRig::cell("SELECT value FROM meta WHERE key='hint_mapv'"), genreGeography()->mapv);
    QCOMPARE(LogCollector::count("A genre for 3 records that had none: 1 from the folder they sit in, 1 from their maker's "
                                 "other records (0 of those from the album database), 1 from a word in the title"),
             1);
    QTRY_COMPARE(shelves.count(), 1);

    // Nothing is owed any more: no note and no signal.
    LogCollector::clear();
    // The guessed records now have a genre and the other two are noted as tried, so this run finds
    // nothing to do.
    step();
    QCoreApplication::processEvents();
    QCOMPARE(LogCollector::count("A genre for"), 0);
    QCOMPARE(shelves.count(), 1);
}

void TestGenreHints::triedUntilTheSignatureChanges()
{
    add("k1", "Kin", "Jazz");
    add("k2", "Kin", "Jazz");
    add("k3", "Kin", "Unspecified");
    add("k4", "Kin", "Unspecified");
    step();
    // Kin has just two records with a genre, one short of the three needed, so both open records
    // are noted as tried without a guess.
    QCOMPARE(LibrarianRig::rows("SELECT dir FROM genre_hint_tried ORDER BY dir"), (QStringList{"@1/k3", "@1/k4"}));
    // A third record of the maker with a genre changes the others' signatures: both are tried again.
    add("k5", "Kin", "Jazz");
    step();
    QCOMPARE(LibrarianRig::rows("SELECT dir, genre FROM album_genre WHERE source='hint' ORDER BY dir"),
             (QStringList{"@1/k3|Jazz", "@1/k4|Jazz"}));
    // A record that gets its guess also loses its tried row, so the table holds just the ones
    // still without an answer.
    QCOMPARE(LibrarianRig::rows("SELECT dir FROM genre_hint_tried"), QStringList{});
}

void TestGenreHints::listenersOwnRowStaysTheirs()
{
    add("k1", "Kin", "Jazz");
    add("k2", "Kin", "Jazz");
    add("k3", "Kin", "Jazz");
    add("k4", "Kin", "Unspecified");
    test::lib::run("INSERT INTO overrides(dir, track_index, title, artist, genre, updated_at) VALUES('@1/k4', -1, 'Mine', '', '', 5)");
    step();
    // The guess fills the empty genre of the existing row, but title and the null source stay. The
    // null source marks the row as the listener's, not the librarian's.
    QCOMPARE(LibrarianRig::rows("SELECT title, genre, source FROM overrides WHERE dir='@1/k4'"), QStringList{"Mine|Jazz|<null>"});
}

void TestGenreHints::newMapForgetsTheLibrariansGuessesOnly()
{
    add("k1", "Kin", "Jazz");
    add("k2", "Kin", "Jazz");
    add("k3", "Kin", "Jazz");
    add("k4", "Kin", "Unspecified");
    add("k5", "Kin", "Unspecified");
    test::lib::run("INSERT INTO overrides(dir, track_index, title, artist, genre, updated_at) VALUES('@1/k5', -1, 'Mine', '', '', 5)");
    step();
    QCOMPARE(LibrarianRig::rows("SELECT dir, mapv FROM album_genre WHERE source='hint' ORDER BY dir"),
             (QStringList{"@1/k4|" + genreGeography()->mapv, "@1/k5|" + genreGeography()->mapv}));
    // Under an older map the librarian's own guess is made again; the one in the listener's row stays.
    test::lib::run("UPDATE album_genre SET mapv='older' WHERE source='hint'");
    test::lib::run("UPDATE meta SET value='older' WHERE key='hint_mapv'");
    LogCollector log;
    step();
    QCOMPARE(LogCollector::count("[genres] 1 guessed homes to be guessed again — the map changed"), 1);
    QCOMPARE(LibrarianRig::rows("SELECT dir, mapv FROM album_genre WHERE source='hint' ORDER BY dir"),
             (QStringList{"@1/k4|" + genreGeography()->mapv, "@1/k5|older"}));
    QCOMPARE(LibrarianRig::cell("SELECT value FROM meta WHERE key='hint_mapv'"), genreGeography()->mapv);
}

void TestGenreHints::foldersGivenTouchOnlyThoseAndKeepTheMapVersion()
{
    add("k1", "Kin", "Jazz");
    add("k2", "Kin", "Jazz");
    add("k3", "Kin", "Jazz");
    add("k4", "Kin", "Unspecified");
    add("k5", "Kin", "Unspecified");
    // Removed first, so that the check below shows the step did not write it and does not merely
    // find an earlier value.
    test::lib::run("DELETE FROM meta WHERE key='hint_mapv'");
    // "gone" has no record and is passed over without disturbing k5.
    step({LibrarianRig::dir("k5"), LibrarianRig::dir("gone")});
    QCOMPARE(LibrarianRig::rows("SELECT dir FROM album_genre WHERE source='hint'"), QStringList{"@1/k5"});
    QCOMPARE(LibrarianRig::cell("SELECT value FROM meta WHERE key='hint_mapv'"), QString("<none>"));
}

void TestGenreHints::stopLeavesTheMapVersionUnwritten()
{
    add("k1", "Kin", "Jazz");
    add("k2", "Kin", "Jazz");
    add("k3", "Kin", "Jazz");
    add("k4", "Kin", "Unspecified");
    test::lib::run("DELETE FROM meta WHERE key='hint_mapv'");
    // The stop is asked for before the step begins, so not even k4, which has enough evidence for
    // a guess, is written.
    m_rig.library().stopForNow();
    step();
    QCOMPARE(LibrarianRig::rows("SELECT dir FROM album_genre WHERE source='hint'"), QStringList{});
    QCOMPARE(LibrarianRig::cell("SELECT value FROM meta WHERE key='hint_mapv'"), QString("<none>"));
}

void TestGenreHints::failedBatchIsRolledBackAndTriedAgain()
{
    add("k1", "Kin", "Jazz");
    add("k2", "Kin", "Jazz");
    add("k3", "Kin", "Jazz");
    add("k4", "Kin", "Unspecified");
    add("n1", "Nobody", "Unspecified", "Plain");
    test::lib::run("DELETE FROM meta WHERE key='hint_mapv'");
    // The trigger lets the step run as usual until its first insert of a guess, which SQLite then
    // refuses.
    test::lib::run("CREATE TRIGGER refuse_hint BEFORE INSERT ON album_genre WHEN NEW.source='hint' "
                   "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    LogCollector log;
    step();
    QCOMPARE(LogCollector::count("[genres] a batch of guessed genres was NOT saved — rolled back; tried again next pass"), 1);
    QCOMPARE(LibrarianRig::rows("SELECT dir FROM overrides"), QStringList{});
    // n1 has no guess and its tried row was not refused itself, but it shares the batch with k4
    // and is taken back with it. Otherwise n1 would be skipped next time on the strength of a
    // failed pass.
    QCOMPARE(LibrarianRig::rows("SELECT dir FROM genre_hint_tried"), QStringList{});
    QCOMPARE(LibrarianRig::cell("SELECT genre FROM albums WHERE dir='@1/k4'"), QString("Unspecified"));
    QCOMPARE(LibrarianRig::cell("SELECT value FROM meta WHERE key='hint_mapv'"), QString("<none>"));
    test::lib::run("DROP TRIGGER refuse_hint");
    // With the trigger gone the same step completes: nothing left from the failed run keeps k4 or
    // n1 from being taken up again.
    step();
    QCOMPARE(LibrarianRig::rows("SELECT dir FROM album_genre WHERE source='hint'"), QStringList{"@1/k4"});
    QCOMPARE(LibrarianRig::rows("SELECT dir FROM genre_hint_tried"), QStringList{"@1/n1"});
}

VELMORA_TEST_MAIN(TestGenreHints)
#include "tst_genrehints.moc"
