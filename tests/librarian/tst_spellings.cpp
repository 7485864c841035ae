// Identified records take the album database's spelling of their names where it is safe: the
// decision for one name, the reasons that count as evidence, and the step over a library: the rows
// it writes, the listener's corrections it leaves, a second pass that finds nothing, a refused
// write that keeps nothing half-done, and names carrying control characters.
#include "librarian/spellings.h"
#include "librarian/librarian.h"
#include "library/library.h"
#include "library/schema/dbutil.h"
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
#include <QtTest/QSignalSpy>

#include <cstdio>

using namespace velmora;
using velmora::test::clocks;
using velmora::test::FixtureTrack;
using velmora::test::lanternSeconds;
using velmora::test::lanternTitles;
using velmora::test::LibrarianRig;
using velmora::test::tracksOf;

namespace {

// The tracks of release 19, "Six Rooms" by Ines Calder, as the album database holds them. Lowered
// copies serve as folder tags, and the original is what the step should show.
const QStringList roomTitles{"Hall", "Kitchen", "Study", "Attic", "Cellar", "Garden"};
// Matches roomTitles by position. The lengths lie well apart, from 187 to 312 seconds, so they can
// tell one release from another; evidence_data sets them against a list where they cannot.
const QList<int> roomSeconds{201, 245, 187, 312, 263, 229};

// Names that differ from the database only in letter case count as the same name, so lowered
// titles should be spelled even on weak evidence.
QStringList lowered(const QStringList &names)
{
    QStringList out;
    for (const QString &n : names)
        out << n.toLower();
    return out;
}

// Numbered names counted from 1: words("Song", 3) gives "Song 1", "Song 2", "Song 3". Depending on
// the word they serve as other names, as placeholders ("Track 1") or as names the database really
// has ("Cue 1").
QStringList words(const char *first, int n)
{
    QStringList out;
    for (int k = 1; k <= n; ++k)
        out << QStringLiteral("%1 %2").arg(QLatin1String(first)).arg(k);
    return out;
}

// Returns the first line of the step's summary, or an empty string when there is none, so a
// missing line shows up as a failed comparison in the caller.
QString spellingsLine(const QStringList &log)
{
    for (const QString &line : log)
        if (line.startsWith(QLatin1String("Spelled ")))
            return line;
    return {};
}

using Scripts = QList<int>;

} // namespace

// decision and evidence call the two pure rules directly; the other tests run the whole step over
// records in a library and read the tables back. A record is due when it is identified, has
// names_at set and has no spell_at yet. The step sets spell_at when it has handled a record,
// whether or not a name changed.
class TestSpellings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void decision_data();
    void decision();
    void evidence_data();
    void evidence();

    void spellsOneRecord_data();
    void spellsOneRecord();
    void missingReasonIsAskedAgain();
    void wholeLibraryOnceThenNothing();
    void listedFoldersOnly();
    void stopForNowSpellsNothing();
    void refusedLastWriteKeepsNothingOfThePass();
    void refusedRecordInTheMiddleIsTakenBackWhole();
    void controlCharactersInTags();
    void aTrackSpelledAfterItsNamingKeepsTheFolderTitle();
    void albumDatabaseReplacedUnderTheStep();

private:
    // An identified, named record with the reason of its identification.
    qint64 addNamed(const QString &name, const QString &title, const QString &artist, const QStringList &titles,
                    const QStringList &times, int release, const QString &why);
    void stepSpellings(const QStringList &dirs);
    // Keeps one album database for the whole run, while its library is opened and closed around
    // each test and each data row.
    LibrarianRig m_rig;
};

void TestSpellings::initTestCase()
{
    // Made once and shared, so no test may alter it; albumDatabaseReplacedUnderTheStep works on a
    // copy for that reason.
    QVERIFY(m_rig.makeAlbumDatabase());
}

void TestSpellings::init()
{
    QVERIFY(m_rig.openLibrary());
    // Starts each test with no additional script allowed, so a row that permits Greek cannot
    // affect the one after it.
    m_rig.matcher().setSpellingScripts({});
}

void TestSpellings::cleanup()
{
    // QtTest calls this after a failed test too, so a library left open by an early return from
    // QVERIFY is still closed.
    m_rig.closeLibrary();
}

// Adds the record first, because the UPDATE needs its enrich_album row to exist. Setting names_at
// marks the names step as done, without which the spelling step passes the record over. Returns
// the album's row id.
qint64 TestSpellings::addNamed(const QString &name, const QString &title, const QString &artist,
                               const QStringList &titles, const QStringList &times, int release, const QString &why)
{
    const QString dir = LibrarianRig::dir(name);
    const qint64 id = m_rig.addRecord(dir, title, artist, tracksOf(titles, times), test::fixtureMbid(release));
    // A null reason is stored as SQL NULL through a typed null variant, which is the state
    // missingReasonIsAskedAgain needs. Any other text is stored as given and later judged as
    // evidence.
    test::lib::run("UPDATE enrich_album SET names_at=1, mb_why=? WHERE dir=?",
                   {why.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(why), dir});
    return id;
}

// Runs one pass with the rig's matcher. An empty list means the whole library, otherwise only the
// folders listed are considered. Pending events are handled afterwards, so that signals and log
// lines posted by the step have arrived when the caller compares.
void TestSpellings::stepSpellings(const QStringList &dirs)
{
    QSqlDatabase gui = test::lib::gui();
    Librarian::of(m_rig.library()).stepSpellings(gui, m_rig.matcher(), dirs);
    QCoreApplication::processEvents();
}

void TestSpellings::decision_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("database");
    // True for album-level names, which covers album titles and artists alike; false for track
    // titles. The stricter rules on sets and on length apply only when it is true.
    QTest::addColumn<bool>("album");
    QTest::addColumn<Scripts>("scripts");
    // The folder holds only part of the release, such as one disc of a set.
    QTest::addColumn<bool>("part");
    QTest::addColumn<bool>("strong");
    QTest::addColumn<bool>("replaced");

    // The same name is spelled whatever the evidence, even for one disc of a set.
    QTest::newRow("letter case") << "night lanterns" << "Night Lanterns" << true << Scripts{} << true << false << true;
    QTest::newRow("accents") << "Etudes in Five" << "Études in Five" << true << Scripts{} << false << false << true;
    QTest::newRow("accents on a track") << "Etude II" << "Étude II" << false << Scripts{} << false << false << true;
    // Blanks at the ends do not count as a difference, so they cause no write and no correction
    // row.
    QTest::newRow("equal once trimmed: nothing to do") << " Night Lanterns " << "Night Lanterns" << true << Scripts{}
                                                      << false << true << false;
    QTest::newRow("no database name") << "Night Lanterns" << "  " << true << Scripts{} << false << true << false;
    // Strong evidence does not help here: a placeholder is refused before evidence is weighed.
    QTest::newRow("a placeholder tag is never spelled") << "Unknown Album" << "Night Lanterns" << true << Scripts{}
                                                        << false << true << false;
    QTest::newRow("placeholder track") << "Track 03" << "Slow Bells" << false << Scripts{} << false << true << false;
    // Another script only when the library spells in it.
    QTest::newRow("Greek, Greek not among the scripts") << "Nikos Kallergis" << "Νίκος Καλλέργης" << true << Scripts{}
                                                        << false << true << false;
    // The Latin text is a romanised form of the Greek name, so once Greek is allowed this is the
    // same name and weak evidence will do. "Harbour Night" in the next row is a different name and
    // would need strong evidence.
    QTest::newRow("Greek among the scripts: the same name") << "Nikos Kallergis" << "Νίκος Καλλέργης" << true
                                                            << Scripts{1} << false << false << true;
    QTest::newRow("Greek among the scripts, another name, weak") << "Harbour Night" << "Νίκος Καλλέργης" << true
                                                                 << Scripts{1} << false << false << false;
    // The script check comes ahead of the evidence: even strong evidence does not bring in
    // Cyrillic when only Greek is allowed.
    QTest::newRow("Cyrillic with only Greek among the scripts") << "Anna Belova" << "Анна Белова" << true << Scripts{1}
                                                                << false << true << false;
    QTest::newRow("Hebrew is never a spelling script") << "Shalom" << "שלום" << false << Scripts{1, 2} << false << true
                                                       << false;
    QTest::newRow("no Latin letter in a Latin-or-none name") << "Yoru no Akari" << "夜の灯" << true << Scripts{1, 2}
                                                             << false << true << false;
    // A database name without a single letter is refused, even on strong evidence.
    QTest::newRow("digits alone") << "Side One" << "1999" << false << Scripts{} << false << true << false;
    // Another name: the evidence decides; album names also need the whole release and a length in reason.
    QTest::newRow("another track name, strong") << "Song A" << "Lamplight" << false << Scripts{} << false << true << true;
    QTest::newRow("another track name, weak") << "Song A" << "Lamplight" << false << Scripts{} << false << false << false;
    // Being part of a set holds back album names only; a track's own name stays valid on one disc.
    QTest::newRow("another track name, part of a set, strong") << "Song A" << "Lamplight" << false << Scripts{} << true
                                                               << true << true;
    // The limit is twice the current length plus ten. "Neon Coast OST" has 14 characters, which
    // allows 38, and the database title has 32.
    QTest::newRow("shortened album title, strong") << "Neon Coast OST" << "Neon Coast (Original Soundtrack)" << true
                                                   << Scripts{} << false << true << true;
    QTest::newRow("shortened album title, weak") << "Neon Coast OST" << "Neon Coast (Original Soundtrack)" << true
                                                 << Scripts{} << false << false << false;
    // The release's title covers the whole set, so taking it would drop the words that tell this
    // disc from the others.
    QTest::newRow("album title of one disc of a set") << "Twin Layers Disc 1" << "Twin Layers" << true << Scripts{}
                                                      << true << true << false;
    // "Neon Coast" has 10 characters, so the limit is 2 × 10 + 10 = 30. This title has exactly 30
    // and is accepted; the next has 31 and is refused.
    QTest::newRow("database title just within twice plus ten") << "Neon Coast" << "Neon Coast (Original Soundtra)" << true
                                                               << Scripts{} << false << true << true;
    QTest::newRow("database title one past twice plus ten") << "Neon Coast" << "Neon Coast (Original Soundtrac)" << true
                                                            << Scripts{} << false << true << false;
}

void TestSpellings::decision()
{
    QFETCH(QString, current);
    QFETCH(QString, database);
    QFETCH(bool, album);
    QFETCH(Scripts, scripts);
    QFETCH(bool, part);
    QFETCH(bool, strong);
    QFETCH(bool, replaced);
    SpellingContext context;
    context.scripts = mb::ScriptSet(scripts.cbegin(), scripts.cend());
    context.partOfRelease = part;
    context.strongEvidence = strong;
    // True means that the database's name should replace the current one, not that the two already
    // agree: the pair that is equal once trimmed expects false.
    QCOMPARE(sameAsDatabaseSpelling(current, database, album, context), replaced);
}

// The reasons are texts of the kind kept in mb_why, so the rule depends on their exact wording.
// The names on the release side are fixed in evidence() as Ines Calder and Six Rooms; each row
// supplies the folder's side.
void TestSpellings::evidence_data()
{
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QList<int>>("lengths");
    QTest::addColumn<QString>("folderArtist");
    QTest::addColumn<QString>("folderTitle");
    QTest::addColumn<bool>("strong");
    const QList<int> rooms = roomSeconds;
    // These lengths span only 198 to 202 seconds. Many records with tracks of one length would fit
    // them equally well, so a match proves little.
    const QList<int> even{200, 201, 199, 202, 200, 198};
    // The folder names "x" and "y" agree with nothing, which shows that this kind of reason is
    // enough by itself.
    QTest::newRow("disc id") << "disc id LanternDiscIdAAAAAAAAAAAAAA-" << rooms << "x" << "y" << true;
    QTest::newRow("barcode") << "barcode 724301234567" << rooms << "x" << "y" << true;
    QTest::newRow("catalogue number") << "catalogue number VLM1001" << rooms << "x" << "y" << true;
    QTest::newRow("confirmed by the listener") << "confirmed by you" << rooms << "x" << "y" << true;
    QTest::newRow("prefixes are case-sensitive") << "Disc id LanternDiscIdAAAAAAAAAAAAAA-" << rooms << "x" << "y" << false;
    // The folder names equal the release's here, and the answer is still no: a match made on names
    // cannot vouch for names.
    QTest::newRow("names alone") << "common writing · 0.95/0.90" << rooms << "Ines Calder" << "Six Rooms" << false;
    // Worded much like "confirmed by you", but the two must be told apart: choosing an edition
    // does not vouch for its names.
    QTest::newRow("chosen edition is no evidence here") << "chosen by you" << rooms << "Ines Calder" << "Six Rooms"
                                                        << false;
    // Lengths alone are enough with six tracks within 2 seconds. The following rows loosen one
    // condition at a time: 6 seconds needs agreeing names, and five tracks fall short even within
    // 1 second.
    QTest::newRow("lengths of six tracks within 2 s, other names") << "same lengths, 6 tracks within 2 s" << rooms
                                                                   << "Bo Lund" << "Kettle Music" << true;
    QTest::newRow("lengths within 6 s, other names") << "same lengths, 6 tracks within 6 s" << rooms << "Bo Lund"
                                                     << "Kettle Music" << false;
    QTest::newRow("lengths within 6 s, the same names") << "same lengths, 6 tracks within 6 s" << rooms << "Ines Calder"
                                                        << "Six Rooms" << true;
    QTest::newRow("lengths of five tracks, other names") << "same lengths, 5 tracks within 1 s" << rooms.mid(0, 5)
                                                         << "Bo Lund" << "Kettle Music" << false;
    // Agreeing names do not rescue this row, although the count of tracks and the tolerance are
    // both good: the lengths themselves are too alike.
    QTest::newRow("lengths where nearly every track is as long") << "same lengths, 6 tracks within 1 s" << even
                                                                 << "Ines Calder" << "Six Rooms" << false;
}

void TestSpellings::evidence()
{
    QFETCH(QString, reason);
    QFETCH(QList<int>, lengths);
    QFETCH(QString, folderArtist);
    QFETCH(QString, folderTitle);
    QFETCH(bool, strong);
    mb::Durations durations;
    for (int s : lengths)
        durations.append(s);
    QCOMPARE(spellingEvidence(reason, durations, folderArtist, folderTitle, "Ines Calder", "Six Rooms"), strong);
}

// Each row gives the folder's tags, the release it was identified as and the reason, followed by
// the names expected after one pass. An empty note means that the step must write no summary and
// send no signal.
void TestSpellings::spellsOneRecord_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("artist");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("times");
    // The number from which fixtureMbid makes the release id.
    QTest::addColumn<int>("release");
    QTest::addColumn<QString>("why");
    QTest::addColumn<Scripts>("scripts");
    // Positions count from 0, so 2 is the third track; -1 stands for the album row.
    QTest::addColumn<QList<int>>("own"); // positions the listener corrected
    QTest::addColumn<QString>("shownTitle");
    QTest::addColumn<QString>("shownArtist");
    QTest::addColumn<QStringList>("shownTracks");
    QTest::addColumn<QString>("note"); // the counts of the line; empty for no line

    const QStringList lantern = clocks(lanternSeconds);
    const QStringList rooms = clocks(roomSeconds);
    const QString weak = QStringLiteral("common writing · 0.95/0.90");
    const QString discId = QStringLiteral("disc id LanternDiscIdAAAAAAAAAAAAAA-");
    // A copy with the third title left in lower case, for the row where the listener has corrected
    // that track and the step must pass over it.
    QStringList thirdKept = lanternTitles;
    thirdKept[2] = "slow bells";

    QTest::newRow("letter case on weak evidence")
        << "night lanterns" << "MIRA OKAFOR" << lowered(lanternTitles) << lantern << 1 << weak << Scripts{} << QList<int>{}
        << "Night Lanterns" << "Mira Okafor" << lanternTitles << "1 titles, 1 artists, 10 track names";
    // Three of the five tracks are counted: the two forms of "Etude I" and "Etude II" gain an
    // accent, while "Interlude" and "Song" already agree.
    QTest::newRow("accents on weak evidence")
        << "Etudes in Five" << "Lena Marsh" << QStringList{"Etude I", "Etude I (reprise)", "Interlude", "Song", "Etude II"}
        << clocks({180, 175, 60, 200, 240}) << 7 << weak << Scripts{} << QList<int>{} << "Études in Five" << "Lena Marsh"
        << QStringList{"Étude I", "Étude I (reprise)", "Interlude", "Song", "Étude II"} << "1 titles, 0 artists, 3 track names";
    QTest::newRow("other names on weak evidence: kept")
        << "Lanterns at Night" << "M. Okafor" << words("Song", 10) << lantern << 1 << weak << Scripts{} << QList<int>{}
        << "Lanterns at Night" << "M. Okafor" << words("Song", 10) << "";
    // The same tags as in the row above. Only the reason differs, and it turns the outcome from
    // nothing to everything.
    QTest::newRow("other names on a disc id: the release's")
        << "Lanterns at Night" << "M. Okafor" << words("Song", 10) << lantern << 1 << discId << Scripts{} << QList<int>{}
        << "Night Lanterns" << "Mira Okafor" << lanternTitles << "1 titles, 1 artists, 10 track names";
    QTest::newRow("lengths of six tracks within 7 s, names disagree: kept")
        << "Kettle Music" << "Bo Lund" << words("Piece", 6) << rooms << 19 << "same lengths, 6 tracks within 7 s"
        << Scripts{} << QList<int>{} << "Kettle Music" << "Bo Lund" << words("Piece", 6) << "";
    QTest::newRow("lengths of six tracks within 2 s: the release's")
        << "Kettle Music" << "Bo Lund" << words("Piece", 6) << rooms << 19 << "same lengths, 6 tracks within 2 s"
        << Scripts{} << QList<int>{} << "Six Rooms" << "Ines Calder" << roomTitles << "1 titles, 1 artists, 6 track names";
    QTest::newRow("placeholders are left to the names step")
        << "Unknown Album" << "Mira Okafor" << words("Track", 10) << lantern << 1 << discId << Scripts{} << QList<int>{}
        << "Unknown Album" << "Mira Okafor" << words("Track", 10) << "";
    // "Neon" allows 2 × 4 + 10 = 18 characters and the database title has 32, so it stays out even
    // on a barcode. The tracks already read as the database has them, so there is nothing to
    // report.
    QTest::newRow("a much longer database title stays out")
        << "Neon" << "Various Artists" << words("Cue", 6) << clocks({95, 120, 88, 143, 101, 77}) << 13
        << "barcode 5000000000013" << Scripts{} << QList<int>{} << "Neon" << "Various Artists" << words("Cue", 6) << "";
    // The 14 characters of "Neon Coast OST" allow 38, so here the same title of 32 goes in. The
    // artist already agrees and is not counted.
    QTest::newRow("a shortened title within the length: the release's")
        << "Neon Coast OST" << "Various Artists" << words("cue", 6) << clocks({95, 120, 88, 143, 101, 77}) << 13
        << "barcode 5000000000013" << Scripts{} << QList<int>{} << "Neon Coast (Original Soundtrack)"
        << "Various Artists" << words("Cue", 6) << "1 titles, 0 artists, 6 track names";
    QTest::newRow("the listener corrected track 3")
        << "Night Lanterns" << "Mira Okafor" << lowered(lanternTitles) << lantern << 1 << weak << Scripts{} << QList<int>{2}
        << "Night Lanterns" << "Mira Okafor" << thirdKept << "0 titles, 0 artists, 9 track names";
    // A correction of the album row shields the title and the artist together, although the row
    // inserted by the test sets only a title. Tracks have rows of their own and are still spelled.
    QTest::newRow("the listener corrected the album")
        << "night lanterns" << "mira okafor" << lowered(lanternTitles) << lantern << 1 << discId << Scripts{}
        << QList<int>{-1} << "night lanterns" << "mira okafor" << lanternTitles << "0 titles, 0 artists, 10 track names";
    // The disc id is strong evidence, yet the Latin names stay because Greek is not among the
    // scripts.
    QTest::newRow("Greek release, Greek not spelled in")
        << "Thalassa tis nychtas" << "Nikos Kallergis" << QStringList{"To limani", "Feggari", "I varka"}
        << clocks({210, 195, 240}) << 14 << "disc id GreekDiscIdAAAAAAAAAAAAAAAA-" << Scripts{} << QList<int>{}
        << "Thalassa tis nychtas" << "Nikos Kallergis" << QStringList{"To limani", "Feggari", "I varka"} << "";
    QTest::newRow("Greek release, Greek spelled in")
        << "Thalassa tis nychtas" << "Nikos Kallergis" << QStringList{"To limani", "Feggari", "I varka"}
        << clocks({210, 195, 240}) << 14 << weak << Scripts{1} << QList<int>{} << "Θάλασσα της νύχτας"
        << "Νίκος Καλλέργης" << QStringList{"Το λιμάνι", "Φεγγάρι", "Η βάρκα"} << "1 titles, 1 artists, 3 track names";
    QTest::newRow("Cyrillic release, only Greek spelled in")
        << "Nochnoy gorod" << "Anna Belova" << QStringList{"Ogni", "Doroga", "Reka"} << clocks({222, 204, 260}) << 15
        << "disc id CyrillicDiscIdAAAAAAAAAAAAA-" << Scripts{1} << QList<int>{} << "Nochnoy gorod" << "Anna Belova"
        << QStringList{"Ogni", "Doroga", "Reka"} << "";
    // The artist differs in letter case alone and is spelled; the disc's own title and its track
    // names stay as tagged.
    QTest::newRow("one disc of a two-disc release: only the same names")
        << "Twin Layers Disc 1" << "ada linde" << words("layer piece", 10)
        << clocks({301, 256, 198, 277, 242, 219, 288, 305, 230, 264}) << 11 << "disc id TwinDiscIdAAAAAAAAAAAAAAAAA-"
        << Scripts{} << QList<int>{} << "Twin Layers Disc 1" << "Ada Linde" << words("layer piece", 10)
        << "0 titles, 1 artists, 0 track names";
    // Release 4242 cannot be looked up, so even a disc id changes nothing. The record still gets
    // its spell_at mark and is not taken up again by later passes.
    QTest::newRow("release not in the album database: only marked")
        << "night lanterns" << "mira okafor" << lowered(lanternTitles) << lantern << 4242 << discId << Scripts{}
        << QList<int>{} << "night lanterns" << "mira okafor" << lowered(lanternTitles) << "";
}

// Runs the step on a single record and then checks each place a name is kept: the album row, the
// tracklist, the correction rows, both search indexes, the summary line and the signal. These must
// agree, or shelves and search would show different names for the same record.
void TestSpellings::spellsOneRecord()
{
    QFETCH(QString, title);
    QFETCH(QString, artist);
    QFETCH(QStringList, titles);
    QFETCH(QStringList, times);
    QFETCH(int, release);
    QFETCH(QString, why);
    QFETCH(Scripts, scripts);
    QFETCH(QList<int>, own);
    QFETCH(QString, shownTitle);
    QFETCH(QString, shownArtist);
    QFETCH(QStringList, shownTracks);
    QFETCH(QString, note);

    // Has to come before the step and after init(), which empties the set.
    m_rig.matcher().setSpellingScripts(mb::ScriptSet(scripts.cbegin(), scripts.cend()));
    const qint64 id = addNamed("Record", title, artist, titles, times, release, why);
    QVERIFY(id > 0);
    const QString dir = LibrarianRig::dir("Record");
    for (int index : own)
        test::lib::run("INSERT INTO overrides(dir, track_index, title, updated_at, source) VALUES(?, ?, 'Mine', 1, NULL)",
                       {dir, index});
    // Clears events left over from adding the record before the spy is attached, so the count at
    // the end reflects the step alone.
    QCoreApplication::processEvents();
    QSignalSpy shelves(&m_rig.library(), &Library::shelvesChanged);

    stepSpellings({});

    // 'Mine' was put into overrides only and never into albums, so a corrected name is expected
    // here as the folder's tag. The text serves to show that the listener's row was not touched.
    QCOMPARE(LibrarianRig::cell("SELECT title FROM albums WHERE dir=?", {dir}), shownTitle);
    QCOMPARE(LibrarianRig::cell("SELECT artist FROM albums WHERE dir=?", {dir}), shownArtist);
    QCOMPARE(LibrarianRig::trackTitles(dir), shownTracks);
    // Handled once, changed or not.
    QVERIFY(LibrarianRig::cell("SELECT spell_at FROM enrich_album WHERE dir=?", {dir}).toLongLong() > 0);

    // The album row is a librarian's correction remembering the names it replaced.
    if (shownTitle != title || shownArtist != artist) {
        // Only fields that changed go in. For "night lanterns" by "MIRA OKAFOR" the text is
        // {"artist":"MIRA OKAFOR","title":"night lanterns"}, since QJsonObject keeps its keys
        // sorted; the stored text is compared character by character.
        QJsonObject was;
        if (shownTitle != title)
            was.insert("title", title);
        if (shownArtist != artist)
            was.insert("artist", artist);
        // A field that was not changed must be stored as an empty string and not as NULL, because
        // joining with || would make the whole result NULL. The two-disc row expects "|Ada
        // Linde|mb|" followed by the old artist.
        QCOMPARE(LibrarianRig::cell("SELECT title || '|' || artist || '|' || source || '|' || was FROM overrides WHERE "
                                    "dir=? AND track_index=-1",
                                    {dir}),
                 (shownTitle != title ? shownTitle : QString()) + '|' + (shownArtist != artist ? shownArtist : QString())
                     + "|mb|" + QString::fromUtf8(QJsonDocument(was).toJson(QJsonDocument::Compact)));
        QCOMPARE(LibrarianRig::cell("SELECT search FROM albums WHERE id=?", {id}),
                 m_rig.library().searchTextFor(dir, shownTitle, shownArtist));
        // The full-text row shares the album's id and has to carry the same text as albums.search,
        // otherwise searches would still find the old name only.
        QCOMPARE(LibrarianRig::rows("SELECT search FROM albums_fts WHERE rowid=?", {id}),
                 QStringList{m_rig.library().searchTextFor(dir, shownTitle, shownArtist)});
    } else if (!own.contains(-1)) {
        // Where no album name changed there must be no correction row, since an empty one would
        // look like a change by the librarian. The listener's own row is the exception, which is
        // why index -1 is tested first.
        QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM overrides WHERE dir=? AND track_index=-1", {dir}),
                 QStringLiteral("0"));
    }
    // The listener's own corrections keep their text and stay the listener's.
    for (int index : own)
        QCOMPARE(LibrarianRig::cell("SELECT title || '|' || coalesce(source, 'own') FROM overrides WHERE dir=? AND "
                                    "track_index=?",
                                    {dir, index}),
                 QStringLiteral("Mine|own"));
    // Every track spelled anew remembers the folder's own title.
    int spelled = 0;
    for (int i = 0; i < titles.size(); ++i) {
        // Skips the listener's tracks and those that already agreed; neither may get a row from
        // the librarian.
        if (own.contains(i) || shownTracks.at(i) == titles.at(i))
            continue;
        ++spelled;
        // For a track `was` is the plain old title, unlike the JSON object of the album row.
        QCOMPARE(LibrarianRig::cell("SELECT title || '|' || source || '|' || was FROM overrides WHERE dir=? AND track_index=?",
                                    {dir, i}),
                 shownTracks.at(i) + "|mb|" + titles.at(i));
    }
    // The loop proves that the expected rows exist; this count proves that there are no others.
    QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM overrides WHERE dir=? AND track_index>=0 AND source='mb'", {dir}).toInt(),
             spelled);
    // The search rows follow the names shown.
    if (spelled > 0) {
        // 'old tracks' is the search text the record had before the step, so finding it again
        // would mean that the column was not rebuilt.
        QVERIFY(LibrarianRig::cell("SELECT track_search FROM albums WHERE id=?", {id}) != QStringLiteral("old tracks"));
        QCOMPARE(LibrarianRig::rows("SELECT track FROM tracks_fts WHERE rowid=?", {id}),
                 QStringList{LibrarianRig::cell("SELECT track_search FROM albums WHERE id=?", {id})});
    }

    QCoreApplication::processEvents();
    const QStringList log = m_rig.library().organiseLog();
    if (note.isEmpty()) {
        // A record that was handled without a change stays silent: no summary, and no signal that
        // would make the shelves reload.
        QVERIFY2(log.isEmpty(), qPrintable(log.join('\n')));
        QCOMPARE(shelves.count(), 0);
    } else {
        QCOMPARE(log.size(), 1);
        // Only the start is compared, up to the separator; what follows the counts is left open.
        QVERIFY2(log.first().startsWith("Spelled 1 records as the album database does: " + note + " · "),
                 qPrintable(log.first()));
        // One signal for the pass, however many names changed: the first row changes twelve.
        QCOMPARE(shelves.count(), 1);
    }
}

void TestSpellings::missingReasonIsAskedAgain()
{
    // Identified before reasons were kept; the lengths still name the same release.
    addNamed("Again", "six rooms", "ines calder", lowered(roomTitles), clocks(roomSeconds), 19, QString());
    // Its folder names nothing the album database knows: nothing is spelled, but it is handled.
    addNamed("Lost", "night lanterns", "mira okafor", lowered(lanternTitles), {}, 1, QString());

    stepSpellings({});

    // The step worked out the reason anew from the track lengths and stored it, so the evidence
    // rule had something to judge.
    const QString why = LibrarianRig::cell("SELECT mb_why FROM enrich_album WHERE dir=?", {LibrarianRig::dir("Again")});
    QVERIFY2(why.startsWith("same lengths"), qPrintable(why));
    QCOMPARE(LibrarianRig::rows("SELECT title, artist FROM albums ORDER BY dir"),
             (QStringList{"Six Rooms|Ines Calder", "night lanterns|mira okafor"}));
    QCOMPARE(LibrarianRig::trackTitles(LibrarianRig::dir("Again")), roomTitles);
    // "Lost" was added without lengths, so no reason could be found and mb_why stays NULL, shown
    // as "-". Its names differ from the release only in letter case, yet they stay, because the
    // step does not trust an identification it cannot account for. The mark is set all the same.
    QCOMPARE(LibrarianRig::rows("SELECT dir, coalesce(mb_why, '-'), spell_at > 0 FROM enrich_album WHERE dir=?",
                                {LibrarianRig::dir("Lost")}),
             QStringList{LibrarianRig::dir("Lost") + "|-|1"});
    QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM overrides WHERE dir=?", {LibrarianRig::dir("Lost")}),
             QStringLiteral("0"));
    // section() cuts the line at the first " · ", leaving just the counts. Only "Again" is counted
    // among the two records handled.
    QCOMPARE(spellingsLine(m_rig.library().organiseLog()).section(" · ", 0, 0),
             QStringLiteral("Spelled 1 records as the album database does: 1 titles, 1 artists, 6 track names"));
}

void TestSpellings::wholeLibraryOnceThenNothing()
{
    const QString weak = QStringLiteral("common writing · 0.95/0.90");
    addNamed("A", "night lanterns", "Mira Okafor", lanternTitles, clocks(lanternSeconds), 1, weak);
    addNamed("B", "Six Rooms", "Ines Calder", lowered(roomTitles), clocks(roomSeconds), 19, weak);
    addNamed("C", "Anything", "Anyone", words("Song", 3), {}, 18, weak);
    // Not due: not yet named, not identified, or already spelled.
    QVERIFY(m_rig.addRecord(LibrarianRig::dir("D"), "night lanterns", "", tracksOf(lanternTitles, {}),
                            test::fixtureMbid(1)) > 0);
    QVERIFY(m_rig.addRecord(LibrarianRig::dir("E"), "night lanterns", "", tracksOf(lanternTitles, {}),
                            test::fixtureMbid(1), "MB_MAYBE") > 0);
    addNamed("F", "night lanterns", "Mira Okafor", lanternTitles, {}, 1, weak);
    // The small value 5 makes a rewritten mark visible: a fresh one is larger, so F must still
    // fail the test spell_at > 5 afterwards.
    test::lib::run("UPDATE enrich_album SET spell_at=5 WHERE dir=?", {LibrarianRig::dir("F")});

    stepSpellings({});
    QCOMPARE(m_rig.library().organiseLog().size(), 1);
    // A changes its title and B its six tracks. C is handled without a change, so the line speaks
    // of 2 records and not 3.
    QVERIFY2(m_rig.library().organiseLog().first().startsWith(
                 "Spelled 2 records as the album database does: 1 titles, 0 artists, 6 track names · "),
             qPrintable(m_rig.library().organiseLog().first()));
    // The last field has three outcomes: 1 for a record marked in this pass, 0 for F with its old
    // mark, and "due" where spell_at is still NULL. C shows 1 although its title stayed.
    QCOMPARE(LibrarianRig::rows("SELECT dir, title, coalesce(spell_at > 5, 'due') FROM albums LEFT JOIN enrich_album "
                                "USING(dir) ORDER BY dir"),
             (QStringList{"@1/A|Night Lanterns|1", "@1/B|Six Rooms|1", "@1/C|Anything|1", "@1/D|night lanterns|due",
                          "@1/E|night lanterns|due", "@1/F|night lanterns|0"}));

    // Every due record was marked: a second pass finds nothing, writes nothing and says nothing.
    const QStringList before = test::lib::dumpTables(test::lib::gui());
    QSignalSpy shelves(&m_rig.library(), &Library::shelvesChanged);
    stepSpellings({});
    // Comparing whole tables also catches a write that leaves the names alone, such as a renewed
    // spell_at.
    QCOMPARE(test::lib::dumpTables(test::lib::gui()), before);
    QCOMPARE(m_rig.library().organiseLog().size(), 1);
    QCOMPARE(shelves.count(), 0);
}

void TestSpellings::listedFoldersOnly()
{
    const QString weak = QStringLiteral("common writing · 0.95/0.90");
    for (const char *name : {"A", "B", "C"})
        addNamed(name, "six rooms", "Ines Calder", roomTitles, {}, 19, weak);
    // C is listed below but has not been through the names step, so being listed does not make it
    // due.
    test::lib::run("UPDATE enrich_album SET names_at=NULL WHERE dir=?", {LibrarianRig::dir("C")});
    // The list contains an unknown folder and is not in order; neither may keep A from being
    // handled.
    stepSpellings({LibrarianRig::dir("C"), LibrarianRig::dir("Not here"), LibrarianRig::dir("A")});
    // B would be due, but it is not listed and so stays unmarked for a later pass.
    QCOMPARE(LibrarianRig::rows("SELECT dir, title, spell_at IS NOT NULL FROM albums JOIN enrich_album USING(dir) ORDER BY dir"),
             (QStringList{"@1/A|Six Rooms|1", "@1/B|six rooms|0", "@1/C|six rooms|0"}));
    QCOMPARE(spellingsLine(m_rig.library().organiseLog()).section(" · ", 0, 0),
             QStringLiteral("Spelled 1 records as the album database does: 1 titles, 0 artists, 0 track names"));
}

void TestSpellings::stopForNowSpellsNothing()
{
    addNamed("A", "night lanterns", "Mira Okafor", lanternTitles, {}, 1, "disc id x");
    // The stop is requested before the step begins. The record has to remain due, not marked as
    // handled, so that a later pass can still spell it.
    m_rig.library().stopForNow();
    stepSpellings({});
    QCOMPARE(LibrarianRig::rows("SELECT title, coalesce(spell_at, 'due') FROM albums JOIN enrich_album USING(dir)"),
             QStringList{"night lanterns|due"});
    QVERIFY(m_rig.library().organiseLog().isEmpty());
}

// The trigger refuses the mark on B, after A's changes have been written in the same batch. If the
// batch were not undone as a whole, A would keep new names while the summary said nothing about
// them.
void TestSpellings::refusedLastWriteKeepsNothingOfThePass()
{
    const QString weak = QStringLiteral("common writing · 0.95/0.90");
    addNamed("A", "night lanterns", "mira okafor", lanternTitles, {}, 1, weak);
    addNamed("B", "six rooms", "Ines Calder", lowered(roomTitles), {}, 19, weak);
    test::lib::run("CREATE TRIGGER refuse_b BEFORE UPDATE OF spell_at ON enrich_album WHEN NEW.dir='@1/B' "
                   "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
    // Taken after the trigger is created, so that the comparison covers only what the step did.
    const QStringList before = test::lib::dumpTables(test::lib::gui());
    test::LogCollector log;

    stepSpellings({});

    // A's names, corrections, search rows and mark must all be gone again, not just those of B.
    QCOMPARE(test::lib::dumpTables(test::lib::gui()), before);
    QCOMPARE(log.count("[stepSpellings] the last batch was NOT saved — rolled back; asked again next pass"), 1);
    // The log names the statement that was refused, here the one that sets spell_at.
    QCOMPARE(log.count("[db] stepSpellings: seen failed"), 1);
    QVERIFY(m_rig.library().organiseLog().isEmpty());

    // Once the refusal is gone the next pass does the work.
    test::lib::run("DROP TRIGGER refuse_b");
    stepSpellings({});
    // A is spelled as well, which works only because its mark was rolled back together with its
    // names.
    QCOMPARE(LibrarianRig::rows("SELECT title, artist FROM albums ORDER BY dir"),
             (QStringList{"Night Lanterns|Mira Okafor", "Six Rooms|Ines Calder"}));
}

// In contrast to the test above, the refusal hits while a record's names are being written. Only
// that record is undone, and the pass carries on with the next one in the same batch.
void TestSpellings::refusedRecordInTheMiddleIsTakenBackWhole()
{
    const QString weak = QStringLiteral("common writing · 0.95/0.90");
    addNamed("A", "night lanterns", "mira okafor", lowered(lanternTitles), {}, 1, weak);
    addNamed("B", "six rooms", "Ines Calder", lowered(roomTitles), {}, 19, weak);
    // A's album row and track corrections go through before its tracklist is refused.
    test::lib::run("CREATE TRIGGER refuse_a BEFORE UPDATE OF tracklist ON albums WHEN NEW.dir='@1/A' "
                   "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
    test::LogCollector log;

    stepSpellings({});

    QCOMPARE(log.count("[db] stepSpellings: upTracks failed"), 1);
    // The batch itself was committed; one refused record must not cost the others their work.
    QCOMPARE(log.count("NOT saved"), 0);
    // A is whole as it was and still due; B, after it, is saved.
    QCOMPARE(LibrarianRig::rows("SELECT dir, title, artist, coalesce(spell_at > 0, 'due') FROM albums JOIN enrich_album "
                                "USING(dir) ORDER BY dir"),
             (QStringList{"@1/A|night lanterns|mira okafor|due", "@1/B|Six Rooms|Ines Calder|1"}));
    QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM overrides WHERE dir='@1/A'"), QStringLiteral("0"));
    // "old" is the search text from before the step, so the change to the full-text table was
    // taken back too.
    QCOMPARE(LibrarianRig::rows("SELECT search FROM albums_fts WHERE rowid=(SELECT id FROM albums WHERE dir='@1/A')"),
             QStringList{"old"});
    // The six track names are B's. Those written for A before the refusal must not be counted.
    QCOMPARE(spellingsLine(m_rig.library().organiseLog()).section(" · ", 0, 0),
             QStringLiteral("Spelled 1 records as the album database does: 1 titles, 0 artists, 6 track names"));
}

void TestSpellings::controlCharactersInTags()
{
    // A hex escape in C++ runs on for as long as hex digits follow. It ends here because "l" is
    // not one; a letter from a to f would be drawn into the escape and change the text.
    const QString title = QStringLiteral("night\x01lanterns");
    QStringList titles = lanternTitles;
    titles[0] = QStringLiteral("Lamp\x07light\x1b[31m");
    titles[1] = QStringLiteral("harbour\twall");
    const QString dir = LibrarianRig::dir("Control");
    // A disc id is strong evidence, so whatever stays unchanged below does so because of its
    // control characters and not for want of evidence.
    addNamed("Control", title, "Mira Okafor", titles, clocks(lanternSeconds), 1, "disc id x");
    test::LogCollector log;

    stepSpellings({});

    // A garbled text counts as no name, which the names step answers: here it stays byte for byte.
    // A tab is only a blank: the name is spelled, and the tag's own text is kept exactly as `was`.
    QStringList shown = titles;
    shown[1] = QStringLiteral("Harbour Wall");
    QCOMPARE(LibrarianRig::cell("SELECT title FROM albums WHERE dir=?", {dir}), title);
    QCOMPARE(LibrarianRig::trackTitles(dir), shown);
    // The only correction is for the second track. The garbled album title and first track get no
    // row, and `was` keeps the tab and not a blank.
    QCOMPARE(LibrarianRig::rows("SELECT track_index, source, was FROM overrides WHERE dir=? ORDER BY track_index", {dir}),
             QStringList{QStringLiteral("1|mb|harbour\twall")});
    // The control characters that stayed in the first title must be escaped when the tracklist is
    // written back, otherwise it would no longer parse as JSON.
    QVERIFY(QJsonDocument::fromJson(LibrarianRig::cell("SELECT tracklist FROM albums WHERE dir=?", {dir}).toUtf8()).isArray());
    QVERIFY(LibrarianRig::cell("SELECT spell_at FROM enrich_album WHERE dir=?", {dir}).toLongLong() > 0);
    QCOMPARE(log.count("failed"), 0);
}

void TestSpellings::aTrackSpelledAfterItsNamingKeepsTheFolderTitle()
{
    QStringList shown = lanternTitles;
    // Differs from the database in letter case alone, so weak evidence is enough for the second
    // correction.
    shown[0] = "lamplight";
    const QString dir = LibrarianRig::dir("A");
    addNamed("A", "Night Lanterns", "Mira Okafor", shown, clocks(lanternSeconds), 1, "common writing · 0.95/0.90");
    // The names step gave the first track its name in place of the folder's numbered title.
    test::lib::run("INSERT INTO overrides(dir, track_index, title, updated_at, source, was) "
                   "VALUES(?, 0, 'lamplight', 1, 'mb', 'Track 01')",
                   {dir});

    stepSpellings({});

    QCOMPARE(LibrarianRig::trackTitles(dir), lanternTitles);
    // The existing row gets the new title, but its `was` remains "Track 01". Overwriting it with
    // "lamplight" would lose the folder's own title, because that name came from the earlier
    // correction and not from the tag.
    QCOMPARE(LibrarianRig::cell("SELECT title || '|' || source || '|' || was FROM overrides WHERE dir=? AND track_index=0",
                                {dir}),
             QStringLiteral("Lamplight|mb|Track 01"));
}

void TestSpellings::albumDatabaseReplacedUnderTheStep()
{
    // An update puts a new file in the old one's place while the step's reader is open: the reader
    // keeps answering from the file it opened, and the record is spelled from it.
    QTemporaryDir dir;
    const QString path = dir.filePath("albums.db");
    // A copy, since the file is about to be replaced and the rig's database is shared by all
    // tests.
    QVERIFY(QFile::copy(m_rig.albumDatabasePath(), path));
    // Opened before the exchange below; the test depends on this order.
    mb::Matcher reader(path);
    QVERIFY(reader.isOpen());
    // init() resets the rig's matcher only, so this separate reader needs its own empty script
    // set.
    reader.setSpellingScripts({});
    QFile newer(dir.filePath("albums.db.new"));
    QVERIFY(newer.open(QIODevice::WriteOnly));
    // The bytes are not an SQLite database, so a step that opened the path again would fail
    // instead of passing unnoticed.
    newer.write(QByteArray(4096, 'x'));
    newer.close();
    // QFile::rename refuses to replace an existing file, so the system call is used. It swaps the
    // directory entry, while the open reader keeps the old file through its descriptor.
    QVERIFY(::rename(QFile::encodeName(newer.fileName()).constData(), QFile::encodeName(path).constData()) == 0);

    addNamed("A", "six rooms", "ines calder", lowered(roomTitles), {}, 19, "common writing · 0.95/0.90");
    test::LogCollector log;
    QSqlDatabase gui = test::lib::gui();
    // Called directly because the helper stepSpellings would pass the rig's matcher, whose file
    // was not replaced.
    Librarian::of(m_rig.library()).stepSpellings(gui, reader, {});

    QCOMPARE(LibrarianRig::rows("SELECT title, artist, spell_at > 0 FROM albums JOIN enrich_album USING(dir)"),
             QStringList{"Six Rooms|Ines Calder|1"});
    QCOMPARE(LibrarianRig::trackTitles(LibrarianRig::dir("A")), roomTitles);
    QCOMPARE(log.count("failed"), 0);
}

VELMORA_TEST_MAIN(TestSpellings)
#include "tst_spellings.moc"
