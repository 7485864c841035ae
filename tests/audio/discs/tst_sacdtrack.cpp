/*
 * Checks how sacd::TrackReader delivers the audio of one track, and how ExtractUncompressedTrack()
 * does so in one go. Frames with a known byte pattern are packed into audio sectors of a temporary
 * image, an area describes the tracks over them, and the bytes read back are compared with the
 * frames put in. This covers plain and DST-coded frames, seeking, tracks that share sectors, and
 * the refusals. The image owns the open file, and the readers only borrow it.
 */
#include "audio/discs/sacd.h"
#include "dstencoder.h"
#include "sacdfixture.h"
#include "testmain.h"
#include "warningcollector.h"

#include <QtCore/QTemporaryDir>

using namespace velmora::test;

namespace {

// Bytes of one channel in one frame: 2822400 bits a second / 75 frames / 8 = 4704.
constexpr int kPerChannel = 4704;

QByteArray frameBytes(int channels, int seed)
{
    QByteArray b(channels * kPerChannel, '\0');
    // The seed shifts the whole pattern, so frames handed over in the wrong order show up. i / 97
    // breaks the repeat after 256 bytes, so a slip by 256 shows too.
    for (int i = 0; i < b.size(); ++i)
        b[i] = char((i * 31 + seed * 7 + i / 97) & 0xFF);
    return b;
}

sacd::Track trackAt(quint32 start, quint32 count, quint32 startFrame, quint32 frames)
{
    sacd::Track t;
    t.startSector = start;
    t.sectorCount = count;
    // There are 75 frames to a second and 4500 to a minute: frame 4653 becomes 1 minute, 2 seconds
    // and 3 frames.
    t.startMinutes = int(startFrame / 4500);
    t.startSeconds = int(startFrame / 75 % 60);
    t.startFrames = int(startFrame % 75);
    t.lengthMinutes = int(frames / 4500);
    t.lengthSeconds = int(frames / 75 % 60);
    t.lengthFrames = int(frames % 75);
    return t;
}

// An image whose audio sectors hold the given frames (time codes from 0); the area has one track
// per (first frame, frame count) pair, each over the sectors its frames lie in.
struct Image
{
    QTemporaryDir dir;
    QString path;
    sacd::Area area;
    QList<QByteArray> frames;
    std::FILE *file = nullptr;
    ~Image()
    {
        // Runs before the members are destroyed, so the file is closed by the time the temporary
        // directory is removed.
        if (file)
            std::fclose(file);
    }
};

void build(Image &img, int channels, int frameTotal, bool dst, const QList<QPair<int, int>> &tracks,
           const QList<QByteArray> &coded = {})
{
    QList<SacdFrameSpec> specs;
    for (int f = 0; f < frameTotal; ++f) {
        // Holds the plain bytes even when the image gets coded ones, so decoded output can be
        // compared with it.
        img.frames.append(frameBytes(channels, f));
        specs.append({dst ? coded.value(f) : img.frames.last(), quint32(f)});
    }
    SacdSectors sectors;
    // Sectors where each frame begins, to give tracks their sector spans.
    QList<quint32> firstSectorOf;
    quint32 next = 1000;
    for (int f = 0; f < frameTotal; ++f) {
        firstSectorOf.append(next);
        // One call per frame makes it start in a sector of its own, so tracks built here share
        // none. The value returned is the next free sector.
        next = addSacdAudio(sectors, next, {specs[f]}, dst);
    }
    img.area.valid = true;
    img.area.channels = channels;
    // 0 stands for DST frames, 2 for plain ones.
    img.area.frameFormat = dst ? 0 : 2;
    for (const auto &t : tracks) {
        const quint32 start = firstSectorOf[t.first];
        // A track ends where the frame after it begins; the last one ends at the first sector left
        // unused.
        const quint32 end = t.first + t.second < frameTotal ? firstSectorOf[t.first + t.second] : next;
        img.area.tracks.append(trackAt(start, end - start, quint32(t.first), quint32(t.second)));
    }
    img.path = img.dir.filePath(QStringLiteral("disc.iso"));
    writeSacdImage(img.path, sectors);
    img.file = std::fopen(img.path.toLocal8Bit().constData(), "rb");
}

// Takes a read shorter than step as the end, so the reader has to fill the buffer across frame
// borders: 5000 does not divide a stereo frame's 9408 bytes.
QByteArray readAll(sacd::TrackReader &r, int step = 5000)
{
    QByteArray out;
    QByteArray buf(step, '\0');
    for (;;) {
        const int n = r.read(buf.data(), step);
        out.append(buf.constData(), n);
        if (n < step)
            return out;
    }
}

QByteArray joined(const QList<QByteArray> &frames, int from, int count)
{
    QByteArray out;
    for (int f = from; f < from + count; ++f)
        out += frames[f];
    return out;
}

} // namespace

class TestSacdTrack : public QObject
{
    Q_OBJECT

private slots:
    void plainTracks_data();
    void plainTracks();
    void openRefusals();
    void seeking();
    void dstTrack();
    void extract();
};

void TestSacdTrack::plainTracks_data()
{
    QTest::addColumn<int>("channels");
    QTest::newRow("stereo") << 2;
    QTest::newRow("six channels") << 6;
}

void TestSacdTrack::plainTracks()
{
    QFETCH(int, channels);
    Image img;
    // Frames packed back to back, so each track's first sector also holds the end of the frame
    // before it: the pre-gap frame must not be delivered.
    QList<SacdFrameSpec> specs;
    for (int f = 0; f < 6; ++f) {
        img.frames.append(frameBytes(channels, f));
        specs.append({img.frames.last(), quint32(f)});
    }
    SacdSectors sectors;
    const quint32 end = addSacdAudio(sectors, 1000, specs, false);
    img.area.valid = true;
    img.area.channels = channels;
    img.area.frameFormat = 2;
    // Both tracks claim the same sectors, so only the time codes tell their frames apart: the
    // second has to pass over frames 0 and 1 and start at 2.
    img.area.tracks = {trackAt(1000, end - 1000, 0, 2), trackAt(1000, end - 1000, 2, 4)};
    img.path = img.dir.filePath(QStringLiteral("disc.iso"));
    QVERIFY(writeSacdImage(img.path, sectors));
    img.file = std::fopen(img.path.toLocal8Bit().constData(), "rb");

    sacd::TrackReader r;
    QVERIFY(r.open(img.file, img.area, 1));
    QCOMPARE(r.bytesPerFrame, uint64_t(channels * kPerChannel));
    QCOMPARE(r.totalBytes, uint64_t(4 * channels * kPerChannel));
    const QByteArray all = readAll(r);
    QCOMPARE(all.size(), 4 * channels * kPerChannel);
    QVERIFY(all == joined(img.frames, 2, 4));
    // Reading on after the end gives 0 bytes, and interrupted stays unset because the track was
    // complete.
    char byte;
    QCOMPARE(r.read(&byte, 1), 0);
    QVERIFY(!r.interrupted);
    r.close();

    // The same file serves a second reader after the first was closed, so close() must leave it
    // open.
    sacd::TrackReader first;
    QVERIFY(first.open(img.file, img.area, 0));
    QVERIFY(readAll(first, 777) == joined(img.frames, 0, 2));
}

void TestSacdTrack::openRefusals()
{
    Image img;
    build(img, 2, 3, false, {{0, 3}});
    // Becomes index 1, the track of 0 sectors, and makes 2 the first index past the end.
    img.area.tracks.append(trackAt(5000, 0, 3, 1));
    // Before the list, past its end, and a track of 0 sectors.
    for (int index : {-1, 2, 1}) {
        sacd::TrackReader r;
        // Set to something other than 0 to show that a refused open() also resets the counters.
        r.badFrames = 5;
        QVERIFY(!r.open(img.file, img.area, index));
        QCOMPARE(r.badFrames, 0);
        QCOMPARE(r.totalBytes, uint64_t(0));
        QVERIFY(r.file == nullptr);
    }
    sacd::Area silent = img.area;
    // With no channels a frame has 0 bytes. open() lets this through, and it is seekFrame() that
    // refuses.
    silent.channels = 0;
    sacd::TrackReader r;
    QVERIFY(r.open(img.file, silent, 0));
    QVERIFY(!r.seekFrame(0));
}

void TestSacdTrack::seeking()
{
    Image img;
    build(img, 2, 40, false, {{0, 40}});
    const QByteArray whole = joined(img.frames, 0, 40);
    const uint64_t frame = 2 * kPerChannel;
    sacd::TrackReader r;
    QVERIFY(r.open(img.file, img.area, 0));
    QVERIFY(r.seekFrame(0));
    // A target on a frame border leaves nothing to drop from the first frame.
    QCOMPARE(r.pendingSkip, uint64_t(0));
    QVERIFY(readAll(r).left(100) == whole.left(100));

    // Into the middle of a frame (17 * 9408 + 123 = 160059), to the last frame, back again, and
    // just behind the start. The reader has been read to its end before each of them, so seeking
    // must also revive a finished one.
    for (uint64_t target : {frame * 17 + 123, frame * 39, frame * 3, uint64_t(5)}) {
        QVERIFY(r.seekFrame(target));
        QCOMPARE(r.position, target);
        const QByteArray rest = readAll(r);
        QCOMPARE(qsizetype(rest.size()), whole.size() - qsizetype(target));
        QVERIFY(rest == whole.mid(qsizetype(target)));
    }
    // A target past the end is pulled back to the last byte, so one byte is still read.
    QVERIFY(r.seekFrame(r.totalBytes + 50));
    QCOMPARE(readAll(r), whole.right(1));
}

void TestSacdTrack::dstTrack()
{
    Image img;
    QList<QByteArray> coded;
    for (int f = 0; f < 4; ++f)
        coded.append(dstEncodeFrame(frameBytes(2, f), 2, kPerChannel));
    coded[2] = QByteArray("\xC0\xFF\xFF\xFF", 4) + QByteArray(40, '\xFF'); // refused: names absent tables
    build(img, 2, 4, true, {{0, 4}}, coded);
    WarningCollector warnings;
    sacd::TrackReader r;
    QVERIFY(r.open(img.file, img.area, 0));
    const QByteArray all = readAll(r);
    QCOMPARE(all.size(), 4 * 2 * kPerChannel);
    QVERIFY(all.left(2 * 2 * kPerChannel) == joined(img.frames, 0, 2));
    // The refused frame comes out as one frame of zero bytes, so the length holds and frame 3
    // keeps its place. It costs one count in badFrames and one warning.
    QVERIFY(all.mid(2 * 2 * kPerChannel, 2 * kPerChannel) == QByteArray(2 * kPerChannel, '\0'));
    QVERIFY(all.right(2 * kPerChannel) == img.frames[3]);
    QCOMPARE(r.badFrames, 1);
    QCOMPARE(collectedWarnings().size(), 1);
    QVERIFY(collectedWarnings().first().contains(QStringLiteral("DST")));
}

void TestSacdTrack::extract()
{
    Image img;
    build(img, 2, 3, false, {{0, 3}});
    std::vector<uint8_t> out;
    QVERIFY(sacd::ExtractUncompressedTrack(img.file, img.area, 0, out));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(out.data()), int(out.size())), joined(img.frames, 0, 3));
    QVERIFY(!sacd::ExtractUncompressedTrack(img.file, img.area, 1, out));
    sacd::Area dst = img.area;
    // The area's format alone leads to the refusal; the sectors still hold the plain frames
    // extracted above.
    dst.frameFormat = 0;
    QVERIFY(!sacd::ExtractUncompressedTrack(img.file, dst, 0, out));

    // A last frame one byte short is left out.
    Image shortLast;
    // 9408 bytes and then 9407, both within the track's two frames.
    QList<SacdFrameSpec> specs{{frameBytes(2, 0), 0}, {frameBytes(2, 1).left(2 * kPerChannel - 1), 1}};
    SacdSectors sectors;
    const quint32 end = addSacdAudio(sectors, 100, specs, false);
    shortLast.area.channels = 2;
    shortLast.area.frameFormat = 2;
    shortLast.area.tracks = {trackAt(100, end - 100, 0, 2)};
    shortLast.path = shortLast.dir.filePath(QStringLiteral("s.iso"));
    QVERIFY(writeSacdImage(shortLast.path, sectors));
    shortLast.file = std::fopen(shortLast.path.toLocal8Bit().constData(), "rb");
    QVERIFY(sacd::ExtractUncompressedTrack(shortLast.file, shortLast.area, 0, out));
    // Only the whole frame is kept. The vector was used by the calls above, so its size also shows
    // that nothing older is left in it.
    QCOMPARE(out.size(), size_t(2 * kPerChannel));
}

VELMORA_TEST_MAIN(TestSacdTrack)
#include "tst_sacdtrack.moc"
