/*
 * Moves the folder key @1/A to @2 in a small SQLite library and checks that what names the folder,
 * from album rows to hashed settings keys, follows it. init builds a fresh database with albums
 * inside, beside and outside the folder, and cleanup closes it after each test. The caller opens
 * the transaction before moveFolderKeys and commits it afterwards. A target that already holds
 * albums must be refused with a reason, and rebasePath is tested alone on plain strings.
 */
#include "library/places/anchorstore.h"
#include "library/schema/dbutil.h"
#include "library/places/movekeys.h"
#include "library/places/pathcolumns.h"
#include "library/schema/schemaladder.h"
#include "library/schema/sqltransaction.h"
#include "common/settings.h"
#include "testmain.h"

#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlQuery>

using namespace velmora;

class TestMoveKeys : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void everythingFollowsTheFolder();
    void occupiedTargetIsRefused();
    void rebase_data();
    void rebase();

private:
    QStringList column(const char *sql);
    QTemporaryDir m_dir;
    QSqlDatabase m_db;
};

void TestMoveKeys::init()
{
    // m_dir outlives a single test, so the last test's file would still be here and CREATE TABLE
    // meta would fail on it.
    QFile::remove(m_dir.filePath("library.db"));
    m_db = QSqlDatabase::addDatabase("QSQLITE", "move");
    m_db.setDatabaseName(m_dir.filePath("library.db"));
    QVERIFY(m_db.open());
    QVERIFY(QSqlQuery(m_db).exec("CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT)"));
    QVERIFY(runSchemaLadder(m_db, schemaSteps(), schemaStepCount(), 58, nullptr, nullptr, nullptr, nullptr));
    QSqlQuery q(m_db);
    // '@1/AB/w' shares the text '@1/A' without being inside that folder, and '@1/B/z' lies outside
    // but has a track that points into it.
    QVERIFY(q.exec("INSERT INTO albums(dir, mtime, badge, cover, tracklist) VALUES"
                   "('@1/A/x', 1, 'CD', '@1/A/x/front.jpg', '[{\"path\":\"1.flac\"}]'),"
                   "('@1/A/y', 1, 'Blu-ray', NULL, '[{\"path\":\"@1/A/y/disc.iso\",\"iso\":\"@1/A/y/disc.iso\"}]'),"
                   "('@1/AB/w', 1, 'CD', NULL, '[]'),"
                   "('@1/B/z', 1, 'CD', NULL, '[{\"path\":\"@1/A/x/1.flac\"}]')"));
    QVERIFY(q.exec("INSERT INTO album_genre(dir, genre, top, source) VALUES('@1/A/x','Jazz',1,'tag'),('@1/B/z','Rock',1,'tag')"));
    QVERIFY(q.exec("INSERT INTO overrides(dir, track_index, title, updated_at) VALUES('@1/A/y', -1, 'Mine', 1)"));
    q.prepare("INSERT INTO meta(key, value) VALUES(?, '7'), ('search_roots', ?)");
    // The key holds a hash of the folder, so replacing text in it can't work: the move has to hash
    // the old and new names.
    q.addBindValue("walk_us:" + libint::sha1Hex("@1/A"));
    q.addBindValue(QStringLiteral("@1/A\n@1/B"));
    QVERIFY(q.exec());
    Settings().setValue("bluray/record/" + libint::sha1Hex("@1/A/y/disc.iso").left(16), "00800.mpls");
}

void TestMoveKeys::cleanup()
{
    m_db.close();
    // removeDatabase needs the last handle gone, or Qt warns that the connection is still in use.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase("move");
}

QStringList TestMoveKeys::column(const char *sql)
{
    QStringList out;
    QSqlQuery q(m_db);
    q.exec(QString::fromUtf8(sql));
    while (q.next())
        out << q.value(0).toString();
    return out;
}

void TestMoveKeys::everythingFollowsTheFolder()
{
    SqlTransaction tx(m_db, "move");
    QVERIFY(tx.begin());
    QString why;
    QVERIFY2(libint::moveFolderKeys(m_db, "@1/A", "@2", &why), qPrintable(why));
    QVERIFY(tx.commit());
    // Ordering by id keeps the insertion order although dir has changed.
    QCOMPARE(column("SELECT dir FROM albums ORDER BY id"), (QStringList{"@2/x", "@2/y", "@1/AB/w", "@1/B/z"}));
    QCOMPARE(column("SELECT cover FROM albums WHERE id=1"), QStringList{"@2/x/front.jpg"});
    QCOMPARE(column("SELECT tracklist FROM albums WHERE dir='@2/y'"),
             QStringList{R"([{"path":"@2/y/disc.iso","iso":"@2/y/disc.iso"}])"});
    QCOMPARE(column("SELECT tracklist FROM albums WHERE dir='@1/B/z'"), QStringList{R"([{"path":"@2/x/1.flac"}])"});
    QCOMPARE(column("SELECT dir FROM album_genre ORDER BY genre"), (QStringList{"@2/x", "@1/B/z"}));
    QCOMPARE(column("SELECT dir FROM overrides"), QStringList{"@2/y"});
    QCOMPARE(metaValue(m_db, "walk_us:" + libint::sha1Hex("@2")), QStringLiteral("7"));
    QCOMPARE(metaValue(m_db, "search_roots"), QStringLiteral("@1/B\n@2"));
    QCOMPARE(Settings().value("bluray/record/" + libint::sha1Hex("@2/y/disc.iso").left(16)).toString(), QStringLiteral("00800.mpls"));
    // The temporary table list belongs to this connection, so a leftover move_fd would still be
    // there for the next move.
    QCOMPARE(scalarOr(m_db, "SELECT COUNT(*) FROM sqlite_temp_master WHERE name='move_fd'", -1), 0);
}

void TestMoveKeys::occupiedTargetIsRefused()
{
    QVERIFY(QSqlQuery(m_db).exec("INSERT INTO albums(dir, mtime) VALUES('@2/old', 1)"));
    const QStringList before = column("SELECT dir FROM albums ORDER BY id");
    {
        SqlTransaction tx(m_db, "move");
        QVERIFY(tx.begin());
        QString why;
        // This must come before the call that logs, and QtTest fails the test if the warning never
        // arrives.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[loc\\] folder move: albums.dir already has 1 rows at @2$"));
        QVERIFY(!libint::moveFolderKeys(m_db, "@1/A", "@2", &why));
        QCOMPARE(why, QStringLiteral("albums.dir already has 1 rows at @2"));
    }
    // By now tx has been destroyed without a commit.
    QCOMPARE(column("SELECT dir FROM albums ORDER BY id"), before);
}

void TestMoveKeys::rebase_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("answer");
    QTest::newRow("the folder itself") << "@1/A" << "@2";
    QTest::newRow("below it") << "@1/A/x/y" << "@2/x/y";
    // An empty answer means not inside the folder: after '@1/A' comes 'B', not a slash.
    QTest::newRow("a longer name beside it") << "@1/AB" << "";
    QTest::newRow("elsewhere") << "@3/A" << "";
}

void TestMoveKeys::rebase()
{
    QFETCH(QString, path);
    QFETCH(QString, answer);
    QCOMPARE(libint::rebasePath(path, "@1/A", "@2"), answer);
}

VELMORA_TEST_MAIN(TestMoveKeys)
#include "tst_movekeys.moc"
