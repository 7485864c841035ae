// A logged-in phone's commands over real TLS against a real library and an engine on a recording
// output: each verb's one answer and what it asks of the window, the transport on the engine, the
// device list, the devices' wishes for after the end, the verbs that go to a phone that plays, the
// gate that refuses a guest, and the answers of a server without an engine.
#include "audio/audioengine.h"
#include "audiofixtures.h"
#include "common/settings.h"
#include "enginerig.h"
#include "library/library.h"
#include "lookfixture.h"
#include "modelsfixture.h"
#include "phonerun.h"
#include "remote/server/commandrules.h"
#include "remote/server/remoteserver.h"
#include "serverrig.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

#include <cmath>
#include <functional>
#include <memory>

using namespace velmora;
using namespace velmora::test;

namespace {

// Builds a request. An undefined id leaves the field out, while a null id is sent as a real null,
// so that both cases can be tried on the server.
QJsonObject cmd(const QString &verb, const QJsonObject &args = {}, const QJsonValue &id = 1)
{
    QJsonObject m{{"t", "cmd"}, {"cmd", verb}, {"args", args}};
    if (!id.isUndefined())
        m.insert("id", id);
    return m;
}

// The expected success answer. Unlike cmd(), it leaves the id out for null as well as undefined,
// because the server treats a null id as none given.
QJsonObject ack(const QJsonValue &id = 1)
{
    QJsonObject a{{"t", "ack"}, {"ok", true}};
    if (!id.isUndefined() && !id.isNull())
        a.insert("id", id);
    return a;
}

// The expected refusal. Answers are compared as whole objects, so leaving msg empty also demands
// that the server sends no msg field.
QJsonObject err(const QString &code, const QString &msg = QString(), const QJsonValue &id = 1)
{
    QJsonObject e{{"t", "err"}, {"code", code}};
    if (!id.isUndefined() && !id.isNull())
        e.insert("id", id);
    if (!msg.isEmpty())
        e.insert("msg", msg);
    return e;
}

// Stands in for the window: attached to every request signal while it lives, it writes down what
// it was asked, one line a request.
class WindowSide : public QObject
{
public:
    // Being connected is part of the test: the server refuses a request whose signal has no
    // listener. The object must exist before the session starts. Passing this as the context cuts
    // the connections when it is destroyed, which leaves the server unwired again for the next
    // test.
    explicit WindowSide(RemoteServer &server)
    {
        connect(&server, &RemoteServer::playRequested, this, [this](const QVariantMap &album, int index) {
            asked << QStringLiteral("play %1 %2").arg(album.value("path").toString()).arg(index);
        });
        connect(&server, &RemoteServer::switchVersionRequested, this, [this](const QVariantMap &album, const QString &from) {
            asked << QStringLiteral("switchVersion %1 from %2").arg(album.value("path").toString(), from);
        });
        connect(&server, &RemoteServer::playPlaylistRequested, this, [this](const QString &name, int index) {
            asked << QStringLiteral("playPlaylist %1 %2").arg(name).arg(index);
        });
        // The number of folders comes first, so a list that was cut at the wrong place shows up in
        // the failure text before the long list of names.
        connect(&server, &RemoteServer::playDirsRequested, this, [this](const QStringList &dirs) {
            asked << QStringLiteral("playDirs %1: %2").arg(dirs.size()).arg(dirs.join(QLatin1Char(',')));
        });
        connect(&server, &RemoteServer::setDeviceRequested, this,
                [this](const QString &id) { asked << QStringLiteral("setDevice %1").arg(id); });
        connect(&server, &RemoteServer::playPauseRequested, this, [this] { asked << QStringLiteral("playPause"); });
        connect(&server, &RemoteServer::nextRequested, this, [this] { asked << QStringLiteral("next"); });
        connect(&server, &RemoteServer::prevRequested, this, [this] { asked << QStringLiteral("prev"); });
        connect(&server, &RemoteServer::startRadioRequested, this, [this] { asked << QStringLiteral("startRadio"); });
        connect(&server, &RemoteServer::stopRadioRequested, this, [this] { asked << QStringLiteral("stopRadio"); });
    }
    QStringList asked;
};

} // namespace

// One library, one engine and one server are built in initTestCase and shared by all tests, since
// pairing and making the library cost time. init() brings them back to a known state before each
// test or table row. The phones are scripts run by PhoneRun over the network, so a test drives the
// server from outside and watches the engine and the window from inside.
class TestRemoteCommands : public QObject
{
    Q_OBJECT

    std::unique_ptr<LookFixture> m_f;
    // Declared after the library and before the server rig. Members are destroyed in reverse
    // order, so the server goes before the engine and the library it was given.
    std::unique_ptr<EngineRig> m_rig;
    ServerRig m_remote;
    QString m_song; // a 30-second file the engine plays

    QString state(const QString &name) const { return m_remote.state(name); }
    QString key(const char *folder) const { return m_f->key(QLatin1String(folder)); }

    // Starts the server and pairs the two devices that the tests log in as, "phone" and "other".
    // The engine may be null. False means that the start or one of the pairings failed. A test
    // that changes the engine calls this again and so pairs both devices anew.
    bool startServer(AudioEngine *engine)
    {
        return m_remote.start(&m_f->library(), engine) && m_remote.pair(QStringLiteral("phone"), QStringLiteral("phone"))
               && m_remote.pair(QStringLiteral("other"), QStringLiteral("other"));
    }

    // The phone logs in, waits until afterLogin has run on its session (when given), then sends
    // each request and reads one answer after it. The answers, or an empty list when the login failed.
    QList<QJsonObject> session(const QString &stateName, const QJsonArray &requests,
                               const std::function<void(quint64)> &afterLogin = {})
    {
        return m_remote.session(stateName, stateName, requests, afterLogin);
    }

    // Waits until the position has moved and not just for the playing flag, so that a test which
    // pauses or measures afterwards finds music under way. False after 20 seconds without
    // progress.
    bool playSong()
    {
        m_rig->engine->play(m_song);
        return QTest::qWaitFor([this] { return m_rig->engine->playing() && m_rig->engine->position() > 0; }, 20000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_remote.isValid());
        m_f = std::make_unique<LookFixture>();
        QVERIFY(m_f->isValid());
        QList<AlbumSpec> specs{{"a01", "Blue Train", "John Coltrane", "Jazz", {}, {}},
                               {"a02", "Kind of Blue", "Miles Davis", "Jazz", {}, {}},
                               {"a03", "Abbey Road", "The Beatles", "Rock", {}, {}}};
        // Enough records for a list of folders longer than one message may play.
        for (int i = 0; i < 300; ++i)
            specs.append({QStringLiteral("box/d%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("Disc %1").arg(i + 1),
                          "Box Artist", "Classical", {"Side"}, {}});
        QVERIFY(commitAlbums(*m_f, specs));
        QVariantList tracks;
        // One track from each of two records gives a playlist of two: index 1 is its last track
        // and index 2 is past the end.
        for (const char *folder : {"a01", "a02"})
            tracks << QVariantMap{{"path", m_f->path(folder) + "/01.flac"}, {"title", "Track 1"}, {"time", "3:00"}};
        m_f->library().addToPlaylist(QStringLiteral("Evening"), tracks);

        m_song = m_remote.filePath(QStringLiteral("song.flac"));
        // Thirty seconds leave room for the seeks to 12 s and 25 s and for the waits between them.
        QVERIFY(makeFlac(m_song, 30, 2, 44100));
        RecordingSink::Script script = realTimeScript();
        // Two outputs are "primary" and one is "other". The last is what the setting for showing
        // all outputs hides or reveals in listDevices().
        script.devices = {{"default", "System default (Shared)", "primary", QString(), QString()},
                          {"hw:1,0", "USB DAC", "primary", "USB", QString()},
                          {"hdmi:0", "HDMI out", "other", QString(), "not useful"}};
        m_rig = std::make_unique<EngineRig>(script, QStringLiteral("default"));
        QVERIFY(startServer(m_rig->engine.get()));
    }

    void init()
    {
        // A phone's connection may still be closing when its test returns. Several tests wait for
        // a client count of 1 and then take the newest session, so a leftover client would give
        // them the wrong one.
        QTRY_COMPARE(m_remote.server().clientCount(), 0);
        // Zero means that no phone holds the music. This and the next line undo what a test that
        // failed halfway may have left behind.
        m_remote.server().holdOutputForTest(0);
        m_remote.server().setSharedMusic(true);
        m_rig->engine->stop();
        QTRY_VERIFY(!m_rig->engine->playing() && !m_rig->engine->paused());
    }

    // The server was handed pointers to the engine and the library, so it stops first, then the
    // engine goes, then the library.
    void cleanupTestCase()
    {
        m_remote.stop();
        m_rig.reset();
        m_f.reset();
    }

    // Each row is a request, its exact answer and the line WindowSide should write. The rows use
    // library keys, which exist because Qt runs initTestCase before it asks for the data.
    void answers_data()
    {
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("asked"); // what the window is asked; empty: nothing

        const QString a01 = key("a01"), a02 = key("a02");
        QTest::newRow("play, a number id") << cmd("play", {{"dir", a01}, {"index", 1}}, 7) << ack(7)
                                           << QStringLiteral("play %1 1").arg(a01);
        QTest::newRow("next, a text id") << cmd("next", {}, "n-1") << ack("n-1") << "next";
        // The id is handed back as it came, whatever its JSON type; the server does not read it.
        QTest::newRow("prev, an object id") << cmd("prev", {}, QJsonObject{{"k", 1}}) << ack(QJsonObject{{"k", 1}}) << "prev";
        QTest::newRow("playPause without an id") << cmd("playPause", {}, QJsonValue::Undefined) << ack(QJsonValue::Undefined)
                                                 << "playPause";
        // A null id is answered like a missing one, without an id field.
        QTest::newRow("stopRadio, a null id") << cmd("stopRadio", {}, QJsonValue::Null) << ack(QJsonValue::Null)
                                              << "stopRadio";
        QTest::newRow("startRadio") << cmd("startRadio") << ack() << "startRadio";
        // A missing index means the first track. An index that is present but null is refused
        // further down.
        QTest::newRow("play without an index") << cmd("play", {{"dir", a02}}) << ack() << QStringLiteral("play %1 0").arg(a02);
        QTest::newRow("playPlaylist") << cmd("playPlaylist", {{"name", "Evening"}, {"index", 1}}) << ack()
                                      << "playPlaylist Evening 1";
        // The unknown name and the number 5 are dropped without an error, and a02 stays before a01
        // as the phone asked. Two folders remain.
        QTest::newRow("playDirs keeps the known ones in order")
                << cmd("playDirs", {{"dirs", QJsonArray{a02, "nowhere", a01, 5}}}) << ack()
                << QStringLiteral("playDirs 2: %1,%2").arg(a02, a01);
        // All 300 keys are sent, but the window is expected to get the first 200 in order. The
        // rest is cut without an error, and the phone still gets a plain ack.
        QJsonArray box;
        QStringList first200;
        for (int i = 0; i < 300; ++i) {
            box.append(m_f->key(QStringLiteral("box/d%1").arg(i, 3, 10, QLatin1Char('0'))));
            if (i < 200)
                first200 << box.last().toString();
        }
        QTest::newRow("playDirs plays 200 of 300") << cmd("playDirs", {{"dirs", box}}) << ack()
                                                   << QStringLiteral("playDirs 200: %1").arg(first200.join(QLatin1Char(',')));
        QTest::newRow("setDevice of the computer") << cmd("setDevice", {{"id", "hw:1,0"}}) << ack() << "setDevice hw:1,0";
        // An id with the phone prefix does not concern the window. It is acknowledged although no
        // phone "abc" is connected, and answers() checks that the engine's device stays the same.
        QTest::newRow("setDevice of a phone") << cmd("setDevice", {{"id", "velmora:remote:abc"}}) << ack() << QString();
        QTest::newRow("switchVersion") << cmd("switchVersion", {{"to", a02}, {"from", a01}}) << ack()
                                       << QStringLiteral("switchVersion %1 from %2").arg(a02, a01);
        QTest::newRow("measureVersions") << cmd("measureVersions", {{"dir", a01}}) << ack() << QString();
        QTest::newRow("afterEnd") << cmd("afterEnd", {{"on", true}}) << ack() << QString();

        // Refusals: one error each, and the window is asked nothing.
        QTest::newRow("play, a folder not in the library") << cmd("play", {{"dir", key("a09")}}) << err("not-found") << QString();
        // Phones name a record by its library key. A path on the computer's disk is unknown even
        // when it leads to a real record.
        QTest::newRow("play, the full path of a record") << cmd("play", {{"dir", m_f->path("a01")}}) << err("not-found")
                                                         << QString();
        // On disk this leads to the same folder as the key, but keys are compared as text and not
        // resolved.
        QTest::newRow("play, a folder dressed up") << cmd("play", {{"dir", a01 + "/../a01"}}) << err("not-found") << QString();
        QTest::newRow("play, a dir that is no text") << cmd("play", {{"dir", 12}}) << err("not-found") << QString();
        QTest::newRow("play, no args") << QJsonObject{{"t", "cmd"}, {"cmd", "play"}, {"id", 1}} << err("not-found") << QString();
        QTest::newRow("play, args a text") << QJsonObject{{"t", "cmd"}, {"cmd", "play"}, {"id", 1}, {"args", a01}}
                                           << err("not-found") << QString();
        QTest::newRow("play, args a list") << QJsonObject{{"t", "cmd"}, {"cmd", "play"}, {"id", 1}, {"args", QJsonArray{a01}}}
                                           << err("not-found") << QString();
        // From here the folder is known and the track is not, which is the case that carries a
        // message; an unknown folder gives "not-found" alone.
        QTest::newRow("play, a negative index") << cmd("play", {{"dir", a01}, {"index", -1}}) << err("not-found", "no such track")
                                                << QString();
        // The records made here have two tracks, so index 1 is the last good one and 2 is the
        // first bad one.
        QTest::newRow("play, past the last track") << cmd("play", {{"dir", a01}, {"index", 2}})
                                                   << err("not-found", "no such track") << QString();
        // A whole number far beyond the range of int. It must be refused as it stands and not wrap
        // round to some valid track.
        QTest::newRow("play, a huge index") << cmd("play", {{"dir", a01}, {"index", 1e16}}) << err("not-found", "no such track")
                                            << QString();
        // Text is not converted, even when it reads as a number. A wrong type is "bad-request",
        // while a whole number out of range is "not-found".
        QTest::newRow("play, an index as text") << cmd("play", {{"dir", a01}, {"index", "1"}})
                                                << err("bad-request", "'index' is not a whole number") << QString();
        QTest::newRow("play, a fractional index") << cmd("play", {{"dir", a01}, {"index", 0.5}})
                                                  << err("bad-request", "'index' is not a whole number") << QString();
        QTest::newRow("play, a null index") << cmd("play", {{"dir", a01}, {"index", QJsonValue::Null}})
                                            << err("bad-request", "'index' is not a whole number") << QString();
        // Playlist names are matched with their case: the list is called "Evening".
        QTest::newRow("playPlaylist, no such playlist") << cmd("playPlaylist", {{"name", "evening"}})
                                                        << err("not-found", "no playlist by that name") << QString();
        QTest::newRow("playPlaylist, past its end") << cmd("playPlaylist", {{"name", "Evening"}, {"index", 2}})
                                                    << err("not-found", "no such track") << QString();
        // Unknown folders are skipped as long as one is known. With none left, the answer is an
        // error and not an ack for an empty list.
        QTest::newRow("playDirs, none known") << cmd("playDirs", {{"dirs", QJsonArray{"x", m_f->path("a01")}}})
                                              << err("not-found") << QString();
        QTest::newRow("playDirs, not a list") << cmd("playDirs", {{"dirs", a01}}) << err("not-found") << QString();
        QTest::newRow("switchVersion to a folder not in the library") << cmd("switchVersion", {{"to", key("a09")}, {"from", a01}})
                                                                      << err("not-found") << QString();
        QTest::newRow("setVersionStar of a folder not in the library")
                << cmd("setVersionStar", {{"dir", m_f->path("a01")}, {"wayKey", "k"}, {"on", true}}) << err("not-found")
                << QString();
        QTest::newRow("measureVersions of a folder not in the library") << cmd("measureVersions", {{"dir", "/etc"}})
                                                                        << err("not-found") << QString();
        QTest::newRow("an unknown verb") << cmd("dance") << err("bad-request", "unknown cmd 'dance'") << QString();
        QTest::newRow("no verb") << QJsonObject{{"t", "cmd"}, {"id", 1}} << err("bad-request", "unknown cmd ''") << QString();
        // A verb of the wrong type is read as empty text, so it gets the same message as a missing
        // one.
        QTest::newRow("a verb that is no text") << QJsonObject{{"t", "cmd"}, {"cmd", 3}, {"id", 1}}
                                                << err("bad-request", "unknown cmd ''") << QString();
    }
    // Every command gets exactly one answer, with the id only when the phone gave one, and the
    // window is asked for what the verb means with the arguments the library knows.
    void answers()
    {
        QFETCH(QJsonObject, request);
        QFETCH(QJsonObject, answer);
        QFETCH(QString, asked);
        WindowSide window(m_remote.server());
        // The playlists are compared as JSON before and after, so a request that altered them by
        // accident would show.
        const QByteArray playlistsBefore = QJsonDocument::fromVariant(m_f->library().playlists()).toJson();
        const QString deviceBefore = m_rig->engine->currentDevice();
        // A second request after it: its answer comes second, so the first had one answer only.
        const QList<QJsonObject> got = session(QStringLiteral("phone"), QJsonArray{request, cmd("stopRadio", {}, "after")});
        QCOMPARE(got.size(), 2);
        QCOMPARE(got.at(0), answer);
        QCOMPARE(got.at(1), ack("after"));
        // The second request adds this line in each row. What the tested request asked for must
        // stand before it, so the comparison covers the order too.
        QStringList expected{QStringLiteral("stopRadio")};
        if (!asked.isEmpty())
            expected.prepend(asked);
        QCOMPARE(window.asked, expected);
        QCOMPARE(QJsonDocument::fromVariant(m_f->library().playlists()).toJson(), playlistsBefore);
        QCOMPARE(m_rig->engine->currentDevice(), deviceBefore);
    }

    void notWired_data()
    {
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<QString>("msg");
        // All six verbs get the same arguments to keep the loop short; the id is there for
        // setDevice.
        for (const char *verb : {"next", "prev", "playPause", "startRadio", "stopRadio", "setDevice"})
            QTest::newRow(verb) << cmd(verb, {{"id", "hw:1,0"}}) << QStringLiteral("'%1' is not wired to the player yet").arg(verb);
        QTest::newRow("play") << cmd("play", {{"dir", key("a01")}}) << "'play' is not wired to the player yet";
        QTest::newRow("playPlaylist") << cmd("playPlaylist", {{"name", "Evening"}}) << "'playPlaylist' is not wired to the player yet";
        QTest::newRow("playDirs") << cmd("playDirs", {{"dirs", QJsonArray{key("a01")}}}) << "'playDirs' is not wired to the player yet";
        QTest::newRow("switchVersion") << cmd("switchVersion", {{"to", key("a02")}}) << "'switchVersion' is not wired to the player yet";
    }
    // Before the window has attached, a request it would carry out is refused, not lost.
    void notWired()
    {
        QFETCH(QJsonObject, request);
        QFETCH(QString, msg);
        const QString deviceBefore = m_rig->engine->currentDevice();
        // No WindowSide is made here on purpose: with no listener on the signals, the server has
        // to say so to the phone.
        const QList<QJsonObject> got = session(QStringLiteral("phone"), QJsonArray{request});
        // value(0) gives an empty object when the login failed, so the comparison fails instead of
        // reading past the end of the list.
        QCOMPARE(got.value(0), err("bad-request", msg));
        QCOMPARE(m_rig->engine->currentDevice(), deviceBefore);
    }

    // The transport verbs act on the engine itself: it pauses, resumes, seeks (clamped) and stops.
    void transport()
    {
        QVERIFY(playSong());
        // The phone's script and this test take turns. After each answer the script waits for a
        // file, t1 to t5, and the test creates that file once the engine has reached the expected
        // state. Without the files the five commands would run into each other and the states
        // between them could not be seen. The lambda is called on the spot to build the steps.
        PhoneRun run(m_remote.port(), state("phone"), [&] {
            QJsonArray s = ServerRig::loginSteps("phone");
            for (const QJsonValue &step :
                 {QJsonValue(cmd("pause", {}, 1)), QJsonValue(cmd("seek", {{"ms", 12000}}, 2)),
                  QJsonValue(cmd("resume", {}, 3)), QJsonValue(cmd("seek", {{"ms", -5}}, 4)),
                  QJsonValue(cmd("stop", {}, 5))}) {
                s.append(QJsonObject{{"do", "send"}, {"obj", step}});
                s.append(QJsonObject{{"do", "recv"}});
                // The file is named after the request's id, so the step after request 3 waits for
                // t3.
                s.append(QJsonObject{{"do", "wait_file"}, {"path", m_remote.filePath(QStringLiteral("t%1").arg(step.toObject().value("id").toInt()))}});
            }
            s.append(QJsonObject{{"do", "close"}});
            return s;
        }());
        // Creating the empty file is the signal to go on. False means it could not be created, in
        // which case the script would wait in vain.
        const auto next = [this](int n) {
            QFile f(m_remote.filePath(QStringLiteral("t%1").arg(n)));
            return f.open(QIODevice::WriteOnly);
        };
        AudioEngine &engine = *m_rig->engine;
        // The engine's state is polled, since the phone's ack does not prove that the engine has
        // already acted.
        QTRY_VERIFY_WITH_TIMEOUT(engine.paused(), 20000);
        QVERIFY(next(1));
        // Paused, the position stays where the seek put it.
        QTRY_VERIFY_WITH_TIMEOUT(std::llabs(engine.position() - 12000) < 1000, 10000);
        // Seeking must not start a paused engine.
        QVERIFY(engine.paused());
        QVERIFY(next(2));
        QTRY_VERIFY_WITH_TIMEOUT(engine.playing(), 10000);
        // Passing 12000 shows that playback went on from the place of the seek and not from where
        // it was paused.
        QTRY_VERIFY_WITH_TIMEOUT(engine.position() > 12000, 10000);
        QVERIFY(next(3));
        // A negative position is the start.
        QTRY_VERIFY_WITH_TIMEOUT(engine.position() < 5000, 10000);
        QVERIFY(next(4));
        QTRY_VERIFY_WITH_TIMEOUT(!engine.playing() && !engine.paused(), 10000);
        QVERIFY(next(5));
        QVERIFY(run.wait());
        QList<QJsonObject> got = run.result().received();
        QVERIFY(!got.isEmpty());
        // The first message received is the answer to the login, which is not part of the
        // comparison.
        got.removeFirst();
        QCOMPARE(got, (QList<QJsonObject>{ack(1), ack(2), ack(3), ack(4), ack(5)}));
    }

    // "play" with "paused" opens the track on the window, then pauses what plays.
    void playPaused()
    {
        // WindowSide starts nothing, so the song has to be playing already: it stands for the
        // track that a real window would have opened, and gives the pause something to act on.
        QVERIFY(playSong());
        WindowSide window(m_remote.server());
        const QList<QJsonObject> got =
                session(QStringLiteral("phone"), QJsonArray{cmd("play", {{"dir", key("a02")}, {"index", 1}, {"paused", true}}),
                                                            cmd("playDirs", {{"dirs", QJsonArray{key("a01")}}, {"paused", true}}, 2)});
        // The two requests cover "play" and "playDirs", which both accept "paused". Each still
        // gets a plain ack and still reaches the window.
        QCOMPARE(got, (QList<QJsonObject>{ack(), ack(2)}));
        QCOMPARE(window.asked, (QStringList{QStringLiteral("play %1 1").arg(key("a02")), QStringLiteral("playDirs 1: %1").arg(key("a01"))}));
        QTRY_VERIFY(m_rig->engine->paused());
    }

    void seekClamp_data()
    {
        QTest::addColumn<QJsonValue>("ms");
        QTest::addColumn<qint64>("to");
        QTest::newRow("a position") << QJsonValue(65000) << qint64(65000);
        // The fraction is cut and not rounded: 1234.9 becomes 1234.
        QTest::newRow("a fraction drops its part") << QJsonValue(1234.9) << qint64(1234);
        QTest::newRow("negative") << QJsonValue(-5) << qint64(0);
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << qint64(0);
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << qint64(0);
        QTest::newRow("a text") << QJsonValue("x") << qint64(0);
        // JSON text cannot carry NaN, so this case is tried on the function directly. Converting
        // NaN to an integer is undefined in C++, so it has to be caught before the cast.
        QTest::newRow("NaN") << QJsonValue(std::nan("")) << qint64(0);
        // The ceiling of 9e15 is below 2^53, about 9.007e15, so a double holds it exactly and it
        // fits a qint64 with room to spare. 1e16 lies above it and is cut down to it.
        QTest::newRow("beyond the ceiling") << QJsonValue(1e16) << qint64(9000000000000000LL);
        QTest::newRow("the ceiling itself") << QJsonValue(9e15) << qint64(9000000000000000LL);
    }
    void seekClamp()
    {
        QFETCH(QJsonValue, ms);
        QFETCH(qint64, to);
        QCOMPARE(commandrules::seekMs(ms), to);
    }

    void deviceRows_data()
    {
        QTest::addColumn<QString>("asker");
        QTest::addColumn<bool>("showAll");
        QTest::addColumn<QStringList>("ids");
        const QStringList phones{"velmora:remote:p1", "velmora:remote:p2"};
        // Phones come before the computer's outputs, and each group keeps the order it was given
        // in. The HDMI row is missing because its category is "other".
        QTest::newRow("all outputs hidden: phones, then the primary devices")
                << "" << false << (phones + QStringList{"default", "hw:1,0"});
        QTest::newRow("all shown") << "" << true << (phones + QStringList{"default", "hdmi:0", "hw:1,0"});
        // The asker is p2, so its own row is left out and p1 remains. The empty asker in the other
        // rows matches no phone.
        QTest::newRow("a phone that offers an output is not offered it")
                << "p2" << false << QStringList{"velmora:remote:p1", "default", "hw:1,0"};
    }
    void deviceRows()
    {
        QFETCH(QString, asker);
        QFETCH(bool, showAll);
        QFETCH(QStringList, ids);
        const QVariantList phones{QVariantMap{{"id", "p1"}, {"name", "Anna's phone"}}, QVariantMap{{"id", "p2"}, {"name", "Kitchen"}}};
        const QVariantList devices{
                QVariantMap{{"id", "default"}, {"name", "System"}, {"category", "primary"}, {"route", ""}, {"note", ""}},
                QVariantMap{{"id", "hdmi:0"}, {"name", "HDMI"}, {"category", "other"}, {"route", ""}, {"note", "n"}},
                QVariantMap{{"id", "hw:1,0"}, {"name", "DAC"}, {"category", "primary"}, {"route", "USB"}, {"note", ""}}};
        // The function gets plain lists and needs neither server nor engine, so two phones can be
        // tried here without connecting any.
        const QJsonArray rows = commandrules::deviceRows(phones, asker, showAll, devices);
        QStringList got;
        for (const QJsonValue &v : rows)
            got << v.toObject().value("id").toString();
        QCOMPARE(got, ids);
        // p1 comes first in all three cases, so its row can be checked whole: the id gets its
        // prefix, the phone counts as primary, the note is added, and there is no route.
        QCOMPARE(rows.first().toObject(),
                 (QJsonObject{{"id", "velmora:remote:p1"}, {"name", "Anna's phone"}, {"category", "primary"},
                              {"note", "another Velmora Remote · not bit-perfect"}}));
        // The DAC comes last in all three cases. A device's row is passed on unchanged, with its
        // empty note.
        QCOMPARE(rows.last().toObject(), QJsonObject::fromVariantMap(devices.last().toMap()));
    }

    // The engine's own list through the wire: the useful outputs, or all once the listener asked.
    void listDevices()
    {
        // The setting is stored outside the test object, so it is set here and not assumed, and
        // put back at the end.
        Settings().setValue(QStringLiteral("audio/showAllOutputs"), false);
        QList<QJsonObject> got = session(QStringLiteral("phone"), QJsonArray{cmd("listDevices", {}, "d")});
        QCOMPARE(got.value(0).value("t").toString(), QStringLiteral("ack"));
        QCOMPARE(got.value(0).value("id").toString(), QStringLiteral("d"));
        QStringList ids;
        for (const QJsonValue &v : got.value(0).value("rows").toArray())
            ids << v.toObject().value("id").toString();
        // Sorted because this test is about which outputs are listed; their order is covered by
        // deviceRows().
        ids.sort();
        QCOMPARE(ids, (QStringList{"default", "hw:1,0"}));
        // The engine's rows come whole.
        QCOMPARE(got.value(0).value("rows").toArray().first().toObject().keys(),
                 (QStringList{"category", "id", "name", "note", "route"}));

        // The server keeps running, so the new value has to be read when the list is asked for and
        // not at the start.
        Settings().setValue(QStringLiteral("audio/showAllOutputs"), true);
        got = session(QStringLiteral("phone"), QJsonArray{cmd("listDevices")});
        ids.clear();
        for (const QJsonValue &v : got.value(0).value("rows").toArray())
            ids << v.toObject().value("id").toString();
        ids.sort();
        QCOMPARE(ids, (QStringList{"default", "hdmi:0", "hw:1,0"}));
        Settings().setValue(QStringLiteral("audio/showAllOutputs"), false);
    }

    // The last device that spoke decides; a device that goes takes its wish with it.
    void afterEnd()
    {
        // Three values: -1 when no connected device has a wish, 1 for on and 0 for off.
        QCOMPARE(m_remote.server().afterEndWanted(), -1);
        QSignalSpy changed(&m_remote.server(), &RemoteServer::afterEndChanged);
        // The script keeps its connection open after the answer until the named file appears. A
        // wish lasts as long as its device is connected, so the moment of closing has to be in the
        // test's hands.
        const auto steps = [this](const QString &name, bool on, const QString &closeAfter) {
            QJsonArray s = ServerRig::loginSteps(name);
            s.append(QJsonObject{{"do", "send"}, {"obj", cmd("afterEnd", {{"on", on}})}});
            s.append(QJsonObject{{"do", "recv"}});
            s.append(QJsonObject{{"do", "wait_file"}, {"path", m_remote.filePath(closeAfter)}});
            s.append(QJsonObject{{"do", "close"}});
            return s;
        };
        PhoneRun first(m_remote.port(), state("phone"), steps("phone", true, "close-first"));
        QTRY_COMPARE_WITH_TIMEOUT(m_remote.server().afterEndWanted(), 1, 20000);
        // The second device speaks later and wants the opposite, so the result goes from 1 to 0
        // while the first wish is kept underneath.
        PhoneRun second(m_remote.port(), state("other"), steps("other", false, "close-second"));
        QTRY_COMPARE_WITH_TIMEOUT(m_remote.server().afterEndWanted(), 0, 20000);
        // When the second device leaves, its wish goes too and the first one counts again: back to
        // 1.
        QFile(m_remote.filePath("close-second")).open(QIODevice::WriteOnly);
        QVERIFY(second.wait());
        QTRY_COMPARE_WITH_TIMEOUT(m_remote.server().afterEndWanted(), 1, 10000);
        QFile(m_remote.filePath("close-first")).open(QIODevice::WriteOnly);
        QVERIFY(first.wait());
        QTRY_COMPARE_WITH_TIMEOUT(m_remote.server().afterEndWanted(), -1, 10000);
        // One signal for each change of the result: -1 to 1, 1 to 0, 0 to 1 and 1 to -1.
        QCOMPARE(changed.count(), 4);

        // One device changing its mind keeps one wish: the later one.
        const QList<QJsonObject> got = session(QStringLiteral("phone"), QJsonArray{cmd("afterEnd", {{"on", true}}),
                                                                                   cmd("afterEnd", {{"on", false}}, 2)},
                                               [](quint64) {});
        QCOMPARE(got, (QList<QJsonObject>{ack(), ack(2)}));
        // The session has ended, so nothing may be left. A second entry for the same device would
        // still show here.
        QTRY_COMPARE(m_remote.server().afterEndWanted(), -1);
    }

    // While a phone plays the house's music, the others' transport steers that phone and their
    // play verbs go to it; the phone's own commands and "stop" stay on the computer.
    void forwardedWhileAPhonePlays()
    {
        QVERIFY(playSong());
        WindowSide window(m_remote.server());
        // The phone that holds the music waits for this file, so its own pause comes after the
        // other phone's requests have been judged. Sent earlier, it would pause the engine and
        // spoil the check that the engine still plays.
        const QString holderGo = m_remote.filePath(QStringLiteral("holder-go"));
        QJsonArray holderSteps = ServerRig::loginSteps("other");
        holderSteps.append(QJsonObject{{"do", "wait_file"}, {"path", holderGo}});
        holderSteps.append(QJsonObject{{"do", "send"}, {"obj", cmd("pause", {}, "own")}});
        holderSteps.append(QJsonObject{{"do", "recv"}});
        holderSteps.append(QJsonObject{{"do", "close"}});
        PhoneRun holder(m_remote.port(), state("other"), holderSteps);
        // With exactly one client connected, the newest session is surely the holder's. The other
        // phone must not log in before the next line has used it.
        QTRY_COMPARE_WITH_TIMEOUT(m_remote.server().clientCount(), 1, 20000);
        m_remote.server().holdOutputForTest(m_remote.newestSid());

        // Seven requests in one session: three transport verbs, the radio, two play verbs and the
        // device list. The ids 1 to 7 tie each answer to its request.
        const QList<QJsonObject> got = session(
                QStringLiteral("phone"),
                QJsonArray{cmd("pause", {}, 1), cmd("seek", {{"ms", 25000}}, 2), cmd("next", {}, 3), cmd("startRadio", {}, 4),
                           cmd("playPlaylist", {{"name", "Evening"}}, 5), cmd("playDirs", {{"dirs", QJsonArray{"nowhere"}}}, 6),
                           cmd("listDevices", {}, 7)});
        QCOMPARE(got.size(), 7);
        QCOMPARE(got.mid(0, 3), (QList<QJsonObject>{ack(1), ack(2), ack(3)}));
        // The radio cannot be handed to a phone, so the refusal tells the listener what to do
        // first.
        QCOMPARE(got.at(3), err("bad-request", "The radio plays on the computer. Choose one of its outputs first.", 4));
        // Where the phone layer places it is its own business; the window is not asked either way.
        QVERIFY(got.at(4) == ack(5) || got.at(4) == err("not-found", QString(), 5));
        // The folders are checked against the library even when the music plays elsewhere, so an
        // unknown one is still "not-found".
        QCOMPARE(got.at(5), err("not-found", QString(), 6));
        QCOMPARE(got.at(6).value("t").toString(), QStringLiteral("ack"));
        // Forwarded commands bypass the window altogether, although it is attached and would write
        // them down.
        QCOMPARE(window.asked, QStringList());
        // Neither the pause nor the seek reached the computer's engine.
        QVERIFY(m_rig->engine->playing());
        // The other phone asked for 25000. A position below 20000 shows that the song simply ran
        // on here.
        QVERIFY2(m_rig->engine->position() < 20000, qPrintable(QString::number(m_rig->engine->position())));

        // The phone that plays steers the computer.
        QFile(holderGo).open(QIODevice::WriteOnly);
        QVERIFY(holder.wait());
        // Entry 0 is the answer to the login, entry 1 the answer to the holder's pause.
        QCOMPARE(holder.result().received().value(1), ack("own"));
        QTRY_VERIFY(m_rig->engine->paused());
        m_remote.server().holdOutputForTest(0);
    }

    // "stop" always reaches the computer; with one music per device a phone's "play" plays here,
    // and the radio is still the computer's alone.
    void stopAndOwnMusic()
    {
        QVERIFY(playSong());
        WindowSide window(m_remote.server());
        QJsonArray holderSteps = ServerRig::loginSteps("other");
        // The holder sends nothing and just stays connected, because the server needs a live
        // session to hold the music. The test ends the process itself further down.
        holderSteps.append(QJsonObject{{"do", "expect_close"}, {"timeout", 60}});
        PhoneRun holder(m_remote.port(), state("other"), holderSteps);
        QTRY_COMPARE_WITH_TIMEOUT(m_remote.server().clientCount(), 1, 20000);
        m_remote.server().holdOutputForTest(m_remote.newestSid());

        // The song plays on the computer while another phone holds the music, so a forwarded
        // "stop" would leave this engine playing and the next check would time out.
        QList<QJsonObject> got = session(QStringLiteral("phone"), QJsonArray{cmd("stop")});
        QCOMPARE(got.value(0), ack());
        QTRY_VERIFY(!m_rig->engine->playing() && !m_rig->engine->paused());

        // The holder is left in place, so the changed answer to "play" comes from this switch
        // alone.
        m_remote.server().setSharedMusic(false);
        got = session(QStringLiteral("phone"), QJsonArray{cmd("play", {{"dir", key("a01")}}), cmd("startRadio", {}, 2)});
        QCOMPARE(got.value(0), ack());
        QCOMPARE(got.value(1), err("bad-request", "The radio plays on the computer. Choose one of its outputs first.", 2));
        // One line: "play" reached the window, the refused radio did not.
        QCOMPARE(window.asked, QStringList{QStringLiteral("play %1 0").arg(key("a01"))});
        m_remote.server().holdOutputForTest(0);
        m_remote.server().setSharedMusic(true);
        // The script would otherwise wait for the server to close the connection. wait() then
        // collects the killed process; its result does not matter here.
        holder.process().kill();
        holder.wait();
    }

    // A guest is refused every verb by the gate, before the engine hears of it; a paired device's
    // command marks the engine as steered from afar.
    void guestRefused()
    {
        m_remote.server().setLendingForTest(true);
        // Cleared first, because commands in earlier tests may have set it and the check below
        // needs a known start.
        m_rig->engine->startedFromRemote.store(false);
        WindowSide window(m_remote.server());
        // The callback runs between the login and the first request, which is when the session's
        // number is known and no command has been judged. Both requests are then sent by a guest,
        // and even the harmless listDevices is refused.
        const QList<QJsonObject> got = session(QStringLiteral("phone"), QJsonArray{cmd("listDevices"), cmd("play", {{"dir", key("a01")}}, 2)},
                                               [this](quint64 sid) {
                                                   QVERIFY(m_remote.server().makeGuestForTest(sid, QStringLiteral("whole"), QStringLiteral("key")));
                                               });
        QCOMPARE(got, (QList<QJsonObject>{err("forbidden", "not allowed for a guest"),
                                          err("forbidden", "not allowed for a guest", 2)}));
        // The mark is still off, so the refusal came before the command touched the engine.
        QCOMPARE(m_rig->engine->startedFromRemote.load(), false);
        QCOMPARE(window.asked, QStringList());

        // A new session of the same paired phone is no guest. Its verb is unknown and refused, yet
        // it sets the mark: the engine is marked before the verb is looked up.
        QCOMPARE(session(QStringLiteral("phone"), QJsonArray{cmd("dance")}).value(0), err("bad-request", "unknown cmd 'dance'"));
        QCOMPARE(m_rig->engine->startedFromRemote.load(), true);
    }

    // Without an engine every verb that would reach it is "no engine", a verb nobody knows too;
    // the library's verbs still answer.
    void withoutAnEngine()
    {
        // Restarts the shared server with a null engine and pairs both phones again. The engine of
        // the rig lives on, unknown to this server.
        QVERIFY(startServer(nullptr));
        WindowSide window(m_remote.server());
        const QList<QJsonObject> got = session(
                QStringLiteral("phone"),
                QJsonArray{cmd("dance", {}, 1), cmd("pause", {}, 2), cmd("play", {{"dir", key("a01")}}, 3), cmd("listDevices", {}, 4),
                           cmd("measureVersions", {{"dir", key("a01")}}, 5), cmd("switchVersion", {{"to", key("a02")}}, 6)});
        // The lack of an engine is noticed before the verb is looked up, so "dance" gets "no
        // engine" and not "unknown cmd". The two version verbs are answered before that point and
        // succeed.
        QCOMPARE(got, (QList<QJsonObject>{err("bad-request", "no engine", 1), err("bad-request", "no engine", 2),
                                          err("bad-request", "no engine", 3), err("bad-request", "no engine", 4), ack(5),
                                          ack(6)}));
        // No "from" was sent, so the window gets an empty text and the line ends in a space.
        QCOMPARE(window.asked, QStringList{QStringLiteral("switchVersion %1 from ").arg(key("a02"))});
        // Gives the server its engine back, so that a test added after this one finds the usual
        // setup.
        QVERIFY(startServer(m_rig->engine.get()));
    }
};

VELMORA_TEST_MAIN_IMPL(QCoreApplication, TestRemoteCommands)
#include "tst_remotecommands.moc"
