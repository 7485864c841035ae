// Artist photographs for phones from the image worker, with an album database reader made by the
// test and stand-ins of the photo services: the sizes sent, the answers for names without a
// photograph, a download that a request waits for and one that comes broken, a stored photograph
// too small for the asked size and one that no longer decodes, the waiting limits, and the
// download queue's bounds.
#include "libraryfixture.h"
#include "logcollector.h"
#include "picturefixtures.h"
#include "picturerig.h"
#include "picturestandins.h"
#include "testfiles.h"
#include "testmain.h"

#include "art/coverstore.h"
#include "art/faces.h"
#include "art/photobook.h"
#include "library/library.h"
#include "records/currentdatabase.h"
#include "remote/queries/facefetch.h"
#include "remote/queries/remoteworker.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtTest/QtTest>

#include <memory>

using namespace velmora;
using namespace velmora::test;
using Fetch = RemoteWorker::FaceFetch;

namespace {

// Held through a shared pointer by the test and by each TestBook, so a name added with artist()
// after the opener is installed is seen by books opened earlier as well as later.
struct BookData
{
    QHash<QString, mb::Photo> byName; // lower-case name
};

// Reports itself open and holding photographs, but answers by artist name alone. The lookups by
// release and by identifier return nothing, so a photograph in these tests can come from no other
// route than the name.
class TestBook : public art::PhotoBook
{
public:
    explicit TestBook(std::shared_ptr<BookData> data) : m_data(std::move(data)) {}
    bool isOpen() const override { return true; }
    bool hasPhotos() const override { return true; }
    // The key is lowered here and in artist(), and the two have to agree. An unknown name gives a
    // default-made Photo, which stands for an artist without a photograph.
    mb::Photo artistPhotosByName(const QString &name) const override { return m_data->byName.value(name.toLower()); }
    QByteArray artistPhotoOfRelease(const QSet<QString> &) const override { return {}; }
    mb::Photo artistPhotoById(const QByteArray &) const override { return {}; }
    mb::Photo photoCredit(const QString &) const override { return {}; }
    QList<mb::Credit> credits(const QString &, const QSet<QString> &) const override { return {}; }

private:
    std::shared_ptr<BookData> m_data;
};

// Fields are inserted last and may replace the defaults: aConnectionWaitsFor24AtMost gives its own
// "id" in place of 8 to tell its requests apart.
QJsonObject face(const QString &artist, const QJsonObject &fields = {})
{
    QJsonObject m{{"t", "face"}, {"id", 8}, {"artist", artist}};
    for (auto it = fields.begin(); it != fields.end(); ++it)
        m.insert(it.key(), it.value());
    return m;
}

QString lookupPath(const QString &file, int width)
{
    return art::photoLookupUrl(file, width).path().mid(1);
}

} // namespace

class TestFaceAnswers : public QObject
{
    Q_OBJECT
    QTemporaryDir m_temp;
    std::unique_ptr<PictureStandIns> m_services;
    std::unique_ptr<Library> m_library;
    std::unique_ptr<LogCollector> m_log;
    std::shared_ptr<BookData> m_book = std::make_shared<BookData>();
    std::unique_ptr<PictureRig> m_rig;

    // An artist whose photograph is file, by Someone under a free licence.
    void artist(const QString &name, const QString &file) { m_book->byName.insert(name.toLower(), {file, "Someone", "CC BY 4.0"}); }
    // Places bytes where a finished download would be, so the worker finds the photograph already
    // stored.
    bool store(const QString &file, const QByteArray &bytes) { return writeFileMakingFolders(facePhotoPath(file), bytes); }
    // A request line may hold the file percent-encoded or plain, and a line that matches both ways
    // still counts once. The match is on part of the line, so a bare file name counts requests at
    // any width, while a lookupPath counts those of one width.
    int lookups(const QString &file) const
    {
        int n = 0;
        for (const QString &line : m_services->requestsOf(PictureStandIns::Lookup))
            n += line.contains(QString(QUrl::toPercentEncoding(file))) || line.contains(file) ? 1 : 0;
        return n;
    }
    // The downloads of the worker have all ended.
    bool downloadsIdle()
    {
        const std::shared_ptr<Fetch> state = m_rig->worker().faceFetchForTest();
        // The thread count is shared with the downloads, so each poll reads it under the mutex.
        // Waiting through qWaitFor keeps events running, so answers can still arrive meanwhile.
        return QTest::qWaitFor([&state] {
            QMutexLocker lock(&state->mutex);
            return state->threads == 0;
        }, 40000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_log = std::make_unique<LogCollector>();
        lib::startBelow(m_temp);
        m_services = std::make_unique<PictureStandIns>();
        QVERIFY2(m_services->isValid(), qPrintable(m_services->error()));
        m_library = lib::openTidied();
        // The content need not be a database: the opener set below ignores the path and hands out
        // a TestBook. What the worker needs is a noted path.
        QVERIFY(writeFile(m_temp.filePath("records.db"), "an album database"));
        mb::noteCurrentDatabasePath(m_temp.filePath("records.db"));
        art::setPhotoBookOpener([data = m_book](const QString &) { return std::make_unique<TestBook>(data); });
        // Pending Lead has an identified album but no entry in the book, so the worker can say for
        // certain "no-photo". An artist with nothing identified gets "not-yet" instead, and
        // noPhotograph tells the two apart.
        lib::run("INSERT INTO albums(dir, mtime, title, artist, artist_search) VALUES('/m/a',1,'A','Pending Lead',?)",
                 {Library::fold("Pending Lead")});
        lib::run("INSERT INTO enrich_album(dir, mbid, mb_status) VALUES('/m/a','rel-a','MB_OK')");
        artist("Big", "Big.jpg");
        // At 2000 px the stored picture is wider than the largest size sent, 1280, so the size
        // tests need no download. Its 5:4 shape is what the height check in sizes() relies on.
        QVERIFY(store("Big.jpg", pictureBytes(2000, 1600, "JPG", Qt::darkGreen)));
        m_rig = std::make_unique<PictureRig>(m_library.get(), lib::gui().databaseName());
    }
    void cleanupTestCase()
    {
        // The rig works on the library through a plain pointer, so it has to go first. The opener
        // is cleared next, as it holds a share of the book's data.
        m_rig.reset();
        art::setPhotoBookOpener({});
        m_library.reset();
        m_services.reset();
    }

    void sizes_data()
    {
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<int>("width");
        // Sizes outside the range are moved to its nearest end, 48 or 1280, and not refused.
        QTest::newRow("10 is 48") << face("Big", {{"size", 10}}) << 48;
        QTest::newRow("5000 is 1280") << face("Big", {{"size", 5000}}) << 1280;
        QTest::newRow("no size is 200") << face("Big") << 200;
        // A size sent as text is not converted: it counts as no size, so the answer is 200 and not
        // 900.
        QTest::newRow("a text size is 200") << face("Big", {{"size", "900"}}) << 200;
        QTest::newRow("the name trimmed, case aside") << face("  BIG ", {{"size", 400}}) << 400;
    }
    void sizes()
    {
        QFETCH(QJsonObject, request);
        QFETCH(int, width);
        const PictureAnswer a = m_rig->face(request);
        QVERIFY(a.isPicture());
        QCOMPARE(a.message.value("id").toInt(), 8);
        QCOMPARE(a.message.value("mime").toString(), QStringLiteral("image/jpeg"));
        QCOMPARE(a.message.value("bytes").toInt(), int(a.bytes.size()));
        QCOMPARE(a.message.value("px").toInt(), width);
        QCOMPARE(a.message.value("author").toString(), QStringLiteral("Someone"));
        QCOMPARE(a.message.value("licence").toString(), QStringLiteral("CC BY 4.0"));
        // All the sizes asked here are within the stored 2000 px. The "max" field belongs to the
        // case where the service has nothing as wide as was asked.
        QVERIFY(!a.message.contains("max"));
        // The division drops the fraction: a width of 48 gives 192 / 5 = 38, and 1280 gives 1024.
        QCOMPARE(a.image().size(), QSize(width, width * 4 / 5));
    }

    void noPhotograph_data()
    {
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<QString>("code");
        // The name is trimmed before it is judged, so three spaces count as empty and give
        // "not-found" rather than "not-yet".
        QTest::newRow("an empty name") << face("   ") << "not-found";
        // The same name gives two codes: "crate" when the request is marked for a crate, and
        // "no-photo" in the next row, where it is not.
        QTest::newRow("various artists for a crate") << face("Various Artists", {{"crate", true}}) << "crate";
        QTest::newRow("various artists") << face("Various Artists") << "no-photo";
        QTest::newRow("identified, but no photograph") << face("Pending Lead") << "no-photo";
        QTest::newRow("nothing identified yet") << face("Someone Unheard") << "not-yet";
    }
    void noPhotograph()
    {
        QFETCH(QJsonObject, request);
        QFETCH(QString, code);
        const PictureAnswer a = m_rig->face(request);
        QCOMPARE(a.message.value("t").toString(), QStringLiteral("err"));
        QCOMPARE(a.code(), code);
        QCOMPARE(a.message.value("id").toInt(), 8);
        // The three fields are "t", "id" and "code", so an error carries no message text and no
        // picture details.
        QCOMPARE(a.message.size(), 3);
    }

    // A single request at 100 downloads at width 640 and is answered when the file lands.
    void aRequestWaitsForItsDownload()
    {
        artist("Fresh", "Fresh.jpg");
        QVERIFY(m_services->serve(PictureStandIns::Lookup, lookupPath("Fresh.jpg", 640), pictureBytes(640, 640, "JPG", Qt::red)));
        m_rig->answers().clear();
        m_rig->run([](RemoteWorker &w) { w.face(3, face("Fresh", {{"size", 100}})); });
        // The call has returned without an answer, which shows that the request was parked and not
        // refused. The answer has to come later, through waitFor.
        QVERIFY(m_rig->answers().isEmpty());
        QVERIFY(m_rig->waitFor(1, 15000));
        const PictureAnswer a = m_rig->answers().first();
        QVERIFY(a.isPicture());
        QCOMPARE(a.sid, quint64(3));
        QCOMPARE(a.image().size(), QSize(100, 100));
        QVERIFY(QFileInfo::exists(facePhotoPath("Fresh.jpg")));
        // The download is written under a name ending in .part, and none may remain once the
        // photograph has its final name.
        QVERIFY(!QFileInfo::exists(facePhotoPath("Fresh.jpg") + ".part"));
        QVERIFY(downloadsIdle());
        QCOMPARE(lookups(lookupPath("Fresh.jpg", 640)), 1);
    }

    // A stored 300 px photograph asked at 800 goes at once and a wider copy is fetched; the
    // service has only 500 px, which later headers say, and no larger copy is asked again.
    void aSmallStoredPhotographIsSentAndWidened()
    {
        artist("Narrow", "Narrow.jpg");
        QVERIFY(store("Narrow.jpg", pictureBytes(300, 300, "JPG", Qt::blue)));
        QVERIFY(m_services->serve(PictureStandIns::Lookup, lookupPath("Narrow.jpg", 800), pictureBytes(500, 500, "JPG", Qt::blue)));
        const PictureAnswer first = m_rig->face(face("Narrow", {{"size", 800}}));
        QVERIFY(first.isPicture());
        // The stored picture goes out at its own 300 px and is not enlarged to 800. There is no
        // "max" yet, because the service has not been asked what it holds.
        QCOMPARE(first.message.value("px").toInt(), 300);
        QVERIFY(!first.message.contains("max"));
        QVERIFY(downloadsIdle());
        QCOMPARE(lookups(lookupPath("Narrow.jpg", 800)), 1);
        QTRY_COMPARE(QImage(facePhotoPath("Narrow.jpg")).width(), 500);

        const PictureAnswer later = m_rig->face(face("Narrow", {{"size", 800}}));
        QVERIFY(later.isPicture());
        QCOMPARE(later.message.value("px").toInt(), 500);
        // Asked for 800 and given 500, the worker now knows that there is nothing wider. The
        // lookup count below stays at 1, where without that knowledge each request at 800 would
        // start another download.
        QCOMPARE(later.message.value("max").toInt(), 500);
        QVERIFY(downloadsIdle());
        QCOMPARE(lookups(lookupPath("Narrow.jpg", 800)), 1);
    }

    // Bytes that decode but are cut short are never stored; the waiting request ends at the next
    // tick and every later one at once.
    void aBrokenDownloadIsSetAside()
    {
        artist("Broken", "Broken.jpg");
        const QByteArray whole = pictureBytes(700, 700, "JPG", Qt::yellow, true);
        // Two thirds of the file keep a valid beginning, so a decoder can still produce a picture
        // from it. The worker therefore has to check that the file is whole, not merely that it
        // decodes.
        QVERIFY(m_services->serve(PictureStandIns::Lookup, lookupPath("Broken.jpg", 640), whole.left(whole.size() * 2 / 3)));
        LogCollector::clear();
        m_rig->answers().clear();
        m_rig->run([](RemoteWorker &w) { w.face(3, face("Broken")); });
        QVERIFY(m_rig->waitFor(1, 11000));
        QCOMPARE(m_rig->answers().first().code(), QStringLiteral("not-yet"));
        QVERIFY(!QFileInfo::exists(facePhotoPath("Broken.jpg")));
        QCOMPARE(LogCollector::count("[face] Broken.jpg: ήρθε αλλά δεν είναι ολόκληρη εικόνα"), 1);
        QVERIFY(downloadsIdle());
        // The file has failed once in this run, so the second request is answered without a new
        // download and the lookup count stays at 1.
        QCOMPARE(m_rig->face(face("Broken")).code(), QStringLiteral("not-yet"));
        QCOMPARE(lookups(lookupPath("Broken.jpg", 640)), 1);
    }

    // A stored file that decodes to nothing is deleted so that it comes again; the request, which
    // had waited 11 s already, ends about a second later.
    void aPhotographThatNoLongerDecodes()
    {
        artist("Empty", "Empty.png");
        // The eight bytes are the PNG signature and the rest is zeros, so the file looks like a
        // PNG at its start but holds no image.
        QVERIFY(store("Empty.png", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(40, '\0')));
        LogCollector::clear();
        m_rig->answers().clear();
        m_rig->run([](RemoteWorker &w) { w.face(3, face("Empty", {{"_waitedMs", 11000}})); });
        QVERIFY(m_rig->answers().isEmpty());
        // The useless file is gone by the time the call returns, before the request is answered.
        // If it stayed, it would be found again and keep a good copy from being fetched.
        QVERIFY(!QFileInfo::exists(facePhotoPath("Empty.png")));
        QCOMPARE(LogCollector::count("remote: άχρηστη φωτογραφία ( δεν αποκωδικοποιείται )"), 1);
        QVERIFY(m_rig->waitFor(1, 8000));
        QCOMPARE(m_rig->answers().first().code(), QStringLiteral("not-yet"));
        QCOMPARE(m_rig->answers().first().message.value("id").toInt(), 8);
        QVERIFY(downloadsIdle());
    }

    // 24 requests of one connection may wait; the 25th is told at once, its file still fetched.
    void aConnectionWaitsFor24AtMost()
    {
        m_rig->answers().clear();
        // No picture is served for these names, so the requests can end only through the limits.
        // Starting them at 11000 ms already waited keeps the test short.
        m_rig->run([this](RemoteWorker &w) {
            for (int i = 1; i <= 25; ++i) {
                artist(QStringLiteral("Absent %1").arg(i), QStringLiteral("Absent%1.jpg").arg(i));
                w.face(4, face(QStringLiteral("Absent %1").arg(i), {{"id", i}, {"_waitedMs", 11000}}));
            }
            // Another connection still waits.
            w.face(5, face("Absent 1", {{"id", 99}, {"_waitedMs", 11000}}));
        });
        // Of 26 requests one has an answer by now. The request on connection 5 is the 26th overall
        // but still waits, so the limit is counted for each connection and not for the worker as a
        // whole.
        QCOMPARE(m_rig->answers().size(), 1);
        QCOMPARE(m_rig->answers().first().message.value("id").toInt(), 25);
        QCOMPARE(m_rig->answers().first().code(), QStringLiteral("not-yet"));
        QVERIFY(m_rig->waitFor(26, 10000));
        for (const PictureAnswer &a : m_rig->answers())
            QCOMPARE(a.code(), QStringLiteral("not-yet"));
        QVERIFY(downloadsIdle());
        QVERIFY(lookups("Absent25.jpg") >= 1);
    }

    void theQueueKeepsItsBounds()
    {
        // A queue on its own, with no worker behind it: take() only counts the threads that a
        // caller should start. Nothing empties the queue or lowers the count, so the numbers below
        // are exact.
        Fetch fetch;
        QList<Fetch::Queued> taken;
        for (int i = 0; i < 5; ++i)
            taken << fetch.take(QStringLiteral("f%1").arg(i), 100);
        // Three threads at most, counted where the names are queued.
        QCOMPARE(taken, (QList<Fetch::Queued>{Fetch::Queued::StartThread, Fetch::Queued::StartThread,
                                              Fetch::Queued::StartThread, Fetch::Queued::Taken, Fetch::Queued::Taken}));
        QCOMPARE(fetch.threads, 3);
        // With f0 to f60 there are 61 names for 60 places. New names go to the front, so f60 leads
        // and f0, the oldest, falls off the end; it has to leave wanted too, or the two would
        // drift apart.
        for (int i = 5; i < 61; ++i)
            fetch.take(QStringLiteral("f%1").arg(i), 100);
        QCOMPARE(fetch.queue.size(), 60);
        QCOMPARE(fetch.queue.first(), QStringLiteral("f60"));
        QVERIFY(!fetch.queue.contains("f0"));
        QVERIFY(!fetch.wanted.contains("f0"));
        QCOMPARE(fetch.wanted.size(), 60);
        // Asked again at several sizes: to the front, the largest kept.
        fetch.take("f30", 200);
        fetch.take("f30", 800);
        fetch.take("f30", 100);
        QCOMPARE(fetch.queue.first(), QStringLiteral("f30"));
        QCOMPARE(fetch.queue.count("f30"), 1);
        // The wanted size goes 100, 200, 800 and stays at 800 when 100 is asked again, so a small
        // request cannot shrink a larger one that is still queued.
        QCOMPARE(fetch.wanted.value("f30"), 800);
        // Being downloaded: nothing changes; failed this run: refused.
        fetch.busy.insert("b");
        // Taken is also the answer for a file already being downloaded: the caller may wait for
        // it, though nothing is queued. Refused tells the caller that waiting is pointless.
        QCOMPARE(fetch.take("b", 100), Fetch::Queued::Taken);
        QVERIFY(!fetch.queue.contains("b"));
        fetch.failed.insert("x");
        QCOMPARE(fetch.take("x", 100), Fetch::Queued::Refused);
        QVERIFY(!fetch.queue.contains("x"));
        QCOMPARE(fetch.threads, 3);
    }

    // A phone asking for many photographs at once starts no more than three downloads.
    void manyRequestsStartThreeThreads()
    {
        const std::shared_ptr<Fetch> state = m_rig->worker().faceFetchForTest();
        // Downloads left from an earlier test would count towards the three, so the test starts
        // from none.
        QVERIFY(downloadsIdle());
        int most = 0;
        m_rig->answers().clear();
        m_rig->run([this, state, &most](RemoteWorker &w) {
            for (int i = 1; i <= 80; ++i) {
                artist(QStringLiteral("Many %1").arg(i), QStringLiteral("Many%1.jpg").arg(i));
                w.face(6, face(QStringLiteral("Many %1").arg(i), {{"_waitedMs", 11500}}));
                // The lock lasts for the rest of this turn of the loop and is released before the
                // next call of face(), which works on the same state.
                QMutexLocker lock(&state->mutex);
                most = qMax(most, state->threads);
                QVERIFY(state->queue.size() <= Fetch::kQueueLimit);
            }
        });
        QVERIFY(most >= 1 && most <= 3);
        QVERIFY(m_rig->waitFor(80, 15000));
        QVERIFY(downloadsIdle());
        // Eighty names are more than the queue and three downloads can hold, so older ones may be
        // dropped. The last one asked went to the front, so it has to be fetched.
        QVERIFY(lookups("Many80.jpg") >= 1);
    }

    // A worker that goes stops its downloads and lets none outlive it for long.
    void aWorkerThatGoesStopsItsDownloads()
    {
        // A rig of its own is used because the test destroys it, while m_rig stays for the other
        // tests. The shared pointer to the state keeps it readable after the worker has gone.
        auto rig = std::make_unique<PictureRig>(m_library.get(), lib::gui().databaseName());
        const std::shared_ptr<Fetch> state = rig->worker().faceFetchForTest();
        rig->run([this](RemoteWorker &w) {
            for (int i = 1; i <= 30; ++i) {
                artist(QStringLiteral("Leaving %1").arg(i), QStringLiteral("Leaving%1.jpg").arg(i));
                w.face(9, face(QStringLiteral("Leaving %1").arg(i)));
            }
        });
        {
            QMutexLocker lock(&state->mutex);
            // Without a running download at this point, the checks after the reset would pass with
            // nothing having been stopped. The block ends the lock before the rig goes, so that
            // the downloads can take the mutex to finish.
            QVERIFY(state->threads > 0);
        }
        rig.reset();
        QVERIFY(state->stop.load());
        QMutexLocker lock(&state->mutex);
        // The count is read right after the reset, with no waiting, so the worker's end has to
        // include the end of its threads. The empty queue shows that the names still waiting were
        // given up, not downloaded first.
        QCOMPARE(state->threads, 0);
        QVERIFY(state->queue.isEmpty());
    }
};

VELMORA_TEST_MAIN_IMPL(QGuiApplication, TestFaceAnswers)
#include "tst_faceanswers.moc"
