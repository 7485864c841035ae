// The output list: every playback device of every card with a stable identity, a name, a category
// and a note, after the system's default output.
#include "audio/alsasink.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <alsa/asoundlib.h>
#include <cerrno>

namespace velmora {

namespace {

constexpr int kPactlWaitMs = 700;
constexpr int kKillWaitMs = 100;

// This is the lookup key into the jack map, so it must match the card's own jack name letter for
// letter; device 3 gives "HDMI/DP,pcm=3 Jack".
QString hdmiJackName(int device)
{
    return QStringLiteral("HDMI/DP,pcm=%1 Jack").arg(device);
}

// An HDMI jack of this device settles the answer by its own state. Otherwise only an analog output
// can count, and one plugged headphone, speaker or line-out jack anywhere on the card is enough. A
// name with "Line" but no "Out" is passed over, since it may be an input.
bool wired(const QMap<QString, bool> &jacks, int device, const QString &pcmName)
{
    const auto hdmi = jacks.constFind(hdmiJackName(device));
    if (hdmi != jacks.constEnd())
        return hdmi.value();
    if (!pcmName.contains(QLatin1String("Analog"), Qt::CaseInsensitive))
        return false;
    for (auto it = jacks.constBegin(); it != jacks.constEnd(); ++it) {
        const QString &name = it.key();
        const bool output = name.contains(QLatin1String("Headphone"))
            || name.contains(QLatin1String("Speaker"))
            || (name.contains(QLatin1String("Line")) && name.contains(QLatin1String("Out")));
        if (output && it.value())
            return true;
    }
    return false;
}

// The order decides: USB devices get no note, and a device with an HDMI jack gets the HDMI note
// whether or not a screen is plugged in. The PCM name is looked at only after that.
QString noteFor(bool usb, const QMap<QString, bool> &jacks, int device, const QString &pcmName)
{
    if (usb)
        return {};
    if (jacks.contains(hdmiJackName(device)))
        return QStringLiteral("HDMI · plays on that screen's own speakers");
    if (pcmName.contains(QLatin1String("Digital"), Qt::CaseInsensitive)
        || pcmName.contains(QLatin1String("IEC958"), Qt::CaseInsensitive)
        || pcmName.contains(QLatin1String("SPDIF"), Qt::CaseInsensitive))
        return QStringLiteral("digital out · needs a DAC or amplifier");
    if (pcmName.contains(QLatin1String("Analog"), Qt::CaseInsensitive))
        return QStringLiteral("the computer's own socket");
    return {};
}

// Two units of one model share this key when their serials are equal or both empty. devices counts
// the keys to find such twins.
QString usbKey(const CardIdentity &identity)
{
    return identity.idVendor + QLatin1Char(':') + identity.idProduct + QLatin1Char(':')
        + identity.serial;
}

} // namespace

// The wait applies to the start and to the finish separately, so a limit of 700 ms can take about
// 1400 ms, plus up to 100 ms after a kill. Callers see an empty result both on failure and when
// the program printed nothing.
QByteArray AlsaSink::runBounded(const QString &program, const QStringList &args, int waitMs)
{
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, args, QIODevice::ReadOnly);
    if (!process.waitForStarted(waitMs))
        return {};
    if (!process.waitForFinished(waitMs)) {
        process.kill();
        process.waitForFinished(kKillWaitMs);
        return {};
    }
    return process.readAllStandardOutput();
}

QString AlsaSink::readTrimmed(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

QString AlsaSink::defaultSinkRoute() { return sinkDescription(defaultSinkName()); }

QString AlsaSink::defaultSinkName()
{
    return QString::fromUtf8(runBounded(QStringLiteral("pactl"), {QStringLiteral("get-default-sink")}, kPactlWaitMs))
        .trimmed();
}

QString AlsaSink::sinkDescription(const QString &sink)
{
    if (sink.isEmpty())
        return {};
    const QString listing = QString::fromUtf8(runBounded(
        QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sinks")}, kPactlWaitMs));
    // The listing is read as blocks that each begin with a Name line. The flag is set again at
    // every such line, so a Description counts only within the block of the wanted sink; 5 and 12
    // are the lengths of the two labels.
    bool inDefault = false;
    const QStringList lines = listing.split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("Name:")))
            inDefault = line.mid(5).trimmed() == sink;
        else if (inDefault && line.startsWith(QLatin1String("Description:")))
            return line.mid(12).trimmed();
    }
    return {};
}

// Opens the device briefly without blocking and asks whether it takes at least one of the formats
// below. A busy device counts as usable without that test, or it would drop out of the list while
// playing.
bool AlsaSink::pcmUsable(const QString &alsaName)
{
    snd_pcm_t *raw = nullptr;
    const int err = snd_pcm_open(&raw, alsaName.toUtf8().constData(), SND_PCM_STREAM_PLAYBACK,
                                 SND_PCM_NONBLOCK);
    if (err == -EBUSY)
        return true; // held by another program, or by this one
    if (err < 0)
        return false;
    PcmHandle pcm(raw);
    snd_pcm_hw_params_t *params = nullptr;
    snd_pcm_hw_params_alloca(&params);
    if (snd_pcm_hw_params_any(pcm.get(), params) < 0)
        return false;
    const snd_pcm_format_t formats[] = {SND_PCM_FORMAT_S16_LE,     SND_PCM_FORMAT_S32_LE,
                                        SND_PCM_FORMAT_S24_LE,     SND_PCM_FORMAT_S24_3LE,
                                        SND_PCM_FORMAT_DSD_U32_BE, SND_PCM_FORMAT_DSD_U16_LE};
    for (snd_pcm_format_t format : formats) {
        if (snd_pcm_hw_params_test_format(pcm.get(), params, format) == 0)
            return true;
    }
    return false;
}

CardIdentity AlsaSink::cardIdentity(int card) const
{
    CardIdentity identity;
    identity.cardId = m_platform.cards->cardIdText(card);
    const QString link = m_platform.rootDir + QStringLiteral("/sys/class/sound/card%1/device").arg(card);
    // Resolves the link to the real sysfs folder, or to an empty path when there is none. A path
    // ending in "usb1/1-2/1-2:1.0" names an interface without an idVendor file, so the step up
    // gives "1-2", which also becomes the port.
    QString folder = QFileInfo(link).canonicalFilePath();
    if (folder.isEmpty() || !folder.contains(QLatin1String("/usb")))
        return identity;
    // The card's link may name the USB interface rather than the device; the device is one up.
    if (!QFileInfo::exists(folder + QStringLiteral("/idVendor")))
        folder = QFileInfo(folder).path();
    identity.idVendor = readTrimmed(folder + QStringLiteral("/idVendor"));
    identity.idProduct = readTrimmed(folder + QStringLiteral("/idProduct"));
    identity.serial = readTrimmed(folder + QStringLiteral("/serial"));
    identity.port = QFileInfo(folder).fileName();
    // Vendor and product are both required, but the serial may be empty. A card that fails this is
    // listed under its ALSA card name or index instead.
    identity.isUsb = !identity.idVendor.isEmpty() && !identity.idProduct.isEmpty();
    return identity;
}

QMap<QString, bool> AlsaSink::jackStates(int card) const
{
    return m_platform.cards->jackStates(card);
}

namespace {

// Without a card the system default may still lead somewhere of the listener's own making (a
// plugin in their ALSA setup, headphones through a Bluetooth bridge). Its definition is resolved
// without opening the device, which may be busy or count its opens.
bool defaultOpens()
{
    snd_config_t *top = nullptr;
    if (snd_config_update_ref(&top) < 0 || !top)
        return false;
    snd_config_t *definition = nullptr;
    const bool found = snd_config_search_definition(top, "pcm", "default", &definition) >= 0;
    if (definition)
        snd_config_delete(definition);
    // The expanded definition belongs to this function and top is a counted reference, so both
    // have to be given back whether or not the search succeeded.
    snd_config_unref(top);
    return found;
}

} // namespace

bool AlsaSink::noSoundOutput()
{
    // The cheap test comes first: pactl runs only when there is no card. devices applies the same
    // rule to values it already has, so the two must change together.
    return m_platform.cards->cardIndexes().isEmpty() && defaultSinkName().isEmpty() && !defaultOpens();
}

QList<OutputDevice> AlsaSink::devices(const QString &currentDevice)
{
    AlsaCards &cards = *m_platform.cards;
    const QList<int> indexes = cards.cardIndexes();
    const QString serverSink = defaultSinkName();
    const QString route = sinkDescription(serverSink);
    // With no card and no sound server the system default has nowhere to play: the list says so.
    const bool nowhere = indexes.isEmpty() && serverSink.isEmpty() && !defaultOpens();
    QList<OutputDevice> list;
    list.append({QStringLiteral("default"), nowhere ? noSoundOutputName() : QStringLiteral("System default (Shared)"),
                 QStringLiteral("primary"), route, QString()});
    // A first pass over the cards is needed because identity, name and category of one device
    // depend on the others: on whether it has a twin and whether a USB card is present.
    QMap<int, CardIdentity> identities;
    QHash<QString, int> twins;
    bool usbPresent = false;
    for (int card : indexes) {
        const CardIdentity identity = cardIdentity(card);
        identities.insert(card, identity);
        if (identity.isUsb) {
            ++twins[usbKey(identity)];
            usbPresent = true;
        }
    }

    for (int card : indexes) {
        const std::optional<QList<AlsaPcmEntry>> pcms = cards.playbackDevices(card);
        if (!pcms)
            continue;
        QString cardName = cards.cardName(card);
        if (cardName.isEmpty())
            cardName = QStringLiteral("Card %1").arg(card);
        const CardIdentity identity = identities.value(card);
        // Only twins carry the port in their identity, as in "usb:1234:5678::port=1-2:0". A lone
        // device gets "usb:1234:5678::0" and so keeps its identity in whichever socket it is
        // plugged.
        const bool twin = identity.isUsb && twins.value(usbKey(identity)) > 1;
        const QMap<QString, bool> jacks = jackStates(card);

        for (const AlsaPcmEntry &pcm : *pcms) {
            QString id;
            if (identity.isUsb && twin)
                id = QStringLiteral("usb:%1:%2:%3:port=%4:%5")
                         .arg(identity.idVendor, identity.idProduct, identity.serial, identity.port,
                              QString::number(pcm.device));
            else if (identity.isUsb)
                id = QStringLiteral("usb:%1:%2:%3:%4")
                         .arg(identity.idVendor, identity.idProduct, identity.serial,
                              QString::number(pcm.device));
            else if (!identity.cardId.isEmpty())
                id = QStringLiteral("hw:CARD=%1,DEV=%2").arg(identity.cardId).arg(pcm.device);
            else
                id = QStringLiteral("hw:%1,%2").arg(card).arg(pcm.device);

            // An HDMI or DisplayPort output that nothing listens to is left out, even the current.
            const auto hdmi = jacks.constFind(hdmiJackName(pcm.device));
            if (hdmi != jacks.constEnd() && !hdmi.value())
                continue;
            const bool current = id == currentDevice;
            // The current device is not opened for testing and stays listed whatever pcmUsable
            // would say. The test uses the card index, which holds for this pass, while id is
            // meant to last longer.
            if (!current && !pcmUsable(QStringLiteral("hw:%1,%2").arg(card).arg(pcm.device)))
                continue;

            QString name = identity.isUsb || pcm.name.isEmpty() ? cardName : pcm.name;
            if (twin)
                name += QStringLiteral(" · port %1").arg(identity.port);

            // A present USB card pushes the built-in outputs to "other", even an analog one with
            // headphones plugged in. Without a USB card, wired decides. The current device stays
            // "primary" in both cases.
            QString category;
            if (identity.isUsb || current)
                category = QStringLiteral("primary");
            else if (usbPresent)
                category = QStringLiteral("other");
            else if (wired(jacks, pcm.device, pcm.name))
                category = QStringLiteral("primary");
            else
                category = QStringLiteral("other");

            list.append({id, name, category, QString(),
                         noteFor(identity.isUsb, jacks, pcm.device, pcm.name)});
        }
    }
    return list;
}

// The device argument is ignored, since both queries concern the sound server itself and its
// default sink. The rate counts as known only once a sample specification with "Hz" has been
// found.
SharedMixerState AlsaSink::sharedMixerRate(const QString &)
{
    // Lines are taken as a 512-byte line buffer would take them: a longer line comes in pieces of
    // at most 511 bytes.
    const auto pieces = [](const QByteArray &output) {
        QList<QByteArray> lines;
        for (const QByteArray &line : output.split('\n')) {
            // A line of 1200 bytes comes out as pieces of 511, 511 and 178 bytes. The test for 0
            // lets an empty line through as one empty piece.
            for (qsizetype at = 0; at < line.size() || at == 0; at += 511) {
                lines.append(line.mid(at, 511));
                if (line.isEmpty())
                    break;
            }
        }
        return lines;
    };
    // Walks back from end over the digits just before it: in "s16le 2ch 48000Hz", starting at the
    // "H", it yields "48000". The result is empty when no digit stands there.
    const auto digitsBefore = [](const QByteArray &line, qsizetype end) {
        qsizetype start = end;
        while (start > 0 && line[start - 1] >= '0' && line[start - 1] <= '9')
            --start;
        return line.mid(start, end - start);
    };

    SharedMixerState state{0, true, false};
    const QByteArray info =
        runBounded(QStringLiteral("pactl"), {QStringLiteral("info")}, kPactlWaitMs);
    for (const QByteArray &line : pieces(info)) {
        const qsizetype sampleAt = line.indexOf("Sample Specification:");
        if (sampleAt < 0)
            continue;
        const qsizetype hz = line.indexOf("Hz", sampleAt);
        if (hz < 0)
            continue;
        state.rate = digitsBefore(line, hz).toInt();
        state.known = true;
    }

    const QByteArray volume = runBounded(
        QStringLiteral("pactl"),
        {QStringLiteral("get-sink-volume"), QStringLiteral("@DEFAULT_SINK@")}, kPactlWaitMs);
    for (const QByteArray &line : pieces(volume)) {
        // Each percentage in the line is checked, so one channel is enough: "100%" on the left and
        // "90%" on the right clear unityVolume. A percent sign without digits before it is
        // ignored.
        for (qsizetype at = line.indexOf('%', 1); at > 0; at = line.indexOf('%', at + 1)) {
            const QByteArray digits = digitsBefore(line, at);
            if (!digits.isEmpty() && digits.toLongLong() != 100)
                state.unityVolume = false;
        }
    }
    return state;
}

} // namespace velmora
