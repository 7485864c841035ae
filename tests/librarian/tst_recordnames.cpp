/*
 * Checks the step that replaces names that say nothing, such as placeholder titles, missing
 * artists and numbered tracks, with those of the release a record is identified as. The first
 * tests take its parts alone: reading track lengths, pairing folder tracks with release tracks,
 * and remembering replaced names. The others seed records through the rig, run the step over
 * listed folders or the whole library, and compare tables, log and signals. A record waits while
 * its names_at is empty and is stamped once it has been looked at. The album database is built
 * once for all tests, while the library is opened anew for each.
 */
#include "library/names/names.h"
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

#include <QtCore/QJsonArray>
#include <QtCore/QScopeGuard>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>
#include <QtTest/QSignalSpy>

using namespace velmora;
using velmora::test::clocks;
using velmora::test::lanternSeconds;
using velmora::test::lanternTitles;
using velmora::test::LibrarianRig;
using velmora::test::tracksOf;

namespace {

// Makes titles the step treats as saying nothing. The number is padded to two digits with zeros,
// so numbered(3) gives Track 01, Track 02 and Track 03.
QStringList numbered(int n)
{
    QStringList out;
    for (int k = 1; k <= n; ++k)
        out << QStringLiteral("Track %1").arg(k, 2, 10, QLatin1Char('0'));
    return out;
}

QString tracklistText(const QStringList &titles, const QStringList &times)
{
    QJsonArray list;
    for (int i = 0; i < titles.size(); ++i) {
        QJsonObject o{{"title", titles.at(i)}};
        if (i < times.size() && times.at(i) != QLatin1String("<none>"))
            o.insert("time", times.at(i));
        list.append(o);
    }
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

// Works on its own copy, so the list passed in stays as it was. The index must lie within the
// list; shifting the third of 201, 245, 187 by 40 gives 201, 245, 227.
QList<int> shifted(QList<int> seconds, int index, int by)
{
    seconds[index] += by;
    return seconds;
}

} // namespace

// The data tables of this class act as the list of naming rules: each row changes one condition
// and gives what the folder should show afterwards.
class TestRecordNames : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void durations_data();
    void durations();
    void alignment_data();
    void alignment();
    void keepWas_data();
    void keepWas();

    void namesOneRecord_data();
    void namesOneRecord();
    void wholeLibraryOnceThenNothing();
    void listedFoldersOnly();
    void stopForNowNamesNothing();
    void failedStatementKeepsNothingOfThePass();
    void searchRowsOnlyWhenBothTablesReady_data();
    void searchRowsOnlyWhenBothTablesReady();
    void secondNamingKeepsTheFolderFirstNames();
    void aTrackNamedAgainRemembersTheTitleItReplaced();
    void shelfArtistKeepsItsShelf();
    void namesFromTheDatabaseAreCapped();

private:
    QSqlDatabase db() { return test::lib::gui(); }
    // Runs the step on the GUI connection, then lets the queued log lines arrive.
    void stepNames(const QStringList &dirs);
    // One rig serves all tests, since it holds the path of the shared album database; only its
    // library is replaced between them.
    LibrarianRig m_rig;
};

void TestRecordNames::initTestCase()
{
    // Built a single time because the tests only read it. The one that alters it puts the old text
    // back.
    QVERIFY(m_rig.makeAlbumDatabase());
}

void TestRecordNames::init()
{
    // A new library for each test lets them reuse folder names such as A and expect exactly one
    // log line.
    QVERIFY(m_rig.openLibrary());
}

void TestRecordNames::cleanup()
{
    m_rig.closeLibrary();
}

void TestRecordNames::stepNames(const QStringList &dirs)
{
    QSqlDatabase gui = db();
    // The matcher supplies the releases, and an empty list of folders stands for the whole
    // library.
    Librarian::of(m_rig.library()).stepNames(gui, m_rig.matcher(), dirs);
    QCoreApplication::processEvents();
}

void TestRecordNames::durations_data()
{
    QTest::addColumn<QString>("tracklist");
    QTest::addColumn<QList<int>>("lengths");
    // 4:01 is 4 times 60 plus 1, so 241 seconds.
    QTest::newRow("minutes and seconds") << tracklistText({"a", "b"}, {"4:01", "0:59"}) << QList<int>{241, 59};
    // Three parts are hours, minutes and seconds: 3600 plus 120 plus 3 gives 3723.
    QTest::newRow("hours") << tracklistText({"a"}, {"1:02:03"}) << QList<int>{3723};
    QTest::newRow("empty array") << QStringLiteral("[]") << QList<int>{};
    QTest::newRow("not JSON") << QStringLiteral("{broken") << QList<int>{};
    // Lengths are given for all tracks or for none. A partial list would be shorter than the
    // tracklist, and its entries would line up with the wrong tracks.
    QTest::newRow("one track of 0:00 hides every length") << tracklistText({"a", "b"}, {"3:00", "0:00"}) << QList<int>{};
    QTest::newRow("one track without a time") << tracklistText({"a", "b"}, {"3:00", "<none>"}) << QList<int>{};
    // A number without a colon is not taken for seconds. Only two or three parts make a time.
    QTest::newRow("seconds alone") << tracklistText({"a"}, {"180"}) << QList<int>{};
    QTest::newRow("four parts") << tracklistText({"a"}, {"1:1:1:1"}) << QList<int>{};
    // A part that is no number counts as 0, so this is 0 minutes and 30 seconds. The time is
    // dropped only if the total does not come out above zero.
    QTest::newRow("unreadable part counts 0") << tracklistText({"a"}, {"x:30"}) << QList<int>{30};
    QTest::newRow("empty minutes") << tracklistText({"a"}, {":45"}) << QList<int>{45};
    // The minutes do not fit into an int, so they read as 0 and the 20 seconds remain.
    QTest::newRow("part beyond 32 bits adds nothing") << tracklistText({"a"}, {"99999999999:20"}) << QList<int>{20};
    // Minus 60 plus 30 gives minus 30, which is no length, so the list is hidden.
    QTest::newRow("negative total") << tracklistText({"a"}, {"-1:30"}) << QList<int>{};
}

void TestRecordNames::durations()
{
    QFETCH(QString, tracklist);
    QFETCH(QList<int>, lengths);
    const mb::Durations got = tracklistDurations(tracklist);
    QCOMPARE(QList<int>(got.begin(), got.end()), lengths);
}

void TestRecordNames::alignment_data()
{
    QTest::addColumn<QStringList>("folderTitles");
    QTest::addColumn<QList<int>>("folderSeconds");
    QTest::addColumn<QStringList>("releaseTitles");
    QTest::addColumn<QList<int>>("releaseSeconds");
    // One entry for each folder track: the index of its release track, or -1 if none could be
    // told. In the rows below, 5 in the first place means that the folder's first track is the
    // release's sixth.
    QTest::addColumn<QList<int>>("map");
    const QStringList six{"Hall", "Kitchen", "Study", "Attic", "Cellar", "Garden"};
    const QList<int> sixSeconds{201, 245, 187, 312, 263, 229};
    QTest::newRow("same lengths: positions") << numbered(6) << sixSeconds << six << sixSeconds << QList<int>{0, 1, 2, 3, 4, 5};
    // The third track is 227 s against 187 s. One track that is far off is no sign of another
    // order, so the positions hold.
    QTest::newRow("one far apart: still positions") << numbered(6) << shifted(sixSeconds, 2, 40) << six << sixSeconds
                                                    << QList<int>{0, 1, 2, 3, 4, 5};
    // Two tracks are off, which could mean another order, but then the sorted lengths would agree.
    // Here the longest is 352 s against 312 s, so the tracks are not the same set and the
    // positions stay.
    QTest::newRow("two far apart, not the same set: positions")
        << numbered(6) << shifted(shifted(sixSeconds, 2, 40), 3, 40) << six << sixSeconds << QList<int>{0, 1, 2, 3, 4, 5};
    // Sorted, both sides hold the same six lengths, but most positions disagree: the tracks are
    // the same in another order. Each is then looked up by its title, and hall finds Hall in spite
    // of the small letter.
    QTest::newRow("same lengths reordered, names decide")
        << QStringList{"Garden", "hall", "Kitchen", "Attic", "Study", "Cellar"} << QList<int>{229, 201, 245, 312, 187, 263}
        << six << sixSeconds << QList<int>{5, 0, 1, 3, 2, 4};
    // The order is plainly different, and numbered names cannot say which track is which. No pair
    // is given, since positions would put wrong names on the tracks.
    QTest::newRow("reordered with placeholder names: none") << numbered(6) << QList<int>{229, 201, 245, 312, 187, 263}
                                                            << six << sixSeconds << QList<int>{-1, -1, -1, -1, -1, -1};
    // Cellar is the only title left over, but it is not handed to the last track by elimination: a
    // name has to match.
    QTest::newRow("reordered, an unlike name finds none")
        << QStringList{"Garden", "Hall", "Kitchen", "Attic", "Study", "Basement Tapes"} << QList<int>{229, 201, 245, 312, 187, 263}
        << six << sixSeconds << QList<int>{5, 0, 1, 3, 2, -1};
    // The first Garden takes the release title, so the second finds nothing. Two folder tracks
    // cannot share one release track.
    QTest::newRow("a release title is taken once")
        << QStringList{"Garden", "Garden", "Kitchen", "Attic", "Study", "Cellar"} << QList<int>{229, 201, 245, 312, 187, 263}
        << six << sixSeconds << QList<int>{5, -1, 1, 3, 2, 4};
    // By length and by name this is the release backwards, but with three tracks that is not taken
    // as a sign of reordering, and the positions hold.
    QTest::newRow("three tracks: positions whatever the lengths")
        << QStringList{"Quiet", "Field", "Open"} << QList<int>{220, 200, 180} << QStringList{"Open", "Field", "Quiet"}
        << QList<int>{180, 200, 220} << QList<int>{0, 1, 2};
    // The 0 in the last place hides all lengths of the folder, as in the rows for durations.
    // Without lengths a different order cannot be noticed.
    QTest::newRow("unknown length: positions") << numbered(6) << QList<int>{229, 201, 245, 312, 187, 0} << six << sixSeconds
                                               << QList<int>{0, 1, 2, 3, 4, 5};
    QTest::newRow("release without lengths: positions") << numbered(6) << QList<int>{229, 201, 245, 312, 187, 263} << six
                                                        << QList<int>{} << QList<int>{0, 1, 2, 3, 4, 5};
    // The names would give 5, 0, 1, 3, 2, 4. After sorting, however, the longest tracks are 318 s
    // and 312 s, and 6 s is too much for the two sides to count as the same set.
    QTest::newRow("sorted lengths 6 s apart: positions")
        << QStringList{"Garden", "Hall", "Kitchen", "Attic", "Study", "Cellar"} << QList<int>{229, 201, 245, 318, 187, 263}
        << six << sixSeconds << QList<int>{0, 1, 2, 3, 4, 5};
}

void TestRecordNames::alignment()
{
    QFETCH(QStringList, folderTitles);
    QFETCH(QList<int>, folderSeconds);
    QFETCH(QStringList, releaseTitles);
    QFETCH(QList<int>, releaseSeconds);
    QFETCH(QList<int>, map);
    // The folder side goes through the stored JSON and both of its readers, as a real record does,
    // while the release is filled in directly.
    const QVariantList folder = parseTracklist(tracklistText(folderTitles, clocks(folderSeconds)));
    mb::TrackList release;
    release.titles = releaseTitles;
    release.seconds = releaseSeconds;
    QCOMPARE(alignFolderToRelease(folder, tracklistDurations(tracklistText(folderTitles, clocks(folderSeconds))), release),
             map);
}

void TestRecordNames::keepWas_data()
{
    // The text <null> stands for a row whose was column is empty.
    QTest::addColumn<QString>("stored"); // "<no row>" for no record row
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("artist");
    QTest::addColumn<QString>("after");
    // QJsonObject keeps its keys sorted, so artist comes before title whatever order they were
    // added in, and the text can be compared directly.
    QTest::newRow("nothing yet") << "<null>" << "Old" << "Someone" << R"({"artist":"Someone","title":"Old"})";
    // The first title remembered wins: it is the folder's own, and Second is only what was shown
    // later. The artist was not yet remembered, so it is added.
    QTest::newRow("an older title stays") << R"({"title":"First"})" << "Second" << "Someone"
                                          << R"({"artist":"Someone","title":"First"})";
    // An empty string counts as nothing remembered, so the title is filled in. The genre is not
    // among the names passed and stays, and an empty artist adds no key.
    QTest::newRow("an empty key is filled") << R"({"title":"","genre":"Jazz"})" << "Old" << ""
                                            << R"({"genre":"Jazz","title":"Old"})";
    // Text that is not JSON holds nothing to keep, so it is replaced and does not block the new
    // entry.
    QTest::newRow("unreadable text starts afresh") << "not json" << "Old" << "" << R"({"title":"Old"})";
    QTest::newRow("empty names change nothing") << R"({"genre":"Jazz"})" << "" << "" << R"({"genre":"Jazz"})";
    // The function updates an existing row and does not create one, so afterwards there is still
    // none to read.
    QTest::newRow("no record row") << "<no row>" << "Old" << "Someone" << "<none>";
}

void TestRecordNames::keepWas()
{
    QFETCH(QString, stored);
    QFETCH(QString, title);
    QFETCH(QString, artist);
    QFETCH(QString, after);
    const QString dir = LibrarianRig::dir("Was");
    // The record's row has index -1. A QVariant with a type but no value is bound as NULL, which
    // differs from an empty string.
    if (stored != QLatin1String("<no row>"))
        test::lib::run("INSERT INTO overrides(dir, track_index, title, updated_at, source, was) VALUES(?, -1, 'x', 1, 'mb', ?)",
                       {dir, stored == QLatin1String("<null>") ? QVariant(QMetaType::fromType<QString>()) : QVariant(stored)});
    QSqlDatabase gui = db();
    keepWasNames(gui, dir, {{"title", title}, {"artist", artist}});
    QCOMPARE(LibrarianRig::cell("SELECT was FROM overrides WHERE dir=? AND track_index=-1", {dir}), after);
}

void TestRecordNames::namesOneRecord_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("artist");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("times");
    QTest::addColumn<QString>("mbid");
    QTest::addColumn<bool>("chosen");
    // Holds track indexes, with -1 for the correction of the record itself.
    QTest::addColumn<QList<int>>("own"); // the listener's own corrections
    QTest::addColumn<QString>("shownTitle");
    QTest::addColumn<QString>("shownArtist");
    QTest::addColumn<QStringList>("shownTracks");
    QTest::addColumn<QString>("note"); // the counts of the log line; empty for no line
    QTest::addColumn<QString>("was");  // of the record row

    const QString nightLanterns = test::fixtureMbid(1);
    const QString remastered = test::fixtureMbid(2);
    // The times as the release has them, so a row that uses them unchanged passes the length check
    // on each track.
    const QStringList lantern = clocks(lanternSeconds);
    // The titles expected when the third track alone is held back: it keeps its numbered name
    // while the other nine are named.
    QStringList partNamed = lanternTitles;
    partNamed[2] = "Track 03";

    // The artist says something already and is left alone. Only the replaced title is remembered,
    // so the artist does not appear in the was column.
    QTest::newRow("placeholder title, real artist: the title alone")
        << "Lanterns" << "Unknown Album" << "Mira Okafor" << lanternTitles << lantern << nightLanterns << false << QList<int>{}
        << "Night Lanterns" << "Mira Okafor" << lanternTitles << "1 titles, 0 artists, 0 track names"
        << R"({"title":"Unknown Album"})";
    // The artist was empty, so the record's row is written but there is no earlier name to
    // remember in it.
    QTest::newRow("no artist and numbered tracks")
        << "Lanterns" << "Night Lanterns" << "" << numbered(10) << lantern << nightLanterns << false << QList<int>{}
        << "Night Lanterns" << "Mira Okafor" << lanternTitles << "0 titles, 1 artists, 10 track names" << "<null>";
    // The titles differ only by blanks around them, which is no reason to rename. The blanks stay,
    // no row is written, and the record is stamped as seen.
    QTest::newRow("names equal but for blanks: only stamped")
        << "Lanterns" << " Night Lanterns " << "Mira Okafor " << lanternTitles << lantern << nightLanterns << false
        << QList<int>{} << " Night Lanterns " << "Mira Okafor " << lanternTitles << "" << "<none>";
    // A title equal to the folder's name counts as saying nothing only when the listener chose the
    // release. The same folder without that choice keeps its title two rows down.
    QTest::newRow("the folder's name, release chosen by the listener")
        << "nl_2001" << "nl_2001" << "Mira Okafor" << lanternTitles << lantern << nightLanterns << true << QList<int>{}
        << "Night Lanterns" << "Mira Okafor" << lanternTitles << "1 titles, 0 artists, 0 track names"
        << R"({"title":"nl_2001"})";
    // The comparison ignores the suffix .flac and the difference between capitals and small
    // letters.
    QTest::newRow("the folder's name without a suffix, release chosen")
        << "nl_2001.flac" << "NL_2001" << "Mira Okafor" << lanternTitles << lantern << nightLanterns << true << QList<int>{}
        << "Night Lanterns" << "Mira Okafor" << lanternTitles << "1 titles, 0 artists, 0 track names"
        << R"({"title":"NL_2001"})";
    QTest::newRow("the folder's name, release not chosen: kept")
        << "nl_2001" << "nl_2001" << "Mira Okafor" << lanternTitles << lantern << nightLanterns << false << QList<int>{}
        << "nl_2001" << "Mira Okafor" << lanternTitles << "" << "<none>";
    // The correction with index -1 stands for the whole record, so it also keeps the empty artist
    // from being filled. Tracks have rows of their own and are still named.
    QTest::newRow("own record correction blocks title and artist, not tracks")
        << "Lanterns" << "Unknown Album" << "" << numbered(10) << lantern << nightLanterns << false << QList<int>{-1}
        << "Unknown Album" << "" << lanternTitles << "0 titles, 0 artists, 10 track names" << "<none>";
    // Index 2 is the third track. The other nine do not depend on it.
    QTest::newRow("own track correction blocks that track only")
        << "Lanterns" << "Night Lanterns" << "Mira Okafor" << numbered(10) << lantern << nightLanterns << false
        << QList<int>{2} << "Night Lanterns" << "Mira Okafor" << partNamed << "0 titles, 0 artists, 9 track names"
        << "<none>";
    // The folder has fewer tracks than the release identified, so the titles are taken from an
    // edition whose number of tracks does fit.
    QTest::newRow("10 tracks named from the 10-track edition of a 12-track release")
        << "Lanterns" << "Night Lanterns" << "Mira Okafor" << numbered(10) << lantern << remastered << false << QList<int>{}
        << "Night Lanterns" << "Mira Okafor" << lanternTitles << "0 titles, 0 artists, 10 track names" << "<none>";
    // Without an edition of the same size, positions would mean nothing, so no track is named. The
    // record is still stamped.
    QTest::newRow("no edition of 9 tracks: no track named")
        << "Lanterns" << "Night Lanterns" << "Mira Okafor" << numbered(9) << lantern.mid(0, 9) << remastered << false
        << QList<int>{} << "Night Lanterns" << "Mira Okafor" << numbered(9) << "" << "<none>";
    // A track may be up to 15 s off and still take its name. The next row shows the other side of
    // the limit.
    QTest::newRow("lengths 15 s off everywhere: positions")
        << "Lanterns" << "Night Lanterns" << "Mira Okafor" << numbered(10)
        << clocks(QList<int>{256, 213, 320, 237, 202, 279, 245, 216, 291, 333}) << nightLanterns << false << QList<int>{}
        << "Night Lanterns" << "Mira Okafor" << lanternTitles << "0 titles, 0 artists, 10 track names" << "<none>";
    // At 16 s the track is refused, but it alone: the check is made for each track and does not
    // stop the rest.
    QTest::newRow("one length 16 s off: that track keeps its name")
        << "Lanterns" << "Night Lanterns" << "Mira Okafor" << numbered(10) << clocks(shifted(lanternSeconds, 2, 16))
        << nightLanterns << false << QList<int>{} << "Night Lanterns" << "Mira Okafor" << partNamed
        << "0 titles, 0 artists, 9 track names" << "<none>";
    // The lengths are those of the release in rising order, and the numbered names cannot tell
    // which is which. The alignment yields no pairs, so no track is named.
    QTest::newRow("lengths alike only after sorting, numbered names: none named")
        << "Rooms" << "Six Rooms" << "Ines Calder" << numbered(6) << clocks(QList<int>{187, 201, 229, 245, 263, 312})
        << test::fixtureMbid(19) << false << QList<int>{} << "Six Rooms" << "Ines Calder" << numbered(6) << "" << "<none>";
    // Positions pair the tracks, as alignment does for three, but each pair must still agree in
    // length. Only the middle one does, so the outer two keep their numbers.
    QTest::newRow("three tracks by position, lengths still checked")
        << "Field" << "Quiet Field" << "Quiet Field" << numbered(3) << clocks(QList<int>{220, 200, 180})
        << test::fixtureMbid(18) << false << QList<int>{} << "Quiet Field" << "Quiet Field"
        << QStringList{"Track 01", "Field", "Track 03"} << "0 titles, 0 artists, 1 track names" << "<none>";
    // One time is moved from 4:36 to 9:36, far beyond the 15 s allowed, and that track is still
    // named: the missing last time hides all lengths, so there is nothing left to check against.
    QTest::newRow("a track without a time: positions, no length check")
        << "Lanterns" << "Night Lanterns" << "Mira Okafor" << numbered(10)
        << (QStringList(lantern.mid(0, 9)) << "<none>").replaceInStrings("4:36", "9:36") << nightLanterns << false
        << QList<int>{} << "Night Lanterns" << "Mira Okafor" << lanternTitles << "0 titles, 0 artists, 10 track names"
        << "<none>";
    QTest::newRow("release not in the album database: only stamped")
        << "Lanterns" << "Unknown Album" << "" << numbered(10) << lantern << "0000abcd-0000-4000-8000-00000000abcd" << false
        << QList<int>{} << "Unknown Album" << "" << numbered(10) << "" << "<none>";
}

void TestRecordNames::namesOneRecord()
{
    QFETCH(QString, folder);
    QFETCH(QString, title);
    QFETCH(QString, artist);
    QFETCH(QStringList, titles);
    QFETCH(QStringList, times);
    QFETCH(QString, mbid);
    QFETCH(bool, chosen);
    QFETCH(QList<int>, own);
    QFETCH(QString, shownTitle);
    QFETCH(QString, shownArtist);
    QFETCH(QStringList, shownTracks);
    QFETCH(QString, note);
    QFETCH(QString, was);

    const QString dir = LibrarianRig::dir(folder);
    QStringList storedTimes = times;
    storedTimes.replaceInStrings("<none>", "");
    QVERIFY(m_rig.addRecord(dir, title, artist, tracksOf(titles, storedTimes), mbid) > 0);
    // The choice names the same release the record is identified as, so it changes only which
    // titles may be replaced.
    if (chosen)
        test::lib::run("INSERT INTO listener_version(dir, chosen_mbid) VALUES(?, ?)", {dir, mbid});
    // An overrides row without a source is the listener's own. The albums row is not changed with
    // it, which is why the tables above expect the old names and not Mine.
    for (int index : own)
        test::lib::run("INSERT INTO overrides(dir, track_index, title, updated_at, source) VALUES(?, ?, 'Mine', 1, NULL)",
                       {dir, index});
    // Seeding may have left queued calls behind. They are let through before the spy starts, so
    // that it counts only what the naming causes.
    QCoreApplication::processEvents();
    QSignalSpy shelves(&m_rig.library(), &Library::shelvesChanged);

    stepNames({dir});

    QCOMPARE(LibrarianRig::cell("SELECT title FROM albums WHERE dir=?", {dir}), shownTitle);
    QCOMPARE(LibrarianRig::cell("SELECT artist FROM albums WHERE dir=?", {dir}), shownArtist);
    QCOMPARE(LibrarianRig::trackTitles(dir), shownTracks);
    // The stamp is set for each row of the table, also where nothing was named, so that the record
    // is not looked at again in the next pass.
    QVERIFY(LibrarianRig::cell("SELECT names_at FROM enrich_album WHERE dir=?", {dir}).toLongLong() > 0);
    // The condition on the source leaves out the listener's own row, so a record with only a
    // correction reads as having none.
    QCOMPARE(LibrarianRig::cell("SELECT was FROM overrides WHERE dir=? AND track_index=-1 AND source IS NOT NULL", {dir}),
             was);
    // A name the librarian left alone is stored as '' on its row, so the row never hides a later one.
    QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM overrides WHERE dir=? AND track_index=-1 AND source='mb' AND (title IS NULL OR "
                                "artist IS NULL)",
                                {dir}),
             QStringLiteral("0"));
    // The listener's own corrections keep their text and stay the listener's.
    for (int index : own)
        QCOMPARE(LibrarianRig::cell("SELECT title || '|' || coalesce(source, 'own') FROM overrides WHERE dir=? AND "
                                    "track_index=?",
                                    {dir, index}),
                 QStringLiteral("Mine|own"));
    // Every track the librarian named remembers the folder's own title.
    int named = 0;
    // A track that was corrected by hand or shows the same title as before must not have been
    // written, so it is not counted.
    for (int i = 0; i < titles.size(); ++i) {
        if (own.contains(i) || shownTracks.at(i) == titles.at(i))
            continue;
        ++named;
        QCOMPARE(LibrarianRig::cell("SELECT title || '|' || source || '|' || was FROM overrides WHERE dir=? AND track_index=?",
                                    {dir, i}),
                 shownTracks.at(i) + "|mb|" + titles.at(i));
    }
    // The count has to match exactly: a row for a track that kept its name would show up here.
    QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM overrides WHERE dir=? AND track_index>=0 AND source='mb'", {dir}).toInt(),
             named);
    // The seeded text old stays unless the title or the artist changed. Naming tracks alone leaves
    // the search form of the artist as it is.
    QCOMPARE(LibrarianRig::cell("SELECT artist_search FROM albums WHERE dir=?", {dir}),
             shownArtist == artist && shownTitle == title ? QStringLiteral("old") : sortKey(shownArtist));

    QCoreApplication::processEvents();
    const QStringList log = m_rig.library().organiseLog();
    if (note.isEmpty()) {
        // A pass that only stamps stays silent: no log line, and no signal that would make the
        // shelves reload.
        QVERIFY2(log.isEmpty(), qPrintable(log.join('\n')));
        QCOMPARE(shelves.count(), 0);
    } else {
        QCOMPARE(log.size(), 1);
        // Only the beginning is compared, because what follows the separator is not fixed by the
        // test.
        QVERIFY2(log.first().startsWith("Named 1 records that said nothing: " + note + " · "), qPrintable(log.first()));
        QCOMPARE(shelves.count(), 1);
    }
}

void TestRecordNames::wholeLibraryOnceThenNothing()
{
    // A gives a title, an artist and 10 tracks, B a title and 6 tracks: together 2 titles, 1
    // artist and 16 tracks. C is identified with doubts and D not at all, so neither is named.
    QVERIFY(m_rig.addRecord(LibrarianRig::dir("A"), "Unknown Album", "", tracksOf(numbered(10), clocks(lanternSeconds)),
                            test::fixtureMbid(1)) > 0);
    QVERIFY(m_rig.addRecord(LibrarianRig::dir("B"), "Untitled", "Ines Calder", tracksOf(numbered(6), {}),
                            test::fixtureMbid(19)) > 0);
    QVERIFY(m_rig.addRecord(LibrarianRig::dir("C"), "Unknown Album", "", tracksOf(numbered(3), {}), test::fixtureMbid(18),
                            "MB_MAYBE") > 0);
    QVERIFY(m_rig.addRecord(LibrarianRig::dir("D"), "Unknown Album", "", tracksOf(numbered(3), {}), QString()) > 0);

    stepNames({});
    QCoreApplication::processEvents();
    QCOMPARE(m_rig.library().organiseLog().size(), 1);
    QVERIFY2(m_rig.library().organiseLog().first().startsWith(
                 "Named 2 records that said nothing: 2 titles, 1 artists, 16 track names · "),
             qPrintable(m_rig.library().organiseLog().first()));
    QCOMPARE(LibrarianRig::rows("SELECT dir, title FROM albums ORDER BY dir"),
             (QStringList{"@1/A|Night Lanterns", "@1/B|Six Rooms", "@1/C|Unknown Album", "@1/D|Unknown Album"}));
    // C and D are not stamped either, so they can still be named once they have a certain
    // identity.
    QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM enrich_album WHERE names_at IS NOT NULL"), QStringLiteral("2"));

    // Everything is stamped: a second pass finds nothing and writes nothing.
    const QStringList before = test::lib::dumpTables(db());
    stepNames({});
    QCoreApplication::processEvents();
    // The log grows from pass to pass, so a size that is still 1 means that the second pass added
    // no line.
    QCOMPARE(m_rig.library().organiseLog().size(), 1);
    QCOMPARE(test::lib::dumpTables(db()), before);
}

void TestRecordNames::listedFoldersOnly()
{
    for (const char *name : {"A", "B", "C"})
        QVERIFY(m_rig.addRecord(LibrarianRig::dir(name), "Untitled", "Ines Calder", tracksOf(numbered(6), {}),
                                test::fixtureMbid(19)) > 0);
    // The folder that is not in the library is passed over and does not stop the one listed after
    // it.
    stepNames({LibrarianRig::dir("C"), LibrarianRig::dir("Not here"), LibrarianRig::dir("A")});
    // B has the same placeholder title and the same identity, so only its absence from the list
    // keeps it unnamed and unstamped.
    QCOMPARE(LibrarianRig::rows("SELECT dir, title, names_at IS NOT NULL FROM albums JOIN enrich_album USING(dir) ORDER BY dir"),
             (QStringList{"@1/A|Six Rooms|1", "@1/B|Untitled|0", "@1/C|Six Rooms|1"}));
    QCOMPARE(m_rig.library().organiseLog().size(), 1);
    QVERIFY(m_rig.library().organiseLog().first().startsWith("Named 2 records that said nothing: 2 titles, 0 artists, 12 track names"));
}

void TestRecordNames::stopForNowNamesNothing()
{
    QVERIFY(m_rig.addRecord(LibrarianRig::dir("A"), "Unknown Album", "", tracksOf(numbered(10), clocks(lanternSeconds)),
                            test::fixtureMbid(1)) > 0);
    // The stop is requested before the step begins, so the step has to notice it before its first
    // record.
    m_rig.library().stopForNow();
    stepNames({});
    QCOMPARE(LibrarianRig::cell("SELECT title FROM albums WHERE dir='@1/A'"), QStringLiteral("Unknown Album"));
    // The stamp stays empty. With it set, the record would be passed over when work goes on later.
    QCOMPARE(LibrarianRig::cell("SELECT names_at FROM enrich_album WHERE dir='@1/A'"), QStringLiteral("<null>"));
    QVERIFY(m_rig.library().organiseLog().isEmpty());
}

void TestRecordNames::failedStatementKeepsNothingOfThePass()
{
    QVERIFY(m_rig.addRecord(LibrarianRig::dir("A"), "Unknown Album", "", tracksOf(numbered(10), clocks(lanternSeconds)),
                            test::fixtureMbid(1)) > 0);
    QVERIFY(m_rig.addRecord(LibrarianRig::dir("B"), "Untitled", "Ines Calder", tracksOf(numbered(6), {}),
                            test::fixtureMbid(19)) > 0);
    // The trigger refuses only the stamp of B. Nothing is wrong with A, which shows that records
    // of one batch are kept or lost together.
    test::lib::run("CREATE TRIGGER refuse_b BEFORE UPDATE OF names_at ON enrich_album WHEN NEW.dir='@1/B' "
                   "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
    // Taken after the trigger was created and before the step, so that any trace of the pass would
    // show as a difference.
    const QStringList before = test::lib::dumpTables(db());
    test::LogCollector log;

    stepNames({});

    QCOMPARE(test::lib::dumpTables(db()), before);
    QCOMPARE(log.count("[stepNames] the last batch was NOT saved — rolled back; asked again next pass"), 1);
    // The failing statement is named in a line of its own, beside the one that tells of the
    // rollback.
    QCOMPARE(log.count("[db] stepNames: seen failed"), 1);
    // Nothing of the pass was kept, so the organise log claims no names.
    QCoreApplication::processEvents();
    QVERIFY(m_rig.library().organiseLog().isEmpty());

    // Once the refusal is gone the next pass does the work.
    test::lib::run("DROP TRIGGER refuse_b");
    // The rollback took the stamps with it, so both records are still waiting and need no further
    // preparation.
    stepNames({});
    QCOMPARE(LibrarianRig::rows("SELECT title FROM albums ORDER BY dir"), (QStringList{"Night Lanterns", "Six Rooms"}));
    QCoreApplication::processEvents();
    QCOMPARE(m_rig.library().organiseLog().size(), 1);
    QVERIFY(m_rig.library().organiseLog().first().startsWith("Named 2 records that said nothing: 2 titles, 1 artists"));
}

void TestRecordNames::searchRowsOnlyWhenBothTablesReady_data()
{
    QTest::addColumn<bool>("ready");
    QTest::newRow("search index current") << true;
    QTest::newRow("search index waiting for its rebuild") << false;
}

void TestRecordNames::searchRowsOnlyWhenBothTablesReady()
{
    QFETCH(bool, ready);
    const QString dir = LibrarianRig::dir("A");
    const qint64 id = m_rig.addRecord(dir, "Unknown Album", "", tracksOf(numbered(10), clocks(lanternSeconds)),
                                      test::fixtureMbid(1));
    QVERIFY(id > 0);
    // Without the full-text tables there would be no index rows to compare below.
    QVERIFY(m_rig.library().ftsAvailable());
    // While the flag is false the step must leave the index rows alone, as they are waiting for a
    // rebuild. The search texts in the albums table are written in both cases.
    flags::albumSearchReady = ready;
    stepNames({dir});
    const QString search = LibrarianRig::cell("SELECT search FROM albums WHERE id=?", {id});
    const QString trackSearch = LibrarianRig::cell("SELECT track_search FROM albums WHERE id=?", {id});
    QCOMPARE(search, m_rig.library().searchTextFor(dir, "Night Lanterns", "Mira Okafor"));
    // A title of the release in small letters: the track text has been rebuilt from the new names.
    QVERIFY(trackSearch.contains("harbour wall"));
    // Index rows share the album's id as rowid. The word old was put there by the rig, so it shows
    // that the row was not written.
    QCOMPARE(LibrarianRig::rows("SELECT search FROM albums_fts WHERE rowid=?", {id}),
             QStringList{ready ? search : QStringLiteral("old")});
    QCOMPARE(LibrarianRig::rows("SELECT track FROM tracks_fts WHERE rowid=?", {id}),
             QStringList{ready ? trackSearch : QStringLiteral("old tracks")});
}

void TestRecordNames::secondNamingKeepsTheFolderFirstNames()
{
    const QString dir = LibrarianRig::dir("A");
    // Only the title is a placeholder, so the first naming remembers the title and nothing about
    // the artist.
    QVERIFY(m_rig.addRecord(dir, "Unknown Album", "Mira Okafor", tracksOf(lanternTitles, clocks(lanternSeconds)),
                            test::fixtureMbid(1)) > 0);
    stepNames({dir});
    QCOMPARE(LibrarianRig::cell("SELECT was FROM overrides WHERE dir=? AND track_index=-1", {dir}),
             QStringLiteral(R"({"title":"Unknown Album"})"));
    // A new identity: the title shown is a placeholder again and the record is named anew.
    test::lib::run("UPDATE albums SET title='Untitled', artist='' WHERE dir=?", {dir});
    // Clearing names_at makes the record wait again, as it does when another identity is applied.
    test::lib::run("UPDATE enrich_album SET names_at=NULL, mbid=? WHERE dir=?", {test::fixtureMbid(3), dir});
    stepNames({dir});
    QCOMPARE(LibrarianRig::cell("SELECT title || '|' || artist FROM albums WHERE dir=?", {dir}),
             QStringLiteral("Night Lanterns|Mira Okafor"));
    // Untitled was only shown in between. The row keeps Unknown Album, the name the folder came
    // with, by the same rule as in keepWas().
    QCOMPARE(LibrarianRig::cell("SELECT was FROM overrides WHERE dir=? AND track_index=-1", {dir}),
             QStringLiteral(R"({"title":"Unknown Album"})"));
}

void TestRecordNames::aTrackNamedAgainRemembersTheTitleItReplaced()
{
    // Named under an earlier identity; the folder shows a numbered title again and is named anew:
    // the track's row remembers the title this naming replaced, not the one before.
    const QString dir = LibrarianRig::dir("A");
    QStringList shown = lanternTitles;
    // Only this title says nothing, so only the first track is named anew.
    shown[0] = "Track 01";
    QVERIFY(m_rig.addRecord(dir, "Night Lanterns", "Mira Okafor", tracksOf(shown, clocks(lanternSeconds)),
                            test::fixtureMbid(1)) > 0);
    // The row left by an earlier naming: it gave the title Lamp and remembers Untitled 1.
    test::lib::run("INSERT INTO overrides(dir, track_index, title, updated_at, source, was) "
                   "VALUES(?, 0, 'Lamp', 1, 'mb', 'Untitled 1')",
                   {dir});
    stepNames({dir});
    QCOMPARE(LibrarianRig::trackTitles(dir), lanternTitles);
    // The row of a track follows another rule than that of the record: its was column is
    // overwritten with Track 01, and Untitled 1 is gone.
    QCOMPARE(LibrarianRig::cell("SELECT title || '|' || source || '|' || was FROM overrides WHERE dir=? AND track_index=0",
                                {dir}),
             QStringLiteral("Lamplight|mb|Track 01"));
}

void TestRecordNames::shelfArtistKeepsItsShelf()
{
    const QString dir = LibrarianRig::dir("A");
    QVERIFY(m_rig.addRecord(dir, "Night Lanterns", "", tracksOf(lanternTitles, clocks(lanternSeconds)), test::fixtureMbid(1)) > 0);
    // The shelf name is set by hand after seeding, together with the sort text that belongs to it.
    test::lib::run("UPDATE albums SET shelf_artist='Okafor, Mira', artist_search='okafor mira' WHERE dir=?", {dir});
    stepNames({dir});
    // The missing artist is filled in, but the sort text still follows the shelf name. Made from
    // the new artist it would move the record to another place on the shelf.
    QCOMPARE(LibrarianRig::cell("SELECT artist || '|' || artist_search FROM albums WHERE dir=?", {dir}),
             QStringLiteral("Mira Okafor|okafor mira"));
}

namespace {

// Makes an SQL text literal by doubling each single quote: it's becomes 'it''s'. The text is
// copied first because replace() changes the string it is called on.
QString sqlText(const QString &text)
{
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

// Columns of release 1 and its tracklist, as the album database holds them.
QStringList releaseOneNames(const QString &path)
{
    // Stays empty if the database cannot be opened or the row is missing; the caller checks for
    // three entries.
    QStringList names;
    {
        // The inner scope ends the lives of the connection handle and the query before
        // removeDatabase() is called. Qt warns that a connection is still in use if either is
        // left.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "names-peek");
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec("SELECT r.title, r.artist, t.titles FROM release r JOIN tracklist t ON t.id = r.id WHERE r.id = 1")
                && q.next())
                names << q.value(0).toString() << q.value(1).toString() << q.value(2).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("names-peek");
    return names;
}

} // namespace

void TestRecordNames::namesFromTheDatabaseAreCapped()
{
    const QString path = m_rig.albumDatabasePath();
    // Read before the change, since this is the only copy from which the names can be put back.
    const QStringList original = releaseOneNames(path);
    QCOMPARE(original.size(), 3);
    // A megabyte of name for the record, its artist and its first track.
    QVERIFY(test::alterAlbumDb(path, {"UPDATE release SET title = 'Night Lanterns ' || printf('%.*c', 1000000, 'x'), "
                                      "artist = printf('%.*c', 1000000, 'y') WHERE id = 1",
                                      "UPDATE tracklist SET titles = printf('%.*c', 1000000, 'z') || "
                                      "substr(titles, instr(titles, char(31))) WHERE id = 1"}));
    // A failed check returns from the test at once, so the restoring hangs on the scope and not on
    // the last line. Without it, later tests would read the huge names from the shared database.
    const auto restore = qScopeGuard([&] {
        test::alterAlbumDb(path, {QStringLiteral("UPDATE release SET title = %1, artist = %2 WHERE id = 1")
                                      .arg(sqlText(original.at(0)), sqlText(original.at(1))),
                                  QStringLiteral("UPDATE tracklist SET titles = %1 WHERE id = 1").arg(sqlText(original.at(2)))});
    });
    // Night Lanterns and its blank make 15 characters, plus a million. The matcher hands the title
    // over in full, so the cut seen below is made by the naming step.
    QCOMPARE(m_rig.matcher().releaseByMbid(test::fixtureMbid(1)).title.size(), 1000015);

    const QString dir = LibrarianRig::dir("Huge");
    QVERIFY(m_rig.addRecord(dir, "Unknown Album", "", tracksOf(numbered(10), clocks(lanternSeconds)),
                            test::fixtureMbid(1)) > 0);
    stepNames({dir});

    const QString title = LibrarianRig::cell("SELECT title FROM albums WHERE dir=?", {dir});
    // The first 500 characters are kept: the 15 of the real title and 485 of the filling.
    QCOMPARE(title.size(), 500);
    QVERIFY(title.startsWith("Night Lanterns xxx"));
    QCOMPARE(LibrarianRig::cell("SELECT artist FROM albums WHERE dir=?", {dir}), QString(500, 'y'));
    const QStringList tracks = LibrarianRig::trackTitles(dir);
    QCOMPARE(tracks.value(0), QString(500, 'z'));
    // Titles are stored as one text separated by character 31, and only the part before the first
    // separator was replaced. The second track shows that cutting the first leaves the split
    // intact.
    QCOMPARE(tracks.value(1), lanternTitles.at(1));
    // The limit holds for the stored overrides as well as for the albums row, so a name brought
    // back from there is no longer than the one shown.
    QCOMPARE(LibrarianRig::cell("SELECT max(length(title)) FROM overrides WHERE dir=?", {dir}), QStringLiteral("500"));
    QCOMPARE(LibrarianRig::cell("SELECT max(length(artist)) FROM overrides WHERE dir=?", {dir}), QStringLiteral("500"));
}

VELMORA_TEST_MAIN(TestRecordNames)
#include "tst_recordnames.moc"
