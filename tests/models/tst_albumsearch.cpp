// Search conditions and the ranked album search over a library written by the scan commit: which
// albums a text finds, in which tier, and that hostile text gives an empty answer, not a fault.
#include "library/queries/albumquery.h"
#include "library/queries/albumrows.h"
#include "library/schema/dbutil.h"
#include "models/rankedsearch.h"
#include "modelsfixture.h"
#include "testmain.h"

#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

using namespace velmora;
using namespace velmora::test;

// Checks album search from two sides over one committed set of albums. matched runs the SQL
// condition built from a text and lists the folders it selects, while ranked runs the ranked
// search and lists folders with their tier. The main table holds both answers for each text beside
// the form of condition it should build, and further tests cover escaping, a missing index, shelf
// limits, hostile text and the scan limit. All tests share one database and one readiness flag, so
// a test that changes either puts it back before it ends.
class TestAlbumSearch : public QObject
{
    Q_OBJECT

    std::unique_ptr<LookFixture> m_f;

    // Folders (as "dNN") that the search condition of the text selects, in folder order.
    QStringList matched(const QString &text)
    {
        // The condition is appended to WHERE 1=1, so its text has to begin with " AND ".
        const albumquery::SearchCondition c = albumquery::searchConditionSql(text);
        QSqlQuery q(m_f->db());
        // A failure comes back as a row starting with "<", which no folder name here does.
        // hostileTextGivesAnEmptyAnswer looks for that mark.
        if (!q.prepare(QStringLiteral("SELECT dir FROM albums WHERE 1=1%1 ORDER BY dir").arg(c.sql))) {
            qWarning() << q.lastError().text();
            return {QStringLiteral("<prepare failed>")};
        }
        // Binding follows prepare, because the placeholders belong to the prepared statement.
        albumquery::bindSearch(q, text, c);
        if (!q.exec())
            return {QStringLiteral("<exec failed> ") + q.lastError().text()};
        QStringList out;
        while (q.next())
            out << q.value(0).toString().section(QLatin1Char('/'), -1);
        return out;
    }

    // Gives "folder:tier" in the order of the ranking, so a comparison checks the order as well:
    // "d02:1" is album d02 in tier 1. An empty shelf sets no limit.
    QStringList ranked(const QString &text, const QString &shelf = QString(), int cap = 50)
    {
        QStringList out;
        const QVariantList list = rankedsearch::rankedAlbumSearch(m_f->db(), text, shelf, QString(), cap);
        for (const QVariant &v : list) {
            const QVariantMap m = v.toMap();
            out << m.value(QStringLiteral("path")).toString().section(QLatin1Char('/'), -1) + QLatin1Char(':') +
                       QString::number(m.value(QStringLiteral("tier")).toInt());
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        m_f = std::make_unique<LookFixture>();
        QVERIFY(m_f->isValid());
        QVERIFY(commitAlbums(*m_f, searchAlbums()));
        // Without a ready index the texts would take the range or LIKE forms and the ranking would
        // be empty, so the rows below would fail for an unrelated reason.
        QVERIFY(albumSearchReady());
        QVERIFY(trackSearchReady());
    }
    void cleanupTestCase() { m_f.reset(); }

    // found is in folder order, tiers in rank order. Each text here that has a word of fewer than
    // three characters gets an empty ranking, even where the condition finds an album.
    void search_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("form");      // which condition the text builds
        QTest::addColumn<QStringList>("found"); // what the condition selects
        QTest::addColumn<QStringList>("tiers"); // what the ranked search gives

        const QStringList everything{"d01", "d02", "d03", "d04", "d05", "d06", "d07", "d08", "d09", "d10", "d11", "d12", "d13"};
        QTest::newRow("empty text: every album, no ranked answer")
            << QString() << "all"
            << everything << QStringList{};
        QTest::newRow("blanks only") << QStringLiteral("  \t ") << "all"
            << everything << QStringList{};
        // Trigrams need three characters, so a shorter Latin text is compared as a range on the
        // artist key, here from "al" to "am".
        QTest::newRow("two letters: artist-key range, refused by the ranking")
            << "al" << "range" << QStringList{"d03"} << QStringList{};
        // The condition selects the same four albums, but the ranking puts d02 first for its tier,
        // and d04, in tier 3, last.
        QTest::newRow("three letters: trigram index, titles and tracks")
            << "road" << "fts" << QStringList{"d01", "d02", "d03", "d04"}
            << QStringList{"d02:1", "d03:2", "d01:2", "d04:3"};
        QTest::newRow("artist key start is tier 1") << "beatles" << "fts" << QStringList{"d01"} << QStringList{"d01:1"};
        QTest::newRow("a track title alone finds its album") << "together" << "fts" << QStringList{"d01"}
            << QStringList{"d01:3"};
        QTest::newRow("short word by LIKE plus long word by index") << "al home" << "mixed" << QStringList{"d03"}
            << QStringList{};
        // The words kept are together (8), beatles (7), abbey (5) and road (4). d01 is found
        // although zz and qq are never looked for.
        QTest::newRow("six words: only the four longest used")
            << "zz abbey qq road beatles together" << "fts4" << QStringList{"d01"} << QStringList{};
        // A quote keeps the word out of the index form, so the condition compares a range and
        // finds nothing, while the ranking drops the quotes and looks for abbey.
        QTest::newRow("double quotes around the only word: range, nothing; ranked as the word")
            << "\"abbey\"" << "range" << QStringList{} << QStringList{"d01:1"};
        // The condition wants "100%" and finds only d06; the ranking looks for "100" and finds d09
        // as well.
        QTest::newRow("percent: taken literally by the condition, cut from the word by the ranking")
            << "100%" << "fts" << QStringList{"d06"} << QStringList{"d06:1", "d09:1"};
        // Unescaped, the underscore would stand for any one character after the a.
        QTest::newRow("underscore taken literally by LIKE") << "a_ mix" << "mixed" << QStringList{"d07"}
            << QStringList{};
        QTest::newRow("backslash taken literally by LIKE") << "k\\ slash" << "mixed" << QStringList{"d08"}
            << QStringList{};
        QTest::newRow("Han text of two characters: substring")
            << QString::fromUtf8("東京") << "like" << QStringList{"d05"} << QStringList{};
        QTest::newRow("Han text of three characters: index")
            << QString::fromUtf8("東京物") << "fts" << QStringList{"d05"} << QStringList{"d05:1"};
        QTest::newRow("three characters outside the BMP count as three")
            << QString::fromUtf8("𝄞𝄞𝄞") << "fts" << QStringList{"d11"} << QStringList{"d11:1"};
        // Each of these characters takes two UTF-16 units. Counting units would give 4 and wrongly
        // choose the index, which holds nothing shorter than three characters.
        QTest::newRow("two characters outside the BMP are too short for the index")
            << QString::fromUtf8("𝄞𝄞") << "like" << QStringList{"d11"} << QStringList{};
    }

    void search()
    {
        QFETCH(QString, text);
        QFETCH(QString, form);
        QFETCH(QStringList, found);
        QFETCH(QStringList, tiers);

        const albumquery::SearchCondition c = albumquery::searchConditionSql(text);
        // With an empty :sq the guard is true for each row, so the same statement serves with and
        // without a search text.
        QVERIFY(c.sql.startsWith(QStringLiteral(" AND (:sq='' OR ")));
        if (form == QLatin1String("all")) {
            QCOMPARE(c.sql, QStringLiteral(" AND (:sq='' OR 1)"));
            QVERIFY(c.binds.isEmpty());
        } else if (form == QLatin1String("range")) {
            const QString f = albumquery::searchWords(text).join(QLatin1Char(' '));
            QCOMPARE(c.binds.value(":plo").toString(), f);
            QString hi = f;
            // The upper bound is the text with its last unit raised by one, so "al" gives "am".
            hi[hi.size() - 1] = QChar(hi.at(hi.size() - 1).unicode() + 1);
            QCOMPARE(c.binds.value(":phi").toString(), hi);
        } else if (form == QLatin1String("fts")) {
            // The quotes make the word a phrase, so the index reads none of it as an operator.
            QCOMPARE(c.binds.value(":ftsq0").toString(), QLatin1Char('"') + albumquery::searchWords(text).value(0) + QLatin1Char('"'));
            QCOMPARE(c.binds.value(":ftst0"), c.binds.value(":ftsq0"));
        } else if (form == QLatin1String("fts4")) {
            // The placeholders are numbered from the longest word down: together is 0 and beatles
            // is 1.
            QCOMPARE(c.binds.value(":ftsq0").toString(), QStringLiteral("\"together\""));
            QCOMPARE(c.binds.value(":ftsq1").toString(), QStringLiteral("\"beatles\""));
            QVERIFY(c.binds.contains(":ftsq3"));
            // Four words give the numbers 0 to 3, so neither form may have a fourth or fifth.
            QVERIFY(!c.binds.contains(":ftsq4") && !c.binds.contains(":like4") && !c.binds.contains(":like5"));
            for (const QVariant &v : c.binds)
                QVERIFY(!v.toString().contains(QLatin1String("zz")) && !v.toString().contains(QLatin1String("qq")));
        } else if (form == QLatin1String("mixed")) {
            // The number is the word's place in the text, whichever form it takes: in "al home",
            // al is :like0 and home is :ftsq1.
            QVERIFY(c.binds.contains(":like0"));
            QVERIFY(c.binds.contains(":likt0"));
            QVERIFY(c.binds.contains(":ftsq1"));
            QVERIFY(c.sql.contains(QLatin1String(" AND ")));
        } else if (form == QLatin1String("like")) {
            QVERIFY(c.binds.contains(":like"));
            QVERIFY(c.binds.contains(":likt"));
        }
        QCOMPARE(matched(text), found);
        QCOMPARE(ranked(text), tiers);
    }

    void likePatternsEscapeTheirSpecialCharacters()
    {
        // Backslash, percent and underscore each get a backslash in front; the letters stay as
        // they are.
        QCOMPARE(albumquery::escapeLike(QStringLiteral("a\\b%c_d")), QStringLiteral("a\\\\b\\%c\\_d"));
        QVariantMap binds;
        albumquery::searchWordSql(QStringLiteral("\\%_"), 2, binds);
        // Three code points, no quote: the index form; a quote forces the LIKE form.
        QVERIFY(binds.contains(":ftsq2"));
        // Emptied so that the next check sees only what the second call binds.
        binds.clear();
        albumquery::searchWordSql(QStringLiteral("\\%_\""), 0, binds);
        // The outer percent signs are the wildcards added around the word. The three special
        // characters inside are escaped, and the quote stays as it is.
        QCOMPARE(binds.value(":like0").toString(), QStringLiteral("%\\\\\\%\\_\"%"));
    }

    void withoutTheIndexEveryTextTakesTheRangeOrLike()
    {
        // The flag is shared by all tests. The results are collected first and the flag is
        // restored before the first check, because a failing check returns at once and would leave
        // the index switched off for the tests after it.
        flags::albumSearchReady = false;
        const albumquery::SearchCondition latin = albumquery::searchConditionSql(QStringLiteral("abbey road"));
        const albumquery::SearchCondition han = albumquery::searchConditionSql(QString::fromUtf8("東京物語"));
        const QStringList beatles = matched(QStringLiteral("the be"));
        const QStringList rankedWhileNotReady = ranked(QStringLiteral("road"));
        flags::albumSearchReady = true;
        // Without the index, length no longer matters: Latin text takes the range and Han text
        // takes LIKE.
        QVERIFY(latin.binds.contains(":plo"));
        QVERIFY(han.binds.contains(":like"));
        QCOMPARE(beatles, QStringList{}); // the range compares the folded text itself, article and all
        QCOMPARE(rankedWhileNotReady, QStringList{});
    }

    void rankingIsLimitedToTheShelf()
    {
        // d02, the best match over all shelves, drops out, and the other two keep their tiers and
        // their order.
        QCOMPARE(ranked(QStringLiteral("road"), QStringLiteral("Rock")), (QStringList{"d03:2", "d01:2"}));
        QCOMPARE(ranked(QStringLiteral("road"), QStringLiteral("No Such Shelf")), QStringList{});
        // The cap cuts after ranking, so the one row left is the best match.
        QCOMPARE(ranked(QStringLiteral("road"), QString(), 1), QStringList{"d02:1"});
    }

    void hostileTextGivesAnEmptyAnswer_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("10,000 characters") << QString(10000, QLatin1Char('r'));
        // 2000 times the five characters of "road " makes 10,000.
        QTest::newRow("10,000 characters of words") << QStringLiteral("road ").repeated(2000);
        // The text starts with a high surrogate that no low one follows and ends with a low one
        // that no high one precedes, so it is not valid UTF-16.
        QString lone;
        lone += QChar(0xD800);
        lone += QStringLiteral("road");
        lone += QChar(0xDC00);
        QTest::newRow("lone surrogates") << lone;
        QTest::newRow("SQL quote and comment") << "road' OR 1=1 --";
        QTest::newRow("SQL statement end") << "road; DROP TABLE albums;";
        QTest::newRow("FTS operators") << "road OR abbey NOT NEAR(x y) *";
        QTest::newRow("FTS column filter") << "search:road";
        QTest::newRow("FTS caret and braces") << "^road {search} +-";
        QTest::newRow("parentheses only") << ")))(((";
        QTest::newRow("NUL character") << QStringLiteral("ro") + QChar(0) + QStringLiteral("ad");
    }

    void hostileTextGivesAnEmptyAnswer()
    {
        QFETCH(QString, text);
        // Real matches are allowed here; only a failed prepare or exec makes the test fail.
        const QStringList found = matched(text);
        for (const QString &row : found)
            QVERIFY2(!row.startsWith(QLatin1Char('<')), qPrintable(row));
        // The ranked search either ranks a real match of the words it reads or refuses; it never
        // fails loudly.
        const QStringList r = ranked(text);
        // The ranking may read fewer words than the condition does. Its size is therefore measured
        // against a search for just the words it reads.
        const QStringList readWords = matched(albumquery::trimmedSearchWords(text, true).join(QLatin1Char(' ')));
        QVERIFY(r.size() <= readWords.size());
        QCOMPARE(matched(QStringLiteral("beatles")), QStringList{"d01"}); // the library is untouched
    }

    void rankingReadsAtMostSixHundredAlbums()
    {
        QSqlQuery q(m_f->db());
        // One transaction spares a separate commit for each of the 700 rows.
        QVERIFY(q.exec(QStringLiteral("BEGIN")));
        for (int i = 0; i < 700; ++i) {
            // These rows bypass the scan commit, so the index has to be filled by hand below, with
            // the album id as rowid.
            q.prepare(QStringLiteral("INSERT INTO albums(dir,mtime,title,artist,search,track_search,artist_search,"
                                     "first_seen) VALUES(?,0,?,?,?,'',?,0)"));
            q.addBindValue(QStringLiteral("/cap/c%1").arg(i, 3, 10, QLatin1Char('0')));
            q.addBindValue(QStringLiteral("Capstone %1").arg(i));
            q.addBindValue(QStringLiteral("Mason"));
            q.addBindValue(QStringLiteral("capstone %1 mason").arg(i));
            q.addBindValue(QStringLiteral("mason"));
            QVERIFY(q.exec());
        }
        QVERIFY(q.exec(QStringLiteral("INSERT INTO albums_fts(rowid,search) SELECT id,search FROM albums WHERE dir LIKE '/cap/%'")));
        QVERIFY(q.exec(QStringLiteral("COMMIT")));
        QCOMPARE(matched(QStringLiteral("capstone")).size(), 700);
        // A cap of 1000 lies above the 700 matches, so only the ranking's own scan limit can
        // shorten the list.
        QCOMPARE(ranked(QStringLiteral("capstone"), QString(), 1000).size(), rankedsearch::scanCap);
        // The index rows go first, since they are found through the ids in albums. In the other
        // order the subquery would find no ids and the entries would stay behind.
        QVERIFY(q.exec(QStringLiteral("DELETE FROM albums_fts WHERE rowid IN (SELECT id FROM albums WHERE dir LIKE '/cap/%')")));
        QVERIFY(q.exec(QStringLiteral("DELETE FROM albums WHERE dir LIKE '/cap/%'")));
    }
};

VELMORA_TEST_MAIN(TestAlbumSearch)
#include "tst_albumsearch.moc"
