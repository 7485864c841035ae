// The fronts of the wall's crates over a library written by the test: four albums with a sleeve a
// crate, none twice across the crates (folder, family, title by the same artist), the genre's
// slice of the day from its fixed shuffled order with the wrap at its end and the page bound;
// the window's copy rebuilt once per day and shelves generation, at most once every 3 s; and the
// daily fan of a compilation artist.
#include "art/crates.h"
#include "common/settings.h"
#include "library/names/variousartists.h"
#include "library/schema/dbutil.h"
#include "library/library.h"
#include "../support/libraryfixture.h"
#include "../support/logcollector.h"
#include "../support/testmain.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlQuery>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <memory>

using namespace velmora;
using libint::CrateTable;

namespace {

// SplitMix64's first output from state 0 (a published test value), bit 63 cleared: the seed of day 0.
constexpr qint64 kSeedOfDayZero = qint64(0xE220A8397B1DCDAFULL & 0x7FFFFFFFFFFFFFFFULL);

qint64 fixedDay = 0;
qint64 dayOfTest()
{
    return fixedDay;
}

QStringList paths(const QVariantList &albums)
{
    QStringList out;
    for (const QVariant &v : albums)
        out << v.toMap().value("path").toString();
    return out;
}

} // namespace

class TestCrates : public QObject
{
    Q_OBJECT
    QTemporaryDir m_temp;
    std::unique_ptr<Library> m_library;
    std::unique_ptr<test::LogCollector> m_log;
    int m_stamp = 0;

    // An album; cover "" leaves it without a sleeve.
    void album(const QString &dir, const QString &title, const QString &artist, const QString &cover = "cache:x.jpg",
               const QString &family = QString())
    {
        ++m_stamp;
        test::lib::run("INSERT INTO albums(dir, mtime, title, artist, cover, first_seen, artist_search, family, face, family_n) "
                       "VALUES(?,?,?,?,?,?,?,?,?,?)",
                       {dir, m_stamp, title, artist, cover, m_stamp, Library::fold(artist), family.isEmpty() ? QVariant() : family,
                        family.isEmpty() ? QVariant() : QVariant(1), family.isEmpty() ? QVariant() : QVariant(2)});
    }
    void shelve(const QString &dir, const QString &genre, qint64 shuffle)
    {
        test::lib::run("INSERT INTO album_genre(dir, genre, share, top, source, shuffle) VALUES(?,?,1000,1,'tag',?)",
                       {dir, genre, shuffle});
    }
    void clearAlbums()
    {
        test::lib::run("DELETE FROM album_genre");
        test::lib::run("DELETE FROM albums");
    }
    CrateTable build(qint64 day, bool *ok = nullptr)
    {
        QSqlDatabase db = test::lib::gui();
        bool built = false;
        const CrateTable table = libint::buildCrateFronts(db, 4, day, &built);
        if (ok)
            *ok = built;
        return table;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_log = std::make_unique<test::LogCollector>();
        test::lib::useRootOnlyMounts(m_temp);
        test::lib::removeLibraryFiles();
        Settings().clear();
        m_library = std::make_unique<Library>();
        m_library->waitForTidy();
        QVERIFY(wallHiddenReady());
        setDayClock(&dayOfTest);
    }
    void cleanupTestCase()
    {
        setDayClock(nullptr);
        m_library.reset();
        m_log.reset();
    }
    void init()
    {
        clearAlbums();
        libint::forgetCrateFronts();
        flags::wallHiddenReady = true;
    }

    // Earlier crates pick first; nothing stands twice; a crate left with nothing shows the first
    // album it was offered; a genre without sleeves has an empty crate; "Unspecified" comes last.
    void noAlbumTwiceAcrossCrates()
    {
        album("/m/old1", "Old One", "A");
        album("/m/old2", "Old Two", "B");
        album("/m/nosleeve", "No Sleeve", "C", "");
        album("/m/sib", "Second (live)", "B", "cache:x.jpg", "F");
        test::lib::run("UPDATE albums SET face=2 WHERE dir='/m/sib'");
        album("/m/other3", "THIRD", "c");
        album("/m/j2", "OLD ONE", "Q");
        album("/m/u1", "U1", "U");
        album("/m/u2", "U2", "U");
        album("/m/n1", "First", "A");
        album("/m/n2", "Second", "B", "cache:x.jpg", "F");
        album("/m/n3", "Third", "C");
        album("/m/n4", "Fourth", "D");
        album("/m/n5", "FOURTH", "d");
        // The newest of all: a family member that is not its family's face.
        album("/m/h1", "Hidden", "H", "cache:x.jpg", "G");
        test::lib::run("UPDATE albums SET face=NULL WHERE dir='/m/h1'");
        const QList<std::tuple<QString, QString, qint64>> shelves{
            {"/m/n1", "Jazz", 100}, {"/m/n3", "Jazz", 110}, {"/m/old1", "Jazz", 120}, {"/m/j2", "Jazz", 130},
            {"/m/sib", "Rock", 10}, {"/m/other3", "Rock", 30}, {"/m/nosleeve", "Blues", 5},
            {"/m/old2", "Unspecified", 40}, {"/m/n4", "Unspecified", 41}, {"/m/n5", "Unspecified", 42},
            {"/m/u1", "Unspecified", 43}, {"/m/u2", "Unspecified", 44}};
        for (const auto &[dir, genre, shuffle] : shelves)
            shelve(dir, genre, shuffle);

        bool ok = false;
        const CrateTable table = build(0, &ok);
        QVERIFY(ok);
        // New arrivals, newest first: n4 is the same title by the same artist as n5 (case aside);
        // h1 is neither its family's face nor a new version of an older member.
        QCOMPARE(paths(table.value("")), (QStringList{"/m/n5", "/m/n3", "/m/n2", "/m/n1"}));
        // Versions: its only album stands in new arrivals already, so it shows that one.
        QCOMPARE(paths(table.value(libint::versionsCrateKey())), QStringList{"/m/n2"});
        // Jazz: n1 and n3 are taken, j2 repeats a title of this crate.
        QCOMPARE(paths(table.value("Jazz")), QStringList{"/m/old1"});
        // Rock: sib is of n2's family, "THIRD" by "c" is n3 again: the first album offered stays.
        QCOMPARE(paths(table.value("Rock")), QStringList{"/m/sib"});
        // Blues has no sleeve; Unspecified, the largest genre, comes last and takes what is left.
        QVERIFY(table.contains("Blues"));
        QCOMPARE(table.value("Blues"), QVariantList());
        QCOMPARE(paths(table.value("Unspecified")), (QStringList{"/m/old2", "/m/u1", "/m/u2"}));
        QCOMPARE(table.size(), 6);
        // The album map is the wall's: a cover URL, not the stored reference.
        const QVariantMap front = table.value("Jazz").first().toMap();
        QCOMPARE(front.value("title").toString(), QStringLiteral("Old One"));
        QVERIFY(front.value("cover").toString().startsWith("file:"));
        QCOMPARE(front.value("notAllHere").toBool(), false);

        // Without the hidden column: no versions crate and every album with a sleeve counts as new.
        flags::wallHiddenReady = false;
        const CrateTable plain = build(0, &ok);
        QVERIFY(ok);
        QVERIFY(!plain.contains(libint::versionsCrateKey()));
        QCOMPARE(paths(plain.value("")), (QStringList{"/m/h1", "/m/n5", "/m/n3", "/m/n2"}));
        QCOMPARE(paths(plain.value("Jazz")), (QStringList{"/m/n1", "/m/old1"}));
    }

    // A genre's albums stand in a fixed shuffled order; the day's seed says where its crate begins
    // and the crate goes on from the start of the order at its end; pages of 64 rows, at most 8.
    void theDaysSliceOfAGenre()
    {
        const qint64 s = kSeedOfDayZero;
        const QList<QPair<QString, qint64>> rows{
            {"/m/before", s - 10}, {"/m/at", s}, {"/m/after", s + 5}, {"/m/low1", 5}, {"/m/low2", 7}, {"/m/low3", 9}};
        for (const auto &row : rows) {
            album(row.first, row.first.mid(3), "Artist " + row.first);
            shelve(row.first, "Folk", row.second);
        }
        // Keep new arrivals from taking them: four newer albums of another genre.
        for (int i = 0; i < 4; ++i) {
            album(QStringLiteral("/m/new%1").arg(i), QStringLiteral("New %1").arg(i), "N");
            shelve(QStringLiteral("/m/new%1").arg(i), "Pop", 1);
        }
        bool ok = false;
        CrateTable table = build(0, &ok);
        QVERIFY(ok);
        QCOMPARE(paths(table.value("Folk")), (QStringList{"/m/at", "/m/after", "/m/low1", "/m/low2"}));
        // The same day gives the same slice; another day most likely another one, always of Folk.
        QCOMPARE(paths(build(0).value("Folk")), paths(table.value("Folk")));
        QStringList seen;
        for (qint64 day = 2460000; day < 2460010; ++day) {
            const QStringList folk = paths(build(day).value("Folk"));
            QCOMPARE(folk.size(), 4);
            for (const QString &p : folk)
                QVERIFY2(p.startsWith("/m/") && !p.startsWith("/m/new"), qPrintable(p));
            seen << folk.join(',');
        }
        seen.removeDuplicates();
        QVERIFY(seen.size() > 1);

        // 70 rows without a sleeve after the seed: a second page finds the album behind them.
        clearAlbums();
        for (int i = 0; i < 70; ++i) {
            const QString dir = QStringLiteral("/m/bare%1").arg(i);
            album(dir, dir, "B", "");
            shelve(dir, "Folk", s + 1 + i);
        }
        album("/m/behind", "Behind", "C");
        shelve("/m/behind", "Folk", s + 100);
        for (int i = 0; i < 4; ++i) {
            album(QStringLiteral("/m/new%1").arg(i), QStringLiteral("New %1").arg(i), "N");
            shelve(QStringLiteral("/m/new%1").arg(i), "Pop", 1);
        }
        QCOMPARE(paths(build(0).value("Folk")), QStringList{"/m/behind"});
        // With 8 full pages of bare rows before it, it is out of reach.
        test::lib::run("BEGIN");
        for (int i = 70; i < 8 * 64 + 10; ++i) {
            const QString dir = QStringLiteral("/m/bare%1").arg(i);
            album(dir, dir, "B", "");
            shelve(dir, "Folk", s + 1 + i);
        }
        test::lib::run("UPDATE album_genre SET shuffle=? WHERE dir='/m/behind'", {s + 10000});
        test::lib::run("COMMIT");
        QCOMPARE(build(0).value("Folk"), QVariantList());
    }

    // The window's copy: empty until the first build answers, rebuilt when the shelves change or
    // the day turns, at most one build every 3 s, and no signal for an equal table.
    void windowCopyFollowsShelvesAndDays()
    {
        album("/m/a", "A", "A");
        shelve("/m/a", "Jazz", 1);
        art::Crates crates(m_library.get());
        QSignalSpy changed(&crates, &art::Crates::cratesChanged);
        QElapsedTimer sinceStart;
        sinceStart.start();
        QCOMPARE(crates.crateFront("Jazz"), QVariantList());
        QVERIFY(crates.cratesBuilding());
        QVERIFY(changed.wait(10000));
        QCOMPARE(crates.cratesTick(), 1);
        QCOMPARE(crates.crateFront("Jazz"),
                 (QVariantList{QVariantMap{{"path", "/m/a"}, {"cover", crates.crateFront("")[0].toMap().value("cover")}}}));
        QVERIFY(!crates.cratesBuilding());

        // The shelves change within 3 s of the last start: one timer, then one build.
        album("/m/b", "B", "B");
        shelve("/m/b", "Jazz", 2);
        Q_EMIT m_library->shelvesChanged();
        QCOMPARE(crates.crateFront("").size(), 1); // the old table meanwhile
        QVERIFY(!crates.cratesBuilding());
        QCOMPARE(crates.crateFront("Rock"), QVariantList());
        QVERIFY(changed.wait(10000));
        QVERIFY2(sinceStart.elapsed() >= 2950, qPrintable(QString::number(sinceStart.elapsed())));
        QCOMPARE(changed.size(), 2);
        QCOMPARE(crates.cratesTick(), 2);
        // Both are new arrivals now; Jazz, left with nothing, shows the first it was offered.
        QCOMPARE(crates.crateFront("").size(), 2);
        QCOMPARE(crates.crateFront("Jazz").size(), 1);

        // Shelves changed without changing the table: rebuilt, but no signal.
        QTest::qWait(3100);
        Q_EMIT m_library->shelvesChanged();
        crates.crateFront("Jazz");
        QVERIFY(crates.cratesBuilding());
        QVERIFY(QTest::qWaitFor([&] { return !crates.cratesBuilding(); }, 10000));
        QCOMPARE(changed.size(), 2);
        QCOMPARE(crates.cratesTick(), 2);

        // The next day: yesterday's fronts answer at once, today's arrive with the signal.
        QTest::qWait(3100);
        fixedDay = 1;
        QCOMPARE(crates.crateFront("").size(), 2);
        QVERIFY(crates.cratesBuilding());
        QVERIFY(QTest::qWaitFor([&] { return !crates.cratesBuilding(); }, 10000));
        crates.crateFront("Jazz");
        QVERIFY(!crates.cratesBuilding());
        fixedDay = 0;
    }

    // A compilation artist's fan: five sleeves, no family or title twice, a new order each day,
    // the front album first; other artists get none; at most sixteen questions pending.
    void compilationArtistFan()
    {
        QSqlDatabase db = test::lib::gui();
        for (int i = 0; i < 8; ++i)
            album(QStringLiteral("/va/%1").arg(i), QStringLiteral("Hits %1").arg(i), "Various Artists", "cache:x.jpg",
                  i == 1 || i == 2 ? QStringLiteral("FAM") : QString());
        album("/va/dup", "HITS 3", "Various Artists");
        album("/va/bare", "Bare", "Various Artists", "");
        album("/solo/1", "Solo", "Someone");
        QCOMPARE(crateCoversQuery(db, "Someone", 5, 0), QVariantList());
        QCOMPARE(crateCoversQuery(db, "Various Artists", 0, 0), QVariantList());

        QList<QStringList> fans;
        for (qint64 day = 100; day < 106; ++day) {
            const QStringList fan = paths(crateCoversQuery(db, "Various Artists", 5, day));
            QCOMPARE(fan.size(), 5);
            QVERIFY(!(fan.contains("/va/1") && fan.contains("/va/2")));
            QVERIFY(!(fan.contains("/va/3") && fan.contains("/va/dup")));
            QVERIFY(!fan.contains("/va/bare"));
            QCOMPARE(paths(crateCoversQuery(db, "Various Artists", 5, day)), fan);
            fans << fan;
        }
        QVERIFY(std::any_of(fans.cbegin() + 1, fans.cend(), [&](const QStringList &f) { return f != fans.first(); }));

        art::Crates crates(m_library.get());
        QSignalSpy faces(&crates, &art::Crates::facesReady);
        QCOMPARE(crates.artistCrate("Someone"), QStringList());
        QCOMPARE(crates.artistCratesPending(), 0);
        QCOMPARE(crates.artistCrate("Various Artists"), QStringList());
        QCOMPARE(crates.artistCratesPending(), 1);
        QCOMPARE(crates.artistCrateFront("Various Artists"), QStringList());
        QVERIFY(faces.wait(10000));
        QCOMPARE(faces.first().first().toString(), QStringLiteral(":artists"));
        const QStringList covers = crates.artistCrate("Various Artists");
        QCOMPARE(covers.size(), 5);
        QVERIFY(covers.first().startsWith("file:"));
        const QStringList fan = paths(crateCoversQuery(db, "Various Artists", 5, fixedDay));
        QCOMPARE(crates.artistCrateFront("Various Artists"), (QStringList{fan[2], fan[1], fan[3], fan[0], fan[4]}));

        // A compilation artist without sleeves: an empty fan, kept for the day, no signal.
        test::lib::run("UPDATE albums SET artist='VA' WHERE dir='/va/bare'");
        faces.clear();
        QCOMPARE(crates.artistCrate("VA"), QStringList());
        QVERIFY(QTest::qWaitFor([&] { return crates.artistCratesPending() == 0; }, 10000));
        QCOMPARE(crates.artistCrate("VA"), QStringList());
        QCOMPARE(crates.artistCratesPending(), 0);
        QCOMPARE(faces.size(), 0);

        // The fan of one album; and none on another day until asked again.
        test::lib::run("UPDATE albums SET artist='Compilation' WHERE dir='/va/0'");
        crates.artistCrate("Compilation");
        QVERIFY(faces.wait(10000));
        QCOMPARE(crates.artistCrateFront("Compilation"), QStringList{"/va/0"});
        fixedDay = 1;
        QCOMPARE(crates.artistCrateFront("Compilation"), QStringList());
        fixedDay = 0;

        // Sixteen pending at most: the answers wait for the event loop.
        const QStringList words = variousArtistsWords();
        if (words.size() < 17)
            QSKIP("fewer than 17 various-artists words");
        for (int i = 0; i < 17; ++i)
            crates.artistCrate(words.at(i));
        QCOMPARE(crates.artistCratesPending(), 16);
        QVERIFY(QTest::qWaitFor([&] { return crates.artistCratesPending() == 0; }, 10000));
    }
};

VELMORA_TEST_MAIN(TestCrates)
#include "tst_crates.moc"
