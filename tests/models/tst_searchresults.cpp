// The track results and top results models with the library object as main builds it: which tracks
// and albums a search lists, the caps, stale answers dropped, and the best match on Enter.
#include <QSemaphore>
#include "library/schema/dbutil.h"
#include "models/topresultsmodel.h"
#include "models/trackresultsmodel.h"
#include "modelsfixture.h"
#include "testmain.h"

#include <QtTest/QAbstractItemModelTester>

using namespace velmora;
using namespace velmora::test;

namespace {

// The global pool cut to one thread and held busy, so that the jobs asked meanwhile wait in its
// queue in order; release() lets them run, restore() waits for them and gives the pool its
// threads back (also when the test leaves early).
class PoolHeld
{
public:
    // Waits for jobs left from earlier tests before taking the pool, then fills its single thread
    // with a job that blocks on the semaphore. Whatever is started after that has to queue.
    PoolHeld()
        : m_pool(QThreadPool::globalInstance())
    {
        m_pool->waitForDone();
        m_threads = m_pool->maxThreadCount();
        m_pool->setMaxThreadCount(1);
        m_pool->start([this] { m_release.acquire(); });
    }
    // The order matters: restore() waits for the pool, and that wait would never end while the
    // blocking job still held its thread.
    ~PoolHeld()
    {
        release();
        restore();
    }
    // May be called more than once; the flag keeps a second call from adding another permit to the
    // semaphore.
    void release()
    {
        if (!m_released)
            m_release.release();
        m_released = true;
    }
    // Waits for the queued jobs as well as the blocking one, so the job cannot use the semaphore
    // after this object is gone. A thread count of 0 marks that it has already been done.
    void restore()
    {
        if (m_threads == 0)
            return;
        m_pool->waitForDone();
        m_pool->setMaxThreadCount(m_threads);
        m_threads = 0;
    }

private:
    QThreadPool *m_pool;
    int m_threads = 0;
    QSemaphore m_release;
    bool m_released = false;
};
// Reads one role of every row as text, finding the role number by its name so that the test does
// not depend on numbering. Sorting is for tests where the order is open.
QStringList column(const QAbstractListModel &m, const char *role, bool sorted = false)
{
    const int r = m.roleNames().key(role);
    QStringList out;
    for (int i = 0; i < m.rowCount(); ++i)
        out << m.data(m.index(i), r).toString();
    if (sorted)
        out.sort();
    return out;
}
// Fixture folders have short names such as d02, so the last part of the path identifies an album
// wherever the temporary library lies.
QString folderOf(const QVariant &path)
{
    return path.toString().section(QLatin1Char('/'), -1);
}
} // namespace

class TestSearchResults : public QObject
{
    Q_OBJECT

    std::unique_ptr<LookFixture> m_f;

private slots:
    void initTestCase()
    {
        m_f = std::make_unique<LookFixture>();
        QVERIFY(m_f->isValid());
        QList<AlbumSpec> albums = searchAlbums();
        // Fifteen alike, more than the 12 rows the top results show; their padded numbers make
        // title order and number order the same.
        for (int i = 0; i < 15; ++i)
            albums << AlbumSpec{QStringLiteral("e%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("Echo %1").arg(i, 2, 10, QLatin1Char('0')),
                                QStringLiteral("Echo Band"), QStringLiteral("Pop"), {}};
        QVERIFY(commitAlbums(*m_f, albums));
        QVERIFY(albumSearchReady());
    }
    void cleanupTestCase() { m_f.reset(); }

    void tracks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("tracks"); // "title#index", sorted
        QTest::newRow("one word; a folded repeat is listed once")
            << "love" << QStringList{"Glovebox#0", "Love Again#0", "Love Me Do#2", "Love#1", "Lovely Day#0", "True Love#0"};
        // "Love Me Do" is not listed although it holds both words: "me" has two letters. The next
        // row pairs two longer words and does find its track.
        QTest::newRow("every word in the title") << "love me" << QStringList{};
        QTest::newRow("both words long enough") << "love again" << QStringList{"Love Again#0"};
        QTest::newRow("album found by its title, no track holds the word") << "road" << QStringList{};
        QTest::newRow("two letters") << "lo" << QStringList{};
        QTest::newRow("double quote") << "lo\"ve" << QStringList{};
        QTest::newRow("blanks") << "   " << QStringList{};
        // Four characters without spaces, matched as they are written.
        QTest::newRow("Han track title") << QString::fromUtf8("夜の歌") << QStringList{QString::fromUtf8("夜の歌#0")};
    }

    void tracks()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, tracks);
        TrackResultsModel m;
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        m.setLib(&m_f->library());
        QSignalSpy counted(&m, &TrackResultsModel::countChanged);
        m.setSearchQuery(text);
        // Three steps: the event loop starts the refresh, the pool finishes its job, and the event
        // loop delivers the answer. Waiting for a signal would not show that no second one
        // follows.
        QTest::qWait(20);
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(20);
        QStringList got;
        for (int i = 0; i < m.rowCount(); ++i) {
            // Title and zero-based track position together, so that tracks with like titles can be
            // told apart.
            got << m.data(m.index(i), Qt::UserRole + 1).toString() + QLatin1Char('#') +
                       QString::number(m.data(m.index(i), Qt::UserRole + 8).toInt());
            const QVariantMap album = m.data(m.index(i), Qt::UserRole + 10).toMap();
            // The album map on a track row must name the same folder as the row's own path role.
            QCOMPARE(album.value("path"), m.data(m.index(i), Qt::UserRole + 9));
            QCOMPARE(album.value("notAllHere").toBool(), false);
        }
        got.sort();
        QCOMPARE(got, tracks);
        QCOMPARE(counted.size(), text.trimmed().isEmpty() && text.isEmpty() ? 0 : 1);
        // A row one past the end, and below it a role one past the last, must give an invalid
        // value and not a neighbour's.
        QVERIFY(!m.data(m.index(m.rowCount()), Qt::UserRole + 1).isValid());
        QVERIFY(!m.data(m.index(0), Qt::UserRole + 11).isValid());
    }

    void trackRowsStopAtThirty()
    {
        TrackResultsModel m;
        m.setSearchQuery(QStringLiteral("song"));
        QSignalSpy counted(&m, &TrackResultsModel::countChanged);
        QVERIFY(counted.wait(10000));
        // The limit of 30 rows. Rows count from zero, so the last is 29, and it carries the track
        // position 29.
        QCOMPARE(m.rowCount(), 30);
        QCOMPARE(m.data(m.index(29), Qt::UserRole + 8).toInt(), 29);
    }

    void staleAnswerIsDroppedAndTheLastTextWins()
    {
        TrackResultsModel m;
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy counted(&m, &TrackResultsModel::countChanged);
        // One pool thread, held busy: the job for "love" waits in the queue until "together" is
        // asked, so its answer always comes back stale, however loaded the machine is.
        PoolHeld held;
        m.setSearchQuery(QStringLiteral("love"));
        QCoreApplication::processEvents(); // the queued refresh starts the job for "love"
        // Without the event loop run before it, this text could replace "love" before any job had
        // been started, and there would be no stale answer to drop.
        m.setSearchQuery(QStringLiteral("together"));
        QCoreApplication::processEvents();
        held.release();
        // Two jobs run but one signal comes: the answer to "love" must not reach the rows even for
        // a moment.
        QTRY_COMPARE_WITH_TIMEOUT(counted.size(), 1, 10000);
        // Both jobs are finished after this, so the wait that follows gives a late answer its
        // chance to show up.
        held.restore();
        QTest::qWait(50);
        QCOMPARE(counted.size(), 1);
        QCOMPARE(column(m, "track"), QStringList{"Come Together"});

        m.setSearchQuery(QString()); // clearing empties at once, without a job
        QTRY_COMPARE(counted.size(), 2);
        QCOMPARE(m.rowCount(), 0);
        // The text is already empty, so setting it again must not signal.
        m.setSearchQuery(QString());
        QTest::qWait(20);
        QCOMPARE(counted.size(), 2);
    }

    void libraryChangesAskAgain()
    {
        TopResultsModel m;
        m.setLib(&m_f->library());
        m.setSearchQuery(QStringLiteral("road"));
        QSignalSpy counted(&m, &TopResultsModel::countChanged);
        QVERIFY(counted.wait(10000));
        // The search text stays the same; the signal alone must bring a second answer, with the
        // same 4 rows as the "road" case below.
        emit m_f->library().shelvesChanged();
        QVERIFY(counted.wait(10000));
        QCOMPARE(m.rowCount(), 4);
    }

    void topResults_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shelf");
        QTest::addColumn<QStringList>("rows"); // folder:tier in rank order
        // A smaller tier is a better match. Rank also orders albums within a tier, which is why
        // d03 stands before d01.
        QTest::newRow("tiers 1, 2, 2, 3 in rank order") << "road" << QString()
                                                        << QStringList{"d02:1", "d03:2", "d01:2", "d04:3"};
        // Weak matches alone do not open the list, though bestMatchFor still returns one of them
        // for Enter.
        QTest::newRow("only tier 3: no rows") << "ailroad" << QString() << QStringList{};
        QTest::newRow("within a shelf") << "road" << "Rock" << QStringList{"d03:2", "d01:2"};
        // One tier 2 hit is enough for the tier 3 hit to be listed after it.
        QTest::newRow("a strong hit brings the weak ones along") << "song" << QString() << QStringList{"d04:2", "d12:3"};
        // e00 to e11 in title order; e12 to e14 match just as well but fall past the limit.
        QStringList twelve;
        for (int i = 0; i < 12; ++i)
            twelve << QStringLiteral("e%1:1").arg(i, 2, 10, QLatin1Char('0'));
        QTest::newRow("15 hits, rows stop at 12") << "echo" << QString() << twelve;
    }

    void topResults()
    {
        QFETCH(QString, text);
        QFETCH(QString, shelf);
        QFETCH(QStringList, rows);
        TopResultsModel m;
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        m.setShelfFilter(shelf);
        m.setSearchQuery(text);
        QSignalSpy counted(&m, &TopResultsModel::countChanged);
        // When no rows are expected the count may never change, so running into the timeout is
        // accepted there and only there.
        QVERIFY(counted.wait(10000) || rows.isEmpty());
        QStringList got;
        for (int i = 0; i < m.rowCount(); ++i) {
            const QVariantMap data = m.data(m.index(i), Qt::UserRole + 9).toMap();
            // The tier has a role of its own, read below, and must not slip into the album map
            // that is passed on.
            QVERIFY(!data.contains("tier"));
            QCOMPARE(m.data(m.index(i), Qt::UserRole + 11).toBool(), false);
            got << folderOf(m.data(m.index(i), Qt::UserRole + 8)) + QLatin1Char(':') +
                       QString::number(m.data(m.index(i), Qt::UserRole + 10).toInt());
        }
        QCOMPARE(got, rows);
    }

    void bestMatchAnswersAtOnce()
    {
        TopResultsModel m; // as the window makes it: no search text, so no rows and no job
        m.setLib(&m_f->library());
        QCOMPARE(folderOf(m.bestMatchFor(QStringLiteral("road")).value("path")), QStringLiteral("d02"));
        QVERIFY(!m.bestMatchFor(QStringLiteral("road")).contains("tier"));
        // Here the weak match is returned, since nothing better exists, while the list for the
        // same text has no rows.
        QCOMPARE(folderOf(m.bestMatchFor(QStringLiteral("ailroad")).value("path")), QStringLiteral("d04")); // a lone tier 3
        // The empty text, two letters and a very long word that matches nothing all give an empty
        // map, not an error.
        QVERIFY(m.bestMatchFor(QString()).isEmpty());
        QVERIFY(m.bestMatchFor(QStringLiteral("ro")).isEmpty());
        QVERIFY(m.bestMatchFor(QString(10000, QLatin1Char('x'))).isEmpty());
        // The filter is used by the very next call, without an event loop run in between. Within
        // Rock, d02 is no longer a candidate and d03 leads.
        m.setShelfFilter(QStringLiteral("Rock")); // counts before any job answered
        QCOMPARE(folderOf(m.bestMatchFor(QStringLiteral("road")).value("path")), QStringLiteral("d03"));
        // bestMatch() goes by the model's own search text, and none is set yet.
        QVERIFY(m.bestMatch().isEmpty());
        // No events are processed after this, so the model still has 0 rows when bestMatch()
        // answers: the answer does not come from the listed rows.
        m.setSearchQuery(QStringLiteral("beatles"));
        QCOMPARE(folderOf(m.bestMatch().value("path")), QStringLiteral("d01"));
        QCOMPARE(m.rowCount(), 0);
    }

    // Enter's best match asked on the pool gives the album the GUI thread's answer gives, within
    // the filters as they stood when it was asked.
    void bestMatchArrivesAsTheDirectAnswer_data()
    {
        QTest::addColumn<QString>("term");
        QTest::addColumn<QString>("shelf");
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("folder"); // empty: no album
        QTest::newRow("tier 1 before tier 2") << "road" << QString() << QString() << "d02";
        QTest::newRow("a lone tier 3") << "ailroad" << QString() << QString() << "d04";
        QTest::newRow("within a shelf") << "road" << "Rock" << QString() << "d03";
        // The artist filter passes over both d02 and d03, which rank higher for this word.
        QTest::newRow("within an artist") << "road" << QString() << "The Beatles" << "d01";
        QTest::newRow("two words") << "abbey road" << QString() << QString() << "d01";
        // As a LIKE wildcard the sign would match any ending; taken literally it leads to d06.
        QTest::newRow("percent sign taken literally") << "100%" << QString() << QString() << "d06";
        QTest::newRow("Han title") << QString::fromUtf8("東京物語") << QString() << QString() << "d05";
        QTest::newRow("twelve alike, artist then title order") << "echo" << QString() << QString() << "e00";
        QTest::newRow("two letters") << "ro" << QString() << QString() << QString();
        QTest::newRow("double quote") << "ro\"ad" << QString() << QString() << QString();
        QTest::newRow("nothing matches") << "zzzzzz" << QString() << QString() << QString();
        QTest::newRow("empty") << QString() << QString() << QString() << QString();
        QTest::newRow("very long") << QString(10000, QLatin1Char('x')) << QString() << QString() << QString();
    }

    void bestMatchArrivesAsTheDirectAnswer()
    {
        QFETCH(QString, term);
        QFETCH(QString, shelf);
        QFETCH(QString, artist);
        QFETCH(QString, folder);
        TopResultsModel m; // as the window makes it
        m.setLib(&m_f->library());
        m.setShelfFilter(shelf);
        m.setArtistFilter(artist);
        // The direct answer is checked against the expected folder first and then serves as the
        // measure for the one that arrives from the pool.
        const QVariantMap direct = m.bestMatchFor(term);
        QCOMPARE(folderOf(direct.value("path")), folder);

        QSignalSpy arrived(&m, &TopResultsModel::bestMatchArrived);
        m.requestBestMatch(term);
        // A term without a match must signal too, with an empty album; otherwise this wait would
        // fail for the last five rows.
        QVERIFY(arrived.wait(10000));
        QCOMPARE(arrived.size(), 1);
        // The term travels with the answer, so a receiver can tell which request it belongs to.
        QCOMPARE(arrived.at(0).at(0).toString(), term);
        const QVariantMap album = arrived.at(0).at(1).toMap();
        QVERIFY(!album.contains("tier"));
        QCOMPARE(album, direct);
    }

    // The window does not wait for the answer, and a later Enter owns it: with the pool held
    // busy the request returns with nothing, and of two requests only the later one answers.
    void bestMatchDoesNotBlockAndTheLatestWins()
    {
        TopResultsModel m;
        m.setLib(&m_f->library());
        QSignalSpy arrived(&m, &TopResultsModel::bestMatchArrived);
        PoolHeld held;
        m.requestBestMatch(QStringLiteral("ailroad"));
        // The two terms have different best albums, d04 and d02, so the answer shows which request
        // it belongs to.
        m.requestBestMatch(QStringLiteral("road"));
        QCoreApplication::processEvents();
        // Both requests have returned and the pool thread is still blocked, so nothing can have
        // arrived; a request that worked on the GUI thread would already have signalled.
        QCOMPARE(arrived.size(), 0);
        held.release();
        QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 1, 10000);
        held.restore();
        // After restore() both jobs are done. Running the events once more would deliver an answer
        // to the earlier request if it had not been dropped.
        QCoreApplication::processEvents();
        QCOMPARE(arrived.size(), 1);
        QCOMPARE(arrived.at(0).at(0).toString(), QStringLiteral("road"));
        QCOMPARE(folderOf(arrived.at(0).at(1).toMap().value("path")), QStringLiteral("d02"));
        QCOMPARE(m.rowCount(), 0); // the answer is no row of the list
    }
};

VELMORA_TEST_MAIN(TestSearchResults)
#include "tst_searchresults.moc"
