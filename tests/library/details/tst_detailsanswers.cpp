// The people on a record, the records with a person and an artist's related artists, answered on
// a fixture library and the fixture album database: through the worker, the GUI thread and the
// phone's entry, with their empty answers, and the query plans of the statements they run.
#include "albumdbfixture.h"
#include "librarianfixture.h"
#include "libraryfixture.h"
#include "queryplans.h"
#include "testmain.h"

#include "library/pictures/coverpaths.h"
#include "library/details/builders.h"
#include "library/details/detailsworker.h"
#include "library/library.h"
#include "library/queries/searchfold.h"
#include "records/currentdatabase.h"
#include "records/matcher.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>
#include <QtTest/QSignalSpy>

#include <memory>

using namespace velmora;
using velmora::test::LibrarianRig;

namespace {

// The second argument 1 is what makes this an artist's id here; release ids in this file come from
// the same helper with that argument left out, as in peopleMbid(7130).
QString artistGid(int id)
{
    return test::peopleMbid(id, 1);
}

QString d(const QString &name)
{
    return LibrarianRig::dir(name);
}

// One person of a credits answer: name|role|alsoHere|photo|the portrait's file name (when shown).
QStringList creditLines(const QVariantList &people)
{
    // The lines keep the order of the answer, so comparing them checks the sorting as well as the
    // values. "Cy Tamm|mastering|0|Cy_Tamm.jpg|" is a person whose photograph is known but not on
    // disk; "-" in the fourth place means no photograph is known.
    QStringList lines;
    for (const QVariant &v : people) {
        const QVariantMap m = v.toMap();
        const QString face = m.value("face").toString();
        lines << QStringLiteral("%1|%2|%3|%4|%5")
                     .arg(m.value("name").toString(), m.value("role").toString())
                     .arg(m.value("alsoHere").toInt())
                     .arg(m.value("hasPhoto").toBool() ? m.value("photoFile").toString() : QStringLiteral("-"))
                     .arg(face.isEmpty() ? QString() : QUrl(face).fileName());
    }
    return lines;
}

// Flattens the map to "key=a,b;key=c". QVariantMap iterates by key, so "alsoIn" would stand before
// "members". An empty map gives an empty string, while a key with an empty list would still leave
// "key=", so the rows that expect nothing also demand that no key is present.
QString relatedLine(const QVariantMap &related)
{
    QStringList parts;
    for (auto it = related.cbegin(); it != related.cend(); ++it)
        parts << it.key() + "=" + it.value().toStringList().join(',');
    return parts.join(';');
}

} // namespace

// One rig and its album database serve the whole run, while init() opens the library and adds its
// records before every test and every data row. A record added in init() can therefore change the
// expected counts and lists of many rows.
class TestDetailsAnswers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void credits_data();
    void credits();
    void creditsKeysAndPhotoCredit();
    void windowCountsLastUntilAPeopleIndexEnds();
    void alsoHere_data();
    void alsoHere();
    void albumsWithPerson_data();
    void albumsWithPerson();
    void related_data();
    void related();
    void relatedThroughTheWorker();
    void noStatementScansATable();

private:
    // Stores one record and gives each id in people a credit row on it. A record can so stand
    // under a person's name, credit the person, or both, which is the difference the counts below
    // depend on.
    void addRecord(const QString &name, const QString &artist, const QString &mbid = QString(),
                   const QString &status = QStringLiteral("MB_OK"), const QStringList &people = {});
    LibrarianRig m_rig;
    // Paths of the two altered album databases, written once in initTestCase() and opened by
    // related() with a matcher of its own, so the rig's database keeps a single set of artists.
    QString m_tieDb;
    QString m_leadDb;
};

void TestDetailsAnswers::initTestCase()
{
    QVERIFY(m_rig.makeAlbumDatabase({QStringLiteral("--word-bag")}));
    // Two artists called "Ole Dahl": the second in the band "Side Project"; in the lead file also
    // in "The Lanterns", which gives it more related artists in the library than the first.
    const QString folder = QFileInfo(m_rig.albumDatabasePath()).absolutePath();
    m_tieDb = folder + "/tie.db";
    m_leadDb = folder + "/lead.db";
    // Both altered files get these three rows: the artist, the name it is looked up by, and its
    // membership of one band. The lead file adds one more band row, so the files differ in nothing
    // but that membership.
    const QStringList second{
        QStringLiteral("insert into artist(id, gid, name, type) values(7990, x'7000799000004000800100000000799a', 'Ole Dahl', 1)"),
        QStringLiteral("insert into artist_name values(7990, 'Ole Dahl')"),
        QStringLiteral("insert into artist_band values(7990, 7016)")};
    QVERIFY(test::makeAlbumDb(m_tieDb, 0, {QStringLiteral("--word-bag")}));
    QVERIFY(test::alterAlbumDb(m_tieDb, second));
    QVERIFY(test::makeAlbumDb(m_leadDb, 0, {QStringLiteral("--word-bag")}));
    QVERIFY(test::alterAlbumDb(m_leadDb, second + QStringList{QStringLiteral("insert into artist_band values(7990, 7012)")}));
}

void TestDetailsAnswers::cleanupTestCase()
{
    // There is no cleanup() between tests, so the library opened by the last init() is still open
    // here.
    m_rig.closeLibrary();
}

void TestDetailsAnswers::addRecord(const QString &name, const QString &artist, const QString &mbid,
                                   const QString &status, const QStringList &people)
{
    // A failing check in this helper leaves the helper alone; the calling test goes on without the
    // record and fails later on its own comparisons.
    QVERIFY(m_rig.addRecord(d(name), name, artist, {}, mbid, status) > 0);
    // The key is set explicitly with the same folding function the library offers, so that records
    // under a person's name can be matched by key.
    test::lib::run("UPDATE albums SET artist_search=? WHERE dir=?", {sortKey(artist), d(name)});
    for (const QString &gid : people)
        test::lib::run("INSERT INTO album_person(dir, person) VALUES(?, ?)", {d(name), gid});
}

void TestDetailsAnswers::init()
{
    // The tests count on starting from exactly the records below: Cy Tamm is expected to have 0
    // other records in alsoHere_data(), although an earlier test adds "Cy Alone".
    QVERIFY(m_rig.openLibrary());
    // Release 7130 credits Ana Quill (producer), Bo Reed (guitar, photographed), Cy Tamm
    // (mastering, photographed) and Di Voss (guitar).
    addRecord("Four People", "Ana Quill", test::peopleMbid(7130), "MB_OK",
              {artistGid(7040), artistGid(7041), artistGid(7042), artistGid(7043)});
    // Under Ana Quill's name but without a credit row. It counts for her because "Four People",
    // also under her name, credits her artist id.
    addRecord("Ana Again", "Ana Quill");
    // This record ties the name Bo Reed to artist 7041, since it stands under that name and
    // credits that id. "Bo Live" has no credit row and is reached through this tie.
    addRecord("Bo Solo", "Bo Reed", QString(), QString(), {artistGid(7041)});
    addRecord("Bo Live", "Bo Reed");
    addRecord("Di Elsewhere", "Someone", QString(), QString(), {artistGid(7043)});
    // Has the same release id as "Four People", so the doubtful status is the one reason its
    // people are not answered.
    addRecord("Four Maybe", "Nobody", test::peopleMbid(7130), "MB_MAYBE");
    // Records whose artist is a placeholder: its name ties them to nobody.
    addRecord("Nameless", "[unknown]", QString(), QString(), {artistGid(7043)});
    addRecord("Nameless Two", "[unknown]");
    addRecord("Lantern Light", "The Lanterns");
    addRecord("Side One", "Side Project");
    addRecord("Side Two", "Side Project");
    // Two records as "P. Lund" against one as "Pia Lund": the related answer has to choose between
    // the two names of one band member, and the larger number decides.
    addRecord("Lund One", "P. Lund");
    addRecord("Lund Two", "P. Lund");
    addRecord("Pia Alone", "Pia Lund");
    // Bo Reed's portrait has been fetched, Cy Tamm's not.
    const QString bo = facePhotoPath("Bo_Reed.jpg");
    // Opening a file for writing does not create its folder, so the folder must exist first. The
    // content is no real picture; the answers need the file to be present under this name.
    QVERIFY(QDir().mkpath(QFileInfo(bo).absolutePath()));
    QFile portrait(bo);
    QVERIFY(portrait.open(QIODevice::WriteOnly));
    portrait.write("jpeg");
    // A portrait left on disk would give Cy Tamm a face, and the rows below expect the last field
    // of his line to be empty.
    QFile::remove(facePhotoPath("Cy_Tamm.jpg"));
}

void TestDetailsAnswers::credits_data()
{
    QTest::addColumn<QString>("caller"); // worker, gui, phone, phone without reader, worker without album database
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QStringList>("people");
    // The name on disk is taken from facePhotoPath() and not assumed equal to the photoFile value,
    // since the two are separate fields of the answer.
    const QString bo = QFileInfo(facePhotoPath("Bo_Reed.jpg")).fileName();
    // People with records here first (Ana and Bo), then players before production, then photographs.
    const QStringList withCounts{"Bo Reed|guitar|2|Bo_Reed.jpg|" + bo, "Ana Quill|producer|1|-|",
                                 "Di Voss|guitar|2|-|", "Cy Tamm|mastering|0|Cy_Tamm.jpg|"};
    // "Here" in the order means records under the person's own name, not the alsoHere number: Di
    // Voss has 2 through credits alone and still follows Ana Quill, who has 1.
    QTest::newRow("the worker: people here first, each with the other records that carry them")
        << "worker" << d("Four People") << withCounts;
    QTest::newRow("the window's own question gives the same answer") << "gui" << d("Four People") << withCounts;
    // The numbers in the answer stay the same; what is missing is the artist counts used for
    // sorting. Without them the players Bo Reed and Di Voss lead, then Cy Tamm, whose photograph
    // puts him before Ana Quill within production.
    QTest::newRow("the phone's entry has no counts: the producer goes last")
        << "phone" << d("Four People")
        << QStringList{"Bo Reed|guitar|2|Bo_Reed.jpg|" + bo, "Di Voss|guitar|2|-|", "Cy Tamm|mastering|0|Cy_Tamm.jpg|",
                       "Ana Quill|producer|1|-|"};
    QTest::newRow("identified with doubt: no people") << "worker" << d("Four Maybe") << QStringList();
    // "Bo Solo" does have a credit row for Bo Reed but no release id, so this row shows that the
    // people are read from the identified release and not from the library's credit rows.
    QTest::newRow("not identified: no people") << "worker" << d("Bo Solo") << QStringList();
    QTest::newRow("a folder the library does not hold") << "worker" << d("Gone") << QStringList();
    QTest::newRow("the phone without an album-database reader") << "phone without reader" << d("Four People")
                                                                << QStringList();
    QTest::newRow("the worker without an album database") << "worker without album database" << d("Four People")
                                                           << QStringList();
}

void TestDetailsAnswers::credits()
{
    QFETCH(QString, caller);
    QFETCH(QString, dir);
    QFETCH(QStringList, people);
    Library &lib = m_rig.library();
    QVariantList answer;
    if (caller.startsWith("worker")) {
        if (caller.endsWith("without album database")) {
            // The cached path is dropped before the missing one is noted, so the worker started
            // below finds no album database at the path it is given.
            mb::resetCurrentDatabaseCache();
            mb::noteCurrentDatabasePath(m_rig.albumDatabasePath() + ".missing");
        }
        // The spy has to exist before the question is asked, or an early answer would be lost. The
        // wait runs the event loop, through which the worker's answer reaches this thread.
        QSignalSpy ready(&lib, &Library::creditsReady);
        lib.creditsLater(dir);
        QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, 20000);
        QCOMPARE(ready.first().at(0).toString(), dir);
        answer = ready.first().at(1).toList();
        // The noted path lives outside the library object and would outlast this row, so the
        // fixture's own path is put back for the rows and tests that follow.
        mb::resetCurrentDatabaseCache();
        mb::noteCurrentDatabasePath(m_rig.albumDatabasePath());
    } else if (caller == "gui") {
        answer = lib.creditsFor(dir);
    } else {
        QSqlDatabase db = test::lib::gui();
        // This entry takes its connection and its album-database reader from the caller; a null
        // reader is the "phone without reader" case and must give an empty list.
        answer = lib.details().creditsUsing(dir, db, caller == "phone" ? &m_rig.matcher() : nullptr);
    }
    QCOMPARE(creditLines(answer), people);
}

void TestDetailsAnswers::creditsKeysAndPhotoCredit()
{
    const QVariantList people = m_rig.library().creditsFor(d("Four People"));
    QVERIFY(!people.isEmpty());
    const QVariantMap bo = people.first().toMap();
    // The map returns its keys sorted, so the expected list is alphabetical. The comparison is
    // exact: a key added to or dropped from the answer fails here.
    QCOMPARE(QStringList(bo.keys()), (QStringList{"alsoHere", "face", "gid", "hasPhoto", "name", "photoAuthor",
                                                  "photoFile", "photoLicence", "role"}));
    QCOMPARE(bo.value("gid").toString(), artistGid(7041));
    QCOMPARE(bo.value("photoAuthor").toString(), QStringLiteral("Author of Bo_Reed.jpg"));
    QCOMPARE(bo.value("photoLicence").toString(), QStringLiteral("CC BY-SA 4.0"));
    QCOMPARE(bo.value("face").toString(), QUrl::fromLocalFile(facePhotoPath("Bo_Reed.jpg")).toString());
}

void TestDetailsAnswers::windowCountsLastUntilAPeopleIndexEnds()
{
    Library &lib = m_rig.library();
    // Asks again on each call, so a change between two calls can only stay unseen if the library
    // has kept something from the earlier answer.
    auto names = [&] {
        QStringList out;
        for (const QVariant &v : lib.creditsFor(d("Four People")))
            out << v.toMap().value("name").toString();
        return out;
    };
    const QStringList before{"Bo Reed", "Ana Quill", "Di Voss", "Cy Tamm"};
    QCOMPARE(names(), before);
    // The record goes in without any notice to the library, so the artist counts it keeps for
    // sorting are now out of date and the next answer must still have the old order.
    addRecord("Cy Alone", "Cy Tamm");
    QCOMPARE(names(), before);
    // The end of a people index drops the counts; Cy Tamm now has a record here.
    lib.peopleIndexFinished(0);
    // Cy Tamm now belongs to the people with a record under their own name. Among those, Bo Reed
    // leads as a player, and Cy Tamm's photograph puts him before Ana Quill; Di Voss, with credits
    // only, goes last.
    QCOMPARE(names(), (QStringList{"Bo Reed", "Cy Tamm", "Ana Quill", "Di Voss"}));
}

void TestDetailsAnswers::alsoHere_data()
{
    QTest::addColumn<QString>("gid");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("count");
    // The two are "Bo Solo", which credits him, and "Bo Live", which is under his name. "Four
    // People" credits him too but is the record being asked about.
    QTest::newRow("credited elsewhere, and records under the key that a credit ties to the person")
        << artistGid(7041) << d("Four People") << "Bo Reed" << 2;
    // Leaves "Four People" and "Bo Live". The asked record is not counted, yet its credit is still
    // what ties the name to the id; without that "Bo Live" would drop out and the count would be
    // 1.
    QTest::newRow("the asked record never counts") << artistGid(7041) << d("Bo Solo") << "Bo Reed" << 2;
    QTest::newRow("records under the person's name count once a record of that name credits them")
        << artistGid(7040) << d("Four People") << "Ana Quill" << 1;
    // "Di Elsewhere" and "Nameless" credit the id. "Nameless Two" stays out although "Nameless" is
    // under the same placeholder name and credits the id, because a placeholder name ties nothing.
    QTest::newRow("a special artist counts only through its credits") << artistGid(7043) << d("Four People")
                                                                      << "[unknown]" << 2;
    QTest::newRow("a special artist without an MBID counts nothing") << QString() << d("Four People")
                                                                     << "[unknown]" << 0;
    // Two records stand under this name, but the tie is made by a credit of an id, and there is no
    // id to look for.
    QTest::newRow("a name without an MBID ties to no record") << QString() << d("Four People") << "Bo Reed" << 0;
    QTest::newRow("nobody here") << artistGid(7042) << d("Four People") << "Cy Tamm" << 0;
}

void TestDetailsAnswers::alsoHere()
{
    QFETCH(QString, gid);
    QFETCH(QString, dir);
    QFETCH(QString, name);
    QFETCH(int, count);
    QSqlDatabase db = test::lib::gui();
    QCOMPARE(alsoHereCount(gid, dir, name, db), count);
}

void TestDetailsAnswers::albumsWithPerson_data()
{
    QTest::addColumn<QString>("gid");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("albums"); // dir|artist|title, by artist then title
    // Unlike alsoHereCount(), this list has no asked record to leave out, so the same person gives
    // three records here and 2 there.
    QTest::newRow("credited, and under the person's name tied by a credit; the shown record too")
        << artistGid(7041) << "Bo Reed"
        << QStringList{d("Four People") + "|Ana Quill|Four People", d("Bo Live") + "|Bo Reed|Bo Live",
                       d("Bo Solo") + "|Bo Reed|Bo Solo"};
    QTest::newRow("a special artist's name: only the credits count")
        << artistGid(7043) << "[unknown]"
        << QStringList{d("Four People") + "|Ana Quill|Four People", d("Di Elsewhere") + "|Someone|Di Elsewhere",
                       d("Nameless") + "|[unknown]|Nameless"};
    // "Ana Again" is missing because it can be found by her name alone, and no name is passed.
    QTest::newRow("the name left out") << artistGid(7040) << QString()
                                       << QStringList{d("Four People") + "|Ana Quill|Four People"};
    QTest::newRow("no MBID and no key: nothing asked") << QString() << "[unknown]" << QStringList();
    QTest::newRow("a name no credit ties to the person") << QString() << "Bo Reed" << QStringList();
}

void TestDetailsAnswers::albumsWithPerson()
{
    QFETCH(QString, gid);
    QFETCH(QString, name);
    QFETCH(QStringList, albums);
    test::lib::run("UPDATE albums SET cover='cache:front.jpg' WHERE dir=?", {d("Bo Live")});
    QStringList got;
    for (const QVariant &v : m_rig.library().albumsWithPerson(gid, name)) {
        const QVariantMap m = v.toMap();
        got << QStringLiteral("%1|%2|%3").arg(m.value("dir").toString(), m.value("artist").toString(),
                                               m.value("title").toString());
        // One check for both directions: the record given a cover above must come back with one,
        // and the other records must come back without.
        QCOMPARE(m.value("cover").toString().isEmpty(), m.value("dir").toString() != d("Bo Live"));
    }
    QCOMPARE(got, albums);
}

void TestDetailsAnswers::related_data()
{
    QTest::addColumn<QString>("database"); // curated, tie, lead, none
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("related");
    QTest::newRow("an artist's groups under their shelf names") << "curated" << "P. Lund"
                                                                << "alsoIn=The Lanterns,Side Project";
    // The member has records as "P. Lund" (2) and "Pia Lund" (1); listing both would show one
    // person twice.
    QTest::newRow("a group's members: one name per member, the one with the most records")
        << "curated" << "The Lanterns" << "members=P. Lund";
    QTest::newRow("a member shown under the shelf artist of its records")
        << "curated shelved" << "The Lanterns" << "members=Pia Lund (solo)";
    QTest::newRow("no related artist in the library") << "curated" << "Rhea Solano" << QString();
    QTest::newRow("nobody bears the name") << "curated" << "Nobody Here" << QString();
    // Each of the two artists has equally many related artists in the library, so choosing one
    // could show the wrong person's bands; the answer stays empty.
    QTest::newRow("two artists of the name, as much in the library each: no guess") << "tie" << "Ole Dahl" << QString();
    // The second artist is in both Side Project and The Lanterns, and both have records here,
    // which breaks the tie in its favour.
    QTest::newRow("two artists of the name, one with more in the library: its lists")
        << "lead" << "Ole Dahl" << "alsoIn=Side Project,The Lanterns";
    QTest::newRow("without an album-database reader") << "none" << "P. Lund" << QString();
}

void TestDetailsAnswers::related()
{
    QFETCH(QString, database);
    QFETCH(QString, name);
    QFETCH(QString, related);
    // "curated shelved" passes this test and the "curated" one below, so it uses the rig's matcher
    // on a library where one of the two "P. Lund" records has another shelf artist.
    if (database.endsWith("shelved"))
        test::lib::run("UPDATE albums SET shelf_artist='Pia Lund (solo)' WHERE dir=?", {d("Lund Two")});
    // Owns the matcher for the altered files and must live until relatedOf() has returned, since
    // matcher is just a plain pointer to it.
    std::unique_ptr<mb::Matcher> own;
    mb::Matcher *matcher = nullptr;
    if (database.startsWith("curated"))
        matcher = &m_rig.matcher();
    else if (database != "none") {
        own = std::make_unique<mb::Matcher>(database == "tie" ? m_tieDb : m_leadDb);
        QVERIFY(own->isOpen());
        matcher = own.get();
    }
    QSqlDatabase db = test::lib::gui();
    QCOMPARE(relatedLine(relatedOf(name, db, matcher)), related);
}

void TestDetailsAnswers::relatedThroughTheWorker()
{
    Library &lib = m_rig.library();
    QSignalSpy ready(&lib, &Library::relatedReady);
    // Same question as the first row of related_data(), but asked through the library, so the
    // answer must also arrive with the name it was asked for.
    lib.relatedLater("P. Lund");
    QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, 20000);
    QCOMPARE(ready.first().at(0).toString(), QStringLiteral("P. Lund"));
    QCOMPARE(relatedLine(ready.first().at(1).toMap()), QStringLiteral("alsoIn=The Lanterns,Side Project"));
}

void TestDetailsAnswers::noStatementScansATable()
{
    // Every statement the people and related answers run on the fixture, as they run it. The
    // library's artist counts are read whole once and kept, as the worker keeps its own: not per answer.
    QSqlDatabase db = test::lib::gui();
    Library &lib = m_rig.library();
    // This first answer fills the kept artist counts before recording starts. Without it the one
    // whole read of those counts would be recorded below and reported as a table scan.
    lib.creditsFor(d("Four People"));
    const QStringList statements = test::statementsRun(db, [&] {
        lib.creditsFor(d("Four People"));
        lib.albumsWithPerson(artistGid(7041), QStringLiteral("Bo Reed"));
        relatedOf(QStringLiteral("P. Lund"), db, &m_rig.matcher());
    });
    // Guards the loop below, which would pass without checking anything if no statements had been
    // recorded.
    QVERIFY2(statements.size() >= 4, qPrintable(statements.join('\n')));
    for (const QString &sql : statements) {
        // The plan is asked for on the same connection the statements ran on, and a failure prints
        // the statement with its scans.
        const QStringList scans = test::tableScans(db, sql);
        QVERIFY2(scans.isEmpty(), qPrintable(sql + "\n  " + scans.join("\n  ")));
    }
}

VELMORA_TEST_MAIN(TestDetailsAnswers)
#include "tst_detailsanswers.moc"
