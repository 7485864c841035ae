// Which disc of its release each identified folder holds, written in batches into the library,
// and the CDs of one box moved onto the one edition that explains them all.
#include "library/families/boxparts.h"
#include "library/families/sharededitions.h"
#include "librarian/librarian.h"
#include "library/library.h"
#include "records/matcher.h"
#include "albumdbfixture.h"
#include "librarianfixture.h"
#include "libraryfixture.h"
#include "logcollector.h"
#include "testmain.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlQuery>
#include <QtTest/QtTest>

using namespace velmora;
using velmora::test::LibrarianRig;

namespace {

// Tracks 13 to 25 of the fixture's "The Northern Box" (discs of 12, 3 and 10 tracks).
QList<int> northern(int from, int count)
{
    // The index is zero-based over the whole box, so the discs begin at 0, 12 and 15. northern(12,
    // 3) gives 186, 189 and 192 seconds, the three tracks of disc 2.
    QList<int> out;
    for (int k = from; k < from + count; ++k)
        out.append(150 + 3 * k);
    return out;
}

// Nine lengths in steps of 11 seconds, cut into three discs of three tracks. No length occurs
// twice, so a folder's lengths alone tell which disc it holds, and the three lists joined in order
// stand for the whole set.
const QList<int> winter1{431, 442, 453};
const QList<int> winter2{464, 475, 486};
const QList<int> winter3{497, 508, 519};

// Builds the JSON stored in albums.tracklist, one object per length. The titles are only Take A,
// Take B and so on, so the lengths are what can tie a folder to a disc.
QString tracklistOf(const QList<int> &seconds)
{
    QJsonArray list;
    for (int k = 0; k < seconds.size(); ++k) {
        QJsonObject track{{"path", QStringLiteral("%1.flac").arg(k + 1)},
                          {"title", QStringLiteral("Take %1").arg(QChar('A' + k))}};
        // A length of zero or less leaves the time key out altogether instead of writing 0:00. The
        // seconds are padded to two digits, so 186 becomes 3:06.
        if (seconds.at(k) > 0)
            track.insert(
                "time",
                QStringLiteral("%1:%2").arg(seconds.at(k) / 60).arg(seconds.at(k) % 60, 2, 10, QLatin1Char('0')));
        list.append(track);
    }
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

// The release and the album database's identity together form the key a verdict is checked
// against. A change in either makes derived_from differ from part_from, and the folder is owed a
// new verdict.
QString derivedFrom(const QString &mbid, const QString &identity)
{
    return mbid + QLatin1Char('|') + identity;
}

} // namespace

// Each test inserts identified folders that have no verdict yet, runs the step on them and reads
// the result back from enrich_album. Several queries have no WHERE, so a test relies on the
// library holding just the rows it added itself.
class TestBoxParts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void verdicts_data();
    void verdicts();
    void writesQueueTheBoxAndWaitForNothing();
    void batchesAndStops();
    void changedBetweenPickAndWrite();
    void closedAlbumDatabase();
    void unreadableReleaseWritesNothing();
    void sharedEditions_data();
    void sharedEditions();
    void sharedEditionThroughTheOrganiseStep();

private:
    void addFolder(const QString &name, int release, const QList<int> &seconds, const QString &title = "Some Album",
                   const QString &work = "rg:x");
    int step(int batch, int *looked = nullptr, QStringList *newParts = nullptr, const std::function<bool()> &stop = {});
    QString identity() { return m_rig.matcher().identity(); }

    LibrarianRig m_rig;
};

// The album database is made once and shared by all the tests, so a test that needs a damaged one
// must work on a copy.
void TestBoxParts::initTestCase()
{
    QVERIFY(m_rig.makeAlbumDatabase());
}

// Qt Test calls init and cleanup around each data row as well as each plain test, so the rows of
// verdicts and sharedEditions don't see each other's folders.
void TestBoxParts::init()
{
    QVERIFY(m_rig.openLibrary());
}

void TestBoxParts::cleanup()
{
    m_rig.closeLibrary();
}

// Writes the folder as scanned and identified but not yet judged: the part columns, part_from and
// box_album stay NULL. The current matcher's identity goes into derived_from, so the record counts
// as made with the album database in use.
void TestBoxParts::addFolder(const QString &name, int release, const QList<int> &seconds, const QString &title,
                             const QString &work)
{
    const QString dir = LibrarianRig::dir(name);
    const QString mbid = test::fixtureMbid(release);
    test::lib::run(
        QStringLiteral("INSERT INTO albums(dir, mtime, first_seen, title, artist, genre, tracklist, track_count) "
                       "VALUES(?, 10, 100, ?, 'Someone', 'Folk', ?, ?)"),
        {dir, title, tracklistOf(seconds), int(seconds.size())});
    test::lib::run(
        QStringLiteral("INSERT INTO enrich_album(dir, mbid, mb_status, confidence, work_id, mb_artist, derived_from) "
                       "VALUES(?, ?, 'MB_OK', 1.0, ?, 'Someone', ?)"),
        {dir, mbid, work, derivedFrom(mbid, identity())});
}

// Returns what the batch returns: 0 when it got through what it picked, 1 when more is owed, 2
// when the album database could not be read. The count of parts is dropped, since the tests read
// newParts or the rows instead.
int TestBoxParts::step(int batch, int *looked, QStringList *newParts, const std::function<bool()> &stop)
{
    QSqlDatabase db = test::lib::gui();
    int parts = 0;
    return family::stepPartsBatch(db, m_rig.matcher(), batch, stop, looked, &parts, newParts);
}

void TestBoxParts::verdicts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("release");
    QTest::addColumn<QList<int>>("seconds");
    QTest::addColumn<QString>("columns"); // first|last|of|soft|why|box

    // The three lengths match disc 2 of three, so first and last are both 2. This disc is also an
    // album in its own right, which is what box_album names.
    QTest::newRow("disc 2 of a box whose discs are albums")
        << "Northern Box/CD2" << 10 << northern(12, 3) << "2|2|3|<null>|part|rg:92";
    // Thirteen tracks from index 12 cover the 3 of disc 2 and the 10 of disc 3. The range 2 to 3
    // is kept, but box_album stays NULL because a single album can't stand for two discs.
    QTest::newRow("discs 2 and 3 together are no box album")
        << "Northern Box/CD2-3" << 10 << northern(12, 13) << "2|3|3|<null>|multi-part|<null>";
    // First and last are 0 when the folder holds the complete release. The disc count is still
    // stored, 1 here and 3 in the next row, and only part_why tells the two cases apart.
    QTest::newRow("an album of one disc")
        << "Night Lanterns" << 1 << test::lanternSeconds << "0|0|1|<null>|single-medium|<null>";
    QTest::newRow("the whole of a three-disc set")
        << "Three Winters" << 27 << winter1 + winter2 + winter3 << "0|0|3|<null>|whole|<null>";
    QTest::newRow("another edition's second disc")
        << "Winter Sessions/CD2" << 24 << QList<int>{612, 626, 638, 652} << "2|2|2|<null>|part-sibling|<null>";
    // Three tracks of 100 seconds fit no disc of this box, whose lengths start at 150. The 3 can
    // then come only from the folder name, so the verdict is marked soft and names no box album.
    QTest::newRow("a disc number nothing bears out")
        << "Northern Box/CD3" << 10 << QList<int>{100, 100, 100} << "3|3|3|1|name-only|<null>";
    // When the release's own disc counts don't add up, no disc is claimed: first and last stay
    // NULL. The reason and the count of 2 are still stored, so the folder is answered and not left
    // without a verdict.
    QTest::newRow("disc counts that miss the tracks")
        << "Misprinted Set" << 26 << QList<int>{533, 541, 559, 567} << "<null>|<null>|2|<null>|db-shape|<null>";
}

void TestBoxParts::verdicts()
{
    QFETCH(QString, name);
    QFETCH(int, release);
    QFETCH(QList<int>, seconds);
    addFolder(name, release, seconds);
    int looked = 0;
    // One folder in a batch of 2000 must finish in a single call, hence 0, and looked must count
    // exactly that folder.
    QCOMPARE(step(2000, &looked), 0);
    QCOMPARE(looked, 1);
    // In SQL, joining text with a NULL gives NULL, so each column that may be empty is replaced by
    // a marker first. Without that, one empty column would blank the whole line.
    QTEST(LibrarianRig::cell(
              "SELECT coalesce(part_first,'<null>') || '|' || coalesce(part_last,'<null>') || '|' || "
              "coalesce(part_of,'<null>') || '|' || coalesce(part_soft,'<null>') || '|' || part_why || '|' "
              "|| coalesce(box_album,'<null>') FROM enrich_album WHERE dir=?",
              {LibrarianRig::dir(name)}),
          "columns");
    // The verdict is current and the works step looks at the folder again.
    QCOMPARE(LibrarianRig::cell("SELECT part_from IS derived_from AND works_from IS NULL FROM enrich_album WHERE dir=?",
                                {LibrarianRig::dir(name)}),
             QStringLiteral("1"));
}

void TestBoxParts::writesQueueTheBoxAndWaitForNothing()
{
    addFolder("Northern Box/CD2", 10, northern(12, 3), "Some Album", "rg:9");
    addFolder("Night Lanterns", 1, test::lanternSeconds, "Night Lanterns", "rg:1");
    // Adding the folders may itself queue families, so the queue is emptied here. What it holds
    // after the step was put there by the step.
    test::lib::run("DELETE FROM family_dirty");
    QStringList newParts;
    int looked = 0;
    QCOMPARE(step(2000, &looked, &newParts), 0);
    QCOMPARE(looked, 2);
    // Only the disc of a set is a new part; the box's album and the folder's album are both owed a rebuild.
    QCOMPARE(newParts, QStringList{LibrarianRig::dir("Northern Box/CD2")});
    // The CD belongs to rg:9 as an album and to rg:92 as a disc of the box. The filter leaves out
    // the other folder's rg:1, about which this test makes no claim.
    QCOMPARE(LibrarianRig::rows("SELECT family FROM family_dirty WHERE family IN ('rg:92','rg:9') ORDER BY family"),
             (QStringList{"rg:9", "rg:92"}));

    // Nothing owed: nothing looked at, nothing written.
    const QStringList before = LibrarianRig::rows("SELECT * FROM enrich_album ORDER BY dir");
    test::lib::run("DELETE FROM family_dirty");
    // The same looked and newParts are passed again on purpose: the step has to reset them, not
    // add to them, or the checks below would still see the first run's values.
    QCOMPARE(step(2000, &looked, &newParts), 0);
    QCOMPARE(looked, 0);
    QVERIFY(newParts.isEmpty());
    QCOMPARE(LibrarianRig::rows("SELECT * FROM enrich_album ORDER BY dir"), before);
    QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM family_dirty"), QStringLiteral("0"));

    // A rescan's new title makes the verdict stale.
    test::lib::run("UPDATE albums SET title='Renamed' WHERE dir=?", {LibrarianRig::dir("Night Lanterns")});
    // Nothing but the title changed, and only that folder is looked at again; the CD's verdict
    // stays current.
    QCOMPARE(step(2000, &looked), 0);
    QCOMPARE(looked, 1);
}

void TestBoxParts::batchesAndStops()
{
    addFolder("Northern Box/CD1", 10, northern(0, 12));
    addFolder("Northern Box/CD2", 10, northern(12, 3));
    addFolder("Northern Box/CD3", 10, northern(15, 10));
    int looked = 0;
    // Three folders with a batch of two: the first call judges two and returns 1, the second
    // judges the last one and returns 0. A caller can therefore loop until it gets 0.
    QCOMPARE(step(2, &looked), 1);
    QCOMPARE(looked, 2);
    QCOMPARE(step(2, &looked), 0);
    QCOMPARE(looked, 1);
    QCOMPARE(LibrarianRig::rows("SELECT part_first, part_why, box_album FROM enrich_album ORDER BY dir"),
             (QStringList{"1|part|rg:91", "2|part|rg:92", "3|part|rg:93"}));

    // A stop after the first row keeps that answer and says more is owed.
    test::lib::run("UPDATE enrich_album SET part_from=NULL");
    int asked = 0;
    // The callback answers false the first time it is asked and true the second, so exactly one
    // folder is judged. The step returns 1 although the batch had room for all three.
    QCOMPARE(step(2000, &looked, nullptr, [&asked]() { return ++asked > 1; }), 1);
    QCOMPARE(looked, 1);
    QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM enrich_album WHERE part_from IS derived_from"),
             QStringLiteral("1"));
    // The two folders left over are picked up again, while the one judged before the stop is not
    // repeated.
    QCOMPARE(step(2000, &looked), 0);
    QCOMPARE(looked, 2);
}

void TestBoxParts::changedBetweenPickAndWrite()
{
    addFolder("Northern Box/CD1", 10, northern(0, 12));
    addFolder("Northern Box/CD2", 10, northern(12, 3));
    // The scan retitles the second folder while the first is being judged.
    bool retitled = false;
    // The stop callback serves as a hook into the middle of the batch, after the folders were
    // picked and before they are all written. The flag makes the rename happen once, and returning
    // false lets the batch go on.
    const auto rescan = [&retitled]() {
        if (!retitled) {
            test::lib::run("UPDATE albums SET title='Retitled' WHERE dir=?", {LibrarianRig::dir("Northern Box/CD2")});
            retitled = true;
        }
        return false;
    };
    int looked = 0;
    QCOMPARE(step(2000, &looked, nullptr, rescan), 0);
    // The first folder has its verdict. The second was picked with its old title, so its answer is
    // not written and it stays owed, even though the batch itself returned 0.
    QCOMPARE(
        LibrarianRig::rows("SELECT coalesce(part_why,'-'), part_from IS derived_from FROM enrich_album ORDER BY dir"),
        (QStringList{"part|1", "-|0"}));
    QCOMPARE(step(2000, &looked), 0);
    QCOMPARE(looked, 1);
    QCOMPARE(
        LibrarianRig::cell("SELECT part_why FROM enrich_album WHERE dir=?", {LibrarianRig::dir("Northern Box/CD2")}),
        QStringLiteral("part"));
}

void TestBoxParts::closedAlbumDatabase()
{
    addFolder("Northern Box/CD2", 10, northern(12, 3));
    mb::Matcher closed(QStringLiteral("/nonexistent/album.db"));
    QVERIFY(!closed.isOpen());
    QSqlDatabase db = test::lib::gui();
    // The odd starting value shows that the step sets looked to 0 itself on failure and doesn't
    // merely leave it alone.
    int looked = 7;
    // A closed album database gives 2, distinct from the 1 that means run me again, so a caller
    // doesn't loop on it. The empty stop function and the null outputs are accepted as well.
    QCOMPARE(family::stepPartsBatch(db, closed, 2000, {}, &looked, nullptr, nullptr), 2);
    QCOMPARE(looked, 0);
    QCOMPARE(family::sharedEditions(db, closed, {LibrarianRig::dir("Northern Box/CD2")}, QString()), 0);
    // The folder keeps a NULL reason. Storing a verdict here would mark it as answered though
    // nothing had been looked up.
    QCOMPARE(LibrarianRig::cell("SELECT coalesce(part_why,'-') FROM enrich_album"), QStringLiteral("-"));
}

void TestBoxParts::unreadableReleaseWritesNothing()
{
    addFolder("Northern Box/CD2", 10, northern(12, 3));
    // A copy of the album database that loses its track lists after the reader opened it.
    QTemporaryDir dir;
    const QString copy = dir.filePath("albums.db");
    QVERIFY(QFile::copy(m_rig.albumDatabasePath(), copy));
    // The reader has to open the copy before the table is dropped. That way isOpen is still true
    // and the failure shows up only when the release is read.
    mb::Matcher reader(copy);
    QVERIFY(reader.isOpen());
    QVERIFY(test::alterAlbumDb(copy, {"DROP TABLE tracklist"}));
    QSqlDatabase db = test::lib::gui();
    int looked = 7;
    // Same answer as for a closed database: 2, nothing counted and nothing written, so the folder
    // is judged again once the release can be read.
    QCOMPARE(family::stepPartsBatch(db, reader, 2000, {}, &looked, nullptr, nullptr), 2);
    QCOMPARE(looked, 0);
    QCOMPARE(LibrarianRig::cell("SELECT coalesce(part_why,'-') FROM enrich_album"), QStringLiteral("-"));
}

void TestBoxParts::sharedEditions_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<int>>("releases");
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<int>("moved");
    QTest::addColumn<QList<int>>("after");

    const QStringList box{"Three Winters/CD1", "Three Winters/CD2", "Three Winters/CD3"};
    QTest::newRow("the odd CD joins the other two")
        << box << QList<int>{27, 27, 28} << false << 1 << QList<int>{27, 27, 27};
    // A plain majority would choose 29, but 29 doesn't account for CD3. Release 27 explains all
    // three discs, so the two CDs on 29 move to it, and moved is 2.
    QTest::newRow("the edition most carried does not explain the third CD")
        << box << QList<int>{29, 29, 27} << false << 2 << QList<int>{27, 27, 27};
    // The listener's choice sits on CD1, yet the odd one out is CD3. One such answer keeps the
    // whole box as it is, not just the CD it was given for.
    QTest::newRow("a which-album answer on one CD")
        << box << QList<int>{27, 27, 28} << true << 0 << QList<int>{27, 27, 28};
    // Release 27 would explain these discs too, but a box that already agrees is left on its
    // edition.
    QTest::newRow("all on one edition already")
        << box << QList<int>{28, 28, 28} << false << 0 << QList<int>{28, 28, 28};
    // The CDs are judged together only when they share one parent folder. Here and in the next row
    // the discs and releases would allow a move, and the folder layout alone prevents it.
    QTest::newRow("sisters under different parents") << QStringList{"Winters A/CD1", "Winters B/CD2", "Winters C/CD3"}
                                                     << QList<int>{27, 27, 28} << false << 0 << QList<int>{27, 27, 28};
    QTest::newRow("a sister one level deeper")
        << QStringList{"Three Winters/CD1", "Three Winters/CD2", "Three Winters/more/CD3"} << QList<int>{27, 27, 28}
        << false << 0 << QList<int>{27, 27, 28};
}

void TestBoxParts::sharedEditions()
{
    QFETCH(QStringList, names);
    QFETCH(QList<int>, releases);
    QFETCH(bool, chosen);
    const QList<QList<int>> discs{winter1, winter2, winter3};
    for (int k = 0; k < names.size(); ++k)
        addFolder(names.at(k), releases.at(k), discs.at(k), "Three Winters", "rg:19");
    if (chosen)
        test::lib::run("INSERT INTO listener_version(dir, chosen_mbid) VALUES(?, ?)",
                       {LibrarianRig::dir(names.first()), test::fixtureMbid(releases.first())});
    QStringList newParts;
    // The verdicts must be written first, because sharedEditions is given the step's newParts and
    // works on discs that are already known.
    QCOMPARE(step(2000, nullptr, &newParts), 0);
    QCOMPARE(newParts.size(), 3);
    QCOMPARE(LibrarianRig::rows("SELECT part_first || part_why FROM enrich_album ORDER BY part_first"),
             (QStringList{"1part", "2part", "3part"}));

    test::LogCollector log;
    QSqlDatabase db = test::lib::gui();
    QTEST(family::sharedEditions(db, m_rig.matcher(), newParts, QString()), "moved");
    QFETCH(int, moved);
    // One log line is written for each CD moved, and none when nothing moves. The collector is
    // created before the call so that it catches them.
    QCOMPARE(test::LogCollector::count("[librarian] ίδια έκδοση με τα άλλα CD: "), moved);
    QFETCH(QList<int>, after);
    for (int k = 0; k < names.size(); ++k) {
        const QString dir = LibrarianRig::dir(names.at(k));
        const QString mbid = test::fixtureMbid(after.at(k));
        // A moved CD keeps its album and artist and is owed a new verdict under the new edition.
        QCOMPARE(LibrarianRig::cell("SELECT mbid || '|' || work_id || '|' || mb_artist || '|' || derived_from FROM "
                                    "enrich_album WHERE dir=?",
                                    {dir}),
                 mbid + "|rg:19|Someone|" + derivedFrom(mbid, identity()));
    }
    // Judged again, the moved CDs are the same discs of their new edition and nothing more moves.
    QCOMPARE(step(2000, nullptr, &newParts), 0);
    QCOMPARE(newParts.size(), moved);
    QCOMPARE(family::sharedEditions(db, m_rig.matcher(), newParts, QString()), 0);
    QCOMPARE(LibrarianRig::rows("SELECT part_first || part_why FROM enrich_album ORDER BY part_first"),
             (QStringList{"1part", "2part", "3part"}));
}

void TestBoxParts::sharedEditionThroughTheOrganiseStep()
{
    const QList<QList<int>> discs{winter1, winter2, winter3};
    // The odd edition is on the middle CD this time, so the move doesn't depend on which folder
    // comes first.
    const QList<int> releases{27, 28, 27};
    for (int k = 0; k < 3; ++k)
        addFolder(QStringLiteral("Three Winters/CD%1").arg(k + 1), releases.at(k), discs.at(k), "Three Winters",
                  "rg:19");
    test::LogCollector log;
    QSqlDatabase db = test::lib::gui();
    // The moved CD is owed a new verdict, so the step asks to be run again.
    QCOMPARE(Librarian::of(m_rig.library()).stepParts(db, m_rig.matcher(), 2000), 1);
    QCOMPARE(test::LogCollector::count("[librarian] κομμάτια κουτιού: 3 φάκελοι κοιτάχτηκαν, 3 μέρη"), 1);
    // The second run looks at the moved CD alone, as its log line shows, and finds nothing further
    // to move. A third run returns 0 as well, so repeating the step settles.
    QCOMPARE(Librarian::of(m_rig.library()).stepParts(db, m_rig.matcher(), 2000), 0);
    QCOMPARE(test::LogCollector::count("[librarian] κομμάτια κουτιού: 1 φάκελοι κοιτάχτηκαν, 1 μέρη"), 1);
    QCOMPARE(LibrarianRig::rows("SELECT DISTINCT mbid FROM enrich_album"), QStringList{test::fixtureMbid(27)});
    QCOMPARE(Librarian::of(m_rig.library()).stepParts(db, m_rig.matcher(), 2000), 0);
}

// The class with Q_OBJECT is defined in this .cpp, so the moc output has to be included after it;
// without that include the test doesn't link.
VELMORA_TEST_MAIN(TestBoxParts)
#include "tst_boxparts.moc"
