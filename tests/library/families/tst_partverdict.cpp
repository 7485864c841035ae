// Which disc, run of discs or whole release a folder holds: lengths first, then the layers' format
// names, the disc number, and the titles when lengths decide nothing.
#include "library/families/partverdict.h"
#include "testmain.h"

#include <QtTest/QtTest>

using namespace velmora::family;

namespace {

// Shifting each track by the same amount makes the largest and the mean difference both equal to
// seconds, so one number places a row on either side of both limits.
QList<int> plus(const QList<int> &lengths, int seconds)
{
    QList<int> out;
    for (int s : lengths)
        out.append(s + seconds);
    return out;
}

// The discs differ in lengths and mostly in track count, so a folder taken from one fits at one
// place only. The joined lists below are built from these constants and must stay after them,
// since initialisation follows the order of definition.
const QList<int> disc1{200, 210, 220};
const QList<int> disc2{300, 310, 320, 330};
const QList<int> disc3{400, 410, 420};
const QList<int> disc4{150, 160};
const QList<int> threeDiscs = disc1 + disc2 + disc3;
// Running track counts, one per medium: 3, then 3+4=7, then 7+3=10. Medium 2 therefore covers
// positions 3 to 6, counted from 0.
const QList<int> threeEnds{3, 7, 10};
const QList<int> fourDiscs = disc1 + disc2 + disc3 + disc4;
const QList<int> fourEnds{3, 7, 10, 12};
// Two media with the same lengths, so that lengths alone cannot choose between them.
const QList<int> twins = disc2 + disc2;
const QList<int> twinEnds{4, 8};

// The words are all different, so two slices share titles only where their positions overlap.
const QStringList words{"amber",  "birch",   "cedar",   "dune",    "ember",  "fjord",  "grove",   "heath",
                        "inlet",  "juniper", "kestrel", "lagoon",  "meadow", "nettle", "orchard", "pebble",
                        "quarry", "reed",    "sorrel",  "thistle", "umber",  "violet"};

QStringList slice(int from, int count)
{
    return words.mid(from, count);
}

} // namespace

class TestPartVerdict : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void lengthsFit_data();
    void lengthsFit();
    void classify_data();
    void classify();
    void titles_data();
    void titles();
};

void TestPartVerdict::lengthsFit_data()
{
    QTest::addColumn<QList<int>>("folder");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("largest");
    QTest::addColumn<double>("mean");
    QTest::addColumn<bool>("fits");
    QTest::newRow("exact") << disc2 << 3 << 2 << 2.0 << true;
    // Each track is 2 seconds off, so the largest difference is 2 and the mean 2.0: both limits
    // are inclusive.
    QTest::newRow("largest difference on the bound") << plus(disc2, 2) << 3 << 2 << 2.0 << true;
    QTest::newRow("one second over the largest") << plus(disc2, 3) << 3 << 2 << 2.0 << false;
    // A difference of 5 is well within the largest allowed, 15, so only the mean of 5.0 against
    // 4.5 can refuse this one.
    QTest::newRow("mean over its limit") << plus(disc2, 5) << 3 << 15 << 4.5 << false;
    // Three tracks from position 8 would need 11, and the release has 10. The bounds must be
    // checked before any length is read.
    QTest::newRow("beyond the release's end") << disc3 << 8 << 2 << 2.0 << false;
    QTest::newRow("negative index") << disc1 << -1 << 2 << 2.0 << false;
    QTest::newRow("empty folder") << QList<int>() << 0 << 2 << 2.0 << false;
}

void TestPartVerdict::lengthsFit()
{
    QFETCH(QList<int>, folder);
    QFETCH(int, index);
    QFETCH(int, largest);
    QFETCH(double, mean);
    QFETCH(bool, fits);
    // The qualified name is needed because the test method of the same name hides the free
    // function.
    QCOMPARE(velmora::family::lengthsFit(folder, threeDiscs, index, int(folder.size()), largest, mean), fits);
}

// disc is the number known for the folder, 0 for none. first and last count media from 1; 0 to 0
// means the whole release and -1 means undecided. of is the number of media, or 0 where the disc
// number cannot belong to the release.
void TestPartVerdict::classify_data()
{
    QTest::addColumn<QList<int>>("folder");
    QTest::addColumn<QList<int>>("release");
    QTest::addColumn<QList<int>>("ends");
    QTest::addColumn<QStringList>("formats");
    QTest::addColumn<int>("disc");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("of");
    QTest::addColumn<bool>("soft");
    QTest::addColumn<QString>("why");

    const QStringList none;
    const QStringList layers{"Hybrid SACD (CD layer)", "hybrid sacd (sacd LAYER, 2 channels)"};
    QTest::newRow("whole release, a few seconds off")
        << plus(threeDiscs, 4) << threeDiscs << threeEnds << none << 0 << 0 << 0 << 3 << false << "whole";
    QTest::newRow("one medium") << plus(disc2, 1) << threeDiscs << threeEnds << none << 0 << 2 << 2 << 3 << false
                                << "part";
    QTest::newRow("lengths win over a wrong disc number")
        << disc3 << threeDiscs << threeEnds << none << 1 << 3 << 3 << 3 << false << "part";
    // The same 4 seconds that pass for a whole release are too much for a single medium.
    QTest::newRow("a loose fit alone is no part")
        << plus(disc2, 4) << threeDiscs << threeEnds << none << 0 << -1 << -1 << 3 << false << "no-fit";
    // Seven tracks match from position 3 to the end at 10. Both edges fall on media ends, 3 and
    // 10, which gives media 2 to 3.
    QTest::newRow("run of media 2 to 3 of four")
        << disc2 + disc3 << fourDiscs << fourEnds << none << 0 << 2 << 3 << 4 << false << "multi-part";
    // Both media fit equally, but their formats say they are layers of one disc, so the folder
    // holds the whole release and there is no tie.
    QTest::newRow("layers of one disc, names in any case")
        << plus(disc2, 3) << twins << twinEnds << layers << 0 << 0 << 0 << 2 << false << "whole-layers";
    QTest::newRow("one layer unnamed falls to the tight fits")
        << disc2 << twins << twinEnds << QStringList{layers.first()} << 0 << -1 << -1 << 2 << false << "tie";
    QTest::newRow("identical media, disc number 2")
        << disc2 << twins << twinEnds << none << 2 << 2 << 2 << 2 << false << "part-by-name";
    QTest::newRow("identical media, no disc number")
        << disc2 << twins << twinEnds << none << 0 << -1 << -1 << 2 << false << "tie";
    // The number may only choose among the media that fit, here 1 and 2, so a 3 settles nothing.
    QTest::newRow("identical media, disc number of neither")
        << disc2 << twins << twinEnds << none << 3 << -1 << -1 << 2 << false << "tie";
    // A length of 0 means unknown. Three of the four tracks match exactly, and the medium is still
    // refused.
    QTest::newRow("a release track of no length never fits")
        << disc2 << disc1 + QList<int>{300, 0, 320, 330} << QList<int>{3, 7} << none << 0 << -1 << -1 << 2 << false
        << "no-fit";
    QTest::newRow("no lengths, disc 2 of 3")
        << QList<int>{0, 0, 0, 0} << threeDiscs << threeEnds << none << 2 << 2 << 2 << 3 << true << "name-only";
    // Disc 5 is kept as the answer although the release has only 3 media, and of drops to 0 since
    // "5 of 3" would make no sense.
    QTest::newRow("no lengths, disc 5 of 3")
        << QList<int>() << threeDiscs << threeEnds << none << 5 << 5 << 5 << 0 << true << "name-beyond";
    QTest::newRow("no lengths, no disc number")
        << QList<int>() << threeDiscs << threeEnds << none << 0 << -1 << -1 << 3 << false << "no-fit";
    QTest::newRow("one medium, no disc number")
        << QList<int>{1, 2} << disc1 << QList<int>{3} << none << 0 << 0 << 0 << 1 << false << "single-medium";
    // The lengths fit perfectly, yet a disc number of 2 contradicts a release of one medium, so
    // the verdict keeps the 2 and is marked soft.
    QTest::newRow("one medium, disc number 2")
        << disc1 << disc1 << QList<int>{3} << none << 2 << 2 << 2 << 0 << true << "single-medium";
    QTest::newRow("no media") << disc1 << QList<int>() << QList<int>() << none << 1 << -1 << -1 << 0 << false
                              << "no-release";
    QTest::newRow("media ends that miss the lengths")
        << disc1 << threeDiscs << QList<int>{3, 7} << none << 0 << -1 << -1 << 2 << false << "db-shape";
    const QList<int> fourTracks{500, 500, 500, 500};
    // 4 x 525 is 2100 against a total of 2000, exactly 5% over, while each track is 25 seconds
    // off. The next row totals 2101 and fails.
    QTest::newRow("whole by count, 5% over") << QList<int>{525, 525, 525, 525} << fourTracks << QList<int>{2, 4} << none
                                             << 0 << 0 << 0 << 2 << false << "whole-by-count";
    QTest::newRow("whole by count, one second past 5%")
        << QList<int>{526, 525, 525, 525} << fourTracks << QList<int>{2, 4} << none << 0 << -1 << -1 << 2 << false
        << "no-fit";
    // The totals are again 2100 against 2000, but the track of length 0 rules the count out. The
    // disc number then decides alone, hence soft.
    QTest::newRow("whole by count refused with an untimed release track")
        << QList<int>{525, 525, 525, 525} << QList<int>{500, 500, 0, 1000} << QList<int>{2, 4} << none << 1 << 1 << 1
        << 2 << true << "name-only";
}

void TestPartVerdict::classify()
{
    QFETCH(QList<int>, folder);
    QFETCH(QList<int>, release);
    QFETCH(QList<int>, ends);
    QFETCH(QStringList, formats);
    QFETCH(int, disc);
    const PartVerdict v = classifyPart(folder, release, ends, formats, disc);
    // QTEST leaves the function at the first mismatch. Checking why first makes a failure name the
    // rule that was taken, which tells more than a wrong disc number.
    QTEST(v.why, "why");
    QTEST(v.first, "first");
    QTEST(v.last, "last");
    QTEST(v.of, "of");
    QTEST(v.soft, "soft");
}

void TestPartVerdict::titles_data()
{
    QTest::addColumn<QStringList>("folder");
    QTest::addColumn<QStringList>("release");
    QTest::addColumn<QList<int>>("ends");
    QTest::addColumn<int>("first");
    QTest::addColumn<QString>("why");

    const QStringList twoDiscs = slice(0, 5) + slice(5, 5);
    QTest::newRow("the second disc's titles") << slice(5, 5) << twoDiscs << QList<int>{5, 10} << 2 << "part-by-titles";
    // Dune and ember belong to disc 1, fjord, grove and heath to disc 2: 2 against 3 of five is
    // too even to decide.
    QTest::newRow("titles of both discs") << slice(3, 5) << twoDiscs << QList<int>{5, 10} << -1 << "";
    QTest::newRow("fewer than three titles") << slice(5, 2) << twoDiscs << QList<int>{5, 10} << -1 << "";
    QTest::newRow("one medium") << slice(0, 5) << slice(0, 5) << QList<int>{5} << -1 << "";
    QTest::newRow("media ends that miss the titles") << slice(5, 5) << twoDiscs << QList<int>{5, 9} << -1 << "";

    // Disc 2 holds the folder's first 16 titles; disc 3 shares 7 or 6 of them.
    const QStringList folder = slice(0, 20);
    // Hides the list of lengths with the same name. The two titles do not occur in words, so disc
    // 1 scores nothing.
    const QStringList disc1{"xylem", "yarrow"};
    // 16 of the 20 titles, 0.8, are on disc 2, and 7 of 20, 0.35, on disc 3. The runner-up is too
    // strong; with 6 of 20, 0.3, in the next row the same leader wins.
    QTest::newRow("runner-up at 0.35") << folder << disc1 + slice(0, 16) + slice(9, 7) << QList<int>{2, 18, 25} << -1
                                       << "";
    QTest::newRow("runner-up at 0.3") << folder << disc1 + slice(0, 16) + slice(9, 6) << QList<int>{2, 18, 24} << 2
                                      << "part-by-titles";

    QStringList movements = slice(0, 10);
    QStringList fiveMovements = movements;
    // Titles keys squeeze repeated letters; the movement words must be found all the same.
    for (int k = 0; k < 6; ++k)
        movements[k] = (k % 2 ? QStringLiteral("Larghetto ") : QStringLiteral("Allegro ")) + movements.at(k);
    for (int k = 0; k < 5; ++k)
        fiveMovements[k] = QStringLiteral("Allegro ") + fiveMovements.at(k);
    // Both movement rows match disc 2 title for title. What differs is the share of movement
    // names: 6 of 10 is over half and gives no verdict, 5 of 10 still does.
    QTest::newRow("six of ten titles are movements")
        << movements << slice(20, 2) + movements << QList<int>{2, 12} << -1 << "";
    QTest::newRow("five of ten titles are movements")
        << fiveMovements << slice(20, 2) + fiveMovements << QList<int>{2, 12} << 2 << "part-by-titles";
}

void TestPartVerdict::titles()
{
    QFETCH(QStringList, folder);
    QFETCH(QStringList, release);
    QFETCH(QList<int>, ends);
    const PartVerdict v = partByTitles(folder, release, ends);
    QTEST(v.why, "why");
    QTEST(v.first, "first");
    QCOMPARE(v.last, v.first);
    // A verdict carries the number of media, while an undecided one leaves of at 0, unlike
    // classifyPart, which still fills it in for a tie.
    QCOMPARE(v.of, v.first > 0 ? int(ends.size()) : 0);
    QVERIFY(!v.soft);
}

VELMORA_TEST_MAIN(TestPartVerdict)
#include "tst_partverdict.moc"
