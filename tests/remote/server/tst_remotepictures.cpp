// Sleeves and photographs as a phone over real TLS receives them: the header and the one binary
// frame that decodes as a picture of the stated size, the album's picture list and the warming
// request, the cap of 48 pictures in flight and the oldest waiting picture giving way to a newer
// one, and a connection's pictures dropped when it goes.
#include "logcollector.h"
#include "modelsfixture.h"
#include "phonerun.h"
#include "picturefixtures.h"
#include "serverrig.h"
#include "testfiles.h"
#include "testmain.h"

#include "remote/queries/remoteworker.h"
#include "remote/server/remoteserver.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QSemaphore>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtTest/QtTest>

#include <memory>

using namespace velmora;
using namespace velmora::test;

namespace {

// Each test writes a phone's part as a JSON list of steps, plays it against a server in this
// process and compares the messages that come back, in order. step and send build the entries, art
// the picture requests; runPhone returns once the script has ended, while PhoneRun leaves the test
// free to act in the middle. Where pictures must pile up, ImageHold blocks the image worker and
// marker files pace the phone. The tests share the library, server and pairing made in
// initTestCase, so init waits for the previous connection to go.
QJsonObject step(const char *what, const QJsonObject &fields = {})
{
    QJsonObject s{{"do", QLatin1String(what)}};
    for (auto it = fields.begin(); it != fields.end(); ++it)
        s.insert(it.key(), it.value());
    return s;
}

// The message stays nested under "obj", so its own keys, such as "id", cannot mix with those of
// the step.
QJsonObject send(const QJsonObject &obj)
{
    return step("send", {{"obj", obj}});
}

// Holds the image worker's thread until released, as a slow picture would.
class ImageHold
{
public:
    // Queues a blocking call on the worker's own thread and waits up to 10 s for it to start. Once
    // held() is true, work queued to that thread stays waiting until release().
    explicit ImageHold(RemoteWorker *worker)
    {
        QMetaObject::invokeMethod(worker, [entered = m_entered, release = m_release] {
            entered->release();
            release->acquire();
        }, Qt::QueuedConnection);
        m_held = m_entered->tryAcquire(1, 10000);
        // The call has not started in time: its permit is given in advance, so that it passes
        // straight through if it runs later.
        if (!m_held)
            m_release->release();
    }
    ~ImageHold() { release(); }
    bool held() const { return m_held; }
    void release()
    {
        // m_held lets one permit out at most, so an explicit release() followed by the destructor
        // does not give two.
        if (m_held)
            m_release->release();
        m_held = false;
    }

private:
    // The queued call holds its own references to both semaphores, so they stay alive if it runs
    // or finishes after this object is gone.
    std::shared_ptr<QSemaphore> m_entered = std::make_shared<QSemaphore>();
    std::shared_ptr<QSemaphore> m_release = std::make_shared<QSemaphore>();
    bool m_held = false;
};

} // namespace

class TestRemotePictures : public QObject
{
    Q_OBJECT
    std::unique_ptr<LookFixture> m_f;
    ServerRig m_remote;
    std::unique_ptr<LogCollector> m_log;

    QString state() const { return m_remote.filePath("phone"); }
    // These steps hold no pairing, so they rely on the one made in initTestCase. afterWelcome
    // takes the login's messages off the results, and got.at(0) answers the first request after
    // it.
    QJsonArray login() const { return {step("open"), step("hello", {{"name", "Picture phone"}}), step("auth")}; }
    QJsonObject art(const QJsonValue &id, const QJsonObject &fields = {}) const
    {
        QJsonObject m{{"t", "art"}, {"id", id}, {"dir", m_f->key("b01")}};
        // A given field replaces a default of the same name: art(4, {{"dir", ...}}) asks for b02
        // instead of b01.
        for (auto it = fields.begin(); it != fields.end(); ++it)
            m.insert(it.key(), it.value());
        return m;
    }
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_remote.isValid());
        m_log = std::make_unique<LogCollector>();
        m_f = std::make_unique<LookFixture>();
        QVERIFY(m_f->isValid());
        // The sizes expected below follow from this 4:3 cover; the booklet page beside it gives
        // the second row of the "faces" answer.
        QVERIFY(writeFileMakingFolders(m_f->path("b01/cover.jpg"), pictureBytes(1200, 900, "JPG", Qt::darkRed, true)));
        QVERIFY(writeFileMakingFolders(m_f->path("b01/booklet 01.jpg"), pictureBytes(100, 140, "JPG", Qt::darkBlue)));
        // The last field is the cover's path. b02 has none, which is what makes its picture
        // request end in "not-yet".
        QVERIFY(commitAlbums(*m_f, {{"b01", "Pictured", "Someone", "Jazz", {}, m_f->path("b01/cover.jpg")},
                                    {"b02", "Bare", "Someone", "Jazz", {}, QString()}}));
        QVERIFY(m_remote.start(&m_f->library()));
        // The pairing hello gives no name.
        QVERIFY(m_remote.pair(QStringLiteral("phone"), QString()));
    }
    // The tests take a clientCount() of 1 and sidForTest(0) to mean their own phone, which holds
    // only once the previous one has gone.
    void init() { QTRY_COMPARE(m_remote.server().clientCount(), 0); }
    void cleanupTestCase()
    {
        // The server was started with a pointer to the fixture's library, so it stops before the
        // fixture is destroyed.
        m_remote.stop();
        m_f.reset();
    }

    // The header, then one frame that decodes at the stated size; the list and the warming.
    void aSleeveReachesThePhone()
    {
        QJsonArray s = login();
        s.append(send(art(1, {{"size", 300}})));
        s.append(step("recv"));
        // "keep" brings the frame's bytes back as base64 for decoding; the other tests leave it
        // out and get no picture to decode.
        s.append(step("recv", {{"keep", true}}));
        s.append(send(art("tile", {{"size", 200}, {"tile", true}})));
        s.append(step("recv"));
        s.append(step("recv", {{"keep", true}}));
        s.append(send({{"t", "q"}, {"q", "faces"}, {"id", 2}, {"dir", m_f->key("b01")}}));
        s.append(step("recv"));
        s.append(send({{"t", "q"}, {"q", "prepare-art"}, {"id", 3}, {"dir", m_f->key("b01")}}));
        s.append(step("recv"));
        s.append(send(art(4, {{"dir", m_f->key("b02")}})));
        s.append(step("recv"));
        s.append(step("close"));
        const QList<QJsonObject> got = ServerRig::afterWelcome(runPhone(m_remote.port(), state(), s));
        // Five requests give seven messages: two for each of the two pictures, and one each for
        // the list, the warming and the refusal.
        QCOMPARE(got.size(), 7);

        const QJsonObject meta = got.at(0);
        QCOMPARE(meta.value("t").toString(), QStringLiteral("art-meta"));
        QCOMPARE(meta.value("id").toInt(), 1);
        QCOMPARE(meta.value("mime").toString(), QStringLiteral("image/jpeg"));
        const QByteArray bytes = QByteArray::fromBase64(got.at(1).value("b64").toString().toLatin1());
        // The length is checked twice against the header: as the frame's reported size and as the
        // bytes actually decoded.
        QCOMPARE(got.at(1).value("binary").toInt(), meta.value("bytes").toInt());
        QCOMPARE(int(bytes.size()), meta.value("bytes").toInt());
        // Width 300 of a 1200 x 900 cover gives a height of 300 * 900 / 1200 = 225.
        QCOMPARE(QImage::fromData(bytes, "JPG").size(), QSize(300, 225));

        // A cover 1200 x 900 is not wide enough to be cut for a tile.
        QCOMPARE(got.at(2).value("id").toString(), QStringLiteral("tile"));
        QCOMPARE(QImage::fromData(QByteArray::fromBase64(got.at(3).value("b64").toString().toLatin1())).size(), QSize(200, 150));

        QCOMPARE(got.at(4).value("id").toInt(), 2);
        QCOMPARE(got.at(4).value("total").toInt(), 2);
        QCOMPARE(got.at(4).value("rows").toArray(), (QJsonArray{QJsonObject{{"kind", "front"}}, QJsonObject{{"kind", "booklet"}}}));
        QCOMPARE(got.at(5), (QJsonObject{{"t", "r"}, {"id", 3}, {"total", 0}, {"rows", QJsonArray()}}));
        QCOMPARE(got.at(6), (QJsonObject{{"t", "err"}, {"id", 4}, {"code", "not-yet"}}));
        QTRY_COMPARE(m_remote.server().imagesInFlightForTest(m_remote.server().sidForTest(0)), 0);
    }

    // 48 pictures wait; the 49th is refused, and after 1500 ms a newer one pushes out the oldest.
    void busyPhonesAreRefusedAndSuperseded()
    {
        const QString go = m_remote.filePath("go");
        const QString sent = m_remote.filePath("sent");
        // A marker left from before would let the phone start, or the test go on, too early.
        QFile::remove(go);
        QFile::remove(sent);
        QJsonArray s = login();
        s.append(step("wait_file", {{"path", go}}));
        for (int i = 1; i <= 49; ++i)
            s.append(send(art(i, {{"size", 64}})));
        // With the worker held no picture can arrive, so this read gets the refusal of 49.
        s.append(step("recv"));
        // 1.7 s takes request 50 past the 1500 ms; sent at once it would meet a full cap as 49
        // did.
        s.append(step("sleep", {{"s", 1.7}}));
        s.append(send(art(50, {{"size", 64}})));
        s.append(step("recv"));
        s.append(step("mark", {{"path", sent}}));
        // 50 took the place of 1, so 48 pictures are still due, each a header and a frame.
        for (int i = 0; i < 48; ++i) {
            s.append(step("recv"));
            s.append(step("recv"));
        }
        s.append(step("close"));

        PhoneRun run(m_remote.port(), state(), s);
        // The phone is logged in but waits for the go file, so the worker is held before the first
        // picture is asked for. Otherwise some could be served and the cap not reached.
        QTRY_COMPARE_WITH_TIMEOUT(m_remote.server().clientCount(), 1, 30000);
        // Declared after run, so a check that fails and returns early frees the worker before run
        // is destroyed.
        ImageHold hold(m_remote.server().imageWorkerForTest());
        QVERIFY(hold.held());
        QVERIFY(writeFile(go, "go"));
        // The phone writes this mark after reading both refusals; releasing earlier would let
        // pictures in among them and empty the queue.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(sent), 30000);
        hold.release();
        QVERIFY(run.wait());
        const QList<QJsonObject> got = ServerRig::afterWelcome(run.result());
        QCOMPARE(got.size(), 2 + 96);
        QCOMPARE(got.at(0), (QJsonObject{{"t", "err"}, {"id", 49}, {"code", "busy"}, {"msg", "too many requests in flight"}}));
        QCOMPARE(got.at(1), (QJsonObject{{"t", "err"}, {"id", 1}, {"code", "busy"}, {"msg", "superseded by a newer picture"}}));
        // Newest first: 50, then 48 down to 2.
        QList<int> order;
        // Going by twos also checks that each header is followed directly by its own frame.
        for (int i = 2; i < got.size(); i += 2) {
            QCOMPARE(got.at(i).value("t").toString(), QStringLiteral("art-meta"));
            QCOMPARE(got.at(i + 1).value("binary").toInt(), got.at(i).value("bytes").toInt());
            order << got.at(i).value("id").toInt();
        }
        QList<int> expected{50};
        for (int i = 48; i >= 2; --i)
            expected << i;
        QCOMPARE(order, expected);
    }

    // A phone that goes leaves no waiting pictures behind: the next phone is served at once.
    void aClosedConnectionsPicturesAreDropped()
    {
        const QString go = m_remote.filePath("go2");
        QFile::remove(go);
        QJsonArray first = login();
        first.append(step("wait_file", {{"path", go}}));
        // Twenty stay below the cap of 48, so the count can reach 20 with none refused.
        for (int i = 1; i <= 20; ++i)
            first.append(send(art(i, {{"size", 2000}})));
        // Keeps the connection open for a moment, so that the test can see all twenty counted
        // before it closes.
        first.append(step("sleep", {{"s", 0.5}}));
        first.append(step("close"));
        {
            PhoneRun run(m_remote.port(), state(), first);
            QTRY_COMPARE_WITH_TIMEOUT(m_remote.server().clientCount(), 1, 30000);
            // Read while the phone is connected, because the count is asked for again by this
            // number after it has gone.
            const quint64 sid = m_remote.server().sidForTest(0);
            ImageHold hold(m_remote.server().imageWorkerForTest());
            QVERIFY(hold.held());
            QVERIFY(writeFile(go, "go"));
            QTRY_COMPARE_WITH_TIMEOUT(m_remote.server().imagesInFlightForTest(sid), 20, 30000);
            QVERIFY(run.wait());
            QTRY_COMPARE(m_remote.server().clientCount(), 0);
            // The worker is still held here, so the count fell because the connection closed and
            // not because the pictures were served.
            QCOMPARE(m_remote.server().imagesInFlightForTest(sid), 0);
            hold.release();
        }
        // Only lines logged from here on, during the second phone's visit, may count below.
        LogCollector::clear();
        QJsonArray second = login();
        second.append(send(art(77, {{"size", 64}})));
        second.append(step("recv"));
        second.append(step("recv"));
        second.append(step("close"));
        const QList<QJsonObject> got = ServerRig::afterWelcome(runPhone(m_remote.port(), state(), second));
        QCOMPARE(got.size(), 2);
        QCOMPARE(got.at(0).value("id").toInt(), 77);
        // The twenty had waited while the worker was held: had they stayed on the stack, each would
        // have been served (and logged as waiting) before the next phone's picture.
        QCOMPARE(LogCollector::count(QStringLiteral("[rq] the phone's 'art' waited")), 0);
    }
};

VELMORA_TEST_MAIN_IMPL(QGuiApplication, TestRemotePictures)
#include "tst_remotepictures.moc"
