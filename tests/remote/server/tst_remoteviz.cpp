// The visualiser feed to phones: the frame's bytes and beat marks; "viz-sub" and its answers over
// real TLS; frames from a real Spectrum while the engine plays at a card's pace, none while it is
// paused, and the 40 ms timer off once nobody watches; a watcher that stops reading skipped, then
// dropped; the sleeve's colours on subscribing; the shadow that follows a phone's own playing;
// and a flood of subscriptions.
#include "audio/audioengine.h"
#include "audio/spectrum.h"
#include "audiofixtures.h"
#include "common/settings.h"
#include "enginerig.h"
#include "logcollector.h"
#include "modelsfixture.h"
#include "phonerun.h"
#include "remote/server/remoteserver.h"
#include "remote/server/vizframe.h"
#include "testmain.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QtTest>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace velmora;
using namespace velmora::test;

namespace {

constexpr int kSkipAbove = 262144;
constexpr int kDropAbove = 4194304;

// 60 Hz bursts at 120 beats a minute: about two beats a second for the Spectrum to count.
std::vector<float> bursts(double seconds, int rate)
{
    std::vector<float> s(size_t(seconds * rate));
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = double(i) / rate;
        const double inBeat = std::fmod(t, 0.5);
        s[i] = inBeat < 0.12 ? float(0.8 * std::sin(2 * M_PI * 60 * t) * (1 - inBeat / 0.12)) : 0.0f;
    }
    return s;
}

std::vector<float> steadyTone(double seconds, int rate)
{
    std::vector<float> s(size_t(seconds * rate));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = float(0.5 * std::sin(2 * M_PI * 440 * double(i) / rate));
    return s;
}

QList<QJsonObject> frames(const PhoneEvents &run)
{
    return run.pushes(QStringLiteral("viz"));
}

int markedFrames(const QList<QJsonObject> &list)
{
    int n = 0;
    for (const QJsonObject &f : list)
        n += f.contains("k") ? 1 : 0;
    return n;
}

bool isByte(const QJsonValue &v)
{
    return v.isDouble() && v.toDouble() == std::floor(v.toDouble()) && v.toDouble() >= 0 && v.toDouble() <= 255;
}

// Why a frame is not well formed; empty when it is.
QString frameFault(const QJsonObject &f)
{
    const QJsonArray b = f.value("b").toArray();
    if (b.size() != 16)
        return QStringLiteral("%1 bands").arg(b.size());
    for (const QJsonValue &v : b)
        if (!isByte(v))
            return QStringLiteral("a band of %1").arg(v.toDouble());
    const QJsonArray m = f.value("m").toArray();
    if (m.size() != 2 || !isByte(m.at(0)) || !isByte(m.at(1)))
        return QStringLiteral("meters");
    if (!isByte(f.value("l")) || !isByte(f.value("a")))
        return QStringLiteral("level or agitation");
    if (f.contains("k") && f.value("k").toInt() != 1)
        return QStringLiteral("k");
    if (!f.value("ts").isDouble())
        return QStringLiteral("ts");
    return {};
}

QJsonObject sub(const QJsonObject &fields = {})
{
    QJsonObject m{{"t", "viz-sub"}};
    for (auto it = fields.begin(); it != fields.end(); ++it)
        m.insert(it.key(), it.value());
    return m;
}

// The colours of a picture's palette as the phone reads them.
bool isColourName(const QJsonValue &v)
{
    static const QRegularExpression shape(QStringLiteral("^#[0-9a-f]{6}$"));
    return shape.match(v.toString()).hasMatch();
}

} // namespace

class TestRemoteViz : public QObject
{
    Q_OBJECT

    std::unique_ptr<LookFixture> m_f;
    std::unique_ptr<EngineRig> m_rig;
    std::unique_ptr<Spectrum> m_spectrum;
    std::unique_ptr<RemoteServer> m_server;
    QTemporaryDir m_keys;
    QTemporaryDir m_work;
    QString m_bursts, m_tone;
    int m_port = 0;
    int m_files = 0;

    QString state(const QString &name) const { return m_work.filePath(name); }
    QString newGoFile() { return m_work.filePath(QStringLiteral("go%1").arg(++m_files)); }

    static bool touch(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly);
    }

    quint64 newestSid() const
    {
        quint64 sid = 0;
        for (int i = 0; m_server->sidForTest(i); ++i)
            sid = m_server->sidForTest(i);
        return sid;
    }

    bool pairPhone(const QString &stateName)
    {
        m_server->beginPairing();
        const QJsonArray s{QJsonObject{{"do", "open"}}, QJsonObject{{"do", "hello"}},
                           QJsonObject{{"do", "pair"}, {"pin", m_server->pin()}}, QJsonObject{{"do", "close"}}};
        return runPhone(m_port, state(stateName), s).received().value(0).value("t").toString() == QLatin1String("paired");
    }

    // Steps of a phone that logs in, subscribes (unless told otherwise) and reads the answer.
    static QJsonArray loginSteps(const QJsonObject &subscription = sub({{"id", 1}}))
    {
        QJsonArray s{QJsonObject{{"do", "open"}}, QJsonObject{{"do", "hello"}}, QJsonObject{{"do", "auth"}}};
        if (!subscription.isEmpty()) {
            s.append(QJsonObject{{"do", "send"}, {"obj", subscription}});
            s.append(QJsonObject{{"do", "recv"}});
        }
        return s;
    }

    static QJsonArray joined(QJsonArray a, const QJsonArray &b)
    {
        for (const QJsonValue &v : b)
            a.append(v);
        return a;
    }

    bool playFile(const QString &path)
    {
        m_rig->engine->play(path);
        return QTest::qWaitFor([this] { return m_rig->engine->playing() && m_rig->engine->position() > 200; }, 10000);
    }

    void stopEngine()
    {
        m_rig->engine->stop();
        QTRY_VERIFY(!m_rig->engine->playing());
    }

    // The "viz-sub" answer of a run (the first message after the welcome that is not a push).
    static QJsonObject answerOf(const PhoneEvents &run)
    {
        return run.received().value(1);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_keys.isValid() && m_work.isValid());
        m_f = std::make_unique<LookFixture>();
        QVERIFY(m_f->isValid());
        // A sleeve of strong colours for one album; none for the other.
        QImage sleeve(64, 64, QImage::Format_RGB32);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                sleeve.setPixel(x, y, x < 32 ? qRgb(220, 30, 30) : qRgb(30, 60, 220));
        const QString sleevePath = m_work.filePath("sleeve.png");
        QVERIFY(sleeve.save(sleevePath));
        QVERIFY(commitAlbums(*m_f, {{"v01", "Sleeved", "Someone", "Jazz", {}, sleevePath},
                                    {"v02", "Bare", "Someone", "Jazz", {}, {}}}));

        m_bursts = m_work.filePath("bursts.wav");
        m_tone = m_work.filePath("tone.wav");
        QVERIFY(writeStereoWave(m_bursts, bursts(30, 48000), 48000));
        QVERIFY(writeStereoWave(m_tone, steadyTone(30, 48000), 48000));

        m_rig = std::make_unique<EngineRig>(realTimeScript());
        m_spectrum = std::make_unique<Spectrum>(&m_rig->engine->analysisTap());

        m_port = freeLoopbackPort();
        QVERIFY(m_port > 0);
        Settings settings;
        settings.setValue(QStringLiteral("remote/port"), m_port);
        settings.sync();
        m_server = std::make_unique<RemoteServer>(&m_f->library(), m_rig->engine.get(), nullptr, m_keys.path());
        m_server->setEnabled(true);
        QVERIFY(m_server->listening());
        m_server->setDesktopSpectrum(m_spectrum.get());
        QVERIFY(pairPhone("a"));
        QVERIFY(pairPhone("b"));
    }

    void init()
    {
        QTRY_COMPARE(m_server->clientCount(), 0);
        m_server->setDesktopSpectrum(m_spectrum.get());
        m_server->resolvePhoneTrack = nullptr;
        m_server->setNowPlaying({});
    }

    void cleanup()
    {
        if (m_rig && m_rig->engine->playing())
            stopEngine();
        QTRY_COMPARE(m_server->clientCount(), 0);
        QTRY_VERIFY(!m_server->vizFeedRunning());
    }

    void cleanupTestCase()
    {
        m_server.reset();
        m_spectrum.reset();
        m_rig.reset();
        m_f.reset();
    }

    void bytes_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<int>("byte");
        QTest::newRow("above full") << 1.7 << 255;
        QTest::newRow("full") << 1.0 << 255;
        QTest::newRow("half rounds up") << 0.5 << 128;
        QTest::newRow("a fifth") << 0.2 << 51;
        QTest::newRow("rounds to 1") << 0.003 << 1;
        QTest::newRow("rounds to 0") << 0.001 << 0;
        QTest::newRow("zero") << 0.0 << 0;
        QTest::newRow("below zero") << -0.2 << 0;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 255;
    }
    // Every level of the frame goes through the same mapping; here in each of its places.
    void bytes()
    {
        QFETCH(double, x);
        QFETCH(int, byte);
        QCOMPARE(vizByte(x), byte);
        VizReading r;
        for (float &b : r.bands)
            b = float(x);
        r.level = r.meterL = r.meterR = r.agitation = float(x);
        int slot = 0;
        const QJsonObject f = QJsonDocument::fromJson(vizFrameText(r, &slot, 7)).object();
        QCOMPARE(frameFault(f), QString());
        for (const QJsonValue &v : f.value("b").toArray())
            QCOMPARE(v.toInt(), byte);
        QCOMPARE(f.value("l").toInt(), byte);
        QCOMPARE(f.value("m").toArray(), (QJsonArray{byte, byte}));
        QCOMPARE(f.value("a").toInt(), byte);
    }

    // The fields in their order, each band in its place, "ts" as given.
    void frameText()
    {
        VizReading r;
        for (int i = 0; i < 16; ++i)
            r.bands[i] = float(i) / 15.0f;
        r.level = 0.25f;
        r.meterL = 0.1f;
        r.meterR = 0.75f;
        r.agitation = 0.35f;
        r.beatCount = 3;
        int slot = 2;
        const QByteArray text = vizFrameText(r, &slot, 123456789012);
        QCOMPARE(text, QByteArray("{\"t\":\"viz\",\"b\":[0,17,34,51,68,85,102,119,136,153,170,187,204,221,238,255],"
                                  "\"l\":64,\"m\":[26,191],\"a\":89,\"k\":1,\"ts\":123456789012}"));
        QCOMPARE(slot, 3);
    }

    void beatMarks_data()
    {
        QTest::addColumn<QList<int>>("counts");
        QTest::addColumn<QList<bool>>("marked");
        QTest::newRow("no beat") << QList<int>{0, 0, 0} << QList<bool>{false, false, false};
        QTest::newRow("one beat, marked once") << QList<int>{0, 1, 1, 1} << QList<bool>{false, true, false, false};
        QTest::newRow("two beats between frames: one mark") << QList<int>{0, 2, 2} << QList<bool>{false, true, false};
        QTest::newRow("a beat every frame") << QList<int>{1, 2, 3} << QList<bool>{true, true, true};
    }
    // "k" follows the change of the beat count since the last frame, never the count itself.
    void beatMarks()
    {
        QFETCH(QList<int>, counts);
        QFETCH(QList<bool>, marked);
        int slot = 0;
        for (int i = 0; i < counts.size(); ++i) {
            VizReading r;
            r.beatCount = counts.at(i);
            const QJsonObject f = QJsonDocument::fromJson(vizFrameText(r, &slot, i)).object();
            QCOMPARE(f.contains("k"), marked.at(i));
            QCOMPARE(slot, counts.at(i));
        }
    }

    void subscribe_data()
    {
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<int>("watchers");
        const QJsonObject on{{"t", "viz-sub"}, {"id", 1}, {"on", true}, {"hz", 25}};
        QTest::newRow("no on: subscribes") << sub({{"id", 1}}) << on << 1;
        QTest::newRow("on true") << sub({{"id", 1}, {"on", true}}) << on << 1;
        QTest::newRow("on null reads as absent") << sub({{"id", 1}, {"on", QJsonValue()}}) << on << 1;
        QTest::newRow("on false") << sub({{"id", 1}, {"on", false}})
                                  << QJsonObject{{"t", "viz-sub"}, {"id", 1}, {"on", false}, {"hz", 25}} << 0;
        QTest::newRow("a text id, echoed") << sub({{"id", "v-1"}})
                                           << QJsonObject{{"t", "viz-sub"}, {"id", "v-1"}, {"on", true}, {"hz", 25}} << 1;
        QTest::newRow("no id, none back") << sub() << QJsonObject{{"t", "viz-sub"}, {"on", true}, {"hz", 25}} << 1;
        QTest::newRow("null id, none back") << sub({{"id", QJsonValue()}})
                                            << QJsonObject{{"t", "viz-sub"}, {"on", true}, {"hz", 25}} << 1;
        const QJsonObject bad{{"t", "err"}, {"id", 1}, {"code", "bad-request"}, {"msg", "\"on\" is true or false"}};
        QTest::newRow("on a text") << sub({{"id", 1}, {"on", "yes"}}) << bad << 0;
        QTest::newRow("on a number") << sub({{"id", 1}, {"on", 1}}) << bad << 0;
        QTest::newRow("on an array") << sub({{"id", 1}, {"on", QJsonArray{true}}}) << bad << 0;
        QTest::newRow("on an object") << sub({{"id", 1}, {"on", QJsonObject{{"on", true}}}}) << bad << 0;
    }
    // The answer, and whether the session watches afterwards (asked while the phone is still in).
    void subscribe()
    {
        QFETCH(QJsonObject, request);
        QFETCH(QJsonObject, answer);
        QFETCH(int, watchers);
        const QString answered = newGoFile();
        const QString go = newGoFile();
        PhoneRun run(m_port, state("a"),
                     joined(loginSteps(request), {QJsonObject{{"do", "mark"}, {"path", answered}},
                                                  QJsonObject{{"do", "wait_file"}, {"path", go}}, QJsonObject{{"do", "close"}}}));
        QTRY_VERIFY(QFile::exists(answered));
        QCOMPARE(m_server->clientCount(), 1);
        QCOMPARE(m_server->vizSubscriberCount(), watchers);
        // Nothing plays: nothing to feed, whoever watches.
        QVERIFY(!m_server->vizFeedRunning());
        QVERIFY(touch(go));
        QVERIFY(run.wait());
        QCOMPARE(answerOf(run.result()), answer);
    }

    void noVizWithoutSpectrum_data()
    {
        QTest::addColumn<bool>("destroyed");
        QTest::newRow("none given") << false;
        // Start-up destroys the window's Spectrum before the server.
        QTest::newRow("given, then destroyed") << true;
    }
    // Without the desktop's Spectrum every subscription is refused, and nobody watches.
    void noVizWithoutSpectrum()
    {
        QFETCH(bool, destroyed);
        if (destroyed) {
            auto gone = std::make_unique<Spectrum>(nullptr);
            m_server->setDesktopSpectrum(gone.get());
        } else {
            m_server->setDesktopSpectrum(nullptr);
        }
        const PhoneEvents run = runPhone(m_port, state("a"),
                                         joined(loginSteps(sub({{"id", 9}})),
                                                {QJsonObject{{"do", "send"}, {"obj", sub()}}, QJsonObject{{"do", "recv"}},
                                                 QJsonObject{{"do", "close"}}}));
        QCOMPARE(run.received().value(1), (QJsonObject{{"t", "err"}, {"id", 9}, {"code", "no-viz"}}));
        QCOMPARE(run.received().value(2), (QJsonObject{{"t", "err"}, {"code", "no-viz"}}));
        QVERIFY(frames(run).isEmpty());
    }

    // While the engine plays bursts at a card's pace, the watcher gets some 25 frames a second of
    // the Spectrum's real levels, marked at its beats; a steady tone brings no beat marks.
    void framesWhilePlaying()
    {
        QVERIFY(playFile(m_bursts));
        QVERIFY(!m_server->vizFeedRunning());
        const PhoneEvents run =
                runPhone(m_port, state("a"),
                         joined(loginSteps(), {QJsonObject{{"do", "listen"}, {"s", 4}}, QJsonObject{{"do", "close"}}}));
        QCOMPARE(answerOf(run).value("on").toBool(), true);
        const QList<QJsonObject> got = frames(run);
        QVERIFY2(got.size() >= 50 && got.size() <= 110, qPrintable(QString::number(got.size())));
        double lastTs = -1;
        int loud = 0;
        int previousMark = -100;
        for (int i = 0; i < got.size(); ++i) {
            const QJsonObject &f = got.at(i);
            QCOMPARE(frameFault(f), QString());
            QVERIFY(f.value("ts").toDouble() > lastTs);
            lastTs = f.value("ts").toDouble();
            loud += f.value("l").toInt() > 20 ? 1 : 0;
            if (f.contains("k")) {
                // The Spectrum counts no two beats within 190 ms: never two marks in a row.
                QVERIFY2(i - previousMark >= 3, qPrintable(QStringLiteral("marks at %1 and %2").arg(previousMark).arg(i)));
                previousMark = i;
            }
        }
        QVERIFY(loud > 10);
        // Two beats a second for four seconds.
        QVERIFY2(markedFrames(got) >= 4 && markedFrames(got) <= 10, qPrintable(QString::number(markedFrames(got))));
        QTRY_VERIFY(!m_server->vizFeedRunning());
        QTRY_VERIFY(!m_spectrum->isActive());

        QVERIFY(playFile(m_tone));
        const PhoneEvents steady =
                runPhone(m_port, state("a"),
                         joined(loginSteps(), {QJsonObject{{"do", "sleep"}, {"s", 1}}, QJsonObject{{"do", "listen"}, {"s", 3}},
                                               QJsonObject{{"do", "close"}}}));
        QVERIFY(frames(steady).size() >= 40);
        // The sleep's frames were read after it: the steady part starts a second in.
        QList<QJsonObject> settled = frames(steady).mid(30);
        QCOMPARE(markedFrames(settled), 0);
        int toned = 0;
        for (const QJsonObject &f : settled)
            toned += f.value("l").toInt() > 20 ? 1 : 0;
        QVERIFY(toned > settled.size() / 2);
    }

    // A pause stops the timer and the Spectrum's analysis for phones; the watcher gets nothing
    // until the music goes on.
    void pausedFeedsNothing()
    {
        QVERIFY(playFile(m_tone));
        const QString paused = newGoFile();
        const QString quiet = newGoFile();
        const QString resumed = newGoFile();
        // After the pause the phone asks twice (an unknown type: each answer is an error) and
        // listens between: what it reads between the two answers was sent while paused.
        const auto marker = [](int id) {
            return QJsonArray{QJsonObject{{"do", "send"}, {"obj", QJsonObject{{"t", "marker"}, {"id", id}}}},
                              QJsonObject{{"do", "recv"}}};
        };
        PhoneRun run(m_port, state("a"),
                     joined(joined(joined(loginSteps(), {QJsonObject{{"do", "wait_file"}, {"path", paused}}}), marker(77)),
                            joined(joined(QJsonArray{QJsonObject{{"do", "listen"}, {"s", 1.5}}}, marker(78)),
                                   {QJsonObject{{"do", "mark"}, {"path", quiet}},
                                    QJsonObject{{"do", "wait_file"}, {"path", resumed}},
                                    QJsonObject{{"do", "listen"}, {"s", 1.5}}, QJsonObject{{"do", "close"}}})));
        QTRY_COMPARE(m_server->vizSubscriberCount(), 1);
        QTRY_VERIFY(m_server->vizFeedRunning());
        QVERIFY(m_spectrum->isActive());
        m_rig->engine->pause();
        QTRY_VERIFY(!m_server->vizFeedRunning());
        QVERIFY(!m_spectrum->isActive());
        QVERIFY(touch(paused));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(quiet), 20000);
        QVERIFY(!m_server->vizFeedRunning());
        m_rig->engine->resume();
        QTRY_VERIFY(m_server->vizFeedRunning());
        QVERIFY(touch(resumed));
        QVERIFY(run.wait());
        int section = 0;
        int framesIn[3] = {0, 0, 0};
        for (const QJsonObject &e : run.result().events) {
            const QJsonObject msg = e.value("msg").toObject();
            if (msg.value("t").toString() == QLatin1String("err") && msg.value("id").toInt() >= 77)
                section = msg.value("id").toInt() - 76;
            else if (msg.value("t").toString() == QLatin1String("viz"))
                ++framesIn[section];
        }
        QCOMPARE(section, 2);
        QCOMPARE(framesIn[1], 0);
        QVERIFY2(framesIn[2] >= 20, qPrintable(QString::number(framesIn[2])));
    }

    // The timer and the Spectrum's analysis for phones stop with the last watcher: by "on" false,
    // and by the connection going.
    void lastWatcherStopsTheFeed()
    {
        QVERIFY(playFile(m_tone));
        const QString unsubscribe = newGoFile();
        const QString off = newGoFile();
        const QString resubscribe = newGoFile();
        const QString leave = newGoFile();
        PhoneRun run(m_port, state("a"),
                     joined(loginSteps(), {QJsonObject{{"do", "wait_file"}, {"path", unsubscribe}},
                                           QJsonObject{{"do", "send"}, {"obj", sub({{"id", 2}, {"on", false}})}},
                                           QJsonObject{{"do", "recv"}}, QJsonObject{{"do", "mark"}, {"path", off}},
                                           QJsonObject{{"do", "wait_file"}, {"path", resubscribe}},
                                           QJsonObject{{"do", "send"}, {"obj", sub({{"id", 3}})}}, QJsonObject{{"do", "recv"}},
                                           QJsonObject{{"do", "wait_file"}, {"path", leave}}, QJsonObject{{"do", "close"}}}));
        QTRY_VERIFY(m_server->vizFeedRunning());
        QVERIFY(m_spectrum->isActive());
        QVERIFY(touch(unsubscribe));
        QTRY_VERIFY(QFile::exists(off));
        QCOMPARE(m_server->vizSubscriberCount(), 0);
        QVERIFY(!m_server->vizFeedRunning());
        QVERIFY(!m_spectrum->isActive());
        QVERIFY(touch(resubscribe));
        QTRY_VERIFY(m_server->vizFeedRunning());
        QVERIFY(touch(leave));
        QVERIFY(run.wait());
        QTRY_COMPARE(m_server->clientCount(), 0);
        QVERIFY(!m_server->vizFeedRunning());
        QVERIFY(!m_spectrum->isActive());
        QCOMPARE(run.result().received().value(2), (QJsonObject{{"t", "viz-sub"}, {"id", 2}, {"on", false}, {"hz", 25}}));
    }

    void colours_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("fromCover");
        QTest::newRow("a record with its sleeve") << "v01" << true;
        QTest::newRow("a record without one") << "v02" << false;
    }
    // A new watcher gets the playing record's colours at once: from its sleeve, or made from the
    // now-playing base and accent.
    void colours()
    {
        QFETCH(QString, folder);
        QFETCH(bool, fromCover);
        m_server->setNowPlaying({{"dir", m_f->key(folder)}, {"base", "#102030"}, {"accent", "#c04040"}});
        const PhoneEvents run = runPhone(
                m_port, state("a"),
                joined(loginSteps(), {QJsonObject{{"do", "listen"}, {"s", 2}}, QJsonObject{{"do", "close"}}}));
        const QList<QJsonObject> got = run.pushes("viz-colours");
        QCOMPARE(got.size(), 1);
        const QJsonArray c = got.first().value("c").toArray();
        QCOMPARE(c.size(), 4);
        for (const QJsonValue &v : c)
            QVERIFY2(isColourName(v), qPrintable(v.toString()));
        QCOMPARE(got.first().value("fromCover").toBool(), fromCover);
        if (fromCover) {
            QVERIFY(c.at(0).toString() != QLatin1String("#102030"));
        } else {
            QCOMPARE(c.at(0).toString(), QStringLiteral("#102030"));
            QCOMPARE(c.at(1).toString(), QStringLiteral("#c04040"));
        }
        // Unsubscribed, or nothing playing: no colours.
        const PhoneEvents off = runPhone(
                m_port, state("a"),
                joined(loginSteps(sub({{"on", false}})), {QJsonObject{{"do", "listen"}, {"s", 1}}, QJsonObject{{"do", "close"}}}));
        QVERIFY(off.pushes("viz-colours").isEmpty());
        m_server->setNowPlaying({});
        const PhoneEvents none = runPhone(
                m_port, state("a"), joined(loginSteps(), {QJsonObject{{"do", "listen"}, {"s", 1}}, QJsonObject{{"do", "close"}}}));
        QVERIFY(none.pushes("viz-colours").isEmpty());
    }

    // A watcher with more than 256 KiB queued misses frames and stays; the other watcher is fed
    // all along.
    void slowWatcherSkipped()
    {
        QVERIFY(playFile(m_tone));
        const QString goA = newGoFile();
        const QString goB = newGoFile();
        const QString stalled = newGoFile();
        PhoneRun a(m_port, state("a"),
                   joined(loginSteps(), {QJsonObject{{"do", "stall"}, {"path", stalled}},
                                         QJsonObject{{"do", "listen"}, {"s", 3}}, QJsonObject{{"do", "close"}}}));
        QTRY_COMPARE(m_server->vizSubscriberCount(), 1);
        const quint64 sidA = newestSid();
        PhoneRun b(m_port, state("b"),
                   joined(loginSteps(), {QJsonObject{{"do", "wait_file"}, {"path", goB}},
                                         QJsonObject{{"do", "listen"}, {"s", 0.5}}, QJsonObject{{"do", "close"}}}));
        QTRY_COMPARE(m_server->vizSubscriberCount(), 2);
        QTest::qWait(500);
        // Fills A's queue well past the skip mark (the kernel may still take some), never to the
        // drop mark.
        int chunks = 0;
        while (m_server->socketBacklogForTest(sidA) <= 4 * kSkipAbove && chunks < 4000) {
            QVERIFY(m_server->queueBytesForTest(sidA, 16384));
            ++chunks;
            QTest::qWait(5);
        }
        QTest::qWait(200);
        const qint64 queued = m_server->socketBacklogForTest(sidA);
        QVERIFY2(queued > kSkipAbove && queued < kDropAbove, qPrintable(QString::number(queued)));
        // A second of ticks adds no frame to A's queue. What else the server tells every phone
        // (the playback's state) still goes, and one such message is smaller than any frame:
        // the shortest frame's text with its WebSocket header and TLS record around it.
        QTest::qWait(1000);
        int noBeat = 0;
        const qint64 shortestFrame = velmora::vizFrameText(velmora::VizReading{}, &noBeat, 0).size() + 2 + 22;
        QVERIFY2(m_server->socketBacklogForTest(sidA) < queued + shortestFrame,
                 qPrintable(QStringLiteral("%1 after %2").arg(m_server->socketBacklogForTest(sidA)).arg(queued)));
        QCOMPARE(m_server->clientCount(), 2);
        QVERIFY(touch(stalled));
        QVERIFY(touch(goB));
        QVERIFY(a.wait() && b.wait());
        const PhoneEvents ranA = a.result();
        const PhoneEvents ranB = b.result();
        // A read its backlog, then frames again: the frames of its stall are missing, so their
        // clock jumps over it.
        const QList<QJsonObject> got = frames(ranA);
        double widest = 0;
        for (int i = 1; i < got.size(); ++i)
            widest = std::max(widest, got.at(i).value("ts").toDouble() - got.at(i - 1).value("ts").toDouble());
        QVERIFY2(widest >= 1000, qPrintable(QString::number(widest)));
        QVERIFY(got.size() >= 20);
        QCOMPARE(ranA.events.last().value("ev").toString(), QStringLiteral("closed"));
        QCOMPARE(ranA.closeCode(), 1000);
        // B was fed throughout: it reads the frames of A's stall after its wait.
        QVERIFY2(frames(ranB).size() >= 40, qPrintable(QString::number(frames(ranB).size())));
    }

    // A watcher with more than 4 MiB queued is disconnected with the warning; the feed goes on for
    // the other one.
    void stoppedReaderDropped()
    {
        QVERIFY(playFile(m_tone));
        LogCollector log;
        const QString stalled = newGoFile();
        const QString goB = newGoFile();
        PhoneRun a(m_port, state("a"),
                   joined(loginSteps(), {QJsonObject{{"do", "stall"}, {"path", stalled}},
                                         QJsonObject{{"do", "expect_close"}, {"timeout", 30}}}));
        QTRY_COMPARE(m_server->vizSubscriberCount(), 1);
        const quint64 sidA = newestSid();
        PhoneRun b(m_port, state("b"),
                   joined(loginSteps(), {QJsonObject{{"do", "wait_file"}, {"path", goB}},
                                         QJsonObject{{"do", "listen"}, {"s", 0.5}}, QJsonObject{{"do", "close"}}}));
        QTRY_COMPARE(m_server->vizSubscriberCount(), 2);
        QTest::qWait(500);
        // 5 MiB and more wait for A: the next tick drops it.
        int chunks = 0;
        while (m_server->clientCount() == 2 && chunks < 400) {
            QVERIFY(m_server->queueBytesForTest(sidA, 1048576));
            ++chunks;
            QTest::qWait(10);
        }
        QTRY_COMPARE(m_server->clientCount(), 1);
        QVERIFY(chunks >= 5);
        const QStringList lines = LogCollector::lines("remote: dropping a client that stopped reading —");
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().endsWith(" bytes queued to it"));
        const qint64 queued = lines.first().section(QLatin1Char(' '), -5, -5).toLongLong();
        QVERIFY2(queued > kDropAbove, qPrintable(lines.first()));
        QCOMPARE(m_server->vizSubscriberCount(), 1);
        QVERIFY(m_server->vizFeedRunning());
        QVERIFY(touch(stalled));
        QVERIFY(touch(goB));
        QVERIFY(a.wait() && b.wait());
        const PhoneEvents ranA = a.result();
        QCOMPARE(ranA.events.last().value("ev").toString(), QStringLiteral("closed"));
        QVERIFY(ranA.closeCode() != 1000);
        QVERIFY(frames(b.result()).size() >= 20);
    }

    // A phone that plays the library itself: the shadow decodes its track in step, and the
    // watcher gets frames of it while the computer is silent.
    void shadowFollowsThePhone()
    {
        int resolved = 0;
        m_server->resolvePhoneTrack = [this, &resolved](const QString &dir, const QString &playlist, int index, QString *file,
                                                        QVariantMap *track) {
            ++resolved;
            if (dir != QLatin1String("@album") || !playlist.isEmpty() || index != 2)
                return QStringLiteral("no such track");
            *file = m_bursts;
            *track = {};
            return QString();
        };
        const QString go = newGoFile();
        const QString leave = newGoFile();
        PhoneRun run(m_port, state("a"),
                     joined(loginSteps(), {QJsonObject{{"do", "wait_file"}, {"path", go}},
                                           QJsonObject{{"do", "listen"}, {"s", 3}},
                                           QJsonObject{{"do", "wait_file"}, {"path", leave}}, QJsonObject{{"do", "close"}}}));
        QTRY_COMPARE(m_server->vizSubscriberCount(), 1);
        const quint64 sid = newestSid();
        const quint64 decodes = m_server->vizShadowDecodesForTest();
        QVariantMap ps{{"active", true}, {"playing", true}, {"srcDir", "@album"}, {"srcIndex", 2}, {"posMs", 1000}};
        m_server->setPhoneStateForTest(sid, ps, true);
        QVERIFY(m_server->vizFeedRunning());
        QTRY_COMPARE(m_server->vizShadowDecodesForTest(), decodes + 1);
        QVERIFY(touch(go));
        // The phone's next reports of the same track, where the shadow is: no new resolve, no new
        // decoding.
        QTest::qWait(1000);
        ps["posMs"] = 2000;
        m_server->setPhoneStateForTest(sid, ps, true);
        QTest::qWait(500);
        QCOMPARE(resolved, 1);
        QCOMPARE(m_server->vizShadowDecodesForTest(), decodes + 1);
        // The phone pauses: no frames to make.
        QTest::qWait(2000);
        ps["playing"] = false;
        m_server->setPhoneStateForTest(sid, ps, true);
        QVERIFY(!m_server->vizFeedRunning());
        m_server->setPhoneStateForTest(sid, {}, false);
        QVERIFY(touch(leave));
        QVERIFY(run.wait());
        const QList<QJsonObject> got = frames(run.result());
        QVERIFY2(got.size() >= 40, qPrintable(QString::number(got.size())));
        int loud = 0;
        for (const QJsonObject &f : got) {
            QCOMPARE(frameFault(f), QString());
            loud += f.value("l").toInt() > 20 ? 1 : 0;
        }
        QVERIFY(loud > 10);
        QVERIFY(markedFrames(got) >= 2);
    }

    // When the shadow does not follow: the feed stays off and nothing is decoded.
    void shadowStaysStill()
    {
        struct Case
        {
            const char *name;
            QVariantMap ps;
            bool holds;
            bool resolver;
        };
        const QVariantMap good{{"active", true}, {"playing", true}, {"srcDir", "@album"}, {"srcIndex", 2}, {"posMs", 0}};
        const auto with = [&good](const char *key, const QVariant &value) {
            QVariantMap m = good;
            if (value.isValid())
                m.insert(QLatin1String(key), value);
            else
                m.remove(QLatin1String(key));
            return m;
        };
        const QList<Case> cases{
                {"no media server", good, true, false},
                {"a track it cannot find", with("srcIndex", 5), true, true},
                {"the same track again", with("srcIndex", 5), true, true},
                {"not active", with("active", false), true, true},
                {"active as a text", with("active", "true"), true, true},
                {"no folder and no playlist", with("srcDir", QVariant()), true, true},
                {"an index below 0", with("srcIndex", -1), true, true},
                {"no index", with("srcIndex", QVariant()), true, true},
                {"an index that is no number", with("srcIndex", "two"), true, true},
                {"not the holder", good, false, true},
        };
        int resolved = 0;
        const auto resolver = [this, &resolved](const QString &dir, const QString &, int index, QString *file, QVariantMap *) {
            ++resolved;
            if (dir != QLatin1String("@album") || index != 2)
                return QStringLiteral("no such track");
            *file = m_bursts;
            return QString();
        };
        LogCollector log;
        const QString leave = newGoFile();
        PhoneRun run(m_port, state("a"),
                     joined(loginSteps(), {QJsonObject{{"do", "wait_file"}, {"path", leave}}, QJsonObject{{"do", "close"}}}));
        QTRY_COMPARE(m_server->vizSubscriberCount(), 1);
        const quint64 sid = newestSid();
        const quint64 decodes = m_server->vizShadowDecodesForTest();
        QList<int> resolvedAfter;
        for (const Case &c : cases) {
            m_server->resolvePhoneTrack = c.resolver ? std::function(resolver) : nullptr;
            m_server->setPhoneStateForTest(sid, c.ps, c.holds);
            m_server->setPhoneStateForTest(sid, c.ps, c.holds);
            QVERIFY2(!m_server->vizFeedRunning(), c.name);
            resolvedAfter << resolved;
        }
        QTest::qWait(300);
        QCOMPARE(m_server->vizShadowDecodesForTest(), decodes);
        // A track that failed is asked once, however often the phone reports it.
        QCOMPARE(resolvedAfter, (QList<int>{0, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
        QCOMPARE(LogCollector::count("there is no media server"), 1);
        // Another track is asked again; while the computer plays, the desktop feeds and the shadow
        // rests.
        m_server->resolvePhoneTrack = resolver;
        m_server->setPhoneStateForTest(sid, good, true);
        QCOMPARE(resolved, 2);
        QVERIFY(m_server->vizFeedRunning());
        QVERIFY(playFile(m_tone));
        m_server->setPhoneStateForTest(sid, good, true);
        QVERIFY(m_server->vizFeedRunning());
        QVERIFY(m_spectrum->isActive());
        stopEngine();
        m_server->setPhoneStateForTest(sid, {}, false);
        QVERIFY(!m_server->vizFeedRunning());
        QVERIFY(touch(leave));
        QVERIFY(run.wait());
    }

    // "viz-sub" sent in a flood: the flood limit closes the connection, and the feed forgets it.
    void subscriptionFlood()
    {
        QVERIFY(playFile(m_tone));
        LogCollector log;
        const PhoneEvents run = runPhone(
                m_port, state("a"),
                joined(loginSteps({}), {QJsonObject{{"do", "flood"}, {"count", 2000}, {"obj", sub({{"id", 1}})}},
                                        QJsonObject{{"do", "expect_close"}, {"timeout", 20}}}));
        // The close frame, or a reset when the phone was still sending.
        QVERIFY2(run.closeCode() == 4008 || run.closeCode() == -1, qPrintable(QString::number(run.closeCode())));
        QVERIFY(run.first("still-open").isEmpty());
        QTRY_COMPARE(m_server->clientCount(), 0);
        QCOMPARE(m_server->vizSubscriberCount(), 0);
        QTRY_VERIFY(!m_server->vizFeedRunning());
        QTRY_VERIFY(!m_spectrum->isActive());
        QCOMPARE(LogCollector::count("a device sent too many messages"), 1);
        // The server goes on serving.
        const PhoneEvents after = runPhone(
                m_port, state("a"), joined(loginSteps(), {QJsonObject{{"do", "listen"}, {"s", 1}}, QJsonObject{{"do", "close"}}}));
        QCOMPARE(answerOf(after).value("hz").toInt(), 25);
        QVERIFY(frames(after).size() >= 10);
    }
};

VELMORA_TEST_MAIN(TestRemoteViz)
#include "tst_remoteviz.moc"
