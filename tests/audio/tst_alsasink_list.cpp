// The output list, the lookup of stored identities and the sound server's answers, with stand-in
// cards, sysfs trees, test PCMs and a fake pactl.
#include "alsafixture.h"
#include "audio/alsasink.h"
#include "testmain.h"

#include <QtCore/QElapsedTimer>

using namespace velmora;
using velmora::test::AlsaFixture;
using velmora::test::FakeCard;
using velmora::test::FakeCards;

// Puts AlsaSink before small made-up computers and compares what it answers about outputs, stored
// ids and the sound server. Most tests build an AlsaFixture first, then pass its path and a
// FakeCards table to the sink through AlsaSink::Platform, so the sysfs entries, PCMs and fake
// pactl are in place before the first question. The card number ties the pieces together: the same
// index has to appear in the FakeCard, in the sysfs entry and in the PCM name
// velmora_card<C>_dev<D>. Outputs are flattened to one line of text each, so a row checks content,
// order and count at once.
Q_DECLARE_METATYPE(QList<velmora::test::FakeCard>)

namespace {

// A card of the stand-in table; PCMs as "number=name".
FakeCard card(int index, const QString &id, const QString &name, const QStringList &pcms,
              const QMap<QString, bool> &jacks = {})
{
    FakeCard c;
    c.index = index;
    c.id = id;
    c.name = name;
    QList<AlsaPcmEntry> entries;
    for (const QString &pcm : pcms) {
        // The split is at the first '=': "7=HDMI 1" gives PCM 7 named "HDMI 1", and "0=" gives PCM
        // 0 with an empty name, which the row without names relies on.
        const int eq = pcm.indexOf(QLatin1Char('='));
        entries.append({pcm.left(eq).toInt(), pcm.mid(eq + 1)});
    }
    c.pcms = entries;
    c.jacks = jacks;
    return c;
}

// The PCM list is absent here (nullopt), unlike the webcam's, which is present but empty. The list
// must then show nothing for this card and still show the others.
FakeCard deafCard(int index)
{
    FakeCard c;
    c.index = index;
    c.id = QStringLiteral("Deaf");
    c.pcms = std::nullopt;
    return c;
}

// The route is not part of the line, so devices() checks it apart. An empty note leaves a closing
// bar, as in "default|System default (Shared)|primary|".
QString row(const OutputDevice &d)
{
    return QStringList{d.id, d.name, d.category, d.note}.join(QLatin1Char('|'));
}

// "card:port:vendor:product:serial"
void makeUsb(AlsaFixture &fx, const QStringList &usb)
{
    for (const QString &entry : usb) {
        // Empty parts are kept, so "1:1-2:aaaa:bbbb:" yields five parts with an empty serial. The
        // last colon is required even without a serial, because p[4] is read unconditionally.
        const QStringList p = entry.split(QLatin1Char(':'));
        fx.makeUsbCard(p[0].toInt(), p[1], p[2], p[3], p[4]);
    }
}

// The notes are spelled out here and compared letter for letter, so a change of wording in the
// sink fails the rows that use them.
const QString kAnalog = QStringLiteral("the computer's own socket");
const QString kDigital = QStringLiteral("digital out · needs a DAC or amplifier");
const QString kHdmi = QStringLiteral("HDMI · plays on that screen's own speakers");

} // namespace

// QTest runs each slot once per row of the slot with the same name plus _data. The class has no
// fields; every test makes its own fixture and sink, so no row builds on the one before.
class TestAlsaSinkList : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void computerWithoutCards();
    void devices_data();
    void devices();
    void route_data();
    void route();
    void resolve_data();
    void resolve();
    void sharedMixer_data();
    void sharedMixer();
};

void TestAlsaSinkList::initTestCase()
{
    // The address leads nowhere, so a client of the session bus cannot reach the real desktop's.
    // It is set before the other tests because a client reads it when it connects.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmora-test-bus");
}

void TestAlsaSinkList::computerWithoutCards()
{
    if (QFile::exists(QStringLiteral("/dev/snd/controlC0")))
        QSKIP("this computer has a sound card; the case needs one without");
    AlsaFixture fx;
    // A real sound server that names a default sink would make the entry "System default
    // (Shared)", as the rows of route() show, so pactl must be out of reach here.
    fx.hidePactl();
    AlsaSink sink; // the cards as libasound sees them
    // The current output names a card that does not exist, and it must not be added to the list.
    // An output that cannot be opened stays only where its card is still there, as in the last row
    // of devices_data().
    const QList<OutputDevice> list = sink.devices(QStringLiteral("hw:CARD=PCH,DEV=0"));
    QCOMPARE(list.size(), 1);
    // Nowhere to play: the one entry says so rather than offer the system default.
    QCOMPARE(list.first(), (OutputDevice{QStringLiteral("default"), QStringLiteral("No sound output found"),
                                         QStringLiteral("primary"), QString(), QString()}));
    QVERIFY(sink.noSoundOutput());

    // A default of the listener's own making plays without a card: it is offered as it is.
    fx.definePcm(QStringLiteral("!default { type null }"));
    QVERIFY(fx.install());
    // The same sink is asked a second time, so it must notice the new configuration rather than
    // repeat its first answer, and noSoundOutput() must turn from true to false with it.
    const QList<OutputDevice> own = sink.devices(QString());
    QCOMPARE(own.size(), 1);
    QCOMPARE(own.first().name, QStringLiteral("System default (Shared)"));
    QVERIFY(!sink.noSoundOutput());
}

void TestAlsaSinkList::devices_data()
{
    QTest::addColumn<QList<FakeCard>>("cards");
    QTest::addColumn<QStringList>("usb");
    QTest::addColumn<QStringList>("pcms");  // test PCMs that open: "C,D" or "C,D:settings"
    QTest::addColumn<QString>("current");
    QTest::addColumn<QStringList>("expected");

    // The HDMI jack names carry the PCM number: pcm=3 is plugged in, so DEV=3 is listed, while
    // pcm=7 is not, so DEV=7 is dropped.
    const QMap<QString, bool> laptopJacks{{QStringLiteral("Headphone Jack"), true},
                                          {QStringLiteral("Mic Jack"), false},
                                          {QStringLiteral("HDMI/DP,pcm=3 Jack"), true},
                                          {QStringLiteral("HDMI/DP,pcm=7 Jack"), false}};
    const FakeCard laptop = card(0, QStringLiteral("PCH"), QStringLiteral("HDA Intel PCH"),
                                 {QStringLiteral("0=ALC892 Analog"), QStringLiteral("1=ALC892 Digital"),
                                  QStringLiteral("3=HDMI 0"), QStringLiteral("7=HDMI 1")},
                                 laptopJacks);
    // "0,7" is among the PCMs that open, so its absence from the expected lists comes from the
    // jack and not from a failed open.
    const QStringList laptopPcms{QStringLiteral("0,0"), QStringLiteral("0,1"), QStringLiteral("0,3"),
                                 QStringLiteral("0,7")};
    const QString def = QStringLiteral("default|System default (Shared)|primary|");

    QTest::newRow("laptop: headphones in, HDMI screen on, second HDMI silent")
        << QList<FakeCard>{laptop} << QStringList{} << laptopPcms << QString()
        << QStringList{def, "hw:CARD=PCH,DEV=0|ALC892 Analog|primary|" + kAnalog,
                       "hw:CARD=PCH,DEV=1|ALC892 Digital|other|" + kDigital,
                       "hw:CARD=PCH,DEV=3|HDMI 0|primary|" + kHdmi};

    FakeCard unplugged = laptop;
    // Both analog output jacks have to be out before DEV=0 turns from primary to other. HDMI goes
    // by its own jack and stays primary.
    unplugged.jacks[QStringLiteral("Headphone Jack")] = false;
    unplugged.jacks[QStringLiteral("Line Out Jack")] = false;
    QTest::newRow("laptop: nothing plugged into the analog sockets")
        << QList<FakeCard>{unplugged} << QStringList{} << laptopPcms << QString()
        << QStringList{def, "hw:CARD=PCH,DEV=0|ALC892 Analog|other|" + kAnalog,
                       "hw:CARD=PCH,DEV=1|ALC892 Digital|other|" + kDigital,
                       "hw:CARD=PCH,DEV=3|HDMI 0|primary|" + kHdmi};

    FakeCard lineOut = unplugged;
    // One plugged analog jack is enough: the headphone jack is still out, yet DEV=0 is primary
    // again. HDMI 0 is missing only because no PCM is defined for it in this row.
    lineOut.jacks[QStringLiteral("Line Out Jack")] = true;
    QTest::newRow("laptop: line out in")
        << QList<FakeCard>{lineOut} << QStringList{} << QStringList{QStringLiteral("0,0")}
        << QString() << QStringList{def, "hw:CARD=PCH,DEV=0|ALC892 Analog|primary|" + kAnalog};

    // An unplugged HDMI jack outweighs being the current output, whereas an output that merely
    // fails to open is kept when current.
    QTest::newRow("silent HDMI is left out even as the current output")
        << QList<FakeCard>{laptop} << QStringList{} << QStringList{QStringLiteral("0,3")}
        << QStringLiteral("hw:CARD=PCH,DEV=7")
        << QStringList{def, "hw:CARD=PCH,DEV=3|HDMI 0|primary|" + kHdmi};

    // A USB card's row takes the card's name, not the PCM's "USB Audio", and its id is built from
    // vendor, product, serial and device instead of the card id.
    const FakeCard dac = card(1, QStringLiteral("DAC"), QStringLiteral("Modi 3"),
                              {QStringLiteral("0=USB Audio")});
    // DEV=0 becomes other although headphones are plugged in, and DEV=1 is primary only because it
    // is current. In "usb:aaaa:bbbb::0" the empty part is the missing serial and 0 is the device.
    QTest::newRow("a USB DAC makes the computer's own outputs other, except the current one")
        << QList<FakeCard>{laptop, dac} << QStringList{QStringLiteral("1:1-2:aaaa:bbbb:")}
        << (laptopPcms + QStringList{QStringLiteral("1,0")}) << QStringLiteral("hw:CARD=PCH,DEV=1")
        << QStringList{def, "hw:CARD=PCH,DEV=0|ALC892 Analog|other|" + kAnalog,
                       "hw:CARD=PCH,DEV=1|ALC892 Digital|primary|" + kDigital,
                       "hw:CARD=PCH,DEV=3|HDMI 0|other|" + kHdmi,
                       QStringLiteral("usb:aaaa:bbbb::0|Modi 3|primary|")};

    // Vendor, product and missing serial are the same as the first DAC's, so the plain id would
    // fit both. The port then goes into the id and also into the name, where the listener can tell
    // them apart.
    const FakeCard dac2 = card(2, QStringLiteral("DAC_1"), QStringLiteral("Modi 3"),
                               {QStringLiteral("0=USB Audio")});
    QTest::newRow("two identical DACs both take the port form")
        << QList<FakeCard>{dac, dac2}
        << QStringList{QStringLiteral("1:1-2:aaaa:bbbb:"), QStringLiteral("2:1-3:aaaa:bbbb:")}
        << QStringList{QStringLiteral("1,0"), QStringLiteral("2,0")} << QString()
        << QStringList{def, QStringLiteral("usb:aaaa:bbbb::port=1-2:0|Modi 3 · port 1-2|primary|"),
                       QStringLiteral("usb:aaaa:bbbb::port=1-3:0|Modi 3 · port 1-3|primary|")};

    // S1 and S2 already make the ids differ, so no port is added, and the two names stay alike.
    QTest::newRow("two DACs with their own serials keep the plain form")
        << QList<FakeCard>{dac, dac2}
        << QStringList{QStringLiteral("1:1-2:aaaa:bbbb:S1"), QStringLiteral("2:1-3:aaaa:bbbb:S2")}
        << QStringList{QStringLiteral("1,0"), QStringLiteral("2,0")} << QString()
        << QStringList{def, QStringLiteral("usb:aaaa:bbbb:S1:0|Modi 3|primary|"),
                       QStringLiteral("usb:aaaa:bbbb:S2:0|Modi 3|primary|")};

    // The webcam has no PCM and gets no line of its own, yet its USB entry alone moves HDMI 0 from
    // primary to other; compare the unplugged laptop above, where the same output is primary.
    FakeCard camera = card(2, QStringLiteral("Camera"), QStringLiteral("Webcam"), {});
    QTest::newRow("a USB microphone without playback still makes built-in outputs other")
        << QList<FakeCard>{unplugged, camera} << QStringList{QStringLiteral("2:2-1:cccc:dddd:")}
        << QStringList{QStringLiteral("0,3")} << QString()
        << QStringList{def, "hw:CARD=PCH,DEV=3|HDMI 0|other|" + kHdmi};

    // Without a card id the output is addressed by number, hw:2,0. PCM 0 has neither a PCM name
    // nor a card name and falls back to "Card 2", while PCM 1 uses its own name.
    FakeCard noId = card(2, QString(), QString(), {QStringLiteral("0="), QStringLiteral("1=Line")});
    QTest::newRow("a card without id or names")
        << QList<FakeCard>{noId} << QStringList{}
        << QStringList{QStringLiteral("2,0"), QStringLiteral("2,1")} << QString()
        << QStringList{def, QStringLiteral("hw:2,0|Card 2|other|"), QStringLiteral("hw:2,1|Line|other|")};

    const FakeCard spdif = card(3, QStringLiteral("Box"), QStringLiteral("Sound Box"),
                                {QStringLiteral("0=IEC958 Out"), QStringLiteral("1=Busy Analog"),
                                 QStringLiteral("2=Absent"), QStringLiteral("3=Odd format"),
                                 QStringLiteral("4=Current but absent")});
    // PCM 0 opens; PCM 1 is busy but still a real output; PCM 2 is not defined; PCM 3 offers only
    // U8 and is dropped; PCM 4 is not defined either but is current, so it stays and is primary.
    // Card 4 adds nothing.
    QTest::newRow("busy kept; unopenable, unusable left out unless current")
        << QList<FakeCard>{spdif, deafCard(4)} << QStringList{}
        << QStringList{QStringLiteral("3,0"), QStringLiteral("3,1:busy 1"),
                       QStringLiteral("3,3:formats \"U8\"")}
        << QStringLiteral("hw:CARD=Box,DEV=4")
        << QStringList{def, "hw:CARD=Box,DEV=0|IEC958 Out|other|" + kDigital,
                       "hw:CARD=Box,DEV=1|Busy Analog|other|" + kAnalog,
                       QStringLiteral("hw:CARD=Box,DEV=4|Current but absent|primary|")};
}

void TestAlsaSinkList::devices()
{
    QFETCH(QList<FakeCard>, cards);
    QFETCH(QStringList, usb);
    QFETCH(QStringList, pcms);
    QFETCH(QString, current);
    QFETCH(QStringList, expected);

    AlsaFixture fx;
    fx.hidePactl();
    for (const QString &pcm : pcms) {
        // "3,1:busy 1" gives card 3, device 1 and the setting "busy 1". Without a colon, value(1)
        // returns an empty string where an index would be out of range.
        const QStringList parts = pcm.split(QLatin1Char(':'));
        const QStringList cd = parts[0].split(QLatin1Char(','));
        fx.defineCard(QStringLiteral("velmora_card%1_dev%2").arg(cd[0], cd[1]),
                      parts.value(1));
    }
    QVERIFY(fx.install());
    for (const FakeCard &c : cards) {
        // A card listed in usb gets its sysfs entry from makeUsb() below, the rest become PCI
        // cards. The anchor and the colon keep card 1 from matching an entry for card 11.
        if (!usb.filter(QRegularExpression(QStringLiteral("^%1:").arg(c.index))).isEmpty())
            continue;
        fx.makePciCard(c.index);
    }
    makeUsb(fx, usb);

    AlsaSink sink(AlsaSink::Platform{fx.path(), std::make_shared<FakeCards>(cards)});
    QStringList got;
    const QList<OutputDevice> list = sink.devices(current);
    for (const OutputDevice &d : list) {
        got.append(row(d));
        // The route comes from pactl, which is hidden here, so it has to be empty for each output.
        QVERIFY(d.route.isEmpty());
    }
    QCOMPARE(got, expected);
}

void TestAlsaSinkList::route_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("name"); // of the one entry, on a computer without cards

    // The wanted sink stands second, so its description must be found by name and not by taking
    // the first. The blanks around "Modi 3 Analog" are there to be trimmed.
    const QString listing = QStringLiteral(
        "Sink #1\n\tState: IDLE\n\tName: alsa_output.pci.analog\n\tDescription: Built-in Audio\n"
        "Sink #2\n\tState: RUNNING\n\tName: alsa_output.usb-Modi\n\tDescription:  Modi 3 Analog \n"
        "\tDriver: PipeWire\n");
    QTest::newRow("the default sink's description")
        << QStringLiteral("case \"$1\" in get-default-sink) echo alsa_output.usb-Modi;;\n"
                          "list) printf '%1';; esac")
               .arg(listing)
        << QStringLiteral("Modi 3 Analog") << QStringLiteral("System default (Shared)");
    // The server does name a default sink, so there is somewhere to play; only the description
    // cannot be found, which leaves the route empty.
    QTest::newRow("a default sink that is not listed")
        << QStringLiteral("case \"$1\" in get-default-sink) echo alsa_output.gone;;\n"
                          "list) printf '%1';; esac")
               .arg(listing)
        << QString() << QStringLiteral("System default (Shared)");
    QTest::newRow("no default sink: nowhere to play") << QStringLiteral("exit 1") << QString()
                                                     << QStringLiteral("No sound output found");
    // The sink has to give up by itself and answer as if there were no server. With exec the shell
    // becomes the sleep, so ending the process leaves no sleeping child behind.
    QTest::newRow("a sound server that does not answer")
        << QStringLiteral("exec sleep 30") << QString() << QStringLiteral("No sound output found");
}

void TestAlsaSinkList::route()
{
    QFETCH(QString, script);
    QFETCH(QString, route);
    QFETCH(QString, name);
    AlsaFixture fx;
    fx.installPactl(script);
    QVERIFY(fx.install());
    AlsaSink sink(AlsaSink::Platform{fx.path(), std::make_shared<FakeCards>(QList<FakeCard>{})});
    const QList<OutputDevice> list = sink.devices(QString());
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.first().route, route);
    QCOMPARE(list.first().name, name);
    // With no cards, the flag must agree with the name: true for "No sound output found", false
    // for "System default (Shared)".
    QCOMPARE(sink.noSoundOutput(), name != QStringLiteral("System default (Shared)"));
}

// The ids are looked up among the cards set up in resolve(). An empty result means that the id
// leads to no output.
void TestAlsaSinkList::resolve_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("alsaName");

    QTest::newRow("empty") << "" << "";
    QTest::newRow("default") << "default" << "default";
    QTest::newRow("Default with a capital") << "Default" << "";
    QTest::newRow("a plug name") << "plughw:0,0" << "";
    QTest::newRow("known card id") << "hw:CARD=PCH,DEV=0" << "hw:CARD=PCH,DEV=0";
    QTest::newRow("known card id without device") << "hw:CARD=PCH" << "hw:CARD=PCH";
    QTest::newRow("unknown card id") << "hw:CARD=Gone,DEV=0" << "";
    // Card 9 is not in the table and the name still comes back unchanged, whereas an unknown card
    // id in the row above gives nothing.
    QTest::newRow("card by number, unchecked") << "hw:9,0" << "hw:9,0";
    // The serial's place must be kept even when it is empty: this id has four parts, the next one
    // has five and resolves.
    QTest::newRow("usb with too few parts") << "usb:cccc:dddd:0" << "";
    QTest::newRow("one unit, no serial in the id") << "usb:cccc:dddd::0" << "hw:CARD=Solo,DEV=0";
    // Only card 3 is of this model, so the serial ZZ is not held against it although the card's
    // own is S3. The device number is carried over: 1 gives DEV=1.
    QTest::newRow("one unit with another serial") << "usb:cccc:dddd:ZZ:1" << "hw:CARD=Solo,DEV=1";
    QTest::newRow("serial picks one of two; no card id")
        << "usb:aaaa:bbbb:S2:0" << "hw:2,0";
    // Cards 1 and 2 both fit the model and neither has S9, so the result is empty rather than a
    // guess between them.
    QTest::newRow("two of a model, neither with the serial") << "usb:aaaa:bbbb:S9:0" << "";
    QTest::newRow("two of a model, no serial, no port") << "usb:aaaa:bbbb::0" << "";
    QTest::newRow("port picks when the serial does not")
        << "usb:aaaa:bbbb::port=1-3:0" << "hw:2,0";
    QTest::newRow("twins without serial on two ports")
        << "usb:9999:8888::port=4-2:0" << "hw:CARD=U2,DEV=0";
    // Cards 4 and 5 both have serial X, so the port decides: 3-2 belongs to card 5, whose id is
    // T2.
    QTest::newRow("twins sharing one serial on two ports")
        << "usb:eeee:ffff:X:port=3-2:1" << "hw:CARD=T2,DEV=1";
    QTest::newRow("a model that is not present") << "usb:1234:5678::0" << "";
    QTest::newRow("an unknown form") << "bluetooth:00:11" << "";
}

void TestAlsaSinkList::resolve()
{
    QFETCH(QString, id);
    QFETCH(QString, alsaName);
    AlsaFixture fx;
    // The cards have no PCMs and none are defined in the fixture, yet names with DEV=0 and DEV=1
    // are expected: the lookup goes by card and sysfs entry and does not check the device. Card 2
    // has no id, so that its result must take the form hw:2,0.
    const QList<FakeCard> cards{
        card(0, QStringLiteral("PCH"), QStringLiteral("HDA Intel PCH"), {}),
        card(1, QStringLiteral("DAC"), QStringLiteral("A"), {}),
        card(2, QString(), QStringLiteral("B"), {}),
        card(3, QStringLiteral("Solo"), QStringLiteral("C"), {}),
        card(4, QStringLiteral("T1"), QStringLiteral("D"), {}),
        card(5, QStringLiteral("T2"), QStringLiteral("D"), {}),
        card(6, QStringLiteral("U1"), QStringLiteral("E"), {}),
        card(7, QStringLiteral("U2"), QStringLiteral("E"), {}),
    };
    fx.makePciCard(0);
    makeUsb(fx, {QStringLiteral("1:1-2:aaaa:bbbb:S1"), QStringLiteral("2:1-3:aaaa:bbbb:S2"),
                 QStringLiteral("3:2-1:cccc:dddd:S3"), QStringLiteral("4:3-1:eeee:ffff:X"),
                 QStringLiteral("5:3-2:eeee:ffff:X"), QStringLiteral("6:4-1:9999:8888:"),
                 QStringLiteral("7:4-2:9999:8888:")});
    AlsaSink sink(AlsaSink::Platform{fx.path(), std::make_shared<FakeCards>(cards)});
    QCOMPARE(sink.resolveAlsaName(id), alsaName);
}

void TestAlsaSinkList::sharedMixer_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("rate");
    QTest::addColumn<bool>("unity");
    QTest::addColumn<bool>("known");

    // The doubled backslashes and percent signs are meant for the shell's printf, which turns them
    // into line breaks and single percent signs. The script answers info and get-sink-volume, and
    // prints nothing for other requests.
    const QString pactl = QStringLiteral(
        "case \"$1\" in info) printf 'Server Name: PulseAudio (on PipeWire 0.3.65)\\n"
        "Default Sample Specification: %1\\nDefault Channel Map: front-left,front-right\\n';;\n"
        "get-sink-volume) printf '%2';; esac");
    const QString full = QStringLiteral(
        "Volume: front-left: 65536 / 100%% / 0.00 dB,   front-right: 65536 / 100%% / 0.00 dB\\n"
        "        balance 0.00\\n");
    // 52429 of 65536 is 80 percent. The right channel is still at 100, so one lowered channel must
    // be enough to lose unity.
    const QString lowered = QStringLiteral(
        "Volume: front-left: 52429 / 80%% / -5.81 dB,   front-right: 65536 / 100%% / 0.00 dB\\n");
    QTest::newRow("48 kHz at full volume")
        << pactl.arg(QStringLiteral("float32le 2ch 48000Hz"), full) << 48000 << true << true;
    QTest::newRow("one channel turned down")
        << pactl.arg(QStringLiteral("s32le 2ch 44100Hz"), lowered) << 44100 << false << true;
    // The rate is expected to be joined to its unit, as in "48000Hz". Here it cannot be read and
    // is 0, but the server did answer, so known stays true.
    QTest::newRow("a blank before Hz reads as 0")
        << pactl.arg(QStringLiteral("s16le 2ch 48000 Hz"), full) << 0 << true << true;
    // 32768 is half of 65536, yet unity stays true, because only a percentage counts as a sign of
    // lowered volume.
    QTest::newRow("raw volume without percent does not count")
        << pactl.arg(QStringLiteral("s16le 2ch 96000Hz"),
                     QStringLiteral("Volume: mono: 32768\\n"))
        << 96000 << true << true;
    // Rate 0 and unity true are also what a caller gets when nothing was learned, so known has to
    // be looked at before the other two.
    QTest::newRow("no sound server") << QStringLiteral("exit 1") << 0 << true << false;
    QTest::newRow("a sound server that does not answer")
        << QStringLiteral("exec sleep 30") << 0 << true << false;
}

void TestAlsaSinkList::sharedMixer()
{
    QFETCH(QString, script);
    QFETCH(int, rate);
    QFETCH(bool, unity);
    QFETCH(bool, known);
    AlsaFixture fx;
    fx.installPactl(script);
    // No install() is needed before this: the test defines no PCMs, and the answer comes from the
    // fake pactl alone.
    AlsaSink sink(AlsaSink::Platform{fx.path(), std::make_shared<FakeCards>(QList<FakeCard>{})});
    const SharedMixerState state = sink.sharedMixerRate(QStringLiteral("default"));
    QCOMPARE(state.rate, rate);
    QCOMPARE(state.unityVolume, unity);
    QCOMPARE(state.known, known);
}

VELMORA_TEST_MAIN(TestAlsaSinkList)
#include "tst_alsasink_list.moc"
