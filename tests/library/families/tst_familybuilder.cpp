// Families of versions written into the library: who is a member, the face, the count, the box
// naming, what a listener's marks do, and the queue that rebuilds them in batches.
#include "library/families/editiondates.h"
#include "library/families/familybuilder.h"
#include "library/families/rebuildqueue.h"
#include "library/library.h"
#include "library/schema/sqltransaction.h"
#include "librarianfixture.h"
#include "libraryfixture.h"
#include "logcollector.h"
#include "testmain.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtSql/QSqlQuery>
#include <QtTest/QtTest>

using namespace velmora;
using velmora::test::LibrarianRig;

namespace {

// Stands in derived_from after the release and is also handed to the builder, which passes over
// records made under another identity. The tests here use this fixed text and don't ask a matcher.
const QString kIdentity = QStringLiteral("schema=11 · id_epoch=e1 · fold=");

// One folder as the look and the librarian leave it.
struct Folder
{
    // Two constructors let a folder be named by a literal or by a built QString. Everything else
    // keeps its default, so two folders that differ only in name are versions of the same album.
    Folder(const char *folderName = "") : name(QString::fromUtf8(folderName)) {}
    Folder(const QString &folderName) : name(folderName) {}
    QString name;
    // The listener's marks are inserted with this same release as their sig. A test that changes
    // the release after marking a folder makes that mark lapse.
    QString release = QStringLiteral("rel-1");
    QString work = QStringLiteral("rg:1");
    // The artist goes into albums and releaseArtist into enrich_album. They are separate fields so
    // that a test can make the folder disagree with its release.
    QString artist = QStringLiteral("Mira Okafor");
    QString releaseArtist = QStringLiteral("Mira Okafor");
    // The later firstSeen wins the face; mtime decides only when these are equal, and the folder
    // path when both are.
    qint64 firstSeen = 100;
    qint64 mtime = 10;
    QString badge = QStringLiteral("44.1kHz");
    QList<int> seconds = {241, 198, 305, 222, 187};
    QStringList titles = {"Lamplight", "Harbour Wall", "Slow Bells", "Paper Boats", "North Window"};
    // Below 0 means no verdict, and all the part columns are stored as NULL. 0 means the whole
    // set, and 1 or more is a disc number.
    int partFirst = -1;
    int partLast = -1;
    int partOf = 0;
    bool soft = false;
    QString box;
    QString status = QStringLiteral("MB_OK");
    // Empty is stored as NULL, meaning no print was taken. That is different from a print that
    // can't be read, which one of the rows below sets up.
    QString soundprint;
};

// The list of lengths decides how many tracks there are; a missing title becomes an empty string.
// A length of 241 is written as 4:01.
QString tracklistOf(const Folder &f)
{
    QJsonArray list;
    for (int k = 0; k < f.seconds.size(); ++k)
        list.append(QJsonObject{{"path", QStringLiteral("%1.flac").arg(k + 1)},
                                {"title", f.titles.value(k)},
                                {"time", QStringLiteral("%1:%2").arg(f.seconds.at(k) / 60).arg(f.seconds.at(k) % 60, 2, 10, QLatin1Char('0'))}});
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

// Writes both halves of a folder, the scan's row in albums and the identification in enrich_album.
// No family columns are filled in, so whatever the tests read there comes from a build or from
// their own UPDATE.
void add(const Folder &f)
{
    const QString dir = LibrarianRig::dir(f.name);
    // The print is dated with the folder's own mtime, so it counts as taken from the files as they
    // are now.
    test::lib::run(QStringLiteral("INSERT INTO albums(dir, mtime, first_seen, title, artist, genre, tracklist, track_count, "
                                  "badge, sound_fp, sound_fp_at) VALUES(?, ?, ?, 'Night Lanterns', ?, 'Folk', ?, ?, ?, ?, ?)"),
                   {dir, f.mtime, f.firstSeen, f.artist, tracklistOf(f), int(f.seconds.size()), f.badge,
                    f.soundprint.isEmpty() ? QVariant() : QVariant(f.soundprint),
                    f.soundprint.isEmpty() ? QVariant() : QVariant(f.mtime)});
    const QString derived = f.release + QLatin1Char('|') + kIdentity;
    // When there is a part verdict, part_from gets the same text as derived_from, which marks the
    // verdict as current for this identification.
    const bool part = f.partFirst >= 0;
    test::lib::run(QStringLiteral("INSERT INTO enrich_album(dir, mbid, mb_status, confidence, work_id, mb_artist, "
                                  "derived_from, part_first, part_last, part_of, part_from, box_album, part_soft) "
                                  "VALUES(?, ?, ?, 1.0, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                   {dir, f.release, f.status, f.work, f.releaseArtist, derived, part ? QVariant(f.partFirst) : QVariant(),
                    part ? QVariant(f.partLast) : QVariant(), part ? QVariant(f.partOf) : QVariant(),
                    part ? QVariant(derived) : QVariant(), f.box.isEmpty() ? QVariant() : QVariant(f.box),
                    f.soft ? QVariant(1) : QVariant()});
}

// buildFamily runs inside a transaction that this helper opens and commits. Tests that call the
// queue functions instead leave the transaction to them.
bool build(const QString &family)
{
    QSqlDatabase db = test::lib::gui();
    SqlTransaction tx(db, "test family");
    if (!tx.begin() || !family::buildFamily(db, family, kIdentity))
        return false;
    return tx.commit();
}

// "name|face|family_n" of every folder in the family, by name.
QStringList familyRows(const QString &family)
{
    // The paths start with a prefix of three characters, so substr from position 4 leaves the bare
    // name. A dash stands for NULL: only the face carries a 1 and the number of versions.
    QStringList out;
    for (const QString &row : LibrarianRig::rows(
             "SELECT substr(dir, 4), coalesce(face, '-'), coalesce(family_n, '-') FROM albums WHERE family=? ORDER BY dir",
             {family}))
        out << row;
    return out;
}

} // namespace

// Each test adds folders, plants marks or old values with plain SQL, builds one family or runs the
// queue, and compares the family columns. Where the queue itself is checked, family_dirty is
// emptied after the setup, so that only what the tested call puts there is counted.
class TestFamilyBuilder : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void faceAndCount_data();
    void faceAndCount();
    void aLoneFolderIsNoFamily();
    void tooManyWholeVersions();
    void notAVersionLapsesWithANewIdentity();
    void shownSeparately();
    void artistsThatDisagree();
    void differentRecordsLeave();
    void aMemberMovesFamily();
    void aBoxOfOneWithDiscsElsewhere();
    void boxNaming();
    void queueBatches();
    void queueStopAndFailure();
    void rebuildNow();
    void deletingTheFaceClearsTheRest();
    void aStarRebuildsTheFamilyAtOnce();
    void aTrackFollowedIntoAnotherVersion();
    void editionDatesInBatches();

private:
    LibrarianRig m_rig;
};

void TestFamilyBuilder::initTestCase()
{
    QVERIFY(m_rig.makeAlbumDatabase());
}

void TestFamilyBuilder::init()
{
    QVERIFY(m_rig.openLibrary());
}

void TestFamilyBuilder::cleanup()
{
    m_rig.closeLibrary();
}

void TestFamilyBuilder::faceAndCount_data()
{
    QTest::addColumn<QList<Folder>>("folders");
    QTest::addColumn<QStringList>("starred");
    QTest::addColumn<QStringList>("rows");

    // The first rows go down the order of preference one step at a time: a star, then the later
    // firstSeen, then the newer mtime, then the greater path. Each row makes the folders equal in
    // the steps above the one it tests.
    Folder a{"A"};
    Folder b{"B"};
    b.firstSeen = 200;
    QTest::newRow("added last is the face") << QList<Folder>{a, b} << QStringList() << QStringList{"A|-|-", "B|1|2"};
    QTest::newRow("starred beats added last") << QList<Folder>{a, b} << QStringList{"A"} << QStringList{"A|1|2", "B|-|-"};
    Folder c{"C"};
    c.mtime = 20;
    QTest::newRow("same day: newer files") << QList<Folder>{a, c} << QStringList() << QStringList{"A|-|-", "C|1|2"};
    Folder d{"D"};
    QTest::newRow("all equal: greater folder") << QList<Folder>{a, d} << QStringList() << QStringList{"A|-|-", "D|1|2"};

    // A box's disc 2 against a plain CD: the CD faces; a folder of the whole box beats both. The
    // disc sits in a folder of its own, so the CD beside nothing counts as a version.
    Folder disc{"Box/CD2"};
    disc.release = "box-1";
    disc.partFirst = disc.partLast = 2;
    disc.partOf = 3;
    // Added long after the plain CD, so by date alone the disc would win. The row shows that being
    // a whole album outranks being added last.
    disc.firstSeen = 500;
    Folder whole{"Whole Box"};
    whole.release = "box-1";
    // First and last of 0 with a count of 3 describe a folder that holds all the discs. It is as
    // old as the plain CD and still faces the family, and the three folders count as three
    // versions.
    whole.partFirst = 0;
    whole.partLast = 0;
    whole.partOf = 3;
    QTest::newRow("a plain CD faces a disc of a box") << QList<Folder>{disc, a} << QStringList() << QStringList{"A|1|2", "Box/CD2|-|-"};
    QTest::newRow("the whole box faces both") << QList<Folder>{disc, a, whole} << QStringList()
                                              << QStringList{"A|-|-", "Box/CD2|-|-", "Whole Box|1|3"};

    // Discs 1 and 3 of R and disc 1 of S: R has more discs present.
    Folder r1{"R1"}, r3{"R3"}, s1{"S1"};
    r1.release = r3.release = "rel-R";
    s1.release = "rel-S";
    // All three start with the same lengths, and r3 gets its own below because it is another disc.
    // R1 and S1 stay alike, being disc 1 of two releases.
    for (Folder *f : {&r1, &r3, &s1}) {
        f->partOf = 3;
        f->seconds = {300, 310, 320, 330};
    }
    r1.partFirst = r1.partLast = 1;
    r3.partFirst = r3.partLast = 3;
    r3.seconds = {100, 110, 120, 130};
    s1.partFirst = s1.partLast = 1;
    // The late date would give S1 the face if the number of discs present didn't count first.
    s1.firstSeen = 900;
    // R1 and R3 together are one version and S1 is the other, hence 2. Within the release the
    // lowest disc faces, although R3 has the greater path.
    QTest::newRow("the release with more discs faces") << QList<Folder>{s1, r3, r1} << QStringList()
                                                       << QStringList{"R1|1|2", "R3|-|-", "S1|-|-"};

    // Two folders with the same sound count once; holding different discs they count apart.
    Folder p{"P"}, q{"Q"};
    // Both folders would count as versions if they had no print, as in the first row. The equal
    // prints bring the count down to 1, and the later one still faces.
    p.soundprint = q.soundprint = "fp-1";
    q.firstSeen = 200;
    QTest::newRow("an identical copy counts once") << QList<Folder>{p, q} << QStringList() << QStringList{"P|-|-", "Q|1|1"};
    // The same disc of two releases with one sound counts once.
    Folder u = r1, v = s1;
    u.name = "U";
    v.name = "V";
    u.soundprint = v.soundprint = "fp-2";
    QTest::newRow("one disc, one sound") << QList<Folder>{u, v} << QStringList() << QStringList{"U|-|-", "V|1|1"};
    // The row above holds its own copies of the folders, so they can be changed here and reused.
    // With no prints to compare, the same disc of two releases counts as two.
    u.soundprint = v.soundprint = QString();
    QTest::newRow("one disc, two sounds") << QList<Folder>{u, v} << QStringList() << QStringList{"U|-|-", "V|1|2"};
    Folder bad1{"Bad1"}, bad2{"Bad2"};
    // The two texts are equal, but a print that can't be read proves nothing about the sound, so
    // the folders are not merged and the count is 2.
    bad1.soundprint = bad2.soundprint = "!";
    bad2.firstSeen = 200;
    QTest::newRow("unreadable prints count apart") << QList<Folder>{bad1, bad2} << QStringList()
                                                   << QStringList{"Bad1|-|-", "Bad2|1|2"};

    // Three discs in one parent folder and a plain folder beside them: one version.
    Folder set1{"Set/CD1"}, set2{"Set/CD2"}, set3{"Set/CD3"}, beside{"Set/Booklet scans"};
    int n = 1;
    // Each disc gets lengths of its own: disc 1 runs 100, 110, 120, 130 and disc 2 runs 200, 220,
    // 240, 260, so none passes for a copy of another.
    for (Folder *f : {&set1, &set2, &set3}) {
        f->release = "set-rel";
        f->partFirst = f->partLast = n;
        f->partOf = 3;
        f->seconds = {100 * n, 110 * n, 120 * n, 130 * n};
        ++n;
    }
    // The plain folder is no disc and therefore faces, but it shares the parent folder with the
    // set. The family is still kept, with a count of 1 for all four folders.
    QTest::newRow("discs of one set and a folder beside them") << QList<Folder>{set1, set2, set3, beside} << QStringList()
                                                               << QStringList{"Set/Booklet scans|1|1", "Set/CD1|-|-",
                                                                              "Set/CD2|-|-", "Set/CD3|-|-"};
    // A soft part whose only other part has the same lengths is a second copy, no disc: as a plain
    // CD it faces the family.
    Folder soft1{"Soft1"}, soft2{"Soft2"};
    soft1.partFirst = soft1.partLast = 1;
    soft2.partFirst = soft2.partLast = 2;
    soft1.partOf = soft2.partOf = 2;
    // Neither disc is soft, so the numbers are believed in spite of the equal lengths: two discs
    // of one release, one version, faced by disc 1.
    QTest::newRow("two discs of one length") << QList<Folder>{soft1, soft2} << QStringList()
                                             << QStringList{"Soft1|1|1", "Soft2|-|-"};
    soft2.soft = true;
    QTest::newRow("a soft disc of the same length") << QList<Folder>{soft1, soft2} << QStringList()
                                                    << QStringList{"Soft1|-|-", "Soft2|1|1"};
    // With lengths of its own the soft disc is believed again. The result is the same as for two
    // firm discs, and disc 1 gets the face back.
    soft2.seconds = {100, 120, 140, 160, 180};
    QTest::newRow("a soft disc of other lengths") << QList<Folder>{soft1, soft2} << QStringList()
                                                  << QStringList{"Soft1|1|1", "Soft2|-|-"};
}

// The stars are written before the build, because the builder reads them while choosing the face.
// Their sig equals the folder's release, without which they would not speak for it.
void TestFamilyBuilder::faceAndCount()
{
    QFETCH(QList<Folder>, folders);
    QFETCH(QStringList, starred);
    QFETCH(QStringList, rows);
    for (const Folder &f : folders)
        add(f);
    for (const QString &name : starred)
        test::lib::run("INSERT INTO listener_version(dir, starred, sig) VALUES(?, 1, 'rel-1')", {LibrarianRig::dir(name)});
    QVERIFY(build("rg:1"));
    QCOMPARE(familyRows("rg:1"), rows);
}

void TestFamilyBuilder::aLoneFolderIsNoFamily()
{
    add(Folder{"A"});
    // Plants the values of an earlier family. The build has to clear all three columns, not merely
    // refrain from setting them.
    test::lib::run("UPDATE albums SET family='rg:1', face=1, family_n=1");
    QVERIFY(build("rg:1"));
    QCOMPARE(LibrarianRig::rows("SELECT coalesce(family,'-'), coalesce(face,'-'), coalesce(family_n,'-') FROM albums"),
             QStringList{"-|-|-"});
}

void TestFamilyBuilder::tooManyWholeVersions()
{
    // The names are padded to two digits, V00 to V20, and the 21 folders are alike in everything
    // else. As whole versions of one album they are too many to be believed.
    for (int k = 0; k < 21; ++k)
        add(Folder{QStringLiteral("V%1").arg(k, 2, 10, QLatin1Char('0'))});
    // In a family of normal size this mark would make the builder write separate=2 for the other
    // members, so a count of 0 below shows that it gave up before that step.
    test::lib::run("INSERT INTO listener_version(dir, separate, sig) VALUES(?, 1, 'rel-1')", {LibrarianRig::dir("V03")});
    QVERIFY(build("rg:1"));
    QCOMPARE(familyRows("rg:1"), QStringList());
    // Too many to be a family: nobody is marked as shown separately either.
    QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM listener_version WHERE separate=2"), QStringLiteral("0"));
}

void TestFamilyBuilder::notAVersionLapsesWithANewIdentity()
{
    Folder b{"B"};
    // Being added last, B would be the face. Marked as no version, it loses both the face and its
    // place in the count, and C beats A by its path.
    b.firstSeen = 200;
    add(Folder{"A"});
    add(b);
    add(Folder{"C"});
    test::lib::run("INSERT INTO listener_version(dir, apart, sig) VALUES(?, 1, 'rel-1')", {LibrarianRig::dir("B")});
    QVERIFY(build("rg:1"));
    QCOMPARE(familyRows("rg:1"), (QStringList{"A|-|-", "C|1|2"}));
    // Identified again as another release of the same album: the old mark no longer speaks.
    test::lib::run("UPDATE enrich_album SET mbid='rel-2', derived_from=? WHERE dir=?",
                   {QStringLiteral("rel-2|") + kIdentity, LibrarianRig::dir("B")});
    QVERIFY(build("rg:1"));
    QCOMPARE(familyRows("rg:1"), (QStringList{"A|-|-", "B|1|3", "C|-|-"}));
}

void TestFamilyBuilder::shownSeparately()
{
    add(Folder{"A"});
    add(Folder{"B"});
    add(Folder{"C"});
    // 1 is the listener's own mark. The build answers with 2 on the other members and names the
    // family in separate_of, so its own rows can be told from the listener's.
    test::lib::run("INSERT INTO listener_version(dir, separate, sig) VALUES(?, 1, 'rel-1')", {LibrarianRig::dir("B")});
    QVERIFY(build("rg:1"));
    QCOMPARE(familyRows("rg:1"), QStringList());
    QCOMPARE(LibrarianRig::rows("SELECT substr(dir,4), separate, coalesce(separate_of,'-') FROM listener_version ORDER BY dir"),
             (QStringList{"A|2|rg:1", "B|1|-", "C|2|rg:1"}));
    // The next build separates it again and changes no row.
    const QStringList before = LibrarianRig::rows("SELECT * FROM listener_version ORDER BY dir");
    QVERIFY(build("rg:1"));
    QCOMPARE(LibrarianRig::rows("SELECT * FROM listener_version ORDER BY dir"), before);
}

void TestFamilyBuilder::artistsThatDisagree()
{
    // A lone folder whose artist is another beside agreeing versions stays out.
    Folder other{"Other"};
    // Only the folder's own artist differs; its release, titles and lengths equal those of A and
    // B. Since those two agree with the release, the odd one is left out.
    other.artist = "Kasimir Ott";
    add(Folder{"A"});
    add(Folder{"B"});
    add(other);
    QVERIFY(build("rg:1"));
    QCOMPARE(familyRows("rg:1"), (QStringList{"A|-|-", "B|1|2"}));

    // Three folders of one release, one differing artist, nothing that agrees: they form the family.
    Folder x{"X"}, y{"Y"}, z{"Z"};
    // The folders agree with each other but not with the artist of their release. No member
    // matches the release, so there is nothing to side with, and all three stay.
    for (Folder *f : {&x, &y, &z}) {
        f->work = "rg:2";
        f->release = "rel-9";
        f->artist = "DJ Somebody";
    }
    add(x);
    add(y);
    add(z);
    QVERIFY(build("rg:2"));
    QCOMPARE(familyRows("rg:2").size(), 3);
}

void TestFamilyBuilder::differentRecordsLeave()
{
    Folder a{"A"}, b{"B"};
    // No title and no length is shared with A, so the two can't be the same record even though
    // both were identified as rg:1.
    b.titles = {"Tune One", "Tune Two", "Tune Three", "Tune Four", "Tune Five"};
    b.seconds = {400, 420, 440, 460, 480};
    add(a);
    add(b);
    test::lib::run("UPDATE albums SET family='rg:1'");
    QVERIFY(build("rg:1"));
    // A goes as well: once B is out it is alone, and a lone folder is no family. The planted
    // family values have to be gone from both.
    QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM albums WHERE family IS NOT NULL"), QStringLiteral("0"));
}

void TestFamilyBuilder::aMemberMovesFamily()
{
    Folder a{"A"}, b{"B"}, c{"C"};
    add(a);
    add(b);
    c.work = "rg:2";
    add(c);
    // All three start in rg:9, with C as its face and a count of 3. Their work ids say otherwise:
    // A and B belong to rg:1 and C to rg:2.
    test::lib::run("UPDATE albums SET family='rg:9', face=NULL");
    test::lib::run("UPDATE albums SET face=1, family_n=3 WHERE dir=?", {LibrarianRig::dir("C")});
    test::lib::run("DELETE FROM family_dirty");
    QVERIFY(build("rg:1"));
    QCOMPARE(familyRows("rg:1"), (QStringList{"A|-|-", "B|1|2"}));
    // The old family is gone whole and owed a rebuild.
    QCOMPARE(familyRows("rg:9"), QStringList());
    QCOMPARE(LibrarianRig::rows("SELECT family FROM family_dirty"), QStringList{"rg:9"});
}

void TestFamilyBuilder::aBoxOfOneWithDiscsElsewhere()
{
    // One folder of box B is itself the box's album; three of its discs are versions of other albums.
    Folder member{"Member"};
    member.work = "box:B";
    member.release = "box-rel";
    member.partFirst = member.partLast = 1;
    member.partOf = 4;
    member.box = "box:B";
    add(member);
    // These three carry the work ids rg:12, rg:13 and rg:14, so they aren't members of box:B and
    // are tied to it only through box_album.
    for (int k = 2; k <= 4; ++k) {
        Folder disc{QStringLiteral("Disc%1").arg(k)};
        disc.work = QStringLiteral("rg:%1").arg(10 + k);
        disc.release = "box-rel";
        disc.partFirst = disc.partLast = k;
        disc.partOf = 4;
        disc.box = "box:B";
        add(disc);
    }
    QVERIFY(build("box:B"));
    // A single member would normally be no family. Here the discs held under other albums count
    // along, 1 + 3 = 4, while their own rows are not given this family.
    QCOMPARE(familyRows("box:B"), QStringList{"Member|1|4"});
}

void TestFamilyBuilder::boxNaming()
{
    // Disc 1 of a set whose discs belong to two boxes beside the album: the face carries the
    // edition's title, year and release; a title that already ends with the edition's name keeps none.
    Folder d1{"Set CD1"}, plain{"Plain"};
    d1.release = "set-rel";
    d1.partFirst = d1.partLast = 1;
    d1.partOf = 2;
    d1.box = "box:X";
    d1.firstSeen = 900;
    // The copy keeps disc 1 of 2 but belongs to another box and release. Its early date leaves the
    // face to Set CD1, so the names expected below come from that edition.
    Folder d2 = d1;
    d2.name = "Other Box CD1";
    d2.box = "box:Y";
    d2.release = "set-rel-2";
    d2.firstSeen = 10;
    add(d1);
    add(d2);
    add(plain);
    // Setting edition_of to the release marks the title and date as belonging to the current
    // identification.
    test::lib::run("UPDATE enrich_album SET edition_title='Complete Recordings', edition_date='2004-05-01', edition_of=mbid");
    // Without a plain CD, the discs face the family.
    test::lib::run("DELETE FROM albums WHERE dir=?", {LibrarianRig::dir("Plain")});
    test::lib::run("DELETE FROM family_dirty");
    QVERIFY(build("rg:1"));
    // The year is the first part of 2004-05-01, and family_box holds the release of the face, not
    // the name of its box.
    QCOMPARE(LibrarianRig::rows("SELECT substr(dir,4), coalesce(family_title,'-'), coalesce(family_year,'-'), "
                                "coalesce(family_box,'-') FROM albums WHERE face=1"),
             QStringList{"Set CD1|Complete Recordings|2004|set-rel"});
    // Both boxes are owed a rebuild: their discs' count may have changed.
    QCOMPARE(LibrarianRig::rows("SELECT family FROM family_dirty ORDER BY family"), (QStringList{"box:X", "box:Y"}));
    // The title now ends with the edition's name, and adding it again would show it twice, so
    // family_title goes back to NULL on the next build.
    test::lib::run("UPDATE albums SET title='Night Lanterns Complete Recordings'");
    QVERIFY(build("rg:1"));
    QCOMPARE(LibrarianRig::cell("SELECT coalesce(family_title,'-') FROM albums WHERE face=1"), QStringLiteral("-"));
}

void TestFamilyBuilder::queueBatches()
{
    QSqlDatabase db = test::lib::gui();
    test::lib::run("DELETE FROM family_dirty");
    // The -1 shows that the count is written even when the queue is empty, where the answer is
    // Done with 0.
    int count = -1;
    QCOMPARE(family::rebuildDirtyFamilies(db, 500, 60000, kIdentity, {}, &count), family::Rebuilt::Done);
    QCOMPARE(count, 0);

    add(Folder{"A"});
    add(Folder{"B"});
    test::lib::run("DELETE FROM family_dirty");
    QSqlQuery q(db);
    // Makes 500 queued names that no folder belongs to. Each one still uses up a place in the
    // batch and leaves the queue, so with rg:1 added the 501 entries need two calls.
    QVERIFY(q.exec("WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k+1 FROM n WHERE k<500) "
                   "INSERT INTO family_dirty SELECT 'rg:none' || k FROM n"));
    test::lib::run("INSERT INTO family_dirty VALUES('rg:1')");
    QCOMPARE(family::rebuildDirtyFamilies(db, 500, 60000, kIdentity, {}, &count), family::Rebuilt::More);
    QCOMPARE(count, 500);
    QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM family_dirty"), QStringLiteral("1"));
    QCOMPARE(family::rebuildDirtyFamilies(db, 500, 60000, kIdentity, {}, &count), family::Rebuilt::Done);
    QCOMPARE(count, 1);
    QCOMPARE(familyRows("rg:1").size(), 2);

    // A budget already spent still rebuilds the first family, then stops.
    QVERIFY(q.exec("INSERT INTO family_dirty VALUES('rg:1'), ('rg:x1'), ('rg:x2')"));
    // At least one family is rebuilt per call whatever the time budget, so a caller that repeats
    // on More gets through the queue. Of the three entries, two are left.
    QCOMPARE(family::rebuildDirtyFamilies(db, 500, 0, kIdentity, {}, &count), family::Rebuilt::More);
    QCOMPARE(count, 1);
    QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM family_dirty"), QStringLiteral("2"));
}

void TestFamilyBuilder::queueStopAndFailure()
{
    QSqlDatabase db = test::lib::gui();
    add(Folder{"A"});
    add(Folder{"B"});
    Folder c{"C"};
    c.work = "rg:2";
    Folder d{"D"};
    d.work = "rg:2";
    add(c);
    add(d);
    test::lib::run("DELETE FROM family_dirty");
    test::lib::run("INSERT INTO family_dirty VALUES('rg:1'), ('rg:2')");
    int count = -1;
    // A stop is asked for before the first family, unlike the time budget above, so nothing is
    // rebuilt. The answer is More, not Failed, and the queue is untouched.
    QCOMPARE(family::rebuildDirtyFamilies(db, 500, 60000, kIdentity, [] { return true; }, &count), family::Rebuilt::More);
    QCOMPARE(count, 0);
    QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM family_dirty"), QStringLiteral("2"));

    // A write refused on the second family rolls back the first one's too, and both stay queued.
    test::lib::run(QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE UPDATE OF family ON albums WHEN NEW.dir='%1' "
                                  "AND NEW.family IS NOT NULL BEGIN SELECT RAISE(ABORT, 'refused'); END")
                       .arg(LibrarianRig::dir("D")));
    test::LogCollector log;
    QCOMPARE(family::rebuildDirtyFamilies(db, 500, 60000, kIdentity, {}, &count), family::Rebuilt::Failed);
    // A and B have no family either, because the batch is one transaction. Keeping the first
    // family while both entries return to the queue would leave the two out of step.
    QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM albums WHERE family IS NOT NULL"), QStringLiteral("0"));
    QCOMPARE(LibrarianRig::rows("SELECT family FROM family_dirty ORDER BY family"), (QStringList{"rg:1", "rg:2"}));
    QCOMPARE(test::LogCollector::count("[db] family: write failed"), 1);
    test::lib::run("DROP TRIGGER temp.refuse");
}

void TestFamilyBuilder::rebuildNow()
{
    add(Folder{"A"});
    add(Folder{"B"});
    test::lib::run("DELETE FROM family_dirty");
    QSqlDatabase db = test::lib::gui();
    // Rebuilds the one family at once, without waiting for its turn in the queue.
    QVERIFY(family::rebuildFamilyNow(db, "rg:1", kIdentity));
    QCOMPARE(familyRows("rg:1").size(), 2);
    // A record identified under another album database takes no part.
    test::lib::run("UPDATE enrich_album SET derived_from='rel-1|schema=11 · id_epoch=other · fold=' WHERE dir=?",
                   {LibrarianRig::dir("B")});
    QVERIFY(family::rebuildFamilyNow(db, "rg:1", kIdentity));
    // B is passed over because its identity differs, and A alone is no family, so both rows are
    // cleared. The queue check below shows that the rebuild left no entry of its own family
    // behind.
    QCOMPARE(familyRows("rg:1"), QStringList());
    QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM family_dirty WHERE family='rg:1'"), QStringLiteral("0"));
}

void TestFamilyBuilder::deletingTheFaceClearsTheRest()
{
    Folder b{"B"};
    b.firstSeen = 200;
    add(Folder{"A"});
    add(b);
    add(Folder{"C"});
    QVERIFY(build("rg:1"));
    test::lib::run("DELETE FROM family_dirty");
    // No build runs after this, so the delete itself has to clear the other members and queue the
    // family. Otherwise A and C would stay in a family with no face.
    test::lib::run("DELETE FROM albums WHERE dir=?", {LibrarianRig::dir("B")});
    QCOMPARE(familyRows("rg:1"), QStringList());
    QCOMPARE(LibrarianRig::rows("SELECT family FROM family_dirty"), QStringList{"rg:1"});
}

// The listener's star is written on the choice pool and the family shows it without waiting for
// the next organise run.
void TestFamilyBuilder::aStarRebuildsTheFamilyAtOnce()
{
    Folder b{"B"};
    b.firstSeen = 200;
    add(Folder{"A"});
    add(b);
    QVERIFY(build("rg:1"));
    QCOMPARE(familyRows("rg:1"), (QStringList{"A|-|-", "B|1|2"}));
    // The spy has to exist before the star is set, or a signal sent early would be missed. The
    // wait runs the event loop, because the star is written in the background.
    QSignalSpy changed(&m_rig.library(), &Library::versionsChanged);
    m_rig.library().setVersionStar(LibrarianRig::dir("A"), QString(), true);
    QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 1, 20000);
    // When the signal arrives the family is already rebuilt: A takes the face although B was added
    // later. The empty queue shows that nothing is left for an organise run.
    QCOMPARE(familyRows("rg:1"), (QStringList{"A|1|2", "B|-|-"}));
    QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM family_dirty WHERE family='rg:1'"), QStringLiteral("0"));
}

void TestFamilyBuilder::aTrackFollowedIntoAnotherVersion()
{
    Folder a{"A"}, b{"B"};
    // B is A with one more song in third place, so the tracks after it sit one place later. Titles
    // and lengths are changed together to keep each pair matched.
    b.titles = QStringList{"Lamplight", "Harbour Wall", "Bonus Song"} + a.titles.mid(2);
    b.seconds = QList<int>{241, 198, 150} + a.seconds.mid(2);
    add(a);
    add(b);
    Library &library = m_rig.library();
    // Track indexes start at 0: number 3 in A is Paper Boats with 222 seconds, which the extra
    // song moves to index 4 in B. No family is built first, since the two track lists are enough.
    const QVariantMap after = library.alignVersionTrack(LibrarianRig::dir("A"), 3, LibrarianRig::dir("B"));
    QCOMPARE(after.value("index").toInt(), 4);
    QVERIFY(after.value("same").toBool());
    QCOMPARE(after.value("secs").toInt(), 222);
    // For a folder that isn't in the library the index is -1 and the length 0, so a caller must
    // check the index before using it.
    const QVariantMap gone = library.alignVersionTrack(LibrarianRig::dir("A"), 1, LibrarianRig::dir("Nowhere"));
    QCOMPARE(gone.value("index").toInt(), -1);
    QCOMPARE(gone.value("secs").toInt(), 0);
}

void TestFamilyBuilder::editionDatesInBatches()
{
    Folder plain{"Plain"}, disc{"Disc"}, undated{"Undated"};
    disc.release = "rel-set";
    disc.partFirst = disc.partLast = 2;
    disc.partOf = 3;
    // The table below has no entry for this release, so the lookup gives an empty text. That is
    // how an edition without a date looks to the step.
    undated.release = "rel-none";
    add(plain);
    add(disc);
    add(undated);
    const QHash<QString, QString> dates{{"rel-1", "1999-05"}, {"rel-set", "2004-01-02"}, {"rel-2", "2010"}};
    QStringList asked;
    // Writes down each release it is asked about, so the test can tell a folder that was skipped
    // from one that was asked about and gave the same answer.
    const family::ReleaseText dateOf = [&](const QString &mbid) {
        asked << mbid;
        return dates.value(mbid);
    };
    const family::ReleaseText titleOf = [](const QString &mbid) { return QStringLiteral("Title of ") + mbid; };
    QSqlDatabase db = test::lib::gui();
    int written = -1;
    // A full batch answers 1 even when, as here, nothing is left, because it can't know that
    // without looking. The next call finds nothing and gives 0, and the undated folder is included
    // in the 3 written.
    QCOMPARE(family::editionDates(db, dateOf, 3, &written, titleOf), 1);
    QCOMPARE(written, 3);
    const QString sql = QStringLiteral("SELECT substr(dir,4), coalesce(edition_date,'-'), coalesce(edition_title,'-'), "
                                       "edition_of IS mbid FROM enrich_album ORDER BY dir");
    // Only the disc of a set gets an edition title; the plain CD has none although titleOf would
    // have supplied one. The undated folder still gets edition_of, and that is what keeps it from
    // being asked about again.
    QCOMPARE(LibrarianRig::rows(sql), (QStringList{"Disc|2004-01-02|Title of rel-set|1", "Plain|1999-05|-|1",
                                                  "Undated|-|-|1"}));
    // Nothing is owed now, not even the edition without a date.
    asked.clear();
    QCOMPARE(family::editionDates(db, dateOf, 3, &written, titleOf), 0);
    QCOMPARE(written, 0);
    QVERIFY(asked.isEmpty());
    // Identified again: asked again and replaced; without a title function no title is written.
    test::lib::run("UPDATE enrich_album SET mbid='rel-2' WHERE dir=?", {LibrarianRig::dir("Plain")});
    QCOMPARE(family::editionDates(db, dateOf, 3, &written, {}), 0);
    QCOMPARE(written, 1);
    QCOMPARE(asked, QStringList{"rel-2"});
    QCOMPARE(LibrarianRig::cell("SELECT edition_date || '|' || edition_of FROM enrich_album WHERE dir=?",
                                {LibrarianRig::dir("Plain")}),
             QStringLiteral("2010|rel-2"));
}

// The class with Q_OBJECT is defined in this .cpp, so its moc output is included after it and not
// compiled by itself.
VELMORA_TEST_MAIN(TestFamilyBuilder)
#include "tst_familybuilder.moc"
