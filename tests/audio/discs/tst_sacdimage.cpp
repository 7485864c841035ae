/*
 * Writes small SACD images to a temporary directory and checks what sacd::open() makes of them:
 * the sector layout it finds, the album facts, the two areas and their track lists and texts.
 * typicalDisc() is the sound starting point, a map from sector number to contents, and tests
 * replace single sectors of it before openWritten() turns it into a file and opens it. The fault
 * tests show that one readable area is enough for a disc to open, and the text tests that a bad
 * text only leaves its own field empty.
 */
#include "audio/discs/sacd.h"
#include "discfixture.h"
#include "sacdfixture.h"
#include "testmain.h"

#include <QtCore/QTemporaryDir>

using namespace velmora::test;

namespace {

SacdTrackSpec track(quint32 start, quint32 count, const QByteArray &title = {}, const QByteArray &performer = {})
{
    SacdTrackSpec t;
    t.startSector = start;
    t.sectorCount = count;
    t.title = title;
    t.performer = performer;
    // Times are the same for all tracks and unrelated to their sectors; contents() only reads them
    // back. 74 is the highest frame number at 75 frames a second.
    t.start[0] = 1;
    t.start[1] = 2;
    t.start[2] = 3;
    t.length[0] = 4;
    t.length[1] = 5;
    t.length[2] = 74;
    return t;
}

SacdSectors typicalDisc()
{
    SacdSectors s;
    // The master names the area tables at 540 and 560. The blanks and the tab around 4711 are
    // there to be trimmed, and table 1 with code 29 reads as Blues.
    s[510] = sacdMaster(540, 560, " 4711  \t", 1, 29, "ABC");
    s[511] = sacdText("An Album", "An Artist");
    SacdAreaSpec two;
    two.trackAreaStart = 1000;
    two.trackAreaEnd = 3000;
    // The tracks fill the area exactly: 1000 + 900 = 1900 and 1900 + 1100 = 3000.
    two.tracks = {track(1000, 900, "First", "Player"), track(1900, 1100, "Second")};
    addSacdArea(s, 540, two);
    SacdAreaSpec six;
    six.id = "MULCHTOC";
    six.channels = 6;
    six.frameFormat = 0;
    six.trackAreaStart = 4000;
    six.trackAreaEnd = 9000;
    six.tracks = {track(4000, 5000)};
    addSacdArea(s, 560, six);
    return s;
}

// Keeps what open() returned apart from the disc's own ok flag, so that layouts() can check that
// both agree.
struct Opened
{
    sacd::Disc disc;
    bool ok = false;
};

// The image is deleted with the directory on return, so callers look only at what was parsed into
// the disc. ok also stays false when the image could not be written.
Opened openWritten(const SacdSectors &sectors, int sectorSize = 2048, qint64 header = 0, qint64 minBytes = 0)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("disc.iso"));
    Opened o;
    if (writeSacdImage(path, sectors, sectorSize, header, minBytes))
        o.ok = sacd::open(o.disc, path.toStdString());
    return o;
}

} // namespace

class TestSacdImage : public QObject
{
    Q_OBJECT

private slots:
    void layouts_data();
    void layouts();
    void contents();
    void masterAndAreaFaults();
    void texts_data();
    void texts();
};

void TestSacdImage::layouts_data()
{
    QTest::addColumn<int>("sectorSize");
    QTest::addColumn<qint64>("header");
    QTest::addColumn<bool>("opens");
    QTest::newRow("plain") << 2048 << qint64(0) << true;
    QTest::newRow("raw 2064 with a 12-byte header") << 2064 << qint64(12) << true;
    QTest::newRow("plain behind 100 bytes") << 2048 << qint64(100) << true;
    QTest::newRow("plain behind 8200 bytes") << 2048 << qint64(8200) << true;
    QTest::newRow("raw 2352 with a 24-byte header") << 2352 << qint64(24) << true;
    QTest::newRow("raw 2324 with no header") << 2324 << qint64(0) << true;
    // The bytes in front alone fill 8 MiB (8388608), so the master at sector 510 lies wholly
    // behind them.
    QTest::newRow("master beyond the first 8 MiB") << 2048 << qint64(8388608) << false;
}

void TestSacdImage::layouts()
{
    QFETCH(int, sectorSize);
    QFETCH(qint64, header);
    QFETCH(bool, opens);
    const Opened o = openWritten(typicalDisc(), sectorSize, header);
    QCOMPARE(o.ok, opens);
    QCOMPARE(o.disc.ok, opens);
    if (!opens)
        return;
    const sacd::SectorLayout expected{sectorSize, int32_t(header)};
    QVERIFY(o.disc.layout == expected);
    // Areas carry a layout of their own, which has to match the disc's.
    QVERIFY(o.disc.areas[0].layout == expected);
    QVERIFY(o.disc.areas[1].layout == expected);
    QCOMPARE(o.disc.areas[0].tracks.size(), 2);
    QCOMPARE(o.disc.areas[0].tracks[1].title, QByteArray("Second"));

    // Both layouts put sector 510 on the same byte: 510 * 2064 + 40 and 510 * 2048 + 8200 are each
    // 1052680. At sector 540 they part, 1114600 against 1114120, so only the second finds the area
    // and open() has to go on past the first candidate.
    if (header == 8200) {
        // The search offers a raw layout first, under which the master reads but no area does.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("d.iso"));
        QVERIFY(writeSacdImage(path, typicalDisc(), sectorSize, header));
        std::FILE *f = std::fopen(path.toLocal8Bit().constData(), "rb");
        QVERIFY(f);
        const auto candidates = sacd::findSectorLayouts(f);
        std::fclose(f);
        QCOMPARE(candidates.size(), 2);
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // argument.
        QVERIFY((candidates[0] == sacd::SectorLayout{2064, 40}));
        QVERIFY((candidates[1] == sacd::SectorLayout{2048, 8200}));
    }
}

void TestSacdImage::contents()
{
    const Opened o = openWritten(typicalDisc());
    QVERIFY(o.ok);
    const sacd::Disc &d = o.disc;
    QCOMPARE(d.albumTitle, QByteArray("An Album"));
    QCOMPARE(d.albumArtist, QByteArray("An Artist"));
    QCOMPARE(d.genre, QByteArray("Blues"));
    QCOMPARE(d.albumCatalogNumber, QByteArray("4711"));
    QCOMPARE(d.discCatalogNumber, QByteArray("ABC"));
    const sacd::Area &two = d.areas[0];
    QVERIFY(two.valid);
    QCOMPARE(two.id, QByteArray("TWOCHTOC"));
    QCOMPARE(two.channels, 2);
    // 64 times 44100.
    QCOMPARE(two.sampleRate, int64_t(2822400));
    QCOMPARE(int(two.frameFormat), 2);
    QCOMPARE(two.trackAreaStart, 1000u);
    QCOMPARE(two.trackAreaEnd, 3000u);
    QCOMPARE(two.tracks[0].startSector, 1000u);
    QCOMPARE(two.tracks[0].sectorCount, 900u);
    QCOMPARE(two.tracks[0].startMinutes, 1);
    QCOMPARE(two.tracks[0].startSeconds, 2);
    QCOMPARE(two.tracks[0].startFrames, 3);
    QCOMPARE(two.tracks[0].lengthMinutes, 4);
    QCOMPARE(two.tracks[0].lengthSeconds, 5);
    QCOMPARE(two.tracks[0].lengthFrames, 74);
    QCOMPARE(two.tracks[0].title, QByteArray("First"));
    QCOMPARE(two.tracks[0].performer, QByteArray("Player"));
    const sacd::Area &six = d.areas[1];
    QVERIFY(six.valid);
    QCOMPARE(six.id, QByteArray("MULCHTOC"));
    QCOMPARE(six.channels, 6);
    QCOMPARE(int(six.frameFormat), 0);
    QCOMPARE(six.tracks.size(), 1);
    QCOMPARE(six.tracks[0].sectorCount, 5000u);
}

void TestSacdImage::masterAndAreaFaults()
{
    SacdSectors s = typicalDisc();
    // A pointer of 0 means there is no such area. The other one stays in its own slot, areas[1],
    // and is enough for the disc to open.
    s[510] = sacdMaster(0, 560);
    Opened o = openWritten(s);
    QVERIFY(o.ok);
    QVERIFY(!o.disc.areas[0].valid);
    QVERIFY(o.disc.areas[1].valid);

    s[510] = sacdMaster(0, 0);
    QVERIFY(!openWritten(s).ok);
    s[510] = sacdMaster(541, 700); // neither points at an area
    QVERIFY(!openWritten(s).ok);
    s[510] = sacdMaster(560, 540); // either magic at either pointer
    o = openWritten(s);
    QVERIFY(o.ok);
    // The slot follows the order of the master's pointers, not the channel count, so code that
    // wants the stereo area has to look at its id or channels.
    QCOMPARE(o.disc.areas[0].id, QByteArray("MULCHTOC"));

    // Table sizes of 0 and 1: the header alone, tracks without sectors.
    for (int size : {0, 1}) {
        SacdSectors t = typicalDisc();
        SacdAreaSpec a;
        a.tracks = {track(1000, 900, "x")};
        a.tocSectors = size;
        addSacdArea(t, 540, a);
        o = openWritten(t);
        QVERIFY(o.ok);
        QVERIFY(o.disc.areas[0].valid);
        QCOMPARE(o.disc.areas[0].tracks.size(), 1);
        // The fixture was given 900 sectors and the title "x", yet neither comes back: the header
        // tells only how many tracks there are.
        QCOMPARE(o.disc.areas[0].tracks[0].sectorCount, 0u);
        QCOMPARE(o.disc.areas[0].tracks[0].title, QByteArray());
    }

    // A size of 3000 reads 2048 sectors: the image must hold them, and need hold no more.
    SacdSectors big = typicalDisc();
    // The table read below spans sectors 540 to 2587, and the other area's sectors would lie
    // inside it.
    for (quint32 sector : {560, 561, 562, 563})
        big.remove(sector);
    // With the second pointer at 0 the first area alone decides whether the disc opens.
    big[510] = sacdMaster(540, 0);
    SacdAreaSpec a;
    a.tracks = {track(1000, 900)};
    a.tocSectors = 3000;
    addSacdArea(big, 540, a);
    // Exactly enough: the table starts at sector 540 and 2048 sectors are read. The second image
    // is one sector shorter, and the area is refused.
    o = openWritten(big, 2048, 0, qint64(540 + 2048) * 2048);
    QVERIFY(o.ok);
    QVERIFY(o.disc.areas[0].valid);
    QCOMPARE(o.disc.areas[0].tracks[0].sectorCount, 900u);
    o = openWritten(big, 2048, 0, qint64(540 + 2047) * 2048);
    QVERIFY(!o.disc.areas[0].valid);
    QVERIFY(!o.ok);

    // An image cut inside the two-channel area's table of contents.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cut.iso"));
    SacdSectors cut = typicalDisc();
    cut.remove(560);
    cut.remove(561);
    cut.remove(562);
    cut.remove(563);
    QVERIFY(writeSacdImage(path, cut));
    // Leaves sectors 540 and 541 whole and 100 bytes of 542. The other area's pointer, 560, is
    // past the end, so no area is left to open the disc with.
    QVERIFY(QFile(path).resize(qint64(542) * 2048 + 100));
    sacd::Disc d;
    QVERIFY(!sacd::open(d, path.toStdString()));
    QVERIFY(!d.ok);
    QVERIFY(!sacd::open(d, dir.filePath(QStringLiteral("missing.iso")).toStdString()));
}

void TestSacdImage::texts_data()
{
    QTest::addColumn<SacdSectors>("sectors");
    QTest::addColumn<QByteArray>("genre");
    QTest::addColumn<QByteArray>("catalogue");
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<QByteArray>("trackTitle");
    QTest::addColumn<QByteArray>("trackPerformer");
    SacdSectors s = typicalDisc();
    s[510] = sacdMaster(540, 560, QByteArray(16, ' '), 2, 29);
    QTest::newRow("genre table 2, blank catalogue") << s << QByteArray() << QByteArray() << QByteArray("An Album")
                                                    << QByteArray("First") << QByteArray("Player");
    // Codes without a genre give an empty text rather than an error; 30 lies just past the 29 that
    // reads as Blues.
    for (int code : {1, 30}) {
        s[510] = sacdMaster(540, 560, "ABC", 1, code);
        QTest::newRow(qPrintable(QStringLiteral("genre code %1").arg(code)))
            << s << QByteArray() << QByteArray("ABC") << QByteArray("An Album") << QByteArray("First") << QByteArray("Player");
    }
    s = typicalDisc();
    QByteArray text = sacdText("x", "y");
    // Bytes 16 and 17 hold the big-endian offset of the album title within this sector; 0 means
    // there is none.
    text.replace(16, 2, be16(0));
    s[511] = text;
    QTest::newRow("title offset 0") << s << QByteArray("Blues") << QByteArray("4711") << QByteArray() << QByteArray("First")
                                    << QByteArray("Player");
    // The first offset outside the sector, whose last byte is 2047.
    text.replace(16, 2, be16(2048));
    s[511] = text;
    QTest::newRow("title offset beyond the sector") << s << QByteArray("Blues") << QByteArray("4711") << QByteArray()
                                                    << QByteArray("First") << QByteArray("Player");
    text = sacdText(QByteArray(), QByteArray());
    // Eight letters from 2040 fill the sector to its last byte, so the text has to end with the
    // sector instead of at a NUL.
    text.replace(16, 2, be16(2040));
    text.replace(2040, 8, "NoNulEnd");
    s[511] = text;
    QTest::newRow("title without a NUL") << s << QByteArray("Blues") << QByteArray("4711") << QByteArray("NoNulEnd")
                                         << QByteArray("First") << QByteArray("Player");

    s = typicalDisc();
    QByteArray trackText(2048, '\0');
    trackText.replace(0, 8, "SACDTTxt");
    // Track 1's offset to its text block follows the 8-byte signature. The area's table starts at
    // 540, so the sector goes in as its fourth, 543.
    trackText.replace(8, 2, be16(600));
    // Type 1 is a title and type 2 a performer. The item of type 3 has to be stepped over by its
    // length for the performer behind it to be found.
    trackText.replace(600, 20, sacdTextBlock({{3, "Comp"}, {2, "Only Performer"}}));
    s[543] = trackText;
    QTest::newRow("unknown item then a performer") << s << QByteArray("Blues") << QByteArray("4711")
                                                   << QByteArray("An Album") << QByteArray() << QByteArray("Only Performer");
    // A second language's text sector after one that gave track 1 a title is passed over.
    s = typicalDisc();
    SacdAreaSpec two;
    two.tracks = {track(1000, 900, "First", "Player"), track(1900, 1100, "Second")};
    // Five sectors make the table reach 544, where the second text goes; with fewer it would not
    // be read and the row would prove nothing.
    two.tocSectors = 5;
    addSacdArea(s, 540, two);
    QByteArray other = trackText;
    other.replace(600, 20, sacdTextBlock({{1, "Erste"}, {2, "Spieler"}}));
    s[544] = other;
    QTest::newRow("second language passed over") << s << QByteArray("Blues") << QByteArray("4711")
                                                 << QByteArray("An Album") << QByteArray("First") << QByteArray("Player");
    // A block whose offset lies at the end of the table's buffer.
    s = typicalDisc();
    // The block starts two bytes before the end of a 2048-byte sector. The track is expected to
    // stay without texts while the disc still opens.
    trackText.replace(8, 2, be16(2046));
    trackText.replace(2046, 2, "\x02\x00");
    s[543] = trackText;
    QTest::newRow("text block at the end of the buffer") << s << QByteArray("Blues") << QByteArray("4711")
                                                         << QByteArray("An Album") << QByteArray() << QByteArray();
}

void TestSacdImage::texts()
{
    QFETCH(SacdSectors, sectors);
    QFETCH(QByteArray, genre);
    QFETCH(QByteArray, catalogue);
    QFETCH(QByteArray, title);
    QFETCH(QByteArray, trackTitle);
    QFETCH(QByteArray, trackPerformer);
    const Opened o = openWritten(sectors);
    // Holds for all the rows: a missing or damaged text does not keep a disc from opening.
    QVERIFY(o.ok);
    QCOMPARE(o.disc.genre, genre);
    QCOMPARE(o.disc.albumCatalogNumber, catalogue);
    QCOMPARE(o.disc.albumTitle, title);
    QCOMPARE(o.disc.areas[0].tracks[0].title, trackTitle);
    QCOMPARE(o.disc.areas[0].tracks[0].performer, trackPerformer);
    // The length is given because the constructor would otherwise stop at the first NUL and leave
    // nothing to trim.
    QCOMPARE(sacd::trimmedText(QByteArray("ABC\0\0\0", 6)), QByteArray("ABC"));
}

VELMORA_TEST_MAIN(TestSacdImage)
#include "tst_sacdimage.moc"
