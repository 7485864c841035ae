/*
 * Builds sound and damaged audio files and checks what checkFile, playedEnough, isDamageError, the
 * decode error counter and trackFileFor make of them. initTestCase creates one 210 s FLAC and a
 * Matroska copy and lists the packets of both. The fixtures then copy a base and cut or patch it
 * at offsets from those lists, or write a file from scratch. verdicts runs a table of such
 * fixtures and compares verdict, wording and lengths. The tests for track sampling and for files
 * that are not regular fill temporary folders of their own.
 */
#include "audiofixtures.h"
#include "library/checkfile.h"
#include "testmain.h"

#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>

#include "common/ffmpeglog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <thread>

using namespace velmora;
using namespace velmora::test;

namespace {

// Length of the base tone: long enough for damage at 3:20.
constexpr double baseSeconds = 210;

// One value per way make() can build a file. A new value needs a case there, or make() ends at its
// final empty path and the row fails as not made; it also needs a row in verdicts_data() to run at
// all.
enum class Fixture {
    Missing,
    Unreadable,
    WholeFlac,
    FlacCutInHalf,
    FlacJustLongEnough,
    FlacJustTooShort,
    FlacNoStatedLength,
    ZerosAfterPadding,
    WaveHeaderLonger,
    WaveUnknownLengthCut,
    WaveZeroRiffSize,
    WholeWave,
    Clicks,
    NineClicks,
    DamageAtTheVeryEnd,
    DamageThenCut,
    VideoOnly,
    NotAudio,
    EmptyFile,
};

// Bytes from a FLAC frame's start to its first subframe header.
int flacFrameHeaderLength(const QByteArray &frame)
{
    const uchar *b = reinterpret_cast<const uchar *>(frame.constData());
    // The frame number is coded like UTF-8: a first byte below 0x80 stands alone, otherwise its
    // leading one bits give the number of bytes. 0xC2 is 1100 0010, two leading ones, so the
    // number takes two bytes.
    int numberBytes = 1;
    if (b[4] & 0x80) {
        numberBytes = 0;
        while (b[4] & (0x80 >> numberBytes))
            ++numberBytes;
    }
    // Block size codes 6 and 7 put the size in 1 or 2 extra bytes, and rate codes 12 to 14 do the
    // same for the rate. The fixed 4 is the sync code and the two code bytes after it, the last 1
    // the CRC-8. With b[2] = 0xC9 and b[4] = 0xC2 the codes are 12 and 9, neither adds a byte, and
    // the result is 4 + 2 + 0 + 0 + 1 = 7.
    const int blockCode = b[2] >> 4;
    const int rateCode = b[2] & 0x0F;
    return 4 + numberBytes + (blockCode == 6 ? 1 : blockCode == 7 ? 2 : 0)
        + (rateCode == 12 ? 1 : (rateCode == 13 || rateCode == 14) ? 2 : 0) + 1;
}

} // namespace

// Lets the enum travel through a QTest data column and QFETCH. The macro specialises a Qt
// template, so it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Fixture)

class TestCheckFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void verdicts_data();
    void verdicts();
    void playedEnoughTable_data();
    void playedEnoughTable();
    void damageErrors();
    void watchedDecoderErrorsAreCounted();
    void suspectTrack_data();
    void suspectTrack();
    void discImagesAreNeverSampled();
    void notARegularFile_data();
    void notARegularFile();

private:
    QString make(Fixture kind, const QString &name, QString *error);
    // A copy of the base Matroska file with the FLAC frames at these times damaged.
    bool damageMatroska(const QString &path, const QList<double> &times, QString *error);

    // Holds the base files and the fixtures made by make(). Names in it must differ from row to
    // row, because QFile::copy refuses to overwrite an existing file.
    QTemporaryDir m_dir;
    QString m_baseFlac;
    QString m_baseMatroska;
    // Positions and times as found in the two base files. They hold for a copy too as long as
    // bytes are overwritten in place or cut off the end; inserting bytes shifts what follows.
    QList<Packet> m_flacPackets;
    QList<Packet> m_matroskaPackets;
};

void TestCheckFile::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_baseFlac = m_dir.filePath(QStringLiteral("base.flac"));
    m_baseMatroska = m_dir.filePath(QStringLiteral("base.mka"));
    QString error;
    QVERIFY2(makeFlac(m_baseFlac, baseSeconds), qPrintable(error));
    // In Matroska the container, not a parser, cuts the FLAC frames: a damaged frame reaches the
    // decoder as one bad packet instead of being merged into its neighbour.
    QVERIFY2(runTool(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                                                m_baseFlac, QStringLiteral("-c:a"), QStringLiteral("copy"),
                                                m_baseMatroska},
                     &error),
             qPrintable(error));
    m_flacPackets = audioPackets(m_baseFlac);
    m_matroskaPackets = audioPackets(m_baseMatroska);
    // At 44.1 kHz and 4096 samples a frame, 210 s makes about 2261 packets. A much smaller number
    // would mean that the packets are not single frames, and cuts and damage would land far from
    // the times asked for.
    QVERIFY(m_flacPackets.size() > 2000);
    // Equal counts show that the copy into Matroska neither merged nor split frames, so one
    // damaged packet there is one lost frame.
    QCOMPARE(m_matroskaPackets.size(), m_flacPackets.size());
}

// Overwrites one byte per given time and leaves the file size as it was, so offsets from
// m_matroskaPackets stay valid in the result. On false the copy may be left behind partly damaged.
// The error text is set only when no frame is found, not when the copy or the open fails.
bool TestCheckFile::damageMatroska(const QString &path, const QList<double> &times, QString *error)
{
    if (!QFile::copy(m_baseMatroska, path))
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    for (double t : times) {
        const Packet p = packetAt(m_matroskaPackets, t);
        // A SimpleBlock's payload follows 4 bytes: track number, time code and flags.
        const qint64 frameStart = p.pos + 4;
        f.seek(frameStart);
        // 16 bytes cover the longest FLAC frame header: 4 fixed, 7 for the number, 2 for the block
        // size, 2 for the rate and 1 for the CRC.
        const QByteArray head = f.read(16);
        // Makes sure a frame really starts here before a byte is changed. The mask 0xFE drops the
        // blocking strategy bit, so both 0xF8 and 0xF9 pass as the second sync byte.
        if (p.pos < 0 || head.size() < 16 || uchar(head[0]) != 0xFF || (uchar(head[1]) & 0xFE) != 0xF8) {
            *error = QStringLiteral("no FLAC frame at %1 s").arg(t);
            return false;
        }
        // The first bit of a subframe header must be zero; the decoder refuses the frame.
        const qint64 subframe = frameStart + flacFrameHeaderLength(head);
        f.seek(subframe);
        const char byte = char(uchar(f.read(1).at(0)) | 0x80);
        // Reading the byte moved the position on by one; without this second seek the changed byte
        // would overwrite its neighbour.
        f.seek(subframe);
        f.write(&byte, 1);
    }
    return true;
}

// Returns the path of the finished file, or an empty string when a step failed, which verdicts()
// reports before it checks anything. The error text is filled only by the cases that pass it on,
// so it can be empty on failure.
QString TestCheckFile::make(Fixture kind, const QString &name, QString *error)
{
    const QString path = m_dir.filePath(name);
    auto copyOfBase = [&](const QString &base) { return QFile::copy(base, path) ? path : QString(); };
    // Cuts the FLAC copy where the packet for this time starts, so the file ends on a whole frame
    // and what is missing is length alone. STREAMINFO still states the full 210 s.
    auto cutAt = [&](double seconds) {
        const Packet p = packetAt(m_flacPackets, seconds);
        return p.pos > 0 && QFile::copy(m_baseFlac, path) && truncateFile(path, p.pos) ? path : QString();
    };
    switch (kind) {
    case Fixture::Missing:
        // The folder is never created, so the path is not empty and the fixture counts as made,
        // while the file itself does not exist.
        return m_dir.filePath(QStringLiteral("no-such-folder/") + name);
    case Fixture::Unreadable:
        if (!copyOfBase(m_baseFlac).isEmpty() && QFile::setPermissions(path, QFileDevice::WriteOwner))
            return path;
        return QString();
    case Fixture::WholeFlac:
        return copyOfBase(m_baseFlac);
    case Fixture::FlacCutInHalf:
        return cutAt(baseSeconds / 2);
    // The cut falls on a frame start, at most about 0.09 s before 199.6 at 44.1 kHz, so at least
    // 199.507 s remain: still above the limit, and rounded to 200 in the table.
    case Fixture::FlacJustLongEnough: // 95 % of 210 s is 199.5 s
        return cutAt(199.6);
    case Fixture::FlacJustTooShort:
        return cutAt(199.0);
    case Fixture::FlacNoStatedLength: {
        // STREAMINFO's 36-bit sample count at bytes 21 (low nibble) to 25; 0 means unknown.
        if (cutAt(baseSeconds / 2).isEmpty())
            return QString();
        QFile f(path);
        if (!f.open(QIODevice::ReadWrite) || !f.seek(21))
            return QString();
        // The high nibble of byte 21 belongs to the bits per sample and must survive; only the low
        // nibble, the top 4 bits of the sample count, is cleared. The four zero bytes written next
        // clear the other 32 bits.
        const char low = char(uchar(f.read(1).at(0)) & 0xF0);
        f.seek(21);
        f.write(&low, 1);
        f.write(QByteArray(4, '\0'));
        return path;
    }
    case Fixture::ZerosAfterPadding: {
        // The header says the music starts here, but 4096 zero bytes come first.
        QFile base(m_baseFlac);
        if (!base.open(QIODevice::ReadOnly))
            return QString();
        QByteArray bytes = base.readAll();
        // The first packet's position is the end of the metadata blocks. Inserting there leaves
        // the header and its stated length untouched and moves the music back by 4096 bytes.
        const qint64 music = m_flacPackets.first().pos;
        bytes.insert(music, QByteArray(4096, '\0'));
        QFile out(path);
        return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() ? path : QString();
    }
    case Fixture::WaveHeaderLonger: {
        // 1,000,000 bytes of a longer WAVE file, whose RIFF size then says 2,000,000.
        if (!makeWave(path, 12) || !truncateFile(path, 1000000))
            return QString();
        QByteArray size(4, '\0');
        // A RIFF size leaves out the first 8 bytes of the file, so 2,000,000 promises 2,000,008
        // bytes in all. With 1,000,000 present the check has to report 1000008 bytes missing.
        qToLittleEndian<quint32>(2000000, size.data());
        return patchFile(path, 4, size) ? path : QString();
    }
    case Fixture::WaveUnknownLengthCut: {
        // A RIFF size of 0xFFFFFFFF (written before the length was known) skips the header test;
        // the data chunk still promises 10 s.
        if (!makeWave(path, 10) || !truncateFile(path, 44 + 441000))
            return QString();
        return patchFile(path, 4, QByteArray(4, char(0xFF))) ? path : QString();
    }
    case Fixture::WaveZeroRiffSize: {
        // A RIFF size of 0 is not a length either: the header test is skipped.
        if (!makeWave(path, 10))
            return QString();
        return patchFile(path, 4, QByteArray(4, '\0')) ? path : QString();
    }
    case Fixture::WholeWave:
        return makeWave(path, 10) ? path : QString();
    case Fixture::Clicks:
        // Four lost frames are about 0.37 s at 44.1 kHz, so the held length still rounds to 210.
        // The expected text names 0:07, 0:13 and 3:20: the damage at 0:09, 2 s after the first, is
        // not listed as a click of its own.
        return damageMatroska(path, {7, 9, 13, 200}, error) ? path : QString();
    case Fixture::NineClicks:
        // One more case than the message spells out: it names six times and sums up the other
        // three as "and 3 more".
        return damageMatroska(path, {10, 20, 30, 40, 50, 60, 70, 80, 90}, error) ? path : QString();
    case Fixture::DamageAtTheVeryEnd:
        // Damage in the final packet alone must leave the file whole, so the expected verdict is 0
        // with an empty reason.
        return damageMatroska(path, {m_matroskaPackets.last().seconds}, error) ? path : QString();
    case Fixture::DamageThenCut: {
        if (!damageMatroska(path, {3}, error))
            return QString();
        // The position comes from the base file and still fits, because the damage at 3 s changed
        // a byte without moving any.
        const Packet p = packetAt(m_matroskaPackets, 100);
        return truncateFile(path, p.pos) ? path : QString();
    }
    case Fixture::VideoOnly:
        return runTool(QStringLiteral("ffmpeg"),
                       {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                        QStringLiteral("-i"), QStringLiteral("testsrc=duration=2:size=64x48:rate=10"),
                        QStringLiteral("-c:v"), QStringLiteral("mpeg4"), path},
                       error)
            ? path
            : QString();
    case Fixture::NotAudio: {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        QByteArray bytes(50000, '\0');
        quint32 x = 2463534242u; // xorshift: the same bytes on every run
        for (char &c : bytes) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = char(x >> 24);
        }
        return f.write(bytes) == bytes.size() ? path : QString();
    }
    case Fixture::EmptyFile: {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) ? path : QString();
    }
    }
    // Reached only by a value without a case above.
    return QString();
}

void TestCheckFile::verdicts_data()
{
    // The order of the columns is the order of the values streamed into every row below, and
    // verdicts() fetches them by these names.
    QTest::addColumn<Fixture>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("verdict"); // 0 whole, 1 broken, 2 inconclusive
    QTest::addColumn<QString>("why");
    QTest::addColumn<double>("promised");
    QTest::addColumn<double>("held"); // -1: not asserted; otherwise compared to the second

    QTest::newRow("missing") << Fixture::Missing << "gone.flac" << 2 << "the file is not there" << 0.0 << 0.0;
    // Without this guard the row would fail for root, since the file mode does not stop root from
    // reading and the verdict would be whole instead of inconclusive.
    if (::geteuid() != 0) // root reads any file
        QTest::newRow("unreadable") << Fixture::Unreadable << "locked.flac" << 2 << "no permission to read it"
                                    << 0.0 << 0.0;
    QTest::newRow("whole flac") << Fixture::WholeFlac << "whole.flac" << 0 << "" << baseSeconds << baseSeconds;
    QTest::newRow("flac cut in half") << Fixture::FlacCutInHalf << "half.flac" << 1
                                      << "it promises 210 and holds 105" << baseSeconds << 105.0;
    QTest::newRow("flac holding just over 95 %") << Fixture::FlacJustLongEnough << "enough.flac" << 0 << ""
                                                 << baseSeconds << 200.0;
    QTest::newRow("flac holding just under 95 %") << Fixture::FlacJustTooShort << "short.flac" << 1
                                                  << "it promises 210 and holds 199" << baseSeconds << 199.0;
    // With the stated length gone there is nothing to compare 105 s against, so half a file passes
    // as whole.
    QTest::newRow("cut flac stating no length") << Fixture::FlacNoStatedLength << "nolength.flac" << 0 << ""
                                                << 0.0 << 105.0;
    QTest::newRow("flac with zeros after its padding") << Fixture::ZerosAfterPadding << "padded.flac" << 0 << ""
                                                       << baseSeconds << baseSeconds;
    QTest::newRow("wave header longer than the file")
        << Fixture::WaveHeaderLonger << "long-header.wav" << 1
        << "it is 1000008 bytes short of what its own header says" << 0.0 << 0.0;
    // FFmpeg then takes the length from what the file holds, so nothing is found missing.
    QTest::newRow("wave of unknown riff size skips the header test")
        << Fixture::WaveUnknownLengthCut << "stream.wav" << 0 << "" << 5.0 << 5.0;
    QTest::newRow("wave of riff size 0 skips the header test")
        << Fixture::WaveZeroRiffSize << "zero-riff.wav" << 0 << "" << 10.0 << 10.0;
    QTest::newRow("whole wave") << Fixture::WholeWave << "whole.wav" << 0 << "" << 10.0 << 10.0;
    QTest::newRow("damage at 0:07, 0:09, 0:13 and 3:20") << Fixture::Clicks << "clicks.mka" << 1
                                                         << "clicks at 0:07, 0:13, 3:20" << baseSeconds << 210.0;
    QTest::newRow("nine separate damages")
        << Fixture::NineClicks << "nine.mka" << 1 << "clicks at 0:10, 0:20, 0:30, 0:40, 0:50, 1:00 and 3 more"
        << baseSeconds << 209.0; // nine lost frames of 4096 samples
    QTest::newRow("damage in the last packet only") << Fixture::DamageAtTheVeryEnd << "lastbad.mka" << 0 << ""
                                                    << baseSeconds << 210.0;
    QTest::newRow("damage, then cut short") << Fixture::DamageThenCut << "damagecut.mka" << 1
                                            << "the music inside it is broken" << baseSeconds << 100.0;
    QTest::newRow("video only") << Fixture::VideoOnly << "video.mkv" << 1 << "there is no music in it" << 2.0
                                << 0.0;
    // Opened by its name's suffix, but no stream is found in it.
    QTest::newRow("empty file") << Fixture::EmptyFile << "empty.flac" << 1 << "there is no music in it"
                                << 0.0 << 0.0;
    QTest::newRow("not audio at all") << Fixture::NotAudio << "noise.bin" << 1 << "it does not open as music"
                                      << 0.0 << 0.0;
}

void TestCheckFile::verdicts()
{
    QFETCH(Fixture, kind);
    QFETCH(QString, name);
    QFETCH(int, verdict);
    QFETCH(QString, why);
    QFETCH(double, promised);
    QFETCH(double, held);

    QString error;
    const QString path = make(kind, name, &error);
    QVERIFY2(!path.isEmpty(), qPrintable(QStringLiteral("fixture not made: ") + error));

    // The wording is compared first, so a failing row shows the reason that checkFile gave, which
    // says more than a wrong flag.
    const FileCheck check = checkFile(path);
    QCOMPARE(check.why, why);
    QCOMPARE(check.broken, verdict == 1);
    QCOMPARE(check.inconclusive, verdict == 2);
    // Lengths are compared in whole seconds because cuts land on frame starts: a cut asked for at
    // 105 s may leave 104.92 s, which still rounds to 105.
    QCOMPARE(qRound(check.promisedSeconds), qRound(promised));
    QCOMPARE(qRound(check.heldSeconds), qRound(held));
}

void TestCheckFile::playedEnoughTable_data()
{
    QTest::addColumn<double>("played");
    QTest::addColumn<double>("promised");
    QTest::addColumn<bool>("enough");
    // The limit itself counts as enough: 95 % of 10 is 9.5, and 9.49 fails.
    QTest::newRow("exactly 95 %") << 9.5 << 10.0 << true;
    QTest::newRow("just under") << 9.49 << 10.0 << false;
    // Zero or negative promises must pass whatever was played, so a file that states no length is
    // never called short.
    QTest::newRow("nothing promised, nothing played") << 0.0 << 0.0 << true;
    QTest::newRow("negative promise") << 0.0 << -1.0 << true;
    QTest::newRow("more than promised") << 12.0 << 10.0 << true;
    // 95 % of 245 is 232.75, so 233 passes.
    QTest::newRow("233 of 245") << 233.0 << 245.0 << true;
    QTest::newRow("120 of 245") << 120.0 << 245.0 << false;
}

void TestCheckFile::playedEnoughTable()
{
    QFETCH(double, played);
    QFETCH(double, promised);
    QFETCH(bool, enough);
    QCOMPARE(playedEnough(played, promised), enough);
}

void TestCheckFile::damageErrors()
{
    // These codes speak about the data itself. The ones refused below come from an interrupt, the
    // disk or memory and say nothing about the file, so treating them as damage would condemn a
    // file for a passing fault. Zero is success.
    QVERIFY(isDamageError(AVERROR_INVALIDDATA));
    QVERIFY(isDamageError(AVERROR_EOF));
    QVERIFY(isDamageError(AVERROR(EINVAL)));
    QVERIFY(!isDamageError(AVERROR_EXIT)); // the stall interrupt: out of reach, not damaged
    QVERIFY(!isDamageError(AVERROR(EIO)));
    QVERIFY(!isDamageError(AVERROR(ENOMEM)));
    QVERIFY(!isDamageError(0));
}

namespace {
// A Qt message handler is a plain function pointer and can carry no state, so the lines go into a
// variable at namespace scope. The test clears it before each decode.
QStringList ffmpegLines; // filled on the test's own thread only

void collectFfmpegLines(QtMsgType, const QMessageLogContext &, const QString &text)
{
    if (text.startsWith(QLatin1String("[ffmpeg] ")))
        ffmpegLines.append(text);
}

// Decodes a file's audio to the end; when watch is set, its decoder is the watched one.
bool decodeThrough(const QString &path, bool watch, const AVCodecContext **decoderOut)
{
    AVFormatContext *input = nullptr;
    // On failure avformat_open_input frees the context itself, so there is nothing to close on
    // this return.
    if (avformat_open_input(&input, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return false;
    avformat_find_stream_info(input, nullptr);
    const int index = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    const AVCodec *codec = index < 0 ? nullptr : avcodec_find_decoder(input->streams[index]->codecpar->codec_id);
    AVCodecContext *decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    bool ok = decoder && avcodec_parameters_to_context(decoder, input->streams[index]->codecpar) >= 0
        && avcodec_open2(decoder, codec, nullptr) >= 0;
    if (ok) {
        *decoderOut = decoder;
        if (watch)
            watchDecodeErrors(decoder);
        AVPacket *packet = av_packet_alloc();
        AVFrame *frame = av_frame_alloc();
        while (av_read_frame(input, packet) >= 0) {
            // A refused packet is passed over and the loop reads on. Stopping at the first error
            // would leave the later damaged frames undecoded and their errors unlogged.
            if (packet->stream_index == index && avcodec_send_packet(decoder, packet) >= 0) {
                while (avcodec_receive_frame(decoder, frame) >= 0)
                    av_frame_unref(frame);
            }
            av_packet_unref(packet);
        }
        // Ends the watch while the decoder still exists; it is freed a few lines below, and a new
        // one could be given the same address.
        watchDecodeErrors(nullptr);
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
    // Both calls accept a null pointer, so this also cleans up when no stream or decoder was
    // found.
    avcodec_free_context(&decoder);
    avformat_close_input(&input);
    return ok;
}
} // namespace

void TestCheckFile::watchedDecoderErrorsAreCounted()
{
    QString error;
    const QString path = m_dir.filePath(QStringLiteral("watched.mka"));
    QVERIFY2(damageMatroska(path, {20, 40, 60}, &error), qPrintable(error));

    // The log routing has to be in place before the first decode, and the Qt handler after it
    // picks out the lines that begin with the [ffmpeg] mark.
    installFfmpegLogRouting();
    ffmpegLines.clear();
    const QtMessageHandler framework = qInstallMessageHandler(collectFfmpegLines);
    const AVCodecContext *watched = nullptr;
    const AVCodecContext *unwatched = nullptr;
    // The counter is compared by difference, so errors counted earlier in the same process do not
    // matter.
    const int start = decodeErrorCount();
    const bool decodedWatched = decodeThrough(path, true, &watched);
    const int afterWatched = decodeErrorCount();
    const QStringList watchedLines = ffmpegLines;
    ffmpegLines.clear();
    const bool decodedUnwatched = decodeThrough(path, false, &unwatched);
    const int afterUnwatched = decodeErrorCount();
    const QStringList unwatchedLines = ffmpegLines;
    // The log callback and the message handler are put back before the first assertion. A failing
    // QVERIFY returns at once and would otherwise leave the collector installed for the tests that
    // follow.
    av_log_set_callback(av_log_default_callback);
    qInstallMessageHandler(framework);

    QVERIFY(decodedWatched && decodedUnwatched);
    // One counted line per error line that the watched decoder logged, and at least one per
    // damaged frame.
    const QString prefix = QString::asprintf("[ffmpeg] [flac @ %p] ", static_cast<const void *>(watched));
    const qsizetype fromWatched = std::count_if(watchedLines.begin(), watchedLines.end(),
                                                [&](const QString &l) { return l.startsWith(prefix); });
    QVERIFY2(fromWatched >= 3, qPrintable(watchedLines.join(QLatin1Char('\n'))));
    QCOMPARE(afterWatched - start, int(fromWatched));
    // The same damage decoded without watching is logged but not counted.
    QVERIFY(unwatchedLines.size() >= 3);
    QCOMPARE(afterUnwatched, afterWatched);
}

void TestCheckFile::suspectTrack_data()
{
    QTest::addColumn<int>("tracks");
    QTest::addColumn<int>("zeroedTrack"); // index of the file with a zero block, -1 for none
    QTest::addColumn<int>("zeroedSize");
    QTest::addColumn<bool>("found");
    QTest::newRow("three tracks, the middle one") << 3 << 1 << 100000 << true;
    // For ten tracks the rows pin the indexes 3, 6 and 9 as sampled and index 1 as passed over, so
    // the choice is spread over the album up to its last file.
    QTest::newRow("ten tracks, the 4th is sampled") << 10 << 3 << 100000 << true;
    QTest::newRow("ten tracks, the 7th is sampled") << 10 << 6 << 100000 << true;
    QTest::newRow("ten tracks, the last is sampled") << 10 << 9 << 100000 << true;
    QTest::newRow("ten tracks, the 2nd is not sampled") << 10 << 1 << 100000 << false;
    QTest::newRow("one track") << 1 << 0 << 100000 << true;
    QTest::newRow("no zeros anywhere") << 5 << -1 << 100000 << false;
    // These two rows fix the smallest size that is sampled: 65536 bytes count and one byte less
    // does not.
    QTest::newRow("65536 bytes are sampled") << 1 << 0 << 65536 << true;
    QTest::newRow("65535 bytes are too small") << 1 << 0 << 65535 << false;
}

void TestCheckFile::suspectTrack()
{
    QFETCH(int, tracks);
    QFETCH(int, zeroedTrack);
    QFETCH(int, zeroedSize);
    QFETCH(bool, found);

    QTemporaryDir dir;
    QVariantList list;
    QString zeroedPath;
    for (int i = 0; i < tracks; ++i) {
        const QString path = dir.filePath(QStringLiteral("%1.flac").arg(i + 1, 2, 10, QLatin1Char('0')));
        const bool zeroed = i == zeroedTrack;
        const int size = zeroed ? zeroedSize : 100000;
        // The filler is not zero, so the block planted below is the only run of zeros in the
        // album.
        QByteArray bytes(size, char(0x5A));
        if (zeroed) {
            // Zeros where the second of the four probes (size * 2 / 5) reads.
            bytes.replace(size * 2 / 5, 4096, QByteArray(4096, '\0'));
            zeroedPath = path;
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // Each file listed twice: repeats are counted once.
        list.append(QVariantMap{{QStringLiteral("path"), path}});
        list.append(QVariantMap{{QStringLiteral("path"), path}});
        list.append(QVariantMap{{QStringLiteral("title"), QStringLiteral("no path")}});
    }
    QCOMPARE(trackFileFor(list), found ? zeroedPath : QString());
}

void TestCheckFile::discImagesAreNeverSampled()
{
    QTemporaryDir dir;
    const QString zeros = dir.filePath(QStringLiteral("copying.flac"));
    QFile f(zeros);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(200000, '\0'));
    // Closed here so that the zeros are on disk, not in the buffer of QFile, when trackFileFor
    // opens the file.
    f.close();
    const QVariantMap track{{QStringLiteral("path"), zeros}};
    // Shows first that this file alone is suspect. The empty answers below are then due to the
    // disc entry added beside it, not to a file that would have passed anyway.
    QCOMPARE(trackFileFor({track}), zeros);
    // The image is never created, so its path has to be enough to recognise it, and the capital
    // letters show that the suffix is matched in either case.
    QCOMPARE(trackFileFor({track, QVariantMap{{QStringLiteral("path"), dir.filePath(QStringLiteral("disc.ISO"))}}}),
             QString());
    QCOMPARE(trackFileFor({track, QVariantMap{{QStringLiteral("path"), QStringLiteral("/m/Disc/BDMV/STREAM/00001.m2ts")}}}),
             QString());
}

void TestCheckFile::notARegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a FIFO with a music name") << "fifo";
    QTest::newRow("a link to /dev/zero") << "zero";
    QTest::newRow("a link to /dev/null") << "null";
    QTest::newRow("a folder with a music name") << "folder";
}

// A file check opens only regular files: a FIFO would block in its open and a device would feed
// the decoder without end. Each answers at once that there is no music in it.
void TestCheckFile::notARegularFile()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("track.flac"));
    if (kind == QLatin1String("fifo"))
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path));
    else
        QVERIFY(QFile::link(QStringLiteral("/dev/") + kind, path));

    // On a thread of its own left behind if it hangs, so that a hang fails the test and no more.
    auto promise = std::make_shared<std::promise<FileCheck>>();
    std::future<FileCheck> check = promise->get_future();
    std::thread([promise, path] { promise->set_value(checkFile(path)); }).detach();
    const bool answered = check.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!answered && kind == QLatin1String("fifo")) {
        // Free the blocked open (a writer that leaves at once gives it the end of the stream).
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    // Must come before get(), which would wait without limit for an answer that never comes.
    QVERIFY2(answered, "the check did not answer within 10 s");
    const FileCheck result = check.get();
    // The verdict is broken and not inconclusive: the path was there and was judged, unlike a
    // missing or unreadable file.
    QVERIFY(result.broken);
    QVERIFY(!result.inconclusive);
    QCOMPARE(result.why, QStringLiteral("there is no music in it"));
}

VELMORA_TEST_MAIN(TestCheckFile)
#include "tst_checkfile.moc"
