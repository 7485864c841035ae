/*
 * Checks how a raw CD image and the descriptor beside it are read: whether the image passes for an
 * audio CD, which descriptor is chosen, and which tracks come out. Tests that need files write an
 * image and, where wanted, a descriptor into a temporary folder, then hand cdimage the image's
 * path. Positions are sectors of 2352 bytes, 75 to the second. readToc gives the table as the
 * descriptor states it, while trackSpans also demands that the table fit the image, so a readable
 * table can still yield no spans.
 */
#include "audio/discs/cdimage.h"
#include "audiofixtures.h"
#include "discfixture.h"
#include "testmain.h"

#include <QtCore/QTemporaryDir>

using namespace velmora::test;

namespace {

using Pieces = QList<QPair<qint64, QByteArray>>;

// Like the two helpers after it, pulls one column out of a track list, so that a failed comparison
// shows which of number, start and length is wrong.
QList<int> numbers(const QList<cdimage::Track> &toc)
{
    QList<int> out;
    for (const auto &t : toc)
        out.append(t.number);
    return out;
}

QList<qint64> starts(const QList<cdimage::Track> &toc)
{
    QList<qint64> out;
    for (const auto &t : toc)
        out.append(t.start);
    return out;
}

QList<qint64> lengths(const QList<cdimage::Track> &toc)
{
    QList<qint64> out;
    for (const auto &t : toc)
        out.append(t.length);
    return out;
}

} // namespace

class TestCdImage : public QObject
{
    Q_OBJECT

private slots:
    void recognise_data();
    void recognise();
    void descriptorChoice();
    void cueSheet_data();
    void cueSheet();
    void cloneCd_data();
    void cloneCd();
    void alcohol_data();
    void alcohol();
    void spansCountFromTheFile_data();
    void spansCountFromTheFile();
    void boundaryFrames_data();
    void boundaryFrames();
};

void TestCdImage::recognise_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<Pieces>("pieces");
    QTest::addColumn<bool>("audio");
    // Four seconds of 44100 frames at 4 bytes each: 4 * 176400 = 705600, which is also exactly 300
    // sectors of 2352 bytes.
    const qint64 min = 705600;
    // Sound just past the midpoint, 352800, is enough for the image to pass. The rows on size,
    // sync and ISO volumes reuse it, so what they change must be what gets them refused.
    const Pieces middleSound{{352800 + 10, QByteArray(1, '\x01')}};
    QTest::newRow("one byte short of four seconds") << min - 1 << middleSound << false;
    QTest::newRow("four seconds, one byte of sound in the middle") << min << middleSound << true;
    QTest::newRow("four seconds of silence") << min << Pieces{} << false;
    // One byte over the minimum is long enough, but leaves a remainder of 1 when divided by 2352.
    QTest::newRow("not whole sectors") << min + 1 << middleSound << false;
    QTest::newRow("sound only at the start is not sampled") << min << Pieces{{64, QByteArray(8, '\x01')}} << false;
    // The 12 bytes that open a raw data sector. They are built from counted pieces because a
    // string literal would end at its first zero byte.
    const QByteArray sync = QByteArray(1, '\0') + QByteArray(10, '\xFF') + QByteArray(1, '\0');
    QTest::newRow("data track sync") << min << (middleSound + Pieces{{0, sync}}) << false;
    // An ISO 9660 volume descriptor lies in sector 16 with "CD001" one byte in: 16 * 2048 + 1 =
    // 32769 for plain sectors, 16 * 2352 + 16 + 1 = 37649 behind a 16-byte sector header, and
    // 37632 + 24 + 1 = 37657 when an 8-byte subheader follows that header.
    for (qint64 at : {32769, 37649, 37657})
        QTest::newRow(qPrintable(QStringLiteral("ISO volume at %1").arg(at)))
            << min << (middleSound + Pieces{{at, "CD001"}}) << false;
}

void TestCdImage::recognise()
{
    QFETCH(qint64, size);
    QFETCH(Pieces, pieces);
    QFETCH(bool, audio);
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("disc.bin"));
    // The silence row counts on bytes outside the pieces reading as zero.
    QVERIFY(writeSparseFile(image, size, pieces));
    QCOMPARE(cdimage::looksLikeAudioCd(image), audio);
}

void TestCdImage::descriptorChoice()
{
    {
        QTemporaryDir dir;
        const QString image = dir.filePath(QStringLiteral("Album.bin"));
        QVERIFY(writeCdImage(image, 400));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("album.cue")), "TRACK 01 AUDIO\nINDEX 01 00:00:00\n"));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("album.MDS")), "x"));
        // Both descriptors carry the image's name apart from case, and the MDS wins over the cue
        // sheet.
        QCOMPARE(cdimage::descriptorFor(image), dir.filePath(QStringLiteral("album.MDS")));
    }
    {
        QTemporaryDir dir;
        const QString image = dir.filePath(QStringLiteral("Album.bin"));
        QVERIFY(writeCdImage(image, 400));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("unrelated.cue")), "FILE \"else.bin\" BINARY\n"));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("other.cue")),
                          "REM x\nFILE \"ALBUM.BIN\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"));
        // Neither cue sheet is named after the image, so the FILE line decides: "ALBUM.BIN"
        // matches Album.bin without regard to case, "else.bin" does not.
        QCOMPARE(cdimage::descriptorFor(image), dir.filePath(QStringLiteral("other.cue")));
        QCOMPARE(numbers(cdimage::readToc(image)), QList<int>{1});
    }
    {
        QTemporaryDir dir;
        const QString image = dir.filePath(QStringLiteral("Lonely.img"));
        QVERIFY(writeCdImage(image, 400));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("lonely.cue"))); // a folder is no descriptor
        QCOMPARE(cdimage::descriptorFor(image), QString());
        QVERIFY(cdimage::readToc(image).isEmpty());
        QCOMPARE(cdimage::discIdToc(image).offsets.size(), 0);
    }
}

void TestCdImage::cueSheet_data()
{
    QTest::addColumn<QByteArray>("cue");
    QTest::addColumn<QList<int>>("numbers");
    QTest::addColumn<QList<qint64>>("starts");
    QTest::addColumn<QList<qint64>>("lengths");
    // Times are minutes:seconds:frames with 75 frames to the second, so 03:20:00 is 200 * 75 =
    // 15000. A track ends where the next begins, the last one at the image's end. Lower-case
    // keywords, an unpadded number and CRLF line ends must make no difference.
    QTest::newRow("three tracks")
        << QByteArray("FILE \"disc.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"
                      "  TRACK 02 AUDIO\r\n    INDEX 01 03:20:00\r\n  track 3 audio\r\n    index 01 06:40:00\r\n")
        << QList<int>{1, 2, 3} << QList<qint64>{0, 15000, 30000} << QList<qint64>{15000, 15000, 15000};
    // The audio track keeps its number 2 and runs from 60 * 75 = 4500 to 45000.
    QTest::newRow("data track first is skipped")
        << QByteArray("TRACK 01 MODE1/2352\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 01:00:00\n")
        << QList<int>{2} << QList<qint64>{4500} << QList<qint64>{40500};
    QTest::newRow("pregap index 00 does not count")
        << QByteArray("TRACK 01 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:02:00\n")
        << QList<int>{1} << QList<qint64>{150} << QList<qint64>{44850};
    // Were the later index taken, track 1 would start at 750 instead of 0.
    QTest::newRow("second index 01 of a track is ignored")
        << QByteArray("TRACK 01 AUDIO\nINDEX 01 00:00:00\nINDEX 01 00:10:00\nTRACK 02 AUDIO\nINDEX 01 00:20:00\n")
        << QList<int>{1, 2} << QList<qint64>{0, 1500} << QList<qint64>{1500, 43500};
    QTest::newRow("track number too large for an int")
        << QByteArray("TRACK 99999999999 AUDIO\nINDEX 01 00:00:00\n")
        << QList<int>{} << QList<qint64>{} << QList<qint64>{};
    // The overflow costs the minutes alone: 0 * 4500 + 0 * 75 + 5 = 5, which leaves 45000 - 5
    // sectors.
    QTest::newRow("minutes too large for an int count as zero")
        << QByteArray("TRACK 01 AUDIO\nINDEX 01 99999999999:00:05\n")
        << QList<int>{1} << QList<qint64>{5} << QList<qint64>{44995};
    QTest::newRow("no tracks") << QByteArray("REM nothing\n") << QList<int>{} << QList<qint64>{} << QList<qint64>{};
}

void TestCdImage::cueSheet()
{
    QFETCH(QByteArray, cue);
    QFETCH(QList<int>, numbers);
    QFETCH(QList<qint64>, starts);
    QFETCH(QList<qint64>, lengths);
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("disc.bin"));
    // Ten minutes of sectors; the last track's length in the rows is worked out from this size.
    QVERIFY(writeCdImage(image, 45000));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("disc.cue")), cue));
    const auto toc = cdimage::readToc(image);
    // The leading :: reaches the helpers, which the locals declared by QFETCH hide.
    QCOMPARE(::numbers(toc), numbers);
    QCOMPARE(::starts(toc), starts);
    QCOMPARE(::lengths(toc), lengths);
    const auto id = cdimage::discIdToc(image);
    // An empty table must leave the disc ID fields at zero. Returning here also keeps first() and
    // last() from running on empty lists.
    if (toc.isEmpty()) {
        QCOMPARE(id.firstTrack, 0);
        QCOMPARE(id.leadOut, 0);
        return;
    }
    QCOMPARE(id.firstTrack, numbers.first());
    QCOMPARE(id.lastTrack, numbers.last());
    QCOMPARE(id.offsets, starts);
    QCOMPARE(id.leadOut, qint64(45000));
}

void TestCdImage::cloneCd_data()
{
    QTest::addColumn<QByteArray>("ccd");
    QTest::addColumn<QList<int>>("numbers");
    QTest::addColumn<QList<qint64>>("starts");
    QTest::addColumn<QList<qint64>>("lengths");
    // Point is hexadecimal with 0x and decimal without, so 0x0A is track 10. Entry 0xa2 is the
    // lead-out; it may come first and ends the last track: 210000 - 100000 = 110000. Keys match in
    // either case and with spaces around them.
    QTest::newRow("hex and decimal points, out of order, lead-out")
        << QByteArray("[CloneCD]\nVersion=3\n[Entry 0]\nPoint=0xa2\nPLBA=210000\n"
                      "[Entry 1]\nPoint=0x0A\nPLBA=100000\n[Entry 2]\n point = 1 \nplba=0\n"
                      "[Entry 3]\nPOINT=2\nPLBA=50000\n")
        << QList<int>{1, 2, 10} << QList<qint64>{0, 50000, 100000} << QList<qint64>{50000, 50000, 110000};
    QTest::newRow("decimal ten") << QByteArray("[Entry 0]\nPoint=10\nPLBA=0\n[Entry 1]\nPoint=0xA2\nPLBA=300\n")
                                 << QList<int>{10} << QList<qint64>{0} << QList<qint64>{300};
    // Without a lead-out the last track has no end, and the whole table is refused, not just track
    // 2.
    QTest::newRow("no lead-out gives nothing")
        << QByteArray("[Entry 0]\nPoint=1\nPLBA=0\n[Entry 1]\nPoint=2\nPLBA=100\n") << QList<int>{}
        << QList<qint64>{} << QList<qint64>{};
    QTest::newRow("entry without a start is dropped")
        << QByteArray("[Entry 0]\nPoint=1\n[Entry 1]\nPoint=2\nPLBA=100\n[Entry 2]\nPoint=0xa2\nPLBA=400\n")
        << QList<int>{2} << QList<qint64>{100} << QList<qint64>{300};
    // An unreadable point and start must not turn into a track at sector 0, and a lead-out alone
    // makes no table.
    QTest::newRow("garbage values") << QByteArray("[E]\nPoint=0xzz\nPLBA=abc\n[E]\nPoint=0xa2\nPLBA=9\n")
                                    << QList<int>{} << QList<qint64>{} << QList<qint64>{};
}

void TestCdImage::cloneCd()
{
    QFETCH(QByteArray, ccd);
    QFETCH(QList<int>, numbers);
    QFETCH(QList<qint64>, starts);
    QFETCH(QList<qint64>, lengths);
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("disc.img"));
    // Far smaller than the first row's lead-out of 210000: readToc does not hold the table against
    // the image's size.
    QVERIFY(writeCdImage(image, 400));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("disc.ccd")), ccd));
    const auto toc = cdimage::readToc(image);
    QCOMPARE(::numbers(toc), numbers);
    QCOMPARE(::starts(toc), starts);
    QCOMPARE(::lengths(toc), lengths);
    if (toc.isEmpty()) {
        QVERIFY(cdimage::trackSpans(image).isEmpty());
        QVERIFY(cdimage::discIdToc(image).offsets.isEmpty());
    } else {
        QCOMPARE(cdimage::discIdToc(image).leadOut, starts.last() + lengths.last());
    }
}

void TestCdImage::alcohol_data()
{
    QTest::addColumn<QByteArray>("mds");
    QTest::addColumn<QList<int>>("numbers");
    QTest::addColumn<QList<qint64>>("starts");
    // Entry 0xA2 is the lead-out at 400, and 0xA0 never shows up as a track. Several rows below
    // damage a copy of these bytes.
    const QByteArray good = mdsDescriptor({{2, 200, 200}, {1, 0, 0}, {0xA2, 400, 0}, {0xA0, 0, 0}});
    QTest::newRow("out of order, sorted") << good << QList<int>{1, 2} << QList<qint64>{0, 200};
    // Track 2 is given as 200 in one place and 201 in the other, so it drops out and track 1 runs
    // on to the lead-out.
    QTest::newRow("start differing from its time is left out")
        << mdsDescriptor({{1, 0, 0}, {2, 200, 201}, {0xA2, 400, 0}}) << QList<int>{1} << QList<qint64>{0};
    QTest::newRow("no lead-out") << mdsDescriptor({{1, 0, 0}}) << QList<int>{} << QList<qint64>{};
    // The replacement is 16 bytes long like the part it stands for, so the offsets behind it stay
    // right and the signature alone can cause the refusal.
    QTest::newRow("wrong signature") << QByteArray("MEDIA DESCRIPTOX" + good.mid(16)) << QList<int>{}
                                     << QList<qint64>{};
    // 84 bytes still hold the session offset at 80 to 83, but not the session block at 88.
    QTest::newRow("header only") << good.left(84) << QList<int>{} << QList<qint64>{};
    QByteArray farSession = good;
    // Still positive as a signed 32-bit number, but adding even the 24 bytes of a session block
    // would overflow it, so the bounds check must not add in 32 bits.
    farSession.replace(80, 4, le32(0x7FFFFFF0));
    QTest::newRow("session offset beyond the file") << farSession << QList<int>{} << QList<qint64>{};
    QByteArray negativeSession = good;
    negativeSession.replace(80, 4, le32(0x80000000));
    QTest::newRow("negative session offset") << negativeSession << QList<int>{} << QList<qint64>{};
    QByteArray farTracks = good;
    // The session block at 88 holds the offset of the track blocks 20 bytes in. Read as signed,
    // this value is -1.
    farTracks.replace(88 + 20, 4, le32(0xFFFFFFFF));
    QTest::newRow("track blocks before the file") << farTracks << QList<int>{} << QList<qint64>{};
    // The lost byte belongs to the 0xA0 entry, so the tracks and the lead-out ahead of it still
    // count.
    QTest::newRow("last block cut short") << good.left(good.size() - 1) << QList<int>{1, 2} << QList<qint64>{0, 200};
    // 88 bytes of header, 24 of session and 160 for two track blocks of 80, then half of the
    // third, which is the lead-out.
    QTest::newRow("lead-out block cut off")
        << good.left(88 + 24 + 160 + 40) << QList<int>{} << QList<qint64>{};
}

void TestCdImage::alcohol()
{
    QFETCH(QByteArray, mds);
    QFETCH(QList<int>, numbers);
    QFETCH(QList<qint64>, starts);
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("disc.mdf"));
    QVERIFY(writeCdImage(image, 400));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("disc.mds")), mds));
    const auto toc = cdimage::readToc(image);
    QCOMPARE(::numbers(toc), numbers);
    QCOMPARE(::starts(toc), starts);
    if (!toc.isEmpty())
        QCOMPARE(toc.last().start + toc.last().length, qint64(400));
}

// The spans count from the start of the image file, where the player seeks: a pregap or hidden
// track before track 1 stays out of track 1.
void TestCdImage::spansCountFromTheFile_data()
{
    // Streamed values must have the column's exact type, hence the qint64 casts in the rows.
    QTest::addColumn<qint64>("sectors");
    QTest::addColumn<QString>("descriptor");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<qint64>>("starts");
    QTest::addColumn<QList<qint64>>("lengths");
    // 00:02:00 is sector 150 and 00:06:00 is 450; the last span runs to the image's end, 780 - 450
    // = 330.
    QTest::newRow("cue, pregap of two seconds before track 1")
        << qint64(780) << "disc.cue"
        << QByteArray("FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n"
                      "  TRACK 02 AUDIO\n    INDEX 01 00:06:00\n")
        << QList<qint64>{150, 450} << QList<qint64>{300, 330};
    QTest::newRow("cue, no pregap") << qint64(600) << "disc.cue"
                                    << QByteArray("TRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:04:00\n")
                                    << QList<qint64>{0, 300} << QList<qint64>{300, 300};
    const QByteArray ccd = "[E]\nPoint=1\nPLBA=150\n[E]\nPoint=2\nPLBA=650\n[E]\nPoint=0xa2\nPLBA=1150\n";
    QTest::newRow("CloneCD, track 1 at sector 150") << qint64(1150) << "disc.ccd" << ccd << QList<qint64>{150, 650}
                                                    << QList<qint64>{500, 500};
    // One sector short of the lead-out at 1150 refuses all the spans rather than trimming the last
    // one.
    QTest::newRow("CloneCD, lead-out past the end of the image")
        << qint64(1149) << "disc.ccd" << ccd << QList<qint64>{} << QList<qint64>{};
    // The track starts at 4 * 75 = 300, beyond an image of 299 sectors.
    QTest::newRow("cue, last track past the end of the image")
        << qint64(299) << "disc.cue" << QByteArray("TRACK 01 AUDIO\nINDEX 01 00:04:00\n") << QList<qint64>{}
        << QList<qint64>{};
}

void TestCdImage::spansCountFromTheFile()
{
    QFETCH(qint64, sectors);
    QFETCH(QString, descriptor);
    QFETCH(QByteArray, text);
    QFETCH(QList<qint64>, starts);
    QFETCH(QList<qint64>, lengths);
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("disc.bin"));
    QVERIFY(writeCdImage(image, sectors));
    QVERIFY(writeFile(dir.filePath(descriptor), text));
    const auto spans = cdimage::trackSpans(image);
    QCOMPARE(::starts(spans), starts);
    QCOMPARE(::lengths(spans), lengths);
    if (spans.isEmpty())
        QVERIFY(!cdimage::readToc(image).isEmpty()); // the table reads; it does not fit the image
}

// Times stored in whole milliseconds lead back to the sectors they were cut from.
void TestCdImage::boundaryFrames_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<qint64>("frame");
    // Sectors 40 (533.3 ms), 172 (2293.3 ms) and 300 (4000 ms).
    QTest::newRow("track 1's start, cut down") << qint64(533) << qint64(40 * 588);
    QTest::newRow("track 2's start, cut down") << qint64(2293) << qint64(172 * 588);
    // Sector 172 starts at 2293.33 ms and 128 sectors last 1706.67 ms. Cut down, 2293 + 1706 =
    // 3999, so two cuts can add up to almost 2 ms of loss.
    QTest::newRow("the end as start plus length, both cut down") << qint64(3999) << qint64(300 * 588);
    QTest::newRow("the end exactly") << qint64(4000) << qint64(300 * 588);
    QTest::newRow("2.3 ms off a boundary") << qint64(2291) << qint64(172 * 588);
    // The limit lies between 2.33 and 3.33 ms: wide enough for two cuts, and far below the 13.33
    // ms of one sector.
    QTest::newRow("3.3 ms off a boundary") << qint64(2290) << qint64(-1);
    QTest::newRow("no boundary near") << qint64(1000) << qint64(-1);
}

void TestCdImage::boundaryFrames()
{
    QFETCH(qint64, ms);
    QFETCH(qint64, frame);
    // Number, start and length: sectors 40 to 171 and 172 to 299. The end of the last span, 300,
    // counts as a boundary too. Results are in sample frames, 588 to a sector.
    const QList<cdimage::Track> spans{{1, 40, 132}, {2, 172, 128}};
    QCOMPARE(cdimage::boundaryFrame(spans, ms), frame);
}

VELMORA_TEST_MAIN(TestCdImage)
#include "tst_cdimage.moc"
