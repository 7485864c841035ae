// One track of the library prepared for a phone as HTTP Live Streaming: on a thread of its own it
// decodes the track, encodes ALAC (and AAC when asked) and cuts numbered six-second fragments that
// the endpoint's pool threads wait for. It works at most three segments ahead of the highest one
// asked for and keeps only the segments around the player's position. Always held in a shared
// pointer; the last holder's destructor stops and joins the thread.
#pragma once

#include "audio/transcoder.h"
#include "media/hlsformat.h"

#include <QtCore/QByteArray>
#include <QtCore/QElapsedTimer>
#include <QtCore/QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

struct AVPacket;

namespace velmora::hls {

enum class WaitResult { Ready = 0, PastEnd = 1, Failed = 2, TimedOut = 3, Stopped = 4 };

class Session
{
public:
    // Fills the Job for a start offset in ms; 0 when ready, else an HTTP status with the text.
    using JobMaker = std::function<int(Transcoder::Job *job, QString *error, const std::atomic<bool> *stop,
                                       int64_t offsetMs)>;

    Session(JobMaker jobMaker, int segmentCount, int firstSegment, bool withAac);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    WaitResult waitSegment(int segment, QByteArray *bytes, QString *error, int timeoutMs, Kind kind);
    bool canServe(int segment);
    qint64 idleMs();
    int status();
    // The next ALAC segment the thread will finish.
    int nextSegment();
    void stop();

    int firstSegment() const { return m_firstSegment; }
    int segmentCount() const { return m_segmentCount; }
    bool withAac() const { return m_withAac; }

    // Called once by the destructor after the thread has ended; set before the session is shared
    // across threads (the endpoint's retirement sets it on its own thread before stop()).
    std::function<void()> onGone;

    static QByteArray mediaPlaylist(int64_t lengthMs, const QString &query, Kind kind);
    static QByteArray masterPlaylist(const QString &query, bool withAlac, bool withAac);

    // The thread's own working state (hlsproducer.h).
    struct Producer;

private:

    void run();
    // Under no lock: stores a finished segment and waits while the session is far enough ahead.
    bool storeAlac(int segment, QByteArray bytes);
    void storeAac(int segment, QByteArray bytes);
    void stopAac(Producer &p, const QString &why);
    bool onFrames(Producer &p, const float *frames, int count);
    QString openAlacWriter(Producer &p, int segment);
    bool closeSegment(Producer &p);
    bool encodeAac(Producer &p, int rest);
    bool drainAac(Producer &p);
    bool writeAacPacket(Producer &p, AVPacket *packet);
    bool closeAacSegment(Producer &p);
    bool finishAac(Producer &p);
    void finishAlone(const QString &error, int status);

    // Set at construction, read by every thread.
    Transcoder::Job m_job; // the session's thread only
    const JobMaker m_jobMaker;
    const int m_segmentCount;
    const int m_firstSegment;
    const bool m_withAac;

    std::mutex m_mutex; // guards every member below but m_stopFlag
    std::condition_variable m_changed;
    std::map<int, QByteArray> m_alacSegments;
    std::map<int, QByteArray> m_aacSegments;
    std::multiset<int> m_waiters;
    QString m_aacError;
    int m_nextSegment;
    int m_highestAsked;
    bool m_ended = false;
    QString m_error;
    QElapsedTimer m_failedSeen;
    int m_failureStatus = 500;
    std::atomic<bool> m_stopFlag{false}; // written under m_mutex, read anywhere without it
    QElapsedTimer m_lastAsked;
    QElapsedTimer m_created;
    std::thread m_thread;
};

} // namespace velmora::hls
