// A whole organise run through the library's own start: records are identified and named from the
// fixture album database, records identified before are linked to their people, the library is
// stamped with that database, a second run changes nothing, and the steps not in this build say so once.
#include "librarian/librarian.h"
#include "librarian/organiserun.h"
#include "library/library.h"
#include "library/scan/lookneighbours.h"
#include "records/currentdatabase.h"
#include "records/matcher.h"
#include "albumdbfixture.h"
#include "librarianfixture.h"
#include "libraryfixture.h"
#include "logcollector.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtSql/QSqlQuery>
#include <QtTest/QtTest>

using namespace velmora;
using velmora::test::FixtureTrack;
using velmora::test::LibrarianRig;

namespace {

QList<FixtureTrack> timed(const QList<int> &seconds)
{
    QList<FixtureTrack> list;
    for (int s : seconds)
        list.append({QStringLiteral("Track %1").arg(list.size() + 1),
                     QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'))});
    return list;
}

QList<FixtureTrack> named(const QStringList &titles, const QList<int> &seconds)
{
    QList<FixtureTrack> list = timed(seconds);
    for (int i = 0; i < list.size(); ++i)
        list[i].title = titles.value(i);
    return list;
}

QList<FixtureTrack> untimed(int count)
{
    QList<FixtureTrack> list;
    for (int i = 0; i < count; ++i)
        list.append({QStringLiteral("Track %1").arg(i + 1), QString()});
    return list;
}

const char *const snapshot =
    "SELECT a.dir, a.title, a.artist, coalesce(e.mb_status,'-'), coalesce(e.mbid,'-'), coalesce(e.mb_why,'-') "
    "FROM albums a LEFT JOIN enrich_album e ON e.dir=a.dir ORDER BY a.dir";

} // namespace

class TestOrganiseRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void wholeRunThenNothing();
    void foundFoldersOnly();
    void endOfRun();
    void unusableAlbumDatabase();
    void stoppedRunFinishesNext();
    void vanishedFolderStillAnswered();
    void worksInTheRun();
    void newerDatabaseOnlyAfterAStamp_data();
    void newerDatabaseOnlyAfterAStamp();
    void composerNamedInTheFolder();

private:
    void runOnce();
    LibrarianRig m_rig;
};

void TestOrganiseRun::initTestCase()
{
    QVERIFY(m_rig.makeAlbumDatabase());
}

void TestOrganiseRun::init()
{
    QVERIFY(m_rig.openLibrary());
}

void TestOrganiseRun::cleanup()
{
    m_rig.closeLibrary();
}

void TestOrganiseRun::runOnce()
{
    Library &library = m_rig.library();
    QSignalSpy scanning(&library, &Library::scanningChanged);
    library.organiseLibrary();
    QVERIFY(library.scanning());
    QTRY_VERIFY_WITH_TIMEOUT(!library.scanning(), 120000);
    QTRY_VERIFY(!library.organiseLog().isEmpty() && library.organiseLog().constLast().startsWith("Done. "));
}

void TestOrganiseRun::wholeRunThenNothing()
{
    test::LogCollector log;
    QVERIFY(m_rig.addRecord(LibrarianRig::dir("Lengths"), "Unknown Album", "", timed({201, 245, 187, 312, 263, 229}),
                            QString()) > 0);
    QVERIFY(m_rig.addRecord(LibrarianRig::dir("Greek"), "Θάλασσα της νύχτας", "Νίκος Καλλέργης", untimed(3), QString()) > 0);
    QVERIFY(m_rig.addRecord(LibrarianRig::dir("Nothing"), "Nothing Here", "Nobody", untimed(3), QString()) > 0);
    QVERIFY(m_rig.addRecord(LibrarianRig::dir("Lower"), "six rooms", "ines calder",
                            named({"hall", "kitchen", "study", "attic", "cellar", "garden"}, {201, 245, 187, 312, 263, 229}),
                            QString()) > 0);
    QVERIFY(m_rig.addRecord(LibrarianRig::dir("Chosen"), "My Own Title", "Somebody", untimed(8), QString()) > 0);
    QSqlQuery q(test::lib::gui());
    QVERIFY(q.exec(QStringLiteral("INSERT INTO listener_version(dir, chosen_mbid) VALUES('%1', '%2')")
                       .arg(LibrarianRig::dir("Chosen"), test::fixtureMbid(20))));
    // Identified before, its people not linked yet.
    QVERIFY(m_rig.addRecord(LibrarianRig::dir("Linked"), "Four People", "Ana Quill", untimed(3),
                            test::peopleMbid(7130)) > 0);

    QSignalSpy versions(&m_rig.library(), &Library::versionsChanged);
    runOnce();
    QCOMPARE(LibrarianRig::rows("SELECT dir, mb_status, coalesce(mbid,'-') FROM enrich_album ORDER BY dir"),
             (QStringList{LibrarianRig::dir("Chosen") + "|MB_OK|" + test::fixtureMbid(20),
                          LibrarianRig::dir("Greek") + "|MB_OK|" + test::fixtureMbid(14),
                          LibrarianRig::dir("Lengths") + "|MB_OK|" + test::fixtureMbid(19),
                          LibrarianRig::dir("Linked") + "|MB_OK|" + test::peopleMbid(7130),
                          LibrarianRig::dir("Lower") + "|MB_OK|" + test::fixtureMbid(19),
                          LibrarianRig::dir("Nothing") + "|MB_NOMATCH|-"}));
    // The people step linked the record identified before and marked it.
    QCOMPARE(LibrarianRig::rows("SELECT person FROM album_person WHERE dir=? ORDER BY person", {LibrarianRig::dir("Linked")}),
             (QStringList{test::peopleMbid(7040, 1), test::peopleMbid(7041, 1), test::peopleMbid(7042, 1),
                          test::peopleMbid(7043, 1)}));
    QVERIFY(LibrarianRig::cell("SELECT people_at FROM enrich_album WHERE dir=?", {LibrarianRig::dir("Linked")})
            != QStringLiteral("<null>"));
    QCOMPARE(m_rig.library().organiseLog().filter("musicians, engineers and producers in all").size(), 1);
    QCOMPARE(test::LogCollector::count("[organise] stand-in: people links"), 0);
    // The names step ran on what was identified: the record known only by its lengths now has the
    // database's names.
    QCOMPARE(LibrarianRig::rows("SELECT title, artist FROM albums WHERE dir=?", {LibrarianRig::dir("Lengths")}),
             QStringList{"Six Rooms|Ines Calder"});
    QVERIFY(LibrarianRig::cell("SELECT names_at FROM enrich_album WHERE dir=?", {LibrarianRig::dir("Lengths")})
            != QStringLiteral("<null>"));
    // The library now answers to this album database.
    QCOMPARE(LibrarianRig::cell("SELECT value FROM meta WHERE key='mb_db_stamp'"), m_rig.matcher().identity());
    QCOMPARE(test::LogCollector::count("[organise] step regions (end): "), 1);
    // The spellings step ran after the names: the record tagged in small letters reads as the album
    // database spells it, and every identified record is marked as handled.
    QCOMPARE(LibrarianRig::rows("SELECT title, artist FROM albums WHERE dir=?", {LibrarianRig::dir("Lower")}),
             QStringList{"Six Rooms|Ines Calder"});
    QCOMPARE(LibrarianRig::trackTitles(LibrarianRig::dir("Lower")),
             (QStringList{"Hall", "Kitchen", "Study", "Attic", "Cellar", "Garden"}));
    QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM enrich_album WHERE mb_status='MB_OK' AND spell_at IS NULL"),
             QStringLiteral("0"));
    QCOMPARE(test::LogCollector::count("[organise] stand-in: the spellings step"), 0);
    // The genre side runs in its place in the order; none of it stands in any more.
    for (const char *step : {"[organise] step lone genres: ", "[organise] step genre hints: "})
        QCOMPARE(test::LogCollector::count(QString::fromUtf8(step)), 1);
    for (const char *part : {"genres from the album database", "the regions step", "mixtape votes", "the lone-genre step",
                             "genre hints"})
        QCOMPARE(test::LogCollector::count(QStringLiteral("[organise] stand-in: %1").arg(QString::fromUtf8(part))), 0);

    // The two records of one album are one family of versions on the wall; the run said so.
    QCOMPARE(LibrarianRig::rows("SELECT dir, coalesce(face,'-'), coalesce(family_n,'-') FROM albums WHERE family IS NOT "
                                "NULL ORDER BY dir"),
             (QStringList{LibrarianRig::dir("Lengths") + "|-|-", LibrarianRig::dir("Lower") + "|1|2"}));
    QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM family_dirty"), QStringLiteral("0"));
    QCOMPARE(test::LogCollector::count("[librarian] εκδοχές: "), 1);
    QCOMPARE(test::LogCollector::count("[organise] stand-in: album families"), 0);
    // An open record page hears of the new family, so that its versions' sign shows.
    QTRY_VERIFY(versions.count() > 0);
    // Every identified record carries its edition's date for the identity it has.
    QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM enrich_album WHERE mb_status='MB_OK' AND edition_of IS NOT mbid"),
             QStringLiteral("0"));
    QCOMPARE(test::LogCollector::count("[organise] edition years for 5 folders"), 1);
    QCOMPARE(test::LogCollector::count("[organise] stand-in: edition years"), 0);
    // Every identified record carries a current verdict on which disc of its release it holds.
    QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM enrich_album WHERE mb_status='MB_OK' AND (part_from IS NOT "
                                "derived_from OR part_why IS NULL)"),
             QStringLiteral("0"));
    QCOMPARE(LibrarianRig::cell("SELECT part_why FROM enrich_album WHERE dir=?", {LibrarianRig::dir("Lengths")}),
             QStringLiteral("single-medium"));
    QCOMPARE(test::LogCollector::count("[librarian] κομμάτια κουτιού: "), 1);
    QCOMPARE(test::LogCollector::count("[organise] stand-in: telling box-set parts apart"), 0);
    QCOMPARE(test::LogCollector::count("[organise] stand-in: giving the discs of a box one edition"), 0);

    // A second run finds nothing to change.
    const QStringList before = LibrarianRig::rows(snapshot);
    const QStringList peopleBefore = LibrarianRig::rows("SELECT dir, person FROM album_person ORDER BY dir, person");
    versions.clear();
    runOnce();
    QCOMPARE(test::LogCollector::count("[librarian] κομμάτια κουτιού: "), 1);
    QCOMPARE(LibrarianRig::rows(snapshot), before);
    QCOMPARE(versions.count(), 0);
    QCOMPARE(LibrarianRig::rows("SELECT dir, person FROM album_person ORDER BY dir, person"), peopleBefore);
    QCOMPARE(test::LogCollector::count("[organise] step regions (end): "), 2);
    QCOMPARE(test::LogCollector::count("[organise] Spelled "), 1);

    // Identified since, with the library already answering to this album database (so no refresh
    // compares it): the run's people step links it.
    QVERIFY(m_rig.addRecord(LibrarianRig::dir("Later"), "Concerto Night", "Rhea Solano", untimed(3),
                            test::peopleMbid(7131)) > 0);
    runOnce();
    QCOMPARE(LibrarianRig::rows("SELECT person FROM album_person WHERE dir=? ORDER BY person", {LibrarianRig::dir("Later")}),
             (QStringList{test::peopleMbid(7001, 1), test::peopleMbid(7044, 1), test::peopleMbid(7045, 1),
                          test::peopleMbid(7046, 1)}));
}

void TestOrganiseRun::foundFoldersOnly()
{
    QVERIFY(m_rig.addRecord(LibrarianRig::dir("Found"), "Unknown Album", "",
                            named({"Track 1", "kitchen", "STUDY", "Track 4", "Track 5", "Track 6"},
                                  {201, 245, 187, 312, 263, 229}),
                            QString()) > 0);
    QVERIFY(m_rig.addRecord(LibrarianRig::dir("Older"), "Θάλασσα της νύχτας", "Νίκος Καλλέργης", untimed(3), QString()) > 0);
    QSqlDatabase db = test::lib::gui();
    // Nothing listed: nothing asked.
    QCOMPARE(m_rig.library().organiseFound(db, {}), 0);
    QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM enrich_album"), QStringLiteral("0"));

    QCOMPARE(m_rig.library().organiseFound(db, {LibrarianRig::dir("Found"), LibrarianRig::dir("Not a record")}), 1);
    QCOMPARE(LibrarianRig::rows("SELECT dir, mb_status, mbid FROM enrich_album"),
             QStringList{LibrarianRig::dir("Found") + "|MB_OK|" + test::fixtureMbid(19)});
    // Named at once, without waiting for the next organise run.
    QCOMPARE(LibrarianRig::rows("SELECT title, artist FROM albums WHERE dir=?", {LibrarianRig::dir("Found")}),
             QStringList{"Six Rooms|Ines Calder"});
    // Spelled at once too: the placeholders were named, the tags in other letter case spelled.
    QCOMPARE(LibrarianRig::trackTitles(LibrarianRig::dir("Found")),
             (QStringList{"Hall", "Kitchen", "Study", "Attic", "Cellar", "Garden"}));
    QVERIFY(LibrarianRig::cell("SELECT spell_at FROM enrich_album WHERE dir=?", {LibrarianRig::dir("Found")}).toLongLong() > 0);
    // The short run leaves the stamp of the full one alone.
    QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM meta WHERE key='mb_db_stamp' AND value<>''"), QStringLiteral("0"));
}

void TestOrganiseRun::endOfRun()
{
    test::LogCollector log;
    int fetches = 0;
    scan::LookNeighbours neighbours;
    neighbours.startCoverFetch = [&fetches](Library *) { ++fetches; };
    scan::setLookNeighbours(neighbours);
    const auto uninstall = qScopeGuard([] { scan::setLookNeighbours({}); });

    QVERIFY(m_rig.addRecord(LibrarianRig::dir("Lengths"), "Unknown Album", "", timed({201, 245, 187, 312, 263, 229}),
                            QString()) > 0);
    QVERIFY(m_rig.addRecord(LibrarianRig::dir("Greek"), "Θάλασσα της νύχτας", "Νίκος Καλλέργης", untimed(3), QString()) > 0);
    QVERIFY(m_rig.addRecord(LibrarianRig::dir("Nothing"), "Nothing Here", "Nobody", untimed(3), QString()) > 0);
    QSqlQuery q(test::lib::gui());
    QVERIFY(q.exec(QStringLiteral("UPDATE albums SET cover='cache:greek' WHERE dir='%1'").arg(LibrarianRig::dir("Greek"))));
    QSignalSpy found(&m_rig.library(), &Library::foundChanged);
    QSignalSpy shelves(&m_rig.library(), &Library::shelvesChanged);

    // Of the two identified records one has a sleeve: the other is sent to be fetched, once.
    runOnce();
    QVERIFY2(m_rig.library().organiseLog().contains(
                 "1 albums have no sleeve. Fetching those in the background, one at a time; they appear as they arrive"),
             qPrintable(m_rig.library().organiseLog().join('\n')));
    QTRY_COMPARE(fetches, 1);
    QVERIFY(found.count() >= 1);
    QVERIFY(shelves.count() >= 1);
    // A usable run ends the first run's setting up (this library has no folders, so it says why not).
    QCOMPARE(test::LogCollector::count(QStringLiteral("[first] ")), 1);

    // Once the archive has answered for it, nothing waits for a sleeve.
    QVERIFY(q.exec(QStringLiteral("UPDATE enrich_album SET art_status='NONE' WHERE mb_status='MB_OK'")));
    runOnce();
    QVERIFY(m_rig.library().organiseLog().contains("No album is waiting for a sleeve"));
    QTest::qWait(50);
    QCOMPARE(fetches, 1);
}

void TestOrganiseRun::unusableAlbumDatabase()
{
    test::LogCollector log;
    QVERIFY(m_rig.addRecord(LibrarianRig::dir("Lengths"), "Unknown Album", "", timed({201, 245, 187, 312, 263, 229}),
                            QString()) > 0);
    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("albums.db"));
    QFile file(broken);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(8192, 'x'));
    file.close();
    mb::resetCurrentDatabaseCache();
    mb::noteCurrentDatabasePath(broken);
    const auto restore = qScopeGuard([this] {
        mb::resetCurrentDatabaseCache();
        mb::noteCurrentDatabasePath(m_rig.albumDatabasePath());
    });

    Library &library = m_rig.library();
    library.organiseLibrary();
    QVERIFY(library.scanning());
    QTRY_VERIFY_WITH_TIMEOUT(!library.scanning(), 60000);
    // Said to the listener, no "Done", nothing identified, and the first run is not sealed by it.
    QVERIFY(!library.organiseLog().filter(QStringLiteral("The album database cannot be used: ")).isEmpty());
    QVERIFY(library.organiseLog().filter(QStringLiteral("Done. ")).isEmpty());
    QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM enrich_album"), QStringLiteral("0"));
    QCOMPARE(test::LogCollector::count(QStringLiteral("[first] ")), 0);
}

void TestOrganiseRun::stoppedRunFinishesNext()
{
    for (const char *name : {"Lengths", "Greek", "Nothing", "Chosen"})
        QVERIFY(m_rig.addRecord(LibrarianRig::dir(name), QString::fromUtf8(name) + " Album", "Somebody", untimed(3),
                                QString()) > 0);
    QVERIFY(m_rig.addRecord(LibrarianRig::dir("Found"), "Unknown Album", "", timed({201, 245, 187, 312, 263, 229}),
                            QString()) > 0);
    QSqlDatabase db = test::lib::gui();
    QCOMPARE(m_rig.library().organiseFound(db, {LibrarianRig::dir("Found")}), 1);
    const QStringList committed = LibrarianRig::rows("SELECT a.dir, a.title, e.mb_status, e.mbid FROM albums a JOIN "
                                                     "enrich_album e ON e.dir=a.dir WHERE e.mb_status='MB_OK'");

    // A run that finds the librarian stopped: identification ends after its current record, the
    // guarded steps are skipped, the end of the run still comes, and the stamp is not moved.
    Library &library = m_rig.library();
    library.stopForNow();
    velmora::organiseThread(&Librarian::of(library), m_rig.albumDatabasePath());
    QTRY_VERIFY(!library.organiseLog().isEmpty() && library.organiseLog().constLast().startsWith("Done. "));
    QCOMPARE(LibrarianRig::rows("SELECT a.dir, a.title, e.mb_status, e.mbid FROM albums a JOIN enrich_album e ON "
                                "e.dir=a.dir WHERE e.dir=?",
                                {LibrarianRig::dir("Found")}),
             committed);
    QVERIFY(LibrarianRig::cell("SELECT count(*) FROM enrich_album").toInt() <= 2);
    QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM meta WHERE key='mb_db_stamp'"), QStringLiteral("0"));

    // The next run finishes: every record answered, the stamp written.
    runOnce();
    QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM enrich_album"), QStringLiteral("5"));
    QCOMPARE(LibrarianRig::cell("SELECT value FROM meta WHERE key='mb_db_stamp'"), m_rig.matcher().identity());
    QCOMPARE(LibrarianRig::rows("SELECT a.dir, a.title, e.mb_status, e.mbid FROM albums a JOIN enrich_album e ON "
                                "e.dir=a.dir WHERE e.dir=?",
                                {LibrarianRig::dir("Found")}),
             committed);
}

void TestOrganiseRun::vanishedFolderStillAnswered()
{
    test::LogCollector log;
    QVERIFY(QDir().mkpath(m_rig.fullPath(QStringLiteral("Here"))));
    QVERIFY(m_rig.addRecord(LibrarianRig::dir("Here"), "Unknown Album", "", timed({201, 245, 187, 312, 263, 229}),
                            QString()) > 0);
    QVERIFY(m_rig.addRecord(LibrarianRig::dir("Gone"), "Θάλασσα της νύχτας", "Νίκος Καλλέργης", untimed(3), QString()) > 0);
    // A record that is one disc image is keyed by the image file, which is there.
    QVERIFY(QDir().mkpath(m_rig.fullPath(QStringLiteral("Image"))));
    QFile image(m_rig.fullPath(QStringLiteral("Image/disc.bin")));
    QVERIFY(image.open(QIODevice::WriteOnly));
    image.close();
    QVERIFY(m_rig.addRecord(LibrarianRig::dir("Image/disc.bin"), "Nothing Here", "Nobody", untimed(3), QString()) > 0);
    // The second folder is not on disk (its drive was taken away): said once, and all answered.
    QSqlDatabase db = test::lib::gui();
    QCOMPARE(m_rig.library().organiseFound(db, {LibrarianRig::dir("Here"), LibrarianRig::dir("Gone"),
                                                LibrarianRig::dir("Image/disc.bin")}),
             2);
    QCOMPARE(test::LogCollector::count(
                 QStringLiteral("[identify] 1 records' folders are not there now: recognised from what the library keeps")),
             1);
    QCOMPARE(LibrarianRig::rows("SELECT dir, mb_status FROM enrich_album ORDER BY dir"),
             (QStringList{LibrarianRig::dir("Gone") + "|MB_OK", LibrarianRig::dir("Here") + "|MB_OK",
                          LibrarianRig::dir("Image/disc.bin") + "|MB_NOMATCH"}));
    QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM albums"), QStringLiteral("3"));
}

void TestOrganiseRun::worksInTheRun()
{
    // Standing in for the box-set part placement, which follows each new derivation.
    QSqlQuery q(test::lib::gui());
    QVERIFY(q.exec("CREATE TRIGGER test_parts_placed AFTER UPDATE OF derived_from ON enrich_album BEGIN UPDATE enrich_album "
                   "SET part_from=NEW.derived_from WHERE dir=NEW.dir; END"));
    const QString own = QStringLiteral("7%1-0000-4000-8000-%2").arg(7151, 7, 16, QLatin1Char('0')).arg(7151, 12, 16, QLatin1Char('0'));
    const qint64 songs = m_rig.addRecord(LibrarianRig::dir("Own"), "Own Songs", "Tilde Aas",
                                         {{"Night Song", "3:20"}, {"Morning Song", "3:30"}, {"Little Dance", "3:40"}}, own);
    QVERIFY(songs > 0);
    const qint64 guessed = m_rig.addRecord(LibrarianRig::dir("Recital"), "Sonata Recital", "Anna Keys",
                                           {{"Maren Holt - Sonata in A major K 331", ""}}, QString());
    QVERIFY(guessed > 0);
    // A track in a disc image is searched by its title.
    QVERIFY(q.exec(QStringLiteral("UPDATE albums SET tracklist='[{\"path\":\"recital.iso\",\"title\":\"Maren Holt - "
                                  "Sonata in A major K 331\",\"sacd\":true}]' WHERE id=%1")
                       .arg(guessed)));
    test::LogCollector log;
    runOnce();
    QCOMPARE(LibrarianRig::cell("SELECT mb_status FROM enrich_album WHERE dir=?", {LibrarianRig::dir("Recital")}),
             QStringLiteral("MB_NOMATCH"));
    QCOMPARE(LibrarianRig::rows("SELECT album, idx, composition, source FROM track_composition ORDER BY album, idx"),
             (QStringList{QStringLiteral("%1|0|7345|mb").arg(songs), QStringLiteral("%1|1|7346|mb").arg(songs),
                          QStringLiteral("%1|2|7347|mb").arg(songs), QStringLiteral("%1|0|7300|file").arg(guessed)}));
    QCOMPARE(test::LogCollector::count("[librarian] έργα: 1 δίσκοι κοιτάχτηκαν, 1 με έργα"), 1);
    QCOMPARE(test::LogCollector::count("[librarian] έργα από ονόματα αρχείων: 1 δίσκοι κοιτάχτηκαν, 1 με έργα (1 κομμάτια)"), 1);
    for (const char *part : {"the compositions step", "works guessed from titles"})
        QCOMPARE(test::LogCollector::count(QStringLiteral("[organise] stand-in: %1").arg(QString::fromUtf8(part))), 0);

    // The next run owes neither step anything.
    const QStringList works = LibrarianRig::rows("SELECT * FROM track_composition ORDER BY album, idx");
    runOnce();
    QCOMPARE(LibrarianRig::rows("SELECT * FROM track_composition ORDER BY album, idx"), works);
    QCOMPARE(test::LogCollector::count("[librarian] έργα: "), 1);
    QCOMPARE(test::LogCollector::count("[librarian] έργα από ονόματα αρχείων: "), 1);
}

void TestOrganiseRun::newerDatabaseOnlyAfterAStamp_data()
{
    QTest::addColumn<QString>("stamp"); // of the library before the run; empty for none
    QTest::addColumn<bool>("newer");
    QTest::newRow("a first run killed before its stamp") << QString() << false;
    QTest::newRow("stamped by another album database") << "data_version=1 · id_epoch=another" << true;
}

void TestOrganiseRun::newerDatabaseOnlyAfterAStamp()
{
    QFETCH(QString, stamp);
    QFETCH(bool, newer);
    // A record the earlier run could not place, answered before the run was cut short.
    QVERIFY(m_rig.addRecord(LibrarianRig::dir("Nothing"), "Nothing Here", "Nobody", untimed(3), QString()) > 0);
    test::lib::run("INSERT INTO enrich_album(dir, mb_status, fetched_at) VALUES(?, 'MB_NOMATCH', 1)",
                   {LibrarianRig::dir("Nothing")});
    if (!stamp.isEmpty())
        test::lib::run("INSERT OR REPLACE INTO meta(key, value) VALUES('mb_db_stamp', ?)", {stamp});
    runOnce();
    const QStringList said = m_rig.library().organiseLog().filter(QStringLiteral("The album database is newer than last time"));
    QCOMPARE(said.size(), newer ? 1 : 0);
    QCOMPARE(LibrarianRig::cell("SELECT value FROM meta WHERE key='mb_db_stamp'"), m_rig.matcher().identity());
}

// A record the album database does not know, in a folder named by the composer's surname and
// initials, its works in the titles with their catalogue number and movement: the run gives its
// tracks their works and their composer, by the composer's whole name.
void TestOrganiseRun::composerNamedInTheFolder()
{
    QVERIFY(test::alterAlbumDb(
        m_rig.albumDatabasePath(),
        {"INSERT OR REPLACE INTO artist(id, gid, name, type) VALUES(7095, x'70950000000040008000000000007095', "
         "'Johann Sebastian Bach', 1)",
         "DELETE FROM artist_name WHERE artist=7095",
         "INSERT INTO artist_name VALUES(7095, 'Johann Sebastian Bach'), (7095, 'J. S. Bach')",
         // A thousand works: known by the surname alone.
         "DELETE FROM composition_artist WHERE artist=7095",
         "INSERT INTO composition_artist WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 1000) "
         "SELECT 7999, 7095, 1 FROM n",
         "INSERT OR REPLACE INTO composition(id, title, type, catno, canon) VALUES(7400, 'Suite No. 1 in G major, BWV 1007', "
         "NULL, 'BWV 1007', NULL), (7401, 'Suite No. 1 in G major, BWV 1007: I. Prélude', NULL, NULL, NULL), "
         "(7402, 'Suite No. 1 in G major, BWV 1007: II. Allemande', NULL, NULL, NULL), "
         "(7403, 'Suite No. 1 in G major, BWV 1007: III. Courante', NULL, NULL, NULL)",
         "DELETE FROM composition_parent WHERE parent=7400",
         "INSERT INTO composition_parent VALUES(7401, 7400, 1), (7402, 7400, 2), (7403, 7400, 3)",
         "INSERT INTO composition_artist VALUES(7400, 7095, 1), (7401, 7095, 1), (7402, 7095, 1), (7403, 7095, 1)"}));
    const QString dir = LibrarianRig::dir("Bach, J.S");
    const qint64 album = m_rig.addRecord(dir, "Cello Suite", "Anna Keys",
                                         {{"Suite No. 1 in G major, BWV 1007: I. Prélude", ""},
                                          {"Suite No. 1 in G major, BWV 1007: II. Allemande", ""},
                                          {"Suite No. 1 in G major, BWV 1007: III. Courante", ""}},
                                         QString());
    QVERIFY(album > 0);
    // Files named by their number and movement only.
    QSqlQuery q(test::lib::gui());
    QVERIFY(q.exec(QStringLiteral("UPDATE albums SET tracklist=json_array("
                                  "json_object('path','01 - Prelude.flac','title','Suite No. 1 in G major, BWV 1007: I. Prélude'),"
                                  "json_object('path','02 - Allemande.flac','title','Suite No. 1 in G major, BWV 1007: II. Allemande'),"
                                  "json_object('path','03 - Courante.flac','title','Suite No. 1 in G major, BWV 1007: III. Courante')) "
                                  "WHERE id=%1")
                       .arg(album)));
    runOnce();
    QCOMPARE(LibrarianRig::cell("SELECT mb_status FROM enrich_album WHERE dir=?", {dir}), QStringLiteral("MB_NOMATCH"));
    QCOMPARE(LibrarianRig::rows("SELECT idx, composition, grp, composer, source FROM track_composition WHERE album=? ORDER BY idx",
                                {album}),
             (QStringList{"0|7401|7400|johann sebastian bach|folder", "1|7402|7400|johann sebastian bach|folder",
                          "2|7403|7400|johann sebastian bach|folder"}));
    // The parts carry no catalogue number of their own: the work is gathered under its parent.
    QCOMPARE(LibrarianRig::rows("SELECT title, catno, composer, nparts_here, nparts_all, classical FROM album_composition "
                                "WHERE album=?",
                                {album}),
             QStringList{"Suite No. 1 in G major, BWV 1007|<null>|johann sebastian bach|3|3|1"});
    QCOMPARE(LibrarianRig::rows("SELECT akey, name, shown FROM composer"), QStringList{"johann sebastian bach|Johann Sebastian Bach|1"});
}

VELMORA_TEST_MAIN(TestOrganiseRun)
#include "tst_organiserun.moc"
