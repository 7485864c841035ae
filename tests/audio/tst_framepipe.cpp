// The hand-off of decoded frames to a worker thread: every chunk arrives once, whole and in order,
// the closing runs after the last one, and neither side is left waiting, however few chunks come
// and however far the worker falls behind.
#include "audio/compare/framepipe.h"
#include "testmain.h"

#include <QtTest/QtTest>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using velmora::cmp::FramePipe;

namespace {

// The frames of chunk i: its number in every sample, the chunk's length varying with i.
std::vector<float> chunkOf(int i)
{
    return std::vector<float>(size_t(2 * (1 + i % 7)), float(i));
}

} // namespace

class TestFramePipe : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void handOff_data();
    void handOff();
};

void TestFramePipe::handOff_data()
{
    QTest::addColumn<int>("chunks");
    QTest::addColumn<bool>("workerHeld"); // the worker's first chunk waits until the queue has filled
    QTest::addColumn<bool>("shared"); // each chunk is one copy handed to this pipe and to a second
    QTest::newRow("none") << 0 << false << false;
    QTest::newRow("one") << 1 << false << false;
    QTest::newRow("fewer than a wake's batch") << 3 << false << false;
    QTest::newRow("many, the worker keeping up") << 500 << false << false;
    QTest::newRow("many, the worker held while the queue fills") << 500 << true << false;
    QTest::newRow("many shared, one worker held") << 500 << true << true;
}

void TestFramePipe::handOff()
{
    QFETCH(int, chunks);
    QFETCH(bool, workerHeld);
    QFETCH(bool, shared);
    // Written by the pipe's thread, read after close.
    std::vector<float> got;
    int calls = 0;
    int doneCalls = 0;
    size_t gotWhenDone = 0;
    std::mutex gate;
    std::condition_variable opened;
    bool open = !workerHeld;
    std::atomic<int> pushed{0};
    std::vector<float> gotBySecond; // written by the second pipe's thread, read after its close
    FramePipe second(2, [&](const float *frames, int count) { gotBySecond.insert(gotBySecond.end(), frames, frames + 2 * count); },
                     {});
    FramePipe pipe(
        2,
        [&](const float *frames, int count) {
            if (calls++ == 0) {
                std::unique_lock<std::mutex> lock(gate);
                opened.wait(lock, [&] { return open; });
            }
            got.insert(got.end(), frames, frames + 2 * count);
        },
        [&] {
            ++doneCalls;
            gotWhenDone = got.size();
        });
    std::thread producer([&] {
        for (int i = 0; i < chunks; ++i) {
            std::vector<float> chunk = chunkOf(i);
            if (shared) {
                const auto one = std::make_shared<const std::vector<float>>(chunk);
                pipe.push(one);
                second.push(one);
            } else {
                pipe.push(chunk.data(), int(chunk.size() / 2));
                // The caller's buffer is its own again once push returns.
                std::fill(chunk.begin(), chunk.end(), -1.0f);
            }
            ++pushed;
        }
        pipe.push(nullptr, 0); // nothing to hand on
    });
    if (workerHeld) {
        // More than a wake's batch waits behind the held chunk before the worker goes on.
        QTRY_VERIFY_WITH_TIMEOUT(pushed.load() >= 20, 30000);
        {
            std::lock_guard<std::mutex> lock(gate);
            open = true;
        }
        opened.notify_all();
    }
    producer.join();
    pipe.close();
    pipe.close(); // a second close, as the destructor makes, finds nothing to wait for
    second.close();

    std::vector<float> expected;
    for (int i = 0; i < chunks; ++i) {
        const std::vector<float> chunk = chunkOf(i);
        expected.insert(expected.end(), chunk.begin(), chunk.end());
    }
    QCOMPARE(calls, chunks);
    QVERIFY(got == expected);
    QCOMPARE(doneCalls, 1);
    QCOMPARE(gotWhenDone, expected.size());
    QVERIFY(gotBySecond == (shared ? expected : std::vector<float>()));
}

VELMORA_TEST_MAIN(TestFramePipe)
#include "tst_framepipe.moc"
