// Reads a large source ahead of its decoder on a thread of its own, so a slow drive never makes
// the engine thread wait in the middle of a track.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

struct AVFormatContext;
struct AVInputFormat;
struct AVDictionary;
struct AVIOContext;

namespace velmora::readahead {

using StopFunction = std::function<bool()>;

// The state of one reader, shared by its handles and its filling thread. Every field below the
// mutex is guarded by it.
struct Shared
{
    std::mutex mutex;
    std::condition_variable dataReady; // readers wait here; notified after each chunk, error or end
    std::condition_variable spaceFree; // the filling thread waits here
    std::unique_ptr<char[]> ring; // null after stop
    int64_t capacity = 0;
    int64_t behind = 0; // bytes before the read position kept for short backward seeks
    int64_t fileSize = 0;
    int64_t windowStart = 0; // file offsets [windowStart, windowEnd) are valid in the ring
    int64_t windowEnd = 0;
    int64_t readPosition = 0;
    uint32_t generation = 0; // bumped by every window restart; older chunks are discarded
    bool atEnd = false;
    bool stopped = false;
    bool readerWaited = false; // a reader used up what was buffered and waited for more, once
    int32_t error = 0; // 0 none, 2 the file could not be opened, 5 a read or seek failed
    QByteArray path;
};

struct RingSize
{
    int64_t capacity = 0;
    int64_t behind = 0;
};

// Ring and look-behind sizes for a file of the given size; files below about 48 MiB are held whole.
RingSize ringSizeFor(int64_t fileSize);

// A handle on one read-ahead state. The owner calls close() and then deletes it; destruction
// closes a handle that was not closed.
class Reader
{
public:
    Reader(std::shared_ptr<Shared> shared, StopFunction stop);
    ~Reader();
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    // Bytes copied (1..length), 0 at the end of the file, -1 after a read error, -2 when the stop
    // function asked to stop while data was missing.
    int32_t read(char *destination, int32_t length);
    bool seek(int64_t offset);
    void close();

    // For the FFmpeg seek callback and for tests.
    const std::shared_ptr<Shared> &shared() const { return m_shared; }

private:
    std::shared_ptr<Shared> m_shared;
    StopFunction m_stop;
};

// Makes the shared state and starts its detached filling thread at startOffset (negative counts
// as 0); null when the ring cannot be allocated or the thread cannot start.
std::shared_ptr<Shared> start(const QString &path, int64_t startOffset);
std::unique_ptr<Reader> open(const QString &path, StopFunction stop, int64_t startOffset);

// An FFmpeg input whose custom I/O reads through a reader; answers FFmpeg's result code, and
// AVERROR(ENOMEM) without a context when the reader cannot be made (open the path directly then).
int openInput(AVFormatContext **context, const QString &path, const AVInputFormat *format,
              AVDictionary **options, StopFunction stop);
// Frees a custom I/O context made by openInput (after avformat_close_input); false and nothing
// freed for any other context.
bool closeInput(AVIOContext *io);

// True while some live reader has less than 4 MiB buffered ahead of its read position.
bool anyStarving();

bool isPlainLocalFile(const QString &path);

} // namespace velmora::readahead
