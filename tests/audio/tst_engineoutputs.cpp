// The engine's view of the outputs: their order, the remembered good one, learned capabilities and
// their stored form, the rate choice, the natively-playable answer, the guarded write's underruns
// and the DSD mode settings.
#include "audio/audioengine.h"

#include "common/settings.h"
#include "enginerig.h"
#include "testmain.h"

#include <QtTest/QSignalSpy>

using velmora::ChannelRates;
using velmora::DeviceCaps;
using velmora::OpenResult;
using velmora::OutputDevice;
using velmora::test::RecordingSink;

// The p32 column of pickRate_data holds a QList<int>, and QTest stores and fetches column values
// by their metatype.
Q_DECLARE_METATYPE(QList<int>)

namespace {

// The name is derived from the id, so a test can tell that a listed entry still carries its own
// name after reordering: "B" gives "B name".
OutputDevice out(const QString &id)
{
    return {id, id + QStringLiteral(" name"), QStringLiteral("primary"), QString(), QString()};
}

using Rig = velmora::test::EngineRig;

// The result counts as probed, unlike a default DeviceCaps(), which stands for an output nothing
// is known about. The map is keyed by channel count, and the three lists of a ChannelRates are, in
// order, the p16, p32 and dsd lists of the stored text.
DeviceCaps caps(bool shared, int maxCh, const QMap<qint32, ChannelRates> &rates)
{
    DeviceCaps c;
    c.setProbed(true);
    c.setShared(shared);
    c.setMaxChannels(maxCh);
    c.setRates(rates);
    return c;
}

// Reduces a device listing to its ids in order, so that one comparison checks both content and
// order.
QStringList ids(const QVariantList &list)
{
    QStringList out;
    for (const QVariant &v : list)
        out.append(v.toMap().value("id").toString());
    return out;
}

} // namespace

// Static functions such as pickRate and parseCaps are called directly on made-up caps. The other
// tests build a Rig, in most cases with a script for its sink, then compare what the engine
// answers with what it leaves in Settings. Those stored keys are shared state, so a test that
// needs a remembered value writes it there itself.
class TestEngineOutputs : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and each data row. Without it, use counts, the remembered
    // output, stored caps and heard DoP rates would leak from one case into the next.
    void init() { velmora::Settings().clear(); }

    void deviceKeyPart_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("key");
        QTest::newRow("hw name") << "hw:CARD=DAC,DEV=0" << "hw_CARD_DAC_DEV_0";
        QTest::newRow("letters beyond ASCII stay") << "usb:Büro" << "usb_Büro";
        // The bytes are one character in UTF-8, which QString holds as two UTF-16 units.
        // Replacement goes unit by unit, so two underscores come out.
        QTest::newRow("outside the BMP is two") << QString::fromUtf8("a\xF0\x9F\x8E\xB5") << "a__";
    }
    void deviceKeyPart()
    {
        QFETCH(QString, id);
        QFETCH(QString, key);
        QCOMPARE(AudioEngine::deviceKeyPart(id), key);
    }

    void listOrderedByUse()
    {
        RecordingSink::Script s;
        s.devices = {out("A"), out("B"), out("C"), out("D")};
        Rig rig(s);
        QCOMPARE(ids(rig.engine->listDevices()), QStringList({"A", "B", "C", "D"}));
        // C and B both end at three uses and move ahead of the unused A and D, which keep their
        // listed order. B leads C although C is chosen first in each round.
        for (int i = 0; i < 3; ++i) {
            rig.engine->noteDeviceChosen("C");
            rig.engine->noteDeviceChosen("B");
        }
        rig.engine->noteDeviceChosen(QString()); // ignored
        QCOMPARE(ids(rig.engine->listDevices()), QStringList({"B", "C", "A", "D"}));
        QCOMPARE(velmora::Settings().value("audio/used_C").toInt(), 3);
        QCOMPARE(rig.engine->listDevices().first().toMap().value("name").toString(), QStringLiteral("B name"));
    }

    // The first call starts a listing; the second and third fold into a single rerun, so three
    // requests give two devicesListed signals.
    void listingLaterCoalesces()
    {
        RecordingSink::Script s;
        s.devices = {out("A")};
        Rig rig(s);
        QSignalSpy listed(rig.engine.get(), &AudioEngine::devicesListed);
        rig.engine->listDevicesLater();
        rig.engine->listDevicesLater();
        rig.engine->listDevicesLater();
        QTRY_COMPARE(listed.size(), 2); // one running, then one more
        // A third signal could still arrive late, so the count is checked again after a pause.
        QTest::qWait(300);
        QCOMPARE(listed.size(), 2);
        QCOMPARE(ids(listed[0][0].toList()), QStringList({"A"}));
    }

    void preferredDevice_data()
    {
        QTest::addColumn<QString>("remembered");
        QTest::addColumn<QString>("preferred");
        // An empty id here means the key is not written at all, rather than stored as an empty
        // text.
        QTest::newRow("nothing remembered") << "" << "default";
        QTest::newRow("remembered and listed") << "hw:1,0" << "hw:1,0";
        // A remembered id is used only while the sink still lists it; hw:9,0 is not among the two
        // devices below, so "default" is the answer.
        QTest::newRow("remembered, no longer listed") << "hw:9,0" << "default";
    }
    void preferredDevice()
    {
        QFETCH(QString, remembered);
        QFETCH(QString, preferred);
        if (!remembered.isEmpty())
            velmora::Settings().setValue("audio/lastGoodDevice", remembered);
        RecordingSink::Script s;
        s.devices = {out("default"), out("hw:1,0")};
        Rig rig(s);
        QCOMPARE(rig.engine->preferredDevice(), preferred);
    }

    void rememberedDeviceForgottenAfterTwoFailedOpens()
    {
        velmora::Settings().setValue("audio/lastGoodDevice", "hw:1,0");
        RecordingSink::Script s;
        s.devices = {out("default"), out("hw:1,0")};
        // Only "default" opens, and only as shared, so each play on hw:1,0 has to fall over to it.
        s.open = [](const QString &device, const velmora::OutputFormat &, bool, velmora::OutputFormat &) {
            return device == QLatin1String("default") ? OpenResult::Shared : OpenResult::Failed;
        };
        Rig rig(s);
        // A short play (under the 400 ms after which the poll would note "default" as good).
        QTemporaryDir d;
        const QString tone = d.filePath("t.flac");
        QProcess sox;
        sox.start("sox", {"-n", "-r", "44100", "-b", "16", "-c", "2", tone, "synth", "0.1", "sine", "440"});
        // The test needs sox on the path; if it cannot start or reports an error, the test fails
        // here and not later with a missing tone.
        QVERIFY(sox.waitForFinished() && sox.exitCode() == 0);
        // Two plays on the remembered output that will not open, each swinging to "default".
        for (int i = 0; i < 2; ++i) {
            // Checked at the start of both rounds: in the second it proves that one failed open
            // alone does not forget the output.
            QVERIFY(velmora::Settings().contains("audio/lastGoodDevice"));
            // Needed in each round, because the play before it left "default" as the current
            // device.
            rig.engine->setDevice("hw:1,0");
            // A fresh spy per round, so a count of 1 means that this round's play has finished.
            QSignalSpy finished(rig.engine.get(), &AudioEngine::trackFinished);
            rig.engine->play(tone);
            QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
            QCOMPARE(rig.engine->currentDevice(), QStringLiteral("default"));
        }
        QVERIFY(!velmora::Settings().contains("audio/lastGoodDevice"));
        QCOMPARE(rig.engine->preferredDevice(), QStringLiteral("default"));
    }

    void capsTextRoundTrip()
    {
        QMap<qint32, ChannelRates> rates;
        rates.insert(2, {{44100, 48000}, {44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000}, {88200, 176400}});
        const DeviceCaps c = caps(false, 2, rates);
        const QString text = AudioEngine::capsText(c);
        // One section per channel count: c2 holds the stereo lists, separated by slashes. The
        // round trip below compares texts, so parsing must lose nothing that the text form shows.
        QCOMPARE(text, QStringLiteral("v2;shared=0;ch=2;c2=p16:44100,48000/p32:44100,48000,88200,96000,176400,192000,"
                                      "352800,384000/dsd:88200,176400"));
        QCOMPARE(AudioEngine::capsText(AudioEngine::parseCaps(text)), text);
        // With no rates in the map, no channel section is written.
        QCOMPARE(AudioEngine::capsText(caps(true, 0, {})), QStringLiteral("v2;shared=1;ch=0"));
    }

    void capsParse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("known");
        QTest::addColumn<bool>("shared");
        QTest::addColumn<QString>("again"); // the text form of what was read
        // Another version tag makes the whole text unknown, even though its fields look the same.
        // The last column stays empty because the text form is compared only for known caps.
        QTest::newRow("older form is not known") << "v1;shared=0;ch=2" << false << false << "";
        QTest::newRow("nothing stored") << "" << false << false << "";
        QTest::newRow("shared only") << "v2;shared=1;ch=0" << true << true << "v2;shared=1;ch=0";
        // The gap between two commas is dropped and does not become a rate of 0. The bare "dsd"
        // without its colon reads as an empty list and is written back as "dsd:".
        QTest::newRow("empty lists and an empty item") << "v2;shared=0;ch=2;c2=p16:/p32:44100,,48000/dsd" << true << false
                                                       << "v2;shared=0;ch=2;c2=p16:/p32:44100,48000/dsd:";
        // The second c2 replaces the first one whole: 44100 is gone, not merged with 96000.
        QTest::newRow("a later entry replaces an earlier") << "v2;shared=0;ch=2;c2=p32:44100;c2=p32:96000" << true
                                                           << false << "v2;shared=0;ch=2;c2=p16:/p32:96000/dsd:";
        // The x is no number, so the entry lands under channel count 0. The p32 and dsd lists it
        // does not name come back empty.
        QTest::newRow("cx is channel count 0") << "v2;shared=0;ch=2;cx=p16:44100" << true << false
                                               << "v2;shared=0;ch=2;c0=p16:44100/p32:/dsd:";
    }
    void capsParse()
    {
        QFETCH(QString, text);
        QFETCH(bool, known);
        QFETCH(bool, shared);
        QFETCH(QString, again);
        const DeviceCaps c = AudioEngine::parseCaps(text);
        QCOMPARE(c.probed(), known);
        QCOMPARE(c.shared(), shared);
        if (known)
            QCOMPARE(AudioEngine::capsText(c), again);
    }

    void capsLearnedOnSelectionAndStoredOnce()
    {
        QMap<qint32, ChannelRates> rates;
        rates.insert(2, {{44100}, {44100, 96000}, {}});
        RecordingSink::Script s;
        s.probeAnswer = caps(false, 2, rates);
        Rig rig(s);
        QSignalSpy changed(rig.engine.get(), &AudioEngine::capsChanged);
        // Selecting an output is what sets off the probe, which the sink answers with the scripted
        // caps.
        rig.engine->setDevice("hw:2,0");
        // On a loaded machine the engine thread may first learn the output it started with, so
        // the count of changes is taken once this output is stored.
        const QString key = "audio/caps_" + AudioEngine::deviceKeyPart("hw:2,0");
        QTRY_COMPARE(velmora::Settings().value(key).toString(),
                     QStringLiteral("v2;shared=0;ch=2;c2=p16:44100/p32:44100,96000/dsd:"));
        QVERIFY(changed.size() >= 1);
        const int learned = changed.size();
        QVERIFY(rig.engine->capsFor("hw:2,0").probed());
        // Selecting the same output again learns it again, but the same text is not stored twice.
        const int probes = rig.sink->events().count("probe");
        rig.engine->setDevice("hw:2,0");
        // Exactly one further probe shows that the second selection really asked the output again,
        // so an unchanged signal count below is not due to a skipped probe.
        QTRY_COMPARE(rig.sink->events().count("probe"), probes + 1);
        // Leaves time for a wrongly sent capsChanged to arrive before the count is compared.
        QTest::qWait(300);
        QCOMPARE(changed.size(), learned);
        // A stored text is read back when the cache has nothing (a new run).
        Rig again;
        // This second engine never selects hw:2,0, so its answer has to come from the stored text.
        QCOMPARE(AudioEngine::capsText(again.engine->capsFor("hw:2,0")), velmora::Settings().value(key).toString());
    }

    void pickRate_data()
    {
        QTest::addColumn<QList<int>>("p32");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("picked");
        // 176400 is not listed, but its half, 88200, is.
        QTest::newRow("halved to a listed rate") << QList<int>{44100, 88200, 192000} << 176400 << 88200;
        // 48000 is listed and is half of 96000, yet the rate stays as asked.
        QTest::newRow("below 176.4 kHz never halved") << QList<int>{44100, 48000} << 96000 << 96000;
        // The list reaches beyond 352800 but leaves it out, so the rate is halved to the listed
        // 176400.
        QTest::newRow("352.8 on a list up to 384 without it") << QList<int>{44100, 176400, 384000} << 352800 << 176400;
        // The same half is listed here, but the list ends at 192000, below the rate asked for.
        // Such a list does not count as ruling out 352800, so the rate is kept.
        QTest::newRow("list ends below the rate: stays") << QList<int>{44100, 176400, 192000} << 352800 << 352800;
        QTest::newRow("listed rate stays") << QList<int>{352800, 384000} << 352800 << 352800;
        QTest::newRow("empty list") << QList<int>{} << 352800 << 352800;
    }
    void pickRate()
    {
        QFETCH(QList<int>, p32);
        QFETCH(int, rate);
        QFETCH(int, picked);
        QMap<qint32, ChannelRates> rates;
        rates.insert(2, {{}, p32, {}});
        QCOMPARE(AudioEngine::pickRate(caps(false, 2, rates), 2, rate), picked);
        // The same rate comes back unchanged for caps that were never probed and, below, for a
        // shared output, whatever its lists say.
        QCOMPARE(AudioEngine::pickRate(DeviceCaps(), 2, rate), rate);
        QCOMPARE(AudioEngine::pickRate(caps(true, 2, rates), 2, rate), rate);
    }

    void rateHalves()
    {
        // Halves of the second argument, largest first, leaving out those above the first: 705600
        // gives 352800, which is over 200000, then 176400 and 88200. The halving ends there; 44100
        // is not offered, nor is 48000 in the next case.
        QCOMPARE(AudioEngine::rateHalves(200000, 705600), QList<int>({176400, 88200}));
        QCOMPARE(AudioEngine::rateHalves(48000, 96000), QList<int>());
        QCOMPARE(AudioEngine::rateHalves(1000000, 352800), QList<int>({176400, 88200}));
    }

    void takesNatively_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("dsd");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("bits");
        QTest::addColumn<bool>("answer");
        // DoP carries 16 DSD bits per sample, so 2822400 / 16 = 176400, which the p32 list has.
        // The empty dsd list does not matter in this mode.
        QTest::newRow("DSD64 in dop mode, 176.4 in p32") << "dop" << true << 2822400 << 1 << true;
        // In auto the answer rests on native DSD, so it is no, although the same output would take
        // the stream as DoP.
        QTest::newRow("DSD64 in auto, no native DSD") << "auto" << true << 2822400 << 1 << false;
        QTest::newRow("DSD64 in pcm mode") << "pcm" << true << 2822400 << 1 << false;
        // 24-bit samples need the p32 list, and 96000 stands only in p16; the 16-bit row below
        // finds it there.
        QTest::newRow("24-bit 96k only in p16") << "auto" << false << 96000 << 24 << false;
        QTest::newRow("16-bit 96k in p16") << "auto" << false << 96000 << 16 << true;
        QTest::newRow("24-bit 176.4 in p32") << "auto" << false << 176400 << 24 << true;
    }
    void takesNatively()
    {
        QFETCH(QString, mode);
        QFETCH(bool, dsd);
        QFETCH(int, rate);
        QFETCH(int, bits);
        QFETCH(bool, answer);
        QMap<qint32, ChannelRates> rates;
        rates.insert(2, {{96000}, {44100, 176400}, {}});
        QCOMPARE(AudioEngine::takesNatively(caps(false, 2, rates), mode, dsd, rate, bits, 2), answer);
        QVERIFY(!AudioEngine::takesNatively(caps(false, 2, rates), mode, dsd, rate, bits, 6)); // no 6-channel entry
    }

    void outputPlaysNativelyNeedsKnownCaps()
    {
        Rig rig;
        // The out-parameter separates a firm no from one given for lack of caps. It starts as
        // true, so the later check for false proves that the call writes it.
        bool known = true;
        QVERIFY(!rig.engine->outputPlaysNatively(false, 44100, 16, 2, &known));
        QVERIFY(known); // "default" is a verdict: never native
        rig.engine->setDevice("hw:5,0");
        QVERIFY(!rig.engine->outputPlaysNatively(false, 44100, 16, 2, &known));
        QVERIFY(!known);
        // Writes the text an earlier run would have stored. The next call picks it up without a
        // new selection, so the unknown answer before it was not kept as final.
        velmora::Settings().setValue("audio/caps_" + AudioEngine::deviceKeyPart("hw:5,0"),
                                     "v2;shared=0;ch=2;c2=p16:44100/p32:44100/dsd:");
        QVERIFY(rig.engine->outputPlaysNatively(false, 44100, 16, 2, &known));
        QVERIFY(known);
    }

    void dsdModeSettings()
    {
        Rig rig;
        QSignalSpy changed(rig.engine.get(), &AudioEngine::dsdModeChanged);
        QCOMPARE(rig.engine->dsdMode("default"), QStringLiteral("auto"));
        QCOMPARE(rig.engine->dsdMode("hw:1,0"), QStringLiteral("auto"));
        // True means the rate is new for this output; the repeat below returns false. New rates
        // are appended to one space-separated text per output.
        QVERIFY(rig.engine->noteDopRate("hw:1,0", 176400));
        QVERIFY(!rig.engine->noteDopRate("hw:1,0", 176400));
        QVERIFY(rig.engine->noteDopRate("hw:1,0", 352800));
        QCOMPARE(velmora::Settings().value("audio/dopseen_hw_1_0").toString(), QStringLiteral("176400 352800"));
        // An empty device or a rate of 0 is turned down, so neither is reported as a first.
        QVERIFY(!rig.engine->noteDopRate(QString(), 176400));
        QVERIFY(!rig.engine->noteDopRate("hw:1,0", 0));
        // Switching to "dop" keeps the rates already heard, while switching to "native" below
        // removes them, so a later DoP play would count as a first again.
        rig.engine->setDsdMode("hw:1,0", "dop");
        QCOMPARE(velmora::Settings().value("audio/dopseen_hw_1_0").toString(), QStringLiteral("176400 352800"));
        rig.engine->setDsdMode("hw:1,0", "native");
        QVERIFY(!velmora::Settings().contains("audio/dopseen_hw_1_0"));
        QCOMPARE(rig.engine->dsdMode("hw:1,0"), QStringLiteral("native"));
        // One signal for each of the two setDsdMode calls; noting rates sends none.
        QCOMPARE(changed.size(), 2);
        rig.engine->answerDop(1); // no question pending: nothing
        QCOMPARE(rig.engine->dsdMode("hw:1,0"), QStringLiteral("native"));
    }

    void busyMessages_data()
    {
        QTest::addColumn<QString>("holder");
        QTest::addColumn<QString>("text");
        // This holder value is a marker and not a program name: it selects a text of its own and
        // never appears in it.
        QTest::newRow("sound server") << "sound-server"
                                      << "Your computer's own sound system is holding this output and would not let it "
                                         "go. Choose Shared, or try again in a moment.";
        QTest::newRow("unknown") << "" << "The output you chose is in use by another program. Close that program, or "
                                          "choose another output.";
        // Any other holder is put into the sentence as it stands, while an empty one gives the
        // wording without a name.
        QTest::newRow("a program") << "vlc" << "The output you chose is in use by vlc. Close that program, or choose "
                                               "another output.";
    }
    void busyMessages()
    {
        QFETCH(QString, holder);
        QFETCH(QString, text);
        QCOMPARE(AudioEngine::busyMessage(holder), text);
    }
};

// The Q_OBJECT class is defined in this .cpp, so the moc output has to be included after it, or
// its meta-object code would be missing at link time.
VELMORA_TEST_MAIN(TestEngineOutputs)
#include "tst_engineoutputs.moc"
