// Opening, writing, recovery and probing of the real ALSA sink, against stand-in cards of the
// test's own ALSA configuration.
#include "alsafixture.h"
#include "audio/alsasink.h"
#include "testmain.h"

#include <QtDBus/QDBusConnection>

using namespace velmora;
using velmora::test::AlsaFixture;
using velmora::test::LogCapture;

namespace {

OutputFormat pcm(qint32 rate, qint32 bits, qint32 channels = 2)
{
    OutputFormat f;
    f.kind = 0;
    f.rate = rate;
    f.bits = bits;
    f.channels = channels;
    return f;
}

OutputFormat dsd(qint32 rate, qint32 channels = 2)
{
    OutputFormat f;
    f.kind = 1;
    f.rate = rate;
    f.bits = 0;
    f.channels = channels;
    return f;
}

// Frames whose bytes differ from frame to frame, so a lost or repeated frame shows.
QByteArray pattern(qint64 frames, int bytesPerFrame)
{
    QByteArray bytes(int(frames * bytesPerFrame), Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

// Writes all frames the way the engine does: advance by what was taken, repeat after a 0.
qint64 writeAll(AudioSink &sink, const QByteArray &bytes, int bytesPerFrame, int *zeros = nullptr)
{
    const qint64 frames = bytes.size() / bytesPerFrame;
    qint64 done = 0;
    int zeroCount = 0;
    while (done < frames) {
        const qint64 n = sink.write(bytes.constData() + done * bytesPerFrame, frames - done);
        if (n < 0)
            return n;
        if (n == 0 && ++zeroCount > 100)
            return -100;
        done += n;
    }
    if (zeros)
        *zeros = zeroCount;
    return done;
}

} // namespace

class TestAlsaSinkOpen : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void newSinkAnswers();
    void capsCopiesStayApart();
    void noSessionBus();
    void bitPerfectPlaysEveryByte();
    void fallbackOrder_data();
    void fallbackOrder();
    void sharedRateOrder_data();
    void sharedRateOrder();
    void nativeDsd_data();
    void nativeDsd();
    void busyDeviceNamesItsHolder();
    void underrunIsCountedAndReported();
    void engineSizedWritesStartTheCard_data();
    void engineSizedWritesStartTheCard();
    void deadDevice_data();
    void deadDevice();
    void silentCardEndsThePlay();
    void probe_data();
    void probe();
    void probeWhilePlayingAndLearnedCaps();
    void usbIdentityOpensItsCard();
    void supportsChannels_data();
    void supportsChannels();
};

void TestAlsaSinkOpen::initTestCase()
{
    // Reservations are another test's subject: here the session bus is plainly absent.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmora-test-bus");
}

void TestAlsaSinkOpen::newSinkAnswers()
{
    std::unique_ptr<AudioSink> sink = makeAudioSink();
    const qint32 frame[4] = {};
    QVERIFY(sink->write(frame, 1) < 0);
    QString id;
    DeviceCaps caps;
    QVERIFY(!sink->takeLearnedCaps(id, caps));
    QVERIFY(id.isEmpty());
    QCOMPARE(sink->openedFormat(), pcm(44100, 32));
    QCOMPARE(sink->openedFormat().validBits, 0);
    QVERIFY(!sink->openedFormat().dop);
    QVERIFY(sink->nativeDsdPossible());
    QVERIFY(!sink->deviceBusy());
    QVERIFY(sink->busyHolder().isEmpty());

    // Nothing is open: these return at once and log nothing.
    LogCapture log;
    sink->drain();
    sink->drop();
    sink->reportXruns();
    QVERIFY(log.matching(QStringLiteral("[audio]")).isEmpty());
    QVERIFY(sink->write(frame, 1) < 0);

    // The questions only other platforms answer keep their default answers in every state.
    QVERIFY(sink->sharedTakesFormat());
    QCOMPARE(sink->systemVolumePercent(), -1);
    QVERIFY(!sink->monoOnBothChannels());
    // Two channels or fewer need no device at all.
    QVERIFY(sink->supportsChannels(QStringLiteral("usb:dead:beef::0"), 2));
    QVERIFY(sink->supportsChannels(QStringLiteral("no such output"), 1));
}

void TestAlsaSinkOpen::capsCopiesStayApart()
{
    const DeviceCaps empty;
    QVERIFY(!empty.probed());
    QVERIFY(!empty.shared());
    QCOMPARE(empty.maxChannels(), 0);
    QVERIFY(empty.rates().isEmpty());

    DeviceCaps stored;
    stored.setProbed(true);
    stored.setMaxChannels(2);
    stored.setChannelRates(2, ChannelRates{{44100}, {44100, 96000}, {}});
    DeviceCaps handed = stored;
    QVERIFY(handed.sharesDataWith(stored));
    QCOMPARE(handed, stored);
    // Changing one copy leaves the other as it was.
    handed.setChannelRates(2, ChannelRates{{}, {192000}, {}});
    handed.setMaxChannels(8);
    QVERIFY(!handed.sharesDataWith(stored));
    QVERIFY(handed != stored);
    QCOMPARE(stored.maxChannels(), 2);
    QCOMPARE(stored.rates().value(2).p32, (QList<qint32>{44100, 96000}));
    QCOMPARE(handed.rates().value(2).p32, QList<qint32>{192000});
}

void TestAlsaSinkOpen::noSessionBus()
{
    AlsaFixture fx;
    fx.defineCard(QStringLiteral("velmora_card1_dev0"));
    QVERIFY(fx.install());
    AlsaSink sink;
    QVERIFY(!sink.reserveDevice(QStringLiteral("hw:1,0")));
    QVERIFY(sink.reservedName().isEmpty());
    QVERIFY(sink.reserveConnection().isEmpty());
    QVERIFY(!QDBusConnection(QStringLiteral("velmora-reserve-1")).isConnected());
    // Names that are no card ask for nothing.
    QVERIFY(!sink.reserveDevice(QStringLiteral("default")));
    QVERIFY(!sink.reserveDevice(QStringLiteral("plughw:1,0")));
    // Without a reservation the card is opened all the same.
    QCOMPARE(sink.open(QStringLiteral("hw:1,0"), pcm(44100, 16), true), OpenResult::BitPerfect);
    QVERIFY(sink.reservedName().isEmpty());
    sink.drop();
    sink.reportXruns();
}

void TestAlsaSinkOpen::bitPerfectPlaysEveryByte()
{
    AlsaFixture fx;
    // The plain card: ALSA's own file plugin over null, so the bytes are what the card received.
    fx.definePcm(QStringLiteral("velmora_card0_dev0 { type file slave.pcm \"null\" file \"%1\" "
                                "format \"raw\" }")
                     .arg(fx.file(QStringLiteral("card0.raw"))));
    QVERIFY(fx.install());
    AlsaSink sink;
    LogCapture log;
    QCOMPARE(sink.open(QStringLiteral("hw:0,0"), pcm(44100, 16), false), OpenResult::BitPerfect);
    QCOMPARE(sink.openedFormat(), pcm(44100, 16));
    QVERIFY(sink.sharedTakesFormat());
    QCOMPARE(sink.systemVolumePercent(), -1);
    QVERIFY(!sink.monoOnBothChannels());

    const QByteArray bytes = pattern(30001, 4);
    QCOMPARE(writeAll(sink, bytes, 4), qint64(30001));
    sink.drain();
    sink.reportXruns();
    QCOMPARE(fx.readFile(QStringLiteral("card0.raw")), bytes);
    QCOMPARE(log.matching(QStringLiteral("[audio] open «hw:0,0»")),
             QStringList{QStringLiteral("[audio] open «hw:0,0»: asked PCM 44100 Hz · 16-bit · 2 ch → "
                                        "bit-perfect (exclusive) · got PCM 44100 Hz · 16-bit · 2 ch")});
    // A close without underruns says nothing, and writes after it are refused.
    QVERIFY(log.matching(QStringLiteral("ran short")).isEmpty());
    QVERIFY(sink.write(bytes.constData(), 1) < 0);
}

void TestAlsaSinkOpen::fallbackOrder_data()
{
    QTest::addColumn<QString>("card");       // settings of the stand-in card 1
    QTest::addColumn<int>("askedBits");
    QTest::addColumn<bool>("bitPerfectOnly");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("gotBits");
    QTest::addColumn<int>("hwOpens");        // opens that reached the card (hw and plug)
    QTest::addColumn<QString>("logLine");

    const QString only32 = QStringLiteral("formats \"S32_LE\"");
    const QString only96k = QStringLiteral("rates \"96000\"");
    QTest::newRow("16-bit asked on a 32-bit-only card plays bit-perfect in 32-bit")
        << only32 << 16 << false << int(OpenResult::BitPerfect) << 32 << 2
        << QStringLiteral("[audio] open «hw:1,0»: asked PCM 44100 Hz · 16-bit · 2 ch → bit-perfect "
                          "(exclusive) · got PCM 44100 Hz · 32-bit · 2 ch");
    QTest::newRow("16-bit asked on a 96 kHz card: 16, 32, then plug")
        << only96k << 16 << false << int(OpenResult::Resampled) << 32 << 3
        << QStringLiteral("[audio] open «hw:1,0»: asked PCM 44100 Hz · 16-bit · 2 ch → RESAMPLED on "
                          "the same card (plughw) - not bit-perfect · got PCM 44100 Hz · 32-bit · 2 ch");
    QTest::newRow("32-bit asked on a 96 kHz card: 32 once, then plug")
        << only96k << 32 << false << int(OpenResult::Resampled) << 32 << 2 << QString();
    QTest::newRow("bit-perfect only on a card only plug could play fails")
        << only96k << 32 << true << int(OpenResult::Failed) << 0 << 1
        << QStringLiteral("[audio] open «hw:1,0»: asked PCM 44100 Hz · 32-bit · 2 ch (bit-perfect "
                          "only) → FAILED");
}

void TestAlsaSinkOpen::fallbackOrder()
{
    QFETCH(QString, card);
    QFETCH(int, askedBits);
    QFETCH(bool, bitPerfectOnly);
    QFETCH(int, result);
    QFETCH(int, gotBits);
    QFETCH(int, hwOpens);
    QFETCH(QString, logLine);

    AlsaFixture fx;
    fx.defineCard(QStringLiteral("velmora_card1_dev0"), card);
    fx.defineCard(QStringLiteral("default"));
    QVERIFY(fx.install());
    AlsaSink sink;
    LogCapture log;
    QCOMPARE(int(sink.open(QStringLiteral("hw:1,0"), pcm(44100, askedBits), bitPerfectOnly)), result);
    QCOMPARE(fx.openCount(QStringLiteral("velmora_card1_dev0")), hwOpens);
    QCOMPARE(fx.openCount(QStringLiteral("default")), 0);
    QVERIFY(!sink.deviceBusy());
    if (!logLine.isEmpty())
        QCOMPARE(log.matching(QStringLiteral("[audio] open")), QStringList{logLine});
    if (result == int(OpenResult::Failed)) {
        QVERIFY(sink.write("\0\0\0\0\0\0\0\0", 1) < 0);
        QVERIFY(sink.reservedName().isEmpty());
        return;
    }
    QCOMPARE(sink.openedFormat().bits, gotBits);
    QCOMPARE(sink.openedFormat().rate, 44100);

    // What reaches the card after the plug layer: 96 kHz S32 for 44.1 kHz music, never nothing.
    const QByteArray bytes = pattern(4410, 8);
    QCOMPARE(writeAll(sink, bytes, 8), qint64(4410));
    sink.drain();
    sink.reportXruns();
    const QByteArray played = fx.readFile(QStringLiteral("velmora_card1_dev0.raw"));
    if (result == int(OpenResult::BitPerfect))
        QCOMPARE(played, bytes);
    else
        QVERIFY2(played.size() > bytes.size() * 2, "the plug layer resampled to 96 kHz");
}

void TestAlsaSinkOpen::sharedRateOrder_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("defaultRates");
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("gotRate");

    QTest::newRow("the asked rate first") << "default" << "44100,48000" << 44100
                                          << int(OpenResult::Shared) << 44100;
    QTest::newRow("half before a quarter") << "default" << "11025,22050" << 44100
                                           << int(OpenResult::Shared) << 22050;
    QTest::newRow("a quarter before the fixed list") << "default" << "11025,352800" << 44100
                                                     << int(OpenResult::Shared) << 11025;
    QTest::newRow("fixed list from the top") << "default" << "48000,96000" << 44100
                                             << int(OpenResult::Shared) << 96000;
    QTest::newRow("44100 last") << "default" << "44100" << 32000 << int(OpenResult::Shared) << 44100;
    QTest::newRow("no rate the mixer takes") << "default" << "8000" << 44100
                                             << int(OpenResult::Failed) << 0;
    QTest::newRow("an absent card falls to the mixer") << "hw:7,0" << "48000" << 44100
                                                       << int(OpenResult::Shared) << 48000;
}

void TestAlsaSinkOpen::sharedRateOrder()
{
    QFETCH(QString, device);
    QFETCH(QString, defaultRates);
    QFETCH(int, asked);
    QFETCH(int, result);
    QFETCH(int, gotRate);

    AlsaFixture fx;
    fx.defineCard(QStringLiteral("default"), QStringLiteral("rates \"%1\"").arg(defaultRates));
    QVERIFY(fx.install());
    AlsaSink sink;
    QCOMPARE(int(sink.open(device, pcm(asked, 16), false)), result);
    QVERIFY(!sink.deviceBusy());
    if (result == int(OpenResult::Failed))
        return;
    QCOMPARE(sink.openedFormat(), pcm(gotRate, 32));
    // The shared path learns nothing of a device.
    QString id;
    DeviceCaps caps;
    QVERIFY(!sink.takeLearnedCaps(id, caps));
    sink.drop();
    sink.reportXruns();

    // Bit-perfect only never reaches the shared mixer.
    QCOMPARE(sink.open(device, pcm(asked, 16), true), OpenResult::Failed);
}

void TestAlsaSinkOpen::nativeDsd_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("card");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("cardOpens");

    QTest::newRow("a DSD card") << "hw:2,0" << "formats \"DSD_U32_BE\"" << int(OpenResult::BitPerfect) << 1;
    QTest::newRow("a PCM-only card: no plug or shared fallback")
        << "hw:2,0" << "formats \"S32_LE\"" << int(OpenResult::Failed) << 1;
    QTest::newRow("the shared output cannot") << "default" << "" << int(OpenResult::Failed) << 0;
}

void TestAlsaSinkOpen::nativeDsd()
{
    QFETCH(QString, device);
    QFETCH(QString, card);
    QFETCH(int, result);
    QFETCH(int, cardOpens);

    AlsaFixture fx;
    fx.defineCard(QStringLiteral("velmora_card2_dev0"), card);
    fx.defineCard(QStringLiteral("default"));
    QVERIFY(fx.install());
    AlsaSink sink;
    const OutputFormat asked = dsd(88200);
    QCOMPARE(int(sink.open(device, asked, false)), result);
    QCOMPARE(fx.openCount(QStringLiteral("velmora_card2_dev0")), cardOpens);
    QCOMPARE(fx.openCount(QStringLiteral("default")), 0);
    if (result != int(OpenResult::BitPerfect))
        return;
    QCOMPARE(sink.openedFormat(), asked);
    const QByteArray bytes = pattern(2000, 8);
    QCOMPARE(writeAll(sink, bytes, 8), qint64(2000));
    sink.drain();
    sink.reportXruns();
    QCOMPARE(fx.readFile(QStringLiteral("velmora_card2_dev0.raw")), bytes);
}

void TestAlsaSinkOpen::busyDeviceNamesItsHolder()
{
    AlsaFixture fx;
    fx.defineCard(QStringLiteral("velmora_card3_dev1"), QStringLiteral("busy 1"));
    fx.defineCard(QStringLiteral("default"));
    QVERIFY(fx.install());
    fx.makeStatus(3, 1, "state: RUNNING\nowner_pid   : 4242\ntrigger_time: 1.0\n");
    fx.makeComm(4242, "pipewire\n");

    AlsaSink sink(AlsaSink::Platform{fx.path(), nullptr});
    QCOMPARE(sink.open(QStringLiteral("hw:3,1"), pcm(44100, 16), false), OpenResult::Failed);
    // Six attempts, then no plug layer and no shared mixer.
    QCOMPARE(fx.openCount(QStringLiteral("velmora_card3_dev1")), 6);
    QCOMPARE(fx.openCount(QStringLiteral("default")), 0);
    QVERIFY(sink.deviceBusy());
    QCOMPARE(sink.busyHolder(), QStringLiteral("sound-server"));
    QVERIFY(sink.reservedName().isEmpty());

    fx.makeComm(4242, "audacious\n");
    QCOMPARE(sink.open(QStringLiteral("hw:3,1"), dsd(176400), true), OpenResult::Failed);
    QVERIFY(sink.deviceBusy());
    QCOMPARE(sink.busyHolder(), QStringLiteral("audacious"));

    // A close keeps the busy answer for the engine; a later open clears it.
    sink.reportXruns();
    QVERIFY(sink.deviceBusy());
    QCOMPARE(sink.open(QStringLiteral("default"), pcm(44100, 16), false), OpenResult::Shared);
    QVERIFY(!sink.deviceBusy());
    QVERIFY(sink.busyHolder().isEmpty());
    sink.reportXruns();
}

void TestAlsaSinkOpen::underrunIsCountedAndReported()
{
    AlsaFixture fx;
    fx.defineCard(QStringLiteral("velmora_card1_dev0"), QStringLiteral("xrun_at 5000"));
    QVERIFY(fx.install());
    AlsaSink sink;
    LogCapture log;
    QCOMPARE(sink.open(QStringLiteral("hw:1,0"), pcm(48000, 32), false), OpenResult::BitPerfect);
    const QByteArray bytes = pattern(20000, 8);
    int zeros = 0;
    QCOMPARE(writeAll(sink, bytes, 8, &zeros), qint64(20000));
    QCOMPARE(zeros, 1);
    sink.drain();
    sink.reportXruns();
    // The frames refused at the underrun were sent again: nothing lost, nothing doubled.
    QCOMPARE(fx.readFile(QStringLiteral("velmora_card1_dev0.raw")), bytes);
    const QStringList lines = log.matching(QStringLiteral("ran short"));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral(
                                    "^\\[audio\\] «hw:1,0»: the sound card ran short of music 1 "
                                    "time\\(s\\) in \\d+ s of playing \\(each time the same music "
                                    "was sent again, nothing was lost\\)$"))
                 .match(lines.first())
                 .hasMatch(),
             qPrintable(lines.first()));

    // The count starts again at the next open.
    LogCapture again;
    QCOMPARE(sink.open(QStringLiteral("hw:1,0"), pcm(48000, 32), false), OpenResult::BitPerfect);
    QCOMPARE(writeAll(sink, pattern(100, 8), 8), qint64(100));
    sink.drop();
    sink.reportXruns();
    QVERIFY(again.matching(QStringLiteral("ran short")).isEmpty());
}

void TestAlsaSinkOpen::engineSizedWritesStartTheCard_data()
{
    QTest::addColumn<int>("chunk");
    QTest::addColumn<int>("latencyUs");
    QTest::newRow("4096 frames into the default buffer") << 4096 << 0;
    QTest::newRow("1000 frames into a short buffer") << 1000 << 30000;
    QTest::newRow("one frame at a time") << 1 << 20000;
}

// The card starts only once its buffer is full; a writer whose pieces leave a little room short
// of full must fill that room rather than wait for a card that is not running yet.
void TestAlsaSinkOpen::engineSizedWritesStartTheCard()
{
    QFETCH(int, chunk);
    QFETCH(int, latencyUs);
    AlsaFixture fx;
    fx.defineCard(QStringLiteral("velmora_card1_dev0"));
    QVERIFY(fx.install());
    AlsaSink sink;
    LogCapture log;
    sink.setLatencyUs(latencyUs);
    QCOMPARE(sink.open(QStringLiteral("hw:1,0"), pcm(44100, 16), false), OpenResult::BitPerfect);
    const QByteArray bytes = pattern(3 * 44100 / 4, 4);
    const qint64 frames = bytes.size() / 4;
    for (qint64 at = 0; at < frames;) {
        const qint64 n = sink.write(bytes.constData() + at * 4, std::min<qint64>(chunk, frames - at));
        QVERIFY2(n >= 0, qPrintable(QStringLiteral("write failed at frame %1").arg(at)));
        at += n;
    }
    sink.drain();
    sink.reportXruns();
    QVERIFY(log.matching(QStringLiteral("took no music")).isEmpty());
    QCOMPARE(fx.readFile(QStringLiteral("velmora_card1_dev0.raw")), bytes);
}

void TestAlsaSinkOpen::deadDevice_data()
{
    QTest::addColumn<QString>("card");
    QTest::newRow("writes fail with an I/O error") << "fail_at 3000";
    QTest::newRow("an underrun the card cannot be prepared after") << "xrun_at 3000 prepare_fails 1";
}

void TestAlsaSinkOpen::deadDevice()
{
    QFETCH(QString, card);
    AlsaFixture fx;
    fx.defineCard(QStringLiteral("velmora_card1_dev0"), card);
    QVERIFY(fx.install());
    AlsaSink sink;
    QCOMPARE(sink.open(QStringLiteral("hw:1,0"), pcm(44100, 16), false), OpenResult::BitPerfect);
    const QByteArray bytes = pattern(10000, 4);
    QVERIFY(writeAll(sink, bytes, 4) < 0);
    // Gone stays gone until the close, and drain returns.
    QVERIFY(sink.write(bytes.constData(), 10) < 0);
    sink.drain();
    sink.reportXruns();
    // A new open starts afresh.
    QCOMPARE(sink.open(QStringLiteral("hw:1,0"), pcm(44100, 16), false), OpenResult::BitPerfect);
    QVERIFY(sink.write(bytes.constData(), 10) > 0);
    sink.drop();
    sink.reportXruns();
}

void TestAlsaSinkOpen::silentCardEndsThePlay()
{
    AlsaFixture fx;
    // Takes 4000 frames and then never makes room again, like a card whose clock stopped.
    fx.defineCard(QStringLiteral("velmora_card1_dev0"), QStringLiteral("stall_at 4000"));
    QVERIFY(fx.install());
    AlsaSink sink;
    LogCapture log;
    sink.setLatencyUs(50000);
    QCOMPARE(sink.open(QStringLiteral("hw:1,0"), pcm(44100, 16), false), OpenResult::BitPerfect);
    QVERIFY(writeAll(sink, pattern(44100, 4), 4) < 0);
    QCOMPARE(log.matching(QStringLiteral("took no music")).size(), 1);
    sink.drain();
    sink.reportXruns();

    // Silent from the last frame on: the drain gives up instead of waiting for ever.
    AlsaFixture fx2;
    fx2.defineCard(QStringLiteral("velmora_card1_dev0"), QStringLiteral("stall_at 3000"));
    QVERIFY(fx2.install());
    QCOMPARE(sink.open(QStringLiteral("hw:1,0"), pcm(44100, 16), false), OpenResult::BitPerfect);
    QCOMPARE(writeAll(sink, pattern(3000, 4), 4), qint64(3000));
    sink.drain();
    QVERIFY(sink.write(pattern(1, 4).constData(), 1) < 0);
    sink.reportXruns();
}

void TestAlsaSinkOpen::probe_data()
{
    QTest::addColumn<QString>("card");
    QTest::addColumn<int>("maxChannels");
    QTest::addColumn<QList<int>>("counts");
    QTest::addColumn<QList<qint32>>("p16");
    QTest::addColumn<QList<qint32>>("p32");
    QTest::addColumn<QList<qint32>>("dsd");

    QTest::newRow("stereo 32-bit card at two rates")
        << "formats \"S32_LE\" rates \"44100,96000\" channels_max 2" << 2 << QList<int>{1, 2}
        << QList<qint32>{} << QList<qint32>{44100, 96000} << QList<qint32>{};
    QTest::newRow("a card from 2 to 6 channels lists 2, 4 and 6")
        << "formats \"S16_LE,DSD_U32_BE\" rates \"88200,176400\" channels_min 2 channels_max 6" << 6
        << QList<int>{2, 4, 6} << QList<qint32>{88200, 176400} << QList<qint32>{}
        << QList<qint32>{88200, 176400};
    QTest::newRow("rates off the table are not listed")
        << "formats \"S16_LE\" rates \"22050,1536000\" channels_max 8" << 8
        << QList<int>{1, 2, 4, 6, 8} << QList<qint32>{1536000} << QList<qint32>{}
        << QList<qint32>{};
}

void TestAlsaSinkOpen::probe()
{
    QFETCH(QString, card);
    QFETCH(int, maxChannels);
    QFETCH(QList<int>, counts);
    QFETCH(QList<qint32>, p16);
    QFETCH(QList<qint32>, p32);
    QFETCH(QList<qint32>, dsd);

    AlsaFixture fx;
    fx.defineCard(QStringLiteral("velmora_card1_dev0"), card);
    QVERIFY(fx.install());
    AlsaSink sink;
    const DeviceCaps caps = sink.probe(QStringLiteral("hw:1,0"));
    QVERIFY(caps.probed());
    QVERIFY(!caps.shared());
    QCOMPARE(caps.maxChannels(), maxChannels);
    QCOMPARE(caps.rates().keys(), counts);
    for (int count : counts) {
        const ChannelRates rates = caps.rates().value(count);
        QCOMPARE(rates.p16, p16);
        QCOMPARE(rates.p32, p32);
        QCOMPARE(rates.dsd, dsd);
    }
    // The shared output is known without opening anything; an absent one is not known at all.
    const DeviceCaps shared = sink.probe(QStringLiteral("default"));
    QVERIFY(shared.probed());
    QVERIFY(shared.shared());
    QCOMPARE(shared.maxChannels(), 0);
    QVERIFY(shared.rates().isEmpty());
    QVERIFY(!sink.probe(QStringLiteral("hw:5,0")).probed());
    QVERIFY(!sink.probe(QStringLiteral("Default")).probed());
}

void TestAlsaSinkOpen::probeWhilePlayingAndLearnedCaps()
{
    AlsaFixture fx;
    fx.defineCard(QStringLiteral("velmora_card1_dev0"),
                  QStringLiteral("formats \"S32_LE\" rates \"48000\" channels_max 4"));
    fx.defineCard(QStringLiteral("velmora_card4_dev0"), QStringLiteral("busy 1"));
    QVERIFY(fx.install());
    AlsaSink sink;
    QCOMPARE(sink.open(QStringLiteral("hw:1,0"), pcm(48000, 32), false), OpenResult::BitPerfect);
    // Not while playing.
    QVERIFY(!sink.probe(QStringLiteral("hw:1,0")).probed());

    QString id;
    DeviceCaps caps;
    QVERIFY(sink.takeLearnedCaps(id, caps));
    QCOMPARE(id, QStringLiteral("hw:1,0"));
    QVERIFY(caps.probed());
    QCOMPARE(caps.maxChannels(), 4);
    QCOMPARE(caps.rates().value(2).p32, QList<qint32>{48000});
    QString again;
    DeviceCaps caps2;
    QVERIFY(!sink.takeLearnedCaps(again, caps2));
    QVERIFY(again.isEmpty());
    // The open device answers channel questions from what it learned.
    QVERIFY(sink.supportsChannels(QStringLiteral("hw:1,0"), 4));
    QVERIFY(!sink.supportsChannels(QStringLiteral("hw:1,0"), 6));
    sink.drop();
    sink.reportXruns();

    // A busy device is not probed.
    QVERIFY(!sink.probe(QStringLiteral("hw:4,0")).probed());
}

void TestAlsaSinkOpen::usbIdentityOpensItsCard()
{
    AlsaFixture fx;
    fx.defineCard(QStringLiteral("velmora_cardModi_dev0"), QStringLiteral("channels_max 2"));
    QVERIFY(fx.install());
    fx.makeUsbCard(1, QStringLiteral("1-2"), QStringLiteral("aaaa"), QStringLiteral("bbbb"), QString());
    velmora::test::FakeCard dac;
    dac.index = 1;
    dac.id = QStringLiteral("Modi");
    dac.name = QStringLiteral("Modi 3");
    dac.pcms = QList<AlsaPcmEntry>{{0, QStringLiteral("USB Audio")}};
    AlsaSink sink(AlsaSink::Platform{
        fx.path(), std::make_shared<velmora::test::FakeCards>(QList<velmora::test::FakeCard>{dac})});

    const QString id = QStringLiteral("usb:aaaa:bbbb::0");
    QCOMPARE(sink.devices(id).last().id, id);
    QVERIFY(sink.probe(id).probed());
    LogCapture log;
    QCOMPARE(sink.open(id, pcm(96000, 32), true), OpenResult::BitPerfect);
    QCOMPARE(log.matching(QStringLiteral("[audio] open «usb:aaaa:bbbb::0»: asked PCM 96000 Hz")).size(), 1);
    // What was learned is handed over under the id the engine used, not the ALSA name.
    QString learnedFor;
    DeviceCaps caps;
    QVERIFY(sink.takeLearnedCaps(learnedFor, caps));
    QCOMPARE(learnedFor, id);
    QCOMPARE(caps.maxChannels(), 2);
    const QByteArray bytes = pattern(960, 8);
    QCOMPARE(writeAll(sink, bytes, 8), qint64(960));
    sink.drain();
    sink.reportXruns();
    QCOMPARE(fx.readFile(QStringLiteral("velmora_cardModi_dev0.raw")), bytes);

    // Unplugged: the id names nothing and the open fails at once.
    velmora::test::AlsaFixture empty;
    AlsaSink unplugged(AlsaSink::Platform{
        empty.path(), std::make_shared<velmora::test::FakeCards>(QList<velmora::test::FakeCard>{})});
    QCOMPARE(unplugged.open(id, pcm(96000, 32), false), OpenResult::Failed);
    QVERIFY(!unplugged.deviceBusy());
}

void TestAlsaSinkOpen::supportsChannels_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("channels");
    QTest::addColumn<bool>("answer");
    QTest::newRow("6 on the shared output") << "default" << 6 << false;
    QTest::newRow("6 on an 8-channel card") << "hw:1,0" << 6 << true;
    QTest::newRow("8 on an 8-channel card") << "hw:1,0" << 8 << true;
    QTest::newRow("6 on a stereo card") << "hw:2,0" << 6 << false;
    QTest::newRow("6 on a busy card") << "hw:4,0" << 6 << false;
    QTest::newRow("6 on an absent card") << "hw:9,0" << 6 << false;
    QTest::newRow("2 on an absent card") << "hw:9,0" << 2 << true;
}

void TestAlsaSinkOpen::supportsChannels()
{
    QFETCH(QString, device);
    QFETCH(int, channels);
    QFETCH(bool, answer);
    AlsaFixture fx;
    fx.defineCard(QStringLiteral("velmora_card1_dev0"), QStringLiteral("channels_max 8"));
    fx.defineCard(QStringLiteral("velmora_card2_dev0"), QStringLiteral("channels_max 2"));
    fx.defineCard(QStringLiteral("velmora_card4_dev0"), QStringLiteral("busy 1"));
    fx.defineCard(QStringLiteral("default"));
    QVERIFY(fx.install());
    AlsaSink sink;
    QCOMPARE(sink.supportsChannels(device, channels), answer);
}

VELMORA_TEST_MAIN(TestAlsaSinkOpen)
#include "tst_alsasink_open.moc"
