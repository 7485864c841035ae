// Asking the album database again about identified records, on a fixture library against the
// fixture album database: stronger evidence is applied when nothing on screen is lost and held as a
// proposal when the sleeve would change; the listener's own choices stay; the ranking of reasons;
// the listener's answer to an uncertain record; a failed write and an unusable database.
#include "librarian/librarian.h"
#include "librarian/askagain.h"
#include "library/pictures/coverpaths.h"
#include "library/library.h"
#include "records/currentdatabase.h"
#include "records/matcher.h"
#include "albumdbfixture.h"
#include "audiofixtures.h"
#include "librarianfixture.h"
#include "libraryfixture.h"
#include "logcollector.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QUrl>
#include <QtSql/QSqlDriver>
#include <QtSql/QSqlQuery>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <sqlite3.h>
#include <cstdio>

using namespace velmora;
using velmora::test::FixtureTrack;
using velmora::test::LibrarianRig;

namespace {

// Track lengths in seconds. The rows that use them expect fixtureMbid(19) with a reason beginning
// "same lengths", so these values have to keep agreeing with that release in the fixture database.
const QList<int> sixRooms{201, 245, 187, 312, 263, 229};
// Night Lanterns, on CD and on another medium.
const QList<int> lanterns{241, 198, 305, 222, 187, 264, 230, 201, 276, 318};

// Builds tracks named "Track 1", "Track 2" and so on, with lengths as m:ss text; 187 seconds
// become "3:07", the seconds padded to two digits. Tracks beyond the end of the seconds list get a
// null length, so a call without the list gives a record that cannot be matched by lengths.
QList<FixtureTrack> tracks(int count, const QList<int> &seconds = {})
{
    QList<FixtureTrack> list;
    for (int i = 0; i < count; ++i)
        list.append({QStringLiteral("Track %1").arg(i + 1),
                     i < seconds.size() ? QStringLiteral("%1:%2").arg(seconds.at(i) / 60).arg(seconds.at(i) % 60, 2, 10,
                                                                                                    QLatin1Char('0'))
                                        : QString()});
    return list;
}

// The MBID of a release of the fixture's people set.
QString peopleMbid(int id)
{
    // The number is written in hexadecimal twice, padded to 7 and to 12 digits: 7130 is 1bda and
    // gives 70001bda-0000-4000-8000-000000001bda. This one-argument form is separate from
    // test::peopleMbid, which takes two and names the persons expected further down.
    return QStringLiteral("7%1-0000-4000-8000-%2").arg(id, 7, 16, QLatin1Char('0')).arg(id, 12, 16, QLatin1Char('0'));
}

// The order of the columns matters: askAgain() reads the answer from the first three cells and
// takes the remaining five as the marks of the steps that follow from it. NULL is spelled out as
// <null> so that it cannot be mistaken for an empty string.
const char *const enrichRow = "SELECT coalesce(mbid,'<null>'), coalesce(mb_why,'<null>'), confidence, "
                              "coalesce(art_status,'<null>'), coalesce(people_at,'<null>'), coalesce(spell_at,'<null>'), "
                              "coalesce(names_at,'<null>'), coalesce(genres_at,'<null>') FROM enrich_album WHERE dir=?";

} // namespace

// Qt Test runs initTestCase() once, and init() and cleanup() around each data row of each test.
// The album database is therefore shared by the tests while the library is opened for each row,
// and a test that needs a changed or missing album database has to work on a copy.
class TestAskAgain : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void evidenceRank_data();
    void evidenceRank();
    void askAgain_data();
    void askAgain();
    void throughTheLibrary();
    void stopForNowDoesNotStopAsking();
    void failedOrUntouchedWrites_data();
    void failedOrUntouchedWrites();
    void batchesOfTwentyFive();
    void replacedUnderTheRun();
    void unusableAlbumDatabase_data();
    void unusableAlbumDatabase();
    void answerUncertain_data();
    void answerUncertain();

private:
    // A record folder with the given side file (none when empty), written into the library.
    void addRecord(const QString &name, const QString &title, const QList<FixtureTrack> &list, const QByteArray &sideFile,
                   const QString &mbid, const QString &why, const QString &cover = QString());
    // Several tests read whole tables without naming a folder, so they count on the library that
    // init() opens holding no records from the row before.
    LibrarianRig m_rig;
};

// Qt Test runs no test function when this one fails, so a fixture database that could not be built
// shows up here and not as many wrong answers. The database has to be made before the matcher
// opens it, and the indexes are built through that open matcher.
void TestAskAgain::initTestCase()
{
    QVERIFY(m_rig.makeAlbumDatabase());
    mb::Matcher builder(m_rig.albumDatabasePath());
    QVERIFY(builder.isOpen());
    QString error;
    QVERIFY2(builder.buildLookupIndexes(&error), qPrintable(error));
    QVERIFY2(builder.buildSearchIndex({}, {}, &error), qPrintable(error));
    QVERIFY2(builder.buildLengthsIndex({}, {}, &error), qPrintable(error));
    QVERIFY2(builder.buildWordBag({}, {}, &error), qPrintable(error));
}

void TestAskAgain::init()
{
    QVERIFY(m_rig.openLibrary());
}

void TestAskAgain::cleanup()
{
    m_rig.closeLibrary();
    // Two tests make a copy the current album database and delete it at their end. Forgetting the
    // remembered path here, which also happens after a failed test, keeps the next test from
    // inheriting it.
    mb::resetCurrentDatabaseCache();
}

// Writes the folder first, then the library's rows, then the state an identified record has. A
// failed QVERIFY in here returns only from this helper and the calling test runs on, so the first
// failure reported is the one to look at.
void TestAskAgain::addRecord(const QString &name, const QString &title, const QList<FixtureTrack> &list,
                             const QByteArray &sideFile, const QString &mbid, const QString &why, const QString &cover)
{
    const QString folder = m_rig.fullPath(name);
    // Many rows use the same folder name. An info.txt left by an earlier row would give its
    // barcode to a record that is meant to have none.
    QDir(folder).removeRecursively();
    QVERIFY(QDir().mkpath(folder));
    if (!sideFile.isEmpty())
        QVERIFY(test::writeFile(folder + "/info.txt", sideFile));
    const QString dir = LibrarianRig::dir(name);
    QVERIFY(m_rig.addRecord(dir, title, QString(), list, mbid) > 0);
    // All five follow-up marks are set, so that a test can tell an applied answer, which clears
    // them, from a record left alone. The UPDATE needs an enrich_album row to exist already, which
    // is why callers pass a release.
    test::lib::run(QStringLiteral("UPDATE enrich_album SET mb_why=?, art_status='done', people_at=1, spell_at=1, "
                                  "names_at=1, genres_at=1 WHERE dir=?"),
                   {why, dir});
    if (!cover.isEmpty())
        test::lib::run(QStringLiteral("UPDATE albums SET cover=? WHERE dir=?"), {cover, dir});
}

// A higher rank is stronger evidence: 6 for the listener's confirmation, 5 for a disc id, 4 for a
// barcode or catalogue number, 3 for a set or the edition of the other CDs, 2 for lengths, and 1
// for the rest.
void TestAskAgain::evidenceRank_data()
{
    QTest::addColumn<QString>("why");
    QTest::addColumn<int>("rank");
    QTest::newRow("the listener's yes") << "confirmed by you" << 6;
    QTest::newRow("disc id") << "disc id LanternDiscIdAAAAAAAAAAAAAA-" << 5;
    QTest::newRow("barcode") << "barcode 724301234567" << 4;
    QTest::newRow("catalogue number") << "catalogue number VLM1001" << 4;
    // The text begins with "disc " but not with "disc id", and it also mentions lengths. The words
    // " in a set" further along decide, so the rank is 3 and neither 5 nor 2.
    QTest::newRow("a disc of a set, in the middle") << "disc 2 of 3 in a set, same lengths within 2 s" << 3;
    QTest::newRow("the same edition as the other CDs") << "the same edition as the other CDs of this album" << 3;
    QTest::newRow("same lengths") << "same lengths" << 2;
    QTest::newRow("same lengths in another order") << "same lengths in another order" << 2;
    QTest::newRow("names") << "title and artist" << 1;
    // An empty reason gets the lowest rank, not zero. The askAgain() rows with an empty reason
    // rest on this: lengths at 2 or a barcode at 4 then outrank the old answer.
    QTest::newRow("empty") << "" << 1;
    QTest::newRow("chosen by you is no confirmation") << "chosen by you" << 1;
    // The comparison is case-sensitive, so a capital letter is enough to drop a disc id from 5 to
    // 1.
    QTest::newRow("case counts") << "Disc id X" << 1;
    QTest::newRow("only at the beginning") << "by disc id X" << 1;
    // In "within a set" the letters "in a set" follow an h and not a blank, so the search for " in
    // a set" finds nothing.
    QTest::newRow("in a set needs its blank") << "within a set" << 1;
    QTest::newRow("confirmation first") << "confirmed by you, disc id X" << 6;
    // The reason begins like rank 2 but contains " in a set", so the set has to be looked for
    // before the lengths; the other order would give 2.
    QTest::newRow("a set before lengths") << "same lengths, disc 1 of 2 in a set" << 3;
}

void TestAskAgain::evidenceRank()
{
    QFETCH(QString, why);
    QFETCH(int, rank);
    // The qualification is needed: inside the class the plain name means the test slot, which
    // hides the function being tested.
    QCOMPARE(velmora::evidenceRank(why), rank);
}

// Each row gives a record, the answer it has, and what the run should do with it. Neighbouring
// rows mostly differ in one thing, so a failing row points at the rule it covers.
void TestAskAgain::askAgain_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("trackCount");
    QTest::addColumn<QList<int>>("seconds");
    QTest::addColumn<QByteArray>("sideFile"); // "<gone>": the folder is removed before asking
    QTest::addColumn<QString>("cover");   // "<covers>" stands for the covers folder's file URL
    QTest::addColumn<QString>("mbid");    // the answer the record has
    QTest::addColumn<QString>("why");
    QTest::addColumn<QString>("chosen");  // the listener's chosen edition
    QTest::addColumn<QString>("refused"); // a release the listener refused for it
    QTest::addColumn<QString>("outcome"); // "applied", "held" or "kept"
    QTest::addColumn<QString>("newMbid");
    QTest::addColumn<QString>("newWhy");  // the new reason's beginning
    QTest::addColumn<QString>("summary"); // the counts of the run's last line

    // For the ten-track rows this barcode leads to fixtureMbid(1), while their records mostly
    // start at fixtureMbid(3), so the run has a different release to consider.
    const QByteArray lanternBarcode = "EAN: 724301234567\n";
    const QString lantern = test::fixtureMbid(1);
    const QString lantern2006 = test::fixtureMbid(3);
    const QString six = test::fixtureMbid(19);
    // The three counts that close the run's log line. Records passed over because of the
    // listener's choice or refusal, or because the release is the same, appear in none of them, so
    // those rows expect zeros as well.
    const QString nothingKept = "0 kept because their answer rests on stronger evidence, 0 kept because the other "
                                "edition fits no better, 0 left";
    const QString keptStronger = "1 kept because their answer rests on stronger evidence, 0 kept because the other "
                                 "edition fits no better, 0 left";

    const QString keptFit = "0 kept because their answer rests on stronger evidence, 1 kept because the other "
                            "edition fits no better, 0 left";

    // The old reason is empty and ranks 1, the barcode ranks 4, and there is no sleeve to lose, so
    // the answer is written at once.
    QTest::newRow("a barcode beats names, no sleeve: applied")
        << "Unknown" << 10 << QList<int>{} << lanternBarcode << "" << lantern2006 << "" << "" << ""
        << "applied" << lantern << "barcode" << nothingKept;
    // A picture in the record's own folder does not stand in the way of a new answer, so this row
    // ends like the one without a sleeve.
    QTest::newRow("a sleeve from the record's own folder: applied")
        << "Unknown" << 10 << QList<int>{} << lanternBarcode << "@1/Record/folder.jpg" << lantern2006 << "" << ""
        << "" << "applied" << lantern << "barcode" << nothingKept;
    // The evidence is the same as in the two rows above; the cover from the cache alone turns the
    // change into a question.
    QTest::newRow("a sleeve of the covers cache: held")
        << "Unknown" << 10 << QList<int>{} << lanternBarcode << "cache:ab/mb-old.jpg" << lantern2006 << "" << ""
        << "" << "held" << lantern << "barcode" << nothingKept;
    // The same cached picture under its file URL. Both spellings have to be recognised, or a
    // sleeve stored this way would change without the listener being asked.
    QTest::newRow("a sleeve named by its file in the covers folder: held")
        << "Unknown" << 10 << QList<int>{} << lanternBarcode << "<covers>ab/mb-old.jpg" << lantern2006 << "" << ""
        << "" << "held" << lantern << "barcode" << nothingKept;
    QTest::newRow("lengths beat names")
        << "Unknown" << 6 << sixRooms << QByteArray() << "" << test::fixtureMbid(18) << "" << "" << ""
        << "applied" << six << "same lengths" << nothingKept;
    // The old reason ranks 5 and the new one 2, so the answer stays and is counted as resting on
    // stronger evidence.
    QTest::newRow("a disc id answer now matched by lengths alone: kept")
        << "Unknown" << 6 << sixRooms << QByteArray() << "" << test::fixtureMbid(18) << "disc id QuietDiscId" << ""
        << "" << "kept" << "" << "" << keptStronger;
    // With the folder removed there are no files to read, so the match has to come from the track
    // lengths the library holds.
    QTest::newRow("the folder gone: lengths beat names all the same")
        << "Unknown" << 6 << sixRooms << QByteArray("<gone>") << "" << test::fixtureMbid(18) << "" << "" << ""
        << "applied" << six << "same lengths" << nothingKept;
    QTest::newRow("confirmed by the listener, release still listed: kept")
        << "Unknown" << 6 << sixRooms << QByteArray() << "" << test::fixtureMbid(18) << "confirmed by you" << ""
        << "" << "kept" << "" << "" << keptStronger;
    // Release 4000 is not in the fixture database. A release that is gone loses its protection,
    // even with the highest rank of 6; the row above shows the same confirmation holding while the
    // release is listed.
    QTest::newRow("confirmed by the listener, release gone: replaced")
        << "Unknown" << 6 << sixRooms << QByteArray() << "" << test::fixtureMbid(4000) << "confirmed by you" << ""
        << "" << "applied" << six << "same lengths" << nothingKept;
    // Both reasons rank 2, which would normally leave the old answer alone; it gives way because
    // its release is no longer listed.
    QTest::newRow("equal evidence, the current release gone: replaced")
        << "Unknown" << 6 << sixRooms << QByteArray() << "" << test::fixtureMbid(4000) << "same lengths" << ""
        << "" << "applied" << six << "same lengths" << nothingKept;
    // Again 2 against 2, but here the old release is still listed, so the record stays and is
    // counted under the edition that fits no better.
    QTest::newRow("equal evidence, the current release fits as well: kept")
        << "Unknown" << 10 << lanterns << QByteArray() << "" << test::fixtureMbid(3) << "same lengths" << ""
        << "" << "kept" << "" << "" << keptFit;
    QTest::newRow("the listener chose an edition: never asked")
        << "Unknown" << 10 << QList<int>{} << lanternBarcode << "" << lantern2006 << "" << lantern2006 << ""
        << "kept" << "" << "" << nothingKept;
    // The barcode outranks the old answer and the cached cover would make it a question, but the
    // refused release must not come back in either form.
    QTest::newRow("a release the listener refused: neither applied nor held")
        << "Unknown" << 10 << QList<int>{} << lanternBarcode << "cache:ab/mb-old.jpg" << lantern2006 << "" << ""
        << lantern << "kept" << "" << "" << nothingKept;
    // The barcode leads to the release the record already has. Nothing may be written, and the
    // marks of the follow-up steps must survive.
    QTest::newRow("the same release again: nothing")
        << "Unknown" << 10 << QList<int>{} << lanternBarcode << "" << lantern << "" << "" << "" << "kept" << ""
        << "" << nothingKept;
}

// Sets up one record, runs the identification directly on the test's own connection, and compares
// the record before and after along with the proposals, the counts and the log.
void TestAskAgain::askAgain()
{
    QFETCH(QString, title);
    QFETCH(int, trackCount);
    QFETCH(QList<int>, seconds);
    QFETCH(QByteArray, sideFile);
    QFETCH(QString, cover);
    QFETCH(QString, mbid);
    QFETCH(QString, why);
    QFETCH(QString, chosen);
    QFETCH(QString, refused);
    QFETCH(QString, outcome);
    QFETCH(QString, newMbid);
    QFETCH(QString, newWhy);
    QFETCH(QString, summary);

    // The data function runs before init(), so the covers folder is filled in here, with the
    // library open. "<covers>ab/mb-old.jpg" becomes the folder's URL followed by /ab/mb-old.jpg.
    cover.replace(QStringLiteral("<covers>"), QUrl::fromLocalFile(coversFolder()).toString() + QLatin1Char('/'));
    const bool gone = sideFile == "<gone>";
    addRecord(QStringLiteral("Record"), title, tracks(trackCount, seconds), gone ? QByteArray() : sideFile, mbid, why,
              cover);
    // The folder goes only after the record was added, so the library still lists it. The marker
    // itself was not written to disk as a side file.
    if (gone)
        QVERIFY(QDir(m_rig.fullPath(QStringLiteral("Record"))).removeRecursively());
    const QString dir = LibrarianRig::dir(QStringLiteral("Record"));
    if (!chosen.isEmpty())
        test::lib::run(QStringLiteral("INSERT INTO listener_version(dir, chosen_mbid) VALUES(?, ?)"), {dir, chosen});
    if (!refused.isEmpty())
        test::lib::run(QStringLiteral("INSERT INTO enrich_refused(dir, mbid) VALUES(?, ?)"), {dir, refused});
    // Taken after all the setup and directly before the run, so any difference found later comes
    // from the run.
    const QStringList before = LibrarianRig::rows(QString::fromLatin1(enrichRow), {dir});

    test::LogCollector log;
    QSqlDatabase db = test::lib::gui();
    // A count can never be -1, so a value the run did not fill in is noticed.
    int held = -1, applied = -1;
    QStringList dirs;
    const int changed = reIdentifyRun(&Librarian::of(m_rig.library()), db, &held, &applied, &dirs);

    const QStringList after = LibrarianRig::rows(QString::fromLatin1(enrichRow), {dir});
    // Reads the whole table, so a proposal made for a wrong folder would show as well.
    const QStringList proposal =
        LibrarianRig::rows(QStringLiteral("SELECT mbid, was_mbid, why, artist, title, made_at > 0 FROM enrich_proposal"));
    QCOMPARE(test::LogCollector::count(QStringLiteral("[identify] asked again: ") + summary), 1);
    if (outcome == QLatin1String("applied")) {
        QCOMPARE(changed, 1);
        QCOMPARE(applied, 1);
        QCOMPARE(held, 0);
        QCOMPARE(dirs, QStringList{dir});
        QVERIFY(proposal.isEmpty());
        // value() gives an empty string for a missing row or cell, so a vanished record fails the
        // comparisons below instead of ending the test program.
        const QStringList cells = after.value(0).split('|');
        QCOMPARE(cells.value(0), newMbid);
        QVERIFY2(cells.value(1).startsWith(newWhy), qPrintable(cells.value(1)));
        QCOMPARE(cells.value(2).toDouble(), 1.0);
        // What followed from the old answer is worked out again.
        QCOMPARE(cells.mid(3), QStringList(5, QStringLiteral("<null>")));
    } else if (outcome == QLatin1String("held")) {
        // A held proposal counts as a change although the record's own row stays as it was. The
        // list of folders names applied records only.
        QCOMPARE(changed, 1);
        QCOMPARE(applied, 0);
        QCOMPARE(held, 1);
        QVERIFY(dirs.isEmpty());
        QCOMPARE(after, before);
        QCOMPARE(proposal.size(), 1);
        const QStringList cells = proposal.first().split('|');
        // The first cell is the release offered and the second the one the record still has.
        // Artist and title come from the album database, since the record itself is called
        // "Unknown".
        QCOMPARE(cells.value(0), newMbid);
        QCOMPARE(cells.value(1), mbid);
        QVERIFY2(cells.value(2).startsWith(newWhy), qPrintable(cells.value(2)));
        QCOMPARE(cells.value(3), QStringLiteral("Mira Okafor"));
        QCOMPARE(cells.value(4), QStringLiteral("Night Lanterns"));
        QCOMPARE(cells.value(5), QStringLiteral("1"));
    } else {
        QCOMPARE(changed, 0);
        QCOMPARE(applied, 0);
        QCOMPARE(held, 0);
        QVERIFY(dirs.isEmpty());
        QCOMPARE(after, before);
        QVERIFY(proposal.isEmpty());
    }
}

void TestAskAgain::throughTheLibrary()
{
    // Through the settings button's start: the thread asks again, names what changed and ends on
    // the GUI thread with the proposals counted.
    addRecord(QStringLiteral("Plain"), QStringLiteral("Unknown"), tracks(10), "EAN: 724301234567\n",
              test::fixtureMbid(3), QString());
    // The barcode at rank 4 beats the lengths at rank 2, and the cached cover makes it a question,
    // so this record supplies the one held answer of the run.
    addRecord(QStringLiteral("Cached"), QStringLiteral("Unknown"), tracks(12), "EAN: 5012345678900\n",
              test::fixtureMbid(1), QStringLiteral("same lengths"), QStringLiteral("cache:ab/mb-x.jpg"));
    test::LogCollector log;
    Library &library = m_rig.library();
    // The spies are connected before the start so that no signal of the run can be missed.
    QSignalSpy scanning(&library, &Library::scanningChanged);
    QSignalSpy shelves(&library, &Library::shelvesChanged);
    library.reIdentify();
    QVERIFY(library.scanning());
    // The waiting keeps the event loop turning, which the end of the run needs because it is
    // delivered on the GUI thread. A plain sleep here would never see it.
    QTRY_VERIFY_WITH_TIMEOUT(!library.scanning(), 60000);
    QCOMPARE(test::LogCollector::count(QStringLiteral("[identify] asked again: 2 answers changed — 1 applied (nothing "
                                                      "was on screen to lose), 1 held as questions")),
             1);
    QCOMPARE(library.proposalCount(), 1);
    QVERIFY(shelves.size() >= 1);
    QCOMPARE(LibrarianRig::cell(QStringLiteral("SELECT mbid FROM enrich_album WHERE dir=?"), {LibrarianRig::dir("Plain")}),
             test::fixtureMbid(1));
    // The names step ran over the changed record only.
    QCOMPARE(LibrarianRig::rows(QStringLiteral("SELECT title, artist FROM albums ORDER BY dir")),
             (QStringList{"Unknown|<null>", "Night Lanterns|Mira Okafor"}));
    // The proposal offers fixtureMbid(2) while the record keeps fixtureMbid(1), which is also why
    // "Cached" still has the title "Unknown" in the list above.
    QCOMPARE(LibrarianRig::rows(QStringLiteral("SELECT dir, mbid, was_mbid FROM enrich_proposal")),
             QStringList{LibrarianRig::dir("Cached") + "|" + test::fixtureMbid(2) + "|" + test::fixtureMbid(1)});
    QCOMPARE(test::LogCollector::count(QStringLiteral("stand-in: asking the album database again")), 0);
}

void TestAskAgain::stopForNowDoesNotStopAsking()
{
    // Only the library's end stops asking again; the listener's stop is for the organise run.
    addRecord(QStringLiteral("Record"), QStringLiteral("Unknown"), tracks(10), "EAN: 724301234567\n",
              test::fixtureMbid(3), QString());
    // The stop comes before the run starts, so if asking again obeyed it, no answer would change
    // and the count below would be 0.
    m_rig.library().stopForNow();
    QSqlDatabase db = test::lib::gui();
    int applied = -1;
    // The caller may pass a null pointer for a count it does not need; here that is the number
    // held.
    QCOMPARE(reIdentifyRun(&Librarian::of(m_rig.library()), db, nullptr, &applied), 1);
    QCOMPARE(applied, 1);
    QCOMPARE(LibrarianRig::cell(QStringLiteral("SELECT mbid FROM enrich_album WHERE dir=?"), {LibrarianRig::dir("Record")}),
             test::fixtureMbid(1));
}

void TestAskAgain::failedOrUntouchedWrites_data()
{
    QTest::addColumn<bool>("failing");
    QTest::newRow("a record that changed meanwhile") << false;
    QTest::newRow("a write refused inside the batch") << true;
}

void TestAskAgain::failedOrUntouchedWrites()
{
    QFETCH(bool, failing);
    // Triggers stand in for what happens between the run's read and its write: a row the write
    // no longer finds, a statement the database refuses.
    addRecord(QStringLiteral("First"), QStringLiteral("Unknown"), tracks(10), "EAN: 724301234567\n",
              test::fixtureMbid(3), QString());
    addRecord(QStringLiteral("Moved"), QStringLiteral("Unknown"), tracks(6, sixRooms), QByteArray(),
              test::fixtureMbid(18), QString());
    // RAISE(IGNORE) skips the update without an error, so the statement succeeds with no row
    // changed. The run can notice this only by the number of rows affected. The trigger is created
    // after the record because addRecord() itself updates this table.
    test::lib::run(QStringLiteral("CREATE TRIGGER moved BEFORE UPDATE ON enrich_album WHEN OLD.dir='%1' BEGIN SELECT "
                                  "RAISE(IGNORE); END")
                       .arg(LibrarianRig::dir("Moved")));
    if (failing) {
        addRecord(QStringLiteral("Refused"), QStringLiteral("Unknown"), tracks(12), "EAN: 5012345678900\n",
                  test::fixtureMbid(1), QString());
        // RAISE(ABORT) undoes only the refused statement and leaves the transaction open with its
        // earlier writes. Undoing the whole batch is therefore the run's own work.
        test::lib::run(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON enrich_album WHEN OLD.dir='%1' BEGIN "
                                      "SELECT RAISE(ABORT, 'refused'); END")
                           .arg(LibrarianRig::dir("Refused")));
    }
    // The dump is taken with the triggers and records in place, so equality later means that the
    // run left no trace in the tables.
    const QStringList before = test::lib::dumpTables(test::lib::gui());

    test::LogCollector log;
    QSqlDatabase db = test::lib::gui();
    int held = -1, applied = -1;
    const int changed = reIdentifyRun(&Librarian::of(m_rig.library()), db, &held, &applied);
    if (failing) {
        // The whole batch is rolled back, the record applied before the refusal included.
        QCOMPARE(changed, 0);
        // "First" was written before the refusal and then rolled back with its batch, so it must
        // not be counted either.
        QCOMPARE(applied, 0);
        QCOMPARE(test::lib::dumpTables(test::lib::gui()), before);
        QCOMPARE(test::LogCollector::count(QStringLiteral("[identify] asked again: a write failed — that batch was not "
                                                          "saved, 0 changes saved before it, the rest asked again next time")),
                 1);
    } else {
        // Only "First" counts. The update of "Moved" touched no row, so it is reported as left and
        // keeps its old release.
        QCOMPARE(changed, 1);
        QCOMPARE(applied, 1);
        QCOMPARE(LibrarianRig::cell(QStringLiteral("SELECT mbid FROM enrich_album WHERE dir=?"), {LibrarianRig::dir("Moved")}),
                 test::fixtureMbid(18));
    }
    QCOMPARE(held, 0);
    // Only a saved batch counts its records that changed meanwhile.
    QCOMPARE(test::LogCollector::count(QStringLiteral("0 kept because the other edition fits no better, %1 left because "
                                                      "the record changed meanwhile")
                                           .arg(failing ? 0 : 1)),
             1);
}

// The batch size shows in what survives a failure: with all 26 records in one transaction, the
// refusal of the last would take the other 25 with it.
void TestAskAgain::batchesOfTwentyFive()
{
    // Twenty-six records to change; the database refuses any change of answer after the 25th.
    for (int i = 0; i < 26; ++i)
        addRecord(QStringLiteral("Record %1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("Unknown"), tracks(10),
                  "EAN: 724301234567\n", test::fixtureMbid(3), QString());
    test::lib::run(QStringLiteral("CREATE TABLE changes(n INTEGER)"));
    test::lib::run(QStringLiteral("INSERT INTO changes VALUES(0)"));
    // IS NOT also compares NULL correctly, and an update that leaves the release as it was is not
    // counted.
    test::lib::run(QStringLiteral("CREATE TRIGGER count_change AFTER UPDATE OF mbid ON enrich_album WHEN NEW.mbid IS NOT "
                                  "OLD.mbid BEGIN UPDATE changes SET n = n + 1; END"));
    // The trigger runs before the change it judges. The 25th change sees n = 24 and passes, after
    // which n is 25, so the 26th is the first to be refused.
    test::lib::run(QStringLiteral("CREATE TRIGGER refuse_26th BEFORE UPDATE OF mbid ON enrich_album WHEN NEW.mbid IS NOT "
                                  "OLD.mbid AND (SELECT n FROM changes) >= 25 BEGIN SELECT RAISE(ABORT, 'full'); END"));
    test::LogCollector log;
    QSqlDatabase db = test::lib::gui();
    int applied = -1;
    // The first 25 were written before the 26th was asked about, so they stay.
    QCOMPARE(reIdentifyRun(&Librarian::of(m_rig.library()), db, nullptr, &applied), 25);
    QCOMPARE(applied, 25);
    // The one record left over keeps fixtureMbid(3), so this count would differ if part of the
    // failed batch had been saved.
    QCOMPARE(LibrarianRig::cell(QStringLiteral("SELECT count(*) FROM enrich_album WHERE mbid=?"), {test::fixtureMbid(1)}),
             QStringLiteral("25"));
    QCOMPARE(test::LogCollector::count(QStringLiteral("[identify] asked again: a write failed — that batch was not "
                                                      "saved, 25 changes saved before it")),
             1);
}

namespace {
// Both paths are globals because the SQL function is registered without user data and takes no
// arguments, so the callback has no other way to get them.
QString replacementOf; // the album database a newer file takes the place of
// Doubles as the flag for work still to do: it is cleared once the rename succeeds, and the test
// checks that it is empty.
QString newerFile;
// Called by SQLite from the trigger, in the middle of the run's own write. The rename replaces the
// name in one step, while a connection already open goes on reading the old file. If it fails, the
// path stays set and the next changed answer tries again.
void replaceAlbumDatabase(sqlite3_context *context, int, sqlite3_value **)
{
    // Once: the newer file takes the old one's name, as an update does.
    if (!newerFile.isEmpty()
        && ::rename(QFile::encodeName(newerFile).constData(), QFile::encodeName(replacementOf).constData()) == 0)
        newerFile.clear();
    sqlite3_result_null(context);
}
} // namespace

// The old and the newer database give different answers for the same barcode, so the stored
// answers show which one the run was reading.
void TestAskAgain::replacedUnderTheRun()
{
    // Thirty records to change; the database is replaced as the first answer is written.
    for (int i = 0; i < 30; ++i)
        addRecord(QStringLiteral("Record %1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("Unknown"), tracks(10),
                  "EAN: 724301234567\n", test::fixtureMbid(3), QString());
    const QString folder = QFileInfo(m_rig.albumDatabasePath()).path();
    replacementOf = folder + QStringLiteral("/in-use.db");
    newerFile = folder + QStringLiteral("/newer.db");
    // QFile::copy() does not overwrite, so files left by an interrupted run would make the copies
    // below fail.
    QFile::remove(replacementOf);
    QFile::remove(newerFile);
    QVERIFY(QFile::copy(m_rig.albumDatabasePath(), replacementOf));
    // The newer one no longer knows the barcode.
    QVERIFY(QFile::copy(m_rig.albumDatabasePath(), newerFile));
    // Without barcodes in the newer file, a record looked up there could not get a "barcode"
    // reason. Thirty such reasons therefore prove that the run stayed with the old file.
    QVERIFY(test::alterAlbumDb(newerFile, {QStringLiteral("UPDATE release SET barcode=''")}));
    // The remembered path is dropped first and the copy named afterwards; the check that follows
    // makes sure that the run will really open the copy.
    mb::resetCurrentDatabaseCache();
    mb::noteCurrentDatabasePath(replacementOf);
    QCOMPARE(mb::currentDatabasePath(), replacementOf);

    const QVariant handle = test::lib::gui().driver()->handle();
    // The handle is a QVariant holding a pointer, and the cast on the next line is valid only for
    // exactly this type.
    QCOMPARE(handle.typeName(), "sqlite3*");
    sqlite3 *connection = *static_cast<sqlite3 *const *>(handle.constData());
    // A function registered this way exists on this one connection only. The run has to write
    // through the same connection, or the trigger would fail for want of the function.
    QCOMPARE(sqlite3_create_function_v2(connection, "replace_album_db", 0, SQLITE_UTF8, nullptr, replaceAlbumDatabase,
                                        nullptr, nullptr, nullptr),
             SQLITE_OK);
    // The trigger fires at the first changed answer, so the file is replaced while the first batch
    // is still being written and more records wait to be asked about.
    test::lib::run(QStringLiteral("CREATE TRIGGER replace_db AFTER UPDATE OF mbid ON enrich_album WHEN NEW.mbid IS NOT "
                                  "OLD.mbid BEGIN SELECT replace_album_db(); END"));

    test::LogCollector log;
    QSqlDatabase db = test::lib::gui();
    int applied = -1;
    const int changed = reIdentifyRun(&Librarian::of(m_rig.library()), db, nullptr, &applied);
    QVERIFY(newerFile.isEmpty()); // the replacement happened during the run
    // The run went on with the database it opened: every record has its whole new answer.
    QCOMPARE(changed, 30);
    QCOMPARE(applied, 30);
    // DISTINCT folds equal rows together, so a single row proves that all thirty records agree.
    // The reason is cut to the seven letters of "barcode", leaving out the number after it.
    QCOMPARE(LibrarianRig::rows(QStringLiteral("SELECT DISTINCT mbid, substr(mb_why, 1, 7), confidence FROM enrich_album")),
             QStringList{test::fixtureMbid(1) + "|barcode|1"});
    QCOMPARE(test::LogCollector::count(QStringLiteral("[identify] asked again: the album database was replaced during "
                                                      "the run")),
             1);
    // The trigger depends on a function that only this connection knows, so it must not outlive
    // the test.
    test::lib::run(QStringLiteral("DROP TRIGGER replace_db"));
    // The newer file has taken over this name, so one removal clears away both copies.
    QFile::remove(replacementOf);
}

void TestAskAgain::unusableAlbumDatabase_data()
{
    QTest::addColumn<QByteArray>("replacement"); // written over the copy in use; empty removes it
    QTest::addColumn<QString>("note");
    QTest::newRow("removed under the library") << QByteArray() << "The album database has not been downloaded yet.";
    // The text has 33 characters, so 200 repeats make 6600 bytes. The file is thus well beyond the
    // size of SQLite's 100-byte header and is rejected for its content, not for being too short.
    QTest::newRow("replaced by a file that is no database")
        << QByteArray("not a database at all, just words").repeated(200) << "The album database cannot be used: ";
}

// The run has to give up before it touches the library: it returns 0, leaves the counts alone,
// writes no row and tells the listener why.
void TestAskAgain::unusableAlbumDatabase()
{
    QFETCH(QByteArray, replacement);
    QFETCH(QString, note);
    addRecord(QStringLiteral("Record"), QStringLiteral("Unknown"), tracks(10), "EAN: 724301234567\n",
              test::fixtureMbid(3), QString());
    // The library works against a copy, which is then taken away or replaced.
    const QString copy = QDir(QFileInfo(m_rig.albumDatabasePath()).path()).filePath(QStringLiteral("copy.db"));
    QFile::remove(copy);
    QVERIFY(QFile::copy(m_rig.albumDatabasePath(), copy));
    mb::resetCurrentDatabaseCache();
    mb::noteCurrentDatabasePath(copy);
    // The path is confirmed while the file still exists, so that the library goes on expecting a
    // database there after it has been taken away.
    QCOMPARE(mb::currentDatabasePath(), copy);
    QVERIFY(QFile::remove(copy));
    if (!replacement.isEmpty())
        QVERIFY(test::writeFile(copy, replacement));
    const QStringList before = test::lib::dumpTables(test::lib::gui());

    Library &library = m_rig.library();
    QSqlDatabase db = test::lib::gui();
    int held = -1, applied = -1;
    QCOMPARE(reIdentifyRun(&Librarian::of(library), db, &held, &applied), 0);
    // The counts still have the values set above, which shows that the run returned before filling
    // them in; a run that merely found nothing to change would give 0.
    QCOMPARE(held, -1);
    QCOMPARE(applied, -1);
    // The line may reach the log only after the event loop has turned, hence the repeated check.
    // The test for an empty list must come first, because constLast() needs at least one entry.
    // Only the beginning is compared, since details may follow the note.
    QTRY_VERIFY2(!library.organiseLog().isEmpty() && library.organiseLog().constLast().startsWith(note),
                 qPrintable(library.organiseLog().join('\n')));
    QCOMPARE(test::lib::dumpTables(test::lib::gui()), before);
    QFile::remove(copy);
}

// The expected answer is the record's row as status, release, confidence and reason joined by
// bars. An empty string means that the record has no row at all.
void TestAskAgain::answerUncertain_data()
{
    QTest::addColumn<QString>("dir");
    QTest::addColumn<bool>("known");    // the record has an uncertain answer
    QTest::addColumn<bool>("itIs");
    QTest::addColumn<bool>("refusePeople"); // the library refuses the people's rows
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("answer"); // status|mbid|confidence|why afterwards
    QTest::addColumn<QStringList>("people");

    const QString release = peopleMbid(7130);
    QTest::newRow("yes: confirmed, with its people but not the unknown one")
        << "@1/Maybe" << true << true << false << true << "MB_OK|" + release + "|1|confirmed by you"
        << QStringList{test::peopleMbid(7040, 1), test::peopleMbid(7041, 1), test::peopleMbid(7042, 1),
                       test::peopleMbid(7043, 1)};
    // A no clears the release and sets the confidence to 0, but the old reason stays in place.
    QTest::newRow("no: not found, the guess dropped")
        << "@1/Maybe" << true << false << false << true << "MB_NOMATCH|<null>|0|the names" << QStringList{};
    // The call reports success although there is no answer to confirm, and it must not create a
    // row or add people.
    QTest::newRow("yes on a record without an answer: no people")
        << "@1/Maybe" << false << true << false << true << "" << QStringList{};
    // The record with the uncertain answer is there all the same, so the row also shows that an
    // empty key does not reach another record.
    QTest::newRow("an empty folder key: nothing saved")
        << "" << true << true << false << false << "MB_MAYBE|" + release + "|0.5|the names" << QStringList{};
    // The answer and its people have to be saved together: when the people are refused, the
    // status, confidence and reason must be back at their old values.
    QTest::newRow("people refused: the yes is not half-written")
        << "@1/Maybe" << true << true << true << false << "MB_MAYBE|" + release + "|0.5|the names" << QStringList{};
}

void TestAskAgain::answerUncertain()
{
    QFETCH(QString, dir);
    QFETCH(bool, known);
    QFETCH(bool, itIs);
    QFETCH(bool, refusePeople);
    QFETCH(bool, saved);
    QFETCH(QString, answer);
    QFETCH(QStringList, people);

    // Fixed here and not taken from the row's folder, so the checks look at the real record even
    // when the call gets an empty key.
    const QString record = QStringLiteral("@1/Maybe");
    // Added without a release, so the record has no answer unless the INSERT below gives it one.
    QVERIFY(m_rig.addRecord(record, "Four People", "Ana Quill", tracks(3), QString()) > 0);
    if (known)
        test::lib::run(QStringLiteral("INSERT INTO enrich_album(dir, mbid, mb_status, confidence, mb_why) VALUES(?, ?, "
                                      "'MB_MAYBE', 0.5, 'the names')"),
                       {record, peopleMbid(7130)});
    // Only the people's table refuses; the record's own row could still be written, which is what
    // makes a half-saved yes possible.
    if (refusePeople)
        test::lib::run(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON album_person BEGIN SELECT RAISE(ABORT, "
                                      "'refused'); END"));
    Library &library = m_rig.library();
    QSignalSpy failed(&library, &Library::saveFailed);
    test::LogCollector log;
    QCOMPARE(library.answerUncertain(dir, itIs), saved);
    // A failure has to be announced exactly once and a success not at all, so that the listener
    // learns of a lost answer without being told twice.
    QCOMPARE(failed.size(), saved ? 0 : 1);
    // Both rows that fail are a yes, so a single wording is enough for the expected log line.
    if (!saved)
        QCOMPARE(test::LogCollector::count(QStringLiteral("[db] NOT SAVED: «yes, it is that record»")), 1);
    // Joining turns a missing row into an empty string, which is what the row without an answer
    // expects.
    QCOMPARE(LibrarianRig::rows(QStringLiteral("SELECT mb_status, coalesce(mbid,'<null>'), confidence, mb_why FROM "
                                               "enrich_album WHERE dir=?"),
                                {record})
                 .join(QString()),
             answer);
    QCOMPARE(LibrarianRig::rows(QStringLiteral("SELECT person FROM album_person WHERE dir=? ORDER BY person"), {record}),
             people);
}

// The moc file has to be included below because the class with Q_OBJECT is declared in this source
// file and not in a header.
VELMORA_TEST_MAIN(TestAskAgain)
#include "tst_askagain.moc"
