// The works answers of the album details worker on one fixture library: a symphony held by two
// versions of one family, by a record missing a movement, beside another symphony, and as one
// single track; a suite split over groupings of one record; keyboard pieces of a songwriter. The
// compositions are written by the librarian's own writer, the album database is the fixture one
// with the works and their parents added. Each answer is compared whole, as JSON text.
#include "library/details/builders.h"
#include "library/details/detailsworker.h"
#include "library/details/worktitles.h"
#include "library/library.h"
#include "library/queries/searchfold.h"
#include "librarian/compositionswriter.h"
#include "library/names/years.h"
#include "records/matcher.h"
#include "albumdbfixture.h"
#include "librarianfixture.h"
#include "libraryfixture.h"
#include "queryplans.h"
#include "testmain.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtSql/QSqlDriver>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>
#include <QtTest/QtTest>


#include <functional>

using namespace velmora;
using velmora::test::LibrarianRig;
using namespace velmora::test::lib;

namespace {

// The works and parts of the album database the fixture records hold.
const QStringList albumDbWorks{
    "insert into artist(id, gid, name, type, life_begin, life_end) values(8001, x'80010000000000000000000000008001', "
    "'Ludvik Brenner', 1, '1770-12-16', '1827-03-26')",
    "insert into artist_name values(8001, 'Ludvik Brenner')",
    "insert into artist(id, gid, name, type, life_begin, life_end) values(8002, x'80020000000000000000000000008002', "
    "'Nadia Quill', 1, '1961-04-02', NULL)",
    "insert into artist_name values(8002, 'Nadia Quill')",
    "insert into composition(id, title, type, catno, canon) values"
    "(8100, 'Symphony No. 5 in C minor, Op. 67', 0, 'Op. 67', NULL),"
    "(8101, 'Symphony No. 5 in C minor, Op. 67: I. Allegro con brio', 0, NULL, NULL),"
    "(8102, 'Symphony No. 5 in C minor, Op. 67: II. Andante con moto', 0, NULL, NULL),"
    "(8103, 'Symphony No. 5 in C minor, Op. 67: III. Scherzo', 0, NULL, NULL),"
    "(8104, 'Symphony No. 5 in C minor, Op. 67: IV. Allegro', 0, NULL, NULL),"
    "(8200, 'Symphony \u201CPastoral\u201D', 0, 'Op. 68', NULL),"
    "(8201, 'Symphony \u201CPastoral\u201D: I. Awakening', 0, NULL, NULL),"
    "(8202, 'Symphony \u201CPastoral\u201D: II. By the Brook', 0, NULL, NULL),"
    "(8203, 'Symphony \u201CPastoral\u201D: III. Merry Gathering', 0, NULL, NULL),"
    "(8180, 'A Single Set', 0, NULL, NULL), (8181, 'Five Symphonies', 0, NULL, NULL),"
    "(8182, 'Three Symphonies', 0, NULL, NULL),"
    "(8300, 'Prelude in C', 0, NULL, NULL), (8301, 'Fugue in C', 0, NULL, NULL),"
    "(8310, 'The Keyboard Book', 0, NULL, NULL),"
    "(8400, 'Harbour Suite', 0, 'Op. 9', NULL), (8401, 'Harbour Suite: I. Dawn', 0, NULL, NULL),"
    "(8402, 'Harbour Suite: II. Tide', 0, NULL, NULL), (8403, 'Harbour Suite: III. Gulls', 0, NULL, NULL),"
    // Written otherwise than the work's title: no short name.
    "(8404, 'Harbour suite \u2013 IV. Dusk', 0, NULL, NULL)",
    "insert into composition_parent values(8101, 8100, 1), (8102, 8100, 2), (8103, 8100, 3), (8104, 8100, 4),"
    "(8201, 8200, 1), (8202, 8200, 2), (8203, 8200, 3),"
    // The Fifth stands in sets of 1, 5 and 3 works; the Pastoral in the set of 3.
    "(8100, 8180, NULL), (8100, 8181, 5), (8100, 8182, 1), (8200, 8182, 2),"
    "(9001, 8181, 1), (9002, 8181, 2), (9003, 8181, 3), (9004, 8181, 4), (9005, 8182, 3),"
    "(8300, 8310, 1), (8301, 8310, 2)",
    "insert into composition_artist values(8100, 8001, 1), (8200, 8001, 1), (8300, 8002, 1), (8301, 8002, 1), "
    "(8400, 8002, 1)",
    // A set whose second number exists in two compositions.
    "insert into composition(id, title, type, catno, canon) values(8700, 'Rondo Set', 0, NULL, NULL),"
    "(8701, 'Rondo Set: I. Theme', 0, NULL, NULL), (8702, 'Rondo Set: II. Episode', 0, NULL, NULL),"
    "(8703, 'Rondo Set: III. Coda', 0, NULL, NULL), (8704, 'Rondo Set: II. Episode, second version', 0, NULL, NULL)",
    "insert into composition_parent values(8701, 8700, 1), (8702, 8700, 2), (8703, 8700, 3), (8704, 8700, 2)",
};

// A short form of one works row of a record, which writeWorks turns into an AlbumWork. It is
// filled by position, so the order of the fields is part of every initialiser below: a new field
// in the middle would shift the numbers silently.
struct Work
{
    // The id of this grouping of the work on the record. Tracks name their work by it, and it may
    // differ from the canon: the suite on quill-suites has the groupings 8400, 8405 and 8406.
    qint64 composition;
    // The id that ties the groupings and recordings of one work together. The three groupings of
    // the suite share canon 8400, so they count as one work in the composer's list.
    qint64 canon;
    QString title;
    QString catno;
    QString composer; // shown name; the key is made from it
    // Parts on the record, parts of the whole work, then the first and last track index, counted
    // from 0 and both included. Three movements of four on tracks 0 to 2 are 3, 4, 0, 2.
    int here, all, first, last;
    // The songwriter's own pieces have false here, and the works answer of their record is then
    // expected to be empty.
    bool classical;
};

// The catno is in lower case on purpose: the title holds "Op. 67", and the answers for a track or
// an album must still see that it is there and leave the catno out. The composer's list without a
// reader shows it as stored, "op. 67".
const Work fifth{8100, 8100, "Symphony No. 5 in C minor, Op. 67", "op. 67", "Ludvik Brenner", 4, 4, 0, 3, true};
// The title lacks its catno, so the answers have to give "Op. 68" apart from it. Tracks 4 to 6 fit
// the one record that holds this work, where the four movements of the Fifth come first.
const Work pastoral{8200, 8200, "Symphony \u201CPastoral\u201D", "Op. 68", "Ludvik Brenner", 3, 3, 4, 6, true};
const Work suite{8400, 8400, "Harbour Suite", "Op. 9", "Nadia Quill", 4, 4, 0, 3, true};

// A JSON text of an answer, its keys sorted, so whole answers compare in one line.
QString json(const QVariant &answer)
{
    // Lists need a branch of their own, since toObject on an array gives an empty object. A value
    // that is neither list nor map falls through to the object branch and reads as {}, so an empty
    // answer and a missing one look the same in a comparison.
    const QJsonValue value = QJsonValue::fromVariant(answer);
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
}

// The library's form of a folder, which for "karr-1963" is "@1/karr-1963". The expected texts
// spell that prefix out, and performances() cuts its three characters off again.
QString dirOf(const QString &name)
{
    return LibrarianRig::dir(name);
}

// Every statement prepared on the connection while the call runs, as SQLite holds its text.

} // namespace

// Long answers compared whole, both printed in full when they differ.
#define COMPARE_TEXT(got, want)                                                                                      \
    do {                                                                                                             \
        const QString got_ = (got), want_ = (want);                                                                  \
        QVERIFY2(got_ == want_, qPrintable("\n   got " + got_ + "\n  want " + want_));                                \
    } while (false)

// Qt Test runs initTestCase first, then the other slots in their declared order, each with the
// rows of its _data slot, and cleanupTestCase last. The tests share one library filled once, so a
// test that changes a row has to put it back before it can return.
class TestWorksAnswers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void shortPartNames_data();
    void shortPartNames();
    void smallestCollections_data();
    void smallestCollections();
    void work_data();
    void work();
    void performances_data();
    void performances();
    void performanceSecondsOfOddTrackLists_data();
    void performanceSecondsOfOddTrackLists();
    void workAlbums_data();
    void workAlbums();
    void albumWorks_data();
    void albumWorks();
    void composerWorks_data();
    void composerWorks();
    void worksPerformances_data();
    void worksPerformances();
    void hugeCanonLists();
    void crowdedAnswers();
    void closedReaderAnswersAsNone();
    void missingTablesGiveEmptyAnswers();
    void noStatementScansALibraryTable();
    void answeredThroughTheWorker();

private:
    qint64 record(const QString &name, const QString &title, const QString &artist, const QList<int> &seconds,
                  int year, bool sleeve);
    // The record's works as the librarian writes them; tracks: (idx, part, work) with the part's
    // composer key taken from its work unless keyless.
    void writeWorks(qint64 album, const QString &perf, const QList<Work> &works,
                    const QList<std::tuple<int, qint64, qint64>> &tracks, bool keyless = false);
    // Null stands for having no album database reader. The builders must then still answer from
    // the library alone, without short part names, sets or life years.
    mb::Matcher *reader(bool open) { return open ? &m_rig.matcher() : nullptr; }
    // Records that stretch the answers' limits, apart from the works above.
    void addCrowdedRecords();

    // Opened by initTestCase and closed by cleanupTestCase. The tests between them read its
    // library, its album database and its matcher.
    LibrarianRig m_rig;
    QHash<QString, qint64> m_ids;
};

// Adds a record with one track for each entry of seconds, named "Track 1" and on, and returns its
// albums id for writeWorks. The lengths are what the expected seconds are summed from, so changing
// one means changing the sums in the data slots.
qint64 TestWorksAnswers::record(const QString &name, const QString &title, const QString &artist,
                                const QList<int> &seconds, int year, bool sleeve)
{
    QStringList titles;
    for (int k = 0; k < seconds.size(); ++k)
        titles << QStringLiteral("Track %1").arg(k + 1);
    const qint64 id = m_rig.addRecord(dirOf(name), title, artist, test::tracksOf(titles, test::clocks(seconds)), {});
    // Year 0 is stored as NULL, which the answers give back as year 0 and sort last. A record
    // without a sleeve gets a NULL cover, which matters because the composer's list puts folders
    // with a sleeve first.
    run("UPDATE albums SET year=?, cover=?, artist_search=? WHERE id=?",
        {year > 0 ? QVariant(year) : QVariant(), sleeve ? QVariant("cache:" + name + ".jpg") : QVariant(),
         sortKey(artist), id});
    m_ids.insert(name, id);
    return id;
}

// Writes the works and track rows of one album in a single call of the librarian's writer. Perf
// says which albums are one performance: versions of a family pass the same text, a record on its
// own passes "a:" and its id. The third number of a track must be the composition of one of the
// works given, or the track gets an empty composer key.
void TestWorksAnswers::writeWorks(qint64 album, const QString &perf, const QList<Work> &works,
                                  const QList<std::tuple<int, qint64, qint64>> &tracks, bool keyless)
{
    AlbumWorks set;
    set.album = album;
    set.perf = perf;
    QHash<qint64, QString> keyOf;
    for (const Work &w : works) {
        AlbumWork row;
        row.composition = w.composition;
        row.canon = w.canon;
        row.title = w.title;
        row.catno = w.catno;
        // The key is made from the shown name, so "Ludvik Brenner" is stored as "ludvik brenner",
        // the composerKey the answers are expected to carry. It is also kept by composition for
        // the tracks below.
        row.composer = sortKey(w.composer);
        row.composer_name = w.composer;
        row.nparts_here = w.here;
        row.nparts_all = w.all;
        row.first_idx = w.first;
        row.last_idx = w.last;
        row.classical = w.classical;
        set.works.append(row);
        keyOf.insert(w.composition, row.composer);
    }
    // The part's id fills both fields between the index and the work, so in this fixture a part
    // has no second id. Keyless leaves the key of each track empty while the works rows keep
    // theirs, a state the prelude-single record needs.
    for (const auto &[idx, part, work] : tracks)
        set.tracks.append(WorkTrack{idx, part, part, work, keyless ? QString() : keyOf.value(work)});
    QSqlDatabase db = gui();
    QVERIFY(writeCompositions(db, {set}, QStringLiteral("mb"), "fixture", [](int) { return 1; }));
}

void TestWorksAnswers::initTestCase()
{
    // The order matters: the album database has to exist before the works can be inserted into it,
    // and both are done before the library opens, so that nothing reads the file half filled.
    QVERIFY(m_rig.makeAlbumDatabase());
    QVERIFY(test::alterAlbumDb(m_rig.albumDatabasePath(), albumDbWorks));
    QVERIFY(m_rig.openLibrary());

    // Two versions of one family; the remaster stands for it, the original has the sleeve.
    const qint64 karr = record("karr-1963", "Karr Conducts", "Harbour Philharmonic", {430, 585, 320, 510, 480}, 1963, true);
    // Each track differs from the original's by one or two seconds, so an expected number tells
    // which version it was read from: the first track is 430 on karr-1963 and 432 here.
    const qint64 remaster =
        record("karr-2003", "Karr Conducts (Remaster)", "Harbour Philharmonic", {432, 584, 321, 511}, 2003, false);
    // Face 1 marks the version shown for the family, NULL the one behind it. Where neither version
    // was asked about, the performances and the album rows must name karr-2003 and leave karr-1963
    // out.
    run("UPDATE albums SET family='rg:50', face=NULL WHERE id=?", {karr});
    run("UPDATE albums SET family='rg:50', face=1 WHERE id=?", {remaster});
    // Indexes 0 to 3 only. The original has five tracks, so its index 4 is a track without a work,
    // which the work and performances tests ask about.
    const QList<std::tuple<int, qint64, qint64>> fifthTracks{{0, 8101, 8100}, {1, 8102, 8100}, {2, 8103, 8100},
                                                              {3, 8104, 8100}};
    // Both versions are written under "rg:50" and so count as one performance. With lind-1977,
    // ode-1990 and whole-track the Fifth has 4 performances, not 5.
    writeWorks(karr, "rg:50", {fifth}, fifthTracks);
    writeWorks(remaster, "rg:50", {fifth}, fifthTracks);
    // Three of the four movements.
    const qint64 lind = record("lind-1977", "Lind: Fifth", "Lind Orchestra", {420, 600, 540}, 1977, false);
    // The third track is the fourth movement, so part numbers and track indexes part ways here. In
    // the table of performances this record must read 0, 1, -1, 2, with the gap at the Scherzo.
    Work threeOfFour = fifth;
    threeOfFour.here = 3;
    threeOfFour.last = 2;
    writeWorks(lind, "a:" + QString::number(lind), {threeOfFour}, {{0, 8101, 8100}, {1, 8102, 8100}, {2, 8104, 8100}});
    // Both symphonies whole.
    const qint64 ode = record("ode-1990", "Ode", "Ode Players", {360, 540, 300, 480, 600, 720, 300}, 1990, false);
    writeWorks(ode, "a:" + QString::number(ode), {fifth, pastoral},
               {{0, 8101, 8100}, {1, 8102, 8100}, {2, 8103, 8100}, {3, 8104, 8100}, {4, 8201, 8200},
                {5, 8202, 8200}, {6, 8203, 8200}});
    // The symphony as one single track, on a record without a year.
    const qint64 whole = record("whole-track", "Fifth in One", "One Take", {1860}, 0, false);
    // One part of one, and the track's part is the work 8100 itself. By its own counts the record
    // is complete, yet none of the four movements can be found on it.
    Work single = fifth;
    single.here = 1;
    single.all = 1;
    single.last = 0;
    writeWorks(whole, "a:" + QString::number(whole), {single}, {{0, 8100, 8100}});

    // A record that is the suite by its composer.
    const qint64 suiteAlone =
        record("suite-alone", "Harbour Suite", "Nadia Quill / Quay Strings", {300, 310, 320, 330}, 2015, false);
    // The title is the work's and the artist begins with its composer, so the album page needs no
    // heading over these tracks. The fourth part is the one whose title does not begin with the
    // work's.
    writeWorks(suiteAlone, "a:" + QString::number(suiteAlone), {suite},
               {{0, 8401, 8400}, {1, 8402, 8400}, {2, 8403, 8400}, {3, 8404, 8400}});
    // The suite under two groupings in a row, a prelude, then half the suite again.
    const qint64 suites = record("quill-suites", "Quill: Suites", "Quay Strings", {200, 210, 220, 230, 240, 250, 260},
                                 0, false);
    // Three groupings of canon 8400 with two parts each. The first two follow each other and
    // should read as one stretch of four parts; the third comes after the prelude and should get a
    // heading of its own with two.
    Work firstHalf = suite, secondHalf = suite, again = suite;
    firstHalf.here = secondHalf.here = again.here = 2;
    secondHalf.composition = 8405;
    again.composition = 8406;
    const Work prelude{8300, 8300, "Prelude in C", "", "Nadia Quill", 1, 1, 4, 4, true};
    writeWorks(suites, "a:" + QString::number(suites), {firstHalf, secondHalf, prelude, again},
               {{0, 8401, 8400}, {1, 8402, 8400}, {2, 8403, 8405}, {3, 8404, 8405}, {4, 8300, 8300},
                {5, 8401, 8406}, {6, 8402, 8406}});
    // The songwriter's own keyboard pieces, and a prelude whose track carries no composer key.
    const qint64 keyboard = record("quill-keyboard", "Keyboard Pieces", "Nadia Quill", {150, 160}, 2001, false);
    // Both pieces are by the record's own artist and not classical. That gives a record whose
    // works answer is empty and whose tracks name no composer, although the composer's own list
    // still holds them.
    Work ownPrelude = prelude, fugue{8301, 8301, "Fugue in C", "", "Nadia Quill", 1, 1, 1, 1, false};
    ownPrelude.classical = false;
    ownPrelude.first = ownPrelude.last = 0;
    writeWorks(keyboard, "a:" + QString::number(keyboard), {ownPrelude, fugue}, {{0, 8300, 8300}, {1, 8301, 8301}});
    const qint64 single2 = record("prelude-single", "Prelude", "Some Pianist", {155}, 2011, true);
    // The last argument drops the composer key from the track only. The answer for this track must
    // then take the name "Nadia Quill" from the work and give an empty key.
    writeWorks(single2, "a:" + QString::number(single2), {ownPrelude}, {{0, 8300, 8300}}, true);
    addCrowdedRecords();
}

// These works have ids and composers of their own, none of which the records above use. That keeps
// the expected answers for the Fifth, the Pastoral and the suite as they are when a record is
// added here.
void TestWorksAnswers::addCrowdedRecords()
{
    // The rondo's theme comes back after the episode; the coda after that is not the record's.
    const Work rondo{8700, 8700, "Rondo Set", "", "Rondo Maker", 3, 3, 0, 4, true};
    // The lengths differ so that the sum shows which tracks were taken: 100 and 110 for the theme
    // and 120 for the episode make 330. The theme's return at index 3 and the coda at index 4
    // would add 130 and 140.
    const qint64 back = record("rondo-back", "Rondos", "Rondo Players", {100, 110, 120, 130, 140}, 0, false);
    writeWorks(back, "a:" + QString::number(back), {rondo},
               {{0, 8701, 8700}, {1, 8701, 8700}, {2, 8702, 8700}, {3, 8701, 8700}, {4, 8703, 8700}});
    // Two parts of three, the second being composition 8704, which has number 2 in the set just as
    // 8702 does. A table with one column for each composition instead of each number would give
    // this record a gap and the other one too.
    Work twoParts = rondo;
    twoParts.here = 2;
    twoParts.last = 1;
    const qint64 other = record("rondo-other", "Other Rondos", "Rondo Players", {200, 210}, 0, false);
    writeWorks(other, "a:" + QString::number(other), {twoParts}, {{0, 8701, 8700}, {1, 8704, 8700}});

    // Sixty-one works on one record, all of them on another.
    QList<Work> many;
    // Ids 8800 to 8860, each a whole work on a track of its own. They are classical, because the
    // works answer of a record without a classical work is empty. No track rows are written; the
    // works rows are enough for the question asked here.
    for (int k = 0; k < 61; ++k)
        many.append(Work{8800 + k, 8800 + k, QStringLiteral("Piece %1").arg(k), "", "", 1, 1, k, k, true});
    QList<int> seconds(61, 60);
    const qint64 sixtyOne = record("sixty-one", "Sixty-One Pieces", "Piece Players", seconds, 2000, false);
    writeWorks(sixtyOne, "a:" + QString::number(sixtyOne), many, {});
    const qint64 again = record("sixty-one-again", "Sixty-One Again", "Other Players", seconds, 2001, false);
    writeWorks(again, "a:" + QString::number(again), many, {});

    // A composer of 301 works on one record, and a record of thirteen composers.
    QList<Work> pen;
    // One more than the 300 rows the list may return. The numbers are padded to three digits so
    // that the order by name is the order by number, and the work cut off is surely "Work 301".
    for (int k = 1; k <= 301; ++k)
        pen.append(Work{9100 + k, 9100 + k, QStringLiteral("Work %1").arg(k, 3, 10, QLatin1Char('0')), "", "Prolific Pen",
                        1, 1, 0, 0, false});
    const qint64 prolific = record("prolific", "Everything", "Prolific Pen", {60}, 0, false);
    writeWorks(prolific, "a:" + QString::number(prolific), pen, {});
    QList<Work> crowd;
    // One composer more than the twelve an album lists. The letters run from M down to A while the
    // parts grow, so the order written is the reverse of the one expected, and a list left
    // unsorted would fail.
    for (int k = 0; k < 13; ++k) {
        // Parts 1, 1, 2, 2, ... so that ties go by name; the last composer has the most.
        const int parts = k == 12 ? 9 : 1 + k / 2;
        // Composer A has 9 parts, B and C 6 each, D and E 5 each, down to L and M with 1 each. The
        // cut after twelve falls inside the last tie, where the name decides, so M goes.
        crowd.append(Work{9500 + k, 9500 + k, QStringLiteral("Song %1").arg(k), "",
                          QStringLiteral("Composer %1").arg(QChar('M' - k)), parts, parts, 0, 0, false});
    }
    const qint64 anthology = record("anthology", "Anthology", "Many Hands", {60}, 0, false);
    writeWorks(anthology, "a:" + QString::number(anthology), crowd, {});

    // A family whose first version read lacks a part and whose face holds them all.
    const Work quartet{8750, 8750, "Quartet in G", "", "", 4, 4, 0, 3, true};
    // Three parts of four on tracks 0 to 2, while the face below holds four of four. The two
    // disagree so that an answer shows which of them it counted.
    Work lacking = quartet;
    lacking.here = 3;
    lacking.last = 2;
    // The version lacking a part is added before the face and its works are written before the
    // face's. The expected answers depend on that order, since they take the parts from the
    // version read first.
    const qint64 lacks = record("quartet-lacking", "Quartet", "Gull Quartet", {100, 100, 100}, 1980, false);
    const qint64 face = record("quartet-face", "Quartet (Expanded)", "Gull Quartet", {100, 100, 100, 100}, 2010, false);
    run("UPDATE albums SET family='rg:70', face=NULL WHERE id=?", {lacks});
    run("UPDATE albums SET family='rg:70', face=1 WHERE id=?", {face});
    writeWorks(lacks, "rg:70", {lacking}, {});
    writeWorks(face, "rg:70", {quartet}, {});
    // A record outside the family that holds the whole quartet. Asking from inside the family
    // would not do, because a record's own versions are left out of its answer.
    const qint64 asked = record("quartet-asked", "Quartet Live", "Other Quartet", {100, 100, 100, 100}, 2020, false);
    writeWorks(asked, "a:" + QString::number(asked), {quartet}, {});
}

void TestWorksAnswers::crowdedAnswers()
{
    QSqlDatabase db = gui();
    // One column per number: the second version of the episode shares the episode's column. The
    // theme spread over two tracks sums them and points at the first.
    COMPARE_TEXT(json(DetailsWorker::worksPerformancesCompute({8700}, db, &m_rig.matcher())),
             QStringLiteral("{\"parts\":[{\"key\":8701,\"of\":\"\",\"title\":\"I. Theme\"},{\"key\":8702,\"of\":\"\",\"title\":"
                            "\"II. Episode\"}],\"rows\":[{\"complete\":true,\"dir\":\"@1/rondo-back\",\"parts\":3,\"pdir\":\"@1/"
                            "rondo-back\",\"pi\":[0,2],\"ps\":[210,120],\"secs\":330,\"works\":1},{\"complete\":false,\"dir\":\"@1/"
                            "rondo-other\",\"parts\":2,\"pdir\":\"@1/rondo-other\",\"pi\":[0,1],\"ps\":[200,210],\"secs\":410,"
                            "\"works\":1}],\"works\":1}"));

    // The sixty-first work is never looked up, so no other record holds them all.
    const QVariantMap held = DetailsWorker::workAlbumsCompute(dirOf("sixty-one"), db);
    // The count of works is that of the record, 61, though only sixty are looked up. The other
    // record holds the same 61 and is still shown with 60 and as not complete.
    QCOMPARE(held.value("works").toInt(), 61);
    QCOMPARE(json(held.value("rows")),
             QStringLiteral("[{\"complete\":false,\"dir\":\"@1/sixty-one-again\",\"parts\":60,\"works\":60,\"year\":2001}]"));

    // The total is counted before the list is cut, so a page can tell that something is left out:
    // 301 in total, 300 rows, the last of them "Work 300".
    const QVariantMap works = composerWorksOf("Prolific Pen", db, &m_rig.matcher());
    QCOMPARE(works.value("total").toInt(), 301);
    const QVariantList rows = works.value("rows").toList();
    QCOMPARE(rows.size(), 300);
    QCOMPARE(rows.first().toMap().value("title").toString(), QStringLiteral("Work 001"));
    QCOMPARE(rows.last().toMap().value("title").toString(), QStringLiteral("Work 300"));

    // The face shows the family; the first version read decides its parts.
    COMPARE_TEXT(json(DetailsWorker::workAlbumsCompute(dirOf("quartet-asked"), db)),
                 QStringLiteral("{\"rows\":[{\"complete\":false,\"dir\":\"@1/quartet-face\",\"parts\":3,\"works\":1,"
                                "\"year\":2010}],\"sorted\":true,\"works\":1}"));
    // The length follows the parts: 300 seconds are the three tracks of the version lacking one,
    // where the face that lends its folder has four tracks and 400 seconds.
    COMPARE_TEXT(json(DetailsWorker::worksPerformancesCompute({8750}, db, nullptr).value("rows").toList().first()),
                 QStringLiteral("{\"complete\":false,\"dir\":\"@1/quartet-face\",\"parts\":3,\"secs\":300,\"works\":1}"));

    // Composers come by their number of parts, most first, then by name. A with 9 parts leads
    // although it was written last.
    QCOMPARE(albumWorksOf(dirOf("anthology"), db, &m_rig.matcher()).value("composers").toStringList(),
             (QStringList{"Composer A", "Composer B", "Composer C", "Composer D", "Composer E", "Composer F",
                          "Composer G", "Composer H", "Composer I", "Composer J", "Composer K", "Composer L"}));
}

void TestWorksAnswers::cleanupTestCase()
{
    // The library is closed here, after the last test, and not when the rig is destroyed, so the
    // tests may keep using its connection until then.
    m_rig.closeLibrary();
}

// A short name is what remains of a part's title after the work's title and the separators behind
// it. An empty name means there is none, and the callers then leave the movement out.
void TestWorksAnswers::shortPartNames_data()
{
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("work");
    QTest::addColumn<QString>("name");
    QTest::newRow("a roman numeral keeps its full stop") << "Sonata: I. Allegro" << "Sonata" << "I. Allegro";
    // A comma, a no-break space, a colon, an em space and a tab in a row: the stripping has to
    // know white space beyond the plain blank and go on through any mix of it with the marks.
    QTest::newRow("commas, colons and any white space go") << "Sonata,\u00A0:\u2003\tLargo" << "Sonata" << "Largo";
    QTest::newRow("a hyphen stops the stripping") << "Sonata: - Coda" << "Sonata" << "- Coda";
    QTest::newRow("the work's title alone") << "Sonata" << "Sonata" << "";
    QTest::newRow("nothing but separators after it") << "Sonata: " << "Sonata" << "";
    // The work's title must match letter for letter. The fixture's fourth suite part relies on
    // this rule, as "Harbour suite" does not begin with "Harbour Suite".
    QTest::newRow("written in another case") << "sonata: I. Allegro" << "Sonata" << "";
    // An empty work title begins every string, so without a rule of its own the whole part title
    // would come back as the short name.
    QTest::newRow("no work title") << "Sonata: I. Allegro" << "" << "";
}

void TestWorksAnswers::shortPartNames()
{
    QFETCH(QString, part);
    QFETCH(QString, work);
    QTEST(shortPartName(part, work), "name");
}

void TestWorksAnswers::smallestCollections_data()
{
    // Parents "id:children" in the album database's order; the chosen id, 0 for none.
    QTest::addColumn<QStringList>("parents");
    // The set with the fewest works wins, but a set of one gathers nothing and is passed over: of
    // 1, 5 and 3 the choice is 3. With two sets of equal size the first stays, so the order of the
    // parents counts.
    QTest::addColumn<qint64>("chosen");
    QTest::newRow("1, 5 and 3 under them: the 3") << QStringList{"1:1", "2:5", "3:3"} << qint64(3);
    QTest::newRow("two of 3: the first") << QStringList{"4:3", "5:3", "6:7"} << qint64(4);
    QTest::newRow("only parents of one") << QStringList{"7:1", "8:1"} << qint64(0);
    QTest::newRow("no parent") << QStringList{} << qint64(0);
}

void TestWorksAnswers::smallestCollections()
{
    QFETCH(QStringList, parents);
    QList<mb::ParentWork> list;
    // Only the id and the number of children differ between the parents here; the two fields
    // between them are 0, and the text of the row serves as the title.
    for (const QString &p : parents)
        list.append({p.section(':', 0, 0).toLongLong(), 0, 0, p.section(':', 1, 1).toInt(), p});
    // The result may be null when no parent qualifies. It is read as 0 below, which no row uses as
    // an id.
    const mb::ParentWork *chosen = smallestCollection(list);
    QTEST(chosen ? chosen->parentId : qint64(0), "chosen");
}

// The expected texts have their keys in sorted order, as json() prints them: catno, classical,
// composer, composerKey, movement, others, top, work. A new key in the answer has to be put at its
// place in each text.
void TestWorksAnswers::work_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("withReader");
    QTest::addColumn<QString>("answer");
    const QString fifthHead = "\"composer\":\"Ludvik Brenner\",\"composerKey\":\"ludvik brenner\"";
    // Others is 2 for the first movement: lind-1977 and ode-1990. The remaster is the same
    // performance, and whole-track holds the work but not this movement as a track. Of the sets of
    // 1, 5 and 3 works the one of three is the top.
    QTest::newRow("a movement: work, name with its full stop, no catno the title holds in another case, the set of 3")
        << "karr-1963" << 0 << true
        << "{\"classical\":true," + fifthHead
               + ",\"movement\":\"I. Allegro con brio\",\"others\":2,\"top\":\"Three Symphonies\",\"work\":\"Symphony No. 5 "
                 "in C minor, Op. 67\"}";
    QTest::newRow("no reader: composer and others only") << "karr-1963" << 0 << false << "{" + fifthHead + ",\"others\":2}";
    QTest::newRow("the movement the record missing one lacks: one other performance")
        << "karr-1963" << 2 << true
        << "{\"classical\":true," + fifthHead
               + ",\"movement\":\"III. Scherzo\",\"others\":1,\"top\":\"Three Symphonies\",\"work\":\"Symphony No. 5 in C "
                 "minor, Op. 67\"}";
    QTest::newRow("the only recording; a catno the title lacks")
        << "ode-1990" << 4 << true
        << "{\"catno\":\"Op. 68\",\"classical\":true," + fifthHead
               + ",\"movement\":\"I. Awakening\",\"others\":0,\"top\":\"Three Symphonies\",\"work\":\"Symphony "
                 "\u201CPastoral\u201D\"}";
    // The part of this track is the work 8100 itself, which no other record has as a track. So
    // others is 0, although three more performances hold the work in movements.
    QTest::newRow("a whole work on one track: no movement keys") << "whole-track" << 0 << true << "{" + fifthHead + ",\"others\":0}";
    // Part 8404 has no short name, and without one the answer drops the work, the set and the
    // catno together instead of showing half a heading. The other performance is suite-alone.
    QTest::newRow("a part titled otherwise than its work: no movement keys")
        << "quill-suites" << 3 << true << "{\"composer\":\"Nadia Quill\",\"composerKey\":\"nadia quill\",\"others\":1}";
    // Prelude 8300 is also on quill-suites and prelude-single, hence 2. The composer is the artist
    // of the record, so naming her again would tell the page nothing.
    QTest::newRow("the songwriter's own song: no composer") << "quill-keyboard" << 0 << true << "{\"others\":2}";
    QTest::newRow("a work's composer without the track's key")
        << "prelude-single" << 0 << true << "{\"composer\":\"Nadia Quill\",\"composerKey\":\"\",\"others\":2}";
    QTest::newRow("a track without a work") << "karr-1963" << 4 << true << "{}";
    QTest::newRow("a folder not in the library") << "nowhere" << 0 << true << "{}";
    QTest::newRow("a negative index") << "karr-1963" << -1 << true << "{}";
}

void TestWorksAnswers::work()
{
    QFETCH(QString, name);
    QFETCH(int, index);
    QFETCH(bool, withReader);
    QSqlDatabase db = gui();
    QFETCH(QString, answer);
    // The answer is compared whole, so a key that should be absent fails the row just as a wrong
    // value does.
    COMPARE_TEXT(json(workOf(dirOf(name), index, db, reader(withReader))), answer);
}

void TestWorksAnswers::performances_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index");
    QTest::addColumn<QStringList>("rows");
    // Rows "dir index secs here"; the asked one first, the others in the order of their folders.
    QTest::newRow("asked on the family's second version: it shows its own performance")
        << "karr-2003" << 0
        << QStringList{"karr-2003 0 432 true", "lind-1977 0 420 false", "ode-1990 0 360 false"};
    // Index 2 on lind-1977 is the fourth movement, which the others have at index 3. Rows are
    // matched by the part and carry the index on their own record.
    QTest::newRow("the family's two versions, neither asked: the one standing for it")
        << "lind-1977" << 2 << QStringList{"lind-1977 2 540 true", "karr-2003 3 511 false", "ode-1990 3 480 false"};
    QTest::newRow("the only recording") << "ode-1990" << 4 << QStringList{"ode-1990 4 600 true"};
    QTest::newRow("a track without a work") << "karr-1963" << 4 << QStringList();
    QTest::newRow("a folder not in the library") << "nowhere" << 0 << QStringList();
}

void TestWorksAnswers::performances()
{
    QFETCH(QString, name);
    QFETCH(int, index);
    QFETCH(QStringList, rows);
    QSqlDatabase db = gui();
    const QVariantMap answer = DetailsWorker::performancesCompute(dirOf(name), index, db, &m_rig.matcher());
    // Without a work on the track the whole answer is empty, with neither head nor rows, and there
    // is nothing further to look at.
    if (rows.isEmpty()) {
        QCOMPARE(json(answer), QStringLiteral("{}"));
        return;
    }
    // The head must be the same answer the work builder gives for this track. The check after it
    // makes sure that the two do not agree merely by both being empty.
    QCOMPARE(json(answer.value("head")), json(workOf(dirOf(name), index, db, &m_rig.matcher())));
    QVERIFY(!answer.value("head").toMap().isEmpty());
    QStringList got;
    for (const QVariant &v : answer.value("rows").toList()) {
        const QVariantMap row = v.toMap();
        QCOMPARE(row.size(), 4);
        // The folder loses its "@1/", so a row reads like "lind-1977 0 420 false" in the data.
        got << QStringLiteral("%1 %2 %3 %4")
                   .arg(row.value("dir").toString().mid(3))
                   .arg(row.value("index").toInt())
                   .arg(row.value("secs").toInt())
                   .arg(row.value("here").toBool() ? "true" : "false");
    }
    // The asked performance has to come first as the answer gives it, so the sort begins at the
    // second row. The order among the others is not checked by this test.
    if (got.size() > 2)
        std::sort(got.begin() + 1, got.end());
    QCOMPARE(got, rows);
}

// A performance's length is its track's "time" in the record's stored track list, read as a parse
// of the whole list reads it, whatever shape the list has.
void TestWorksAnswers::performanceSecondsOfOddTrackLists_data()
{
    QTest::addColumn<QString>("tracklist");
    QTest::addColumn<int>("secs");
    // Seven minutes are 420 seconds. The second track has another length, so reading the wrong
    // element would show as 60.
    QTest::newRow("minutes and seconds") << R"([{"time":"7:00"},{"time":"1:00"}])" << 420;
    QTest::newRow("hours, minutes and seconds") << R"([{"title":"a","time":"1:02:03"}])" << 3723;
    // The raw string hands the escape to the JSON reader as it stands, where it means the digit 0.
    // A search for the time in the stored text that skips unescaping would not read 7:00.
    QTest::newRow("escapes in the time") << R"([{"time":"7:0\u0030"}])" << 420;
    QTest::newRow("a time that is a number") << R"([{"time":420}])" << 0;
    QTest::newRow("a time that is a list") << R"([{"time":["7:00"]}])" << 0;
    QTest::newRow("a track without a time") << R"([{"title":"a"}])" << 0;
    QTest::newRow("a track that is no object") << R"(["7:00"])" << 0;
    QTest::newRow("no such track") << "[]" << 0;
    QTest::newRow("a list that is an object") << R"({"time":"7:00"})" << 0;
    // The closing bracket is missing. The first track alone would give 420, but a list that does
    // not parse as a whole counts as no list, so 0 is expected.
    QTest::newRow("a list that does not parse") << R"([{"time":"7:00"})" << 0;
    QTest::newRow("no list") << QString() << 0;
}

void TestWorksAnswers::performanceSecondsOfOddTrackLists()
{
    QFETCH(QString, tracklist);
    QFETCH(int, secs);
    // The parse the stored lists have always been read with gives the same.
    QCOMPARE(trackSecondsAt(QJsonDocument::fromJson(tracklist.toUtf8()).array(), 0), secs);
    // The first track of lind-1977 is the same movement as the first of karr-2003, so asking about
    // the latter brings back a row whose length comes from the list planted here.
    const QString other = dirOf("lind-1977");
    const QString kept = LibrarianRig::cell("SELECT tracklist FROM albums WHERE dir=?", {other});
    // A null string is stored as NULL, which is a case apart from an empty text.
    run("UPDATE albums SET tracklist=? WHERE dir=?", {tracklist.isNull() ? QVariant() : QVariant(tracklist), other});
    QSqlDatabase db = gui();
    const QVariantMap answer = DetailsWorker::performancesCompute(dirOf("karr-2003"), 0, db, &m_rig.matcher());
    // The kept list goes back before any check on the answer, since a failing check returns from
    // the slot at once and later tests would then read the odd list.
    run("UPDATE albums SET tracklist=? WHERE dir=?", {kept, other});
    // Starts at -1, because 0 is a proper result in most rows: a record that vanished from the
    // answer must not pass for one of length 0.
    int found = -1;
    for (const QVariant &v : answer.value("rows").toList()) {
        if (v.toMap().value("dir").toString() == other)
            found = v.toMap().value("secs").toInt();
    }
    QCOMPARE(found, secs);
}

void TestWorksAnswers::workAlbums_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("answer");
    // Builds one expected row. The arguments go in by rising place number, so the parts come
    // before the works, as the sorted keys want it.
    const auto row = [](const QString &name, int works, int parts, int year, bool complete) {
        return QStringLiteral("{\"complete\":%1,\"dir\":\"@1/%2\",\"parts\":%3,\"works\":%4,\"year\":%5}")
            .arg(complete ? "true" : "false", name)
            .arg(parts)
            .arg(works)
            .arg(year);
    };
    const auto answer = [](int works, const QStringList &rows) {
        return QStringLiteral("{\"rows\":[%1],\"sorted\":true,\"works\":%2}").arg(rows.join(','), QString::number(works));
    };
    // The asked record holds two works and each of the others just one of them, so none is
    // complete, not even those with the whole Fifth. Years run 1977, 2003, then the record without
    // one.
    QTest::newRow("two works: nobody else holds both; by year, the family shown by its face, no year last")
        << "ode-1990"
        << answer(2, {row("lind-1977", 1, 3, 1977, false), row("karr-2003", 1, 4, 2003, false),
                      row("whole-track", 1, 1, 0, false)});
    // Completeness goes before the year: whole-track without a year still stands ahead of
    // lind-1977, which lacks a movement. The remaster is absent, being a version of the asked
    // record.
    QTest::newRow("the family's own versions are no other record; complete ones first")
        << "karr-1963"
        << answer(1, {row("ode-1990", 1, 4, 1990, true), row("whole-track", 1, 1, 0, true),
                      row("lind-1977", 1, 3, 1977, false)});
    // The record has three rows of two parts for the canon. The first row counts, giving 2 parts
    // and one work, not 6 parts or 3 works.
    QTest::newRow("a record holding half a work under three groupings counts its first row")
        << "suite-alone" << answer(1, {row("quill-suites", 1, 2, 0, false)});
    QTest::newRow("no classical work") << "quill-keyboard" << "{}";
    QTest::newRow("a folder not in the library") << "nowhere" << "{}";
}

void TestWorksAnswers::workAlbums()
{
    QFETCH(QString, name);
    QSqlDatabase db = gui();
    QFETCH(QString, answer);
    COMPARE_TEXT(json(DetailsWorker::workAlbumsCompute(dirOf(name), db)), answer);
}

void TestWorksAnswers::albumWorks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("withReader");
    QTest::addColumn<QString>("answer");
    // The place %1 takes the parts on the record, while "all" stays 4. Headings and movements are
    // keyed by the track index as text, the heading by the index where its work begins.
    const QString fifthHead = "{\"all\":4,\"composer\":\"Ludvik Brenner\",\"parts\":%1,\"title\":\"Symphony No. 5 in C "
                              "minor, Op. 67\"}";
    const QString fifthMovements = "\"0\":\"I. Allegro con brio\",\"1\":\"II. Andante con moto\",\"2\":\"III. "
                                   "Scherzo\",\"3\":\"IV. Allegro\"";
    QTest::newRow("one symphony: one heading over four parts, their short names")
        << "karr-1963" << true
        << "{\"composers\":[\"Ludvik Brenner\"],\"heads\":{\"0\":" + fifthHead.arg(4) + "},\"movements\":{"
               + fifthMovements + "}}";
    QTest::newRow("no reader: the heading without short names")
        << "karr-1963" << false << "{\"composers\":[\"Ludvik Brenner\"],\"heads\":{\"0\":" + fifthHead.arg(4) + "}}";
    QTest::newRow("three of four movements")
        << "lind-1977" << false << "{\"composers\":[\"Ludvik Brenner\"],\"heads\":{\"0\":" + fifthHead.arg(3) + "}}";
    QTest::newRow("two works, a catno the title lacks")
        << "ode-1990" << true
        << "{\"composers\":[\"Ludvik Brenner\"],\"heads\":{\"0\":" + fifthHead.arg(4)
               + ",\"4\":{\"all\":3,\"catno\":\"Op. 68\",\"composer\":\"Ludvik Brenner\",\"parts\":3,\"title\":\"Symphony "
                 "\u201CPastoral\u201D\"}},\"movements\":{"
               + fifthMovements + ",\"4\":\"I. Awakening\",\"5\":\"II. By the Brook\",\"6\":\"III. Merry Gathering\"}}";
    // Neither heading nor short names are expected here, although the tracks have works and three
    // of the parts have short names elsewhere. Only the composer is left.
    QTest::newRow("the record is the work by its composer: no heading")
        << "suite-alone" << true << "{\"composers\":[\"Nadia Quill\"]}";
    // Two and two parts join into one heading of 4 at index 0. The prelude at index 4 is a single
    // track and gets none, and the suite starts anew at 5 with 2. Index 3 is missing among the
    // movements, since its title has no short name.
    QTest::newRow("a work going on under another grouping, a single-track work, the work again later")
        << "quill-suites" << true
        << "{\"composers\":[\"Nadia Quill\"],\"heads\":{\"0\":{\"all\":4,\"catno\":\"Op. 9\",\"composer\":\"Nadia "
           "Quill\",\"parts\":4,\"title\":\"Harbour Suite\"},\"5\":{\"all\":4,\"catno\":\"Op. 9\",\"composer\":\"Nadia "
           "Quill\",\"parts\":2,\"title\":\"Harbour Suite\"}},\"movements\":{\"0\":\"I. Dawn\",\"1\":\"II. Tide\",\"2\":\"III. "
           "Gulls\",\"5\":\"I. Dawn\",\"6\":\"II. Tide\"}}";
    QTest::newRow("one whole work on one track") << "whole-track" << true << "{\"composers\":[\"Ludvik Brenner\"]}";
    QTest::newRow("a folder not in the library") << "nowhere" << true << "{}";
}

void TestWorksAnswers::albumWorks()
{
    QFETCH(QString, name);
    QFETCH(bool, withReader);
    QSqlDatabase db = gui();
    QFETCH(QString, answer);
    COMPARE_TEXT(json(albumWorksOf(dirOf(name), db, reader(withReader))), answer);
}

void TestWorksAnswers::composerWorks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("withReader");
    QTest::addColumn<QString>("answer");
    // The Fifth and the Pastoral share the set of three, so they form one row with both canons.
    // Four performances are counted and three hold a work whole. The family's folder is karr-1963,
    // the version with the sleeve, and lind-1977 is not among the three folders.
    QTest::newRow("two symphonies gathered under the set of three, a record of both counted once, the sleeve first")
        << "Ludvik Brenner" << true
        << "{\"life\":[\"1770\",\"1827\"],\"rows\":[{\"canons\":[8100,8200],\"catno\":\"\",\"complete\":3,\"dirs\":[\"@1/"
           "karr-1963\",\"@1/whole-track\",\"@1/ode-1990\"],\"perfs\":4,\"title\":\"Three Symphonies\",\"works\":2}],"
           "\"total\":1}";
    // The sets and the life years come from the album database. Without it the two works stand
    // apart, total is 2, and ode-1990 is counted once in each row.
    QTest::newRow("no reader: each work alone, no years")
        << "Ludvik Brenner" << false
        << "{\"rows\":[{\"canons\":[8100],\"catno\":\"op. 67\",\"complete\":3,\"dirs\":[\"@1/karr-1963\",\"@1/"
           "whole-track\",\"@1/ode-1990\"],\"perfs\":4,\"title\":\"Symphony No. 5 in C minor, Op. 67\",\"works\":1},"
           "{\"canons\":[8200],\"catno\":\"Op. 68\",\"complete\":1,\"dirs\":[\"@1/ode-1990\"],\"perfs\":1,\"title\":"
           "\"Symphony \u201CPastoral\u201D\",\"works\":1}],\"total\":2}";
    // An end of life that is not set becomes an empty text, while the start stays a year. The
    // suite's three groupings make one work with two performances, one of them whole: quill-suites
    // has only two parts to a row.
    QTest::newRow("a living composer; one canon under three compositions is one work")
        << "Nadia Quill" << true
        << "{\"life\":[\"1961\",\"\"],\"rows\":[{\"canons\":[8300,8301],\"catno\":\"\",\"complete\":3,\"dirs\":[\"@1/"
           "prelude-single\",\"@1/quill-keyboard\",\"@1/quill-suites\"],\"perfs\":3,\"title\":\"The Keyboard Book\","
           "\"works\":2},{\"canons\":[8400],\"catno\":\"Op. 9\",\"complete\":1,\"dirs\":[\"@1/suite-alone\",\"@1/quill-"
           "suites\"],\"perfs\":2,\"title\":\"Harbour Suite\",\"works\":1}],\"total\":2}";
    // The empty answer for an unknown composer still has rows and total, but no life years,
    // whereas a question without a name gets an empty object.
    QTest::newRow("a composer the library does not hold, known to the album database")
        << "Maren Holt" << true << "{\"rows\":[],\"total\":0}";
    QTest::newRow("no name") << "" << true << "{}";
}

void TestWorksAnswers::composerWorks()
{
    QFETCH(QString, name);
    QFETCH(bool, withReader);
    QSqlDatabase db = gui();
    QFETCH(QString, answer);
    COMPARE_TEXT(json(composerWorksOf(name, db, reader(withReader))), answer);
}

void TestWorksAnswers::worksPerformances_data()
{
    QTest::addColumn<QList<qint64>>("canons");
    QTest::addColumn<bool>("withReader");
    QTest::addColumn<QString>("answer");
    // Builds one expected row. The columns text goes in between the parts and the seconds, where
    // the sorted keys pdir, pi and ps belong, and brings its own closing comma so that it can be
    // left empty.
    const auto perf = [](const QString &dir, int works, int parts, int secs, bool complete, const QString &columns) {
        return QStringLiteral("{\"complete\":%1,\"dir\":\"@1/%2\",\"parts\":%3,%4\"secs\":%5,\"works\":%6}")
            .arg(complete ? "true" : "false", dir)
            .arg(parts)
            .arg(columns)
            .arg(secs)
            .arg(works);
    };
    // For each column pi has the track index on the record pdir and ps the seconds. A part the
    // record lacks is -1 and 0, so both lists are as long as the list of parts.
    const auto cols = [](const QString &pdir, const QString &pi, const QString &ps) {
        return QStringLiteral("\"pdir\":\"@1/%1\",\"pi\":[%2],\"ps\":[%3],").arg(pdir, pi, ps);
    };
    const auto part = [](qint64 key, const QString &title, const QString &of) {
        return QStringLiteral("{\"key\":%1,\"of\":\"%2\",\"title\":\"%3\"}").arg(key).arg(of, title);
    };
    const QStringList fifthParts{part(8101, "I. Allegro con brio", ""), part(8102, "II. Andante con moto", ""),
                                 part(8103, "III. Scherzo", ""), part(8104, "IV. Allegro", "")};
    // The family's row shows the folder of its face but is measured on karr-1963: 430, 585, 320
    // and 510 make 1845, where the remaster would give 1848. A page must therefore use pi with
    // pdir and not with dir.
    QTest::newRow("one symphony: a family once, a missing movement, a whole-work track no column")
        << QList<qint64>{8100} << true
        << "{\"parts\":[" + fifthParts.join(',') + "],\"rows\":["
               + perf("karr-2003", 1, 4, 1845, true, cols("karr-1963", "0,1,2,3", "430,585,320,510")) + ","
               + perf("lind-1977", 1, 3, 1560, false, cols("lind-1977", "0,1,-1,2", "420,600,0,540")) + ","
               + perf("ode-1990", 1, 4, 1680, true, cols("ode-1990", "0,1,2,3", "360,540,300,480")) + ","
               + perf("whole-track", 1, 1, 1860, false, cols("whole-track", "-1,-1,-1,-1", "0,0,0,0"))
               + "],\"works\":1}";
    // Whole-track turns complete here. With a reader its one part is held against the four
    // movements; without one only its own count of 1 of 1 is known.
    QTest::newRow("no reader: no columns, completeness from the parts alone")
        << QList<qint64>{8100} << false
        << "{\"rows\":[" + perf("karr-2003", 1, 4, 1845, true, "") + "," + perf("lind-1977", 1, 3, 1560, false, "")
               + "," + perf("ode-1990", 1, 4, 1680, true, "") + "," + perf("whole-track", 1, 1, 1860, true, "")
               + "],\"works\":1}";
    const QStringList bothParts{part(8101, "I. Allegro con brio", "No. 5"), part(8102, "II. Andante con moto", "No. 5"),
                                part(8103, "III. Scherzo", "No. 5"),        part(8104, "IV. Allegro", "No. 5"),
                                part(8201, "I. Awakening", "Pastoral"),     part(8202, "II. By the Brook", "Pastoral"),
                                part(8203, "III. Merry Gathering", "Pastoral")};
    // With more than one work each column also says which work it belongs to. Complete now means
    // holding both: karr-2003 has the whole Fifth and is false, ode-1990 has 7 parts in 1680 and
    // 1620 seconds, 3300 together.
    QTest::newRow("two symphonies: columns by work, named by number and by quoted name")
        << QList<qint64>{8100, 8200} << true
        << "{\"parts\":[" + bothParts.join(',') + "],\"rows\":["
               + perf("karr-2003", 1, 4, 1845, false, cols("karr-1963", "0,1,2,3,-1,-1,-1", "430,585,320,510,0,0,0"))
               + "," + perf("lind-1977", 1, 3, 1560, false, cols("lind-1977", "0,1,-1,2,-1,-1,-1", "420,600,0,540,0,0,0"))
               + ","
               + perf("ode-1990", 2, 7, 3300, true, cols("ode-1990", "0,1,2,3,4,5,6", "360,540,300,480,600,720,300"))
               + ","
               + perf("whole-track", 1, 1, 1860, false, cols("whole-track", "-1,-1,-1,-1,-1,-1,-1", "0,0,0,0,0,0,0"))
               + "],\"works\":2}";
    // Works is the number asked for, not the number found, so it stays 3 with no rows. Only the
    // empty list gives an empty object.
    QTest::newRow("works the library does not hold") << QList<qint64>{1, 2, 3} << true << "{\"rows\":[],\"works\":3}";
    QTest::newRow("an empty list") << QList<qint64>{} << true << "{}";
}

void TestWorksAnswers::worksPerformances()
{
    QFETCH(QList<qint64>, canons);
    QFETCH(bool, withReader);
    QSqlDatabase db = gui();
    QFETCH(QString, answer);
    COMPARE_TEXT(json(DetailsWorker::worksPerformancesCompute(canons, db, reader(withReader))), answer);
}

void TestWorksAnswers::hugeCanonLists()
{
    QSqlDatabase db = gui();
    // The held symphony first, then 9,999 works nobody holds: no row can hold them all.
    QList<qint64> first{8100};
    // The loop ends on the size of the list, so it holds exactly 10,000 with the held symphony in
    // front.
    for (qint64 k = 1; first.size() < 10000; ++k)
        first.append(1000000 + k);
    QVariantMap answer;
    const QStringList statements =
        test::statementsRun(db, [&] { answer = DetailsWorker::worksPerformancesCompute(first, db, &m_rig.matcher()); });
    // The whole list counts in works even though only its start is looked up. That is what keeps
    // each row from being complete: a record can hold one of the 10,000.
    QCOMPARE(answer.value("works").toInt(), 10000);
    const QVariantList rows = answer.value("rows").toList();
    QCOMPARE(rows.size(), 4);
    for (const QVariant &row : rows)
        QVERIFY(!row.toMap().value("complete").toBool());
    QCOMPARE(answer.value("parts").toList().size(), 4);
    // Only the first sixty works are looked up, one indexed statement each.
    const qsizetype workLookups = std::count_if(statements.cbegin(), statements.cend(), [](const QString &s) {
        return s.contains(QLatin1String("FROM album_composition"));
    });
    // This bounds the work by the limit and not by the length of the question. Looking up each
    // canon would show here as 10,000 statements.
    QCOMPARE(workLookups, qsizetype(60));

    // The held symphony as the sixty-first: never looked up.
    QList<qint64> late;
    // Sixty unknown works use up the lookups, so the held one behind them must not be found. The
    // answer still counts 10,000 works.
    for (qint64 k = 1; k <= 60; ++k)
        late.append(2000000 + k);
    late.append(8100);
    for (qint64 k = 1; late.size() < 10000; ++k)
        late.append(3000000 + k);
    QCOMPARE(json(DetailsWorker::worksPerformancesCompute(late, db, &m_rig.matcher())),
             QStringLiteral("{\"rows\":[],\"works\":10000}"));
}

void TestWorksAnswers::closedReaderAnswersAsNone()
{
    // An album database that is not there: the reader is closed and lends nothing.
    mb::Matcher closed(m_rig.albumDatabasePath() + QStringLiteral(".gone"));
    QVERIFY(!closed.isOpen());
    QSqlDatabase db = gui();
    const QString dir = dirOf("ode-1990");
    QCOMPARE(json(workOf(dir, 4, db, &closed)), json(workOf(dir, 4, db, nullptr)));
    QCOMPARE(json(albumWorksOf(dir, db, &closed)), json(albumWorksOf(dir, db, nullptr)));
    QCOMPARE(json(composerWorksOf("Ludvik Brenner", db, &closed)), json(composerWorksOf("Ludvik Brenner", db, nullptr)));
    QCOMPARE(json(DetailsWorker::worksPerformancesCompute({8100, 8200}, db, &closed)),
             json(DetailsWorker::worksPerformancesCompute({8100, 8200}, db, nullptr)));
    // Guards the comparisons above: this track does have a movement name when a reader is open, so
    // its absence shows that the closed one was not used.
    QVERIFY(!workOf(dir, 4, db, &closed).contains("movement"));
}

void TestWorksAnswers::missingTablesGiveEmptyAnswers()
{
    // A library file without the works tables: every answer is the empty one.
    QTemporaryDir dir;
    const QString name = QStringLiteral("works-answers-bare");
    {
        // The block lets the connection and the query go out of scope before removeDatabase, which
        // Qt requires: removing a connection still in use gives a warning and leaves its queries
        // invalid.
        QSqlDatabase bare = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        bare.setDatabaseName(dir.filePath("bare.db"));
        QVERIFY(bare.open());
        QSqlQuery q(bare);
        // The table of albums and the asked folder do exist, so a builder can find the record and
        // then meets the absence of the works tables. That failure must end in an empty answer as
        // well.
        QVERIFY(q.exec("CREATE TABLE albums(id INTEGER PRIMARY KEY, dir TEXT UNIQUE, title TEXT)"));
        QVERIFY(q.exec("INSERT INTO albums(dir, title) VALUES('@1/karr-1963', 'Karr Conducts')"));
        const QString karr = dirOf("karr-1963");
        QCOMPARE(json(workOf(karr, 0, bare, &m_rig.matcher())), QStringLiteral("{}"));
        QCOMPARE(json(DetailsWorker::performancesCompute(karr, 0, bare, &m_rig.matcher())), QStringLiteral("{}"));
        QCOMPARE(json(DetailsWorker::workAlbumsCompute(karr, bare)), QStringLiteral("{}"));
        QCOMPARE(json(albumWorksOf(karr, bare, &m_rig.matcher())), QStringLiteral("{}"));
        QCOMPARE(json(composerWorksOf("Ludvik Brenner", bare, &m_rig.matcher())), QStringLiteral("{}"));
        QCOMPARE(json(DetailsWorker::worksPerformancesCompute({8100}, bare, &m_rig.matcher())), QStringLiteral("{}"));
        bare.close();
    }
    QSqlDatabase::removeDatabase(name);
    // A connection that is not open.
    QSqlDatabase closed;
    QCOMPARE(json(workOf(dirOf("karr-1963"), 0, closed, nullptr)), QStringLiteral("{}"));
    QCOMPARE(json(DetailsWorker::worksPerformancesCompute({8100}, closed, nullptr)), QStringLiteral("{}"));
}

void TestWorksAnswers::noStatementScansALibraryTable()
{
    QSqlDatabase db = gui();
    mb::Matcher *matcher = &m_rig.matcher();
    QStringList statements;
    // Runs one builder and gathers the text of the statements it ran. The answers themselves are
    // of no interest here.
    const auto add = [&](const std::function<void()> &call) { statements += test::statementsRun(db, call); };
    add([&] { workOf(dirOf("karr-1963"), 0, db, matcher); });
    add([&] { DetailsWorker::performancesCompute(dirOf("karr-1963"), 0, db, matcher); });
    add([&] { DetailsWorker::workAlbumsCompute(dirOf("ode-1990"), db); });
    add([&] { albumWorksOf(dirOf("ode-1990"), db, matcher); });
    add([&] { composerWorksOf("Ludvik Brenner", db, matcher); });
    add([&] { DetailsWorker::worksPerformancesCompute({8100, 8200}, db, matcher); });
    // The same text run for several works has one query plan, so it needs looking at once.
    statements.removeDuplicates();
    // Every builder ran at least its main statements (the records of a work read their years
    // with their rows, and the performances of works their tracks with their records).
    QVERIFY2(statements.size() >= 12, qPrintable(statements.join('\n')));
    for (const QString &sql : std::as_const(statements)) {
        // A scan reads a whole table, which grows with the library, so an added query or a dropped
        // index shows up here by its statement text and plan.
        const QStringList scans = test::tableScans(db, sql);
        QVERIFY2(scans.isEmpty(), qPrintable(sql + "\n  " + scans.join("\n  ")));
    }
}

void TestWorksAnswers::answeredThroughTheWorker()
{
    // The pages ask the library; its worker answers on its own connection and reader, the same
    // answers the builders give here, each with the question's key.
    Library &library = m_rig.library();
    // The spies are set up before the first question, as a signal sent with no spy connected would
    // be lost and the wait below would run out.
    QSignalSpy work(&library, &Library::workReady);
    QSignalSpy performances(&library, &Library::performancesReady);
    QSignalSpy albums(&library, &Library::workAlbumsReady);
    QSignalSpy onRecord(&library, &Library::albumWorksReady);
    QSignalSpy composer(&library, &Library::composerWorksReady);
    QSignalSpy listed(&library, &Library::worksPerformancesReady);
    const QString dir = dirOf("ode-1990");
    // The six questions go out one after the other without waiting, so the worker has to keep each
    // answer with its own key.
    library.workLater(dir, 4);
    library.performancesLater(dir, 4);
    library.workAlbumsLater(dir);
    library.albumWorksLater(dir);
    library.composerWorksLater(QStringLiteral("Ludvik Brenner"));
    library.worksPerformancesLater({8100, 8200});
    // The wait runs the event loop, which the signals from the worker need to arrive. Each spy
    // must hold exactly one signal; a second answer to the same question would fail the check.
    QTRY_VERIFY_WITH_TIMEOUT(work.size() == 1 && performances.size() == 1 && albums.size() == 1 && onRecord.size() == 1
                                 && composer.size() == 1 && listed.size() == 1,
                             60000);
    QSqlDatabase db = gui();
    mb::Matcher *matcher = &m_rig.matcher();
    QCOMPARE(work.first().at(0).toString(), dir);
    QCOMPARE(work.first().at(1).toInt(), 4);
    // A movement name needs the album database, so this shows that the worker had an open reader
    // of its own. The check for movements further down does the same for the album's works.
    QVERIFY(work.first().at(2).toMap().contains("movement"));
    COMPARE_TEXT(json(work.first().at(2)), json(workOf(dir, 4, db, matcher)));
    QCOMPARE(performances.first().at(1).toInt(), 4);
    COMPARE_TEXT(json(performances.first().at(2)), json(DetailsWorker::performancesCompute(dir, 4, db, matcher)));
    QCOMPARE(albums.first().at(0).toString(), dir);
    COMPARE_TEXT(json(albums.first().at(1)), json(DetailsWorker::workAlbumsCompute(dir, db)));
    QVERIFY(onRecord.first().at(1).toMap().contains("movements"));
    COMPARE_TEXT(json(onRecord.first().at(1)), json(albumWorksOf(dir, db, matcher)));
    QCOMPARE(composer.first().at(0).toString(), QStringLiteral("Ludvik Brenner"));
    COMPARE_TEXT(json(composer.first().at(1)), json(composerWorksOf("Ludvik Brenner", db, matcher)));
    // The asked list comes back unchanged and in its order, which lets a page tell the answer to
    // its question from one to an earlier list.
    QCOMPARE(listed.first().at(0).toList(), (QVariantList{8100, 8200}));
    COMPARE_TEXT(json(listed.first().at(1)), json(DetailsWorker::worksPerformancesCompute({8100, 8200}, db, matcher)));
}

VELMORA_TEST_MAIN(TestWorksAnswers)
#include "tst_worksanswers.moc"
