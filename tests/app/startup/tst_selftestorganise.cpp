// "--organisestep NAME" runs one librarian step on the running program's library against the album
// database in use: unknown names and a missing database are refused, a step that owes nothing more
// is called once; in the process and in the built program.
#include "app/startup/selftest.h"
#include "common/settings.h"
#include "library/library.h"
#include "records/currentdatabase.h"
#include "records/matcher.h"
#include "records/recordsfolder.h"

#include "../../support/albumdbfixture.h"
#include "../../support/childprogram.h"
#include "../../support/libraryfixture.h"
#include "../../support/testmain.h"
#include "logcollector.h"
#include "selftestrun.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <memory>

using namespace velmora;

namespace {

using Run = test::SelfTestRun;

// Puts the switch in front of the arguments, so {"ready"} becomes "--organisestep ready". No
// engine is passed, as the steps work on the library alone.
Run runStep(const QStringList &args, Library *library)
{
    return test::runSelfTest(selftest::thirdGroup(), QStringList{"--organisestep"} + args, library);
}

} // namespace

// The library file and the album database carry over from slot to slot, and Qt Test runs the slots
// in the order declared here, not that of the bodies below: spellings comes before families.
// refusals needs the time before there is a database, stepsInTheProcess makes it, and the later
// slots use it. Each slot adds rows under dirs of its own, such as @9/G or @9/L, but the steps
// also see the rows left by earlier slots.
class TestSelfTestOrganise : public QObject
{
    Q_OBJECT
    QTemporaryDir m_mountDir;

private Q_SLOTS:
    void initTestCase();
    void refusals_data();
    void refusals();
    void stepsInTheProcess();
    void genreStepsInTheProcess();
    void linkStepInTheProcess();
    void spellingsStepInTheProcess();
    void familiesStepInTheProcess();
    void readyInTheProgram();
    void shelfStepsInTheProgram();
};

// The mounts directory is a member because QTemporaryDir deletes its folder when it goes, and all
// the slots need it.
void TestSelfTestOrganise::initTestCase()
{
    test::lib::useRootOnlyMounts(m_mountDir);
    test::lib::startFromNothing();
}

void TestSelfTestOrganise::refusals_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("said");
    // The whole list is compared, in the order printed, so a step added, renamed or moved has to
    // be changed here too.
    QTest::newRow("unknown step") << "everything" << "--organisestep: no step named «everything»; the steps are ready, parts, albumartists, unplaced, workids, born, shelf, names, years, refresh, genres, lonegenres, regions, identify, genrehints, mixvotes, compositions, guessworks, link, spellings, families";
    // The name is a real step, so this refusal comes from the missing database and not from the
    // name.
    QTest::newRow("no album database") << "ready" << "--organisestep: there is no album database on this computer";
}

void TestSelfTestOrganise::refusals()
{
    QFETCH(QString, name);
    QFETCH(QString, said);
    // The path of the database in use is remembered once found; forgetting it makes this row look
    // at the disk again.
    mb::resetCurrentDatabaseCache();
    Library library;
    library.waitForTidy();
    const Run run = runStep({name}, &library);
    QVERIFY(run.ran);
    QCOMPARE(run.status, selftest::cannotRun);
    QVERIFY2(run.lines.contains(said), qPrintable(run.lines.join('\n')));
}

// Three steps on the same rows: unplaced forgets the answers of A and B, ready prepares the
// database for look-ups, and identify then answers A and B again together with the new D.
void TestSelfTestOrganise::stepsInTheProcess()
{
    QVERIFY(QDir().mkpath(mb::dataDir() + "/mb"));
    QVERIFY(test::makeAlbumDb(mb::oldDatabasePath(), 0, {QStringLiteral("--id-epoch"), QStringLiteral("0123456789ab")}));
    // The refusals before this looked when there was no database. Without the reset that answer
    // could still be the remembered one.
    mb::resetCurrentDatabaseCache();
    QCOMPARE(mb::currentDatabasePath(), mb::oldDatabasePath());
    Library library;
    library.waitForTidy();
    // Written after waitForTidy(), as in the other slots, so that the library's own tidying is
    // over when the test's rows come in.
    test::lib::run("INSERT INTO albums(dir, mtime, title) VALUES('@9/A', 1, 'x'), ('@9/B', 1, 'y')");
    // Both kinds of unplaced answer: A had no match, and B had only a possible one, with an id.
    // The step is to forget the two alike.
    test::lib::run("INSERT INTO enrich_album(dir, mb_status, mbid) VALUES('@9/A', 'MB_NOMATCH', NULL), ('@9/B', 'MB_MAYBE', 'm')");

    Run run = runStep({"unplaced"}, &library);
    QCOMPARE(run.status, selftest::passed);
    QVERIFY2(run.lines.filter(QRegularExpression("^step unplaced #1: answered 0 in \\d+ ms — 2 unplaced answers forgotten$")).size() == 1,
             qPrintable(run.lines.join('\n')));
    // Forgetting sets the status to NULL and leaves the rows in place, which is what lets identify
    // take them up again below.
    QCOMPARE(test::lib::value("SELECT COUNT(*) FROM enrich_album WHERE mb_status IS NULL").toInt(), 2);

    run = runStep({"ready"}, &library);
    QCOMPARE(run.status, selftest::passed);
    QVERIFY2(run.lines.filter(QRegularExpression("^step ready #1: answered 0 in .* — usable=✓ identify=✓$")).size() == 1,
             qPrintable(run.lines.join('\n')));
    QVERIFY(run.lines.contains("  log: Getting the album database ready. The last part of it is worked out here rather than downloaded, once."));
    QCOMPARE(run.lines.filter(QStringLiteral("step ready #2")).size(), 0);
    // Built once: the next call says nothing more.
    run = runStep({"ready"}, &library);
    QCOMPARE(run.lines.filter(QStringLiteral("  log: ")).size(), 0);
    // A second reader opened on the file itself: the structures must be found there, not just in
    // the memory of the library that built them. 0 means nothing is left to build, as it does for
    // a step.
    mb::Matcher reader(mb::currentDatabasePath());
    QCOMPARE(reader.lookupIndexesReady(), 0);

    // The two records forgotten above and one the database knows by its names are answered.
    test::lib::run("INSERT INTO albums(dir, mtime, title, artist, track_count) VALUES('@9/D', 1, 'Six Rooms', "
                   "'Ines Calder', 6)");
    run = runStep({"identify"}, &library);
    QCOMPARE(run.status, selftest::passed);
    // Of the three records asked about only D is recognised. A and B count as identified too,
    // since a stored "no match" is an answer, and so nothing is left over.
    QVERIFY2(run.lines.filter(QRegularExpression("^step identify #1: answered 0 in .* — 1 recognised · 0 still being "
                                                 "written · 0 still to identify$"))
                     .size() == 1,
             qPrintable(run.lines.join('\n')));
    // The inner query sorts by dir so that the joined text comes out in one fixed order. B had
    // MB_MAYBE before and now has MB_NOMATCH, so it really was asked again.
    QCOMPARE(test::lib::value("SELECT group_concat(dir || ' ' || mb_status, ', ') FROM (SELECT * FROM enrich_album "
                              "ORDER BY dir)")
                 .toString(),
             QStringLiteral("@9/A MB_NOMATCH, @9/B MB_NOMATCH, @9/D MB_OK"));
}

void TestSelfTestOrganise::genreStepsInTheProcess()
{
    // The album database of the test before is still the one in use.
    Library library;
    library.waitForTidy();
    // G has no genre yet, and its title is the only text in the row that names a style. M is to
    // become the mixtape.
    test::lib::run("INSERT INTO albums(dir, mtime, title, artist, artist_search, genre) VALUES('@9/G', 1, 'Grunge Classics', "
                   "'Nobody', 'nobody', 'Unspecified'), ('@9/M', 1, 'Mix', 'Various Artists', 'various artists', 'Pop')");
    test::lib::run("UPDATE albums SET mixtape=1, tracklist='[]' WHERE dir='@9/M'");
    test::lib::run("INSERT INTO enrich_album(dir, mb_status) VALUES('@9/M', 'MB_MIXTAPE')");

    Run run = runStep({"genrehints"}, &library);
    QCOMPARE(run.status, selftest::passed);
    QVERIFY2(run.lines.filter(QRegularExpression("^step genrehints #1: answered 0 in .* — 1 records with a guessed genre, 0 tried "
                                                 "without one$")).size() == 1,
             qPrintable(run.lines.join('\n')));
    // The guess goes through to the album's row: "Grunge" in the title puts it on the Rock shelf
    // in place of Unspecified.
    QCOMPARE(test::lib::value("SELECT genre FROM albums WHERE dir='@9/G'").toString(), QString("Rock"));

    // A mixtape without tracks is looked at once and stamped, with no shelves by vote.
    run = runStep({"mixvotes"}, &library);
    QCOMPARE(run.status, selftest::passed);
    // Having no shelves by vote is a finished answer, so the mixtape is not owed a second look.
    QVERIFY2(run.lines.filter(QRegularExpression("^step mixvotes #1: answered 0 in .* — 0 mixtapes with shelves by vote, 0 still "
                                                 "owed$")).size() == 1,
             qPrintable(run.lines.join('\n')));
}

void TestSelfTestOrganise::linkStepInTheProcess()
{
    // The album database of the tests before is still the one in use.
    Library library;
    library.waitForTidy();
    // L gets a row here but none in albums: its status and release id are enough for the step to
    // find its people.
    test::lib::run("INSERT INTO enrich_album(dir, mb_status, mbid) VALUES('@9/L', 'MB_OK', ?)", {test::peopleMbid(7130)});

    const Run run = runStep({"link"}, &library);
    QCOMPARE(run.status, selftest::passed);
    // The totals take in identified records from earlier slots, so their numbers are left open.
    // What matters is that none is still to link.
    QVERIFY2(run.lines.filter(QRegularExpression("^step link #1: answered 0 in .* — \\d+ records linked to \\d+ people, 0 "
                                                 "identified records still to link$")).size() == 1,
             qPrintable(run.lines.join('\n')));
    // Sorted by id, so the four people of the release come in the same order as in the list they
    // are compared with.
    QCOMPARE(test::lib::value("SELECT group_concat(person, ' ') FROM (SELECT person FROM album_person WHERE dir='@9/L' "
                              "ORDER BY person)")
                 .toString(),
             QStringList({test::peopleMbid(7040, 1), test::peopleMbid(7041, 1), test::peopleMbid(7042, 1),
                          test::peopleMbid(7043, 1)})
                 .join(' '));
}

// F1 and F2 share one release and one work id, rg:f, so they must end as one family of two with a
// single row as its face.
void TestSelfTestOrganise::familiesStepInTheProcess()
{
    // The album database of the tests before is still the one in use; two folders of one album.
    Library library;
    library.waitForTidy();
    const QString identity = mb::Matcher(mb::currentDatabasePath()).identity();
    QVERIFY(!identity.isEmpty());
    for (const char *dir : {"@9/F1", "@9/F2"}) {
        test::lib::run("INSERT INTO albums(dir, mtime, title, artist) VALUES(?, 1, 'Night Lanterns', 'Mira Okafor')",
                       {QString::fromLatin1(dir)});
        // derived_from holds the release id, a bar and the identity of the database in use, here
        // "rel-f|" and the identity read above. It has to be read from the database, as the test
        // does not choose it.
        test::lib::run("INSERT INTO enrich_album(dir, mb_status, mbid, work_id, mb_artist, derived_from) VALUES(?, "
                       "'MB_OK', 'rel-f', 'rg:f', 'Mira Okafor', ?)",
                       {QString::fromLatin1(dir), QStringLiteral("rel-f|") + identity});
    }
    const Run run = runStep({"families"}, &library);
    QCOMPARE(run.status, selftest::passed);
    // Earlier slots left families too, so the number rebuilt is open; only rg:f has more than one
    // version, which makes the 1 exact.
    QVERIFY2(run.lines.filter(QRegularExpression("^step families #1: answered 0 in .* — \\d+ families rebuilt, 1 faces of "
                                                 "more than one version, 0 still owed$")).size() == 1,
             qPrintable(run.lines.join('\n')));
    // The face is F2 and carries the size of the family, 2, counting itself.
    QCOMPARE(test::lib::value("SELECT dir || '|' || family_n FROM albums WHERE face=1 AND family='rg:f'").toString(),
             QStringLiteral("@9/F2|2"));
}

// S is the album that D named in stepsInTheProcess, all in small letters and already identified,
// so the step has only the spelling to put right.
void TestSelfTestOrganise::spellingsStepInTheProcess()
{
    // The album database of the tests before is still the one in use.
    Library library;
    library.waitForTidy();
    // The title, the artist and six track names are all in small letters, which gives the 1, 1 and
    // 6 of the log line checked below.
    test::lib::run("INSERT INTO albums(dir, mtime, title, artist, tracklist) VALUES('@9/S', 1, 'six rooms', 'ines calder', "
                   "'[{\"title\":\"hall\"},{\"title\":\"kitchen\"},{\"title\":\"study\"},{\"title\":\"attic\"},"
                   "{\"title\":\"cellar\"},{\"title\":\"garden\"}]')");
    test::lib::run("INSERT INTO enrich_album(dir, mb_status, mbid, mb_why, names_at) VALUES('@9/S', 'MB_OK', ?, "
                   "'common writing · 0.95/0.90', 1)",
                   {test::fixtureMbid(19)});

    const Run run = runStep({"spellings"}, &library);
    QCOMPARE(run.status, selftest::passed);
    QVERIFY2(run.lines.filter(QRegularExpression("^step spellings #1: answered 0 in .* — 0 records still to spell$")).size() == 1,
             qPrintable(run.lines.join('\n')));
    QVERIFY2(run.lines.filter(QRegularExpression("^  log: Spelled 1 records as the album database does: 1 titles, 1 "
                                                 "artists, 6 track names")).size() == 1,
             qPrintable(run.lines.join('\n')));
    // The new spelling must be in the album's row and not only in the log.
    QCOMPARE(test::lib::value("SELECT title || '|' || artist FROM albums WHERE dir='@9/S'").toString(),
             QStringLiteral("Six Rooms|Ines Calder"));
}

// A process of its own shares no memory with the earlier slots, so it can find the structures
// ready only in the database file. The step's lines come out on standard error, and a passed step
// ends the program with 0.
void TestSelfTestOrganise::readyInTheProgram()
{
    // The database of the test before, whose structures now stand; the program says it is ready.
    test::ChildProgram child;
    child.start({"--organisestep", "ready"});
    QVERIFY(child.finish(60000));
    QVERIFY2(child.exitCode() == 0, qPrintable(child.standardError()));
    QVERIFY2(child.standardError().contains("— usable=✓ identify=✓"), qPrintable(child.standardError()));
}

// Runs the steps that fill in an identified record, one program for each, and reads the library
// only after the last has ended.
void TestSelfTestOrganise::shelfStepsInTheProgram()
{
    {
        // The inner block closes this library before the first program opens the same file.
        Library library;
        library.waitForTidy();
        // The artist is written with an initial; the shelf name checked at the end, Rhea Solano,
        // has to come from the album database.
        test::lib::run("INSERT INTO albums(dir, mtime, title, artist, artist_search) VALUES('@9/C', 1, 'z', 'R. Solano', "
                       "'r solano')");
        test::lib::run("INSERT INTO enrich_album(dir, mb_status, mbid) VALUES('@9/C', 'MB_OK', "
                       "'70001bbd-0000-4000-8000-000000001bbd')");
    }
    // Each step starts in a fresh process, so whatever a later one takes from an earlier one must
    // have been saved in the library.
    for (const char *name : {"workids", "born", "shelf", "names", "years", "refresh", "genres", "lonegenres", "regions"}) {
        test::ChildProgram child;
        child.start({"--organisestep", name});
        QVERIFY(child.finish(60000));
        QVERIFY2(child.exitCode() == 0, qPrintable(child.standardError()));
        QVERIFY2(child.standardError().contains(QStringLiteral("step %1 #1: answered 0").arg(QLatin1String(name))),
                 qPrintable(child.standardError()));
    }
    Library library;
    library.waitForTidy();
    QCOMPARE(test::lib::value("SELECT work_id FROM enrich_album WHERE dir='@9/C'").toString(), QStringLiteral("rg:7001"));
    QCOMPARE(test::lib::value("SELECT born FROM album_born").toInt(), 1685);
    QCOMPARE(test::lib::value("SELECT shelf_artist FROM albums WHERE dir='@9/C'").toString(), QStringLiteral("Rhea Solano"));
    // The release's folk (500) is the main shelf; baroque and ambient (300 each) stand beside it.
    QCOMPARE(test::lib::value("SELECT group_concat(genre || ':' || share || ':' || top, ',') FROM (SELECT * FROM album_genre "
                              "WHERE dir='@9/C' ORDER BY genre)").toString(),
             QStringLiteral("Ambient:300:0,Classical:300:0,Folk:500:1"));
    // The shelf marked as top is also the genre in the album's own row.
    QCOMPARE(test::lib::value("SELECT genre FROM albums WHERE dir='@9/C'").toString(), QStringLiteral("Folk"));
    // Only the end of the stored mark is compared; the part before it is left open.
    QVERIFY(test::lib::value("SELECT value FROM meta WHERE key='regions'").toString().endsWith(QStringLiteral("|c2")));
}

// The class is declared in this source file, so the moc output included below has to be compiled
// along with it.
VELMORA_TEST_MAIN(TestSelfTestOrganise)
#include "tst_selftestorganise.moc"
