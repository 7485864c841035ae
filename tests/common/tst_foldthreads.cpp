// The fold is called from several index-building and identification threads at once, and its
// tables are built on first use. This program makes that first use happen on many threads at the
// same moment, so nothing may run the fold before the threads start.
#include "common/romanise.h"
#include "common/scripts.h"
#include "common/textfold.h"
#include "testmain.h"

#include <future>
#include <thread>

using namespace velmora::textfold;

namespace {

const std::vector<std::string> &inputs()
{
    static const std::vector<std::string> list = {
        "", "!!!", "Rock & Roll", "Café Olé", "Λόγος", "Symphony No. 9", "The Mix Tape",
        "Το Τραγούδι της Νύχτας", "a\xFF" "b", "Straße", "Blue Sky Blue Moon", "Η Θάλασσα",
        "Τσάι", "Объезд", "Україна", "Йога", "Thalassa", "4ychi", "Live in Αθήνα", "שיר Αθήνα",
        "Hara", "h agapi", "Kairos", "Chaika", "Zhizn", "\xE2\x82z\xC3", "\xED\xA0\x80 Μπ",
        "한국 音楽 Музыка", std::string("nul\0byte", 8),
    };
    return list;
}

// Everything the fold answers for every input, as one list of texts.
std::vector<std::string> foldEverything()
{
    std::vector<std::string> out;
    for (const std::string &in : inputs()) {
        out.push_back(foldText(in));
        out.push_back(foldForMatch(in));
        for (const auto &word : foldedWords(in))
            out.push_back("w:" + word);
        out.push_back(romanise(in));
        out.push_back(std::to_string(scriptOf(in)) + "/" + std::to_string(scriptMask(in)));
        std::string key = "(none)";
        romanisedKey(in, "Live", &key);
        out.push_back(key);
        for (const auto &variant : romanisedVariants(in, 6))
            out.push_back("v:" + variant);
        out.push_back(std::to_string(foldStopWords().size()));
    }
    return out;
}

} // namespace

class TestFoldThreads : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void manyThreadsFoldAlike();
};

void TestFoldThreads::manyThreadsFoldAlike()
{
    constexpr int threadCount = 8;
    constexpr int rounds = 50;
    std::promise<void> startGun;
    const std::shared_future<void> start = startGun.get_future().share();

    std::vector<std::vector<std::string>> firstRound(threadCount);
    std::vector<int> roundsThatDiffered(threadCount, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            start.wait();
            firstRound[size_t(t)] = foldEverything();
            for (int r = 1; r < rounds; ++r) {
                if (foldEverything() != firstRound[size_t(t)])
                    ++roundsThatDiffered[size_t(t)];
            }
        });
    }
    startGun.set_value();
    for (auto &thread : threads)
        thread.join();

    // Only now, with every table long built, the single-threaded answer.
    const std::vector<std::string> reference = foldEverything();
    QVERIFY(reference.size() > inputs().size() * 6);
    for (int t = 0; t < threadCount; ++t) {
        QCOMPARE(roundsThatDiffered[size_t(t)], 0);
        QVERIFY2(firstRound[size_t(t)] == reference, qPrintable(QStringLiteral("thread %1").arg(t)));
    }
}

VELMORA_TEST_MAIN(TestFoldThreads)
#include "tst_foldthreads.moc"
