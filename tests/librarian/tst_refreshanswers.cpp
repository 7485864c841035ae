/*
 * Exercises the pass that checks a library's stored shelves, credits and sleeve status against a
 * newly arrived album database. Small cases first pin down the text and sum helpers: the day in an
 * identity, the epoch comparison and the genre shares. The pass itself is then driven two ways:
 * through compare(), which calls compareWithNewDatabase directly and exposes counts, paging and
 * stopping, and through the Librarian's refreshFromNewDatabase, where the log line, status text,
 * return value and signals are checked. The cases share one rig, whose album database is made
 * once, while its library is opened and closed around every test run.
 */
#include "librarian/refreshanswers.h"
#include "librarian/librarian.h"
#include "library/library.h"
#include "library/scan/genrenames.h"
#include "records/matcher.h"
#include "albumdbfixture.h"
#include "librarianfixture.h"
#include "libraryfixture.h"
#include "logcollector.h"
#include "testmain.h"

#include <QtSql/QSqlQuery>
#include <QtTest/QSignalSpy>

using namespace velmora;
using velmora::test::LibrarianRig;

namespace {

// MBIDs of the fixture's people set: releases and artists.
QString peopleRelease(int id)
{
    // The id is written in hex in the first and last groups, zero-padded to 7 and 12 digits. For
    // 7101, which is 1bbd in hex, this gives 70001bbd-0000-4000-8000-000000001bbd.
    return QStringLiteral("7%1-0000-4000-8000-%2").arg(id, 7, 16, QLatin1Char('0')).arg(id, 12, 16, QLatin1Char('0'));
}

// Differs from peopleRelease in the fourth group, 8001 instead of 8000, so a release and a person
// with the same number still get different ids. The zero padding also makes text order follow
// number order, which lets expected lists be written by rising id and compared with an ORDER BY
// person.
QString person(int id)
{
    return QStringLiteral("7%1-0000-4000-8001-%2").arg(id, 7, 16, QLatin1Char('0')).arg(id, 12, 16, QLatin1Char('0'));
}

// Asks the library's own genre mapping for the shelf name, so expectations built from it follow
// the mapping instead of repeating its names here.
QString shelfOf(const char *raw)
{
    return scan::canonicalGenre(QString::fromUtf8(raw));
}

// Flattens the counts to one string so that a data row can state all five at once. The order is
// part of the contract with the rows: oneRecord() reads the third field, otherCredits, to learn
// whether people were rewritten.
QString counted(const RefreshCounts &c)
{
    return QStringLiteral("%1|%2|%3|%4|%5").arg(c.compared).arg(c.otherShelves).arg(c.otherCredits).arg(c.sleevesAgain).arg(c.notInDatabase);
}

} // namespace

// Qt Test runs the private slots in declaration order and calls a slot once per row of its _data
// partner. init() and cleanup() wrap each of those rows, so every row starts from a newly opened
// library, while initTestCase() runs once before them all.
class TestRefreshAnswers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void day_data();
    void day();
    void shares();
    void epochs_data();
    void epochs();

    void oneRecord_data();
    void oneRecord();
    void pagesOfAHundred();
    void emptyLibraryFinishes();
    void stopInsideAPageWritesNothingOfIt();
    void stopForNowLeavesTheStampOwed();
    void refusedWritePauses_data();
    void refusedWritePauses();
    void creditsChangedTellTheShelves();

private:
    // The defaults describe an ordinary uninterrupted pass: pages of 100, an empty keepGoing and
    // no progress record. Tests override just what they examine.
    RefreshOutcome compare(bool otherEpoch, RefreshCounts *counts, int pageSize = 100,
                           const std::function<bool(int)> &keepGoing = {}, QList<QPair<int, int>> *progress = nullptr);
    LibrarianRig m_rig;
};

void TestRefreshAnswers::initTestCase()
{
    // The two rows inserted next depend on this database existing. They are added before any
    // library is opened, so every test sees the same altered database.
    QVERIFY(m_rig.makeAlbumDatabase());
    // An album whose one raw genre comes twice, summing above a whole shelf.
    QVERIFY(test::alterAlbumDb(m_rig.albumDatabasePath(),
                               {"INSERT INTO album_genre VALUES(7004, 7001, 800)", "INSERT INTO album_genre VALUES(7004, 7001, 600)"}));
    // The shelf names serve as map keys and row text below. An empty name would make those
    // expectations meaningless, so a genre without a shelf fails here, named by its raw text.
    for (const char *raw : {"folk", "baroque", "ambient", "drone"})
        QVERIFY2(!shelfOf(raw).isEmpty(), raw);
}

void TestRefreshAnswers::init()
{
    QVERIFY(m_rig.openLibrary());
}

void TestRefreshAnswers::cleanup()
{
    m_rig.closeLibrary();
}

// Runs the comparison without the Librarian around it, using the GUI connection and the rig's
// matcher. The outcome is returned as it is, counts are filled through the caller's pointer, and
// each progress report is appended as a (done, total) pair.
RefreshOutcome TestRefreshAnswers::compare(bool otherEpoch, RefreshCounts *counts, int pageSize,
                                           const std::function<bool(int)> &keepGoing, QList<QPair<int, int>> *progress)
{
    QSqlDatabase db = test::lib::gui();
    return compareWithNewDatabase(db, m_rig.matcher(), otherEpoch, keepGoing,
                                  [progress](int done, int total) {
                                      // The callback is always passed, so the null check belongs
                                      // inside it: most callers give no list.
                                      if (progress)
                                          progress->append({done, total});
                                  },
                                  counts, pageSize);
}

// The date is the eight digits after "distill=", and whatever follows them is ignored:
// 20250307-full gives "7 March 2025", with no leading zero on the day. A missing part, too few
// digits or an impossible date such as month 13 gives an empty string instead of a guess.
void TestRefreshAnswers::day_data()
{
    QTest::addColumn<QString>("identity");
    QTest::addColumn<QString>("day");
    QTest::newRow("a whole identity") << "data_version=3 · distill=20250307-full · fold=abc · id_epoch=e · schema=11 · maxid=9"
                                      << "7 March 2025";
    QTest::newRow("the fixture's") << "distill=20260101-fixture" << "1 January 2026";
    QTest::newRow("no distill") << "data_version=3 · schema=11" << "";
    QTest::newRow("no valid date") << "distill=20251340-x" << "";
    QTest::newRow("too short") << "distill=202503" << "";
    QTest::newRow("case matters") << "Distill=20250307" << "";
}

void TestRefreshAnswers::day()
{
    QFETCH(QString, identity);
    QFETCH(QString, day);
    QCOMPARE(distillDay(identity), day);
}


void TestRefreshAnswers::shares()
{
    // Three entries land on the folk shelf in two spellings: 500 + 700 + 300 = 1500. The empty
    // genre with 900 must vanish altogether, which the size of 2 at the end confirms. The raw text
    // expected for the shelf is "folk", not the capitalised variant.
    const GenreShares s = refreshGenreShares({{"folk", 500}, {"", 900}, {"drone", 200}, {"Folk", 700}, {"folk", 300}});
    const QString folk = shelfOf("folk");
    const QString drone = shelfOf("drone");
    QVERIFY(folk != drone);
    QCOMPARE(s.names, (QStringList{folk, drone}));
    QCOMPARE(s.share.value(folk), 1500); // summed, not capped
    QCOMPARE(s.share.value(drone), 200);
    QCOMPARE(s.raw.value(folk), QStringLiteral("folk"));
    QCOMPARE(s.share.size(), 2);
}

void TestRefreshAnswers::epochs_data()
{
    QTest::addColumn<QString>("stamp");
    QTest::addColumn<QString>("identity");
    QTest::addColumn<bool>("same");
    // The rows below each change one part of this text. Since replace() edits in place, they work
    // on copies made with QString(base).
    const QString base = "data_version=1 · distill=20260101-fixture · fold=000000000000 · id_epoch=fixture-1 · schema=11 · "
                         "maxid=7141";
    // A later distill date and a higher maxid do not break the epoch. The rows after it show that
    // id_epoch, fold and schema do: a change in one of them is enough for false.
    QTest::newRow("a newer distill of the same epoch")
        << base << QString(base).replace("distill=20260101", "distill=20270101").replace("maxid=7141", "maxid=9000") << true;
    QTest::newRow("another id epoch") << base << QString(base).replace("id_epoch=fixture-1", "id_epoch=fixture-2") << false;
    QTest::newRow("another fold") << base << QString(base).replace("fold=000000000000", "fold=0000000000ff") << false;
    QTest::newRow("another schema") << base << QString(base).replace("schema=11", "schema=12") << false;
    // With no stamp there is nothing to vouch for the stored ids, so the answer is false, which
    // means a full rewrite and not a silent match.
    QTest::newRow("no stamp yet") << "" << base << false;
    QTest::newRow("a stamp without its fold") << QString(base).replace("fold=000000000000 · ", "") << base << false;
}

void TestRefreshAnswers::epochs()
{
    QFETCH(QString, stamp);
    QFETCH(QString, identity);
    QFETCH(bool, same);
    QCOMPARE(sameIdEpoch(stamp, identity), same);
    // The answer must not depend on which side is the stamp, so every row is checked both ways
    // round, including those with a missing part.
    QCOMPARE(sameIdEpoch(identity, stamp), same);
    // The reader's own identity text is read the same way.
    QVERIFY(sameIdEpoch(m_rig.matcher().identity(), m_rig.matcher().identity()));
}

void TestRefreshAnswers::oneRecord_data()
{
    // Each row describes one stored record and what a single pass should leave of it. Most rows
    // have the cover "x" and no art status, which keeps the sleeve check out of the way while
    // shelves or people are under test.
    QTest::addColumn<QString>("mbid");
    QTest::addColumn<QStringList>("genres"); // stored: genre|share|source|raw
    QTest::addColumn<QStringList>("people"); // stored
    QTest::addColumn<QString>("cover");
    QTest::addColumn<QString>("artStatus");
    QTest::addColumn<bool>("otherEpoch");
    QTest::addColumn<bool>("genresMarked");
    QTest::addColumn<QStringList>("peopleAfter");
    QTest::addColumn<QString>("artAfter");
    QTest::addColumn<QString>("counts"); // compared|otherShelves|otherCredits|sleevesAgain|notInDatabase

    const QString folk = shelfOf("folk"), baroque = shelfOf("baroque"), ambient = shelfOf("ambient"), drone = shelfOf("drone");
    // Release 7101: folk 500, baroque 300, ambient 300 (two may share a shelf); its credited artist 7001.
    QMap<QString, QPair<int, QString>> solano;
    // Builds the shelves the database should yield for 7101 in the way the pass is expected to:
    // shares are summed per shelf and the first raw genre met is kept. If baroque and ambient fall
    // on the same shelf, it holds 600 with raw "baroque"; otherwise each has its own 300.
    for (const auto &g : {qMakePair(QStringLiteral("folk"), 500), qMakePair(QStringLiteral("baroque"), 300),
                          qMakePair(QStringLiteral("ambient"), 300)}) {
        const QString shelf = scan::canonicalGenre(g.first);
        if (!solano.contains(shelf))
            solano.insert(shelf, {0, g.first});
        solano[shelf].first += g.second;
    }
    QStringList solanoRows;
    // The cap of 1000 is applied after summing, because that is the form in which shares are
    // stored. refreshGenreShares itself returns uncapped sums, as shares() shows with its 1500.
    for (auto it = solano.cbegin(); it != solano.cend(); ++it)
        solanoRows << QStringLiteral("%1|%2|mb|%3").arg(it.key()).arg(std::min(it.value().first, 1000)).arg(it.value().second);
    QStringList lowerShare = solanoRows;
    // Field 1 is the share and everything from field 3 on is the raw genre, so this row differs
    // from the matching one in its share alone. The otherRaw list below does the same for the raw
    // text.
    lowerShare[0] = lowerShare[0].section('|', 0, 0) + "|1|mb|" + lowerShare[0].section('|', 3);
    QStringList otherRaw = solanoRows;
    otherRaw[0] = otherRaw[0].section('|', 0, 2) + "|something else";
    const QStringList solanoPeople{person(7001)};
    const QStringList quillPeople{person(7040), person(7041), person(7042), person(7043)};

    QTest::newRow("all alike") << peopleRelease(7101) << solanoRows << solanoPeople << "x" << "" << false << false
                               << solanoPeople << "<null>" << "1|0|0|0|0";
    QTest::newRow("a stored 'mb' shelf the database no longer gives")
        << peopleRelease(7101) << (QStringList(solanoRows) << "Jazz|100|mb|jazz") << solanoPeople << "x" << "" << false << true
        << solanoPeople << "<null>" << "1|1|0|0|0";
    // Same extra shelf as in the row before, but with the source "hint". The database did not
    // supply it, so its absence there is no difference and genres_at keeps its value.
    QTest::newRow("a 'hint' shelf the database does not give is not compared")
        << peopleRelease(7101) << (QStringList(solanoRows) << "Jazz|100|hint|") << solanoPeople << "x" << "" << false << false
        << solanoPeople << "<null>" << "1|0|0|0|0";
    QTest::newRow("another share") << peopleRelease(7101) << lowerShare << solanoPeople << "x" << "" << false << true
                                   << solanoPeople << "<null>" << "1|1|0|0|0";
    QTest::newRow("another raw genre") << peopleRelease(7101) << otherRaw << solanoPeople << "x" << "" << false << true
                                       << solanoPeople << "<null>" << "1|1|0|0|0";
    // The two rows added in initTestCase() sum to 800 + 600 = 1400, while the stored share is
    // 1000. The sum has to be capped before comparing, or this record would be marked again on
    // every pass.
    QTest::newRow("1400 summed compares as a whole shelf")
        << peopleRelease(7114) << QStringList{folk + "|1000|mb|folk"} << QStringList{person(7012)} << "x" << "" << false
        << false << QStringList{person(7012)} << "<null>" << "1|0|0|0|0";
    QTest::newRow("the new shelf stands as a tag shelf") << peopleRelease(7102) << QStringList{drone + "|1000|tag|"}
                                                         << solanoPeople << "x" << "" << false << false << solanoPeople
                                                         << "<null>" << "1|0|0|0|0";
    QTest::newRow("the new shelf is missing") << peopleRelease(7102) << QStringList{folk + "|1000|tag|"} << solanoPeople << "x"
                                              << "" << false << true << solanoPeople << "<null>" << "1|1|0|0|0";
    QTest::newRow("no stored shelves at all") << peopleRelease(7102) << QStringList{} << solanoPeople << "x" << "" << false
                                              << true << solanoPeople << "<null>" << "1|1|0|0|0";
    // A database without genres for the release has no answer to offer, so it must not count as a
    // difference. Otherwise the stored Jazz shelf would be marked for renewal with nothing to
    // replace it.
    QTest::newRow("no genres in the database: shelves left alone")
        << peopleRelease(7130) << QStringList{"Jazz|1000|mb|jazz"} << quillPeople << "x" << "" << false << false
        << quillPeople << "<null>" << "1|0|0|0|0";
    // One stored person is right and one is not. The whole list is replaced: "someone-else" goes
    // and the three missing people come in, counted once for the record and not per person.
    QTest::newRow("other people are rewritten")
        << peopleRelease(7130) << QStringList{} << QStringList{person(7040), "someone-else"} << "x" << "" << false << false
        << quillPeople << "<null>" << "1|0|1|0|0";
    QTest::newRow("only placeholders credited: people left alone")
        << peopleRelease(7133) << QStringList{} << QStringList{"someone"} << "x" << "" << false << false
        << QStringList{"someone"} << "<null>" << "1|0|0|0|0";
    QTest::newRow("one person credited twice is one row")
        << peopleRelease(7131) << QStringList{} << QStringList{} << "x" << "" << false << false
        << QStringList{person(7001), person(7044), person(7045), person(7046)} << "<null>" << "1|0|1|0|0";
    // Three things must meet for a sleeve to be looked for again: no cover on the record, a status
    // of NONE from an earlier search, and a sleeve in the database. The status is then cleared to
    // null. The next three rows each take away one of the conditions and expect the status
    // unchanged.
    QTest::newRow("no sleeve found before, the database has one")
        << test::fixtureMbid(1) << QStringList{} << QStringList{} << "" << "NONE" << false << false << QStringList{} << "<null>"
        << "1|0|0|1|0";
    QTest::newRow("a sleeve on the record") << test::fixtureMbid(1) << QStringList{} << QStringList{} << "cache:ab/x.jpg"
                                            << "NONE" << false << false << QStringList{} << "NONE" << "1|0|0|0|0";
    QTest::newRow("not looked for yet") << test::fixtureMbid(1) << QStringList{} << QStringList{} << "" << "" << false << false
                                        << QStringList{} << "<null>" << "1|0|0|0|0";
    QTest::newRow("the database has no sleeve either") << test::fixtureMbid(2) << QStringList{} << QStringList{} << ""
                                                       << "NONE" << false << false << QStringList{} << "NONE" << "1|0|0|0|0";
    // otherEpoch is true here, yet nothing may change: being unknown to the database outweighs the
    // order to rewrite. The record still counts as compared, and also as not in the database.
    QTest::newRow("unknown to the database: untouched")
        << "0000abcd-0000-4000-8000-00000000abcd" << QStringList{"Jazz|1000|mb|jazz"} << QStringList{"someone"} << "" << "NONE"
        << true << false << QStringList{"someone"} << "NONE" << "1|0|0|0|1";
    // The stored data is the same as in "all alike", so the rewrite can come from the epoch flag
    // alone. Both shelves and credits are counted as other although the people end up identical.
    QTest::newRow("another epoch: all rewritten") << peopleRelease(7101) << solanoRows << solanoPeople << "x" << "" << true
                                                  << true << solanoPeople << "<null>" << "1|1|1|0|0";
    Q_UNUSED(baroque)
    Q_UNUSED(ambient)
}

void TestRefreshAnswers::oneRecord()
{
    QFETCH(QString, mbid);
    QFETCH(QStringList, genres);
    QFETCH(QStringList, people);
    QFETCH(QString, cover);
    QFETCH(QString, artStatus);
    QFETCH(bool, otherEpoch);
    QFETCH(bool, genresMarked);
    QFETCH(QStringList, peopleAfter);
    QFETCH(QString, artAfter);
    QFETCH(QString, counts);
    // The record is added first because the updates that follow need its rows in albums and
    // enrich_album; an UPDATE that matches no row changes nothing and raises no error.
    const QString dir = LibrarianRig::dir("R");
    QVERIFY(m_rig.addRecord(dir, "t", "a", {}, mbid) > 0);
    test::lib::run("UPDATE albums SET cover=? WHERE dir=?", {cover, dir});
    // 123 is a marker value: if it survives, the genres were left alone, and if it turned to null,
    // they were marked for their step. An empty artStatus is bound as a null variant, so the
    // column holds SQL NULL, which stands for "not looked for yet" and is distinct from an empty
    // text.
    test::lib::run("UPDATE enrich_album SET genres_at=123, art_status=? WHERE dir=?",
                   {artStatus.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(artStatus), dir});
    for (const QString &g : genres)
        test::lib::run("INSERT INTO album_genre(dir, genre, share, source, raw) VALUES(?, ?, ?, ?, ?)",
                       {dir, g.section('|', 0, 0), g.section('|', 1, 1).toInt(), g.section('|', 2, 2), g.section('|', 3)});
    for (const QString &p : people)
        test::lib::run("INSERT INTO album_person(dir, person) VALUES(?, ?)", {dir, p});
    const QStringList genresBefore = LibrarianRig::rows("SELECT genre, share, source, raw FROM album_genre ORDER BY genre");

    RefreshCounts c;
    QCOMPARE(compare(otherEpoch, &c), RefreshFinished);

    QCOMPARE(counted(c), counts);
    QCOMPARE(LibrarianRig::cell("SELECT genres_at FROM enrich_album WHERE dir=?", {dir}),
             genresMarked ? QStringLiteral("<null>") : QStringLiteral("123"));
    // The refresh only marks the genres for their step; it never writes shelves itself.
    QCOMPARE(LibrarianRig::rows("SELECT genre, share, source, raw FROM album_genre ORDER BY genre"), genresBefore);
    QCOMPARE(LibrarianRig::rows("SELECT person FROM album_person WHERE dir=? ORDER BY person", {dir}), peopleAfter);
    // people_at must be set exactly when credits were rewritten. In the epoch row the people are
    // the same before and after, so this stamp is what shows that they were written at all.
    const bool rewritten = counts.section('|', 2, 2) == QLatin1String("1");
    QCOMPARE(LibrarianRig::cell("SELECT people_at IS NOT NULL FROM enrich_album WHERE dir=?", {dir}),
             rewritten ? QStringLiteral("1") : QStringLiteral("0"));
    QCOMPARE(LibrarianRig::cell("SELECT art_status FROM enrich_album WHERE dir=?", {dir}), artAfter);
}

void TestRefreshAnswers::pagesOfAHundred()
{
    // 250 is deliberately no multiple of 100: two full pages and a last one of 50 check that the
    // final count is 250 and not 300.
    for (int k = 0; k < 250; ++k)
        QVERIFY(m_rig.addRecord(LibrarianRig::dir(QStringLiteral("R%1").arg(k, 3, 10, QLatin1Char('0'))), "t", "a", {},
                                test::fixtureMbid(1))
                > 0);
    // With a cover on each record no sleeve is looked for, so the pass has nothing to write and
    // the table dumps can be compared whole.
    test::lib::run("UPDATE albums SET cover='x'");
    // Signals still queued from adding the records are delivered now, before the spies exist, so
    // the spies count just what the pass causes.
    QCoreApplication::processEvents();
    const QStringList before = test::lib::dumpTables(test::lib::gui());
    QSignalSpy status(&m_rig.library(), &Library::albumDbRefreshChanged);
    QSignalSpy shelves(&m_rig.library(), &Library::shelvesChanged);
    test::LogCollector log;
    QSqlDatabase db = test::lib::gui();

    QVERIFY(Librarian::of(m_rig.library()).refreshFromNewDatabase(db, m_rig.matcher(), false));

    QCOMPARE(test::lib::dumpTables(db), before);
    QCOMPARE(log.count("[refresh] 250 of 250 records compared in "), 1);
    QCOMPARE(log.count(": 0 with other shelves, 0 with other credits, 0 sleeves to look for again, 0 unknown to this database "
                       "(left as they were)"),
             1);
    QCOMPARE(log.count("another epoch"), 0);
    // The status changes reach the spy through the event loop, so the counts below are valid only
    // after the queue has run.
    QCoreApplication::processEvents();
    // One line per page: 0, 100, 200 and 250 of 250; the last stays after the pass.
    QCOMPARE(status.count(), 4);
    QCOMPARE(m_rig.library().albumDbRefresh(),
             QStringLiteral("Your album database is from 1 January 2026. Updating shelves and credits · 250 of 250 records"));
    QCOMPARE(m_rig.library().scanDone(), 250);
    QCOMPARE(m_rig.library().scanTotal(), 250);
    // Nothing differed, so views of the shelves must not be told to reload.
    QCOMPARE(shelves.count(), 0);

    QList<QPair<int, int>> progress;
    RefreshCounts c;
    QCOMPARE(compare(false, &c, 100, {}, &progress), RefreshFinished);
    QCOMPARE(progress, (QList<QPair<int, int>>{{0, 250}, {100, 250}, {200, 250}, {250, 250}}));
}

void TestRefreshAnswers::emptyLibraryFinishes()
{
    QList<QPair<int, int>> progress;
    // Null counts and a page size of 0 must both be accepted. With no records the pass still
    // reports 0 of 0 once and ends as finished, not stopped.
    QCOMPARE(compare(false, nullptr, 0, {}, &progress), RefreshFinished);
    QCOMPARE(progress, (QList<QPair<int, int>>{{0, 0}}));
    test::LogCollector log;
    QSqlDatabase db = test::lib::gui();
    // True is expected even with nothing to compare: a finished pass over an empty library leaves
    // no work owed.
    QVERIFY(Librarian::of(m_rig.library()).refreshFromNewDatabase(db, m_rig.matcher(), true));
    QCOMPARE(log.count("[refresh] 0 of 0 records compared in "), 1);
    QCOMPARE(log.count(" — another epoch, all rewritten"), 1);
}

void TestRefreshAnswers::stopInsideAPageWritesNothingOfIt()
{
    // Three pages of two, each record owing new people.
    for (int k = 0; k < 6; ++k)
        QVERIFY(m_rig.addRecord(LibrarianRig::dir(QStringLiteral("R%1").arg(k)), "t", "a", {}, peopleRelease(7130)) > 0);
    int asked = 0;
    RefreshCounts c;
    // The callback agrees three times and refuses from the fourth call on. It also refuses if the
    // total it is given is not 6, so a wrong total would show up as an early stop.
    QCOMPARE(compare(false, &c, 2, [&asked](int total) { return total == 6 && ++asked <= 3; }), RefreshStopped);
    // The first page was written; of the second, where the stop came, nothing.
    QCOMPARE(counted(c), QStringLiteral("2|0|2|0|0"));
    QCOMPARE(LibrarianRig::rows("SELECT DISTINCT dir FROM album_person ORDER BY dir"), (QStringList{"@1/R0", "@1/R1"}));
    // A later pass picks up from the start and finds the first page alike.
    RefreshCounts again;
    QCOMPARE(compare(false, &again, 2), RefreshFinished);
    // All 6 are compared again, but R0 and R1 already have their people, so 4 are rewritten.
    // Repeating work is harmless because records that match are not written, and no position has
    // to be remembered between passes.
    QCOMPARE(counted(again), QStringLiteral("6|0|4|0|0"));
}

void TestRefreshAnswers::stopForNowLeavesTheStampOwed()
{
    QVERIFY(m_rig.addRecord(LibrarianRig::dir("R"), "t", "a", {}, peopleRelease(7130)) > 0);
    QVERIFY(m_rig.addRecord(LibrarianRig::dir("S"), "t", "a", {}, peopleRelease(7130)) > 0);
    // The stop is requested before the pass begins. Both records owe new people, so the empty
    // album_person at the end shows that the request held back real work.
    m_rig.library().stopForNow();
    test::LogCollector log;
    QSqlDatabase db = test::lib::gui();
    // False tells the caller that the pass did not finish, so the new database must not yet be
    // recorded as dealt with. The status text has to be empty too, or the window would go on
    // showing an update that is not running.
    QVERIFY(!Librarian::of(m_rig.library()).refreshFromNewDatabase(db, m_rig.matcher(), false));
    QCoreApplication::processEvents();
    QCOMPARE(m_rig.library().albumDbRefresh(), QString());
    QCOMPARE(log.count("[refresh]"), 0);
    QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM album_person"), QStringLiteral("0"));
}

void TestRefreshAnswers::refusedWritePauses_data()
{
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("line");
    // The reason is picked from the text of the database error. "locked" and "busy" in either
    // letter case count as a busy library; other errors are logged with their own text. The last
    // expected line ends without its closing bracket, so it matches whatever follows the message.
    QTest::newRow("locked") << "database table is locked" << "[refresh] paused: library busy — carries on next launch";
    QTest::newRow("busy") << "the library is BUSY" << "[refresh] paused: library busy — carries on next launch";
    QTest::newRow("anything else") << "disk full" << "[refresh] paused: a write failed (disk full";
}

void TestRefreshAnswers::refusedWritePauses()
{
    QFETCH(QString, refusal);
    QFETCH(QString, line);
    QVERIFY(m_rig.addRecord(LibrarianRig::dir("R"), "t", "a", {}, peopleRelease(7130)) > 0);
    QVERIFY(m_rig.addRecord(LibrarianRig::dir("S"), "t", "a", {}, peopleRelease(7130)) > 0);
    // The trigger refuses S alone. R shares its page, so R's people are part of the same batch,
    // and finding none afterwards proves a rollback and not just a failed first insert. The
    // message is put in with arg() because SQLite allows no bound parameters inside a trigger.
    test::lib::run(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON album_person WHEN NEW.dir='@1/S' "
                                  "BEGIN SELECT RAISE(ABORT, '%1'); END")
                       .arg(refusal));
    test::LogCollector log;
    QSqlDatabase db = test::lib::gui();
    QVERIFY(!Librarian::of(m_rig.library()).refreshFromNewDatabase(db, m_rig.matcher(), false));
    QCOMPARE(log.count(line), 1);
    // The page's batch was rolled back whole, and the connection is out of its transaction.
    QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM album_person"), QStringLiteral("0"));
    // SQLite does not nest plain transactions, so starting one here fails if the paused pass left
    // its own open. It is rolled back at once to leave the connection as it was.
    QVERIFY(db.transaction());
    QVERIFY(db.rollback());
    QCoreApplication::processEvents();
    QCOMPARE(m_rig.library().albumDbRefresh(), QString());
}

void TestRefreshAnswers::creditsChangedTellTheShelves()
{
    // G has no stored shelves, so its genres differ from the database's. Person 7001 is stored for
    // it below, which makes its credits match and leaves the genres as the one difference.
    QVERIFY(m_rig.addRecord(LibrarianRig::dir("G"), "t", "a", {}, peopleRelease(7102)) > 0);
    QCoreApplication::processEvents();
    QSignalSpy shelves(&m_rig.library(), &Library::shelvesChanged);
    QSqlDatabase db = test::lib::gui();
    // Genres alone: marked, but the shelves are the genres step's to change.
    test::lib::run("INSERT INTO album_person(dir, person) VALUES('@1/G', ?)", {person(7001)});
    QVERIFY(Librarian::of(m_rig.library()).refreshFromNewDatabase(db, m_rig.matcher(), false));
    QCoreApplication::processEvents();
    QCOMPARE(LibrarianRig::cell("SELECT genres_at FROM enrich_album WHERE dir='@1/G'"), QStringLiteral("<null>"));
    QCOMPARE(shelves.count(), 0);
    QVERIFY(m_rig.addRecord(LibrarianRig::dir("P"), "t", "a", {}, peopleRelease(7130)) > 0);
    QVERIFY(m_rig.addRecord(LibrarianRig::dir("Q"), "t", "a", {}, peopleRelease(7131)) > 0);
    QVERIFY(Librarian::of(m_rig.library()).refreshFromNewDatabase(db, m_rig.matcher(), false));
    QCoreApplication::processEvents();
    // P and Q both get new credits in this pass, and one signal is expected for the two: views
    // reload once per pass, not once per record.
    QCOMPARE(shelves.count(), 1);
}

// The class is declared in this source file and not in a header, so the moc output has to be
// included below it; without that the Q_OBJECT functions would have no definition at link time.
VELMORA_TEST_MAIN(TestRefreshAnswers)
#include "tst_refreshanswers.moc"
