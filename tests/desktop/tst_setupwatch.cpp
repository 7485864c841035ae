// The first-run estimate: its words, its arithmetic per stage, and a watch driven tick by tick
// over a stand-in download and library on the test's own clock; then the program publishing it.
#include "desktop/setupwatch.h"

#include "childprogram.h"
#include "logcollector.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>

#include <csignal>

using velmora::SetupSnapshot;
using velmora::SetupWatch;

namespace {

// A download and a library as the watch reads them: by property name.
struct Stage
{
    QObject download;
    QObject library;
    bool structuresReady = false;
    int finalCheckMode = 0;
    qint64 clock = 10000;

    Stage()
    {
        setDownload(true, QStringLiteral("download"), 0, 0, 0);
        download.setProperty("failed", false);
        download.setProperty("verifying", false);
        download.setProperty("pausedDownload", false);
        download.setProperty("localDay", QString());
        library.setProperty("settingUp", true);
        setScan(QString(), 0, 0, -1);
        library.setProperty("foundAlbums", 0);
    }
    void setDownload(bool active, const QString &phase, int step, qint64 have, qint64 total, qint64 plain = 0)
    {
        download.setProperty("active", active);
        download.setProperty("phase", phase);
        download.setProperty("step", step);
        download.setProperty("bytesHave", have);
        download.setProperty("bytesTotal", total);
        download.setProperty("offerPlainBytes", plain);
    }
    void setScan(const QString &phase, int done, int total, int eta)
    {
        library.setProperty("scanPhase", phase);
        library.setProperty("scanDone", done);
        library.setProperty("scanTotal", total);
        library.setProperty("scanEtaSec", eta);
    }
    std::unique_ptr<SetupWatch> watch(double sampleMs = 330)
    {
        SetupWatch::Sources s;
        s.download = &download;
        s.library = &library;
        s.structuresReady = [this] { return structuresReady; };
        s.finalCheckMode = [this] { return finalCheckMode; };
        s.clockMs = [this] { return clock; };
        s.sample = [sampleMs] { return sampleMs; };
        s.ownTimer = false;
        return std::make_unique<SetupWatch>(s);
    }
    // One tick every 2 s of the test's clock.
    void run(SetupWatch &w, int ticks, const std::function<void()> &between = {})
    {
        for (int i = 0; i < ticks; ++i) {
            clock += 2000;
            if (between)
                between();
            w.tick();
            // The sample answers before the next tick, so every run sees the same speeds.
            w.waitForSample();
        }
    }
};

const QString workingOut = QStringLiteral("Working out how long this will take\u2026");
const QString lead = QStringLiteral("Everything should be ready in about ");

// A snapshot past the download with the look done, for the stage arithmetic.
SetupSnapshot afterLook(int phase, int step = 0)
{
    SetupSnapshot s;
    s.phase = phase;
    s.step = step;
    s.albums = 100;
    s.scanFinished = true;
    return s;
}

} // namespace

class TestSetupWatch : public QObject
{
    Q_OBJECT

private slots:
    void speedFromSample_data()
    {
        QTest::addColumn<double>("ms");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::newRow("reference machine") << 330.0 << 0.75 << 2.6;
        QTest::newRow("fast machine meets the floors") << 66.0 << 0.5 << 1.5;
        QTest::newRow("twice as slow") << 660.0 << 1.5 << 5.2;
        QTest::newRow("no sample") << 0.0 << 0.75 << 2.6;
    }
    void speedFromSample()
    {
        QFETCH(double, ms);
        QFETCH(double, low);
        QFETCH(double, high);
        const velmora::SpeedRange r = velmora::speedRangeFromSample(ms);
        QCOMPARE(r.low, low);
        QCOMPARE(r.high, high);
    }

    void estimateText_data()
    {
        QTest::addColumn<qint64>("low");
        QTest::addColumn<qint64>("high");
        QTest::addColumn<QString>("text");
        QTest::newRow("minutes to minutes") << qint64(1300) << qint64(2000) << lead + "20 to 35 minutes";
        QTest::newRow("an hour to hours") << qint64(5000) << qint64(8000) << lead + "1 to 2 and a half hours";
        QTest::newRow("close ends give one value") << qint64(3000) << qint64(3500) << lead + "an hour";
        QTest::newRow("600 to 700 rounds up to 15") << qint64(600) << qint64(700) << lead + "15 minutes";
        QTest::newRow("74 s is almost ready") << qint64(10) << qint64(74) << QStringLiteral("Almost ready");
        QTest::newRow("75 s is a sentence") << qint64(60) << qint64(75) << lead + "a minute";
        QTest::newRow("a minute to minutes") << qint64(60) << qint64(300) << lead + "1 to 5 minutes";
        QTest::newRow("hours to hours") << qint64(7200) << qint64(14400) << lead + "2 to 4 hours";
        QTest::newRow("an hour and a half stays whole") << qint64(5400) << qint64(10800)
                                                       << lead + "an hour and a half to 3 hours";
        QTest::newRow("half hours stay whole") << qint64(9000) << qint64(18000) << lead + "2 and a half hours to 5 hours";
        QTest::newRow("minutes to an hour") << qint64(1200) << qint64(3400) << lead + "20 minutes to an hour";
        QTest::newRow("unknown") << qint64(-1) << qint64(-1) << workingOut;
        QTest::newRow("unknown low") << qint64(-1) << qint64(900) << workingOut;
    }
    void estimateText()
    {
        QFETCH(qint64, low);
        QFETCH(qint64, high);
        QFETCH(QString, text);
        QCOMPARE(velmora::setupEstimateText(low, high), text);
    }

    void durationText_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<bool>("up");
        QTest::addColumn<QString>("text");
        QTest::newRow("under a minute and a half") << qint64(85) << true << QStringLiteral("a minute");
        QTest::newRow("119 s down") << qint64(119) << false << QStringLiteral("a minute");
        QTest::newRow("119 s up") << qint64(119) << true << QStringLiteral("2 minutes");
        QTest::newRow("five-minute steps down") << qint64(1499) << false << QStringLiteral("20 minutes");
        QTest::newRow("five-minute steps up") << qint64(1201) << true << QStringLiteral("25 minutes");
        QTest::newRow("54 minutes up") << qint64(3240) << true << QStringLiteral("55 minutes");
        QTest::newRow("55 minutes is an hour") << qint64(3300) << false << QStringLiteral("an hour");
        QTest::newRow("an hour and a half") << qint64(5400) << false << QStringLiteral("an hour and a half");
        QTest::newRow("half hours") << qint64(9001) << true << QStringLiteral("3 hours");
        QTest::newRow("two and a half") << qint64(9000) << false << QStringLiteral("2 and a half hours");
    }
    void durationText()
    {
        QFETCH(qint64, seconds);
        QFETCH(bool, up);
        QFETCH(QString, text);
        QCOMPARE(velmora::setupDurationText(seconds, up), text);
    }

    void phaseFromDownload_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QString>("stage");
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("verifying");
        QTest::addColumn<double>("have");
        QTest::addColumn<double>("total");
        QTest::addColumn<double>("plain");
        QTest::addColumn<QString>("localDay");
        QTest::addColumn<int>("phase");
        QTest::addColumn<int>("outStep");
        QTest::newRow("downloading") << true << false << "download" << 0 << false << 10.0 << 100.0 << 4e9 << "" << 1 << 0;
        QTest::newRow("size not known yet") << true << false << "download" << 0 << false << 10.0 << 0.0 << 0.0 << "" << 1 << 0;
        QTest::newRow("download finished") << true << false << "download" << 0 << false << 100.0 << 100.0 << 4e9 << "" << 2 << 0;
        QTest::newRow("unpacking counts plain bytes") << true << false << "download" << 0 << false << 1e9 << 4e9 << 4e9 + 1000
                                                     << "" << 3 << 0;
        QTest::newRow("fixed step 2") << true << false << "fixed" << 2 << false << 0.0 << 0.0 << 0.0 << "" << 4 << 2;
        QTest::newRow("fixed step 6 is the final check") << true << false << "fixed" << 6 << false << 0.0 << 0.0 << 0.0
                                                        << "" << 5 << 0;
        QTest::newRow("verifying is the final check") << true << false << "fixed" << 3 << true << 0.0 << 0.0 << 0.0 << ""
                                                     << 5 << 0;
        QTest::newRow("steps") << true << false << "steps" << 4 << false << 0.0 << 0.0 << 0.0 << "" << 4 << 4;
        QTest::newRow("another stage") << true << false << "catalogue" << 0 << false << 0.0 << 0.0 << 0.0 << "" << 0 << 0;
        QTest::newRow("failed") << false << true << "" << 0 << false << 0.0 << 0.0 << 0.0 << "2026-12-01" << 0 << 0;
        QTest::newRow("nothing in place") << false << false << "" << 0 << false << 0.0 << 0.0 << 0.0 << "" << 0 << 0;
        QTest::newRow("ready") << false << false << "" << 0 << false << 0.0 << 0.0 << 0.0 << "2026-12-01" << 6 << 0;
    }
    void phaseFromDownload()
    {
        velmora::DownloadView d;
        QFETCH(bool, active);
        QFETCH(bool, failed);
        QFETCH(QString, stage);
        QFETCH(int, step);
        QFETCH(bool, verifying);
        QFETCH(double, have);
        QFETCH(double, total);
        QFETCH(double, plain);
        QFETCH(QString, localDay);
        d.active = active;
        d.failed = failed;
        d.phase = stage;
        d.step = step;
        d.verifying = verifying;
        d.bytesHave = have;
        d.bytesTotal = total;
        d.offerPlainBytes = plain;
        d.localDay = localDay;
        const auto [phase, outStep] = velmora::setupPhase(d);
        QTEST(phase, "phase");
        QTEST(outStep, "outStep");
    }

    // Seconds still needed at k = 1 with fixed snapshots; the steps sum to 293 units, the full final
    // check is 72 and the librarian after a look of 100 albums (0.1416 × 100 + 10) = 24.16.
    void remainingPerStage()
    {
        const double librarian = 24.16;
        SetupSnapshot s = afterLook(0);
        QCOMPARE(s.remainingAt(1), -1.0);

        s = afterLook(1);
        s.total = 1e8;
        QCOMPARE(s.remainingAt(1), -1.0); // no rate yet
        s.rate = 1e6;
        QCOMPARE(s.remainingAt(1), 100 + 7 + 30 + 293 + 72 + librarian);
        s.skipStep2 = true;
        QCOMPARE(s.remainingAt(1), 100 + 7 + 30 + 293 - 64 + 72 + librarian);
        s.structuresReady = true; // no steps, and the quick final check
        QCOMPARE(s.remainingAt(1), 100 + 7 + 30 + 30.4 + librarian);
        s.finalCheckMode = 2;     // the check runs after all
        QCOMPARE(s.remainingAt(1), 100 + 7 + 30 + 72 + librarian);

        s = afterLook(2);
        s.elapsed = 6.5;
        QCOMPARE(s.remainingAt(1), 1.05 + 30 + 293 + 72 + librarian);

        s = afterLook(3);
        s.total = 1000;
        s.done = 500;
        s.elapsed = 10;
        QCOMPARE(s.remainingAt(1), 10 + 293 + 72 + librarian);
        s.elapsed = 2; // too early to trust the share done
        QCOMPARE(s.remainingAt(1), 28 + 293 + 72 + librarian);

        s = afterLook(4, 3);
        s.elapsed = 100;
        QCOMPARE(s.remainingAt(1), 67 + 38 + 5 + 1 + 72 + librarian);
        s.elapsed = 1000; // overrun: 15 % of the stage still counted
        QCOMPARE(s.remainingAt(1), 0.15 * 167 + 44 + 72 + librarian);

        s = afterLook(5);
        s.finalCheckMode = 1;
        QCOMPARE(s.remainingAt(2), 2 * 30.4 + 2 * librarian);

        // The look is longer than the album database: it decides.
        s = afterLook(6);
        s.scanFinished = false;
        s.scanEta = 500;
        QCOMPARE(s.remainingAt(1), 500 + librarian);
        s.scanEta = -1;
        s.albumsLeft = 40;
        QCOMPARE(s.remainingAt(1), 40 * 0.238 + librarian);
        s.albums = -1;
        QCOMPARE(s.remainingAt(1), -1.0);
    }

    // A database a thousandth of the published one's size is a thousandth of the work after its
    // download: a half-minute download is not followed by an estimate of half an hour.
    void smallDatabaseIsLittleWork()
    {
        const double librarian = 24.16;
        const double share = 0.001;
        SetupSnapshot s = afterLook(1);
        s.plainBytes = 6795575296.0 * share;
        s.total = 1e6;
        s.rate = 1e5; // ten seconds of download
        const double unpack = 30 * s.plainBytes / 4647682048.0;
        QVERIFY(qAbs(s.remainingAt(1) - (10 + (7 + 293 + 72) * share + unpack + librarian)) < 1e-9);
        s = afterLook(4, 3);
        s.plainBytes = 6795575296.0 * share;
        s.elapsed = 0;
        QVERIFY(qAbs(s.remainingAt(2) - 2 * ((167 + 38 + 5 + 1 + 72) * share + librarian)) < 1e-9);
        // Its size not known: the published one's work, as before.
        s.plainBytes = 0;
        QCOMPARE(s.remainingAt(1), 167 + 38 + 5 + 1 + 72 + librarian);
        QCOMPARE(velmora::stepUnits(3, 6795575296.0 * share), 167 * share);
        QCOMPARE(velmora::finishedUnits(0), 7.0);
    }

    void remainingInLibrarianStages()
    {
        SetupSnapshot s = afterLook(6);
        s.albums = 200;
        s.stage = 1;
        s.stageEta = 100;
        s.stageLeft = 50;
        // The identification's own pace stands for the rest: k' = 100 / 50 / 0.062.
        QVERIFY(qAbs(s.remainingAt(1) - (100 + (0.068 * 200 + 10) * (100.0 / 50 / 0.062))) < 1e-9);
        s.stageEta = -1;
        QVERIFY(qAbs(s.remainingAt(1) - (50 * 0.062 + 0.068 * 200 + 10)) < 1e-9);

        s.stage = 2;
        s.stageLeft = 10;
        QVERIFY(qAbs(s.remainingAt(1) - 0.68) < 1e-9);
        s.stageLeft = 0;
        s.stageElapsed = 20;
        QVERIFY(qAbs(s.remainingAt(1) - (23.6 - 20)) < 1e-9);

        // Without an album count the stage's total stands in; without either nothing is known.
        s = afterLook(6);
        s.albums = -1;
        s.stage = 0;
        s.stageTotal = 500;
        QVERIFY(qAbs(s.remainingAt(1) - (5.8 + 0.062 * 500 + 0.068 * 500 + 10)) < 1e-9);
        s.stageTotal = 0;
        QCOMPARE(s.remainingAt(1), -1.0);
    }

    void rangeWidensAndLearns()
    {
        SetupSnapshot s = afterLook(6);
        s.kLow = 0.75;
        s.kHigh = 2.6;
        // 24.16 × 0.75 × 0.95 and 24.16 × 2.6 × 1.05, rounded.
        QCOMPARE(s.range(), std::make_pair(qint64(17), qint64(66)));
        s.learnedK = 1.0;
        QCOMPARE(s.range(), std::make_pair(qint64(15), qint64(30)));

        // A step that overruns the high speed raises both ends.
        s = afterLook(4, 3);
        s.kLow = 0.75;
        s.kHigh = 2.6;
        s.elapsed = 3 * 167;
        const auto slow = s.range();
        // Three times the units' seconds passed: kLo = 3 (15 % of the step left) and kHi = 1.3 × 3,
        // where 167 × 3.9 − 501 of the step is left.
        const double rest = 38 + 5 + 1 + 72 + 24.16;
        QCOMPARE(slow.first, qint64(std::llround((0.15 * 167 * 3 + rest * 3) * 0.95)));
        QCOMPARE(slow.second, qint64(std::llround((167 * 3.9 - 501 + rest * 3.9) * 1.05)));

        s.albums = -1;
        QCOMPARE(s.range(), std::make_pair(qint64(-1), qint64(-1)));
    }

    // The download's rate from a window of at least 5 s; a stall of more than 6 s makes it unknown,
    // and a known line gives way to "Working out…" only after 30 s of not knowing.
    void stalledDownloadAfterThirtySeconds()
    {
        Stage stage;
        stage.library.setProperty("foundAlbums", 100);
        auto w = stage.watch();
        qint64 have = 0;
        stage.run(*w, 1);
        QCOMPARE(w->text(), workingOut);
        stage.run(*w, 4, [&] {
            have += 2000000;
            stage.setDownload(true, QStringLiteral("download"), 0, have, 1000000000);
        });
        QVERIFY2(w->text().startsWith(lead), qPrintable(w->text()));
        const QString known = w->text();

        int ticks = 0;
        while (w->text() == known && ticks < 30) {
            stage.run(*w, 1);
            ++ticks;
        }
        // Four ticks to pass the stall, then the 30 s hold counted from the first unknown tick.
        QCOMPARE(w->text(), workingOut);
        QCOMPARE(ticks, 19);

        // Bytes again: a fresh window, and after 5 s a rate again.
        stage.run(*w, 4, [&] {
            have += 2000000;
            stage.setDownload(true, QStringLiteral("download"), 0, have, 1000000000);
        });
        QVERIFY(w->text().startsWith(lead));
    }

    // A range that overlaps the shown one waits up to 20 s; one that does not is shown at once.
    void overlapHoldsTwentySeconds()
    {
        Stage stage;
        stage.setDownload(false, QString(), 0, 0, 0);
        stage.download.setProperty("localDay", QStringLiteral("2026-12-01"));
        stage.library.setProperty("foundAlbums", 1000);
        stage.setScan(QStringLiteral("organise"), 0, 1000, 3000);
        auto w = stage.watch();
        stage.run(*w, 1);
        const QString first = w->text();
        QCOMPARE(first, lead + "55 minutes");

        stage.setScan(QStringLiteral("organise"), 0, 1000, 2800); // 2660–2940 overlaps 2850–3150
        int ticks = 0;
        while (w->text() == first && ticks < 20) {
            stage.run(*w, 1);
            ++ticks;
        }
        QCOMPARE(ticks, 10);
        QCOMPARE(w->text(), lead + "50 minutes");

        stage.setScan(QStringLiteral("organise"), 0, 1000, 60);
        stage.run(*w, 1);
        QCOMPARE(w->text(), QStringLiteral("Almost ready"));
    }

    void learningAndSkippedStep()
    {
        Stage stage;
        stage.library.setProperty("foundAlbums", 10);
        auto w = stage.watch();
        stage.setDownload(true, QStringLiteral("steps"), 1, 0, 0);
        stage.run(*w, 1);
        QCOMPARE(w->snapshot().learnedK, -1.0);
        // Step 1 (18 units) takes 36 s, then step 3 comes straight after it.
        stage.run(*w, 17);
        stage.setDownload(true, QStringLiteral("steps"), 3, 0, 0);
        stage.run(*w, 1);
        QVERIFY(w->snapshot().skipStep2);
        QCOMPARE(w->snapshot().learnedK, -1.0); // 18 units are too few to learn from
        // Step 3 (167 units) takes 334 s: 370 s over 185 units is 2 s a unit.
        stage.run(*w, 166);
        stage.setDownload(true, QStringLiteral("steps"), 4, 0, 0);
        stage.run(*w, 1);
        QCOMPARE(w->snapshot().learnedK, 2.0);
        QVERIFY(w->snapshot().skipStep2);
        // From step 4 at 0.65 and 1.2 times the learnt speed: 38 + 5 + 1 + 72 + 0.1416 × 10 + 10 units.
        const double units = 38 + 5 + 1 + 72 + 1.416 + 10;
        QCOMPARE(w->snapshot().range(),
                 std::make_pair(qint64(std::llround(units * 1.3 * 0.95)), qint64(std::llround(units * 2.4 * 1.05))));
        // Back at step 1 (a database prepared again), the estimate no longer counts step 2.
        stage.setDownload(true, QStringLiteral("steps"), 1, 0, 0);
        stage.run(*w, 1);
        QCOMPARE(w->snapshot().remainingAt(1), 18 + 167 + 38 + 5 + 1 + 72 + 1.416 + 10);
    }

    void pausedAndEnded()
    {
        Stage stage;
        stage.library.setProperty("foundAlbums", 10);
        auto w = stage.watch();
        stage.run(*w, 1);
        QVERIFY(!w->text().isEmpty());
        stage.download.setProperty("pausedDownload", true);
        stage.run(*w, 1);
        QCOMPARE(w->text(), QString());
        stage.download.setProperty("pausedDownload", false);
        stage.run(*w, 1);
        QVERIFY(!w->text().isEmpty());

        stage.library.setProperty("settingUp", false);
        stage.run(*w, 1);
        QCOMPARE(w->text(), QString());
        QVERIFY(w->stopped());
        stage.library.setProperty("settingUp", true);
        stage.run(*w, 3);
        QCOMPARE(w->text(), QString());
    }

    // Until the library sets up nothing runs: no sample, no text, and the watch keeps waiting.
    void idleUntilSettingUp()
    {
        Stage stage;
        stage.library.setProperty("settingUp", false);
        auto w = stage.watch(660);
        stage.run(*w, 3);
        QCOMPARE(w->text(), QString());
        QVERIFY(!w->stopped());
        QCOMPARE(w->speedRange().high, 20.0);

        velmora::test::LogCollector log;
        stage.library.setProperty("settingUp", true);
        stage.run(*w, 2);
        QCOMPARE(w->speedRange().low, 1.5);
        QCOMPARE(w->speedRange().high, 5.2);
        QCOMPARE(log.count(QStringLiteral("[first] this machine's sample: 660 ms (k 1.5-5.2)")), 1);
        QCOMPARE(log.count(QStringLiteral("[first] ready in -1--1 s · db 1/0 0 s · k -1.00 · albums -1 · ")), 1);
    }

    // The running program publishes the watch: a new library with a music folder logs its estimate.
    void programPublishesTheWatch()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString music = home.filePath(QStringLiteral("music"));
        QVERIFY(QDir().mkpath(music));
        velmora::test::ChildProgram child;
        const QString config = home.filePath(QStringLiteral("config"));
        QDir().mkpath(config + QStringLiteral("/Velmora"));
        {
            QSettings s(config + QStringLiteral("/Velmora/Velmora.conf"), QSettings::IniFormat);
            s.setValue(QStringLiteral("library/folders"), QStringList{music});
            // A catalogue to wait for (nobody answers there): without one the first run would end
            // with the look, before the watch's first tick.
            s.setValue(QStringLiteral("mb/manifest"), QStringLiteral("https://127.0.0.1:9/catalog.json"));
        }
        child.environment().insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        child.environment().insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        child.environment().insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        child.environment().insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                                   QStringLiteral("unix:path=/nonexistent/velmora-test-bus"));
        child.start({});
        QVERIFY2(child.waitForStderr(QStringLiteral("[first] ready in "), 30000), qPrintable(child.standardError()));
        QVERIFY(child.waitForStderr(QStringLiteral("[first] this machine's sample: "), 30000));
        child.sendSignal(SIGTERM);
        QVERIFY(child.finish(20000));
    }
};

VELMORA_TEST_MAIN(TestSetupWatch)
#include "tst_setupwatch.moc"
