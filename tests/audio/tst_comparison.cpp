// Preparing a comparison through the library: the versions' track lists read from the library,
// the song found in each, measured and lined up, and the one answer; abandoned and cancelled
// preparations never answer, and a library closed under a preparation waits for it.
#include "audio/compare/preparation.h"
#include "audio/loudness/meter.h"
#include "audiofixtures.h"
#include "dsdfixture.h"
#include "common/settings.h"
#include "library/details/loudness.h"
#include "library/families/comparepreparation.h"
#include "library/library.h"
#include "libraryfixture.h"
#include "testmain.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <cmath>
#include <condition_variable>
#include <mutex>

using namespace velmora;
using namespace velmora::test::lib;

namespace {

QString tracklistOf(const QStringList &paths, const QStringList &titles, const QList<int> &seconds)
{
    QJsonArray tracks;
    for (int i = 0; i < paths.size(); ++i)
        tracks.append(QJsonObject{{"title", titles[i]},
                                  {"path", paths[i]},
                                  {"time", QStringLiteral("%1:%2").arg(seconds[i] / 60).arg(seconds[i] % 60, 2, 10, QLatin1Char('0'))}});
    return QString::fromUtf8(QJsonDocument(tracks).toJson(QJsonDocument::Compact));
}

QVariantMap pick(const QString &dir, bool perf = false, int track = -1)
{
    QVariantMap p{{"dir", dir}};
    if (perf) {
        p.insert("perf", true);
        p.insert("track", track);
    }
    return p;
}

// A preparer that waits for the test's word before it starts.
struct Gate
{
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    bool entered = false;
    bool finished = false;
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        cv.notify_all();
    }
};

// The real preparation, started only once the gate opens; it says when it began and when it ended,
// and reports a progress on the way (which a closing library must not receive).
ComparePreparation::Preparer gated(std::shared_ptr<Gate> gate)
{
    return [gate](const CompareRequest &in, std::atomic<bool> &stop, const std::function<void(int, double)> &progress) {
        {
            std::unique_lock<std::mutex> lock(gate->mutex);
            gate->entered = true;
            gate->cv.notify_all();
            gate->cv.wait(lock, [&] { return gate->open; });
        }
        progress(0, 0.5);
        QVariantMap r = cmp::prepare(in, stop, progress);
        std::lock_guard<std::mutex> lock(gate->mutex);
        gate->finished = true;
        gate->cv.notify_all();
        return r;
    };
}

} // namespace

class TestComparison : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void twoVersions();
    void loudnessMeasuredBefore();
    void refusals_data();
    void refusals();
    void performances();
    void abandonedNeverAnswer();
    void closedUnderAPreparation();
    void awkwardVersions_data();
    void awkwardVersions();

private:
    void addAlbum(const QString &dir, const QStringList &files, const QStringList &titles, const QList<int> &seconds);
    QVariantMap waitForAnswer(QSignalSpy &spy);
    QTemporaryDir m_mounts;
    QTemporaryDir m_music;
    std::unique_ptr<Library> m_lib;
    QString m_cd, m_hires, m_mp3, m_other;
};

void TestComparison::initTestCase()
{
    useRootOnlyMounts(m_mounts);
    QVERIFY(m_music.isValid());
    const QString root = m_music.path();
    for (const char *d : {"cd", "hires", "mp3", "other", "perfA", "perfB"})
        QVERIFY(QDir(root).mkpath(d));
    // One song of 30 s of noise in bursts; the hi-res copy is 250 ms late and 3 dB down; a bonus
    // track before it in the MP3 version moves it to the second place.
    const QString song = root + "/song.wav";
    QVERIFY(test::runTool("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", song, "synth", "30", "pinknoise", "tremolo", "3", "90",
                                  "gain", "-6"}));
    QVERIFY(test::runTool("sox", {song, "-r", "44100", "-b", "16", root + "/cd/01.flac"}));
    QVERIFY(test::runTool("sox", {song, "-r", "96000", "-b", "24", root + "/hires/01.flac", "pad", "0.25", "0", "gain", "-3"}));
    QVERIFY(test::runTool("sox", {"-n", "-r", "44100", "-c", "2", root + "/mp3/00.mp3", "synth", "9", "sine", "300"}));
    QVERIFY(test::runTool("sox", {song, root + "/mp3/01.mp3"}));
    QVERIFY(test::runTool("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", root + "/other/01.flac", "synth", "200", "sine", "300"}));
    // A performance of two plucked notes; the second performance plays it at half the tempo.
    QVERIFY(test::runTool("sox", {"-n", "-r", "22050", "-c", "2", "-b", "16", root + "/perfA/01.wav", "synth", "6", "pluck", "A3",
                                  "pluck", "E4"}));
    QVERIFY(test::runTool("sox", {root + "/perfA/01.wav", root + "/perfB/01.wav", "tempo", "0.5"}));
}

namespace {

// A DSD64 stereo file of a 16-bit stereo raw stream: each sample held for 64 one-bit samples
// through a second-order modulator, least significant bit first as DSF keeps them.
bool writeDsfOf(const QString &raw, const QString &path)
{
    QFile in(raw);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray pcm = in.readAll();
    const auto *s = reinterpret_cast<const int16_t *>(pcm.constData());
    const qsizetype frames = pcm.size() / 4;
    QByteArray channel[2];
    for (int c = 0; c < 2; ++c) {
        channel[c] = QByteArray(frames * 8, '\0');
        double i1 = 0, i2 = 0, out = 0;
        for (qsizetype f = 0; f < frames; ++f) {
            const double x = 0.5 * s[f * 2 + c] / 32768.0;
            for (int k = 0; k < 64; ++k) {
                i1 += x - out;
                i2 += i1 - out;
                out = i2 >= 0 ? 1.0 : -1.0;
                if (out > 0)
                    channel[c][f * 8 + k / 8] = char(channel[c][f * 8 + k / 8] | (1 << (k % 8)));
            }
        }
    }
    const QByteArray data = test::dsfBlocks(channel[0], channel[1], 4096);
    const QByteArray file = test::dsfHeader() + test::dsfFmt(2, 2822400, 1, uint64_t(frames) * 64, 4096)
                            + test::dsfChunk("data", data);
    QFile outFile(path);
    return outFile.open(QIODevice::WriteOnly) && outFile.write(file) == file.size();
}

} // namespace

void TestComparison::init()
{
    removeLibraryFiles();
    Settings().clear();
    m_lib = std::make_unique<Library>();
    m_lib->waitForTidy();
    m_lib->comparePreparation().setComparePreparer(&cmp::prepare);
    const QString root = m_music.path();
    m_cd = root + "/cd";
    m_hires = root + "/hires";
    m_mp3 = root + "/mp3";
    m_other = root + "/other";
    addAlbum(m_cd, {m_cd + "/01.flac"}, {"Lanterns"}, {30});
    addAlbum(m_hires, {m_hires + "/01.flac"}, {"Lanterns"}, {30});
    addAlbum(m_mp3, {m_mp3 + "/00.mp3", m_mp3 + "/01.mp3"}, {"Intro", "Lanterns"}, {9, 30});
    addAlbum(m_other, {m_other + "/01.flac"}, {"Something else"}, {200});
}

void TestComparison::cleanup()
{
    m_lib.reset();
}

void TestComparison::addAlbum(const QString &dir, const QStringList &files, const QStringList &titles,
                              const QList<int> &seconds)
{
    run("INSERT INTO albums(dir, mtime, title, tracklist, track_count) VALUES(?, 7, ?, ?, ?)",
        {dir, dir.section('/', -1), tracklistOf(files, titles, seconds), int(files.size())});
}

QVariantMap TestComparison::waitForAnswer(QSignalSpy &spy)
{
    if (spy.isEmpty() && !spy.wait(60000))
        return {{"error", "<no answer>"}};
    return spy.takeFirst().at(0).toMap();
}

void TestComparison::twoVersions()
{
    QSignalSpy ready(m_lib.get(), &Library::compareReady);
    QSignalSpy progress(m_lib.get(), &Library::compareProgress);
    m_lib->compareLater({pick(m_cd), pick(m_hires), pick(m_mp3)}, m_cd, 0, 5000, {44100, 48000, 96000, 192000});
    const QVariantMap r = waitForAnswer(ready);
    QVERIFY2(!r.contains("error"), qPrintable(r.value("error").toString()));
    // One version of the CD family: the only playable multiple of 11025.
    QCOMPARE(r.value("rate").toInt(), 44100);
    QCOMPARE(r.value("atMs").toLongLong(), 5000LL);
    QVERIFY(!r.contains("perf"));
    const QVariantList versions = r.value("versions").toList();
    QCOMPARE(versions.size(), 3);
    const QVariantMap a = versions[0].toMap(), b = versions[1].toMap(), c = versions[2].toMap();
    QCOMPARE(a.value("lag").toLongLong(), 0LL);
    QVERIFY(a.value("aligned").toBool());
    QVERIFY(!a.contains("alignPeak"));
    QCOMPARE(b.value("inRate").toInt(), 96000);
    QVERIFY2(b.value("aligned").toBool(), qPrintable(b.value("alignError").toString()));
    QVERIFY2(std::llabs(b.value("lag").toLongLong() - 11025) <= 1, qPrintable(b.value("lag").toString()));
    QCOMPARE(c.value("track").toInt(), 1);
    QVERIFY(c.value("sameSong").toBool());
    QVERIFY(c.value("aligned").toBool());
    const QStringList keysOfB{"dir", "track", "sameSong", "lag", "slope", "aligned", "inverted", "drift", "driftMsPerMin",
                              "beat", "mixDiffers", "ambiguous", "alignError", "alignPeak", "alignSecond", "job", "inRate",
                              "dsd", "channels", "lufs", "peakDb", "durMs"};
    QCOMPARE(QSet<QString>(b.keyBegin(), b.keyEnd()), QSet<QString>(keysOfB.begin(), keysOfB.end()));
    QCOMPARE(b.value("job").toMap().size(), 8);
    // 3 dB quieter: the gains of the quietest-untouched level differ by 3 dB.
    const QVariantList g0 = r.value("gains").toMap().value("0").toList();
    QCOMPARE(g0.size(), 3);
    QVERIFY2(std::fabs((g0[1].toDouble() - g0[0].toDouble()) - 3.0) < 0.2, qPrintable(QStringLiteral("%1 %2").arg(g0[0].toDouble()).arg(g0[1].toDouble())));
    for (const char *mode : {"0", "1", "2", "3"})
        QVERIFY(r.value("refused").toMap().contains(mode) && r.value("padDb").toMap().contains(mode));
    for (const QVariant &g : r.value("gains").toMap().value("3").toList())
        QCOMPARE(g.toDouble(), 0.0);
    QVERIFY(!progress.isEmpty());
    QCOMPARE(ready.count(), 0);
}

// The loudness the library's queue has stored for the album as it is now is taken as it is; a
// row under an older stamp, or of another sound, is measured again. The queue's meter and the
// comparison's give the same figure, so taking one for the other changes no gain.
void TestComparison::loudnessMeasuredBefore()
{
    QSignalSpy ready(m_lib.get(), &Library::compareReady);
    m_lib->compareLater({pick(m_cd), pick(m_hires)}, m_cd, 0, 0, {44100, 48000, 96000});
    const QVariantMap measured = waitForAnswer(ready);
    QVERIFY2(!measured.contains("error"), qPrintable(measured.value("error").toString()));
    const double cdLufs = measured.value("versions").toList().value(0).toMap().value("lufs").toDouble();
    const double hiresLufs = measured.value("versions").toList().value(1).toMap().value("lufs").toDouble();
    QVERIFY(std::isfinite(cdLufs) && std::isfinite(hiresLufs));

    // As the queue measures them.
    double secs[3] = {};
    const QString files[3] = {m_cd + "/01.flac", m_hires + "/01.flac", m_mp3 + "/01.mp3"};
    for (int i = 0; i < 3; ++i) {
        Transcoder::Job job;
        job.path = files[i];
        loud::Result r;
        int channels = 0;
        QCOMPARE(loud::measureBoth(job, &r, nullptr, nullptr, nullptr, &channels, {}, 2), QString());
        secs[i] = r.secs;
        if (i < 2)
            QVERIFY2(std::fabs(r.lufs - (i == 0 ? cdLufs : hiresLufs)) < 0.005, qPrintable(QString::number(r.lufs)));
    }

    const auto store = [](const QString &dir, const QString &sound, int track, qint64 stamp, double lufs) {
        run("INSERT OR REPLACE INTO loudness(dir, sound, track, stamp, lufs, lra, dr, peak, secs, ch, at) "
            "VALUES(?, ?, ?, ?, ?, 5, 10, -1, 30, 2, 1)",
            {dir, sound, track, stamp, lufs});
    };
    store(m_cd, "", 0, loud::stampOf(7), -40.5);
    store(m_cd, "", -1, loud::stampOf(7), -45.0); // the album's own figure is not the song's
    store(m_hires, "", 0, loud::stampOf(6), -50.0); // measured before the album changed
    store(m_hires, "a0", 0, loud::stampOf(7), -50.0); // another sound of the folder
    store(m_mp3, "", 1, loud::stampOf(7), -33.25); // the song is its second track
    m_lib->compareLater({pick(m_cd), pick(m_hires), pick(m_mp3)}, m_cd, 0, 0, {44100, 48000, 96000});
    const QVariantMap r = waitForAnswer(ready);
    QVERIFY2(!r.contains("error"), qPrintable(r.value("error").toString()));
    const QVariantList versions = r.value("versions").toList();
    QCOMPARE(versions.size(), 3);
    QCOMPARE(versions[0].toMap().value("lufs").toDouble(), -40.5);
    QCOMPARE(versions[1].toMap().value("lufs").toDouble(), hiresLufs);
    QCOMPARE(versions[2].toMap().value("lufs").toDouble(), -33.25);
    // What the skipped meter would have said of the length, the decoding says instead.
    for (int i : {0, 2})
        QVERIFY2(std::llabs(versions[i].toMap().value("durMs").toLongLong() - qint64(secs[i] * 1000.0)) <= 1,
                 qPrintable(versions[i].toMap().value("durMs").toString()));
    QVERIFY(versions[1].toMap().value("aligned").toBool());
    const QVariantList g0 = r.value("gains").toMap().value("0").toList();
    QCOMPARE(g0.size(), 3);
    QVERIFY(std::fabs(g0[0].toDouble() - g0[2].toDouble() - (-33.25 - -40.5)) < 1e-9);
}

void TestComparison::refusals_data()
{
    QTest::addColumn<QStringList>("dirs"); // "-" a folder the library does not hold
    QTest::addColumn<QString>("error");
    QTest::newRow("one pick") << QStringList{"cd"} << "Pick two or three versions to compare.";
    QTest::newRow("no pick") << QStringList{} << "Pick two or three versions to compare.";
    QTest::newRow("a version the library lost") << QStringList{"cd", "-"} << "This song is not in version B.";
    QTest::newRow("a song not in it") << QStringList{"cd", "other"} << "This song is not in version B.";
}

void TestComparison::refusals()
{
    QFETCH(QStringList, dirs);
    QFETCH(QString, error);
    QVariantList picks;
    for (const QString &d : dirs)
        picks << pick(d == "-" ? m_music.path() + "/gone" : m_music.path() + "/" + d);
    QSignalSpy ready(m_lib.get(), &Library::compareReady);
    m_lib->compareLater(picks, m_cd, 0, 0, {});
    const QVariantMap r = waitForAnswer(ready);
    QCOMPARE(r, (QVariantMap{{"error", error}}));
}

void TestComparison::performances()
{
    const QString root = m_music.path();
    addAlbum(root + "/perfA", {root + "/perfA/01.wav"}, {"Allegro"}, {6});
    addAlbum(root + "/perfB", {root + "/perfB/01.wav"}, {"Allegro"}, {12});
    QSignalSpy ready(m_lib.get(), &Library::compareReady);
    m_lib->compareLater({pick(root + "/perfA", true, 0), pick(root + "/perfB", true, 0)}, root + "/perfA", 0, 0, {});
    const QVariantMap r = waitForAnswer(ready);
    QVERIFY2(!r.contains("error"), qPrintable(r.value("error").toString()));
    QVERIFY(r.value("perf").toBool());
    const QVariantMap b = r.value("versions").toList().value(1).toMap();
    QVERIFY(b.value("perf").toBool());
    QVERIFY(b.value("aligned").toBool());
    QVERIFY(!b.contains("alignPeak"));
    const QVariantList warp = b.value("warp").toList();
    QVERIFY(warp.size() >= 2);
    for (int k = 1; k < warp.size(); ++k)
        QVERIFY(warp[k].toList()[0].toDouble() > warp[k - 1].toList()[0].toDouble()
                && warp[k].toList()[1].toDouble() > warp[k - 1].toList()[1].toDouble());
    QVERIFY(b.contains("warpCost"));
    // A pick whose track is not on its record.
    m_lib->compareLater({pick(root + "/perfA", true, 0), pick(root + "/perfB", true, 4)}, root + "/perfA", 0, 0, {});
    QCOMPARE(waitForAnswer(ready), (QVariantMap{{"error", "Performance B could not be found."}}));
}

// A newer request abandons the one under way, which never answers; a cancel leaves no answer at all.
void TestComparison::abandonedNeverAnswer()
{
    auto gate = std::make_shared<Gate>();
    m_lib->comparePreparation().setComparePreparer(gated(gate));
    QSignalSpy ready(m_lib.get(), &Library::compareReady);
    m_lib->compareLater({pick(m_cd)}, m_cd, 0, 1, {});
    m_lib->compareLater({pick(m_cd), pick(m_other)}, m_cd, 0, 2, {});
    gate->release();
    QVERIFY(ready.wait(60000));
    QCOMPARE(ready.takeFirst().at(0).toMap().value("error").toString(), QStringLiteral("This song is not in version B."));
    QTest::qWait(50);
    QCOMPARE(ready.count(), 0);

    auto held = std::make_shared<Gate>();
    m_lib->comparePreparation().setComparePreparer(gated(held));
    m_lib->compareLater({pick(m_cd)}, m_cd, 0, 0, {});
    m_lib->compareCancel();
    held->release();
    {
        std::unique_lock<std::mutex> lock(held->mutex);
        QVERIFY(held->cv.wait_for(lock, std::chrono::seconds(30), [&] { return held->finished; }));
    }
    QCoreApplication::processEvents();
    QTest::qWait(20);
    QCOMPARE(ready.count(), 0);
}

// The library closes while a preparation measures: it waits for the worker, which posts nothing to it.
void TestComparison::closedUnderAPreparation()
{
    auto gate = std::make_shared<Gate>();
    m_lib->comparePreparation().setComparePreparer(gated(gate));
    m_lib->compareLater({pick(m_cd), pick(m_hires)}, m_cd, 0, 0, {});
    {
        std::unique_lock<std::mutex> lock(gate->mutex);
        QVERIFY(gate->cv.wait_for(lock, std::chrono::seconds(30), [&] { return gate->entered; }));
    }
    std::thread opener([gate]() {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        gate->release();
    });
    m_lib.reset();
    opener.join();
    QCoreApplication::processEvents();
}

// Versions that are hard to hold against the CD: each gets an answer, never a hang, and what the
// answer says is what the listener would want to know.
void TestComparison::awkwardVersions_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("seconds");     // the length its track list gives
    QTest::addColumn<bool>("aligned");
    QTest::addColumn<int>("channels");
    QTest::newRow("three minutes longer") << "longer" << 210 << true << 2;
    QTest::newRow("cut off half-way") << "cut" << 30 << true << 2;
    QTest::newRow("silence") << "silence" << 30 << false << 2;
    QTest::newRow("six channels") << "six" << 30 << true << 6;
    QTest::newRow("DSD") << "dsd" << 30 << true << 2;
}

void TestComparison::awkwardVersions()
{
    QFETCH(QString, kind);
    QFETCH(int, seconds);
    QFETCH(bool, aligned);
    QFETCH(int, channels);
    const QString root = m_music.path();
    const QString dir = root + "/awkward-" + kind;
    QVERIFY(QDir(root).mkpath(dir));
    const QString song = root + "/song.wav";
    QString file = dir + "/01.flac";
    if (kind == "longer") {
        QVERIFY(test::runTool("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", root + "/tail.wav", "synth", "180", "brownnoise",
                                      "gain", "-20"}));
        QVERIFY(test::runTool("sox", {song, root + "/tail.wav", file}));
    } else if (kind == "cut") {
        // A FLAC file whose second half never arrived.
        QFile whole(m_cd + "/01.flac");
        QVERIFY(whole.open(QIODevice::ReadOnly));
        const QByteArray bytes = whole.readAll();
        QFile half(file);
        QVERIFY(half.open(QIODevice::WriteOnly));
        QCOMPARE(half.write(bytes.left(bytes.size() / 2)), qint64(bytes.size() / 2));
    } else if (kind == "silence") {
        QVERIFY(test::runTool("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", "-D", file, "trim", "0", "30"}));
    } else if (kind == "six") {
        QVERIFY(test::runTool("sox", {song, "-c", "6", file, "remix", "1", "2", "1,2", "0", "1", "2"}));
    } else {
        file = dir + "/01.dsf";
        QVERIFY(test::runTool("sox", {song, "-t", "raw", "-e", "signed", "-b", "16", "-c", "2", root + "/song.raw"}));
        QVERIFY(writeDsfOf(root + "/song.raw", file));
    }
    addAlbum(dir, {file}, {"Lanterns"}, {seconds});
    QSignalSpy ready(m_lib.get(), &Library::compareReady);
    m_lib->compareLater({pick(m_cd), pick(dir)}, m_cd, 0, 5000, {44100, 48000, 88200, 96000});
    const QVariantMap r = waitForAnswer(ready);
    QVERIFY2(!r.contains("error"), qPrintable(r.value("error").toString()));
    const QVariantMap b = r.value("versions").toList().value(1).toMap();
    QCOMPARE(b.value("channels").toInt(), channels);
    QCOMPARE(b.value("dsd").toBool(), kind == "dsd");
    QCOMPARE(b.value("aligned").toBool(), aligned);
    // The DSD version comes out of its decoder's filter a few samples late; the lag found is that.
    if (aligned)
        QVERIFY2(std::llabs(b.value("lag").toLongLong()) <= (kind == "dsd" ? 4 : 1), qPrintable(b.value("lag").toString()));
    // Silence matches nothing: the rhythm is tried and finds nothing either, which the session
    // tells in words; it is no error of the preparation.
    else
        QVERIFY(b.value("mixDiffers").toBool() && b.value("alignError").toString().isEmpty());
    // Whatever B holds, every level's gains are numbers the engine can apply.
    for (const QString &mode : {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")})
        for (const QVariant &g : r.value("gains").toMap().value(mode).toList())
            QVERIFY2(std::isfinite(g.toDouble()), qPrintable(mode));
    if (kind != "dsd")
        return;
    // Its loudness stored, the DSD version is decoded once, for the peak, and keeps its length.
    run("INSERT INTO loudness(dir, sound, track, stamp, lufs, ch) VALUES(?, '', 0, ?, -37.75, 2)", {dir, loud::stampOf(7)});
    m_lib->compareLater({pick(m_cd), pick(dir)}, m_cd, 0, 5000, {44100, 48000, 88200, 96000});
    const QVariantMap again = waitForAnswer(ready);
    QVERIFY2(!again.contains("error"), qPrintable(again.value("error").toString()));
    const QVariantMap b2 = again.value("versions").toList().value(1).toMap();
    QCOMPARE(b2.value("lufs").toDouble(), -37.75);
    QCOMPARE(b2.value("peakDb").toDouble(), b.value("peakDb").toDouble());
    QVERIFY2(std::llabs(b2.value("durMs").toLongLong() - b.value("durMs").toLongLong()) <= 1,
             qPrintable(QStringLiteral("%1 %2").arg(b2.value("durMs").toLongLong()).arg(b.value("durMs").toLongLong())));
    QVERIFY(b2.value("aligned").toBool());
}

VELMORA_TEST_MAIN(TestComparison)
#include "tst_comparison.moc"
