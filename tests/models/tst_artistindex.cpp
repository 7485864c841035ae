// The artist directory over a committed library: orders, the various-artists entry kept seventh,
// composers among, without or alone, the recent cut, and one job in flight.
#include "library/queries/albumquery.h"
#include "library/schema/dbutil.h"
#include "library/queries/searchfold.h"
#include "models/artistindexmodel.h"
#include "modelsfixture.h"
#include "testmain.h"

#include <QtTest/QAbstractItemModelTester>

using namespace velmora;
using namespace velmora::test;

namespace {
// Turns the model into one comparable list: name, "=", a number, and a trailing "c" when the third
// role is true, so "Johann Sebastian Bach=0c" is a flagged row with a count of 0. The roles are
// addressed by offset from Qt::UserRole, so reordering the model's roles breaks these strings.
QStringList names(const ArtistIndexModel &m)
{
    QStringList out;
    for (int i = 0; i < m.rowCount(); ++i)
        out << m.data(m.index(i), Qt::UserRole + 1).toString() + QLatin1Char('=') +
                   QString::number(m.data(m.index(i), Qt::UserRole + 2).toInt()) +
                   (m.data(m.index(i), Qt::UserRole + 3).toBool() ? QStringLiteral("c") : QString());
    return out;
}
} // namespace

// The library is committed once and shared by the slots, which run in declaration order, so a slot
// that changes rows has to put them back. The play noted in recentCutAndContains does stay, but
// the slot after it sets no recent mode.
class TestArtistIndex : public QObject
{
    Q_OBJECT

    std::unique_ptr<LookFixture> m_f;

    // Appends n albums for one artist, each with the same track titles. Album count and track
    // count are chosen separately because the amount order ranks by the first and breaks ties by
    // the second.
    void addAlbums(QList<AlbumSpec> &albums, const QString &artist, int n, int tracks)
    {
        QStringList titles;
        for (int t = 0; t < tracks; ++t)
            titles << QStringLiteral("Piece %1").arg(t);
        for (int i = 0; i < n; ++i)
            albums << AlbumSpec{QStringLiteral("%1/%2").arg(artist).arg(i), QStringLiteral("%1 record %2").arg(artist).arg(i),
                                artist, QStringLiteral("Rock"), titles};
    }

    // n is the total since the spy was made, not the number of further signals, so successive
    // calls pass 1, 2, 3. The match is exact: a model that signals too often overshoots n and
    // fails here too.
    void waitFor(ArtistIndexModel &m, QSignalSpy &spy, int n)
    {
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), n, 10000);
        Q_UNUSED(m);
    }

private slots:
    void initTestCase()
    {
        m_f = std::make_unique<LookFixture>();
        QVERIFY(m_f->isValid());
        QList<AlbumSpec> albums;
        // Alpha and Beta tie at 3 albums, but Beta has 9 tracks to Alpha's 6 and so leads the
        // amount order. Gamma and Delta (4 and 2 tracks), then Epsilon, Zeta and Eta (4, 3 and 2),
        // are separated the same way.
        addAlbums(albums, QStringLiteral("Alpha"), 3, 2);
        addAlbums(albums, QStringLiteral("Beta"), 3, 3);
        addAlbums(albums, QStringLiteral("Gamma"), 2, 2);
        addAlbums(albums, QStringLiteral("Delta"), 2, 1);
        addAlbums(albums, QStringLiteral("Epsilon"), 1, 4);
        addAlbums(albums, QStringLiteral("Zeta"), 1, 3);
        addAlbums(albums, QStringLiteral("Eta"), 1, 2);
        addAlbums(albums, QStringLiteral("Various Artists"), 9, 2);
        addAlbums(albums, QStringLiteral("Greatest Hits Collection"), 4, 2);
        QVERIFY(commitAlbums(*m_f, albums));
        // Birth years and a composer whose works others play, as the organise steps would write them.
        QVERIFY(m_f->run(QStringLiteral("INSERT INTO artist_born(akey,born,src) VALUES('alpha',1950,'t'),('beta',1970,'t')")));
        QVERIFY(m_f->run(QStringLiteral("INSERT INTO composer(akey,name,perfs,classical,shown) VALUES('bach','Johann Sebastian Bach',1,1,1)")));
        // Inserts one row per matching title, so Bach gets two albums played by others and none
        // under his own name, hence the count of 0 expected for him.
        QVERIFY(m_f->run(QStringLiteral(
            "INSERT INTO album_composition(album,composition,canon,perf,title,composer,composer_name,nparts_here,nparts_all,"
            "first_idx,last_idx,own) SELECT id,1,1,'p','Toccata','bach','Johann Sebastian Bach',1,1,0,0,0 FROM albums "
            "WHERE title IN ('Alpha record 0','Zeta record 0')")));
    }
    void cleanupTestCase() { m_f.reset(); }

    void orders_data()
    {
        QTest::addColumn<QString>("sort");
        // Place 0 lists the composer among the nine artists (10 rows), 1 leaves him out (9 rows),
        // 2 lists him alone (1 row).
        QTest::addColumn<int>("place");
        QTest::addColumn<QStringList>("rows");
        // Amount: album count, then tracks; the entries that name no real artist no higher than seventh.
        QTest::newRow("amount, composers among")
            << "amount" << 0
            << QStringList{"Beta=3", "Alpha=3", "Gamma=2", "Delta=2", "Epsilon=1", "Zeta=1", "Various Artists=9",
                           "Greatest Hits Collection=4", "Eta=1", "Johann Sebastian Bach=0c"};
        QTest::newRow("name") << "name" << 1
                              << QStringList{"Alpha=3", "Beta=3", "Delta=2", "Epsilon=1", "Eta=1", "Gamma=2",
                                             "Greatest Hits Collection=4", "Various Artists=9", "Zeta=1"};
        QTest::newRow("any other word is name order") << "sideways" << 1
                              << QStringList{"Alpha=3", "Beta=3", "Delta=2", "Epsilon=1", "Eta=1", "Gamma=2",
                                             "Greatest Hits Collection=4", "Various Artists=9", "Zeta=1"};
        QTest::newRow("newest: no year last") << "newest" << 2 << QStringList{"Johann Sebastian Bach=0c"};
        // Only Alpha (1950) and Beta (1970) have a birth year. They come first, and the yearless
        // rest follow by name, which here gives the same list as name order.
        QTest::newRow("oldest") << "oldest" << 1
                                << QStringList{"Alpha=3", "Beta=3", "Delta=2", "Epsilon=1", "Eta=1", "Gamma=2",
                                               "Greatest Hits Collection=4", "Various Artists=9", "Zeta=1"};
        // Beta (1970) now precedes Alpha (1950), while the yearless entries still follow by name,
        // Bach among them. Various Artists simply takes its alphabetical spot, as the cap at
        // seventh belongs to the amount order.
        QTest::newRow("composer place 7 acts as 0, newest") << "newest" << 7
            << QStringList{"Beta=3", "Alpha=3", "Delta=2", "Epsilon=1", "Eta=1", "Gamma=2", "Greatest Hits Collection=4",
                           "Johann Sebastian Bach=0c", "Various Artists=9", "Zeta=1"};
    }

    void orders()
    {
        QFETCH(QString, sort);
        QFETCH(int, place);
        QFETCH(QStringList, rows);
        ArtistIndexModel m;
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy counted(&m, &ArtistIndexModel::countChanged);
        m.setSort(sort);
        m.setComposerPlace(place);
        // Runs the event loop so that a job wrongly queued by the two setters would have time to
        // show up in the spy.
        QTest::qWait(20);
        QCOMPARE(counted.size(), 0); // no library: no job
        // -1 stands for no answer yet, distinct from place 0, which is a real answer.
        QCOMPARE(m.answeredPlace(), -1);
        m.setLib(&m_f->library());
        waitFor(m, counted, 1);
        QCOMPARE(names(m), rows);
        QCOMPARE(m.totalArtists(), rows.size());
        // The rows say which place they answer, so an empty place is told from one not yet asked.
        QCOMPARE(m.answeredPlace(), place == 1 || place == 2 ? place : 0);
    }

    void notRealArtistsAreTheVariousWordsAndCollections()
    {
        QSqlQuery q(m_f->db());
        // The helper yields an SQL expression over the column named, selected here as 1 for
        // flagged names. Grouping gives one row per artist, and the ordering makes the list
        // comparable as it stands.
        QVERIFY(q.exec(QStringLiteral("SELECT artist_search, %1 FROM albums GROUP BY artist_search ORDER BY artist_search")
                           .arg(albumquery::notRealArtistSql(QStringLiteral("artist_search")))));
        QStringList flagged;
        while (q.next()) {
            if (q.value(1).toInt() == 1)
                flagged << q.value(0).toString();
        }
        // The outer parentheses keep the preprocessor from splitting the macro's arguments at the
        // comma inside the braces.
        QCOMPARE(flagged, (QStringList{"greatest hits collection", "various artists"}));
    }

    // Every word that says a record has no one artist keeps its entry down in the amount order, in
    // any language; a name that merely begins like one stands by its count.
    void noOneArtistWordsStayDown_data()
    {
        QTest::addColumn<QString>("credit");
        // The expected zero-based index: 6 is the seventh row, below six real artists, and 0 is
        // the top, where nine albums beat Beta's three.
        QTest::addColumn<int>("place");
        QTest::newRow("V.A.") << "V.A." << 6;
        QTest::newRow("Greek") << "Διάφοροι Καλλιτέχνες" << 6;
        QTest::newRow("Russian") << "Разные исполнители" << 6;
        QTest::newRow("German") << "Verschiedene Interpreten" << 6;
        QTest::newRow("sampler") << "Sampler" << 6;
        QTest::newRow("a band named like one") << "Various Blues Band" << 0;
    }

    void noOneArtistWordsStayDown()
    {
        QFETCH(QString, credit);
        QFETCH(int, place);
        // Renames the nine Various Artists albums for this row. Both columns must change together,
        // since artist_search holds the folded form of the name.
        QVERIFY(m_f->run(QStringLiteral("UPDATE albums SET artist=?, artist_search=? WHERE artist='Various Artists'"),
                         {credit, sortKey(credit)}));
        ArtistIndexModel m;
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy counted(&m, &ArtistIndexModel::countChanged);
        m.setSort(QStringLiteral("amount"));
        m.setLib(&m_f->library());
        waitFor(m, counted, 1);
        const QStringList rows = names(m);
        // Restores the shared library before the comparison below, so a wrong position cannot
        // leave the renamed credit behind for later rows and slots. The names were copied out
        // beforehand.
        QVERIFY(m_f->run(QStringLiteral("UPDATE albums SET artist='Various Artists', artist_search='various artists' WHERE "
                                        "artist=?"),
                         {credit}));
        QCOMPARE(rows.indexOf(credit + QStringLiteral("=9")), place);
    }

    void recentCutAndContains()
    {
        ArtistIndexModel m;
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy counted(&m, &ArtistIndexModel::countChanged);
        m.setSort(QStringLiteral("name"));
        m.setLib(&m_f->library());
        waitFor(m, counted, 1);
        QVERIFY(m.contains(QStringLiteral("Alpha")));
        // The lookup is case-sensitive, unlike the folded search column.
        QVERIFY(!m.contains(QStringLiteral("alpha")));
        m.setRecentMode(2);
        waitFor(m, counted, 2);
        QCOMPARE(m.rowCount(), 0);
        // The total ignores the recent cut: nine artists and the composer still count while no row
        // is shown.
        QCOMPARE(m.totalArtists(), 10);
        m_f->library().notePlayed(QStringLiteral("Gamma"), QStringLiteral("Rock"));
        m.setRecentMode(1);
        waitFor(m, counted, 3);
        QCOMPARE(names(m), QStringList{"Gamma=2"});
        // The same answer again changes nothing.
        emit m_f->library().shelvesChanged();
        // Lets the signal's job start, waits for the pool, then lets the result reach this thread.
        // Without these steps the count of 3 could be checked before a repeat answer had arrived.
        QTest::qWait(100);
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(50);
        QCOMPARE(counted.size(), 3);
    }

    void oneJobInFlight()
    {
        ArtistIndexModel m;
        QSignalSpy counted(&m, &ArtistIndexModel::countChanged);
        m.setLib(&m_f->library());
        QCoreApplication::processEvents(); // the first job starts
        // Three writes while it is out: one further job, whether its answer came back already or not.
        m.setSort(QStringLiteral("amount"));
        m.setSort(QStringLiteral("name"));
        m.setComposerPlace(1);
        QTRY_VERIFY_WITH_TIMEOUT(counted.size() >= 1, 10000);
        // Two rounds are needed: the first finishes the job that is out and lets its follow-up
        // start, the second finishes that follow-up and delivers it.
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(100);
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(50);
        QVERIFY(counted.size() <= 2); // the first answer, then one more for the three writes
        // Shows that the last settings won: the amount order would start with Beta=3, and the nine
        // rows checked next mean that place 1 left Bach out.
        QCOMPARE(names(m).value(0), QStringLiteral("Alpha=3"));
        QCOMPARE(m.rowCount(), 9);
    }
};

VELMORA_TEST_MAIN(TestArtistIndex)
#include "tst_artistindex.moc"
