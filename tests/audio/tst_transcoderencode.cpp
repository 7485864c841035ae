/*
 * Runs Transcoder jobs on sources made on the spot and checks what comes out against independent
 * decodes or the known source bytes. initTestCase builds the sound files in a temporary directory,
 * keeps the expected DSD stream and notes whether libopus is there; the later tests only read
 * those. Each test fills a Job, often asks exactness() or dffLength() what to expect, then calls
 * Transcoder::run with a sink that collects the bytes. FLAC and Opus results are saved and read
 * back through the ffmpeg and ffprobe programs, while DFF results are compared byte for byte. The
 * sox, ffmpeg and ffprobe programs must therefore be on the path.
 */
#include "audio/transcoder.h"
#include "dsdfixture.h"
#include "sacdfixture.h"
#include "testmain.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>

using velmora::Transcoder;

// Lets a QList of pieces be a column of a test table; Qt registers the list type itself once its
// element type is declared.
Q_DECLARE_METATYPE(Transcoder::Piece)
using Spans = QList<QPair<qint64, qint64>>; // [first, end) source samples; end -1: to the end

namespace {

// What one run left behind: the blocks joined in the order they came, the size of the largest one,
// and run's own answer, which is empty when it reports no error.
struct Sent
{
    QByteArray bytes;
    int calls = 0;
    int largest = 0;
    QString result;
};

// Runs a job with a sink that accepts everything, so the run ends by itself and not by a refusal.
// The bytes are kept even when the result is an error, which lets tests check what had already
// gone out.
Sent runJob(const Transcoder::Job &job)
{
    Sent s;
    s.result = Transcoder::run(job, [&s](const char *data, int size) {
        s.bytes.append(data, size);
        ++s.calls;
        s.largest = std::max(s.largest, size);
        return true;
    });
    return s;
}

// A job with only the source and its time span set; an endMs of -1 means to the end of the file.
// Tests switch on exact, dff, codec or encodeRate afterwards.
Transcoder::Job jobOf(const QString &path, int64_t startMs = 0, int64_t endMs = -1)
{
    Transcoder::Job job;
    job.path = path;
    job.startMs = startMs;
    job.endMs = endMs;
    return job;
}

// Mirrors the bit order of a byte: bit i moves to bit 7 - i. For 0x12, bits 1 and 4 are set,
// giving 0x40 | 0x08 = 0x48.
unsigned char reversed(unsigned char b)
{
    unsigned char r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1u << i))
            r |= uchar(0x80u >> i);
    return r;
}

} // namespace

class TestTranscoderEncode : public QObject
{
    Q_OBJECT

private:
    // Holds the sources and the outputs together and is deleted with the test object. Rows of one
    // test reuse the same output name, so a later row overwrites the file of an earlier one.
    QTemporaryDir m_dir;
    // Set once from the ffmpeg program's list of encoders. The Opus tests expect Transcoder to
    // agree with it, so the program and the library in use need to match on libopus.
    bool m_libopus = false;
    QByteArray m_dsdStream; // the DSF fixture's sound as the readers deliver it

    QString file(const QString &name) const { return m_dir.filePath(name); }
    // Runs a program to its end and succeeds only on a normal exit with code 0. A program that
    // cannot start or takes over 60 seconds counts as a failure, and its error output goes to the
    // log. The output is stored only on success.
    bool run(const QString &program, const QStringList &args, QByteArray *out = nullptr)
    {
        QProcess p;
        p.start(program, args);
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            qWarning().noquote() << program << args.join(QLatin1Char(' ')) << p.readAllStandardError();
            return false;
        }
        if (out)
            *out = p.readAllStandardOutput();
        return true;
    }
    // Synthesizes a source with no input file (-n). The format options must stand before the
    // output name, since sox applies them to the file that follows; the name's extension picks the
    // container.
    bool sox(const QString &out, const QStringList &format, const QString &seconds)
    {
        return run(QStringLiteral("sox"), QStringList{QStringLiteral("-n")} + format
                                              + QStringList{file(out), QStringLiteral("synth"), seconds,
                                                            QStringLiteral("pinknoise"), QStringLiteral("sine"),
                                                            QStringLiteral("440"), QStringLiteral("vol"),
                                                            QStringLiteral("0.5")});
    }
    // FFmpeg's decode of a file to raw samples of the given format ("s16le", "s32le").
    QByteArray raw(const QString &path, const QString &format)
    {
        QByteArray out;
        if (!run(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                            QStringLiteral("-f"), format, QStringLiteral("-")},
                 &out))
            return QByteArray();
        return out;
    }
    // Hashes the decoded audio and not the file's bytes, so two differently packed FLACs of the
    // same sound give the same text.
    QString md5Of(const QString &path)
    {
        QByteArray out;
        if (!run(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                            QStringLiteral("-f"), QStringLiteral("md5"), QStringLiteral("-")},
                 &out))
            return QString();
        return QString::fromLatin1(out).trimmed();
    }
    // ffprobe's view of the first stream and the container.
    QJsonObject probe(const QString &path)
    {
        QByteArray out;
        if (!run(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-of"),
                                             QStringLiteral("json"), QStringLiteral("-show_streams"),
                                             QStringLiteral("-show_format"), path},
                 &out))
            return {};
        const QJsonObject all = QJsonDocument::fromJson(out).object();
        QJsonObject stream = all.value(QStringLiteral("streams")).toArray().first().toObject();
        stream.insert(QStringLiteral("format_name"),
                      all.value(QStringLiteral("format")).toObject().value(QStringLiteral("format_name")));
        return stream;
    }
    // Writes the bytes under the given name, replacing an older file, and returns the full path,
    // or an empty string if opening or writing failed. The file is closed, and so flushed, before
    // the caller can hand the path to another program.
    QString save(const QString &name, const QByteArray &bytes)
    {
        QFile f(file(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return QString();
        return f.fileName();
    }

private slots:
    // Qt Test calls initTestCase before the tests, and a slot ending in _data fills the table for
    // the slot of the same name. Both are found by name, so a pair has to be renamed together.
    void initTestCase();
    void exactKeepsTheSamples_data();
    void exactKeepsTheSamples();
    void exactStopsWhenTheShapeChanges();
    void exactRefusals_data();
    void exactRefusals();
    void flacRates_data();
    void flacRates();
    void opusIsOggAt48k();
    void dffCarriesTheBits_data();
    void dffCarriesTheBits();
    void dffLengthRefusals_data();
    void dffLengthRefusals();
    void dffOfAShrinkingFileSaysSo();
    void sacdTrackAsDff_data();
    void sacdTrackAsDff();
    void sinkThatRefusesEndsQuietly_data();
    void sinkThatRefusesEndsQuietly();
};

// Makes the sources the tests share. A failure here makes Qt Test skip the tests, since none of
// them could find its input.
void TestTranscoderEncode::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QStringList stereo16 = {QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-c"), QStringLiteral("2")};
    const QStringList stereo24 = {QStringLiteral("-b"), QStringLiteral("24"), QStringLiteral("-c"), QStringLiteral("2")};
    // The two-channel integer FLACs are the sources that may pass as exact. cd48.flac differs from
    // cd.flac in rate, which the joined stream and the mixed pieces rely on.
    QVERIFY(sox(QStringLiteral("cd.flac"), QStringList{QStringLiteral("-r"), QStringLiteral("44100")} + stereo16,
                QStringLiteral("2")));
    QVERIFY(sox(QStringLiteral("cd48.flac"), QStringList{QStringLiteral("-r"), QStringLiteral("48000")} + stereo16,
                QStringLiteral("1")));
    QVERIFY(sox(QStringLiteral("hi.flac"), QStringList{QStringLiteral("-r"), QStringLiteral("96000")} + stereo24,
                QStringLiteral("2")));
    QVERIFY(sox(QStringLiteral("low.flac"), QStringList{QStringLiteral("-r"), QStringLiteral("32000")} + stereo24,
                QStringLiteral("1")));
    // Six channels here and floating-point samples in the next file: each breaks one condition of
    // an exact copy.
    QVERIFY(sox(QStringLiteral("six.flac"),
                {QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-b"), QStringLiteral("16"),
                 QStringLiteral("-c"), QStringLiteral("6")},
                QStringLiteral("1")));
    QVERIFY(sox(QStringLiteral("float.wav"),
                {QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-e"), QStringLiteral("floating-point"),
                 QStringLiteral("-b"), QStringLiteral("32"), QStringLiteral("-c"), QStringLiteral("2")},
                QStringLiteral("1")));

    // DSD64 stereo, 0.3 s and a part block: the readers' stream is both channels byte by byte,
    // the earliest bit first (a DSF of one bit per sample keeps it in the lowest bit).
    const int perChannel = 4096 * 25 + 1234;
    // Random content makes a lost, swapped or mirrored byte show up in the comparisons, which a
    // regular pattern could hide. It differs on each run.
    QByteArray left(perChannel, Qt::Uninitialized), right(perChannel, Qt::Uninitialized);
    auto *random = QRandomGenerator::global();
    for (int i = 0; i < perChannel; ++i) {
        left[i] = char(random->bounded(256));
        right[i] = char(random->bounded(256));
    }
    // The header's sample count, 103634 * 8 = 829072 a channel, puts the end of the sound 1234
    // bytes into the 26th block. The expected stream stops there too, so any block padding that is
    // sent would fail the comparison.
    QVERIFY(!save(QStringLiteral("tone.dsf"),
                  velmora::test::dsfHeader() + velmora::test::dsfFmt(2, 2822400, 1, uint64_t(perChannel) * 8, 4096)
                      + velmora::test::dsfChunk("data", velmora::test::dsfBlocks(left, right, 4096)))
                 .isEmpty());
    // One block of a single channel: valid DSD, but refused as a DFF source because it is not
    // stereo.
    QVERIFY(!save(QStringLiteral("mono.dsf"),
                  velmora::test::dsfHeader() + velmora::test::dsfFmt(1, 2822400, 1, 4096 * 8, 4096)
                      + velmora::test::dsfChunk("data", left.left(4096)))
                 .isEmpty());
    // Builds the expected stream from the same bytes as the DSF: left and right alternate, each
    // mirrored. A left byte of 0x01 at index 3 becomes 0x80 at index 6.
    m_dsdStream.resize(2 * perChannel);
    for (int i = 0; i < perChannel; ++i) {
        m_dsdStream[2 * i] = char(reversed(uchar(left[i])));
        m_dsdStream[2 * i + 1] = char(reversed(uchar(right[i])));
    }
    // A DFF already stores the bytes in the readers' order, so the stream goes in unchanged and
    // both containers can be checked against m_dsdStream. The version bytes need an explicit
    // length because they contain zeros, which would end a plain C string early.
    QVERIFY(!save(QStringLiteral("tone.dff"),
                  velmora::test::dffForm(
                      velmora::test::dffChunk("FVER", QByteArray("\x01\x05\x00\x00", 4))
                      + velmora::test::dffProp(velmora::test::dffFs(2822400) + velmora::test::dffChnl(2)
                                               + velmora::test::dffCmpr("DSD "))
                      + velmora::test::dffChunk("DSD ", m_dsdStream)))
                 .isEmpty());

    // A sound chunk that claims more than the file holds.
    QVERIFY(!save(QStringLiteral("lying.dff"),
                  velmora::test::dffForm(
                      velmora::test::dffChunk("FVER", QByteArray("\x01\x05\x00\x00", 4))
                      + velmora::test::dffProp(velmora::test::dffFs(2822400) + velmora::test::dffChnl(2)
                                               + velmora::test::dffCmpr("DSD "))
                      + velmora::test::dffChunk("DSD ", m_dsdStream.left(4096), 2 * m_dsdStream.size())))
                 .isEmpty());

    // The spaces around the name make it match as a whole word in the listing and not as a part of
    // a longer name.
    QByteArray encoders;
    QVERIFY(run(QStringLiteral("ffmpeg"), {QStringLiteral("-hide_banner"), QStringLiteral("-encoders")}, &encoders));
    m_libopus = encoders.contains(" libopus ");
}

// Each row gives the job's time span and extra pieces next to the sample spans that must come out,
// so the conversion from milliseconds is worked out here by hand and not by the code under test.
void TestTranscoderEncode::exactKeepsTheSamples_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<qint64>("startMs");
    QTest::addColumn<qint64>("endMs");
    QTest::addColumn<QList<Transcoder::Piece>>("pieces");
    QTest::addColumn<QString>("rawFormat");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("depth");
    QTest::addColumn<Spans>("expectedSpans");

    QTest::newRow("16/44.1 whole") << "cd.flac" << qint64(0) << qint64(-1) << QList<Transcoder::Piece>() << "s16le"
                                   << 44100 << 16 << Spans{{0, -1}};
    QTest::newRow("24/96 whole") << "hi.flac" << qint64(0) << qint64(-1) << QList<Transcoder::Piece>() << "s32le"
                                 << 96000 << 24 << Spans{{0, -1}};
    // At 44100 samples a second, 500 ms is sample 22050 and 1500 ms is sample 66150; the end
    // sample is not included.
    QTest::newRow("16/44.1 cut") << "cd.flac" << qint64(500) << qint64(1500) << QList<Transcoder::Piece>()
                                 << "s16le" << 44100 << 16 << Spans{{22050, 66150}};
    // The job's own span comes first, then the piece: 1000 ms is sample 44100 and 1900 ms is
    // sample 83790. The piece's path stays empty here and the test fills it in.
    QTest::newRow("two pieces") << "cd.flac" << qint64(0) << qint64(500)
                                << QList<Transcoder::Piece>{{QString(), 1000, 1900}} << "s16le" << 44100 << 16
                                << Spans{{0, 22050}, {44100, 83790}};
}

// Decodes the output and the source with the same ffmpeg call and compares the samples. An exact
// job must give back the source's rate, depth and samples with nothing resampled, dithered or lost
// at the joins.
void TestTranscoderEncode::exactKeepsTheSamples()
{
    QFETCH(QString, source);
    QFETCH(qint64, startMs);
    QFETCH(qint64, endMs);
    QFETCH(QList<Transcoder::Piece>, pieces);
    QFETCH(QString, rawFormat);
    QFETCH(int, rate);
    QFETCH(int, depth);
    QFETCH(Spans, expectedSpans);

    Transcoder::Job job = jobOf(file(source), startMs, endMs);
    for (Transcoder::Piece &piece : pieces)
        piece.path = file(source);
    job.pieces = pieces;
    job.exact = true;

    uint32_t gotRate = 0, gotDepth = 0;
    // An empty answer means the job can be sent exactly; only then do the rate and depth hold what
    // the FLAC will have.
    QCOMPARE(Transcoder::exactness(job, &gotRate, &gotDepth), QString());
    QCOMPARE(int(gotRate), rate);
    QCOMPARE(int(gotDepth), depth);

    const Sent sent = runJob(job);
    QCOMPARE(sent.result, QString());
    // A caller may size its buffers by this limit, so no single block may be larger.
    QVERIFY(sent.largest <= 32768);
    const QString out = save(QStringLiteral("exact.flac"), sent.bytes);
    const QJsonObject info = probe(out);
    QCOMPARE(info.value(QStringLiteral("codec_name")).toString(), QStringLiteral("flac"));
    QCOMPARE(info.value(QStringLiteral("sample_rate")).toString().toInt(), rate);
    QCOMPARE(info.value(QStringLiteral("bits_per_raw_sample")).toString().toInt(), depth);

    const QByteArray whole = raw(file(source), rawFormat);
    // Bytes for one sample of both channels: 2 * 2 for s16le and 2 * 4 for s32le. The 24-bit
    // source is compared as s32le, since 16-bit output would drop its low bits.
    const int frameBytes = rawFormat == QLatin1String("s16le") ? 4 : 8;
    QByteArray expected;
    // Turns sample spans into byte ranges and joins them. For {22050, 66150} at 4 bytes a frame
    // this takes 176400 bytes from offset 88200.
    for (const auto &span : expectedSpans)
        expected += span.second < 0 ? whole.mid(span.first * frameBytes)
                                    : whole.mid(span.first * frameBytes, (span.second - span.first) * frameBytes);
    QVERIFY(!expected.isEmpty());
    const QByteArray got = raw(out, rawFormat);
    // Comparing the sizes first makes a failure show both lengths; the contents are then checked
    // without printing them.
    QCOMPARE(got.size(), expected.size());
    QVERIFY(got == expected);
    // Only a job for the whole file can match the source's hash; a cut or joined one holds other
    // audio.
    if (expectedSpans == Spans{{0, -1}})
        QCOMPARE(md5Of(out), md5Of(file(source)));
}

// The rate is settled from the start of the stream, so a later change can only be found while
// encoding. The run must then stop with an error and not pass off samples of another rate as
// exact.
void TestTranscoderEncode::exactStopsWhenTheShapeChanges()
{
    // Two FLACs joined byte by byte: the frames of the second are at 48 kHz, past what the first
    // frames promised.
    Transcoder::Job job = jobOf(QStringLiteral("concat:%1|%2").arg(file(QStringLiteral("cd.flac")),
                                                                  file(QStringLiteral("cd48.flac"))));
    job.exact = true;
    uint32_t rate = 0;
    QCOMPARE(Transcoder::exactness(job, &rate), QString());
    QCOMPARE(rate, 44100u);
    // Has to come before the run. It also makes the test fail if this warning is not logged.
    QTest::ignoreMessage(QtWarningMsg, "[transcoder] exact: the stream changed shape mid-way "
                                       "(format/rate/channels) - stopped");
    const Sent sent = runJob(job);
    QCOMPARE(sent.result, QStringLiteral("encode failed"));
    // What went out before the change is the first file's own samples, a truncated FLAC.
    const QByteArray got = raw(save(QStringLiteral("cut.flac"), sent.bytes), QStringLiteral("s16le"));
    const QByteArray first = raw(file(QStringLiteral("cd.flac")), QStringLiteral("s16le"));
    // The exact stopping point is left open. The decode must hold over half of the first file,
    // about 176400 of its 352800 bytes, and nothing that is not a prefix of it.
    QVERIFY(got.size() > first.size() / 2);
    QVERIFY(got.size() <= first.size());
    QVERIFY(first.startsWith(got));
}

// Each row breaks one condition and names the reason expected. The two tone.dsf rows differ only
// in isoTrack: a track number of 0 or more turns the answer from the sample format to "DSD".
void TestTranscoderEncode::exactRefusals_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("piece");
    QTest::addColumn<int>("isoTrack");
    QTest::addColumn<QString>("reason");

    QTest::newRow("5.1") << "six.flac" << QString() << -1 << "not two channels";
    QTest::newRow("float") << "float.wav" << QString() << -1 << "not integer samples";
    QTest::newRow("pieces at two rates") << "cd.flac" << "cd48.flac" << -1 << "the pieces of this song differ";
    QTest::newRow("DSD file") << "tone.dsf" << QString() << -1 << "not integer samples";
    QTest::newRow("SACD track") << "tone.dsf" << QString() << 0 << "DSD";
    QTest::newRow("missing") << "nothing.flac" << QString() << -1 << "could not open the file";
}

// Checks that exactness() and run() refuse the same jobs. run() puts "not exact: " before the
// reason, except for a file that could not be opened, which it reports with the plain reason.
void TestTranscoderEncode::exactRefusals()
{
    QFETCH(QString, source);
    QFETCH(QString, piece);
    QFETCH(int, isoTrack);
    QFETCH(QString, reason);

    Transcoder::Job job = jobOf(file(source));
    job.exact = true;
    job.isoTrack = isoTrack;
    if (!piece.isEmpty())
        job.pieces = {{file(piece), 0, -1}};
    // Any value no source can have would do; it shows whether a refusal touched the outputs.
    uint32_t rate = 7, depth = 7;
    QCOMPARE(Transcoder::exactness(job, &rate, &depth), reason);
    QCOMPARE(rate, 7u); // nothing stored for a refusal
    QCOMPARE(depth, 7u);

    const Sent sent = runJob(job);
    if (reason == QLatin1String("could not open the file")) {
        QCOMPARE(sent.result, reason);
    } else if (isoTrack >= 0) {
        QCOMPARE(sent.result, QStringLiteral("not exact: DSD"));
    } else {
        QCOMPARE(sent.result, QStringLiteral("not exact: ") + reason);
    }
    // With pieces, the first source passes by itself and may already have been sent before the
    // second is opened, so an empty output is only required of a job with a single source.
    if (piece.isEmpty())
        QCOMPARE(sent.bytes.size(), 0); // no header before the source is known to pass
}

void TestTranscoderEncode::flacRates_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("wish");
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<double>("tolerance"); // a part of the length

    // A wished rate can lower the source's rate but not raise it: 96000 goes down to 44100, yet
    // stays 96000 when 192000 is asked for.
    QTest::newRow("96k wished 44.1k") << "hi.flac" << 44100 << 44100 << 2.0 << 0.002;
    QTest::newRow("96k wished 192k") << "hi.flac" << 192000 << 96000 << 2.0 << 0.002;
    QTest::newRow("32k never raised") << "low.flac" << 44100 << 32000 << 1.0 << 0.002;
    // The fixture has 103634 bytes a channel at 352800 bytes a second, which is 0.29375 s. DSD
    // comes out at 48000 even when 96000 is wished. The tolerance is wider because the clip is so
    // short.
    QTest::newRow("DSD wished 96k") << "tone.dsf" << 96000 << 48000 << 0.29375 << 0.03;
    QTest::newRow("DSD wished 44.1k") << "tone.dsf" << 44100 << 44100 << 0.29375 << 0.03;
    // A wish of 0 means none was made, and the output is then at 48000 even for a 44100 source.
    QTest::newRow("no wish") << "cd.flac" << 0 << 48000 << 2.0 << 0.002;
}

// Covers the FLAC that is not exact, where resampling is allowed. The samples will differ from the
// source's, so the test checks the format and the length.
void TestTranscoderEncode::flacRates()
{
    QFETCH(QString, source);
    QFETCH(int, wish);
    QFETCH(int, rate);
    QFETCH(double, seconds);
    QFETCH(double, tolerance);

    Transcoder::Job job = jobOf(file(source));
    job.encodeRate = wish;
    const Sent sent = runJob(job);
    QCOMPARE(sent.result, QString());
    QVERIFY(sent.largest <= 32768);
    const QString out = save(QStringLiteral("rate.flac"), sent.bytes);
    const QJsonObject info = probe(out);
    QCOMPARE(info.value(QStringLiteral("codec_name")).toString(), QStringLiteral("flac"));
    QCOMPARE(info.value(QStringLiteral("sample_rate")).toString().toInt(), rate);
    // The depth is 24 bits whatever the source had, also for the 16-bit cd.flac. ffprobe writes
    // this field and the rate as JSON strings but the channel count as a number, hence the two
    // ways of reading them.
    QCOMPARE(info.value(QStringLiteral("bits_per_raw_sample")).toString().toInt(), 24);
    QCOMPARE(info.value(QStringLiteral("channels")).toInt(), 2);
    // Two channels of 4 bytes each make 8 bytes a frame.
    const qint64 frames = raw(out, QStringLiteral("s32le")).size() / 8;
    // The fixed 64 frames leave room for rounding on short clips. For 2 s at 44100 the limit is
    // 0.002 * 88200 + 64, about 240 frames.
    QVERIFY2(std::abs(double(frames) - seconds * rate) <= tolerance * seconds * rate + 64,
             qPrintable(QString::number(frames)));
}

// Checks the Opus form from a 44100 source, which has to be resampled because the stream is
// expected at 48000. Without libopus the job must fail with a clear reason and send nothing.
void TestTranscoderEncode::opusIsOggAt48k()
{
    Transcoder::Job job = jobOf(file(QStringLiteral("cd.flac")));
    job.codec = QStringLiteral("opus");
    const Sent sent = runJob(job);
    if (!m_libopus) {
        // FFmpeg's own experimental encoder is never a quiet stand-in.
        QCOMPARE(sent.result, QStringLiteral("this build's FFmpeg has no Opus encoder (libopus)"));
        QCOMPARE(sent.bytes.size(), 0);
        return;
    }
    QCOMPARE(sent.result, QString());
    QVERIFY(sent.bytes.startsWith("OggS"));
    const QString out = save(QStringLiteral("out.opus"), sent.bytes);
    const QJsonObject info = probe(out);
    QCOMPARE(info.value(QStringLiteral("format_name")).toString(), QStringLiteral("ogg"));
    QCOMPARE(info.value(QStringLiteral("codec_name")).toString(), QStringLiteral("opus"));
    QCOMPARE(info.value(QStringLiteral("sample_rate")).toString().toInt(), 48000);
    QCOMPARE(info.value(QStringLiteral("channels")).toInt(), 2);
    // 160 kb/s over 2 s of noise: about 40 KB, far from a FLAC's size.
    QVERIFY2(sent.bytes.size() > 25000 && sent.bytes.size() < 60000, qPrintable(QString::number(sent.bytes.size())));
    // 4 bytes a frame in s16le. Two seconds at 48000 are 96000 frames, and the 960 allowed either
    // way are 20 ms.
    const qint64 frames = raw(out, QStringLiteral("s16le")).size() / 4;
    QVERIFY2(std::abs(frames - 96000) <= 960, qPrintable(QString::number(frames)));
}

void TestTranscoderEncode::dffCarriesTheBits_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<qint64>("startMs");
    QTest::addColumn<qint64>("endMs");
    QTest::addColumn<qint64>("from"); // byte span of the readers' stream
    QTest::addColumn<qint64>("to");   // -1: the end

    QTest::newRow("DSF whole") << "tone.dsf" << qint64(0) << qint64(-1) << qint64(0) << qint64(-1);
    QTest::newRow("DFF whole") << "tone.dff" << qint64(0) << qint64(-1) << qint64(0) << qint64(-1);
    // 100 ms of DSD64 is 35280 bytes a channel; the DSF seek lands on a block and reads on.
    QTest::newRow("DSF cut") << "tone.dsf" << qint64(100) << qint64(200) << qint64(70560) << qint64(141120);
    // Both channels are interleaved, so 100 ms starts at byte 2 * 35280 = 70560 of the stream.
    QTest::newRow("DFF from 100 ms") << "tone.dff" << qint64(100) << qint64(-1) << qint64(70560) << qint64(-1);
    // A start past the end leaves nothing to send; a from of -1 marks this case for the test.
    QTest::newRow("DSF past its end") << "tone.dsf" << qint64(5000) << qint64(-1) << qint64(-1) << qint64(-1);
}

// The DFF form must carry the DSD bits untouched behind a header of 130 bytes, whichever container
// they came from. dffLength() has to state the full size beforehand, and the run must then deliver
// just that many bytes.
void TestTranscoderEncode::dffCarriesTheBits()
{
    QFETCH(QString, source);
    QFETCH(qint64, startMs);
    QFETCH(qint64, endMs);
    QFETCH(qint64, from);
    QFETCH(qint64, to);

    Transcoder::Job job = jobOf(file(source), startMs, endMs);
    job.dff = true;
    const QByteArray expected = from < 0 ? QByteArray() : to < 0 ? m_dsdStream.mid(from) : m_dsdStream.mid(from, to - from);

    uint32_t rate = 0;
    uint64_t length = 0;
    const QString measured = Transcoder::dffLength(job, &rate, &length);
    // With nothing to send the two calls differ: dffLength() answers with a reason, while run()
    // still ends without an error and sends the bare header.
    if (expected.isEmpty()) {
        QCOMPARE(measured, QStringLiteral("nothing to send"));
    } else {
        QCOMPARE(measured, QString());
        QCOMPARE(rate, 2822400u);
        QCOMPARE(length, uint64_t(expected.size()) + 130);
    }

    const Sent sent = runJob(job);
    QCOMPARE(sent.result, QString());
    QVERIFY(sent.largest <= 65536);
    QCOMPARE(sent.bytes.size(), expected.size() + 130);
    QVERIFY(sent.bytes.mid(130) == expected);
    const QByteArray head = sent.bytes.left(130);
    QCOMPARE(head.left(4), QByteArray("FRM8"));
    // The size field of the outer chunk does not count its own id (4 bytes) and size (8 bytes),
    // hence the 12. The sound chunk starts at 118, so its size is at 122 and the data at 130.
    QCOMPARE(qFromBigEndian<quint64>(head.constData() + 4), quint64(sent.bytes.size() - 12));
    QCOMPARE(head.mid(118, 4), QByteArray("DSD "));
    QCOMPARE(qFromBigEndian<quint64>(head.constData() + 122), quint64(expected.size()));
    if (!expected.isEmpty()) {
        // FFmpeg reads the stream back as two channels of DSD at the rate declared.
        const QJsonObject info = probe(save(QStringLiteral("out.dff"), sent.bytes));
        QCOMPARE(info.value(QStringLiteral("codec_name")).toString(), QStringLiteral("dsd_msbf"));
        QCOMPARE(info.value(QStringLiteral("channels")).toInt(), 2);
        // FFmpeg gives the rate of DSD in bytes a channel, eight one-bit samples each: 352800.
        QCOMPARE(info.value(QStringLiteral("sample_rate")).toString().toInt(), 2822400 / 8);
    }
}

void TestTranscoderEncode::dffLengthRefusals_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("pieces");
    QTest::addColumn<QString>("reason");

    QTest::newRow("PCM") << "cd.flac" << false << "not DSD";
    QTest::newRow("pieces") << "tone.dsf" << true << "in pieces";
    QTest::newRow("mono") << "mono.dsf" << false << "not stereo";
    QTest::newRow("chunk past the end") << "lying.dff" << false << "a chunk runs past the end of the file";
}

// A refusal must leave the length as it was. Where a run is made as well, it has to give the same
// reason and stop before the header goes out, because the header would already state a size.
void TestTranscoderEncode::dffLengthRefusals()
{
    QFETCH(QString, source);
    QFETCH(bool, pieces);
    QFETCH(QString, reason);

    Transcoder::Job job = jobOf(file(source));
    job.dff = true;
    if (pieces)
        job.pieces = {{file(source), 0, -1}};
    uint64_t length = 7;
    QCOMPARE(Transcoder::dffLength(job, nullptr, &length), reason);
    QCOMPARE(length, uint64_t(7));
    if (!pieces && reason != QLatin1String("not DSD")) {
        const Sent sent = runJob(job);
        QCOMPARE(sent.result, reason);
        QCOMPARE(sent.bytes.size(), 0);
    }
}

// The header promises a length before the sound is read, so a file that gets shorter meanwhile
// cannot keep it. The run must send what it could read and then say how many bytes are missing.
void TestTranscoderEncode::dffOfAShrinkingFileSaysSo()
{
    const QString path = file(QStringLiteral("shrink.dff"));
    // QFile::copy does not replace an existing file. The test works on a copy because it cuts the
    // file, and tone.dff is used by other tests.
    QFile::remove(path);
    QVERIFY(QFile::copy(file(QStringLiteral("tone.dff")), path));
    Transcoder::Job job = jobOf(path);
    job.dff = true;
    uint64_t promised = 0;
    QCOMPARE(Transcoder::dffLength(job, nullptr, &promised), QString());
    QByteArray sent;
    int calls = 0;
    // The second call cuts the file to 80000 bytes while the run still reads from it. If the cut
    // fails, the sink refuses, the run ends with an empty result and the last check cannot pass.
    const QString result = Transcoder::run(job, [&](const char *data, int size) {
        sent.append(data, size);
        if (++calls == 2 && !QFile::resize(path, 80000))
            return false;
        return true;
    });
    // At least a header and one full block must have gone out, so the file really ended in
    // mid-stream and not before the start.
    QVERIFY(sent.size() > 130 + 65536);
    QVERIFY(uint64_t(sent.size()) < promised);
    QVERIFY(sent.mid(130) == m_dsdStream.left(sent.size() - 130));
    // The missing part is counted against the promised total, header included: 207268 bytes of
    // sound and 130 of header make 207398.
    QCOMPARE(result, QStringLiteral("the DSD ended %1 bytes early").arg(promised - uint64_t(sent.size())));
}

// Areas and tracks count from 0. The disc has two tracks in its stereo area, so track 5 does not
// exist.
void TestTranscoderEncode::sacdTrackAsDff_data()
{
    QTest::addColumn<int>("area");
    QTest::addColumn<int>("track");
    QTest::addColumn<QString>("reason");

    QTest::newRow("second stereo track") << 0 << 1 << QString();
    QTest::newRow("multichannel area") << 1 << 0 << "not stereo";
    QTest::newRow("no such track") << 0 << 5 << "this SACD area/track is unavailable";
}

// Takes one track out of a disc image with a stereo and a five-channel area. A refused track must
// give the same reason from dffLength() and run(), with no bytes sent.
void TestTranscoderEncode::sacdTrackAsDff()
{
    QFETCH(int, area);
    QFETCH(int, track);
    QFETCH(QString, reason);

    velmora::test::SacdDiscArea two, five;
    two.frames = velmora::test::sacdPatternFrames(2, 30, 1);
    two.trackFrames = {12, 18};
    five.channels = 5;
    five.frames = velmora::test::sacdPatternFrames(5, 6, 2);
    five.trackFrames = {6};
    const QString iso = file(QStringLiteral("disc.iso"));
    QVERIFY(velmora::test::writeSacdDisc(iso, two, &five));
    Transcoder::Job job = jobOf(iso);
    job.isoArea = area;
    job.isoTrack = track;
    job.dff = true;

    // The first track takes frames 0 to 11, so the second one is frames 12 to 29, joined without
    // gaps.
    QByteArray expected;
    for (int i = 12; i < 30; ++i)
        expected += two.frames.at(i);
    uint32_t rate = 0;
    uint64_t length = 0;
    QCOMPARE(Transcoder::dffLength(job, &rate, &length), reason);
    const Sent sent = runJob(job);
    QCOMPARE(sent.result, reason);
    if (!reason.isEmpty()) {
        QCOMPARE(sent.bytes.size(), 0);
        return;
    }
    QCOMPARE(rate, 2822400u);
    QCOMPARE(length, uint64_t(expected.size()) + 130);
    QCOMPARE(sent.bytes.size(), expected.size() + 130);
    QVERIFY(sent.bytes.mid(130) == expected);
    // Nor is a SACD track ever an exact FLAC.
    job.dff = false;
    job.exact = true;
    QCOMPARE(Transcoder::exactness(job), QStringLiteral("DSD"));
}

void TestTranscoderEncode::sinkThatRefusesEndsQuietly_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("form");

    QTest::newRow("flac") << "cd.flac" << "flac";
    QTest::newRow("flac at a wished rate") << "hi.flac" << "rate";
    QTest::newRow("exact") << "cd.flac" << "exact";
    QTest::newRow("opus") << "cd.flac" << "opus";
    QTest::newRow("dff") << "tone.dsf" << "dff";
}

// A sink that returns false has had enough, as when a listener leaves. That is not an error: the
// run must return an empty result in each output form and not call the sink again.
void TestTranscoderEncode::sinkThatRefusesEndsQuietly()
{
    QFETCH(QString, source);
    QFETCH(QString, form);
    if (form == QLatin1String("opus") && !m_libopus)
        QSKIP("FFmpeg here has no libopus");

    Transcoder::Job job = jobOf(file(source));
    job.exact = form == QLatin1String("exact");
    job.dff = form == QLatin1String("dff");
    job.encodeRate = form == QLatin1String("rate") ? 44100 : 0;
    if (form == QLatin1String("opus"))
        job.codec = QStringLiteral("opus");
    // Refuses the very first block, then the fourth, so both the start of the output and its
    // middle are covered. Each source must yield at least four blocks for the second round to
    // count.
    for (const int allowed : {0, 3}) {
        int calls = 0;
        const QString result = Transcoder::run(job, [&](const char *, int) { return ++calls <= allowed; });
        QCOMPARE(result, QString());
        QCOMPARE(calls, allowed + 1); // nothing more after the refusal
    }
    // A stop flag raised before the start ends it the same way.
    std::atomic<bool> stop{true};
    // The job only points to the flag, so the flag has to live until the run is over.
    job.stop = &stop;
    QCOMPARE(runJob(job).result, QString());
}

VELMORA_TEST_MAIN(TestTranscoderEncode)
#include "tst_transcoderencode.moc"
