#include "library/scan/lookreaders.h"

#include "library/checkfile.h"
#include "library/schema/dbutil.h"
#include "library/scan/cuesheet.h"
#include "library/scan/discnumbers.h"
#include "library/scan/folderfiles.h"
#include "library/scan/joindiscs.h"
#include "library/scan/readerstop.h"
#include "library/scan/scanfolder.h"
#include "common/constants.h"
#include "common/crashrecord.h"
#include "common/openfolder.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace velmora::scan {

namespace {

// Readings done and not yet taken: the bound of what the readers hold in memory. The look takes
// them in order, so a folder that is slow to read (or a reader the machine keeps waiting) stops
// the others once they are this far ahead; 256 readings of a plain album are a few megabytes.
constexpr int maxHeld = 256;
// How long a stop waits for the readers before leaving one that hangs inside a file.
constexpr auto endWait = std::chrono::milliseconds(500);

// The reader stop of this thread; null on threads that are not readers.
thread_local const std::function<bool()> *threadStop = nullptr;

// Reader threads that have not ended, the ones left inside a file included. Trivially destroyed,
// so a reader still counting down at the end of the process touches nothing that is gone.
std::atomic<int> liveReaders{0};

} // namespace

bool readerStopped()
{
    return threadStop && (*threadStop)();
}

ReaderStopScope::ReaderStopScope(const std::function<bool()> &stop)
    : m_previous(threadStop)
{
    threadStop = &stop;
}

ReaderStopScope::~ReaderStopScope()
{
    threadStop = m_previous;
}

FolderReading::FolderReading(const QString &folder)
    : m_folder(folder), m_files(filesInNaturalOrder(folder, &m_subfolders))
{
}

FolderReading::FolderReading(const QString &folder, const WalkedListing *listed)
    : m_folder(folder)
{
    platform::FolderStamp now;
    if (listed && listed->stamp.settled() && platform::folderStamp(folder, &now) && now == listed->stamp)
        m_files = filesInNaturalOrder(folder, listed->entries, &m_subfolders);
    else
        m_files = filesInNaturalOrder(folder, &m_subfolders);
}

QString FolderReading::picture()
{
    if (!m_pictureMade) {
        if (const auto &findIn = discJoinHelpers().folderPictureOf)
            m_picture = findIn(m_folder, m_files, &m_subfolders);
        m_pictureMade = true;
    }
    return m_picture;
}

bool FolderReading::readAll(const std::function<bool()> &stop, const std::function<bool()> &held)
{
    const auto ready = [&]() {
        while (held() && !stop())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return !stop();
    };
    // Every file read here lies in the folder: each is checked and opened relative to it.
    const platform::OpenFolder inFolder(m_folder);
    for (const QFileInfo &info : std::as_const(m_files)) {
        const QString suffix = info.suffix().toLower();
        const bool audio = audioExtensions.contains(suffix);
        if (!audio && suffix != QLatin1String("cue"))
            continue;
        if (!ready())
            return false;
        const QString path = info.absoluteFilePath();
        if (audio) {
            m_reads.emplace(path, readFile(path));
        } else {
            QByteArray bytes;
            if (readCueSheetBytes(path, &bytes))
                m_cues.insert(path, bytes);
            else
                m_unopened.insert(path);
        }
    }
    if (stop())
        return false;
    // The track list of a folder of plain files, in case the look needs it (most folders).
    {
        const ReaderStopScope scope(stop);
        m_tracks = tracksFromFiles(m_files, m_tally, nullptr, reads());
    }
    m_tracksMade = true;
    if (stop())
        return false; // the list may be cut short
    // The sleeve too, so the look thread finds it ready.
    picture();
    return !stop();
}

QVariantList FolderReading::plainTracks(FolderTally &tally)
{
    if (!m_tracksMade)
        return tracksFromFiles(m_files, tally, nullptr, reads());
    tally = std::move(m_tally);
    m_tracksMade = false;
    return std::move(m_tracks);
}

void FolderReading::makeFresh(const QString &folder, const QString &root, const QString &word,
                              const QString &fallbackGenre, bool sampleHoles)
{
    m_fresh = freshAlbum(folder, root, word, fallbackGenre, *this);
    if (sampleHoles && !m_fresh.tracks.isEmpty() && !readerStopped()) {
        QElapsedTimer timer;
        timer.start();
        m_fresh.unfinished = trackFileFor(m_fresh.tracks);
        m_fresh.sampleNs = timer.nsecsElapsed();
        m_fresh.holesSampled = true;
    }
}

FreshAlbum FolderReading::takeFresh(const QString &root, const QString &word, const QString &fallbackGenre)
{
    if (!m_fresh.made || m_fresh.root != root || m_fresh.word != word || m_fresh.fallbackGenre != fallbackGenre)
        return FreshAlbum();
    FreshAlbum fresh = std::move(m_fresh);
    m_fresh = FreshAlbum();
    return fresh;
}

const FileRead &FolderReading::file(const QString &path)
{
    auto it = m_reads.find(path);
    if (it == m_reads.end())
        it = m_reads.emplace(path, readFile(path)).first;
    return it->second;
}

const FileRead *FolderReading::readAlready(const QString &path) const
{
    const auto it = m_reads.find(path);
    return it == m_reads.end() ? nullptr : &it->second;
}

bool FolderReading::cueSheet(const QString &path, QByteArray *bytes)
{
    if (const auto it = m_cues.constFind(path); it != m_cues.cend()) {
        *bytes = it.value();
        return true;
    }
    if (m_unopened.contains(path))
        return false;
    return readCueSheetBytes(path, bytes);
}

FileReads FolderReading::reads()
{
    return [this](const QString &path) -> const FileRead & { return file(path); };
}

bool likelyReused(const QString &folder, const QHash<QString, StoredRow> &rows, const QHash<QString, qint64> &stored,
                  const QHash<QString, QString> &formats)
{
    if (rows.isEmpty())
        return false;
    const auto stands = [&](const QString &path, qint64 signature) {
        return signature >= 1 && signature == stored.value(path, -1) && rows.value(path).trackCount >= 1;
    };
    const QStringList siblings = discSiblingFolders(folder);
    if (const auto row = rows.constFind(folder); row != rows.cend()) {
        if (siblings.size() >= 2 && siblings.first() == folder && stands(folder, latestDiscSiblingTime(folder)))
            return true;
        return row->trackCount >= 1 && expectedPlainSignature(folderModifiedMs(folder), row->trackCount) == stored.value(folder, -1);
    }
    // A disc of a set stored under its first disc, or under the album folder above it.
    if (siblings.size() >= 2 && siblings.first() != folder && rows.contains(siblings.first())
        && stands(siblings.first(), latestDiscSiblingTime(siblings.first())))
        return true;
    const QString parent = folder.left(folder.lastIndexOf(QLatin1Char('/')));
    return rows.contains(parent) && !formats.contains(parent) && stands(parent, latestDiscSubfolderTime(parent));
}

struct LookReaders::State
{
    enum class Step { Planned, Reading, Done, Skipped, Gone };
    struct Item
    {
        QString folder;
        WalkedListing listing; // the walk's, when it had one; shared with the walk's own copy
        bool listed = false;
        Step step = Step::Planned;
        bool asked = false; // the look thread waits for it: read it, whatever reused() guesses
        std::unique_ptr<FolderReading> reading;
    };

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Item> items; // fixed once the readers start
    QHash<QString, int> index;
    int next = 0;                  // the first item no reader has looked at
    std::atomic<int> cursor{0};    // items before it are of no more use; written under the mutex
    int held = 0;                  // readings done and neither taken nor dropped
    std::vector<char> finished;    // per reader thread
    int running = 0;
    std::atomic<bool> cancel{false};
    std::atomic<bool> hold{false};
    std::function<bool(const QString &)> reused;
    std::function<void(const QString &, FolderReading &)> prepare;

    void run(int reader);
    // Frees what lies before `to`; the caller holds the mutex.
    void dropBefore(int to);
};

void LookReaders::State::dropBefore(int to)
{
    for (int i = cursor.load(); i < to; ++i) {
        Item &item = items[size_t(i)];
        if (item.step == Step::Done) {
            item.reading.reset();
            --held;
        }
        if (item.step != Step::Reading)
            item.step = Step::Gone;
        item.asked = false;
    }
    if (to > cursor.load())
        cursor = to;
}

void LookReaders::State::run(int reader)
{
    platform::ensureAltSignalStack();
    lowerThreadPriority();
    std::unique_lock<std::mutex> lock(mutex);
    const int count = int(items.size());
    for (;;) {
        changed.wait(lock, [&]() { return cancel.load() || next >= count || held < maxHeld; });
        if (cancel.load() || next >= count)
            break;
        next = std::max(next, cursor.load());
        if (next >= count)
            break;
        const int i = next++;
        Item &item = items[size_t(i)];
        if (item.step != Step::Planned)
            continue;
        item.step = Step::Reading;
        const QString folder = item.folder;
        const bool asked = item.asked;
        const bool listed = item.listed;
        const WalkedListing listing = item.listing;
        lock.unlock();

        if (!asked && reused && reused(folder)) {
            lock.lock();
            if (item.step == Step::Reading)
                item.step = Step::Skipped;
            changed.notify_all();
            continue;
        }
        auto reading = std::make_unique<FolderReading>(folder, listed ? &listing : nullptr);
        const auto dropped = [this, i]() { return cancel.load() || i < cursor.load(); };
        bool complete = reading->readAll(dropped, [this]() { return hold.load(); });
        if (complete && prepare) {
            while (hold.load() && !dropped())
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const std::function<bool()> stop = dropped;
            const ReaderStopScope scope(stop);
            if (!stop())
                prepare(folder, *reading);
            // What a stop cut short is never used.
            complete = !stop();
        }

        lock.lock();
        item.listing = WalkedListing(); // read: the folder's reading holds what it needs
        if (complete && !cancel.load() && i >= cursor.load()) {
            item.reading = std::move(reading);
            item.step = Step::Done;
            ++held;
        } else {
            item.step = Step::Gone;
        }
        changed.notify_all();
    }
    finished[size_t(reader)] = 1;
    --running;
    changed.notify_all();
}

LookReaders::LookReaders(int threads, const QStringList &folders, std::function<bool(const QString &)> reused,
                         std::function<void(const QString &, FolderReading &)> prepare,
                         QHash<QString, WalkedListing> listings)
    : m_state(std::make_shared<State>())
{
    State &s = *m_state;
    s.items.resize(size_t(folders.size()));
    for (int i = 0; i < folders.size(); ++i) {
        State::Item &item = s.items[size_t(i)];
        item.folder = folders.at(i);
        if (const auto found = listings.constFind(item.folder); found != listings.cend()) {
            item.listing = found.value();
            item.listed = true;
        }
        if (!s.index.contains(folders.at(i)))
            s.index.insert(folders.at(i), i);
    }
    s.reused = std::move(reused);
    s.prepare = std::move(prepare);
    if (folders.isEmpty())
        threads = 0;
    s.finished.assign(size_t(std::max(threads, 0)), 0);
    s.running = std::max(threads, 0);
    for (int t = 0; t < threads; ++t) {
        ++liveReaders;
        m_threads.emplace_back([state = m_state, t]() mutable {
            state->run(t);
            // The reader's share of the look's state goes before it counts itself out.
            state.reset();
            --liveReaders;
        });
    }
}

struct LookReaders::Spent
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::unique_ptr<FolderReading>> readings;
    bool closed = false;

    void run()
    {
        lowerThreadPriority();
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this]() { return closed || !readings.empty(); });
            if (readings.empty())
                break;
            std::vector<std::unique_ptr<FolderReading>> batch;
            batch.swap(readings);
            lock.unlock();
            batch.clear();
            lock.lock();
        }
    }
};

void LookReaders::letGo(std::unique_ptr<FolderReading> spent)
{
    if (!spent)
        return;
    if (!m_spent) {
        m_spent = std::make_shared<Spent>();
        ++liveReaders;
        // Counted with the readers, so that the library's end waits for it as for them.
        std::thread([spent = m_spent]() mutable {
            velmora::platform::ensureAltSignalStack();
            spent->run();
            spent.reset();
            --liveReaders;
        }).detach();
    }
    {
        std::lock_guard<std::mutex> lock(m_spent->mutex);
        m_spent->readings.push_back(std::move(spent));
    }
    m_spent->changed.notify_one();
}

LookReaders::~LookReaders()
{
    if (m_spent) {
        // What is left is freed after the look goes on; nothing in it refers to the look.
        {
            std::lock_guard<std::mutex> lock(m_spent->mutex);
            m_spent->closed = true;
        }
        m_spent->changed.notify_one();
    }
    State &s = *m_state;
    std::unique_lock<std::mutex> lock(s.mutex);
    s.cancel = true;
    s.changed.notify_all();
    s.changed.wait_for(lock, endWait, [&s]() { return s.running == 0; });
    std::vector<char> finished = s.finished;
    lock.unlock();
    for (size_t t = 0; t < m_threads.size(); ++t) {
        if (finished[t])
            m_threads[t].join();
        else
            m_threads[t].detach(); // it holds only the shared state and drops its reading
    }
}

std::unique_ptr<FolderReading> LookReaders::take(const QString &folder, const std::function<bool()> &keepWaiting)
{
    State &s = *m_state;
    std::unique_lock<std::mutex> lock(s.mutex);
    const auto found = s.index.constFind(folder);
    if (found == s.index.cend() || found.value() < s.cursor.load())
        return nullptr;
    const int i = found.value();
    s.dropBefore(i);
    State::Item &item = s.items[size_t(i)];
    item.asked = true;
    if (item.step == State::Step::Skipped) {
        // The guess was wrong: the look reads it after all, so a reader goes back for it.
        item.step = State::Step::Planned;
        s.next = std::min(s.next, i);
    }
    s.changed.notify_all();
    // The look thread opens no file itself while readers run: one that hangs would hold it past
    // a stop. It waits, and a stop or the leaving of the music folder ends the wait.
    const auto pending = [&item]() { return item.step == State::Step::Planned || item.step == State::Step::Reading; };
    while (pending()) {
        // No reader left to go back for it (they had all passed the end): the look reads it.
        if (item.step == State::Step::Planned && s.running == 0)
            break;
        lock.unlock();
        const bool wait = keepWaiting();
        lock.lock();
        if (!wait)
            return nullptr;
        s.changed.wait_for(lock, std::chrono::milliseconds(50), [&pending]() { return !pending(); });
    }
    std::unique_ptr<FolderReading> reading;
    if (item.step == State::Step::Done) {
        reading = std::move(item.reading);
        --s.held;
    }
    item.step = State::Step::Gone;
    s.cursor = std::max(s.cursor.load(), i + 1);
    s.changed.notify_all();
    return reading;
}

void LookReaders::hold(bool on)
{
    m_state->hold = on;
}

int LookReaders::running()
{
    return liveReaders.load();
}

bool LookReaders::waitUntilNoneRuns(int ms)
{
    // Polled: a reader still inside a file must not hold a lock that this wait needs.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(ms, 0));
    while (liveReaders.load() > 0) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

int LookReaders::coreCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return std::max(1, int(std::thread::hardware_concurrency()));
}

} // namespace velmora::scan
