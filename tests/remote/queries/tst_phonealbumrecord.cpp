// The album record a phone reads: which fields are always there and which only with a value,
// the sleeve's fingerprint, a folder looked up by key, a tile's versions and the album its
// opening shows, and the guest form with tokens in place of folders.
#include "modelsfixture.h"
#include "queryrig.h"
#include "remote/queries/albumrecord.h"
#include "testmain.h"

#include <QtCore/QCryptographicHash>
#include <QtSql/QSqlQuery>

using namespace velmora;
using namespace velmora::test;

namespace {

// The map albumJson reads, holding just the keys whose fields are sent in each record. It leaves
// out cover, year, discs and box, so a row that adds one key shows that key's effect alone.
const QVariantMap plain{{"path", "@1/a"}, {"title", "T"}, {"artist", "A"}, {"genre", "Jazz"}, {"badge", "FLAC"},
                        {"base", "#101010"}, {"accent", "#f0f0f0"}, {"tracks", 9}};

// Takes m by value, so the shared plain map stays as it is. insert replaces a key already there,
// which scope() relies on to swap plain's "@1/a" path for a real folder.
QVariantMap plus(QVariantMap m, const QVariantMap &more)
{
    for (auto it = more.cbegin(); it != more.cend(); ++it)
        m.insert(it.key(), it.value());
    return m;
}

// The record expected for plain plus the given fields. Its base values have to stay in step with
// plain, with "path" appearing as "dir". cover and nah start as false, and a row overwrites them,
// as {"cover", true} does.
QJsonObject recordPlus(const QJsonObject &more)
{
    QJsonObject r{{"dir", "@1/a"}, {"title", "T"}, {"artist", "A"}, {"genre", "Jazz"}, {"badge", "FLAC"},
                  {"base", "#101010"}, {"accent", "#f0f0f0"}, {"tracks", 9}, {"cover", false}, {"nah", false}};
    for (auto it = more.begin(); it != more.end(); ++it)
        r.insert(it.key(), it.value());
    return r;
}

} // namespace

// Three builders are tested in turn: albumJson from a plain map, albumJsonForDir through a
// prepared query, and albumTileJson, whose result scopeAlbumJson then narrows for a guest. Qt Test
// runs initTestCase before any _data function, so the rows may already call m_f->key. The tests
// read the two albums committed there and do not change them.
class TestPhoneAlbumRecord : public QObject
{
    Q_OBJECT

    std::unique_ptr<LookFixture> m_f;
    std::unique_ptr<QSqlQuery> m_forDir; // one prepared query for every folder, as an answer uses it

private slots:
    void record_data()
    {
        QTest::addColumn<QVariantMap>("album");
        QTest::addColumn<QJsonObject>("record");
        const QString cover = QStringLiteral("file:///covers/a.jpg");
        // The expected fingerprint is the first 8 hex digits, so 4 bytes, of the SHA-1 of the
        // cover's URL text in UTF-8. The image is never opened, and the file need not exist.
        const QString cv = QString::fromLatin1(QCryptographicHash::hash(cover.toUtf8(), QCryptographicHash::Sha1).toHex().left(8));

        QTest::newRow("the fields always there") << plain << recordPlus({});
        // Missing keys come out as "", 0 or false and the fields stay, so a phone can read them
        // without checking for them.
        QTest::newRow("an empty map still has every field")
            << QVariantMap{} << QJsonObject{{"dir", ""}, {"title", ""}, {"artist", ""}, {"genre", ""}, {"badge", ""},
                                            {"base", ""}, {"accent", ""}, {"tracks", 0}, {"cover", false}, {"nah", false}};
        QTest::newRow("a sleeve and its fingerprint") << plus(plain, {{"cover", cover}}) << recordPlus({{"cover", true}, {"cv", cv}});
        // What counts is whether the key is present, not its value: plain has no year and gets no
        // field, while a year of 0 is still sent.
        QTest::newRow("year 0 is sent") << plus(plain, {{"year", 0}}) << recordPlus({{"year", 0}});
        QTest::newRow("year") << plus(plain, {{"year", 1971}}) << recordPlus({{"year", 1971}});
        // With cds at 1 both fields are dropped, even though cdsOf says 3. The next row, with cds
        // at 2, sends both.
        QTest::newRow("one disc: no disc fields") << plus(plain, {{"cds", 1}, {"cdsOf", 3}}) << recordPlus({});
        QTest::newRow("two of three discs") << plus(plain, {{"cds", 2}, {"cdsOf", 3}}) << recordPlus({{"cds", 2}, {"cdsOf", 3}});
        QTest::newRow("not all here") << plus(plain, {{"notAllHere", true}}) << recordPlus({{"nah", true}});
        QTest::newRow("clicks: nahc only when true") << plus(plain, {{"notAllHere", true}, {"nahClicks", true}})
                                                     << recordPlus({{"nah", true}, {"nahc", true}});
        // Both keys are given as false here and must leave no field behind, unlike nah, which is
        // sent as false.
        QTest::newRow("nahc and box are never false") << plus(plain, {{"nahClicks", false}, {"box", false}}) << recordPlus({});
        QTest::newRow("a box set") << plus(plain, {{"box", true}}) << recordPlus({{"box", true}});
        // boxPath alone is enough for inBox. The title and year inside it fall back to "" and 0
        // instead of being left out.
        QTest::newRow("in a box without title or year")
            << plus(plain, {{"boxPath", "@1/box"}}) << recordPlus({{"inBox", QJsonObject{{"dir", "@1/box"}, {"title", ""}, {"year", 0}}}});
        QTest::newRow("in a box") << plus(plain, {{"boxPath", "@1/box"}, {"boxTitle", "Box"}, {"boxYear", 1990}})
                                  << recordPlus({{"inBox", QJsonObject{{"dir", "@1/box"}, {"title", "Box"}, {"year", 1990}}}});
        // versions and open belong to albumTileJson, which tile() covers. A bare record has to
        // ignore them.
        QTest::newRow("family keys the record does not carry")
            << plus(plain, {{"versions", 3}, {"open", "@1/b"}, {"grouped", true}, {"folderTitle", "F"}}) << recordPlus({});
    }
    void record()
    {
        QFETCH(QVariantMap, album);
        QFETCH(QJsonObject, record);
        // The whole objects are compared, so a field too many fails just as a missing one does.
        QCOMPARE(albumJson(album), record);
    }

    void initTestCase()
    {
        m_f = std::make_unique<LookFixture>();
        QVERIFY(m_f->isValid());
        QVERIFY(commitAlbums(*m_f, {{"x1", "First", "Ann", "Jazz", {}, {}}, {"x2", "Second", "Bob", "Rock", {}, {}}}));
        QVERIFY(m_f->run("CREATE TABLE IF NOT EXISTS share_album(share_id TEXT, album_id INTEGER)"));
        // The share 'some' holds x1 and leaves x2 out. scope() needs both cases: one album with a
        // token and one without.
        QVERIFY(m_f->run("INSERT INTO share_album SELECT 'some', id FROM albums WHERE dir=?", {m_f->key("x1")}));
        installShareStandIns();
    }
    void cleanupTestCase()
    {
        // The query was made on the fixture's database, so it has to go before the fixture does.
        m_forDir.reset();
        m_f.reset();
    }

    // The rows share one prepared query and their order matters: a hit, an empty folder, a miss,
    // then another hit. The last row shows that a lookup without a result leaves the query fit for
    // the next folder.
    void forDir_data()
    {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("title"); // empty: {}
        QTest::newRow("a folder of the library") << m_f->key("x2") << "Second";
        QTest::newRow("empty folder") << "" << "";
        QTest::newRow("a folder not in the library") << m_f->key("gone") << "";
        QTest::newRow("the query serves the next folder") << m_f->key("x1") << "First";
    }
    void forDir()
    {
        QFETCH(QString, dir);
        QFETCH(QString, title);
        // Prepared at the first row and kept for the later ones. The _data function runs once
        // before the rows, so it is not the place where reuse would show.
        if (!m_forDir) {
            m_forDir = std::make_unique<QSqlQuery>(m_f->db());
            QVERIFY(m_forDir->prepare(albumForDirSql()));
        }
        const QJsonObject r = albumJsonForDir(*m_forDir, dir);
        // An empty title marks the rows without an album. Their answer must be an object with no
        // fields at all, not a record with blank ones as albumJson gives for an empty map.
        if (title.isEmpty()) {
            QCOMPARE(r, QJsonObject());
            return;
        }
        QCOMPARE(r.value("title").toString(), title);
        QCOMPARE(r.value("dir").toString(), dir);
        QVERIFY(!r.contains("year"));
    }

    // versions appears from 2 upwards and openAs only when the folder under "open" is found. A
    // count of 1 and a folder that is gone both leave the tile without the field.
    void tile_data()
    {
        QTest::addColumn<QVariantMap>("album");
        QTest::addColumn<int>("versions"); // 0: absent
        QTest::addColumn<QString>("openTitle"); // empty: no openAs
        QTest::newRow("one version: no versions") << plus(plain, {{"versions", 1}}) << 0 << "";
        QTest::newRow("three versions") << plus(plain, {{"versions", 3}}) << 3 << "";
        QTest::newRow("opens another version") << plus(plain, {{"open", m_f->key("x2")}}) << 0 << "Second";
        QTest::newRow("opens a folder that is gone") << plus(plain, {{"open", m_f->key("gone")}}) << 0 << "";
    }
    void tile()
    {
        QFETCH(QVariantMap, album);
        QFETCH(int, versions);
        QFETCH(QString, openTitle);
        const QJsonObject r = albumTileJson(m_f->db(), album);
        QCOMPARE(r.value("versions").toInt(), versions);
        // toInt gives 0 for a missing field as well as for a sent 0, so the check above cannot
        // tell them apart. This one makes sure the field is really absent.
        QCOMPARE(r.contains("versions"), versions > 0);
        QCOMPARE(r.contains("openAs"), !openTitle.isEmpty());
        if (!openTitle.isEmpty()) {
            const QJsonObject opened = r.value("openAs").toObject();
            QCOMPARE(opened.value("title").toString(), openTitle);
            // The opened album is a single level deep: it carries no openAs of its own, and
            // neither year nor versions.
            QVERIFY(!opened.contains("openAs") && !opened.contains("year") && !opened.contains("versions"));
        }
    }

    void scope()
    {
        // x1 is in the share and x2, the album it opens, is not. Both are real folders, so the
        // unscoped tile does get an openAs for the guest form to drop.
        QVariantMap album = plus(plain, {{"path", m_f->key("x1")}, {"open", m_f->key("x2")}, {"boxPath", "@1/box"}});
        const QJsonObject tile = albumTileJson(m_f->db(), album);
        QVERIFY(tile.contains("openAs"));
        // A default ShareScope stands for no limit, and the tile must come back with every field
        // unchanged.
        QCOMPARE(scopeAlbumJson(ShareScope{}, tile), tile);

        QSqlDatabase db = m_f->db();
        const ShareScope some = shareScopeFor(db, QStringLiteral("some"));
        QVERIFY(some.scoped);
        const QJsonObject guest = scopeAlbumJson(some, tile);
        // The token is made from the share's id and the folder's key, so the expected value is
        // built from the same two.
        QCOMPARE(guest.value("dir").toString(), standInToken("some", m_f->key("x1")));
        QVERIFY(!guest.contains("openAs"));
        QCOMPARE(guest.value("inBox"), tile.value("inBox"));
        QCOMPARE(guest.value("title"), tile.value("title"));

        // An album outside the share is named by no folder at all.
        album.insert("path", m_f->key("x2"));
        QCOMPARE(scopeAlbumJson(some, albumJson(album)).value("dir").toString(), QString());
    }
};

// The class carries Q_OBJECT inside a .cpp file, so moc's output has to be included here, after
// the class it describes.
VELMORA_TEST_MAIN(TestPhoneAlbumRecord)
#include "tst_phonealbumrecord.moc"
