/*
 * Tests how a radio station identifies records, dates them, picks the folder to play and weighs
 * candidates, using small libraries built in temporary folders. One setup fills a main library, a
 * second one with families of versions, and a curated album database; the tests then wrap these in
 * a StationState of their own and question the radio functions through it. Changes to a state
 * therefore stay within one test, while the libraries are shared and later tests rely on their
 * exact contents. The fingerprint and language tests build separate libraries, because they need
 * records that would alter the shared counts.
 */
#include "albumdbfixture.h"
#include "common/loc.h"
#include "radio/candidatepools.h"
#include "radio/recordidentity.h"
#include "radio/stationstate.h"
#include "logcollector.h"
#include "radiofixture.h"
#include "records/matcher.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlQuery>

#include <cmath>
#include <memory>

using namespace velmora;
using radio::AlbumFacts;
using radio::StationState;
using test::radio::Record;

// The station's state, the records' identities and the candidate pools over a library of three
// shelves.
class TestCandidates : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void albumFacts();
    void setters();
    void profileOfGuestAndOwn();

    void stationKeys();
    void fingerprintLengths();
    void language_data();
    void language();
    void eraWithoutAlbumDatabase();
    void compilationNames_data();
    void compilationNames();
    void guestPlaysTheDrawnFolder();
    void versionOfFamily_data();
    void versionOfFamily();
    void eraFromAlbumDatabase_data();
    void eraFromAlbumDatabase();

    void budgets_data();
    void budgets();
    void poolWeights();
    void vagueShelvesLeaveThePeople();
    void usedRecordsStayOut();
    void compilationArtistOnlyInShelfPool();

private:
    // Gives a new state without a matcher or a ready profile, so it builds its profile from m_db.
    // With useHistory false it acts as a guest station, which plays the drawn folder as it is.
    StationState state(bool useHistory = false) { return StationState(m_db, nullptr, nullptr, useHistory); }
    QTemporaryDir m_dir;
    QSqlDatabase m_db;
    QSqlDatabase m_families; // families of versions and box sets, their folders under m_music
    // Anchor 1 points here during versionOfFamily(). It holds empty folders, enough for a version
    // to count as being on disk.
    QTemporaryDir m_music;
    // Handed to a state in eraFromAlbumDatabase() alone; the other tests pass null and so depend
    // on the library by itself.
    std::unique_ptr<mb::Matcher> m_matcher;
};

void TestCandidates::initTestCase()
{
    m_db = test::radio::makeLibrary(m_dir.filePath(QStringLiteral("library.db")), QStringLiteral("candidates"));
    QVERIFY(m_db.isOpen());
    for (const Record &r : test::radio::threeShelves())
        QVERIFY(test::radio::addRecord(m_db, r));
    // The one record here on two shelves, with shares of 600 and 400 out of 1000. poolWeights()
    // works out its exact weight from these numbers and from its single person, so changing them
    // changes that sum.
    Record shares;
    shares.dir = QStringLiteral("@1/mixed/shares");
    shares.artist = QStringLiteral("Two Shelf Band");
    shares.title = QStringLiteral("Crossing");
    shares.shelves = {{QStringLiteral("Jazz"), 600}, {QStringLiteral("Rock"), 400}};
    shares.people = {QStringLiteral("Lone Sideman")};
    shares.trackSeconds = {185, 760, 59};
    shares.trackTitles = QStringList{"One", "Two", "Three"};
    QVERIFY(test::radio::addRecord(m_db, shares));
    // A shelf the record sits on without a share of its own.
    QVERIFY(QSqlQuery(m_db).exec(QStringLiteral("UPDATE album_genre SET share=0 WHERE dir='@1/jazz/00'")));
    Record various;
    various.dir = QStringLiteral("@1/jazz/various");
    various.artist = QStringLiteral("Various Artists");
    various.title = QStringLiteral("Jazz Sampler");
    various.shelves = {{QStringLiteral("Jazz"), 1000}};
    // This person also plays on @1/jazz/03, which lets compilationArtistOnlyInShelfPool() tell the
    // compilation from an ordinary record found through the same name.
    various.people = {QStringLiteral("Paul Bassman")};
    various.trackTitles = QStringList{"Sampler One"};
    various.trackSeconds = {200};
    QVERIFY(test::radio::addRecord(m_db, various));

    // Each family: folder, badge, first seen, release, parts (first, last, of), starred, on disk.
    struct Version
    {
        QString dir, family, badge;
        qint64 firstSeen;
        QString mbid;
        int first, last, of;
        bool starred, onDisk;
    };
    // Newest first_seen makes the default in "plain", "gone" and "box"; in "lossy" the starred MP3
    // is the default although the FLAC is newer. The parts -1, -1, 0 mean a version that is no
    // numbered disc. "box" mixes a release of two discs, two discs of an older set of three, and a
    // whole set in one folder.
    const QList<Version> versions{
        {"@1/plain/old", "plain", "FLAC", 1000, "", -1, -1, 0, false, true},
        {"@1/plain/new", "plain", "FLAC", 2000, "", -1, -1, 0, false, true},
        {"@1/gone/here", "gone", "FLAC", 1000, "", -1, -1, 0, false, true},
        {"@1/gone/away", "gone", "FLAC", 2000, "", -1, -1, 0, false, false},
        {"@1/lossy/flac", "lossy", "FLAC", 1000, "", -1, -1, 0, false, true},
        {"@1/lossy/mp3", "lossy", "MP3", 900, "", -1, -1, 0, true, true},
        {"@1/lossy/aac", "lossy", "AAC", 800, "", -1, -1, 0, false, true},
        {"@1/box/disc1", "box", "FLAC", 3000, "box-new", 1, 1, 2, false, true},
        {"@1/box/disc2", "box", "FLAC", 2000, "box-new", 2, 2, 2, false, true},
        {"@1/box/old-disc2", "box", "FLAC", 1000, "box-old", 2, 2, 3, false, true},
        {"@1/box/old-disc3", "box", "FLAC", 1000, "box-old", 3, 3, 3, false, true},
        {"@1/box/whole", "box", "FLAC", 500, "box-whole", -1, -1, 0, false, true},
    };
    m_families = test::radio::makeLibrary(m_dir.filePath(QStringLiteral("families.db")), QStringLiteral("families"));
    QVERIFY(m_families.isOpen());
    for (const Version &v : versions) {
        Record r;
        r.dir = v.dir;
        r.artist = QStringLiteral("Family Band");
        // The titles differ within a family, so the family field is what ties the versions
        // together.
        r.title = v.dir;
        r.family = v.family;
        r.badge = v.badge;
        r.firstSeen = v.firstSeen;
        r.mbid = v.mbid;
        r.partFirst = v.first;
        r.partLast = v.last;
        r.partOf = v.of;
        r.starred = v.starred;
        r.trackTitles = QStringList{"First", "Second"};
        r.trackSeconds = {200, 210};
        QVERIFY(test::radio::addRecord(m_families, r));
        // mid(3) drops the "@1/" prefix: "@1/plain/old" becomes "plain/old" under m_music.
        // "@1/gone/away" gets a row in the library but no folder.
        if (v.onDisk)
            QVERIFY(QDir(m_music.path()).mkpath(v.dir.mid(3)));
    }

    const QString albumDb = m_dir.filePath(QStringLiteral("curated.db"));
    // The database is built and given its extra artist before the matcher opens it, so lookups see
    // the finished contents.
    QVERIFY(test::makeAlbumDb(albumDb));
    // Its various-artists releases get an artist of that name, so a lookup would find a year.
    QVERIFY(test::alterAlbumDb(
        albumDb, {QStringLiteral("insert into artist(id, gid, name) values(7998, randomblob(16), 'Various Artists')")}));
    m_matcher = std::make_unique<mb::Matcher>(albumDb);
    QVERIFY(m_matcher->isOpen());
}

void TestCandidates::albumFacts()
{
    StationState s = state();
    AlbumFacts facts;
    QVERIFY(radio::readAlbumFacts(s, QStringLiteral("@1/mixed/shares"), facts));
    QCOMPARE(facts.artist, QStringLiteral("Two Shelf Band"));
    QCOMPARE(facts.trackCount, 3);
    QCOMPARE(facts.shelves, (QHash<QString, int>{{"Jazz", 600}, {"Rock", 400}}));
    QCOMPARE(facts.people, QSet<QString>{QStringLiteral("Lone Sideman")});

    AlbumFacts noShare;
    // initTestCase() set this share to 0. It is read as a full 1000, so the record still counts on
    // its shelf instead of weighing nothing there.
    QVERIFY(radio::readAlbumFacts(s, QStringLiteral("@1/jazz/00"), noShare));
    QCOMPARE(noShare.shelves, (QHash<QString, int>{{"Jazz", 1000}}));

    AlbumFacts missing;
    QVERIFY(!radio::readAlbumFacts(s, QStringLiteral("@1/nowhere"), missing));
    // A failed read returns false and leaves the reason in the note, here Greek for "there is no
    // albums row for this path". The text is compared as a whole, so rewording it breaks the test.
    QCOMPARE(s.note, QStringLiteral("δεν υπάρχει γραμμή albums γι' αυτόν τον δρόμο"));
}

void TestCandidates::setters()
{
    StationState s = state();
    QCOMPARE(s.step, 12);
    QCOMPARE(s.plateau, 18);
    QCOMPARE(s.seedPulse, -1.0);
    // A limit of 0 leaves the present value alone: step stays at 12 while plateau moves from 18 to
    // 30.
    s.setPulseLimits(0, 30);
    QCOMPARE(s.step, 12);
    QCOMPARE(s.plateau, 30);
    // A negative span gives 50, but 0 is kept as a real setting, since shelfBudget() takes it to
    // mean the whole shelf.
    s.setWanderSpan(-1);
    QCOMPARE(s.wanderSpan, 50);
    s.setWanderSpan(0);
    QCOMPARE(s.wanderSpan, 0);
    // Zero and negative lengths add nothing, so the time heard cannot run backwards.
    s.addHeard(0);
    s.addHeard(-5);
    QCOMPARE(s.heardSeconds, qint64(0));
    s.addHeard(200);
    QCOMPARE(s.heardSeconds, qint64(200));
}

void TestCandidates::profileOfGuestAndOwn()
{
    auto given = std::make_shared<const radio::LibraryProfile>();
    StationState guest(m_db, nullptr, given, false);
    // The state shares the profile it is given and does not copy or rebuild it, which the equal
    // pointers prove.
    QCOMPARE(guest.profile.get(), given.get());
    StationState own = state();
    QVERIFY(own.profile);
    // The same sixteen goes into the shelf weight that poolWeights() expects, so another Jazz
    // record in the setup changes both tests.
    QCOMPARE(own.profile->genreAlbums.value(QStringLiteral("Jazz")), 16);
}

void TestCandidates::stationKeys()
{
    StationState s = state();
    // Two copies identified as one album share its key.
    QCOMPARE(radio::stationKey(s, QStringLiteral("@1/jazz/copy-a")), QStringLiteral("rg:4242"));
    QCOMPARE(radio::stationKey(s, QStringLiteral("@1/jazz/copy-b")), QStringLiteral("rg:4242"));
    // A folder without a row in the library falls back to its own path, so it still gets a usable
    // key.
    QCOMPARE(radio::stationKey(s, QStringLiteral("@1/nowhere")), QStringLiteral("dir:@1/nowhere"));
    // An unidentified record is known by artist and title in lower case and by its track lengths,
    // with a comma after each length.
    QCOMPARE(radio::stationKey(s, QStringLiteral("@1/rock/00")),
             QStringLiteral("fp:iron road|loud nights 0|180,205,230,255,280,"));
}

// Unidentified copies of one rip share a fingerprint; a second's difference gives another.
void TestCandidates::fingerprintLengths()
{
    QTemporaryDir dir;
    QSqlDatabase db = test::radio::makeLibrary(dir.filePath(QStringLiteral("library.db")), QStringLiteral("fingerprints"));
    Record a;
    a.artist = QStringLiteral("Rip Artist");
    a.title = QStringLiteral("Rip");
    a.trackTitles = QStringList{"A", "B", "C"};
    a.trackSeconds = {185, 760, 59};
    a.dir = QStringLiteral("@1/rip-1");
    QVERIFY(test::radio::addRecord(db, a));
    a.dir = QStringLiteral("@1/rip-2");
    QVERIFY(test::radio::addRecord(db, a));
    a.dir = QStringLiteral("@1/rip-3");
    // One track goes from 760 to 761 seconds; artist, title and the other lengths stay the same,
    // so any change of key comes from that second.
    a.trackSeconds = {185, 761, 59};
    QVERIFY(test::radio::addRecord(db, a));
    {
        StationState s(db, nullptr, nullptr, false);
        // The lengths are sorted, 185, 760, 59 becoming 59, 185, 760, so track order does not
        // affect the key.
        QCOMPARE(radio::stationKey(s, QStringLiteral("@1/rip-1")), QStringLiteral("fp:rip artist|rip|59,185,760,"));
        QCOMPARE(radio::stationKey(s, QStringLiteral("@1/rip-2")), radio::stationKey(s, QStringLiteral("@1/rip-1")));
        QVERIFY(radio::stationKey(s, QStringLiteral("@1/rip-3")) != radio::stationKey(s, QStringLiteral("@1/rip-1")));
    }
    // The inner block has ended the state by now, so nothing in this test still uses the
    // connection when it closes.
    db.close();
}

void TestCandidates::language_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("artist");
    QTest::addColumn<QStringList>("tracks");
    QTest::addColumn<QString>("mark");
    QTest::newRow("Greek titles, English artist") << "Της αγάπης" << "John Smith" << QStringList{"Το φεγγάρι", "Η θάλασσα"} << "el";
    QTest::newRow("Latin record") << "Blue Session" << "Blue Trio" << QStringList{"So What"} << "xx";
    // Three Greek letters against two Latin ones make 60 percent. Counting the five digits and six
    // punctuation marks as well would give 3 of 16, about 19 percent, and the mark would turn to
    // "xx".
    QTest::newRow("digits and punctuation count for neither") << "Ωδή 1, 2, 3 ... 99!" << "XY" << QStringList{} << "el";
    // Two Greek letters of ten are 20 percent. The artist has to be counted too, or the title
    // alone would be wholly Greek.
    QTest::newRow("Greek below 30 percent") << "Αβ" << "Abcdefgh" << QStringList{} << "xx";
    // One Greek letter of five is 20 percent. If the accented letters were skipped, the single
    // omega would make the record fully Greek.
    QTest::newRow("accented Latin letters count as Latin") << "Ω" << "Éèàç" << QStringList{} << "xx";
}

void TestCandidates::language()
{
    QFETCH(QString, title);
    QFETCH(QString, artist);
    QFETCH(QStringList, tracks);
    QTemporaryDir dir;
    QSqlDatabase db = test::radio::makeLibrary(dir.filePath(QStringLiteral("library.db")), QStringLiteral("language"));
    Record r;
    r.dir = QStringLiteral("@1/r");
    r.title = title;
    r.artist = artist;
    r.trackTitles = tracks;
    QVERIFY(test::radio::addRecord(db, r));
    {
        StationState s(db, nullptr, nullptr, false);
        QTEST(radio::languageOf(s, r.dir), "mark");
        // A folder that is not in the library gets the same mark as a Latin record, so callers
        // cannot tell the two apart by it.
        QCOMPARE(radio::languageOf(s, QStringLiteral("@1/missing")), QStringLiteral("xx"));
    }
    db.close();
}

void TestCandidates::eraWithoutAlbumDatabase()
{
    StationState s = state();
    QCOMPARE(radio::eraOf(s, QStringLiteral("@1/jazz/03"), QStringLiteral("Night Quartet")), 1958);
    // Without a matcher the record's own year is all there is, and 0 stands for "not known".
    QCOMPARE(radio::eraOf(s, QStringLiteral("@1/mixed/shares"), QStringLiteral("Two Shelf Band")), 0);
    QCOMPARE(radio::eraOf(s, QStringLiteral("@1/nowhere"), QString()), 0);
    auto profile = std::make_shared<radio::LibraryProfile>();
    // 1850 lies outside the accepted years 1900 to 2100, so it is treated as no year at all.
    profile->years.insert(QStringLiteral("@1/old"), 1850);
    StationState old(m_db, nullptr, profile, false);
    QCOMPARE(radio::eraOf(old, QStringLiteral("@1/old"), QStringLiteral("Someone")), 0);
}

void TestCandidates::compilationNames_data()
{
    QTest::addColumn<QString>("folded");
    QTest::addColumn<bool>("compilation");
    // An empty name counts as a compilation, which also keeps eraOf() from looking up a record
    // without an artist.
    QTest::newRow("empty") << "" << true;
    QTest::newRow("the best of") << "the best of miles" << true;
    QTest::newRow("collection") << "jazz collection" << true;
    QTest::newRow("greatest ever") << "greatest hits ever" << true;
    QTest::newRow("various artists") << "various artists" << true;
    // "best of" and "collection" are recognised inside a longer name, but "various artists" is
    // not, so a band with those words in its name stays an ordinary artist.
    QTest::newRow("merely contains a various word") << "the various artists band" << false;
    QTest::newRow("a plain name") << "miles quintet" << false;
}

void TestCandidates::compilationNames()
{
    QFETCH(QString, folded);
    QTEST(radio::isCompilationName(folded), "compilation");
}

void TestCandidates::guestPlaysTheDrawnFolder()
{
    StationState guest = state(false);
    QCOMPARE(radio::versionToPlay(guest, QStringLiteral("@1/jazz/01")), QStringLiteral("@1/jazz/01"));
    StationState own = state(true);
    // Even the owner's station returns the drawn folder when the record has no other version to
    // change to.
    QCOMPARE(radio::versionToPlay(own, QStringLiteral("@1/jazz/01")), QStringLiteral("@1/jazz/01"));
}

void TestCandidates::versionOfFamily_data()
{
    QTest::addColumn<QString>("drawn");
    QTest::addColumn<QStringList>("played"); // every folder a run of draws plays
    // The newer copy, first seen at 2000 against 1000, is the default and replaces the one drawn.
    QTest::newRow("a family plays its default") << "@1/plain/old" << QStringList{"@1/plain/new"};
    QTest::newRow("the default itself") << "@1/plain/new" << QStringList{"@1/plain/new"};
    // The newer copy is the default but has no folder on disk, so the drawn one is played.
    QTest::newRow("a default not on disk") << "@1/gone/here" << QStringList{"@1/gone/here"};
    // The starred MP3 is the family's default, yet a drawn FLAC is not exchanged for a lossy file.
    // The AAC in the next row is lossy already and does give way to it.
    QTest::newRow("no lossy default for a lossless record") << "@1/lossy/flac" << QStringList{"@1/lossy/flac"};
    QTest::newRow("a lossy default for a lossy record") << "@1/lossy/aac" << QStringList{"@1/lossy/mp3"};
    QTest::newRow("the default disc itself") << "@1/box/disc1" << QStringList{"@1/box/disc1"};
    QTest::newRow("a disc keeps its own number") << "@1/box/disc2" << QStringList{"@1/box/disc2"};
    // Disc 1 of "box-new" is the default, first seen at 3000. The drawn folder is disc 2 of
    // another edition, so the match goes by disc number within the default's release.
    QTest::newRow("a disc of another edition: the default's matching disc") << "@1/box/old-disc2" << QStringList{"@1/box/disc2"};
    // "box-new" has two discs, so there is no third to change to and the drawn folder stays.
    QTest::newRow("a disc the default's release lacks") << "@1/box/old-disc3" << QStringList{"@1/box/old-disc3"};
    // A whole set has no disc number to match, so the choice among the default's discs varies from
    // draw to draw.
    QTest::newRow("the whole set: any disc of the default's release") << "@1/box/whole"
                                                                        << QStringList{"@1/box/disc1", "@1/box/disc2"};
    QTest::newRow("not in the library") << "@1/nowhere" << QStringList{"@1/nowhere"};
}

void TestCandidates::versionOfFamily()
{
    QFETCH(QString, drawn);
    QFETCH(QStringList, played);
    // Anchor 1 has to point at m_music before any draw, or the "@1/" folders would not be found on
    // disk and the defaults would be passed over.
    loc::setAnchors({{1, QString(), QString(), m_music.path()}});
    // QCOMPARE returns from the function when it fails, so the guard is what clears the anchors
    // for later tests in that case too.
    const auto anchorsBack = qScopeGuard([] { loc::setAnchors({}); });
    StationState own(m_families, nullptr, nullptr, true);
    QSet<QString> seen;
    // Repeated because the choice can be random. With two equally likely discs, forty draws would
    // miss one about once in 2^39 runs, and a wrong folder drawn even once spoils the set.
    for (int i = 0; i < 40; ++i)
        seen.insert(radio::versionToPlay(own, drawn));
    QCOMPARE(seen, QSet<QString>(played.cbegin(), played.cend()));
    StationState guest(m_families, nullptr, nullptr, false);
    // The same draw on a guest station ignores the family altogether.
    QCOMPARE(radio::versionToPlay(guest, drawn), drawn);
}

void TestCandidates::eraFromAlbumDatabase_data()
{
    QTest::addColumn<int>("year");         // the record's own, in the profile
    QTest::addColumn<QString>("mbArtist"); // the profile's name from the album database
    QTest::addColumn<QString>("artist");   // as stored
    QTest::addColumn<int>("era");
    QTest::addColumn<QString>("asked");    // the name the album database is asked about, if any
    // The earlier of the two years wins: 1999 from the album database against 2010 here, and the
    // record's own 1990 in the next row.
    QTest::newRow("a reissue stands for the artist's first year") << 2010 << "" << "Rhea Solano" << 1999 << "Rhea Solano";
    QTest::newRow("a record before the first album keeps its own") << 1990 << "" << "Rhea Solano" << 1990 << "Rhea Solano";
    QTest::newRow("the same year") << 1999 << "" << "Rhea Solano" << 1999 << "Rhea Solano";
    QTest::newRow("without a year of its own") << 0 << "" << "Half Credited" << 2003 << "Half Credited";
    // The unusable 1850 is dropped first, so the artist's 2003 is taken although 1850 is earlier.
    QTest::newRow("a year out of range") << 1850 << "" << "Half Credited" << 2003 << "Half Credited";
    // The stored name would find nothing. The name in the profile is asked about in its place, and
    // the stored one is not tried.
    QTest::newRow("the album database's name wins") << 2010 << "Rhea Solano" << "Someone Unknown" << 1999 << "Rhea Solano";
    // More than one artist fits, so no year is taken from the database and the record keeps its
    // own. The name was still asked about and therefore appears in the cache.
    QTest::newRow("an ambiguous name") << 2010 << "" << "Twin Name" << 2010 << "Twin Name";
    QTest::newRow("a name the database lacks") << 0 << "" << "Nobody Here" << 0 << "Nobody Here";
    QTest::newRow("a compilation name is not looked up") << 2020 << "" << "Various Artists" << 2020 << "";
    QTest::newRow("no name") << 2020 << "" << "" << 2020 << "";
}

void TestCandidates::eraFromAlbumDatabase()
{
    QFETCH(int, year);
    QFETCH(QString, mbArtist);
    QFETCH(QString, artist);
    QFETCH(QString, asked);
    const QString dir = QStringLiteral("@1/era");
    auto profile = std::make_shared<radio::LibraryProfile>();
    // A year of 0 in a row means no entry in the profile, not an entry holding 0.
    if (year != 0)
        profile->years.insert(dir, year);
    if (!mbArtist.isEmpty())
        profile->mbArtist.insert(dir, mbArtist);
    StationState s(m_db, m_matcher.get(), profile, false);
    QTEST(radio::eraOf(s, dir, artist), "era");
    // The cache shows which name was asked about. Failed lookups are kept as well, so an unknown
    // name is not searched for again; an empty cache proves that a compilation or nameless record
    // never reached the matcher.
    QCOMPARE(s.artistYearCache.keys(), asked.isEmpty() ? QStringList() : QStringList{asked});
    // A second question, answered from the station's cache, agrees.
    QTEST(radio::eraOf(s, dir, artist), "era");
    StationState without(m_db, nullptr, profile, false);
    // The same record without a matcher gets its own year or 0, so a row such as 1850 gives 0 here
    // and 2003 above.
    QCOMPARE(radio::eraOf(without, dir, artist), year >= 1900 && year <= 2100 ? year : 0);
}

void TestCandidates::budgets_data()
{
    QTest::addColumn<int>("wanderSpan");
    QTest::addColumn<int>("weight");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("budget");
    // The span allows 400 and a third of the shelf is 33. The minimum of 40 is applied after that
    // cap and wins.
    QTest::newRow("100 records: 40 whatever the weight") << 400 << 1000 << 1000 << 100 << 40;
    // 400 * 500 / 1000 = 200, which is below the cap of 3000 / 3 = 1000 and above the minimum.
    QTest::newRow("3000 records, span 400, half the total") << 400 << 500 << 1000 << 3000 << 200;
    QTest::newRow("3000 records, whole span capped at a third") << 6000 << 1000 << 1000 << 3000 << 1000;
    // 50 * 10 / 1000 is less than one record, so the minimum of 40 takes over.
    QTest::newRow("a small share still reads 40") << 50 << 10 << 1000 << 3000 << 40;
    QTest::newRow("no span reads the whole shelf") << 0 << 500 << 1000 << 3000 << 0;
    // A budget of 0 means no limit, not nothing to read. The zero total has to be caught before
    // the division by it.
    QTest::newRow("no shelf total reads the whole shelf") << 400 << 0 << 0 << 3000 << 0;
}

void TestCandidates::budgets()
{
    QFETCH(int, wanderSpan);
    QFETCH(int, weight);
    QFETCH(int, total);
    QFETCH(int, records);
    QTEST(radio::shelfBudget(wanderSpan, weight, total, records), "budget");
}

// A record reached by two shelves and a person carries the sum, damped by its share sum; a
// record not all here never leaves the pool.
void TestCandidates::poolWeights()
{
    StationState s = state();
    // With the whole shelf read, the pool does not depend on which slice comes up, so exact
    // weights can be checked.
    s.wanderSpan = 0;
    s.currentShelves = {{QStringLiteral("Jazz"), 1000}, {QStringLiteral("Rock"), 500}};
    s.currentPeople = {QStringLiteral("Lone Sideman")};
    const QHash<QString, double> pool = radio::gatherCandidates(s, 12);
    const double jazz = radio::shelfWeight(s, QStringLiteral("Jazz"));
    const double rock = radio::shelfWeight(s, QStringLiteral("Rock"));
    // Sixteen Jazz albums give 3 / ln(19), about 1.02. The weight falls as a shelf grows, so a
    // large shelf does not drown a small one.
    QCOMPARE(jazz, 3 / std::log(16.0 + 3));
    // A person on one record weighs as one on two: 30 / 2, not boosted after nine picks.
    const double raw = 0.6 * 1.0 * 100 * jazz + 0.4 * 0.5 * 100 * rock + 15;
    // In raw, 0.6 and 0.4 are the record's shares, and 1.0 and 0.5 the station's 1000 and 500 for
    // the two shelves. The person adds 15. The sum is then multiplied by 22 and divided by the
    // root of the share sum, 600 + 400.
    QVERIFY(std::abs(pool.value(QStringLiteral("@1/mixed/shares")) - 22 * raw / std::sqrt(1000.0)) < 1e-9);
    QVERIFY(std::abs(pool.value(QStringLiteral("@1/jazz/05")) - 22 * 100 * jazz / std::sqrt(1000.0)) < 1e-9);
    QVERIFY(!pool.contains(QStringLiteral("@1/rock/incomplete")));
    // Nothing asked for here leads to this shelf, so its records do not appear even with a low
    // weight.
    QVERIFY(!pool.contains(QStringLiteral("@1/entechno/00")));

    // A record without a share sum is damped as if it had 200.
    auto bare = std::make_shared<radio::LibraryProfile>();
    StationState unshared(m_db, nullptr, bare, false);
    unshared.currentPeople = {QStringLiteral("Lone Sideman")};
    // 22 * 15 / sqrt(200) is about 23.3, against 10.4 with the full share sum of 1000: missing
    // shares soften the damping.
    QVERIFY(std::abs(radio::gatherCandidates(unshared, 12).value(QStringLiteral("@1/mixed/shares")) - 22 * 15 / std::sqrt(200.0)) < 1e-9);

    // While boosted (early picks) people weigh three times.
    StationState early = state();
    early.currentPeople = {QStringLiteral("Lone Sideman")};
    // Three picks in, the person counts 3 * 15 = 45, which gives about 31.3. The calls with 12
    // picks above are past the boost.
    QVERIFY(std::abs(radio::gatherCandidates(early, 3).value(QStringLiteral("@1/mixed/shares")) - 22 * 45 / std::sqrt(1000.0)) < 1e-9);
}

void TestCandidates::vagueShelvesLeaveThePeople()
{
    StationState s = state();
    // Both shelves have the full 1000, yet neither adds a record. The four folders expected below
    // come from the person alone.
    s.currentShelves = {{QStringLiteral("Unspecified"), 1000}, {QStringLiteral("Mixtape"), 1000}};
    s.currentPeople = {QStringLiteral("Στιχουργός 0")};
    const QHash<QString, double> pool = radio::gatherCandidates(s, 20);
    QCOMPARE(QSet<QString>(pool.keyBegin(), pool.keyEnd()),
             (QSet<QString>{"@1/entechno/00", "@1/entechno/02", "@1/entechno/04", "@1/entechno/06"}));
}

// Used folders and station keys stay out until the dry streak passes 2; the other copy of a
// used album stays out with it.
void TestCandidates::usedRecordsStayOut()
{
    StationState s = state();
    s.currentShelves = {{QStringLiteral("Jazz"), 1000}};
    s.usedDirs = {QStringLiteral("@1/jazz/01")};
    // copy-a is marked by its key and its folder is not listed. copy-b has the same key,
    // "rg:4242", and so drops out with it.
    s.usedKeys = {radio::stationKey(s, QStringLiteral("@1/jazz/copy-a"))};
    QHash<QString, double> pool = radio::gatherCandidates(s, 20);
    // A shelf budget is at least 40 records and Jazz has sixteen, so an unused record cannot be
    // missing because the slice passed it by.
    QVERIFY(pool.contains(QStringLiteral("@1/jazz/02")));
    QVERIFY(!pool.contains(QStringLiteral("@1/jazz/01")));
    QVERIFY(!pool.contains(QStringLiteral("@1/jazz/copy-b")));
    // Three is the first value past the limit of 2. Both bans lift together, the one on folders
    // and the one on keys.
    s.dryStreak = 3;
    pool = radio::gatherCandidates(s, 20);
    QVERIFY(pool.contains(QStringLiteral("@1/jazz/01")));
    QVERIFY(pool.contains(QStringLiteral("@1/jazz/copy-b")));

    // A shelf read in slices of 40: all of a small shelf used gives nothing.
    StationState all = state();
    all.currentShelves = {{QStringLiteral("Έντεχνο"), 1000}};
    for (int i = 0; i < 8; ++i)
        all.usedDirs.insert(QStringLiteral("@1/entechno/%1").arg(i, 2, 10, QLatin1Char('0')));
    // The loop marks folders 00 to 07 as used. With the dry streak still at its start nothing is
    // let back in, and the search has to end with an empty pool instead of reading on for more.
    QVERIFY(radio::gatherCandidates(all, 20).isEmpty());
}

void TestCandidates::compilationArtistOnlyInShelfPool()
{
    StationState people = state();
    people.currentPeople = {QStringLiteral("Paul Bassman")};
    // The person is credited on the sampler, but its artist name is a compilation name and the
    // route through people leaves it out. The check on @1/jazz/03 shows that the person does lead
    // to records.
    QVERIFY(!radio::gatherCandidates(people, 20).contains(QStringLiteral("@1/jazz/various")));
    QVERIFY(radio::gatherCandidates(people, 20).contains(QStringLiteral("@1/jazz/03")));
    StationState shelf = state();
    shelf.currentShelves = {{QStringLiteral("Jazz"), 1000}};
    // The same sampler is found through its shelf, so the rule belongs to the route through people
    // and does not bar the record from the station.
    QVERIFY(radio::gatherCandidates(shelf, 20).contains(QStringLiteral("@1/jazz/various")));
}

VELMORA_TEST_MAIN(TestCandidates)
#include "tst_candidates.moc"
