// Turning a stored output identity back into an ALSA name, and learning what a device takes.
#include "audio/alsasink.h"

#include <alsa/asoundlib.h>

namespace velmora {

namespace {

// Kept in ascending order, because probeOpenDevice stops at the first count above the device's
// maximum. With a maximum of 6 it tries 1, 2, 4 and 6 and leaves at 8.
constexpr int kChannelCounts[] = {1, 2, 4, 6, 8};
// For the DSD format a rate counts 32-bit words per channel, so DSD64 at 2822400 bits a second is
// found under 88200.
constexpr unsigned kRates[] = {32000,  44100,  48000,  64000,  88200,   96000,   176400,
                               192000, 352800, 384000, 705600, 768000, 1411200, 1536000};

struct HwParamsFree
{
    void operator()(snd_pcm_hw_params_t *params) const { snd_pcm_hw_params_free(params); }
};
using HwParams = std::unique_ptr<snd_pcm_hw_params_t, HwParamsFree>;

// An empty pointer means the allocation failed, so callers test it before they hand it to ALSA.
HwParams allocHwParams()
{
    snd_pcm_hw_params_t *params = nullptr;
    if (snd_pcm_hw_params_malloc(&params) < 0)
        return {};
    return HwParams(params);
}

// The card id inside "hw:CARD=<id>,...": up to the first comma, or the whole rest when the comma
// is missing or comes first.
QString cardIdOfHwName(const QString &name)
{
    // "hw:CARD=" is 8 characters long, so "hw:CARD=DAC,DEV=0" leaves "DAC,DEV=0" here and the cut
    // at the comma gives "DAC".
    const QString rest = name.mid(8);
    const int comma = rest.indexOf(QLatin1Char(','));
    return comma > 0 ? rest.left(comma) : rest;
}

} // namespace

// The card id is preferred because a card's number can change when it is plugged in again. With
// the id "DAC" and device "0" the result is "hw:CARD=DAC,DEV=0"; without an id, card 2 gives
// "hw:2,0".
QString AlsaSink::buildHwName(const UsbMatch &match, const QString &device)
{
    if (!match.cardId.isEmpty())
        return QStringLiteral("hw:CARD=%1,DEV=%2").arg(match.cardId, device);
    return QStringLiteral("hw:%1,%2").arg(QString::number(match.card), device);
}

// An empty result means the output cannot be named now: the identity is malformed, its card is
// absent, or several units fit and nothing tells them apart. USB identities are matched against
// the present cards on each call, so the answer can change as devices come and go.
QString AlsaSink::resolveAlsaName(const QString &id) const
{
    if (id.isEmpty())
        return {};
    // "null" is ALSA's own output that takes the sound and discards it (for the self-tests).
    if (id == QLatin1String("default") || id == QLatin1String("null"))
        return id;
    // Only the presence of the card is tested; the device number after the comma goes through
    // unchecked.
    if (id.startsWith(QLatin1String("hw:CARD=")))
        return m_platform.cards->indexOfId(cardIdOfHwName(id)) >= 0 ? id : QString();
    // A name with a card number is returned as it is, whether or not such a card is present.
    if (id.startsWith(QLatin1String("hw:")))
        return id;
    if (!id.startsWith(QLatin1String("usb:")))
        return {};

    // Two forms are read: "usb:vendor:product:serial:device" and
    // "usb:vendor:product:serial:port=P:device". An empty serial still takes its place, so
    // "usb:1234:5678::0" splits into the five parts that are the minimum.
    const QStringList parts = id.split(QLatin1Char(':'));
    if (parts.size() < 5)
        return {};
    const QString &vendor = parts[1];
    const QString &product = parts[2];
    const QString &serial = parts[3];
    QString port;
    QString device = parts[4];
    // For "usb:1234:5678:A1:port=1-2:0" the port becomes "1-2" and the device moves on to the
    // sixth part, "0". Without that sixth part the text is read in the shorter form.
    if (parts.size() > 5 && parts[4].startsWith(QLatin1String("port="))) {
        port = parts[4].mid(5);
        device = parts[5];
    }

    QList<UsbMatch> matches;
    const QList<int> cards = m_platform.cards->cardIndexes();
    for (int card : cards) {
        const CardIdentity identity = cardIdentity(card);
        if (identity.isUsb && identity.idVendor == vendor && identity.idProduct == product)
            matches.append({card, identity.cardId, identity.serial, identity.port});
    }
    if (matches.isEmpty())
        return {};
    // The serial is the strongest evidence and goes first. When no present unit reports it, the
    // search falls through to the port and then to a lone unit of the same model.
    if (!serial.isEmpty()) {
        QList<UsbMatch> sameSerial;
        for (const UsbMatch &match : matches) {
            if (match.serial == serial)
                sameSerial.append(match);
        }
        // Two units that report one serial are told apart by the port the id names.
        if (sameSerial.size() > 1 && !port.isEmpty()) {
            for (const UsbMatch &match : sameSerial) {
                if (match.port == port)
                    return buildHwName(match, device);
            }
        }
        // Reached with one unit of that serial, or with several of which none sits at the named
        // port; the first in card order is then taken.
        if (!sameSerial.isEmpty())
            return buildHwName(sameSerial.first(), device);
    }
    if (!port.isEmpty()) {
        for (const UsbMatch &match : matches) {
            if (match.port == port)
                return buildHwName(match, device);
        }
    }
    // A single unit of the model is accepted even if its serial and port both differ. With two or
    // more left, the result is empty rather than a guess.
    if (matches.size() == 1)
        return buildHwName(matches.first(), device);
    return {};
}

// Works only on parameter sets and installs none of them, so the device's configuration stays open
// for the caller to choose. A failure before the tests returns capabilities without the probed
// mark.
DeviceCaps AlsaSink::probeOpenDevice(snd_pcm_t *pcm)
{
    DeviceCaps caps;
    HwParams full = allocHwParams();
    HwParams trial = allocHwParams();
    if (!full || !trial || snd_pcm_hw_params_any(pcm, full.get()) < 0)
        return DeviceCaps();
    // Stays 0 if the query below fails; the loop then ends at its first count and no rates are
    // recorded.
    unsigned maxChannels = 0;
    snd_pcm_hw_params_get_channels_max(full.get(), &maxChannels);
    caps.setMaxChannels(qint32(maxChannels));

    // The order must match the lists in the loop below, since one index picks both the format and
    // the list that receives the rate.
    const snd_pcm_format_t formats[] = {SND_PCM_FORMAT_S16_LE, SND_PCM_FORMAT_S32_LE,
                                        SND_PCM_FORMAT_DSD_U32_BE};
    for (int channels : kChannelCounts) {
        if (unsigned(channels) > maxChannels)
            break;
        ChannelRates rates;
        QList<qint32> *lists[] = {&rates.p16, &rates.p32, &rates.dsd};
        for (unsigned rate : kRates) {
            for (int f = 0; f < 3; ++f) {
                // Setting channels and format narrows the set for good, so each combination starts
                // from a fresh copy of the full one. Otherwise S32 would be tested on a set
                // already limited to S16.
                snd_pcm_hw_params_copy(trial.get(), full.get());
                if (snd_pcm_hw_params_set_channels(pcm, trial.get(), unsigned(channels)) < 0
                    || snd_pcm_hw_params_set_format(pcm, trial.get(), formats[f]) < 0
                    || snd_pcm_hw_params_test_rate(pcm, trial.get(), rate, 0) < 0)
                    continue;
                lists[f]->append(qint32(rate));
            }
        }
        // A channel count that takes none of the rates in any of the formats is left out of the
        // result.
        if (!rates.isEmpty())
            caps.setChannelRates(channels, rates);
    }
    caps.setProbed(true);
    return caps;
}

// The capabilities are guarded by m_stateMutex, but m_learnedDevice is written and read outside
// it, so this and takeLearnedCaps have to run on the same thread.
void AlsaSink::learnAtOpen(snd_pcm_t *pcm, const QString &device)
{
    DeviceCaps caps = probeOpenDevice(pcm);
    m_learnedDevice = caps.probed() ? device : QString();
    QMutexLocker lock(&m_stateMutex);
    m_learnedCaps = caps;
}

// Hands each learned result over once: the device name is cleared, so the next call returns false
// and leaves both arguments untouched. The capabilities stay in m_learnedCaps, where
// supportsChannels still uses them.
bool AlsaSink::takeLearnedCaps(QString &device, DeviceCaps &caps)
{
    if (m_learnedDevice.isEmpty())
        return false;
    device = m_learnedDevice;
    {
        QMutexLocker lock(&m_stateMutex);
        caps = m_learnedCaps;
    }
    m_learnedDevice.clear();
    return true;
}

bool AlsaSink::supportsChannels(const QString &device, qint32 channels)
{
    // Mono and stereo are granted without looking at the device, even when its name cannot be
    // resolved.
    if (channels <= 2)
        return true;
    const QString name = resolveAlsaName(device);
    if (!name.startsWith(QLatin1String("hw:")))
        return false;
    {
        // For the device this sink already has open, the answer comes from what was learned, as a
        // second open of the hardware could fail as busy. The lock ends with this block and is not
        // held during the open below.
        QMutexLocker lock(&m_stateMutex);
        if (m_pcm && m_openDevice == name && m_learnedCaps.probed())
            return m_learnedCaps.maxChannels() >= channels;
    }
    // Non-blocking mode makes a device in use fail at once instead of waiting for its release, so
    // a busy card answers false here.
    snd_pcm_t *raw = nullptr;
    if (snd_pcm_open(&raw, name.toUtf8().constData(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK)
        < 0)
        return false;
    PcmHandle pcm(raw);
    unsigned maxChannels = 0;
    HwParams params = allocHwParams();
    if (params && snd_pcm_hw_params_any(pcm.get(), params.get()) >= 0)
        snd_pcm_hw_params_get_channels_max(params.get(), &maxChannels);
    // If the parameters could not be read, the maximum is still 0 and the answer is false, because
    // more than 2 channels are asked for at this point.
    return qint64(maxChannels) >= channels;
}

// A result without the probed mark means nothing was learned: the name did not resolve, this sink
// is playing, or the open failed. It does not mean that the device takes nothing.
DeviceCaps AlsaSink::probe(const QString &device)
{
    const QString name = resolveAlsaName(device);
    if (name.isEmpty())
        return DeviceCaps();
    // "default" and "null" are not opened; they count as probed and shared, with no list of rates.
    if (!name.startsWith(QLatin1String("hw:"))) {
        DeviceCaps caps;
        caps.setProbed(true);
        caps.setShared(true);
        return caps;
    }
    if (m_pcm)
        return DeviceCaps(); // not while playing; the engine learns it at the next open
    snd_pcm_t *raw = nullptr;
    if (snd_pcm_open(&raw, name.toUtf8().constData(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK)
        < 0)
        return DeviceCaps();
    PcmHandle pcm(raw);
    return probeOpenDevice(pcm.get());
}

} // namespace velmora
