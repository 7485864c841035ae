// The look's own FLAC reader must give what the TagLib reading gives, field for field, for every
// file it takes; every file it is not sure of it leaves to TagLib. Each case builds a FLAC file
// block by block around one real stream made by flac.
#include "audiofixtures.h"
#include "library/scan/filetags.h"
#include "library/tags/plainflac.h"
#include "testmain.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

using namespace velmora;
using namespace velmora::scan;
using namespace velmora::test;

namespace {

QByteArray bigEndian(quint32 v, int n)
{
    return bigEndianBytes(v, n);
}

// The lengths inside a FLAC comment block are little-endian, unlike the other numbers of the
// format.
QByteArray littleEndian(quint32 v)
{
    return QByteArray(1, char(v & 0xFF)) + char((v >> 8) & 0xFF) + char((v >> 16) & 0xFF) + char((v >> 24) & 0xFF);
}

// One byte for the type, three for the length, then the data: a 34-byte stream info starts with 00
// 00 00 22. The top bit of the first byte stays clear here; assemble sets it on the last block.
QByteArray block(int type, const QByteArray &data)
{
    return QByteArray(1, char(type)) + bigEndian(quint32(data.size()), 3) + data;
}

// A count other than 0 is written in place of the true one, so a block can claim 1000 fields and
// hold one.
QByteArray comment(const QList<QByteArray> &entries, quint32 count = 0)
{
    const QByteArray vendor("reference libFLAC 1.4.2 20221022");
    QByteArray out = littleEndian(quint32(vendor.size())) + vendor + littleEndian(count ? count : quint32(entries.size()));
    for (const QByteArray &e : entries)
        out += littleEndian(quint32(e.size())) + e;
    return out;
}

// Writes declaredLength as the size of the image data but appends dataLength bytes. With 10 and 50
// the picture claims 40 bytes more than its block has; equal values make a sound one.
QByteArray picture(quint32 dataLength, quint32 declaredLength)
{
    const QByteArray mime("image/png");
    const QByteArray description("front");
    return bigEndian(3, 4) + bigEndian(quint32(mime.size()), 4) + mime + bigEndian(quint32(description.size()), 4)
           + description + bigEndian(1, 4) + bigEndian(1, 4) + bigEndian(24, 4) + bigEndian(0, 4)
           + bigEndian(declaredLength, 4) + QByteArray(int(dataLength), '\x89');
}

// The stream info and the audio frames of a file flac made.
struct Stream
{
    // The body alone, without the four header bytes, which block puts back.
    QByteArray streamInfo;
    QByteArray frames;
};

// Walks the metadata blocks and keeps only the stream info and what follows the last block; flac's
// own comment and padding are dropped so that each case can bring its own. It needs a whole FLAC
// file with nothing in front of "fLaC".
Stream splitFlac(const QByteArray &file)
{
    Stream s;
    int pos = 4;
    for (;;) {
        // The low seven bits are the type, the top bit marks the last block.
        const int type = quint8(file.at(pos)) & 0x7F;
        const bool last = quint8(file.at(pos)) & 0x80;
        // Without the casts a byte of 0x80 or more could be sign-extended where char is signed,
        // and spoil the length.
        const int length = int(quint8(file.at(pos + 1))) << 16 | int(quint8(file.at(pos + 2))) << 8 | quint8(file.at(pos + 3));
        if (type == 0)
            s.streamInfo = file.mid(pos + 4, length);
        pos += 4 + length;
        if (last)
            break;
    }
    s.frames = file.mid(pos);
    return s;
}

// A file of the given blocks, the last one marked; "fLaC" and the stream info first unless
// the blocks bring their own.
QByteArray assemble(const Stream &s, QList<QByteArray> blocks, bool withStreamInfo = true)
{
    // The list is passed by value, so the caller's blocks stay as they were.
    if (withStreamInfo)
        blocks.prepend(block(0, s.streamInfo));
    QByteArray out("fLaC");
    for (int i = 0; i < blocks.size(); ++i) {
        QByteArray b = blocks.at(i);
        // A comment block's type byte 4 becomes 0x84. A reader walks on until it meets this bit,
        // so without it the audio frames would be taken for more blocks.
        if (i == blocks.size() - 1)
            b[0] = char(quint8(b.at(0)) | 0x80);
        out += b;
    }
    return out + s.frames;
}

// Stream info with another count of samples and rate.
QByteArray withSamples(QByteArray info, quint64 frames, quint32 rate)
{
    // These four bytes hold the rate in 20 bits, the channels in 3, the sample size in 5 and the
    // top 4 bits of the 36-bit sample count.
    quint32 flags = quint32(quint8(info[10])) << 24 | quint32(quint8(info[11])) << 16 | quint32(quint8(info[12])) << 8
                    | quint8(info[13]);
    // The mask 0xFF0 keeps channels and sample size. A count of 0x3FFFFFFFF puts 3 in the low four
    // bits here and 0xFFFFFFFF in the next four bytes. The rate has to stay below 2^20.
    flags = (rate << 12) | (flags & 0xFF0) | quint32((frames >> 32) & 0xF);
    info.replace(10, 4, bigEndian(flags, 4));
    info.replace(14, 4, bigEndian(quint32(frames & 0xFFFFFFFFu), 4));
    return info;
}

// One labelled line for the whole reading, so a failed comparison shows which field differs. Each
// arg call fills the lowest markers left, so the calls must follow the numbering.
QString describe(const FileRead &r)
{
    return QStringLiteral("artist=%1|album=%2|genre=%3|title=%4|trackArtist=%5|albumArtist=%6|rate=%7|alac=%8|"
                          "t.title=%9|t.artist=%10|t.album=%11|t.genre=%12|t.ms=%13|cue=%14|ms=%15|pictures=%16")
        .arg(r.tags.artist, r.tags.album, r.tags.genre, r.tags.title, r.tags.trackArtist, r.tags.albumArtist)
        .arg(r.tags.sampleRate)
        .arg(r.tags.alac)
        .arg(r.track.title, r.track.artist, r.track.album, r.track.genre)
        .arg(r.track.lengthMs)
        .arg(r.cueSheet)
        .arg(r.lengthMs)
        .arg(r.pictures);
}

} // namespace

class TestPlainFlac : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void sameAsTagLib_data();
    void sameAsTagLib();
    void aLengthPastWhatTagLibCounts();
    void notAFileIsNotRead();

private:
    QTemporaryDir m_dir;
    // Filled in initTestCase, which Qt Test runs before it asks for the data rows.
    Stream m_stream;
};

void TestPlainFlac::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString base = m_dir.filePath("base.flac");
    QVERIFY(makeFlac(base, 0.3, 2, 44100));
    QFile f(base);
    QVERIFY(f.open(QIODevice::ReadOnly));
    m_stream = splitFlac(f.readAll());
    // withSamples writes at fixed places up to byte 17, and the size of a FLAC stream info is
    // always 34.
    QCOMPARE(m_stream.streamInfo.size(), 34);
    QVERIFY(!m_stream.frames.isEmpty());
}

// A true row says that the reader takes the file itself, a false one that it declines. Both kinds
// must end in the same tags as TagLib's, so a new case needs the right flag as well as the right
// bytes.
void TestPlainFlac::sameAsTagLib_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("plain"); // read by the look's own reader, not left to TagLib

    const Stream &s = m_stream;
    const QList<QByteArray> names{"TITLE=Song", "ARTIST=The Band", "ALBUM=The Album", "GENRE=Rock", "TRACKNUMBER=3"};
    QTest::newRow("ordinary tags") << assemble(s, {block(4, comment(names)), block(1, QByteArray(200, '\0'))}) << true;
    QTest::newRow("several values, keys in any case")
        << assemble(s, {block(4, comment({"artist=One", "ARTIST=Two", "Genre=Rock", "genre=Jazz", "ALBUM=A"}))}) << true;
    QTest::newRow("an empty value is no value")
        << assemble(s, {block(4, comment({"TITLE=", "TITLE=Real", "ARTIST=", "GENRE= Pop "}))}) << true;
    QTest::newRow("no names, only the album artist and a cue sheet")
        << assemble(s, {block(4, comment({"ALBUMARTIST=Someone", "CUESHEET=FILE \"a.flac\" WAVE\n  TRACK 01 AUDIO\n"}))})
        << true;
    QTest::newRow("album artist twice, the first counts")
        << assemble(s, {block(4, comment({"ARTIST=Track Artist", "ALBUMARTIST=First", "ALBUMARTIST=Second"}))}) << true;
    // Characters of two, three and four bytes in UTF-8.
    QTest::newRow("letters of every width")
        << assemble(s, {block(4, comment({"TITLE=Caf\xc3\xa9 \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x8e\xb5", "ARTIST=\xd0\x91\xd0\xb0\xd1\x85"}))})
        << true;
    QTest::newRow("a key with a space and signs")
        << assemble(s, {block(4, comment({"MY KEY!=x", "TITLE=t"}))}) << true;
    QTest::newRow("no comment at all") << assemble(s, {block(1, QByteArray(10, '\0'))}) << true;
    QTest::newRow("a picture, a seek table and an application block")
        << assemble(s, {block(3, QByteArray(18, '\0')), block(2, QByteArray("abcd") + QByteArray(8, 'x')),
                        block(4, comment(names)), block(6, picture(300, 300))})
        << true;
    QTest::newRow("two pictures")
        << assemble(s, {block(6, picture(10, 10)), block(4, comment(names)), block(6, picture(20, 20))}) << true;
    // A sample count of 0 means an unknown length in FLAC.
    QTest::newRow("no length known")
        << assemble({withSamples(s.streamInfo, 0, 44100), s.frames}, {block(4, comment(names))}) << true;
    // 22073 samples at 44100 Hz last 500.52 ms: rounding gives 501, cutting off gives 500.
    QTest::newRow("a length that rounds up")
        << assemble({withSamples(s.streamInfo, 22073, 44100), s.frames}, {block(4, comment(names))}) << true;
    // The count needs 34 bits, yet the length, 89478485 ms, still fits the int TagLib uses.
    QTest::newRow("a long one at a high rate")
        << assemble({withSamples(s.streamInfo, 0x3FFFFFFFFull, 192000), s.frames}, {block(4, comment(names))}) << true;
    // The padding pushes the comment back by 100000 bytes; if the reader's first read ever grows
    // past that, this case needs more.
    QTest::newRow("a comment past the first read")
        << assemble(s, {block(1, QByteArray(100000, '\0')), block(4, comment(names))}) << true;

    // Left to TagLib.
    QTest::newRow("a picture inside the comment")
        << assemble(s, {block(4, comment({"TITLE=t", "METADATA_BLOCK_PICTURE=AAAA"}))}) << false;
    QTest::newRow("a picture whose data runs past its block")
        << assemble(s, {block(4, comment(names)), block(6, picture(10, 50))}) << false;
    QTest::newRow("text that is not UTF-8")
        << assemble(s, {block(4, comment({"TITLE=Caf\xe9", "ARTIST=x"}))}) << false;
    // The bytes ED A0 80 would be U+D800. The letter after them must not be a hex digit, or the
    // compiler would read it as part of the escape.
    QTest::newRow("a surrogate written as UTF-8") << assemble(s, {block(4, comment({"TITLE=a\xed\xa0\x80z"}))}) << false;
    // C1 81 spells "A" in two bytes where one is enough.
    QTest::newRow("an overlong letter") << assemble(s, {block(4, comment({"TITLE=\xc1\x81"}))}) << false;
    QTest::newRow("a byte-order mark") << assemble(s, {block(4, comment({"TITLE=\xef\xbb\xbfSong"}))}) << false;
    // The length 9 is given because a plain literal would end at the NUL.
    QTest::newRow("a NUL in the text") << assemble(s, {block(4, comment({QByteArray("TITLE=a\0b", 9)}))}) << false;
    QTest::newRow("a field without its sign") << assemble(s, {block(4, comment({"TITLE=t", "NOSIGN"}))}) << false;
    // FLAC comment keys may use the characters from space to "}" except "="; "~" is the next one
    // after them.
    QTest::newRow("a key with a sign outside keys") << assemble(s, {block(4, comment({"TI~TLE=t"}))}) << false;
    QTest::newRow("more fields than the block holds")
        << assemble(s, {block(4, comment({"TITLE=t"}, 1000))}) << false;
    // The field says 7 bytes and 6 are left, while the block's own length agrees with the
    // shortened data.
    QTest::newRow("a field running past the comment")
        << assemble(s, {block(4, comment({"TITLE=t"}).chopped(1) + QByteArray())}) << false;
    QTest::newRow("two comments")
        << assemble(s, {block(4, comment({"TITLE=first"})), block(4, comment({"TITLE=second"}))}) << false;
    QTest::newRow("the stream info not first")
        << assemble(s, {block(4, comment(names)), block(0, s.streamInfo)}, false) << false;
    QTest::newRow("an empty block") << assemble(s, {block(4, comment(names)), block(2, QByteArray())}) << false;
    // 3 and 125 bytes make the 128 of an ID3v1 tag, which is looked for at the very end of a file.
    QTest::newRow("an ID3v1 tag at the end")
        << assemble(s, {block(4, comment(names))}) + QByteArray("TAG") + QByteArray("Old Title").leftJustified(125, '\0')
        << false;
    // A ten-byte header whose last byte announces the ten bytes that follow, so "fLaC" starts at
    // byte 20.
    QTest::newRow("an ID3v2 tag in front")
        << QByteArray("ID3\x03\0\0\0\0\0\x0a", 10) + QByteArray(10, '\0') + assemble(s, {block(4, comment(names))})
        << false;
    // The signature and the stream info take 42 bytes, so the cut falls inside the comment block.
    QTest::newRow("cut inside its blocks") << assemble(s, {block(4, comment(names))}).left(60) << false;
    QTest::newRow("not FLAC at all") << QByteArray("RIFF....WAVEfmt ") + QByteArray(100, '\0') << false;
}

void TestPlainFlac::sameAsTagLib()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, plain);
    // Each row's name becomes its file name, so the names must be unique and hold no slash.
    const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_').replace(',', '_')
                                        + QStringLiteral(".flac"));
    QVERIFY(writeFile(path, file));

    PlainFlac flac;
    QCOMPARE(readPlainFlac(path, &flac), plain);
    // Compared for declined files too: there readFile has to fall back to TagLib by itself.
    QCOMPARE(describe(readFile(path)), describe(readFileThroughTagLib(path)));
}

// TagLib counts a length in milliseconds in an int, which turns negative past 24 days; the FLAC
// reader gives the length the stream info says.
void TestPlainFlac::aLengthPastWhatTagLibCounts()
{
    const QString path = m_dir.filePath("long.flac");
    // All 36 bits set, the largest count a stream info can hold. At 8000 Hz that is 8589934591.875
    // ms, rounded to 8589934592, about 99 days and four times what an int can count.
    const quint64 frames = 0xFFFFFFFFFull;
    QVERIFY(writeFile(path, assemble({withSamples(m_stream.streamInfo, frames, 8000), m_stream.frames},
                                     {block(4, comment({"TITLE=Long"}))})));
    const FileRead read = readFile(path);
    QCOMPARE(read.lengthMs, qint64(double(frames) * 1000.0 / 8000 + 0.5));
    QCOMPARE(read.track.lengthMs, read.lengthMs);
    QCOMPARE(read.tags.title, QString("Long"));
}

// A directory, a missing file and a named pipe are refused.
void TestPlainFlac::notAFileIsNotRead()
{
    PlainFlac flac;
    QVERIFY(!readPlainFlac(m_dir.path(), &flac));
    QVERIFY(!readPlainFlac(m_dir.filePath("missing.flac"), &flac));
    const QString fifo = m_dir.filePath("pipe.flac");
    // Opening a pipe for reading waits until someone writes to it. Nobody does here, so a reader
    // that opened it would hang the test.
    QVERIFY(runTool("mkfifo", {fifo}));
    QVERIFY(!readPlainFlac(fifo, &flac)); // returns at once: a pipe is never opened
}

VELMORA_TEST_MAIN(TestPlainFlac)
#include "tst_plainflac.moc"
