// The works of the tracks, through the library's two steps against the fixture album database:
// identified records take the compositions of their release grouped under their works, records
// the database does not place get works guessed from their names when they sound classical, a
// second pass changes nothing, and a database that stops answering leaves the library as it was.
#include "librarian/librarian.h"
#include "library/library.h"
#include "records/albumdbopen.h"
#include "records/matcher.h"
#include "librarianfixture.h"
#include "libraryfixture.h"
#include "logcollector.h"
#include "testmain.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>
#include <QtTest/QtTest>

using namespace velmora;
using velmora::test::FixtureTrack;
using velmora::test::LibrarianRig;
using namespace velmora::test::lib;

namespace {

QString peopleMbid(int id)
{
    return QStringLiteral("7%1-0000-4000-8000-%2").arg(id, 7, 16, QLatin1Char('0')).arg(id, 12, 16, QLatin1Char('0'));
}

QList<FixtureTrack> timed(const QStringList &titles, const QList<int> &seconds)
{
    QList<FixtureTrack> list;
    for (int k = 0; k < titles.size(); ++k)
        list.append({titles.at(k), QStringLiteral("%1:%2").arg(seconds.at(k) / 60).arg(seconds.at(k) % 60, 2, 10,
                                                                                        QLatin1Char('0'))});
    return list;
}

// A record the album database does not place, its tracks given as (file path, title).
qint64 addUnplaced(const QString &dir, const QString &artist, const QList<QPair<QString, QString>> &tracks,
                   const QString &status = QStringLiteral("MB_NOMATCH"))
{
    QJsonArray list;
    for (const auto &[path, title] : tracks) {
        QJsonObject track{{QStringLiteral("path"), path}, {QStringLiteral("title"), title}};
        if (path.endsWith(QLatin1String(".iso")))
            track.insert(QStringLiteral("sacd"), true);
        list.append(track);
    }
    run("INSERT INTO albums(dir, mtime, title, artist, genre, tracklist, track_count, artist_search) VALUES(?, 1, 'Album', ?, "
        "'', ?, ?, lower(?))",
        {dir, artist, QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)), int(tracks.size()), artist});
    run("INSERT INTO enrich_album(dir, mb_status) VALUES(?, ?)", {dir, status});
    return value("SELECT id FROM albums WHERE dir=?", {dir}).toLongLong();
}

const char *const albumWorks =
    "SELECT a.dir, ac.composition, ac.title, coalesce(ac.catno,'-'), coalesce(ac.composer,'-'), ac.nparts_here, "
    "ac.nparts_all, ac.first_idx, ac.last_idx, ac.own, ac.classical FROM album_composition ac JOIN albums a ON a.id=ac.album "
    "ORDER BY a.dir, ac.composition";
const char *const trackWorks =
    "SELECT a.dir, tc.idx, tc.composition, tc.grp, coalesce(tc.composer,'-'), tc.source FROM track_composition tc JOIN albums "
    "a ON a.id=tc.album ORDER BY a.dir, tc.idx";

} // namespace

class TestWorkSteps : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void compositionsOfIdentifiedRecords();
    void aTrackFarFromTheReleaseLength_data();
    void aTrackFarFromTheReleaseLength();
    void batchesOfTheGivenSize();
    void worksGuessedFromNames();
    void worksFromTheTitlesOfTracks();
    void databaseClosedUnderTheStep();

private:
    // Identified as the release, its derivation and part placement caught up with the answer.
    qint64 addIdentified(const QString &name, const QString &artist, const QList<FixtureTrack> &tracks, int release);
    void deriveAll();
    LibrarianRig m_rig;
};

void TestWorkSteps::initTestCase()
{
    QVERIFY(m_rig.makeAlbumDatabase());
}

void TestWorkSteps::init()
{
    QVERIFY(m_rig.openLibrary());
}

void TestWorkSteps::cleanup()
{
    m_rig.closeLibrary();
}

qint64 TestWorkSteps::addIdentified(const QString &name, const QString &artist, const QList<FixtureTrack> &tracks,
                                    int release)
{
    const qint64 id = m_rig.addRecord(LibrarianRig::dir(name), name, artist, tracks, peopleMbid(release));
    run("UPDATE albums SET artist_search=lower(artist) WHERE id=?", {id});
    return id;
}

void TestWorkSteps::deriveAll()
{
    QSqlDatabase db = gui();
    QCOMPARE(Librarian::of(m_rig.library()).stepWorkIds(db, m_rig.matcher()), 0);
    // What the box-set part placement writes for a record that is the whole release.
    run("UPDATE enrich_album SET part_from=derived_from WHERE derived_from IS NOT NULL");
}

void TestWorkSteps::compositionsOfIdentifiedRecords()
{
    const qint64 symphony = addIdentified(
        "Symphony", "Harbour Philharmonic",
        timed({"I. Allegro", "II. Andante", "III. Scherzo", "IV. Finale", "Serenade", "Interlude"},
              {600, 420, 380, 700, 300, 60}),
        7150);
    addIdentified("Own", "Tilde Aas", timed({"Night Song", "Morning Song", "Little Dance"}, {200, 210, 220}), 7151);
    addIdentified("Covers", "Pim Sorel", timed({"Night Song", "Little Dance", "Pim's Tune"}, {190, 230, 250}), 7152);
    // Not identified: never picked.
    m_rig.addRecord(LibrarianRig::dir("Maybe"), "Maybe", "Tilde Aas", timed({"a", "b", "c"}, {200, 210, 220}),
                    peopleMbid(7151), "MB_MAYBE");
    deriveAll();
    // Rows of an older answer go.
    run("INSERT INTO track_composition(album, idx, composition, canon, grp, composer, perf, source) VALUES(?, 5, 1, 1, 1, "
        "NULL, 'x', 'file')",
        {symphony});

    QSqlDatabase db = gui();
    int ticks = 0;
    test::LogCollector log;
    QCOMPARE(Librarian::of(m_rig.library()).stepCompositions(db, m_rig.matcher(), 500, [&ticks]() { ++ticks; }), 0);
    QCOMPARE(ticks, 3);
    QCOMPARE(test::LogCollector::count(QStringLiteral("[librarian] έργα: 3 δίσκοι κοιτάχτηκαν, 3 με έργα")), 1);

    const QString s = LibrarianRig::dir("Symphony"), o = LibrarianRig::dir("Own"), c = LibrarianRig::dir("Covers");
    QCOMPARE(rowsOf(albumWorks),
             (QStringList{
                 // Someone else's song and a dance of a type that is not classical: neither own nor classical.
                 c + "|7345|Night Song|-|tilde aas|1|1|0|0|0|0",
                 c + "|7347|Little Dance|-|oskar brandl|1|1|1|1|0|0",
                 // The songwriter credited on her own release wrote her songs; the dance is not hers.
                 o + "|7345|Night Song|-|tilde aas|1|1|0|0|1|0",
                 o + "|7346|Morning Song|-|tilde aas|1|1|1|1|1|0",
                 o + "|7347|Little Dance|-|oskar brandl|1|1|2|2|0|0",
                 // Four movements under their symphony; a serenade of a classical type on its own.
                 s + "|7340|Symphony No. 1|-|oskar brandl|4|4|0|3|0|1",
                 s + "|7348|Serenade|-|oskar brandl|1|1|4|4|0|1",
             }));
    QCOMPARE(rowsOf(QStringLiteral("SELECT idx, composition, grp, composer, source FROM track_composition WHERE album=? ORDER "
                                   "BY idx"),
                    {symphony}),
             (QStringList{"0|7341|7340|oskar brandl|mb", "1|7342|7340|oskar brandl|mb", "2|7343|7340|oskar brandl|mb",
                          "3|7344|7340|oskar brandl|mb", "4|7348|7348|oskar brandl|mb"}));
    // The symphony's composer is classical and shown; the songwriter's only performance by another is not.
    QCOMPARE(rowsOf("SELECT akey, name, perfs, classical, shown FROM composer ORDER BY akey"),
             (QStringList{"oskar brandl|Oskar Brandl|3|1|1", "tilde aas|Tilde Aas|1|0|0"}));
    QCOMPARE(rowsOf("SELECT dir FROM enrich_album WHERE works_from IS derived_from ORDER BY dir"), (QStringList{c, o, s}));

    // A second pass finds nothing owed and changes nothing.
    const QStringList before = dumpTables(db);
    ticks = 0;
    QCOMPARE(Librarian::of(m_rig.library()).stepCompositions(db, m_rig.matcher(), 500, [&ticks]() { ++ticks; }), 0);
    QCOMPARE(ticks, 0);
    QCOMPARE(dumpTables(db), before);

    // A record whose folder changed its tracks is owed again, and its works follow the new list.
    run("UPDATE albums SET tracklist='[]' WHERE id=?", {symphony});
    run("UPDATE enrich_album SET part_from=derived_from WHERE dir=?", {s});
    QCOMPARE(Librarian::of(m_rig.library()).stepCompositions(db, m_rig.matcher(), 500, {}), 0);
    QCOMPARE(value("SELECT count(*) FROM track_composition WHERE album=?", {symphony}).toInt(), 0);
    QCOMPARE(value("SELECT works_from IS derived_from FROM enrich_album WHERE dir=?", {s}).toInt(), 1);
}

void TestWorkSteps::aTrackFarFromTheReleaseLength_data()
{
    QTest::addColumn<QString>("secondTime"); // the release says 7:00
    QTest::addColumn<QStringList>("tracks");
    QTest::newRow("16 s longer: another recording") << "7:16" << QStringList{"0|7341", "2|7343", "3|7344", "4|7348"};
    QTest::newRow("15 s longer: the same") << "7:15" << QStringList{"0|7341", "1|7342", "2|7343", "3|7344", "4|7348"};
    QTest::newRow("no time: no lengths compared") << "" << QStringList{"0|7341", "1|7342", "2|7343", "3|7344", "4|7348"};
}

void TestWorkSteps::aTrackFarFromTheReleaseLength()
{
    QFETCH(QString, secondTime);
    QFETCH(QStringList, tracks);
    QList<FixtureTrack> list = timed({"I", "II", "III", "IV", "V", "VI"}, {600, 420, 380, 700, 300, 60});
    list[1].time = secondTime;
    const qint64 id = addIdentified("Symphony", "Harbour Philharmonic", list, 7150);
    deriveAll();
    QSqlDatabase db = gui();
    QCOMPARE(Librarian::of(m_rig.library()).stepCompositions(db, m_rig.matcher(), 500, {}), 0);
    QCOMPARE(rowsOf("SELECT idx, composition FROM track_composition WHERE album=? ORDER BY idx", {id}), tracks);
}

void TestWorkSteps::batchesOfTheGivenSize()
{
    for (int k = 0; k < 3; ++k)
        addIdentified(QStringLiteral("Own %1").arg(k), "Tilde Aas", timed({"a", "b", "c"}, {200, 210, 220}), 7151);
    deriveAll();
    QSqlDatabase db = gui();
    const QString done = QStringLiteral("SELECT count(*) FROM enrich_album WHERE works_from IS derived_from");
    QCOMPARE(Librarian::of(m_rig.library()).stepCompositions(db, m_rig.matcher(), 2, {}), 1);
    QCOMPARE(value(done).toInt(), 2);
    QCOMPARE(Librarian::of(m_rig.library()).stepCompositions(db, m_rig.matcher(), 2, {}), 0);
    QCOMPARE(value(done).toInt(), 3);

    // A stop before the first record: nothing looked at, nothing written, more owed.
    addIdentified("Late", "Tilde Aas", timed({"a", "b", "c"}, {200, 210, 220}), 7151);
    deriveAll();
    const QStringList before = dumpTables(db);
    m_rig.library().stopForNow();
    QCOMPARE(Librarian::of(m_rig.library()).stepCompositions(db, m_rig.matcher(), 500, {}), 1);
    QCOMPARE(Librarian::of(m_rig.library()).stepGuessWorks(db, m_rig.matcher(), 100), 0);
    QCOMPARE(dumpTables(db), before);
}

void TestWorkSteps::worksGuessedFromNames()
{
    // Composers in the file names: a full name, a surname only, and two composers at once.
    const qint64 recital =
        addUnplaced("@1/Recital", "Anna Keys",
                    {{"01 Maren Holt - Sonata in A major K 331.flac", "Sonata"},
                     // By a surname only, and the nocturne is no classical work: dropped.
                     {"02 Holt - Harbour Nocturne Evening.flac", "Nocturne"},
                     // By a full name, but still not classical: dropped by the second look.
                     {"03 Maren Holt - Harbour Nocturne Evening.flac", "Nocturne again"},
                     {"04 Maren Holt and Ilse Keller - Sonata in A major K 331.flac", "Duo"},
                     // In a disc image the title names the work.
                     {"recital.iso", "Maren Holt - Sonata in A major K 331 (encore)"}});
    // The composer only in the folder.
    addUnplaced("@1/Maren Holt/Sonatas", "Anna Keys",
                {{"01 Sonata in A major K 331.flac", "One"}, {"02 Coastal Suite - II. Adagio.flac", "Two"},
                 {"03 Lantern Walk.flac", "Three"}},
                QStringLiteral("MB_MAYBE"));
    // A composer and a catalogue number, but nothing that sounds classical: no works, old ones go.
    const qint64 tribute =
        addUnplaced("@1/Tribute", "Anna Keys", {{"01 Maren Holt - Lantern Song K 331.flac", "Lantern Song"}});
    run("INSERT INTO track_composition(album, idx, composition, canon, grp, composer, perf, source) VALUES(?, 0, 7300, 7300, "
        "7300, 'maren holt', 'x', 'file')",
        {tribute});
    // Identified records are the other step's.
    addIdentified("Own", "Tilde Aas", timed({"Sonata K 331", "b", "c"}, {200, 210, 220}), 7151);

    QSqlDatabase db = gui();
    test::LogCollector log;
    QCOMPARE(Librarian::of(m_rig.library()).stepGuessWorks(db, m_rig.matcher(), 100), 0);
    QCOMPARE(test::LogCollector::count(QStringLiteral("[librarian] έργα από ονόματα αρχείων: 3 δίσκοι κοιτάχτηκαν, 2 με έργα (4 "
                                                      "κομμάτια)")),
             1);
    QCOMPARE(rowsOf(trackWorks),
             (QStringList{"@1/Maren Holt/Sonatas|0|7300|7300|maren holt|folder",
                          "@1/Maren Holt/Sonatas|1|7303|7312|maren holt|folder",
                          "@1/Recital|0|7300|7300|maren holt|file", "@1/Recital|4|7300|7300|maren holt|file"}));
    QCOMPARE(rowsOf(albumWorks),
             (QStringList{"@1/Maren Holt/Sonatas|7300|Sonata in A major|K. 331|maren holt|1|1|0|0|0|1",
                          "@1/Maren Holt/Sonatas|7312|Parent With|-|maren holt|1|2|1|1|0|1",
                          "@1/Recital|7300|Sonata in A major|K. 331|maren holt|2|1|0|4|0|1"}));
    Q_UNUSED(recital)
    const QString identity = m_rig.matcher().identity();
    QCOMPARE(rowsOf("SELECT dir, guess_from=? FROM enrich_album WHERE guess_from IS NOT NULL ORDER BY dir", {identity}),
             (QStringList{"@1/Maren Holt/Sonatas|1", "@1/Recital|1", "@1/Tribute|1"}));

    // Nothing owed under this database: a second pass changes nothing.
    const QStringList before = dumpTables(db);
    QCOMPARE(Librarian::of(m_rig.library()).stepGuessWorks(db, m_rig.matcher(), 100), 0);
    QCOMPARE(dumpTables(db), before);
    // A changed answer makes the record owed again.
    run("UPDATE enrich_album SET mb_status='MB_NOMATCH' WHERE dir='@1/Maren Holt/Sonatas'");
    QCOMPARE(value("SELECT guess_from IS NULL FROM enrich_album WHERE dir='@1/Maren Holt/Sonatas'").toInt(), 1);
    QCOMPARE(Librarian::of(m_rig.library()).stepGuessWorks(db, m_rig.matcher(), 1), 0);
    QCOMPARE(dumpTables(db), before.join('\n').replace("MB_MAYBE", "MB_NOMATCH").split('\n'));
}

// Files named by their number and movement only, the work and its catalogue number in the titles
// the tags give, the composer by surname and initial in the folder: the titles find the works, and
// the composer stands among the composers.
void TestWorkSteps::worksFromTheTitlesOfTracks()
{
    addUnplaced("@1/Holt, M", "Anna Keys",
                {{"01 Andante grazioso.flac", "Sonata in A major, K. 331: I. Andante grazioso"},
                 {"02 Adagio.flac", "Coastal Suite: II. Adagio"},
                 // The file's name finds its work; the title is not asked.
                 {"03 Sonata in A major K 331.flac", "Encore"},
                 {"04 Lantern Walk.flac", "Lantern Walk"}});
    QSqlDatabase db = gui();
    QCOMPARE(Librarian::of(m_rig.library()).stepGuessWorks(db, m_rig.matcher(), 100), 0);
    QCOMPARE(rowsOf(trackWorks),
             (QStringList{"@1/Holt, M|0|7300|7300|maren holt|folder", "@1/Holt, M|1|7303|7312|maren holt|folder",
                          "@1/Holt, M|2|7300|7300|maren holt|folder"}));
    QCOMPARE(rowsOf(albumWorks),
             (QStringList{"@1/Holt, M|7300|Sonata in A major|K. 331|maren holt|2|1|0|2|0|1",
                          "@1/Holt, M|7312|Parent With|-|maren holt|1|2|1|1|0|1"}));
    QCOMPARE(rowsOf("SELECT akey, name, classical, shown FROM composer"), QStringList{"maren holt|Maren Holt|1|1"});
}

void TestWorkSteps::databaseClosedUnderTheStep()
{
    addIdentified("Own", "Tilde Aas", timed({"Night Song", "Morning Song", "Little Dance"}, {200, 210, 220}), 7151);
    addUnplaced("@1/Recital", "Anna Keys", {{"01 Maren Holt - Sonata in A major K 331.flac", "Sonata"}});
    deriveAll();
    QSqlDatabase db = gui();
    const QStringList before = dumpTables(db);
    // The reader still believes its file open, but every question now fails.
    mb::Matcher reader(m_rig.albumDatabasePath());
    QVERIFY(reader.isOpen());
    QSqlDatabase::database(reader.connectionName(), false).close();
    test::LogCollector log;
    QCOMPARE(Librarian::of(m_rig.library()).stepCompositions(db, reader, 500, {}), 2);
    QCOMPARE(Librarian::of(m_rig.library()).stepGuessWorks(db, reader, 100), 2);
    QCOMPARE(dumpTables(db), before);
    QCOMPARE(test::LogCollector::count(QStringLiteral("[librarian] η βάση της MusicBrainz δεν απάντησε για τα έργα του @1/Own")),
             1);
    QCOMPARE(test::LogCollector::count(QStringLiteral("[librarian] η βάση της MusicBrainz δεν απάντησε για τα έργα από ονόματα")),
             1);
    // The next pass with a reader that answers does the work.
    QCOMPARE(Librarian::of(m_rig.library()).stepCompositions(db, m_rig.matcher(), 500, {}), 0);
    QCOMPARE(Librarian::of(m_rig.library()).stepGuessWorks(db, m_rig.matcher(), 100), 0);
    QCOMPARE(value("SELECT count(DISTINCT album) FROM track_composition").toInt(), 2);
}

VELMORA_TEST_MAIN(TestWorkSteps)
#include "tst_worksteps.moc"
