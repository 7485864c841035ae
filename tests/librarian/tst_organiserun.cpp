// A whole organise run through the library's own start: records are identified and named from the
// fixture album database, the library is stamped with that database, a second run changes nothing,
// and the steps not in this build say so once.
#include "library/library.h"
#include "records/matcher.h"
#include "albumdbfixture.h"
#include "librarianfixture.h"
#include "libraryfixture.h"
#include "logcollector.h"
#include "testmain.h"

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

    runOnce();
    QCOMPARE(LibrarianRig::rows("SELECT dir, mb_status, coalesce(mbid,'-') FROM enrich_album ORDER BY dir"),
             (QStringList{LibrarianRig::dir("Chosen") + "|MB_OK|" + test::fixtureMbid(20),
                          LibrarianRig::dir("Greek") + "|MB_OK|" + test::fixtureMbid(14),
                          LibrarianRig::dir("Lengths") + "|MB_OK|" + test::fixtureMbid(19),
                          LibrarianRig::dir("Lower") + "|MB_OK|" + test::fixtureMbid(19),
                          LibrarianRig::dir("Nothing") + "|MB_NOMATCH|-"}));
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

    // A second run finds nothing to change.
    const QStringList before = LibrarianRig::rows(snapshot);
    runOnce();
    QCOMPARE(LibrarianRig::rows(snapshot), before);
    QCOMPARE(test::LogCollector::count("[organise] step regions (end): "), 2);
    QCOMPARE(test::LogCollector::count("[organise] Spelled "), 1);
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

VELMORA_TEST_MAIN(TestOrganiseRun)
#include "tst_organiserun.moc"
