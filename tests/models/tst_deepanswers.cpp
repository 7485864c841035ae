// Answers that read past the first rows of a library of 260 albums: the tracks total of a word in
// more than two hundred albums, counted from the trigram index or by LIKE, and the pages of a view
// in title or year order, the deep ones read by sorting ids and stepping past the earlier pages.
#include "library/schema/dbutil.h"
#include "models/albumpages.h"
#include "models/findquery.h"
#include "modelsfixture.h"
#include "testmain.h"

#include <algorithm>

using namespace velmora;
using namespace velmora::test;

namespace {
constexpr int albumCount = 260;

QJsonObject toJson(const QVariantMap &m) { return QJsonObject::fromVariantMap(m); }

// Album i: folder w000.., titles that tie in lower case two by two ("Tide 7" and "TIDE 7"), every
// ninth without an artist, a "Glow Tide" track on four albums in five, years with gaps.
QString folderOf(int i) { return QStringLiteral("w%1").arg(i, 3, 10, QLatin1Char('0')); }
QString titleOf(int i) { return (i % 2 ? QStringLiteral("TIDE %1") : QStringLiteral("Tide %1")).arg(i / 2 % 60); }
QString artistOf(int i) { return i % 9 == 0 ? QString() : QStringLiteral("Artist %1").arg(i % 4); }
QString genreOf(int i) { return i % 3 == 0 ? QStringLiteral("Pool") : QStringLiteral("Reef"); }
int yearOf(int i) { return i % 11 == 0 ? 0 : 1990 + i % 7; }
bool glows(int i) { return i % 5 != 0; }

// Folder w003 stands behind the face w002, both with the track; w006 behind w005, whose face lacks it.
bool hidden(int i) { return i == 3 || i == 6; }

QString folderName(const QVariantMap &row)
{
    return row.value(QStringLiteral("path")).toString().section(QLatin1Char('/'), -1);
}
} // namespace

class TestDeepAnswers : public QObject
{
    Q_OBJECT

    std::unique_ptr<LookFixture> m_f;

    // Every page of the view read in turn, as folder names.
    QStringList allPages(const albumpages::View &view, const QStringList &pins = {})
    {
        QStringList out;
        for (int page = 0; page < 10; ++page) {
            const QList<QVariantMap> rows = albumpages::readPage(m_f->db(), view, false, page, albumCount, pins);
            if (rows.isEmpty())
                break;
            for (const QVariantMap &row : rows)
                out << folderName(row);
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        m_f = std::make_unique<LookFixture>();
        QVERIFY(m_f->isValid());
        QList<AlbumSpec> albums;
        for (int i = 0; i < albumCount; ++i) {
            const QStringList tracks = glows(i) ? QStringList{QStringLiteral("Intro"), QStringLiteral("Glow Tide %1").arg(i)}
                                                : QStringList{QStringLiteral("Intro"), QStringLiteral("Ebb %1").arg(i)};
            albums << AlbumSpec{folderOf(i), titleOf(i), artistOf(i), genreOf(i), tracks, {}};
        }
        QVERIFY(commitAlbums(*m_f, albums));
        QVERIFY(wallHiddenReady());
        QVERIFY(albumSearchReady());
        QVERIFY(trackSearchReady());
        for (int i = 0; i < albumCount; ++i)
            QVERIFY(m_f->run(QStringLiteral("UPDATE albums SET year=? WHERE dir=?"), {yearOf(i), m_f->key(folderOf(i))}));
        // As the family step marks them: the face shown, the other folder off the shelves.
        for (const auto &[face, member] : {std::pair{2, 3}, std::pair{5, 6}}) {
            const QString family = QStringLiteral("fam-%1").arg(face);
            QVERIFY(m_f->run(QStringLiteral("UPDATE albums SET family=?, family_n=2, face=1 WHERE dir=?"),
                             {family, m_f->key(folderOf(face))}));
            QVERIFY(m_f->run(QStringLiteral("UPDATE albums SET family=?, face=NULL WHERE dir=?"),
                             {family, m_f->key(folderOf(member))}));
            QVERIFY(m_f->run(QStringLiteral("UPDATE album_genre SET hidden=1 WHERE dir=?"), {m_f->key(folderOf(member))}));
        }
        QCOMPARE(m_f->value(QStringLiteral("SELECT COUNT(*) FROM albums WHERE year > 0")).toInt(), albumCount - 24);
    }
    void cleanupTestCase() { m_f.reset(); }

    // The total of a word in more than two hundred albums is counted apart from the listed albums.
    void tracksTotalOfACommonWord_data()
    {
        QTest::addColumn<QString>("term");
        QTest::addColumn<int>("total");
        int glowing = 0;
        for (int i = 0; i < albumCount; ++i)
            glowing += glows(i) ? 1 : 0;
        // w003's face holds the word too, so w003 is not counted; w006 is, its face lacks it.
        QTest::newRow("a word of the track") << "glow" << glowing - 1;
        QTest::newRow("the word in capitals") << "GLOW" << glowing - 1;
        QTest::newRow("across the blank between two words") << "ow ti" << glowing - 1;
        QTest::newRow("two letters, read by LIKE") << "gl" << glowing - 1;
        QTest::newRow("a word of every album") << "intro" << albumCount - 2;
    }

    void tracksTotalOfACommonWord()
    {
        QFETCH(QString, term);
        QFETCH(int, total);
        const QJsonObject indexed = findquery::findAll(m_f->db(), term, QStringLiteral("tracks"), 12, 12, 0, {}, toJson, true);
        QCOMPARE(indexed.value(QStringLiteral("tracksTotal")).toInt(), total);
        QCOMPARE(indexed.value(QStringLiteral("tracks")).toArray().size(), 12);

        // The same answer, whole, where the index cannot serve.
        flags::albumSearchReady = false;
        const QJsonObject scanned = findquery::findAll(m_f->db(), term, QStringLiteral("tracks"), 12, 12, 0, {}, toJson, true);
        flags::albumSearchReady = true;
        QCOMPARE(scanned, indexed);
    }

    // Every page of a view in title or year order, read in turn, holds every album of the view
    // once, in the view's order: ties of lower-case titles by folder, deep pages as the first.
    void pagesInTitleAndYearOrder_data()
    {
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("genre");
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QStringList>("pins");
        QTest::newRow("the library by title") << "title" << QString() << QString() << QStringList{};
        QTest::newRow("the library by year") << "year" << QString() << QString() << QStringList{};
        QTest::newRow("a shelf by title") << "title" << "Reef" << QString() << QStringList{};
        QTest::newRow("an artist by year") << "year" << QString() << "Artist 1" << QStringList{};
        QTest::newRow("pinned albums left out") << "title" << QString() << QString()
                                                << QStringList{folderOf(10), folderOf(151), folderOf(259)};
    }

    void pagesInTitleAndYearOrder()
    {
        QFETCH(QString, order);
        QFETCH(QString, genre);
        QFETCH(QString, artist);
        QFETCH(QStringList, pins);
        QList<int> expected;
        for (int i = 0; i < albumCount; ++i) {
            if (hidden(i) || pins.contains(folderOf(i)) || (!genre.isEmpty() && genreOf(i) != genre) ||
                (!artist.isEmpty() && artistOf(i) != artist))
                continue;
            expected << i;
        }
        const auto titleKey = [](int i) { return titleOf(i).toLower(); };
        std::sort(expected.begin(), expected.end(), [&](int a, int b) {
            if (order == QLatin1String("year")) {
                const bool aNone = yearOf(a) == 0, bNone = yearOf(b) == 0;
                if (aNone != bNone)
                    return bNone;
                if (yearOf(a) != yearOf(b))
                    return yearOf(a) < yearOf(b);
            }
            if (titleKey(a) != titleKey(b))
                return titleKey(a) < titleKey(b);
            return folderOf(a) < folderOf(b);
        });
        QStringList want;
        for (int i : std::as_const(expected))
            want << folderOf(i);
        QVERIFY(want.size() > albumpages::pageSize || !artist.isEmpty());

        albumpages::View view;
        view.order = order;
        view.genre = genre;
        view.artistFilter = artist;
        QStringList pinKeys;
        for (const QString &p : std::as_const(pins))
            pinKeys << m_f->key(p);
        QCOMPARE(allPages(view, pinKeys), want);
    }
};

VELMORA_TEST_MAIN(TestDeepAnswers)
#include "tst_deepanswers.moc"
