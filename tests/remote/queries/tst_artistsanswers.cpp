// "artists", "crate" and "crates" from a phone, over albums written by the scan commit: the
// letter a name files under and the order of the letter rows, runs of one letter cut at 200
// names, the daily mix of a first page, the artist pages with their counts and estimates, the
// letter index with the options it ignores, share scoping, and the day's crates.
#include "art/crates.h"
#include "library/library.h"
#include "modelsfixture.h"
#include "queryrig.h"
#include "remote/queries/artistletters.h"
#include "testmain.h"

#include <QtCore/QDate>
#include <QtCore/QJsonArray>

using namespace velmora;
using namespace velmora::test;
using namespace velmora::artistletters;

namespace {

// Every query has the id 4, which the answers must repeat. The fields are inserted last and so
// replace a default of the same name.
QJsonObject query(const QString &q, const QJsonObject &fields)
{
    QJsonObject m{{"t", "q"}, {"q", q}, {"id", 4}};
    for (auto it = fields.begin(); it != fields.end(); ++it)
        m.insert(it.key(), it.value());
    return m;
}

// A row without an artist gives an empty string and is not skipped, so the list is as long as the
// rows and a missing name shows up in the comparison.
QStringList artistsOf(const QJsonArray &rows)
{
    QStringList out;
    for (const QJsonValue &v : rows)
        out << v.toObject().value("artist").toString();
    return out;
}

QStringList lettersOf(const QJsonArray &rows)
{
    QStringList out;
    for (const QJsonValue &v : rows)
        out << v.toObject().value("letter").toString();
    return out;
}

// The day as a Julian day number. testDay hands it to the day clock, so a test moves to another
// day just by changing this value.
qint64 g_day = 0;
qint64 testDay() { return g_day; }

// Twelve names chosen for their first character: plain and accented Latin, Greek, Chinese, a digit
// and a sign. With Various Artists, added below, the library has 13 artists.
const QStringList kArtists{"Anna", "Bob", "Carl", "Eric", "Émile", "Ωmega", "中国乐队", "2Pac", "!Bang", "Zed", "Yan", "Ümit"};

} // namespace

// The slots run in the order they are declared, on one shared library. composers() and countCap()
// enlarge it for good, so the totals of 13 hold only for the tests before them.
class TestArtistsAnswers : public QObject
{
    Q_OBJECT

    std::unique_ptr<LookFixture> m_f;
    // The rig is built on the fixture's library, so it is declared after it and destroyed before
    // it.
    std::unique_ptr<QueryRig> m_rig;

private slots:
    void initTestCase()
    {
        m_f = std::make_unique<LookFixture>();
        QVERIFY(m_f->isValid());
        QList<AlbumSpec> albums;
        int i = 0;
        // The fields in braces are evaluated from left to right, so ++i has happened when the
        // later ones read i. Anna gets x01, Album 1 and Jazz, Bob gets x02, Album 2 and Rock.
        for (const QString &artist : kArtists)
            albums << AlbumSpec{QStringLiteral("x%1").arg(++i, 2, 10, QLatin1Char('0')), QStringLiteral("Album %1").arg(i),
                                artist, i % 2 ? "Jazz" : "Rock", {}, QStringLiteral("cache:x%1.jpg").arg(i)};
        // Carl has three albums, Bob two: the "amount" order puts them first.
        albums << AlbumSpec{"c1", "Carl Two", "Carl", "Jazz", {}, {}} << AlbumSpec{"c2", "Carl Three", "Carl", "Jazz", {}, {}}
               << AlbumSpec{"b1", "Bob Two", "Bob", "Rock", {}, {}};
        // Compilations with sleeves, for the day's fan.
        for (int v = 1; v <= 8; ++v)
            albums << AlbumSpec{QStringLiteral("v%1").arg(v), QStringLiteral("Hits Volume %1").arg(v), "Various Artists",
                                "Pop", {}, QStringLiteral("cache:v%1.jpg").arg(v)};
        QVERIFY(commitAlbums(*m_f, albums));
        QVERIFY(m_f->run("CREATE TABLE IF NOT EXISTS share_album(share_id TEXT, album_id INTEGER)"));
        // The share "some" is filled by artist, so both of Bob's albums are in it: four albums but
        // three artists. The ids exist only after the commit above.
        QVERIFY(m_f->run("INSERT INTO share_album SELECT 'some', id FROM albums WHERE artist IN ('Anna','Zed','Bob')"));
        installShareStandIns();
        m_rig = std::make_unique<QueryRig>(&m_f->library(), m_f->db().databaseName());
    }
    void cleanupTestCase()
    {
        // The clock hook is taken back first, then the rig goes before the library it reads.
        setDayClock(nullptr);
        m_rig.reset();
        m_f.reset();
    }

    // A name files under its first character that is not blank, in upper case and without its
    // accent. What has no upper and lower case goes under "#".
    void letter_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("letter");
        QTest::newRow("ascii upper") << "Eric" << "E";
        QTest::newRow("ascii lower") << "eric" << "E";
        QTest::newRow("accented") << "Émile" << "E";
        QTest::newRow("accented behind two spaces") << "  émile" << "E";
        // Other blanks than the space are skipped too: here a tab and a no-break space, in the
        // next row the wide space of East Asian text.
        QTest::newRow("behind a tab and a no-break space") << QString("\t\u00a0zed") << "Z";
        QTest::newRow("behind an ideographic space") << QString("\u3000Anna") << "A";
        // Only accents are taken off. A Greek or Cyrillic letter is not turned into a Latin one
        // but keeps a row of its own.
        QTest::newRow("greek keeps its letter") << "Ωmega" << "Ω";
        QTest::newRow("greek lower case") << "ωmega" << "Ω";
        QTest::newRow("cyrillic") << "жанна" << "Ж";
        QTest::newRow("umlaut") << "Ümit" << "U";
        QTest::newRow("han") << "中国" << "#";
        QTest::newRow("hebrew") << "שלום" << "#";
        QTest::newRow("digit") << "2Pac" << "#";
        QTest::newRow("punctuation") << "!Bang" << "#";
        // The upper case of this letter would be two letters, SS, so there is no single character
        // to file it under.
        QTest::newRow("sharp s has no upper case") << "ßtrasse" << "#";
        QTest::newRow("empty") << "" << "#";
        QTest::newRow("only blanks") << "   " << "#";
        // Such a character takes two QChar units, and neither of them alone is a letter, so the
        // name goes under "#" and not under half a character.
        QTest::newRow("a character beyond the BMP") << QString::fromUcs4(U"\U0001D400bc") << "#";
        QTest::newRow("a lone low surrogate") << QString(QChar(0xDC00)) << "#";
    }
    void letter()
    {
        QFETCH(QString, name);
        QFETCH(QString, letter);
        QCOMPARE(letterOf(name), letter);
    }

    // A to Z come first, then the other letters by their code, then "#". By its code alone "#"
    // would come before A, so the order has to treat it apart.
    void letterRowsOrder()
    {
        QStringList letters{"#", "Ж", "Z", "Ä", "A", "Ω", "M"};
        std::sort(letters.begin(), letters.end(), letterBefore);
        QCOMPARE(letters, (QStringList{"A", "M", "Z", "Ä", "Ω", "Ж", "#"}));
    }

    // Runs of one letter are cut at 200 names; a name of the letter out of its run starts another.
    void segments()
    {
        // The names are added in list order and each takes the next offset: Abe is 0, E000 to E249
        // are 1 to 250, Zoe is 251 and Élan is 252.
        LetterIndex index;
        index.add("Abe");
        for (int i = 0; i < 250; ++i)
            index.add(QStringLiteral("E%1").arg(i, 3, 10, QLatin1Char('0')));
        index.add("Zoe");
        index.add("Élan");
        QCOMPARE(index.names(), 253);
        const QJsonArray rows = index.rows();
        // A letter has one row however many runs it has: Élan joins the E row and does not make a
        // second one after Z.
        QCOMPARE(lettersOf(rows), (QStringList{"A", "E", "Z"}));
        const QJsonObject e = rows.at(1).toObject();
        QCOMPARE(e.value("count").toInt(), 251);
        const QJsonArray segs = e.value("segs").toArray();
        QCOMPARE(segs.size(), 3);
        const QJsonObject first = segs.at(0).toObject(), second = segs.at(1).toObject(), third = segs.at(2).toObject();
        // The offset points into the whole list of names, not into the letter. The second run
        // starts at 1 + 200 = 201 and holds the remaining 50 of the 250 names.
        QCOMPARE(first, (QJsonObject{{"off", 1}, {"n", 200}, {"from", "E000"}, {"to", "E199"}}));
        QCOMPARE(second, (QJsonObject{{"off", 201}, {"n", 50}, {"from", "E200"}, {"to", "E249"}}));
        QCOMPARE(third, (QJsonObject{{"off", 252}, {"n", 1}, {"from", "Élan"}, {"to", "Élan"}}));
    }

    // Each block of up to ten rows is mixed by itself. Row k of a block of n goes to (k *
    // multiplier + shift) % n, and both numbers depend on the day. The rows name where a row comes
    // from and where it must end up.
    void mix_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("day");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        // Block 2 of 5 rows on the 14th: multiplier 3, shift 4.
        QTest::newRow("25 rows, day 14, block 2 first") << 25 << 14 << 20 << 24;
        // Row 21 is k = 1 of a block of 5: (1 * 3 + 4) % 5 = 2, so it lands on 20 + 2 = 22.
        QTest::newRow("25 rows, day 14, block 2 second") << 25 << 14 << 21 << 22;
        // Block 0 of ten on the 1st: multiplier 3, shift 7.
        QTest::newRow("10 rows, day 1, first") << 10 << 1 << 0 << 7;
        // Here k = 2 and n = 10: (2 * 3 + 7) % 10 = 3.
        QTest::newRow("10 rows, day 1, third") << 10 << 1 << 2 << 3;
        // Block 0 of ten on the 10th: multiplier 7, shift 0.
        QTest::newRow("10 rows, day 10, second") << 10 << 10 << 1 << 7;
        QTest::newRow("rows from 30 on stay") << 35 << 5 << 32 << 32;
    }
    void mix()
    {
        QFETCH(int, rows);
        QFETCH(int, day);
        QFETCH(int, from);
        QFETCH(int, to);
        QJsonArray page;
        for (int i = 0; i < rows; ++i)
            page.append(i);
        // The page holds its own indexes as values, so the number found at a place tells which row
        // was moved there.
        const QJsonArray mixed = mixOrder(page, day);
        QCOMPARE(mixed.at(to).toInt(), from);
        // A permutation: every row once.
        QList<int> seen;
        for (const QJsonValue &v : mixed)
            seen << v.toInt();
        // A multiplier that shares a factor with the block's length would send two rows to one
        // place and lose others. Sorting the result and comparing it with 0, 1, 2 and so on would
        // show that.
        std::sort(seen.begin(), seen.end());
        for (int i = 0; i < rows; ++i)
            QCOMPARE(seen.at(i), i);
        QCOMPARE(mixOrder(QJsonArray{42}, day), QJsonArray{42});
    }

    // The total has two meanings. A first page counts the artists, while a later page only knows
    // its offset plus the rows it found, and says atLeast when the page was full.
    void pages_data()
    {
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("total");
        QTest::addColumn<bool>("atLeast");
        // SQLite lowers ASCII only: accented names come after Z.
        const QStringList byName{"!Bang", "2Pac", "Anna", "Bob", "Carl", "Eric", "Various Artists", "Yan", "Zed", "Émile", "Ümit", "Ωmega", "中国乐队"};
        QTest::newRow("name order by default") << QJsonObject{} << byName << 13 << false;
        // The sort words are compared exactly. One that is not known falls back to the name order
        // and is not an error.
        QTest::newRow("Amount with a capital is the name order") << QJsonObject{{"sort", "Amount"}} << byName << 13 << false;
        // Various Artists has the most albums but is no real artist: it comes later.
        QTest::newRow("most albums first") << QJsonObject{{"sort", "amount"}, {"limit", 2}} << QStringList{"Carl", "Bob"} << 13
                                           << false;
        // A limit below one is raised to one, so the answer still has a row. It does not mean "no
        // limit".
        QTest::newRow("limit 0 is one") << QJsonObject{{"limit", 0}} << byName.mid(0, 1) << 13 << false;
        QTest::newRow("negative limit is one") << QJsonObject{{"limit", -3}} << byName.mid(0, 1) << 13 << false;
        // A negative offset acts as 0, so this is a first page and gets the exact total of 13.
        QTest::newRow("negative offset counts") << QJsonObject{{"offset", -5}, {"limit", 3}} << byName.mid(0, 3) << 13 << false;
        QTest::newRow("a full later page says at least")
            << QJsonObject{{"offset", 4}, {"limit", 4}} << byName.mid(4, 4) << 8 << true;
        // Three rows came where four were asked for, so the end has been reached and 10 + 3 = 13
        // is exact.
        QTest::newRow("the last page is exact") << QJsonObject{{"offset", 10}, {"limit", 4}} << byName.mid(10) << 13 << false;
        // With no rows the total is just the offset, 40 + 0, although there are only 13 artists.
        // There is no atLeast, as the page was not full.
        QTest::newRow("past the end") << QJsonObject{{"offset", 40}} << QStringList{} << 40 << false;
        QTest::newRow("a search") << QJsonObject{{"search", "carl"}} << QStringList{"Carl"} << 1 << false;
        QTest::newRow("a search that finds nobody") << QJsonObject{{"search", "qqqq"}} << QStringList{} << 0 << false;
        QTest::newRow("a share keeps to its albums") << QJsonObject{{"_share", "some"}} << QStringList{"Anna", "Bob", "Zed"} << 3
                                                     << false;
    }
    void pages()
    {
        QFETCH(QJsonObject, fields);
        QFETCH(QStringList, rows);
        QFETCH(int, total);
        QFETCH(bool, atLeast);
        const QJsonObject answer = m_rig->ask(query("artists", fields));
        QCOMPARE(answer.value("t").toString(), QStringLiteral("r"));
        QCOMPARE(answer.value("id").toInt(), 4);
        QCOMPARE(artistsOf(answer.value("rows").toArray()), rows);
        QCOMPARE(answer.value("total").toInt(), total);
        // The key is left out when the total is exact, so its mere presence is the sign and its
        // value is not looked at.
        QCOMPARE(answer.contains("atLeast"), atLeast);
        // The place of the composers' shelf is sent with each page, even an empty one or one
        // limited to a share.
        QCOMPARE(answer.value("composersPlace").toInt(), 1);
    }

    void artistRows()
    {
        const QJsonObject answer = m_rig->ask(query("artists", {{"search", "carl"}}));
        const QJsonObject carl = answer.value("rows").toArray().at(0).toObject();
        // One album from the list of names and two added for the "amount" order.
        QCOMPARE(carl.value("count").toInt(), 3);
        QVERIFY(!carl.contains("composer"));
    }

    // The mix only moves a first "amount" page without a search.
    void mixedPage_data()
    {
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<bool>("moved");
        QTest::newRow("amount, first page") << QJsonObject{{"sort", "amount"}} << true;
        QTest::newRow("with a search") << QJsonObject{{"sort", "amount"}, {"search", "a"}} << false;
        QTest::newRow("a later page") << QJsonObject{{"sort", "amount"}, {"offset", 1}} << false;
        QTest::newRow("newest") << QJsonObject{{"sort", "newest"}} << false;
        // One row has nowhere to move, so the page must stay as it is even though it meets the
        // other conditions.
        QTest::newRow("a page of one") << QJsonObject{{"sort", "amount"}, {"limit", 1}} << false;
    }
    void mixedPage()
    {
        QFETCH(QJsonObject, fields);
        QFETCH(bool, moved);
        // The 14th is the day of the month passed to mixOrder below. The answer must be mixed with
        // that number and not with the Julian day.
        g_day = QDate(2026, 3, 14).toJulianDay();
        setDayClock(testDay);
        // The same page is asked for without the mix first, so the expected order comes from the
        // service itself and not from a list kept here.
        const QJsonObject plain = m_rig->ask(query("artists", fields));
        fields.insert("mix", true);
        const QJsonObject mixed = m_rig->ask(query("artists", fields));
        const QJsonArray rows = plain.value("rows").toArray();
        QVERIFY(!rows.isEmpty());
        QCOMPARE(mixed.value("rows").toArray(), moved ? mixOrder(rows, 14) : rows);
        // Comparing with mixOrder would also pass if it changed nothing, so a moved page must
        // really differ from the plain one.
        if (moved)
            QVERIFY(mixed.value("rows").toArray() != rows);
        QCOMPARE(mixed.value("total"), plain.value("total"));
        setDayClock(nullptr);
    }

    void letters_data()
    {
        QTest::addColumn<QJsonObject>("fields");
        QTest::newRow("plain") << QJsonObject{};
        // The index covers the whole list in name order. A phone uses its offsets to jump into
        // that list, so a sort, an offset or a limit must not alter them.
        QTest::newRow("composers, sort and mix are not read")
            << QJsonObject{{"composers", true}, {"sort", "amount"}, {"mix", true}, {"offset", 5}, {"limit", 2}};
    }
    void letters()
    {
        QFETCH(QJsonObject, fields);
        fields.insert("letters", true);
        const QJsonObject answer = m_rig->ask(query("artists", fields));
        QCOMPARE(answer.value("total").toInt(), 13);
        QVERIFY(!answer.contains("atLeast"));
        const QJsonArray rows = answer.value("rows").toArray();
        // Thirteen names make ten rows: Eric and Émile share E, and the sign, the digit and the
        // Chinese name share "#".
        QCOMPARE(lettersOf(rows), (QStringList{"A", "B", "C", "E", "U", "V", "Y", "Z", "Ω", "#"}));
        QJsonObject byLetter;
        for (const QJsonValue &v : rows)
            byLetter.insert(v.toObject().value("letter").toString(), v);
        // Émile is listed after Zed, away from Eric: a second E run. So is Ümit, after Émile.
        QCOMPARE(byLetter.value("E").toObject().value("count").toInt(), 2);
        // The offsets are places in the name order, as in byName of pages_data: Eric is 5 and
        // Émile is 9, right after Zed.
        QCOMPARE(byLetter.value("E").toObject().value("segs").toArray(),
                 (QJsonArray{QJsonObject{{"off", 5}, {"n", 1}, {"from", "Eric"}, {"to", "Eric"}},
                             QJsonObject{{"off", 9}, {"n", 1}, {"from", "Émile"}, {"to", "Émile"}}}));
        QCOMPARE(byLetter.value("U").toObject().value("segs").toArray(),
                 (QJsonArray{QJsonObject{{"off", 10}, {"n", 1}, {"from", "Ümit"}, {"to", "Ümit"}}}));
        const QJsonObject hash = byLetter.value("#").toObject();
        QCOMPARE(hash.value("count").toInt(), 3);
        // !Bang and 2Pac stand at 0 and 1 and form one run. The Chinese name is last, at 12, and
        // forms the second.
        QCOMPARE(hash.value("segs").toArray().size(), 2);
    }

    void sharedLetters()
    {
        const QJsonObject answer = m_rig->ask(query("artists", {{"letters", true}, {"_share", "some"}}));
        // The total and the letters are those of the share alone: neither tells how many artists
        // the library has.
        QCOMPARE(answer.value("total").toInt(), 3);
        QCOMPARE(lettersOf(answer.value("rows").toArray()), (QStringList{"A", "B", "Z"}));
    }

    // A share whose clause lost its restriction is refused before anything runs.
    void leakyShare_data()
    {
        // The page and the letter index are separate ways through the query, so each must refuse
        // such a share.
        QTest::addColumn<QJsonObject>("fields");
        QTest::newRow("page") << QJsonObject{{"_share", "leaky"}};
        QTest::newRow("letters") << QJsonObject{{"_share", "leaky"}, {"letters", true}};
    }
    void leakyShare()
    {
        QFETCH(QJsonObject, fields);
        const QJsonObject answer = m_rig->ask(query("artists", fields));
        QCOMPARE(answer.value("t").toString(), QStringLiteral("err"));
        QCOMPARE(answer.value("code").toString(), QStringLiteral("forbidden"));
        QVERIFY(!answer.contains("msg"));
    }

    // Of the eight compilations with sleeves five are shown a day. An artist without such a fan
    // gets an empty answer and not an error.
    void crate_data()
    {
        QTest::addColumn<QString>("artist");
        QTest::addColumn<int>("total");
        QTest::newRow("various artists") << "Various Artists" << 5;
        QTest::newRow("an ordinary artist") << "Carl" << 0;
        QTest::newRow("no artist") << "" << 0;
    }
    void crate()
    {
        QFETCH(QString, artist);
        QFETCH(int, total);
        g_day = QDate(2026, 3, 14).toJulianDay();
        setDayClock(testDay);
        // The day's fan as folders; the answer's day and total are checked by the caller's last read.
        QJsonObject last;
        // Asks for the crate once and returns its folders in order. The whole answer stays in
        // last, so the checks after a call always look at the latest one.
        const auto dirs = [this, &last](const QString &name) {
            last = m_rig->ask(query("crate", {{"artist", name}}));
            QStringList out;
            for (const QJsonValue &v : last.value("rows").toArray())
                out << v.toObject().value("dir").toString();
            return out;
        };
        const QStringList today = dirs(artist);
        QCOMPARE(today.size(), total);
        QCOMPARE(last.value("total").toInt(), total);
        QCOMPARE(last.value("day").toDouble(), double(g_day));
        QCOMPARE(last.value("rows").isArray(), true);
        // Asked again on the same day, the fan must have the same albums in the same order.
        QCOMPARE(dirs(artist), today);
        if (total > 0) {
            QStringList other;
            // Two days may happen to draw the same fan, so one equal day is no failure. The loop
            // moves on until the fan differs, for five days at most.
            for (int d = 1; d <= 5 && (other.isEmpty() || other == today); ++d) {
                g_day += 1;
                other = dirs(artist);
            }
            QCOMPARE(other.size(), total);
            QCOMPARE(last.value("day").toDouble(), double(g_day));
            QVERIFY2(other != today, "the fan never changed over five days");
        }
        setDayClock(nullptr);
    }

    void crates()
    {
        libint::forgetCrateFronts();
        // The list covers a genre named twice, a genre that no album has and a value that is not
        // text.
        const QJsonObject answer = m_rig->ask(query("crates", {{"keys", QJsonArray{"Jazz", "Polka", "Jazz", "Rock", 5}}}));
        QCOMPARE(answer.value("t").toString(), QStringLiteral("r"));
        QCOMPARE(answer.value("id").toInt(), 4);
        // The albums are under "crates", one list for each key. The rows are still sent, but
        // empty.
        QCOMPARE(answer.value("rows").toArray(), QJsonArray());
        const QJsonObject crates = answer.value("crates").toObject();
        // The number 5 is no text: it asks for the empty key, the new arrivals.
        QCOMPARE(crates.keys(), (QStringList{"", "Jazz", "Rock"}));
        QCOMPARE(answer.value("total").toInt(), 3);
        QVERIFY(!crates.value("").toArray().isEmpty());
        // No test clock is set here, so this is the real day. Julian day numbers of our time are
        // above 2400000, which a day of the month or a count from 1970 would not be.
        QVERIFY(answer.value("day").toDouble() > 2400000);
        for (const QString &genre : {QStringLiteral("Jazz"), QStringLiteral("Rock")}) {
            const QJsonArray albums = crates.value(genre).toArray();
            QVERIFY(!albums.isEmpty());
            for (const QJsonValue &v : albums)
                QCOMPARE(v.toObject().value("genre").toString(), genre);
        }
    }

    // An empty error marks the rows that get an ordinary answer without crates.
    void cratesRefusals_data()
    {
        QTest::addColumn<QJsonValue>("keys");
        QTest::addColumn<QString>("error");
        QJsonArray many;
        for (int i = 0; i < 1001; ++i)
            many.append(QStringLiteral("k%1").arg(i));
        QTest::newRow("1001 keys") << QJsonValue(many) << "bad-request";
        // The copy loses its last key and lands exactly on the limit of 1000, which is still
        // allowed. The row above keeps its 1001 keys.
        QJsonArray thousand = many;
        thousand.removeLast();
        QTest::newRow("1000 keys no crate has") << QJsonValue(thousand) << "";
        QTest::newRow("no keys") << QJsonValue(QJsonArray{}) << "";
        // Keys of the wrong type are read as no keys at all: the text "Jazz" does not bring the
        // Jazz crate.
        QTest::newRow("keys not an array") << QJsonValue("Jazz") << "";
    }
    void cratesRefusals()
    {
        QFETCH(QJsonValue, keys);
        QFETCH(QString, error);
        const QJsonObject answer = m_rig->ask(query("crates", {{"keys", keys}}));
        if (!error.isEmpty()) {
            QCOMPARE(answer.value("t").toString(), QStringLiteral("err"));
            QCOMPARE(answer.value("code").toString(), error);
            QVERIFY(!answer.contains("msg"));
            return;
        }
        QCOMPARE(answer.value("t").toString(), QStringLiteral("r"));
        QCOMPARE(answer.value("total").toInt(), 0);
        QCOMPARE(answer.value("crates").toObject(), QJsonObject());
    }

    // A composer whose works Anna and Zed play: listed with the artists or kept out as the
    // listener chose, alone on the composers' shelf, and always in the count. Runs last: it adds
    // the composer for good.
    void composers_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<int>("rows"); // names listed
        QTest::newRow("shown among the artists") << true << QJsonObject{} << true << 14;
        QTest::newRow("kept out of the artists") << false << QJsonObject{} << false << 13;
        QTest::newRow("the composers' shelf, shown") << true << QJsonObject{{"composers", true}} << true << 1;
        QTest::newRow("the composers' shelf, kept out") << false << QJsonObject{{"composers", true}} << true << 1;
        // Unlike the total of a page, the total of the letter index follows the choice: 14 with
        // the composer and 13 without.
        QTest::newRow("letters, shown") << true << QJsonObject{{"letters", true}} << true << 14;
        QTest::newRow("letters, kept out, the shelf not read")
            << false << QJsonObject{{"letters", true}, {"composers", true}} << false << 13;
    }
    void composers()
    {
        QFETCH(bool, shown);
        QFETCH(QJsonObject, fields);
        QFETCH(bool, listed);
        QFETCH(int, rows);
        // This slot runs once for each data row, so the composer is added only by the first. The
        // works are tied to the albums of Anna and Zed.
        if (m_f->value("SELECT COUNT(*) FROM composer").toInt() == 0) {
            QVERIFY(m_f->run("INSERT INTO composer(akey,name,perfs,classical,shown) VALUES('bach','Johann Sebastian Bach',1,1,1)"));
            QVERIFY(m_f->run("INSERT INTO album_composition(album,composition,canon,perf,title,composer,composer_name,"
                             "nparts_here,nparts_all,first_idx,last_idx,own) SELECT id,1,1,'p','Toccata','bach','Johann "
                             "Sebastian Bach',1,1,0,0,0 FROM albums WHERE artist IN ('Anna','Zed')"));
        }
        m_f->library().setShowComposers(shown);
        const QJsonObject answer = m_rig->ask(query("artists", fields));
        // The choice belongs to the shared library, so it is put back right after the question,
        // before a failed check can leave the test.
        m_f->library().setShowComposers(true);
        const QJsonArray found = answer.value("rows").toArray();
        if (fields.value("letters").toBool()) {
            QCOMPARE(answer.value("total").toInt(), rows);
            // Johann Sebastian Bach is the only name under J, so the letter shows whether the
            // composer is in the index.
            QCOMPARE(lettersOf(found).contains("J"), listed);
            return;
        }
        QCOMPARE(found.size(), rows);
        // The first page's count holds the composer whatever is listed.
        QCOMPARE(answer.value("total").toInt(), 14);
        // indexOf gives -1 for a name that is not there. The mark on the row is looked at only
        // when the composer must be listed, as otherwise there is no row to read.
        const int at = int(artistsOf(found).indexOf("Johann Sebastian Bach"));
        QCOMPARE(at >= 0, listed);
        if (listed)
            QCOMPARE(found.at(at).toObject().value("composer"), QJsonValue(true));
    }

    // Past 10000 artists the first page counts no further; later pages estimate. Runs last: it
    // adds 12000 artists for good.
    void countCap_data()
    {
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("total");
        QTest::addColumn<bool>("atLeast");
        // Without a limit a page has 50 rows. There are more than 10000 artists, so the count
        // stops there and atLeast says that it is no exact number.
        QTest::newRow("first page") << QJsonObject{} << 50 << 10000 << true;
        QTest::newRow("limit 500 is 200") << QJsonObject{{"limit", 500}} << 200 << 10000 << true;
        // A later page does not count: 50 + 50 = 100 is all it knows, far below the real number.
        QTest::newRow("a full page at 50") << QJsonObject{{"offset", 50}, {"limit", 50}} << 50 << 100 << true;
        // There are 12000 added artists, the 13 from before and the composer, 12014 in all. From
        // 12007 on 7 are left, so the total is exact. This needs composers() to have run first.
        QTest::newRow("the last 7") << QJsonObject{{"offset", 12007}, {"limit", 50}} << 7 << 12014 << false;
    }
    void countCap()
    {
        QFETCH(QJsonObject, fields);
        QFETCH(int, rows);
        QFETCH(int, total);
        QFETCH(bool, atLeast);
        // The library starts with only 23 albums, so the first data row adds the 12000 and the
        // later ones find them there.
        if (m_f->value("SELECT COUNT(*) FROM albums").toInt() < 12000) {
            // Written by one SQL statement and not by the scan commit, so the lower-case
            // artist_search has to be filled in here as well. Each album gets its own artist,
            // numbered with five digits.
            QVERIFY(m_f->run("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<12000) "
                             "INSERT INTO albums(dir,mtime,title,artist,artist_search,track_count) "
                             "SELECT '/bulk/'||i, 1, 'T'||i, 'Bulk '||printf('%05d',i), 'bulk '||printf('%05d',i), 1 FROM n"));
        }
        const QJsonObject answer = m_rig->ask(query("artists", fields));
        QCOMPARE(answer.value("rows").toArray().size(), rows);
        QCOMPARE(answer.value("total").toInt(), total);
        QCOMPARE(answer.contains("atLeast"), atLeast);
    }

    // The crates are not the share's to show.
    void scopedCrates_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("crate") << "crate";
        QTest::newRow("crates") << "crates";
    }
    void scopedCrates()
    {
        QFETCH(QString, name);
        // One request has the fields of both queries, an artist for "crate" and keys for "crates",
        // so in either case the refusal is due to the share and not to a missing field.
        const QJsonObject answer = m_rig->ask(query(name, {{"_share", "some"}, {"artist", "Various Artists"}, {"keys", QJsonArray{"Jazz"}}}));
        QCOMPARE(answer.value("code").toString(), QStringLiteral("forbidden"));
    }
};

VELMORA_TEST_MAIN(TestArtistsAnswers)
#include "tst_artistsanswers.moc"
