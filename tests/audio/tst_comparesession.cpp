// The comparison session: starting, refusals, levels, changes of song, the end and the resume
// point, the blind test with its odds, and the words for each version; over an engine playing
// through a test card in real time and a library whose preparations the test answers itself.
#include "app/startup/objectgraph.h"
#include "audio/audioengine.h"
#include "audio/compare/comparesession.h"
#include "audiofixtures.h"
#include "common/settings.h"
#include "enginerig.h"
#include "library/families/comparepreparation.h"
#include "library/library.h"
#include "libraryfixture.h"
#include "testmain.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

using namespace velmora;

namespace {

// One chosen version as the session receives it. The label and the name differ on purpose, "CD"
// against "CD name", so a summary shows which of the two it used. Only a performance gets the
// "perf" and "track" keys.
QVariantMap pick(const QString &dir, const QString &label, bool perf = false)
{
    QVariantMap p{{"dir", dir}, {"label", label}, {"name", label + " name"}, {"format", "FLAC"}, {"wayKind", ""}, {"wayKey", ""}};
    if (perf) {
        p.insert("perf", true);
        p.insert("track", 0);
    }
    return p;
}

// One version as a preparation would report it: lined up, no drift, stereo at 48 kHz. Entries in
// more replace the defaults, because insert overwrites a key already there, so a test names only
// what differs.
QVariantMap version(const QString &path, const QVariantMap &more = {})
{
    QVariantMap v{{"job", QVariantMap{{"path", path}}}, {"lag", 0}, {"slope", 0.0}, {"aligned", true}, {"durMs", 20000},
                  {"channels", 2}, {"inRate", 48000}, {"dsd", false}};
    for (auto it = more.begin(); it != more.end(); ++it)
        v.insert(it.key(), it.value());
    return v;
}

// A finished preparation as the library would announce it. Gains, padding and refusals are keyed
// by level, "0" to "3", and each gain list has one entry per version. The default rate is that of
// both test tones and is among the rates init() saves for the card.
QVariantMap prepared(const QVariantList &versions, qint64 atMs = 0, int rate = 48000)
{
    QVariantList zeros;
    for (int i = 0; i < versions.size(); ++i)
        zeros << 0.0;
    QVariantList down = zeros;
    // Level 0 turns the first version down by 3.2 dB and leaves the others alone. Writing to index
    // 0 needs at least one version in the list. Level 1 is marked refused below, which the level
    // tests rely on.
    down[0] = -3.2;
    return {{"rate", rate},
            {"atMs", atMs},
            {"versions", versions},
            {"gains", QVariantMap{{"0", down}, {"1", zeros}, {"2", zeros}, {"3", zeros}}},
            {"padDb", QVariantMap{{"0", 0.0}, {"1", 0.0}, {"2", 0.0}, {"3", 0.0}}},
            {"refused", QVariantMap{{"0", false}, {"1", true}, {"2", false}, {"3", false}}}};
}

} // namespace

// Each test starts a session, emits the library's compareReady itself, and then checks both the
// session and the real engine behind it. Where the engine follows in its own time the checks wait
// with a timeout. What the session answers directly is compared at once.
class TestCompareSession : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void starting();
    void levelsAndSelection();
    void changeOfSong();
    void stopEndAndResume();
    void playbackAfterAStopSounds();
    void comparable_data();
    void comparable();
    void chance_data();
    void chance();
    void blindTest();
    void blindTestAtTheEndOfTheSong_data();
    void blindTestAtTheEndOfTheSong();
    void blindSummaries_data();
    void blindSummaries();
    void words_data();
    void words();
    void notesAndSnapshot();

private:
    // A session started by the desktop and given its prepared comparison.
    void startReady(const QVariantList &versions, const QVariantList &picks = {});
    // These two folders and the tones in m_dir serve the whole run, while the rig, library and
    // session are made afresh for each test.
    QTemporaryDir m_dir;
    QTemporaryDir m_mounts;
    QString m_a, m_b;
    // The session is built on the rig's engine, so the rig is declared first: members are
    // destroyed in reverse order, and the engine then outlives the session even if cleanup() has
    // not run.
    std::unique_ptr<test::EngineRig> m_rig;
    std::unique_ptr<Library> m_lib;
    std::unique_ptr<CompareSession> m_s;
};

void TestCompareSession::initTestCase()
{
    test::lib::useRootOnlyMounts(m_mounts);
    QVERIFY(m_dir.isValid());
    // The two tones differ only in pitch. At 30 seconds they outlast the few seconds a test
    // listens, so no song runs out by itself in the middle of a check.
    m_a = test::makeTone(m_dir.path(), "a.flac", 48000, 16, 2, 30.0, 440);
    m_b = test::makeTone(m_dir.path(), "b.flac", 48000, 16, 2, 30.0, 660);
    QVERIFY(!m_a.isEmpty() && !m_b.isEmpty());
}

void TestCompareSession::init()
{
    // Settings and library files are emptied before any object is built, so nothing a former test
    // saved reaches this one. The card's rates must be written after the clearing and before the
    // rig is made.
    Settings().clear();
    test::lib::removeLibraryFiles();
    // The card's rates as a play would have learned them: used directly, not shared.
    Settings().setValue("audio/caps_" + AudioEngine::deviceKeyPart(QStringLiteral("hw:CARD=Cmp,DEV=0")),
                        "v2;shared=0;ch=2;c2=p16:44100,48000/p32:96000,48000,44100/dsd:");
    m_rig = std::make_unique<test::EngineRig>(test::realTimeScript(), QStringLiteral("hw:CARD=Cmp,DEV=0"));
    m_lib = std::make_unique<Library>();
    m_lib->waitForTidy();
    // The test hands the session its prepared comparisons itself.
    m_lib->comparePreparation().setComparePreparer(
        [](const CompareRequest &, std::atomic<bool> &, const std::function<void(int, double)> &) {
            return QVariantMap();
        });
    // The preparer is replaced before the session is connected, so no start can set off a real
    // preparation.
    m_s = std::make_unique<CompareSession>(*m_rig->engine);
    connectCompareSide(*m_lib, *m_s);
    // A fixed seed makes the blind test's button order the same in every run, so a failure can be
    // repeated.
    m_s->seedShuffle(1);
}

void TestCompareSession::cleanup()
{
    // The session goes first because it works on the engine. The engine is then stopped while it
    // still exists, and the rig that holds it goes last. The check on the rig covers an init()
    // that failed before making one.
    m_s.reset();
    if (m_rig && m_rig->engine)
        m_rig->engine->stop();
    m_lib.reset();
    m_rig.reset();
}

// Starts on track 2 of /a, the numbers that the song change and resume tests count from. The last
// argument is force, so a session already running is replaced.
void TestCompareSession::startReady(const QVariantList &versions, const QVariantList &picks)
{
    const QVariantList chosen = picks.isEmpty() ? QVariantList{pick("/a", "CD"), pick("/b", "Hi-res")} : picks;
    QCOMPARE(m_s->start(chosen, "/a", 2, 0, -1, "Lanterns", "desktop", "desktop", "This computer", true), QString());
    // The spy is set up after the start and before the result, so it counts only what this result
    // causes. Exactly one readyReached is expected, and it must come during the emit itself.
    QSignalSpy reached(m_s.get(), &CompareSession::readyReached);
    Q_EMIT m_lib->compareReady(prepared(versions));
    QCOMPARE(reached.count(), 1);
    QCOMPARE(m_s->phase(), QStringLiteral("ready"));
}

void TestCompareSession::starting()
{
    // A single version gives nothing to compare. The refusal is the word "pick", and neither the
    // generation nor the phase may move.
    const int gen = m_s->gen();
    QCOMPARE(m_s->start({pick("/a", "CD")}, "/a", 0, 0, -1, "", "desktop", "desktop", "This computer", true), QStringLiteral("pick"));
    QCOMPARE(m_s->gen(), gen);
    QCOMPARE(m_s->phase(), QStringLiteral("idle"));
    // Four picks are not refused: the session keeps three of them, with one progress entry for
    // each.
    QCOMPARE(m_s->start({pick("/a", "1"), pick("/b", "2"), pick("/c", "3"), pick("/d", "4")}, "/a", 0, 0, -1, "", "desktop",
                        "desktop", "This computer", true),
             QString());
    QCOMPARE(m_s->picks().size(), 3);
    QCOMPARE(m_s->progress().size(), 3);
    QCOMPARE(m_s->phase(), QStringLiteral("preparing"));
    QVERIFY(m_s->exclusive());
    // Progress is taken while preparing, for three versions at most.
    Q_EMIT m_lib->compareProgress(1, 0.25);
    // Index 3 lies past the three versions and must be ignored, so only the 0.25 for index 1 shows
    // in the list.
    Q_EMIT m_lib->compareProgress(3, 0.5);
    QCOMPARE(m_s->progress(), (QVariantList{0.0, 0.25, 0.0}));
    // A failed preparation says why and plays nothing.
    Q_EMIT m_lib->compareReady({{"error", "No common rate this output can play."}});
    QCOMPARE(m_s->phase(), QStringLiteral("error"));
    QCOMPARE(m_s->error(), QStringLiteral("No common rate this output can play."));
    QVERIFY(!m_s->press(0));

    startReady({version(m_a), version(m_b)});
    QTRY_VERIFY_WITH_TIMEOUT(m_rig->engine->comparing(), 10000);
    // A phone asks without force while the desktop compares: busy; the phone's own session it
    // may replace at any time.
    QCOMPARE(m_s->start({pick("/a", "CD"), pick("/b", "Hi-res")}, "/a", 0, 0, -1, "", "remote", "phone-1", "Phone", false),
             QStringLiteral("busy"));
    QCOMPARE(m_s->ownerKind(), QStringLiteral("desktop"));
    // With force the phone takes the session over from the desktop. The next start has no force
    // and still succeeds, since the owner is now the same phone.
    QCOMPARE(m_s->start({pick("/a", "CD"), pick("/b", "Hi-res")}, "/a", 0, 0, -1, "", "remote", "phone-1", "Phone", true),
             QString());
    QCOMPARE(m_s->start({pick("/a", "CD"), pick("/b", "Hi-res")}, "/a", 0, 0, -1, "", "remote", "phone-1", "Phone", false),
             QString());
    QCOMPARE(m_s->ownerId(), QStringLiteral("phone-1"));
    // The session belongs to the phone, so this call must leave it alone, still preparing.
    m_s->stopIfDesktop();
    QCOMPARE(m_s->phase(), QStringLiteral("preparing"));
    // A result that comes after a stop is dropped.
    QVERIFY(m_s->stop());
    Q_EMIT m_lib->compareReady(prepared({version(m_a), version(m_b)}));
    QCOMPARE(m_s->phase(), QStringLiteral("idle"));
    QVERIFY(!m_s->ready());
}

void TestCompareSession::levelsAndSelection()
{
    QVERIFY(m_s->start({pick("/a", "CD"), pick("/b", "Hi-res")}, "/a", 0, 0, -1, "", "desktop", "desktop", "x", true).isEmpty());
    // Nothing can be selected before the result is in, even an index that will be valid later.
    QVERIFY(!m_s->press(1));
    // A level chosen while preparing is held only until the result sets its own.
    QVERIFY(m_s->setLevel(2));
    QCOMPARE(m_s->level(), 2);
    Q_EMIT m_lib->compareReady(prepared({version(m_a), version(m_b)}));
    QCOMPARE(m_s->level(), 0);
    // Two versions have the indexes 0 and 1, so 2 is out of range.
    QVERIFY(!m_s->press(2));
    QVERIFY(m_s->press(1));
    QCOMPARE(m_s->selected(), 1);
    // The session's own selection changes at once, but the engine switches in its own time, so its
    // side is waited for.
    QTRY_COMPARE_WITH_TIMEOUT(m_rig->engine->compareSelected(), 1, 5000);
    // Each is turned down for its own reason: 4 and -1 are no levels, 0 is the level already set,
    // and 1 is marked refused by prepared().
    for (int l : {4, -1, 0, 1})
        QVERIFY2(!m_s->setLevel(l), qPrintable(QString::number(l)));
    QVERIFY(m_s->refused(1));
    // A level that does not exist counts as not refused; setLevel() turns it down by its range
    // instead.
    QVERIFY(!m_s->refused(7));
    QVERIFY(m_s->setLevel(3));
    QCOMPARE(m_s->level(), 3);
    // A press may carry the generation its sender last saw. A mismatch is refused, so a press
    // meant for another song cannot act on this one.
    const int gen = m_s->gen();
    QVERIFY(!m_s->press(0, gen + 1));
    QVERIFY(m_s->press(0, gen));
}

void TestCompareSession::changeOfSong()
{
    startReady({version(m_a), version(m_b)});
    QVERIFY(m_s->setLevel(2));
    QVERIFY(m_s->press(1));
    const int gen = m_s->gen();
    // startReady() began on track 2, so this asks for the song already playing: it succeeds but
    // starts no new preparation, and the generation stays.
    QVERIFY(m_s->changeSong(2, "Lanterns"));
    QCOMPARE(m_s->gen(), gen);
    QVERIFY(m_s->changeSong(3, "Paper Boats"));
    QCOMPARE(m_s->gen(), gen + 1);
    QCOMPARE(m_s->phase(), QStringLiteral("preparing"));
    QCOMPARE(m_s->song(), QStringLiteral("Paper Boats"));
    QVERIFY(!m_s->press(0, gen));
    Q_EMIT m_lib->compareReady(prepared({version(m_a), version(m_b)}));
    // Unlike a first start, which falls back to level 0, a change of song carries the chosen level
    // and version over to the new result.
    QCOMPARE(m_s->level(), 2);
    QCOMPARE(m_s->selected(), 1);
    // Performances do not change song.
    QVERIFY(m_s->stop());
    // Both picks carry the perf flag, and that rules out the blind test as well as a change of
    // song.
    startReady({version(m_a), version(m_b)}, {pick("/a", "One", true), pick("/b", "Two", true)});
    QVERIFY(!m_s->changeSong(4, "x"));
    QVERIFY(!m_s->blindStart());
}

void TestCompareSession::stopEndAndResume()
{
    startReady({version(m_a), version(m_b)});
    // The comparison has to be under way first, or the resume point checked below could lie at 0.
    QTRY_VERIFY_WITH_TIMEOUT(m_rig->engine->comparing() && m_rig->engine->position() > 200, 10000);
    QVERIFY(m_s->stop());
    const QVariantMap resume = m_s->resumePoint();
    QCOMPARE(resume.value("dir").toString(), QStringLiteral("/a"));
    QCOMPARE(resume.value("track").toInt(), 2);
    QVERIFY(resume.value("ms").toLongLong() > 0);
    // Nothing is left to stop, and the second call says so by returning false.
    QVERIFY(!m_s->stop());
    // The end of the song moves the resume point to the next song at its start.
    startReady({version(m_a), version(m_b)});
    // The signal is emitted by hand to avoid waiting out the tone. The session started on track 2,
    // so the resume point becomes track 3 at 0 ms.
    Q_EMIT m_rig->engine->compareFinished();
    QCOMPARE(m_s->phase(), QStringLiteral("ended"));
    QCOMPARE(m_s->endWhy(), QStringLiteral("End of the song"));
    QCOMPARE(m_s->resumePoint(), (QVariantMap{{"dir", "/a"}, {"track", 3}, {"ms", qint64(0)}}));
    QVERIFY(m_s->playAgain());
    QCOMPARE(m_s->phase(), QStringLiteral("ready"));
    // A stop that comes from the engine also ends the session, with its own reason, and keeps a
    // resume point. The session can still be closed with stop() afterwards.
    Q_EMIT m_rig->engine->compareStopped();
    QCOMPARE(m_s->endWhy(), QStringLiteral("Stopped"));
    QVERIFY(!m_s->resumePoint().isEmpty());
    QVERIFY(m_s->stop());
    // Ordinary playback anywhere forgets it.
    m_rig->engine->play(m_a);
    QTRY_VERIFY_WITH_TIMEOUT(m_s->resumePoint().isEmpty(), 10000);
}

// A comparison stopped part way leaves the engine free: the record's own track then plays on.
void TestCompareSession::playbackAfterAStopSounds()
{
    startReady({version(m_a), version(m_b), version(m_a)},
               {pick("/a", "CD"), pick("/b", "Hi-res"), pick("/c", "SACD")});
    QTRY_VERIFY_WITH_TIMEOUT(m_rig->engine->comparing() && m_rig->engine->position() > 300, 10000);
    QVERIFY(m_s->stop());
    m_rig->engine->play(m_b);
    // The position must pass 600, beyond the 300 waited for in the comparison, so the track is
    // seen to play on and not merely to start.
    QTRY_VERIFY_WITH_TIMEOUT(!m_rig->engine->comparing() && m_rig->engine->position() > 600, 10000);
    QVERIFY2(!m_rig->engine->getFormatInfo().startsWith("Comparing"), qPrintable(m_rig->engine->getFormatInfo()));
    QVERIFY(m_rig->engine->playing());
}

void TestCompareSession::comparable_data()
{
    QTest::addColumn<QVariantMap>("row");
    QTest::addColumn<bool>("ok");
    // This row has no "playable" entry, so a missing one counts as playable; only an explicit
    // false rules a version out.
    QTest::newRow("a plain folder") << QVariantMap{{"sound", "Stereo"}} << true;
    QTest::newRow("not playable") << QVariantMap{{"playable", false}} << false;
    QTest::newRow("5.1") << QVariantMap{{"sound", "5.1 Surround"}} << false;
    // A row whose hint names another stream of the same disc needs a wayKey to be comparable. The
    // last row shows that the kind "dvda" is refused even with a key.
    QTest::newRow("another stream without its key") << QVariantMap{{"hint", "same disc, other stream: 2.0"}} << false;
    QTest::newRow("another stream with its key") << QVariantMap{{"hint", "same disc, other stream: 2.0"}, {"wayKey", "w/1"}} << true;
    QTest::newRow("a DVD-Audio second sound") << QVariantMap{{"hint", "same disc, other stream"}, {"wayKey", "w/2"}, {"wayKind", "dvda"}}
                                              << false;
}

void TestCompareSession::comparable()
{
    QFETCH(QVariantMap, row);
    QFETCH(bool, ok);
    QCOMPARE(comparableVersion(row), ok);
}

void TestCompareSession::chance_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("m");
    QTest::addColumn<int>("w");
    // The chance that any one of n versions is chosen at least w times in m rounds of pure
    // guessing. For 2 versions, 6 rounds and 5 choices it is 2 × (6 + 1) / 64 = 0.21875. For 3
    // versions and 4 choices it is 3 × (60 + 12 + 1) / 729 = 0.30041.
    QTest::addColumn<double>("p");
    QTest::addColumn<QString>("odds");
    QTest::newRow("2 6 5") << 2 << 6 << 5 << 0.21875 << "about 1 time in 5";
    // The words use coarse steps, not the exact figure: 0.03125 is 1 in 32 and is told as 50,
    // while 0.00412 is about 1 in 243 and is told as 200.
    QTest::newRow("2 6 6") << 2 << 6 << 6 << 0.03125 << "about 1 time in 50";
    QTest::newRow("3 6 4") << 3 << 6 << 4 << 0.30041 << "about 1 time in 3";
    QTest::newRow("3 6 5") << 3 << 6 << 5 << 0.05350 << "about 1 time in 20";
    QTest::newRow("3 6 6") << 3 << 6 << 6 << 0.00412 << "about 1 time in 200";
    QTest::newRow("2 5 4") << 2 << 5 << 4 << 0.375 << "about 1 time in 3";
    QTest::newRow("3 7 4") << 3 << 7 << 4 << 0.51989 << "about half the time or more";
}

void TestCompareSession::chance()
{
    QFETCH(int, n);
    QFETCH(int, m);
    QFETCH(int, w);
    QFETCH(double, p);
    QFETCH(QString, odds);
    // The function takes the rounds before the versions, the other way round from the columns. The
    // tolerance below is half a unit in the fifth decimal, the precision of the table.
    const double got = chanceOfReaching(m, n, w);
    QVERIFY2(std::fabs(got - p) < 5e-6, qPrintable(QString::number(got, 'f', 6)));
    QCOMPARE(oddsPhrase(got), odds);
    // A negative number of rounds gives certainty instead of a failure.
    QCOMPARE(chanceOfReaching(-1, 2, 1), 1.0);
}

void TestCompareSession::blindTest()
{
    QVERIFY(m_s->start({pick("/a", "CD"), pick("/b", "Hi-res")}, "/a", 0, 0, -1, "", "desktop", "desktop", "x", true).isEmpty());
    QVERIFY(!m_s->blindStart());
    Q_EMIT m_lib->compareReady(prepared({version(m_a), version(m_b)}));
    QVERIFY(m_s->setLevel(3));
    QVERIFY(m_s->blindStart());
    // The test always runs at level 0, whatever was chosen before; the 3 set above is not brought
    // back when the test stops.
    QCOMPARE(m_s->level(), 0);
    QVERIFY(m_s->blindIntro());
    // From here until the test is done, whatever could tell which version is playing stays hidden:
    // the selection reads -1, and info and notes are empty.
    QCOMPARE(m_s->selected(), -1);
    QVERIFY(m_s->info(0).isEmpty());
    QVERIFY(m_s->notes().isEmpty());
    QVERIFY(!m_s->setLevel(2));
    QVERIFY(!m_s->press(1));
    // In the introduction the blind buttons can be tried, but no answer counts until blindBegin().
    QVERIFY(m_s->blindPress(1));
    QVERIFY(!m_s->blindAnswer(0, false));
    QVERIFY(m_s->blindBegin());
    QVERIFY(m_s->blindAnswer(0, false));
    QCOMPARE(m_s->blindRound(), 1);
    // An answer names its round, so the same answer sent twice is refused and does not fill round
    // 1.
    QVERIFY(!m_s->blindAnswer(0, false));
    QCOMPARE(m_s->blindRound(), 1);
    // Rounds 2 and 4 are answered as no difference, the others as a choice. With round 0 above,
    // that makes the six rounds of a first set.
    for (int r = 1; r < 6; ++r)
        QVERIFY(m_s->blindAnswer(r, r % 2 == 0));
    QVERIFY(m_s->blindDone());
    QVERIFY(!m_s->blindSummary().isEmpty());
    QVERIFY(m_s->selected() >= 0);
    const QVariantMap done = m_s->snapshot(true);
    QVERIFY(done.contains("blindSummary") && done.contains("picks"));
    // Each call adds six rounds. From 12, three more calls give 12 + 18 = 30, which is the limit,
    // so the next is refused. More can be asked for before the current set is finished.
    QVERIFY(m_s->blindMore());
    QCOMPARE(m_s->blindRounds(), 12);
    // Six rounds are answered, so round 6 is the current one; an answer for round 7 is ahead of
    // the test and refused.
    QVERIFY(!m_s->blindAnswer(7, false));
    QVERIFY(m_s->blindAnswer(6, false));
    QCOMPARE(m_s->blindRound(), 7);
    for (int more = 0; more < 3; ++more)
        QVERIFY(m_s->blindMore());
    QCOMPARE(m_s->blindRounds(), 30);
    QVERIFY(!m_s->blindMore());
    // Even the desktop's snapshot must not give the versions away during the test. It carries
    // blindSel, the pressed button, in place of the real selection.
    const QVariantMap hidden = m_s->snapshot(false);
    QVERIFY(hidden.contains("blindSel"));
    for (const char *key : {"picks", "buttons", "selected", "notes", "allWord", "refused"})
        QVERIFY2(!hidden.contains(key), key);
    QVERIFY(m_s->blindStop());
    QVERIFY(m_s->selected() >= 0);
    QCOMPARE(m_s->level(), 0);
    // The button order is drawn anew each round: over twenty rounds, both versions stand first.
    QVERIFY(m_s->blindStart());
    QVERIFY(m_s->blindBegin());
    QSet<int> first;
    for (int r = 0; r < 20; ++r) {
        QVERIFY(m_s->blindPress(0));
        // The first button is pressed each round and the engine tells which version stood behind
        // it. Had the order been fixed, the set would hold one version only.
        first.insert(m_rig->engine->compareSelected());
        QVERIFY(m_s->blindAnswer(r, false) || m_s->blindMore());
        // A set ends after every sixth answer, so the test is extended there to reach twenty
        // rounds.
        if (m_s->blindDone())
            QVERIFY(m_s->blindMore());
    }
    QCOMPARE(first.size(), 2);
}

void TestCompareSession::blindTestAtTheEndOfTheSong_data()
{
    QTest::addColumn<bool>("inTheIntroduction");
    QTest::newRow("the song ended before the test") << false;
    QTest::newRow("the song ended in the introduction") << true;
}

// A test that begins once the song has ended plays the song again from its start, so that the
// rounds have something to listen to and answers to give.
void TestCompareSession::blindTestAtTheEndOfTheSong()
{
    QFETCH(bool, inTheIntroduction);
    startReady({version(m_a), version(m_b)});
    QTRY_VERIFY_WITH_TIMEOUT(m_rig->engine->comparing() && m_rig->engine->position() > 300, 10000);
    if (inTheIntroduction)
        QVERIFY(m_s->blindStart());
    // The engine is really stopped and only the end signal is emitted by hand, so the later wait
    // for comparing() can be met only by a new start.
    m_rig->engine->stop();
    QTRY_VERIFY_WITH_TIMEOUT(!m_rig->engine->comparing(), 10000);
    Q_EMIT m_rig->engine->compareFinished();
    QCOMPARE(m_s->phase(), QStringLiteral("ended"));
    // Whichever call comes first after the end restarts the song: blindBegin() when the
    // introduction was already open, blindStart() otherwise.
    QVERIFY(inTheIntroduction ? m_s->blindBegin() : m_s->blindStart());
    QCOMPARE(m_s->phase(), QStringLiteral("ready"));
    QVERIFY(m_s->endWhy().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(m_rig->engine->comparing() && m_rig->engine->position() > 0, 10000);
    // The first play had passed 300 and the tone lasts 30 seconds, so a position under 5000 tells
    // a start near the beginning from one at the song's end.
    QVERIFY2(m_rig->engine->position() < 5000, "from the song's start");
    if (!inTheIntroduction)
        QVERIFY(m_s->blindBegin());
    QVERIFY(m_s->blindAnswer(0, true));
}

void TestCompareSession::blindSummaries_data()
{
    QTest::addColumn<int>("versions");
    QTest::addColumn<QList<int>>("answers"); // the version chosen, -1 no difference
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QVariantList>("picks"); // empty: CD, Hi-res, MP3
    // The line for no difference appears only when some round was answered so; compare the rows
    // below that leave it out.
    QTest::newRow("no difference at all") << 2 << QList<int>{-1, -1, -1, -1, -1, -1}
                                          << "A (CD): chosen 0 times\nB (Hi-res): chosen 0 times\nNo difference: 6 rounds\n\n"
                                             "You heard no difference in any round." << QVariantList();
    QTest::newRow("all alike") << 3 << QList<int>{0, 1, 2, 0, 1, 2}
                               << "A (CD): chosen 2 times\nB (Hi-res): chosen 2 times\nC (MP3): chosen 2 times\n\nNo version stood out." << QVariantList();
    QTest::newRow("six of six") << 2 << QList<int>{1, 1, 1, 1, 1, 1}
                                << "A (CD): chosen 0 times\nB (Hi-res): chosen 6 times\n\nYou chose B in 6 of 6 rounds where you "
                                   "heard a difference. Chance alone would give about 3, and would reach 6 about 1 time in 50. "
                                   "That is unlikely to be chance alone." << QVariantList();
    // Rounds without a difference leave the reckoning: 6 - 1 = 5 rounds, of which chance gives
    // each of two versions 5 / 2 = 2.5. Reaching 4 of 5 has a chance of 0.375, told as 1 time in
    // 3.
    QTest::newRow("four of five") << 2 << QList<int>{0, 0, 1, 0, -1, 0}
                                  << "A (CD): chosen 4 times\nB (Hi-res): chosen 1 time\nNo difference: 1 round\n\nYou chose A in 4 "
                                     "of 5 rounds where you heard a difference. Chance alone would give about 2.5, and would reach 4 "
                                     "about 1 time in 3. That is well within what chance does, so no clear preference yet." << QVariantList();
    // Two picks share a label here, so the summary must use their full names to tell them apart.
    // The third label is unique and stays short, as "MP3".
    QVariantMap shore = pick("/a", "CD 44.1kHz 2005"), remaster = pick("/b", "CD 44.1kHz 2005");
    shore["name"] = "CD 44.1kHz 2005 · Tilted Shore";
    remaster["name"] = "CD 44.1kHz 2005 · Tilted Shore (2011 remaster)";
    QTest::newRow("two versions of one label keep their folders") << 3 << QList<int>{-1, -1, -1, -1, -1, -1}
        << "A (CD 44.1kHz 2005 · Tilted Shore): chosen 0 times\nB (CD 44.1kHz 2005 · Tilted Shore (2011 remaster)): "
           "chosen 0 times\nC (MP3): chosen 0 times\nNo difference: 6 rounds\n\nYou heard no difference in any round."
        << QVariantList{shore, remaster, pick("/c", "MP3")};
}

void TestCompareSession::blindSummaries()
{
    QFETCH(int, versions);
    QFETCH(QList<int>, answers);
    QFETCH(QString, summary);
    QFETCH(QVariantList, picks);
    if (picks.isEmpty())
        picks = {pick("/a", "CD"), pick("/b", "Hi-res"), pick("/c", "MP3")};
    // The third version plays the first tone again; versions are told apart by their index, not
    // their sound. mid() then keeps the first two or all three.
    QVariantList vs{version(m_a), version(m_b), version(m_a)};
    startReady(vs.mid(0, versions), picks.mid(0, versions));
    QVERIFY(m_s->blindStart());
    QVERIFY(m_s->blindBegin());
    for (int r = 0; r < answers.size(); ++r) {
        if (answers[r] >= 0) {
            // The button behind which the wanted version stands this round.
            int button = -1;
            // The order behind the buttons is shuffled, so each one is pressed and the engine is
            // asked which version it selected.
            for (int k = 0; k < versions; ++k) {
                QVERIFY(m_s->blindPress(k));
                if (m_rig->engine->compareSelected() == answers[r])
                    button = k;
            }
            QVERIFY(button >= 0);
            // The search leaves the last button pressed, and an answer counts for the version now
            // selected, so the wanted button is pressed again.
            QVERIFY(m_s->blindPress(button));
        }
        QVERIFY(m_s->blindAnswer(r, answers[r] < 0));
    }
    QCOMPARE(m_s->blindSummary(), summary);
}

void TestCompareSession::words_data()
{
    QTest::addColumn<QVariantMap>("v");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("level");
    QTest::addColumn<double>("gain");
    QTest::addColumn<QString>("changes");
    QTest::addColumn<QString>("shortList");
    QTest::addColumn<QString>("word");
    const QVariantMap stereo96{{"channels", 2}, {"inRate", 96000}, {"dsd", false}};
    const QVariantMap stereo44{{"channels", 2}, {"inRate", 44100}, {"dsd", false}};
    const QVariantMap dsd6{{"channels", 6}, {"inRate", 2822400}, {"dsd", true}};
    // The minus is the sign U+2212, not a hyphen, and the comparison is exact. The same holds for
    // the arrows and the middle dots in the other rows.
    QTest::newRow("turned down") << stereo96 << 96000 << 0 << -3.2 << "\u22123.2 dB" << "\u22123.2 dB" << "Altered";
    // The change of rate is told in the full words only, and the short list leaves it out. It
    // still makes the version "Altered", although its level is untouched.
    QTest::newRow("at another rate") << stereo44 << 88200 << 0 << 0.0 << "44.1→88.2 kHz · level untouched" << "level untouched"
                                     << "Altered";
    QTest::newRow("0.02 dB is untouched") << stereo44 << 44100 << 2 << 0.02 << "level untouched" << "level untouched"
                                          << "Bit-perfect";
    QTest::newRow("0.04 dB is untouched") << stereo44 << 44100 << 0 << -0.04 << "level untouched" << "level untouched"
                                          << "Bit-perfect";
    // At level 3 nothing is said about the level at all, where the other levels say "level
    // untouched" for a gain of about 0.
    QTest::newRow("no level matching") << stereo44 << 44100 << 3 << 0.0 << "" << "" << "Bit-perfect";
    QTest::newRow("DSD surround turned up") << dsd6 << 88200 << 0 << 1.5 << "DSD→PCM · Folded 5.1→2.0 · +1.5 dB"
                                            << "DSD→PCM · folded 5.1→2.0 · +1.5 dB" << "Altered";
}

void TestCompareSession::words()
{
    QFETCH(QVariantMap, v);
    QFETCH(int, rate);
    QFETCH(int, level);
    QFETCH(double, gain);
    QFETCH(QString, changes);
    QFETCH(QString, shortList);
    QFETCH(QString, word);
    QVERIFY(m_s->info(0).isEmpty());
    QVERIFY(m_s->start({pick("/a", "CD"), pick("/b", "Hi-res")}, "/a", 0, 0, -1, "", "desktop", "desktop", "x", true).isEmpty());
    QVariantMap result = prepared({version(m_a, v), version(m_b)}, 0, rate);
    QVariantMap gains;
    // The gain is set for the tested level only and is 0 at the others, so words taken from the
    // wrong level would differ in the rows with a real gain.
    for (const char *mode : {"0", "1", "2", "3"})
        gains.insert(mode, QVariantList{QLatin1String(mode) == QString::number(level) ? gain : 0.0, 0.0});
    result.insert("gains", gains);
    // prepared() refuses level 1; here all levels are opened, so a row may use any of them.
    result.insert("refused", QVariantMap{{"0", false}, {"1", false}, {"2", false}, {"3", false}});
    Q_EMIT m_lib->compareReady(result);
    // Level 0 is already set by the result, and setLevel() returns false for the current level, so
    // it is not called then.
    if (level != 0)
        QVERIFY(m_s->setLevel(level));
    const QVariantMap info = m_s->info(0);
    QCOMPARE(info.value("changes").toString(), changes);
    QCOMPARE(info.value("short").toString(), shortList);
    QCOMPARE(info.value("word").toString(), word);
    QVERIFY(!info.value("byClock").toBool());
    QVERIFY(m_s->info(2).isEmpty());
}

void TestCompareSession::notesAndSnapshot()
{
    // A negative drift means faster and a positive one slower. The percentage is the drift over
    // the 60000 ms of a minute: 12 / 60000 = 0.02 %, and 30 / 60000 = 0.05 % for the other
    // version.
    const QVariantMap driftingMix{{"aligned", true}, {"beat", true}, {"mixDiffers", true}, {"drift", true}, {"driftMsPerMin", -12.0}};
    // Only an explicit false for sameSong brings the remark about matching by length: B has no
    // such entry and gets none. The inverted flag adds no words to the notes.
    const QVariantMap invertedDrift{{"aligned", true}, {"inverted", true}, {"drift", true}, {"driftMsPerMin", 30.0}, {"sameSong", false}};
    startReady({version(m_a, {{"sameSong", true}}), version(m_b, driftingMix), version(m_b, invertedDrift)},
               {pick("/a", "CD"), pick("/b", "Hi-res"), pick("/c", "Remaster")});
    QCOMPARE(m_s->notes(),
             QStringLiteral("B (Hi-res) is a different mix from A (CD). B also runs 12 ms a minute faster than A (0.02 %). That "
                            "is how the disc was made: it plays at its own speed, untouched. Switching still lands on the same note.\n"
                            "C (Remaster) runs 30 ms a minute slower than A (0.05 %). That is how the disc was made: it plays at "
                            "its own speed, untouched. Switching still lands on the same note.\n"
                            "C: the song was matched by its length."));
    // The argument asks for the phone's form, which leaves out each version's folder; the
    // desktop's form keeps it.
    const QVariantMap phone = m_s->snapshot(true), desk = m_s->snapshot(false);
    QVERIFY(!phone.value("picks").toList().first().toMap().contains("dir"));
    QCOMPARE(desk.value("picks").toList().first().toMap().value("dir").toString(), QStringLiteral("/a"));
    // The refusals arrive as a map keyed by level and leave as a list in level order, so the true
    // for level 1 stands second.
    QCOMPARE(desk.value("refused").toList(), (QVariantList{false, true, false, false}));
    QCOMPARE(desk.value("buttons").toList().size(), 3);
    QCOMPARE(desk.value("rate").toInt(), 48000);
    QCOMPARE(desk.value("selected").toInt(), 0);
    // Two versions not lined up, one that repeats itself: the clock, and the notes say so.
    QVERIFY(m_s->stop());
    startReady({version(m_a), version(m_b, {{"aligned", false}, {"ambiguous", true}})});
    QVERIFY(m_s->info(1).value("byClock").toBool());
    QCOMPARE(m_s->notes(), QStringLiteral("B repeats itself too much to be lined up, so switching to it follows the clock."));
}

VELMORA_TEST_MAIN(TestCompareSession)
#include "tst_comparesession.moc"
