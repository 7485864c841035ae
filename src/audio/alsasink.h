// The ALSA output: the output list with stable identities, the capability probe, bit-perfect opens
// with a fixed fallback order, writes that recover from underruns, and the device reservation.
#pragma once
#include "audio/alsacards.h"
#include "audio/audiosink.h"

#include <QtCore/QMap>
#include <QtCore/QMutex>
#include <QtCore/QStringList>

typedef struct _snd_pcm snd_pcm_t;

namespace velmora {

// What one ALSA card is; the USB fields come from the card's sysfs device folder.
struct CardIdentity
{
    QString cardId;
    bool isUsb = false;
    QString idVendor;
    QString idProduct;
    QString serial;
    QString port; // file name of the USB device's sysfs folder: its bus and port chain
};

// A present card that fits a USB identity.
struct UsbMatch
{
    qint32 card = -1;
    QString cardId;
    QString serial;
    QString port;
};

class AlsaSink final : public AudioSink
{
public:
    // Where the sink looks at the system. Tests point these at fixture trees and stand-in cards.
    struct Platform
    {
        QString rootDir;                  // prefix of "/sys/..." and "/proc/..."; empty: the real ones
        std::shared_ptr<AlsaCards> cards; // null: the cards through libasound
    };

    AlsaSink();
    explicit AlsaSink(Platform platform);
    ~AlsaSink() override;

    QList<OutputDevice> devices(const QString &currentDevice) override;
    bool supportsChannels(const QString &device, qint32 channels) override;
    DeviceCaps probe(const QString &device) override;
    bool takeLearnedCaps(QString &device, DeviceCaps &caps) override;
    OpenResult open(const QString &device, const OutputFormat &asked, bool bitPerfectOnly) override;
    OutputFormat openedFormat() override;
    qint64 write(const void *frames, qint64 count) override;
    void setLatencyUs(qint32 microseconds) override;
    qint64 heldFrames() override;
    SharedMixerState sharedMixerRate(const QString &device) override;
    bool deviceBusy() override;
    bool noSoundOutput() override;
    QString busyHolder() override;
    bool nativeDsdPossible() override;
    void drain() override;
    void drop() override;
    void reportXruns() override;

    // Output list helpers.
    CardIdentity cardIdentity(int card) const;
    QMap<QString, bool> jackStates(int card) const;
    static bool pcmUsable(const QString &alsaName);
    static QString defaultSinkRoute();
    // The sound server's default sink; empty without a sound server or a sink to play to.
    static QString defaultSinkName();
    // The description of that sink.
    static QString sinkDescription(const QString &sink);
    static QString readTrimmed(const QString &path);

    // Addressing and probing.
    QString resolveAlsaName(const QString &id) const;
    static QString buildHwName(const UsbMatch &match, const QString &device);
    static DeviceCaps probeOpenDevice(snd_pcm_t *pcm);

    // Reservation and busy holder.
    int cardIndexOf(const QString &alsaName, int *device = nullptr) const;
    bool reserveDevice(const QString &alsaName);
    void releaseDevice();
    QString busyHolderOf(const QString &alsaName) const;
    // The reservation held now (bus name and private connection name); empty when none.
    QString reservedName() const { return m_reservedName; }
    QString reserveConnection() const { return m_reserveConnection; }

    // Texts of the open log line.
    static QString formatText(const OutputFormat &format);
    static QString resultText(OpenResult result);

    // Runs a program with a bounded wait; its standard output, or empty when it failed to start or
    // did not finish in time (then it is killed).
    static QByteArray runBounded(const QString &program, const QStringList &args, int waitMs);

private:
    struct PcmCloser
    {
        void operator()(snd_pcm_t *pcm) const;
    };
    using PcmHandle = std::unique_ptr<snd_pcm_t, PcmCloser>;

    static int openWithBusyRetries(const QByteArray &name, PcmHandle &out);
    void learnAtOpen(snd_pcm_t *pcm, const QString &device);
    void adopt(PcmHandle pcm, const QString &openDevice, const OutputFormat &opened);
    void markBusy(const QString &alsaName);
    OpenResult openPcm(const QString &device, const QString &alsaName, const OutputFormat &asked,
                       bool bitPerfectOnly);
    OpenResult openNativeDsd(const QString &device, const QString &alsaName,
                             const OutputFormat &asked);
    OpenResult openShared(const OutputFormat &asked);
    qint64 recoverFrom(long error);

    Platform m_platform; // fixed at construction

    // Guards m_pcm's presence, m_openDevice and m_learnedCaps: written on the engine thread,
    // read by supportsChannels from the GUI thread as well.
    mutable QMutex m_stateMutex;
    PcmHandle m_pcm;
    QString m_openDevice;
    DeviceCaps m_learnedCaps;

    // Engine thread only.
    QString m_learnedDevice;
    bool m_gone = false;
    bool m_busy = false;
    QString m_holder;
    qint32 m_underruns = 0;
    qint64 m_openedAtMs = 0;
    OutputFormat m_opened;
    QString m_reservedName;
    QString m_reserveConnection;
    qint32 m_latencyUs = 0;
    long m_periodFrames = 0;  // of the open device, for the bounded wait in write
    int m_stallLimitMs = 0;   // how long write waits for room before it calls the device gone
    bool m_keepsTime = false; // the open device has held frames it was given: it plays by a clock
};

} // namespace velmora
