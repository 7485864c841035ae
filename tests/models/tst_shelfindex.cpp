// The shelf directory over a committed library: counts by shelf, the cuts and orders of the models
// that copy the directory, the lead crates, the headline counts, arrivals, the first match and the
// sleeve collages.
#include "library/schema/dbutil.h"
#include "models/shelfindexmodel.h"
#include "modelsfixture.h"
#include "testmain.h"

#include <QtTest/QAbstractItemModelTester>

using namespace velmora;
using namespace velmora::test;

namespace {
// Renders the rows in order as "name=count", so one comparison checks names, counts and order
// together. A U+0001 character in a name shows as '^' in a failure message.
QStringList shelves(const ShelfIndexModel &m)
{
    QStringList out;
    for (int i = 0; i < m.rowCount(); ++i)
        out << m.data(m.index(i), Qt::UserRole + 1).toString().replace(QChar(1), QLatin1Char('^')) + QLatin1Char('=') +
                   QString::number(m.data(m.index(i), Qt::UserRole + 2).toInt());
    return out;
}
} // namespace

class TestShelfIndex : public QObject
{
    Q_OBJECT

    std::unique_ptr<LookFixture> m_f;
    std::unique_ptr<ShelfIndexModel> m_directory;

    // Without a title the albums are numbered, "Rock 0", "Rock 1" and on. With one, all n share
    // title and artist but keep a folder and a cover of their own, which makes them one record in
    // several folders for collages().
    void add(QList<AlbumSpec> &albums, const QString &genre, int n, const QString &title = QString())
    {
        for (int i = 0; i < n; ++i)
            albums << AlbumSpec{QStringLiteral("%1/%2").arg(genre).arg(i),
                                title.isEmpty() ? QStringLiteral("%1 %2").arg(genre).arg(i) : title,
                                QStringLiteral("%1 Player").arg(genre), genre, {},
                                QStringLiteral("file:///covers/%1-%2.jpg").arg(genre).arg(i)};
    }

private slots:
    void initTestCase()
    {
        m_f = std::make_unique<LookFixture>();
        QVERIFY(m_f->isValid());
        QList<AlbumSpec> albums;
        // The equal counts of Rock and Blues bring out the rule for ties. Unspecified is the
        // largest shelf, so a plain sort by count would put it first.
        add(albums, QStringLiteral("Rock"), 12);
        add(albums, QStringLiteral("Blues"), 12);
        add(albums, QStringLiteral("Jazz"), 2);
        add(albums, QStringLiteral("Pop"), 1);
        add(albums, QStringLiteral("Unspecified"), 20);
        add(albums, QStringLiteral("Folk"), 3, QStringLiteral("Same Record"));
        // Index 47 is the first Folk album, after 12 + 12 + 2 + 1 + 20 others; resizing a shelf
        // added above moves it. The title now differs from the other two in case alone.
        albums[47].title = QStringLiteral("SAME record");
        QVERIFY(commitAlbums(*m_f, albums));
        m_f->library().recountAlbums(); // a finished look recounts; a commit handed in by the test does not
        QCOMPARE(m_f->library().albumCount(), 50);

        m_directory = std::make_unique<ShelfIndexModel>();
        m_directory->setLib(&m_f->library());
        m_directory->setByCount(true);
        // The count arrives through the event loop, so a spy attached after the setters still
        // catches it. The tests read m_directory without waiting, so this first count has to be
        // in.
        QSignalSpy counted(m_directory.get(), &ShelfIndexModel::countChanged);
        QVERIFY(counted.wait(10000));
    }
    void cleanupTestCase()
    {
        // The directory holds a pointer to the fixture's library, so it goes first.
        m_directory.reset();
        m_f.reset();
    }

    void directoryCountsEveryShelf()
    {
        // Larger shelves come first and the two twelves stand in name order. Unspecified comes
        // last in spite of its 20.
        QCOMPARE(shelves(*m_directory),
                 (QStringList{"Blues=12", "Rock=12", "Folk=3", "Jazz=2", "Pop=1", "Unspecified=20"}));
        QCOMPARE(m_directory->totalCount(), 50);
        QCOMPARE(m_directory->records(), 50);
        QCOMPARE(m_directory->versions(), 50);
        QCOMPARE(m_directory->indexOfGenre(QStringLiteral("Jazz")), 3);
        QCOMPARE(m_directory->indexOfGenre(QStringLiteral("jazz")), -1);
        QVERIFY(!m_directory->data(m_directory->index(0), Qt::UserRole + 3).isValid());
    }

    void copiesOfTheDirectory_data()
    {
        QTest::addColumn<int>("minCount");
        QTest::addColumn<int>("maxCount");
        QTest::addColumn<bool>("byCount");
        QTest::addColumn<bool>("leads");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("rows");
        // A maxCount of 0 sets no upper limit, or Unspecified with 20 would be gone.
        QTest::newRow("shelves of the wall: six albums or more")
            << 6 << 0 << true << false << QString() << QStringList{"Blues=12", "Rock=12", "Unspecified=20"};
        QTest::newRow("smaller shelves as words") << 0 << 3 << true << false << QString()
                                                  << QStringList{"Folk=3", "Jazz=2", "Pop=1"};
        QTest::newRow("by name with the New arrivals crate first")
            << 0 << 0 << false << true << QString()
            << QStringList{"=0", "Blues=12", "Folk=3", "Jazz=2", "Pop=1", "Rock=12", "Unspecified=20"};
        // "record" matches the three Folk titles in either case. Folk=3 would fall to the minimum
        // of 6 if the cut applied to a search.
        QTest::newRow("a search counts by itself and keeps small shelves")
            << 6 << 0 << true << false << QStringLiteral("record") << QStringList{"Folk=3"};
        QTest::newRow("a short search: artist-key range") << 6 << 0 << true << false << QStringLiteral("ja")
                                                         << QStringList{"Jazz=2"};
    }

    void copiesOfTheDirectory()
    {
        QFETCH(int, minCount);
        QFETCH(int, maxCount);
        QFETCH(bool, byCount);
        QFETCH(bool, leads);
        QFETCH(QString, search);
        QFETCH(QStringList, rows);
        ShelfIndexModel m;
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy counted(&m, &ShelfIndexModel::countChanged);
        m.setLib(&m_f->library());
        m.setSource(m_directory.get());
        m.setMinCount(minCount);
        m.setMaxCount(maxCount);
        m.setByCount(byCount);
        m.setLeadRecent(leads);
        m.setLeadSeveral(leads); // no record in several versions: no Versions crate
        m.setSearchQuery(search);
        // All the setters run before the event loop does, and the test waits for a single
        // countChanged to cover them.
        QTRY_COMPARE_WITH_TIMEOUT(counted.size(), 1, 10000);
        QCOMPARE(shelves(m), rows);
        // The cuts hide rows but leave the total: with a minimum of 6 the rows add up to 44, and
        // totalCount() is still 50.
        if (search.isEmpty())
            QCOMPARE(m.totalCount(), 50);
        if (leads)
            QCOMPARE(m.indexOfGenre(QString()), 0);
    }

    void clearingTheSearchCopiesTheSourceAgain()
    {
        ShelfIndexModel m;
        QSignalSpy counted(&m, &ShelfIndexModel::countChanged);
        m.setLib(&m_f->library());
        m.setSource(m_directory.get());
        m.setSearchQuery(QStringLiteral("jazz"));
        QTRY_COMPARE_WITH_TIMEOUT(counted.size(), 1, 10000);
        QCOMPARE(shelves(m), QStringList{"Jazz=2"});
        m.setSearchQuery(QString());
        QTRY_COMPARE_WITH_TIMEOUT(counted.size(), 2, 10000);
        QCOMPARE(m.rowCount(), 6);
        QCOMPARE(m.records(), -1); // counted only by the unfiltered job
        // The same rows and total again: no reset.
        emit m_f->library().shelvesChanged();
        // No signal marks "nothing happened", so the test gives the event loop time to start work,
        // lets the pool finish, then gives queued results time to arrive.
        QTest::qWait(100);
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(50);
        QCOMPARE(counted.size(), 2);
    }

    // Rewrites first_seen in the shared library. Qt Test runs the slots in the order of
    // declaration, so the tests above see the fresh import and collages() sees the changed dates.
    void arrivalsAndFirstMatch()
    {
        // Fifty albums within two minutes are a bulk import in a library of fifty: no arrivals.
        QCOMPARE(m_directory->recentCount(30), 0);
        QCOMPARE(m_directory->recentCount(0), 0);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(m_f->run(QStringLiteral("UPDATE albums SET first_seen=?"), {now - 40 * 86400000LL}));
        // Each Jazz or Pop album moves back one hour for every such album whose folder sorts
        // before it: Jazz/0 stays at now, Jazz/1 is an hour older and Pop/0 two. Equal times would
        // look like a bulk import again.
        QVERIFY(m_f->run(QStringLiteral("UPDATE albums SET first_seen=? - 3600000*(SELECT COUNT(*) FROM albums b WHERE "
                                        "b.genre IN ('Jazz','Pop') AND b.dir<albums.dir) WHERE genre IN ('Jazz','Pop')"),
                         {now}));
        QCOMPARE(m_directory->recentCount(30), 3); // three albums an hour apart
        // The other 47 albums are 40 days old, so a window of 45 days would take them in if it
        // were not cut to 30.
        QCOMPARE(m_directory->recentCount(45), m_directory->recentCount(30));
        QVERIFY(m_f->run(QStringLiteral("UPDATE albums SET first_seen=? WHERE genre='Pop'"), {now - 35 * 86400000LL}));
        QCOMPARE(m_directory->recentCount(30), 2);
        QCOMPARE(m_directory->arrivalsSince(0), 2); // never further back than 30 days

        ShelfIndexModel m;
        m.setShelfFilter(QStringLiteral("Blues"));
        QCOMPARE(m.firstMatch().value("title").toString(), QStringLiteral("Blues 0"));
        // Filters add up, so Blues has to be cleared or the Jazz artist would match nothing.
        m.setShelfFilter(QString());
        m.setArtistFilter(QStringLiteral("Jazz Player"));
        QCOMPARE(m.firstMatch().value("title").toString(), QStringLiteral("Jazz 0"));
        m.setSearchQuery(QStringLiteral("nothing matches this"));
        QVERIFY(m.firstMatch().isEmpty());
    }

    void collages()
    {
        ShelfIndexModel m;
        const QStringList rock = m.covers(QStringLiteral("Rock"));
        // Twelve covers are there to choose from; a collage stops at eight.
        QCOMPARE(rock.size(), 8);
        QVERIFY(rock.at(0).startsWith(QLatin1String("file:///covers/Rock-")));
        QCOMPARE(m.covers(QStringLiteral("Folk")).size(), 1); // one record, three folders
        QCOMPARE(m.covers(QStringLiteral("Jazz")).size(), 2);
        QVERIFY(m.covers(QString()).isEmpty());
        // Two albums are left inside the 30 days by now, yet eight covers come back, so this
        // collage reaches beyond the counted arrivals.
        QCOMPARE(m.recentCovers().size(), 8);
        QVERIFY(m.severalCovers().isEmpty());
        QCOMPARE(m.severalCount(), 0);
    }
};

VELMORA_TEST_MAIN(TestShelfIndex)
#include "tst_shelfindex.moc"
