// How the album database's packed columns and MBIDs are read.
#include "records/albumdbformat.h"
#include "testmain.h"

using namespace velmora::mb;

// Feeds small hand-made values to the decoders of the packed columns and compares the whole
// result, with the expected lists worked out in the data rows. Each _data function fills the table
// that the test of the same name fetches by column name, so the two must agree on names and types.
// Many rows pin what happens to malformed input: some decoders drop or zero the bad part, while
// the compositions decoder gives up the entire value.
class TestAlbumDbFormat : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void seconds_data();
    void seconds();
    void discs_data();
    void discs();
    void compositions_data();
    void compositions();
    void titles_data();
    void titles();
    void mbids_data();
    void mbids();
    void mbidOfAnotherLength_data();
    void mbidOfAnotherLength();
    void smallConversions();
    void countryNames_data();
    void countryNames();
};

void TestAlbumDbFormat::seconds_data()
{
    QTest::addColumn<QByteArray>("secs");
    QTest::addColumn<QList<int>>("lengths");
    // Each length is two bytes, low byte first: f5 00 is 245, 3d 00 is 61, and 10 0e is 0x0e10, or
    // 3600.
    QTest::newRow("245, 61 and an hour") << QByteArray::fromHex("f5003d00100e") << QList<int>{245, 61, 3600};
    QTest::newRow("final odd byte ignored") << QByteArray::fromHex("f5003d0010") << QList<int>{245, 61};
    // Bytes read as signed would turn 80 00 into a negative number instead of 128.
    QTest::newRow("high bytes unsigned") << QByteArray::fromHex("ffff8000") << QList<int>{65535, 128};
    QTest::newRow("one byte gives none") << QByteArray::fromHex("07") << QList<int>{};
    QTest::newRow("empty") << QByteArray() << QList<int>{};
}

void TestAlbumDbFormat::seconds()
{
    QFETCH(QByteArray, secs);
    QFETCH(QList<int>, lengths);
    QCOMPARE(decodeSeconds(secs), lengths);
}

void TestAlbumDbFormat::discs_data()
{
    QTest::addColumn<QString>("discs");
    QTest::addColumn<QList<int>>("ends");
    QTest::addColumn<QList<int>>("counts");
    // Ends are running totals of the counts: 12, then 12 + 10 = 22.
    QTest::newRow("two media") << "12,10" << QList<int>{12, 22} << QList<int>{12, 10};
    // The two lists differ in length here, so an index into one cannot be used in the other when a
    // part is empty.
    QTest::newRow("empty part: dropped for ends, a medium for counts") << "12,,10" << QList<int>{12, 22}
                                                                        << QList<int>{12, 0, 10};
    QTest::newRow("box 12,3,10") << "12,3,10" << QList<int>{12, 15, 25} << QList<int>{12, 3, 10};
    // Unlike an empty part, unreadable text keeps its place in the ends too, repeating the total:
    // 4, 4 + 0, 4 + 5.
    QTest::newRow("not a number counts 0") << "4,x,5" << QList<int>{4, 4, 9} << QList<int>{4, 0, 5};
    QTest::newRow("past 32 bits adds nothing") << "3,99999999999,2" << QList<int>{3, 3, 5} << QList<int>{3, 0, 2};
    // A wholly empty value means no media in either list, although an empty part between commas
    // counts as a medium.
    QTest::newRow("empty") << "" << QList<int>{} << QList<int>{};
}

void TestAlbumDbFormat::discs()
{
    QFETCH(QString, discs);
    QFETCH(QList<int>, ends);
    QFETCH(QList<int>, counts);
    QCOMPARE(decodeDiscEnds(discs), ends);
    QCOMPARE(decodeDiscCounts(discs), counts);
}

void TestAlbumDbFormat::compositions_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("tracks");
    QTest::addColumn<QList<qint64>>("works");
    // The value is a run of pairs, a track gap and a work id, both varints with the low seven bits
    // first. bc 05 is 60 + 5 * 128 = 700. After tracks 0 and 1 the gap 02 skips tracks 2 and 3,
    // which stay 0, and ac 02 gives track 4 the id 44 + 2 * 128 = 300.
    QTest::newRow("700, 700, none, none, 300") << QByteArray::fromHex("00bc0500bc0502ac02") << 5
                                               << QList<qint64>{700, 700, 0, 0, 300};
    QTest::newRow("single pair on the last track") << QByteArray::fromHex("048407") << 5
                                                   << QList<qint64>{0, 0, 0, 0, 900};
    // The first pair is good, but the second lands on track 1 + 5 = 6 of five, and the 700 already
    // read is discarded with it.
    QTest::newRow("a track past the titles spoils the whole value")
        << QByteArray::fromHex("00bc05058407") << 5 << QList<qint64>{};
    // The last 00 is a gap with no work id after it.
    QTest::newRow("pair cut off at the end") << QByteArray::fromHex("00bc0500") << 5 << QList<qint64>{};
    QTest::newRow("varint cut off inside") << QByteArray::fromHex("00bc") << 5 << QList<qint64>{};
    // A varint may take nine bytes at most, so a ninth byte that asks for a tenth is an error.
    QTest::newRow("ninth byte with its high bit set")
        << QByteArray::fromHex("00ffffffffffffffff80") << 5 << QList<qint64>{};
    // Nine groups of seven bits make 63 one bits, the largest qint64, so no valid id comes out
    // negative.
    QTest::newRow("nine-byte work id read whole")
        << QByteArray::fromHex("00ffffffffffffffff7f") << 1 << QList<qint64>{qint64(0x7fffffffffffffffLL)};
    // Gap 01 from the start gives track 1 the id 5; counting resumes at track 2, so the next 01
    // means track 3.
    QTest::newRow("gaps count from one past the last track") << QByteArray::fromHex("01050106") << 4
                                                             << QList<qint64>{0, 5, 0, 6};
    // No value gives an empty list, not five zeros, the same result as a spoiled value.
    QTest::newRow("empty value") << QByteArray() << 5 << QList<qint64>{};
}

void TestAlbumDbFormat::compositions()
{
    QFETCH(QByteArray, value);
    QFETCH(int, tracks);
    QFETCH(QList<qint64>, works);
    QCOMPARE(decodeCompositions(value, tracks), works);
}

void TestAlbumDbFormat::titles_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("titles");
    // Titles are separated by the byte 0x1f. In the literal, a hex escape swallows any hex digits
    // that follow, so a title starting with a digit or a to f would need the string split there.
    QTest::newRow("empty parts kept") << QStringLiteral("One\x1f\x1fThree") << QStringList{"One", "", "Three"};
    // Here an empty value yields one entry, unlike the empty seconds, discs and compositions
    // values, which yield none.
    QTest::newRow("empty value is one empty title") << QString() << QStringList{QString()};
}

void TestAlbumDbFormat::titles()
{
    QFETCH(QString, value);
    QFETCH(QStringList, titles);
    QCOMPARE(decodeTitles(value), titles);
}

void TestAlbumDbFormat::mbids_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("written"); // another writing of the same MBID that finds the same bytes
    QTest::newRow("16 bytes grouped 8-4-4-4-12") << QByteArray::fromHex("102030405060708090a0b0c0d0e0f001")
                                                 << "10203040-5060-7080-90a0-b0c0d0e0f001"
                                                 << "10203040506070 8090A0B0C0D0E0F001";
    QTest::newRow("upper case, no hyphens") << QByteArray::fromHex("abcdef0123456789abcdef0123456789")
                                            << "abcdef01-2345-6789-abcd-ef0123456789"
                                            << "ABCDEF0123456789ABCDEF0123456789";
}

void TestAlbumDbFormat::mbids()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(QString, written);
    // Text made from bytes is in lower case with hyphens; reading text back ignores case, blanks
    // and missing hyphens.
    QCOMPARE(mbidText(bytes), text);
    QCOMPARE(mbidBlob(text), bytes);
    QCOMPARE(mbidBlob(written), bytes);
}

void TestAlbumDbFormat::mbidOfAnotherLength_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("none") << QByteArray();
    QTest::newRow("2 bytes") << QByteArray::fromHex("0102");
    QTest::newRow("3 bytes") << QByteArray::fromHex("010203");
    QTest::newRow("15 bytes") << QByteArray(15, '\x11');
    // A longer value is not cut down to its first 16 bytes.
    QTest::newRow("17 bytes") << QByteArray(17, '\x11');
    // These are 32 bytes of text, not the 16 raw bytes, and must not be accepted as if already
    // decoded.
    QTest::newRow("hex text of an MBID") << QByteArray("102030405060708090a0b0c0d0e0f001");
    QTest::newRow("5 MB") << QByteArray(5000000, '\x7f');
}

void TestAlbumDbFormat::mbidOfAnotherLength()
{
    QFETCH(QByteArray, bytes);
    QCOMPARE(mbidText(bytes), QString());
}

void TestAlbumDbFormat::smallConversions()
{
    QCOMPARE(yearOf(QStringLiteral("1999-05-01")), QStringLiteral("1999"));
    QCOMPARE(yearOf(QStringLiteral("87")), QStringLiteral("87"));
    QCOMPARE(yearOf(QString()), QString());
    // The position in this list is the status number: 2 is Promotion and 6 is Cancelled, while 0,
    // 1 and 7 give no text.
    const QStringList names{QString(), QString(), "Promotion", "Bootleg", "Pseudo-Release", "Withdrawn", "Cancelled",
                            QString()};
    for (int status = 0; status < names.size(); ++status)
        QCOMPARE(releaseStatusName(status), names.at(status));
    // The empty part is dropped and the unreadable one becomes 0. The extra parentheses stop the
    // macro from splitting the list at its commas.
    QCOMPARE(decodeFormatIds(QStringLiteral("1,,3,x")), (QList<int>{1, 3, 0}));
}

// A country reaches the page in words, never as the database's code.
void TestAlbumDbFormat::countryNames_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");
    QTest::newRow("worldwide") << "XW" << "Worldwide";
    QTest::newRow("Europe") << "XE" << "Europe";
    // This code has the same result as having no country at all.
    QTest::newRow("unknown says nothing") << "XU" << "";
    QTest::newRow("none") << "" << "";
    QTest::newRow("a country") << "GB" << "United Kingdom";
    QTest::newRow("another, in small letters and blanks") << " jp " << "Japan";
    QTest::newRow("a country gone") << "SU" << "Soviet Union";
    QTest::newRow("another gone") << "XG" << "East Germany";
    // A code without a known name comes back as it is instead of vanishing.
    QTest::newRow("a two-letter code no table knows") << "ZZ" << "ZZ";
    QTest::newRow("not a code") << "Narnia" << "Narnia";
}

void TestAlbumDbFormat::countryNames()
{
    QFETCH(QString, code);
    QFETCH(QString, name);
    QCOMPARE(releaseCountryName(code), name);
}

VELMORA_TEST_MAIN(TestAlbumDbFormat)
#include "tst_albumdbformat.moc"
