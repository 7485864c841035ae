/*
 * Checks Transcoder by decoding files made on the spot and comparing the samples with a reference
 * from another route. The set-up slot makes the shared inputs with sox and FFmpeg and keeps
 * FFmpeg's own float decodes in a hash. The tests then fill in a Job, run it through a collecting
 * helper, and compare length and samples with the matching slice of that reference. Seeking is
 * tried on plain files and on a named pipe that can only be read forwards. Later tests cover
 * refused and damaged input, and DSD and disc images, whose expected samples come from a second
 * decoding road or from the bytes written.
 */
#include "audio/discs/dsdfile.h"
#include "audio/transcoder.h"
#include "discfixture.h"
#include "dsdfixture.h"
#include "sacdfixture.h"
#include "testmain.h"

#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <chrono>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

extern "C" {
#include <libavutil/channel_layout.h>
}

using velmora::Transcoder;

namespace {

// What one run of the decoder delivered. A test reads the result text first, since an empty text
// stands for success, and then the samples. The call count tells a failure before the first
// delivery from one after it.
struct Decoded
{
    std::vector<float> samples; // interleaved
    int calls = 0;
    QString result;
    std::vector<int> channels;
    // Counts frames, not floats: 88200 stored floats are 44100 stereo frames. The default of two
    // channels fits what decodeAll collects.
    int frames(int channelCount = 2) const { return int(samples.size()) / channelCount; }
};

// Runs a job to its end, as the callback always returns true. The callback's count is in frames
// and the data is stereo whatever the source holds, so 2 * count floats are copied per call;
// six.wav and mono.wav arrive folded or doubled to two channels.
Decoded decodeAll(const Transcoder::Job &job)
{
    Decoded d;
    d.result = Transcoder::decode(job, [&d](const float *f, int count) {
        ++d.calls;
        d.samples.insert(d.samples.end(), f, f + 2 * count);
        return true;
    });
    return d;
}

// Cuts frames out of interleaved samples, with a negative length meaning up to the end. Both ends
// are clamped to the vector, so a cut reaching past the end gives a shorter result: asking for
// 148800 frames from frame 91200 of a 96000-frame file returns 4800. The expected values for cuts
// beyond the end rely on this.
std::vector<float> slice(const std::vector<float> &v, int firstFrame, int frames, int ch = 2)
{
    const size_t from = std::min(v.size(), size_t(firstFrame) * ch);
    const size_t to = frames < 0 ? v.size() : std::min(v.size(), from + size_t(frames) * ch);
    return std::vector<float>(v.begin() + from, v.begin() + to);
}

double maxDiff(const std::vector<float> &a, const std::vector<float> &b)
{
    // Unequal lengths give a huge value, so a bound such as 1e-6 fails too and the loop never
    // reads past the shorter vector. Two empty vectors give 0, which is why some callers check
    // that the expected samples are not empty.
    if (a.size() != b.size())
        return 1e9;
    double m = 0;
    for (size_t i = 0; i < a.size(); ++i)
        m = std::max(m, double(std::fabs(a[i] - b[i])));
    return m;
}

// Feeds one file through a named pipe, so its reader can only go forward; every opening of the
// pipe gets the whole file from the start.
struct PipeFeed
{
    QString path;
    // Set by the destructor and read by the writer thread, in its outer loop and between two
    // writes.
    std::atomic<bool> done{false};
    // Set by the writer thread as its last act, so the destructor knows when it can stop opening
    // the pipe to wake it.
    std::atomic<bool> finished{false};
    // Started in the constructor's body, when the path and both flags already exist. It holds a
    // pointer to this object, which has to stay where it is until the destructor has joined it.
    std::thread thread;

    PipeFeed(const QString &fifo, QByteArray content)
        : path(fifo)
    {
        // If the pipe cannot be made, no thread is started. isValid() then returns false and the
        // destructor skips both its loop and the join.
        if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
            return;
        // The content is captured by value, so the thread keeps its own handle on the bytes after
        // the caller's array is gone.
        thread = std::thread([this, content] {
            // A reader that closes early must not end the test with SIGPIPE.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            // The mask applies to this thread alone. With the signal blocked, a write to a pipe
            // without a reader returns -1, which the write loop takes as the reader having left.
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            while (!done) {
                const QByteArray name = QFile::encodeName(path);
                // Opening for writing blocks until somebody opens the other end. The thread
                // therefore sleeps here between two readers, and the destructor has to open the
                // pipe itself to get it moving.
                const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
                if (fd < 0)
                    continue;
                // The next opening gets a pipe of its own, never the rest of this one: a reader
                // that opens again right after closing would otherwise join this writer mid-file.
                ::unlink(name.constData());
                ::mkfifo(name.constData(), 0600);
                qsizetype sent = 0;
                // A pipe takes the content in portions, and a write may accept less than was
                // offered, so the loop goes on from the count of bytes sent. Closing the
                // descriptor afterwards is what gives the reader its end of file.
                while (!done && sent < content.size()) {
                    const ssize_t n = ::write(fd, content.constData() + sent, size_t(content.size() - sent));
                    if (n <= 0)
                        break; // the reader went away early
                    sent += n;
                }
                ::close(fd);
            }
            // Whatever SIGPIPE is pending belongs to this thread and goes with it.
            timespec none{0, 0};
            // Collects pending signals without waiting: the zero timeout makes the call return -1
            // as soon as none is left, which ends the loop.
            while (sigtimedwait(&pipe, nullptr, &none) > 0) {
            }
            finished = true;
        });
    }
    // Tests check this before they decode, because without the thread there would be no writer
    // behind the path.
    bool isValid() const { return thread.joinable(); }
    ~PipeFeed()
    {
        // The flag has to be raised before the pipe is opened below. Otherwise the woken writer
        // would start sending the file again and go back to waiting for the next reader.
        done = true;
        // The writer may wait for a reader: one that opens and goes lets it see the end.
        while (thread.joinable() && !finished) {
            // Opening for reading with O_NONBLOCK succeeds at once even without a writer, so the
            // destructor cannot hang here. One attempt may fall between the writer's unlink and
            // its new pipe, or come before it waits, so the loop repeats it every 5 ms until the
            // thread reports its end.
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (thread.joinable())
            thread.join();
        // Removed only after the join, since a running writer could make the pipe again under the
        // same name.
        QFile::remove(path);
    }
};

} // namespace

// The test slots share the inputs that initTestCase() prepares, which Qt Test runs before the
// others. A slot whose name ends in _data fills the table for the slot of the same name, which
// then runs once for each row and fetches its columns by name.
class TestTranscoder : public QObject
{
    Q_OBJECT

private:
    // Holds the inputs and everything the tests write, and is deleted along with its contents when
    // the test object goes.
    QTemporaryDir m_dir;
    // FFmpeg's decodes as interleaved floats, keyed by file name followed by the extra FFmpeg
    // arguments joined without spaces. The mono file decoded with "-ac" and "2" is therefore found
    // under "mono.wav-ac2". An unknown key gives an empty vector, not an error.
    QHash<QString, std::vector<float>> m_ref;

    QString file(const QString &name) const { return m_dir.filePath(name); }
    // Runs a tool and waits up to a minute for it. A program that cannot be started, a crash, a
    // timeout and a non-zero exit code all return false, with the command and its error output in
    // the log.
    bool run(const QString &program, const QStringList &args)
    {
        QProcess p;
        p.start(program, args);
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit
            || p.exitCode() != 0) {
            qWarning().noquote() << program << args.join(QLatin1Char(' '))
                                 << p.readAllStandardError();
            return false;
        }
        return true;
    }
    // Makes a file from sox's null input. The first entry of synth is the length in seconds,
    // followed by the waveforms, where a second waveform goes to the second channel.
    bool sox(const QString &out, const QString &rate, const QString &bits, const QString &ch,
             const QStringList &synth)
    {
        return run(QStringLiteral("sox"), QStringList{QStringLiteral("-n"), QStringLiteral("-r"),
                                                      rate, QStringLiteral("-b"), bits,
                                                      QStringLiteral("-c"), ch, file(out),
                                                      QStringLiteral("synth")}
                                              + synth);
    }
    // FFmpeg's own decode of a file to interleaved float at its own rate.
    bool reference(const QString &name, const QStringList &extra = {})
    {
        // The raw file lies beside its source and is named after it without the extra arguments,
        // so a second reference of the same file overwrites the first on disk. The hash keeps them
        // apart.
        const QString raw = file(name + QStringLiteral(".f32"));
        if (!run(QStringLiteral("ffmpeg"),
                 QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                             QStringLiteral("-i"), file(name)}
                     + extra
                     + QStringList{QStringLiteral("-f"), QStringLiteral("f32le"), raw}))
            return false;
        QFile f(raw);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const QByteArray b = f.readAll();
        // The size is counted in whole floats, and the copy takes just as many bytes, so an odd
        // remainder at the end of the file would be left out.
        std::vector<float> v(size_t(b.size()) / sizeof(float));
        std::memcpy(v.data(), b.constData(), v.size() * sizeof(float));
        m_ref.insert(name + extra.join(QString()), v);
        return true;
    }

private slots:
    void initTestCase();
    void wholeFileIsExact_data();
    void wholeFileIsExact();
    void cutsAreSampleAccurate_data();
    void cutsAreSampleAccurate();
    void forwardOnlyInputGivesTheSameCut_data();
    void forwardOnlyInputGivesTheSameCut();
    void piecesJoinWithoutGapOrOverlap();
    void resampledCutStartsOnTime_data();
    void resampledCutStartsOnTime();
    void outputRates_data();
    void outputRates();
    void shapeChangeMidStream();
    void keepsTheLayout();
    void choosesTheWantedStream();
    void callbackStops();
    void stopFlagStops();
    void lyingPaddingStillDecodes();
    void brokenInput_data();
    void brokenInput();
    void failureMidFile_data();
    void failureMidFile();
    void dsdStreamMatchesFfmpegDsf();
    void sacdRefusals_data();
    void sacdRefusals();
    void sacdTrackMatchesItsDsd_data();
    void sacdTrackMatchesItsDsd();
    void cdImageIsRawPcm();
    void dsdSources_data();
    void dsdSources();
};

void TestTranscoder::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The main input: 3 s at 44100 Hz make 132300 frames, a figure other tests use. The two
    // channels carry different tones, so swapped channels would show up in a comparison.
    QVERIFY(sox(QStringLiteral("tone.flac"), QStringLiteral("44100"), QStringLiteral("16"),
                QStringLiteral("2"),
                {QStringLiteral("3"), QStringLiteral("sine"), QStringLiteral("440"),
                 QStringLiteral("sine"), QStringLiteral("660")}));
    QVERIFY(sox(QStringLiteral("tone.wav"), QStringLiteral("48000"), QStringLiteral("24"),
                QStringLiteral("2"),
                {QStringLiteral("2"), QStringLiteral("sine"), QStringLiteral("300"),
                 QStringLiteral("sine"), QStringLiteral("500")}));
    QVERIFY(sox(QStringLiteral("hi.flac"), QStringLiteral("96000"), QStringLiteral("24"),
                QStringLiteral("2"),
                {QStringLiteral("1"), QStringLiteral("sine"), QStringLiteral("1000")}));
    // Each of the six channels has its own frequency, so a channel in the wrong place changes the
    // samples.
    QVERIFY(sox(QStringLiteral("six.wav"), QStringLiteral("48000"), QStringLiteral("16"),
                QStringLiteral("6"),
                {QStringLiteral("1"), QStringLiteral("sine"), QStringLiteral("100"),
                 QStringLiteral("sine"), QStringLiteral("200"), QStringLiteral("sine"),
                 QStringLiteral("300"), QStringLiteral("sine"), QStringLiteral("400"),
                 QStringLiteral("sine"), QStringLiteral("500"), QStringLiteral("sine"),
                 QStringLiteral("600")}));
    QVERIFY(sox(QStringLiteral("mono.wav"), QStringLiteral("22050"), QStringLiteral("16"),
                QStringLiteral("1"), {QStringLiteral("3"), QStringLiteral("sine"),
                                      QStringLiteral("220")}));
    // One file with two audio streams that differ in codec, rate and channel count: the stereo
    // FLAC first and the mono PCM second. The stream choice is tested on it.
    QVERIFY(run(QStringLiteral("ffmpeg"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                 QStringLiteral("-i"), file(QStringLiteral("tone.flac")), QStringLiteral("-i"),
                 file(QStringLiteral("mono.wav")), QStringLiteral("-map"), QStringLiteral("0"),
                 QStringLiteral("-map"), QStringLiteral("1"), QStringLiteral("-c:a:0"),
                 QStringLiteral("flac"), QStringLiteral("-c:a:1"), QStringLiteral("pcm_s16le"),
                 file(QStringLiteral("two.mkv"))}));
    QVERIFY(run(QStringLiteral("ffmpeg"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                 QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                 QStringLiteral("anoisesrc=d=2:c=white:r=96000:a=0.5"), QStringLiteral("-ac"),
                 QStringLiteral("2"), QStringLiteral("-sample_fmt"), QStringLiteral("s32"),
                 QStringLiteral("-c:a"), QStringLiteral("flac"), file(QStringLiteral("noise.flac"))}));
    QVERIFY(reference(QStringLiteral("noise.flac")));
    QVERIFY(reference(QStringLiteral("tone.flac")));
    QVERIFY(reference(QStringLiteral("tone.wav")));
    QVERIFY(reference(QStringLiteral("six.wav")));
    // Mono input is decoded to stereo here, as the decoder under test always delivers two channels
    // through its plain entry point.
    QVERIFY(reference(QStringLiteral("mono.wav"),
                      {QStringLiteral("-ac"), QStringLiteral("2")}));
    QVERIFY(velmora::test::writeFile(file(QStringLiteral("junk.flac")), QByteArray(8000, 'j')));
    QVERIFY(velmora::test::writeFile(
        file(QStringLiteral("words.srt")),
        "1\n00:00:01,000 --> 00:00:02,000\nHello\n\n2\n00:00:03,000 --> 00:00:04,000\nAgain\n"));
    QVERIFY(run(QStringLiteral("ffmpeg"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"),
                 file(QStringLiteral("words.srt")), QStringLiteral("-c:s"), QStringLiteral("srt"),
                 file(QStringLiteral("words.mkv"))}));
    QFile whole(file(QStringLiteral("tone.flac")));
    QVERIFY(whole.open(QIODevice::ReadOnly));
    const QByteArray flac = whole.readAll();
    // Half the bytes of a valid file, so the metadata at its head still promises the full length
    // while the audio stops early.
    QVERIFY(velmora::test::writeFile(file(QStringLiteral("cut.flac")), flac.left(flac.size() / 2)));

    // Half a second of DSD64 noise in whole 4096-byte blocks, so no padding is involved.
    const int perChannel = 4096 * 43;
    QByteArray left(perChannel, '\0'), right(perChannel, '\0');
    // A fixed seed gives the same noise in each run, so a failure can be repeated.
    QRandomGenerator rng(42);
    for (int i = 0; i < perChannel; ++i) {
        left[i] = char(rng.bounded(256));
        right[i] = char(rng.bounded(256));
    }
    // The sample count in the header is in bits per channel: 176128 bytes * 8 = 1409024, and at
    // 2822400 Hz that is about 0.499 s. At 48 kHz this becomes the 23963 frames that outputRates
    // expects.
    QVERIFY(velmora::test::writeFile(
        file(QStringLiteral("noise.dsf")),
        velmora::test::dsfHeader()
            + velmora::test::dsfFmt(2, 2822400, 1, uint64_t(perChannel) * 8, 4096)
            + velmora::test::dsfChunk("data", velmora::test::dsfBlocks(left, right, 4096))));
}

void TestTranscoder::wholeFileIsExact_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reference");
    QTest::newRow("FLAC 16-bit 44.1 kHz") << "tone.flac" << "tone.flac";
    QTest::newRow("WAV 24-bit 48 kHz") << "tone.wav" << "tone.wav";
    QTest::newRow("mono WAV becomes stereo") << "mono.wav" << "mono.wav-ac2";
}

void TestTranscoder::wholeFileIsExact()
{
    QFETCH(QString, name);
    QFETCH(QString, reference);
    Transcoder::Job job;
    job.path = file(name);
    // A rate of -1 keeps the file's own rate, so no resampler touches the samples and they can be
    // compared for equality. Left at its default, the job would deliver 48 kHz.
    job.rate = -1;
    const Decoded d = decodeAll(job);
    QCOMPARE(d.result, QString());
    const std::vector<float> &ref = m_ref.value(reference);
    QVERIFY(!ref.empty());
    // Comparing the lengths first puts both sizes in the failure message; maxDiff would answer a
    // mismatch with nothing but 1e9.
    QCOMPARE(d.samples.size(), ref.size());
    QCOMPARE(maxDiff(d.samples, ref), 0.0);

    // endMs equal to startMs means the whole rest as well.
    job.startMs = 0;
    job.endMs = 0;
    QCOMPARE(decodeAll(job).samples.size(), ref.size());
}

void TestTranscoder::cutsAreSampleAccurate_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("rate");
    QTest::addColumn<qint64>("startMs");
    QTest::addColumn<qint64>("endMs");

    QTest::newRow("flac on block edges") << "tone.flac" << 44100 << qint64(500) << qint64(1250);
    QTest::newRow("flac mid-frame") << "tone.flac" << 44100 << qint64(1234) << qint64(2345);
    QTest::newRow("flac to the end") << "tone.flac" << 44100 << qint64(2001) << qint64(-1);
    QTest::newRow("flac end before start reads the rest")
        << "tone.flac" << 44100 << qint64(2500) << qint64(100);
    QTest::newRow("flac only the head") << "tone.flac" << 44100 << qint64(0) << qint64(77);
    QTest::newRow("wav mid-way") << "tone.wav" << 48000 << qint64(777) << qint64(1500);
    // The file ends at 2000 ms, so 4800 frames are left from 1900 ms on. The cut has to end there
    // without an error.
    QTest::newRow("wav past the end") << "tone.wav" << 48000 << qint64(1900) << qint64(5000);
}

void TestTranscoder::cutsAreSampleAccurate()
{
    QFETCH(QString, name);
    QFETCH(int, rate);
    QFETCH(qint64, startMs);
    QFETCH(qint64, endMs);
    Transcoder::Job job;
    job.path = file(name);
    job.rate = -1;
    job.startMs = startMs;
    job.endMs = endMs;
    const Decoded d = decodeAll(job);
    QCOMPARE(d.result, QString());
    // The start is rounded to the nearest frame: 1234 ms at 44100 Hz is 54419.4, so the cut begins
    // at frame 54419.
    const int first = int(std::llround(startMs * rate / 1000.0));
    // The length is rounded from the duration, not taken as the difference of two rounded ends.
    // From 1234 to 2345 ms it is 1111 ms, or 48995.1, so 48995 frames; rounding the end on its own
    // (103414.5 to 103415) would give 48996. An end that is not after the start yields -1, which
    // slice reads as the whole rest.
    const int count = endMs > startMs ? int(std::llround((endMs - startMs) * rate / 1000.0)) : -1;
    const std::vector<float> expected = slice(m_ref.value(name), first, count);
    QCOMPARE(d.samples.size(), expected.size());
    QCOMPARE(maxDiff(d.samples, expected), 0.0);
}

void TestTranscoder::forwardOnlyInputGivesTheSameCut_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("rate");
    QTest::addColumn<qint64>("startMs");
    QTest::addColumn<qint64>("endMs");
    QTest::addColumn<bool>("refused");
    // The input cannot go back to the start it read past: where FFmpeg's seek needs to, the cut
    // is found by decoding from the top. The tone's seek table lets FFmpeg read on to the place,
    // which a pipe allows.
    QTest::newRow("tone near the top") << "tone.flac" << 44100 << qint64(11) << qint64(72) << false;
    // The noise file comes from FFmpeg and the tone from sox, and the two behave differently on a
    // pipe. The last column records which one takes the road of decoding from the top.
    QTest::newRow("noise near the top") << "noise.flac" << 96000 << qint64(11) << qint64(72) << true;
    QTest::newRow("noise further in") << "noise.flac" << 96000 << qint64(1234) << qint64(1300) << true;
    QTest::newRow("tone further in") << "tone.flac" << 44100 << qint64(2500) << qint64(2600) << false;
}

void TestTranscoder::forwardOnlyInputGivesTheSameCut()
{
    QFETCH(QString, name);
    QFETCH(int, rate);
    QFETCH(qint64, startMs);
    QFETCH(qint64, endMs);
    QFETCH(bool, refused);
    QFile source(file(name));
    QVERIFY(source.open(QIODevice::ReadOnly));
    // The pipe's name ends in the source's name, which keeps the extension and gives the log
    // message below something to match.
    PipeFeed feed(file(QStringLiteral("pipe-") + name), source.readAll());
    QVERIFY(feed.isValid());

    Transcoder::Job job;
    job.path = feed.path;
    job.rate = -1;
    job.startMs = startMs;
    job.endMs = endMs;
    // Qt Test fails the test if an announced message never comes, so this line also proves that
    // the fallback was taken. It has to stand before the decode that logs the message.
    if (refused)
        QTest::ignoreMessage(QtInfoMsg,
                             QRegularExpression(QStringLiteral("^\\[transcoder\\] the file refused a seek to %1 "
                                                               "ms; decoding from the top: .*pipe-")
                                                    .arg(startMs)));
    const Decoded cut = decodeAll(job);
    QCOMPARE(cut.result, QString());

    const int first = int(std::llround(startMs * rate / 1000.0));
    const int count = int(std::llround((endMs - startMs) * rate / 1000.0));
    // Whichever road was taken, the cut must have the same length and samples as one from a
    // seekable file: 11 to 72 ms of the tone is 61 ms, or 2690 frames starting at frame 485.
    QCOMPARE(cut.frames(), count);
    QCOMPARE(maxDiff(cut.samples, slice(m_ref.value(name), first, count)), 0.0);
}

void TestTranscoder::piecesJoinWithoutGapOrOverlap()
{
    Transcoder::Job job;
    job.path = file(QStringLiteral("tone.flac"));
    job.rate = -1;
    job.startMs = 100;
    job.endMs = 600;
    // The last piece starts and ends at 700 ms and adds nothing to the expected length. That
    // differs from the job's own times, where equal values mean the whole rest.
    job.pieces = {{file(QStringLiteral("tone.wav")), 250, 750},
                  {file(QStringLiteral("tone.flac")), 2000, 2100},
                  {file(QStringLiteral("tone.flac")), 700, 700}};
    int formats = 0;
    job.onFormat = [&formats](int, const QString &, int) { ++formats; };
    const Decoded d = decodeAll(job);
    QCOMPARE(d.result, QString());
    QCOMPARE(formats, 1); // the head decides the format
    // The output keeps the head's rate: the WAV piece is resampled from 48 kHz, so it is checked
    // by length, the FLAC parts sample by sample.
    const int head = 22050, wavPart = 22050, tail = 4410;
    // 500 ms from the head, 500 ms from the WAV and 100 ms from the last FLAC part make 22050 +
    // 22050 + 4410 = 48510 frames at 44100 Hz. A single frame lost or doubled at a join breaks the
    // equality.
    QCOMPARE(d.frames(), head + wavPart + tail);
    const std::vector<float> &ref = m_ref.value(QStringLiteral("tone.flac"));
    // The head starts at 100 ms, which is frame 4410 of the reference.
    QCOMPARE(maxDiff(slice(d.samples, 0, head), slice(ref, 4410, head)), 0.0);
}

void TestTranscoder::resampledCutStartsOnTime_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<qint64>("startMs");
    QTest::newRow("48 kHz, 321 ms") << 0 << qint64(321);
    QTest::newRow("48 kHz, 1500 ms") << 0 << qint64(1500);
    QTest::newRow("96 kHz with the quality filter, 321 ms") << 96000 << qint64(321);
    QTest::newRow("96 kHz with the quality filter, 1777 ms") << 96000 << qint64(1777);
}

void TestTranscoder::resampledCutStartsOnTime()
{
    QFETCH(int, rate);
    QFETCH(qint64, startMs);
    const int outRate = rate == 0 ? 48000 : rate;
    Transcoder::Job whole;
    whole.path = file(QStringLiteral("tone.flac"));
    whole.rate = rate;
    const Decoded full = decodeAll(whole);
    QCOMPARE(full.result, QString());
    // The resampler may round the total by a frame or two, so the whole decode is allowed that
    // much.
    QVERIFY(std::abs(full.frames() - 3 * outRate) <= 2);

    Transcoder::Job job = whole;
    job.startMs = startMs;
    job.endMs = startMs + 500;
    const Decoded cut = decodeAll(job);
    QCOMPARE(cut.result, QString());
    // A cut of half a second must have its exact length, 24000 frames at 48 kHz, although the
    // resampler starts in the middle of the file.
    QCOMPARE(cut.frames(), outRate / 2);
    // Past the resampler's start-up, the cut lines up with the whole decode at the same moment:
    // within one output sample, and with the quality filter on the very same sample grid.
    const int at = int(startMs * outRate / 1000);
    // Compares 20000 frames of the cut, from its frame 2000 on, with the whole decode moved by the
    // given number of frames. At 48 kHz the window ends at frame 22000 of 24000, so both slices
    // are full and maxDiff never sees unequal sizes.
    const auto diffAt = [&](int shift) {
        return maxDiff(slice(cut.samples, 2000, 20000), slice(full.samples, at + 2000 + shift, 20000));
    };
    const double here = diffAt(0);
    // The match has to be better in place than one frame earlier or later, which pins the start
    // without demanding equal samples. A cut starting one frame late would match best at a shift
    // of 1 and fail.
    QVERIFY2(here < diffAt(-1) && here < diffAt(1), qPrintable(QString::number(here)));
    if (rate == 96000)
        QVERIFY2(here < 1e-3, qPrintable(QString::number(here)));
}

void TestTranscoder::outputRates_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("frames");
    // A rate of 0 asks for the default, so this row and the next, which asks for 48000, expect the
    // same 3 * 48000 frames.
    QTest::newRow("44.1 to the default 48 kHz") << "tone.flac" << 0 << 144000;
    QTest::newRow("44.1 to 48 kHz asked") << "tone.flac" << 48000 << 144000;
    QTest::newRow("44.1 to 96 kHz") << "tone.flac" << 96000 << 288000;
    QTest::newRow("96 kHz kept") << "hi.flac" << -1 << 96000;
    // Keeping the rate does not apply to DSD, whose 2822400 Hz is no PCM rate: -1 gives 48 kHz
    // here.
    QTest::newRow("DSF kept becomes 48 kHz") << "noise.dsf" << -1 << 23963;
}

void TestTranscoder::outputRates()
{
    QFETCH(QString, name);
    QFETCH(int, rate);
    QFETCH(int, frames);
    Transcoder::Job job;
    job.path = file(name);
    job.rate = rate;
    QString codec;
    job.onFormat = [&codec](int, const QString &c, int) { codec = c; };
    const Decoded d = decodeAll(job);
    QCOMPARE(d.result, QString());
    QVERIFY(!codec.isEmpty());
    // A few frames of slack allow for the resampler's edges; the exact samples are checked
    // elsewhere.
    QVERIFY2(std::abs(d.frames() - frames) <= 8, qPrintable(QString::number(d.frames())));
}

void TestTranscoder::shapeChangeMidStream()
{
    // Two MP3s joined byte by byte: the second half changes rate and channel count.
    QVERIFY(run(QStringLiteral("ffmpeg"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                 QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                 QStringLiteral("sine=f=440:r=44100:d=1"), QStringLiteral("-ac"),
                 QStringLiteral("2"), QStringLiteral("-c:a"), QStringLiteral("libmp3lame"),
                 QStringLiteral("-write_xing"), QStringLiteral("0"),
                 file(QStringLiteral("a.mp3"))}));
    QVERIFY(run(QStringLiteral("ffmpeg"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                 QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                 QStringLiteral("sine=f=440:r=32000:d=1"), QStringLiteral("-ac"),
                 QStringLiteral("1"), QStringLiteral("-c:a"), QStringLiteral("libmp3lame"),
                 QStringLiteral("-write_xing"), QStringLiteral("0"),
                 file(QStringLiteral("b.mp3"))}));
    Transcoder::Job job;
    // The concat protocol of FFmpeg presents the two files as one run of bytes, so the decoder
    // meets the new rate and channel count in the middle of a stream and has to set up its
    // conversion anew.
    job.path = QStringLiteral("concat:%1|%2").arg(file(QStringLiteral("a.mp3")),
                                                  file(QStringLiteral("b.mp3")));
    const Decoded d = decodeAll(job);
    QCOMPARE(d.result, QString());
    // Both seconds arrive, as stereo at 48 kHz (each MP3 adds its encoder's padding).
    QVERIFY2(d.frames() > 2 * 48000 && d.frames() < 2 * 48000 + 4000,
             qPrintable(QString::number(d.frames())));
    // The mono second half plays on both channels.
    const std::vector<float> tail = slice(d.samples, d.frames() - 30000, 20000);
    double diff = 0, level = 0;
    for (size_t i = 0; i + 1 < tail.size(); i += 2) {
        diff = std::max(diff, double(std::fabs(tail[i] - tail[i + 1])));
        level = std::max(level, double(std::fabs(tail[i])));
    }
    // Silence would pass the comparison of the two channels below, so the tone has to be there
    // first.
    QVERIFY(level > 0.05);
    QVERIFY(diff < 1e-6);
}

void TestTranscoder::keepsTheLayout()
{
    Transcoder::Job job;
    job.path = file(QStringLiteral("six.wav"));
    job.rate = -1;
    std::vector<float> samples;
    std::vector<int> ids;
    // This entry point hands over the file's own channels with their identifiers, so the number of
    // floats per frame is the size of that list and not 2.
    const QString result = Transcoder::decodeWithLayout(
        job, [&](const float *f, int count, const std::vector<int> &channels) {
            ids = channels;
            samples.insert(samples.end(), f, f + count * int(channels.size()));
            return true;
        });
    QCOMPARE(result, QString());
    QCOMPARE(ids, (std::vector<int>{AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_RIGHT, AV_CHAN_FRONT_CENTER,
                                    AV_CHAN_LOW_FREQUENCY, AV_CHAN_BACK_LEFT, AV_CHAN_BACK_RIGHT}));
    // Equality with FFmpeg's six-channel decode shows that neither the order nor the gain of the
    // channels was touched.
    QCOMPARE(maxDiff(samples, m_ref.value(QStringLiteral("six.wav"))), 0.0);

    // The plain entry point folds the same file to stereo.
    const Decoded stereo = decodeAll(job);
    QCOMPARE(stereo.result, QString());
    QCOMPARE(stereo.frames(), 48000);
}

void TestTranscoder::choosesTheWantedStream()
{
    Transcoder::Job job;
    job.path = file(QStringLiteral("two.mkv"));
    job.rate = -1;
    QString streamCodec, formatCodec;
    int streamChannels = 0, formatRate = 0;
    // The stream callback reports the source's own channel count, 1 for the mono stream, even
    // though the samples still arrive as stereo.
    job.onStream = [&](const QString &c, int ch) { streamCodec = c; streamChannels = ch; };
    job.onFormat = [&](int r, const QString &c, int) { formatRate = r; formatCodec = c; };

    // Written in capitals while the stream reports lower case, so the match must ignore case.
    job.wantCodec = QStringLiteral("PCM_S16LE");
    Decoded d = decodeAll(job);
    QCOMPARE(d.result, QString());
    QCOMPARE(streamCodec, QStringLiteral("pcm_s16le"));
    QCOMPARE(streamChannels, 1);
    QCOMPARE(formatRate, 22050);
    QCOMPARE(maxDiff(d.samples, m_ref.value(QStringLiteral("mono.wav-ac2"))), 0.0);

    // A channel count that the wanted codec's stream lacks falls back to the best stream.
    job.wantChannels = 2;
    d = decodeAll(job);
    QCOMPARE(streamCodec, QStringLiteral("flac"));
    QCOMPARE(formatCodec, QStringLiteral("flac"));
    QCOMPARE(formatRate, 44100);
    QCOMPARE(maxDiff(d.samples, m_ref.value(QStringLiteral("tone.flac"))), 0.0);
}

void TestTranscoder::callbackStops()
{
    Transcoder::Job job;
    job.path = file(QStringLiteral("tone.flac"));
    int calls = 0;
    const QString result = Transcoder::decode(job, [&calls](const float *, int) {
        ++calls;
        return false;
    });
    // A callback that returns false ends the run as a success with an empty result, and it is not
    // called again.
    QCOMPARE(result, QString());
    QCOMPARE(calls, 1);
}

void TestTranscoder::stopFlagStops()
{
    std::atomic<bool> stop{true};
    Transcoder::Job job;
    job.path = file(QStringLiteral("tone.flac"));
    job.rate = -1;
    // The job keeps a pointer to the flag, so the flag has to outlive each decode that uses the
    // job.
    job.stop = &stop;
    Decoded d = decodeAll(job);
    // A flag already raised stops the opening itself, so the result is the same text as for a
    // missing file.
    QCOMPARE(d.result, QStringLiteral("could not open the file"));
    QCOMPARE(d.calls, 0);

    // Raised during the decode, the flag ends the input long before the file's end.
    stop = false;
    int frames = 0;
    const QString result = Transcoder::decode(job, [&](const float *, int count) {
        frames += count;
        // Raised from inside the callback, which still returns true: the flag alone has to end the
        // run.
        stop = true;
        return true;
    });
    Q_UNUSED(result); // an aborted read ends as FFmpeg reports it: as the end or as a failure
    QVERIFY(frames > 0);
    // The file has 132300 frames, and less than half of them may arrive. Some more may follow the
    // first call, as data already read can still be decoded.
    QVERIFY2(frames < 132300 / 2, qPrintable(QString::number(frames)));
}

// The end of a FLAC file's metadata blocks: where its first audio frame should start.
static qsizetype flacMetadataEnd(const QByteArray &bytes)
{
    // Skips the four bytes "fLaC" that open the file; the first metadata block header follows
    // them.
    qsizetype at = 4;
    while (at + 4 <= bytes.size()) {
        const uchar head = uchar(bytes[at]);
        // The three bytes after the first hold the block's length, high byte first, without the
        // four bytes of the header. A first block of 34 bytes therefore moves the position from 4
        // to 4 + 4 + 34 = 42.
        const qsizetype length = (qsizetype(uchar(bytes[at + 1])) << 16) | (qsizetype(uchar(bytes[at + 2])) << 8)
                                 | qsizetype(uchar(bytes[at + 3]));
        at += 4 + length;
        // The top bit marks the last metadata block. It is tested after the position has moved, so
        // the last block is skipped as well.
        if (head & 0x80)
            break;
    }
    // A length that points past the data ends the loop with a position beyond the end, so a caller
    // that needs a place inside the bytes has to check it.
    return at;
}

// A megabyte of zeros between the metadata and the first frame that the padding block does not
// account for: FFmpeg alone finds no frame in it, and a comparison version made from such a file
// once played silence.
void TestTranscoder::lyingPaddingStillDecodes()
{
    QFile source(file(QStringLiteral("tone.flac")));
    QVERIFY(source.open(QIODevice::ReadOnly));
    QByteArray bytes = source.readAll();
    const qsizetype end = flacMetadataEnd(bytes);
    // A position above 4 means at least one block was walked, and one below the size means that
    // audio follows it.
    QVERIFY(end > 4 && end < bytes.size());
    bytes.insert(end, QByteArray(1048576 + 17, '\0'));
    const QString lying = file(QStringLiteral("lying-padding.flac"));
    QFile out(lying);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
    // Closed before the decode, so that buffered bytes reach the disk.
    out.close();

    Transcoder::Job job;
    job.path = lying;
    job.rate = -1;
    const Decoded d = decodeAll(job);
    QCOMPARE(d.result, QString());
    const std::vector<float> &ref = m_ref.value(QStringLiteral("tone.flac"));
    // The full length must come out: the zeros may neither become silence in front nor cost the
    // first frames.
    QCOMPARE(d.frames(), int(ref.size() / 2));
    QCOMPARE(maxDiff(d.samples, ref), 0.0);
}

void TestTranscoder::brokenInput_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("failure");
    QTest::newRow("missing") << "none.flac" << "could not open the file";
    QTest::newRow("junk") << "junk.flac" << "no audio stream in the file";
    QTest::newRow("subtitles only") << "words.mkv" << "no audio stream in the file";
    QTest::newRow("a subtitle file is no music") << "words.srt" << "could not open the file";
    // The name "." resolves to the temporary folder itself.
    QTest::newRow("a folder") << "." << "could not open the file";
    QTest::newRow("FLAC metadata without any frame") << "noframes.flac" << "no sound could be decoded from the file";
}

void TestTranscoder::brokenInput()
{
    QFETCH(QString, name);
    // This input is made here from the tone's metadata alone. Both files belong to this block and
    // are closed when it ends, so the bytes are on disk before the decode.
    if (name == QLatin1String("noframes.flac")) {
        QFile source(file(QStringLiteral("tone.flac")));
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QByteArray bytes = source.readAll();
        QFile out(file(name));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes.left(flacMetadataEnd(bytes)));
    }
    Transcoder::Job job;
    job.path = file(name);
    const Decoded d = decodeAll(job);
    QTEST(d.result, "failure");
    // These inputs fail before any sound is delivered, so the callback must not have run.
    QCOMPARE(d.calls, 0);

    // A file cut in half decodes what it has and ends without a crash.
    job.path = file(QStringLiteral("cut.flac"));
    job.rate = -1;
    const Decoded half = decodeAll(job);
    // Between one third and all of the 132300 frames have to come out. How many exactly depends on
    // how the bytes are spread over the file.
    QVERIFY(half.frames() > 44100);
    QVERIFY(half.frames() < 132300);
    // What is delivered must be an unchanged beginning of the tone, so the slice is taken as long
    // as the decode turned out to be.
    QCOMPARE(maxDiff(half.samples, slice(m_ref.value(QStringLiteral("tone.flac")), 0, half.frames())),
             0.0);
}

void TestTranscoder::failureMidFile_data()
{
    QTest::addColumn<bool>("zeros");
    QTest::addColumn<QString>("failure");
    QTest::newRow("zeros where the data has not arrived")
        << true << "This file looks unfinished, is it still copying?";
    QTest::newRow("damaged data") << false << "read error mid-file";
}

void TestTranscoder::failureMidFile()
{
    QFETCH(bool, zeros);
    // WavPack blocks are found by their headers, so a broken block ends the reading with an error.
    const QString whole = file(QStringLiteral("noise.wv"));
    // Both rows use the same source file, which the first of them to run creates.
    if (!QFile::exists(whole))
        QVERIFY(run(QStringLiteral("ffmpeg"),
                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                     QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("anoisesrc=d=3:r=44100:a=0.3"), QStringLiteral("-ac"),
                     QStringLiteral("2"), QStringLiteral("-c:a"), QStringLiteral("wavpack"), whole}));
    QFile f(whole);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QByteArray content = f.readAll();
    // The first 40 percent stay whole, so there is sound to deliver before the break.
    const int from = int(content.size() * 4 / 10);
    QVERIFY(content.size() - from > 65536);
    // Both variants break the same bytes and differ only in what replaces them: a run of zeros
    // must be reported as a copy still under way, random bytes as a read error.
    QRandomGenerator rng(7);
    for (int i = from; i < content.size(); ++i)
        content[i] = zeros ? '\0' : char(rng.bounded(256));
    const QString broken = file(QStringLiteral("broken-%1.wv").arg(zeros));
    QVERIFY(velmora::test::writeFile(broken, content));

    Transcoder::Job job;
    job.path = broken;
    const Decoded d = decodeAll(job);
    QTEST(d.result, "failure");
    QVERIFY(d.frames() > 0); // what was whole was delivered first
}

void TestTranscoder::dsdStreamMatchesFfmpegDsf()
{
    Transcoder::Job job;
    job.path = file(QStringLiteral("noise.dsf"));
    // The first road: FFmpeg opens the DSF file by itself. The second road below hands the raw DSD
    // bytes over through callbacks.
    const Decoded viaFfmpeg = decodeAll(job);
    QCOMPARE(viaFfmpeg.result, QString());
    QVERIFY(viaFfmpeg.frames() > 23000);

    dsdfile::Reader reader;
    QVERIFY(reader.open(job.path.toStdString()));
    Transcoder::DsdSource source;
    source.channels = 2;
    // One byte holds eight one-bit samples, so 2822400 Hz is 352800 bytes a second for each
    // channel. The decoder reports this figure as its format rate.
    source.byteRate = int(reader.sampleRate / 8);
    // The callbacks hold a reference to the reader, which therefore has to outlive the source.
    // They also share its position, so one decode leaves it where the next would begin.
    source.read = [&reader](char *b, int n) { return reader.read(b, n); };
    source.seekFrame = [&reader](uint64_t at) { return reader.seek(at); };
    QString formatCodec;
    int formatRate = 0;
    job.onFormat = [&](int r, const QString &c, int) { formatRate = r; formatCodec = c; };
    std::vector<float> samples;
    const QString result = Transcoder::decodeDsd(job, source, [&](const float *f, int count) {
        samples.insert(samples.end(), f, f + 2 * count);
        return true;
    });
    QCOMPARE(result, QString());
    QCOMPARE(formatCodec, QStringLiteral("dsd_msbf"));
    QCOMPARE(formatRate, 352800);
    QCOMPARE(samples.size(), viaFfmpeg.samples.size());
    // FFmpeg's DSD decoders settle differently over their first few samples; after that the two
    // roads give the same frames.
    const double diff = maxDiff(slice(samples, 64, -1), slice(viaFfmpeg.samples, 64, -1));
    QVERIFY2(diff < 1e-6, qPrintable(QString::number(diff)));

    // A cut reads from the matching byte and delivers the cut's length.
    job.startMs = 100;
    job.endMs = 300;
    // The first decode left the reader at the end of the data. Rewinding it makes sure that a
    // position found later comes from the cut's own seek.
    reader.seek(0);
    samples.clear();
    QCOMPARE(Transcoder::decodeDsd(job, source,
                                   [&](const float *f, int count) {
                                       samples.insert(samples.end(), f, f + 2 * count);
                                       return true;
                                   }),
             QString());
    // 200 ms at 48 kHz are 9600 frames.
    QCOMPARE(int(samples.size() / 2), 9600);
    // The reader was moved to the block group holding byte 2 × 35280 (100 ms) before reading.
    QVERIFY(reader.position >= 65536);
}

void TestTranscoder::sacdRefusals_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("area");
    QTest::addColumn<int>("track");
    QTest::addColumn<QString>("result");
    // A track number of 0 or more is what sends a job to the disc reader: the WAV file in the next
    // row is refused as an image, although it would decode as a plain file.
    QTest::newRow("no image") << "none.iso" << 0 << 0 << "could not open the SACD ISO";
    QTest::newRow("not an SACD image") << "tone.wav" << 0 << 0 << "not a valid SACD ISO";
    QTest::newRow("no multichannel area") << "stereo.iso" << 1 << 0 << "this SACD area/track is unavailable";
    QTest::newRow("track past the last") << "stereo.iso" << 0 << 2 << "this SACD area/track is unavailable";
}

void TestTranscoder::sacdRefusals()
{
    QFETCH(QString, name);
    QFETCH(int, area);
    QFETCH(int, track);
    QFETCH(QString, result);
    velmora::test::SacdDiscArea two;
    two.frames = velmora::test::sacdPatternFrames(2, 10);
    // Two tracks have the indexes 0 and 1, so index 2 is the first one past the end. The disc is
    // written without a second area, which makes area 1 unavailable.
    two.trackFrames = {5, 5};
    QVERIFY(velmora::test::writeSacdDisc(file(QStringLiteral("stereo.iso")), two));
    Transcoder::Job job;
    job.path = file(name);
    job.isoArea = area;
    job.isoTrack = track;
    QCOMPARE(decodeAll(job).result, result);
}

void TestTranscoder::sacdTrackMatchesItsDsd_data()
{
    QTest::addColumn<int>("area");
    QTest::addColumn<qint64>("startMs");
    QTest::addColumn<qint64>("endMs");
    QTest::newRow("second stereo track, whole") << 0 << qint64(0) << qint64(-1);
    // The 18 frames of this track last 240 ms at 75 frames a second, so the cut lies well inside
    // it.
    QTest::newRow("second stereo track, a cut") << 0 << qint64(40) << qint64(120);
    QTest::newRow("multichannel track") << 1 << qint64(0) << qint64(-1);
}

// A track of an image decodes to what its own DSD bytes decode to, cut by its times.
void TestTranscoder::sacdTrackMatchesItsDsd()
{
    QFETCH(int, area);
    QFETCH(qint64, startMs);
    QFETCH(qint64, endMs);
    velmora::test::SacdDiscArea two, six;
    two.frames = velmora::test::sacdPatternFrames(2, 30, 1);
    // The first 12 of the 30 frames belong to track 0 and the other 18 to track 1. Testing the
    // second track shows that its start is found.
    two.trackFrames = {12, 18};
    six.channels = 6;
    six.frames = velmora::test::sacdPatternFrames(6, 15, 2);
    six.trackFrames = {15};
    const QString iso = file(QStringLiteral("both.iso"));
    QVERIFY(velmora::test::writeSacdDisc(iso, two, &six));
    Transcoder::Job job;
    job.path = iso;
    job.isoArea = area;
    job.isoTrack = area == 1 ? 0 : 1;
    job.startMs = startMs;
    job.endMs = endMs;
    const Decoded fromImage = decodeAll(job);
    QCOMPARE(fromImage.result, QString());

    const int channels = area == 1 ? 6 : 2;
    QByteArray dsd;
    // The expected bytes are those of the chosen track alone: all frames of the multichannel area,
    // or the stereo frames from number 12 on.
    for (const QByteArray &f : area == 1 ? six.frames : two.frames.mid(12))
        dsd += f;
    qsizetype at = 0;
    Transcoder::DsdSource source;
    source.channels = channels;
    source.byteRate = 2822400 / 8;
    source.read = [&](char *b, int n) {
        // Hands out no more than what is left, so the count falls to 0 at the end of the bytes,
        // which is how the source says it has finished.
        const int k = int(std::min<qsizetype>(n, dsd.size() - at));
        std::memcpy(b, dsd.constData() + at, size_t(k));
        at += k;
        return k;
    };
    source.seekFrame = [&](uint64_t to) {
        // The position is taken as an offset into the joined bytes and held at their end, so the
        // next read cannot get a negative count.
        at = qsizetype(std::min<uint64_t>(to, uint64_t(dsd.size())));
        return true;
    };
    // The copy keeps the times, so both roads cut the same span. Path and track are cleared, which
    // leaves the source as the only place to read from.
    Transcoder::Job plain = job;
    plain.path.clear();
    plain.isoTrack = -1;
    std::vector<float> expected;
    QCOMPARE(Transcoder::decodeDsd(plain, source,
                                   [&](const float *f, int count) {
                                       expected.insert(expected.end(), f, f + 2 * count);
                                       return true;
                                   }),
             QString());
    // Two empty results would be equal, so the comparison counts only if there is something to
    // compare.
    QVERIFY(!expected.empty());
    QCOMPARE(fromImage.samples.size(), expected.size());
    QCOMPARE(maxDiff(fromImage.samples, expected), 0.0);
}

// A raw audio-CD image decodes as 16-bit stereo at 44100 Hz, cut to the sample.
void TestTranscoder::cdImageIsRawPcm()
{
    // Five seconds at 44100 frames of 4 bytes, 882000 bytes in all.
    QByteArray pcm(44100 * 4 * 5, '\0');
    // The product alone would repeat every 256 bytes. The quotient shifts the pattern by one in
    // each block of 4096 bytes, so a cut read from another block does not match.
    for (qsizetype i = 0; i < pcm.size(); ++i)
        pcm[i] = char((i * 7919 + i / 4096) & 0xFF);
    const QString image = file(QStringLiteral("cd.img"));
    QVERIFY(velmora::test::writeSparseFile(image, pcm.size(), {{0, pcm}}));
    Transcoder::Job job;
    job.path = image;
    job.rate = -1;
    job.startMs = 1000;
    job.endMs = 2500;
    int rate = 0;
    job.onFormat = [&rate](int r, const QString &, int) { rate = r; };
    const Decoded d = decodeAll(job);
    QCOMPARE(d.result, QString());
    QCOMPARE(rate, 44100);
    // 1500 ms at 44100 Hz are 66150 frames.
    QCOMPARE(d.frames(), 66150);
    // The cut starts after one second, which is 44100 * 2 values of 16 bits.
    const auto *samples = reinterpret_cast<const int16_t *>(pcm.constData()) + 44100 * 2;
    for (int i = 0; i < 66150 * 2; ++i) {
        // Dividing a 16-bit value by 32768 is exact in a float, so the samples can be compared
        // without a tolerance.
        if (d.samples[size_t(i)] != samples[i] / 32768.0f)
            QFAIL(qPrintable(QStringLiteral("sample %1 differs").arg(i)));
    }
}

// The paths name no file made here, so the answer has to come from the job's fields: the file's
// extension in any case, or a chosen track for an image.
void TestTranscoder::dsdSources_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("isoTrack");
    QTest::addColumn<bool>("dsd");
    QTest::newRow("dsf") << "/m/a.dsf" << -1 << true;
    QTest::newRow("DFF in capitals") << "/m/A.DFF" << -1 << true;
    QTest::newRow("flac") << "/m/a.flac" << -1 << false;
    QTest::newRow("sacd track") << "/m/disc.iso" << 0 << true;
    QTest::newRow("iso without track") << "/m/disc.iso" << -1 << false;
}

void TestTranscoder::dsdSources()
{
    QFETCH(QString, path);
    QFETCH(int, isoTrack);
    Transcoder::Job job;
    job.path = path;
    job.isoTrack = isoTrack;
    // Compares with the row's "dsd" column, so that column needs no fetch of its own.
    QTEST(Transcoder::isDsdSource(job), "dsd");
}

VELMORA_TEST_MAIN(TestTranscoder)
#include "tst_transcoder.moc"
