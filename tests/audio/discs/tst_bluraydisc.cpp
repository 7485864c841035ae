/*
 * Writes small Blu-ray folders and UDF images with the fixture writers and reads them back through
 * the disc functions. The largest part is a table of playlists and clip files that decides which
 * playlists count as records, which of them are merged into one record and which ways each record
 * offers; the outcome is compared as one line of text. The other tests follow the results further:
 * cutting a record into chapters, finding and checking discs in folders and images, and turning a
 * chapter into pieces of stream files. Times are in milliseconds throughout.
 */
#include "audio/discs/bluray.h"
#include "audiofixtures.h"
#include "blurayfixture.h"
#include "testmain.h"
#include "udfwriter.h"

#include <QtCore/QTemporaryDir>

using namespace velmora::test;

using Files = QList<QPair<QString, QByteArray>>;
// Makes the list of name and content pairs known to the meta-type system, so that it can be a
// column of test data.
Q_DECLARE_METATYPE(Files)

namespace {

const qint64 kMinute = 60000;

// The first mark is at 0 and the last one interval before the end: 12 marks in an hour fall at 0,
// 5 and so on up to 55 minutes. Multiplying before dividing keeps rounding from adding up.
QList<qint64> evenMarks(int count, qint64 durationMs)
{
    QList<qint64> marks;
    for (int i = 0; i < count; ++i)
        marks.append(durationMs * i / count);
    return marks;
}

// A record of one clip, with chapters at the given marks.
QByteArray record(const QByteArray &clip, qint64 durationMs, const QList<qint64> &marks)
{
    // The clip is entered at 1000 ms, so playlist time and clip time differ in these records.
    return mplsRecord({{clip, 1000, durationMs}}, marks);
}

// The high digit of the attributes gives the channels and the low digit the rate: 0x31 is stereo
// at 48 kHz, 0x34 stereo at 96 kHz.
QByteArray lpcm(int attributes = 0x31)
{
    return clpiFile({{{0x1100, 0x80, attributes, 5}}});
}

// One word for each way, as playlist:record:coding/channels/rate in the order of the disc, so a
// comparison checks grouping and order at once.
QString ways(const bluray::Disc &disc)
{
    QStringList out;
    for (const auto &w : disc.ways)
        out.append(QStringLiteral("%1:%2:%3/%4/%5").arg(w.playlist).arg(w.record).arg(w.coding).arg(w.channels).arg(w.sampleRate));
    return out.join(QLatin1Char(' '));
}

} // namespace

class TestBlurayDisc : public QObject
{
    Q_OBJECT

private slots:
    void records_data();
    void records();
    void chapters();
    void findAndCheck();
    void image();
    void pieces();
};

void TestBlurayDisc::records_data()
{
    QTest::addColumn<Files>("playlists");
    QTest::addColumn<Files>("clips");
    QTest::addColumn<QString>("ways");
    QTest::addColumn<int>("records");
    QTest::addColumn<QString>("error");
    const Files clip1{{"00001", lpcm()}};
    const QString noRecord = QStringLiteral("no playlist on this disc looks like a record");
    const QList<qint64> twoMarks{0, 10 * kMinute};

    // One millisecond below the limit; the next row sits exactly on it and is accepted.
    QTest::newRow("just under twenty minutes") << Files{{"00000", record("00001", 1199999, twoMarks)}} << clip1 << ""
                                               << 0 << noRecord;
    QTest::newRow("twenty minutes") << Files{{"00000", record("00001", 1200000, twoMarks)}} << clip1
                                    << "00000:0:LPCM/2/48000" << 1 << "";
    // Fifty different clips of one minute each. Length and repetition are no obstacle, so the
    // number of items alone decides between the next two rows.
    QList<RecordItem> items;
    for (int i = 0; i < 50; ++i)
        items.append({QByteArray::number(10000 + i), 0, kMinute});
    Files clips50;
    for (int i = 0; i < 50; ++i)
        clips50.append({QString::number(10000 + i), lpcm()});
    QTest::newRow("49 items") << Files{{"00000", mplsRecord(items.mid(0, 49), twoMarks)}} << clips50
                              << "00000:0:LPCM/2/48000" << 1 << "";
    QTest::newRow("50 items") << Files{{"00000", mplsRecord(items, twoMarks)}} << clips50 << "" << 0 << noRecord;
    // Thirty minutes in all, long enough for a record, so it is the second use of clip 00001 that
    // rules the playlist out.
    QTest::newRow("a clip played twice")
        << Files{{"00000", mplsRecord({{"00001", 0, 10 * kMinute}, {"00002", 0, 10 * kMinute}, {"00001", 0, 10 * kMinute}}, twoMarks)}}
        << clip1 << "" << 0 << noRecord;
    QTest::newRow("no marks") << Files{{"00000", record("00001", 45 * kMinute, {})}} << clip1 << "" << 0 << noRecord;
    // 201 marks in 1200000 ms are about 5970 ms apart, which leaves no chapter of useful length
    // although the playlist is long enough.
    QTest::newRow("all chapters short")
        << Files{{"00000", record("00001", 20 * kMinute, evenMarks(201, 20 * kMinute))}} << clip1 << "" << 0 << noRecord;
    // A playlist that can't be parsed gives a different message from one that parses but isn't a
    // record.
    QTest::newRow("nothing parses") << Files{{"00000", QByteArray("MPLS")}} << clip1 << "" << 0
                                    << "no playlist could be read";
    // The playlist passes as a record and is counted, but clip 00009 has no information file.
    // Record count 1, no ways and an error therefore go together.
    QTest::newRow("no clip information") << Files{{"00000", record("00009", 30 * kMinute, twoMarks)}} << clip1 << ""
                                         << 1 << "no audio stream in any clip";

    const qint64 hour = 60 * kMinute;
    // The second playlist plays the same clip, is 1.5 s longer and has a single mark. It
    // disappears completely and leaves no way behind.
    QTest::newRow("same programme without its chapters is dropped")
        << Files{{"00001", record("00001", hour, evenMarks(12, hour))}, {"00002", record("00001", hour + 1500, {0})}}
        << clip1 << "00001:0:LPCM/2/48000" << 1 << "";
    // With equal chapters the second playlist stays, as another way of record 0.
    QTest::newRow("same programme, same chapters: one record")
        << Files{{"00001", record("00001", hour, evenMarks(12, hour))}, {"00002", record("00001", hour + 1500, evenMarks(12, hour))}}
        << clip1 << "00001:0:LPCM/2/48000 00002:0:LPCM/2/48000" << 1 << "";
    // At 2.5 s the lengths no longer count as equal, so the playlist with one mark survives as a
    // record of its own.
    QTest::newRow("2.5 s apart: both kept")
        << Files{{"00001", record("00001", hour, evenMarks(12, hour))}, {"00002", record("00001", hour + 2500, {0})}}
        << clip1 << "00001:0:LPCM/2/48000 00002:1:LPCM/2/48000" << 2 << "";

    // Ten chapters each; the second playlist's chapters differ by a given amount on average.
    const auto shifted = [&](qint64 delta) {
        // Each chapter is longer than its counterpart by delta, while the starts drift apart by up
        // to nine times that. With 8000 the chapters last 188 s against 180 s. The clip differs
        // from that of the base, so a match has to come from the chapters.
        QList<qint64> marks;
        for (int i = 0; i < 10; ++i)
            marks.append(i * (3 * kMinute + delta));
        return record("00002", 10 * (3 * kMinute + delta), marks);
    };
    // Clip 00002 is at 96 kHz so that the expected text shows which clip a way came from.
    const Files twoClips{{"00001", lpcm()}, {"00002", clpiFile({{{0x1100, 0x80, 0x34, 5}}})}};
    const QByteArray base = record("00001", 30 * kMinute, evenMarks(10, 30 * kMinute));
    QTest::newRow("chapters 8 s apart on average: one record") << Files{{"00001", base}, {"00002", shifted(8000)}}
                                                               << twoClips << "00001:0:LPCM/2/48000 00002:0:LPCM/2/96000"
                                                               << 1 << "";
    QTest::newRow("chapters 11 s apart on average: two records") << Files{{"00001", base}, {"00002", shifted(11000)}}
                                                                 << twoClips << "00001:0:LPCM/2/48000 00002:1:LPCM/2/96000"
                                                                 << 2 << "";
    // The third playlist is 8 s a chapter from the second but 16 s from the first, and starts a
    // new record. Comparison is with the first member, so small differences can't chain into one
    // large group.
    QTest::newRow("close to the second member, not the first")
        << Files{{"00001", base}, {"00002", shifted(8000)}, {"00003", shifted(16000)}}
        << (twoClips + Files{{"00003", lpcm()}})
        << "00001:0:LPCM/2/48000 00002:0:LPCM/2/96000 00003:1:LPCM/2/96000" << 2 << "";
    // The 96 kHz LPCM stream is in both clips of the first playlist and is listed once. The TrueHD
    // stream is in the second clip alone and is listed all the same.
    QTest::newRow("a stream once per playlist, every stream kept")
        << Files{{"00001", mplsRecord({{"00001", 0, 15 * kMinute}, {"00002", 0, 15 * kMinute}}, twoMarks)},
                 {"00002", mplsRecord({{"00003", 0, 15 * kMinute}, {"00004", 0, 15 * kMinute}}, twoMarks)}}
        << Files{{"00001", lpcm(0x34)},
                 {"00002", clpiFile({{{0x1100, 0x80, 0x34, 5}, {0x1101, 0x83, 0x64, 5}}})},
                 {"00003", lpcm(0x34)},
                 {"00004", lpcm(0x34)}}
        << "00001:0:LPCM/2/96000 00001:0:TrueHD/6/96000 00002:0:LPCM/2/96000" << 1 << "";
}

void TestBlurayDisc::records()
{
    QFETCH(Files, playlists);
    QFETCH(Files, clips);
    QFETCH(QString, ways);
    QFETCH(int, records);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QVERIFY(writeBlurayFolder(dir.path(), playlists, clips));
    const bluray::Disc disc = bluray::readDisc(dir.path());
    // The fetched column hides the helper of the same name, hence the leading colons.
    QCOMPARE(::ways(disc), ways);
    QCOMPARE(disc.recordCount, records);
    QCOMPARE(disc.error, error);
    // Clip paths are filled in just when there is a record, even if that record has no ways.
    QCOMPARE(disc.clipPaths.isEmpty(), records == 0);
    // In the row without clip information the playlist plays 00009, yet the path of 00001 is
    // expected: the map is not limited to clips that playlists name.
    if (records > 0)
        QCOMPARE(disc.clipPaths.value(clips.first().first),
                 dir.filePath(QStringLiteral("BDMV/STREAM/%1.m2ts").arg(clips.first().first)));
    QCOMPARE(bluray::check(dir.path()),
             error.isEmpty() ? QString() : QStringLiteral("a Blu-ray whose structure gave nothing to play: ") + error);
}

void TestBlurayDisc::chapters()
{
    // Items of 10 and 35 minutes; marks at 0:00, 0:03, 6:40 and 44:59 of 45:00.
    QTemporaryDir dir;
    // Marks are in playlist time, so the first item's start at 5000 ms within its clip doesn't
    // move them.
    const QByteArray mpls = mplsRecord({{"00001", 5000, 10 * kMinute}, {"00002", 0, 35 * kMinute}},
                                       {0, 3000, 400000, 2699000});
    QVERIFY(writeBlurayFolder(dir.path(), {{"00000", mpls}}, {{"00001", lpcm()}, {"00002", lpcm()}}));
    const bluray::Disc disc = bluray::readDisc(dir.path());
    QCOMPARE(disc.ways.size(), 1);
    const auto &ch = disc.ways[0].chapters;
    // The 3 s before the second mark and the 1 s after the last are dropped. What remains runs
    // from 3000 to 400000 and from 400000 to 2699000, and numbering starts after the dropping.
    QCOMPARE(ch.size(), 2);
    QCOMPARE(ch[0].number, 1);
    QCOMPARE(ch[0].startMs, qint64(3000));
    QCOMPARE(ch[0].lengthMs, qint64(397000));
    QCOMPARE(ch[0].firstItem, 0);
    QCOMPARE(ch[0].lastItem, 0);
    QCOMPARE(ch[1].number, 2);
    QCOMPARE(ch[1].lengthMs, qint64(2299000));
    QCOMPARE(ch[1].firstItem, 0);
    // Item 0 ends at 600000, inside this chapter, so the chapter covers both items.
    QCOMPARE(ch[1].lastItem, 1);
    QCOMPARE(disc.waysOf(0).size(), 1);
    QVERIFY(disc.waysOf(1).isEmpty());
}

void TestBlurayDisc::findAndCheck()
{
    QTemporaryDir dir;
    const QByteArray mpls = record("00001", 30 * kMinute, {0, 10 * kMinute});
    // Folder b is written before a, while the expected list has a first.
    QVERIFY(writeBlurayFolder(dir.filePath(QStringLiteral("b")), {{"00000", mpls}}, {{"00001", lpcm()}}));
    QVERIFY(writeBlurayFolder(dir.filePath(QStringLiteral("a")), {{"00000", mpls}}, {{"00001", lpcm()}}));
    QVERIFY(QDir(dir.filePath(QStringLiteral("c"))).mkpath(QStringLiteral("bdmv")));
    QVERIFY(QDir(dir.filePath(QStringLiteral(".hidden"))).mkpath(QStringLiteral("BDMV")));
    QCOMPARE(bluray::find(dir.path()), (QStringList{dir.filePath(QStringLiteral("a")), dir.filePath(QStringLiteral("b"))}));
    // A search from above does not list c, whose bdmv is empty, but pointing straight at that bdmv
    // leads to its parent. The lower-case name is accepted.
    QCOMPARE(bluray::find(dir.filePath(QStringLiteral("c/bdmv"))), QStringList{dir.filePath(QStringLiteral("c"))});
    QVERIFY(bluray::holdsDisc(dir.filePath(QStringLiteral("a"))));
    // The folder above the discs passes the check too, since discs are found below it.
    QCOMPARE(bluray::check(dir.path()), QString());
    QCOMPARE(bluray::check(dir.filePath(QStringLiteral("c/bdmv"))),
             QStringLiteral("a Blu-ray whose structure gave nothing to play: no BDMV/PLAYLIST"));
    QCOMPARE(bluray::check(dir.filePath(QStringLiteral("missing"))), QStringLiteral("not a Blu-ray: no BDMV directory"));

    QVERIFY(writeBlurayFolder(dir.filePath(QStringLiteral("empty")), {}, {}));
    // Having no playlists is no error for readDisc, so check has a message of its own for this
    // case.
    QCOMPARE(bluray::readDisc(dir.filePath(QStringLiteral("empty"))).error, QString());
    QCOMPARE(bluray::check(dir.filePath(QStringLiteral("empty"))), QStringLiteral("a Blu-ray with no readable playlist"));

    int asked = 0;
    // The callback lets the first question pass and stops at the second. A count of 2 shows that
    // it isn't asked again after that, and no half-read ways are returned.
    const bluray::Disc stopped = bluray::readDisc(dir.filePath(QStringLiteral("a")), [&] { return ++asked > 1; });
    QCOMPARE(stopped.error, QStringLiteral("stopped"));
    QVERIFY(stopped.ways.isEmpty());
    QCOMPARE(asked, 2);

    QCOMPARE(bluray::fileStem(QStringLiteral("00001.clpi")), QStringLiteral("00001"));
    QCOMPARE(bluray::fileStem(QStringLiteral("a.b.mpls")), QStringLiteral("a.b"));
    // Just the last suffix is cut, and a name that begins with its sole dot is kept whole.
    QCOMPARE(bluray::fileStem(QStringLiteral(".mpls")), QStringLiteral(".mpls"));
}

void TestBlurayDisc::image()
{
    const QByteArray mpls = record("00001", 30 * kMinute, {0, 10 * kMinute});
    UdfNode stream = udfFile(QStringLiteral("00001.m2ts"), QByteArray(5000, 'm'));
    // The 5000 bytes lie in two separate runs, 4096 + 904, so no single byte range of the image
    // holds the stream.
    stream.extents = {4096, 904};
    const UdfNode tree = udfDir(
        {}, {udfDir(QStringLiteral("BDMV"),
                    {udfDir(QStringLiteral("PLAYLIST"), {udfFile(QStringLiteral("00000.mpls"), mpls)}),
                     udfDir(QStringLiteral("CLIPINF"), {udfFile(QStringLiteral("00001.clpi"), lpcm())}),
                     udfDir(QStringLiteral("STREAM"), {stream})})});
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("disc.iso"));
    UdfImageOptions options;
    options.metadataPartition = true;
    // 64 MiB. The image written further down with 0 here is passed over by find and check.
    options.imageBytes = 64 << 20;
    QVERIFY(writeUdfImage(image, tree, options));
    QCOMPARE(bluray::find(image), QStringList{image});
    const bluray::Disc disc = bluray::readDisc(image);
    QCOMPARE(ways(disc), QStringLiteral("00000:0:LPCM/2/48000"));
    // ffmpeg's subfile protocol reads a byte range of the image and concat joins the ranges, so
    // the stream can be played without extracting it.
    QVERIFY(disc.clipPaths.value(QStringLiteral("00001")).startsWith(QLatin1String("concat:subfile,,start,")));
    QCOMPARE(bluray::check(image), QString());

    // Playlists that exist under BACKUP alone are not used in place of the missing PLAYLIST
    // directory.
    const UdfNode backupOnly = udfDir(
        {}, {udfDir(QStringLiteral("BDMV"), {udfDir(QStringLiteral("BACKUP"), {udfDir(QStringLiteral("PLAYLIST"),
                                                                                      {udfFile(QStringLiteral("00000.mpls"), mpls)})})})});
    const QString backup = dir.filePath(QStringLiteral("backup.iso"));
    QVERIFY(writeUdfImage(backup, backupOnly, options));
    QCOMPARE(bluray::readDisc(backup).error, QStringLiteral("a Blu-ray image with no playlists"));
    QCOMPARE(bluray::check(backup), QStringLiteral("a Blu-ray whose structure gave nothing to play: a Blu-ray image with no playlists"));

    const QString small = dir.filePath(QStringLiteral("small.iso"));
    options.imageBytes = 0;
    QVERIFY(writeUdfImage(small, tree, options));
    QVERIFY(bluray::find(small).isEmpty());
    QCOMPARE(bluray::check(small), QStringLiteral("not a Blu-ray: no BDMV directory"));
    QCOMPARE(ways(bluray::readDisc(small)), QStringLiteral("00000:0:LPCM/2/48000")); // read when asked directly
}

void TestBlurayDisc::pieces()
{
    // Item 0 plays 1:00 to 11:00 of clip 1, item 1 plays 0:30 to 20:30 of clip 2; a chapter
    // starts 2 s before item 0 ends and lasts 10 s.
    QTemporaryDir dir;
    // The marks fall at 0, 598000 and 608000 and item 0 ends at 600000, so chapter 1 crosses from
    // one clip into the next.
    const QByteArray mpls = mplsRecord({{"00001", kMinute, 10 * kMinute}, {"00002", 30000, 20 * kMinute}},
                                       {0, 10 * kMinute - 2000, 10 * kMinute + 8000});
    QVERIFY(writeBlurayFolder(dir.path(), {{"00000", mpls}}, {{"00001", lpcm()}, {"00002", lpcm()}}));
    bluray::Disc disc = bluray::readDisc(dir.path());
    QCOMPARE(disc.ways.size(), 1);
    const bluray::Way way = disc.ways[0];
    QCOMPARE(way.chapters.size(), 3);
    const auto pieces = bluray::trackPieces(disc, way, 1);
    QCOMPARE(pieces.size(), 2);
    QCOMPARE(pieces[0].path, dir.filePath(QStringLiteral("BDMV/STREAM/00001.m2ts")));
    // The chapter starts 598000 ms into the item, and the item starts at 60000 in its clip: 658000
    // in clip time.
    QCOMPARE(pieces[0].startMs, qint64(11 * kMinute - 2000));
    QCOMPARE(pieces[0].lengthMs, qint64(2000));
    // This is where the item starts in its clip, not where the chapter does.
    QCOMPARE(pieces[0].itemInMs, qint64(kMinute));
    QCOMPARE(pieces[1].path, dir.filePath(QStringLiteral("BDMV/STREAM/00002.m2ts")));
    // The second piece begins at the start of item 1, 30000 ms into clip 2, and takes the
    // remaining 8000 of the 10000 ms.
    QCOMPARE(pieces[1].startMs, qint64(30000));
    QCOMPARE(pieces[1].lengthMs, qint64(8000));
    QCOMPARE(bluray::trackPieces(disc, way, 0).size(), 1);
    QVERIFY(bluray::trackPieces(disc, way, 3).isEmpty());
    QVERIFY(bluray::trackPieces(disc, way, -1).isEmpty());
    // Without a path for the second clip the whole chapter yields nothing, instead of just its
    // first 2 s. Chapter 0 lies within clip 1 and is not affected.
    disc.clipPaths.remove(QStringLiteral("00002"));
    QVERIFY(bluray::trackPieces(disc, way, 1).isEmpty());
    QCOMPARE(bluray::trackPieces(disc, way, 0).size(), 1);
}

VELMORA_TEST_MAIN(TestBlurayDisc)
#include "tst_bluraydisc.moc"
