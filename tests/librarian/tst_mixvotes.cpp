/*
 * Tests how genre votes for a mixtape are drawn from its track list. The helpers that clean a
 * title, read a length and pair artist with title are checked on their own, the whole step against
 * a small album database. That database is built once for the run, while a library is opened and
 * closed around each test. The voting tests write a tape straight into the library's tables, run
 * the step and read the votes and the stamp back with SQL. Clearing the stamp makes a record owed
 * again.
 */
#include "librarian/mixvotes.h"
#include "librarian/librarian.h"
#include "library/library.h"
#include "records/matcher.h"
#include "albumdbfixture.h"
#include "librarianfixture.h"
#include "libraryfixture.h"
#include "logcollector.h"
#include "testmain.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtSql/QSqlQuery>

using namespace velmora;
using velmora::test::LibrarianRig;
using velmora::test::LogCollector;

class TestMixVotes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void title_data();
    void title();
    void clock_data();
    void clock();
    void candidates_data();
    void candidates();

    void votesOncePerDatabase();
    void tooFewMatchesAreStampedWithoutVotes();

private:
    // A mixtape record: tracks as "artist|title|time".
    void addMixtape(const QString &name, const QStringList &tracks);
    void step();
    LibrarianRig m_rig;
};

void TestMixVotes::initTestCase()
{
    // The file must exist before rows can be added to it. A length takes two bytes, low byte
    // first: x'D200' is 0x00D2, so Red Sky lasts 210 s and its neighbours 200, 190 and 180 s. Twin
    // and TWIN differ only in case, which makes that name ambiguous.
    QVERIFY(m_rig.makeAlbumDatabase());
    // Titles joined by U+001F, lengths as little-endian 16-bit seconds.
    QVERIFY(test::alterAlbumDb(
        m_rig.albumDatabasePath(),
        {"INSERT INTO artist(id, gid, name, type) VALUES(9101, x'00000000000000000000000000009101', 'Alba Voss', 1), "
         "(9102, x'00000000000000000000000000009102', 'Twin', 1), (9103, x'00000000000000000000000000009103', 'TWIN', 1), "
         "(9104, x'00000000000000000000000000009104', 'Cora Lind', 1)",
         "INSERT INTO album(id) VALUES(9301), (9302)",
         "INSERT INTO release(id, gid, artist, title, ntracks, album) VALUES"
         "(9201, x'00000000000000000000000000009201', 'Alba Voss', 'Colours', 4, 9301),"
         "(9202, x'00000000000000000000000000009202', 'Cora Lind', 'Days', 2, 9302),"
         "(9203, x'00000000000000000000000000009203', 'Twin', 'Whatever', 1, 9301)",
         "INSERT INTO tracklist(id, titles, secs) VALUES"
         "(9201, 'Red Sky' || char(31) || 'Blue Sea' || char(31) || 'Green Hill' || char(31) || 'Grey Dawn', x'D200C800BE00B400'),"
         "(9202, 'Night Song' || char(31) || 'Day Song', x'F000FA00'),"
         "(9203, 'Whatever', x'C800')",
         "INSERT INTO genre(id, name) VALUES(9401, 'bebop'), (9402, 'grunge')",
         "INSERT INTO album_genre(album, genre, share) VALUES(9301, 9401, 500), (9301, 9402, 500), (9302, 9401, 100)"}));
}

void TestMixVotes::init()
{
    QVERIFY(m_rig.openLibrary());
}

void TestMixVotes::cleanup()
{
    m_rig.closeLibrary();
}

void TestMixVotes::addMixtape(const QString &name, const QStringList &tracks)
{
    const QString dir = LibrarianRig::dir(name);
    const qint64 id = m_rig.addRecord(dir, name, "Various Artists", {}, {});
    QVERIFY(id > 0);
    QJsonArray list;
    for (const QString &track : tracks) {
        const QStringList f = track.split('|');
        QJsonObject o{{"title", f.value(1)}, {"time", f.value(2)}};
        // A track without an artist gets no artist key at all, so the step has to find the artist
        // in the title or the folder name.
        if (!f.value(0).isEmpty())
            o.insert("artist", f.value(0));
        list.append(o);
    }
    test::lib::run("UPDATE albums SET mixtape=1, tracklist=? WHERE id=?",
                   {QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)), id});
    test::lib::run("INSERT INTO enrich_album(dir, mb_status) VALUES(?, 'MB_MIXTAPE')", {dir});
}

void TestMixVotes::step()
{
    QSqlDatabase db = test::lib::gui();
    // The votes are written when this returns, so the tests read the tables straight after it.
    Librarian::of(m_rig.library()).stepMixVotes(db, m_rig.matcher());
}

void TestMixVotes::title_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("bare");
    // A number followed by a dash, dot, bracket or underscore goes together with that mark and the
    // blanks around it. Four digits stay, so a title like 1999 does not end up empty.
    QTest::newRow("number and dash") << "03 - Some Song" << "Some Song";
    QTest::newRow("number and dot") << "12. Song" << "Song";
    QTest::newRow("number and bracket") << "7) Song" << "Song";
    QTest::newRow("underscore") << " 05_Song " << "Song";
    QTest::newRow("a year stays") << "1999" << "1999";
    QTest::newRow("four digits stay") << "1234 Song" << "1234 Song";
    QTest::newRow("no number") << "Song 2" << "Song 2";
}

void TestMixVotes::title()
{
    QFETCH(QString, title);
    QTEST(mixvotes::titleWithoutNumber(title), "bare");
}

void TestMixVotes::clock_data()
{
    QTest::addColumn<QString>("time");
    QTest::addColumn<int>("seconds");
    // Each part is worth 60 times the one after it: 1:02:03 is 3600 + 120 + 3 = 3723. A part that
    // is no number counts as 0, which leaves 7 for x:07.
    QTest::newRow("minutes") << "3:30" << 210;
    QTest::newRow("hours") << "1:02:03" << 3723;
    QTest::newRow("unreadable part") << "x:07" << 7;
    QTest::newRow("empty") << "" << 0;
}

void TestMixVotes::clock()
{
    QFETCH(QString, time);
    QTEST(mixvotes::clockSeconds(time), "seconds");
}

void TestMixVotes::candidates_data()
{
    QTest::addColumn<QString>("artist");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("pairs");
    // The track number has to go before the title is split at its dash, or 03 would come out as
    // the artist.
    QTest::newRow("numbered title, no artist, no folder artist") << "" << "03 - Some Song" << "" << QStringList{};
    QTest::newRow("numbered title under the folder artist") << "" << "03 - Some Song" << "Folk"
                                                            << QStringList{"Folk|Some Song"};
    QTest::newRow("artist in the title") << "" << "Artist - Song" << "" << QStringList{"Artist|Song"};
    QTest::newRow("three parts: first and last") << "" << "Artist - Song - Live" << "" << QStringList{"Artist|Live"};
    QTest::newRow("own artist repeated in the title") << "A" << "A - Song" << "" << QStringList{"A|Song"};
    // The order of the pairs counts: the own artist with its repeated name cut from the title, the
    // own artist with the last part, then the folder artist with the title uncut. In the row
    // above, the first two agree and the pair is listed once.
    QTest::newRow("own artist, any case, and a dash left")
        << "A" << "a - Song - Live" << "F" << QStringList{"A|Song - Live", "A|Live", "F|a - Song - Live"};
}

void TestMixVotes::candidates()
{
    QFETCH(QString, artist);
    QFETCH(QString, title);
    QFETCH(QString, folder);
    QStringList shown;
    for (const mixvotes::Candidate &c : mixvotes::candidates(artist, title, folder))
        shown << c.first + '|' + c.second;
    QTEST(shown, "pairs");
}

void TestMixVotes::votesOncePerDatabase()
{
    addMixtape("Mix One", {"Alba Voss|01 - Red Sky|3:30",        // 210 s
                           "|Alba Voss - Blue Sea|3:20",         // artist from the title
                           "alba voss|Green Hill|3:20",          // 190 s: 10 apart still counts
                           "Alba Voss|Grey Dawn|3:11",           // 180 s: 11 apart does not
                           "Twin|Whatever|3:20",                 // two artists answer to the name
                           "Cora Lind|Night Song|4:00",
                           "Cora Lind|Go|"});                    // folds to two letters
    // These three tracks would be enough for a vote, so Pop standing alone afterwards shows that
    // existing vote rows are kept. The record is stamped all the same.
    addMixtape("Mix Voted", {"Alba Voss|Red Sky|", "Alba Voss|Blue Sea|", "Alba Voss|Green Hill|"});
    test::lib::run("INSERT INTO album_genre(dir, genre, share, top, source, raw, mapv) VALUES('@1/Mix Voted', 'Pop', 1000, 1, "
                   "'vote', 'Pop', 'x')");
    LogCollector log;
    step();
    // Three tracks of a bebop-and-grunge album and one of a bebop album: 2500 against 1500.
    QCOMPARE(LibrarianRig::rows("SELECT dir, genre, share, top, source, raw FROM album_genre WHERE source='vote' ORDER BY dir, genre"),
             (QStringList{"@1/Mix One|Jazz|625|1|vote|Jazz", "@1/Mix One|Rock|375|0|vote|Rock", "@1/Mix Voted|Pop|1000|1|vote|Pop"}));
    const QString identity = m_rig.matcher().identity();
    QCOMPARE(LibrarianRig::rows("SELECT dir, mixvote_from FROM enrich_album ORDER BY dir"),
             (QStringList{"@1/Mix One|" + identity, "@1/Mix Voted|" + identity}));
    QCOMPARE(LogCollector::count("[librarian] είδη κασετών από τη MusicBrainz: 1 σακιά"), 1);

    // Stamped with this database: the next run looks at neither.
    test::lib::run("DELETE FROM album_genre WHERE dir='@1/Mix One'");
    step();
    QCOMPARE(LibrarianRig::rows("SELECT dir FROM album_genre WHERE dir='@1/Mix One'"), QStringList{});
    // Owed again (the scan commit clears the stamp): voted again.
    test::lib::run("UPDATE enrich_album SET mixvote_from=NULL WHERE dir='@1/Mix One'");
    step();
    QCOMPARE(LibrarianRig::rows("SELECT genre, share FROM album_genre WHERE dir='@1/Mix One' ORDER BY genre"),
             (QStringList{"Jazz|625", "Rock|375"}));
}

void TestMixVotes::tooFewMatchesAreStampedWithoutVotes()
{
    // The folder names the artist: numbered titles without one are looked for under it.
    addMixtape("Cora Lind - Mix Two", {"|02 - Day Song|4:10", "|Night Song|"});
    // Day Song at 4:10 is 250 s, as in the database, and Night Song has no time to compare. Both
    // match, which is one short of the three a vote needs.
    step();
    QCOMPARE(LibrarianRig::rows("SELECT genre FROM album_genre WHERE source='vote'"), QStringList{});
    // The stamp is set although no vote was written, so such a tape is not looked up again on the
    // next run.
    QCOMPARE(LibrarianRig::cell("SELECT mixvote_from FROM enrich_album"), m_rig.matcher().identity());
    // A third matching track makes a vote.
    test::lib::run("UPDATE albums SET tracklist=? WHERE dir='@1/Cora Lind - Mix Two'",
                   {"[{\"title\":\"02 - Day Song\",\"time\":\"4:10\"},{\"title\":\"Night Song\"},"
                    "{\"artist\":\"Alba Voss\",\"title\":\"Red Sky\"}]"});
    test::lib::run("UPDATE enrich_album SET mixvote_from=NULL");
    step();
    // Night Song and Day Song give Jazz 1000 each, and Red Sky adds 500 to Jazz and 500 to Rock:
    // 2500 and 500 of 3000. Shares are cut to whole numbers, so 833 and 166 do not add up to 1000.
    QCOMPARE(LibrarianRig::rows("SELECT genre, share, top FROM album_genre WHERE source='vote' ORDER BY genre"),
             (QStringList{"Jazz|833|1", "Rock|166|0"}));
}

VELMORA_TEST_MAIN(TestMixVotes)
#include "tst_mixvotes.moc"
