// Disc readers: opening each kind of disc and listing its tracks; DST decoding on one core for a
// DSD64 stereo area; the directory of a 4 GB sparse UDF image. The fixtures are written here by
// the tests' own writers.
#include "audio/discs/bluray.h"
#include "audio/discs/cdimage.h"
#include "audio/discs/dvdaudio.h"
#include "audio/discs/sacd.h"
#include "audio/discs/sacd_dst.h"

#include "benchsupport.h"
#include "blurayfixture.h"
#include "discfixture.h"
#include "dstencoder.h"
#include "dvdfixture.h"
#include "sacdfixture.h"
#include "udfwriter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include <sched.h>
#include <time.h>

using namespace velmora::test;

namespace {

// Median of runs of fn, in milliseconds.
double medianMs(int runs, const std::function<void()> &fn)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        fn();
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// One second of DSD64 per channel from a first-order sigma-delta modulator of a tone: the kind of
// bit stream DST was made for.
QByteArray sigmaDelta(int channels, int frames)
{
    const int bytesPerChannel = frames * sacd::kFrameBytesPerChannel;
    QByteArray out(bytesPerChannel * channels, '\0');
    for (int c = 0; c < channels; ++c) {
        double integrator = 0;
        const double step = 2 * M_PI * (440.0 + 110 * c) / 2822400.0;
        for (int i = 0; i < bytesPerChannel; ++i) {
            uint8_t byte = 0;
            for (int b = 0; b < 8; ++b) {
                const double x = 0.5 * std::sin(step * (8.0 * i + b));
                const int bit = integrator >= 0 ? 1 : 0;
                integrator += x - (bit ? 1.0 : -1.0);
                byte = uint8_t(byte << 1 | bit);
            }
            out[i * channels + c] = char(byte);
        }
    }
    return out;
}

void row(const char *what, const QString &measured, const char *goal)
{
    std::printf("%-58s %-26s %s\n", what, qPrintable(measured), goal);
}

// A row for opening one disc and listing its tracks: the median time of 21 runs and the tracks the
// last run found.
void listingRow(const char *what, const std::function<int()> &list)
{
    int tracks = 0;
    const double ms = medianMs(21, [&] { tracks = list(); });
    row(what, QStringLiteral("%1 ms (%2 tracks)").arg(ms, 0, 'f', 2).arg(tracks), "-");
}

} // namespace

int main(int argc, char **argv)
{
    velmora::bench::BenchHome home;
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;

    // One core for the whole run: the DST figure is a one-core figure.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu() < 0 ? 0 : sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);

    // Fixtures: a CD image of 12 tracks with its cue sheet.
    const QString cd = dir.filePath(QStringLiteral("cd.bin"));
    writeCdImage(cd, 12 * 75 * 60);
    QByteArray cue = "FILE \"cd.bin\" BINARY\n";
    for (int t = 0; t < 12; ++t)
        cue += QStringLiteral("  TRACK %1 AUDIO\n    INDEX 01 %2:00:00\n")
                   .arg(t + 1, 2, 10, QLatin1Char('0'))
                   .arg(t, 2, 10, QLatin1Char('0'))
                   .toLatin1();
    QFile cueFile(dir.filePath(QStringLiteral("cd.cue")));
    cueFile.open(QIODevice::WriteOnly);
    cueFile.write(cue);
    cueFile.close();

    // A SACD image: a two-channel area and a multichannel area of a few tracks each.
    SacdDiscArea two;
    two.frames = sacdPatternFrames(2, 40);
    two.trackFrames = {10, 10, 10, 10};
    SacdDiscArea six;
    six.channels = 6;
    six.frames = sacdPatternFrames(6, 20, 1);
    six.trackFrames = {10, 10};
    const QString sacdIso = dir.filePath(QStringLiteral("sacd.iso"));
    writeSacdDisc(sacdIso, two, &six);

    // A DVD-Audio image of six 24/96 LPCM tracks of three seconds.
    const QString dvda = dir.filePath(QStringLiteral("dvda.iso"));
    writeLpcmDvdAudio(dvda, QList<qint64>(6, 3 * 96000), [](qint64 k, int c) { return quint32(k * 7 + c) & 0xFFFFFF; });

    // A Blu-ray folder and the same disc as a UDF image.
    const QByteArray clpi = clpiFile({{{0x1100, 0x80, 0x31, 5}}});
    QList<qint64> marks;
    for (int m = 0; m < 14; ++m)
        marks.append(qint64(m) * 180000);
    const QByteArray mpls = mplsRecord({{"00001", 0, 2520000}}, marks);
    const QString folder = dir.filePath(QStringLiteral("film"));
    writeBlurayFolder(folder, {{"00001", mpls}}, {{"00001", clpi}});
    const auto bdmvTree = [&](qint64 streamBytes) {
        return udfDir({}, {udfDir(QStringLiteral("BDMV"),
                                  {udfFile(QStringLiteral("index.bdmv"), "INDX0200"),
                                   udfDir(QStringLiteral("PLAYLIST"), {udfFile(QStringLiteral("00001.mpls"), mpls)}),
                                   udfDir(QStringLiteral("CLIPINF"), {udfFile(QStringLiteral("00001.clpi"), clpi)}),
                                   udfDir(QStringLiteral("STREAM"),
                                          {udfFile(QStringLiteral("00001.m2ts"), QByteArray(), streamBytes)})})});
    };
    const QString bdImage = dir.filePath(QStringLiteral("film.iso"));
    UdfImageOptions small;
    small.metadataPartition = true;
    writeUdfImage(bdImage, bdmvTree(1 << 20), small);

    std::printf("%-58s %-26s %s\n", "what", "measured", "goal");
    listingRow("CD image + cue: open and list tracks", [&] { return int(cdimage::trackSpans(cd).size()); });
    listingRow("SACD image: open and list both areas", [&] {
        sacd::Disc disc;
        sacd::open(disc, sacdIso.toStdString());
        return int(disc.areas[0].tracks.size() + disc.areas[1].tracks.size());
    });
    listingRow("DVD-Audio image: read its title tables and ways", [&] {
        const dvdaudio::Disc disc = dvdaudio::readDisc(dvda);
        return disc.titles.isEmpty() ? 0 : int(disc.titles.first().tracks.size());
    });
    const auto blurayTracks = [](const QString &path) {
        const bluray::Disc disc = bluray::readDisc(path);
        return disc.ways.isEmpty() ? 0 : int(disc.ways.first().chapters.size());
    };
    listingRow("Blu-ray folder: read records and tracks", [&] { return blurayTracks(folder); });
    listingRow("Blu-ray UDF 2.50 image: read records and tracks", [&] { return blurayTracks(bdImage); });

    // DST: one second of DSD64 stereo coded with a long prediction filter, decoded on one core.
    const int frames = 75;
    const QByteArray dsd = sigmaDelta(2, frames);
    DstEncodeOptions options;
    options.filter.clear();
    for (int k = 0; k < 127; ++k)
        options.filter.push_back(int(std::lround(200.0 * std::exp(-k / 12.0) * (k % 2 ? -1 : 1))));
    QList<QByteArray> coded;
    const int perFrame = 2 * sacd::kFrameBytesPerChannel;
    for (int f = 0; f < frames; ++f)
        coded.append(dstEncodeFrame(dsd.mid(qsizetype(f) * perFrame, perFrame), 2, sacd::kFrameBytesPerChannel,
                                    options));
    sacd::DstDecoder decoder(2);
    std::vector<uint8_t> out(static_cast<size_t>(perFrame), 0);
    bool exact = true;
    for (int f = 0; f < frames; ++f) {
        decoder.decodeFrame(reinterpret_cast<const uint8_t *>(coded[f].constData()), coded[f].size(), out.data(),
                            sacd::kFrameBytesPerChannel);
        exact = exact && std::memcmp(out.data(), dsd.constData() + qsizetype(f) * perFrame, out.size()) == 0;
    }
    const int rounds = 10;
    // Processor time too: on a shared machine the wall clock also counts the other programs.
    const auto cpuSeconds = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + ts.tv_nsec / 1e9;
    };
    QElapsedTimer t;
    t.start();
    const double cpuStart = cpuSeconds();
    for (int r = 0; r < rounds; ++r)
        for (int f = 0; f < frames; ++f)
            decoder.decodeFrame(reinterpret_cast<const uint8_t *>(coded[f].constData()), coded[f].size(), out.data(),
                                sacd::kFrameBytesPerChannel);
    const double seconds = t.nsecsElapsed() / 1e9;
    const double cpu = cpuSeconds() - cpuStart;
    row("DST decode, DSD64 stereo, one core (127-tap filter)",
        QStringLiteral("%1x wall, %2x processor%3")
            .arg(rounds / seconds, 0, 'f', 1)
            .arg(rounds / cpu, 0, 'f', 1)
            .arg(exact ? "" : " (NOT EXACT)"),
        ">= 20x");

    // A 4 GB sparse UDF image with a few hundred files in its BDMV tree.
    QList<UdfNode> streams, infos, lists;
    for (int i = 0; i < 200; ++i) {
        const QString n = QStringLiteral("%1").arg(i + 1, 5, 10, QLatin1Char('0'));
        streams.append(udfFile(n + QStringLiteral(".m2ts"), QByteArray(), 16 << 20));
        infos.append(udfFile(n + QStringLiteral(".clpi"), clpi));
        lists.append(udfFile(n + QStringLiteral(".mpls"), mpls));
    }
    const UdfNode bigTree = udfDir({}, {udfDir(QStringLiteral("BDMV"),
                                               {udfFile(QStringLiteral("index.bdmv"), "INDX0200"),
                                                udfDir(QStringLiteral("PLAYLIST"), lists),
                                                udfDir(QStringLiteral("CLIPINF"), infos),
                                                udfDir(QStringLiteral("STREAM"), streams)})});
    UdfImageOptions big;
    big.metadataPartition = true;
    big.imageBytes = qint64(4) << 30;
    const QString bigImage = dir.filePath(QStringLiteral("big.iso"));
    writeUdfImage(bigImage, bigTree, big);
    int files = 0;
    const double udfMs = medianMs(11, [&] { files = int(bluray::readUdf(bigImage).size()); });
    row("4 GB sparse UDF image: read its directory",
        QStringLiteral("%1 ms (%2 files)").arg(udfMs, 0, 'f', 2).arg(files), "< 100 ms");
    return 0;
}
