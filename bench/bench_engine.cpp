// The engine playing a 10-minute 24-bit 96 kHz FLAC into ALSA's null device: CPU time per second
// of music, and the time from a play or a seek to the first frame handed to the output.
//
// The engine plays in real time, so by default it measures 60 seconds of the file;
// VELMORA_BENCH_SECONDS=600 plays all of it.
#include "audio/audioengine.h"
#include "audio/spectrum.h"

#include "benchsupport.h"
#include "audio/audiosink.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include <unistd.h>
#include <thread>
#include <sys/resource.h>

namespace {

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double processCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

// Processor time of every thread but the main one (the engine's and the reading threads'), in
// nanoseconds from /proc's schedstat: the analyser of the tap runs on the main thread, so this is
// what the tap adds to playback.
double playbackThreadsCpuSeconds()
{
    const QString self = QString::number(::getpid());
    double ns = 0;
    for (const QString &tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (tid == self)
            continue;
        QFile f(QStringLiteral("/proc/self/task/%1/schedstat").arg(tid));
        if (f.open(QIODevice::ReadOnly))
            ns += f.readAll().split(' ').value(0).toDouble();
    }
    return ns / 1e9;
}

// Passes everything to the ALSA output and notes when the first frames arrive after an open or a
// drop, which is what the listener waits for after a play or a seek.
class TimingSink : public velmora::AudioSink
{
public:
    std::unique_ptr<velmora::AudioSink> inner = velmora::makeAudioSink();
    std::atomic<qint64> firstWriteNs{0};
    std::atomic<bool> armed{false};

    void arm()
    {
        firstWriteNs.store(0);
        armed.store(true);
    }

    QList<velmora::OutputDevice> devices(const QString &c) override { return inner->devices(c); }
    bool supportsChannels(const QString &d, qint32 c) override { return inner->supportsChannels(d, c); }
    velmora::DeviceCaps probe(const QString &d) override { return inner->probe(d); }
    bool takeLearnedCaps(QString &d, velmora::DeviceCaps &c) override { return inner->takeLearnedCaps(d, c); }
    velmora::OpenResult open(const QString &d, const velmora::OutputFormat &f, bool b) override
    {
        const qint64 t0 = nowNs();
        const velmora::OpenResult r = inner->open(d, f, b);
        lastOpenNs.store(nowNs() - t0);
        return r;
    }
    std::atomic<qint64> lastOpenNs{0};
    velmora::OutputFormat openedFormat() override { return inner->openedFormat(); }
    qint64 write(const void *frames, qint64 count) override
    {
        const qint64 n = inner->write(frames, count);
        if (n > 0 && armed.exchange(false))
            firstWriteNs.store(nowNs());
        return n;
    }
    void setLatencyUs(qint32 us) override { inner->setLatencyUs(us); }
    velmora::SharedMixerState sharedMixerRate(const QString &d) override { return inner->sharedMixerRate(d); }
    bool deviceBusy() override { return inner->deviceBusy(); }
    QString busyHolder() override { return inner->busyHolder(); }
    bool nativeDsdPossible() override { return inner->nativeDsdPossible(); }
    void drain() override { inner->drain(); }
    void drop() override { inner->drop(); }
    void reportXruns() override { inner->reportXruns(); }
};

// Waits (running the event loop) until the sink saw its first frames; -1 ms on time-out.
double waitFirstFrameMs(TimingSink &sink, qint64 startNs)
{
    QElapsedTimer t;
    t.start();
    while (sink.firstWriteNs.load() == 0 && t.elapsed() < 5000) {
        QCoreApplication::processEvents();
        QThread::usleep(200);
    }
    const qint64 at = sink.firstWriteNs.load();
    return at == 0 ? -1.0 : (at - startNs) / 1e6;
}

double threadCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

// FFmpeg's own demuxing and decoding of the file's first seconds, with nothing done to the sound:
// the floor under what any player of this file spends. CPU per second of music in % of one core.
double ffmpegDecodeCpuPercent(const QString &path, double seconds)
{
    AVFormatContext *fmt = nullptr;
    if (avformat_open_input(&fmt, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return -1;
    double result = -1;
    AVCodecContext *dec = nullptr;
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    const int stream = avformat_find_stream_info(fmt, nullptr) >= 0
                           ? av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0)
                           : -1;
    const AVCodec *codec = stream >= 0 ? avcodec_find_decoder(fmt->streams[stream]->codecpar->codec_id) : nullptr;
    if (codec && (dec = avcodec_alloc_context3(codec))
        && avcodec_parameters_to_context(dec, fmt->streams[stream]->codecpar) >= 0
        && avcodec_open2(dec, codec, nullptr) >= 0 && packet && frame) {
        const double cpu0 = threadCpuSeconds();
        qint64 samples = 0;
        const qint64 wanted = qint64(seconds * dec->sample_rate);
        while (samples < wanted && av_read_frame(fmt, packet) >= 0) {
            if (packet->stream_index == stream && avcodec_send_packet(dec, packet) >= 0) {
                while (avcodec_receive_frame(dec, frame) >= 0) {
                    samples += frame->nb_samples;
                    av_frame_unref(frame);
                }
            }
            av_packet_unref(packet);
        }
        if (samples > 0)
            result = 100.0 * (threadCpuSeconds() - cpu0) / (double(samples) / dec->sample_rate);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    return result;
}

// What one wake-up of a sleeping thread costs on this machine, in microseconds of CPU: the engine
// thread wakes five times a second while it plays, and so does the engine's poll on the GUI thread.
double wakeUpCostUs()
{
    double cost = -1;
    std::thread([&cost] {
        std::mutex m;
        std::condition_variable c;
        const int wakes = 40;
        const double cpu0 = threadCpuSeconds();
        for (int i = 0; i < wakes; ++i) {
            std::unique_lock<std::mutex> lock(m);
            c.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
        }
        cost = (threadCpuSeconds() - cpu0) * 1e6 / wakes;
    }).join();
    return cost;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

void line(const char *what, double value, const char *unit, double goal)
{
    std::printf("  %-40s %10.3f %-4s goal < %g %s  %s\n", what, value, unit, goal, unit,
                value >= 0 && value < goal ? "ok" : "MISSED");
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    QCoreApplication app(argc, argv);

    QTemporaryDir dir;
    if (!velmora::bench::useAlsaNull(dir.path()))
        return 1;

    const QString music = dir.filePath("ten-minutes.flac");
    {
        QProcess sox;
        sox.start("sox", {"-n", "-r", "96000", "-b", "24", "-c", "2", music, "synth", "600", "sine", "440", "sine",
                          "660", "vol", "0.5"});
        if (!sox.waitForFinished(600000) || sox.exitCode() != 0) {
            std::fprintf(stderr, "could not make the test file with sox\n");
            return 1;
        }
    }
    const int seconds = qEnvironmentVariableIsSet("VELMORA_BENCH_SECONDS")
                            ? std::clamp(qEnvironmentVariableIntValue("VELMORA_BENCH_SECONDS"), 3, 600)
                            : 60;

    auto owned = std::make_unique<TimingSink>();
    TimingSink &sink = *owned;
    AudioEngine engine(std::move(owned));
    engine.setDevice("hw:0,0");
    QThread::msleep(300);

    // Play to first frame, five times from the top (VELMORA_BENCH_PLAYS for more, on a busy machine).
    const int plays = qEnvironmentVariableIsSet("VELMORA_BENCH_PLAYS")
                          ? std::clamp(qEnvironmentVariableIntValue("VELMORA_BENCH_PLAYS"), 1, 200)
                          : 5;
    std::vector<double> playMs, openMs;
    for (int i = 0; i < plays; ++i) {
        // From stopped, as when the listener presses play.
        engine.stop();
        QThread::msleep(300);
        sink.arm();
        const qint64 t0 = nowNs();
        engine.play(music);
        playMs.push_back(waitFirstFrameMs(sink, t0));
        openMs.push_back(sink.lastOpenNs.load() / 1e6);
        QThread::msleep(300);
    }

    // Seek to first frame while playing, to five places.
    std::vector<double> seekMs;
    for (int i = 0; i < 5; ++i) {
        sink.arm();
        const qint64 t0 = nowNs();
        engine.seek(60000 + i * 97000);
        seekMs.push_back(waitFirstFrameMs(sink, t0));
        QThread::msleep(300);
    }

    // CPU per second of music, counted over the whole process once the play has settled (the
    // first seconds fill the read-ahead ring, a one-off cost of every play that is shown apart).
    engine.play(music);
    const double cpuStart = processCpuSeconds();
    const qint64 framesStart = engine.tapFrames();
    {
        QEventLoop loop;
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const double cpuOpening = processCpuSeconds() - cpuStart;
    const double openingSeconds = double(engine.tapFrames() - framesStart) / 96000.0;
    const qint64 frames0 = engine.tapFrames();
    const double cpu0 = processCpuSeconds();
    // Wait the way a program does, in its event loop, so the measurement carries no busy waiting
    // of its own.
    {
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        QObject::connect(&engine, &AudioEngine::trackFinished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const double cpu = processCpuSeconds() - cpu0;
    const double musicSeconds = double(engine.tapFrames() - frames0) / 96000.0;

    // The same again with the analysis tap on and its spectrum reading it, as while a visualiser shows.
    // Passes alternate, off and on, three times each, so a machine that grows busier or quieter
    // over the run weighs on both; the medians are compared.
    const auto playbackPass = [&](bool tapOn) {
        Spectrum spectrum(&engine.analysisTap());
        if (tapOn)
            spectrum.retainUi();
        const double t0 = playbackThreadsCpuSeconds();
        const qint64 f0 = engine.tapFrames();
        QEventLoop loop;
        QTimer::singleShot(std::max(2, seconds / 3) * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        const double played = double(engine.tapFrames() - f0) / 96000.0;
        if (tapOn)
            spectrum.releaseUi();
        return played > 0 ? (playbackThreadsCpuSeconds() - t0) / played : -1.0;
    };
    std::vector<double> offs, ons;
    for (int i = 0; i < 3; ++i) {
        offs.push_back(playbackPass(false));
        ons.push_back(playbackPass(true));
    }
    const double tapOff = median(offs);
    const double tapOn = median(ons);
    engine.stop();

    std::printf("bench_engine: 10-minute 24-bit 96 kHz FLAC into ALSA's null device (%.1f s of music played)\n",
                musicSeconds);
    line("CPU per second of music (% of one core)", musicSeconds > 0 ? 100.0 * cpu / musicSeconds : -1, "%", 0.5);
    const double decodeOnly = ffmpegDecodeCpuPercent(music, std::max(musicSeconds, 10.0));
    std::printf("  %-40s %10.3f %-4s (reading and decoding only: the floor under any player of it)\n",
                "FFmpeg's own decode of the same file", decodeOnly, "%");
    const double wakeUs = wakeUpCostUs();
    std::printf("  (one wake-up of a sleeping thread costs %.0f us here: ten a second, the player's and the\n"
                "   poll's, come to %.2f%% of one core before any work)\n",
                wakeUs, wakeUs * 10 / 1e4);
    std::printf("  (the first %.1f s of the play, with the read-ahead fill, took %.1f%% of one core)\n", openingSeconds,
                openingSeconds > 0 ? 100.0 * cpuOpening / openingSeconds : -1.0);
    std::printf("  %-40s %10.3f %-4s / %.3f %% on (+%.1f %% of the playback threads' time; goal < 2 %%)\n",
                "playback threads' CPU, tap off / on (medians)", 100.0 * tapOff, "%", 100.0 * tapOn,
                tapOff > 0 ? 100.0 * (tapOn - tapOff) / tapOff : -1.0);
    line(qPrintable(QStringLiteral("play to first frame (median of %1)").arg(plays)), median(playMs), "ms", 50);
    std::printf("  (of which the output's open took %.1f ms)\n", median(openMs));
    line("seek to first frame (median of 5)", median(seekMs), "ms", 50);
    return 0;
}
