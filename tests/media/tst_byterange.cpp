// The Range header against a body's size: what is sent, with which status, and that every
// hostile or unusual form falls back to the whole body instead of a wrong slice.
#include "media/byterange.h"
#include "testmain.h"

using namespace velmora::media;

// Feeds Range header values and body sizes to parseByteRange() and checks the status, first
// position and last position that come back. QtTest pairs the two slots by name, so parse() runs
// once for each row that parse_data() adds, and the rows share no state. Positions are inclusive:
// a whole body of 1000 bytes is 0 to 999, and an empty one is 0 to -1.
class TestByteRange : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
};

// Values are streamed in the order of the addColumn() calls, and QtTest insists on the exact
// column type, hence the qint64() around plain numbers.
void TestByteRange::parse_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<qint64>("total");
    // status 200 whole, 206 a slice, 416 past the end
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("last");

    const qint64 big = std::numeric_limits<qint64>::max();
    QTest::newRow("no header") << QByteArray() << qint64(1000) << 200 << qint64(0) << qint64(999);
    QTest::newRow("head of the body") << QByteArray("bytes=0-499") << qint64(1000) << 206 << qint64(0) << qint64(499);
    QTest::newRow("open end") << QByteArray("bytes=500-") << qint64(1000) << 206 << qint64(500) << qint64(999);
    // A suffix counts back from the end: 1000 - 200 = 800 is the first position.
    QTest::newRow("last 200") << QByteArray("bytes=-200") << qint64(1000) << 206 << qint64(800) << qint64(999);
    QTest::newRow("suffix longer than the body") << QByteArray("bytes=-2000") << qint64(1000) << 206 << qint64(0) << qint64(999);
    QTest::newRow("end past the body is cut") << QByteArray("bytes=900-5000") << qint64(1000) << 206 << qint64(900) << qint64(999);
    QTest::newRow("one byte") << QByteArray("bytes=999-999") << qint64(1000) << 206 << qint64(999) << qint64(999);
    // A 416 keeps the start that was asked for in first, while last is the body's final position,
    // so first lies beyond last here.
    QTest::newRow("start at the end") << QByteArray("bytes=1000-") << qint64(1000) << 416 << qint64(1000) << qint64(999);
    QTest::newRow("start and end past the end") << QByteArray("bytes=5000-6000") << qint64(1000) << 416 << qint64(5000) << qint64(999);
    QTest::newRow("end before start") << QByteArray("bytes=500-400") << qint64(1000) << 200 << qint64(0) << qint64(999);
    QTest::newRow("empty suffix") << QByteArray("bytes=-0") << qint64(1000) << 200 << qint64(0) << qint64(999);
    QTest::newRow("letters") << QByteArray("bytes=abc-5") << qint64(1000) << 200 << qint64(0) << qint64(999);
    QTest::newRow("two ranges") << QByteArray("bytes=0-1,5-6") << qint64(1000) << 200 << qint64(0) << qint64(999);
    QTest::newRow("trailing comma") << QByteArray("bytes=0-1,") << qint64(1000) << 200 << qint64(0) << qint64(999);
    QTest::newRow("capital unit") << QByteArray("Bytes=0-1") << qint64(1000) << 200 << qint64(0) << qint64(999);
    QTest::newRow("other unit") << QByteArray("items=0-1") << qint64(1000) << 200 << qint64(0) << qint64(999);
    QTest::newRow("blanks around the parts") << QByteArray("bytes= 10 - 20") << qint64(1000) << 206 << qint64(10) << qint64(20);
    QTest::newRow("blanks around the value") << QByteArray("  bytes=10-20 \t") << qint64(1000) << 206 << qint64(10) << qint64(20);
    QTest::newRow("no dash") << QByteArray("bytes=10") << qint64(1000) << 200 << qint64(0) << qint64(999);
    QTest::newRow("nothing after the unit") << QByteArray("bytes=") << qint64(1000) << 200 << qint64(0) << qint64(999);
    QTest::newRow("dash alone") << QByteArray("bytes=-") << qint64(1000) << 200 << qint64(0) << qint64(999);
    QTest::newRow("negative suffix") << QByteArray("bytes=--5") << qint64(1000) << 200 << qint64(0) << qint64(999);
    QTest::newRow("signed start") << QByteArray("bytes=+5-9") << qint64(1000) << 200 << qint64(0) << qint64(999);
    QTest::newRow("blank inside a number") << QByteArray("bytes=1 0-20") << qint64(1000) << 200 << qint64(0) << qint64(999);
    QTest::newRow("hex") << QByteArray("bytes=0x10-") << qint64(1000) << 200 << qint64(0) << qint64(999);
    QTest::newRow("three parts") << QByteArray("bytes=1-2-3") << qint64(1000) << 200 << qint64(0) << qint64(999);
    // 2^63 and beyond do not fit: never wrapped into a small or negative position.
    QTest::newRow("start at 2^63") << QByteArray("bytes=9223372036854775808-") << qint64(1000) << 200 << qint64(0) << qint64(999);
    QTest::newRow("end at 2^64") << QByteArray("bytes=0-18446744073709551616") << qint64(1000) << 200 << qint64(0) << qint64(999);
    QTest::newRow("suffix past 2^63") << QByteArray("bytes=-99999999999999999999") << qint64(1000) << 200 << qint64(0) << qint64(999);
    // This number still fits in a qint64, so it is read as a real position past the end and gives
    // 416. One more, as in the 2^63 row, is unreadable and gives the whole body.
    QTest::newRow("largest start") << QByteArray("bytes=9223372036854775807-") << qint64(1000) << 416 << big << qint64(999);
    QTest::newRow("largest end") << QByteArray("bytes=0-9223372036854775807") << qint64(1000) << 206 << qint64(0) << qint64(999);
    // The suffix is far longer than the body, so the start has to stop at 0 instead of going
    // negative.
    QTest::newRow("largest suffix") << QByteArray("bytes=-9223372036854775807") << qint64(1000) << 206 << qint64(0) << qint64(999);
    QTest::newRow("empty body, no header") << QByteArray() << qint64(0) << 200 << qint64(0) << qint64(-1);
    QTest::newRow("empty body, from 0") << QByteArray("bytes=0-") << qint64(0) << 416 << qint64(0) << qint64(-1);
    QTest::newRow("empty body, suffix") << QByteArray("bytes=-5") << qint64(0) << 416 << qint64(0) << qint64(-1);
    // Both positions are above 2^32, so a 32-bit step in the arithmetic would show up here.
    QTest::newRow("huge body") << QByteArray("bytes=5000000000-") << qint64(8000000000) << 206 << qint64(5000000000) << qint64(7999999999);
}

void TestByteRange::parse()
{
    QFETCH(QByteArray, value);
    QFETCH(qint64, total);
    QFETCH(int, status);
    QFETCH(qint64, first);
    QFETCH(qint64, last);

    const ByteRange range = parseByteRange(value, total);
    // The order matters: a 416 result has partial set as well, so testing partial first would
    // report it as 206.
    const int got = range.unsatisfiable ? 416 : range.partial ? 206 : 200;
    QCOMPARE(got, status);
    QCOMPARE(range.first, first);
    QCOMPARE(range.last, last);
    // In the 200 and 206 rows the slice must lie inside the body. The + 1 admits the empty body,
    // where first is 0 and last is -1.
    if (status == 416)
        QVERIFY(range.partial);
    else
        QVERIFY(range.first >= 0 && range.last < total && range.first <= range.last + 1);
}

// The moc output is included after the class because a Q_OBJECT class defined in a .cpp file has
// no header for moc to work from.
VELMORA_TEST_MAIN(TestByteRange)
#include "tst_byterange.moc"
