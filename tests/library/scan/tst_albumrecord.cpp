/*
 * Pins down how an album record gets its derived fields: a colour pair picked by hashing the path,
 * track times as text, CD frame positions as milliseconds, and a finishing step that sets the
 * track count and colours. Qt Test calls a slot once for each row added by the slot of the same
 * name ending in _data, so a new case is just a new row. Expected values are written out as
 * literals, and the tests share no state and can run in any order.
 */
#include "library/scan/albumrecord.h"
#include "testmain.h"

#include <QtCore/QVariantList>

using namespace velmora::scan;

class TestAlbumRecord : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void palette_data();
    void palette();
    void paletteTablesAreFixed();
    void timeText_data();
    void timeText();
    void cdSpan_data();
    void cdSpan();
    void finishRecordCountsAndColours();
};

void TestAlbumRecord::palette_data()
{
    // Expected indexes worked out apart from the program (FNV-1a over UTF-16 code units).
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("index");
    // With nothing to hash only the starting value counts; 1 agrees with the 32-bit FNV offset
    // basis 2166136261 taken modulo the ten pairs.
    QTest::newRow("empty path takes the second pair") << QString() << 1;
    QTest::newRow("plain ascii") << QStringLiteral("/music/Kind of Blue") << 1;
    QTest::newRow("same path in capitals differs") << QStringLiteral("/music/KIND OF BLUE") << 5;
    // Over bytes these three would give 6, 9 and 9: the hash runs over 16-bit units.
    QTest::newRow("greek path hashed by code unit") << QStringLiteral("/music/Ελλάδα") << 0;
    QTest::newRow("surrogate pair as two units") << QStringLiteral("/m/𝄞 Clef") << 2;
    QTest::newRow("latin accent") << QStringLiteral("/music/Björk - Post") << 8;
}

void TestAlbumRecord::palette()
{
    QFETCH(QString, path);
    QFETCH(int, index);
    QCOMPARE(paletteIndexFor(path), index);
}

void TestAlbumRecord::paletteTablesAreFixed()
{
    const QStringList base = {"#272019", "#143b34", "#2a2336", "#3a2620", "#2a2138",
                              "#1a2230", "#311c20", "#1d2a1c", "#202433", "#3a2326"};
    const QStringList accent = {"#d8a24a", "#2f7d6f", "#7a5fa0", "#d8a24a", "#8a5fb0",
                                "#c9a45a", "#c9a45a", "#c9a45a", "#c9a45a", "#c75f3a"};
    // Each list holds ten entries, so a larger paletteSize would run past the end of at(), and a
    // smaller one would leave the last colours unchecked.
    for (int i = 0; i < paletteSize; ++i) {
        QCOMPARE(baseColour(i), base.at(i));
        QCOMPARE(accentColour(i), accent.at(i));
    }
    QVariantMap record;
    setColours(record); // no path at all: the empty path's pair
    QCOMPARE(record.value("base").toString(), QStringLiteral("#143b34"));
    QCOMPARE(record.value("accent").toString(), QStringLiteral("#2f7d6f"));
}

void TestAlbumRecord::timeText_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero is unknown") << qint64(0) << QString();
    QTest::newRow("negative is unknown") << qint64(-1500) << QString();
    // A known length below one second still gets a text, which keeps it apart from the empty text
    // of an unknown one.
    QTest::newRow("under a second") << qint64(999) << QStringLiteral("0:00");
    QTest::newRow("one second") << qint64(1000) << QStringLiteral("0:01");
    QTest::newRow("fraction dropped, seconds padded") << qint64(65999) << QStringLiteral("1:05");
    // 4505000 ms is 75 minutes and 5 seconds; there is no hours field, so the minutes simply grow.
    QTest::newRow("minutes unpadded past an hour") << qint64(75 * 60000 + 5000) << QStringLiteral("75:05");
    QTest::newRow("ten hours") << qint64(36000000) << QStringLiteral("600:00");
}

void TestAlbumRecord::timeText()
{
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    // The full qualification is needed: inside the class, the plain name would find this slot and
    // not the function under test.
    QCOMPARE(velmora::scan::timeText(ms), text);
}

void TestAlbumRecord::cdSpan_data()
{
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<qint64>("startMs");
    QTest::addColumn<qint64>("endMs");
    QTest::addColumn<QString>("time");
    // A CD has 75 frames a second, so one frame is 1000 / 75 = 13 ms after truncation. The text is
    // empty only for a length of zero or less, so 13 ms reads 0:00.
    QTest::newRow("one frame still has a time") << qint64(0) << qint64(1) << qint64(0) << qint64(13) << QStringLiteral("0:00");
    QTest::newRow("no frames has none") << qint64(150) << qint64(0) << qint64(2000) << qint64(2000) << QString();
    // 2 frames are 26 ms each way; the whole 4 frames would be 53 ms.
    QTest::newRow("quotients truncated apart") << qint64(2) << qint64(2) << qint64(26) << qint64(52) << QStringLiteral("0:00");
    // 33765 * 1000 / 75 = 450200 and 18000 * 1000 / 75 = 240000; their sum is the end, 690200.
    QTest::newRow("a four-minute track") << qint64(33765) << qint64(18000) << qint64(450200) << qint64(690200) << QStringLiteral("4:00");
}

void TestAlbumRecord::cdSpan()
{
    QFETCH(qint64, start);
    QFETCH(qint64, length);
    QVariantMap entry;
    setCdTrackSpan(entry, start, length);
    QTEST(entry.value("startMs").toLongLong(), "startMs");
    QTEST(entry.value("endMs").toLongLong(), "endMs");
    QTEST(entry.value("time").toString(), "time");
}

void TestAlbumRecord::finishRecordCountsAndColours()
{
    QVariantMap record;
    record.insert("path", QStringLiteral("/music/KIND OF BLUE"));
    record.insert("tracks", 99); // stale count from an earlier pass
    record.insert("tracklist", QVariantList{QVariantMap{{"title", "So What"}}, QVariantMap{{"title", "Blue in Green"}}});
    finishRecord(record);
    // The count comes from the two entries of the track list and replaces the 99.
    QCOMPARE(record.value("tracks").toInt(), 2);
    // This path has index 5 in the palette rows, and these are the colours at position 5 of the
    // two fixed tables.
    QCOMPARE(record.value("base").toString(), QStringLiteral("#1a2230"));
    QCOMPARE(record.value("accent").toString(), QStringLiteral("#c9a45a"));
}

VELMORA_TEST_MAIN(TestAlbumRecord)
#include "tst_albumrecord.moc"
