// What logged-in phones are told without asking, over real TLS with a real engine on the tests'
// sound card that plays in real time: "state" at each change of the engine or of what the window
// says plays, "tick" each second while playing and only for a moved position while paused, the
// small pushes, a guest that hears nothing, a phone that holds the output as the source, the work
// question put once per track, and the shelves cache.
#include "alsafixture.h"
#include "audio/audioengine.h"
#include "audiofixtures.h"
#include "common/settings.h"
#include "enginewait.h"
#include "logcollector.h"
#include "modelsfixture.h"
#include "phonerun.h"
#include "remote/server/remoteserver.h"
#include "serverrig.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

#include <climits>
#include <csignal>
#include <ctime>
#include <functional>
#include <memory>

using namespace velmora;
using namespace velmora::test;

namespace {

// One message a phone heard, and when (the monotonic clock, in milliseconds).
struct Heard
{
    QJsonObject msg;
    // Zero doubles as "nothing found yet" where a test picks the first matching message, since a
    // real stamp of the monotonic clock is above zero.
    qint64 at = 0;
    QString type() const { return msg.value("t").toString(); }
};

using Hearing = QList<Heard>;

// The window is half open: from counts, to does not. Windows that share a mark, such as playAt to
// pauseAt and pauseAt to seekAt, therefore never count one message twice. With the defaults the
// whole hearing is searched, and the order of arrival is kept.
Hearing ofType(const Hearing &all, const QString &type, qint64 from = 0, qint64 to = LLONG_MAX)
{
    Hearing out;
    for (const Heard &h : all)
        if (h.type() == type && h.at >= from && h.at < to)
            out.append(h);
    return out;
}

// The phone's "at" is Python's monotonic clock: the same clock.
qint64 now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    // Whole milliseconds, the rest cut off: 12 s and 345678901 ns give 12345. The seconds are
    // widened before the multiplication, so a narrow time_t cannot overflow.
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

QStringList types(const Hearing &all)
{
    QStringList out;
    for (const Heard &h : all)
        out << h.type();
    return out;
}

} // namespace

// The slots run in the order they are declared and share one library, engine and server, so what
// one leaves behind reaches the next: tracks whose work was already asked, noted sleeves, the new
// genre of a02. init() resets only the logged-in phones and the holder of the output.
class TestRemoteNowPlaying : public QObject
{
    Q_OBJECT

    AlsaFixture m_alsa;
    std::unique_ptr<LookFixture> m_f;
    std::unique_ptr<AudioEngine> m_engine;
    // Declared after the library and the engine, whose plain pointers the server is given, so that
    // it is destroyed before them even when cleanupTestCase() did not get to run.
    ServerRig m_remote;
    QString m_tone;

    QString state(const QString &name) const { return m_remote.state(name); }

    // The phones log in one after the other and listen until drive has run (given each phone's
    // session id, in the order of the names); what each heard after its welcome.
    QList<Hearing> listening(const QStringList &phones, const std::function<void(const QList<quint64> &)> &drive)
    {
        // One path for all the phones: making this file once ends the listening of each of them.
        const QString done = m_remote.newFile(QStringLiteral("done"));
        std::vector<std::unique_ptr<PhoneRun>> runs;
        QList<quint64> sids;
        for (const QString &name : phones) {
            runs.push_back(m_remote.startPhone(name, name, {QJsonObject{{"do", "listen"}, {"s", 90}, {"until", done}}}));
            const int count = int(runs.size());
            // The count is compared with the phones started here, so it must be zero on entry,
            // which init() waits for. Waiting for each login before starting the next phone also
            // makes newestSid() below belong to this name, and keeps sids in the order of the
            // names.
            if (!QTest::qWaitFor([&] { return m_remote.server().clientCount() == count; }, 30000)) {
                qWarning() << "the phone did not log in:" << name;
                return {};
            }
            sids.append(m_remote.newestSid());
        }
        // A check that fails inside drive returns from drive only. The code below still runs, so
        // the phones are let go and their hearings collected, and the caller goes on to its own
        // checks.
        drive(sids);
        // What was sent before the file is made has time to arrive.
        QTest::qWait(300);
        // Opening for writing creates the file, which is the phones' sign to finish. If that fails
        // the result is empty, as with each other failure here.
        QFile f(done);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        QList<Hearing> out;
        for (auto &run : runs) {
            if (!run->wait()) {
                qWarning() << "a phone did not finish";
                return {};
            }
            const PhoneEvents events = run->result();
            // value(0) of an empty list is an empty object, so a phone that received nothing fails
            // here too instead of reading past the end.
            if (events.received().value(0).value("t").toString() != QLatin1String("welcome"))
                return {};
            Hearing heard;
            // Only events stamped with a time are messages to judge. The stamp comes as a JSON
            // double, which holds whole milliseconds exactly far beyond any uptime.
            for (const QJsonObject &e : events.events)
                if (e.contains("at"))
                    heard.append({e.value("msg").toObject(), qint64(e.value("at").toDouble())});
            // The welcome's state, then its tick and one more for each phone that logged in later,
            // were sent before drive ran, however late the phone read them.
            const int welcome = 1 + int(phones.size() - out.size());
            // out.size() is the place of this phone in the login order. Of three phones the first
            // expects 1 + 3 = 4 pushes, a state and three ticks; the last expects 1 + 1 = 2, a
            // state and its own tick.
            QStringList first;
            // takeFirst() removes these pushes, so the tests see only what came after them. A
            // phone that heard too few leaves first short, and the comparison below fails.
            for (int i = 0; i < welcome && !heard.isEmpty(); ++i)
                first << heard.takeFirst().type();
            if (first != QStringList{"state"} + QStringList(welcome - 1, QStringLiteral("tick"))) {
                qWarning() << "not the welcome's pushes:" << first;
                return {};
            }
            out.append(heard);
        }
        return out;
    }

    Hearing listeningOne(const std::function<void(quint64)> &drive)
    {
        const QList<Hearing> all = listening({QStringLiteral("phone")}, [&](const QList<quint64> &sids) { drive(sids.first()); });
        // If listening() gave up, this is an empty hearing rather than an access out of range; the
        // tests then fail on their counts or on what they expected to find.
        return all.value(0);
    }

    // What the window would hand over, without the keys "shelves", "artistTarget" and
    // "composerShown": the server adds those, and the tests insert them before comparing. Genre
    // and dir matter beyond display, as the shelves are looked up by both.
    QVariantMap windowNowPlaying() const
    {
        return {{"dir", m_f->key("a01")}, {"title", "Blue Train"}, {"artist", "John Coltrane"}, {"genre", "Jazz"},
                {"trackIndex", 0},        {"trackTitle", "Track 1"}, {"queue", ""},           {"radio", "off"},
                {"composer", ""},         {"upNext", QVariantList{QVariantMap{{"title", "Next"}, {"why", "same shelf"}}}}};
    }

    // The engine is not taken to be stopped when stop() returns, so this waits until it neither
    // plays nor is paused. A timeout fails the test but returns only from here; the caller's next
    // lines still run.
    void stopEngine()
    {
        m_engine->stop();
        QTRY_VERIFY_WITH_TIMEOUT(!m_engine->playing() && !m_engine->paused(), 10000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_remote.isValid());
        // A card that goes away makes the plugin write into a closed pipe.
        std::signal(SIGPIPE, SIG_IGN);
        QVERIFY(m_alsa.isValid());
        // The card has to be defined and installed before the engine is told to use hw:0,0 below.
        // Zero clock drift lets the tests measure playing time against the monotonic clock.
        m_alsa.defineCard(QStringLiteral("velmora_card0_dev0"), QStringLiteral("clock_ppm 0 formats \"S16_LE,S32_LE\""));
        QVERIFY(m_alsa.install());

        m_f = std::make_unique<LookFixture>();
        QVERIFY(m_f->isValid());
        QVERIFY(commitAlbums(*m_f, {{"a01", "Blue Train", "John Coltrane", "Jazz", {}, {}},
                                    {"a02", "Kind of Blue", "Miles Davis", "Jazz", {}, {}}}));
        QVERIFY(QDir().mkpath(m_f->path("a01")));
        // Thirty seconds outlast the waits made while it plays, so the track does not end by
        // itself in the middle of a test. The check for a duration of at least 29000 ms rests on
        // this length too.
        m_tone = makeTone(m_f->path("a01"), "01.flac", 44100, 16, 2, 30.0);
        QVERIFY(!m_tone.isEmpty());

        m_engine = std::make_unique<AudioEngine>();
        QVERIFY(useDevice(*m_engine, QStringLiteral("hw:0,0")));
        // The library and the engine must exist by now and outlive the server, which gets both as
        // plain pointers.
        QVERIFY(m_remote.start(&m_f->library(), m_engine.get()));
        // The phone called "guest" is paired like the others. It becomes a guest only inside
        // guestHearsNothing(), by its session id.
        for (const QString &phone : {QStringLiteral("phone"), QStringLiteral("guest"), QStringLiteral("third")})
            QVERIFY(m_remote.pair(phone, phone));
    }

    void init()
    {
        // The phones of the test before may still be counted for a moment after they finish.
        // listening() counts logins from zero and would take an old phone for a new one.
        QTRY_COMPARE(m_remote.server().clientCount(), 0);
        // Session 0 with an invalid report gives the output back to the computer, also when the
        // test before failed ahead of its own reset.
        m_remote.server().holdOutputWithReportForTest(0, QVariant());
    }

    void cleanupTestCase()
    {
        // Null when initTestCase() gave up before making it. The server stops before the engine
        // and the library go, because it holds pointers to both.
        if (m_engine)
            m_engine->stop();
        m_remote.stop();
        m_engine.reset();
        m_f.reset();
    }

    // Nobody logged in: the engine's changes and the window's news build no state, and the tick
    // timer stays as it was, running or not.
    void nobodyLoggedInBuildsNothing()
    {
        // The counter runs on across tests, so only the difference from here means anything.
        const int built = m_remote.server().statesBuiltForTest();
        m_remote.server().setNowPlaying(windowNowPlaying());
        m_engine->play(m_tone);
        QTRY_VERIFY_WITH_TIMEOUT(m_engine->playing(), 10000);
        // Longer than the second between two ticks, with the engine playing and no phone to hear
        // it.
        QTest::qWait(1200);
        QVERIFY(!m_remote.server().tickTimerActiveForTest());
        // Started by hand to test the other half: with nobody logged in, the engine's stop must
        // not touch a timer that runs.
        m_remote.server().startTickTimerForTest();
        stopEngine();
        QVERIFY(m_remote.server().tickTimerActiveForTest());
        emit m_f->library().shelvesChanged();
        emit m_f->library().playlistsChanged();
        // Long enough for the delayed push after shelvesChanged, which comes about a second and a
        // half later, so a state built by that late step would be counted too.
        QTest::qWait(1700);
        QCOMPARE(m_remote.server().statesBuiltForTest(), built);
        // The window's map is kept all the same, with the server's keys, for the next phone.
        const QVariantMap kept = m_remote.server().nowPlayingForTest();
        QCOMPARE(kept.value("title").toString(), QStringLiteral("Blue Train"));
        QCOMPARE(kept.value("shelves").toStringList(), m_f->library().shelvesShown(m_f->key("a01"), "Jazz"));
        QVERIFY(!kept.value("shelves").toStringList().isEmpty());
        QCOMPARE(kept.value("artistTarget").toString(), QStringLiteral("John Coltrane"));
        // Compared as a QVariant on purpose: a missing key gives an invalid QVariant, which is not
        // equal to false, while toBool() would hide the difference.
        QCOMPARE(kept.value("composerShown"), QVariant(false));
    }

    // The engine plays, pauses, is moved while paused and stops; the phone hears each change as
    // "state", a tick about every second while playing, none from the timer while paused, and one
    // tick per new position that a seek gives while paused.
    void stateAndTicksFollowTheEngine()
    {
        // Each mark is taken just before its action, so whatever the action causes is stamped at
        // or after the mark.
        qint64 playAt = 0, pauseAt = 0, seekAt = 0, stopAt = 0;
        const Hearing heard = listeningOne([&](quint64) {
            m_remote.server().setNowPlaying(windowNowPlaying());
            // Lets the state for the window's news arrive before playAt; otherwise it would fall
            // among the engine's states and the count of one below would not hold.
            QTest::qWait(300);
            playAt = now();
            m_engine->play(m_tone);
            QTRY_VERIFY_WITH_TIMEOUT(m_engine->playing(), 10000);
            QTest::qWait(3500);
            pauseAt = now();
            m_engine->pause();
            QTRY_VERIFY_WITH_TIMEOUT(m_engine->paused(), 10000);
            // The first 1500 ms after the paused state are left for a last position to come in,
            // which leaves about two seconds in which no tick may appear.
            QTest::qWait(3500);
            seekAt = now();
            m_engine->seek(1000);
            QTest::qWait(500);
            // The same position again, to show that a seek that moves nothing sends no second
            // tick.
            m_engine->seek(1000);
            QTest::qWait(1500);
            stopAt = now();
            m_engine->stop();
            QTRY_VERIFY_WITH_TIMEOUT(!m_engine->playing() && !m_engine->paused(), 10000);
        });
        QVERIFY(!heard.isEmpty());
        const Hearing states = ofType(heard, "state");
        // At least one each for the window's news, the start, the pause and the stop. More are
        // allowed, as the engine may report several changes on the way.
        QVERIFY(states.size() >= 4);

        // The window's news, with the shelves and the credits the server adds.
        const Hearing told = ofType(heard, "state", 0, playAt);
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.first().msg.value("playing").toBool(), false);
        QVariantMap np = windowNowPlaying();
        np.insert("shelves", m_f->library().shelvesShown(m_f->key("a01"), "Jazz"));
        np.insert("artistTarget", "John Coltrane");
        np.insert("composerShown", false);
        // The whole object is compared, so a key too many fails as surely as one that is missing.
        QCOMPARE(told.last().msg.value("np").toObject(), QJsonObject::fromVariantMap(np));

        Heard playing;
        // Takes the first state in the window that says playing; states sent before the engine
        // really plays are passed over.
        for (const Heard &h : ofType(heard, "state", playAt, pauseAt))
            if (h.msg.value("playing").toBool() && playing.at == 0)
                playing = h;
        QVERIFY2(playing.at, qPrintable(types(heard).join(' ')));
        QCOMPARE(playing.msg.value("paused").toBool(), false);
        QCOMPARE(playing.msg.value("device").toString(), QStringLiteral("hw:0,0"));
        QVERIFY(!playing.msg.value("deviceName").toString().isEmpty());
        // With the computer as the source the status lies between 0 and 2; phoneAsSource() expects
        // 3 when a phone holds the output.
        QVERIFY(playing.msg.value("status").toInt() >= 0 && playing.msg.value("status").toInt() <= 2);
        const QJsonObject fmt = playing.msg.value("fmt").toObject();
        const QStringList fmtKeys = fmt.keys();
        // Compared as sets: the order of the keys is free, but an extra or a missing one fails.
        QCOMPARE(QSet<QString>(fmtKeys.begin(), fmtKeys.end()),
                 (QSet<QString>{"rate", "enc", "chan", "path", "codec", "lossy"}));
        QVERIFY(!fmt.value("rate").toString().isEmpty());
        QVERIFY(fmt.value("lossy").isBool());

        // About one tick a second while playing, the position moving on.
        const Hearing playTicks = ofType(heard, "tick", playing.at, pauseAt);
        // About 3.5 seconds of playing should give three or four ticks. The wide range leaves room
        // for a slow machine and for a tick sent beside the timer's own.
        QVERIFY2(playTicks.size() >= 2 && playTicks.size() <= 6, qPrintable(QString::number(playTicks.size())));
        QVERIFY(playTicks.last().msg.value("posMs").toInteger() > playTicks.first().msg.value("posMs").toInteger());
        QVERIFY(playTicks.last().msg.value("durMs").toInteger() >= 29000);
        // isDouble() holds for any JSON number, so this says the position is sent as a number and
        // not as text.
        QVERIFY(playTicks.last().msg.value("posMs").isDouble());

        Heard paused;
        for (const Heard &h : ofType(heard, "state", pauseAt, seekAt))
            if (h.msg.value("paused").toBool() && paused.at == 0)
                paused = h;
        QVERIFY(paused.at);
        QCOMPARE(paused.msg.value("playing").toBool(), false);
        // Paused and left alone: no tick at all once the last position has come in.
        QCOMPARE(ofType(heard, "tick", paused.at + 1500, seekAt).size(), 0);
        // Moved while paused: one tick for the new position, none for the same one again.
        const Hearing seekTicks = ofType(heard, "tick", seekAt, stopAt);
        QVERIFY(!seekTicks.isEmpty());
        // The first tick after the seek must already carry the new position exactly, not the one
        // the pause left.
        QCOMPARE(seekTicks.first().msg.value("posMs").toInteger(), 1000);
        for (int i = 1; i < seekTicks.size(); ++i)
            QVERIFY(seekTicks.at(i).msg.value("posMs") != seekTicks.at(i - 1).msg.value("posMs"));

        const Hearing last = ofType(heard, "state", stopAt);
        // For the failure message: each message with its distance from the stop in milliseconds,
        // so "tick@-1500" came a second and a half before it.
        QString seen;
        for (const Heard &h : heard)
            seen += QStringLiteral("%1@%2 ").arg(h.type()).arg(h.at - stopAt);
        QVERIFY2(!last.isEmpty(), qPrintable(seen));
        QCOMPARE(last.last().msg.value("playing").toBool(), false);
        QCOMPARE(last.last().msg.value("paused").toBool(), false);
        QVERIFY(!m_remote.server().tickTimerActiveForTest());
    }

    // A guest counts among the clients but hears none of it; the others get the same state, built
    // once for all of them.
    void guestHearsNothing()
    {
        qint64 guestAt = 0;
        int built = 0;
        // Made before the phones are driven, so that the log line written during drive is caught.
        LogCollector log;
        const QList<Hearing> heard = listening({"phone", "guest", "third"}, [&](const QList<quint64> &sids) {
            QVERIFY(m_remote.server().makeGuestForTest(sids.at(1), QStringLiteral("share-1"), QStringLiteral("key-1")));
            QCOMPARE(m_remote.server().clientCount(), 3);
            // Marked only once the phone is a guest; until then it was an ordinary client and
            // could rightly have heard something.
            guestAt = now();
            const int before = m_remote.server().statesBuiltForTest();
            m_remote.server().setNowPlaying(windowNowPlaying());
            // Read straight after the call, with no event handled in between, so the state must be
            // built within setNowPlaying() itself and once for the three clients.
            built = m_remote.server().statesBuiltForTest() - before;
            emit m_f->library().playlistsChanged();
            emit m_engine->dopWaitsForDesktop(QStringLiteral("USB DAC"));
            emit m_f->library().shelvesChanged();
            // The library push is delayed, and its log line shows that it went out. Without this
            // wait the phones would be let go before it came.
            QTRY_COMPARE_WITH_TIMEOUT(LogCollector::count(QStringLiteral("remote: library changed")), 1, 5000);
        });
        QCOMPARE(heard.size(), 3);
        QCOMPARE(built, 1);
        QCOMPARE(LogCollector::lines(QStringLiteral("remote: library changed")),
                 QStringList{QStringLiteral("remote: library changed, telling 3 client(s)")});
        // Exact and in order: the first three leave in the order they were caused, the library
        // push last because of its delay. The engine is stopped, so a tick in between would fail
        // the comparison.
        const QStringList expected{"state", "playlists-changed", "notice", "library-changed"};
        // Places in the login order: 0 is "phone" and 2 is "third", with the guest between them.
        for (int phone : {0, 2}) {
            Hearing after;
            for (const Heard &h : heard.at(phone))
                if (h.at >= guestAt)
                    after.append(h);
            QCOMPARE(types(after), expected);
        }
        QCOMPARE(ofType(heard.at(0), "state", guestAt).first().msg, ofType(heard.at(2), "state", guestAt).first().msg);
        QCOMPARE(ofType(heard.at(1), "state", guestAt).size() + ofType(heard.at(1), "notice").size()
                         + ofType(heard.at(1), "library-changed").size() + ofType(heard.at(1), "playlists-changed").size(),
                 0);
    }

    void simplePushes_data()
    {
        // Each action names a branch in simplePushes(). One without a branch emits nothing and
        // would still pass where the expected list is empty, so the two must be kept in step.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("pushed");
        QTest::newRow("playlists changed") << "playlists" << QStringList{"playlists-changed"};
        QTest::newRow("the DSD question waits on the computer") << "dop" << QStringList{"notice"};
        QTest::newRow("a noted release's sleeve came") << "art" << QStringList{"art-new"};
        QTest::newRow("the note stays: a second sleeve") << "art twice" << QStringList{"art-new", "art-new"};
        QTest::newRow("a fetch that brought nothing") << "art not ok" << QStringList{};
        QTest::newRow("a release never noted") << "art unknown" << QStringList{};
        QTest::newRow("a release noted without a folder") << "art no folder" << QStringList{};
    }
    void simplePushes()
    {
        QFETCH(QString, action);
        QFETCH(QStringList, pushed);
        const QString dir = m_f->key("a02");
        // The notes stay in the server from row to row, so the row for a release never noted needs
        // an id that no row notes, "gid-other".
        m_remote.server().noteArtRequestForTest("gid-a02", dir);
        m_remote.server().noteArtRequestForTest("gid-none", QString());
        qint64 from = 0;
        const Hearing heard = listeningOne([&](quint64) {
            from = now();
            Library &library = m_f->library();
            if (action == QLatin1String("playlists"))
                emit library.playlistsChanged();
            else if (action == QLatin1String("dop"))
                emit m_engine->dopWaitsForDesktop(QStringLiteral("Topping D90"));
            else if (action == QLatin1String("art"))
                emit library.oneArtArrived("gid-a02", "front", true);
            else if (action == QLatin1String("art twice"))
                for (int i = 0; i < 2; ++i)
                    emit library.oneArtArrived("gid-a02", "back", true);
            else if (action == QLatin1String("art not ok"))
                emit library.oneArtArrived("gid-a02", "front", false);
            else if (action == QLatin1String("art unknown"))
                emit library.oneArtArrived("gid-other", "front", true);
            else if (action == QLatin1String("art no folder"))
                emit library.oneArtArrived("gid-none", "front", true);
            // Also gives a wrong push time to show itself in the rows that expect none.
            QTest::qWait(300);
        });
        Hearing after;
        for (const Heard &h : heard)
            if (h.at >= from)
                after.append(h);
        QCOMPARE(types(after), pushed);
        for (const Heard &h : after) {
            // The whole message is compared: it names the folder noted for the release, and
            // neither the release's id nor which side of the sleeve came.
            if (h.type() == QLatin1String("art-new"))
                QCOMPARE(h.msg, (QJsonObject{{"t", "art-new"}, {"dir", dir}}));
            if (h.type() == QLatin1String("notice"))
                QCOMPARE(h.msg.value("text").toString(),
                         QStringLiteral("Playing DSD as PCM for now. Topping D90 may take DSD itself: start a DSD record "
                                        "once on the computer, and Velmora will ask you there."));
        }
    }

    // Three changes of the shelves half a second apart: one push, a timer's length after the third.
    void libraryChangesCoalesce()
    {
        qint64 third = 0;
        const Hearing heard = listeningOne([&](quint64) {
            for (int i = 0; i < 3; ++i) {
                if (i)
                    QTest::qWait(500);
                // Overwritten in each round, so it ends as the time of the last change.
                third = now();
                emit m_f->library().shelvesChanged();
            }
            QTest::qWait(2500);
        });
        const Hearing changed = ofType(heard, "library-changed");
        QCOMPARE(changed.size(), 1);
        // Tells a timer that starts again at each change from one that runs on from the first.
        // With about 1500 ms and changes at 0, 500 and 1000, the latter would push only 500 ms
        // after the third.
        QVERIFY2(changed.first().at >= third + 1450, qPrintable(QString::number(changed.first().at - third)));
        QVERIFY2(changed.first().at <= third + 2400, qPrintable(QString::number(changed.first().at - third)));
    }

    // A change of the shelves reaches the phone as the push and, when the shelves of the record
    // that plays are no longer the same, as a state that carries the new ones; otherwise no state.
    void shelvesFollowTheLibrary()
    {
        const QString dir = m_f->key("a02");
        QVariantMap np = windowNowPlaying();
        // Only the folder changes; the title stays that of the other record, which does not matter
        // here since the shelves follow dir and genre.
        np.insert("dir", dir);
        qint64 changed = 0, same = 0;
        const Hearing heard = listeningOne([&](quint64) {
            m_remote.server().setNowPlaying(np);
            QTest::qWait(200);
            // Written straight into the database after the server has already worked out the old
            // shelves. The signal emitted below is what makes it look again.
            QVERIFY(m_f->run("DELETE FROM album_genre WHERE dir=?", {dir}));
            QVERIFY(m_f->run("INSERT INTO album_genre(dir, genre, share, top) VALUES(?, 'Hard Bop', 100, 1)", {dir}));
            changed = now();
            emit m_f->library().shelvesChanged();
            // Longer than the push's delay, so all that the first change causes arrives before the
            // mark for the second.
            QTest::qWait(2200);
            same = now();
            emit m_f->library().shelvesChanged();
            QTest::qWait(2200);
        });
        // The two lists are joined by kind, so this proves what came but not in which order; the
        // comparison of the times below does that.
        QCOMPARE(types(ofType(heard, "state", changed, same)) + types(ofType(heard, "library-changed", changed, same)),
                 (QStringList{"state", "library-changed"}));
        QCOMPARE(ofType(heard, "state", changed).first().msg.value("np").toObject().value("shelves"),
                 QJsonValue(QJsonArray{"Hard Bop"}));
        QVERIFY(ofType(heard, "state", changed).first().at >= ofType(heard, "library-changed", changed).first().at);
        QCOMPARE(types(ofType(heard, "state", same)), QStringList{});
        QCOMPARE(ofType(heard, "library-changed", same).size(), 1);
        QCOMPARE(m_remote.server().nowPlayingForTest().value("shelves").toStringList(), QStringList{"Hard Bop"});
    }

    // A phone that logs in while another holds the output does not start the computer's ticks,
    // even with the engine still playing: the holder's reports bring the ticks.
    void welcomeWhileAPhoneHolds()
    {
        m_engine->play(m_tone);
        QTRY_VERIFY_WITH_TIMEOUT(m_engine->playing(), 10000);
        // Starts as the failing value: if drive returns early, or the phones never log in, the
        // check at the end still fails.
        bool timerAfterWelcome = true;
        listening({"phone", "third"}, [&](const QList<quint64> &sids) {
            m_remote.server().holdOutputWithReportForTest(sids.first(), QVariantMap{{"index", 0}, {"playing", true}});
            m_remote.server().setNowPlaying(windowNowPlaying());
            QVERIFY(!m_remote.server().tickTimerActiveForTest());
            // Run inside drive, because listening() logs its phones in before the output is held.
            // It uses the one pairing that is not logged in at this point.
            PhoneRun late(m_remote.port(), state("guest"),
                          parseSteps(R"([{"do":"open"},{"do":"hello"},{"do":"auth"},{"do":"close"}])"));
            QVERIFY(late.wait());
            QCOMPARE(late.result().received().value(0).value("t").toString(), QStringLiteral("welcome"));
            timerAfterWelcome = m_remote.server().tickTimerActiveForTest();
        });
        // The output is given back and the engine stopped before the result is checked, so a
        // failure here does not leave music playing for the next test.
        m_remote.server().holdOutputWithReportForTest(0, QVariant());
        stopEngine();
        QVERIFY(!timerAfterWelcome);
    }

    void phoneAsSource_data()
    {
        QTest::addColumn<QVariant>("state");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("asksWork");
        // "@a01" stands for the folder's key, which phoneAsSource() puts in. The phone's title
        // differs from the library's to show which one wins, and 1234.9 tells cutting from
        // rounding: 1234, not 1235.
        const QVariantMap track{{"dir", "@a01"}, {"index", 0}, {"playing", true}, {"title", "Phone's title"},
                                {"artist", "Phone's artist"}, {"trackTitle", "Track 1"}, {"queue", ""},
                                {"posMs", 1234.9}, {"durMs", 30000.0}};
        // Copies the base track and overwrites only the given keys, so a row names just what sets
        // it apart.
        const auto with = [&track](const QVariantMap &changes) {
            QVariantMap m = track;
            for (auto it = changes.begin(); it != changes.end(); ++it)
                m.insert(it.key(), it.value());
            return QVariant(m);
        };
        QTest::newRow("a record's track") << QVariant(track) << true << false << "Blue Train" << true;
        // Each row that asks for a work has an index of its own. The server asks once per track
        // and keeps that across rows, so a repeated index would bring no question and the wait for
        // one would time out. A track paused on the phone counts as both playing and paused,
        // unlike the engine, which then says not playing.
        QTest::newRow("paused on the phone") << with({{"index", 1}, {"playing", false}}) << true << true << "Blue Train"
                                             << true;
        QTest::newRow("a holder that never reported") << QVariant() << false << false << "" << false;
        // A queue that is not empty means the track does not play as part of its record, so no
        // work is asked; the radio row is the same case.
        QTest::newRow("a playlist's track") << with({{"index", 2}, {"queue", "pl:Evening"}}) << true << false
                                            << "Blue Train" << false;
        QTest::newRow("the radio") << with({{"index", 3}, {"queue", "radio:"}}) << true << false << "Blue Train" << false;
        // Index -1 means no track: not playing, although the report itself still says so.
        QTest::newRow("no track") << with({{"index", -1}}) << false << false << "Blue Train" << false;
        // With no record in the library to dress it, the state keeps the phone's own title, and
        // the work is asked all the same.
        QTest::newRow("not in the library") << with({{"index", 4}, {"dir", "/elsewhere/x"}}) << true << false
                                            << "Phone's title" << true;
    }
    // A phone holds the output with shared music on: the state describes its player, dressed with
    // the library's record, and the tick carries its position; a track on a record asks its work
    // once however often the state is built.
    void phoneAsSource()
    {
        QFETCH(QVariant, state);
        QFETCH(bool, playing);
        QFETCH(bool, paused);
        QFETCH(QString, title);
        QFETCH(bool, asksWork);
        QVariant reported = state;
        if (reported.isValid()) {
            QVariantMap m = reported.toMap();
            if (m.value("dir").toString() == QLatin1String("@a01"))
                m.insert("dir", m_f->key("a01"));
            reported = m;
        }
        QVERIFY(m_remote.server().sharedMusic());
        QSignalSpy works(&m_f->library(), &Library::workReady);
        qint64 from = 0;
        const Hearing heard = listeningOne([&](quint64 sid) {
            m_remote.server().holdOutputWithReportForTest(sid, reported, QStringLiteral("Kitchen phone"));
            from = now();
            m_remote.server().setNowPlaying(windowNowPlaying());
            // A change from the engine between two from the window gives several occasions to
            // build a state, and none of them may put the work question again.
            emit m_engine->durationChanged();
            m_remote.server().setNowPlaying(windowNowPlaying());
            if (asksWork)
                QTRY_COMPARE_WITH_TIMEOUT(works.size(), 1, 10000);
            // Time for a second question or a second tick to turn up, as the exact counts below
            // would catch.
            QTest::qWait(700);
        });
        m_remote.server().holdOutputWithReportForTest(0, QVariant());
        QCOMPARE(works.size(), asksWork ? 1 : 0);
        const Hearing states = ofType(heard, "state", from);
        QVERIFY(states.size() >= 2);
        const QJsonObject s = states.first().msg;
        QCOMPARE(s.value("playing").toBool(), playing);
        QCOMPARE(s.value("paused").toBool(), paused);
        QCOMPARE(s.value("status").toInt(), 3);
        QCOMPARE(s.value("fmt").toObject(), QJsonObject());
        QVERIFY(s.value("device").toString().startsWith(QLatin1String("velmora:remote:")));
        // The prefix is 15 characters long, so something must follow it.
        QVERIFY(s.value("device").toString().size() > 15);
        QCOMPARE(s.value("deviceName").toString(), QStringLiteral("Kitchen phone"));
        const QJsonObject np = s.value("np").toObject();
        QCOMPARE(np.value("title").toString(), title);
        QVERIFY(!np.contains("workTop"));
        QVERIFY(np.value("composerShown").isBool());
        const QVariantMap m = reported.toMap();
        // For a holder that never reported both sides are empty: nothing of the window's record
        // may leak into the state.
        QCOMPARE(np.value("dir").toString(), m.value("dir").toString());
        QCOMPARE(np.value("queue").toString(), m.value("queue").toString());
        if (reported.isValid()) {
            QCOMPARE(np.value("trackIndex").toInt(), m.value("index").toInt());
            QCOMPARE(np.value("trackTitle").toString(), QStringLiteral("Track 1"));
            QCOMPARE(np.value("shelves").toVariant().toStringList(),
                     m_f->library().shelvesShown(m.value("dir").toString(), np.value("genre").toString()));
        }
        // The phone's position, cut to whole milliseconds; nothing of the engine's.
        const Hearing ticks = ofType(heard, "tick", from);
        // One tick in all, though at least two states went out. Without a report both numbers are
        // zero.
        QCOMPARE(ticks.size(), 1);
        QCOMPARE(ticks.first().msg, (QJsonObject{{"t", "tick"},
                                                 {"posMs", reported.isValid() ? 1234 : 0},
                                                 {"durMs", reported.isValid() ? 30000 : 0}}));
        QVERIFY(!m_remote.server().tickTimerActiveForTest());
    }

    // The answer to the server's work question is taken and carried by later states without a new
    // question; the answer for another track is left alone.
    void workAnswerIsKept()
    {
        const QVariantMap work{{"top", "Giant Steps"},     {"work", "Suite"}, {"catno", "Op. 1"},
                               {"movement", "I. Slow"}, {"composer", "John Coltrane"}, {"others", 2.0}};
        // Counts each emission of the signal, the library's own and those made by hand below: 1 +
        // 2 = 3 at the end.
        QSignalSpy works(&m_f->library(), &Library::workReady);
        qint64 answered = 0, other = 0, later = 0;
        const Hearing heard = listeningOne([&](quint64 sid) {
            const QString dir = m_f->key("a01");
            // Index 5 is used by no row of phoneAsSource(), so the question for this track has not
            // been put yet.
            m_remote.server().holdOutputWithReportForTest(sid, QVariantMap{{"dir", dir}, {"index", 5}, {"playing", true}, {"queue", ""}});
            m_remote.server().setNowPlaying({});
            // The library's own answer has to come first; arriving later, it could mix with the
            // one made by hand below.
            QTRY_COMPARE_WITH_TIMEOUT(works.size(), 1, 10000);
            QTest::qWait(200);
            answered = now();
            emit m_f->library().workReady(dir, 5, work);
            QTest::qWait(200);
            other = now();
            // Same folder, but track 6 while 5 plays: both the folder and the index must match for
            // an answer to be taken.
            emit m_f->library().workReady(dir, 6, work);
            QTest::qWait(200);
            later = now();
            // Causes a fresh state, to show that the answer was kept and not just passed on once.
            m_remote.server().setNowPlaying({});
            QTest::qWait(500);
        });
        m_remote.server().holdOutputWithReportForTest(0, QVariant());
        QCOMPARE(works.size(), 3);
        const Hearing taken = ofType(heard, "state", answered, other);
        QCOMPARE(taken.size(), 1);
        const QJsonObject np = taken.first().msg.value("np").toObject();
        // Some names change on the way: "top" becomes "workTop" and "catno" becomes "workCat",
        // while the others keep theirs.
        QCOMPARE(np.value("workTop").toString(), QStringLiteral("Giant Steps"));
        QCOMPARE(np.value("work").toString(), QStringLiteral("Suite"));
        QCOMPARE(np.value("workCat").toString(), QStringLiteral("Op. 1"));
        QCOMPARE(np.value("movement").toString(), QStringLiteral("I. Slow"));
        QCOMPARE(np.value("composer").toString(), QStringLiteral("John Coltrane"));
        QCOMPARE(np.value("others"), QJsonValue(2));
        // The performer is the composer: shown once.
        QCOMPARE(np.value("composerShown").toBool(), false);
        QCOMPARE(ofType(heard, "state", other, later).size(), 0);
        const Hearing again = ofType(heard, "state", later);
        QCOMPARE(again.size(), 1);
        QCOMPARE(again.first().msg.value("np").toObject().value("workTop").toString(), QStringLiteral("Giant Steps"));
    }

    // The 257th record is kept; the 258th finds the cache full and starts it again with itself.
    void shelvesCacheIsBounded()
    {
        // With no record playing, nothing needs its shelves looked up again after the change, so
        // the cache can come to rest at zero.
        m_remote.server().setNowPlaying({});
        emit m_f->library().shelvesChanged();
        QTRY_COMPARE_WITH_TIMEOUT(m_remote.server().shelvesCacheSizeForTest(), 0, 5000);
        // Folders 0 to 256, which makes 257 different entries.
        for (int i = 0; i < 257; ++i)
            m_remote.server().shelvesForTest(QStringLiteral("/nowhere/%1").arg(i), "Jazz");
        QCOMPARE(m_remote.server().shelvesCacheSizeForTest(), 257);
        // One of those already kept, so it is answered without a new entry and the size stays.
        QCOMPARE(m_remote.server().shelvesForTest("/nowhere/3", "Jazz"), QStringList{"Jazz"});
        QCOMPARE(m_remote.server().shelvesCacheSizeForTest(), 257);
        // The 258th folder. Its list of shelves is empty, yet it is kept as an entry, which is why
        // the size is 1 and not 0.
        QCOMPARE(m_remote.server().shelvesForTest("/nowhere/257", "Unspecified"), QStringList{});
        QCOMPARE(m_remote.server().shelvesCacheSizeForTest(), 1);
        QCOMPARE(m_remote.server().shelvesForTest(m_f->key("a01"), "Jazz"), m_f->library().shelvesShown(m_f->key("a01"), "Jazz"));
        QCOMPARE(m_remote.server().shelvesCacheSizeForTest(), 2);
    }

    void albumForDir_data()
    {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("title");
        QTest::newRow("an album") << "a01" << "Blue Train";
        QTest::newRow("no folder") << "" << "";
        QTest::newRow("not in the library") << "elsewhere" << "";
    }
    void albumForDir()
    {
        QFETCH(QString, dir);
        QFETCH(QString, title);
        // The empty name is passed on as it is, since key() would turn it into a folder's key;
        // "elsewhere" does go through key() and gives one that no album has.
        const QVariantMap album = m_remote.server().albumForDir(dir.isEmpty() ? dir : m_f->key(dir));
        QCOMPARE(album.value("title").toString(), title);
        // An unknown or empty folder gives an empty map, not one with blank fields, so callers can
        // test for it with isEmpty().
        QCOMPARE(album.isEmpty(), title.isEmpty());
        if (!title.isEmpty())
            QCOMPARE(album.value("artist").toString(), QStringLiteral("John Coltrane"));
    }
};

VELMORA_TEST_MAIN(TestRemoteNowPlaying)
#include "tst_remotenowplaying.moc"
