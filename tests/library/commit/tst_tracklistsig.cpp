/*
 * Checks the texts that are built from a track list's times: one signature with the folder's name
 * in front, one from the count and times alone, and the joined times with a flag telling whether
 * all are known. One table feeds all three, so each row shows how the same times are treated
 * differently by each of them. A separate test compares file signatures of folders whose paths
 * differ in parent and in letter case.
 */
#include "library/commit/tracklistsig.h"
#include "testmain.h"

using namespace velmora;

namespace {
QVariantList tracks(const QStringList &times)
{
    QVariantList out;
    for (const QString &t : times)
        out << (t == "<none>" ? QVariantMap{{"title", "x"}} : QVariantMap{{"time", t}});
    return out;
}
} // namespace

class TestTracklistSig : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void signatures_data();
    void signatures();
    void caseOfTheFolderDoesNotMatter();
};

void TestTracklistSig::signatures_data()
{
    QTest::addColumn<QStringList>("times");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("texts");
    QTest::addColumn<bool>("allKnown");
    QTest::newRow("three known times") << QStringList{"10:43", "9:09", "7:00"} << 3 << "low tide songs|3|10:43,9:09,7:00"
                                       << "3|10:43,9:09,7:00" << "10:43,9:09,7:00" << true;
    // One empty time empties the whole time signature, while the file signature keeps the gap
    // between its commas.
    QTest::newRow("an empty time") << QStringList{"1:00", "", "2:00"} << 3 << "low tide songs|3|1:00,,2:00" << ""
                                   << "1:00,,2:00" << false;
    QTest::newRow("a missing time") << QStringList{"1:00", "<none>"} << 2 << "low tide songs|2|1:00," << "" << "1:00," << false;
    // A single track gets no time signature even though its time is known.
    QTest::newRow("one track") << QStringList{"5:00"} << 1 << "low tide songs|1|5:00" << "" << "5:00" << true;
    // The signatures carry the count passed in, 5, and not the two entries of the list.
    QTest::newRow("the count as given") << QStringList{"1:00", "2:00"} << 5 << "low tide songs|5|1:00,2:00" << "5|1:00,2:00"
                                        << "1:00,2:00" << true;
    // "0:00" is text, so the time signature is still made, but it makes allKnown false.
    QTest::newRow("0:00 is a time, yet unknown") << QStringList{"0:00", "2:00"} << 2 << "low tide songs|2|0:00,2:00"
                                                 << "2|0:00,2:00" << "0:00,2:00" << false;
    // The signatures keep the blank as it is, while the joined texts trim it to nothing, giving
    // ",2:00".
    QTest::newRow("blanks: a time for the signatures, empty when known")
        << QStringList{" ", "2:00"} << 2 << "low tide songs|2| ,2:00" << "2| ,2:00" << ",2:00" << false;
    // With no tracks nothing is unknown, so allKnown is true although both the times and the time
    // signature are empty.
    QTest::newRow("no tracks") << QStringList{} << 0 << "low tide songs|0|" << "" << "" << true;
}

void TestTracklistSig::signatures()
{
    QFETCH(QStringList, times);
    QFETCH(int, count);
    QFETCH(QString, file);
    QFETCH(QString, time);
    QFETCH(QString, texts);
    QFETCH(bool, allKnown);
    const QVariantList list = tracks(times);
    // Of this path just the last folder name reaches the signature, in small letters: "low tide
    // songs".
    QCOMPARE(tracklistFileSignature("@3/Sea/Low Tide Songs", count, list), file);
    QCOMPARE(tracklistTimeSignature(count, list), time);
    const TrackTimes t = trackTimeTexts(list);
    // This count comes from the list itself, so it is 2 in the row that passes 5 to the
    // signatures.
    QCOMPARE(t.count, int(list.size()));
    QCOMPARE(t.times, texts);
    QCOMPARE(t.allKnown, allKnown);
}

void TestTracklistSig::caseOfTheFolderDoesNotMatter()
{
    const QVariantList list = tracks({"1:00", "2:00"});
    QCOMPARE(tracklistFileSignature("/a/LOW Tide", 2, list), tracklistFileSignature("@1/b/low tide", 2, list));
}

VELMORA_TEST_MAIN(TestTracklistSig)
#include "tst_tracklistsig.moc"
