/*
 * Gives DeviceCaps its shared body and AudioSink its answers to the questions an output need not
 * implement. Copies of DeviceCaps point at one DeviceCapsData until a setter is called on one of
 * them, which then makes its own copy first; the const getters leave the sharing intact. A sink
 * that overrides none of the optional calls reports nothing learned, nothing busy and no volume.
 */
#include "audio/audiosink.h"

#include <QtCore/QSharedData>

namespace velmora {

class DeviceCapsData : public QSharedData
{
public:
    bool probed = false;
    bool shared = false;
    qint32 maxChannels = 0;
    QMap<qint32, ChannelRates> rates;
};

DeviceCaps::DeviceCaps() : d(new DeviceCapsData) {}
// Defaulted here rather than in the header, because copying and destroying the shared pointer
// needs the full DeviceCapsData.
DeviceCaps::DeviceCaps(const DeviceCaps &other) = default;
DeviceCaps &DeviceCaps::operator=(const DeviceCaps &other) = default;
DeviceCaps::~DeviceCaps() = default;

bool DeviceCaps::probed() const { return d->probed; }
void DeviceCaps::setProbed(bool probed) { d->probed = probed; }
bool DeviceCaps::shared() const { return d->shared; }
void DeviceCaps::setShared(bool shared) { d->shared = shared; }
qint32 DeviceCaps::maxChannels() const { return d->maxChannels; }
void DeviceCaps::setMaxChannels(qint32 channels) { d->maxChannels = channels; }
const QMap<qint32, ChannelRates> &DeviceCaps::rates() const { return d->rates; }
void DeviceCaps::setRates(const QMap<qint32, ChannelRates> &rates) { d->rates = rates; }
void DeviceCaps::setChannelRates(qint32 channels, const ChannelRates &rates)
{
    d->rates.insert(channels, rates);
}

bool DeviceCaps::sharesDataWith(const DeviceCaps &other) const
{
    return d.constData() == other.d.constData();
}

bool operator==(const DeviceCaps &a, const DeviceCaps &b)
{
    // Copies still sharing one body are equal without comparing the rate maps.
    if (a.sharesDataWith(b))
        return true;
    return a.d->probed == b.d->probed && a.d->shared == b.d->shared
        && a.d->maxChannels == b.d->maxChannels && a.d->rates == b.d->rates;
}

AudioSink::~AudioSink() = default;

bool AudioSink::takeLearnedCaps(QString &, DeviceCaps &) { return false; }
SharedMixerState AudioSink::sharedMixerRate(const QString &) { return {0, true, false}; }
bool AudioSink::sharedTakesFormat() { return true; }
qint64 AudioSink::heldFrames() { return -1; }
bool AudioSink::deviceBusy() { return false; }
bool AudioSink::noSoundOutput() { return false; }

QString noSoundOutputText()
{
    return QStringLiteral("No sound output found. Connect speakers, headphones or a USB DAC, then press Play.");
}

QString noSoundOutputName() { return QStringLiteral("No sound output found"); }
QString AudioSink::busyHolder() { return {}; }
// -1 stands for no volume to report; decodeAndPlaySacdAsPcm tests for 0 or more.
qint32 AudioSink::systemVolumePercent() { return -1; }
bool AudioSink::monoOnBothChannels() { return false; }
bool AudioSink::nativeDsdPossible() { return false; }

} // namespace velmora
