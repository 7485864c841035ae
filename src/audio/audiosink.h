// The one abstraction of a sound output. The engine owns exactly one sink and reaches every
// output through it; AlsaSink is the implementation.
#pragma once
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QSharedDataPointer>
#include <QtCore/QString>
#include <QtCore/QtGlobal>
#include <memory>

namespace velmora {

// The format the engine asks for at an open, and the one the sink reports after it.
struct OutputFormat
{
    quint32 kind = 0; // 0 PCM (DSD over PCM included), 1 native DSD
    // Frames per second. Native DSD: DSD bit rate / 32 (DSD64 = 88200); DSD over PCM: bit rate / 16.
    qint32 rate = 44100;
    qint32 channels = 2;
    qint32 bits = 32;      // container width, 16 or 32; 0 for native DSD
    qint32 validBits = 0;  // significant bits in the container; 0 means as many as bits
    bool dop = false;      // PCM words carry DSD over PCM markers (written by the engine)

    friend bool operator==(const OutputFormat &a, const OutputFormat &b)
    {
        return a.kind == b.kind && a.rate == b.rate && a.channels == b.channels && a.bits == b.bits
            && a.validBits == b.validBits && a.dop == b.dop;
    }
    friend bool operator!=(const OutputFormat &a, const OutputFormat &b) { return !(a == b); }
};

// One entry of the output list.
struct OutputDevice
{
    QString id;       // identity the engine stores, opens and keys its per-output settings by
    QString name;     // shown to the listener
    QString category; // "primary" or "other"
    QString route;    // "default" entry only: the sound server's description of its default output
    QString note;     // short help text, may be empty

    friend bool operator==(const OutputDevice &a, const OutputDevice &b)
    {
        return a.id == b.id && a.name == b.name && a.category == b.category && a.route == b.route
            && a.note == b.note;
    }
};

// Rates (ascending) that one channel count takes in each sample format. DSD rates are frame rates
// of 32-bit big-endian DSD words, counted like OutputFormat::rate.
struct ChannelRates
{
    QList<qint32> p16;
    QList<qint32> p32;
    QList<qint32> dsd;

    bool isEmpty() const { return p16.isEmpty() && p32.isEmpty() && dsd.isEmpty(); }
    friend bool operator==(const ChannelRates &a, const ChannelRates &b)
    {
        return a.p16 == b.p16 && a.p32 == b.p32 && a.dsd == b.dsd;
    }
};

class DeviceCapsData;

// What an output can take. Implicitly shared: copies share one body until one of them changes.
class DeviceCaps
{
public:
    DeviceCaps();
    DeviceCaps(const DeviceCaps &other);
    DeviceCaps &operator=(const DeviceCaps &other);
    ~DeviceCaps();

    // Something is known: the device was opened and probed, or it is a shared device.
    bool probed() const;
    void setProbed(bool probed);
    // Not a "hw:" device: a mixer or converter stands in between, nothing else is probed.
    bool shared() const;
    void setShared(bool shared);
    qint32 maxChannels() const;
    void setMaxChannels(qint32 channels);
    // Keyed by channel count (1, 2, 4, 6, 8 up to maxChannels), only counts with some rate taken.
    const QMap<qint32, ChannelRates> &rates() const;
    void setRates(const QMap<qint32, ChannelRates> &rates);
    void setChannelRates(qint32 channels, const ChannelRates &rates);

    // True when both share one body of data (no copy was made since they were assigned).
    bool sharesDataWith(const DeviceCaps &other) const;

    friend bool operator==(const DeviceCaps &a, const DeviceCaps &b);
    friend bool operator!=(const DeviceCaps &a, const DeviceCaps &b) { return !(a == b); }

private:
    QSharedDataPointer<DeviceCapsData> d;
};

// What the system's sound server says about its shared mixer.
struct SharedMixerState
{
    qint32 rate = 0;         // Hz; 0 when not read
    bool unityVolume = true; // the mixer's volume stands at 100 %, so it does not scale samples
    bool known = false;      // rate was read
};

// How faithfully an open reaches the device.
enum class OpenResult : qint32 {
    BitPerfect = 0, // the device itself, unchanged and exclusive
    Resampled = 1,  // the same card through ALSA's plug layer: not bit-perfect
    Shared = 2,     // the system's shared mixer ("default"): not bit-perfect
    Failed = 3,     // nothing is open
};

// The engine's one output. No operation throws: failures are answers (OpenResult::Failed, a
// negative write, caps with probed() false).
class AudioSink
{
public:
    AudioSink() = default;
    AudioSink(const AudioSink &) = delete;
    AudioSink &operator=(const AudioSink &) = delete;
    AudioSink(AudioSink &&) = delete;
    AudioSink &operator=(AudioSink &&) = delete;
    virtual ~AudioSink();

    // The outputs to offer, "default" first. Uses no state of the sink: safe on any thread.
    virtual QList<OutputDevice> devices(const QString &currentDevice) = 0;
    // Whether the output takes that many channels; two or fewer is always true. Also asked from
    // the GUI thread.
    virtual bool supportsChannels(const QString &device, qint32 channels) = 0;
    virtual DeviceCaps probe(const QString &device) = 0;
    // Hands over, once, what the sink learned of a device while opening it.
    virtual bool takeLearnedCaps(QString &device, DeviceCaps &caps);
    // Closes whatever is open first; bitPerfectOnly forbids the plug layer and the shared mixer.
    virtual OpenResult open(const QString &device, const OutputFormat &asked, bool bitPerfectOnly) = 0;
    virtual OutputFormat openedFormat() = 0;
    // Frames taken (> 0); 0 when nothing was taken and the same frames must be written again; < 0
    // when the device is gone or nothing is open.
    virtual qint64 write(const void *frames, qint64 count) = 0;
    // Buffer latency for the opens that follow; 0 or less means the sink's default.
    virtual void setLatencyUs(qint32 microseconds) = 0;
    // Frames handed to the output and not heard yet, by the output's own clock; -1 when the
    // output keeps no time of its own (it takes whatever it is given at once).
    virtual qint64 heldFrames();
    virtual SharedMixerState sharedMixerRate(const QString &device);
    virtual bool sharedTakesFormat();
    // After a failed open: another program holds the device, and which ("sound-server" for the
    // computer's own sound system, empty when unknown).
    virtual bool deviceBusy();
    virtual QString busyHolder();
    // Nothing on this computer can sound: no sound card and no sound server to play to.
    virtual bool noSoundOutput();
    virtual qint32 systemVolumePercent();
    virtual bool monoOnBothChannels();
    virtual bool nativeDsdPossible();
    virtual void drain() = 0;
    virtual void drop() = 0;
    // Ends the use of the device: logs the underruns since the open, closes, ends the reservation.
    virtual void reportXruns() = 0;
};

// What the listener is told when nothing on the computer can sound, and the name the output list
// gives the system default then.
QString noSoundOutputText();
QString noSoundOutputName();

// A new ALSA sink with nothing open.
std::unique_ptr<AudioSink> makeAudioSink();

} // namespace velmora
