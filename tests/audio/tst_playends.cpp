// The end of a play against requests that land at the same moment: a stop or a new request just
// after a track ended, and a storm of requests from another thread around the ends of tracks.
#include "audio/audioengine.h"

#include "common/settings.h"
#include "audiofixtures.h"
#include "dsdfixture.h"
#include "enginewait.h"
#include "enginerig.h"
#include "testmain.h"

#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

#include <atomic>
#include <chrono>
#include <thread>

using velmora::test::RecordingSink;
using velmora::test::waitForEnd;

namespace {

const QString hwDevice = QStringLiteral("hw:CARD=Test,DEV=0");

struct Rig : velmora::test::EngineRig
{
    explicit Rig(bool realTime = false)
        : EngineRig(realTime ? velmora::test::realTimeScript() : RecordingSink::Script(), hwDevice)
    {
    }
};

// Waits without running the event loop, so the engine's poll cannot report anything meanwhile.
bool waitUntilStopped(AudioEngine &engine, int timeoutMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (engine.playing()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs an action on the thread that logs a line containing the fragment, while it logs it.
class OnLogLine
{
public:
    OnLogLine(const QString &fragment, std::function<void()> action)
        : m_fragment(fragment), m_action(std::move(action))
    {
        s_self = this;
        m_previous = qInstallMessageHandler(handler);
    }
    ~OnLogLine()
    {
        qInstallMessageHandler(m_previous);
        s_self = nullptr;
    }
    int fired() const { return m_fired.load(); }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        OnLogLine *self = s_self;
        if (self && message.contains(self->m_fragment) && self->m_fired.fetch_add(1) == 0)
            self->m_action();
        if (self && self->m_previous)
            self->m_previous(type, context, message);
    }
    static inline OnLogLine *s_self = nullptr;
    QString m_fragment;
    std::function<void()> m_action;
    QtMessageHandler m_previous = nullptr;
    std::atomic<int> m_fired{0};
};

} // namespace

class TestPlayEnds : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString shortA, shortB, dsdA, dsdB;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        shortA = velmora::test::makeTone(dir.path(), "a.flac", 44100, 16, 2, 0.12);
        shortB = velmora::test::makeTone(dir.path(), "b.flac", 44100, 16, 2, 0.08, 660);
        QVERIFY(!shortA.isEmpty() && !shortB.isEmpty());
        // About 0.1 s of DSD64 each, native DSD words in a DSF file.
        for (const QString &name : {QStringLiteral("a.dsf"), QStringLiteral("b.dsf")}) {
            const int bytes = 4096 * 9;
            QByteArray left(bytes, char(0x69)), right(bytes, char(0x96));
            using namespace velmora::test;
            const QByteArray data = dsfBlocks(left, right, 4096);
            const QByteArray file = dsfHeader() + dsfFmt(2, 2822400, 1, quint64(bytes) * 8, 4096)
                                    + dsfChunk("data", data);
            QVERIFY(writeFile(dir.filePath(name), file));
        }
        dsdA = dir.filePath("a.dsf");
        dsdB = dir.filePath("b.dsf");
    }

    void init() { velmora::Settings().clear(); }

    void stopJustAfterTheEndStartsNothing_data()
    {
        QTest::addColumn<bool>("dsd");
        QTest::newRow("file") << false;
        QTest::newRow("DSD file") << true;
    }
    void stopJustAfterTheEndStartsNothing()
    {
        QFETCH(bool, dsd);
        for (int run = 0; run < 3; ++run) {
            Rig rig(true);
            QSignalSpy finished(rig.engine.get(), &AudioEngine::trackFinished);
            if (dsd)
                rig.engine->playDsdFile(dsdA);
            else
                rig.engine->play(shortA);
            // The track ends; the listener presses stop before the poll has told anyone.
            QVERIFY(waitUntilStopped(*rig.engine, 5000));
            QVERIFY(rig.sink->streams().value(0).drains == 1); // it did end, not fail
            rig.engine->stop();
            QTest::qWait(500);
            QCOMPARE(finished.size(), 0);
        }
    }

    // A request that lands between the end's test of the play and its stop must not be stopped by
    // that end: it plays, and the end of the play it replaced is not reported.
    void requestAtTheVeryEndIsNotLost()
    {
        Rig rig;
        QSignalSpy finished(rig.engine.get(), &AudioEngine::trackFinished);
        // A range far longer than the file ends early with a warning, logged inside the end.
        OnLogLine hook(QStringLiteral("[audio] ended after"), [&] { rig.engine->play(shortB); });
        rig.engine->play(shortA, 0, 6000);
        QTRY_COMPARE_WITH_TIMEOUT(hook.fired(), 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.sink->streams().size(), 2, 5000);
        QVERIFY(waitForEnd(*rig.engine, 5000));
        QTest::qWait(300);
        QCOMPARE(finished.size(), 1);
        QVERIFY(!rig.engine->playing());
    }

    void requestStormAroundTrackEnds_data()
    {
        QTest::addColumn<bool>("dsd");
        QTest::newRow("file") << false;
        QTest::newRow("DSD file") << true;
    }
    // Another thread plays, queues, seeks and stops at random moments around the ends of short
    // tracks; afterwards the engine still takes a request and plays it to its end.
    void requestStormAroundTrackEnds()
    {
        QFETCH(bool, dsd);
        Rig rig(true);
        const QString a = dsd ? dsdA : shortA;
        const QString b = dsd ? dsdB : shortB;
        std::atomic<bool> done{false};
        std::atomic<int> lost{0};
        std::thread storm([&] {
            QRandomGenerator random(dsd ? 17 : 4);
            AudioEngine &engine = *rig.engine;
            for (int i = 0; i < 150; ++i) {
                switch (random.bounded(6)) {
                case 0:
                case 1: {
                    const qsizetype opens = rig.sink->opens().size();
                    dsd ? engine.playDsdFile(a) : engine.play(a);
                    // Nothing else is asked meanwhile: the engine takes this request.
                    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
                    while (rig.sink->opens().size() == opens && std::chrono::steady_clock::now() < until)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    if (rig.sink->opens().size() == opens)
                        ++lost;
                    break;
                }
                case 2:
                    dsd ? engine.queueNextDsdFile(b) : engine.queueNext(b, 0, -1);
                    break;
                case 3:
                    engine.seek(random.bounded(150));
                    break;
                case 4:
                    engine.stop();
                    break;
                default:
                    engine.pause();
                    engine.resume();
                    break;
                }
                // Around a track's length, so that requests keep meeting its end.
                std::this_thread::sleep_for(std::chrono::milliseconds(random.bounded(60, 140)));
            }
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 120000);
        storm.join();
        QCOMPARE(lost.load(), 0);

        QSignalSpy finished(rig.engine.get(), &AudioEngine::trackFinished);
        dsd ? rig.engine->playDsdFile(b) : rig.engine->play(b);
        QVERIFY2(waitForEnd(*rig.engine, 5000), "the engine no longer plays what it is asked");
        QCOMPARE(finished.size(), 1);
        QVERIFY(!rig.engine->playing());
    }
};

VELMORA_TEST_MAIN(TestPlayEnds)
#include "tst_playends.moc"
