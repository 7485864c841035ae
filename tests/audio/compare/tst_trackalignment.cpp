// Following a track from one version into another: by title near the same place, by length with a
// uniform speed difference corrected.
#include "audio/compare/trackalignment.h"
#include "testmain.h"

#include <QtTest/QtTest>

using namespace velmora::family;

namespace {

QList<int> ints(std::initializer_list<int> list)
{
    return QList<int>(list);
}

QStringList words(const QString &text)
{
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('|'));
}

} // namespace

class TestTrackAlignment : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void alignment_data();
    void alignment();
};

void TestTrackAlignment::alignment_data()
{
    QTest::addColumn<QList<int>>("a");
    QTest::addColumn<QStringList>("aTitles");
    QTest::addColumn<QList<int>>("b");
    QTest::addColumn<QStringList>("bTitles");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("same");
    const QList<int> lengths = ints({241, 198, 305, 222, 187, 264, 230, 201});
    const QStringList titles = words("Lamplight|Harbour Wall|Slow Bells|Paper Boats|North Window|Salt Road|Long Quay|Tin Roof");
    QTest::newRow("identical") << lengths << titles << lengths << titles << 4 << 4 << true;
    // A bonus track at position 2 of B: the later tracks sit one place on.
    QTest::newRow("bonus track") << lengths << titles << ints({241, 198, 150, 305, 222, 187, 264, 230, 201})
                                 << words("Lamplight|Harbour Wall|Bonus|Slow Bells|Paper Boats|North Window|Salt Road|Long Quay|Tin Roof")
                                 << 5 << 6 << true;
    // Moved more than three places, equal lengths nowhere near: not found by title or length.
    QTest::newRow("title too far") << ints({100, 200, 300, 400, 500}) << words("A1|B2|C3|D4|E5")
                                   << ints({900, 910, 920, 930, 940, 950, 960, 100}) << words("x1|x2|x3|x4|x5|x6|x7|A1")
                                   << 0 << -1 << false;
    QTest::newRow("placeholder titles align by length") << ints({100, 200, 300}) << words("Track 01|Track 02|Track 03")
                                                        << ints({300, 100, 200}) << words("Track 01|Track 02|Track 03")
                                                        << 1 << 2 << true;
    QTest::newRow("loose title") << ints({100, 200, 300}) << words("aa|01 Night Song (live)|cc")
                                 << ints({900, 990, 210, 5000}) << words("xx|yy|Night Song|zz") << 1 << 2 << true;
    // Every track of B 4 % longer: A is scaled and the tracks align by length.
    QTest::newRow("4 % slower") << ints({200, 250, 300, 350}) << words("a1|b2|c3|d4")
                                << ints({208, 260, 312, 364}) << words("w1|x2|y3|z4") << 2 << 2 << true;
    QTest::newRow("4 % slower, found by scale only") << ints({200, 250, 300, 350, 400}) << words("a1|b2|c3|d4|e5")
                                                     << ints({208, 260, 500, 364, 416, 312}) << words("w1|x2|y3|z4|q5|r6")
                                                     << 2 << 5 << true;
    QTest::newRow("ratio 1.06 not applied") << ints({200, 250, 300, 350, 400}) << words("a1|b2|c3|d4|e5")
                                            << ints({212, 265, 500, 371, 424, 318}) << words("w1|x2|y3|z4|q5|r6")
                                            << 2 << -1 << false;
    // Equal tracks 4 % longer agree just as well shifted by one place: no speed difference is
    // taken, and nothing is near enough without it.
    QTest::newRow("shift by one refused") << ints({300, 300, 300, 300, 300, 300}) << words("a1|b2|c3|d4|e5|f6")
                                          << ints({312, 312, 312, 312, 312, 312}) << words("w1|x2|y3|z4|q5|r6")
                                          << 2 << -1 << false;
    QTest::newRow("missing length at the place") << ints({100, 200, 300}) << words("a1|b2|c3") << ints({100, 0, 300})
                                                 << words("x1|y2|z3") << 1 << 1 << true;
    QTest::newRow("past the end") << ints({100, 200}) << words("a1|b2") << ints({100, 200}) << words("a1|b2") << 2 << -1
                                  << false;
    QTest::newRow("no lengths in B") << ints({100, 200}) << words("a1|b2") << QList<int>() << QStringList() << 0 << -1
                                     << false;
    QTest::newRow("a later track stands in") << ints({100, 500, 300}) << words("aa|bb|cc") << ints({900, 990, 300, 800})
                                             << words("xx|yy|cc|zz") << 1 << 2 << false;
}

void TestTrackAlignment::alignment()
{
    QFETCH(QList<int>, a);
    QFETCH(QStringList, aTitles);
    QFETCH(QList<int>, b);
    QFETCH(QStringList, bTitles);
    QFETCH(int, from);
    QFETCH(int, index);
    QFETCH(bool, same);
    const Aligned answer = alignVersionTrack(a, from, b, aTitles, bTitles);
    QCOMPARE(answer.index, index);
    QCOMPARE(answer.same, same);
}

VELMORA_TEST_MAIN(TestTrackAlignment)
#include "tst_trackalignment.moc"
