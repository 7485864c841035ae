/*
 * Checks what DetailsWorker::versionsCompute answers about a folder: its other versions, the
 * copies folded into them, the CDs of its release and the box it belongs to. init opens a new
 * Library on removed files and buildFixture writes rows straight into albums and enrich_album, so
 * the folders need not exist on disk; a test may then add rows of its own before it calls the
 * function on the gui() connection. The nested answer is mostly flattened to one text line per
 * entry, so order, relation and marks are compared together. The album database is made once in
 * initTestCase and stays for the whole run.
 */
#include "library/details/detailsworker.h"
#include "library/library.h"
#include "records/matcher.h"
#include "records/recordsfolder.h"
#include "common/settings.h"
#include "albumdbfixture.h"
#include "blurayfixture.h"
#include "libraryfixture.h"
#include "queryplans.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlDriver>
#include <QtSql/QSqlQuery>


#include <memory>

using namespace velmora;
using namespace velmora::test::lib;

namespace {

// A null of type QString, so that the column gets NULL; an empty string would be stored as a
// value.
const QVariant kNull = QVariant(QMetaType(QMetaType::QString));

// Builds the text for albums.tracklist: a JSON array with one object per track, the time written
// as minutes:seconds with two digits for the seconds, so 241 gives "4:01". Facts about the disc as
// a whole, such as hasStereo or bdDisc, go into the first track's object alone.
QString tracklist(const QList<int> &seconds, const QJsonObject &firstFacts = {})
{
    QJsonArray tracks;
    for (int i = 0; i < seconds.size(); ++i) {
        QJsonObject t{{"time", QStringLiteral("%1:%2").arg(seconds[i] / 60).arg(seconds[i] % 60, 2, 10, QLatin1Char('0'))}};
        if (i == 0) {
            // insert replaces a key that is already there, so a fact called "time" would overwrite
            // the first track's length.
            for (auto it = firstFacts.begin(); it != firstFacts.end(); ++it)
                t.insert(it.key(), it.value());
        }
        tracks.append(t);
    }
    return QString::fromUtf8(QJsonDocument(tracks).toJson(QJsonDocument::Compact));
}

// Ten lengths for the /fam records. The index counts from 0 and must stay below 10: lantern(3, 5)
// turns the fourth length from 222 into 227 and leaves the others, so that record no longer agrees
// with the plain list.
QList<int> lantern(int changedTrack = -1, int by = 0)
{
    QList<int> s{241, 198, 305, 222, 187, 264, 230, 201, 276, 318};
    if (changedTrack >= 0)
        s[changedTrack] += by;
    return s;
}

// One line per entry: dir, rel kind, alsoAt, here, part or boxPart, byDefault, starred, sound.
QStringList entriesOf(const QVariantMap &answer)
{
    // The entries of all groups follow each other in the answer's order. A comparison therefore
    // checks the order of groups and rows, but not where one group ends and the next begins.
    QStringList lines;
    for (const QVariant &g : answer.value("groups").toList()) {
        for (const QVariant &e : g.toMap().value("rows").toList()) {
            const QVariantMap m = e.toMap();
            // Folder and relation are written even when empty, so an entry without a relation
            // shows two separators around nothing, as in "/multi/d2 |  | here".
            QStringList line{m.value("dir").toString(), m.value("rel").toMap().value("kind").toString()};
            const QStringList also = m.value("alsoAt").toStringList();
            if (!also.isEmpty())
                line << "also " + also.join(',');
            if (m.value("here").toBool())
                line << "here";
            if (m.contains("part"))
                line << m.value("part").toString();
            if (m.contains("boxPart"))
                line << m.value("boxPart").toString();
            if (m.value("byDefault").toBool())
                line << "default";
            if (m.value("starred").toBool())
                line << "starred";
            // A plain record's one unnamed sound is left out.
            if (m.value("wayIndex", -1).toInt() >= 0 || !m.value("sound").toString().isEmpty())
                line << "way " + m.value("wayIndex").toString() + ' ' + m.value("sound").toString();
            // A placeholder has the index -1 but a sound text, so it does get its way part: "way
            // -1 another sound on this disc".
            lines << line.join(" | ");
        }
    }
    return lines;
}

} // namespace

// Qt Test runs init and cleanup around each test function and around each data row too, so a row
// of answer() starts from the plain fixture whatever an earlier one did.
class TestVersions : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void answer_data();
    void answer();
    void setApartAndSeparately();
    void soundsStarsAndTells();
    void discsOwedOnTheFastPass();
    void noStatementScansATable();

private:
    void addRecord(const QString &dir, const QString &badge, const QString &tracks, const QVariant &family, int face = 0,
                   int familyN = 0, const QString &soundFp = QString(), qint64 firstSeen = 1);
    void identify(const QString &dir, const QString &mbid, const QString &workId, int first = -1, int last = -1,
                  int partOf = 0, const QVariant &boxAlbum = kNull);
    void buildFixture();
    // Reset in cleanup, so no Library is open when the next init removes the files.
    std::unique_ptr<Library> m_lib;
    // Shared by the tests that want titles from the album database; the others pass a null pointer
    // in its place.
    std::unique_ptr<mb::Matcher> m_matcher;
    QTemporaryDir m_mountDir;
    QTemporaryDir m_data;
};

void TestVersions::initTestCase()
{
    useRootOnlyMounts(m_mountDir);
    mb::setDataDir(m_data.path());
    const QString path = m_data.path() + "/albums.db";
    // A failed QVERIFY leaves the function, so no reader is opened on a file that could not be
    // made.
    QVERIFY(test::makeAlbumDb(path));
    m_matcher = std::make_unique<mb::Matcher>(path);
    QVERIFY(m_matcher->isOpen());
}

// The order matters: the files go while no Library is open, the tables must exist before rows are
// inserted, and waitForTidy comes before buildFixture so that the work it waits for does not
// overlap with the inserts.
void TestVersions::init()
{
    removeLibraryFiles();
    Settings().clear();
    m_lib = std::make_unique<Library>();
    m_lib->waitForTidy();
    buildFixture();
}

void TestVersions::cleanup()
{
    m_lib.reset();
}

// Writes one albums row. The title is the last part of the folder, "/fam/hires" giving "hires".
// mtime and sound_fp_at both get 7, so the sound fingerprint carries the same stamp as the folder.
// A face of 0 and an empty soundFp become NULL, while familyN is stored as it comes, 0 included.
void TestVersions::addRecord(const QString &dir, const QString &badge, const QString &tracks, const QVariant &family,
                             int face, int familyN, const QString &soundFp, qint64 firstSeen)
{
    // The list serves for its size alone: three tracks give three zeros and a count of 3. Text
    // that holds no JSON array counts as 0, like an empty one.
    const QList<int> n = tracks.isEmpty() ? QList<int>() : QList<int>(QJsonDocument::fromJson(tracks.toUtf8()).array().size());
    run("INSERT INTO albums(dir, mtime, title, badge, tracklist, track_count, family, face, family_n, sound_fp, "
        "sound_fp_at, first_seen) VALUES(?, 7, ?, ?, ?, ?, ?, ?, ?, ?, 7, ?)",
        {dir, dir.section('/', -1), badge, tracks, int(n.size()), family,
         face ? QVariant(face) : QVariant(QMetaType(QMetaType::Int)), familyN,
         soundFp.isEmpty() ? kNull : soundFp, firstSeen});
}

// Adds the enrich_album row that goes with addRecord's row of the same dir. first, last and partOf
// say which CDs of a release the folder holds: 2, 2, 3 is CD 2 of 3, and the defaults -1, -1, 0
// say nothing of parts. boxAlbum names the album that a box disc is by itself, NULL for a disc
// that is none.
void TestVersions::identify(const QString &dir, const QString &mbid, const QString &workId, int first, int last,
                            int partOf, const QVariant &boxAlbum)
{
    run("INSERT INTO enrich_album(dir, mbid, mb_status, work_id, part_first, part_last, part_of, box_album, part_from, "
        "derived_from) VALUES(?, ?, 'MB_OK', ?, ?, ?, ?, ?, 'id', 'id')",
        {dir, mbid, workId, first, last, partOf, boxAlbum});
}

// A family of three folders of which two are one copy; a box of different albums whose first disc
// is also an album of its own; a release of two CDs with a second copy of CD 1 from another
// release; a record in no family.
void TestVersions::buildFixture()
{
    // Equal lengths and the equal "s:same" make the first two folders one copy. The first alone
    // has a face and the family's count of 3, which is the number the badge shows although only
    // two entries are listed.
    addRecord("/fam/Night Lanterns", "CD", tracklist(lantern()), "rg:1", 1, 3, "s:same", 10);
    addRecord("/fam/copy", "CD", tracklist(lantern()), "rg:1", 0, 0, "s:same", 30);
    addRecord("/fam/hires", "96kHz", tracklist(lantern(3, 5)), "rg:1", 0, 0, "!", 20);
    // The three share a release and a work. setApartAndSeparately needs both: the release for the
    // signature of a choice, the work to gather them once the family is gone.
    for (const char *d : {"/fam/Night Lanterns", "/fam/copy", "/fam/hires"})
        identify(d, test::fixtureMbid(1), "rg:1");

    // The discs share the box's release and the family rg:9. CD 1 and CD 2 name albums of their
    // own, but only rg:201 has a folder in the library besides the box; CD 3 names none.
    const QString box = test::fixtureMbid(10);
    addRecord("/box/cd1", "CD", tracklist({150, 153, 156}), "rg:9");
    addRecord("/box/cd2", "CD", tracklist({160, 163}), "rg:9");
    addRecord("/box/cd3", "CD", tracklist({170, 173}), "rg:9");
    identify("/box/cd1", box, "rg:9", 1, 1, 3, "rg:201");
    identify("/box/cd2", box, "rg:9", 2, 2, 3, "rg:202");
    identify("/box/cd3", box, "rg:9", 3, 3, 3);
    // Its family is rg:201, not the box's rg:9, so /box/cd1 is tied to it by box_album. The count
    // of 2 takes in the box CD.
    addRecord("/own/album201", "CD", tracklist({150, 153, 156}), "rg:201", 1, 2);
    identify("/own/album201", test::fixtureMbid(4), "rg:201");

    addRecord("/multi/d1", "CD", tracklist({300, 301}), "rg:3", 1, 1);
    addRecord("/multi/d2", "CD", tracklist({302, 303}), "rg:3");
    // Has the lengths of d1 but belongs to another release. Its name sorts before d1 and d2, so an
    // answer ordered by folder name would put it first and fail.
    addRecord("/multi/a-other", "CD", tracklist({300, 301}), "rg:3");
    identify("/multi/d1", test::fixtureMbid(2), "rg:3", 1, 1, 2);
    identify("/multi/d2", test::fixtureMbid(2), "rg:3", 2, 2, 2);
    identify("/multi/a-other", test::fixtureMbid(3), "rg:3", 1, 1, 2);

    // A null family and no enrich_album row: nothing connects this folder with another, so its
    // answer is empty.
    addRecord("/lone", "CD", tracklist({100, 200}), kNull);
}

// Each row: the asked folder, whether the album database reader is given, the keys of the answer
// (the groups' entries left aside), the entries in short and the badge.
void TestVersions::answer_data()
{
    QTest::addColumn<QString>("asked");
    QTest::addColumn<bool>("reader");
    // A QVariantMap keeps its keys sorted, so the expected lists have to be in alphabetical order
    // whatever order the answer was filled in.
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("badge");

    // Two lines stand for three folders: the copy is named in alsoAt of the row that holds it and
    // gets no line of its own.
    const QStringList family{"/fam/Night Lanterns | ref | also /fam/copy",
                             "/fam/hires | diff | here | default"};
    QTest::newRow("a family of three with one copy folded")
        << "/fam/hires" << true << QStringList{"badgeKind", "badgeN", "count", "groups", "separated"} << family
        << "versions 3";
    // Only the "here" mark moves when the copy is asked for; the default stays on hires.
    QStringList fromCopy = family;
    fromCopy[0] = "/fam/Night Lanterns | ref | also /fam/copy | here";
    fromCopy[1] = "/fam/hires | diff | default";
    QTest::newRow("a folded copy is here in the row that holds it")
        << "/fam/copy" << false << QStringList{"badgeKind", "badgeN", "count", "groups", "separated"} << fromCopy
        << "versions 3";
    QTest::newRow("a box CD that is also an album of its own")
        << "/box/cd1" << true
        << QStringList{"badgeKind", "badgeN", "box", "cdsApart", "count", "discDirs", "groups", "partOf", "separated"}
        << QStringList{"/own/album201 | ref | default", "/box/cd1 | same | here | CD 1 of The Northern Box"}
        << "versions 2";
    // The box title comes from the album database. Without it the part reads "a box set", while
    // order, relation and badge stay the same.
    QTest::newRow("without a reader the box CD has no box title")
        << "/box/cd1" << false
        << QStringList{"badgeKind", "badgeN", "box", "cdsApart", "count", "discDirs", "groups", "partOf", "separated"}
        << QStringList{"/own/album201 | ref | default", "/box/cd1 | same | here | CD 1 of a box set"}
        << "versions 2";
    // With no box_album there are no groups and no badge, yet the keys about the box and its discs
    // are still answered.
    QTest::newRow("a box CD that is no album of its own lists no versions")
        << "/box/cd3" << true << QStringList{"box", "cdsApart", "discDirs", "partOf"} << QStringList() << "";
    // The badge counts the CDs of the release, 2, and not the three entries. d2 has no relation,
    // as no other folder holds CD 2, while a-other is the same as the release's CD 1.
    QTest::newRow("CD 2 of a release of two")
        << "/multi/d2" << true << QStringList{"badgeKind", "badgeN", "cdsApart", "count", "discDirs", "groups", "partOf",
                                             "separated"}
        << QStringList{"/multi/d1 | ref | CD 1 of 2 | default", "/multi/d2 |  | here | CD 2 of 2",
                       "/multi/a-other | same | CD 1 of 2"}
        << "cds 2";
    QTest::newRow("a record in no family") << "/lone" << true << QStringList() << QStringList() << "";
    QTest::newRow("a folder not in the library") << "/gone" << true << QStringList() << QStringList() << "";
    QTest::newRow("no folder") << "" << true << QStringList() << QStringList() << "";
}

void TestVersions::answer()
{
    QFETCH(QString, asked);
    QFETCH(bool, reader);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, entries);
    QFETCH(QString, badge);

    QSqlDatabase db = gui();
    bool owed = false;
    // The fourth argument, false, asks for the fast pass, which leaves discs unread and reports
    // through owed that something is left to do. No fixture record names a disc, so owed has to
    // stay false.
    const QVariantMap got = DetailsWorker::versionsCompute(asked, db, reader ? m_matcher.get() : nullptr, false, &owed);
    QCOMPARE(got.keys(), keys);
    QCOMPARE(entriesOf(got), entries);
    // An answer without badgeKind gives an empty text, so rows that list no versions can expect
    // "".
    const QString gotBadge = got.contains("badgeKind")
                                 ? got.value("badgeKind").toString() + ' ' + got.value("badgeN").toString()
                                 : QString();
    QCOMPARE(gotBadge, badge);
    QVERIFY(!owed);
    if (!reader) {
        // A reader whose album database did not open gives the versions of no reader at all.
        mb::Matcher closed(m_data.path() + "/missing/albums.db");
        QVERIFY(!closed.isOpen());
        const QVariantMap c = DetailsWorker::versionsCompute(asked, db, &closed, false, nullptr);
        QCOMPARE(c.keys(), got.keys());
        QCOMPARE(entriesOf(c), entriesOf(got));
        QCOMPARE(c.value("box"), got.value("box"));
    }
    if (got.contains("groups"))
        QCOMPARE(got.value("separated").toBool(), false);
    if (asked == "/multi/d2") {
        // The own release's CD 1 comes before another release's, whatever the folder names say.
        QCOMPARE(got.value("discDirs").toStringList(), (QStringList{"/multi/d1", "/multi/d2"}));
        QCOMPARE(got.value("partOf").toInt(), 2);
    }
    // These hold for the row without a reader too, so the number of discs and the list of CDs do
    // not depend on the album database.
    if (asked.startsWith("/box/")) {
        const QVariantMap box = got.value("box").toMap();
        QCOMPARE(box.value("discs").toInt(), 3);
        QCOMPARE(box.value("cds").toList().size(), 3);
    }
}

// Takes one folder through three states of its listener_version row: set apart under the right
// signature, set apart under another, and shown separately.
void TestVersions::setApartAndSeparately()
{
    QSqlDatabase db = gui();
    // The listener said this record is not a version; with no family left it answers only that.
    run("UPDATE albums SET family=NULL WHERE dir='/fam/hires'");
    // The signature equals the release that identify stored for this folder, which is what makes
    // the choice count.
    run("INSERT INTO listener_version(dir, apart, sig) VALUES('/fam/hires', 1, ?)", {test::fixtureMbid(1)});
    QCOMPARE(DetailsWorker::versionsCompute("/fam/hires", db, nullptr, true, nullptr), (QVariantMap{{"apart", true}}));
    // A choice signed under another release no longer counts.
    run("UPDATE listener_version SET sig='another' WHERE dir='/fam/hires'");
    // The family is still NULL, so with the choice void nothing is left to say and the map is
    // empty.
    QCOMPARE(DetailsWorker::versionsCompute("/fam/hires", db, nullptr, true, nullptr), QVariantMap());

    // Shown separately: the versions are gathered by work, and none plays by default.
    run("UPDATE listener_version SET apart=NULL, separate=1, sig=NULL WHERE dir='/fam/hires'");
    // No family is stored, so the folder finds the other two by the work rg:1 they share. The
    // separate mark counts here although sig is NULL.
    const QVariantMap byWork = DetailsWorker::versionsCompute("/fam/hires", db, nullptr, true, nullptr);
    QCOMPARE(byWork.value("separated").toBool(), true);
    // The same two lines as for the stored family in answer_data, except that hires has lost its
    // "default".
    QCOMPARE(entriesOf(byWork), (QStringList{"/fam/Night Lanterns | ref | also /fam/copy", "/fam/hires | diff | here"}));
}

// An SACD's two areas are two entries; the star names one of them; two lines that read the same
// are told apart by their folder names, never on a second area.
void TestVersions::soundsStarsAndTells()
{
    // Six channels are what the second area's sound calls "Surround 5.1"; the first area is the
    // stereo one.
    const QJsonObject areas{{"hasStereo", true}, {"mchChannels", 6}};
    addRecord("/sacd/One", "SACD", tracklist({200, 300}, areas), "rg:8");
    addRecord("/sacd/Two", "CD", tracklist({200, 300}), "rg:8");
    // One second longer on the second track than the other two, which is close enough for the hint
    // to begin like that of Two.
    addRecord("/sacd/Three", "CD", tracklist({200, 301}), "rg:8");
    for (const char *d : {"/sacd/One", "/sacd/Two", "/sacd/Three"})
        identify(QString::fromUtf8(d), "rel-8", "rg:8");
    // starred is 0 because the star belongs to one area and not to the record: starred_way must
    // equal the entry's wayKey. The starred area then also becomes the default.
    run("INSERT INTO listener_version(dir, starred, starred_way, sig) VALUES('/sacd/One', 0, 'sacd/1', 'rel-8')");
    QSqlDatabase db = gui();
    const QVariantMap got = DetailsWorker::versionsCompute("/sacd/Two", db, nullptr, false, nullptr);
    QStringList lines;
    for (const QVariant &g : got.value("groups").toList()) {
        for (const QVariant &e : g.toMap().value("rows").toList()) {
            const QVariantMap m = e.toMap();
            // Shows fields that entriesOf leaves out. The hint is cut to 16 characters, so only
            // its beginning is fixed here, and a missing tell reads "-" to differ from an empty
            // one.
            lines << QStringList{m.value("dir").toString(), m.value("sound").toString(), m.value("wayKey").toString(),
                                 m.value("starred").toBool() ? "starred" : "-", m.value("byDefault").toBool() ? "default" : "-",
                                 m.value("tell", "-").toString(), m.value("hint").toString().left(16),
                                 m.value("face").toBool() ? "face" : "-"}
                         .join(" | ");
        }
    }
    QCOMPARE(lines, (QStringList{"/sacd/One | Stereo · DSD64 | sacd/0 | - | - | - | A: the other ver | -",
                                 "/sacd/One | Surround 5.1 · DSD64 | sacd/1 | starred | default | - | same disc, other | -",
                                 "/sacd/Three |  |  | - | - | Three | Probably the sam | -",
                                 "/sacd/Two |  |  | - | - | Two | Probably the sam | -"}));
    // Without a face the count is the number of entries: the SACD counts twice.
    QCOMPARE(got.value("count").toInt(), 4);
    QCOMPARE(got.value("badgeKind").toString(), QStringLiteral("versions"));
}

// A Blu-ray version is answered first without its disc, then with it; a disc that is not there
// gives placeholders.
void TestVersions::discsOwedOnTheFastPass()
{
    QTemporaryDir discs;
    const QString root = discs.path() + "/Concert";
    // Times are in milliseconds: 30 minutes with chapters at 0, 10 and 20 make three chapters of
    // 600 seconds, the lengths given to the three records below.
    const QByteArray mpls = test::mplsRecord({{"00001", 0, 30 * 60000}}, {0, 10 * 60000, 20 * 60000});
    const QByteArray clpi = test::clpiFile({{{0x1100, 0x80, 0x31, 5}, {0x1101, 0x83, 0x61, 5}}});
    QVERIFY(test::writeBlurayFolder(root, {{"00000", mpls}}, {{"00001", clpi}}));
    // "ways" says that the disc has two sounds. The fast pass can therefore list a second entry
    // for it without opening the disc.
    const QJsonObject facts{{"bdDisc", root}, {"record", 0}, {"ways", 2}};
    addRecord("/bd/Concert", "Blu-ray", tracklist({600, 600, 600}, facts), "rg:7", 1, 3);
    addRecord("/bd/cd", "CD", tracklist({600, 600, 600}), "rg:7");
    // Points to a folder that is not made, the case of a disc that is not connected.
    addRecord("/bd/gone", "Blu-ray", tracklist({600, 600, 600}, QJsonObject{{"bdDisc", discs.path() + "/Elsewhere"},
                                                                            {"record", 0}, {"ways", 2}}), "rg:7");
    QSqlDatabase db = gui();

    bool owed = false;
    const QVariantMap fast = DetailsWorker::versionsCompute("/bd/cd", db, nullptr, false, &owed);
    QVERIFY(owed);
    // Each Blu-ray gives two entries, the second a placeholder with index -1, so three folders
    // make five lines.
    QCOMPARE(entriesOf(fast), (QStringList{"/bd/Concert | ref", "/bd/Concert | none | way -1 another sound on this disc",
                                           "/bd/cd | same | here | default", "/bd/gone | same",
                                           "/bd/gone | none | way -1 another sound on this disc"}));

    // Starts as true, so the complete pass has to clear it itself. It does so even though one disc
    // cannot be read.
    owed = true;
    const QVariantMap complete = DetailsWorker::versionsCompute("/bd/cd", db, nullptr, true, &owed);
    QVERIFY(!owed);
    const QStringList lines = entriesOf(complete);
    QCOMPARE(lines.size(), 5);
    for (int i : {0, 1}) {
        QVERIFY2(lines[i].contains(QStringLiteral("way %1 ").arg(i)), qPrintable(lines[i]));
        QVERIFY2(!lines[i].contains("another sound"), qPrintable(lines[i]));
    }
    // section with 1, 1 takes the second field, the relation: having read the disc does not change
    // it from "none".
    QCOMPARE(lines[1].section(" | ", 1, 1), QStringLiteral("none"));
    QCOMPARE(lines.mid(2), (QStringList{"/bd/cd | same | here | default", "/bd/gone | same",
                                        "/bd/gone | none | way -1 another sound on this disc, disc not connected now"}));
    const QVariantMap first = complete.value("groups").toList().first().toMap().value("rows").toList().first().toMap();
    QCOMPARE(first.value("wayKind").toString(), QStringLiteral("bd"));
    QCOMPARE(first.value("wayDisc").toString(), root);
    QVERIFY(!first.value("wayKey").toString().isEmpty());
    // The family's face counts its versions; the badge says so.
    QCOMPARE(complete.value("count").toInt(), 3);
}

// Every statement the versions answer runs finds its rows through an index; only the small table
// of the listener's choices may be read whole.
void TestVersions::noStatementScansATable()
{
    // Enough rows that a scan would be the planner's choice were there no index.
    for (int i = 0; i < 300; ++i) {
        // i / 2 pairs the folders: /many/0 and /many/1 share rg:m0, so 300 rows make 150 families
        // of two.
        addRecord(QStringLiteral("/many/%1").arg(i), "CD", tracklist({100, 100}), QStringLiteral("rg:m%1").arg(i / 2));
        identify(QStringLiteral("/many/%1").arg(i), test::fixtureMbid(1), QStringLiteral("rg:m%1").arg(i / 2), 1, 1, 2,
                 QStringLiteral("rg:b%1").arg(i));
    }
    QSqlDatabase db = gui();
    // Stores the table statistics that SQLite's planner uses. It has to follow the inserts, or the
    // planner would not know how large the tables have become.
    run("ANALYZE");
    // The folders take different paths through the answer: a family, box CDs with and without an
    // album of their own, a release of two CDs, a lone record and a missing one.
    QStringList statements = test::statementsRun(db, [&] {
        for (const char *dir : {"/fam/hires", "/box/cd1", "/box/cd3", "/multi/d2", "/lone", "/gone"})
            (void)DetailsWorker::versionsCompute(QString::fromUtf8(dir), db, m_matcher.get(), true, nullptr);
        // Without a family and with separate set, the next call gathers by work and so runs the
        // statements of that path as well.
        run("UPDATE albums SET family=NULL WHERE dir='/fam/hires'");
        run("INSERT INTO listener_version(dir, separate) VALUES('/fam/hires', 1)");
        (void)DetailsWorker::versionsCompute("/fam/hires", db, m_matcher.get(), true, nullptr);
    });
    // Keeps queries alone; writes such as the UPDATE and INSERT in the lambda are not what is
    // checked.
    statements.removeIf([](const QString &s) { return !s.startsWith("SELECT"); });
    statements.removeDuplicates();
    // A lower bound on distinct statements, so the loop cannot pass merely because little or
    // nothing was recorded.
    QVERIFY2(statements.size() >= 8, qPrintable(statements.join('\n')));
    // The listener's few version rows are read whole where the CDs of a release are kept apart.
    for (const QString &sql : std::as_const(statements)) {
        const QStringList scans = test::tableScans(db, sql, {QStringLiteral("l")});
        QVERIFY2(scans.isEmpty(), qPrintable(sql + "\n  " + scans.join("\n  ")));
    }
}

VELMORA_TEST_MAIN(TestVersions)
#include "tst_versions.moc"
