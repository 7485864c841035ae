/*
 * Builds DSF and DFF images in memory, writes them to a temporary directory and checks what
 * dsdfile::Reader makes of them. The helpers at the top assemble chunks into whole files, put()
 * turns those into paths, and readAll() drains a reader so that its output can be compared byte
 * for byte. Whatever the container's layout, the expected stream is interleaved left, right, left,
 * right. The data-driven tests cover refusals and plain decoding; the others cover limits,
 * seeking, read-ahead, interruption and reuse of one reader. Readers are local to their tests, so
 * the directory and its file counter are the state the tests share.
 */
#include "audio/discs/dsdfile.h"
#include "dsdfixture.h"
#include "testmain.h"

#include <QtCore/QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmora::test;

namespace {

// The 64-bit parameter lets one helper fill both the 8-byte size of a FRM8 header and short fields
// such as the 2-byte channel count.
QByteArray be(uint64_t v, int n)
{
    return bigEndianBytes(v, n);
}

// Takes ints because a value such as 0x81 does not fit a signed char and would be a narrowing
// error in a braced list of char.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

// Passes no size to dsfHeader(); rows that need a false file size build the header themselves.
// Chunks given as `between` land after fmt and before data.
QByteArray dsfFile(const QByteArray &fmt, const QByteArray &data, const QByteArray &between = {})
{
    return dsfHeader() + fmt + between + dsfChunk("data", data);
}

// The property set the reader accepts: stereo, 2822400 Hz, uncompressed. Refusal rows swap or drop
// one of these to provoke a single error.
QByteArray goodProps()
{
    return dffProp(dffFs(2822400) + dffChnl(2) + dffCmpr("DSD "));
}

// Fixes the order FVER, PROP, sound. Tests that need another order, an exact chunk count or a
// false form size call dffForm() directly.
QByteArray dffFile(const QByteArray &props, const QByteArray &sound)
{
    return dffForm(dffChunk("FVER", be(0x01050000, 4)) + props + dffChunk("DSD ", sound));
}

// Filler chunks the parser has to step over, for tests of the chunk limit. The DFF payload has an
// even length, so no padding byte comes into play.
QByteArray repeatChunks(int count, bool dff)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += dff ? dffChunk("COMT", QByteArray(2, '\0')) : dsfChunk("junk", QByteArray(4, 'j'));
    return out;
}

// Stops on 0 and on a negative result alike, so an interrupted read looks like the end of the
// stream here. Callers therefore compare the collected bytes or their count. For DFF the step must
// be at least 2, because a smaller read returns 0 at once and the result would be empty.
QByteArray readAll(dsdfile::Reader &r, int step = 4096)
{
    QByteArray out;
    QByteArray buf(step, '\0');
    for (;;) {
        const int n = r.read(buf.data(), step);
        if (n <= 0)
            break;
        out.append(buf.constData(), n);
    }
    return out;
}

// The high bit marks the right channel, so a swapped or slipped channel shows in the output. Five
// bytes do not fill blocks of 4: each channel takes two blocks, the second with three bytes of
// padding, which makes 16 stored bytes for 10 real ones.
const QByteArray kLeft = bytes({0x01, 0x02, 0x03, 0x04, 0x05});
const QByteArray kRight = bytes({0x81, 0x82, 0x83, 0x84, 0x85});

} // namespace

// QtTest runs the private slots in order of declaration and feeds each test from the slot of the
// same name ending in _data, so those names must stay paired.
class TestDsdFile : public QObject
{
    Q_OBJECT

private:
    // Removed together with the test object, so files and FIFOs made by one test stay on disk
    // while the later ones run.
    QTemporaryDir m_dir;
    int m_n = 0;

    // Gives each call a fresh name (f1.bin, f2.bin and so on), so a file that a reader still has
    // open is not overwritten by the next one. A failed write returns an empty path, which then
    // shows up as a failed open in the caller.
    std::string put(const QByteArray &content)
    {
        const QString path = m_dir.filePath(QStringLiteral("f%1.bin").arg(++m_n));
        if (!writeFile(path, content))
            return {};
        return path.toStdString();
    }

private slots:
    void refusals_data();
    void refusals();
    void missingFile();
    void dsfStream_data();
    void dsfStream();
    void dsfBlockSizeLimits();
    void dsfChunkCountLimit();
    void dffStream_data();
    void dffStream();
    void dffNeedsWholeFrames();
    void seeking();
    void readAheadDeliversTheSameStream();
    void stopWhileWaitingIsTold();
    void closedReader();
    void reopenClearsState();
};

// Each row pairs a damaged or unsupported file with the exact message expected. Where a file has
// more than one fault, the row also pins down which check comes first.
void TestDsdFile::refusals_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("error");

    // 40 samples are 5 bytes per channel, matching kLeft and kRight; the last argument is the
    // block size of 4.
    const QByteArray goodFmt = dsfFmt(2, 2822400, 1, 40, 4);
    const QByteArray goodData = dsfBlocks(kLeft, kRight, 4);
    const QByteArray good = dsfFile(goodFmt, goodData);

    // Together with the next row this fixes the minimum at 64 bytes: one byte less fails on size,
    // while 64 bytes get as far as the check of the format.
    QTest::newRow("63 bytes is too short") << QByteArray(63, 'x')
                                            << "the file is too short to be a DSD file";
    QTest::newRow("64 bytes of something else")
        << QByteArray(64, 'x') << "not a DSF or DFF file";
    // 28 bytes of DSD header, 12 of chunk header and 24 of payload make exactly 64.
    QTest::newRow("64 bytes of DSD header passes the size check")
        << (dsfHeader() + dsfChunk("junk", QByteArray(24, 0x20))) << "no fmt or no data chunk";

    // DSF
    QTest::newRow("dsf header claims more than the file")
        << (dsfHeader(1 << 20) + goodFmt + dsfChunk("data", goodData))
        << "the DSD header claims more than the file holds";
    // A claim of 8 bytes is smaller than the 28-byte header itself and gets the same message as a
    // claim that is too large.
    QTest::newRow("dsf header below its own size")
        << (dsfHeader(8) + goodFmt + dsfChunk("data", goodData))
        << "the DSD header claims more than the file holds";
    // The header makes no claim that the cut would break, so the fault is found at the data chunk.
    // In the DFF counterpart below, the form size catches the cut first.
    QTest::newRow("dsf cut inside its data")
        << good.left(good.size() - 3) << "a chunk runs past the end of the file";
    QTest::newRow("dsf data chunk lies about its length")
        << (dsfHeader() + goodFmt + dsfChunk("data", goodData, int64_t(1) << 40))
        << "a chunk runs past the end of the file";
    // Adding any offset to the largest int64 would overflow, so the bounds check has to hold
    // without computing the chunk's end that way.
    QTest::newRow("dsf chunk of absurd size")
        << (dsfHeader() + goodFmt + dsfChunk("data", goodData, std::numeric_limits<int64_t>::max()))
        << "a chunk runs past the end of the file";
    // 11 is one less than the 12-byte chunk header. A parser that advanced by such a size would
    // land inside the header it had just read.
    QTest::newRow("dsf chunk shorter than its header")
        << (dsfHeader() + goodFmt + dsfChunk("data", goodData, 11))
        << "a chunk shorter than its own header";
    QTest::newRow("dsf fmt too short")
        << dsfFile(dsfFmt(2, 2822400, 1, 40, 4, 51) + QByteArray(1, '\0'), goodData)
        << "the fmt chunk is too short";
    QTest::newRow("dsf without data") << (dsfHeader() + goodFmt + dsfChunk("junk", "abcd"))
                                      << "no fmt or no data chunk";
    QTest::newRow("dsf without fmt")
        << (dsfHeader() + dsfChunk("junk", QByteArray(40, 'j')) + dsfChunk("data", goodData))
        << "no fmt or no data chunk";
    QTest::newRow("dsf mono") << dsfFile(dsfFmt(1, 2822400, 1, 40, 4), goodData) << "not stereo";
    QTest::newRow("dsf six channels")
        << dsfFile(dsfFmt(6, 2822400, 1, 40, 4), goodData) << "not stereo";
    // As a signed 32-bit value this would be -1; the message shows that the field is judged and
    // printed unsigned.
    QTest::newRow("dsf absurd block size")
        << dsfFile(dsfFmt(2, 2822400, 1, 40, 0xFFFFFFFFu), goodData)
        << "block size 4294967295 is outside 1..4096";
    QTest::newRow("dsf rate zero") << dsfFile(dsfFmt(2, 0, 1, 40, 4), goodData)
                                   << "the sample rate is zero";
    QTest::newRow("dsf rate 4294967295")
        << dsfFile(dsfFmt(2, 0xFFFFFFFFu, 1, 40, 4), goodData)
        << "the sample rate 4294967295 Hz is not a DSD rate";
    QTest::newRow("dsf rate 44100") << dsfFile(dsfFmt(2, 44100, 1, 40, 4), goodData)
                                    << "the sample rate 44100 Hz is not a DSD rate";
    QTest::newRow("dsf empty data") << dsfFile(goodFmt, QByteArray()) << "the data chunk is empty";

    // DFF
    const QByteArray goodDff = dffFile(goodProps(), QByteArray(16, 'a'));
    QTest::newRow("dff form claims more than the file")
        << dffForm(dffChunk("FVER", be(0x01050000, 4)) + goodProps()
                       + dffChunk("DSD ", QByteArray(16, 'a')),
                   1 << 20)
        << "the FRM8 header claims more than the file holds";
    // dffForm() wrote the size of the whole form, so losing 4 bytes makes that claim too large
    // before any chunk is looked at.
    QTest::newRow("dff cut inside its sound")
        << goodDff.left(goodDff.size() - 4) << "the FRM8 header claims more than the file holds";
    QTest::newRow("dff other form type")
        << (QByteArray("FRM8", 4) + be(60, 8) + QByteArray("AIFF", 4) + QByteArray(60, '\0'))
        << "not a DSD form (DSDIFF)";
    // A form of 8 bytes holds its type and 4 bytes more, too few for a 12-byte chunk header, so
    // the walk finds nothing. The 60 zero bytes lift the file over the minimum size and lie
    // outside the form.
    QTest::newRow("dff form below 16 bytes")
        << (QByteArray("FRM8", 4) + be(8, 8) + QByteArray("DSD ", 4) + QByteArray(60, '\0'))
        << "no PROP or no DSD chunk";
    QTest::newRow("dff chunk runs past the form")
        << dffForm(goodProps() + dffChunk("DSD ", QByteArray(16, 'a'), 4096))
        << "a chunk runs past the end of the file";
    // CHNL claims 400 bytes but has 2. Properties are bounded by their PROP chunk, not by the
    // file, hence the separate message.
    QTest::newRow("dff property runs past its PROP")
        << dffFile(dffChunk("PROP", QByteArray("SND ", 4) + dffFs(2822400) + dffChunk("CHNL",
                                                                                    be(2, 2), 400)),
                   QByteArray(16, 'a'))
        << "a property runs past the end of its PROP chunk";
    QTest::newRow("dff PROP too short")
        << dffFile(dffChunk("PROP", "SN"), QByteArray(60, 'a')) << "the PROP chunk is too short";
    // A missing CMPR counts as compressed: only an explicit "DSD " is accepted.
    QTest::newRow("dff without CMPR")
        << dffFile(dffProp(dffFs(2822400) + dffChnl(2)), QByteArray(60, 'a'))
        << "DST-compressed DFF (only uncompressed plays natively)";
    QTest::newRow("dff DST")
        << dffFile(dffProp(dffFs(2822400) + dffChnl(2) + dffCmpr("DST ")), QByteArray(60, 'a'))
        << "DST-compressed DFF (only uncompressed plays natively)";
    // The compression is reported ahead of the missing sound chunk, so the user learns the real
    // reason.
    QTest::newRow("dff DST without sound chunk")
        << dffForm(dffProp(dffFs(2822400) + dffCmpr("DST ")) + dffChunk("COMT", QByteArray(40, 'c')))
        << "DST-compressed DFF (only uncompressed plays natively)";
    QTest::newRow("dff without PROP")
        << dffForm(dffChunk("COMT", QByteArray(40, 'c')) + dffChunk("DSD ", QByteArray(16, 'a')))
        << "no PROP or no DSD chunk";
    QTest::newRow("dff without sound")
        << dffForm(goodProps() + dffChunk("COMT", QByteArray(40, 'c')))
        << "no PROP or no DSD chunk";
    QTest::newRow("dff mono")
        << dffFile(dffProp(dffFs(2822400) + dffChnl(1) + dffCmpr("DSD ")), QByteArray(60, 'a'))
        << "not stereo";
    QTest::newRow("dff six channels")
        << dffFile(dffProp(dffFs(2822400) + dffChnl(6) + dffCmpr("DSD ")), QByteArray(60, 'a'))
        << "not stereo";
    // Without CHNL the file passes as stereo, which leaves the rate as the fault that is reported.
    QTest::newRow("dff rate zero")
        << dffFile(dffProp(dffFs(0) + dffCmpr("DSD ")), QByteArray(60, 'a'))
        << "the sample rate is zero";
    // One above the largest signed 32-bit value, so a rate kept in an int would turn negative.
    QTest::newRow("dff rate 2147483648")
        << dffFile(dffProp(dffFs(0x80000000u) + dffChnl(2) + dffCmpr("DSD ")), QByteArray(60, 'a'))
        << "the sample rate 2147483648 Hz is not a DSD rate";
    QTest::newRow("dff empty sound")
        << dffFile(goodProps() + dffChunk("COMT", QByteArray(40, 'c')), QByteArray())
        << "the data chunk is empty";
    // 63 fillers, PROP and the sound make 65. dffForm() is called directly because dffFile() would
    // add FVER to the count.
    QTest::newRow("dff 65 chunks")
        << dffForm(repeatChunks(63, true) + goodProps() + dffChunk("DSD ", QByteArray(16, 'a')))
        << "more than 64 chunks, a damaged file";
    // 70 fillers plus the rate and the compression are 72 properties, while the form itself has
    // just three chunks. The limit therefore applies inside PROP too.
    QByteArray manyProps;
    for (int i = 0; i < 70; ++i)
        manyProps += dffChunk("XXXX", "ab");
    QTest::newRow("dff 70 properties")
        << dffFile(dffProp(dffFs(2822400) + dffCmpr("DSD ") + manyProps), QByteArray(16, 'a'))
        << "more than 64 chunks, a damaged file";
}

// Read-ahead is switched on to prove that a refused open leaves neither a file nor a read-ahead
// reader behind. Comparing the message also catches a failed put(), whose empty path would satisfy
// the first check for the wrong reason.
void TestDsdFile::refusals()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    dsdfile::Reader r;
    r.useReadAhead = true;
    QVERIFY(!r.open(put(content)));
    QCOMPARE(QString::fromStdString(r.error), error);
    QVERIFY(r.file == nullptr);
    QVERIFY(!r.readAhead);
    char buf[16];
    QCOMPARE(r.read(buf, sizeof buf), 0);
    QVERIFY(!r.seek(0));
}

// A missing file, and music names on what is no file (a FIFO would block the open, /dev/zero
// would never end): each is refused at once.
void TestDsdFile::missingFile()
{
    const QString fifo = m_dir.filePath(QStringLiteral("pipe.dsf"));
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    const QString zero = m_dir.filePath(QStringLiteral("zero.dff"));
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), zero));
    // The directory belongs in the list because open() accepts one for reading and only the later
    // reads fail, so it has to be turned down by its type.
    for (const QString &path : {m_dir.filePath(QStringLiteral("nothing.dsf")), fifo, zero, m_dir.path()}) {
        dsdfile::Reader r;
        QVERIFY2(!r.open(path.toStdString()), qPrintable(path));
        QCOMPARE(QString::fromStdString(r.error), QStringLiteral("the file could not be opened"));
    }
}

// The rows vary bit order, sample count, chunk order and block size. Wherever the sample count is
// usable, it decides how much of the last block is real and how much is padding.
void TestDsdFile::dsfStream_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<uint64_t>("totalBytes");

    const QByteArray data = dsfBlocks(kLeft, kRight, 4);
    const QByteArray msb = bytes({0x01, 0x81, 0x02, 0x82, 0x03, 0x83, 0x04, 0x84, 0x05, 0x85});
    // Each byte of msb with its bits mirrored: 0x01 becomes 0x80 and 0x03 becomes 0xC0, while 0x81
    // is its own mirror image.
    const QByteArray lsb = bytes({0x80, 0x81, 0x40, 0x41, 0xC0, 0xC1, 0x20, 0x21, 0xA0, 0xA1});
    // What comes out if the whole data chunk counts: 10 real bytes, then the three padding bytes
    // of each channel, interleaved.
    QByteArray padded = msb;
    padded.append(QByteArray(6, '\0'));

    QTest::newRow("8 bits per sample: bytes as stored")
        << dsfFile(dsfFmt(2, 2822400, 8, 40, 4), data) << msb << uint64_t(10);
    QTest::newRow("1 bit per sample: every byte bit-reversed")
        << dsfFile(dsfFmt(2, 2822400, 1, 40, 4), data) << lsb << uint64_t(10);
    QTest::newRow("sample count 0 delivers the padding too")
        << dsfFile(dsfFmt(2, 2822400, 8, 0, 4), data) << padded << uint64_t(16);
    // 7 samples do not make one whole byte, so the count is ignored as if it were 0 instead of
    // giving an empty stream.
    QTest::newRow("sample count below 8 delivers the padding too")
        << dsfFile(dsfFmt(2, 2822400, 8, 7, 4), data) << padded << uint64_t(16);
    // 1000 samples would need 125 bytes per channel where 8 are stored, so the length of the chunk
    // wins.
    QTest::newRow("sample count beyond the data delivers the padding too")
        << dsfFile(dsfFmt(2, 2822400, 8, 1000, 4), data) << padded << uint64_t(16);
    // The reader cannot interpret the data chunk when it meets it and has to remember its place
    // until fmt turns up.
    QTest::newRow("data chunk before fmt")
        << (dsfHeader() + dsfChunk("data", data) + dsfFmt(2, 2822400, 8, 40, 4)) << msb
        << uint64_t(10);
    QTest::newRow("metadata chunk between fmt and data")
        << dsfFile(dsfFmt(2, 2822400, 8, 40, 4), data, dsfChunk("ID3 ", QByteArray(33, 't')))
        << msb << uint64_t(10);

    // 1000 samples in 4096-byte blocks: 125 real bytes per channel out of 8192 stored.
    QByteArray left(125, '\0'), right(125, '\0'), expected;
    for (int i = 0; i < 125; ++i) {
        left[i] = char(i + 1);
        right[i] = char(0x80 | (i + 1));
        expected += left.mid(i, 1) + right.mid(i, 1);
    }
    QTest::newRow("sample count 1000 in 4096-byte blocks")
        << dsfFile(dsfFmt(2, 2822400, 8, 1000, 4096), dsfBlocks(left, right, 4096)) << expected
        << uint64_t(250);
    QTest::newRow("block size 0 reads as 4096")
        << dsfFile(dsfFmt(2, 2822400, 8, 1000, 0), dsfBlocks(left, right, 4096)) << expected
        << uint64_t(250);
}

// Steps of 1 and 3 split a left/right pair between two reads, so the reader must resume on the
// proper channel. The null buffer at the end checks that a finished stream returns 0 without
// writing.
void TestDsdFile::dsfStream()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, expected);
    QFETCH(uint64_t, totalBytes);
    for (int step : {1, 3, 4096}) {
        dsdfile::Reader r;
        QVERIFY2(r.open(put(content)), r.error.c_str());
        QVERIFY(!r.isDff);
        QCOMPARE(r.channels, 2u);
        QCOMPARE(r.sampleRate, 2822400u);
        QCOMPARE(r.totalBytes, totalBytes);
        QCOMPARE(readAll(r, step), expected);
        QCOMPARE(r.position, uint64_t(expected.size()));
        QCOMPARE(r.read(nullptr, 16), 0);
    }
}

// Opens good, bad and good files on one reader without a close() in between. Block sizes 4096 and
// 4097 sit on either side of the upper limit.
void TestDsdFile::dsfBlockSizeLimits()
{
    const QByteArray data = dsfBlocks(kLeft, kRight, 4096);
    dsdfile::Reader r;
    QVERIFY(r.open(put(dsfFile(dsfFmt(2, 5644800, 1, 40, 4096), data))));
    QCOMPARE(r.blockSize, 4096);
    QCOMPARE(r.sampleRate, 5644800u);
    QVERIFY(!r.open(put(dsfFile(dsfFmt(2, 5644800, 1, 40, 4097), data))));
    QCOMPARE(QString::fromStdString(r.error), QStringLiteral("block size 4097 is outside 1..4096"));
    // A failed open leaves the reader closed; the next good open clears the message.
    QVERIFY(r.open(put(dsfFile(dsfFmt(2, 5644800, 1, 40, 1), dsfBlocks(kLeft, kRight, 1)))));
    QVERIFY(r.error.empty());
    QCOMPARE(readAll(r).size(), 10);
}

void TestDsdFile::dsfChunkCountLimit()
{
    const QByteArray fmt = dsfFmt(2, 2822400, 8, 40, 4);
    const QByteArray data = dsfBlocks(kLeft, kRight, 4);
    dsdfile::Reader r;
    // fmt, 62 others and data: 64 chunks after the header.
    QVERIFY2(r.open(put(dsfFile(fmt, data, repeatChunks(62, false)))), r.error.c_str());
    QCOMPARE(readAll(r).size(), 10);
    // One filler more makes data the 65th chunk. The message must name the limit instead of
    // claiming that there is no data chunk.
    QVERIFY(!r.open(put(dsfFile(fmt, data, repeatChunks(63, false)))));
    QCOMPARE(QString::fromStdString(r.error), QStringLiteral("more than 64 chunks, a damaged file"));
}

void TestDsdFile::dffStream_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray sound = bytes({0x11, 0x91, 0x12, 0x92, 0x13, 0x93});
    QTest::newRow("plain") << dffFile(goodProps(), sound) << sound;
    // CHNL is optional and its absence means two channels, unlike CMPR, whose absence is refused.
    QTest::newRow("without CHNL is stereo")
        << dffFile(dffProp(dffFs(2822400) + dffCmpr("DSD ")), sound) << sound;
    QTest::newRow("sound before PROP")
        << dffForm(dffChunk("DSD ", sound) + goodProps()) << sound;
    // "abc" and "q" have odd lengths, so a padding byte follows each that their size fields do not
    // count. A parser that ignored it would read the next chunk name one byte off, both in the
    // form and inside PROP.
    QTest::newRow("odd-sized chunk and property are padded")
        << dffForm(dffChunk("COMT", "abc") + dffProp(dffChunk("XYZ ", "q") + dffFs(2822400)
                                                     + dffCmpr("DSD "))
                   + dffChunk("DSD ", sound))
        << sound;
    // Of 7 bytes the last has no partner for the right channel and is dropped, leaving 3 frames.
    QTest::newRow("odd sound length keeps whole frames")
        << dffFile(goodProps(), sound + bytes({0x14})) << sound;
    // DIIN claims 1 << 30 bytes and would be refused as running past the end. The file opens
    // because the walk ends once both PROP and the sound are known.
    QTest::newRow("chunks after the sound are never read")
        << dffForm(goodProps() + dffChunk("DSD ", sound) + dffChunk("DIIN", QByteArray(9, 'x'), 1 << 30))
        << sound;
}

// A block size of 0 marks a stream that is already interleaved. The step of 4 does not divide the
// 6 bytes of sound, so the last read is a short one.
void TestDsdFile::dffStream()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, expected);
    dsdfile::Reader r;
    QVERIFY2(r.open(put(content)), r.error.c_str());
    QVERIFY(r.isDff);
    QCOMPARE(r.sampleRate, 2822400u);
    QCOMPARE(r.blockSize, 0);
    QCOMPARE(readAll(r, 4), expected);
    QCOMPARE(r.position, uint64_t(expected.size()));
}

// A DFF read is rounded down to pairs of bytes: 1 becomes 0 and leaves the position alone, 3
// becomes 2. A result of 0 can therefore mean a buffer that is too small, not only the end.
void TestDsdFile::dffNeedsWholeFrames()
{
    dsdfile::Reader r;
    QVERIFY(r.open(put(dffFile(goodProps(), QByteArray(64, 'a')))));
    char buf[8];
    QCOMPARE(r.read(buf, 1), 0);
    QCOMPARE(r.position, uint64_t(0));
    QCOMPARE(r.read(buf, 3), 2);
}

// Seeks take an offset in the delivered, interleaved stream and may land before it. Callers have
// to go by `position` afterwards, not by the offset they asked for.
void TestDsdFile::seeking()
{
    // DSF: a seek lands on the start of its block group.
    QByteArray left(20000, '\0'), right(20000, '\0');
    for (int i = 0; i < 20000; ++i) {
        left[i] = char(i & 0x7F);
        right[i] = char(0x80 | (i & 0x7F));
    }
    dsdfile::Reader dsf;
    QVERIFY(dsf.open(put(dsfFile(dsfFmt(2, 2822400, 8, 20000 * 8, 4096),
                                 dsfBlocks(left, right, 4096)))));
    // A block group is 2 x 4096 = 8192 delivered bytes, so 10000 falls in the second group and is
    // taken back to 8192, which is byte 4096 of each channel.
    QVERIFY(dsf.seek(10000));
    QCOMPARE(dsf.position, uint64_t(8192));
    char two[2];
    QCOMPARE(dsf.read(two, 2), 2);
    QCOMPARE(two[0], left[4096]);
    QCOMPARE(two[1], right[4096]);
    // 39999 / 8192 is 4, and 4 x 8192 = 32768. The last group is only partly real: 7232 bytes
    // remain, not 8192.
    QVERIFY(dsf.seek(39999));
    QCOMPARE(dsf.position, uint64_t(32768));
    QCOMPARE(readAll(dsf).size(), 40000 - 32768);
    // Seeking past the end succeeds and the next read returns 0; it is not an error.
    QVERIFY(dsf.seek(1 << 20));
    QCOMPARE(dsf.read(two, 2), 0);
    // The largest 64-bit value checks that no rounding or multiplication wraps round to an offset
    // inside the file.
    QVERIFY(dsf.seek(~uint64_t(0)));
    QCOMPARE(dsf.read(two, 2), 0);
    // Having been past the end leaves no mark: the whole stream can be read again.
    QVERIFY(dsf.seek(0));
    QCOMPARE(readAll(dsf).size(), 40000);

    // DFF: a seek lands on a whole frame, never beyond the end.
    QByteArray sound(1000, '\0');
    for (int i = 0; i < 1000; ++i)
        sound[i] = char(i * 7);
    dsdfile::Reader dff;
    QVERIFY(dff.open(put(dffFile(goodProps(), sound))));
    QVERIFY(dff.seek(501));
    QCOMPARE(dff.position, uint64_t(500));
    QCOMPARE(readAll(dff), sound.mid(500));
    // 5000 is clamped to the length of 1000, which is already a whole number of frames.
    QVERIFY(dff.seek(5000));
    QCOMPARE(dff.position, uint64_t(1000));
    QCOMPARE(dff.read(two, 2), 0);
}

// Reads the same file with and without read-ahead and expects identical bytes, including after a
// seek, when data fetched for the old position must not leak into the output.
void TestDsdFile::readAheadDeliversTheSameStream()
{
    QByteArray left(300000, '\0'), right(300000, '\0');
    for (int i = 0; i < 300000; ++i) {
        left[i] = char((i * 13) & 0xFF);
        right[i] = char((i * 29 + 5) & 0xFF);
    }
    const std::string path =
        put(dsfFile(dsfFmt(2, 2822400, 1, 300000 * 8, 4096), dsfBlocks(left, right, 4096)));
    dsdfile::Reader plain;
    QVERIFY(plain.open(path));
    const QByteArray expected = readAll(plain, 65536);
    QCOMPARE(expected.size(), 600000);

    dsdfile::Reader ahead;
    // Must be set before open(), since that is where `readAhead` gets its reader.
    ahead.useReadAhead = true;
    int asked = 0;
    ahead.stop = [&asked] { ++asked; return false; };
    QVERIFY(ahead.open(path));
    QVERIFY(ahead.readAhead != nullptr);
    QCOMPARE(readAll(ahead, 65536), expected);
    // 100000 / 8192 is 12, and 12 x 8192 = 98304. The odd step of 7777 then makes reads end in the
    // middle of a pair and run across block borders.
    QVERIFY(ahead.seek(100000));
    QCOMPARE(ahead.position, uint64_t(98304));
    QCOMPARE(readAll(ahead, 7777), expected.mid(98304));

    // The same for DFF.
    QByteArray sound(700000, '\0');
    for (int i = 0; i < sound.size(); ++i)
        sound[i] = char((i * 31) & 0xFF);
    dsdfile::Reader dff;
    dff.useReadAhead = true;
    QVERIFY(dff.open(put(dffFile(goodProps(), sound))));
    QVERIFY(dff.readAhead != nullptr);
    // The odd step is rounded down to 100000 per read, and no byte may be lost at the seams.
    QCOMPARE(readAll(dff, 100001), sound);
    // 3 is rounded down to 2, the start of the second frame.
    QVERIFY(dff.seek(3));
    QCOMPARE(readAll(dff, 4096), sound.mid(2));
    dff.close();
    QVERIFY(!dff.readAhead);
    QVERIFY(dff.useReadAhead); // the user's choice survives a close
}

void TestDsdFile::stopWhileWaitingIsTold()
{
    // The read-ahead reader is swapped for one on a FIFO that never delivers, so every read waits
    // and the stop predicate answers.
    const QByteArray fifo = m_dir.filePath(QStringLiteral("never.fifo")).toUtf8();
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    // Opening with O_RDWR does not wait for a peer on Linux, and the open write end keeps readers
    // from seeing end of file. They wait for data instead.
    const int writer = ::open(fifo.constData(), O_RDWR);
    QVERIFY(writer >= 0);
    for (const bool dff : {false, true}) {
        dsdfile::Reader r;
        r.useReadAhead = true;
        QVERIFY(r.open(put(dff ? dffFile(goodProps(), QByteArray(64, 'a'))
                               : dsfFile(dsfFmt(2, 2822400, 8, 40, 4), dsfBlocks(kLeft, kRight, 4)))));
        // Replaces the reader that open() has just made, so the headers come from the real file
        // and only the sound is read from the FIFO. The predicate returns true at once, so the
        // wait ends without any data.
        r.readAhead = velmora::readahead::open(QString::fromUtf8(fifo), [] { return true; }, 0);
        QVERIFY(r.readAhead);
        char buf[16];
        // -1 sets an interrupted read apart from the 0 that means the end of the stream. The
        // unchanged position lets the caller carry on from the same place.
        QCOMPARE(r.read(buf, 16), -1);
        QVERIFY(r.interrupted);
        QCOMPARE(r.position, uint64_t(0));
        r.close();
    }
    ::close(writer);
}

// A reader that was never opened answers every call without touching a file, and close() may be
// repeated. The channel count is 2 even before any file has been read.
void TestDsdFile::closedReader()
{
    dsdfile::Reader r;
    char buf[4];
    QCOMPARE(r.read(buf, 4), 0);
    QVERIFY(!r.seek(0));
    r.close();
    r.close();
    QCOMPARE(r.channels, 2u);
}

// Opens a DSF over a DFF that was read to its end, with no close() between. A leftover position,
// format flag or length would cut or misread the second stream.
void TestDsdFile::reopenClearsState()
{
    dsdfile::Reader r;
    QVERIFY(r.open(put(dffFile(goodProps(), QByteArray(64, 'a')))));
    QCOMPARE(readAll(r).size(), 64);
    QVERIFY(r.open(put(dsfFile(dsfFmt(2, 2822400, 8, 40, 4), dsfBlocks(kLeft, kRight, 4)))));
    QVERIFY(!r.isDff);
    QCOMPARE(r.position, uint64_t(0));
    QCOMPARE(readAll(r).size(), 10);
}

// Q_OBJECT stands in a .cpp here, so moc's output has to be included after the class; without it
// the program would not link.
VELMORA_TEST_MAIN(TestDsdFile)
#include "tst_dsdfile.moc"
