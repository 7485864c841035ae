// The album page model with its real pool over a library written by the scan commit: pages across
// the border of named and unnamed albums, pins, the recent count, the four pages kept, stale page
// answers dropped, sleeves arriving in place, and a model destroyed with its jobs still running.
#include "library/schema/dbutil.h"
#include "models/albumpagemodel.h"
#include "models/albumpages.h"
#include "modelsfixture.h"
#include "testmain.h"

#include <QtCore/QSemaphore>
#include <QtCore/QThreadPool>
#include <QtTest/QAbstractItemModelTester>

using namespace velmora;
using namespace velmora::test;

namespace {
// Holds every thread of the global pool until released, so that jobs started meanwhile wait.
class PoolHold
{
public:
    PoolHold()
    {
        const int n = QThreadPool::globalInstance()->maxThreadCount();
        for (int i = 0; i < n; ++i)
            QThreadPool::globalInstance()->start([this] {
                m_started.release();
                m_gate.acquire();
            });
        m_started.acquire(n);
        m_count = n;
    }
    ~PoolHold() { release(); }
    void release()
    {
        m_gate.release(m_count);
        m_count = 0;
    }

private:
    QSemaphore m_started, m_gate;
    int m_count = 0;
};

enum Role { Title = Qt::UserRole + 1, Artist, Genre, Cover, Badge, Base, Accent, Path, AlbumData, NotAllHere };
constexpr int named = 520;
constexpr int unnamed = 80;

QString textAt(const AlbumPageModel &m, int row, int role)
{
    return m.data(m.index(row), role).toString();
}

// Reads the row and waits until its page has arrived.
bool readLoaded(AlbumPageModel &m, int row)
{
    textAt(m, row, Title);
    return QTest::qWaitFor([&] { return !textAt(m, row, Path).isEmpty(); }, 10000);
}
} // namespace

class TestAlbumPageModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<LookFixture> m_f;

    std::unique_ptr<AlbumPageModel> shelfModel(int initialCount = named + unnamed)
    {
        auto m = std::make_unique<AlbumPageModel>();
        m->setGenre(QStringLiteral("Pages"));
        m->setInitialCount(initialCount);
        return m;
    }

private slots:
    void initTestCase()
    {
        m_f = std::make_unique<LookFixture>();
        QVERIFY(m_f->isValid());
        QList<AlbumSpec> albums;
        for (int i = 0; i < named; ++i)
            albums << AlbumSpec{QStringLiteral("n%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("Named %1").arg(i),
                                QStringLiteral("Artist %1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("Pages"), {}};
        for (int i = 0; i < unnamed; ++i)
            albums << AlbumSpec{QStringLiteral("u%1").arg(i, 3, 10, QLatin1Char('0')),
                                QStringLiteral("Unnamed %1").arg(i, 3, 10, QLatin1Char('0')), QString(),
                                QStringLiteral("Pages"), {}};
        QVERIFY(commitAlbums(*m_f, albums));
        QCOMPARE(m_f->value(QStringLiteral("SELECT COUNT(*) FROM album_shelf WHERE genre='Pages'")).toInt(), named + unnamed);
        QCOMPARE(m_f->value(QStringLiteral("SELECT COUNT(*) FROM albums WHERE artist IS NULL OR artist=''")).toInt(), unnamed);
    }
    void cleanupTestCase() { m_f.reset(); }

    void countComesFromTheShelfOrTheCountJob()
    {
        auto m = shelfModel();
        QAbstractItemModelTester tester(m.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy counted(m.get(), &AlbumPageModel::countChanged);
        QVERIFY(counted.wait(5000));
        QCOMPARE(counted.size(), 1);
        QCOMPARE(m->count(), named + unnamed);
        QVERIFY(!m->countPending()); // the known count needs no job

        auto asked = shelfModel(-1);
        QAbstractItemModelTester tester2(asked.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy counted2(asked.get(), &AlbumPageModel::countChanged);
        QVERIFY(QTest::qWaitFor([&] { return asked->countPending(); }, 5000));
        QCOMPARE(asked->count(), 0); // until the count job answers
        QTRY_COMPARE_WITH_TIMEOUT(counted2.size(), 1, 10000); // four parameters written in one pass cost one reset
        QTest::qWait(50);
        QCOMPARE(counted2.size(), 1);
        QCOMPARE(asked->count(), named + unnamed);

        // A search narrows the count job's answer.
        asked->setSearchQuery(QStringLiteral("unnamed"));
        QTRY_COMPARE_WITH_TIMEOUT(counted2.size(), 2, 10000);
        QCOMPARE(asked->count(), unnamed);
    }

    void pagesRunAcrossTheBorderOfNamedAndUnnamed()
    {
        auto m = shelfModel();
        QAbstractItemModelTester tester(m.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy counted(m.get(), &AlbumPageModel::countChanged);
        QVERIFY(counted.wait(5000));
        QVERIFY(readLoaded(*m, 0));
        QCOMPARE(textAt(*m, 0, Artist), QStringLiteral("Artist 000"));
        QCOMPARE(m->data(m->index(0), NotAllHere).toBool(), false);
        QVERIFY(readLoaded(*m, 519));
        QCOMPARE(textAt(*m, 519, Artist), QStringLiteral("Artist 519"));
        QCOMPARE(textAt(*m, 520, Title), QStringLiteral("Unnamed 000")); // same page: 20 named, then 80 unnamed
        QCOMPARE(textAt(*m, 599, Title), QStringLiteral("Unnamed 079"));
        QCOMPARE(textAt(*m, 520, Artist), QString());

        // The two statements of the split page, directly: 20 named from offset 500, 80 unnamed from 0.
        albumpages::View view;
        view.genre = QStringLiteral("Pages");
        const QList<QVariantMap> page5 = albumpages::readPage(m_f->db(), view, false, 5, named + unnamed, {});
        QCOMPARE(page5.size(), 100);
        QCOMPARE(page5.at(19).value("artist").toString(), QStringLiteral("Artist 519"));
        QCOMPARE(page5.at(20).value("title").toString(), QStringLiteral("Unnamed 000"));
        QVERIFY(albumpages::readPage(m_f->db(), view, false, 6, named + unnamed, {}).isEmpty());
        // The other form of the shelf condition gives the same page.
        QCOMPARE(albumpages::readPage(m_f->db(), view, true, 5, named + unnamed, {}), page5);
    }

    void rowsOutsideTheModelAndUnloadedRows()
    {
        auto m = shelfModel();
        // No tester here: it reads every row, and these rows must stay unread.
                QSignalSpy counted(m.get(), &AlbumPageModel::countChanged);
        QVERIFY(counted.wait(5000));
        QVERIFY(!m->data(m->index(-1), Title).isValid());
        QVERIFY(!m->data(m->index(m->count()), Title).isValid());
        const QVariant notLoaded = m->data(m->index(250), Title);
        QCOMPARE(notLoaded.typeId(), QMetaType::QString);
        QCOMPARE(notLoaded.toString(), QString());
        QCOMPARE(m->data(m->index(251), AlbumData).toMap(), QVariantMap());
        QCOMPARE(m->data(m->index(251), NotAllHere).toString(), QString());
        QCOMPARE(m->pendingPageCount(), 1); // two reads of one page ask once
        QVERIFY(readLoaded(*m, 250));
        QVERIFY(!m->data(m->index(250), 300).isValid());
        QCOMPARE(m->rowCount(m->index(0)), 0);
    }

    void pinsComeFirstAndLeaveThePages()
    {
        auto m = shelfModel();
        QAbstractItemModelTester tester(m.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QStringList seven{m_f->key("n010"), m_f->key("gone"), m_f->key("u005"), m_f->key("n000"),
                                m_f->key("n300"), m_f->key("n301"), m_f->key("n302")};
        m->setPinned(seven);
        QCOMPARE(m->pinned().size(), 5);
        QSignalSpy params(m.get(), &AlbumPageModel::paramsChanged);
        m->setPinned(seven);
        QCOMPARE(params.size(), 0); // the same seven again change nothing
        QSignalSpy counted(m.get(), &AlbumPageModel::countChanged);
        QVERIFY(counted.wait(10000));
        // Four of the five exist: the known count less the four inside the shelf, plus the four rows.
        QCOMPARE(m->count(), named + unnamed);
        QCOMPARE(textAt(*m, 0, Path), m_f->key("n010"));
        QCOMPARE(textAt(*m, 1, Path), m_f->key("u005"));
        QCOMPARE(textAt(*m, 2, Path), m_f->key("n000"));
        QCOMPARE(textAt(*m, 3, Path), m_f->key("n300"));
        QVERIFY(readLoaded(*m, 4));
        QCOMPARE(textAt(*m, 4, Artist), QStringLiteral("Artist 001")); // n000 left the page
        QVERIFY(readLoaded(*m, 599));
        QCOMPARE(textAt(*m, 599, Title), QStringLiteral("Unnamed 079"));
        QCOMPARE(textAt(*m, 598, Title), QStringLiteral("Unnamed 078"));
        for (int row = 4; row < m->count(); row += 37)
            QVERIFY(!seven.contains(textAt(*m, row, Path)) || textAt(*m, row, Path).isEmpty());

        // Counted by the count job (no known count): the same total.
        auto counting = shelfModel(-1);
        counting->setPinned(seven);
        QSignalSpy counted2(counting.get(), &AlbumPageModel::countChanged);
        QVERIFY(counted2.wait(10000));
        QCOMPARE(counting->count(), named + unnamed);
    }

    void recentShelfCountsAtMostForty()
    {
        AlbumPageModel m;
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        m.setRecent(true);
        m.setInitialCount(250); // ignored: the recent shelf always counts
        m.setPinned({m_f->key("n001"), m_f->key("n002")});
        QSignalSpy counted(&m, &AlbumPageModel::countChanged);
        QVERIFY(counted.wait(10000));
        QCOMPARE(m.count(), 40); // two pins and 38 more
        QVERIFY(readLoaded(m, 2));
        // Newest first: the last album committed.
        QCOMPARE(textAt(m, 2, Title), QStringLiteral("Unnamed 079"));
        QVERIFY(readLoaded(m, 39));
    }

    void keepsTheFourPagesReadLast()
    {
        auto m = shelfModel();
        // No tester here: it reads every row, and these rows must stay unread.
                QSignalSpy counted(m.get(), &AlbumPageModel::countChanged);
        QVERIFY(counted.wait(5000));
        for (int page = 0; page < 6; ++page)
            QVERIFY(readLoaded(*m, page * 100 + 5));
        QCOMPARE(m->loadedPageList(), (QList<int>{5, 4, 3, 2}));
        QCOMPARE(textAt(*m, 5, Title), QString()); // page 0 went and is asked again
        QCOMPARE(m->pendingPageCount(), 1);
        QVERIFY(readLoaded(*m, 5));
        QCOMPARE(m->loadedPageList(), (QList<int>{0, 5, 4, 3}));
        textAt(*m, 305, Title); // reading a held page makes it the most recent
        QCOMPARE(m->loadedPageList(), (QList<int>{3, 0, 5, 4}));
    }

    void pageAnswerOfAnEarlierResetIsDropped()
    {
        auto m = shelfModel();
        // No tester here: it reads every row, and these rows must stay unread.
                QSignalSpy counted(m.get(), &AlbumPageModel::countChanged);
        QVERIFY(counted.wait(5000));
        QSignalSpy changed(m.get(), &AlbumPageModel::dataChanged);
        QSignalSpy ticked(m.get(), &AlbumPageModel::refreshTickChanged);
        QSignalSpy params(m.get(), &AlbumPageModel::paramsChanged);
        {
            PoolHold hold; // the page job waits until the reset has run
            textAt(*m, 0, Title); // asks page 0
            m->setRefreshTick(1);
            QCOMPARE(ticked.size(), 1);
            QCOMPARE(params.size(), 0);
            QTRY_COMPARE_WITH_TIMEOUT(counted.size(), 2, 5000);
        }
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(50);
        QCOMPARE(changed.size(), 0);
        QVERIFY(m->loadedPageList().isEmpty());
        QVERIFY(readLoaded(*m, 0)); // asked again in the new generation
        QCOMPARE(changed.size(), 1);
    }

    void libraryTotalStartsNoJob()
    {
        auto m = shelfModel();
        QSignalSpy counted(m.get(), &AlbumPageModel::countChanged);
        QVERIFY(counted.wait(5000));
        QVERIFY(readLoaded(*m, 0));
        QSignalSpy params(m.get(), &AlbumPageModel::paramsChanged);
        QSignalSpy reset(m.get(), &AlbumPageModel::modelReset);
        m->setLibraryTotal(600);
        QCOMPARE(params.size(), 1);
        QTest::qWait(50);
        QCOMPARE(reset.size(), 0);
        QCOMPARE(textAt(*m, 0, Artist), QStringLiteral("Artist 000"));
    }

    void arrivedSleeveChangesOnlyItsRow()
    {
        auto m = shelfModel();
        QAbstractItemModelTester tester(m.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        m->setPinned({m_f->key("n400")});
        QSignalSpy counted(m.get(), &AlbumPageModel::countChanged);
        QVERIFY(counted.wait(10000));
        QVERIFY(readLoaded(*m, 3));
        QSignalSpy changed(m.get(), &AlbumPageModel::dataChanged);
        const QString dir = textAt(*m, 3, Path);
        m->coverArrived(dir, QStringLiteral("file:///covers/new.jpg"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 3);
        QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 3);
        QCOMPARE(changed.at(0).at(2).value<QList<int>>(), (QList<int>{Cover, AlbumData}));
        QCOMPARE(textAt(*m, 3, Cover), QStringLiteral("file:///covers/new.jpg"));
        QCOMPARE(m->data(m->index(3), AlbumData).toMap().value("cover").toString(), QStringLiteral("file:///covers/new.jpg"));

        m->coverArrived(m_f->key("n400"), QStringLiteral("file:///covers/pinned.jpg"));
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed.at(1).at(0).toModelIndex().row(), 0);
        QCOMPARE(textAt(*m, 0, Cover), QStringLiteral("file:///covers/pinned.jpg"));

        m->coverArrived(m_f->key("u050"), QStringLiteral("file:///covers/elsewhere.jpg")); // on no loaded page
        m->coverArrived(dir, QString());
        QCOMPARE(changed.size(), 2);
    }

    void destroyedWithJobsInFlight()
    {
        for (int round = 0; round < 5; ++round) {
            auto m = shelfModel(-1);
            QSignalSpy counted(m.get(), &AlbumPageModel::countChanged);
            QVERIFY(counted.wait(10000));
            for (int page = 0; page < 6; ++page)
                textAt(*m, page * 100, Title);
            m->setRefreshTick(round + 1);
            m.reset(); // six page jobs and no count job's answer wanted any more
        }
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(50);
        QVERIFY(QSqlDatabase::connectionNames().filter(QStringLiteral("velmora_page_")).isEmpty());
    }
};

VELMORA_TEST_MAIN(TestAlbumPageModel)
#include "tst_albumpagemodel.moc"
