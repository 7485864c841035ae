// "albums", "search" and "find" from a phone, over seven albums written by the scan commit (two
// without an artist, one artist with three albums, years missing here and there): the three
// orders and the unnamed albums across a page's edge, the filters, both genre forms, the ranked
// search and its refusals, the grouped find, and every answer scoped to a share.
#include "library/schema/dbutil.h"
#include "modelsfixture.h"
#include "queryrig.h"
#include "testmain.h"

#include <QtCore/QJsonArray>

using namespace velmora;
using namespace velmora::test;

// Posts one message and declares a constant with the name given as answer. It expands to several
// statements, so it needs a braced block and a name not yet used in that scope. A failed QCOMPARE
// returns from the test function, so first() is reached only when there is an answer. The count of
// 1 holds across repeated uses because the rig's list covers the latest post alone.
#define ASK(answer, rig, message)                                                                                      \
    (rig).post(message);                                                                                               \
    QCOMPARE((rig).answers().size(), 1);                                                                               \
    const QJsonObject answer = (rig).answers().first().second

namespace {

// The fields go in last, so one named t, q or id would replace the default. The tests expect the
// id 9 to come back in the answer.
QJsonObject query(const QString &q, const QJsonObject &fields)
{
    QJsonObject m{{"t", "q"}, {"q", q}, {"id", 9}};
    for (auto it = fields.begin(); it != fields.end(); ++it)
        m.insert(it.key(), it.value());
    return m;
}

// The rows as "aNN", or "aNN:tier" for the ranked search.
QStringList shortRows(const QJsonArray &rows, bool withTier = false)
{
    QStringList out;
    for (const QJsonValue &v : rows) {
        const QJsonObject r = v.toObject();
        // Section -1 is the text after the last slash, which leaves the album's folder name.
        QString name = r.value("dir").toString().section(QLatin1Char('/'), -1);
        if (withTier)
            name += QLatin1Char(':') + QString::number(r.value("tier").toInt());
        out << name;
    }
    return out;
}

} // namespace

// One library and one rig are built once and shared by all the tests here, so the expected orders
// and totals depend on nobody changing the albums after initTestCase(). The one test that alters
// shared state, searchWithoutIndex(), puts it back.
class TestAlbumsAnswers : public QObject
{
    Q_OBJECT

    std::unique_ptr<LookFixture> m_f;
    // Works on the library of m_f, so it is declared after it and is also destroyed before it.
    std::unique_ptr<QueryRig> m_rig;

private slots:
    void initTestCase()
    {
        m_f = std::make_unique<LookFixture>();
        QVERIFY(m_f->isValid());
        // Only a01 gets a cover, and a04 and a05 have no artist; albumRecords() and the name
        // orders rest on that. The word "blue" is in the titles of a01 and a02, and "coltrane" in
        // the title of a07 and the artist of a01, a06 and a07.
        QVERIFY(commitAlbums(*m_f, {{"a01", "Blue Train", "John Coltrane", "Jazz", {}, "cache:a01.jpg"},
                                    {"a02", "Kind of Blue", "Miles Davis", "Jazz", {}, {}},
                                    {"a03", "Abbey Road", "The Beatles", "Rock", {}, {}},
                                    {"a04", "Field Recordings", "", "Jazz", {}, {}},
                                    {"a05", "Anonymous Tapes", "", "Rock", {}, {}},
                                    {"a06", "Ascension", "John Coltrane", "Jazz", {}, {}},
                                    {"a07", "Coltrane Live", "John Coltrane", "Jazz", {}, {}}}));
        QVERIFY(albumSearchReady());
        // Having no year comes in two forms, 0 for a04 and NULL for a07. Both must sort last and
        // be answered as 0.
        const QList<QPair<QString, QVariant>> years{{"a01", 1957}, {"a02", 1959}, {"a03", 1969}, {"a04", 0},
                                                    {"a05", 2001}, {"a06", 1965}, {"a07", QVariant()}};
        int seen = 1;
        for (const auto &[folder, year] : years) {
            // first_seen runs from 1000 for a01 to 7000 for a07, which fixes the newest-first
            // order as a07 down to a01.
            QVERIFY(m_f->run("UPDATE albums SET year=?, first_seen=? WHERE dir=?", {year, seen++ * 1000, m_f->key(folder)}));
        }
        QCOMPARE(m_f->value("SELECT COUNT(*) FROM albums WHERE artist IS NULL OR artist=''").toInt(), 2);
        // Five of the seven albums are Jazz, a share large enough for the case genreForms() is
        // about.
        QCOMPARE(m_f->value("SELECT COUNT(*) FROM album_shelf WHERE genre='Jazz'").toInt(), 5);
        // Two faces of families with several versions, for "several".
        QVERIFY(m_f->run("UPDATE albums SET face=1, family_n=2 WHERE dir IN (?,?)", {m_f->key("a02"), m_f->key("a03")}));
        QVERIFY(m_f->run("CREATE TABLE IF NOT EXISTS share_album(share_id TEXT, album_id INTEGER)"));
        // The share "some" holds a01, a03 and a04: two Jazz albums and one Rock, one of them
        // without an artist. No rows are added for the other share names used in scoped_data().
        QVERIFY(m_f->run("INSERT INTO share_album SELECT 'some', id FROM albums WHERE dir IN (?,?,?)",
                         {m_f->key("a01"), m_f->key("a03"), m_f->key("a04")}));
        installShareStandIns();
        m_rig = std::make_unique<QueryRig>(&m_f->library(), m_f->db().databaseName());
    }
    void cleanupTestCase()
    {
        // The rig goes first, since it was given a pointer to the fixture's library.
        m_rig.reset();
        m_f.reset();
    }

    void albums_data()
    {
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("total");

        const QStringList newest{"a07", "a06", "a05", "a04", "a03", "a02", "a01"};
        // Ordered by artist and then by title: Ascension, Blue Train and Coltrane Live share an
        // artist, then come a02 and a03. The two unnamed albums follow by title, Anonymous Tapes
        // before Field Recordings.
        const QStringList byName{"a06", "a01", "a07", "a02", "a03", "a05", "a04"};
        QTest::newRow("newest first by default") << QJsonObject{} << newest << 7;
        QTest::newRow("an unknown sort is newest") << QJsonObject{{"sort", "bogus"}} << newest << 7;
        QTest::newRow("a sort that is no text is newest") << QJsonObject{{"sort", 1}} << newest << 7;
        QTest::newRow("name: albums without an artist last") << QJsonObject{{"sort", "name"}} << byName << 7;
        // Five albums have an artist, at positions 0 to 4. Offset 4 with limit 2 takes the last
        // named one, a03, and the first unnamed one, a05.
        QTest::newRow("name: a page across the edge")
            << QJsonObject{{"sort", "name"}, {"offset", 4}, {"limit", 2}} << QStringList{"a03", "a05"} << 7;
        // Offset 5 equals the number of named albums, so the page starts exactly at the first
        // unnamed one.
        QTest::newRow("name: the named part skipped")
            << QJsonObject{{"sort", "name"}, {"offset", 5}, {"limit", 2}} << QStringList{"a05", "a04"} << 7;
        // Offset 6 skips the five named albums and one unnamed, which leaves a single row for a
        // page of two.
        QTest::newRow("name: into the unnamed part")
            << QJsonObject{{"sort", "name"}, {"offset", 6}, {"limit", 2}} << QStringList{"a04"} << 7;
        // The total still counts the whole list when the page itself is empty.
        QTest::newRow("name: past the end") << QJsonObject{{"sort", "name"}, {"offset", 9}} << QStringList{} << 7;
        // 1957, 1959, 1965, 1969 and 2001, then the two without a year. Coltrane Live comes before
        // Field Recordings by title, whether the year was NULL or 0.
        QTest::newRow("year: no year last, then by title")
            << QJsonObject{{"sort", "year"}} << QStringList{"a01", "a02", "a06", "a03", "a05", "a07", "a04"} << 7;
        // True year order would start a01, a02, a06; the rows expected here start a06, a01, a07.
        QTest::newRow("year with only a genre is the name order")
            << QJsonObject{{"sort", "year"}, {"genre", "Jazz"}} << QStringList{"a06", "a01", "a07", "a02", "a04"} << 5;
        QTest::newRow("year with an artist")
            << QJsonObject{{"sort", "year"}, {"artist", "John Coltrane"}} << QStringList{"a01", "a06", "a07"} << 3;
        // Newest first would give a07, a06, a01, so this row tells the two orders apart.
        QTest::newRow("newest with an artist is the name order")
            << QJsonObject{{"artist", "John Coltrane"}} << QStringList{"a06", "a01", "a07"} << 3;
        QTest::newRow("an artist by its key") << QJsonObject{{"sort", "name"}, {"artist", "john coltrane"}}
                                              << QStringList{"a06", "a01", "a07"} << 3;
        QTest::newRow("artist and genre with nothing in common")
            << QJsonObject{{"artist", "The Beatles"}, {"genre", "Jazz"}} << QStringList{} << 0;
        QTest::newRow("a genre nobody has") << QJsonObject{{"genre", "Polka"}} << QStringList{} << 0;
        QTest::newRow("blanks only are no search: name order")
            << QJsonObject{{"search", "  \t "}, {"sort", "name"}} << byName << 7;
        QTest::newRow("blanks only are no search: newest") << QJsonObject{{"search", "   "}} << newest << 7;
        // The title of a07 starts with the word, so it leads. The other two match through their
        // artist and follow by title. Name order would have put a07 last.
        QTest::newRow("a search orders by relevance, not by name")
            << QJsonObject{{"search", "coltrane"}, {"sort", "name"}} << QStringList{"a07", "a06", "a01"} << 3;
        QTest::newRow("a search within a genre")
            << QJsonObject{{"search", "blue"}, {"genre", "Jazz"}} << QStringList{"a01", "a02"} << 2;
        QTest::newRow("a search outside the genre") << QJsonObject{{"search", "blue"}, {"genre", "Rock"}} << QStringList{} << 0;
        // Taken as a wildcard, the underscore would match the space after "Blue" in Blue Train and
        // return a01.
        QTest::newRow("an underscore is no wildcard")
            << QJsonObject{{"search", "blue_"}} << QStringList{} << 0;
    }
    void albums()
    {
        QFETCH(QJsonObject, fields);
        QFETCH(QStringList, rows);
        QFETCH(int, total);
        ASK(answer, *m_rig, query("albums", fields));
        QCOMPARE(answer.value("t").toString(), QStringLiteral("r"));
        QCOMPARE(answer.value("id").toInt(), 9);
        QCOMPARE(shortRows(answer.value("rows").toArray()), rows);
        // The total counts everything that matched, not the rows of the page, and is exact here,
        // hence no atLeast.
        QCOMPARE(answer.value("total").toInt(), total);
        QVERIFY(!answer.contains("atLeast"));
    }

    // Every album row of the list carries its year, 0 where there is none.
    void albumRecords()
    {
        ASK(answer, *m_rig, query("albums", {{"sort", "year"}}));
        QHash<QString, QJsonObject> byFolder;
        for (const QJsonValue &v : answer.value("rows").toArray())
            byFolder.insert(v.toObject().value("dir").toString().section('/', -1), v.toObject());
        // Comparing JSON values checks the type too: a year sent as text would fail.
        QCOMPARE(byFolder.value("a03").value("year"), QJsonValue(1969));
        QCOMPARE(byFolder.value("a07").value("year"), QJsonValue(0));
        QCOMPARE(byFolder.value("a04").value("year"), QJsonValue(0));
        const QJsonObject a01 = byFolder.value("a01");
        QCOMPARE(a01.value("dir").toString(), m_f->key("a01"));
        QCOMPARE(a01.value("title").toString(), QStringLiteral("Blue Train"));
        QCOMPARE(a01.value("cover"), QJsonValue(true));
        // The eight-character cv comes with a cover only; a02 has none and must lack the field
        // altogether.
        QCOMPARE(a01.value("cv").toString().size(), 8);
        QCOMPARE(byFolder.value("a02").value("cover"), QJsonValue(false));
        QVERIFY(!byFolder.value("a02").contains("cv"));
        // The row names the album by dir and must not give out a path.
        QVERIFY(!a01.contains("path"));
    }

    // The genre list switches to the correlated form when the shelf holds most of the library;
    // pages of two (that form) and one page of fifty (the other) list the same albums.
    void genreForms()
    {
        ASK(whole, *m_rig, query("albums", {{"genre", "Jazz"}, {"sort", "name"}, {"limit", 50}}));
        QStringList paged;
        // Offsets 0, 2 and 4 give pages of 2, 2 and 1 rows, which together make the five Jazz
        // albums. A row repeated or lost between pages would break the comparison with the single
        // large page.
        for (int offset = 0; offset < 6; offset += 2) {
            ASK(page, *m_rig, query("albums", {{"genre", "Jazz"}, {"sort", "name"}, {"limit", 2}, {"offset", offset}}));
            QCOMPARE(page.value("total").toInt(), 5);
            paged << shortRows(page.value("rows").toArray());
        }
        QCOMPARE(paged, shortRows(whole.value("rows").toArray()));
        QCOMPARE(paged.size(), 5);
    }

    void several_data()
    {
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<QStringList>("rows");
        // a02 and a03 are the two marked as faces in initTestCase(). a03 was first seen at 3000
        // and a02 at 2000, so a03 leads.
        QTest::newRow("faces of several versions, newest first") << QJsonObject{} << QStringList{"a03", "a02"};
        // None of these filters matches an album, so both rows coming back shows that the filters
        // are ignored and do not empty the list.
        QTest::newRow("search, artist, genre and sort play no part")
            << QJsonObject{{"search", "zzzz"}, {"artist", "Nobody"}, {"genre", "Polka"}, {"sort", "name"}}
            << QStringList{"a03", "a02"};
        QTest::newRow("paged") << QJsonObject{{"offset", 1}, {"limit", 1}} << QStringList{"a02"};
    }
    void several()
    {
        QFETCH(QJsonObject, fields);
        QFETCH(QStringList, rows);
        // Added here, so every row asks for the list of several versions.
        fields.insert("several", true);
        ASK(answer, *m_rig, query("albums", fields));
        QCOMPARE(shortRows(answer.value("rows").toArray()), rows);
        QCOMPARE(answer.value("total").toInt(), 2);
    }

    void search_data()
    {
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("tier 1 at the start, tier 2 at a word") << QJsonObject{{"search", "blue"}} << QStringList{"a01:1", "a02:2"};
        // a07 has the word at the start of its title. a06 and a01 have it as a later word, in the
        // artist, and are ordered by title within tier 2, Ascension before Blue Train.
        QTest::newRow("tiers before names") << QJsonObject{{"search", "coltrane"}} << QStringList{"a07:1", "a06:2", "a01:2"};
        // Three albums match. An offset that counted would skip all of them, yet the first two
        // come back.
        QTest::newRow("limit caps, offset ignored")
            << QJsonObject{{"search", "coltrane"}, {"limit", 2}, {"offset", 5}} << QStringList{"a07:1", "a06:2"};
        QTest::newRow("with an artist") << QJsonObject{{"search", "blue"}, {"artist", "Miles Davis"}} << QStringList{"a02:2"};
        QTest::newRow("with a genre that has none") << QJsonObject{{"search", "blue"}, {"genre", "Rock"}} << QStringList{};
        QTest::newRow("a two-letter word") << QJsonObject{{"search", "bl"}} << QStringList{};
        // "tr" would fit Train in a01, but one word of two letters is enough to leave the whole
        // search without rows.
        QTest::newRow("one short word among long ones") << QJsonObject{{"search", "blue tr"}} << QStringList{};
        QTest::newRow("a word with a double quote") << QJsonObject{{"search", "blue\""}} << QStringList{};
        QTest::newRow("blanks only") << QJsonObject{{"search", "   "}} << QStringList{};
        QTest::newRow("no search") << QJsonObject{} << QStringList{};
    }
    void search()
    {
        QFETCH(QJsonObject, fields);
        QFETCH(QStringList, rows);
        ASK(answer, *m_rig, query("search", fields));
        QCOMPARE(answer.value("t").toString(), QStringLiteral("r"));
        QCOMPARE(shortRows(answer.value("rows").toArray(), true), rows);
        // Unlike the albums list, the total here is the number of rows returned: with limit 2 it
        // is 2, although three albums match.
        QCOMPARE(answer.value("total").toInt(), int(rows.size()));
        for (const QJsonValue &v : answer.value("rows").toArray())
            QVERIFY(!v.toObject().contains("year") && !v.toObject().contains("versions"));
    }

    // Before the album index matches the library, no search is run at all.
    void searchWithoutIndex()
    {
        flags::albumSearchReady = false;
        // Posted by hand and not through ASK, so that the flag is set back before any check. A
        // failed check returns at once and would leave the index marked as not ready for the tests
        // that follow.
        m_rig->post(query("search", {{"search", "blue"}}));
        flags::albumSearchReady = true;
        QCOMPARE(m_rig->answers().size(), 1);
        QCOMPARE(m_rig->answers().first().second,
                 (QJsonObject{{"t", "r"}, {"id", 9}, {"total", 0}, {"rows", QJsonArray()}}));
    }

    void findNothing_data()
    {
        QTest::addColumn<QString>("search");
        QTest::newRow("empty") << "";
        // Two combining accents without a base letter: the text is not empty, but nothing is left
        // of it to search for.
        QTest::newRow("marks alone fold to nothing") << QString::fromUtf8("\u0301\u0301");
    }
    void findNothing()
    {
        QFETCH(QString, search);
        ASK(answer, *m_rig, query("find", {{"search", search}}));
        // The whole object is compared, so the empty answer has total and rows and none of the
        // albums or playlists fields that a find with matches carries.
        QCOMPARE(answer, (QJsonObject{{"t", "r"}, {"id", 9}, {"total", 0}, {"rows", QJsonArray()}}));
    }

    void find()
    {
        // The playlists travel inside the message itself and must come back unchanged, with their
        // own total.
        const QJsonArray playlists{QJsonObject{{"name", "Blue mix"}, {"tracks", 3}}};
        ASK(answer, *m_rig, query("find", {{"search", "blue"}, {"_playlists", playlists}}));
        QCOMPARE(answer.value("t").toString(), QStringLiteral("r"));
        QCOMPARE(answer.value("id").toInt(), 9);
        QVERIFY(!answer.contains("total") && !answer.contains("rows"));
        QStringList albums = shortRows(answer.value("albums").toArray());
        // Sorted because the check is about which albums are found, not about their order.
        albums.sort();
        QCOMPARE(albums, (QStringList{"a01", "a02"}));
        QCOMPARE(answer.value("albumsTotal").toInt(), 2);
        QCOMPARE(answer.value("playlists").toArray(), playlists);
        QCOMPARE(answer.value("playlistsTotal").toInt(), 1);
        for (const QJsonValue &v : answer.value("albums").toArray())
            QVERIFY(v.toObject().contains("nah") && !v.toObject().contains("path"));

        ASK(one, *m_rig, query("find", {{"search", "blue"}, {"kind", "albums"}, {"limit", 1}}));
        QCOMPARE(one.value("albums").toArray().size(), 1);
        // The limit shortens the list but not the total: one album is sent and two are counted.
        QCOMPARE(one.value("albumsTotal").toInt(), 2);
    }

    void scoped_data()
    {
        QTest::addColumn<QString>("q");
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<QString>("code"); // empty: an answer
        QTest::addColumn<QStringList>("rows"); // folders the tokens stand for

        // In name order a04 comes last, as the one album of this share without an artist.
        QTest::newRow("albums of the share") << "albums" << QJsonObject{{"_share", "some"}, {"sort", "name"}} << ""
                                             << QStringList{"a01", "a03", "a04"};
        // With only a genre the order is by name, so a01 leads; newest first would have put a04
        // ahead of it.
        QTest::newRow("a genre within the share") << "albums" << QJsonObject{{"_share", "some"}, {"genre", "Jazz"}} << ""
                                                  << QStringList{"a01", "a04"};
        // The artist has three albums in the library, but a06 and a07 are not in the share and
        // must not count in the total either.
        QTest::newRow("an artist within the share")
            << "albums" << QJsonObject{{"_share", "some"}, {"artist", "John Coltrane"}} << "" << QStringList{"a01"};
        QTest::newRow("the whole library shared")
            << "albums" << QJsonObject{{"_share", "whole"}, {"sort", "year"}} << ""
            << QStringList{"a01", "a02", "a06", "a03", "a05", "a07", "a04"};
        // a02 matches "blue" as well but is not in the share, so neither the rows nor the total
        // may show it.
        QTest::newRow("search within the share") << "search" << QJsonObject{{"_share", "some"}, {"search", "blue"}} << ""
                                                 << QStringList{"a01"};
        QTest::newRow("search of the whole library shared")
            << "search" << QJsonObject{{"_share", "whole"}, {"search", "blue"}} << "" << QStringList{"a01", "a02"};
        QTest::newRow("several versions refused") << "albums" << QJsonObject{{"_share", "some"}, {"several", true}}
                                                  << "forbidden" << QStringList{};
        // A lost restriction must end in a refusal, not in a wider list. The rows for this share
        // check that for the default order, the name order and the search.
        QTest::newRow("albums, restriction lost") << "albums" << QJsonObject{{"_share", "leaky"}} << "forbidden"
                                                  << QStringList{};
        QTest::newRow("albums by name, restriction lost")
            << "albums" << QJsonObject{{"_share", "leaky"}, {"sort", "name"}} << "forbidden" << QStringList{};
        QTest::newRow("search, restriction lost") << "search" << QJsonObject{{"_share", "leaky"}, {"search", "blue"}}
                                                  << "forbidden" << QStringList{};
    }
    void scoped()
    {
        QFETCH(QString, q);
        QFETCH(QJsonObject, fields);
        QFETCH(QString, code);
        QFETCH(QStringList, rows);
        // Set for every row, so the share named in _share decides what may be answered.
        fields.insert("_guest", true);
        ASK(answer, *m_rig, query(q, fields));
        if (!code.isEmpty()) {
            // Comparing the whole object shows that a refusal carries the code and nothing else,
            // neither rows nor a total.
            QCOMPARE(answer, (QJsonObject{{"t", "err"}, {"id", 9}, {"code", code}}));
            return;
        }
        const QString share = fields.value("_share").toString();
        QStringList expected;
        // A guest gets a token in dir instead of the album's key. It is made from the share and
        // the key together, so the expected value is built for the share of this row.
        for (const QString &folder : rows)
            expected << standInToken(share, m_f->key(folder));
        QStringList dirs;
        for (const QJsonValue &v : answer.value("rows").toArray()) {
            dirs << v.toObject().value("dir").toString();
            QVERIFY(!v.toObject().contains("openAs"));
        }
        QCOMPARE(dirs, expected);
        // The total must be the count within the share; the library's own count would reveal how
        // many albums are not shared.
        QCOMPARE(answer.value("total").toInt(), int(rows.size()));
    }
};

VELMORA_TEST_MAIN(TestAlbumsAnswers)
#include "tst_albumsanswers.moc"
