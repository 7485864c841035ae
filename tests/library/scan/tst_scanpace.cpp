/*
 * Checks how a look over the library measures its pace in each folder, raises a question about a
 * slow one, remembers paces between looks and holds back while playback starves. The tests call
 * the look's pass methods directly on one shared Library, with a clock moved by hand and a
 * replaceable read-ahead probe, so beat times are exact. A pass runs from beginRootPass() through
 * noteBeat() to endRootPass(), and its results show in the library's slow-root state or as paces
 * in the meta table. What the look posts reaches the library only when events are processed, so
 * checks on posted state come after settle().
 */
#include "library/schema/dbutil.h"
#include "library/jobs/jobprogress.h"
#include "library/library.h"
#include "common/loc.h"
#include "library/scan/scanpace.h"
#include "library/scan/look.h"
#include "common/sqliteopen.h"
#include "testmain.h"

#include <QtCore/QCryptographicHash>
#include <QtSql/QSqlQuery>
#include <QtTest/QSignalSpy>

#include <memory>

using namespace velmora;

namespace {

// The pace meters read this clock; the tests move it by hand.
qint64 fakeNow = 1'000'000;
qint64 fakeClock() { return fakeNow; }

// Starving for a given number of questions, then not; counts the questions.
int starvingAnswers = 0;
// Both probes add to this and init() does not reset it, so a test sets it to 0 right before the
// step whose questions it counts.
int starvingQuestions = 0;
bool countedStarving()
{
    // Counted before the answer is chosen, so the closing "no" counts as well: with
    // starvingAnswers at 3 the probe is asked four times before a wait can end.
    ++starvingQuestions;
    if (starvingAnswers > 0) {
        --starvingAnswers;
        return true;
    }
    return false;
}
// Never lets a wait end by itself. It suits only tests where no wait may begin, or where a stop or
// a leave request must cut it short; anywhere else the test would hang.
bool alwaysStarving()
{
    ++starvingQuestions;
    return true;
}

} // namespace

// All tests share one Library and one database connection, so state such as a stop request or a
// stored pace would carry over from test to test if init() did not clear it.
class TestScanPace : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Library> lib;
    // A second connection to the library's own database file. Tests plant and read paces through
    // it, and it is also the connection handed to the pass methods.
    QSqlDatabase db;

    // Delivers what the look has queued for the library. Without it slowRoot() and its flags still
    // show the state from before the last pass change.
    void settle() { QCoreApplication::processEvents(); }

    // Call it before newLook(): the remembered pace is loaded into the meter when the pass begins.
    // Paces are microseconds per beat, so 30 ms is 30000. A failed QVERIFY returns from this
    // helper only; the calling test is marked failed but runs on.
    void setStored(const QString &root, bool walk, qint64 pace)
    {
        QSqlQuery q(db);
        q.prepare("INSERT OR REPLACE INTO meta(key,value) VALUES(?,?)");
        q.addBindValue(scan::paceMetaKey(root, walk));
        q.addBindValue(QString::number(pace));
        QVERIFY(q.exec());
    }
    QString stored(const QString &root, bool walk)
    {
        return metaValue(db, scan::paceMetaKey(root, walk));
    }
    void clearPaces() { QVERIFY(QSqlQuery(db).exec("DELETE FROM meta WHERE key LIKE 'walk_us:%' OR key LIKE 'read_us:%'")); }

    // Beats of one kind, each `ms` after the one before.
    void beats(int n, qint64 ms, bool walked = false)
    {
        for (int i = 0; i < n; ++i) {
            // The clock moves before each beat, so n beats span only n - 1 steps from first to
            // last. Tests that check a stored pace add one more step before ending the pass: 200
            // beats of 30 ms span 5970 ms, the extra step makes it 6000, and 6000 / 200 gives
            // exactly 30 ms.
            fakeNow += ms;
            lib->look().noteBeat(walked);
        }
    }

    // A fresh look whose first pass is over `root`.
    void newLook(const QString &root, int index = 0, int count = 1, bool reading = true)
    {
        // Forgets what earlier passes left in the look, such as the fastest folder so far, which
        // would otherwise take part in judging this pass.
        lib->look().resetPacing();
        lib->look().beginRootPass(db, root, index, count, reading);
        settle();
    }

private Q_SLOTS:
    void initTestCase()
    {
        lib = std::make_unique<Library>();
        lib->waitForTidy();
        // A name of its own: the looks that init() asks for open "velmora_scan".
        db = QSqlDatabase::addDatabase("QSQLITE", "velmora_pace_test");
        db.setDatabaseName(libraryDbPath());
        QVERIFY(openSqlite(db, 8000));
        // Installed before the first init(), so every test's look already runs on the hand-moved
        // clock.
        scan::setPaceClock(fakeClock);
    }

    void cleanupTestCase()
    {
        // The clock and the probe are set outside the Library object, so they are put back
        // explicitly and do not depend on its destruction.
        scan::setPaceClock(nullptr);
        scan::setReadAheadProbe(nullptr);
        db.close();
        // Qt wants no QSqlDatabase copy left on a connection when it is removed, so the member is
        // overwritten with an empty one first.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("velmora_pace_test");
        lib.reset();
    }

    void init()
    {
        scan::setReadAheadProbe(nullptr);
        lib->setListening(false);
        // An incremental look clears a stop left by an earlier test; it ends before the test starts.
        QSignalSpy settled(lib.get(), &Library::scanSettled);
        lib->incrementalScan();
        QVERIFY2(QTest::qWaitFor([&]() { return !lib->scanning(); }, 120000), // the look and the owed count after it
                 "the look before the test did not end within two minutes");
        // Cleared after the look has ended, so that no pace stored by that look can reach the
        // test.
        clearPaces();
    }

    // The last column is the pace that the judgement was made against, in microseconds per beat,
    // or 0 when the folder does not count as slow. The rows sit on the edges of the rule: a beat
    // of at least 10 ms and a factor of eight.
    void slowAgainst_data()
    {
        QTest::addColumn<qint64>("pace");
        QTest::addColumn<qint64>("baseline");
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<qint64>("best");
        QTest::addColumn<qint64>("against");
        QTest::newRow("under 10 ms a beat is never slow") << qint64(9999) << qint64(1) << qint64(1) << qint64(1) << qint64(0);
        QTest::newRow("150 ms against 20 ms is not slow yet") << qint64(150000) << qint64(20000) << qint64(20000) << qint64(0) << qint64(0);
        // Eight times 20 ms is exactly 160 ms, so the limit itself already counts as slow.
        QTest::newRow("160 ms against 20 ms is slow") << qint64(160000) << qint64(20000) << qint64(20000) << qint64(0) << qint64(20000);
        // 99999 is far more than eight times the baseline and the best folder, yet matching the
        // remembered pace settles it as not slow.
        QTest::newRow("no slower than ever before ends the judgement") << qint64(99999) << qint64(1000) << qint64(99999) << qint64(1000) << qint64(0);
        QTest::newRow("a remembered 100 ms has no shortcut") << qint64(100000) << qint64(1000) << qint64(100000) << qint64(0) << qint64(1000);
        // 800 ms is eight times the remembered 100 ms, so that figure is returned although the two
        // smaller ones would match as well.
        QTest::newRow("remembered pace is asked first") << qint64(800000) << qint64(1000) << qint64(100000) << qint64(2000) << qint64(100000);
        // Both 5 ms and 10 ms would make 80 ms slow; the answer 10000 shows that the best folder
        // is asked before the baseline.
        QTest::newRow("fastest folder of the look before the pass's own start") << qint64(80000) << qint64(5000) << qint64(0) << qint64(10000) << qint64(10000);
        QTest::newRow("first look of a folder: its own start") << qint64(80000) << qint64(10000) << qint64(0) << qint64(0) << qint64(10000);
        QTest::newRow("nothing to compare with") << qint64(5000000) << qint64(0) << qint64(0) << qint64(0) << qint64(0);
    }

    void slowAgainst()
    {
        QFETCH(qint64, pace);
        QFETCH(qint64, baseline);
        QFETCH(qint64, stored);
        QFETCH(qint64, best);
        QFETCH(qint64, against);
        QCOMPARE(scan::slowAgainst(pace, baseline, stored, best), against);
    }

    void paceKeysFollowTheLocationKey()
    {
        const QString walk = scan::paceMetaKey("/music/a", true);
        const QString read = scan::paceMetaKey("/music/a", false);
        QVERIFY(walk.startsWith("walk_us:"));
        QVERIFY(read.startsWith("read_us:"));
        // The hash is taken over loc::key() and not over the raw path. Both prefixes are eight
        // characters long, which is why mid(8) leaves just the hex digits.
        const QString hex = QCryptographicHash::hash(loc::key("/music/a").toUtf8(), QCryptographicHash::Sha1).toHex();
        QCOMPARE(walk.mid(8), hex);
        QCOMPARE(read.mid(8), hex);
        QVERIFY(scan::paceMetaKey("/music/b", true) != walk);
    }

    // Per-beat times of a pass, in ms: the first 64 beats make the pass's own baseline, the
    // later segments are judged every 16 beats.
    void slowReport_data()
    {
        QTest::addColumn<qint64>("storedPace");
        QTest::addColumn<QList<int>>("segments"); // pairs of (beats, ms per beat)
        QTest::addColumn<int>("reportedAtBeat"); // 0 when never
        // Samples fall at beats 80, 96 and 112. Each shows 160 ms against 20 ms, and the third
        // slow one in a row raises the question.
        QTest::newRow("160 ms against its own 20 ms: third slow sample at beat 112")
            << qint64(20000) << QList<int>{64, 20, 100, 160} << 112;
        QTest::newRow("150 ms against 20 ms stays quiet") << qint64(20000) << QList<int>{64, 20, 100, 150} << 0;
        // Beats 80 and 96 are slow, 112 is fast and clears the count, then 128, 144 and 160 are
        // slow again, so the report comes at 160.
        QTest::newRow("one fast sample between starts the count again")
            << qint64(0) << QList<int>{64, 20, 32, 160, 16, 20, 64, 160} << 160;
        // 64 + 15 is 79 beats, one short of the first sample, so even 5 seconds a beat raises
        // nothing.
        QTest::newRow("fewer than 80 beats are never judged") << qint64(0) << QList<int>{64, 10, 15, 5000} << 0;
        // 40 ms is eight times the pass's own 5 ms, but it is no slower than the remembered 50 ms,
        // and that ends the judgement.
        QTest::newRow("remembered 50 ms and running at 40 ms: never slow")
            << qint64(50000) << QList<int>{64, 5, 100, 40} << 0;
        QTest::newRow("remembered 100 ms has no shortcut: slow against its own start")
            << qint64(100000) << QList<int>{64, 5, 100, 50} << 112;
    }

    void slowReport()
    {
        QFETCH(qint64, storedPace);
        QFETCH(QList<int>, segments);
        QFETCH(int, reportedAtBeat);
        const QString root = "/music/slow";
        if (storedPace > 0)
            setStored(root, false, storedPace);
        newLook(root);
        QCOMPARE(lib->slowRoot(), QString());
        int beat = 0;
        int reported = 0;
        for (int s = 0; s + 1 < segments.size(); s += 2) {
            for (int i = 0; i < segments[s]; ++i) {
                fakeNow += segments[s + 1];
                lib->look().noteBeat(false);
                ++beat;
                // Settled after each beat, so that the beat noted below is the one that raised the
                // question and not a later one.
                settle();
                if (!reported && !lib->slowRoot().isEmpty())
                    reported = beat;
            }
        }
        QCOMPARE(reported, reportedAtBeat);
        if (reported) {
            QCOMPARE(lib->slowRoot(), root);
            QVERIFY(lib->slowRootAlone());
        }
        lib->look().endRootPass(db, root);
        settle();
        QCOMPARE(lib->slowRoot(), QString()); // the end of the pass withdraws the question
    }

    void slowAgainstFastestFolderOfTheLook()
    {
        newLook("/music/fast", 0, 2, true);
        beats(250, 5);
        fakeNow += 5;
        lib->look().endRootPass(db, "/music/fast");
        lib->look().beginRootPass(db, "/music/new", 1, 2, true);
        settle();
        // These beats set the new folder's own baseline to 50 ms. Against that it would never look
        // slow, so the question further down can only come from the comparison with the first
        // folder.
        beats(64, 50);
        settle();
        QCOMPARE(lib->slowRoot(), QString());
        beats(48, 50); // 50 ms is eight times slower than the 5 ms the other folder managed
        settle();
        QCOMPARE(lib->slowRoot(), QString("/music/new"));
        QVERIFY(lib->slowRootLast());
        QVERIFY(!lib->slowRootAlone());
    }

    void storedPace_data()
    {
        QTest::addColumn<qint64>("before"); // 0: none remembered
        QTest::addColumn<int>("beatCount");
        QTest::addColumn<int>("msPerBeat");
        QTest::addColumn<QString>("after"); // empty: nothing stored
        QTest::newRow("first pace of a folder") << qint64(0) << 200 << 30 << "30000";
        QTest::newRow("199 beats store nothing") << qint64(0) << 199 << 30 << "";
        // 10 ms would be four times faster than the remembered 40 ms, but one look may only halve
        // it, so 20000 is stored.
        QTest::newRow("faster improves by half at most") << qint64(40000) << 300 << 10 << "20000";
        // 30 ms lies above half of 40 ms, so the limit does not apply.
        QTest::newRow("a little faster is taken whole") << qint64(40000) << 300 << 30 << "30000";
        QTest::newRow("slower keeps the remembered pace") << qint64(40000) << 300 << 50 << "40000";
    }

    void storedPace()
    {
        QFETCH(qint64, before);
        QFETCH(int, beatCount);
        QFETCH(int, msPerBeat);
        QFETCH(QString, after);
        const QString root = "/music/paced";
        if (before > 0)
            setStored(root, false, before);
        newLook(root);
        beats(beatCount, msPerBeat);
        fakeNow += msPerBeat; // the pass ends one beat's time after its last beat
        lib->look().endRootPass(db, root);
        QCOMPARE(stored(root, false), after);
        QCOMPARE(stored(root, true), QString()); // no walk beats, no walk pace
    }

    void walkPaceEndsAtTheFirstReadBeat()
    {
        const QString root = "/music/both";
        newLook(root, 0, 1, false);
        // 200 beats are the fewest that store a pace. With the 4 ms added below, the walk lasts
        // 800 ms, which gives the 4000 expected at the end.
        beats(200, 4, true);
        fakeNow += 4;
        lib->look().noteBeat(false); // reading starts: the walk's time ends here
        beats(250, 20, false);
        fakeNow += 20;
        lib->look().endRootPass(db, root);
        QCOMPARE(stored(root, true), QString("4000"));
        // 251 read beats from the first one to the end.
        QCOMPARE(stored(root, false), QString::number(qint64(250 * 20 + 20) * 1000 / 251));
    }

    void badRememberedPaceCountsAsNone()
    {
        const QString root = "/music/garbled";
        QSqlQuery q(db);
        q.prepare("INSERT OR REPLACE INTO meta(key,value) VALUES(?, 'fast')");
        q.addBindValue(scan::paceMetaKey(root, false));
        QVERIFY(q.exec());
        newLook(root);
        // The text is not a number and loads as 0, the same as no remembered pace. The pass then
        // stores its 30 ms whole, as for a new folder.
        QCOMPARE(lib->look().readMeter().storedPace.load(), qint64(0));
        beats(200, 30);
        fakeNow += 30;
        lib->look().endRootPass(db, root);
        QCOMPARE(stored(root, false), QString("30000"));
    }

    void questionFlags_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("reading");
        QTest::addColumn<bool>("alone");
        QTest::addColumn<bool>("last");
        QTest::newRow("B of A, B, C while reading") << 1 << 3 << true << false << false;
        // The last flag needs reading as well as the final index: the same folder while walking
        // gives false, and a folder that is the only one counts as alone, not last.
        QTest::newRow("C of A, B, C while reading") << 2 << 3 << true << false << true;
        QTest::newRow("C of A, B, C while walking") << 2 << 3 << false << false << false;
        QTest::newRow("the only folder") << 0 << 1 << true << true << false;
    }

    void questionFlags()
    {
        QFETCH(int, index);
        QFETCH(int, count);
        QFETCH(bool, reading);
        QFETCH(bool, alone);
        QFETCH(bool, last);
        lib->look().resetPacing();
        lib->look().beginRootPass(db, "/music/q", index, count, reading);
        // Raises the question directly, so the flags are tested without running the 112 beats that
        // a real judgement takes.
        lib->look().reportSlowRoot(200000, 20000);
        settle();
        QCOMPARE(lib->slowRoot(), QString("/music/q"));
        QCOMPARE(lib->slowRootAlone(), alone);
        QCOMPARE(lib->slowRootLast(), last);
        // The next pass withdraws the question.
        lib->look().beginRootPass(db, "/music/r", index, count, reading);
        settle();
        QCOMPARE(lib->slowRoot(), QString());
    }

    void leavingAFolder()
    {
        QSignalSpy progress(lib.get(), &Library::scanProgressChanged);
        lib->skipSlowRootForNow(); // no question: nothing happens
        QCOMPARE(lib->leavingRoot(), QString());
        QVERIFY(!lib->look().leaveOrStopRequested());

        newLook("/music/a", 0, 2, false);
        lib->look().reportSlowRoot(200000, 20000);
        settle();
        lib->thisRootLooksStuck(); // a question is shown already: nothing changes
        QCOMPARE(lib->slowRoot(), QString("/music/a"));

        // Takes effect at once, without settle(): the question goes away, leavingRoot() names the
        // folder and the look sees the request.
        lib->skipSlowRootForNow();
        QCOMPARE(lib->slowRoot(), QString());
        QCOMPARE(lib->leavingRoot(), QString("/music/a"));
        QVERIFY(lib->look().leaveOrStopRequested());
        // Beats that still arrive after the request are counted, which shows that the look is
        // alive but has not left the folder yet.
        beats(3, 1, true);
        QCOMPARE(lib->beatsWhileLeaving(), 3);

        // The look drops the pass and goes on with the next folder.
        lib->look().clearLeaving();
        // clearLeaving() ends the request inside the look; the library's leavingRoot() is emptied
        // only when this posted message is delivered.
        lib->look().postLeavingWithdrawn();
        lib->look().beginRootPass(db, "/music/b", 1, 2, false);
        settle();
        QVERIFY(!lib->look().leaveOrStopRequested());
        QCOMPARE(lib->leavingRoot(), QString());
        lib->look().postLeftRoots({"/music/a"});
        settle();
        QCOMPARE(lib->lastScanSkipped(), QStringList{"/music/a"});

        // The next look's walk empties the list.
        lib->look().resetPacing();
        settle();
        QCOMPARE(lib->lastScanSkipped(), QStringList());
        QCOMPARE(lib->beatsWhileLeaving(), 0);
    }

    void leaveRequestForAnEndedPassLeavesNothing()
    {
        newLook("/music/a", 0, 2, true);
        lib->look().reportSlowRoot(200000, 20000);
        settle();
        lib->look().endRootPass(db, "/music/a");
        lib->look().beginRootPass(db, "/music/b", 1, 2, true);
        // The listener answers the question of the pass that already ended.
        lib->skipSlowRootForNow(); // the withdrawals are still queued: slowRoot is still set here
        QVERIFY(!lib->look().leaveOrStopRequested());
        settle();
        QVERIFY(!lib->look().leaveOrStopRequested());
    }

    void stallWatchdogAsks()
    {
        // The scanning flag is set by hand because no real look runs here. The first call to
        // thisRootLooksStuck() must be ignored while the flag is off.
        lib->setScanning(false);
        lib->jobProgress().postRoot("/music/stuck");
        newLook("/music/stuck", 0, 1, false);
        lib->thisRootLooksStuck();
        QCOMPARE(lib->slowRoot(), QString()); // no look runs
        lib->setScanning(true);
        lib->thisRootLooksStuck();
        QCOMPARE(lib->slowRoot(), QString("/music/stuck"));
        QVERIFY(lib->slowRootAlone());
        lib->dismissSlowRoot();
        QCOMPARE(lib->slowRoot(), QString());
        // No look stands behind the flag set above, and the next init() waits until scanning() is
        // false.
        lib->setScanning(false);
    }

    void stopEndsTheWalkAndReading()
    {
        newLook("/music/a");
        QVERIFY(!lib->look().leaveOrStopRequested());
        lib->stopForNow();
        QVERIFY(lib->look().leaveOrStopRequested());
    }

    void noWaitWhileNothingPlays()
    {
        scan::setReadAheadProbe(alwaysStarving);
        starvingQuestions = 0;
        // init() turned listening off, so the probe is not even asked; had it been, alwaysStarving
        // would have started a wait.
        QCOMPARE(lib->look().waitForReadAhead(), qint64(0));
        QCOMPARE(starvingQuestions, 0);
    }

    void waitsWhilePlaybackStarves()
    {
        scan::setReadAheadProbe(countedStarving);
        lib->setListening(true);
        newLook("/music/w");
        // starvingAnswers is still 0 here, so this beat passes without a wait and gives the
        // reference time for the first beat.
        lib->look().noteBeat(true);
        const qint64 firstBeat = lib->look().walkMeter().firstBeatMs.load();
        starvingAnswers = 3; // starving for the first question and two sleeps
        starvingQuestions = 0;
        // One question before the wait, then two that each lead to a sleep, then the "no" that
        // ends it: four in all. The clock stands still meanwhile, so the shift checked below comes
        // from the time waited and keeps a wait from counting as slowness.
        lib->look().noteBeat(true);
        QCOMPARE(starvingQuestions, 4);
        // The wait moved the pass's first beat later by the time waited, at least two sleeps.
        QVERIFY(lib->look().walkMeter().firstBeatMs.load() - firstBeat >= 100);
        QCOMPARE(lib->look().walkMeter().beats.load(), 2);
    }

    void stopEndsAWaitAtOnce()
    {
        scan::setReadAheadProbe(alwaysStarving);
        lib->setListening(true);
        newLook("/music/w");
        lib->stopForNow();
        starvingQuestions = 0;
        lib->look().waitForReadAhead();
        QCOMPARE(starvingQuestions, 2); // asked before the wait and once in it: no sleep
    }

    void leavingEndsAWaitAtOnce()
    {
        scan::setReadAheadProbe(alwaysStarving);
        lib->setListening(true);
        newLook("/music/w");
        lib->look().reportSlowRoot(200000, 20000);
        settle();
        lib->skipSlowRootForNow();
        starvingQuestions = 0;
        lib->look().waitForReadAhead();
        QCOMPARE(starvingQuestions, 2);
        // Takes the leave request back, so it does not outlive this test in the shared look.
        lib->look().clearLeaving();
    }

    void notices()
    {
        QSignalSpy failed(lib.get(), &Library::saveFailed);
        QSignalSpy shelves(lib.get(), &Library::shelvesChanged);
        lib->look().postFolderNotHere("/media/usb/music");
        // Qt Test fails the test if no such message arrives, so this also checks that the line is
        // logged. The record count depends on the library and is left open.
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^\\[scan\\] \\d+ records are on the shelf after 1234 ms"));
        lib->look().postRecordsOnShelf(1234);
        settle();
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(),
                 QString("The folder at /media/usb/music does not hold your records right now. They are kept as they were."));
        QCOMPARE(shelves.count(), 1);
    }

    void wholeDiskFolderIsRemoved()
    {
        QTemporaryDir dir;
        lib->addFolder(dir.path());
        settle();
        QVERIFY(lib->folders().contains(dir.path()));
        QSignalSpy failed(lib.get(), &Library::saveFailed);
        // The look only posts its finding. The library removes the folder and tells the listener
        // when the message is delivered, so both checks wait for settle().
        lib->look().postWholeDisk(dir.path());
        settle();
        QVERIFY(!lib->folders().contains(dir.path()));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), QString("That folder points at the whole disk. Choose the folder your music is in."));
    }
};

VELMORA_TEST_MAIN(TestScanPace)
#include "tst_scanpace.moc"
