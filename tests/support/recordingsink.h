// An output for tests: it records every open and every byte written, and can be scripted to
// refuse formats, be busy, run short (underruns) or vanish after a number of frames.
#pragma once
#include "audio/audiosink.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <mutex>

namespace velmora::test {

class RecordingSink : public AudioSink
{
public:
    struct Open
    {
        QString device;
        OutputFormat asked;
        bool bitPerfectOnly = false;
        OpenResult result = OpenResult::Failed;
    };
    // One stretch of writes between an open and its close.
    struct Stream
    {
        QString device;
        OutputFormat format;
        QByteArray bytes;
        int drains = 0;
        int drops = 0;
        bool closed = false;
    };

    // Script (set before playing; read under the sink's own lock).
    struct Script
    {
        QList<OutputDevice> devices{{QStringLiteral("default"), QStringLiteral("System default (Shared)"),
                                     QStringLiteral("primary"), QString(), QString()}};
        // Answers open(); the default opens every device bit-perfect at the asked format.
        std::function<OpenResult(const QString &device, const OutputFormat &asked, bool bitPerfectOnly,
                                 OutputFormat &opened)>
            open;
        int maxChannels = 2;
        DeviceCaps probeAnswer;
        bool busy = false;
        QString holder;
        bool nowhere = false; // no card and no sound server: noSoundOutput()
        SharedMixerState mixer;
        int systemVolume = -1;
        qint64 vanishAfterFrames = -1; // write answers -1 once this many frames were taken
        int emptyWrites = 0;           // the next writes answer 0 this many times
        qint64 maxFramesPerWrite = 0;  // 0: take everything
        bool learnOnOpen = false;      // hand probeAnswer over through takeLearnedCaps after an open
        bool realTime = false;         // writes block like a card's: at most 200 ms ahead of the clock
        // Gets a copy of every event too, and may outlive the sink.
        std::shared_ptr<QStringList> journal;
    };

    RecordingSink();
    explicit RecordingSink(Script script);

    // Observations (any thread).
    QList<Open> opens() const;
    QList<Stream> streams() const;
    QByteArray allBytes() const;
    qint64 framesWritten() const;
    int writeCalls() const;
    QStringList events() const; // "open", "write", "drain", "drop", "close", "probe"
    void setScript(const std::function<void(Script &)> &change);

    QList<OutputDevice> devices(const QString &currentDevice) override;
    bool supportsChannels(const QString &device, qint32 channels) override;
    DeviceCaps probe(const QString &device) override;
    bool takeLearnedCaps(QString &device, DeviceCaps &caps) override;
    OpenResult open(const QString &device, const OutputFormat &asked, bool bitPerfectOnly) override;
    OutputFormat openedFormat() override;
    qint64 write(const void *frames, qint64 count) override;
    void setLatencyUs(qint32 microseconds) override;
    SharedMixerState sharedMixerRate(const QString &device) override;
    bool deviceBusy() override;
    bool noSoundOutput() override;
    QString busyHolder() override;
    qint32 systemVolumePercent() override;
    bool nativeDsdPossible() override { return true; }
    void drain() override;
    void drop() override;
    void reportXruns() override;

private:
    void closeLocked();
    void noteLocked(const QString &event);
    qint64 writeLocked(const void *frames, qint64 count, qint64 &sleepNs);
    int frameBytesLocked() const;

    mutable std::mutex m_mutex;
    Script m_script;
    QList<Open> m_opens;
    QList<Stream> m_streams;
    QStringList m_events;
    OutputFormat m_opened;
    bool m_isOpen = false;
    bool m_gone = false;
    bool m_busyNow = false;
    qint64 m_frames = 0;
    int m_writeCalls = 0;
    QString m_learnDevice;
    qint64 m_openedAtNs = 0;
    qint64 m_streamFrames = 0;
};

} // namespace velmora::test
