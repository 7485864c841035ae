/*
 * Carries requests to play, stop, seek or change the output to one engine thread and brings its
 * results back as signals. Each play or stop raises a generation number under engineMutex; run()
 * copies the request with its number, unlocks, and calls the player for that kind of source. A
 * player whose number no longer matches is out of date, and its end or failure is ignored. Ends
 * and failures are left as flags that poll() takes and announces. The gapless queue shares the
 * mutex but leaves the generation alone, so filling it does not disturb what plays.
 */
#include "audio/audioengine.h"

#include "common/crashrecord.h"
#include "common/platform.h"
#include "common/settings.h"
#include "audio/audiosink.h"
#include "audio/filefacts.h"

#include <QtCore/QFileInfo>
#include <QtCore/QMetaObject>
#include <QtCore/QThread>

extern "C" {
#include <libavutil/error.h>
}

#include <climits>

using velmora::AudioSink;

AudioEngine::AudioEngine(std::unique_ptr<velmora::AudioSink> output, QObject *parent)
    : QObject(parent)
    , sink(std::move(output))
{
    // One thread makes the fact requests run one after another, so a newer ticket can overtake
    // those still waiting.
    factsPool.setMaxThreadCount(1);
    pollTimer = new QTimer(this);
    pollTimer->setInterval(200);
    connect(pollTimer, &QTimer::timeout, this, &AudioEngine::poll);
    pollTimer->start();
    {
        // Read before the engine thread exists, so lastGoodDevice needs no lock here.
        velmora::Settings s;
        lastGoodDevice = s.value(QStringLiteral("audio/lastGoodDevice")).toString();
    }
    // Started last, because run() uses the members at once. devicePending begins as true, so the
    // first pass probes the current output unless a play is already waiting.
    engineThread = std::thread([this] { run(); });
}

// The engine thread is told to quit and joined before the members it uses go away. The pools are
// emptied and waited for, since their jobs hold a pointer to this object.
AudioEngine::~AudioEngine()
{
    quitting.store(true);
    {
        std::lock_guard<std::mutex> lock(engineMutex);
        generation.fetch_add(1);
    }
    wake();
    if (engineThread.joinable())
        engineThread.join();
    if (listingThread.joinable())
        listingThread.join();
    // Changing the ticket lets a collection that is under way find itself superseded, which
    // shortens the wait below.
    factsTicket.store(-1);
    factsPool.clear();
    factsPool.waitForDone();
    waysPool.clear();
    waysPool.waitForDone();
    // The sink goes last with the members: the output was closed by the player that used it.
}

// ---------------------------------------------------------------------------------------------
// Properties

QString AudioEngine::getFormatInfo() const
{
    std::lock_guard<std::mutex> lock(engineMutex);
    return formatInfo;
}
QString AudioEngine::getFmtRate() const
{
    std::lock_guard<std::mutex> lock(engineMutex);
    return fmtRate;
}
QString AudioEngine::getFmtEnc() const
{
    std::lock_guard<std::mutex> lock(engineMutex);
    return fmtEnc;
}
QString AudioEngine::getFmtChan() const
{
    std::lock_guard<std::mutex> lock(engineMutex);
    return fmtChan;
}
QString AudioEngine::getFmtPath() const
{
    std::lock_guard<std::mutex> lock(engineMutex);
    return fmtPath;
}
QString AudioEngine::getFmtCodec() const
{
    std::lock_guard<std::mutex> lock(engineMutex);
    return fmtCodec;
}
bool AudioEngine::dopFirstTime() const
{
    std::lock_guard<std::mutex> lock(engineMutex);
    // The flag alone is not enough: fail() clears fmtPath but leaves the flag set, so without the
    // second test a failed play would still count as DoP.
    return dopFirstTimeFlag && fmtPath == QLatin1String("DoP");
}
bool AudioEngine::getFmtLossy() const
{
    std::lock_guard<std::mutex> lock(engineMutex);
    return fmtLossy;
}
QString AudioEngine::currentDevice() const
{
    std::lock_guard<std::mutex> lock(engineMutex);
    return currentDeviceId;
}
QString AudioEngine::getDopQuestion() const
{
    std::lock_guard<std::mutex> lock(engineMutex);
    return dopQuestion;
}
bool AudioEngine::nativeDsdPossible() const
{
    return sink && sink->nativeDsdPossible();
}

// ---------------------------------------------------------------------------------------------
// Requests

void AudioEngine::wake()
{
    // Lock and unlock first so that a wake cannot fall between the engine thread's test of its
    // wait condition and its wait.
    { std::lock_guard<std::mutex> lock(engineMutex); }
    requestCond.notify_all();
}

// Makes the new request, the dropped seek, the raised generation and the play state one step for
// whoever holds the lock. writeRequest runs with engineMutex held, so it must not call anything
// that locks it, such as the format getters or queueNext; the mutex is not recursive.
void AudioEngine::hand(const std::function<void()> &writeRequest)
{
    {
        std::lock_guard<std::mutex> lock(engineMutex);
        writeRequest();
        pendingSeek.store(-1);
        // From here on the play in progress is out of date; its end or failure can no longer touch
        // the state set below.
        generation.fetch_add(1);
        clearEndFlags();
        // Under the lock, so that a play ending at this moment cannot store its stop over it.
        playState.store(1);
    }
    wake();
}

void AudioEngine::play(const QString &filePath, qlonglong startMs, qlonglong endMs)
{
    hand([&] {
        requestPath = filePath;
        requestStartMs = startMs;
        requestEndMs = endMs;
        // The kinds are cleared together because run() tests them in a fixed order, comparison
        // first and plain file last. A flag left from an earlier request would win over this one.
        requestIsSacd = requestIsDvdAudio = requestIsBluray = requestIsDsdFile = false;
        requestIsCompare = false;
        nextFileArmed = nextSacdArmed = false;
        nextDvdAudioArmed.store(false);
        // The queue belonged to the track being replaced. Raising the number also keeps a disc
        // answer still on its way from arming a next track for it.
        ++queueSeq;
    });
}

void AudioEngine::playDsdFile(const QString &path)
{
    hand([&] {
        requestPath = path;
        requestIsSacd = requestIsDvdAudio = requestIsBluray = false;
        requestIsCompare = false;
        requestIsDsdFile = true;
        nextFileArmed = nextSacdArmed = false;
        nextDvdAudioArmed.store(false);
        ++queueSeq;
    });
}

void AudioEngine::playSacd(const QString &isoPath, int area, int track)
{
    hand([&] {
        // The path is set for discs too, although the player gets requestDiscPath: run() takes a
        // non-empty requestPath as the sign that a request waits.
        requestPath = isoPath;
        requestIsSacd = true;
        requestIsDvdAudio = requestIsBluray = requestIsDsdFile = requestIsCompare = false;
        requestDiscPath = isoPath;
        requestArea = area;
        requestTrack = track;
    });
}

void AudioEngine::playDvdAudio(const QString &imagePath, int track)
{
    hand([&] {
        requestPath = imagePath;
        requestIsDvdAudio = true;
        requestIsSacd = requestIsBluray = requestIsDsdFile = requestIsCompare = false;
        requestDiscPath = imagePath;
        requestArea = 0;
        requestTrack = track;
    });
}

void AudioEngine::playBluray(const QString &discPath, int record, int track)
{
    hand([&] {
        requestPath = discPath;
        requestIsBluray = true;
        requestIsSacd = requestIsDvdAudio = requestIsDsdFile = requestIsCompare = false;
        requestDiscPath = discPath;
        requestRecord = record;
        requestArea = 0;
        requestTrack = track;
    });
}

void AudioEngine::pause()
{
    // Only a playing state becomes paused. A plain store could turn a stop that landed just before
    // into a pause.
    int expected = 1;
    // The player may be sleeping ahead of the clock; woken, it stops its clock at once, or a
    // short pause would go on counting as play.
    if (playState.compare_exchange_strong(expected, 2))
        wake();
}

void AudioEngine::resume()
{
    // Does nothing unless paused, so resuming after a stop does not start anything.
    int expected = 2;
    if (playState.compare_exchange_strong(expected, 1))
        wake();
}

void AudioEngine::stop()
{
    playState.store(0);
    {
        std::lock_guard<std::mutex> lock(engineMutex);
        // run() empties requestPath when it takes a request, so a path still here means that the
        // comparison has not started. No player will report its stop, so the flag is raised here.
        if (requestIsCompare && !requestPath.isEmpty())
            compareStoppedFlag.store(true);
        requestPath.clear();
        requestIsCompare = false;
        pendingSeek.store(-1);
        // Raised along with the state, so that a player sees the stop even if a new play sets the
        // state back to 1 before it looks.
        generation.fetch_add(1);
        // A track that ended just before the stop must not start the next one after it.
        clearEndFlags();
    }
    requestCond.notify_all();
    // Said now, not at the next poll: a play asked before that poll would otherwise leave QML
    // bindings that read the stop believing nothing plays.
    if (QThread::currentThread() == thread() && lastPlayState != 0) {
        // Recorded so that the next poll sees no difference and does not announce the same stop
        // again. Other threads leave this to the poll, because lastPlayState belongs to the GUI
        // thread.
        lastPlayState = 0;
        emit playingChanged();
    }
}

// compareStoppedFlag is left out on purpose of order: stop() may raise it just before this call,
// and it has to survive until the poll.
void AudioEngine::clearEndFlags()
{
    finishedFlag.store(false);
    compareFinishedFlag.store(false);
    failedFlag.store(false);
    outputLostFlag.store(false);
}

bool AudioEngine::endNaturally(int gen, std::atomic<bool> &endedFlag)
{
    std::lock_guard<std::mutex> lock(engineMutex);
    // One step with the generation test: a request that lands now either came first (and this
    // play is no longer current) or comes after and finds its own play state untouched.
    if (!isCurrent(gen))
        return false;
    playState.store(0);
    endedFlag.store(true);
    return true;
}

void AudioEngine::seek(qlonglong ms)
{
    // The clamp keeps the time within the low 32 bits, so it cannot spill into the generation
    // above them. Generation 3 and 5000 ms pack to 12884906888.
    const qint64 clamped = std::clamp<qint64>(ms, 0, INT_MAX);
    pendingSeek.store((qint64(generation.load()) << 32) | clamped);
    wake();
    // Set at once, so that the position shown jumps to the target without waiting for the engine
    // thread.
    positionMs.store(clamped);
    emit positionChanged();
}

bool AudioEngine::seekWaiting(int gen) const
{
    const qint64 s = pendingSeek.load();
    // The upper half brings back the generation the seek was made for, 3 in a value of
    // 12884906888. A seek meant for an earlier play thus does not move the current one.
    return s != -1 && int(s >> 32) == gen;
}

void AudioEngine::setDevice(const QString &alsaDevice)
{
    {
        std::lock_guard<std::mutex> lock(engineMutex);
        currentDeviceId = alsaDevice.isEmpty() ? QStringLiteral("default") : alsaDevice;
        // Makes run() probe the new output, but only once no play is ready to start; the mark
        // stays up until then.
        devicePending.store(true);
    }
    requestCond.notify_all();
    // Emitted after the lock is released, because a directly connected slot may read
    // currentDevice(), which takes the same mutex.
    emit deviceChanged();
}

void AudioEngine::fallBackToDefault()
{
    {
        std::lock_guard<std::mutex> lock(engineMutex);
        // Already on the default there is nothing to change and no signal is sent. Unlike
        // setDevice(), this does not ask for a probe.
        if (currentDeviceId == QLatin1String("default"))
            return;
        currentDeviceId = QStringLiteral("default");
    }
    // Emitted on the engine thread; Qt queues it to receivers on the GUI thread.
    emit deviceChanged();
}

bool AudioEngine::showAllOutputs()
{
    velmora::Settings s;
    return s.value(QStringLiteral("audio/showAllOutputs"), false).toBool();
}

void AudioEngine::setShowAllOutputs(bool on)
{
    velmora::Settings s;
    s.setValue(QStringLiteral("audio/showAllOutputs"), on);
}

void AudioEngine::setTapEnabled(bool on)
{
    tap.enabled.store(on);
}

// ---------------------------------------------------------------------------------------------
// The gapless queue: none of these wakes the engine thread, which looks at it near an end.

void AudioEngine::queueNext(const QString &path, qlonglong startMs, qlonglong endMs)
{
    std::lock_guard<std::mutex> lock(engineMutex);
    ++queueSeq;
    nextFilePath = path;
    nextFileStartMs = startMs;
    nextFileEndMs = endMs;
    // Starts from an empty take, or options of the track queued before, such as fromDsd, would
    // carry over to this one.
    nextFileTake = Take();
    // At most one kind of next track is armed at a time, so each queue method disarms the other
    // two.
    nextFileArmed = true;
    nextSacdArmed = false;
    nextDvdAudioArmed.store(false);
}

void AudioEngine::queueNextDsdFile(const QString &path)
{
    std::lock_guard<std::mutex> lock(engineMutex);
    ++queueSeq;
    nextFilePath = path;
    nextFileStartMs = 0;
    nextFileEndMs = -1;
    nextFileTake = Take();
    // Marks the file as DSD for the player, which otherwise gets it by the same route as any
    // queued file.
    nextFileTake.fromDsd = true;
    nextFileArmed = true;
    nextSacdArmed = false;
    nextDvdAudioArmed.store(false);
}

void AudioEngine::queueNextSacd(const QString &isoPath, int area, int track)
{
    std::lock_guard<std::mutex> lock(engineMutex);
    ++queueSeq;
    nextSacdIso = isoPath;
    nextSacdArea = area;
    nextSacdTrack = track;
    nextSacdArmed = true;
    nextFileArmed = false;
    nextDvdAudioArmed.store(false);
}

void AudioEngine::queueNextDvdAudio(const QString &imagePath, int track)
{
    std::lock_guard<std::mutex> lock(engineMutex);
    ++queueSeq;
    nextDvdAudioImage = imagePath;
    nextDvdAudioTrack = track;
    nextDvdAudioArmed.store(true);
    nextFileArmed = false;
    nextSacdArmed = false;
}

void AudioEngine::clearQueue()
{
    std::lock_guard<std::mutex> lock(engineMutex);
    // Only the armed marks are dropped; the old paths stay behind, so a reader must test the mark
    // before using a path.
    ++queueSeq;
    nextFileArmed = false;
    nextSacdArmed = false;
    nextDvdAudioArmed.store(false);
}

// ---------------------------------------------------------------------------------------------
// The engine thread

std::function<bool()> AudioEngine::superseded(int gen) const
{
    // The opposite of isCurrent(), as a function that long work can ask repeatedly. It holds a
    // pointer to the engine and must not outlive it.
    return [this, gen] { return quitting.load() || generation.load() != gen; };
}

void AudioEngine::run()
{
    // A crash while decoding must still be recorded, even when it overflowed this thread's stack.
    velmora::platform::ensureAltSignalStack();
    velmora::platform::audioThreadSetup();
    while (!quitting.load()) {
        std::unique_lock<std::mutex> lock(engineMutex);
        // A paused request does not satisfy the condition; it waits until resume() sets the state
        // to 1 and wakes the thread.
        requestCond.wait(lock, [this] {
            return quitting.load() || devicePending.load()
                   || (!requestPath.isEmpty() && playState.load() == 1);
        });
        if (quitting.load())
            break;
        const bool ready = !requestPath.isEmpty() && playState.load() == 1;
        // A ready play goes before a pending probe, which is then done on a later pass.
        if (!devicePending.load() || ready) {
            // pause() and stop() change playState without this lock, so the state can differ from
            // the one that ended the wait.
            if (!ready)
                continue; // woken for nothing that can run
            // Everything is copied while locked, because the next request may overwrite these
            // members while this one plays.
            const QString path = requestPath;
            const qint64 startMs = requestStartMs;
            const qint64 endMs = requestEndMs;
            const bool isSacd = requestIsSacd, isDvdAudio = requestIsDvdAudio, isBluray = requestIsBluray;
            const bool isDsdFile = requestIsDsdFile;
            const bool isCompare = requestIsCompare;
            std::vector<CompareSource> sources;
            int compareRate = 0;
            qint64 fromMs = 0;
            if (isCompare) {
                sources = std::move(requestSources);
                // A vector that was moved from has no promised content, so it is emptied
                // explicitly.
                requestSources.clear();
                compareRate = requestCompareRate;
                fromMs = requestFromMs;
            }
            const QString discPath = requestDiscPath;
            const int area = requestArea, track = requestTrack, record = requestRecord;
            // Marks the request as taken; otherwise the loop would find it again and play it a
            // second time.
            requestPath.clear();
            playingSource = (isSacd || isDvdAudio || isBluray) ? discPath : path;
            // Read under the same lock as the request, so the number belongs to exactly this one.
            const int gen = generation.load();
            // The players run for a whole track or longer. With the mutex held, callers would
            // block in hand() and stop().
            lock.unlock();
            outputGone.store(false);
            if (isCompare) {
                decodeAndPlayCompare(std::move(sources), compareRate, fromMs, gen);
            } else if (isSacd) {
                decodeAndPlaySacd(discPath, area, track, gen);
            } else if (isDvdAudio) {
                playDvdAudioTake(discPath, track, gen);
            } else if (isBluray) {
                playBlurayTake(discPath, record, track, gen);
            } else if (isDsdFile) {
                decodeAndPlayDsdFile(path, gen);
            } else {
                decodeAndPlay(path, startMs, endMs, Take(), gen);
            }
            continue;
        }
        // Lowered before the probe, so that a setDevice() arriving during it raises the mark again
        // and gets a pass of its own.
        devicePending.store(false);
        const QString device = currentDeviceId;
        lock.unlock();
        probeCaps(device);
    }
}

// ---------------------------------------------------------------------------------------------
// The poll: the engine thread's atomics become change and event signals on the GUI thread.

void AudioEngine::poll()
{
    emit positionChanged();
    const bool isPlaying = playState.load() == 1;
    const int gen = generation.load();
    if (gen != lastGeneration) {
        // A new play has to prove its output again, so the mark is lowered with each change of
        // generation.
        lastGeneration = gen;
        goodNoted = false;
    }
    // An output counts as good once the position has passed 400 ms in a playing state, and is
    // noted once per generation.
    if (isPlaying && !goodNoted && positionMs.load() > 400) {
        noteGoodDevice();
        goodNoted = true;
    }
    // Paused to stopped is a change too: "paused" is told by the same signal.
    const int state = playState.load();
    if (state != lastPlayState) {
        lastPlayState = state;
        emit playingChanged();
    }
    const qint64 dur = durationMs.load();
    if (dur != lastDuration) {
        lastDuration = dur;
        emit durationChanged();
    }
    // Exchange reads and lowers the mark in one step, so a change made right after it is kept for
    // the next poll.
    if (statusDirty.exchange(false))
        emit statusChanged();
    // The play may have ended after the state was read above, so playingChanged is sent here as
    // well. It goes before trackFinished, so that listeners see the stop before a slot starts the
    // next track.
    if (finishedFlag.exchange(false)) {
        emit playingChanged();
        emit trackFinished();
    }
    if (compareFinishedFlag.exchange(false)) {
        emit playingChanged();
        emit compareFinished();
    }
    if (compareStoppedFlag.exchange(false))
        emit compareStopped();
    if (failedFlag.exchange(false)) {
        emit playingChanged();
        emit trackFailed();
    }
    if (outputLostFlag.exchange(false)) {
        emit playingChanged();
        emit outputLost();
    }
}

void AudioEngine::noteGoodDevice()
{
    QString device;
    {
        std::lock_guard<std::mutex> lock(engineMutex);
        // Nothing is written while the same output keeps working, which spares the settings a
        // write for each track.
        if (lastGoodDevice == currentDeviceId && lastGoodFailures == 0)
            return;
        lastGoodDevice = currentDeviceId;
        lastGoodFailures = 0;
        device = lastGoodDevice;
    }
    // The settings are written after the lock is released, so that the engine thread does not wait
    // on them.
    velmora::Settings s;
    s.setValue(QStringLiteral("audio/lastGoodDevice"), device);
}

// ---------------------------------------------------------------------------------------------
// Failure report and file blame

void AudioEngine::fail(const QString &message, bool fileIsToBlame, int gen)
{
    // Held to the end, so that no new request can slip in between the generation test and the
    // changes. The caller must not hold engineMutex.
    std::lock_guard<std::mutex> lock(engineMutex);
    // A failure of a play already replaced by a newer request or a stop changes nothing.
    if (generation.load() != gen)
        return;
    qWarning().noquote() << QStringLiteral("[audio] cannot play (%1): %2")
                                .arg(fileIsToBlame ? QStringLiteral("skip") : QStringLiteral("stop"), message);
    // The message takes the place of the format line, and the other format texts are emptied so
    // that none describes the failed play.
    formatInfo = message;
    fmtRate.clear();
    fmtEnc.clear();
    fmtChan.clear();
    fmtPath.clear();
    fmtCodec.clear();
    fmtLossy = false;
    bitPerfect.store(false);
    statusLevel.store(2);
    volumeKeysSet.store(false);
    statusDirty.store(true);
    playState.store(0);
    // Decides which signal the poll sends: trackFailed when the file is at fault, outputLost when
    // it is anything else.
    if (fileIsToBlame)
        failedFlag.store(true);
    else
        outputLostFlag.store(true);
    // A comparison that cannot go on has stopped: its session must hear it, not wait for an end.
    if (requestIsCompare)
        compareStoppedFlag.store(true);
}

// Reports a file as damaged only if it still exists and the error speaks about its content.
// AVERROR_INVALIDDATA, for example, passes the switch and is reported with the given reason.
void AudioEngine::blame(const QString &path, int averror, const QString &why)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    // Missing, unreadable, timed out or cancelled says nothing about the file itself.
    switch (averror) {
    case AVERROR(EPERM):
    case AVERROR(ENOENT):
    case AVERROR(EIO):
    case AVERROR(EAGAIN):
    case AVERROR(EACCES):
    case AVERROR(ETIMEDOUT):
    case AVERROR_EXIT:
        return;
    default:
        break;
    }
    emit fileBlamed(path, why);
}

// ---------------------------------------------------------------------------------------------
// File facts for the record page, and the files the engine holds open

void AudioEngine::requestFileFacts(const QStringList &paths, int ticket)
{
    const QStringList distinct = velmora::facts::distinctPaths(paths);
    if (distinct.isEmpty()) {
        // Answered before this call returns, unlike a real collection. The current ticket is not
        // changed, so one under way goes on.
        emit fileFactsReady(ticket, QVariantMap());
        return;
    }
    // Set before the job is queued, so that an earlier collection can see the newer ticket. A
    // superseded one ends without any signal.
    factsTicket.exchange(ticket);
    factsPool.start([this, distinct, ticket] {
        bool superseded = false;
        const QVariantMap facts = velmora::facts::collectFileFacts(distinct, ticket, factsTicket, &superseded);
        if (superseded)
            return;
        // Brings the result from the pool thread to this object's own thread; Qt discards the
        // queued call if the object is destroyed first.
        QMetaObject::invokeMethod(this, [this, ticket, facts] { emit fileFactsReady(ticket, facts); },
                                  Qt::QueuedConnection);
    });
}

QStringList AudioEngine::openFiles()
{
    std::lock_guard<std::mutex> lock(engineMutex);
    QStringList out;
    // playingSource keeps its value after a play ends, so the state decides whether it still
    // counts as open.
    if (playState.load() == 0)
        return out;
    if (!playingSource.isEmpty())
        out.append(playingSource);
    // Two tracks may lie in one file with different times, so the next path is listed only if it
    // is not there already.
    if (nextFileArmed && !nextFilePath.isEmpty() && !out.contains(nextFilePath))
        out.append(nextFilePath);
    return out;
}
