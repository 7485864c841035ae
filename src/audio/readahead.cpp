#include "audio/readahead.h"

#include "common/crashrecord.h"

#include <QtCore/QFileInfo>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <pthread.h>
#include <set>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace velmora::readahead {

namespace {

constexpr int64_t kChunk = 262144;
constexpr int64_t kFirstChunk = 65536; // a quick first chunk after a start or a restart
constexpr int64_t kSpare = 262144;
constexpr int64_t kMaxRing = 50331648;
constexpr int64_t kMinRing = 524288;
constexpr int64_t kStarving = 4194304;
constexpr int kIoBuffer = 65536;
constexpr std::chrono::milliseconds kHoldAfterFirstBlock{250};

// Readers that anyStarving() looks at; entries of freed states are swept at each start.
std::mutex g_listMutex;
std::vector<std::weak_ptr<Shared>> g_readers;

// Custom I/O contexts made by openInput, so closeInput can tell them from any other.
std::mutex g_inputMutex;
std::set<AVIOContext *> g_inputs;

void copyIntoRing(Shared &s, int64_t offset, const char *src, int64_t n)
{
    const int64_t at = offset % s.capacity;
    const int64_t first = std::min(n, s.capacity - at);
    std::memcpy(s.ring.get() + at, src, size_t(first));
    if (n > first)
        std::memcpy(s.ring.get(), src + first, size_t(n - first));
}

void copyFromRing(const Shared &s, int64_t offset, char *dst, int64_t n)
{
    const int64_t at = offset % s.capacity;
    const int64_t first = std::min(n, s.capacity - at);
    std::memcpy(dst, s.ring.get() + at, size_t(first));
    if (n > first)
        std::memcpy(dst + first, s.ring.get(), size_t(n - first));
}

void fill(const std::shared_ptr<Shared> &sp)
{
    Shared &s = *sp;
    FILE *file = std::fopen(s.path.constData(), "rb");
    if (!file) {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.error = 2;
        s.dataReady.notify_all();
        return;
    }
    std::unique_ptr<char[]> chunk(new (std::nothrow) char[kChunk]);
    if (!chunk) {
        std::fclose(file);
        std::lock_guard<std::mutex> lock(s.mutex);
        s.error = 5;
        s.dataReady.notify_all();
        return;
    }
    int64_t filePosition = 0;
    bool haveRead = false;
    uint32_t lastGeneration = 0;
    // After the first block the filling holds back until a reader comes back for more, a seek
    // moves the window or a moment has passed: the opener parses that block (and playback
    // starts) without this thread competing for a processor and the lock.
    bool holding = false;
    uint32_t heldGeneration = 0;
    std::chrono::steady_clock::time_point holdUntil;

    for (;;) {
        std::unique_lock<std::mutex> lock(s.mutex);
        auto slideWindow = [&s] {
            if (s.readPosition - s.behind > s.windowStart)
                s.windowStart = s.readPosition - s.behind;
        };
        auto mustWait = [&] {
            if (holding && (s.readerWaited || s.generation != heldGeneration))
                holding = false;
            return holding || s.atEnd || s.error != 0 || s.capacity - (s.windowEnd - s.windowStart) < kSpare;
        };
        slideWindow();
        if (s.stopped) {
            std::fclose(file);
            return;
        }
        while (mustWait()) {
            if (!holding)
                s.spaceFree.wait(lock);
            else if (s.spaceFree.wait_until(lock, holdUntil) == std::cv_status::timeout)
                holding = false;
            slideWindow();
            if (s.stopped) {
                std::fclose(file);
                return;
            }
        }
        const uint32_t generation = s.generation;
        const int64_t offset = s.windowEnd;
        lock.unlock();

        // The disk is touched only outside the lock, so readers never wait on it.
        if (offset != filePosition) {
            if (fseeko(file, off_t(offset), SEEK_SET) != 0) {
                std::lock_guard<std::mutex> relock(s.mutex);
                if (generation == s.generation) {
                    s.error = 5;
                    s.dataReady.notify_all();
                }
                continue;
            }
            filePosition = offset;
        }
        const int64_t want = (haveRead && lastGeneration == generation) ? kChunk : kFirstChunk;
        const size_t got = std::fread(chunk.get(), 1, size_t(want), file);
        filePosition = offset + int64_t(got);
        bool failed = false;
        if (int64_t(got) < want) {
            failed = std::ferror(file) != 0;
            std::clearerr(file);
        }

        lock.lock();
        if (s.stopped) {
            std::fclose(file);
            return;
        }
        if (generation == s.generation) {
            copyIntoRing(s, offset, chunk.get(), int64_t(got));
            s.windowEnd += int64_t(got);
            if (failed)
                s.error = 5;
            else if (int64_t(got) < want)
                s.atEnd = true;
        }
        s.dataReady.notify_all();
        if (!haveRead) {
            holding = true;
            heldGeneration = generation;
            holdUntil = std::chrono::steady_clock::now() + kHoldAfterFirstBlock;
        }
        lastGeneration = generation;
        haveRead = true;
    }
}

void *fillThread(void *arg)
{
    std::unique_ptr<std::shared_ptr<Shared>> shared(static_cast<std::shared_ptr<Shared> *>(arg));
    // A slow or failing disk is where this thread is most likely to meet a fault worth recording.
    velmora::platform::ensureAltSignalStack();
    fill(*shared);
    return nullptr;
}

int readCallback(void *opaque, uint8_t *buf, int size)
{
    auto *reader = static_cast<Reader *>(opaque);
    const int32_t n = reader->read(reinterpret_cast<char *>(buf), size);
    if (n > 0)
        return n;
    if (n == 0)
        return AVERROR_EOF;
    if (n == -2)
        return AVERROR_EXIT;
    return AVERROR(EIO);
}

int64_t seekCallback(void *opaque, int64_t offset, int whence)
{
    auto *reader = static_cast<Reader *>(opaque);
    const std::shared_ptr<Shared> &s = reader->shared();
    whence &= ~AVSEEK_FORCE;
    int64_t fileSize = 0;
    int64_t readPosition = 0;
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        fileSize = s->fileSize;
        readPosition = s->readPosition;
    }
    if (whence == AVSEEK_SIZE)
        return fileSize < 0 ? AVERROR(ENOSYS) : fileSize;
    int64_t target = 0;
    switch (whence) {
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = readPosition + offset;
        break;
    case SEEK_END:
        if (fileSize < 0)
            return AVERROR(EINVAL);
        target = fileSize + offset;
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (target < 0)
        return AVERROR(EINVAL);
    reader->seek(target);
    return target;
}

} // namespace

RingSize ringSizeFor(int64_t fileSize)
{
    const int64_t wanted = fileSize + kSpare;
    if (fileSize <= 0 || wanted >= kMaxRing)
        return {kMaxRing, 2097152};
    if (wanted < kMinRing)
        return {kMinRing, 65536};
    if (wanted >= 16777216)
        return {wanted, 2097152};
    return {wanted, wanted / 8};
}

Reader::Reader(std::shared_ptr<Shared> shared, StopFunction stop)
    : m_shared(std::move(shared)), m_stop(std::move(stop))
{
}

Reader::~Reader()
{
    close();
}

int32_t Reader::read(char *destination, int32_t length)
{
    if (length <= 0 || !m_shared)
        return 0;
    Shared &s = *m_shared;
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
        if (s.readPosition < s.windowEnd && s.ring) {
            const int64_t n = std::min<int64_t>(s.windowEnd - s.readPosition, length);
            copyFromRing(s, s.readPosition, destination, n);
            s.readPosition += n;
            s.spaceFree.notify_all();
            return int32_t(n);
        }
        if (s.error != 0)
            return -1;
        if (s.atEnd || s.stopped)
            return 0;
        if (m_stop && m_stop())
            return -2;
        // Having read what there was, the reader wants more: the filling holds back no longer.
        if (!s.readerWaited && s.windowEnd > s.windowStart) {
            s.readerWaited = true;
            s.spaceFree.notify_all();
        }
        s.dataReady.wait_for(lock, std::chrono::milliseconds(50));
    }
}

bool Reader::seek(int64_t offset)
{
    if (offset < 0 || !m_shared)
        return false;
    Shared &s = *m_shared;
    std::lock_guard<std::mutex> lock(s.mutex);
    if (offset < s.windowStart || offset > s.windowEnd) {
        ++s.generation;
        s.atEnd = false;
        s.error = 0;
        s.windowStart = offset;
        s.windowEnd = offset;
    }
    s.readPosition = offset;
    s.spaceFree.notify_all();
    return true;
}

void Reader::close()
{
    if (!m_shared)
        return;
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->stopped = true;
        m_shared->ring.reset();
        m_shared->spaceFree.notify_all();
        m_shared->dataReady.notify_all();
    }
    m_stop = nullptr;
    m_shared.reset();
}

std::shared_ptr<Shared> start(const QString &path, int64_t startOffset)
{
    auto s = std::make_shared<Shared>();
    s->path = path.toUtf8();
    const QFileInfo info(path);
    s->fileSize = info.exists() ? info.size() : 0;
    const RingSize size = ringSizeFor(s->fileSize);
    s->capacity = size.capacity;
    s->behind = size.behind;
    s->ring.reset(new (std::nothrow) char[size_t(size.capacity)]);
    if (!s->ring)
        return nullptr;
    if (startOffset < 0)
        startOffset = 0;
    s->windowStart = s->windowEnd = s->readPosition = startOffset;

    auto *arg = new std::shared_ptr<Shared>(s);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, &fillThread, arg) != 0) {
        delete arg;
        return nullptr;
    }
    pthread_detach(thread);

    std::lock_guard<std::mutex> lock(g_listMutex);
    g_readers.erase(std::remove_if(g_readers.begin(), g_readers.end(),
                                   [](const std::weak_ptr<Shared> &w) { return w.expired(); }),
                    g_readers.end());
    g_readers.push_back(s);
    return s;
}

std::unique_ptr<Reader> open(const QString &path, StopFunction stop, int64_t startOffset)
{
    std::shared_ptr<Shared> s = start(path, startOffset);
    if (!s)
        return nullptr;
    return std::make_unique<Reader>(std::move(s), std::move(stop));
}

int openInput(AVFormatContext **context, const QString &path, const AVInputFormat *format,
              AVDictionary **options, StopFunction stop)
{
    std::shared_ptr<Shared> s = start(path, 0);
    if (!s)
        return AVERROR(ENOMEM);
    auto *reader = new (std::nothrow) Reader(std::move(s), std::move(stop));
    if (!reader)
        return AVERROR(ENOMEM);
    auto *buffer = static_cast<unsigned char *>(av_malloc(kIoBuffer));
    AVIOContext *io = buffer ? avio_alloc_context(buffer, kIoBuffer, 0, reader, &readCallback,
                                                  nullptr, &seekCallback)
                             : nullptr;
    AVFormatContext *fmt = io ? avformat_alloc_context() : nullptr;
    if (!fmt) {
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        } else {
            av_free(buffer);
        }
        delete reader;
        return AVERROR(ENOMEM);
    }
    fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    fmt->pb = io;
    const int rc = avformat_open_input(&fmt, path.toUtf8().constData(), format, options);
    if (rc < 0) {
        // avformat_open_input has freed fmt; a custom I/O context stays ours to free.
        reader->close();
        delete reader;
        av_freep(&io->buffer);
        avio_context_free(&io);
        return rc;
    }
    {
        std::lock_guard<std::mutex> lock(g_inputMutex);
        g_inputs.insert(io);
    }
    *context = fmt;
    return rc;
}

bool closeInput(AVIOContext *io)
{
    if (!io)
        return false;
    {
        std::lock_guard<std::mutex> lock(g_inputMutex);
        if (g_inputs.erase(io) == 0)
            return false;
    }
    auto *reader = static_cast<Reader *>(io->opaque);
    reader->close();
    delete reader;
    av_freep(&io->buffer);
    avio_context_free(&io);
    return true;
}

bool anyStarving()
{
    std::lock_guard<std::mutex> lock(g_listMutex);
    for (const std::weak_ptr<Shared> &w : g_readers) {
        const std::shared_ptr<Shared> s = w.lock();
        if (!s)
            continue;
        std::lock_guard<std::mutex> stateLock(s->mutex);
        if (!s->stopped && !s->atEnd && s->error == 0
            && s->windowEnd - s->readPosition < kStarving)
            return true;
    }
    return false;
}

bool isPlainLocalFile(const QString &path)
{
    if (path.isEmpty() || path.contains(QLatin1String("://"))
        || path.startsWith(QLatin1String("subfile,"), Qt::CaseInsensitive)
        || path.startsWith(QLatin1String("concat:"), Qt::CaseInsensitive))
        return false;
    return QFileInfo(path).isFile();
}

} // namespace velmora::readahead
