// What a phone's HLS player is handed before any audio is made: the segment numbering from a
// track's listed length, the playlists, the init segments as ffprobe reads them, and the patch
// that writes a fragment's decode time (or refuses, leaving the bytes alone).
#include "media/hlsformat.h"
#include "media/hlssession.h"

#include "audiofixtures.h"
#include "testmain.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

using namespace velmora;

namespace {

// An MP4 box: a 4-byte big-endian size that counts its own 8 header bytes, the 4-letter type, then
// the body. An 8-byte body gives a size of 16.
QByteArray box(const char *type, const QByteArray &body)
{
    return test::bigEndianBytes(quint64(8 + body.size()), 4) + QByteArray(type, 4) + body;
}

// One version byte, three zero flag bytes, then the decode time in 8 bytes for version 1 or 4 for
// version 0. The whole box is 20 or 16 bytes.
QByteArray tfdt(int version, quint64 time)
{
    return box("tfdt", QByteArray(1, char(version)) + QByteArray(3, '\0')
                           + test::bigEndianBytes(time, version == 1 ? 8 : 4));
}

// A fragment as a muxer lays it out: moof (mfhd, traf (tfhd, tfdt, trun)) then mdat.
QByteArray fragment(const QByteArray &trafChildren)
{
    // The offsets used by the damaged rows come from this layout: mfhd takes bytes 8 to 23 of
    // moof, traf starts at 24 and its tfdt at 48. With one version 1 tfdt, moof is 88 bytes and
    // the fragment 112.
    const QByteArray mfhd = box("mfhd", QByteArray(8, '\0'));
    const QByteArray traf = box("traf", box("tfhd", QByteArray(8, '\0')) + trafChildren + box("trun", QByteArray(12, '\0')));
    return box("moof", mfhd + traf) + box("mdat", QByteArray(16, 'a'));
}

// Describes the first stream of a file. A failed start, a timeout, an error exit or a file without
// streams gives an empty object, whose empty strings then fail the caller's comparisons.
QJsonObject probeStream(const QString &path)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-show_streams", "-of", "json", path});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
        return {};
    const QJsonArray streams = QJsonDocument::fromJson(probe.readAllStandardOutput()).object().value("streams").toArray();
    return streams.isEmpty() ? QJsonObject() : streams.first().toObject();
}

} // namespace

// The tests share no state: each builds its input in memory or in its own temporary folder, so
// they can run alone or in any order.
class TestHlsFormat : public QObject
{
    Q_OBJECT

private slots:
    void segmentCount_data();
    void segmentCount();
    void mediaPlaylist();
    void masterPlaylist_data();
    void masterPlaylist();
    void patchFragment_data();
    void patchFragment();
    void initSegment_data();
    void initSegment();
};

// Segments last 6 s. A remainder of at least 1 s becomes a segment of its own, a shorter one
// lengthens the last: 12,500 ms leaves 500 ms after two, so the second lasts 6.5 s.
void TestHlsFormat::segmentCount_data()
{
    QTest::addColumn<qint64>("lengthMs");
    QTest::addColumn<QStringList>("durations"); // EXTINF values in order

    const QString six = QStringLiteral("6.000");
    QTest::newRow("nothing listed is one segment") << qint64(0) << QStringList{"0.001"};
    QTest::newRow("half a second") << qint64(500) << QStringList{"0.500"};
    QTest::newRow("just under six seconds") << qint64(5999) << QStringList{"5.999"};
    QTest::newRow("six seconds") << qint64(6000) << QStringList{six};
    QTest::newRow("a remainder under a second joins the last") << qint64(6999) << QStringList{"6.999"};
    QTest::newRow("a whole second more is a segment") << qint64(7000) << QStringList{six, "1.000"};
    QTest::newRow("twelve and a half seconds") << qint64(12500) << QStringList{six, "6.500"};
    // 33 segments of 6 s cover 198 s, and the 2 s left make the 34th.
    QStringList long200;
    for (int i = 0; i < 33; ++i)
        long200 << six;
    long200 << QStringLiteral("2.000");
    QTest::newRow("200 s") << qint64(200000) << long200;
}

// Holds the count and the playlist to the same rows, since a player asks for the segments the
// playlist lists.
void TestHlsFormat::segmentCount()
{
    QFETCH(qint64, lengthMs);
    QFETCH(QStringList, durations);

    // 0 ms is listed as 1 ms, but still counts one segment.
    QCOMPARE(hls::segmentCount(lengthMs), int(durations.size()));
    const QString text = QString::fromUtf8(hls::Session::mediaPlaylist(lengthMs, QStringLiteral("q"), hls::Alac));
    QStringList got;
    // From "#EXTINF:6.000," the eight characters of the tag and the closing comma are cut, leaving
    // "6.000".
    for (const QString &line : text.split('\n'))
        if (line.startsWith("#EXTINF:"))
            got << line.mid(8).chopped(1);
    QCOMPARE(got, durations);
}

void TestHlsFormat::mediaPlaylist()
{
    // The query is already percent-encoded and must reach every URI as it is: %2F may become
    // neither a slash nor %252F.
    const QString query = QStringLiteral("dir=Artist%2FAlbum&i=3");
    const QByteArray alac = hls::Session::mediaPlaylist(12500, query, hls::Alac);
    // Compared byte for byte. The target duration is 7 because the last segment lasts 6.5 s, and
    // HLS wants no segment, rounded to whole seconds, above the target.
    QCOMPARE(alac, QByteArray("#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:7\n#EXT-X-PLAYLIST-TYPE:VOD\n"
                              "#EXT-X-INDEPENDENT-SEGMENTS\n#EXT-X-MEDIA-SEQUENCE:0\n"
                              "#EXT-X-MAP:URI=\"init.mp4?dir=Artist%2FAlbum&i=3\"\n"
                              "#EXTINF:6.000,\nseg0.m4s?dir=Artist%2FAlbum&i=3\n"
                              "#EXTINF:6.500,\nseg1.m4s?dir=Artist%2FAlbum&i=3\n"
                              "#EXT-X-ENDLIST\n"));
    const QByteArray aac = hls::Session::mediaPlaylist(200000, query, hls::Aac);
    QVERIFY(aac.contains("#EXT-X-MAP:URI=\"init-aac.mp4?dir=Artist%2FAlbum&i=3\"\n"));
    QVERIFY(aac.contains("\naseg0.m4s?dir=Artist%2FAlbum&i=3\n"));
    // 200 s make 34 segments numbered from 0, so aseg33 is the last and the end tag follows it
    // directly.
    QVERIFY(aac.contains("#EXTINF:2.000,\naseg33.m4s?dir=Artist%2FAlbum&i=3\n#EXT-X-ENDLIST\n"));
    QVERIFY(!aac.contains("aseg34"));
    // The AAC names start with "aseg", so a line starting with "seg" could only be an ALAC segment
    // in the wrong playlist.
    QVERIFY(!aac.contains("\nseg"));
}

// The expected text is joined from the same pieces in each row, so dropping one variant must leave
// the header and the other variant's lines unchanged, and ALAC must come before AAC.
void TestHlsFormat::masterPlaylist_data()
{
    QTest::addColumn<bool>("withAlac");
    QTest::addColumn<bool>("withAac");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray head = "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-INDEPENDENT-SEGMENTS\n";
    const QByteArray alac = "#EXT-X-STREAM-INF:BANDWIDTH=2304000,AVERAGE-BANDWIDTH=1600000\nalac.m3u8?pl=Mix&i=0\n";
    const QByteArray aac =
        "#EXT-X-STREAM-INF:BANDWIDTH=296000,AVERAGE-BANDWIDTH=266000,CODECS=\"mp4a.40.2\"\naac.m3u8?pl=Mix&i=0\n";
    QTest::newRow("both, ALAC first") << true << true << head + alac + aac;
    QTest::newRow("ALAC only") << true << false << head + alac;
    QTest::newRow("AAC only") << false << true << head + aac;
}

void TestHlsFormat::masterPlaylist()
{
    QFETCH(bool, withAlac);
    QFETCH(bool, withAac);
    QFETCH(QByteArray, expected);
    QCOMPARE(hls::Session::masterPlaylist(QStringLiteral("pl=Mix&i=0"), withAlac, withAac), expected);
}

// In the refused rows the expected bytes are the input itself: a refusal must not leave a
// half-written fragment.
void TestHlsFormat::patchFragment_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<quint64>("time");
    QTest::addColumn<bool>("patched");
    QTest::addColumn<QByteArray>("expected"); // the bytes afterwards

    // Needs more than 32 bits, so the row passes only if all 8 bytes of the version 1 field are
    // written.
    const quint64 big = quint64(1) << 40;
    const QByteArray v1 = fragment(tfdt(1, 7));
    QTest::newRow("version 1 takes any time") << v1 << big << true << fragment(tfdt(1, big));
    const QByteArray v0 = fragment(tfdt(0, 7));
    // 288,000 samples are 6 s at 48 kHz, so this is the time of segment 5: 1,440,000 plus 1024, or
    // 1,441,024.
    QTest::newRow("version 0 takes a 32-bit time") << v0 << quint64(288000 * 5 + 1024) << true
                                                   << fragment(tfdt(0, 288000 * 5 + 1024));
    QTest::newRow("version 0 takes the largest 32-bit time") << v0 << quint64(0xffffffffu) << true
                                                             << fragment(tfdt(0, 0xffffffffu));
    // One more than the row above. It has no 4-byte form, and cutting it to 32 bits would write 0.
    QTest::newRow("version 0 refuses a time past 32 bits") << v0 << quint64(0x100000000ull) << false << v0;
    const QByteArray styp = box("styp", "msdh0000");
    QTest::newRow("a box before moof is stepped over") << styp + v1 << quint64(9) << true << styp + fragment(tfdt(1, 9));
    const QByteArray two = fragment(tfdt(1, 1) + tfdt(1, 2));
    QTest::newRow("only the first tfdt changes") << two << quint64(5) << true << fragment(tfdt(1, 5) + tfdt(1, 2));
    const QByteArray none = fragment(QByteArray());
    QTest::newRow("no tfdt") << none << quint64(5) << false << none;
    const QByteArray mdatOnly = box("mdat", QByteArray(40, 'x'));
    QTest::newRow("no moof") << mdatOnly << quint64(5) << false << mdatOnly;
    // A size of 4 is less than the box's own 8-byte header, so no walk over the boxes can rely on
    // it.
    QByteArray tooSmall = v1;
    tooSmall.replace(0, 4, test::bigEndianBytes(4, 4));
    QTest::newRow("a box size under 8") << tooSmall << quint64(5) << false << tooSmall;
    // moof claims 88 bytes but only 40 are left, and the cut comes before the tfdt at 48.
    const QByteArray cut = v1.left(40);
    QTest::newRow("moof runs past the end") << cut << quint64(5) << false << cut;
    QByteArray longChild = v1;
    // The traf (after moof's 8 bytes and mfhd's 16) claims more than moof holds.
    longChild.replace(24, 4, test::bigEndianBytes(4000, 4));
    QTest::newRow("a child runs past its parent") << longChild << quint64(5) << false << longChild;
    // Eight body bytes leave four after the version and flags, where version 1 needs eight.
    // Writing the time anyway would run into the trun that follows.
    const QByteArray shortTfdt = fragment(box("tfdt", QByteArray(1, '\1') + QByteArray(7, '\0')));
    QTest::newRow("a version 1 tfdt too short for 64 bits") << shortTfdt << quint64(5) << false << shortTfdt;
    QTest::newRow("empty") << QByteArray() << quint64(5) << false << QByteArray();
}

void TestHlsFormat::patchFragment()
{
    QFETCH(QByteArray, bytes);
    QFETCH(quint64, time);
    QFETCH(bool, patched);
    QFETCH(QByteArray, expected);
    // The patch is made in place, in this row's own copy of the bytes.
    QCOMPARE(hls::patchFragment(bytes, time), patched);
    // Checked whether or not the patch was made; hex keeps a mismatch in binary data readable.
    QCOMPARE(bytes.toHex(), expected.toHex());
}

void TestHlsFormat::initSegment_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("codec");
    QTest::newRow("ALAC") << int(hls::Alac) << "alac";
    QTest::newRow("AAC") << int(hls::Aac) << "aac";
}

void TestHlsFormat::initSegment()
{
    QFETCH(int, kind);
    QFETCH(QString, codec);
    QVERIFY2(hls::aacAvailable(), "Debian's FFmpeg has its AAC encoder with a delay of 1024");

    QByteArray init;
    // makeInit() returns its error as text, so an empty string means success and the bytes arrive
    // through the pointer.
    QCOMPARE(hls::makeInit(&init, hls::Kind(kind)), QString());
    // A header only: the file type and the movie box, no fragment.
    QVERIFY(init.mid(4, 4) == "ftyp");
    QVERIFY(init.contains("moov"));
    QVERIFY(!init.contains("moof"));
    // ffprobe is given a path, so the header is written to a file that goes when the test ends.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("init.mp4"));
    QVERIFY(test::writeFile(path, init));
    const QJsonObject stream = probeStream(path);
    QCOMPARE(stream.value("codec_name").toString(), codec);
    // ffprobe's JSON gives the sample rate as a string but the channel count as a number;
    // toString() on a number would yield an empty string.
    QCOMPARE(stream.value("sample_rate").toString(), QStringLiteral("48000"));
    QCOMPARE(stream.value("channels").toInt(), 2);
    // The AAC priming is left to the player: no edit list trims it.
    QVERIFY(kind != hls::Aac || !init.contains("elst"));
    // The last check differs by codec: AAC must carry the mp4a tag, while ALAC must declare 24-bit
    // samples.
    if (kind == hls::Aac)
        QCOMPARE(stream.value("codec_tag_string").toString(), QStringLiteral("mp4a"));
    else
        QCOMPARE(stream.value("bits_per_raw_sample").toString(), QStringLiteral("24"));
}

VELMORA_TEST_MAIN(TestHlsFormat)
#include "tst_hlsformat.moc"
