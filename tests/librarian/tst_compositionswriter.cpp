/*
 * Checks that writeCompositions() stores a batch of albums' works as a whole or not at all, and
 * keeps the composer table in step with them. init() sets up a fresh library with six albums, and
 * albumWith() builds the picks the tests write. A callback answers for an album by its index in
 * the batch: 1 writes it, 0 leaves its stored rows alone, -1 abandons the batch. The tests then
 * read the tables back as text rows, or compare whole dumps taken before and after a write that
 * must fail. markGuessSeen() is tried both inside such a callback and by direct calls.
 */
#include "librarian/compositionswriter.h"
#include "library/library.h"
#include "records/recordsfolder.h"
#include "common/settings.h"
#include "libraryfixture.h"
#include "testmain.h"

#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlQuery>
#include <QtSql/QSqlRecord>

#include <memory>

using namespace velmora;
using namespace velmora::test::lib;

namespace {

// Reads the whole table, sorted by key, so that a composer left behind shows up as an extra row in
// the comparison.
QStringList composers()
{
    return rowsOf(QStringLiteral("SELECT akey, name, perfs, classical, shown, shelf FROM composer ORDER BY akey"));
}

// Builds an album with one work on tracks 0 and 1. The work number serves as composition, canon
// and group alike and also makes the title: work 41 becomes "Work 41", which lets a trigger single
// out one album.
AlbumWorks albumWith(qint64 album, const QString &perf, const QString &composer, const QString &name, qint64 work,
                     bool own = false, bool classical = false)
{
    AlbumWorks a;
    a.album = album;
    a.perf = perf;
    a.tracks << WorkTrack{0, work, work, work, composer} << WorkTrack{1, work, work, work, composer};
    AlbumWork w;
    w.composition = work;
    w.canon = work;
    w.title = QStringLiteral("Work %1").arg(work);
    w.composer = composer;
    w.composer_name = name;
    // Two unlike numbers, so that a mix-up of the two columns would show in the row read back.
    w.nparts_here = 2;
    w.nparts_all = 3;
    w.first_idx = 0;
    w.last_idx = 1;
    w.own = own;
    w.classical = classical;
    a.works << w;
    return a;
}

const AdmitAlbum admitAll = [](int) { return 1; };

} // namespace

class TestCompositionsWriter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void writesRowsAndNulls();
    void shownComposers_data();
    void shownComposers();
    void emptyPickClearsAndForgetsComposer();
    void passedOverAlbumKeepsItsRows();
    void abandonedBatchLeavesNothing();
    void failedStatementLeavesNothing();
    void guessMarkPassesOverChangedAlbums();

private:
    // Made anew by init() for each test and destroyed by cleanup().
    std::unique_ptr<Library> m_lib;
    QTemporaryDir m_mountDir;
    QTemporaryDir m_data;
};

void TestCompositionsWriter::initTestCase()
{
    // Runs once, ahead of the first init(), so the mounts and the data directory are set before
    // any Library is made.
    useRootOnlyMounts(m_mountDir);
    mb::setDataDir(m_data.path());
}

void TestCompositionsWriter::init()
{
    removeLibraryFiles();
    Settings().clear();
    m_lib = std::make_unique<Library>();
    m_lib->waitForTidy();
    // Albums 1 to 6 start with the track list "[]". Album 1 alone has the artist key "maren holt";
    // the other composers used in these tests match no album artist.
    for (int k = 1; k <= 6; ++k)
        run("INSERT INTO albums(id, dir, mtime, artist, artist_search, tracklist) VALUES(?, ?, 1, 'Someone', ?, '[]')",
            {k, QStringLiteral("@1/album%1").arg(k), k == 1 ? QStringLiteral("maren holt") : QStringLiteral("someone")});
    // The abandoned-batch test stamps this row. Albums 2 and 3 get theirs in the guess test, which
    // needs another status.
    run("INSERT INTO enrich_album(dir, mbid, mb_status) VALUES('@1/album1', 'x', 'MB_OK')");
}

void TestCompositionsWriter::cleanup()
{
    // The library must be gone before the next init() removes its files.
    m_lib.reset();
}

void TestCompositionsWriter::writesRowsAndNulls()
{
    QSqlDatabase db = gui();
    AlbumWorks a = albumWith(1, "fam:1", "maren holt", "Maren Holt", 700, false, true);
    // A third track with no composer. Its composition 701 differs from canon and group 700, so a
    // writer that stored the canon in place of the composition would be caught.
    a.tracks << WorkTrack{2, 701, 700, 700, QString()};
    AlbumWork untitledComposer;
    untitledComposer.composition = 701;
    untitledComposer.canon = 700;
    // Catalogue number, composer and composer name stay unset on this work and must come back as
    // NULL, while the unset counts and marks come back as 0.
    untitledComposer.title = QStringLiteral("Loose");
    a.works << untitledComposer;
    QVERIFY(writeCompositions(db, {a}, QStringLiteral("mb"), "stepCompositions", admitAll));
    QCOMPARE(rowsOf("SELECT album, idx, composition, canon, grp, composer, perf, source FROM track_composition ORDER BY idx"),
             (QStringList{"1|0|700|700|700|maren holt|fam:1|mb", "1|1|700|700|700|maren holt|fam:1|mb",
                          "1|2|701|700|700|NULL|fam:1|mb"}));
    QCOMPARE(rowsOf("SELECT album, composition, canon, perf, title, catno, composer, composer_name, nparts_here, nparts_all, "
                    "first_idx, last_idx, own, classical FROM album_composition ORDER BY composition"),
             (QStringList{"1|700|700|fam:1|Work 700|NULL|maren holt|Maren Holt|2|3|0|1|0|1",
                          "1|701|700|fam:1|Loose|NULL|NULL|NULL|0|0|0|0|0|0"}));
    // Album 1 stands under the composer's own key: it counts on the composer's shelf.
    QCOMPARE(composers(), QStringList{"maren holt|Maren Holt|1|1|1|1"});
}

void TestCompositionsWriter::shownComposers_data()
{
    QTest::addColumn<int>("performances");
    QTest::addColumn<bool>("own");
    QTest::addColumn<bool>("classical");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("row");
    // The expected row reads key, name, performances, classical, shown, shelf. Five performances
    // are enough to be shown, four are not.
    QTest::newRow("five performances: shown") << 5 << false << false << "Ivo Holt" << "ivo holt|Ivo Holt|5|0|1|0";
    QTest::newRow("four performances: not shown") << 4 << false << false << "Ivo Holt" << "ivo holt|Ivo Holt|4|0|0|0";
    // One performance is enough once its work is classical.
    QTest::newRow("one classical work: shown") << 1 << false << true << "Ivo Holt" << "ivo holt|Ivo Holt|1|1|1|0";
    // The composer keeps a row, but six classical performances add nothing to it when they are the
    // listener's own.
    QTest::newRow("only the listener's own albums: nothing counts")
        << 6 << true << true << "Ivo Holt" << "ivo holt|Ivo Holt|0|0|0|0";
    // Six performances and classical works would each be enough, yet the name keeps the shown
    // field at 0. The classical field reads 1 for several classical works, so it is a mark and not
    // a count.
    QTest::newRow("a bracketed name is never shown") << 6 << false << true << "[traditional]"
                                                     << "ivo holt|[traditional]|6|1|0|0";
}

void TestCompositionsWriter::shownComposers()
{
    QFETCH(int, performances);
    QFETCH(bool, own);
    QFETCH(bool, classical);
    QFETCH(QString, name);
    QFETCH(QString, row);
    QSqlDatabase db = gui();
    // Performance k goes on album k + 1 with work 800 + k: five performances fill albums 1 to 5.
    // The extra entry repeats "perf0" on album 6, or on album 1 when all six albums are taken.
    QList<AlbumWorks> batch;
    for (int k = 0; k < performances; ++k)
        batch << albumWith(1 + k, QStringLiteral("perf%1").arg(k), "ivo holt", name, 800 + k, own, classical);
    // A second album of one performance does not count twice.
    batch << albumWith(performances + 1 <= 6 ? 6 : 1, "perf0", "ivo holt", name, 900, own, false);
    QVERIFY(writeCompositions(db, batch, QStringLiteral("mb"), "stepCompositions", admitAll));
    QCOMPARE(composers(), QStringList{row});
}

void TestCompositionsWriter::emptyPickClearsAndForgetsComposer()
{
    QSqlDatabase db = gui();
    // Ivo Holt is credited on album 2 alone, Vera Holt on 3 and 4. Clearing 2 and 3 then takes the
    // last credit from one and leaves the other a single one.
    QVERIFY(writeCompositions(db, {albumWith(2, "p2", "ivo holt", "Ivo Holt", 10), albumWith(3, "p3", "vera holt", "Vera Holt", 11),
                                   albumWith(4, "p4", "vera holt", "Vera Holt", 12)},
                              QStringLiteral("mb"), "stepCompositions", admitAll));
    QCOMPARE(composers(), (QStringList{"ivo holt|Ivo Holt|1|0|0|0", "vera holt|Vera Holt|2|0|0|0"}));
    // A pick with neither tracks nor works is still written: it removes the rows the album had and
    // puts none in their place.
    AlbumWorks empty2;
    empty2.album = 2;
    empty2.perf = "p2";
    AlbumWorks empty3;
    empty3.album = 3;
    empty3.perf = "p3";
    QVERIFY(writeCompositions(db, {empty2, empty3}, QStringLiteral("mb"), "stepCompositions", admitAll));
    QCOMPARE(rowsOf("SELECT album FROM track_composition WHERE album IN (2,3)"), QStringList());
    QCOMPARE(rowsOf("SELECT album FROM album_composition WHERE album IN (2,3)"), QStringList());
    // Nobody credits Ivo Holt any more; Vera Holt keeps album 4 and is counted again.
    QCOMPARE(composers(), QStringList{"vera holt|Vera Holt|1|0|0|0"});
}

void TestCompositionsWriter::passedOverAlbumKeepsItsRows()
{
    QSqlDatabase db = gui();
    QVERIFY(writeCompositions(db, {albumWith(2, "p2", "ivo holt", "Ivo Holt", 10)}, QStringLiteral("mb"), "stepCompositions",
                              admitAll));
    // Records the indexes asked for: the callback must run once per album, in batch order, and go
    // on after a 0.
    QList<int> asked;
    const AdmitAlbum passOverFirst = [&asked](int index) {
        asked << index;
        return index == 0 ? 0 : 1;
    };
    QVERIFY(writeCompositions(db, {albumWith(2, "p2", "other", "Other", 20), albumWith(3, "p3", "other", "Other", 21)},
                              QStringLiteral("file"), "stepGuessWorks", passOverFirst));
    QCOMPARE(asked, (QList<int>{0, 1}));
    // Album 2 still has work 10 from the first write, with its old source; work 20 was never
    // stored. Album 3 has the new work 21.
    QCOMPARE(rowsOf("SELECT album, composition, source FROM track_composition ORDER BY album, idx"),
             (QStringList{"2|10|mb", "2|10|mb", "3|21|file", "3|21|file"}));
}

void TestCompositionsWriter::abandonedBatchLeavesNothing()
{
    QSqlDatabase db = gui();
    // Gives album 5 rows of its own, so the dump would also show if the refused batch had replaced
    // them.
    QVERIFY(writeCompositions(db, {albumWith(5, "p5", "ivo holt", "Ivo Holt", 10)}, QStringLiteral("mb"), "stepCompositions",
                              admitAll));
    const QStringList before = dumpTables(db);
    // The callback stamps each album as it admits it; the third refuses the whole batch.
    const AdmitAlbum stampThenRefuse = [&db](int index) {
        if (index == 2)
            return -1;
        // The stamp uses the writer's own connection, so it must be undone along with the batch.
        // It needs the row from init(): without it the UPDATE would match nothing and the dumps
        // would agree for the wrong reason.
        QSqlQuery q(db);
        q.exec(QStringLiteral("UPDATE enrich_album SET works_from='seen' WHERE dir='@1/album1'"));
        return 1;
    };
    QVERIFY(!writeCompositions(db, {albumWith(1, "p1", "vera holt", "Vera Holt", 30), albumWith(2, "p2", "vera holt", "Vera Holt", 31),
                                    albumWith(5, "p5", "vera holt", "Vera Holt", 32)},
                               QStringLiteral("mb"), "stepCompositions", stampThenRefuse));
    QCOMPARE(dumpTables(db), before);
}

void TestCompositionsWriter::failedStatementLeavesNothing()
{
    QSqlDatabase db = gui();
    const QStringList before = dumpTables(db);
    // Work 41 belongs to the second album, so the insert fails there and the rows of album 2,
    // which nothing refuses, must not stay either.
    run("CREATE TEMP TRIGGER refuse_title BEFORE INSERT ON album_composition WHEN NEW.title='Work 41' BEGIN SELECT "
        "RAISE(ABORT, 'refused'); END");
    QVERIFY(!writeCompositions(db, {albumWith(2, "p2", "vera holt", "Vera Holt", 40), albumWith(3, "p3", "vera holt", "Vera Holt", 41)},
                               QStringLiteral("mb"), "stepCompositions", admitAll));
    run("DROP TRIGGER refuse_title");
    QCOMPARE(dumpTables(db), before);
}

void TestCompositionsWriter::guessMarkPassesOverChangedAlbums()
{
    QSqlDatabase db = gui();
    run("INSERT INTO enrich_album(dir, mb_status) VALUES('@1/album2', 'MB_NOMATCH'), ('@1/album3', 'MB_NOMATCH')");
    // Work 50 gives album 3 something to keep when it is passed over later.
    QVERIFY(writeCompositions(db, {albumWith(3, "p3", "old", "Old", 50)}, QStringLiteral("file"), "stepGuessWorks", admitAll));
    // Picked with an empty track list; album 3's list changes before the write.
    run("UPDATE albums SET tracklist='[{\"title\":\"new\"}]' WHERE id=3");
    const QList<AlbumWorks> batch{albumWith(2, "p2", "new", "New", 60), albumWith(3, "p3", "new", "New", 61)};
    // Turns the index back into an album and hands over what was known when it was picked, the
    // status and the track list "[]". Album 2 still matches, so it is marked and written; album 3
    // does not and gets 0.
    const AdmitAlbum seen = [&](int index) {
        const qint64 album = batch.at(index).album;
        return markGuessSeen(db, QStringLiteral("guess-1"), QStringLiteral("@1/album%1").arg(album), QStringLiteral("MB_NOMATCH"),
                             album, QStringLiteral("[]"));
    };
    QVERIFY(writeCompositions(db, batch, QStringLiteral("file"), "stepGuessWorks", seen));
    QCOMPARE(rowsOf("SELECT dir, coalesce(guess_from,'NULL') FROM enrich_album WHERE dir IN ('@1/album2','@1/album3') ORDER BY dir"),
             (QStringList{"@1/album2|guess-1", "@1/album3|NULL"}));
    QCOMPARE(rowsOf("SELECT album, composition FROM album_composition WHERE album IN (2,3) ORDER BY album"),
             (QStringList{"2|60", "3|50"}));
    // A mark that cannot run abandons the batch.
    const QString nomatch = QStringLiteral("MB_NOMATCH");
    // Album 3 fails on its track list, album 2 on its status, since MB_OK is not the stored
    // MB_NOMATCH. Both count as passed over, not as errors.
    QCOMPARE(markGuessSeen(db, "g", "@1/album3", nomatch, 3, "[]"), 0);
    QCOMPARE(markGuessSeen(db, "g", "@1/album2", QStringLiteral("MB_OK"), 2, "[]"), 0);
    // Here status and track list both match and the UPDATE itself fails. That must give -1, not
    // the 0 of a mark that found no matching row.
    run("CREATE TEMP TRIGGER refuse_mark BEFORE UPDATE OF guess_from ON enrich_album BEGIN SELECT RAISE(ABORT, 'no'); END");
    QCOMPARE(markGuessSeen(db, "g2", "@1/album2", nomatch, 2, "[]"), -1);
    run("DROP TRIGGER refuse_mark");
}

VELMORA_TEST_MAIN(TestCompositionsWriter)
#include "tst_compositionswriter.moc"
