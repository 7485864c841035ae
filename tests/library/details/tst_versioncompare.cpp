/*
 * Tests two things behind the list of versions: compareWithReference, which judges a version's
 * track lengths against the reference A, and DetailsWorker::boxContents, which lists the discs
 * held of a box made of different albums. The first is a plain function fed with rows built here,
 * and several cases sit on either side of its limits. The second reads the library's tables, so
 * the records are written by SQL and the answer is flattened to text lines. Each case gets a new
 * library, while the album database for the box is built once and used again.
 */
#include "library/details/detailsworker.h"
#include "library/details/versionrows.h"
#include "library/library.h"
#include "records/currentdatabase.h"
#include "records/matcher.h"
#include "records/recordsfolder.h"
#include "common/settings.h"
#include "albumdbfixture.h"
#include "libraryfixture.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

#include <memory>

using namespace velmora;
using namespace velmora::test::lib;

namespace {

// Sets only the lengths and the range of discs, and the other fields keep their defaults. -1 at
// both ends means a whole record and not a part of a set.
VersionRow rowOf(const QList<int> &seconds, int partFirst = -1, int partLast = -1)
{
    VersionRow r;
    r.seconds = seconds;
    r.partFirst = partFirst;
    r.partLast = partLast;
    return r;
}

// changedTrack counts from 0 while the verdict texts count from 1: tenTracks(3, 5) makes the
// fourth track 203 + 5 = 208 s, which is shown as "track 4: 3:28". The default -1 matches no
// index, so the ten tracks run from 200 to 209 s, 2045 s in all.
QList<int> tenTracks(int changedTrack = -1, int by = 0)
{
    QList<int> s;
    for (int i = 0; i < 10; ++i)
        s.append(200 + i + (i == changedTrack ? by : 0));
    return s;
}

} // namespace

class TestVersionCompare : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void verdict_data();
    void verdict();
    void referenceIsItself();
    void box_data();
    void box();

private:
    void addDisc(const QString &dir, const QString &mbid, const QString &workId, int first, int last, int partOf,
                 const QString &boxAlbum, const QString &family = QString(), bool current = true);
    std::unique_ptr<Library> m_lib;
    QTemporaryDir m_mountDir;
    QTemporaryDir m_data;
};

void TestVersionCompare::initTestCase()
{
    useRootOnlyMounts(m_mountDir);
    mb::setDataDir(m_data.path());
}

void TestVersionCompare::init()
{
    // The old files and settings go before the Library is made, since it would otherwise start
    // from what the previous case left.
    removeLibraryFiles();
    Settings().clear();
    m_lib = std::make_unique<Library>();
    m_lib->waitForTidy();
}

void TestVersionCompare::cleanup()
{
    m_lib.reset();
}

// rel kind | label | detail, then the hint.
void TestVersionCompare::verdict_data()
{
    QTest::addColumn<QList<int>>("here");
    QTest::addColumn<QList<int>>("reference");
    QTest::addColumn<QPoint>("partsHere");
    QTest::addColumn<QPoint>("partsReference");
    QTest::addColumn<QString>("rel");
    QTest::addColumn<QString>("hint");
    const QPoint whole(-1, -1);

    // 2400 s against 3001 s, 601 s apart, is settled by the totals. In the next case 2999 s is 599
    // s away and the tracks are compared: they differ by 300 and 299 s, so track 1 is named.
    QTest::newRow("totals 40:00 against 50:01 are not the same record")
        << QList<int>{1200, 1200} << QList<int>{1500, 1501} << whole << whole
        << "warn|Probably not the same record|40:00 here, 50:01 in A"
        << "Very different length: 40:00 here, 50:01 in A, so the two are probably not the same record";
    QTest::newRow("totals 40:00 against 49:59 go on to the tracks")
        << QList<int>{1200, 1200} << QList<int>{1500, 1499} << whole << whole
        << "diff|A different cut|track 1: 20:00 here, 25:00 in A"
        << "A different cut from A: track 1 lasts 20:00 here and 25:00 in A";
    // 3 s is more than the 2 s allowed on a track, yet it is read as a shifted boundary between
    // tracks. A cut is expected at 5 s in the next case and already at 4 s further down.
    QTest::newRow("a track 3 s longer and the total 3 s longer is a split")
        << tenTracks(3, 3) << tenTracks() << whole << whole
        << "same|Same recording, tracks split differently|"
        << "The same recording as A, but the tracks are divided at slightly different points";
    QTest::newRow("a track 5 s longer and the total 5 s longer is a cut")
        << tenTracks(3, 5) << tenTracks() << whole << whole
        << "diff|A different cut|track 4: 3:28 here, 3:23 in A"
        << "A different cut from A: track 4 lasts 3:28 here and 3:23 in A";
    // Ten tracks of 2 s more put the totals 20 s apart, 2065 against 2045 s, and the verdict must
    // still be the same length. A check of the total that came before the tracks would call this a
    // cut.
    QList<int> twoSeconds = tenTracks();
    for (int &s : twoSeconds)
        s += 2;
    // The detail stands beside a loudness verdict once one is measured: it speaks of lengths alone.
    QTest::newRow("within 2 s on every track is the same length, whatever the totals")
        << twoSeconds << tenTracks() << whole << whole
        << "same|Same lengths|every track within 2 s of A"
        << "Probably the same mastering as A, since every track has the same length. Loudness has not been measured yet";
    // Tracks 3, 7 and 9 are each 4 s off, and the totals differ by 4 s because one +4 and the -4
    // cancel. The earliest is expected, so a later track may take its place only with a strictly
    // larger difference.
    QList<int> twoLargest = tenTracks(2, 4);
    twoLargest[6] -= 4;
    twoLargest[8] += 4;
    QTest::newRow("of two equal largest differences the earlier is named")
        << twoLargest << tenTracks() << whole << whole
        << "diff|A different cut|track 3: 3:26 here, 3:22 in A"
        << "A different cut from A: track 3 lasts 3:26 here and 3:22 in A";
    // The totals, 2400 and 2399 s, are close enough to pass, so the single track decides. The
    // short verdict reads the same in both directions, and only the hint says which side is the
    // single file.
    QTest::newRow("a single file here")
        << QList<int>{2400} << QList<int>{1200, 1199} << whole << whole
        << "none|Compared as a whole|one of the two is a single file"
        << "This version is a single file, so it can only be compared with A as a whole, not track by track";
    QTest::newRow("a single file in A")
        << QList<int>{1200, 1199} << QList<int>{2400} << whole << whole
        << "none|Compared as a whole|one of the two is a single file"
        << "A is a single file, so this version can only be compared with it as a whole, not track by track";
    // Both totals are 1800 s, so nothing but the number of tracks can tell the two apart.
    QTest::newRow("different counts")
        << QList<int>{600, 600, 600} << QList<int>{900, 900} << whole << whole
        << "diff|Different track list|3 tracks here, 2 in A" << "Different track list: 3 tracks here, 2 in A";
    // A total of 0 s means that the lengths are unknown, not that the record is short, so 0
    // against 3001 s must not end at the totals. The tracks are still compared, and track 2 is
    // named with 1501 s against the 1500 s of track 1.
    QTest::newRow("no lengths on one side skip the length test")
        << QList<int>{0, 0} << QList<int>{1500, 1501} << whole << whole
        << "diff|A different cut|track 2: 0:00 here, 25:01 in A"
        << "A different cut from A: track 2 lasts 0:00 here and 25:01 in A";
    // An empty list is not a single file, and with no tracks to speak of the detail stays empty.
    QTest::newRow("no lengths at all are the same length")
        << QList<int>{} << QList<int>{} << whole << whole
        << "same|Same lengths|"
        << "Probably the same mastering as A, since every track has the same length. Loudness has not been measured yet";
    // The lengths are equal, so the empty verdict comes from the disc ranges alone. The last case
    // below does the same with a whole record against discs 1 to 2.
    QTest::newRow("CD 2 against CD 1 of a set has no verdict")
        << tenTracks() << tenTracks() << QPoint(2, 2) << QPoint(1, 1) << "" << "";
    QTest::newRow("CD 2 against the same CD 2 is compared")
        << tenTracks() << tenTracks() << QPoint(2, 2) << QPoint(2, 2)
        << "same|Same lengths|every track within 2 s of A"
        << "Probably the same mastering as A, since every track has the same length. Loudness has not been measured yet";
    QTest::newRow("a whole record against a part has no verdict")
        << tenTracks() << tenTracks() << whole << QPoint(1, 2) << "" << "";
}

void TestVersionCompare::verdict()
{
    QFETCH(QList<int>, here);
    QFETCH(QList<int>, reference);
    QFETCH(QPoint, partsHere);
    QFETCH(QPoint, partsReference);
    QFETCH(QString, rel);
    QFETCH(QString, hint);
    const VersionRow r = rowOf(here, partsHere.x(), partsHere.y());
    const VersionRow a = rowOf(reference, partsReference.x(), partsReference.y());
    const Comparison c = compareWithReference(r, a);
    // An empty detail leaves a trailing bar, as in the split case, while an absent verdict gives
    // no bars at all, so the two cannot be mistaken for each other.
    const QString got = c.rel.isEmpty() ? QString()
                                        : QStringList{c.rel.value("kind").toString(), c.rel.value("label").toString(),
                                                      c.rel.value("detail").toString()}.join('|');
    if (!c.rel.isEmpty())
        QCOMPARE(c.rel.keys(), (QStringList{"detail", "kind", "label"}));
    QCOMPARE(got, rel);
    QCOMPARE(c.hint, hint);
}

void TestVersionCompare::referenceIsItself()
{
    // A is never judged by length against itself, not even as a single file.
    const VersionRow a = rowOf({2400});
    const Comparison c = compareWithReference(a, a);
    QCOMPARE(c.rel.value("kind").toString(), QStringLiteral("ref"));
    QCOMPARE(c.rel.value("label").toString(), QStringLiteral("Reference"));
    QCOMPARE(c.hint, QStringLiteral("A: the other versions in this list are compared with this one"));
}

void TestVersionCompare::addDisc(const QString &dir, const QString &mbid, const QString &workId, int first, int last,
                                 int partOf, const QString &boxAlbum, const QString &family, bool current)
{
    // An empty family must reach the table as NULL and not as empty text, hence the typed null
    // QVariant. face starts as NULL too, and box() sets it where a case needs it.
    run("INSERT INTO albums(dir, mtime, title, year, cover, family, face) VALUES(?, 1, ?, 2019, '', ?, ?)",
        {dir, QStringLiteral("Title of ") + dir.section('/', -1), family.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : family,
         QVariant(QMetaType(QMetaType::Int))});
    // part_from equals derived_from when the part columns are current. With current false they
    // differ, id-0 against id-1, and the part columns count as stale.
    run("INSERT INTO enrich_album(dir, mbid, mb_status, work_id, part_first, part_last, part_of, box_album, part_from, "
        "derived_from) VALUES(?, ?, 'MB_OK', ?, ?, ?, ?, ?, ?, 'id-1')",
        {dir, mbid, workId, first, last, partOf, boxAlbum.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : boxAlbum,
         current ? "id-1" : "id-0"});
}

// Each row: the asked folder, whether a reader is given, the flag, then the answer in short:
// "title|discs" and one "dir n[-last] albumId alsoOwn ownDir here" per disc.
void TestVersionCompare::box_data()
{
    QTest::addColumn<QString>("asked");
    QTest::addColumn<bool>("reader");
    QTest::addColumn<bool>("workFamily");
    QTest::addColumn<QStringList>("answer");

    // /box/cd3 stands for album rg:203 itself, so ownDir names it but alsoOwn is false. /box/cd6
    // belongs to the same album and finds /box/cd3 as another folder, so there alsoOwn is true.
    // /box/cd3copy is absent because disc 3 is already shown.
    const QStringList box{"The Northern Box|18",
                          "/box/cd1 1 rg:201 true /own/201 true",
                          "/box/cd3 3-4 rg:203 false /box/cd3 false",
                          "/box/cd5 5 - false - false",
                          "/box/cd6 6 rg:203 true /box/cd3 false"};
    QTest::newRow("a disc of a box of different albums") << "/box/cd1" << true << true << box;
    QStringList noReader = box;
    noReader[0] = "|18";
    QTest::newRow("without a reader the box has no title") << "/box/cd1" << false << true << noReader;
    // Only the mark for "here" moves, from cd1 to cd5. The box still counts 18 discs, although the
    // row of cd5 itself says 12.
    QStringList fromCd5 = noReader;
    fromCd5[1].replace(" true /own/201 true", " true /own/201 false");
    fromCd5[3] = "/box/cd5 5 - false - true";
    QTest::newRow("a disc that is no album of its own") << "/box/cd5" << false << false << fromCd5;
    // The flag does not follow the answer. /box/stale has a family equal to its work id, yet gives
    // false because its part columns are out of date, while /same/cd1 below gives true although it
    // has no box to show.
    QTest::newRow("stale part columns") << "/box/stale" << false << false << QStringList();
    QTest::newRow("a single-disc release") << "/single" << false << false << QStringList();
    QTest::newRow("not identified") << "/maybe" << false << false << QStringList();
    QTest::newRow("one album in every disc is no box of different albums") << "/same/cd1" << false << true << QStringList();
    // The one disc held of a box whose media the album database gives to different albums.
    QTest::newRow("the only disc held of a box of different albums")
        << "/lone/cd2" << true << true << QStringList{"The Northern Box|3", "/lone/cd2 2 rg:92 false - true"};
    // One disc cannot show by itself that the box mixes albums. The album database settles it in
    // the row above, and without a reader the answer stays empty.
    QTest::newRow("the only disc held, and no reader to tell") << "/lone/cd2" << false << true << QStringList();
    QTest::newRow("not in the library") << "/nowhere" << false << false << QStringList();
}

void TestVersionCompare::box()
{
    QFETCH(QString, asked);
    QFETCH(bool, reader);
    QFETCH(bool, workFamily);
    QFETCH(QStringList, answer);

    // Release 10 of the fixture database is the box; the library holds discs 1, 3-4, 5, 6 and a
    // second folder for disc 3, whose name sorts later.
    const QString boxMbid = test::fixtureMbid(10);
    addDisc("/box/cd1", boxMbid, "rg:900", 1, 1, 18, "rg:201", "rg:900");
    addDisc("/box/cd3", boxMbid, "rg:900", 3, 4, 18, "rg:203");
    addDisc("/box/cd3copy", boxMbid, "rg:900", 3, 3, 18, "rg:299");
    addDisc("/box/cd5", boxMbid, "rg:900", 5, 5, 12, "");
    addDisc("/box/cd6", boxMbid, "rg:900", 6, 6, 18, "rg:203");
    addDisc("/box/stale", boxMbid, "rg:900", 7, 7, 18, "rg:207", "rg:900", false);
    addDisc("/single", test::fixtureMbid(1), "rg:1", 1, 1, 1, "");
    addDisc("/same/cd1", test::fixtureMbid(2), "rg:2", 1, 1, 2, "rg:5", "rg:2");
    addDisc("/same/cd2", test::fixtureMbid(2), "rg:2", 2, 2, 2, "rg:5", "rg:2");
    // Same release as the discs of rg:900 but another work id, which keeps the two groups apart:
    // this disc 2 is missing from the big box, and the discs of the big box are missing from its
    // own answer.
    addDisc("/lone/cd2", boxMbid, "rg:901", 2, 2, 3, "rg:92", "rg:901");
    run("INSERT INTO albums(dir, mtime, family, face) VALUES('/own/201', 1, 'rg:201', 1)");
    // Gives cd3 the same pair as /own/201, a family and face 1, so that it is found as the folder
    // of album rg:203.
    run("UPDATE albums SET family='rg:203', face=1 WHERE dir='/box/cd3'");
    run("INSERT INTO albums(dir, mtime) VALUES('/maybe', 1)");
    // Release, work id and part columns all fit the box, so the uncertain status alone has to keep
    // this disc 2 out of it.
    run("INSERT INTO enrich_album(dir, mbid, mb_status, work_id, part_first, part_last, part_of, part_from, derived_from) "
        "VALUES('/maybe', ?, 'MB_MAYBE', 'rg:900', 2, 2, 18, 'id-1', 'id-1')", {boxMbid});

    std::unique_ptr<mb::Matcher> matcher;
    if (reader) {
        const QString path = m_data.path() + "/box.db";
        // The first row that needs a reader builds the file and later rows find it again, since
        // m_data lives as long as the test object.
        QVERIFY(QFile::exists(path) || test::makeAlbumDb(path));
        matcher = std::make_unique<mb::Matcher>(path);
        QVERIFY(matcher->isOpen());
    }
    QSqlDatabase db = gui();
    // Starts as the opposite of the expected value, so a call that leaves the flag untouched fails
    // the check.
    bool flag = !workFamily;
    const QVariantMap got = DetailsWorker::boxContents(asked, db, matcher.get(), &flag);
    QCOMPARE(flag, workFamily);

    QStringList lines;
    if (!got.isEmpty()) {
        QCOMPARE(got.keys(), (QStringList{"cds", "discs", "title"}));
        lines << got.value("title").toString() + '|' + got.value("discs").toString();
        for (const QVariant &v : got.value("cds").toList()) {
            const QVariantMap cd = v.toMap();
            QString n = cd.value("n").toString();
            // last is given only for a folder that holds several discs, as /box/cd3 with "3-4".
            if (cd.contains("last"))
                n += '-' + cd.value("last").toString();
            QCOMPARE(cd.value("album").toBool(), !cd.value("albumId").toString().isEmpty());
            QCOMPARE(cd.value("title").toString(), "Title of " + cd.value("dir").toString().section('/', -1));
            QCOMPARE(cd.value("year").toString(), QStringLiteral("2019"));
            // A dash stands in for an empty value, so every line keeps its six columns and a
            // missing id cannot be read as the next field.
            lines << QStringList{cd.value("dir").toString(), n,
                                 cd.value("albumId").toString().isEmpty() ? "-" : cd.value("albumId").toString(),
                                 cd.value("alsoOwn").toString(),
                                 cd.value("ownDir").toString().isEmpty() ? "-" : cd.value("ownDir").toString(),
                                 cd.value("here").toString()}.join(' ');
        }
    }
    QCOMPARE(lines, answer);
}

VELMORA_TEST_MAIN(TestVersionCompare)
#include "tst_versioncompare.moc"
