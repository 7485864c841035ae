/*
 * Feeds playlist and clip information bytes to the two parsers and compares what they make of
 * them. Most damaged inputs start from a valid file and change one thing, such as a length, an
 * address, a count or the size, so that the outcome can be traced to it. The two formats fail
 * differently: a playlist with a bad item is refused as a whole, while damage among marks or
 * streams costs those entries and keeps what was read before them.
 */
#include "audio/discs/bluray.h"
#include "blurayfixture.h"
#include "discfixture.h"
#include "testmain.h"

using namespace velmora::test;

namespace {

// Three items of 10 s, 20 s and 5 s of clip time, starting at 1 s, 2 s and 0 s of their clips.
QList<MplsItem> threeItems()
{
    // The numbers are IN and OUT times in ticks, 45 to the millisecond, not start and length. The
    // first item runs from 1 s to 11 s, and the three add up to 10 + 20 + 5 = 35 s.
    return {{"00001", 45000, 45 * 11000}, {"00002", 90000, 45 * 22000}, {"00003", 0, 45 * 5000}};
}

// The stream's pid is written in hexadecimal and the other numbers in decimal.
QString describe(const QList<bluray::ClipStream> &streams)
{
    QStringList out;
    for (const auto &s : streams)
        out.append(QStringLiteral("%1/%2/%3/%4/%5/%6")
                       .arg(s.coding)
                       .arg(s.channels)
                       .arg(s.sampleRate)
                       .arg(s.bits)
                       .arg(s.pid, 0, 16)
                       .arg(s.lossless ? "lossless" : "lossy"));
    return out.join(QLatin1Char(' '));
}

} // namespace

class TestBlurayFiles : public QObject
{
    Q_OBJECT

private slots:
    void playlist_data();
    void playlist();
    void clipInformation_data();
    void clipInformation();
};

void TestBlurayFiles::playlist_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("clips");
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<QList<qint64>>("marks");
    const QStringList three{"00001", "00002", "00003"};
    const QByteArray good = mplsFile(threeItems());
    QTest::newRow("three items") << good << true << three << qint64(35000) << QList<qint64>{};
    // One byte short of the 40 that come before the playlist part.
    QTest::newRow("39 bytes") << good.left(39) << false << QStringList{} << qint64(0) << QList<qint64>{};
    QByteArray otherLetters = good;
    otherLetters.replace(0, 4, "MPLX");
    QTest::newRow("not MPLS") << otherLetters << false << QStringList{} << qint64(0) << QList<qint64>{};
    QByteArray anyVersion = good;
    // The length is given because the literal contains a zero byte, which would otherwise end it
    // after the first character.
    anyVersion.replace(4, 4, QByteArray("\xff\0zz", 4));
    QTest::newRow("any version") << anyVersion << true << three << qint64(35000) << QList<qint64>{};
    QTest::newRow("no items declared") << mplsFile(threeItems(), {}, 0) << false << QStringList{} << qint64(0)
                                       << QList<qint64>{};
    auto items = threeItems();
    // The first item is still intact, but one bad item refuses the playlist and no clips are
    // returned.
    items[1].length = 17;
    QTest::newRow("second item of length 17") << mplsFile(items) << false << QStringList{} << qint64(0)
                                              << QList<qint64>{};
    QTest::newRow("more items declared than written") << mplsFile(threeItems(), {}, 4) << false << QStringList{}
                                                       << qint64(0) << QList<qint64>{};
    // 40 bytes of header, 10 before the items and 22 for each item: the third item lacks its last
    // byte.
    QTest::newRow("last item cut short") << good.left(40 + 10 + 22 * 2 + 21) << false << QStringList{} << qint64(0)
                                         << QList<qint64>{};
    items = threeItems();
    items[2].outTicks = 0;
    items[2].inTicks = 45;
    QTest::newRow("out before in") << mplsFile(items) << false << QStringList{} << qint64(0) << QList<qint64>{};
    QByteArray farPlaylist = good;
    farPlaylist.replace(8, 4, be32(0x7FFFFFFF));
    QTest::newRow("playlist address beyond the file") << farPlaylist << false << QStringList{} << qint64(0)
                                                      << QList<qint64>{};
    // Read as a signed number this address is negative, so a test against the file size alone
    // would let it through.
    farPlaylist.replace(8, 4, be32(0x80000000));
    QTest::newRow("negative playlist address") << farPlaylist << false << QStringList{} << qint64(0)
                                               << QList<qint64>{};
    items = threeItems();
    // 44 ticks round down to 0 ms and 45 ticks make 1 ms, so the length is 1 ms although the times
    // are one tick apart. Each time is converted before the subtraction.
    items[0].inTicks = 44;
    items[0].outTicks = 45;
    QTest::newRow("ticks round down") << mplsFile(items.mid(0, 1)) << true << QStringList{"00001"} << qint64(1)
                                      << QList<qint64>{};

    // Type, item and time in the clip's ticks. Playlist time is the mark's time less the item's IN
    // time, plus the length of the items before it: for the second item's start, 2000 - 2000 +
    // 10000. The result is sorted, while the marks here are not.
    const QList<MplsMark> marks{{1, 2, 45 * 3000},     // third item at 3 s: 3 + 10 + 20
                                {1, 0, 45000},         // start
                                {2, 0, 45 * 2000},     // not an entry mark
                                {1, 3, 0},             // no such item
                                {1, 0, 0},             // before the item's IN time
                                {1, 2, 45 * 5000},     // the very end
                                {1, 1, 45 * 2000}};    // the second item's start, beside the first's end
    QTest::newRow("marks") << mplsFile(threeItems(), marks) << true << three << qint64(35000)
                           << QList<qint64>{0, 10000, 33000, 35000};
    // The start of item 1 and the end of item 0 both come to 10000, and equal marks are not
    // merged.
    QTest::newRow("two marks at one time") << mplsFile(threeItems(), {{1, 1, 90000}, {1, 0, 45 * 11000}}) << true
                                           << three << qint64(35000) << QList<qint64>{10000, 10000};
    // A bad mark address costs the marks alone, whereas a bad playlist address fails the whole
    // file.
    QTest::newRow("negative mark address") << mplsFile(threeItems(), marks, -1, true) << true << three
                                           << qint64(35000) << QList<qint64>{};
    const QByteArray withMarks = mplsFile(threeItems(), marks);
    // Seven marks of 14 bytes end the file. Taking off six and putting back 5 bytes leaves one
    // whole mark, the one at 33 s, and a fragment that is ignored.
    QTest::newRow("marks cut after the first") << withMarks.left(withMarks.size() - 6 * 14 + 5) << true << three
                                               << qint64(35000) << QList<qint64>{33000};
}

void TestBlurayFiles::playlist()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QFETCH(QStringList, clips);
    QFETCH(qint64, duration);
    QFETCH(QList<qint64>, marks);
    bluray::Playlist playlist;
    playlist.name = QStringLiteral("00800");
    // Leftovers from an earlier use: the parser has to clear the items and marks, even when it
    // fails, but leave the name alone.
    playlist.items.append({QStringLiteral("stale"), 0, 1});
    playlist.marks.append(5);
    QCOMPARE(bluray::parseMpls(bytes, playlist), ok);
    QCOMPARE(playlist.name, QStringLiteral("00800"));
    QStringList got;
    for (const auto &item : std::as_const(playlist.items))
        got.append(item.clip);
    QCOMPARE(got, clips);
    // A refused playlist must have no clips, but its duration and marks are not checked, so those
    // columns mean nothing in such rows.
    if (!ok)
        return;
    QCOMPARE(playlist.durationMs, duration);
    QCOMPARE(playlist.marks, marks);
}

void TestBlurayFiles::clipInformation_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("streams");
    QTest::newRow("LPCM stereo 48k") << clpiFile({{{0x1100, 0x80, 0x31, 5}}}) << "LPCM/2/48000/0/1100/lossless";
    // Each inner list is a program sequence, and the streams of both are returned in one list.
    QTest::newRow("TrueHD, AC3+, across two sequences")
        << clpiFile({{{0x1100, 0x83, 0x64, 5}}, {{0x1101, 0x84, 0xC1, 5}}})
        << "TrueHD/6/96000/0/1100/lossless AC3+/6/48000/0/1101/lossy";
    // The high digit 2 marks dual mono, which is dropped. The low digit 2 is no known rate, so
    // that stream is kept with rate 0.
    QTest::newRow("dual mono dropped, unknown rate kept")
        << clpiFile({{{0x1100, 0x80, 0x21, 5}, {0x1101, 0x86, 0x12, 5}}}) << "DTS-HD MA/1/0/0/1101/lossless";
    // The video entry is 21 bytes long, so the parser has to step by the stated length to reach
    // the audio entry behind it.
    QTest::newRow("video and subtitles passed over")
        << clpiFile({{{0x1011, 0x1B, 0x61, 21}, {0x1200, 0x90, 0x00, 5}, {0x1100, 0xA2, 0x35, 5}}})
        << "DTS-HD (secondary)/2/192000/0/1100/lossy";
    // The third stream is well formed but is lost too, because reading stops at the entry that is
    // too short.
    QTest::newRow("coding information of length 1 ends the read")
        << clpiFile({{{0x1100, 0x81, 0x31, 5}, {0x1101, 0x80, 0x31, 1}, {0x1102, 0x80, 0x31, 5}}})
        << "AC3/2/48000/0/1100/lossy";
    const QByteArray two = clpiFile({{{0x1100, 0x82, 0x3E, 5}, {0x1101, 0x85, 0xCC, 5}}});
    QTest::newRow("last entry running past the end") << two.left(two.size() - 1) << "DTS/2/96000/0/1100/lossy";
    QByteArray tooMany = two;
    // Raises the stream count of the first sequence to 200. Reading ends with the data, and the
    // two real streams are still returned.
    tooMany[40 + 6 + 6] = char(200);
    QTest::newRow("more streams declared than written") << tooMany
                                                        << "DTS/2/96000/0/1100/lossy DTS-HD/6/192000/0/1101/lossy";
    QByteArray noProgram = two;
    noProgram.replace(12, 4, be32(0x7FFFFFFF));
    QTest::newRow("program address beyond the file") << noProgram << "";
    noProgram.replace(12, 4, be32(0xFFFFFFFF));
    QTest::newRow("negative program address") << noProgram << "";
    QTest::newRow("no sequences") << clpiFile({}) << "";
    QTest::newRow("not HDMV") << QByteArray("HDMX" + two.mid(4)) << "";
    QTest::newRow("39 bytes") << two.left(39) << "";
}

void TestBlurayFiles::clipInformation()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, streams);
    // The parser reports no success or failure, so a damaged file and one without audio both show
    // up as an empty list.
    QCOMPARE(describe(bluray::parseClpi(bytes)), streams);
}

VELMORA_TEST_MAIN(TestBlurayFiles)
#include "tst_blurayfiles.moc"
