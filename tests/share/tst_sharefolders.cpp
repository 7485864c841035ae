// Which folders may be lent, and the folder share that createShare records: the path the library
// knows a picked folder by (through links into and out of the music folders), what is left out and
// why, the new share's row, a busy library, and the linked-folder search's limits.
#include "share/sharetree.h"
#include "share/sharestore.h"
#include "library/schema/sharetables.h"
#include "common/loc.h"
#include "../support/logcollector.h"
#include "../support/testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>
#include <QtTest/QtTest>

using namespace velmora;
using namespace velmora::sharestore;

namespace {

// Template shared by the problem and the error text of several create rows. Those rows fill in
// "@/..." rather than a real path, because create() turns the test folder back into "@" before it
// compares.
const QString noRecords = QStringLiteral(
    "%1: no records found under this folder — is it inside your library, and has it been scanned?");

// The target comes first and the new link's name second. Linking fails when the name is already
// taken, so callers wrap each call in QVERIFY.
bool makeLink(const QString &target, const QString &link)
{
    return QFile::link(target, link);
}

} // namespace

// The tests share one folder tree and one database for the whole run, and Qt Test calls the slots
// in the order declared. Shares made by one row stay for the next, so the checks compare counts
// before and after instead of fixed totals.
class TestShareFolders : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Qt Test runs a slot ending in _data first and then calls its partner once for each row it
    // added.
    void refusal_data();
    void refusal();
    void create_data();
    void create();
    void newShareRow();
    void busyLibraryWritesNothing();
    void failingStatementLeavesNoShare_data();
    void failingStatementLeavesNoShare();
    // Has to stay last: it links Lonely into Music, while create() has a row that needs Lonely to
    // be reachable by no link.
    void linkedSearchStopsAtItsLimit();

private:
    QString at(const QString &relative) const { return m_dir.path() + QLatin1Char('/') + relative; }
    // Follows QDir::homePath(), so initTestCase creates its folders in whatever home the test
    // process has.
    QString settingsParent() const { return QDir::homePath() + QStringLiteral("/.config"); }
    // Stored folder paths of one share in the order they were inserted, with the test folder
    // shortened to "@".
    QStringList roots(const QString &shareId);

    // Holds the folder tree and also library.db; the directory is deleted when the test object
    // goes, after cleanupTestCase has closed the database.
    QTemporaryDir m_dir;
    QSqlDatabase m_db;
};

// Builds the folders, the links and the library that the tests below rely on. A failed QVERIFY in
// here makes Qt Test skip the test functions, so none of them runs on half a tree.
void TestShareFolders::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // No anchors in this process: a location key is the path itself, so rows read plainly.
    QCOMPARE(loc::key(at(QStringLiteral("Music"))), at(QStringLiteral("Music")));
    // Elsewhere and Outer lie beside Music and are reached from it only through the links made
    // below. Lonely gets no link here, and Big stays empty until the search limit is tested.
    for (const char *folder : {"Music/A", "Music/B", "Music/Sub/C", "Elsewhere/Album", "Outer/Deep/Album",
                               "Lonely", "Big"}) {
        QVERIFY(QDir().mkpath(at(QString::fromLatin1(folder))));
    }
    // Two names for the same directory, so that only the order of the music list can decide which
    // of them a stored path begins with.
    QVERIFY(makeLink(at(QStringLiteral("Music")), at(QStringLiteral("MusicLink"))));
    QVERIFY(makeLink(at(QStringLiteral("Music")), at(QStringLiteral("MusicLink2"))));
    // "ext" points at the direct parent of an album, "up" at a folder two levels above one. The
    // second makes the search carry a longer remainder: Outer/Deep/Album becomes
    // Music/up/Deep/Album.
    QVERIFY(makeLink(at(QStringLiteral("Elsewhere")), at(QStringLiteral("Music/ext"))));
    QVERIFY(makeLink(at(QStringLiteral("Outer")), at(QStringLiteral("Music/up"))));
    QVERIFY(makeLink(at(QStringLiteral("Music/A")), at(QStringLiteral("Pick"))));
    // These three names reveal nothing about where they lead; a check of the path's text alone,
    // without resolving the link, would let them through.
    QVERIFY(makeLink(QDir::homePath(), at(QStringLiteral("homelink"))));
    QVERIFY(makeLink(QStringLiteral("/etc"), at(QStringLiteral("etclink"))));
    QVERIFY(makeLink(QStringLiteral("/"), at(QStringLiteral("rootlink"))));
    QFile file(at(QStringLiteral("file.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // "Velmora/inside" creates the settings folder on the way. "Velm" is its sibling whose name is
    // the beginning of "Velmora", for the prefix case in refusal_data.
    for (const QString &folder : {QDir::homePath() + QStringLiteral("/Music"), settingsParent() + QStringLiteral("/Velmora/inside"),
                                  settingsParent() + QStringLiteral("/Velm")}) {
        QVERIFY(QDir().mkpath(folder));
    }

    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("folders"));
    m_db.setDatabaseName(at(QStringLiteral("library.db")));
    // Makes a locked database fail after 50 ms, so busyLibraryWritesNothing does not sit through
    // the driver's longer default. Connection options take effect only when set before open().
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=50"));
    QVERIFY(m_db.open());
    QSqlQuery query(m_db);
    QVERIFY(query.exec(QStringLiteral("CREATE TABLE albums(id INTEGER PRIMARY KEY AUTOINCREMENT, dir TEXT NOT NULL UNIQUE)")));
    ensureSchema(m_db);
    // The library knows the albums under the music folder's paths, the linked ones through the links.
    for (const char *album : {"Music/A", "Music/B", "Music/Sub/C", "Music/ext/Album", "Music/up/Deep/Album"}) {
        query.prepare(QStringLiteral("INSERT INTO albums(dir) VALUES(?)"));
        // Elsewhere/Album and Outer/Deep/Album are not stored under their real paths. A create row
        // that requires albums therefore passes for them only if the picked folder was translated
        // to the path through the link.
        query.addBindValue(at(QString::fromLatin1(album)));
        QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
    }
}

void TestShareFolders::cleanupTestCase()
{
    m_db.close();
    // The member is a handle on the connection too; it has to be emptied before removeDatabase, or
    // Qt warns that the connection is still in use.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("folders"));
}

// A failed query gives "<failed>", which equals no expected list, so the comparison in create()
// fails visibly rather than passing as an empty share.
QStringList TestShareFolders::roots(const QString &shareId)
{
    QStringList list;
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT path FROM share_root WHERE share_id=? ORDER BY rowid"));
    query.addBindValue(shareId);
    if (!query.exec())
        return {QStringLiteral("<failed>")};
    while (query.next())
        list << query.value(0).toString().replace(m_dir.path(), QStringLiteral("@"));
    return list;
}

// An empty refusal means the folder may be lent. Every row is an exact text, so a change of
// wording in folderRefusal has to be repeated here.
void TestShareFolders::refusal_data()
{
    const QString home = QDir::homePath();
    const QString system = QStringLiteral("that is a system folder");
    const QString settings = QStringLiteral("that would expose Velmora's own settings");
    const QString missing = QStringLiteral("that folder is not there");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("the root") << QStringLiteral("/") << QStringLiteral("that is the whole disk — pick a folder");
    // The text is not "/" but cleans to it, so the comparison has to be made on the resolved path.
    QTest::newRow("a path that climbs to the root") << QStringLiteral("/tmp/..") << QStringLiteral("that is the whole disk — pick a folder");
    QTest::newRow("a link to the root") << at(QStringLiteral("rootlink")) << QStringLiteral("that is the whole disk — pick a folder");
    QTest::newRow("the home") << home << QStringLiteral("that is your whole home — pick a folder inside it");
    QTest::newRow("a link to the home") << at(QStringLiteral("homelink"))
                                        << QStringLiteral("that is your whole home — pick a folder inside it");
    QTest::newRow("a folder inside the home") << home + QStringLiteral("/Music") << QString();
    QTest::newRow("a folder inside /usr") << QStringLiteral("/usr/share") << system;
    QTest::newRow("/var itself") << QStringLiteral("/var") << system;
    QTest::newRow("a link to /etc") << at(QStringLiteral("etclink")) << system;
    // The parent is refused because lending it would take the settings folder along.
    QTest::newRow("the settings folder's parent") << settingsParent() << settings;
    QTest::newRow("the settings folder") << settingsParent() + QStringLiteral("/Velmora") << settings;
    QTest::newRow("a folder inside the settings folder") << settingsParent() + QStringLiteral("/Velmora/inside") << QString();
    // "/Velm" is a textual prefix of "/Velmora" but does not contain it. A startsWith without a
    // closing slash would refuse this folder wrongly.
    QTest::newRow("a sibling named like the settings folder's start") << settingsParent() + QStringLiteral("/Velm") << QString();
    QTest::newRow("a missing folder") << at(QStringLiteral("nothing")) << missing;
    // Existence is judged before the system names: a path below /usr that does not exist gets the
    // "not there" text, while the existing /usr/share gets the system one.
    QTest::newRow("a missing folder with a system name") << QStringLiteral("/usr/velmora-no-such-folder") << missing;
    QTest::newRow("an empty text") << QString() << missing;
    QTest::newRow("a file") << at(QStringLiteral("file.txt")) << QStringLiteral("that is a file, not a folder");
    QTest::newRow("a music folder") << at(QStringLiteral("Music")) << QString();
}

void TestShareFolders::refusal()
{
    QFETCH(QString, folder);
    QFETCH(QString, refusal);
    QCOMPARE(folderRefusal(folder), refusal);
}

// One row is one createShare call. An empty "stored" tells create() to expect no share and to
// compare "error"; otherwise "error" is not compared, because the call must leave it alone.
void TestShareFolders::create_data()
{
    QTest::addColumn<QStringList>("folders"); // "@" stands for the test's folder
    QTest::addColumn<QStringList>("music");
    // True where the row also proves that the stored path has albums in the library. It is false
    // where the path begins with a name the albums table does not use, such as MusicLink.
    QTest::addColumn<bool>("requireAlbums");
    QTest::addColumn<QStringList>("stored");  // empty: no share made
    QTest::addColumn<QStringList>("problems");
    QTest::addColumn<QString>("error");

    const QStringList music = {QStringLiteral("@/Music")};
    // Pick resolves to Music/A, which lies under the music folder, and so "@/Music/A" is stored.
    // The albums table has a row for that path and none for Pick.
    QTest::newRow("a link into a music folder is stored under the music folder's path")
        << QStringList{QStringLiteral("@/Pick")} << music << true << QStringList{QStringLiteral("@/Music/A")}
        << QStringList() << QString();
    // Music/Sub and MusicLink both contain the album. MusicLink resolves to Music, which lies
    // further out, so it wins although it is listed second: MusicLink plus "/Sub/C".
    QTest::newRow("nested music folders: the outermost gives the path")
        << QStringList{QStringLiteral("@/Music/Sub/C")} << QStringList{QStringLiteral("@/Music/Sub"), QStringLiteral("@/MusicLink")}
        << false << QStringList{QStringLiteral("@/MusicLink/Sub/C")} << QStringList() << QString();
    QTest::newRow("two music folders of one place: the first listed gives the path")
        << QStringList{QStringLiteral("@/Music/A")} << QStringList{QStringLiteral("@/MusicLink2"), QStringLiteral("@/MusicLink")}
        << false << QStringList{QStringLiteral("@/MusicLink2/A")} << QStringList() << QString();
    QTest::newRow("two music folders of one place, listed the other way")
        << QStringList{QStringLiteral("@/Music/A")} << QStringList{QStringLiteral("@/MusicLink"), QStringLiteral("@/MusicLink2")}
        << false << QStringList{QStringLiteral("@/MusicLink/A")} << QStringList() << QString();
    // The album's real path is not below Music. The link Music/ext leads to Elsewhere, so the
    // remainder "/Album" is put behind the link's path.
    QTest::newRow("a folder that a link in the music folder points to")
        << QStringList{QStringLiteral("@/Elsewhere/Album")} << music << true
        << QStringList{QStringLiteral("@/Music/ext/Album")} << QStringList() << QString();
    QTest::newRow("a folder below the target of a link")
        << QStringList{QStringLiteral("@/Outer/Deep/Album")} << music << true
        << QStringList{QStringLiteral("@/Music/up/Deep/Album")} << QStringList() << QString();
    // A doubled slash, a trailing slash and a link all come down to Music/A. Repeats are dropped
    // silently and do not count as problems.
    QTest::newRow("one folder by three paths is stored once, without a problem")
        << QStringList{QStringLiteral("@/Music/A"), QStringLiteral("@/Music//A/"), QStringLiteral("@/Pick")} << music << true
        << QStringList{QStringLiteral("@/Music/A")} << QStringList() << QString();
    // B comes before A, which neither sorting by name nor the order of the albums table would
    // give.
    QTest::newRow("two folders keep their order")
        << QStringList{QStringLiteral("@/Music/B"), QStringLiteral("@/Music/A")} << music << true
        << QStringList{QStringLiteral("@/Music/B"), QStringLiteral("@/Music/A")} << QStringList() << QString();
    QTest::newRow("one refused folder makes no share")
        << QStringList{QStringLiteral("/")} << QStringList() << false << QStringList()
        << QStringList{QStringLiteral("/: that is the whole disk — pick a folder")}
        << QStringLiteral("/: that is the whole disk — pick a folder");
    // A share is made as soon as one folder is good. The refused one is reported only in the
    // problem list, and the error stays unset.
    QTest::newRow("a good and a refused folder make a share and one problem")
        << QStringList{QStringLiteral("@/Music/A"), QStringLiteral("/usr/share")} << music << false
        << QStringList{QStringLiteral("@/Music/A")} << QStringList{QStringLiteral("/usr/share: that is a system folder")}
        << QString();
    // The problem names the folder as it was picked, "@/rootlink", and not the "/" it resolves to.
    QTest::newRow("a link to the root among the picks")
        << QStringList{QStringLiteral("@/rootlink"), QStringLiteral("@/Music/B")} << music << false
        << QStringList{QStringLiteral("@/Music/B")} << QStringList{QStringLiteral("@/rootlink: that is the whole disk — pick a folder")}
        << QString();
    // A music folder that resolves to "/" would otherwise claim every folder as lying under it.
    QTest::newRow("a music folder that resolves to the root matches nothing")
        << QStringList{QStringLiteral("@/Music/A")} << QStringList{QStringLiteral("@/rootlink"), QStringLiteral("@/Music")} << false
        << QStringList{QStringLiteral("@/Music/A")} << QStringList() << QString();
    // There is no folder to blame here, so the problem list stays empty and only the error speaks.
    QTest::newRow("no folders") << QStringList() << music << true << QStringList() << QStringList()
                                << QStringLiteral("no folders given");
    // Albums are required in this row, and then the missing records are reported first. In the
    // /usr/share row above they are not required, and the system text comes through.
    QTest::newRow("a system folder without albums gets the album text, not the refusal")
        << QStringList{QStringLiteral("/var")} << music << true << QStringList() << QStringList{noRecords.arg(QStringLiteral("/var"))}
        << noRecords.arg(QStringLiteral("/var"));
    QTest::newRow("a folder outside the library with no link to it")
        << QStringList{QStringLiteral("@/Lonely")} << music << true << QStringList()
        << QStringList{noRecords.arg(QStringLiteral("@/Lonely"))} << noRecords.arg(QStringLiteral("@/Lonely"));
    QTest::newRow("a missing folder")
        << QStringList{QStringLiteral("@/gone")} << music << false << QStringList()
        << QStringList{QStringLiteral("@/gone: that folder is not there")} << QStringLiteral("@/gone: that folder is not there");
}

// Replaces "@" by the real test folder on the way in and back again on the way out, so the rows
// stay readable although the temporary path differs from run to run.
void TestShareFolders::create()
{
    QFETCH(QStringList, folders);
    QFETCH(QStringList, music);
    QFETCH(bool, requireAlbums);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, problems);
    QFETCH(QString, error);
    auto place = [this](QStringList list) {
        for (QString &item : list)
            item.replace(QStringLiteral("@"), m_dir.path());
        return list;
    };
    auto unplace = [this](QStringList list) {
        for (QString &item : list)
            item.replace(m_dir.path(), QStringLiteral("@"));
        return list;
    };

    QSqlQuery count(m_db);
    QVERIFY(count.exec(QStringLiteral("SELECT COUNT(*) FROM share")) && count.next());
    const int before = count.value(0).toInt();
    // Ends the SELECT before createShare writes on the same connection, so no open read is left
    // standing during its transaction.
    count.finish();

    // A marker instead of an empty text: on success it must still be there, which shows that
    // createShare wrote no error at all.
    QString gotError = QStringLiteral("<untouched>");
    QStringList gotProblems;
    test::LogCollector log;
    const QString id = createShare(m_db, QStringLiteral("friends"), place(folders), &gotError, place(music),
                                   requireAlbums, &gotProblems);
    QCOMPARE(unplace(gotProblems), problems);
    QVERIFY(count.exec(QStringLiteral("SELECT COUNT(*) FROM share")) && count.next());
    if (stored.isEmpty()) {
        QVERIFY(id.isEmpty());
        // Wraps the single text in a list so that unplace can serve for it as well.
        QCOMPARE(unplace({gotError}).first(), error);
        QCOMPARE(count.value(0).toInt(), before);
    } else {
        QCOMPARE(id.size(), 32);
        QCOMPARE(gotError, QStringLiteral("<untouched>"));
        QCOMPARE(roots(id), stored);
        QCOMPARE(count.value(0).toInt(), before + 1);
    }
    // Each of these rows has one folder without albums, so exactly one log entry is expected.
    if (error.contains(QStringLiteral("no records")))
        QCOMPARE(test::LogCollector::count(QStringLiteral("[share] createShare: no records under")), 1);
}

// Pins the values a share gets when only a name and folders are given. The Greek name also shows
// that text beyond ASCII survives storing and reading.
void TestShareFolders::newShareRow()
{
    const QString id = createShare(m_db, QStringLiteral("δοκιμή"), {at(QStringLiteral("Music/B"))});
    QVERIFY(!id.isEmpty());
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT name, expires - created, revoked, scope_kind, allow_radio, allow_download, "
                                 "quota IS NULL, length(id_key), typeof(id_key), lost, seq, created FROM share WHERE id=?"));
    query.addBindValue(id);
    QVERIFY(query.exec() && query.next());
    QCOMPARE(query.value(0).toString(), QStringLiteral("δοκιμή"));
    // The difference is taken in SQL between two stored values, so the clock plays no part:
    // 2592000 seconds are 30 times 86400, thirty days.
    QCOMPARE(query.value(1).toLongLong(), 2592000);
    QCOMPARE(query.value(2).toInt(), 0);
    QCOMPARE(query.value(3).toString(), QStringLiteral("folders"));
    QCOMPARE(query.value(4).toInt(), 0);
    QCOMPARE(query.value(5).toInt(), 1);
    QCOMPARE(query.value(6).toInt(), 1);
    // length() counts bytes for a blob but characters for text, so the 16 means a 16-byte key only
    // together with the typeof check that follows.
    QCOMPARE(query.value(7).toInt(), 16);
    QCOMPARE(query.value(8).toString(), QStringLiteral("blob"));
    QVERIFY(qAbs(query.value(11).toLongLong() - QDateTime::currentSecsSinceEpoch()) < 600);
    // Albums come at the first reconciliation, the tree only when someone builds it.
    QSqlQuery rows(m_db);
    // QString::arg replaces both occurrences of %1, so one id fills the two subqueries.
    QVERIFY(rows.exec(QStringLiteral("SELECT (SELECT COUNT(*) FROM share_album WHERE share_id='%1'),"
                                     " (SELECT COUNT(*) FROM share_node WHERE share_id='%1')").arg(id)) && rows.next());
    QCOMPARE(rows.value(0).toInt(), 0);
    QCOMPARE(rows.value(1).toInt(), 0);

    // Two shares never share an id or a key.
    const QString other = createShare(m_db, QStringLiteral("δοκιμή"), {at(QStringLiteral("Music/B"))});
    QVERIFY(!other.isEmpty());
    QVERIFY(other != id);
    QSqlQuery keys(m_db);
    QVERIFY(keys.exec(QStringLiteral("SELECT COUNT(DISTINCT id_key) FROM share WHERE id IN ('%1','%2')").arg(id, other)));
    QVERIFY(keys.next());
    QCOMPARE(keys.value(0).toInt(), 2);
}

void TestShareFolders::busyLibraryWritesNothing()
{
    // SQLite locks belong to a connection, so holding the library busy takes a second one on the
    // same file.
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
    other.setDatabaseName(at(QStringLiteral("library.db")));
    QVERIFY(other.open());
    {
        // The inner block ends the queries before the connection is removed further down; a live
        // query would keep it in use.
        QSqlQuery holder(other);
        // Takes the write lock at once without changing anything. Reading stays possible, so the
        // counts can still be taken, but createShare runs into its 50 ms limit.
        QVERIFY(holder.exec(QStringLiteral("BEGIN IMMEDIATE")));
        QSqlQuery count(m_db);
        QVERIFY(count.exec(QStringLiteral("SELECT (SELECT COUNT(*) FROM share), (SELECT COUNT(*) FROM share_root)")) && count.next());
        const QString before = count.value(0).toString() + QLatin1Char('/') + count.value(1).toString();
        count.finish();

        QString error;
        QVERIFY(createShare(m_db, QStringLiteral("busy"), {at(QStringLiteral("Music/A"))}, &error).isEmpty());
        QCOMPARE(error, QStringLiteral("could not record the share (the library was busy) — try again"));
        QVERIFY(holder.exec(QStringLiteral("ROLLBACK")));

        QVERIFY(count.exec(QStringLiteral("SELECT (SELECT COUNT(*) FROM share), (SELECT COUNT(*) FROM share_root)")) && count.next());
        QCOMPARE(count.value(0).toString() + QLatin1Char('/') + count.value(1).toString(), before);
        count.finish();
        // The connection is not left inside a transaction: the next share is made and stays.
        QVERIFY(!createShare(m_db, QStringLiteral("later"), {at(QStringLiteral("Music/A"))}, &error).isEmpty());
        // The holder gets the write lock again only if the share just made was committed; an open
        // transaction on m_db would make this BEGIN fail.
        QVERIFY(holder.exec(QStringLiteral("BEGIN IMMEDIATE")));
        QVERIFY(holder.exec(QStringLiteral("ROLLBACK")));
    }
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
}

void TestShareFolders::failingStatementLeavesNoShare_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QString>("errorStart");
    // RAISE(ABORT) undoes only the failing statement and leaves the surrounding transaction open,
    // so createShare has to roll back by itself.
    QTest::newRow("the share row is refused")
        << QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON share BEGIN SELECT RAISE(ABORT,'share refused'); END")
        << QStringLiteral("share refused");
    // The second folder's row fails after the share row and the first folder's row were written.
    QTest::newRow("a folder row is refused")
        << QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON share_root WHEN NEW.path LIKE '%/B' "
                          "BEGIN SELECT RAISE(ABORT,'folder refused'); END")
        << QStringLiteral("could not record the folder: folder refused");
}

void TestShareFolders::failingStatementLeavesNoShare()
{
    QFETCH(QString, trigger);
    QFETCH(QString, errorStart);
    // Joins both table counts into one text such as "7/9", so a left-over row in either table
    // shows in a single comparison.
    auto counts = [this] {
        QSqlQuery query(m_db);
        if (!query.exec(QStringLiteral("SELECT (SELECT COUNT(*) FROM share), (SELECT COUNT(*) FROM share_root)")) || !query.next())
            return QStringLiteral("<failed>");
        return query.value(0).toString() + QLatin1Char('/') + query.value(1).toString();
    };
    const QString before = counts();
    QSqlQuery query(m_db);
    QVERIFY(query.exec(trigger));
    QString error;
    const QString id = createShare(m_db, QStringLiteral("x"), {at(QStringLiteral("Music/A")), at(QStringLiteral("Music/B"))}, &error);
    // Dropped before the checks: a failing check returns from the function at once and would leave
    // the trigger in place for the tests that follow.
    QVERIFY(query.exec(QStringLiteral("DROP TRIGGER refuse")));
    QVERIFY(id.isEmpty());
    QVERIFY2(error.startsWith(errorStart), qPrintable(error));
    QCOMPARE(counts(), before);
    // Rolled back, not left open: the same folders make a share now.
    QVERIFY(!createShare(m_db, QStringLiteral("x"), {at(QStringLiteral("Music/A")), at(QStringLiteral("Music/B"))}).isEmpty());
}

void TestShareFolders::linkedSearchStopsAtItsLimit()
{
    // More folders than the search may see stand before the link (breadth first, by name).
    const QString big = at(QStringLiteral("Big"));
    // Makes 20001 folders, d00000 to d20000. The zeros that pad the number to five digits keep
    // name order equal to number order, and "zz" sorts behind them all.
    for (int i = 0; i <= 20000; ++i)
        QVERIFY(QDir().mkdir(big + QStringLiteral("/d%1").arg(i, 5, 10, QLatin1Char('0'))));
    QVERIFY(makeLink(at(QStringLiteral("Lonely")), big + QStringLiteral("/zz")));
    // The album under the link is recorded, so missing records cannot be the reason for the empty
    // answer; only the limit is left.
    QSqlQuery album(m_db);
    album.prepare(QStringLiteral("INSERT INTO albums(dir) VALUES(?)"));
    album.addBindValue(big + QStringLiteral("/zz"));
    QVERIFY(album.exec());

    test::LogCollector log;
    QCOMPARE(linkedFolderSearch(m_db, at(QStringLiteral("Lonely")), {big}), QString());
    QCOMPARE(test::LogCollector::count(QStringLiteral("[share] the search for a linked folder stopped early (")), 1);

    // The same link in a small music folder is found.
    QVERIFY(makeLink(at(QStringLiteral("Lonely")), at(QStringLiteral("Music/zz"))));
    // The prepared statement is used a second time; after exec() the positional values are bound
    // afresh from the first one.
    album.addBindValue(at(QStringLiteral("Music/zz")));
    QVERIFY(album.exec());
    QCOMPARE(linkedFolderSearch(m_db, at(QStringLiteral("Lonely")), {at(QStringLiteral("Music"))}), at(QStringLiteral("Music/zz")));
    // A folder inside a music folder by its real path needs no search.
    QCOMPARE(linkedFolderSearch(m_db, at(QStringLiteral("Music/A")), {at(QStringLiteral("Music"))}), QString());
    // Without a folder, or without music folders to look in, the answer is an empty path as well.
    QCOMPARE(linkedFolderSearch(m_db, QString(), {at(QStringLiteral("Music"))}), QString());
    QCOMPARE(linkedFolderSearch(m_db, at(QStringLiteral("Lonely")), {}), QString());
}

VELMORA_TEST_MAIN(TestShareFolders)
#include "tst_sharefolders.moc"
