#pragma once
#include "audio/audiosink.h"
#include "audio/audiotap.h"
#include "audio/transcoder.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>
#include <QtCore/QVariant>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>


namespace dvdaudio {
struct Disc;
}

struct AVFormatContext;
struct AVStream;
struct AVCodec;
struct AVCodecContext;

// The one object through which everything that plays sound goes. It owns the output and the
// engine thread, which alone decodes what plays and writes to the output. Callers hand requests
// over under engineMutex; the engine thread's state comes back through atomics that a 200 ms
// poll on the GUI thread turns into change signals.
class AudioEngine : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qlonglong position READ position NOTIFY positionChanged)
    Q_PROPERTY(qlonglong duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(bool paused READ paused NOTIFY playingChanged)
    Q_PROPERTY(bool bitPerfect READ isBitPerfect NOTIFY statusChanged)
    Q_PROPERTY(int statusLevel READ getStatusLevel NOTIFY statusChanged)
    Q_PROPERTY(bool volumeKeysSet READ isVolumeKeysSet NOTIFY statusChanged)
    Q_PROPERTY(QString formatInfo READ getFormatInfo NOTIFY statusChanged)
    Q_PROPERTY(QString fmtRate READ getFmtRate NOTIFY statusChanged)
    Q_PROPERTY(QString fmtEnc READ getFmtEnc NOTIFY statusChanged)
    Q_PROPERTY(QString fmtChan READ getFmtChan NOTIFY statusChanged)
    Q_PROPERTY(QString fmtPath READ getFmtPath NOTIFY statusChanged)
    Q_PROPERTY(QString fmtCodec READ getFmtCodec NOTIFY statusChanged)
    Q_PROPERTY(bool dopFirstTime READ dopFirstTime NOTIFY statusChanged)
    Q_PROPERTY(bool fmtLossy READ getFmtLossy NOTIFY statusChanged)
    Q_PROPERTY(QString currentDevice READ currentDevice NOTIFY deviceChanged)
    Q_PROPERTY(QString dopQuestion READ getDopQuestion NOTIFY dopQuestionChanged)
    Q_PROPERTY(bool nativeDsdPossible READ nativeDsdPossible CONSTANT)

public:
    // What a file play takes besides path, start and end. A plain request passes it empty.
    struct Take
    {
        struct Piece
        {
            QString url;
            qint64 startMs = 0;
            qint64 endMs = 0; // <= 0: to the end of the URL
        };
        bool fromDsd = false;
        bool stereoDownmix = false;
        bool timesFromFirstFrame = false;
        QString decoderName;
        int channelHint = 0;
        QList<Piece> morePieces;
        // Where the track begins and ends to the sample, in frames at frameRate on the URL's time
        // line; -1 (or a frameRate of 0) where the milliseconds are all there is.
        qint64 startFrame = -1;
        qint64 endFrame = -1;
        int frameRate = 0;
    };

    // One piece of the playing track, placed on the track's own time line.
    struct TrackPiece
    {
        QString url;
        qint64 startMs = 0;
        qint64 endMs = 0;
        qint64 offsetMs = 0;
    };

    // One version of a comparison: how to decode it, and how its time maps onto the comparison's.
    struct CompareSource
    {
        velmora::Transcoder::Job job;
        qint64 lag = 0;     // frames at the comparison rate by which this version comes later
        double gain = 0;    // dB for the chosen level
        double slope = 0;   // drift as a fraction, -0.025..0.025
        QList<QPair<double, double>> warp; // (reference frame, version frame), by reference frame

        double mapTime(double x) const;
        double speedAt(double x) const;
    };

    explicit AudioEngine(QObject *parent = nullptr);
    // Plays through the given output instead of the ALSA one (tests, other platforms).
    AudioEngine(std::unique_ptr<velmora::AudioSink> output, QObject *parent = nullptr);
    ~AudioEngine() override;

    qlonglong position() const { return positionMs.load(); }
    qlonglong duration() const { return durationMs.load(); }
    bool playing() const { return playState.load() == 1; }
    bool paused() const { return playState.load() == 2; }
    bool isBitPerfect() const { return bitPerfect.load(); }
    int getStatusLevel() const { return statusLevel.load(); }
    bool isVolumeKeysSet() const { return volumeKeysSet.load(); }
    QString getFormatInfo() const;
    QString getFmtRate() const;
    QString getFmtEnc() const;
    QString getFmtChan() const;
    QString getFmtPath() const;
    QString getFmtCodec() const;
    bool dopFirstTime() const;
    bool getFmtLossy() const;
    QString currentDevice() const;
    QString getDopQuestion() const;
    bool nativeDsdPossible() const;

    Q_INVOKABLE void play(const QString &filePath, qlonglong startMs, qlonglong endMs);
    Q_INVOKABLE void play(const QString &filePath, qlonglong startMs) { play(filePath, startMs, -1); }
    Q_INVOKABLE void play(const QString &filePath) { play(filePath, 0, -1); }
    Q_INVOKABLE void playDsdFile(const QString &path);
    Q_INVOKABLE void playSacd(const QString &isoPath, int area, int track);
    Q_INVOKABLE void playDvdAudio(const QString &imagePath, int track);
    Q_INVOKABLE void playBluray(const QString &discPath, int record, int track);
    Q_INVOKABLE void pause();
    Q_INVOKABLE void resume();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void seek(qlonglong ms);
    Q_INVOKABLE void setDevice(const QString &alsaDevice);

    Q_INVOKABLE void noteDeviceChosen(const QString &deviceId);
    Q_INVOKABLE QVariantList listDevices();
    Q_INVOKABLE void listDevicesLater();
    Q_INVOKABLE QString preferredDevice();
    Q_INVOKABLE QString dsdMode(const QString &deviceId);
    Q_INVOKABLE void setDsdMode(const QString &deviceId, const QString &mode);
    Q_INVOKABLE void answerDop(int answer);
    Q_INVOKABLE bool showAllOutputs();
    Q_INVOKABLE void setShowAllOutputs(bool on);

    Q_INVOKABLE void queueNext(const QString &path, qlonglong startMs, qlonglong endMs);
    Q_INVOKABLE void queueNextDsdFile(const QString &path);
    Q_INVOKABLE void queueNextSacd(const QString &isoPath, int area, int track);
    Q_INVOKABLE void queueNextDvdAudio(const QString &imagePath, int track);
    Q_INVOKABLE void queueNextBluray(const QString &discPath, int record, int track);
    Q_INVOKABLE void clearQueue();

    Q_INVOKABLE void compareSelect(int index);
    Q_INVOKABLE int compareSelected() { return selectedVersion.load(); }
    Q_INVOKABLE bool comparing() { return comparingNow.load(); }
    Q_INVOKABLE void playCompareSpec(const QVariantMap &prepared, int level, qlonglong fromMs, int selected);
    Q_INVOKABLE QVariantList compareRates();
    // A comparison plays, or its request waits for the engine thread.
    bool comparingOrPending() const;

    Q_INVOKABLE void requestFileFacts(const QStringList &paths, int ticket);

    // Ways of a DVD-Audio image or Blu-ray record, the listener's choice of way, Blu-ray records and
    // their track times. The synchronous forms read the disc on the calling thread.
    Q_INVOKABLE QVariantList dvdAudioWays(const QString &imagePath);
    Q_INVOKABLE QVariantList blurayWays(const QString &discPath, int record);
    Q_INVOKABLE void requestWays(const QString &iso, const QString &bdDisc, int record, int ticket);
    Q_INVOKABLE int dvdAudioChoice(const QString &imagePath);
    Q_INVOKABLE void setDvdAudioChoice(const QString &imagePath, int index);
    Q_INVOKABLE void setDvdAudioChoiceKey(const QString &imagePath, const QString &key);
    Q_INVOKABLE int blurayChoice(const QString &discPath, int record);
    Q_INVOKABLE void setBlurayChoice(const QString &discPath, int record, int index);
    Q_INVOKABLE void setBlurayChoiceKey(const QString &discPath, int record, const QString &key);
    Q_INVOKABLE QVariantList blurayRecords(const QString &discPath);
    Q_INVOKABLE void requestBlurayRecords(const QString &discPath, int ticket);
    Q_INVOKABLE QVariantList blurayTrackTimes(const QString &discPath, int record, int index);

    // What the decoder opens for a Blu-ray track: its first clip piece, its times and the take
    // with the further pieces; false with the reason when it cannot play (any thread).
    bool resolveBlurayTake(const QString &discPath, int record, int track, QString &url, qint64 &startMs,
                           qint64 &endMs, Take &take, QString &problem);
    // The same for a DVD-Audio track: the chosen or default way's URL, times and take.
    bool resolveDvdAudioTake(const QString &imagePath, int track, QString &url, qint64 &startMs, qint64 &endMs,
                             Take &take);
    Q_INVOKABLE QStringList openFiles();

    Q_INVOKABLE void setTapEnabled(bool on);
    Q_INVOKABLE qlonglong xruns() { return xrunCount.load(); }
    Q_INVOKABLE qlonglong tapFrames() { return tapFrameCount.load(); }
    Q_INVOKABLE bool outputSupportsChannels(int channels);
    const velmora::AudioTap &analysisTap() const { return tap; }
    // The spectrum over this tap switches it on while somebody watches.
    velmora::AudioTap &analysisTap() { return tap; }

    // Learned capabilities (any thread).
    velmora::DeviceCaps capsFor(const QString &device);
    velmora::DeviceCaps capsOrProbe(const QString &device);

    // Whether the current output would play this stream without conversion (any thread).
    bool outputPlaysNatively(bool dsd, int rate, int bits, int channels, bool *known = nullptr);

    // Answers a DoP question for one output: 1 yes, 0 no, -1 it ran out (GUI thread).
    void answerDopFor(const QString &deviceId, int answer);
    // Records a DoP rate heard on an output; true the first time (engine thread).
    bool noteDopRate(const QString &deviceId, int dopRate);
    // How long an unanswered DoP question waits before the music goes over to PCM: 30 s, shorter
    // in tests (GUI thread; applies to timeouts armed afterwards).
    void setDopTimeoutMs(int ms) { dopTimeoutMs = ms; }

    // The play was started by a phone command; local input in the window clears it (the window's
    // input filter holds a pointer to it, so it is a plain public member).
    void setStartedFromRemote(bool on) { startedFromRemote.store(on); }
    std::atomic<bool> startedFromRemote{false};

    // The settings-key form of a device identifier.
    static QString deviceKeyPart(const QString &deviceId);
    // The stored text form of capabilities, and its reading ("v2;..."); a text not in that form
    // reads as not probed.
    static QString capsText(const velmora::DeviceCaps &caps);
    static velmora::DeviceCaps parseCaps(const QString &text);
    // The sentence shown when another program holds the output.
    static QString busyMessage(const QString &holder);
    // The rate to ask of an output for a source of this rate, and the halvings tried below it.
    static int pickRate(const velmora::DeviceCaps &caps, int channels, int rate);
    static QList<int> rateHalves(int limit, int rate);
    static bool takesNatively(const velmora::DeviceCaps &caps, const QString &mode, bool dsd, int rate,
                              int bits, int channels);

signals:
    void compareFinished();
    void compareStopped();
    void deviceChanged();
    void waysReady(int ticket, QVariantList ways, int chosen);
    void fileFactsReady(int ticket, QVariantMap facts);
    void blurayRecordsReady(int ticket, QVariantList records);
    void capsChanged();
    void devicesListed(QVariantList devices);
    void dsdModeChanged();
    void dopQuestionChanged();
    void dopWantsPcm(QString deviceId);
    void dopWaitsForDesktop(QString deviceName);
    void positionChanged();
    void durationChanged();
    void playingChanged();
    void statusChanged();
    void trackFinished();
    void trackFailed();
    void outputLost();
    void fileBlamed(QString file, QString why);
    void filePlayedOut(QString file, double heardSecs, double declaredSecs);
    void segmentAdvanced();

private:
    void start();
    void poll();
    void wake();
    void run();
    void noteGoodDevice();
    void noteOpenFailed();
    void fallBackToDefault();
    void fail(const QString &message, bool fileIsToBlame, int gen);
    void blame(const QString &path, int averror, const QString &why);
    std::function<bool()> superseded(int gen) const;
    bool isCurrent(int gen) const { return !quitting.load() && generation.load() == gen; }
    bool seekWaiting(int gen) const;
    void clearEndFlags(); // under engineMutex
    // Stops the play state and raises the flag when the play is still current; false when not.
    bool endNaturally(int gen, std::atomic<bool> &endedFlag);
    void hand(const std::function<void()> &writeRequest);

    // Capabilities (engine thread unless said otherwise).
    void learnCaps(const QString &device, const velmora::DeviceCaps &caps);
    void probeCaps(const QString &device);

    // DSD output (engine thread).
    bool askDop(const QString &deviceId, int dopRate, int channels);
    void armDopTimeout(const QString &deviceId);

    // The output path shared by every player (engine thread).
    bool writeToOutput(const void *frames, qint64 frameCount, int bytesPerFrame, int gen);
    qint64 waitWhilePaused(int gen);
    void waitAhead(qint64 ms, int gen);
    int retryLowerRates(const QString &device, int pickedRate, int sourceRate, int channels, int validBits);
    int tryBitPerfectBelowMixer(const QString &device, int openResult, const velmora::DeviceCaps &caps,
                                int sourceRate, int channels, int validBits);

    // Players (engine thread).
    struct FilePlay;
    enum class Turn { GoOn, Ended, Failed };
    void decodeAndPlay(const QString &path, qint64 startMs, qint64 endMs, const Take &take, int gen);
    Turn decodePacket(FilePlay &p, qint64 startMs);
    bool playPiece(FilePlay &p, int index, bool seekToStart);
    bool switchPiece(FilePlay &p, int index, bool crossedEnd);
    bool joinInsideStream(FilePlay &p);
    bool handOverToNextFile(FilePlay &p);
    void flushResampler(FilePlay &p);
    void noteDecodeFailure(FilePlay &p);
    void decodeAndPlayDsdFile(const QString &path, int gen);
    // The DSD output decision: true with dop set when native DSD or DoP was opened; false to convert.
    bool openDsdOutput(const QString &device, int dsdRate, int channels, bool &dop);
    void decodeAndPlaySacd(const QString &isoPath, int area, int track, int gen);
    void decodeAndPlaySacdAsPcm(const QString &isoPath, int area, int track, int gen);
    int takeArmedSacdTrack(const QString &isoPath, int area, int trackCount);
    void playBlurayTake(const QString &discPath, int record, int track, int gen);
    void playDvdAudioTake(const QString &imagePath, int track, int gen);
    void requestDvdAudioWays(const QString &imagePath, int ticket);
    // The stored way when it is usable, else the default way for the output; -1 for none.
    int dvdAudioWayFor(const dvdaudio::Disc &disc, const QString &imagePath);
    // Arms the next DVD-Audio track of the queue as a next file (engine thread).
    void armNextDvdAudio(const QString &currentUrl);
    // Target channels for a disc: count when the current output takes that many, else 2.
    int targetChannels(int count);
    void postCompare(std::vector<CompareSource> sources, int rate, qint64 fromMs, int selected);
    void decodeAndPlayCompare(std::vector<CompareSource> sources, int rate, qint64 fromMs, int gen);
    void setDsdStatus(const QString &device, int dsdRate, int channels, bool dop, bool firstTime);

    // Threads and pools.
    std::thread engineThread;
    std::thread listingThread; // joined before a new one starts and in the destructor
    std::atomic<bool> listingBusy{false};
    std::atomic<bool> listAgain{false};

    mutable std::mutex engineMutex;
    std::condition_variable requestCond;

    std::map<QString, velmora::DeviceCaps> capsCache; // under engineMutex
    std::atomic<bool> devicePending{true};

    std::atomic<int> playState{0}; // 0 stopped, 1 playing, 2 paused
    std::atomic<qint64> positionMs{0};
    std::atomic<qint64> durationMs{0};
    std::atomic<bool> bitPerfect{false};
    std::atomic<bool> volumeKeysSet{false};
    std::atomic<int> statusLevel{1};
    std::atomic<bool> quitting{false};
    std::atomic<qint64> pendingSeek{-1}; // generation << 32 | ms, or -1
    std::atomic<int> generation{0};
    std::atomic<bool> finishedFlag{false};
    std::atomic<bool> compareFinishedFlag{false};
    std::atomic<bool> compareStoppedFlag{false};
    std::atomic<bool> failedFlag{false};
    std::atomic<bool> outputLostFlag{false};
    std::atomic<bool> outputGone{false}; // engine thread; cleared before each play

    QString dopQuestion;             // under engineMutex
    QString dopQuestionDevice;       // under engineMutex
    QSet<QString> dopTimedOut;       // under engineMutex
    int dopQuestionSeq = 0;          // GUI thread
    int dopTimeoutMs = 30000;        // GUI thread
    QSet<QString> dopWaitAnnounced;  // under engineMutex

    std::atomic<bool> statusDirty{false};
    std::atomic<qint64> xrunCount{0};
    qint64 lastWriteAt = 0;     // engine thread: steady ns of the last write that took frames
    qint64 stallReportedAt = 0; // engine thread
    qint64 stallMs = 0;         // engine thread
    std::atomic<qint64> tapFrameCount{0};
    velmora::AudioTap tap; // fed on the engine thread

    std::unique_ptr<velmora::AudioSink> sink;

    // The request, under engineMutex.
    QString requestPath;
    qint64 requestStartMs = 0;
    qint64 requestEndMs = -1;
    bool requestIsSacd = false;
    bool requestIsDvdAudio = false;
    bool requestIsBluray = false;
    int requestRecord = 0;
    bool requestIsDsdFile = false;
    QString requestDiscPath;
    int requestArea = 0;
    int requestTrack = 0;
    bool requestIsCompare = false;
    std::vector<CompareSource> requestSources;
    int requestCompareRate = 0;
    qint64 requestFromMs = 0;

    std::atomic<int> selectedVersion{0};
    std::atomic<int> selectionCount{0};
    std::atomic<bool> comparingNow{false};
    int compareLatencyUs = 80000;
    std::atomic<qint64> compareDurMs{0};

    QString playingSource; // under engineMutex

    // The gapless queue, under engineMutex.
    std::atomic<bool> nextDvdAudioArmed{false};
    QString nextDvdAudioImage;
    int nextDvdAudioTrack = -1;
    QString nextFilePath;
    qint64 nextFileStartMs = 0;
    qint64 nextFileEndMs = -1;
    bool nextSacdArmed = false;
    QString nextSacdIso;
    int nextSacdArea = 0;
    int nextSacdTrack = -1;
    Take nextFileTake;
    bool nextFileArmed = false;
    int queueSeq = 0; // raised by every change of the queue; a late disc answer arms nothing

    // The format line of what plays, under engineMutex.
    QString formatInfo, fmtRate, fmtEnc, fmtChan, fmtPath;
    bool dopFirstTimeFlag = false;
    QString fmtCodec;
    QString signalPathText;
    bool fmtLossy = false;
    QString currentDeviceId = QStringLiteral("default");
    QString lastGoodDevice;
    int lastGoodFailures = 0; // under engineMutex

    QTimer *pollTimer = nullptr;
    int lastPlayState = 0;      // GUI thread: the play state last told by playingChanged
    qint64 lastDuration = -1;   // GUI thread
    int lastGeneration = -1;    // GUI thread
    bool goodNoted = false;     // GUI thread

    QThreadPool waysPool;
    std::atomic<int> factsTicket{0};
    QThreadPool factsPool;
};
