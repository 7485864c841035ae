/*
 * Exercises the switch between the names the album database gave a record and the names its folder
 * came with. Tests put a record and its correction rows into the library, flip the switch once or
 * twice, then compare the album row, titles, shelves and search tables with what each side should
 * show. The correction rows' source carries the state: 'mb' is on, 'mb-off' is off, and other
 * sources or NULL don't count. Some calls go through a script engine, as the window's would, and
 * others straight to the library object, which both routes share.
 */
#include "library/scan/genregeography.h"
#include "librarian/suggestednames.h"
#include "librarian/librarian.h"
#include "library/library.h"
#include "library/schema/dbutil.h"
#include "library/queries/searchfold.h"
#include "records/matcher.h"
#include "albumdbfixture.h"
#include "librarianfixture.h"
#include "libraryfixture.h"
#include "logcollector.h"
#include "testmain.h"

#include <QtQml/QJSEngine>
#include <QtSql/QSqlQuery>
#include <QtTest/QSignalSpy>

using namespace velmora;
using velmora::test::FixtureTrack;
using velmora::test::lanternSeconds;
using velmora::test::lanternTitles;
using velmora::test::LibrarianRig;

namespace {

// Matched to titles by position in tracks(), so a title list passed there must not be longer than
// this one.
const QStringList lanternTimes = velmora::test::clocks(lanternSeconds);

// The folder's own titles: the first two say nothing.
QStringList folderTitles()
{
    // A copy, so the shared list stays intact for the tests that expect the full names. From the
    // third title on, both lists agree.
    QStringList titles = lanternTitles;
    titles[0] = "Track 01";
    titles[1] = "Track 02";
    return titles;
}

QList<FixtureTrack> tracks(const QStringList &titles)
{
    QList<FixtureTrack> out;
    for (int i = 0; i < titles.size(); ++i)
        out.append({titles.at(i), lanternTimes.at(i)});
    return out;
}

} // namespace

// QtTest runs the private slots in order of declaration. A slot ending in _data fills the table
// for its namesake, and init() and cleanup() run around each row of it, not just around each test.
class TestSuggestedNames : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void state_data();
    void state();
    void switchesBothWaysFromTheWindow();
    void recordRowWithoutEveryName_data();
    void recordRowWithoutEveryName();
    void crownMovesWithTheGenre_data();
    void crownMovesWithTheGenre();
    void equalGenresLeaveTheShelvesAlone();
    void nothingToSwitch();
    void refusedWriteKeepsEverything();
    void shelfArtistKeepsItsShelf();
    void coverNote_data();
    void coverNote();

private:
    // A record the librarian named: title, artist and the first two track titles.
    QString namedRecord(const QString &folder);
    QJSValue call(const QString &script);
    LibrarianRig m_rig;
    // Wraps the library held by the rig, so it must go first. It is declared after m_rig, which
    // gives that order on destruction too.
    std::unique_ptr<QJSEngine> m_js;
};

void TestSuggestedNames::initTestCase()
{
    // A failure here stops the whole run, since QtTest skips the test functions when
    // initTestCase() fails.
    QVERIFY(m_rig.makeAlbumDatabase());
}

void TestSuggestedNames::init()
{
    QVERIFY(m_rig.openLibrary());
    m_js = std::make_unique<QJSEngine>();
    // newQObject() would otherwise give an object without a parent to the script's garbage
    // collector, which could delete the rig's library in the middle of a test.
    QJSEngine::setObjectOwnership(&m_rig.library(), QJSEngine::CppOwnership);
    m_js->globalObject().setProperty("library", m_js->newQObject(&m_rig.library()));
}

void TestSuggestedNames::cleanup()
{
    // The engine's global object still points at the library, so it is dropped before the library
    // closes.
    m_js.reset();
    m_rig.closeLibrary();
}

QJSValue TestSuggestedNames::call(const QString &script)
{
    // A script error comes back as an ordinary value instead of being thrown. The caller still
    // receives it, and the warning puts its message in the log next to any failed comparison.
    const QJSValue v = m_js->evaluate(script);
    if (v.isError())
        qWarning() << v.toString();
    return v;
}

QString TestSuggestedNames::namedRecord(const QString &folder)
{
    // Adds a record with a placeholder title, no artist and two placeholder track titles, then
    // runs the librarian's naming step on that folder alone. QVERIFY can't be used in a function
    // that returns a value, so an empty string reports a failed insert and callers check for it
    // first.
    const QString dir = LibrarianRig::dir(folder);
    if (m_rig.addRecord(dir, "Unknown Album", "", tracks(folderTitles()), test::fixtureMbid(1)) <= 0)
        return {};
    QSqlDatabase db = test::lib::gui();
    Librarian::of(m_rig.library()).stepNames(db, m_rig.matcher(), {dir});
    return dir;
}

void TestSuggestedNames::state_data()
{
    // The expected state is 0 without any album database row, 1 with at least one 'mb' row, and 2
    // when such rows are all 'mb-off'. A single 'mb' outweighs the switched-off rows beside it.
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<int>("state");
    QTest::newRow("no corrections") << QStringList{} << 0;
    QTest::newRow("only the listener's own") << QStringList{"<own>"} << 0;
    QTest::newRow("other sources of the librarian") << QStringList{"hint", "spell"} << 0;
    QTest::newRow("album database's on screen") << QStringList{"mb", "mb"} << 1;
    QTest::newRow("one 'mb' beside switched-off rows") << QStringList{"mb-off", "mb", "mb-off"} << 1;
    QTest::newRow("switched off") << QStringList{"mb-off", "<own>"} << 2;
}

void TestSuggestedNames::state()
{
    QFETCH(QStringList, sources);
    QFETCH(int, state);
    // Only correction rows are inserted, no album, so the state has to come from those rows alone.
    const QString dir = LibrarianRig::dir("S");
    for (int i = 0; i < sources.size(); ++i)
        test::lib::run("INSERT INTO overrides(dir, track_index, title, updated_at, source) VALUES(?, ?, 't', 1, ?)",
                       {dir, i - 1,
                        sources.at(i) == QLatin1String("<own>") ? QVariant(QMetaType::fromType<QString>()) : QVariant(sources.at(i))});
    // Asked twice, from the query function and through the script call, so the two can't drift
    // apart.
    QCOMPARE(suggestedNamesCounts(test::lib::gui(), dir), state);
    QCOMPARE(call(QStringLiteral("library.suggestedNamesState('%1')").arg(dir)).toInt(), state);
    // Another record's rows never count.
    QCOMPARE(suggestedNamesCounts(test::lib::gui(), LibrarianRig::dir("Other")), 0);
}

void TestSuggestedNames::switchesBothWaysFromTheWindow()
{
    const QString dir = namedRecord("Lanterns");
    QVERIFY(!dir.isEmpty());
    const qint64 id = LibrarianRig::cell("SELECT id FROM albums WHERE dir=?", {dir}).toLongLong();
    QCOMPARE(LibrarianRig::cell("SELECT title || '|' || artist FROM albums WHERE dir=?", {dir}),
             QStringLiteral("Night Lanterns|Mira Okafor"));
    QCOMPARE(LibrarianRig::trackTitles(dir), lanternTitles);
    const QString toggle = QStringLiteral("library.toggleSuggestedNames('%1')").arg(dir);
    const QString state = QStringLiteral("library.suggestedNamesState('%1')").arg(dir);
    QCOMPARE(call(state).toInt(), 1);
    // Taken while the names are on, with the 'was' column included. The same rows must come back
    // after off and on, so switching may not use up or rewrite the remembered folder names.
    const QStringList namedRows = LibrarianRig::rows("SELECT track_index, title, was FROM overrides WHERE dir=? ORDER BY 1", {dir});
    // Created after the naming step, so the counts below cover the switches alone: one signal for
    // each.
    QSignalSpy shelves(&m_rig.library(), &Library::shelvesChanged);

    // Off: the folder's own names, everywhere the window and the search look. The folder had no
    // artist, so the album database's stays.
    QCOMPARE(call(toggle).toBool(), true);
    QCOMPARE(call(state).toInt(), 2);
    QCOMPARE(shelves.count(), 1);
    QCOMPARE(LibrarianRig::cell("SELECT title || '|' || artist || '|' || artist_search FROM albums WHERE dir=?", {dir}),
             QStringLiteral("Unknown Album|Mira Okafor|") + sortKey("Mira Okafor"));
    QCOMPARE(LibrarianRig::trackTitles(dir), folderTitles());
    QCOMPARE(LibrarianRig::rows("SELECT DISTINCT source FROM overrides WHERE dir=?", {dir}), QStringList{"mb-off"});
    // The expected text is built from the folder's title and the artist that stayed. The album row
    // and the full-text table each hold a copy, and the album id is the rowid in the full-text
    // tables.
    const QString offSearch = m_rig.library().searchTextFor(dir, "Unknown Album", "Mira Okafor");
    QCOMPARE(LibrarianRig::cell("SELECT search FROM albums WHERE id=?", {id}), offSearch);
    QCOMPARE(LibrarianRig::rows("SELECT search FROM albums_fts WHERE rowid=?", {id}), QStringList{offSearch});
    // Track text is folded to lower case and joined in track order. The third title was never a
    // placeholder, so "slow bells" follows the two folder titles.
    QVERIFY(LibrarianRig::cell("SELECT track FROM tracks_fts WHERE rowid=?", {id}).startsWith("track 01 track 02 slow bells"));
    QCOMPARE(LibrarianRig::cell("SELECT track_search FROM albums WHERE id=?", {id}),
             LibrarianRig::cell("SELECT track FROM tracks_fts WHERE rowid=?", {id}));
    QCOMPARE(m_rig.library().albumByDir(dir).value("title").toString(), QStringLiteral("Unknown Album"));

    // On again: the album database's names as the librarian left them.
    QCOMPARE(call(toggle).toBool(), true);
    QCOMPARE(call(state).toInt(), 1);
    QCOMPARE(shelves.count(), 2);
    QCOMPARE(LibrarianRig::cell("SELECT title || '|' || artist || '|' || artist_search FROM albums WHERE dir=?", {dir}),
             QStringLiteral("Night Lanterns|Mira Okafor|") + sortKey("Mira Okafor"));
    QCOMPARE(LibrarianRig::trackTitles(dir), lanternTitles);
    // Only the source differs between on and off; index, title and 'was' match the snapshot.
    QCOMPARE(LibrarianRig::rows("SELECT track_index, title, was FROM overrides WHERE dir=? ORDER BY 1", {dir}), namedRows);
    QCOMPARE(LibrarianRig::rows("SELECT DISTINCT source FROM overrides WHERE dir=?", {dir}), QStringList{"mb"});
    const QString onSearch = m_rig.library().searchTextFor(dir, "Night Lanterns", "Mira Okafor");
    QCOMPARE(LibrarianRig::rows("SELECT search FROM albums_fts WHERE rowid=?", {id}), QStringList{onSearch});
    QVERIFY(LibrarianRig::cell("SELECT track FROM tracks_fts WHERE rowid=?", {id}).startsWith("lamplight harbour wall"));
}

void TestSuggestedNames::recordRowWithoutEveryName_data()
{
    // On the record row 'was' is JSON with one key for each name that was replaced; on a track row
    // it is the plain old title. A missing key leaves the present name alone. With {"title":"Old
    // Title"} the album reads "Old Title" by "Mira Okafor" once switched off.
    QTest::addColumn<QString>("was");       // of the record row
    QTest::addColumn<QString>("trackWas");  // of track 0's row
    QTest::addColumn<QString>("offTitle");
    QTest::addColumn<QString>("offArtist");
    QTest::addColumn<QString>("offTrack");
    QTest::newRow("was without the artist: artist stays") << R"({"title":"Old Title"})" << "Track 01" << "Old Title"
                                                          << "Mira Okafor" << "Track 01";
    QTest::newRow("was without the title: title stays") << R"({"artist":"Old Artist"})" << "Track 01" << "Night Lanterns"
                                                        << "Old Artist" << "Track 01";
    // The record's JSON can't be parsed, so title and artist stay, yet track 0 has its own row and
    // still goes back to "Track 01".
    QTest::newRow("unreadable was: names stay") << "{{" << "Track 01" << "Night Lanterns" << "Mira Okafor" << "Track 01";
    QTest::newRow("a track row without was: that title stays") << R"({"title":"Old Title","artist":"Old Artist"})" << ""
                                                               << "Old Title" << "Old Artist" << "Lamplight";
}

void TestSuggestedNames::recordRowWithoutEveryName()
{
    QFETCH(QString, was);
    QFETCH(QString, trackWas);
    QFETCH(QString, offTitle);
    QFETCH(QString, offArtist);
    QFETCH(QString, offTrack);
    // The correction rows are written by hand here, because the naming step would fill 'was'
    // itself and these cases need it partial or broken.
    const QString dir = LibrarianRig::dir("R");
    QVERIFY(m_rig.addRecord(dir, "Night Lanterns", "Mira Okafor", tracks(lanternTitles), test::fixtureMbid(1)) > 0);
    test::lib::run("INSERT INTO overrides(dir, track_index, title, artist, genre, updated_at, source, was) "
                   "VALUES(?, -1, 'Night Lanterns', 'Mira Okafor', '', 1, 'mb', ?)",
                   {dir, was});
    test::lib::run("INSERT INTO overrides(dir, track_index, title, updated_at, source, was) VALUES(?, 0, 'Lamplight', 1, 'mb', ?)",
                   {dir, trackWas});
    QVERIFY(m_rig.library().toggleSuggestedNames(dir));
    QCOMPARE(LibrarianRig::cell("SELECT title || '|' || artist FROM albums WHERE dir=?", {dir}), offTitle + '|' + offArtist);
    QCOMPARE(LibrarianRig::trackTitles(dir).first(), offTrack);
    // Switching on takes the names from the correction rows, not from 'was', so all four cases end
    // at the same names whatever the off side showed.
    QVERIFY(m_rig.library().toggleSuggestedNames(dir));
    QCOMPARE(LibrarianRig::cell("SELECT title || '|' || artist FROM albums WHERE dir=?", {dir}),
             QStringLiteral("Night Lanterns|Mira Okafor"));
    QCOMPARE(LibrarianRig::trackTitles(dir), lanternTitles);
}

void TestSuggestedNames::crownMovesWithTheGenre_data()
{
    // Each string reads genre|share|top|source, and one shelf has top 1. Switched off, Folk keeps
    // its 700 but loses top, Jazz arrives as 1000 from 'tag', and Pop is untouched. Switched on,
    // the 'tag' shelf goes and Folk has top again.
    QTest::addColumn<bool>("ownShelfThere"); // the folder's genre is a shelf of the librarian's already
    QTest::addColumn<QStringList>("off");
    QTest::addColumn<QStringList>("on");
    QTest::newRow("the folder's genre comes back as a shelf")
        << false << QStringList{"Folk|700|0|mb", "Jazz|1000|1|tag", "Pop|300|0|hint"}
        << QStringList{"Folk|700|1|mb", "Pop|300|0|hint"};
    // The seeded Jazz shelf of 200 is overwritten as the folder's own 1000, so it is removed on
    // the way back and the 'hint' row does not return.
    QTest::newRow("the folder's genre was a hint shelf: it becomes the folder's")
        << true << QStringList{"Folk|700|0|mb", "Jazz|1000|1|tag", "Pop|300|0|hint"}
        << QStringList{"Folk|700|1|mb", "Pop|300|0|hint"};
}

void TestSuggestedNames::crownMovesWithTheGenre()
{
    QFETCH(bool, ownShelfThere);
    QFETCH(QStringList, off);
    QFETCH(QStringList, on);
    const QString dir = LibrarianRig::dir("G");
    QVERIFY(m_rig.addRecord(dir, "Night Lanterns", "Mira Okafor", tracks(lanternTitles), test::fixtureMbid(1)) > 0);
    // addRecord() is given no genre, so the album is set to the corrected one by hand to match the
    // override row.
    test::lib::run("UPDATE albums SET genre='Folk' WHERE dir=?", {dir});
    test::lib::run("INSERT INTO overrides(dir, track_index, title, artist, genre, updated_at, source, was) "
                   "VALUES(?, -1, '', '', 'Folk', 1, 'mb', '{\"genre\":\"Jazz\"}')",
                   {dir});
    test::lib::run("INSERT INTO album_genre(dir, genre, share, top, source, raw) VALUES(?, 'Folk', 700, 1, 'mb', 'folk')", {dir});
    test::lib::run("INSERT INTO album_genre(dir, genre, share, top, source, raw) VALUES(?, 'Pop', 300, 0, 'hint', 'pop')", {dir});
    if (ownShelfThere)
        test::lib::run("INSERT INTO album_genre(dir, genre, share, top, source, raw) VALUES(?, 'Jazz', 200, 0, 'hint', 'Jazz')",
                       {dir});
    // Sorted by genre so the lists compare in a fixed order; track rows play no part.
    const QString shelves = "SELECT genre, share, top, source FROM album_genre WHERE dir=? ORDER BY genre";

    QVERIFY(m_rig.library().toggleSuggestedNames(dir));
    QCOMPARE(LibrarianRig::cell("SELECT genre FROM albums WHERE dir=?", {dir}), QStringLiteral("Jazz"));
    QCOMPARE(LibrarianRig::rows(shelves, {dir}), off);
    // Checked only where the switch had to insert the Jazz shelf: it stores the folder's genre as
    // raw text, along with the current genre map's version text.
    if (!ownShelfThere)
        QCOMPARE(LibrarianRig::cell("SELECT raw || '|' || mapv FROM album_genre WHERE dir=? AND genre='Jazz'", {dir}),
                 "Jazz|" + genreGeography()->mapv);
    // Names that were never changed stay as the folder had them.
    QCOMPARE(LibrarianRig::cell("SELECT title || '|' || artist FROM albums WHERE dir=?", {dir}),
             QStringLiteral("Night Lanterns|Mira Okafor"));

    QVERIFY(m_rig.library().toggleSuggestedNames(dir));
    QCOMPARE(LibrarianRig::cell("SELECT genre FROM albums WHERE dir=?", {dir}), QStringLiteral("Folk"));
    QCOMPARE(LibrarianRig::rows(shelves, {dir}), on);
}

void TestSuggestedNames::equalGenresLeaveTheShelvesAlone()
{
    const QString dir = LibrarianRig::dir("G");
    QVERIFY(m_rig.addRecord(dir, "Night Lanterns", "Mira Okafor", tracks(lanternTitles), test::fixtureMbid(1)) > 0);
    // Genre and its 'was' are both Folk, while the title differs. The title must switch, but the
    // Folk shelf has to remain the 'mb' one with top set instead of being turned into a 'tag'
    // shelf.
    test::lib::run("INSERT INTO overrides(dir, track_index, title, artist, genre, updated_at, source, was) "
                   "VALUES(?, -1, 'Night Lanterns', '', 'Folk', 1, 'mb', '{\"genre\":\"Folk\",\"title\":\"Lanterns\"}')",
                   {dir});
    test::lib::run("INSERT INTO album_genre(dir, genre, share, top, source, raw) VALUES(?, 'Folk', 1000, 1, 'mb', 'folk')", {dir});
    QVERIFY(m_rig.library().toggleSuggestedNames(dir));
    QCOMPARE(LibrarianRig::cell("SELECT title FROM albums WHERE dir=?", {dir}), QStringLiteral("Lanterns"));
    QCOMPARE(LibrarianRig::rows("SELECT genre, share, top, source FROM album_genre WHERE dir=?", {dir}),
             QStringList{"Folk|1000|1|mb"});
}

void TestSuggestedNames::nothingToSwitch()
{
    const QString dir = LibrarianRig::dir("N");
    QVERIFY(m_rig.addRecord(dir, "Night Lanterns", "Mira Okafor", tracks(lanternTitles), test::fixtureMbid(1)) > 0);
    // The only correction is the listener's own, with a NULL source. The switch then counts as
    // done: it returns true, leaves every dumped table as it was and reports no failed save.
    test::lib::run("INSERT INTO overrides(dir, track_index, title, updated_at, source) VALUES(?, -1, 'Mine', 1, NULL)", {dir});
    const QStringList before = test::lib::dumpTables(test::lib::gui());
    QSignalSpy failed(&m_rig.library(), &Library::saveFailed);
    QCOMPARE(call(QStringLiteral("library.toggleSuggestedNames('%1')").arg(dir)).toBool(), true);
    QCOMPARE(test::lib::dumpTables(test::lib::gui()), before);
    QCOMPARE(failed.count(), 0);
}

void TestSuggestedNames::refusedWriteKeepsEverything()
{
    const QString dir = namedRecord("Lanterns");
    QVERIFY(!dir.isEmpty());
    // Makes SQLite reject the update that stores the track titles. ABORT undoes only that
    // statement, so the unchanged dump below shows that the switch also takes back whatever else
    // it wrote.
    test::lib::run("CREATE TRIGGER refuse BEFORE UPDATE OF tracklist ON albums BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const QStringList before = test::lib::dumpTables(test::lib::gui());
    QSignalSpy failed(&m_rig.library(), &Library::saveFailed);
    QSignalSpy shelves(&m_rig.library(), &Library::shelvesChanged);
    // Must exist before the call, since it has to catch the two log lines the failure produces.
    test::LogCollector log;
    QCOMPARE(m_rig.library().toggleSuggestedNames(dir), false);
    QCOMPARE(test::lib::dumpTables(test::lib::gui()), before);
    QCOMPARE(m_rig.library().suggestedNamesState(dir), 1);
    QCOMPARE(failed.count(), 1);
    // The first argument of the first signal is the message for the listener; the log lines below
    // are worded separately.
    QCOMPARE(failed.first().first().toString(),
             QStringLiteral("Not saved: the names on this record. The library was busy. Please try again in a moment."));
    QCOMPARE(log.count("[db] NOT SAVED: the names on this record — the library was busy or refused the write"), 1);
    QCOMPARE(log.count("[db] toggleSuggestedNames: album failed"), 1);
    QCOMPARE(shelves.count(), 0);
    // The connection is free for the next write.
    test::lib::run("DROP TRIGGER refuse");
    // The refused attempt left the state at 1, so this call switches off and ends at 2. A
    // transaction left open by the failure would get in its way.
    QVERIFY(m_rig.library().toggleSuggestedNames(dir));
    QCOMPARE(m_rig.library().suggestedNamesState(dir), 2);
}

void TestSuggestedNames::shelfArtistKeepsItsShelf()
{
    const QString dir = namedRecord("Lanterns");
    QVERIFY(!dir.isEmpty());
    // With a shelf artist set, artist_search belongs to that name. Switching must not recompute it
    // from the artist, as it does for a record without one.
    test::lib::run("UPDATE albums SET shelf_artist='Okafor, Mira', artist_search='okafor mira' WHERE dir=?", {dir});
    // The expected states in order: the first switch turns the names off (2), the second turns
    // them on again (1).
    for (const int state : {2, 1}) {
        QVERIFY(m_rig.library().toggleSuggestedNames(dir));
        QCOMPARE(m_rig.library().suggestedNamesState(dir), state);
        QCOMPARE(LibrarianRig::cell("SELECT artist_search FROM albums WHERE dir=?", {dir}), QStringLiteral("okafor mira"));
    }
}

void TestSuggestedNames::coverNote_data()
{
    // A note appears only when both release ids are there and differ. Equal ids, either one blank,
    // or no row at all give an empty note.
    QTest::addColumn<QString>("mbid");
    QTest::addColumn<QString>("artMbid");
    QTest::addColumn<QString>("note");
    QTest::newRow("another edition's sleeve") << test::fixtureMbid(2) << test::fixtureMbid(1) << "another edition";
    QTest::newRow("its own sleeve") << test::fixtureMbid(1) << test::fixtureMbid(1) << "";
    QTest::newRow("no sleeve release") << test::fixtureMbid(1) << "" << "";
    QTest::newRow("not identified") << "" << test::fixtureMbid(1) << "";
    QTest::newRow("no row") << "<no row>" << "" << "";
}

void TestSuggestedNames::coverNote()
{
    QFETCH(QString, mbid);
    QFETCH(QString, artMbid);
    QFETCH(QString, note);
    const QString dir = LibrarianRig::dir("C");
    // "<no row>" is a marker for the test itself: nothing is inserted, so the lookup finds no
    // entry for the folder.
    if (mbid != QLatin1String("<no row>"))
        test::lib::run("INSERT INTO enrich_album(dir, mbid, art_mbid) VALUES(?, ?, ?)", {dir, mbid, artMbid});
    QCOMPARE(call(QStringLiteral("library.coverNote('%1')").arg(dir)).toString(), note);
}

// The class with Q_OBJECT is defined in a .cpp file, so the code moc generates for it has to be
// included after the definition.
VELMORA_TEST_MAIN(TestSuggestedNames)
#include "tst_suggestednames.moc"
