/*
 * Checks the ordering of composer works and performance rows, the clock text for a length in
 * seconds, and the recognition of vinyl and digital media by format name. The two sorts work in
 * place on lists the tests build in a mixed order, and the titles are then read back to compare
 * the sequence. The rest are plain functions fed from tables.
 */
#include "library/details/detailrows.h"
#include "testmain.h"

using namespace velmora;

class TestDetailRows : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void composerWorks();
    void perfList_data();
    void perfList();
    void clock_data();
    void clock();
    void medium_data();
    void medium();
};

void TestDetailRows::composerWorks()
{
    // What counts is the number of entries in the second member, not their text. "Adagio" and
    // "adagio" have three each, so they show that letter case takes part in the title order.
    QList<ComposerWorkRow> rows{{"Sonata", {"1", "2", "3"}}, {"Bolero", {"4"}}, {"Adagio", {"5", "6", "7"}},
                                {"Zeta", {"8", "9", "10", "11"}}, {"adagio", {"12", "13", "14"}}};
    sortComposerWorks(rows);
    QStringList titles;
    for (const ComposerWorkRow &row : rows)
        titles << row.title;
    // Four performances first whatever the title; equal counts by title, capitals before small letters.
    QCOMPARE(titles, (QStringList{"Zeta", "Adagio", "Sonata", "adagio", "Bolero"}));
}

void TestDetailRows::perfList_data()
{
    // Each row "title:parent:part"; arrival is the row's place in the list.
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("sorted");
    // A part number of 0 means no number, so "none" goes last although 0 is less than 1.
    QTest::newRow("numbered parts first, then the row without")
        << QStringList{"p2:0:2", "none:0:0", "p1:0:1"} << QStringList{"p1", "p2", "none"};
    // Parent -1 marks a row without a parent and sorts ahead of parent 0. Within this list the
    // parent outranks arrival, since b1 arrives first and ends last.
    QTest::newRow("parents in order, unparented first")
        << QStringList{"b1:1:1", "solo:-1:0", "a1:0:1"} << QStringList{"solo", "a1", "b1"};
    // Among the rows without a positive number the smaller goes first, so z with -1 precedes the
    // zeros. x and y tie and keep their arrival order.
    QTest::newRow("unnumbered rows by number, equal ones by arrival")
        << QStringList{"x:0:0", "y:0:0", "z:0:-1"} << QStringList{"z", "x", "y"};
}

void TestDetailRows::perfList()
{
    QFETCH(QStringList, rows);
    QList<PerfListRow> list;
    int arrival = 0;
    for (const QString &cell : rows) {
        const QStringList f = cell.split(':');
        PerfListRow row;
        row.title = f.at(0);
        row.parentPosition = f.at(1).toInt();
        row.partNumber = f.at(2).toInt();
        // Each row gets a distinct arrival number, so two rows that are otherwise equal still have
        // a definite order.
        row.arrival = arrival++;
        list << row;
    }
    sortPerfList(list);
    QStringList titles;
    for (const PerfListRow &row : list)
        titles << row.title;
    // QTEST fetches the expected value from the named column itself, which is why "sorted" has no
    // QFETCH above.
    QTEST(titles, "sorted");
}

void TestDetailRows::clock_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("59") << qint64(59) << "0:59";
    // The last second before the hour field appears. One more gives "1:00:00", with the minutes
    // padded to two digits.
    QTest::newRow("3599") << qint64(3599) << "59:59";
    QTest::newRow("3600") << qint64(3600) << "1:00:00";
    // 3725 is 3600 + 2 * 60 + 5. Minutes and seconds are padded after an hour, the hour itself is
    // not.
    QTest::newRow("3725") << qint64(3725) << "1:02:05";
    QTest::newRow("ten hours") << qint64(36005) << "10:00:05";
}

void TestDetailRows::clock()
{
    QFETCH(qint64, seconds);
    QTEST(formatClock(seconds), "text");
}

void TestDetailRows::medium_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("vinyl");
    QTest::addColumn<bool>("digital");
    // Vinyl is found after a size as well as at the start, and the next row shows that letter case
    // doesn't matter.
    QTest::newRow("12\" vinyl") << "12\" Vinyl" << true << false;
    QTest::newRow("small letters") << "vinyl" << true << false;
    QTest::newRow("digital media") << "Digital Media" << false << true;
    // Digital must open the name, so the same word further in doesn't count.
    QTest::newRow("digital not at the start") << "Enhanced Digital" << false << false;
    QTest::newRow("CD") << "CD" << false << false;
}

// Both checks run on every format, so a row also proves that a name isn't taken for the other
// medium.
void TestDetailRows::medium()
{
    QFETCH(QString, format);
    QTEST(isVinylFormat(format), "vinyl");
    QTEST(isDigitalFormat(format), "digital");
}

VELMORA_TEST_MAIN(TestDetailRows)
#include "tst_detailrows.moc"
