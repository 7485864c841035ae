/*
 * Tests how the radio chooses records, first by calling the planner on a StationState and then
 * through RadioStation, which works on a worker and answers by signals. In the direct tests
 * seedStation reads the seed and returns the first picks, planBatch continues from the same state,
 * and recordPick updates shelves, era, used songs and recent artists after a pick. Most of them
 * share the library built in initTestCase, while odd cases build a small one of their own. Tests
 * that depend on chance fix the random sequence by seed, and cleanup removes it again.
 */
#include "radio/planner.h"
#include "radio/pulsecache.h"
#include "radio/radiostation.h"
#include "radio/randomsource.h"
#include "radio/recordidentity.h"
#include "radio/seeding.h"
#include "radio/stationmemory.h"
#include "library/library.h"
#include "library/schema/dbutil.h"
#include "logcollector.h"
#include "radiofixture.h"
#include "testmain.h"

#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlQuery>
#include <QtTest/QSignalSpy>

#include <cmath>

using namespace velmora;
using radio::AlbumFacts;
using radio::RadioPick;
using radio::StationState;
using test::radio::Record;

namespace {

// A repeatable sequence for the radio's random choices (splitmix64).
void fixRandom(quint64 seed)
{
    // The counter is held by a shared pointer so that it outlives this function and so that copies
    // of the callable go on with one sequence.
    auto state = std::make_shared<quint64>(seed);
    radio::setRandomSource([state] {
        // Unsigned arithmetic wraps at 64 bits, which this generator relies on.
        quint64 z = (*state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    });
}

// Shelf weights are on a scale where 1000 is the whole. Only the address and shelves are filled
// in, so a test that sees an era got it from elsewhere.
AlbumFacts factsOn(const QHash<QString, int> &shelves, const QString &dir = QStringLiteral("@1/x"))
{
    AlbumFacts f;
    f.dir = dir;
    f.shelves = shelves;
    return f;
}

} // namespace

// Qt Test runs the slots in the order they are declared, and a slot ending in _data supplies the
// rows of the test it is named after. The order matters here: recordsOfShortSongs adds records to
// the shared library and therefore stands last.
class TestStation : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void driftAndReanchor();
    void reanchorAfterOffShelfPicks_data();
    void reanchorAfterOffShelfPicks();
    void eraTermsApart_data();
    void eraTermsApart();
    void firstBatchSizes_data();
    void firstBatchSizes();
    void seedTrackChoice_data();
    void seedTrackChoice();
    void homeShelves();
    void missingSeed();

    void awkwardLibraries_data();
    void awkwardLibraries();
    void seededRunsKeepTheRules();
    void skippedArtistIsRarer();

    void stationThroughItsWorker();
    void staleAnswersDropped();
    void stationOnAMissingSeed();
    void recordsOfShortSongs_data();
    void recordsOfShortSongs();

private:
    // Each call starts a station that has played nothing, on the shared library connection of the
    // test thread.
    StationState newState(bool history = false) { return StationState(m_db, nullptr, nullptr, history); }
    QList<RadioPick> run(StationState &s, const QString &seed, int picks, bool *sawDry = nullptr);
    QTemporaryDir m_dir;
    QSqlDatabase m_db;
    // A pointer because the file's path is first used in initTestCase. It is a member so that its
    // connection outlives the states seeded with it.
    std::unique_ptr<radio::PulseFile> m_pulses;
};

void TestStation::initTestCase()
{
    // The library where the program looks for it, so that the worker finds it too.
    m_db = test::radio::makeLibrary(libraryDbPath(), QStringLiteral("station-test"));
    QVERIFY(m_db.isOpen());
    for (const test::radio::Record &r : test::radio::threeShelves())
        QVERIFY(test::radio::addRecord(m_db, r));
    test::radio::Record shares;
    shares.dir = QStringLiteral("@1/mixed/shares");
    shares.artist = QStringLiteral("Three Shelf Band");
    shares.title = QStringLiteral("Shares");
    // Jazz, Rock and Blues add up to 1000, and Unspecified carries 1000 besides them. homeShelves
    // checks which of the four count as home.
    shares.shelves = {{QStringLiteral("Jazz"), 600}, {QStringLiteral("Rock"), 300}, {QStringLiteral("Blues"), 100},
                      {QStringLiteral("Unspecified"), 1000}};
    shares.trackTitles = QStringList{"Opening", "Long Middle", "Hour", "Short", "No Time"};
    // Times match the titles by position: Opening 245, Long Middle 3723, Hour 100, Short 60 and No
    // Time 0. seedTrackChoice expects these numbers.
    shares.trackSeconds = {245, 3723, 100, 60, 0};
    QVERIFY(test::radio::addRecord(m_db, shares));
    m_pulses = std::make_unique<radio::PulseFile>(m_dir.filePath(QStringLiteral("radio-pulse.db")));
}

void TestStation::cleanup()
{
    // Qt Test runs this after a failed test as well, so a fixed sequence does not leak into the
    // next one.
    radio::setRandomSource({});
}

// Seeds a station and asks for batches of four until at least the wanted number is there. The
// result can be longer: with a first batch of two, a request for 12 grows through 2, 6 and 10 to
// 14. An empty batch ends the loop, which would otherwise never finish on a dry station.
QList<RadioPick> TestStation::run(StationState &s, const QString &seed, int picks, bool *sawDry)
{
    QList<RadioPick> out = radio::seedStation(s, *m_pulses, seed, QString(), 8, 0);
    while (out.size() < picks) {
        const QList<RadioPick> more = radio::planBatch(s, 4);
        if (more.isEmpty()) {
            if (sawDry)
                *sawDry = true;
            break;
        }
        out += more;
    }
    return out;
}

void TestStation::driftAndReanchor()
{
    StationState s = newState();
    s.seed = factsOn({{"Jazz", 1000}});
    s.currentShelves = {{"Jazz", 1000}};
    radio::drift(s, factsOn({{"Jazz", 1000}}));
    QCOMPARE(s.currentShelves, (QHash<QString, int>{{"Jazz", 1000}}));
    // A pick takes 35 percent of the mix and the old mix keeps 65: Jazz falls from 1000 to 650 and
    // Rock rises from 0 to 350.
    radio::drift(s, factsOn({{"Rock", 1000}}));
    QCOMPARE(s.currentShelves, (QHash<QString, int>{{"Rock", 350}, {"Jazz", 650}}));
    // A fading shelf the pick and the seed lack drops out at 7 or less.
    s.currentShelves.insert(QStringLiteral("Blues"), 15);
    radio::drift(s, factsOn({{"Rock", 1000}, {"Unspecified", 1000}}));
    QVERIFY(!s.currentShelves.contains(QStringLiteral("Blues")));
    // The pick gave Unspecified the full 1000, and still it may not enter the mix.
    QVERIFY(!s.currentShelves.contains(QStringLiteral("Unspecified")));

    s.currentShelves = {{"Rock", 350}, {"Jazz", 650}, {"Tiny", 4}};
    // Going back to the anchor keeps a fifth of the current mix and takes four fifths from the
    // seed. Rock: 350 / 5 = 70. Jazz: 650 / 5 + 800 = 930. Tiny: 4 / 5 is cut to 0, but its entry
    // stays.
    radio::reanchor(s);
    QCOMPARE(s.currentShelves, (QHash<QString, int>{{"Rock", 70}, {"Jazz", 930}, {"Tiny", 0}}));
    QCOMPARE(s.peopleBoost, 4);

    // Held to the anchor: no drift, and the boost runs down one pick at a time.
    const QHash<QString, int> held = s.currentShelves;
    radio::DrawResult result;
    result.facts = factsOn({{"Rock", 1000}}, QStringLiteral("@1/rock/03"));
    RadioPick pick;
    pick.dir = result.facts.dir;
    pick.artist = QStringLiteral("Stone Harbour");
    pick.title = QStringLiteral("Rock Song 3-1");
    // Sets the state and the local to the same year, so the check after recordPick can see that
    // the era moved.
    const int lastEra = s.lastEra = 1961;
    s.lastPulse = 44;
    radio::recordPick(s, result, pick);
    QCOMPARE(s.currentShelves, held);
    QCOMPARE(s.peopleBoost, 3);
    // The facts built here hold no year. recordPick writes the era into the pick itself, from what
    // the library has for this address.
    QCOMPARE(pick.era, 1973);
    QVERIFY(s.lastEra != lastEra);
    // This pick brings no measured pulse, so the last known one stays as the point of comparison.
    QCOMPARE(s.lastPulse, 44.0);
    // Songs are remembered by folded artist and title, not by address, so the same song on another
    // record counts as played.
    QVERIFY(s.usedSongs.contains(QStringLiteral("stone harbour|rock song 3-1")));
    QCOMPARE(s.recentArtists.last(), QStringLiteral("stone harbour"));

    // A pick without an era keeps the last era.
    RadioPick noEra;
    noEra.dir = QStringLiteral("@1/nowhere");
    radio::DrawResult empty;
    radio::recordPick(s, empty, noEra);
    QCOMPARE(noEra.era, 0);
    // The 0 of the unknown record does not replace 1973; later records are still compared with a
    // real year.
    QCOMPARE(s.lastEra, 1973);
}

void TestStation::reanchorAfterOffShelfPicks_data()
{
    QTest::addColumn<QByteArray>("history");
    QTest::addColumn<bool>("reanchors");
    // The length is given because the bytes contain zeros: read as a C string, the array would end
    // at the first of them. A 1 marks a pick on a home shelf, a 0 one off it.
    QTest::newRow("one of five on the home shelf") << QByteArray("\x01\x00\x00\x00", 4) << true;
    QTest::newRow("two of five") << QByteArray("\x01\x01\x00\x00", 4) << false;
    // Three marks and the new one make four, too few to judge even though none is on the home
    // shelf.
    QTest::newRow("four entries never") << QByteArray("\x00\x00\x00", 3) << false;
}

// The fifth mark comes from an off-shelf pick recorded now.
void TestStation::reanchorAfterOffShelfPicks()
{
    QFETCH(QByteArray, history);
    StationState s = newState();
    s.seed = factsOn({{"Jazz", 1000}});
    s.homeShelves = {QStringLiteral("Jazz")};
    s.currentShelves = {{"Rock", 1000}};
    s.shelfHistory = history;
    radio::DrawResult result;
    result.facts = factsOn({{"Rock", 1000}}, QStringLiteral("@1/rock/01"));
    RadioPick pick;
    pick.dir = result.facts.dir;
    radio::recordPick(s, result, pick);
    QFETCH(bool, reanchors);
    // Going back sets the boost to 4 and the same pick already uses one, which leaves 3.
    QCOMPARE(s.peopleBoost, reanchors ? 3 : 0);
    // The marks are cleared on the way back, so the station has to collect five new ones before it
    // can return again.
    QCOMPARE(s.shelfHistory.isEmpty(), reanchors);
}

void TestStation::eraTermsApart_data()
{
    QTest::addColumn<int>("era");
    QTest::addColumn<int>("anchorEra");
    QTest::addColumn<int>("lastEra");
    QTest::addColumn<int>("pickCount");
    QTest::addColumn<double>("anchorTerm");
    QTest::addColumn<double>("lastTerm");
    // At the first pick the last era is the anchor's: 20 years cost 12 for the anchor and 1.25 more.
    QTest::newRow("20 years at pick 0") << 1980 << 1960 << 1960 << 0 << -12.0 << -1.25;
    // The anchor's pull shrinks evenly over the first eight picks: full at pick 0, half at 4, gone
    // at 8. The term for the last record does not fade.
    QTest::newRow("20 years at pick 8: the anchor term has faded") << 1980 << 1960 << 1960 << 8 << 0.0 << -1.25;
    // At pick 4 the anchor term is 15 years × 0.6 × 0.5 = 4.5. The other term charges only the
    // years beyond 15, at 0.25 each, hence 0 here and 1.25 for 20 years.
    QTest::newRow("15 years from the last record cost nothing") << 1975 << 1960 << 1960 << 4 << -4.5 << 0.0;
    // With no year to compare, the record pays a flat 4 towards the anchor, faded to three
    // quarters at pick 2.
    QTest::newRow("record without an era") << 0 << 1960 << 1960 << 2 << -3.0 << 0.0;
    // Without an anchor era that term is 0, while the last record still counts: (30 - 15) × 0.25 =
    // 3.75.
    QTest::newRow("no anchor era") << 1990 << 0 << 1960 << 0 << 0.0 << -3.75;
}

void TestStation::eraTermsApart()
{
    QFETCH(int, era);
    QFETCH(int, anchorEra);
    QFETCH(int, lastEra);
    QFETCH(int, pickCount);
    const radio::EraTerms t = radio::eraTerms(era, anchorEra, lastEra, pickCount);
    QFETCH(double, anchorTerm);
    QFETCH(double, lastTerm);
    // Compared with a tolerance because factors such as 0.6 have no exact binary form.
    QVERIFY2(std::abs(t.anchor - anchorTerm) < 1e-12, qPrintable(QString::number(t.anchor)));
    QVERIFY2(std::abs(t.last - lastTerm) < 1e-12, qPrintable(QString::number(t.last)));
}

void TestStation::firstBatchSizes_data()
{
    QTest::addColumn<int>("minutes");
    QTest::addColumn<int>("picks");
    QTest::newRow("0") << 0 << 1;
    // One pick for each full four minutes, but at least one: 7 / 4 gives 1, 8 / 4 gives 2, 20 / 4
    // gives 5, and 0 or a negative number is raised to 1.
    QTest::newRow("7") << 7 << 1;
    QTest::newRow("negative") << -3 << 1;
    QTest::newRow("8") << 8 << 2;
    QTest::newRow("20") << 20 << 5;
}

void TestStation::firstBatchSizes()
{
    QFETCH(int, minutes);
    QTEST(radio::firstBatchSize(minutes), "picks");
}

void TestStation::seedTrackChoice_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("seconds");
    // Title and index point to different tracks on purpose: Opening would give 245, index 1 gives
    // 3723. An index of -1 in the other rows means that none was given.
    QTest::newRow("the index wins over the title") << "Opening" << 1 << 3723;
    QTest::newRow("a title in any case") << "hOUR" << -1 << 100;
    QTest::newRow("no title: the first with a time") << "" << -1 << 245;
    QTest::newRow("a track without a time is passed over") << "no time" << -1 << 0;
}

void TestStation::seedTrackChoice()
{
    QFETCH(QString, title);
    QFETCH(int, index);
    StationState s = newState();
    radio::seedStation(s, *m_pulses, QStringLiteral("@1/mixed/shares"), title, 8, index);
    QTEST(s.seedSeconds, "seconds");
}

void TestStation::homeShelves()
{
    StationState s = newState();
    radio::seedStation(s, *m_pulses, QStringLiteral("@1/mixed/shares"), QString(), 8, 0);
    // Jazz with 600 and Rock with 300 count as home, Blues with 100 is too small, and Unspecified
    // is left out despite its 1000.
    QCOMPARE(s.homeShelves, (QSet<QString>{"Jazz", "Rock"}));
    // The seed's own song is marked as used at once, so the station does not play it again.
    QCOMPARE(s.usedSongs.contains(QStringLiteral("three shelf band|opening")), true);
    QCOMPARE(s.reanchorAt, qint64(5400));
    // Asking for no picks is allowed and gives an empty list.
    QVERIFY(radio::planBatch(s, 0).isEmpty());
}

void TestStation::missingSeed()
{
    StationState s = newState();
    QVERIFY(radio::seedStation(s, *m_pulses, QStringLiteral("@1/gone"), QString(), 8, 0).isEmpty());
    // An empty batch alone does not tell why nothing came; the planner leaves the reason in note.
    QCOMPARE(s.note, QStringLiteral("ο σπόρος δεν διαβάστηκε: @1/gone — δεν υπάρχει γραμμή albums γι' αυτόν τον δρόμο"));
}

void TestStation::awkwardLibraries_data()
{
    QTest::addColumn<QList<Record>>("records");
    // An upper bound and not an exact count, because how far a station gets also depends on its
    // random draws.
    QTest::addColumn<int>("atMost");
    const auto make = [](const QString &dir, const QString &artist, bool notAllHere, const QString &path = QString()) {
        Record r;
        r.dir = dir;
        r.artist = artist;
        r.title = QStringLiteral("Only ") + artist;
        r.shelves = {{QStringLiteral("Jazz"), 1000}};
        r.year = 1960;
        r.people = {QStringLiteral("Sideman")};
        r.trackTitles = QStringList{"One", "Two", "Three", "Four"};
        r.trackSeconds = {200, 210, 220, 230};
        // All four tracks get the same path, so one path that does not exist makes the whole
        // record unplayable.
        if (!path.isEmpty())
            r.trackPaths = QStringList{path, path, path, path};
        r.notAllHere = notAllHere;
        return r;
    };
    // Every song plays once at most: the seed's record gives its three other tracks, then nothing.
    QTest::newRow("one record") << QList<Record>{make("@1/a", "Alone", false)} << 3;
    // Three records of four tracks make 12 songs; without the seed's own, 11 are left.
    QTest::newRow("one shelf, one artist") << QList<Record>{make("@1/a", "Same", false), make("@1/b", "Same", false),
                                                         make("@1/c", "Same", false)} << 11;
    // Incomplete records are never picked, not even when the station was started from one.
    QTest::newRow("only records not all here") << QList<Record>{make("@1/a", "Half", true), make("@1/b", "Gap", true)} << 0;
    QTest::newRow("the seed's file has vanished")
        << QList<Record>{make("@1/a", "Gone", false, "/nonexistent/gone.flac"), make("@1/b", "Here", false)} << 7;
}

// Libraries with little or nothing to play: the station plays what it can and then runs dry,
// never planning without end.
void TestStation::awkwardLibraries()
{
    QFETCH(QList<Record>, records);
    QFETCH(int, atMost);
    QTemporaryDir dir;
    QSqlDatabase db = test::radio::makeLibrary(dir.filePath(QStringLiteral("library.db")), QStringLiteral("awkward"));
    for (const Record &r : records)
        QVERIFY(test::radio::addRecord(db, r));
    {
        // The inner block destroys the state and the pulse file before the library is closed and
        // its folder removed.
        radio::PulseFile pulses(dir.filePath(QStringLiteral("radio-pulse.db")));
        StationState s(db, nullptr, nullptr, false);
        QList<RadioPick> picks = radio::seedStation(s, pulses, records.first().dir, QString(), 8, 0);
        // Five rounds could bring 20 more picks, above the largest bound of 11, so the station has
        // to run dry in here.
        for (int round = 0; round < 5; ++round)
            picks += radio::planBatch(s, 4);
        QVERIFY2(picks.size() <= atMost, qPrintable(QString::number(picks.size())));
        QSet<QString> songs;
        for (const RadioPick &p : std::as_const(picks))
            songs.insert(p.dir + QLatin1Char('#') + QString::number(p.trackIndex));
        // Address and track index together name a song, so a smaller set would mean that one was
        // played twice.
        QCOMPARE(songs.size(), picks.size());
        // A dry station stays dry when asked again.
        QVERIFY(radio::planBatch(s, 4).isEmpty());
        if (atMost > 0)
            QVERIFY(!picks.isEmpty());
        s.pulseDb = QSqlDatabase();
    }
    db.close();
}

// Over many seeded runs: the first picks stay on the seed's shelf and era, a Latin seed never
// reaches the Greek shelf while the rules hold, and nothing repeats in a station's first hour.
void TestStation::seededRunsKeepTheRules()
{
    const QSet<QString> jazzArtists{"miles quintet", "blue trio", "harbour sextet", "night quartet", "coltrane group",
                                    "sonny band", "twin standards"};
    for (quint64 seed = 1; seed <= 40; ++seed) {
        // Each round has its own fixed sequence, so a failure can be repeated from the seed number
        // in its message.
        fixRandom(seed);
        StationState s = newState();
        // Walks through the twelve jazz records with a two-digit number: seed 13 gives 13 % 12 =
        // 1, so "@1/jazz/01".
        const QString from = QStringLiteral("@1/jazz/%1").arg(int(seed % 12), 2, 10, QLatin1Char('0'));
        const QList<RadioPick> picks = run(s, from, 12);
        QVERIFY2(picks.size() >= 12, qPrintable(QStringLiteral("seed %1: %2 picks").arg(seed).arg(picks.size())));
        for (int i = 0; i < 2; ++i) {
            QVERIFY2(picks.at(i).dir.startsWith(QLatin1String("@1/jazz/")), qPrintable(picks.at(i).dir));
            QVERIFY(picks.at(i).era >= 1955 && picks.at(i).era <= 1965);
        }
        // The seed's record goes in first, so returning to it counts as a repeat.
        QSet<QString> dirs{from};
        // Compared besides the addresses, because two folders can share one station key and would
        // then be the same record to the listener.
        QSet<QString> keys{radio::stationKey(s, from)};
        // The seed's artist is entry 0 and the first pick entry 1, one place later than in picks.
        QStringList artists{Library::fold(s.seed.artist)};
        for (const RadioPick &p : picks) {
            QVERIFY2(!p.dir.startsWith(QLatin1String("@1/entechno/")), qPrintable(QStringLiteral("seed %1: %2").arg(seed).arg(p.dir)));
            QVERIFY2(!dirs.contains(p.dir), qPrintable(QStringLiteral("seed %1: %2 twice").arg(seed).arg(p.dir)));
            const QString key = radio::stationKey(s, p.dir);
            QVERIFY2(!keys.contains(key), qPrintable(QStringLiteral("seed %1: key %2 twice").arg(seed).arg(key)));
            QVERIFY(p.dir != QLatin1String("@1/rock/incomplete"));
            dirs.insert(p.dir);
            keys.insert(key);
            artists.append(Library::fold(p.artist));
        }
        // The first picks keep clear of the artists of the five records before them.
        for (int i = 1; i < 5; ++i) {
            const QStringList before = artists.mid(0, i);
            QVERIFY2(!before.contains(artists.at(i)), qPrintable(QStringLiteral("seed %1: %2 again").arg(seed).arg(artists.at(i))));
        }
        QVERIFY(jazzArtists.contains(artists.at(1)));
    }
}

// Counts how often one artist comes up with and without a skip, over the same 60 seeds. Only the
// totals are compared: a skip makes the artist less likely but does not rule it out, so a single
// run proves nothing.
void TestStation::skippedArtistIsRarer()
{
    int plain = 0;
    int skipped = 0;
    const QString artist = QStringLiteral("blue trio");
    for (quint64 seed = 100; seed < 160; ++seed) {
        for (bool skip : {false, true}) {
            // Fixed again for both runs of a pair, so they have the same first picks and differ by
            // the skip alone.
            fixRandom(seed);
            StationState s = newState();
            QList<RadioPick> picks = radio::seedStation(s, *m_pulses, QStringLiteral("@1/jazz/00"), QString(), 8, 0);
            if (skip)
                radio::noteSkipped(s, QStringLiteral("@1/jazz/07"));
            picks += radio::planBatch(s, 4);
            // The first two picks were made before the skip was noted and cannot show its effect.
            for (const RadioPick &p : picks.mid(2)) {
                if (Library::fold(p.artist) == artist)
                    ++(skip ? skipped : plain);
            }
        }
    }
    QVERIFY2(skipped < plain, qPrintable(QStringLiteral("%1 skipped, %2 not").arg(skipped).arg(plain)));
}

void TestStation::stationThroughItsWorker()
{
    radio::RadioStation station;
    QSignalSpy picks(&station, &radio::RadioStation::picks);
    QSignalSpy dry(&station, &radio::RadioStation::dry);
    // The arguments end with track index 1 and 8 minutes, and 8 minutes make a first batch of two.
    station.start(QStringLiteral("@1/jazz/03"), QString(), 1, 8);
    QVERIFY(station.isOn());
    // No title was passed, so the last part of the address stands in for it.
    QCOMPARE(station.seedTitle(), QStringLiteral("03"));
    // The wait runs the event loop, without which the worker's answer would not be delivered to
    // this thread.
    QVERIFY(picks.wait(20000));
    const QVariantList first = picks.takeFirst().at(0).toList();
    QCOMPARE(first.size(), 2);
    // Compares the whole set of names, so a field that is added, dropped or renamed fails here.
    QCOMPARE(QSet<QString>(first.at(0).toMap().keyBegin(), first.at(0).toMap().keyEnd()),
             (QSet<QString>{"dir", "trackIndex", "title", "artist", "albumTitle", "why", "seconds", "era", "pulse"}));
    QCOMPARE(first.at(0).toMap().value(QStringLiteral("pulse")).typeId(), QMetaType::Double);
    station.more(4);
    station.more(4); // dropped while the first is under way
    QVERIFY(picks.wait(20000));
    QCOMPARE(picks.takeFirst().at(0).toList().size(), 4);
    // Gives a second batch time to arrive, if the second request had been taken after all.
    QTest::qWait(100);
    QCOMPARE(picks.size(), 0);
    station.heard(200);
    station.skipped(first.at(0).toMap().value(QStringLiteral("dir")).toString());
    station.stop();
    QVERIFY(!station.isOn());
    QVERIFY(station.seedTitle().isEmpty());
    // Stopping is the listener's choice and is not reported as running dry.
    QCOMPARE(dry.size(), 0);
}

// A replan or a new start drops the batch under way; the next request goes out at once.
void TestStation::staleAnswersDropped()
{
    radio::RadioStation station;
    QSignalSpy picks(&station, &radio::RadioStation::picks);
    station.start(QStringLiteral("@1/jazz/03"), QStringLiteral("Tune"), -1, 8);
    // No event loop runs between the two starts, so the first one's answer is still outstanding
    // and must be dropped when it comes.
    station.start(QStringLiteral("@1/rock/02"), QString(), 0, 4);
    QVERIFY(picks.wait(20000));
    QTest::qWait(200);
    QCOMPARE(picks.size(), 1);
    // Four minutes make one pick; the first start asked for 8 and would have brought two.
    QCOMPARE(picks.at(0).at(0).toList().size(), 1);
    QVERIFY(picks.at(0).at(0).toList().at(0).toMap().value(QStringLiteral("dir")).toString().startsWith(QLatin1String("@1/rock/")));
    QCOMPARE(station.seedTitle(), QStringLiteral("02"));
    picks.clear();
    station.more(4);
    station.replan();
    // Without the replan this request would be dropped, as one was already under way. Its size of
    // 2 also tells its answer from the dropped batch of 4.
    station.more(2);
    QVERIFY(picks.wait(20000));
    QTest::qWait(200);
    QCOMPARE(picks.size(), 1);
    QCOMPARE(picks.at(0).at(0).toList().size(), 2);
}

void TestStation::stationOnAMissingSeed()
{
    test::LogCollector log;
    radio::RadioStation station;
    QSignalSpy dry(&station, &radio::RadioStation::dry);
    QSignalSpy changed(&station, &radio::RadioStation::onChanged);
    station.start(QStringLiteral("@1/gone"), QString(), 0, 8);
    QVERIFY(dry.wait(20000));
    // The listener gets a short sentence, while the reason with the address goes to the log.
    QCOMPARE(dry.at(0).at(0).toString(), QStringLiteral("that record could not be read"));
    QVERIFY(!station.isOn());
    // Once when start turns the station on and once when the failed seed turns it off.
    QCOMPARE(changed.size(), 2);
    QCOMPARE(test::LogCollector::count(QStringLiteral("[radio] ο σπόρος δεν διαβάστηκε: @1/gone")), 1);
    station.more(4);
    QTest::qWait(100);
    // A request after the end is ignored and does not report dry a second time.
    QCOMPARE(dry.size(), 1);
}

void TestStation::recordsOfShortSongs_data()
{
    QTest::addColumn<bool>("throughTheWorker");
    QTest::newRow("the planner") << false;
    QTest::newRow("the station's worker") << true;
}

// Records whose every song is shorter than the station plays: it says so in words and ends;
// "could not be read" stays for a record that cannot be read.
void TestStation::recordsOfShortSongs()
{
    QFETCH(bool, throughTheWorker);
    QList<test::radio::Record> shorts;
    for (int i = 0; i < 3; ++i) {
        test::radio::Record r;
        r.dir = QStringLiteral("@1/miniatures/%1").arg(i);
        r.artist = QStringLiteral("Tiny Ensemble %1").arg(i);
        r.title = QStringLiteral("Sketches %1").arg(i);
        r.shelves = {{QStringLiteral("Miniatures"), 1000}};
        r.year = 1990;
        r.people = {QStringLiteral("Small Player")};
        r.trackTitles = QStringList{"A", "B", "C"};
        // The longest song lasts 80 + 2 = 82 seconds, below the 90 that the message gives as the
        // lower limit.
        r.trackSeconds = {45, 60, 80 + i};
        shorts.append(r);
    }
    const QString why = QStringLiteral("no song here lasts between 1½ and 12 minutes, the lengths the radio plays");
    if (!throughTheWorker) {
        QTemporaryDir dir;
        QSqlDatabase db = test::radio::makeLibrary(dir.filePath(QStringLiteral("library.db")), QStringLiteral("shorts"));
        for (const test::radio::Record &r : std::as_const(shorts))
            QVERIFY(test::radio::addRecord(db, r));
        {
            radio::PulseFile pulses(dir.filePath(QStringLiteral("radio-pulse.db")));
            StationState s(db, nullptr, nullptr, false);
            QVERIFY(radio::seedStation(s, pulses, shorts.first().dir, QString(), 8, 0).isEmpty());
            // The seed was read although no pick came of it, which separates this case from a
            // missing record.
            QCOMPARE(s.seed.dir, shorts.first().dir);
            // Songs turned down for their length are counted, and this count is what tells "too
            // short" from "nothing found".
            QVERIFY(s.lengthMisses > 0);
            // In seconds: 720 / 60 gives the 12 minutes named in the message.
            QCOMPARE(s.lengthLimit, 720);
            QVERIFY(radio::planBatch(s, 4).isEmpty());
            QVERIFY(s.lengthMisses > 0);
            s.pulseDb = QSqlDatabase();
        }
        db.close();
        return;
    }
    // The library the worker reads: these records on a shelf of their own, last of this run.
    for (const test::radio::Record &r : std::as_const(shorts))
        QVERIFY(test::radio::addRecord(m_db, r));
    radio::RadioStation station;
    QSignalSpy picks(&station, &radio::RadioStation::picks);
    QSignalSpy dry(&station, &radio::RadioStation::dry);
    station.start(shorts.first().dir, QString(), 0, 8);
    QVERIFY(dry.wait(20000));
    QCOMPARE(dry.at(0).at(0).toString(), why);
    // The station goes straight to dry, without sending an empty batch first.
    QCOMPARE(picks.size(), 0);
    QVERIFY(!station.isOn());
}

VELMORA_TEST_MAIN(TestStation)
#include "tst_station.moc"
