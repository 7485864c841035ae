// How alike two names are: spelling, word order, a name standing whole inside a longer one, and
// other scripts written in Latin letters.
#include "records/namesimilarity.h"
#include "testmain.h"

#include <QtTest/QtTest>

#include <atomic>
#include <memory>
#include <thread>

using namespace velmora;

class TestNameSimilarity : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void similarity_data();
    void similarity();
    void matchingCharacters_data();
    void matchingCharacters();
    void foldedSimilarity_data();
    void foldedSimilarity();
    void craftedLongNamesFinish();
};

void TestNameSimilarity::similarity_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<double>("expected");
    QTest::newRow("equal after folding") << "Björk" << "BJORK" << 1.0;
    QTest::newRow("an empty name") << "" << "Björk" << 0.0;
    // Word view: the same words in another order.
    QTest::newRow("word order") << "Davis Miles" << "Miles Davis" << 1.0;
    // Containment: the name stands whole inside the longer text.
    QTest::newRow("a name inside an ensemble's") << "Berlin Philharmonic Karajan" << "Karajan"
                                                 << 0.55 + 0.45 * 7.0 / 27.0;
    // Character view: "coltr" and "ne" match, 7 characters of 8 and 7.
    QTest::newRow("a letter left out") << "coltrane" << "coltrne" << 2.0 * 7 / 15;
    QTest::newRow("equal texts") << "Kind of Blue" << "kind of blue" << 1.0;
    QTest::newRow("both empty") << "" << "" << 0.0;
    QTest::newRow("punctuation only folds to empty") << "?!" << "?!" << 0.0;
    // Word view: "london" and "symphony" of three words in all; in another order the shorter
    // does not stand inside the longer, and the characters share only "symphony".
    QTest::newRow("shared words count over all words") << "London Symphony" << "Symphony, London Orchestra"
                                                     << 2.0 / 3.0;
    QTest::newRow("a name at the end of a longer one") << "Berlin Karajan" << "Karajan" << 0.55 + 0.45 * 7.0 / 14.0;
    // Only the character view: "karajan" is the start of a longer word, not a whole one.
    QTest::newRow("a prefix of a longer word gets no containment") << "Karajanesque Orchestra" << "Karajan"
                                                                   << 2.0 * 7 / 29;
    QTest::newRow("a whole find after one inside a word") << "Karajanesque Karajan" << "Karajan"
                                                         << 0.55 + 0.45 * 7.0 / 20.0;
    QTest::newRow("a digit after the name continues its word") << "Karajan2 live" << "Karajan" << 2.0 * 7 / 20;
}

void TestNameSimilarity::similarity()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(double, expected);
    QVERIFY2(qAbs(mb::nameSimilarity(a, b) - expected) < 1e-9, qPrintable(QString::number(mb::nameSimilarity(a, b))));
}

void TestNameSimilarity::matchingCharacters_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("expected");
    QTest::newRow("nothing in common") << "abc" << "xyz" << 0;
    QTest::newRow("the longest run, then both sides of it") << "wikimedia" << "wikimania" << 7;
    QTest::newRow("empty") << "" << "abc" << 0;
    QTest::newRow("abcd and bcda") << "abcd" << "bcda" << 3;
    QTest::newRow("ab and ba") << "ab" << "ba" << 1;
    // "abc" is taken first; what stands before it in one text and after it in the other is lost.
    QTest::newRow("a run taken first splits the rest") << "xyzabc" << "abcxyz" << 3;
    // Long texts of ordinary shape keep their exact count.
    QTest::newRow("a 5,000-character name against itself") << QString(QStringLiteral("abcdefghij")).repeated(500)
                                                          << QString(QStringLiteral("abcdefghij")).repeated(500) << 5000;
    QTest::newRow("a short name at the end of a long one") << QString(4993, QLatin1Char('x')) + QStringLiteral("karajan")
                                                          << QStringLiteral("karajan") << 7;
    QTest::newRow("two long names sharing a middle") << QString(2000, QLatin1Char('a')) + QStringLiteral("middle")
                                                           + QString(2000, QLatin1Char('b'))
                                                     << QString(1000, QLatin1Char('c')) + QStringLiteral("middle")
                                                           + QString(1000, QLatin1Char('d'))
                                                     << 6;
}

void TestNameSimilarity::matchingCharacters()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, expected);
    QCOMPARE(mb::matchingCharacters(a.constData(), int(a.size()), b.constData(), int(b.size())), expected);
}

// Texts already folded, as the matcher passes them.
void TestNameSimilarity::foldedSimilarity_data()
{
    QTest::addColumn<QString>("x");
    QTest::addColumn<QString>("y");
    QTest::addColumn<double>("expected");
    // A letter past ASCII continues a word, so "abc" does not stand whole in "abcα x".
    QTest::newRow("a Greek letter after the name") << "abc" << "abcα x" << 2.0 * 3 / 9;
    QTest::newRow("a blank after the name") << "abc" << "abc αx" << 0.55 + 0.45 * 3 / 6;
    QTest::newRow("not folded again") << "Abc" << "abc" << 2.0 * 2 / 6;
    // Equal lengths: neither can stand inside the other; the words decide.
    QTest::newRow("equal lengths, words in another order") << "ab cd" << "cd ab" << 1.0;
    QTest::newRow("runs of blanks are no words") << "ab  cd" << "cd ab" << 1.0;
}

void TestNameSimilarity::foldedSimilarity()
{
    QFETCH(QString, x);
    QFETCH(QString, y);
    QFETCH(double, expected);
    const double got = mb::foldedSimilarity(x, y);
    QVERIFY2(qAbs(got - expected) < 1e-9, qPrintable(QString::number(got)));
    QVERIFY2(qAbs(mb::foldedSimilarity(y, x) - expected) < 1e-9, "the order of the two texts matters");
}

// Hostile tags, as a scan compares an album's titles: in each pair every shared run is one character
// long and sits at the front of what is left, so the exact rule would search nearly both whole
// texts once per character, thousands of times per pair, and the album would stall the scan for
// minutes. The comparisons run on a thread of their own and must all answer, each within the
// possible range, well inside a bound far above what they need (under a second here).
void TestNameSimilarity::craftedLongNamesFinish()
{
    struct Outcome
    {
        std::atomic<bool> finished{false};
        QStringList faults; // written by the worker before finished is set
    };
    auto outcome = std::make_shared<Outcome>();
    std::thread([outcome] {
        const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwx");
        for (int k = 0; k + 2 < letters.size(); k += 2) {
            const QChar shared = letters.at(k);
            const QString a = (QString(shared) + letters.at(k + 1)).repeated(2500);
            const QString b = (QString(shared) + letters.at(k + 2)).repeated(2500);
            const int count = mb::matchingCharacters(a.constData(), int(a.size()), b.constData(), int(b.size()));
            if (count < 1 || count > 2500)
                outcome->faults.append(QStringLiteral("%1 shared characters").arg(count));
            const double likeness = mb::nameSimilarity(a, b);
            if (likeness < 0 || likeness > 1)
                outcome->faults.append(QStringLiteral("likeness %1").arg(likeness));
        }
        outcome->finished.store(true);
    }).detach();
    QVERIFY2(QTest::qWaitFor([&] { return outcome->finished.load(); }, 60000), "the comparisons are still running");
    QVERIFY2(outcome->faults.isEmpty(), qPrintable(outcome->faults.join(QStringLiteral(", "))));
}

VELMORA_TEST_MAIN(TestNameSimilarity)
#include "tst_namesimilarity.moc"
