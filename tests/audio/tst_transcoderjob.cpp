// The decoding job of a library track: plain cuts and positions, SACD, DVD-Audio and Blu-ray
// tracks, and the refusals a media client is answered with.
#include "audio/discs/bluray.h"
#include "audio/discs/dvdaudio.h"
#include "audio/transcoder.h"
#include "blurayfixture.h"
#include "discfixture.h"
#include "dvdfixture.h"
#include "testfiles.h"
#include "testmain.h"

#include "common/settings.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using velmora::Transcoder;

namespace {

constexpr int64_t kOpenLimitUs = 20000000;

Transcoder::JobOutcome jobOf(const QString &path, const QVariantMap &entry, int64_t offsetMs = 0,
                             std::atomic<uint64_t> *generation = nullptr, uint64_t expected = 0,
                             std::atomic<bool> *stop = nullptr)
{
    return Transcoder::jobFor(path, entry, offsetMs, false, kOpenLimitUs, generation, expected, stop);
}

quint32 sampleOf(qint64 k, int channel)
{
    return quint32((k * 2654435761u) >> 8 ^ (channel ? 0xA5A5A5 : 0)) & 0xFFFFFF;
}

float floatOf(quint32 s24)
{
    const int32_t v = int32_t(s24 << 8) >> 8;
    return float(v) / float(1 << 23);
}

} // namespace

class TestTranscoderJob : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { velmora::Settings().clear(); }
    void plainTracks_data();
    void plainTracks();
    void unreadableFiles_data();
    void unreadableFiles();
    void sacdIsNotOpened();
    void blurayPieces_data();
    void blurayPieces();
    void blurayRefusals_data();
    void blurayRefusals();
    void blurayStereoWay_data();
    void blurayStereoWay();
    void dvdAudioTrackDecodes();
    void dvdAudioStereoMlp();
    void dvdVideoStreams_data();
    void dvdVideoStreams();
    void dvdAudioRefusals_data();
    void dvdAudioRefusals();
    void abandonedBeforeTheDisc_data();
    void abandonedBeforeTheDisc();
    void slowOpeningIsLogged();

private:
    QString file(const QString &name) const { return m_dir.filePath(name); }
    bool writeBluray(const QString &root, const QList<velmora::test::ClpiStream> &streams);

    QTemporaryDir m_dir;
    QString m_flac;
    QString m_bluray; // two clips of 10 s in track 1
    QString m_surround; // the same, each clip with a 5.1 and a stereo LPCM stream
    QString m_dvd;
    const QList<qint64> m_dvdTracks{96000 + 16 * 7, 2 * 96000 + 16 * 3};
};

bool TestTranscoderJob::writeBluray(const QString &root, const QList<velmora::test::ClpiStream> &streams)
{
    using namespace velmora::test;
    // Clip 00002 plays from 2 s in, so its pieces are counted from its in-point; the long clip
    // after them makes the playlist a record.
    const QByteArray clpi = clpiFile({streams});
    if (!writeBlurayFolder(root,
                           {{"00001", mplsRecord({{"00001", 0, 10000}, {"00002", 2000, 10000}, {"00003", 0, 1800000}},
                                                 {0, 20000})}},
                           {{"00001", clpi}, {"00002", clpi}, {"00003", clpi}}))
        return false;
    return writeLpcmClip(root + QStringLiteral("/BDMV/STREAM/00001.m2ts"), soundPattern(48000 * 4, 1))
           && writeLpcmClip(root + QStringLiteral("/BDMV/STREAM/00002.m2ts"), soundPattern(48000 * 4, 2));
}

void TestTranscoderJob::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_flac = file(QStringLiteral("tone.flac"));
    QProcess sox;
    sox.start(QStringLiteral("sox"), {"-n", "-r", "44100", "-b", "16", "-c", "2", m_flac, "synth", "1", "sine", "440"});
    QVERIFY(sox.waitForFinished(60000) && sox.exitCode() == 0);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=d=1:s=64x64", "-c:v",
                                            "mpeg4", file(QStringLiteral("picture.mkv"))});
    QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);

    m_bluray = file(QStringLiteral("film"));
    QVERIFY(writeBluray(m_bluray, {{0x1100, 0x80, 0x31, 5}}));
    m_surround = file(QStringLiteral("concert"));
    QVERIFY(writeBluray(m_surround, {{0x1100, 0x80, 0x61, 5}, {0x1101, 0x80, 0x31, 5}}));

    m_dvd = file(QStringLiteral("album.iso"));
    QVERIFY(velmora::test::writeLpcmDvdAudio(m_dvd, m_dvdTracks, sampleOf));
}

void TestTranscoderJob::plainTracks_data()
{
    QTest::addColumn<QVariantMap>("entry");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("startMs");
    QTest::addColumn<qint64>("endMs");
    // The cut's ends in CD frames of 1/75 s, where the milliseconds were rounded down from them.
    QTest::addColumn<qint64>("startFrame");
    QTest::addColumn<qint64>("endFrame");
    const auto cut = [](qint64 from, qint64 to) {
        return QVariantMap{{QStringLiteral("startMs"), from}, {QStringLiteral("endMs"), to}};
    };
    QTest::newRow("a cut, some way in") << cut(60000, 90000) << qint64(5000) << 0 << qint64(65000) << qint64(90000)
                                        << qint64(4875) << qint64(6750);
    QTest::newRow("a whole file from the top") << QVariantMap() << qint64(0) << 0 << qint64(0) << qint64(-1) << qint64(-1)
                                               << qint64(-1);
    QTest::newRow("end 0 is the end of the file") << cut(0, 0) << qint64(700) << 0 << qint64(700) << qint64(-1)
                                                  << qint64(-1) << qint64(-1);
    QTest::newRow("a position before the start") << cut(1000, 2000) << qint64(-50) << 0 << qint64(1000) << qint64(2000)
                                                 << qint64(75) << qint64(150);
    // A start at the cut's end would read on into the next track of an image.
    QTest::newRow("the cut's last instant") << cut(60000, 90000) << qint64(30000) << 0 << qint64(89999) << qint64(90000)
                                            << qint64(-1) << qint64(6750);
    QTest::newRow("past the cut's end") << cut(60000, 90000) << qint64(30001) << 416 << qint64(-2) << qint64(-2)
                                        << qint64(-2) << qint64(-2);
    // A cue's INDEX 00:02:01 and 00:04:02 are read as 2013 and 4026 ms.
    QTest::newRow("cue points between milliseconds") << cut(2013, 4026) << qint64(0) << 0 << qint64(2013) << qint64(4026)
                                                     << qint64(151) << qint64(302);
    QTest::newRow("an HLS segment's six seconds in") << cut(2013, 14026) << qint64(6000) << 0 << qint64(8013)
                                                     << qint64(14026) << qint64(601) << qint64(1052);
    QTest::newRow("a start moved by part of a frame") << cut(2013, 4026) << qint64(10) << 0 << qint64(2023) << qint64(4026)
                                                      << qint64(-1) << qint64(302);
    QTest::newRow("milliseconds no frame rounds to") << cut(2014, 4027) << qint64(0) << 0 << qint64(2014) << qint64(4027)
                                                     << qint64(-1) << qint64(-1);
}

void TestTranscoderJob::plainTracks()
{
    QFETCH(QVariantMap, entry);
    QFETCH(qint64, offset);
    QFETCH(int, status);
    std::atomic<bool> stop{false};
    const Transcoder::JobOutcome got = Transcoder::jobFor(m_flac, entry, offset, true, kOpenLimitUs, nullptr, 0, &stop);
    QCOMPARE(got.status, status);
    if (status != 0) {
        QCOMPARE(QString::fromLatin1(got.word), QStringLiteral("bad-range"));
        QCOMPARE(got.message, QStringLiteral("that position is past the end of the track"));
        return;
    }
    QCOMPARE(QString::fromLatin1(got.word), QString());
    QCOMPARE(got.message, QString());
    QCOMPARE(got.job.path, m_flac);
    QTEST(qint64(got.job.startMs), "startMs");
    QTEST(qint64(got.job.endMs), "endMs");
    QTEST(qint64(got.job.cdStartFrame), "startFrame");
    QTEST(qint64(got.job.cdEndFrame), "endFrame");
    QCOMPARE(got.job.codec, QStringLiteral("opus"));
    QCOMPARE(got.job.stop, &stop);
    QCOMPARE(got.job.openTimeoutUs, int64_t(0)); // the limit was for the check
    QCOMPARE(got.job.isoTrack, -1);
    QVERIFY(got.job.pieces.isEmpty());
}

void TestTranscoderJob::unreadableFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << "gone.flac" << "this file cannot be read: could not open the file";
    QTest::newRow("a folder") << "." << "this file cannot be read: could not open the file";
    QTest::newRow("pictures only") << "picture.mkv" << "this file cannot be read: no audio stream in the file";
}

void TestTranscoderJob::unreadableFiles()
{
    QFETCH(QString, name);
    const Transcoder::JobOutcome got = jobOf(file(name), {{QStringLiteral("startMs"), 0}});
    QCOMPARE(got.status, 422);
    QCOMPARE(QString::fromLatin1(got.word), QStringLiteral("unreadable"));
    QTEST(got.message, "message");
}

void TestTranscoderJob::sacdIsNotOpened()
{
    // The image is not there at all: a job that tried to open it would be refused.
    const QVariantMap entry{{QStringLiteral("sacd"), true}, {QStringLiteral("area"), 1}, {QStringLiteral("track"), 3},
                            {QStringLiteral("startMs"), 99999}, {QStringLiteral("endMs"), 100}};
    const Transcoder::JobOutcome got = jobOf(file(QStringLiteral("nowhere.iso")), entry, 4000);
    QCOMPARE(got.status, 0);
    QCOMPARE(got.job.path, file(QStringLiteral("nowhere.iso")));
    QCOMPARE(got.job.isoArea, 1);
    QCOMPARE(got.job.isoTrack, 3);
    QCOMPARE(got.job.startMs, int64_t(4000));
    QCOMPARE(got.job.endMs, int64_t(-1));
    QCOMPARE(got.job.codec, QStringLiteral("flac"));
}

void TestTranscoderJob::blurayPieces_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<QString>("clip");
    QTest::addColumn<qint64>("startMs");
    QTest::addColumn<qint64>("endMs");
    QTest::addColumn<int>("pieces");
    QTest::newRow("from the top, the second clip follows") << qint64(0) << "00001" << qint64(0) << qint64(10000) << 1;
    QTest::newRow("inside the first clip") << qint64(9999) << "00001" << qint64(9999) << qint64(10000) << 1;
    QTest::newRow("the second clip's start") << qint64(10000) << "00002" << qint64(0) << qint64(10000) << 0;
    QTest::newRow("half way into the second clip") << qint64(15000) << "00002" << qint64(5000) << qint64(10000) << 0;
    QTest::newRow("the very end") << qint64(20000) << "00002" << qint64(9999) << qint64(10000) << 0;
}

void TestTranscoderJob::blurayPieces()
{
    QFETCH(qint64, offset);
    QFETCH(QString, clip);
    QFETCH(int, pieces);
    const QVariantMap entry{{QStringLiteral("bluray"), true}, {QStringLiteral("record"), 0}, {QStringLiteral("track"), 1}};
    const Transcoder::JobOutcome got = jobOf(m_bluray, entry, offset);
    QCOMPARE(got.status, 0);
    QCOMPARE(got.message, QString());
    QCOMPARE(got.job.path, m_bluray + QStringLiteral("/BDMV/STREAM/%1.m2ts").arg(clip));
    QTEST(qint64(got.job.startMs), "startMs");
    QTEST(qint64(got.job.endMs), "endMs");
    QCOMPARE(got.job.wantCodec, QStringLiteral("pcm_bluray"));
    QCOMPARE(got.job.wantChannels, 2);
    QCOMPARE(got.job.pieces.size(), pieces);
    if (pieces == 1) {
        QCOMPARE(got.job.pieces[0].path, m_bluray + QStringLiteral("/BDMV/STREAM/00002.m2ts"));
        QCOMPARE(got.job.pieces[0].startMs, int64_t(0));
        QCOMPARE(got.job.pieces[0].endMs, int64_t(10000));
    }
}

void TestTranscoderJob::blurayRefusals_data()
{
    QTest::addColumn<QString>("disc");
    QTest::addColumn<int>("record");
    QTest::addColumn<int>("track");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("message");
    QTest::newRow("past the end") << "film" << 0 << 1 << qint64(20001) << 416 << "bad-range"
                                  << "that position is past the end of the track";
    QTest::newRow("no such track") << "film" << 0 << 9 << qint64(0) << 404 << "no-bluray"
                                   << "that track is not on this Blu-ray";
    QTest::newRow("track 0") << "film" << 0 << 0 << qint64(0) << 404 << "no-bluray" << "that track is not on this Blu-ray";
    QTest::newRow("no such record") << "film" << 7 << 1 << qint64(0) << 404 << "no-bluray"
                                    << "that track is not on this Blu-ray";
    QTest::newRow("not a disc") << "tone.flac" << 0 << 1 << qint64(0) << 404 << "no-bluray"
                                << "that track is not on this Blu-ray";
    QTest::newRow("structure only") << "copied" << 0 << 1 << qint64(0) << 404 << "no-bluray"
                                    << "the disc's audio is not here. Only its structure was copied";
}

void TestTranscoderJob::blurayRefusals()
{
    QFETCH(QString, disc);
    QFETCH(int, record);
    QFETCH(int, track);
    QFETCH(qint64, offset);
    if (disc == QLatin1String("copied") && !QFileInfo::exists(file(disc))) {
        QVERIFY(writeBluray(file(disc), {{0x1100, 0x80, 0x31, 5}}));
        QVERIFY(QFile::remove(file(disc) + QStringLiteral("/BDMV/STREAM/00002.m2ts")));
    }
    const QVariantMap entry{
        {QStringLiteral("bluray"), true}, {QStringLiteral("record"), record}, {QStringLiteral("track"), track}};
    const Transcoder::JobOutcome got = jobOf(file(disc), entry, offset);
    QTEST(got.status, "status");
    QTEST(QString::fromLatin1(got.word), "word");
    QTEST(got.message, "message");
}

void TestTranscoderJob::blurayStereoWay_data()
{
    QTest::addColumn<bool>("asked");  // the entry names the 5.1 way
    QTest::addColumn<bool>("stored"); // the listener chose the 5.1 way
    QTest::newRow("no choice") << false << false;
    QTest::newRow("the entry's 5.1 way") << true << false;
    QTest::newRow("the stored 5.1 way") << false << true;
}

void TestTranscoderJob::blurayStereoWay()
{
    QFETCH(bool, asked);
    QFETCH(bool, stored);
    const bluray::Disc disc = bluray::readDisc(m_surround);
    int six = -1;
    for (int i = 0; i < disc.ways.size(); ++i)
        if (disc.ways[i].channels == 6)
            six = i;
    QVERIFY(six >= 0);
    QCOMPARE(disc.ways.size(), 2);
    const QString key = bluray::wayKey(disc.ways[six]);
    if (stored)
        bluray::setChosenWayKey(m_surround, 0, key);
    QCOMPARE(disc.chosenWay(m_surround, 0), stored ? six : -1);
    QVariantMap entry{{QStringLiteral("bluray"), true}, {QStringLiteral("record"), 0}, {QStringLiteral("track"), 1}};
    if (asked)
        entry.insert(QStringLiteral("wayKey"), key);
    const Transcoder::JobOutcome got = jobOf(m_surround, entry, 15000);
    QCOMPARE(got.status, 0);
    QCOMPARE(got.job.wantCodec, QStringLiteral("pcm_bluray"));
    QCOMPARE(got.job.wantChannels, 2);
    QCOMPARE(got.job.startMs, int64_t(5000));
}

void TestTranscoderJob::dvdAudioTrackDecodes()
{
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^dvda: streaming ")));
    const QVariantMap entry{{QStringLiteral("dvda"), true}, {QStringLiteral("track"), 2}};
    const Transcoder::JobOutcome got = jobOf(m_dvd, entry);
    QCOMPARE(got.status, 0);
    QVERIFY2(dvdaudio::isLpcmUrl(got.job.path), qPrintable(got.job.path));
    QCOMPARE(got.job.startMs, int64_t(0));
    QVERIFY(!got.job.askDiscStereo);

    // The track's own samples, from its first frame to its last.
    Transcoder::Job job = got.job;
    job.rate = -1;
    std::vector<float> samples;
    int rate = 0;
    job.onFormat = [&rate](int r, const QString &, int) { rate = r; };
    const QString result = Transcoder::decode(job, [&samples](const float *f, int count) {
        samples.insert(samples.end(), f, f + 2 * count);
        return true;
    });
    QCOMPARE(result, QString());
    QCOMPARE(rate, 96000);
    QCOMPARE(qint64(samples.size() / 2), m_dvdTracks[1]);
    for (qint64 k = 0; k < m_dvdTracks[1]; ++k) {
        for (int c = 0; c < 2; ++c) {
            const float want = floatOf(sampleOf(m_dvdTracks[0] + k, c));
            if (samples[size_t(2 * k + c)] != want)
                QFAIL(qPrintable(QStringLiteral("frame %1 channel %2: %3, not %4")
                                     .arg(k)
                                     .arg(c)
                                     .arg(samples[size_t(2 * k + c)])
                                     .arg(want)));
        }
    }
}

void TestTranscoderJob::dvdAudioStereoMlp()
{
    // Two channels of MLP in tracks of 2.4 s and 2.1 s: the image's own sectors, with the
    // decoder asked for the disc's stereo mix.
    const QString mlp = file(QStringLiteral("two.mlp"));
    QString why;
    QVERIFY2(velmora::test::makeMlp(mlp, 2, 48000, 4.5, &why), qPrintable(why));
    QFile stream(mlp);
    QVERIFY(stream.open(QIODevice::ReadOnly));
    const QString iso = file(QStringLiteral("stereo.iso"));
    QVERIFY(velmora::test::writeMlpDvdAudio(iso, velmora::test::mlpAccessUnits(stream.readAll()), {2880, 2520}));

    const auto framesFrom = [&iso](int64_t offset, Transcoder::JobOutcome *outcome) {
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^dvda: streaming ")));
        *outcome = jobOf(iso, {{QStringLiteral("dvda"), true}, {QStringLiteral("track"), 2}}, offset);
        Transcoder::Job job = outcome->job;
        job.rate = -1;
        qint64 frames = 0;
        const QString result = Transcoder::decode(job, [&frames](const float *, int count) {
            frames += count;
            return true;
        });
        return result.isEmpty() ? frames : -1;
    };
    Transcoder::JobOutcome whole, later;
    const qint64 all = framesFrom(0, &whole);
    const qint64 rest = framesFrom(700, &later);
    // The whole track, and what is left of its 2.1 s after 0.7 s.
    QCOMPARE(all, qint64(100800));
    // Known fault: shortly after the seek FFmpeg's MLP decoder skips a few access units, and the
    // first frame's trimming, which counts on from that frame, starts the cut a few ms late.
    QEXPECT_FAIL("", "a cut into an MLP stream of a DVD-Audio image starts late", Continue);
    QCOMPARE(rest, qint64(100800 - 33600));
    QVERIFY2(std::llabs(rest - (100800 - 33600)) <= 1200, qPrintable(QString::number(rest)));
    QCOMPARE(whole.status, 0);
    QVERIFY2(whole.job.path.startsWith(QLatin1String("subfile,")) || whole.job.path.startsWith(QLatin1String("concat:")),
             qPrintable(whole.job.path));
    QVERIFY(whole.job.askDiscStereo);
    QVERIFY(whole.job.wantCodec.isEmpty());
    QCOMPARE(later.status, 0);
    QCOMPARE(later.job.path, whole.job.path);
    QCOMPARE(later.job.startMs, int64_t(700));
}

void TestTranscoderJob::dvdVideoStreams_data()
{
    QTest::addColumn<QString>("codec"); // of the video zone's way named
    QTest::addColumn<bool>("stored");   // named by the listener's stored choice, not the entry
    QTest::addColumn<bool>("taken");    // streamed, or passed over for the audio zone's own
    QTest::newRow("the entry's stereo LPCM way") << "LPCM" << false << true;
    QTest::newRow("the stored stereo LPCM way") << "LPCM" << true << true;
    QTest::newRow("a 5.1 AC-3 way is passed over") << "AC-3" << false << false;
}

void TestTranscoderJob::dvdVideoStreams()
{
    QFETCH(QString, codec);
    QFETCH(bool, stored);
    QFETCH(bool, taken);
    using namespace velmora::test;
    // An image with both zones: two 3 s tracks of 24/96 LPCM in the audio zone and, in the video
    // zone, the same two tracks as 48 kHz LPCM in a program stream beside a 5.1 AC-3 stream.
    const QString iso = file(QStringLiteral("both.iso"));
    if (!QFileInfo::exists(iso)) {
        const QString vob = file(QStringLiteral("title.vob"));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=440:d=6:r=48000",
                                                "-ac", "2", "-c:a", "pcm_dvd", "-f", "vob", vob});
        QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
        QFile vobFile(vob);
        QVERIFY(vobFile.open(QIODevice::ReadOnly));
        const QByteArray vobBytes = vobFile.readAll();
        QVERIFY(vobBytes.size() % 2048 == 0);
        const quint32 sectors = quint32(vobBytes.size() / 2048);
        VtsSpec vts;
        vts.audio = {{0x80, 0x01}, {0x00, 0x05}};
        vts.chains = {{1, 2}};
        vts.chainSeconds = {6};
        vts.cellMs = {3000, 3000};
        vts.cellSectors = {{0, sectors / 2 - 1}, {sectors / 2, sectors - 1}};
        const QByteArray aob = lpcmTitle(6 * 96000, sampleOf);
        const auto last = quint32(aob.size() / 2048 - 1);
        const quint32 half = quint32(3 * 96000 / kLpcmFramesPerPack);
        DvdImageSpec spec;
        spec.audioTs = {{"ATS_01_0.IFO", atsIfo({{{0, half - 1, 270000}, {half, last, 270000}}})},
                        {"ATS_01_1.AOB", aob}};
        spec.videoTs = {{"VTS_01_0.IFO", vtsIfo(vts)}, {"VTS_01_1.VOB", vobBytes}};
        QVERIFY(writeDvdImage(iso, spec));
    }
    const dvdaudio::Disc disc = dvdaudio::readDisc(iso);
    const dvdaudio::Way *way = nullptr;
    for (const dvdaudio::Way &w : disc.ways)
        if (w.kind == 1 && w.codec == codec)
            way = &w;
    QVERIFY(way);
    QCOMPARE(way->trackRanges.size(), 2);
    QVariantMap entry{{QStringLiteral("dvda"), true}, {QStringLiteral("track"), 2}};
    if (stored)
        velmora::Settings().setValue(dvdaudio::choiceKey(iso), dvdaudio::wayKey(*way));
    else
        entry.insert(QStringLiteral("wayKey"), dvdaudio::wayKey(*way));

    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^dvda: streaming ")));
    const Transcoder::JobOutcome got = jobOf(iso, entry, 500);
    QCOMPARE(got.status, 0);
    QCOMPARE(got.job.startMs, int64_t(500));
    if (!taken) {
        QVERIFY2(dvdaudio::isLpcmUrl(got.job.path), qPrintable(got.job.path));
        QVERIFY(got.job.wantCodec.isEmpty());
        return;
    }
    QCOMPARE(got.job.path, dvdaudio::ffmpegUrl(iso, {way->trackRanges[1]}));
    QCOMPARE(got.job.wantCodec, QStringLiteral("pcm_dvd"));
    QCOMPARE(got.job.wantChannels, 2);
    Transcoder::Job job = got.job;
    job.rate = -1;
    qint64 frames = 0;
    QCOMPARE(Transcoder::decode(job, [&frames](const float *, int count) { return frames += count, true; }), QString());
    // The second half of the title's stream, after half a second: about 2.5 s at 48 kHz.
    QVERIFY2(std::llabs(frames - 120000) < 4800, qPrintable(QString::number(frames)));
}

void TestTranscoderJob::dvdAudioRefusals_data()
{
    QTest::addColumn<QString>("image");
    QTest::addColumn<int>("track");
    QTest::addColumn<bool>("read"); // the image has a stream to name
    QTest::newRow("no such track") << "album.iso" << 9 << true;
    QTest::newRow("track 0") << "album.iso" << 0 << true;
    QTest::newRow("not a DVD") << "tone.flac" << 1 << false;
    QTest::newRow("no image") << "nothing.iso" << 1 << false;
}

void TestTranscoderJob::dvdAudioRefusals()
{
    QFETCH(QString, image);
    QFETCH(int, track);
    QFETCH(bool, read);
    if (read)
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^dvda: streaming ")));
    const Transcoder::JobOutcome got = jobOf(file(image), {{QStringLiteral("dvda"), true}, {QStringLiteral("track"), track}});
    QCOMPARE(got.status, 404);
    QCOMPARE(QString::fromLatin1(got.word), QStringLiteral("no-dvda"));
    QCOMPARE(got.message, QStringLiteral("that track is not on this DVD-Audio image"));
}

void TestTranscoderJob::abandonedBeforeTheDisc_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("stopped");
    QTest::newRow("DVD-Audio, another generation") << "dvda" << false;
    QTest::newRow("DVD-Audio, stopped") << "dvda" << true;
    QTest::newRow("Blu-ray, another generation") << "bluray" << false;
    QTest::newRow("Blu-ray, stopped") << "bluray" << true;
}

void TestTranscoderJob::abandonedBeforeTheDisc()
{
    QFETCH(QString, kind);
    QFETCH(bool, stopped);
    std::atomic<uint64_t> generation{5};
    std::atomic<bool> stop{stopped};
    const QString disc = kind == QLatin1String("dvda") ? m_dvd : m_bluray;
    const QVariantMap entry{{kind, true}, {QStringLiteral("track"), 1}, {QStringLiteral("record"), 0}};
    const Transcoder::JobOutcome got = jobOf(disc, entry, 0, &generation, stopped ? 5 : 4, &stop);
    // No answer to give, and no disc read: the job still names the disc, not a stream of it.
    QCOMPARE(got.status, 0);
    QCOMPARE(got.message, QString());
    QCOMPARE(got.job.path, disc);
    QVERIFY(got.job.wantCodec.isEmpty());

    // The same request still wanted reads the disc.
    stop = false;
    if (kind == QLatin1String("dvda"))
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^dvda: streaming ")));
    const Transcoder::JobOutcome wanted = jobOf(disc, entry, 0, &generation, 5, &stop);
    QCOMPARE(wanted.status, 0);
    QVERIFY(wanted.job.path != disc);
}

void TestTranscoderJob::slowOpeningIsLogged()
{
    // A pipe whose writer comes late opens as slowly as a disk waking up.
    const QString fifo = file(QStringLiteral("late.flac"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QFile source(m_flac);
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    std::thread writer([&fifo, &bytes] {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            qsizetype sent = 0;
            ssize_t n = 0;
            while (sent < bytes.size() && (n = ::write(fd, bytes.constData() + sent, size_t(bytes.size() - sent))) > 0)
                sent += n;
            ::close(fd);
        }
        timespec none{0, 0};
        while (sigtimedwait(&pipe, nullptr, &none) > 0) {
        }
    });
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^transcode: opening the file took \\d+ ms$")));
    const Transcoder::JobOutcome got = jobOf(fifo, {});
    writer.join();
    QCOMPARE(got.status, 0);
    QCOMPARE(got.message, QString());
}

VELMORA_TEST_MAIN(TestTranscoderJob)
#include "tst_transcoderjob.moc"
