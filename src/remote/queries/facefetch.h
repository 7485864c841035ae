// The photograph downloads of one image worker: a queue of at most 60 file names, newest first,
// taken by at most three detached download threads. The worker and every running thread hold a
// reference; the last one to let go frees it.
#pragma once
#include "remote/queries/remoteworker.h"

#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <atomic>
#include <functional>

namespace velmora {

struct RemoteWorker::FaceFetch
{
    static constexpr int kQueueLimit = 60;
    static constexpr int kThreadLimit = 3;
    static constexpr int kLeastWidth = 640;

    enum class Queued { Refused, Taken, StartThread };

    // Guards every field below but stop.
    QMutex mutex;
    QSet<QString> busy;             // being downloaded now
    QHash<QString, int> maxWidth;   // the widest the services gave, when less than was asked
    QHash<QString, int> wanted;     // the largest size asked while queued
    QStringList queue;              // newest first
    QSet<QString> failed;           // came broken: not asked again this run
    int threads = 0;                // download threads running or starting
    std::atomic<bool> stop{false};

    // Under mutex: puts file at the front of the queue (dropping the oldest past 60). Refused for
    // a file that failed; StartThread when the caller is to start one more thread, already counted.
    Queued take(const QString &file, int size);
};

// Body of one download thread: takes names until the queue is empty or stop is set.
void faceFetchLoop(std::shared_ptr<RemoteWorker::FaceFetch> state);

} // namespace velmora
