// A phone steers the built program: headless with "--remote", over a generated library of three
// records (one cut from a single file by its cue sheet) and a playlist the phone makes itself,
// the window carries out the phone's play requests on a test card that plays in real time. What
// the card receives tells what sounds: every two seconds of every track is a tone of its own, so
// the tone at the end of the card's file names the track and the place in it.
#include "alsafixture.h"
#include "audiofixtures.h"
#include "childprogram.h"
#include "phonerun.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>

#include <csignal>
#include <cstring>

using velmora::test::ChildProgram;
using velmora::test::PhoneEvents;
using velmora::test::PhoneRun;

namespace {

constexpr int kRate = 44100;
constexpr int kSegments = 10; // two seconds each
// The first tone of each track; each segment is 100 Hz above the one before.
constexpr int kAlphaOne = 200, kAlphaTwo = 1300, kBeta = 2400, kCut = 3500;

struct Heard
{
    int base = -1; // the track's first tone, or -1: silence or no tone of ours
    int segment = -1;
    bool operator==(const Heard &o) const { return base == o.base && segment == o.segment; }
};

QString describe(const Heard &h)
{
    return h.base < 0 ? QStringLiteral("nothing") : QStringLiteral("tone %1 + segment %2").arg(h.base).arg(h.segment);
}

// The card takes the 16-bit music in 32-bit frames of two channels.
constexpr qint64 kFrameBytes = 8;

// The tone of 0.05 s of frames: rising crossings of the left channel, with a margin against
// noise around zero.
Heard toneOf(const char *frames, qint64 count)
{
    int crossings = 0;
    bool low = false;
    for (qint64 i = 0; i < count; ++i) {
        qint32 sample;
        std::memcpy(&sample, frames + i * kFrameBytes, 4);
        const int left = sample >> 16;
        if (left < -2000)
            low = true;
        else if (left > 2000 && low) {
            low = false;
            ++crossings;
        }
    }
    const double hz = crossings * double(kRate) / double(count);
    for (int base : {kAlphaOne, kAlphaTwo, kBeta, kCut})
        for (int s = 0; s < kSegments; ++s)
            if (std::abs(hz - (base + 100 * s)) < 40)
                return {base, s};
    return {};
}

} // namespace

class TestPhoneCommands : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    velmora::test::AlsaFixture m_alsa;
    int m_port = 0;
    int m_gate = 0;

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString cardFile() const { return m_alsa.file(QStringLiteral("default.raw")); }

    QByteArray card() const
    {
        QFile f(cardFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // What the card was given last.
    Heard latest() const
    {
        const QByteArray raw = card();
        const qint64 window = kRate / 20;
        if (raw.size() < window * kFrameBytes)
            return {};
        return toneOf(raw.constData() + (raw.size() / kFrameBytes - window) * kFrameBytes, window);
    }

    // Where the card's file stands: its size, and how often the card was opened (each opening
    // starts the file anew).
    struct Mark
    {
        qint64 size = 0;
        int opens = 0;
    };
    Mark mark() const { return {card().size(), opens()}; }
    int opens() const { return int(m_alsa.readFile(QStringLiteral("default.opens")).count("open\n")); }

    // The first tone of the track with this base that the card was given since the mark.
    Heard firstOf(int base, const Mark &since) const
    {
        const QByteArray raw = card();
        qint64 from = since.size;
        if (raw.size() < from || opens() != since.opens)
            from = 0;
        const qint64 window = kRate / 20;
        for (qint64 at = from / kFrameBytes; (at + window) * kFrameBytes <= raw.size(); at += window) {
            const Heard h = toneOf(raw.constData() + at * kFrameBytes, window);
            if (h.base == base)
                return h;
        }
        return {};
    }

    // The card's file stays as it is for a second and a half.
    bool cardStill() const
    {
        const qint64 before = card().size();
        QTest::qWait(1500);
        return card().size() == before;
    }

    bool makeTrack(const QString &file, int base, const QString &album, const QString &artist, const QString &title, int number)
    {
        QStringList parts;
        for (int s = 0; s < kSegments; ++s) {
            const QString part = path(QStringLiteral("part%1-%2.wav").arg(base).arg(s));
            if (!velmora::test::runTool("sox", {"-n", "-r", QString::number(kRate), "-b", "16", "-c", "2", part, "synth", "2",
                                                "sine", QString::number(base + 100 * s), "gain", "-6"}))
                return false;
            parts << part;
        }
        if (!velmora::test::runTool("sox", parts + QStringList{file}))
            return false;
        QStringList tags{"--set-tag=ALBUM=" + album, "--set-tag=ARTIST=" + artist};
        if (!title.isEmpty())
            tags << "--set-tag=TITLE=" + title << QStringLiteral("--set-tag=TRACKNUMBER=%1").arg(number);
        return velmora::test::runTool("metaflac", tags + QStringList{file});
    }

    // Lets the phone send its next command.
    void openGate() { QFile(path(QStringLiteral("gate%1").arg(++m_gate))).open(QIODevice::WriteOnly); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid() && m_alsa.isValid());
        const QString music = path(QStringLiteral("music"));
        for (const char *album : {"Ann - Alpha", "Bo - Beta", "Cy - Cut"})
            QVERIFY(QDir().mkpath(music + "/" + album));
        QVERIFY(makeTrack(music + "/Ann - Alpha/01.flac", kAlphaOne, "Alpha", "Ann", "First", 1));
        QVERIFY(makeTrack(music + "/Ann - Alpha/02.flac", kAlphaTwo, "Alpha", "Ann", "Second", 2));
        QVERIFY(makeTrack(music + "/Bo - Beta/01.flac", kBeta, "Beta", "Bo", "Only", 1));
        // One file, two tracks by its cue sheet: the second begins ten seconds in.
        QVERIFY(makeTrack(music + "/Cy - Cut/whole.flac", kCut, "Cut", "Cy", QString(), 0));
        QFile cue(music + "/Cy - Cut/whole.cue");
        QVERIFY(cue.open(QIODevice::WriteOnly));
        cue.write("PERFORMER \"Cy\"\nTITLE \"Cut\"\nFILE \"whole.flac\" WAVE\n"
                  "  TRACK 01 AUDIO\n    TITLE \"Early\"\n    INDEX 01 00:00:00\n"
                  "  TRACK 02 AUDIO\n    TITLE \"Late\"\n    INDEX 01 00:10:00\n");
        cue.close();
        // Files younger than a few minutes wait at the door as still being written.
        QVERIFY(velmora::test::runTool("find", {music, "-exec", "touch", "-d", "2 hours ago", "{}", "+"}));

        m_alsa.defineCard(QStringLiteral("default"),
                          QStringLiteral("speed 1"));
        QVERIFY(m_alsa.install());
        m_port = velmora::test::freeLoopbackPort();
        QVERIFY(m_port > 0);
        QVERIFY(QDir().mkpath(velmora::test::childSettingsDir()));
        QFile conf(velmora::test::childSettingsDir() + QStringLiteral("/Velmora.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly | QIODevice::Truncate));
        conf.write(QStringLiteral("[first]\ndone=true\n\n[library]\nfolders=%1\n\n[remote]\nport=%2\n").arg(music).arg(m_port).toUtf8());
        conf.close();
        ChildProgram scan;
        scan.start({QStringLiteral("--scan")});
        QVERIFY(scan.finish(60000));
        QVERIFY2(scan.exitCode() == 0, qPrintable(scan.standardError()));
    }

    // Play, pause, resume, seek, next, previous, a cue-cut track, the phone's own playlist, stop:
    // each answered once, and each heard on the card.
    void thePhoneSteersWhatSounds()
    {
        const QString pairing = path(QStringLiteral("pairing.json"));
        ChildProgram child;
        child.environment().insert(QStringLiteral("ALSA_CONFIG_PATH"), qEnvironmentVariable("ALSA_CONFIG_PATH"));
        child.environment().insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                                   QStringLiteral("unix:path=/nonexistent/velmora-test-system-bus"));
        child.start({QStringLiteral("--remote"), QStringLiteral("--pairing-file"), pairing});
        QVERIFY2(QTest::qWaitFor([&] { return QFile::exists(pairing) && QFile(pairing).size() > 0; }, 30000),
                 qPrintable(child.standardError()));
        QFile pf(pairing);
        QVERIFY(pf.open(QIODevice::ReadOnly));
        const QJsonObject pairingInfo = QJsonDocument::fromJson(pf.readAll()).object();
        const QString certFp = pairingInfo.value("certFp").toString();
        const QString phone = path(QStringLiteral("phone.json"));

        QJsonArray pair = velmora::test::parseSteps(R"([{"do":"open"},{"do":"hello","name":"Desk phone"}])");
        pair.append(QJsonObject{{"do", "pair"}, {"pin", pairingInfo.value("pin").toString()}});
        pair.append(QJsonObject{{"do", "close"}});
        QCOMPARE(velmora::test::runPhone(m_port, phone, pair, certFp).received().value(0).value("t").toString(),
                 QStringLiteral("paired"));

        const PhoneEvents browsed = velmora::test::runPhone(
                m_port, phone,
                velmora::test::parseSteps(R"([{"do":"open"},{"do":"hello","name":"Desk phone"},{"do":"auth"},
                    {"do":"send","obj":{"t":"q","q":"albums","id":"a","sort":"name"}},{"do":"recv"},{"do":"close"}])"),
                certFp);
        QHash<QString, QString> dirs;
        for (const QJsonValue &v : browsed.received().value(1).value("rows").toArray())
            dirs.insert(v.toObject().value("title").toString(), v.toObject().value("dir").toString());
        QVERIFY2(dirs.size() == 3 && dirs.contains("Alpha") && dirs.contains("Beta") && dirs.contains("Cut"),
                 qPrintable(QJsonDocument(browsed.received().value(1)).toJson()));

        const QList<QJsonObject> commands{
                {{"t", "cmd"}, {"id", 1}, {"cmd", "createPlaylist"}, {"args", QJsonObject{{"name", "  For <b>the</b> road "}}}},
                {{"t", "cmd"}, {"id", 2}, {"cmd", "addToPlaylist"},
                 {"args", QJsonObject{{"name", "For bthe/b road"}, {"dir", dirs.value("Beta")}, {"index", 0}}}},
                {{"t", "cmd"}, {"id", 3}, {"cmd", "play"}, {"args", QJsonObject{{"dir", dirs.value("Alpha")}, {"index", 0}}}},
                {{"t", "cmd"}, {"id", 4}, {"cmd", "pause"}},
                {{"t", "cmd"}, {"id", 5}, {"cmd", "resume"}},
                {{"t", "cmd"}, {"id", 6}, {"cmd", "seek"}, {"args", QJsonObject{{"ms", 13000}}}},
                {{"t", "cmd"}, {"id", 7}, {"cmd", "next"}},
                {{"t", "cmd"}, {"id", 8}, {"cmd", "prev"}},
                {{"t", "cmd"}, {"id", 9}, {"cmd", "play"}, {"args", QJsonObject{{"dir", dirs.value("Cut")}, {"index", 1}}}},
                {{"t", "cmd"}, {"id", 10}, {"cmd", "playPlaylist"}, {"args", QJsonObject{{"name", "For bthe/b road"}, {"index", 0}}}},
                {{"t", "cmd"}, {"id", 11}, {"cmd", "stop"}},
        };
        QJsonArray steps = velmora::test::parseSteps(R"([{"do":"open"},{"do":"hello","name":"Desk phone"},{"do":"auth"}])");
        for (int i = 0; i < commands.size(); ++i) {
            // The playlist is made at once; from "play" on, each command waits for the test.
            if (i >= 2)
                steps.append(QJsonObject{{"do", "wait_file"}, {"path", path(QStringLiteral("gate%1").arg(i - 1))}});
            steps.append(QJsonObject{{"do", "send"}, {"obj", commands.at(i)}});
            steps.append(QJsonObject{{"do", "recv"}});
        }
        steps.append(QJsonObject{{"do", "close"}});
        PhoneRun run(m_port, phone, steps, certFp);
        const auto log = [&child, &run, this] {
            return QStringLiteral("card: %1 bytes, opens: %3\nphone: %2\n")
                           .arg(card().size())
                           .arg(QString::fromUtf8(run.process().peek(20000)))
                           .arg(QString::fromUtf8(m_alsa.readFile(QStringLiteral("default.opens"))))
                   + child.standardError().right(6000);
        };

        openGate(); // play the first track of Alpha
        QTRY_VERIFY2_WITH_TIMEOUT(latest().base == kAlphaOne, qPrintable(describe(latest()) + "\n" + log()), 30000);
        openGate(); // pause
        QTRY_VERIFY2_WITH_TIMEOUT(cardStill(), qPrintable(log()), 20000);
        const Heard pausedAt = latest();
        QVERIFY2(pausedAt.base == kAlphaOne && pausedAt.segment < 5, qPrintable(describe(pausedAt)));
        QVERIFY(cardStill());
        Mark at = mark();
        openGate(); // resume
        QTRY_VERIFY_WITH_TIMEOUT(card().size() > at.size + kRate, 20000);
        QCOMPARE(latest().base, kAlphaOne);
        at = mark();
        openGate(); // seek to 13 s: the segment of 12 to 14 s is the next one heard after the earlier ones
        QTRY_VERIFY2_WITH_TIMEOUT(latest().base == kAlphaOne && latest().segment >= 5, qPrintable(describe(latest())), 20000);
        {
            const QByteArray raw = card();
            const qint64 window = kRate / 20;
            const qint64 from = raw.size() >= at.size && opens() == at.opens ? at.size : 0;
            Heard landed;
            for (qint64 f = from / kFrameBytes; (f + window) * kFrameBytes <= raw.size(); f += window) {
                const Heard h = toneOf(raw.constData() + f * kFrameBytes, window);
                if (h.base == kAlphaOne && h.segment >= 5) {
                    landed = h;
                    break;
                }
            }
            QCOMPARE(describe(landed), describe(Heard{kAlphaOne, 6}));
        }
        at = mark();
        openGate(); // next
        QTRY_VERIFY2_WITH_TIMEOUT(latest().base == kAlphaTwo, qPrintable(describe(latest())), 20000);
        QCOMPARE(describe(firstOf(kAlphaTwo, at)), describe(Heard{kAlphaTwo, 0}));
        at = mark();
        openGate(); // previous
        QTRY_VERIFY2_WITH_TIMEOUT(latest().base == kAlphaOne, qPrintable(describe(latest())), 20000);
        QCOMPARE(describe(firstOf(kAlphaOne, at)), describe(Heard{kAlphaOne, 0}));
        at = mark();
        openGate(); // the second track of the cue-cut record: ten seconds into its file
        QTRY_VERIFY2_WITH_TIMEOUT(latest().base == kCut, qPrintable(describe(latest()) + "\n" + log()), 20000);
        QCOMPARE(describe(firstOf(kCut, at)), describe(Heard{kCut, 5}));
        at = mark();
        openGate(); // the playlist the phone made
        QTRY_VERIFY2_WITH_TIMEOUT(latest().base == kBeta, qPrintable(describe(latest()) + "\n" + log()), 20000);
        QCOMPARE(describe(firstOf(kBeta, at)), describe(Heard{kBeta, 0}));
        openGate(); // stop
        QTRY_VERIFY2_WITH_TIMEOUT(cardStill(), qPrintable(log()), 20000);

        QVERIFY(run.wait());
        QList<QJsonObject> answers = run.result().received();
        QVERIFY(!answers.isEmpty());
        QCOMPARE(answers.takeFirst().value("t").toString(), QStringLiteral("welcome"));
        QList<QJsonObject> expected;
        for (int id = 1; id <= commands.size(); ++id) {
            QJsonObject a{{"t", "ack"}, {"id", id}, {"ok", true}};
            if (id == 1)
                a.insert("name", "For bthe/b road");
            expected << a;
        }
        QCOMPARE(answers, expected);
        child.sendSignal(SIGTERM);
        QVERIFY(child.finish(30000));
    }
};

VELMORA_TEST_MAIN_IMPL(QGuiApplication, TestPhoneCommands)
#include "tst_phonecommands.moc"
