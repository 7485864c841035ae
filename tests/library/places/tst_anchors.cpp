/*
 * Checks how anchors are stored and how absolute album paths become keys such as @2/A, where the
 * number is an anchor's id and the rest is the path below it. Every test works on a private
 * in-memory SQLite database: init() creates bare tables, cleanup() drops the connection, so no row
 * reaches the next test or data row. Callers hand the anchor list in beside the database, and both
 * are checked for agreement. Only m_dir outlives a test, which is why the tests that create
 * folders use separate subfolders of it.
 */
#include "library/places/anchorstore.h"
#include "library/schema/dbutil.h"
#include "common/loc.h"
#include "library/places/pathcolumns.h"
#include "testmain.h"

#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlQuery>

using namespace velmora;

class TestAnchors : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void insertFindsTheSameAnchor();
    void placeAnchor_data();
    void placeAnchor();
    void sampleSpreadsOverTheAlbums();
    void rewriteToDeepestAnchor();
    void rewriteSetsIndexesAside();
    void columnsFoundByExactName();
    void perAlbumTables();

private:
    QStringList indexes(const QString &table);
    QSqlDatabase m_db;
    QTemporaryDir m_dir;
};

void TestAnchors::init()
{
    m_db = QSqlDatabase::addDatabase("QSQLITE", "anchors");
    // An in-memory database lives exactly as long as its connection, so opening it again for the
    // next test starts empty.
    m_db.setDatabaseName(":memory:");
    QVERIFY(m_db.open());
    QVERIFY(QSqlQuery(m_db).exec("CREATE TABLE anchor(id INTEGER PRIMARY KEY, uuid TEXT, inner TEXT NOT NULL DEFAULT '', at TEXT NOT NULL)"));
    QVERIFY(QSqlQuery(m_db).exec("CREATE TABLE albums(id INTEGER PRIMARY KEY AUTOINCREMENT, dir TEXT NOT NULL UNIQUE, mtime INTEGER)"));
}

void TestAnchors::cleanup()
{
    m_db.close();
    // m_db is itself a handle on the connection. It must let go before removeDatabase(), or Qt
    // warns that the connection is still in use.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase("anchors");
}

QStringList TestAnchors::indexes(const QString &table)
{
    QSqlQuery q(m_db);
    // SQLite stores no SQL text for the indexes it makes itself for UNIQUE or PRIMARY KEY, so this
    // lists just those from CREATE INDEX. Sorting by name keeps the result independent of the
    // order in which they were created.
    q.prepare("SELECT name FROM sqlite_master WHERE type='index' AND tbl_name=? AND sql IS NOT NULL ORDER BY name");
    q.addBindValue(table);
    q.exec();
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    return out;
}

void TestAnchors::insertFindsTheSameAnchor()
{
    QList<loc::Anchor> list;
    const qint64 a = libint::insertAnchor(m_db, list, {0, QString(), QString(), "/srv/music"});
    QVERIFY(a > 0);
    // The same place gives back the first id instead of a second row.
    QCOMPARE(libint::insertAnchor(m_db, list, {0, QString(), QString(), "/srv/music"}), a);
    QCOMPARE(scalarOr(m_db, "SELECT COUNT(*) FROM anchor", -1), 1);
    // A null uuid has to arrive as SQL NULL, but a null inner as an empty string, because that
    // column is NOT NULL.
    QCOMPARE(scalarOr(m_db, "SELECT uuid IS NULL AND inner='' FROM anchor", -1), 1);
    const qint64 b = libint::insertAnchor(m_db, list, {0, "U-1", "/sub", "/media/d"});
    QVERIFY(b > a);
    QCOMPARE(libint::loadAnchors(m_db).size(), 2);
    QCOMPARE(libint::loadAnchors(m_db).at(1).uuid, QStringLiteral("U-1"));
}

void TestAnchors::placeAnchor_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("at");
    QTest::addColumn<QString>("uuid");
    // %1 stands for the temporary directory and is filled in by placeAnchor(). The mount with an
    // empty path is the root file system, which gives this existing folder the identity ROOT.
    QTest::newRow("an album on the root file system: its parent") << "%1/srv/music/Album" << "%1/srv/music" << "ROOT";
    QTest::newRow("below a drive's mount point: the drive") << "/velmora-absent/d/Music/Album" << "/velmora-absent/d" << "DRIVE";
    QTest::newRow("the mount point itself: its parent, missing, without identity") << "/velmora-absent/d" << "/velmora-absent" << "";
    // The parent would be / itself, so the folder becomes its own anchor. It does not exist on
    // disk and so gets no uuid.
    QTest::newRow("a folder right under /: itself") << "/Album" << "/Album" << "";
}

void TestAnchors::placeAnchor()
{
    QFETCH(QString, folder);
    QFETCH(QString, at);
    QFETCH(QString, uuid);
    // Rows without %1 come through arg() unchanged; Qt merely prints a warning.
    folder = folder.arg(m_dir.path());
    at = at.arg(m_dir.path());
    QDir().mkpath(m_dir.path() + "/srv/music/Album");
    const QList<platform::Mount> mounts{{QString(), "ROOT", QString()}, {"/velmora-absent/d", "DRIVE", QString()}};
    QList<loc::Anchor> list;
    QVERIFY(libint::placeAnchor(m_db, list, mounts, folder));
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.first().at, at);
    QCOMPARE(list.first().uuid, uuid);
    // Covered now: a second call writes nothing.
    QVERIFY(libint::placeAnchor(m_db, list, mounts, folder));
    QCOMPARE(scalarOr(m_db, "SELECT COUNT(*) FROM anchor", -1), 1);
}

void TestAnchors::sampleSpreadsOverTheAlbums()
{
    QSqlQuery q(m_db);
    for (int i = 0; i < 7; ++i)
        QVERIFY(q.exec(QStringLiteral("INSERT INTO albums(dir, mtime) VALUES('@4/a%1', 1)").arg(i)));
    // Two near misses that must not be counted: the anchor's own top, and anchor 40, whose key
    // begins with the same characters as @4.
    QVERIFY(q.exec("INSERT INTO albums(dir, mtime) VALUES('@4', 1), ('@40/x', 1)"));
    const libint::AlbumSample s = libint::albumsUnderKey(m_db, 4, 5, QString());
    QCOMPARE(s.total, 7);
    // Five picks spread over seven albums: i*7/5 rounded down gives 0, 1, 2, 4, 5, so a3 and a6
    // are passed over.
    QCOMPARE(s.paths, (QStringList{"/a0", "/a1", "/a2", "/a4", "/a5"}));
    const QString place = m_dir.path() + "/place";
    for (const char *d : {"/a0", "/a2"})
        QDir().mkpath(place + d);
    // Two of the five sampled folders are too few; the third, added below, tips the sample over to
    // passing.
    QVERIFY(!libint::samplePasses(s.presentAt(place)));
    QDir().mkpath(place + "/a5");
    QVERIFY(libint::samplePasses(s.presentAt(place)));
    // An anchor without albums passes anywhere.
    QVERIFY(libint::samplePasses(libint::folderHoldsAlbums(m_db, 9, "/nowhere", 5)));
}

void TestAnchors::rewriteToDeepestAnchor()
{
    QSqlQuery q(m_db);
    QVERIFY(q.exec("INSERT INTO albums(dir) VALUES('/media/usb/Music/A'), ('/media/usb/Other/B'), ('/media/usb'),"
                   "('/media/usb2/C'), ('@9/kept'), ('/home/x')"));
    // /media/usb/Music/A lies under both anchors, and the longer path wins, giving @2/A.
    QList<loc::Anchor> list{{1, {}, {}, "/media/usb"}, {2, {}, {}, "/media/usb/Music"}};
    QVERIFY(libint::rewriteColumnToKeys(m_db, "albums", "dir", list));
    QVERIFY(q.exec("SELECT dir FROM albums ORDER BY id"));
    QStringList dirs;
    while (q.next())
        dirs << q.value(0).toString();
    // A match must end at a slash or at the end of the path: /media/usb itself becomes plain @1,
    // while /media/usb2/C is no child of it. @9/kept is already a key and stays, though the list
    // has no anchor 9.
    QCOMPARE(dirs, (QStringList{"@2/A", "@1/Other/B", "@1", "/media/usb2/C", "@9/kept", "/home/x"}));
    // Left as paths are /media/usb2/C and /home/x.
    QCOMPARE(libint::countPathsNotKeys(m_db, "albums", "dir"), 2);
    QList<loc::Anchor> none;
    QVERIFY(libint::rewriteColumnToKeys(m_db, "albums", "dir", none));
}

void TestAnchors::rewriteSetsIndexesAside()
{
    QSqlQuery q(m_db);
    QVERIFY(q.exec("CREATE TABLE notes(dir TEXT, dirty INTEGER, at INTEGER)"));
    QVERIFY(q.exec("CREATE INDEX n_plain1 ON notes(dir)"));
    QVERIFY(q.exec("CREATE INDEX n_plain2 ON notes(dir, at)"));
    QVERIFY(q.exec("CREATE INDEX n_where ON notes(at) WHERE dir IS NOT NULL"));
    // The name dirty merely starts with dir, so this index has nothing to do with the rewritten
    // column.
    QVERIFY(q.exec("CREATE INDEX n_dirty ON notes(dirty)"));
    QVERIFY(q.exec("INSERT INTO notes(dir) VALUES('/m/a')"));
    const QString before = indexes("notes").join(',');
    QList<loc::Anchor> list{{3, {}, {}, "/m"}};
    QVERIFY(libint::rewriteColumnToKeys(m_db, "notes", "dir", list));
    // Whatever was set aside for the rewrite must be back afterwards, partial and two-column
    // indexes included.
    QCOMPARE(indexes("notes").join(','), before);
    // The first plain index leading with the column stayed in place: it is still the oldest.
    QCOMPARE(scalarOr(m_db, "SELECT MIN(rowid) = (SELECT rowid FROM sqlite_master WHERE name='n_plain1') FROM sqlite_master WHERE type='index' AND tbl_name='notes'", -1), 1);
    QCOMPARE(scalarOr(m_db, "SELECT dir='@3/a' FROM notes", -1), 1);
}

void TestAnchors::columnsFoundByExactName()
{
    // SQL treats Dir and dir as the same column, but the lookup must tell them apart, so this
    // table is not listed.
    QVERIFY(QSqlQuery(m_db).exec("CREATE TABLE other(Dir TEXT)"));
    QVERIFY(QSqlQuery(m_db).exec("CREATE TABLE third(dir TEXT)"));
    QCOMPARE(libint::tablesWithColumn(m_db, "dir"), (QStringList{"albums", "third"}));
    QCOMPARE(libint::sha1Hex("abc"), QStringLiteral("a9993e364706816aba3e25717850c26c9cd0d89d"));
}

void TestAnchors::perAlbumTables()
{
    QSqlQuery q(m_db);
    for (const char *t : {"arriving", "health", "overrides", "Album_Genre", "enrich_album", "listener_version"})
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE %1(dir TEXT)").arg(QLatin1String(t))));
    // The result has an order of its own, not that of creation or the alphabet. Album_Genre and
    // albums have a dir column too, yet are left out.
    QCOMPARE(libint::dirTables(m_db, false), (QStringList{"overrides", "listener_version", "enrich_album", "health", "arriving"}));
    QCOMPARE(libint::dirTables(m_db, true), (QStringList{"enrich_album", "health", "arriving"}));
}

VELMORA_TEST_MAIN(TestAnchors)
#include "tst_anchors.moc"
