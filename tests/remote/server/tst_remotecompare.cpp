// A comparison and a blind test steered from phones: the verbs as the command dispatcher hands
// them over, on a real comparison session over an engine that plays through a test card in real
// time; generations and "stale", "busy" naming the comparison's holder, bad arguments that change
// nothing; and the "compare" push that every logged-in phone receives over real TLS whenever the
// session changes, whoever changed it.
#include "app/startup/objectgraph.h"
#include "audio/audioengine.h"
#include "audio/compare/comparesession.h"
#include "audiofixtures.h"
#include "common/settings.h"
#include "enginerig.h"
#include "library/families/comparepreparation.h"
#include "library/library.h"
#include "libraryfixture.h"
#include "phonerun.h"
#include "remote/server/remoteserver.h"
#include "testmain.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <memory>
#include <mutex>

using namespace velmora;
using namespace velmora::test;

namespace {

// The engine rig is opened on this name and the stored capabilities entry is keyed from it, so
// both must go on using the same constant.
const QString kDevice = QStringLiteral("hw:CARD=Cmp,DEV=0");

// The fields in more are inserted last and replace the defaults, so passing {"format", "<img
// src=x>"} gives an otherwise ordinary pick with only that field changed.
QJsonObject pickOf(const QString &dir, const QString &label, const QJsonObject &more = {})
{
    QJsonObject p{{"dir", dir}, {"label", label}, {"format", "FLAC 16/44.1"}, {"wayKind", ""}, {"wayKey", ""}};
    for (auto it = more.begin(); it != more.end(); ++it)
        p.insert(it.key(), it.value());
    return p;
}

// A row overrides one field and keeps the rest valid, so a refusal can only come from that field:
// twoPicks({{"dir", ""}}) still carries two good picks and a song.
QJsonObject twoPicks(const QJsonObject &more = {})
{
    // The folder equals the first pick's folder and the one that the sounding-now tests report as
    // playing; changing it in one place alone would break that match.
    QJsonObject args{{"dir", "/rec/cd"}, {"picks", QJsonArray{pickOf("/rec/cd", "CD"), pickOf("/rec/hires", "Hi-res")}},
                     {"song", "Lanterns"}};
    for (auto it = more.begin(); it != more.end(); ++it)
        args.insert(it.key(), it.value());
    return args;
}

// A prepared comparison as the library would answer it: level 1 is refused.
QVariantMap prepared(const QStringList &paths)
{
    QVariantList versions, zeros;
    for (const QString &path : paths) {
        // Both versions claim perfect alignment and 20 s of sound, which stays inside the 30 s
        // tones that initTestCase makes.
        versions << QVariantMap{{"job", QVariantMap{{"path", path}}}, {"lag", 0}, {"slope", 0.0}, {"aligned", true},
                                {"durMs", 20000}, {"channels", 2}, {"inRate", 48000}, {"dsd", false}};
        // One gain for each version, so the lists under "gains" stay as long as "versions"
        // whatever number of paths is passed.
        zeros << 0.0;
    }
    // The keys are level numbers written as text. Level 1 being refused is relied on twice: by the
    // row "level, refused by the result" and by the refused array that pushes() expects.
    return {{"rate", 48000},
            {"atMs", 0},
            {"versions", versions},
            {"gains", QVariantMap{{"0", zeros}, {"1", zeros}, {"2", zeros}, {"3", zeros}}},
            {"padDb", QVariantMap{{"0", 0.0}, {"1", 0.0}, {"2", 0.0}, {"3", 0.0}}},
            {"refused", QVariantMap{{"0", false}, {"1", true}, {"2", false}, {"3", false}}}};
}

// The result has one entry for each pick, in order; a pick without the key gives an empty string
// rather than being skipped, so positions can be compared with the picks that were sent.
QStringList field(const QVariantList &picks, const char *key)
{
    QStringList out;
    for (const QVariant &p : picks)
        out << p.toMap().value(QLatin1String(key)).toString();
    return out;
}

// What the library was asked to prepare last, as its worker thread saw it.
struct Asked
{
    // Guards the three values below, which the preparer writes on the library's thread while the
    // test thread reads them.
    std::mutex mutex;
    // Only ever grows, across all tests, so a test notes it first and then checks the difference.
    int count = 0;
    int track = -1;
    qint64 atMs = -1;
};

} // namespace

// One engine, library, session and server serve all the tests. init() brings them back to rest
// before each run, but the session's generation keeps counting, so tests read gen() first and
// expect gen + 1 or gen + 2 instead of fixed numbers.
class TestRemoteCompare : public QObject
{
    Q_OBJECT

    QTemporaryDir m_mounts, m_tones, m_keys, m_work;
    QString m_a, m_b;
    // The session is built on this rig's engine and the server holds a plain pointer to it, so the
    // rig has to outlive both; cleanupTestCase() releases it last.
    std::unique_ptr<EngineRig> m_rig;
    std::unique_ptr<Library> m_lib;
    std::unique_ptr<CompareSession> m_s;
    std::unique_ptr<RemoteServer> m_server;
    // Shared because the preparer lambda keeps its own reference, so the record stays alive as
    // long as the library may still call it.
    std::shared_ptr<Asked> m_asked = std::make_shared<Asked>();
    int m_port = 0;
    // Counts the go files handed out, so each gets a name of its own.
    int m_files = 0;

    // Runs a verb straight on the server with no network between, so the answer can be checked on
    // the next line. The device is what the session keeps as owner id, the name what it shows.
    QJsonObject cmd(const QString &verb, const QJsonObject &args, const QString &device = QStringLiteral("dev-kitchen"),
                    const QString &name = QStringLiteral("Kitchen"))
    {
        return m_server->compareCommandForTest(verb, args, device, name);
    }

    // Success becomes an empty string, so a data row can state "accepted" and each refusal in the
    // same column.
    static QString codeOf(const QJsonObject &result)
    {
        return result.value("ok").toBool() ? QString() : result.value("code").toString();
    }

    // A phone's comparison of the two tones, prepared and playing.
    void startReady(const QString &device = QStringLiteral("dev-kitchen"), const QString &name = QStringLiteral("Kitchen"))
    {
        const QJsonObject started = cmd("compareStart", twoPicks(), device, name);
        QVERIFY2(started.value("ok").toBool(), qPrintable(started.value("msg").toString()));
        // The answer must carry the generation the start has just created, since a phone sends it
        // back with its later verbs.
        QCOMPARE(started.value("gen").toInt(), m_s->gen());
        // The test plays the library's part here, as the preparer it installed returns no
        // versions. The phase is read right after without waiting, so the signal has to be handled
        // within the emit.
        Q_EMIT m_lib->compareReady(prepared({m_a, m_b}));
        QCOMPARE(m_s->phase(), QStringLiteral("ready"));
        // Sounding, not only asked for: the card takes its samples.
        QTRY_VERIFY_WITH_TIMEOUT(m_rig->engine->comparing() && m_rig->engine->position() > 200, 10000);
    }

    // Takes the same mutex that soundingNow() holds for its last checks, so it must not be called
    // while that lock is held.
    int askedCount()
    {
        std::lock_guard<std::mutex> lock(m_asked->mutex);
        return m_asked->count;
    }

    // Pairs one scripted phone and leaves its state under stateName. Later runs that name the same
    // state can log in with "auth" alone, which is why initTestCase pairs both phones before any
    // test.
    bool pairPhone(const QString &stateName, const QString &name)
    {
        // Pairing has to be open before the script is built, because the PIN is read while the
        // array is put together.
        m_server->beginPairing();
        const QJsonArray s{QJsonObject{{"do", "open"}}, QJsonObject{{"do", "hello"}, {"name", name}},
                           QJsonObject{{"do", "pair"}, {"pin", m_server->pin()}}, QJsonObject{{"do", "close"}}};
        // The first message the phone receives decides: anything but "paired", or no message at
        // all, counts as failure.
        return runPhone(m_port, m_work.filePath(stateName), s).received().value(0).value("t").toString()
               == QLatin1String("paired");
    }

    // A paired phone that logs in, waits for the test's file, then runs the steps and closes.
    std::unique_ptr<PhoneRun> phone(const QString &stateName, const QString &name, const QString &go,
                                    const QJsonArray &steps)
    {
        // After logging in the phone stops at wait_file. The test can then see it connected, make
        // its changes or note its counters, and release it by creating the file.
        QJsonArray s{QJsonObject{{"do", "open"}}, QJsonObject{{"do", "hello"}, {"name", name}}, QJsonObject{{"do", "auth"}},
                     QJsonObject{{"do", "wait_file"}, {"path", go}}};
        for (const QJsonValue &step : steps)
            s.append(step);
        // Closing at the end lets the server's client count fall back to zero, which init() waits
        // for before the next test.
        s.append(QJsonObject{{"do", "close"}});
        // The script is already under way when this returns; callers watch clientCount() to learn
        // that the phone has connected.
        return std::make_unique<PhoneRun>(m_port, m_work.filePath(stateName), s);
    }

    // A fresh name on each call, go1, go2 and so on: a file left by an earlier test would let the
    // phone through at once.
    QString goFile() { return m_work.filePath(QStringLiteral("go%1").arg(++m_files)); }

    static bool touch(const QString &path)
    {
        // Opening for writing is enough to create the file, and it is closed when f goes out of
        // scope; the phone waits for its existence, not for content.
        QFile f(path);
        return f.open(QIODevice::WriteOnly);
    }

    // A script step that reads on until a "compare" push carries all the fields of match. A step
    // that runs out of time shows up as a "timeout" event, which pushes() checks for.
    static QJsonObject until(const QJsonObject &match, int timeoutS = 20)
    {
        return QJsonObject{{"do", "until"}, {"t", "compare"}, {"match", match}, {"timeout", timeoutS}};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tones.isValid() && m_keys.isValid() && m_work.isValid());
        lib::useRootOnlyMounts(m_mounts);
        // The two tones share rate, depth and channels and differ only in pitch, 440 against 660,
        // so they can stand as two versions of one song.
        m_a = makeTone(m_tones.path(), "a.flac", 48000, 16, 2, 30.0, 440);
        m_b = makeTone(m_tones.path(), "b.flac", 48000, 16, 2, 30.0, 660);
        QVERIFY(!m_a.isEmpty() && !m_b.isEmpty());
        // Has to come before the capabilities and the port are stored below, since it wipes every
        // setting.
        Settings().clear();
        lib::removeLibraryFiles();
        // Stored before the rig is made, under the key part derived from the very device the rig
        // then opens.
        Settings().setValue("audio/caps_" + AudioEngine::deviceKeyPart(kDevice),
                            "v2;shared=0;ch=2;c2=p16:44100,48000/p32:96000,48000,44100/dsd:");
        m_rig = std::make_unique<EngineRig>(realTimeScript(), kDevice);
        m_lib = std::make_unique<Library>();
        m_lib->waitForTidy();
        // The test answers the preparations itself; the stand-in only notes what was asked.
        m_lib->comparePreparation().setComparePreparer(
            [asked = m_asked](const CompareRequest &request, std::atomic<bool> &, const std::function<void(int, double)> &) {
                // Held for the three writes together, so a reader never sees a new count with the
                // track or position of the request before.
                std::lock_guard<std::mutex> lock(asked->mutex);
                ++asked->count;
                asked->track = request.pageTrack;
                asked->atMs = request.atMs;
                // An empty map holds no versions to play; a test that needs a ready comparison
                // emits compareReady itself with prepared().
                return QVariantMap();
            });
        m_s = std::make_unique<CompareSession>(*m_rig->engine);
        // Joins the two halves: a start in the session reaches the library's preparer, and the
        // library's compareReady reaches the session. Without it askedCount() would never move and
        // no comparison would become ready.
        connectCompareSide(*m_lib, *m_s);
        // A fixed seed makes the session's shuffling come out the same on every run.
        m_s->seedShuffle(3);

        m_port = freeLoopbackPort();
        QVERIFY(m_port > 0);
        // The port is stored before the server is made and enabled; the phones are then sent to
        // the same m_port.
        Settings().setValue(QStringLiteral("remote/port"), m_port);
        m_server = std::make_unique<RemoteServer>(m_lib.get(), m_rig->engine.get(), nullptr, m_keys.path());
        m_server->setEnabled(true);
        QVERIFY(m_server->listening());
        m_server->setCompareSession(m_s.get());
        // The angle brackets are deliberate test input: throughACommand() logs in under this name
        // again and expects it shown as "Kitchen one".
        QVERIFY(pairPhone("kitchen", "Kitchen <one>"));
        QVERIFY(pairPhone("study", "Study"));
    }

    // Runs before each test function and before each data row, so a row may leave a comparison
    // running, music playing or a phone still closing.
    void init()
    {
        // withoutASession() swaps in another session and could end early, so the common one is put
        // back before anything else.
        m_server->setCompareSession(m_s.get());
        m_s->stop();
        m_rig->engine->stop();
        // The engine stops in its own time; starting a test sooner could let the last one's sound
        // count as music that is playing now.
        QTRY_VERIFY_WITH_TIMEOUT(!m_rig->engine->playing() && !m_rig->engine->paused() && !m_rig->engine->comparing(), 10000);
        // Otherwise a record reported by an earlier test could make a later start begin in the
        // middle of a song.
        m_server->setNowPlaying({});
        // Tests wait for exactly one or two clients, and pushes() first needs none at all, so
        // phones of the last test must be gone.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->clientCount(), 0, 30000);
    }

    // Taken down from the users to the used: the server points to the library, the engine and the
    // session, and the session refers to the engine.
    void cleanupTestCase()
    {
        m_server.reset();
        m_s.reset();
        // Set-up may have ended before the rig was made, so there may be no engine to stop.
        if (m_rig && m_rig->engine)
            m_rig->engine->stop();
        m_lib.reset();
        m_rig.reset();
    }

    // An empty code marks a start that must be accepted. The expected labels and names are
    // compared only for those rows, so refusals leave them empty.
    void start_data()
    {
        QTest::addColumn<QJsonObject>("args");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("msg");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QStringList>("names");

        const QString two = QStringLiteral("pick two or three versions");
        QTest::newRow("two picks") << twoPicks() << "" << "" << QStringList{"CD", "Hi-res"} << QStringList{"CD", "Hi-res"};
        // A label used twice gets the last part of its folder added to the name: "/rec/2001/cd/"
        // gives "CD · cd" even with the slash at the end, and "/rec/2011/remaster" gives "CD ·
        // remaster". "SACD" is unique and stays plain.
        QTest::newRow("three, two of one label")
            << QJsonObject{{"dir", "/rec/cd"},
                           {"picks", QJsonArray{pickOf("/rec/2001/cd/", "CD"), pickOf("/rec/2011/remaster", "CD"),
                                                pickOf("/rec/sacd", "SACD")}}}
            << "" << "" << QStringList{"CD", "CD", "SACD"} << QStringList{"CD · cd", "CD · remaster", "SACD"};
        // Only the characters < and > are dropped, not whole tags, so "<b>CD</b>" becomes "bCD/b".
        // The two labels are then equal and take their folders, and "/rec/<i>" shows as "i" while
        // the folder itself is kept unchanged.
        QTest::newRow("markup in the labels")
            << QJsonObject{{"dir", "/rec/cd"},
                           {"picks", QJsonArray{pickOf("/rec/cd", "<b>CD</b>", {{"format", "<img src=x>"}}),
                                                pickOf("/rec/<i>", "<b>CD</b>")}},
                           {"song", "<u>Lanterns</u>"}}
            << "" << "" << QStringList{"bCD/b", "bCD/b"} << QStringList{"bCD/b · cd", "bCD/b · i"};
        QTest::newRow("one pick") << QJsonObject{{"dir", "/rec/cd"}, {"picks", QJsonArray{pickOf("/rec/cd", "CD")}}}
                                  << "bad-request" << two << QStringList{} << QStringList{};
        // Four well-formed picks, each with its own folder, so only their number is wrong.
        QJsonArray four;
        for (const char *d : {"/a", "/b", "/c", "/d"})
            four.append(pickOf(QLatin1String(d), QLatin1String(d)));
        QTest::newRow("four picks") << QJsonObject{{"dir", "/rec/cd"}, {"picks", four}} << "bad-request" << two
                                    << QStringList{} << QStringList{};
        QTest::newRow("no dir") << twoPicks({{"dir", ""}}) << "bad-request" << two << QStringList{} << QStringList{};
        QTest::newRow("a dir that is a number") << twoPicks({{"dir", 7}}) << "bad-request" << two << QStringList{}
                                                << QStringList{};
        QTest::newRow("picks not a list") << twoPicks({{"picks", "CD,Hi-res"}}) << "bad-request" << two << QStringList{}
                                          << QStringList{};
        // One good pick and the number 5: the bad entry refuses the whole start rather than being
        // dropped.
        QTest::newRow("a pick that is not an object")
            << twoPicks({{"picks", QJsonArray{pickOf("/rec/cd", "CD"), 5}}}) << "bad-request" << two << QStringList{}
            << QStringList{};
        QTest::newRow("a pick without its folder")
            << twoPicks({{"picks", QJsonArray{pickOf("/rec/cd", "CD"), QJsonObject{{"label", "Hi-res"}}}}})
            << "bad-request" << two << QStringList{} << QStringList{};
        // Text is not converted, even when it reads as a number.
        QTest::newRow("a track that is text") << twoPicks({{"track", "2"}}) << "bad-request"
                                              << "track must be a whole number" << QStringList{} << QStringList{};
        QTest::newRow("a song that is a number") << twoPicks({{"song", 12}}) << "bad-request" << "song must be text"
                                                 << QStringList{} << QStringList{};
        QTest::newRow("force that is text") << twoPicks({{"force", "yes"}}) << "bad-request"
                                            << "force must be true or false" << QStringList{} << QStringList{};
        // Every performance needs its own part: the second pick has track 3, yet the first one
        // without a track refuses the start.
        QTest::newRow("performances without a part")
            << QJsonObject{{"dir", "/work/1"},
                           {"picks", QJsonArray{pickOf("/rec/cd", "Solti", {{"perf", true}}),
                                                pickOf("/rec/hires", "Karajan", {{"perf", true}, {"track", 3}})}}}
            << "bad-request" << "pick a part" << QStringList{} << QStringList{};
        QTest::newRow("performances with a negative part")
            << QJsonObject{{"dir", "/work/1"},
                           {"picks", QJsonArray{pickOf("/rec/cd", "Solti", {{"perf", true}, {"track", -4}}),
                                                pickOf("/rec/hires", "Karajan", {{"perf", true}, {"track", 3}})}}}
            << "bad-request" << "pick a part" << QStringList{} << QStringList{};
        // The parts differ, 2 and 3, because each recording may number the same part differently;
        // the session's own track then comes from the first pick, 2.
        QTest::newRow("performances of a part")
            << QJsonObject{{"dir", "/work/1"},
                           {"picks", QJsonArray{pickOf("/rec/cd", "Solti", {{"perf", true}, {"track", 2}}),
                                                pickOf("/rec/hires", "Karajan", {{"perf", true}, {"track", 3}})}}}
            << "" << "" << QStringList{"Solti", "Karajan"} << QStringList{"Solti", "Karajan"};
    }
    // A start from a phone: the versions as the session gets them, the phone as the owner; a
    // refusal leaves the session as it was and asks the library for nothing.
    void start()
    {
        QFETCH(QJsonObject, args);
        QFETCH(QString, code);
        QFETCH(QString, msg);
        QFETCH(QStringList, labels);
        QFETCH(QStringList, names);
        // Noted before the command, since rows that ran earlier have already raised both numbers.
        const int gen = m_s->gen();
        const int asked = askedCount();
        const QJsonObject result = cmd("compareStart", args, "dev-kitchen", "Kitchen");
        QCOMPARE(codeOf(result), code);
        QCOMPARE(result.value("msg").toString(), msg);
        if (!code.isEmpty()) {
            QCOMPARE(m_s->gen(), gen);
            QCOMPARE(m_s->phase(), QStringLiteral("idle"));
            // The library prepares on another thread, so a request made by mistake would show only
            // after a moment; checking at once could miss it.
            QTest::qWait(100);
            QCOMPARE(askedCount(), asked);
            return;
        }
        QCOMPARE(result.value("gen").toInt(), gen + 1);
        QCOMPARE(m_s->gen(), gen + 1);
        QCOMPARE(m_s->phase(), QStringLiteral("preparing"));
        QCOMPARE(m_s->ownerKind(), QStringLiteral("remote"));
        QCOMPARE(m_s->ownerId(), QStringLiteral("dev-kitchen"));
        QCOMPARE(m_s->ownerName(), QStringLiteral("Kitchen"));
        QCOMPARE(field(m_s->picks(), "label"), labels);
        // The label stays as the phone sent it, less the angle brackets, while the name is what
        // tells equal labels apart.
        QCOMPARE(field(m_s->picks(), "name"), names);
        for (const QString &shown : field(m_s->picks(), "format") + QStringList{m_s->song()})
            QVERIFY2(!shown.contains('<') && !shown.contains('>'), qPrintable(shown));
        // The folders are the library's keys and pass as they came.
        const QJsonArray picks = args.value("picks").toArray();
        // Checked first so that the loop below cannot read past the end of the session's list.
        QCOMPARE(field(m_s->picks(), "dir").size(), picks.size());
        for (int i = 0; i < picks.size(); ++i)
            QCOMPARE(field(m_s->picks(), "dir").at(i), picks.at(i).toObject().value("dir").toString());
        // Only the performances row gets in here: its first pick asks for part 2, and the start
        // had no track of its own.
        if (args.value("picks").toArray().first().toObject().value("perf").toBool()) {
            QVERIFY(m_s->picks().first().toMap().value("perf").toBool());
            QCOMPARE(m_s->track(), 2);
        }
        // Exactly one request for one start, waited for because it is counted on the library's
        // thread.
        QTRY_COMPARE_WITH_TIMEOUT(askedCount(), asked + 1, 10000);
    }

    // liveTrack is -1 wherever the start must not count as the sounding song; song and fromHere
    // follow from the same decision, so a row has to change all three together.
    void soundingNow_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<QJsonValue>("track");
        QTest::addColumn<int>("startTrack");
        QTest::addColumn<int>("liveTrack");
        QTest::addColumn<QString>("song");
        QTest::addColumn<bool>("fromHere");
        // QJsonValue() is a JSON null, so this row sends "track": null. It counts as no track
        // given, and the playing track 4 and its title are taken over from the computer.
        QTest::newRow("the record, no track") << "album" << false << QJsonValue() << 4 << 4 << "Paper Boats" << true;
        QTest::newRow("the record, its own track") << "album" << false << QJsonValue(4) << 4 << 4 << "Paper Boats" << true;
        QTest::newRow("the record, paused") << "album" << true << QJsonValue() << 4 << 4 << "Paper Boats" << true;
        // Track 2 was asked for while 4 plays, so the request wins: it starts at 2 from the
        // beginning, with the phone's own title.
        QTest::newRow("the record, another track") << "album" << false << QJsonValue(2) << 2 << -1 << "Lanterns" << false;
        // Folder and track match what is playing, but the queue is a playlist and not the album,
        // so nothing is taken over and the track stays 0.
        QTest::newRow("from a playlist") << "pl:Evening" << false << QJsonValue() << 0 << -1 << "Lanterns" << false;
        QTest::newRow("from a playlist, a track") << "pl:Evening" << false << QJsonValue(4) << 4 << -1 << "Lanterns" << false;
    }
    // The record that plays on the computer is compared from where it is; any other start begins
    // the chosen song from its start.
    void soundingNow()
    {
        QFETCH(QString, queue);
        QFETCH(bool, paused);
        QFETCH(QJsonValue, track);
        QFETCH(int, startTrack);
        QFETCH(int, liveTrack);
        QFETCH(QString, song);
        QFETCH(bool, fromHere);
        m_rig->engine->play(m_a);
        // The position has to be well past zero, or a start from here could not be told from one
        // at the beginning.
        QTRY_VERIFY_WITH_TIMEOUT(m_rig->engine->playing() && m_rig->engine->position() > 1500, 10000);
        if (paused) {
            m_rig->engine->pause();
            QTRY_VERIFY_WITH_TIMEOUT(m_rig->engine->paused(), 5000);
        }
        m_server->setNowPlaying({{"queue", queue}, {"dir", "/rec/cd"}, {"trackIndex", 4}, {"trackTitle", "Paper Boats"}});
        // Read before the command, so it is a lower bound for the position the library is asked to
        // prepare.
        const qint64 before = m_rig->engine->position();
        QJsonObject args = twoPicks();
        if (!track.isUndefined())
            args.insert("track", track);
        const int asked = askedCount();
        const QJsonObject result = cmd("compareStart", args);
        QVERIFY2(result.value("ok").toBool(), qPrintable(result.value("msg").toString()));
        QCOMPARE(m_s->track(), startTrack);
        QCOMPARE(m_s->liveTrack(), liveTrack);
        QCOMPARE(m_s->song(), song);
        // The request must have arrived before the values are read, and the wait comes before the
        // lock because askedCount() locks the same mutex.
        QTRY_COMPARE_WITH_TIMEOUT(askedCount(), asked + 1, 10000);
        std::lock_guard<std::mutex> lock(m_asked->mutex);
        QCOMPARE(m_asked->track, startTrack);
        // The music may move on between the two readings, so 2 s are allowed: with before at 1600,
        // anything from 1600 to 3599 passes. When paused the position should hardly differ.
        if (fromHere)
            QVERIFY2(m_asked->atMs >= before && m_asked->atMs < before + 2000, qPrintable(QString::number(m_asked->atMs)));
        else
            QCOMPARE(m_asked->atMs, qint64(0));
    }

    // Another record playing, or one that is known but not playing, never counts as sounding now.
    void notSoundingNow()
    {
        m_server->setNowPlaying({{"queue", "album"}, {"dir", "/rec/cd"}, {"trackIndex", 4}, {"trackTitle", "Paper Boats"}});
        // init() has stopped the engine, so the matching folder and track are known but nothing
        // sounds, and the start takes no track from them.
        QVERIFY(cmd("compareStart", twoPicks()).value("ok").toBool());
        QCOMPARE(m_s->track(), 0);
        QCOMPARE(m_s->liveTrack(), -1);
        m_rig->engine->play(m_a);
        QTRY_VERIFY_WITH_TIMEOUT(m_rig->engine->playing(), 10000);
        m_server->setNowPlaying({{"queue", "album"}, {"dir", "/rec/other"}, {"trackIndex", 4}, {"trackTitle", "Paper Boats"}});
        // A comparison from the step before is still there, but it belongs to the same phone, so
        // this start needs no force.
        QVERIFY(cmd("compareStart", twoPicks()).value("ok").toBool());
        QCOMPARE(m_s->liveTrack(), -1);
        QCOMPARE(m_s->song(), QStringLiteral("Lanterns"));
        // A record without a track index is not known to be at any track.
        m_server->setNowPlaying({{"queue", "album"}, {"dir", "/rec/cd"}, {"trackTitle", "Paper Boats"}});
        QVERIFY(cmd("compareStart", twoPicks()).value("ok").toBool());
        QCOMPARE(m_s->liveTrack(), -1);
    }

    // The last row has a holder without a name, for which the message falls back to a general
    // wording instead of leaving a gap.
    void busy_data()
    {
        QTest::addColumn<QString>("holderKind");
        QTest::addColumn<QString>("holderName");
        QTest::addColumn<QString>("msg");
        QTest::newRow("another phone") << "remote" << "Kitchen" << "A comparison from Kitchen is running";
        QTest::newRow("the computer") << "desktop" << "This computer" << "A comparison from This computer is running";
        QTest::newRow("a holder without a name") << "desktop" << "" << "Another comparison is running";
    }
    // A second phone's start without force meets the running comparison's holder; with force it
    // takes the session over.
    void busy()
    {
        QFETCH(QString, holderKind);
        QFETCH(QString, holderName);
        QFETCH(QString, msg);
        if (holderKind == QLatin1String("remote")) {
            startReady("dev-kitchen", holderName);
        } else {
            // Started on the session itself, as a change at the computer would be, without passing
            // through the server. An empty string returned from start() means it was accepted.
            const QVariantList picks{QVariantMap{{"dir", "/rec/cd"}, {"label", "CD"}},
                                     QVariantMap{{"dir", "/rec/hires"}, {"label", "Hi-res"}}};
            QCOMPARE(m_s->start(picks, "/rec/cd", 0, 0, -1, "Lanterns", holderKind, "desktop", holderName, true), QString());
            Q_EMIT m_lib->compareReady(prepared({m_a, m_b}));
            QCOMPARE(m_s->phase(), QStringLiteral("ready"));
        }
        // Both are taken once the comparison is ready, so any difference afterwards could only
        // come from the refused start.
        const int gen = m_s->gen();
        const QVariantMap before = m_s->snapshot(false);
        const QJsonObject refused = cmd("compareStart", twoPicks(), "dev-study", "Study");
        QCOMPARE(codeOf(refused), QStringLiteral("busy"));
        QCOMPARE(refused.value("msg").toString(), msg);
        QCOMPARE(m_s->snapshot(false), before);
        QCOMPARE(m_s->gen(), gen);

        const QJsonObject forced = cmd("compareStart", twoPicks({{"force", true}}), "dev-study", "Study");
        QVERIFY(forced.value("ok").toBool());
        // The refused start used up no generation, so the forced one is the very next.
        QCOMPARE(forced.value("gen").toInt(), gen + 1);
        QCOMPARE(m_s->ownerId(), QStringLiteral("dev-study"));
        QCOMPARE(m_s->ownerName(), QStringLiteral("Study"));
        // Its own comparison a phone may start again without force; a phone without a name is "Phone".
        QVERIFY(cmd("compareStart", twoPicks(), "dev-study", "Study").value("ok").toBool());
        // Brings the study's own comparison to ready, so the third phone meets one that is running
        // under the new holder's name.
        Q_EMIT m_lib->compareReady(prepared({m_a, m_b}));
        QCOMPARE(cmd("compareStart", twoPicks(), "dev-hall", "").value("msg").toString(),
                 QStringLiteral("A comparison from Study is running"));
        // The name "<>" is empty once its brackets are dropped, which is why the fallback has to
        // be applied after the cleaning.
        QVERIFY(cmd("compareStart", twoPicks({{"force", true}}), "dev-hall", "<>").value("ok").toBool());
        QCOMPARE(m_s->ownerName(), QStringLiteral("Phone"));
    }

    // "bad-request" is for arguments that could never be right, "stale" for well-formed ones that
    // do not fit the session as it stands. Rows without "gen" show that it may be left out.
    void refusals_data()
    {
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QJsonObject>("args");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("msg");
        // "gen" as "@old", "@now" or "@next" stands for the session's generation at the time.
        const QJsonObject now{{"gen", "@now"}};
        QTest::newRow("press, an old gen") << "comparePress" << QJsonObject{{"gen", "@old"}, {"i", 1}} << "stale" << "";
        // Only the current generation passes: one that is higher is as stale as one that is lower.
        QTest::newRow("press, a gen from the future") << "comparePress" << QJsonObject{{"gen", "@next"}, {"i", 1}} << "stale"
                                                      << "";
        // A whole number far beyond the range of int: it must be found stale, neither refused as
        // malformed nor wrapped round to a generation that might match.
        QTest::newRow("press, a huge gen") << "comparePress" << QJsonObject{{"gen", 1e16}, {"i", 1}} << "stale" << "";
        QTest::newRow("press, gen as text") << "comparePress" << QJsonObject{{"gen", "5"}, {"i", 1}} << "bad-request"
                                            << "gen must be a whole number";
        QTest::newRow("press, a fraction of a gen") << "comparePress" << QJsonObject{{"gen", 1.5}, {"i", 1}}
                                                    << "bad-request" << "gen must be a whole number";
        QTest::newRow("press, a negative version") << "comparePress" << QJsonObject{{"i", -1}} << "bad-request"
                                                   << "i must not be negative";
        QTest::newRow("press, a version as text") << "comparePress" << QJsonObject{{"i", "1"}} << "bad-request"
                                                  << "i must be a whole number";
        // There are two versions, 0 and 1, so 7 is a valid number that fits no button and is
        // answered as a view that is behind.
        QTest::newRow("press, no such version") << "comparePress" << QJsonObject{{"i", 7}} << "stale" << "";
        QTest::newRow("play again, an old gen") << "comparePlayAgain" << QJsonObject{{"gen", "@old"}} << "stale" << "";
        QTest::newRow("song, no track") << "compareSong" << QJsonObject{{"song", "x"}} << "bad-request" << "track is required";
        // A null counts as a missing argument, not as one of the wrong type.
        QTest::newRow("song, a null track") << "compareSong" << QJsonObject{{"track", QJsonValue()}} << "bad-request"
                                            << "track is required";
        QTest::newRow("song, a negative track") << "compareSong" << QJsonObject{{"track", -2}} << "bad-request"
                                                << "track must not be negative";
        QTest::newRow("song, a title that is a list") << "compareSong" << QJsonObject{{"track", 3}, {"song", QJsonArray{}}}
                                                      << "bad-request" << "song must be text";
        QTest::newRow("song, an old gen") << "compareSong" << QJsonObject{{"gen", "@old"}, {"track", 3}} << "stale" << "";
        QTest::newRow("level, none") << "compareLevel" << now << "bad-request" << "level is required";
        QTest::newRow("level as text") << "compareLevel" << QJsonObject{{"level", "2"}} << "bad-request"
                                       << "level must be a whole number";
        QTest::newRow("level, negative") << "compareLevel" << QJsonObject{{"level", -1}} << "bad-request"
                                         << "level must not be negative";
        QTest::newRow("level, refused by the result") << "compareLevel" << QJsonObject{{"level", 1}} << "stale" << "";
        QTest::newRow("level, past the last") << "compareLevel" << QJsonObject{{"level", 9}} << "stale" << "";
        // Setting the level that is already set succeeds and changes nothing; it sits among the
        // refusals because the same "nothing moved" checks apply.
        QTest::newRow("level, the one set") << "compareLevel" << QJsonObject{{"level", 0}, {"gen", "@now"}} << "" << "";
        // The generation is right here, so the answer comes from there being no blind test to act
        // on.
        QTest::newRow("blind begin, no test on") << "blindBegin" << now << "stale" << "";
        QTest::newRow("blind more, no test on") << "blindMore" << now << "stale" << "";
        QTest::newRow("blind stop, no test on") << "blindStop" << now << "stale" << "";
        // No test is on either, yet the answer is "bad-request": arguments are checked before the
        // session's state.
        QTest::newRow("blind press, negative") << "blindPress" << QJsonObject{{"k", -1}} << "bad-request"
                                               << "k must not be negative";
        QTest::newRow("blind answer, no k") << "blindAnswer" << QJsonObject{{"round", 0}} << "bad-request" << "k is required";
        QTest::newRow("blind answer, k as text") << "blindAnswer" << QJsonObject{{"k", "x"}} << "bad-request"
                                                 << "k must be a whole number";
        // For an answer k may be -1, meaning no difference, so it is the round that gets refused
        // here. For blindPress the same -1 is an error.
        QTest::newRow("blind answer, negative round") << "blindAnswer" << QJsonObject{{"k", -1}, {"round", -1}}
                                                      << "bad-request" << "round must not be negative";
        QTest::newRow("blind answer, no test on") << "blindAnswer" << QJsonObject{{"k", -1}} << "stale" << "";
        // Stopping an older comparison is answered as success, since that one is already gone; the
        // running one must not be touched.
        QTest::newRow("stop, an old gen") << "compareStop" << QJsonObject{{"gen", "@old"}} << "" << "";
        QTest::newRow("stop, gen as text") << "compareStop" << QJsonObject{{"gen", "now"}} << "bad-request"
                                           << "gen must be a whole number";
        QTest::newRow("a verb of no comparison") << "compareDance" << now << "bad-request" << "unknown command";
    }
    // Every refusal, and the answers that need no change, leave the running comparison as it was.
    void refusals()
    {
        QFETCH(QString, verb);
        QFETCH(QJsonObject, args);
        QFETCH(QString, code);
        QFETCH(QString, msg);
        startReady();
        const int gen = m_s->gen();
        // A number gives an empty string here, and texts such as "5" or "now" match none of the
        // marks, so those rows reach the server just as written.
        const QString mark = args.value("gen").toString();
        if (mark == QLatin1String("@old"))
            args.insert("gen", gen - 1);
        else if (mark == QLatin1String("@now"))
            args.insert("gen", gen);
        else if (mark == QLatin1String("@next"))
            args.insert("gen", gen + 1);
        // The snapshot is compared as a whole after the command, so a change to any field it holds
        // is noticed.
        const QVariantMap before = m_s->snapshot(false);
        const int selected = m_rig->engine->compareSelected();
        const QJsonObject result = cmd(verb, args);
        QCOMPARE(codeOf(result), code);
        QCOMPARE(result.value("msg").toString(), msg);
        // A refusal without a text has no "msg" field at all, rather than an empty one; reading
        // the value alone could not show the difference.
        QCOMPARE(result.contains("msg"), !msg.isEmpty());
        if (code.isEmpty())
            QCOMPARE(result.value("gen").toInt(), gen);
        QCOMPARE(m_s->snapshot(false), before);
        QCOMPARE(m_s->gen(), gen);
        // The comparison plays on as it was.
        QTRY_VERIFY_WITH_TIMEOUT(m_rig->engine->comparing(), 5000);
        QCOMPARE(m_rig->engine->compareSelected(), selected);
    }

    // Each verb acts on the session when its generation is the current one or none is given.
    void verbsAct()
    {
        startReady();
        const int gen = m_s->gen();
        QJsonObject r = cmd("comparePress", {{"i", 1}, {"gen", gen}});
        QVERIFY(r.value("ok").toBool());
        // Pressing, setting the level and the blind test all stay within one generation; only a
        // start, another song or a stop raises it.
        QCOMPARE(r.value("gen").toInt(), gen);
        QCOMPARE(m_s->selected(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(m_rig->engine->compareSelected(), 1, 5000);
        // With neither a version nor a generation given, the press goes to version 0 of whatever
        // comparison is current.
        QVERIFY(cmd("comparePress", {}).value("ok").toBool());
        QCOMPARE(m_s->selected(), 0);
        QVERIFY(cmd("compareLevel", {{"level", 2}, {"gen", gen}}).value("ok").toBool());
        QCOMPARE(m_s->level(), 2);
        QVERIFY(cmd("comparePlayAgain", {{"gen", gen}}).value("ok").toBool());
        QCOMPARE(m_s->phase(), QStringLiteral("ready"));

        // The blind test: the answer names the button heard, or none for no difference.
        QVERIFY(cmd("blindStart", {{"gen", gen}}).value("ok").toBool());
        // The test opens on its introduction, and blindBegin is what leaves it for the first
        // round.
        QVERIFY(m_s->blindOn() && m_s->blindIntro());
        QVERIFY(cmd("blindBegin", {{"gen", gen}}).value("ok").toBool());
        QVERIFY(!m_s->blindIntro());
        QVERIFY(cmd("blindPress", {{"k", 1}, {"gen", gen}}).value("ok").toBool());
        QCOMPARE(m_s->blindSel(), 1);
        // Not the button selected: the phone's view is behind.
        QCOMPARE(codeOf(cmd("blindAnswer", {{"k", 0}, {"round", 0}, {"gen", gen}})), QStringLiteral("stale"));
        // The refused answer must not use up the round, or the phone could not answer it properly
        // afterwards.
        QCOMPARE(m_s->blindRound(), 0);
        QVERIFY(cmd("blindAnswer", {{"k", 1}, {"round", 0}, {"gen", gen}}).value("ok").toBool());
        QCOMPARE(m_s->blindRound(), 1);
        // An answer for a round already given changes nothing.
        QCOMPARE(codeOf(cmd("blindAnswer", {{"k", -1}, {"round", 0}, {"gen", gen}})), QStringLiteral("stale"));
        QCOMPARE(m_s->blindRound(), 1);
        // Round 0 went to button 1, and rounds 1 to 5 are answered with -1. That completes six
        // rounds, five of them without a difference, which is the number the summary is checked
        // for below.
        for (int round = 1; round < 6; ++round)
            QVERIFY(cmd("blindAnswer", {{"k", -1}, {"round", round}, {"gen", gen}}).value("ok").toBool());
        QVERIFY(m_s->blindDone());
        QVERIFY2(m_s->blindSummary().contains("No difference: 5 rounds"), qPrintable(m_s->blindSummary()));
        // Asks for more rounds after the first six are done; the total becomes 12 and the test
        // goes on under the same generation.
        QVERIFY(cmd("blindMore", {{"gen", gen}}).value("ok").toBool());
        QCOMPARE(m_s->blindRounds(), 12);
        QVERIFY(cmd("blindStop", {{"gen", gen}}).value("ok").toBool());
        QVERIFY(!m_s->blindOn());

        // Another song is a new comparison of the same versions; the old generation is then stale.
        r = cmd("compareSong", {{"track", 3}, {"song", "Paper <Boats>"}, {"gen", gen}});
        QVERIFY(r.value("ok").toBool());
        // The new song counts as gen + 1, and the stop further down as gen + 2, so a command sent
        // before either of them can be told apart.
        QCOMPARE(r.value("gen").toInt(), gen + 1);
        QCOMPARE(m_s->song(), QStringLiteral("Paper Boats"));
        QCOMPARE(m_s->track(), 3);
        QCOMPARE(codeOf(cmd("comparePress", {{"i", 1}, {"gen", gen}})), QStringLiteral("stale"));
        QCOMPARE(m_s->phase(), QStringLiteral("preparing"));
        // A stop for that earlier generation is answered as done and leaves the new one running.
        r = cmd("compareStop", {{"gen", gen}});
        QVERIFY(r.value("ok").toBool());
        QCOMPARE(r.value("gen").toInt(), gen + 1);
        QCOMPARE(m_s->phase(), QStringLiteral("preparing"));
        r = cmd("compareStop", {{"gen", gen + 1}});
        QVERIFY(r.value("ok").toBool());
        QCOMPARE(r.value("gen").toInt(), gen + 2);
        QCOMPARE(m_s->phase(), QStringLiteral("idle"));
        // Nothing to stop is no failure.
        QVERIFY(cmd("compareStop", {}).value("ok").toBool());
        // After a stop the session is idle, so even a press that names no generation finds nothing
        // to act on.
        QCOMPARE(codeOf(cmd("comparePress", {})), QStringLiteral("stale"));
    }

    // Without a session, or once it has gone, every verb is refused and the push is the type alone.
    void withoutASession()
    {
        // This session is not joined to the library, so its start stays at preparing and the
        // common session is left out of it.
        auto other = std::make_unique<CompareSession>(*m_rig->engine);
        m_server->setCompareSession(other.get());
        QVERIFY(cmd("compareStart", twoPicks()).value("ok").toBool());
        QCOMPARE(other->phase(), QStringLiteral("preparing"));
        QCOMPARE(m_s->phase(), QStringLiteral("idle"));
        // Destroyed while the server still has it set and a comparison is under way; the server
        // has to notice by itself, as nothing tells it here.
        other.reset();
        // The arguments are the same for all four verbs and lack the k that blindAnswer requires,
        // yet the answer is that comparing is not available: that check comes before the
        // arguments.
        for (const char *verb : {"compareStart", "comparePress", "compareStop", "blindAnswer"}) {
            const QJsonObject r = cmd(QLatin1String(verb), twoPicks());
            QCOMPARE(codeOf(r), QStringLiteral("bad-request"));
            QCOMPARE(r.value("msg").toString(), QStringLiteral("compare is not available here"));
        }
        // A phone that logs in now gets no comparison after its state.
        const QString go = goFile();
        auto run = phone("kitchen", "Kitchen", go, QJsonArray{QJsonObject{{"do", "listen"}, {"s", 1}}});
        QTRY_COMPARE_WITH_TIMEOUT(m_server->clientCount(), 1, 30000);
        QVERIFY(touch(go));
        QVERIFY(run->wait());
        const PhoneEvents seen = run->result();
        QCOMPARE(seen.received().value(0).value("t").toString(), QStringLiteral("welcome"));
        QCOMPARE(seen.pushes("state").size(), 1);
        QVERIFY(seen.pushes("compare").isEmpty());
        m_server->setCompareSession(m_s.get());
        // "stale" instead of "not available" shows that the server reaches the common session
        // again, which is idle.
        QCOMPARE(codeOf(cmd("comparePress", {})), QStringLiteral("stale"));
    }

    // The same verbs as a phone sends them: one answer each, with the generation or the error, and
    // the phone's shown name as the comparison's holder.
    void throughACommand()
    {
        // Taken before the phone starts, so the whole script can be written in advance: its own
        // start will be gen + 1, and gen itself is the stale one.
        const int gen = m_s->gen();
        const auto command = [](int id, const char *verb, const QJsonObject &args) {
            return QJsonObject{{"do", "send"}, {"obj", QJsonObject{{"t", "cmd"}, {"id", id}, {"cmd", verb}, {"args", args}}}};
        };
        const QJsonObject recv{{"do", "recv"}};
        const QString go = goFile();
        const QJsonArray kitchenSteps{QJsonObject{{"do", "open"}}, QJsonObject{{"do", "hello"}, {"name", "Kitchen <one>"}},
                                      QJsonObject{{"do", "auth"}}, command(1, "compareStart", twoPicks()), recv,
                                      QJsonObject{{"do", "wait_file"}, {"path", go}},
                                      command(2, "comparePress", {{"i", 1}, {"gen", gen}}), recv,
                                      command(3, "comparePress", {{"i", 1}, {"gen", gen + 1}}), recv,
                                      command(4, "compareLevel", {{"gen", gen + 1}}), recv, QJsonObject{{"do", "close"}}};
        // Built directly and not with phone(), because this script has to send its start before it
        // waits for the file.
        PhoneRun kitchen(m_port, m_work.filePath("kitchen"), kitchenSteps);
        QTRY_VERIFY_WITH_TIMEOUT(m_s->phase() == QLatin1String("preparing"), 30000);
        QCOMPARE(m_s->ownerName(), QStringLiteral("Kitchen one"));
        Q_EMIT m_lib->compareReady(prepared({m_a, m_b}));
        const QJsonArray studySteps{QJsonObject{{"do", "open"}}, QJsonObject{{"do", "hello"}, {"name", "Study"}},
                                    QJsonObject{{"do", "auth"}}, command(9, "compareStart", twoPicks()), recv,
                                    QJsonObject{{"do", "close"}}};
        // Runs to its end while the first phone is still parked, so the second phone's start meets
        // a comparison that is certainly held.
        const PhoneEvents study = runPhone(m_port, m_work.filePath("study"), studySteps);
        QVERIFY(touch(go));
        QVERIFY(kitchen.wait());
        const QList<QJsonObject> got = kitchen.result().received();
        // The welcome and four answers. Pushes are not among them, although the session changes
        // several times during the run.
        QCOMPARE(got.size(), 5);
        QCOMPARE(got.at(1), (QJsonObject{{"t", "ack"}, {"id", 1}, {"ok", true}, {"gen", gen + 1}}));
        QCOMPARE(got.at(2), (QJsonObject{{"t", "err"}, {"id", 2}, {"code", "stale"}}));
        QCOMPARE(got.at(3), (QJsonObject{{"t", "ack"}, {"id", 3}, {"ok", true}, {"gen", gen + 1}}));
        QCOMPARE(got.at(4), (QJsonObject{{"t", "err"}, {"id", 4}, {"code", "bad-request"}, {"msg", "level is required"}}));
        QCOMPARE(study.received().value(1),
                 (QJsonObject{{"t", "err"}, {"id", 9}, {"code", "busy"}, {"msg", "A comparison from Kitchen one is running"}}));
        // Left by the third command: the second one asked for the same version but carried the old
        // generation and was refused.
        QCOMPARE(m_s->selected(), 1);
        QCOMPARE(m_s->ownerName(), QStringLiteral("Kitchen one"));
    }

    // While a phone plays the shared music no comparison starts, not even for that phone; with
    // shared music off the computer's output is the computer's own.
    void phonePlaysTheMusic()
    {
        const QString go = goFile();
        auto run = phone("kitchen", "Kitchen", go, QJsonArray{});
        QTRY_COMPARE_WITH_TIMEOUT(m_server->clientCount(), 1, 30000);
        // Makes the only connected phone the holder of the output, as if the shared music were
        // playing on it.
        m_server->holdOutputForTest(m_server->sidForTest(0));
        const int gen = m_s->gen();
        // Force takes over another comparison but not the output, so both the phone's own device
        // and a different one are refused.
        for (const char *device : {"dev-kitchen", "dev-study"}) {
            const QJsonObject r = cmd("compareStart", twoPicks({{"force", true}}), QLatin1String(device), "Kitchen");
            QCOMPARE(codeOf(r), QStringLiteral("output-elsewhere"));
            QCOMPARE(r.value("msg").toString(),
                     QStringLiteral("The music is coming out of the phone. Choose the computer's output first"));
        }
        QCOMPARE(m_s->gen(), gen);
        QCOMPARE(m_s->phase(), QStringLiteral("idle"));
        m_server->setSharedMusic(false);
        const QJsonObject own = cmd("compareStart", twoPicks());
        // Sharing and the output are put back before the result is checked, since a failed check
        // ends the test and would leave them changed for the next one.
        m_server->setSharedMusic(true);
        m_server->holdOutputForTest(0);
        QVERIFY(own.value("ok").toBool());
        QCOMPARE(own.value("gen").toInt(), gen + 1);
        QVERIFY(touch(go));
        QVERIFY(run->wait());
    }

    // Changes made at the window reach every logged-in phone as "compare": the session's state,
    // no folders, and during a blind test nothing that gives a version away.
    void pushes()
    {
        const QVariantList picks{QVariantMap{{"dir", "/rec/cd"}, {"label", "CD"}, {"name", "CD"}, {"format", "FLAC"}},
                                 QVariantMap{{"dir", "/rec/hires"}, {"label", "Hi-res"}, {"name", "Hi-res"}, {"format", "FLAC"}}};
        // No phone to tell: nothing is built.
        const int idleBuilt = m_server->comparePushesBuiltForTest();
        // With no phone connected, a start and a stop must not raise the count of built pushes;
        // the waits give a delayed push time to show itself.
        QCOMPARE(m_s->start(picks, "/rec/cd", 0, 0, -1, "", "desktop", "desktop", "This computer", true), QString());
        QTest::qWait(100);
        QVERIFY(m_s->stop());
        QTest::qWait(100);
        QCOMPARE(m_server->comparePushesBuiltForTest(), idleBuilt);

        const QString go = goFile();
        // Read after the trial start and stop above, which have raised it twice, so the phones'
        // steps can name gen + 1 for the next start and gen + 2 for its stop.
        const int gen = m_s->gen();
        const auto steps = [gen](int timeoutS) {
            return QJsonArray{until({{"phase", "ready"}, {"gen", gen + 1}, {"selected", 1}}, timeoutS),
                              until({{"blindOn", true}, {"blindIntro", false}, {"blindRound", 1}}, timeoutS),
                              until({{"phase", "idle"}, {"gen", gen + 2}}, timeoutS)};
        };
        auto kitchen = phone("kitchen", "Kitchen", go, steps(20));
        auto study = phone("study", "Study", go, steps(20));
        QTRY_COMPARE_WITH_TIMEOUT(m_server->clientCount(), 2, 30000);
        QVERIFY(touch(go));
        // Lets the pushes sent at login go out before the count is taken, so that it covers only
        // the changes made below.
        QTest::qWait(300);
        const int built = m_server->comparePushesBuiltForTest();

        QCOMPARE(m_s->start(picks, "/rec/cd", 0, 0, -1, "Lanterns", "desktop", "desktop", "This computer", true), QString());
        // The pauses between changes give each state time to reach the phones before the next one
        // replaces it; without them a state that a step waits for might not be seen.
        QTest::qWait(200);
        Q_EMIT m_lib->compareReady(prepared({m_a, m_b}));
        QVERIFY(m_s->press(1));
        QTest::qWait(300);
        QVERIFY(m_s->blindStart());
        QVERIFY(m_s->blindBegin());
        QVERIFY(m_s->blindAnswer(0, true));
        QTest::qWait(300);
        QVERIFY(m_s->stop());
        QVERIFY(kitchen->wait());
        QVERIFY(study->wait());

        const QList<PhoneEvents> runs{kitchen->result(), study->result()};
        for (const PhoneEvents &seen : runs) {
            // An empty object means that no step ran out of time, so each awaited state did
            // arrive.
            QCOMPARE(seen.first("timeout"), QJsonObject());
            const QList<QJsonObject> compares = seen.pushes("compare");
            // Right after the welcome's state: the comparison as it stood, idle.
            QVERIFY(!compares.isEmpty());
            QCOMPARE(compares.first().value("phase").toString(), QStringLiteral("idle"));
            QCOMPARE(compares.first().value("gen").toInt(), gen);
            // The loop overwrites on each match, so these end up as the last fitting push: the
            // ready state before the blind test, and the blind test at its latest round.
            QJsonObject ready, blind;
            for (const QJsonObject &c : compares) {
                if (c.value("phase").toString() == QLatin1String("ready") && c.value("selected").toInt() == 1 && !c.value("blindOn").toBool())
                    ready = c;
                if (c.value("blindOn").toBool() && !c.value("blindDone").toBool())
                    blind = c;
            }
            QCOMPARE(ready.value("t").toString(), QStringLiteral("compare"));
            QCOMPARE(ready.value("ownerKind").toString(), QStringLiteral("desktop"));
            QCOMPARE(ready.value("ownerName").toString(), QStringLiteral("This computer"));
            QCOMPARE(ready.value("song").toString(), QStringLiteral("Lanterns"));
            QCOMPARE(ready.value("count").toInt(), 2);
            QCOMPARE(ready.value("rate").toInt(), 48000);
            // These come from prepared(), where only level 1 is refused, here as a list in level
            // order.
            QCOMPARE(ready.value("refused").toArray(), (QJsonArray{false, true, false, false}));
            const QJsonArray shown = ready.value("picks").toArray();
            QCOMPARE(shown.size(), 2);
            QCOMPARE(shown.at(1).toObject().value("label").toString(), QStringLiteral("Hi-res"));
            for (const QJsonValue &p : shown)
                QVERIFY(!p.toObject().contains("dir"));
            QCOMPARE(ready.value("buttons").toArray().size(), 2);
            QCOMPARE(blind.value("blindRound").toInt(), 1);
            QVERIFY(blind.contains("blindSel"));
            // The button chosen, blindSel, may be sent, but the real selection, the picks and the
            // notes would let a phone work out which version is playing.
            for (const char *hidden : {"picks", "buttons", "notes", "selected", "blindSummary"})
                QVERIFY2(!blind.contains(QLatin1String(hidden)), hidden);
        }
        // Both phones saw the same comparison, each change built once for the two of them.
        QCOMPARE(runs.at(0).pushes("compare"), runs.at(1).pushes("compare"));
        // One is taken off for the push at login, which was built before the count was noted. If
        // each phone saw 8 pushes the count must have risen by 7; building separately for each
        // phone would give 14.
        QCOMPARE(m_server->comparePushesBuiltForTest() - built, int(runs.at(0).pushes("compare").size()) - 1);
    }
};

VELMORA_TEST_MAIN(TestRemoteCompare)
#include "tst_remotecompare.moc"
