// The facts of each version of a comparison (format, loudness, length, peak), the job maps that
// carry them, the common rate and the gains of the level modes.
#include "audio/compare/versionfacts.h"
#include "audio/loudness/meter.h"
#include "audiofixtures.h"
#include "testmain.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <cmath>

using namespace velmora;
using namespace velmora::cmp;

namespace {

// Sets the rate alone and leaves the other facts at their defaults, so a row's -1 goes in as it
// stands and plays the version whose rate was not found.
Info pcm(int rate)
{
    Info i;
    i.inRate = rate;
    return i;
}

// 2822400 Hz is 64 times 44100. The row with DSD alone and no output known expects 352800, an
// eighth of it, so DSD counts with the 44.1 kHz family.
Info dsd()
{
    Info i;
    i.inRate = 2822400;
    i.dsd = true;
    return i;
}

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name ending in _data adds. The
// rate and level tests are plain arithmetic; the file tests make their audio in m_dir with sox,
// and the lossy rows also need ffmpeg with its MP3 and AAC encoders.
class TestVersionFacts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void rates_data();
    void rates();
    void levels_data();
    void levels();
    void probeAndMeasure();
    void onePass_data();
    void onePass();
    void envelopesGivenUp();
    void jobMaps();

private:
    // Shared by the tests and removed with the object. Each test picks file names of its own, so
    // none reads what another left behind.
    QTemporaryDir m_dir;
};

void TestVersionFacts::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestVersionFacts::rates_data()
{
    // With no playable rates given, the answer is eight times the family's base: 8 x 44100 =
    // 352800 or 8 x 48000 = 384000. With a list, the answer has to come from it, so 48000 and
    // 96000 give 192000, the highest listed rate of their family. 0 means that no rate could be
    // chosen.
    QTest::addColumn<QList<int>>("versions"); // 0: DSD; below 0: none found
    QTest::addColumn<QList<int>>("playable");
    QTest::addColumn<int>("rate");
    const QList<int> usual{44100, 48000, 96000, 192000};
    QTest::newRow("44.1 and 96: the one CD rate") << QList<int>{44100, 96000} << usual << 44100;
    QTest::newRow("48 and 96: the family's highest") << QList<int>{48000, 96000} << usual << 192000;
    // Neither listed rate is a multiple of 44100, so the choice falls back to the highest one,
    // 96000, instead of failing.
    QTest::newRow("no CD rate playable: the highest") << QList<int>{44100, 48000} << QList<int>{48000, 96000} << 96000;
    QTest::newRow("DSD, no output known") << QList<int>{0} << QList<int>{} << 352800;
    QTest::newRow("48 twice, no output known") << QList<int>{48000, 48000} << QList<int>{} << 384000;
    QTest::newRow("the target playable") << QList<int>{88200} << QList<int>{44100, 352800} << 352800;
    QTest::newRow("no rates found") << QList<int>{-1, -1} << usual << 0;
    // A listed rate of 0 is no rate: the result is 0, and the list does not count as empty, which
    // would have given 384000.
    QTest::newRow("nothing playable above 0") << QList<int>{48000} << QList<int>{0} << 0;
}

void TestVersionFacts::rates()
{
    QFETCH(QList<int>, versions);
    QFETCH(QList<int>, playable);
    QFETCH(int, rate);
    std::vector<Info> infos;
    // A row's 0 stands for DSD only in this table; commonRate itself sees the real 2822400 with
    // the dsd mark set.
    for (int v : versions)
        infos.push_back(v == 0 ? dsd() : pcm(v));
    QCOMPARE(commonRate(infos, std::vector<int>(playable.begin(), playable.end())), rate);
}

void TestVersionFacts::levels_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QList<double>>("lufs");
    QTest::addColumn<QList<double>>("peaks");
    QTest::addColumn<QList<double>>("gains");
    // The pad is one further cut given to each version alike, so that the loudest peak after the
    // gains stays at or under -0.3 dBFS without changing the match between them. The expected
    // gains already contain it.
    QTest::addColumn<double>("pad");
    QTest::addColumn<bool>("refused");
    const QList<double> loud{-10, -14}, peaks{-0.1, -1.0};
    // With -10 and -14 LUFS, mode 0 brings the louder one down by 4. Mode 1 brings the quieter one
    // up by 4, which would lift its peak from -1 to +3 dBFS, hence the refusal. Mode 2 puts both
    // at -15, and mode 3 leaves both alone.
    QTest::newRow("mode 0") << 0 << loud << peaks << QList<double>{-4, 0} << 0.0 << false;
    QTest::newRow("mode 1 refused at +3 dBFS") << 1 << loud << peaks << QList<double>{0, 4} << 0.0 << true;
    QTest::newRow("mode 2") << 2 << loud << peaks << QList<double>{-5, -1} << 0.0 << false;
    QTest::newRow("mode 3") << 3 << loud << peaks << QList<double>{0, 0} << 0.0 << false;
    // Matching gives -1 and 0, which leaves peaks of -1.0 and -0.1. The second is 0.2 over the
    // ceiling of -0.3, so both gains drop by 0.2.
    QTest::newRow("mode 0 padded") << 0 << QList<double>{-8, -9} << QList<double>{0.0, -0.1} << QList<double>{-1.2, -0.2}
                                   << -0.2 << false;
    // NaN marks a loudness that could not be measured. Such a version gets no matching gain, but
    // its peak still counts: 0.5 needs a pad of -0.8 to come down to -0.3, and both versions take
    // it.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("unmeasured loudness takes the pad") << 0 << QList<double>{-8, nan} << QList<double>{0.0, 0.5}
                                                       << QList<double>{-0.8, -0.8} << -0.8 << false;
    QTest::newRow("mode 3 never pads") << 3 << QList<double>{-8, -9} << QList<double>{2.0, 2.0} << QList<double>{0, 0}
                                       << 0.0 << false;
    QTest::newRow("exactly at the ceiling") << 0 << QList<double>{-8, -9} << QList<double>{-0.3, -0.3}
                                            << QList<double>{-1, 0} << 0.0 << false;
    // Without a single measured loudness nothing is matched, and the pad stays away too, although
    // peaks of 0.0 lie above the ceiling.
    QTest::newRow("nothing measured") << 0 << QList<double>{nan, nan} << QList<double>{0.0, 0.0} << QList<double>{0, 0}
                                      << 0.0 << false;
    QTest::newRow("no versions") << 0 << QList<double>{} << QList<double>{} << QList<double>{} << 0.0 << false;
}

void TestVersionFacts::levels()
{
    QFETCH(int, mode);
    QFETCH(QList<double>, lufs);
    QFETCH(QList<double>, peaks);
    QFETCH(QList<double>, gains);
    QFETCH(double, pad);
    QFETCH(bool, refused);
    const Levels l = levelGains(mode, std::vector<double>(lufs.begin(), lufs.end()), std::vector<double>(peaks.begin(), peaks.end()));
    QCOMPARE(int(l.gains.size()), gains.size());
    // The gains come from subtracting decimals such as -0.3 and -0.1, which binary doubles do not
    // hold exactly, hence the small tolerance.
    for (int i = 0; i < gains.size(); ++i)
        QVERIFY2(std::fabs(l.gains[size_t(i)] - gains[i]) < 1e-9, qPrintable(QString::number(l.gains[size_t(i)])));
    QVERIFY(std::fabs(l.padDb - pad) < 1e-9);
    QCOMPARE(l.refused, refused);
}

// A 24/96 copy 6 dB under a 16/44.1 one: the probe tells each format, the measure their loudness
// 6 dB apart, their length and peaks; the gains of mode 0 then differ by the same 6 dB.
void TestVersionFacts::probeAndMeasure()
{
    const QString cd = m_dir.filePath("cd.flac");
    const QString hires = m_dir.filePath("hires.flac");
    // The gain fixes the expected peak: a full-scale sine lowered by 10 dB peaks at -10 dBFS, the
    // other one at -16.
    QVERIFY(test::runTool("sox", {"-n", "-r", "44100", "-b", "16", "-c", "2", cd, "synth", "8", "sine", "1000", "gain", "-10"}));
    QVERIFY(test::runTool("sox", {"-n", "-r", "96000", "-b", "24", "-c", "2", hires, "synth", "8", "sine", "1000", "gain", "-16"}));
    Transcoder::Job a, b;
    a.path = cd;
    b.path = hires;
    Info ia = probe(a), ib = probe(b);
    QCOMPARE(ia.error, QString());
    QCOMPARE(ia.inRate, 44100);
    QCOMPARE(ib.inRate, 96000);
    QCOMPARE(ia.channels, 2);
    QVERIFY(!ia.dsd);
    QList<double> seen;
    // Both are measured at 96000, so the CD copy is converted up first. Its peak is therefore that
    // of the converted samples, and the length may be off by a millisecond.
    QVERIFY(measure(a, 96000, ia, [&](double f) { seen << f; }, nullptr));
    QVERIFY(measure(b, 96000, ib, nullptr, nullptr));
    QVERIFY2(std::fabs((ia.lufs - ib.lufs) - 6.0) < 0.1, qPrintable(QStringLiteral("%1 %2").arg(ia.lufs).arg(ib.lufs)));
    QVERIFY(std::abs(ia.durMs - 8000) <= 1);
    QVERIFY2(std::fabs(ia.peakDb - (-10)) < 0.2, qPrintable(QString::number(ia.peakDb)));
    // Progress has to end at exactly 1.0 and must not step back, so a progress bar can show the
    // values as they come.
    QVERIFY(!seen.isEmpty() && seen.last() == 1.0);
    for (int k = 1; k < seen.size(); ++k)
        QVERIFY(seen[k] >= seen[k - 1]);
    // The first is about 6 dB louder, so mode 0 gives it about -6 and the second 0. Their
    // difference is +6, and a pad would cancel out of it.
    const Levels l = levelGains(0, {ia.lufs, ib.lufs}, {ia.peakDb, ib.peakDb});
    QVERIFY(std::fabs((l.gains[1] - l.gains[0]) - 6.0) < 0.1);

    // Silence peaks at minus infinity; a file that is not there says why; a stopped measure says nothing.
    const QString quiet = m_dir.filePath("quiet.flac");
    // -D: no dither, which would fill the silence with the lowest bit.
    QVERIFY(test::runTool("sox", {"-D", "-n", "-r", "44100", "-b", "16", "-c", "2", quiet, "trim", "0", "4"}));
    Transcoder::Job s;
    s.path = quiet;
    Info is;
    QVERIFY(measure(s, 44100, is, nullptr, nullptr));
    // The logarithm of a zero peak: callers must expect minus infinity here, not a very low
    // number.
    QVERIFY(std::isinf(is.peakDb) && is.peakDb < 0);
    Transcoder::Job gone;
    gone.path = m_dir.filePath("gone.flac");
    const Info ig = probe(gone);
    QVERIFY(!ig.error.isEmpty());
    QCOMPARE(ig.inRate, 0);
    // Set before the call, so the measure has to notice it without finishing the file. False
    // together with an empty error is how a caller tells a stop from a failure.
    std::atomic<bool> stop{true};
    Info stopped;
    QVERIFY(!measure(a, 96000, stopped, nullptr, &stop));
    QVERIFY(stopped.error.isEmpty());
    // The same through the one decoding that serves every use: it ends, says nothing, makes nothing.
    Info probedStopped = probe(a);
    align::Features none;
    MeasureExtras extras;
    extras.features = &none;
    QVERIFY(!measure(a, 96000, probedStopped, nullptr, &stop, &extras));
    QVERIFY(probedStopped.error.isEmpty());
    QVERIFY(!extras.featuresMade && none.onset.empty());
}

void TestVersionFacts::onePass_data()
{
    QTest::addColumn<QStringList>("sox");
    QTest::addColumn<int>("rate");
    QTest::addColumn<qint64>("endMs");
    QTest::addColumn<bool>("once");
    QTest::addColumn<QString>("encoder"); // FFmpeg's encoder of a lossy copy; empty keeps sox's FLAC
    const QStringList noise{"synth", "6", "pinknoise", "tremolo", "2.3", "80", "gain", "-6"};
    // The first six entries must stay the format options: onePass() cuts the list there to put the
    // file name between them and the effects. The tremolo gives the envelopes rises and falls to
    // compare.
    const QStringList cd = QStringList{"-r", "44100", "-b", "16", "-c", "2"} + noise;
    const QStringList hires = QStringList{"-r", "96000", "-b", "24", "-c", "2"} + noise;
    const qint64 whole = -1;
    QTest::newRow("16/44.1 kept at 44100") << cd << 44100 << whole << true << QString();
    QTest::newRow("24/96 down to 44100") << hires << 44100 << whole << true << QString();
    QTest::newRow("24/96 down to 48000, the default filter") << hires << 48000 << whole << true << QString();
    QTest::newRow("16/44.1 up to 352800") << cd << 352800 << whole << true << QString();
    QTest::newRow("mono: decoded per use") << (QStringList{"-r", "44100", "-b", "16", "-c", "1"} + noise) << 44100 << whole
                                           << false << QString();
    QTest::newRow("six channels: decoded per use") << (QStringList{"-r", "48000", "-b", "16", "-c", "6"} + noise) << 96000
                                                   << whole << false << QString();
    // The cut ends at 4000 ms of the six seconds. The other rows pass -1, which is also a job's
    // default and decodes to the end.
    QTest::newRow("a cut: decoded per use") << hires << 44100 << qint64(4000) << false << QString();
    // The encoders' priming samples put the first decoded frame after time 0 and are cut away.
    QTest::newRow("MP3 up to 96000") << cd << 96000 << whole << true << QStringLiteral("libmp3lame");
    QTest::newRow("MP3 kept at 44100") << cd << 44100 << whole << true << QStringLiteral("libmp3lame");
    QTest::newRow("AAC up to 48000, the default filter") << cd << 48000 << whole << true << QStringLiteral("aac");
    QTest::newRow("AAC up to 352800") << cd << 352800 << whole << true << QStringLiteral("aac");
}

// Decoding once for loudness, peak and envelopes gives what decoding once per use gives, to the
// last bit; where one decoding cannot stand in, each use decodes on its own.
void TestVersionFacts::onePass()
{
    QFETCH(QStringList, sox);
    QFETCH(int, rate);
    QFETCH(qint64, endMs);
    QFETCH(bool, once);
    QFETCH(QString, encoder);
    // Row names such as "16/44.1 kept at 44100" hold a slash, which would name a folder that does
    // not exist.
    const QString stem =
        m_dir.filePath(QStringLiteral("once-%1").arg(QTest::currentDataTag()).replace(QLatin1Char('/'), QLatin1Char('-')));
    const QString flac = stem + QStringLiteral(".flac");
    // sox wants the format options before the output file and the effects after it.
    QVERIFY(test::runTool("sox", QStringList{"-n"} + sox.mid(0, 6) + QStringList{flac} + sox.mid(6)));
    QString path = flac;
    if (!encoder.isEmpty()) {
        path = stem + (encoder == QLatin1String("aac") ? QStringLiteral(".m4a") : QStringLiteral(".mp3"));
        QVERIFY(test::runTool("ffmpeg", {"-v", "error", "-y", "-i", flac, "-c:a", encoder, "-b:a", "192k", path}));
    }
    Transcoder::Job job;
    job.path = path;
    job.endMs = endMs;
    Info info = probe(job);
    QCOMPARE(info.error, QString());
    align::Features features;
    MeasureExtras extras;
    extras.features = &features;
    // Matches the six seconds that the rows tell sox to synthesise.
    extras.lengthHintMs = 6000;
    QList<double> seen;
    QVERIFY(measure(job, rate, info, [&](double f) { seen << f; }, nullptr, &extras));
    // Whether one decoding served every use is part of the expected result. Without this check, a
    // silent fall back to decoding per use would still give the right numbers.
    QCOMPARE(extras.onePass, once);
    QCOMPARE(extras.featuresMade, once);
    QVERIFY(!seen.isEmpty() && seen.last() == 1.0);
    for (int k = 1; k < seen.size(); ++k)
        QVERIFY(seen[k] >= seen[k - 1]);

    // The same facts, each from a decoding of its own.
    loud::Result track, stereo;
    QCOMPARE(loud::measureBoth(job, &track, &stereo, nullptr, nullptr, nullptr, {}, 0, true), QString());
    // The stereo result counts only if it covered some audio and gave a number; otherwise the
    // track's own result stands, and measure must choose the same way.
    const loud::Result &taken = stereo.secs > 0 && !std::isnan(stereo.lufs) ? stereo : track;
    QCOMPARE(info.lufs, taken.lufs);
    QCOMPARE(info.durMs, int64_t(taken.secs * 1000.0));
    // Only the peak depends on the target rate. The loudness above and the envelopes below come
    // from the job as it is, without a rate set.
    Transcoder::Job atRate = job;
    atRate.rate = rate;
    float peak = 0;
    QCOMPARE(Transcoder::decode(atRate, [&](const float *f, int n) {
                 // n counts frames of two interleaved samples, so 2 * n values are read.
                 for (int k = 0; k < 2 * n; ++k)
                     peak = std::max(peak, std::fabs(f[k]));
                 return true;
             }),
             QString());
    // Guards the comparison below: a decode that gave silence or nothing must not pass as
    // agreement.
    QVERIFY(peak > 0.1f);
    QCOMPARE(info.peakDb, 20.0 * std::log10(double(peak)));
    if (once) {
        align::Features own;
        QCOMPARE(align::features(job, own), QString());
        // Two empty envelopes would be equal as well, so the reference must first be shown to hold
        // data: over 1000 values for six seconds.
        QVERIFY(own.onset.size() > 1000);
        QVERIFY(own.onset == features.onset);
        QVERIFY(own.rmsDelta == features.rmsDelta);
    } else {
        // When the envelopes were not made in the same decoding, the caller's object stays
        // untouched, and the caller has to compute them itself.
        QVERIFY(features.onset.empty() && features.rmsDelta.empty());
    }
}

// Envelopes nobody will wait for are left unmade; the loudness and peak are what they would be.
void TestVersionFacts::envelopesGivenUp()
{
    const QString path = m_dir.filePath("given-up.flac");
    QVERIFY(test::runTool("sox", {"-n", "-r", "96000", "-b", "24", "-c", "2", path, "synth", "6", "pinknoise", "gain", "-6"}));
    Transcoder::Job job;
    job.path = path;
    // The reference: the same file and rate, measured without extras.
    Info plain = probe(job);
    QVERIFY(measure(job, 44100, plain, nullptr, nullptr));
    // The second round, with the flag present but false, shows that handing in the flag does not
    // by itself stop the envelopes.
    for (const bool unwanted : {true, false}) {
        Info info = probe(job);
        align::Features features;
        const std::atomic<bool> flag{unwanted};
        MeasureExtras extras;
        extras.features = &features;
        extras.featuresUnwanted = &flag;
        QVERIFY(measure(job, 44100, info, nullptr, nullptr, &extras));
        // Still one decoding when the envelopes are dropped, so onePass alone does not tell that
        // there are features; featuresMade does.
        QVERIFY(extras.onePass);
        QCOMPARE(extras.featuresMade, !unwanted);
        QCOMPARE(features.onset.empty(), unwanted);
        QCOMPARE(info.lufs, plain.lufs);
        QCOMPARE(info.peakDb, plain.peakDb);
        QCOMPARE(info.durMs, plain.durMs);
    }
}

void TestVersionFacts::jobMaps()
{
    // Missing keys must give the defaults of a fresh job: -1 as the end means the whole file, and
    // -1 as area and track means none chosen. A zero there would be taken for a real value.
    const Transcoder::Job empty = Transcoder::jobFromMap({});
    QCOMPARE(empty.path, QString());
    QCOMPARE(empty.startMs, int64_t(0));
    QCOMPARE(empty.endMs, int64_t(-1));
    QCOMPARE(empty.isoArea, -1);
    QCOMPARE(empty.isoTrack, -1);
    QCOMPARE(empty.wantCodec, QString());
    QCOMPARE(empty.wantChannels, 0);
    QVERIFY(!empty.askDiscStereo);
    Transcoder::Job job;
    job.path = QStringLiteral("/music/Ünïcode/disc.iso");
    // Above 4294967295, so a time squeezed through 32 bits on its way into or out of the map would
    // come back changed.
    job.startMs = 5000000000LL;
    job.endMs = 5000090000LL;
    job.isoArea = 1;
    job.isoTrack = 3;
    job.wantCodec = QStringLiteral("DST");
    job.wantChannels = 6;
    job.askDiscStereo = true;
    const QVariantMap map = Transcoder::jobToMap(job);
    // One entry for each of the eight fields set above. A field added to the map fails here until
    // it is set and compared too; the values above differ from the defaults, so a lost one shows.
    QCOMPARE(map.size(), 8);
    const Transcoder::Job back = Transcoder::jobFromMap(map);
    QCOMPARE(back.path, job.path);
    QCOMPARE(back.startMs, job.startMs);
    QCOMPARE(back.endMs, job.endMs);
    QCOMPARE(back.isoArea, job.isoArea);
    QCOMPARE(back.isoTrack, job.isoTrack);
    QCOMPARE(back.wantCodec, job.wantCodec);
    QCOMPARE(back.wantChannels, job.wantChannels);
    QCOMPARE(back.askDiscStereo, job.askDiscStereo);
}

// The moc output is included below because the class with Q_OBJECT is defined in this source and
// not in a header.
VELMORA_TEST_MAIN(TestVersionFacts)
#include "tst_versionfacts.moc"
