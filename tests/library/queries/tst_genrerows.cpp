/*
 * Checks how an album's genre rows turn into its genre text, its shelves and its hidden marks, all
 * in one SQLite database that stays open for the whole run. Much of this is done by the schema
 * itself: the tests write to album_genre, albums or meta with plain SQL and then read what has
 * changed elsewhere. init puts back one album and the threshold before each test, and rows() gives
 * that album its genres. The compilation and search text tests call plain functions and need no
 * rows.
 */
#include "library/schema/dbutil.h"
#include "library/queries/genrerows.h"
#include "library/schema/schemaladder.h"
#include "library/queries/searchtext.h"
#include "testmain.h"

#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlQuery>

using namespace velmora;

namespace {
// share is in thousandths, so 1000 is the whole album; top is 1 for a genre that is crowned.
struct Row { const char *genre; int share; int top; const char *source; };
}

class TestGenreRows : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void tagGenres_data();
    void tagGenres();
    void crownKeepsTheGenreText();
    void shelfThreshold();
    void hiddenBehindTheFace();
    void compilation_data();
    void compilation();
    void trackText();

private:
    void rows(const QList<Row> &list);
    QString genreText();
    QTemporaryDir m_dir;
    QSqlDatabase m_db;
};

void TestGenreRows::initTestCase()
{
    m_db = QSqlDatabase::addDatabase("QSQLITE", "genres");
    m_db.setDatabaseName(m_dir.filePath("library.db"));
    QVERIFY(m_db.open());
    QVERIFY(QSqlQuery(m_db).exec("CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT)"));
    QVERIFY(runSchemaLadder(m_db, schemaSteps(), schemaStepCount(), 58, nullptr, nullptr, nullptr, nullptr));
}

void TestGenreRows::init()
{
    QSqlQuery q(m_db);
    QVERIFY(q.exec("DELETE FROM album_genre"));
    QVERIFY(q.exec("DELETE FROM albums"));
    QVERIFY(q.exec("INSERT INTO albums(dir, mtime, genre) VALUES('@1/a', 1, 'Before')"));
    // shelfThreshold and hiddenBehindTheFace change this value, and the database is kept between
    // tests.
    QVERIFY(q.exec("UPDATE meta SET value='30' WHERE key='genreMinShare'"));
}

void TestGenreRows::rows(const QList<Row> &list)
{
    for (const Row &r : list) {
        QSqlQuery q(m_db);
        q.prepare("INSERT INTO album_genre(dir, genre, share, top, source, raw) VALUES('@1/a', ?, ?, ?, ?, ?)");
        q.addBindValue(QString::fromUtf8(r.genre));
        q.addBindValue(r.share);
        q.addBindValue(r.top);
        q.addBindValue(QString::fromUtf8(r.source));
        q.addBindValue(QString::fromUtf8(r.genre));
        QVERIFY(q.exec());
    }
}

QString TestGenreRows::genreText()
{
    QSqlQuery q(m_db);
    q.exec("SELECT genre FROM albums WHERE dir='@1/a'");
    return q.next() ? q.value(0).toString() : QStringLiteral("<none>");
}

void TestGenreRows::tagGenres_data()
{
    QTest::addColumn<int>("fixture");
    QTest::addColumn<QString>("shelf");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("tops");
    // Pop, the old tag row, goes, and Rock is crowned with the share 300 and the source it already
    // had.
    QTest::newRow("another source's row becomes the home shelf") << 0 << "Rock" << "Rock" << "Rock:300:mb";
    // Jazz and Blues tie at 400, so both are crowned and the text names them in alphabetical
    // order; Soul with 200 is not.
    QTest::newRow("unspecified crowns the largest shares") << 1 << "Unspecified" << "Blues \u00b7 Jazz" << "Blues:400:mb,Jazz:400:mb";
    QTest::newRow("unspecified with nothing else") << 2 << "Unspecified" << "Unspecified" << "Unspecified:1000:tag";
    // The mixtape row ends up crowned too, but it neither counts as a genre to fall back on nor
    // appears in the text.
    QTest::newRow("unspecified when only the mixtape is left")
        << 3 << "Unspecified" << "Unspecified" << "Mixtape:800:mixtape,Unspecified:1000:tag";
}

void TestGenreRows::tagGenres()
{
    QFETCH(int, fixture);
    QFETCH(QString, shelf);
    QFETCH(QString, answer);
    QFETCH(QString, tops);
    const QList<QList<Row>> fixtures{
        {{"Pop", 1000, 1, "tag"}, {"Rock", 300, 0, "mb"}},
        {{"Pop", 1000, 1, "tag"}, {"Jazz", 400, 0, "mb"}, {"Blues", 400, 0, "mb"}, {"Soul", 200, 0, "mb"}},
        {{"Pop", 1000, 1, "hint"}},
        {{"Mixtape", 800, 0, "mixtape"}, {"Pop", 1000, 1, "tag"}},
    };
    rows(fixtures.at(fixture));
    bool ok = true;
    QCOMPARE(writeTagGenres(m_db, "@1/a", shelf, QString(), &ok), answer);
    QVERIFY(ok);
    QSqlQuery q(m_db);
    QVERIFY(q.exec("SELECT genre, share, source FROM album_genre WHERE dir='@1/a' AND top=1 ORDER BY genre"));
    QStringList got;
    while (q.next())
        got << QStringLiteral("%1:%2:%3").arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
    QCOMPARE(got.join(','), tops);
    // Whatever shelf was chosen, the tag row that held the old genre must not survive.
    QCOMPARE(scalarOr(m_db, "SELECT COUNT(*) FROM album_genre WHERE source='tag' AND genre='Pop'", -1), 0);
}

// Only album_genre is written here, so triggers must keep albums.genre in step on both insert and
// delete.
void TestGenreRows::crownKeepsTheGenreText()
{
    rows({{"Blues", 1000, 1, "tag"}});
    QCOMPARE(genreText(), QStringLiteral("Blues"));
    rows({{"Jazz", 1000, 1, "mb"}});
    QCOMPARE(genreText(), QStringLiteral("Blues \u00b7 Jazz"));
    rows({{"Mixtape", 1000, 1, "mixtape"}});
    QCOMPARE(genreText(), QStringLiteral("Blues \u00b7 Jazz"));
    QVERIFY(QSqlQuery(m_db).exec("DELETE FROM album_genre WHERE genre='Jazz'"));
    QCOMPARE(genreText(), QStringLiteral("Blues"));
    QVERIFY(QSqlQuery(m_db).exec("DELETE FROM album_genre WHERE genre='Blues'"));
    QCOMPARE(genreText(), QStringLiteral("Blues")); // no top genre left but the mixtape: the text stays
}

void TestGenreRows::shelfThreshold()
{
    QVERIFY(QSqlQuery(m_db).exec("UPDATE meta SET value='20' WHERE key='genreMinShare'"));
    // The threshold is in percent and shares are in thousandths, so 20 means 200: Jazz just
    // reaches it and Soul with 199 does not. Funk has only 10 but is crowned, which puts it on a
    // shelf regardless.
    rows({{"Jazz", 200, 0, "mb"}, {"Soul", 199, 0, "mb"}, {"Funk", 10, 1, "mb"}});
    QSqlQuery q(m_db);
    // The inner query sorts first, so the joined names come out in a fixed order.
    QVERIFY(q.exec("SELECT group_concat(genre) FROM (SELECT genre FROM album_shelf ORDER BY genre)"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("Funk,Jazz"));
}

void TestGenreRows::hiddenBehindTheFace()
{
    QSqlQuery q(m_db);
    QVERIFY(q.exec("UPDATE albums SET family='f', face=1, family_n=2 WHERE dir='@1/a'"));
    QVERIFY(q.exec("INSERT INTO albums(dir, mtime, family, face, family_n) VALUES('@1/b', 1, 'f', NULL, 2)"));
    // The face gets Jazz before the member does. The member's Jazz row is then hidden behind it,
    // while its Blues row, which the face lacks, stays visible.
    rows({{"Jazz", 1000, 1, "tag"}});
    QVERIFY(q.exec("INSERT INTO album_genre(dir, genre, share, top, source) VALUES('@1/b','Jazz',1000,1,'tag'),('@1/b','Blues',1000,0,'mb')"));
    QCOMPARE(scalarOr(m_db, "SELECT hidden FROM album_genre WHERE dir='@1/b' AND genre='Jazz'", -1), 1);
    QCOMPARE(scalarOr(m_db, "SELECT hidden IS NULL FROM album_genre WHERE dir='@1/b' AND genre='Blues'", -1), 1);
    QCOMPARE(scalarOr(m_db, "SELECT COUNT(*) FROM album_wall WHERE dir='@1/b'", -1), 1);
    // The threshold moves: the marks are stale until they are judged again.
    QVERIFY(q.exec("UPDATE meta SET value='40' WHERE key='genreMinShare'"));
    QVERIFY(wallHiddenStale(m_db));
    // Judging again also records the threshold used, here 40, in wallHiddenShare.
    QVERIFY(rejudgeWallHidden(m_db));
    QVERIFY(!wallHiddenStale(m_db));
    QCOMPARE(metaValue(m_db, "wallHiddenShare"), QStringLiteral("40"));
    // The member that becomes the face is never hidden.
    QVERIFY(q.exec("UPDATE albums SET face=NULL WHERE dir='@1/a'"));
    // The old face gave up its mark first, so the family never has two faces. The marks then swap
    // without a call to rejudgeWallHidden: @1/b loses its own, and Jazz on @1/a is hidden because
    // @1/b has it too.
    QVERIFY(q.exec("UPDATE albums SET face=1 WHERE dir='@1/b'"));
    QCOMPARE(scalarOr(m_db, "SELECT COUNT(*) FROM album_genre WHERE dir='@1/b' AND hidden IS NOT NULL", -1), 0);
    QCOMPARE(scalarOr(m_db, "SELECT hidden FROM album_genre WHERE dir='@1/a' AND genre='Jazz'", -1), 1);
}

void TestGenreRows::compilation_data()
{
    // One entry for each track; the album column is the artist who stands in for empty entries.
    QTest::addColumn<QStringList>("artists");
    QTest::addColumn<QString>("album");
    QTest::addColumn<bool>("compilation");
    QTest::newRow("four tracks, four artists") << QStringList{"a", "b", "c", "d"} << "" << false;
    QTest::newRow("ten artists") << QStringList{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"} << "" << true;
    // There are eight different artists, but 'a' has 3 of 10 tracks, and 30 percent is too much
    // for one lead.
    QTest::newRow("one artist leads three of ten") << QStringList{"a", "a", "a", "b", "c", "d", "e", "f", "g", "h"} << "" << false;
    // Both credits count for Tin Roof, which gives it 2 of 8 tracks; 25 percent is still allowed.
    QTest::newRow("feat. and & count as the lead")
        << QStringList{"Tin Roof feat. Glass Choir", "Tin Roof & Glass Choir", "b", "c", "d", "e", "f", "g"} << "" << true;
    // The three empty entries count as Main, which then leads 3 of 7 tracks.
    QTest::newRow("empty entries are the album's artist") << QStringList{"", "", "", "b", "c", "d", "e"} << "Main" << false;
    QTest::newRow("four credits over ten tracks") << QStringList{"a", "b", "c", "d", "a", "b", "c", "d", "a", "b"} << "" << false;
    QTest::newRow("five credits, five artists") << QStringList{"a", "b", "c", "d", "e"} << "" << true;
    // 'a feat. x' and 'a feat. y' are two credits but one lead, which leaves four leads where the
    // row above has five.
    QTest::newRow("five credits, four leads")
        << QStringList{"a feat. x", "a feat. y", "b", "c", "d", "b", "c", "d"} << "" << false;
    QTest::newRow("empty entries make a fifth credit") << QStringList{"", "a", "b", "c", "d", "a", "b", "c"} << "Main" << true;
}

void TestGenreRows::compilation()
{
    QFETCH(QStringList, artists);
    QFETCH(QString, album);
    QFETCH(bool, compilation);
    QCOMPARE(looksLikeCompilation(artists, album), compilation);
}

void TestGenreRows::trackText()
{
    QCOMPARE(trackSearchText({}), QString());
    const QVariantList tracks{QVariantMap{{"title", "Caf\u00e9"}}, QVariantMap{{"path", "x"}}, QVariantMap{{"title", "Stra\u00dfe"}}};
    // Titles are lowercased and lose their accents, and the sharp s becomes 'ss'. The track
    // without a title leaves no extra space.
    QCOMPARE(trackSearchText(tracks), QStringLiteral("cafe strasse"));
}

VELMORA_TEST_MAIN(TestGenreRows)
#include "tst_genrerows.moc"
