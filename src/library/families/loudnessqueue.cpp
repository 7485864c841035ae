// The loudness queue: the first track of every version first, so the versions compare on the
// same song, then whole albums while the page stays; one job at a time on a thread of its own,
// at a lower priority, with its own connection.
#include "library/details/loudness.h"

#include "audio/compare/trackalignment.h"
#include "audio/loudness/meter.h"
#include "audio/transcoder.h"
#include "common/crashrecord.h"
#include "common/platform.h"
#include "common/sqliteopen.h"

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <chrono>
#include <cmath>

namespace velmora::loud {

namespace {

// The job keys carry no stamp. m_current holds such a key while a job runs, and ask() compares
// against it to avoid queueing the running job again.
QString firstKey(const Target &t)
{
    return t.dir + QLatin1Char('|') + t.sound + QStringLiteral("|first");
}

QString albumKey(const Target &t)
{
    return t.dir + QLatin1Char('|') + t.sound + QStringLiteral("|album");
}

// The stamp makes a remembered failure apply to one state of the target: "d|s|first@5" blocks a
// retry at stamp 5, while the same target at stamp 6 is tried again.
QString doneKey(const QString &jobKey, const Target &t)
{
    return jobKey + QLatin1Char('@') + QString::number(t.stamp);
}

// A track's "time" in whole seconds, at least 1.
double expectedSeconds(const QVariantMap &entry)
{
    // The floor of 1 keeps the callers' secs / expected from dividing by zero when the entry has
    // no usable time.
    return double(std::max(family::secondsOfTime(entry.value(QStringLiteral("time")).toString()), 1));
}

qint64 monotonicMs()
{
    // Started once, on the first call, so the values are milliseconds since then. They are good
    // for differences, not for the time of day.
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

// NaN and infinity become a typed null, so the column holds NULL instead of a number that means
// nothing.
QVariant numberOrNull(double v)
{
    return std::isfinite(v) ? QVariant(v) : QVariant(QMetaType(QMetaType::Double));
}

} // namespace

Queue::Queue(const QString &libraryPath, Changed changed, Progress progress)
    : m_dbPath(libraryPath), m_changed(std::move(changed)), m_progress(std::move(progress))
{
    // Started in the body, when all members are constructed, because run() uses the mutex, the
    // queues and the flags at once.
    m_thread = std::thread([this] { run(); });
}

Queue::~Queue()
{
    // The thread must be joined before the members go: run() uses them, and destroying a joinable
    // std::thread ends the program.
    stop();
}

// The order matters. m_stopping is set under the lock first, and run() tests it under the same
// lock before it clears m_interrupt, so the interrupt raised below cannot be wiped by a job that
// is just starting.
void Queue::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_firsts.clear();
        m_albums.clear();
    }
    m_interrupt = true;
    m_wake.notify_all();
    // A second call, such as an explicit stop() followed by the destructor, finds nothing left to
    // join.
    if (m_thread.joinable())
        m_thread.join();
}

// Replaces the waiting jobs with those of the given targets. A new page also interrupts the
// running job, while asking again for the same page lets it go on.
void Queue::ask(const QString &page, const QList<Target> &targets)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const bool newPage = page != m_page;
        // Raised under the lock, so it hits the job already running: run() clears the flag under
        // this lock when it takes the next one.
        if (newPage)
            m_interrupt.exchange(true);
        m_page = page;
        m_firsts.clear();
        m_albums.clear();
        // A target waits in one queue at a time. Without its first track it goes to m_firsts, and
        // run() adds the album once that has succeeded.
        for (const Target &t : targets) {
            if (t.firstDone && t.albumDone)
                continue;
            if (t.firstDone) {
                // On the same page the running job is left out, or it would be measured twice. On
                // a new page it has just been interrupted, so it has to be queued again. m_done
                // holds jobs that failed by themselves.
                if ((!newPage && albumKey(t) == m_current) || m_done.contains(doneKey(albumKey(t), t)))
                    continue;
                m_albums.push_back(t);
            } else {
                if ((!newPage && firstKey(t) == m_current) || m_done.contains(doneKey(firstKey(t), t)))
                    continue;
                m_firsts.push_back(t);
            }
        }
    }
    m_wake.notify_all();
}

// Forgetting the page as well makes the next ask() for a named page count as new, and it keeps
// run() from adding an album after a first track that was just finishing.
void Queue::clearAsked()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_page.clear();
        m_firsts.clear();
        m_albums.clear();
    }
    m_interrupt = true;
    m_wake.notify_all();
}

// The worker loop: take a job under the lock, measure without it, then lock again to settle the
// outcome. The connection is opened, used and removed here because a Qt SQL connection belongs to
// the thread that created it.
void Queue::run()
{
    platform::ensureAltSignalStack();
    platform::lowerPriority(2);
    // The object's address keeps the connection names of two live queues apart.
    const QString name = QStringLiteral("velmora_loud_%1").arg(quintptr(this), 0, 16);
    {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        m_db.setDatabaseName(m_dbPath);
        const bool open = openSqlite(m_db, 8000);
        if (!open)
            qWarning().noquote() << QStringLiteral("[loudness] cannot open the library database — nothing will be measured");
        for (;;) {
            Target job;
            bool album = false;
            QString pageAtStart;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                // The predicate is tested under the lock, so work queued before the wait begins is
                // not missed, and a wake-up without work goes back to sleep.
                m_wake.wait(lock, [this] { return m_stopping || !m_firsts.empty() || !m_albums.empty(); });
                if (m_stopping)
                    break;
                // Albums are taken once no first track is waiting. This is looked at again after
                // each job, so a newly asked first track overtakes the albums still queued, but
                // not the one running.
                if (!m_firsts.empty()) {
                    job = m_firsts.front();
                    m_firsts.pop_front();
                } else {
                    job = m_albums.front();
                    m_albums.pop_front();
                    album = true;
                }
                pageAtStart = m_page;
                m_current = album ? albumKey(job) : firstKey(job);
                // Cleared under the lock together with setting m_current, so an ask() that comes
                // later interrupts this job and not the previous one.
                m_interrupt = false;
            }
            // Without a database, jobs are still taken off and dropped. Left in the queue, they
            // would keep the wait above from ever sleeping.
            if (!open)
                continue;
            const bool ok = album ? runAlbum(job) : runFirst(job);
            // Held to the end of the round, so m_changed is called below with m_mutex locked. The
            // callback must not call ask(), clearAsked() or stop() directly, as the mutex is not
            // recursive.
            std::lock_guard<std::mutex> lock(m_mutex);
            const QString key = m_current;
            m_current.clear();
            if (!ok) {
                // An interrupted job says nothing about the file, so it is not remembered and may
                // be asked for again.
                if (!m_interrupt)
                    m_done.insert(doneKey(key, job));
                if (m_changed)
                    m_changed(job.dir, job.sound);
            } else if (!album && !job.albumDone && !pageAtStart.isEmpty() && pageAtStart == m_page) {
                // The first track is stored and its page is still the one shown, so the album
                // follows. An ask() during the measuring may have queued the same album already,
                // hence the search.
                const bool waiting = std::any_of(m_albums.cbegin(), m_albums.cend(),
                                                 [&](const Target &t) { return albumKey(t) == albumKey(job); });
                if (!waiting && !m_done.contains(doneKey(albumKey(job), job)))
                    m_albums.push_back(job);
            }
        }
        m_db.close();
        // removeDatabase() expects no copy of the connection to be in use, so the member lets go
        // of it before the name is removed.
        m_db = QSqlDatabase();
    }
    QSqlDatabase::removeDatabase(name);
}

namespace {

// The decoding job of track index of a target; an empty job with *why when there is none.
Transcoder::Job jobOf(const Target &target, int index, std::atomic<bool> *interrupt, std::atomic<bool> *wantedMissing,
                      QString *why)
{
    // A copy, so the keys added below stay out of the target's own track list.
    QVariantMap entry = target.tracks.value(index).toMap();
    if (target.area >= 0)
        entry.insert(QStringLiteral("area"), target.area);
    if (entry.value(QStringLiteral("bluray")).toBool() && !target.sound.isEmpty())
        entry.insert(QStringLiteral("wayKey"), target.sound);
    Transcoder::JobOutcome built = Transcoder::jobFor(entry.value(QStringLiteral("path")).toString(), entry, 0, false,
                                                      20000000, nullptr, 0, interrupt);
    // Returns with *why untouched. The callers test the interrupt flag before they log, so an
    // empty reason is not printed.
    if (interrupt->load())
        return {};
    if (built.status != 0 || built.job.path.isEmpty()) {
        *why = built.message.isEmpty() ? QStringLiteral("stopped") : built.message;
        return {};
    }
    Transcoder::Job job = built.job;
    // The job shares the queue's interrupt flag, so the pointer must stay valid as long as the job
    // is in use.
    job.stop = interrupt;
    job.openTimeoutUs = 0;
    *wantedMissing = false;
    if (!job.wantCodec.isEmpty()) {
        // Captured by value because the callback outlives this function's job. If "truehd" is
        // wanted and "ac3" is reported, the flag goes up and the caller throws the measurement
        // away.
        const QString wanted = job.wantCodec;
        job.onStream = [wanted, wantedMissing](const QString &codec, int) {
            if (codec.compare(wanted, Qt::CaseInsensitive) != 0)
                *wantedMissing = true;
        };
    }
    return job;
}

} // namespace

void Queue::report(const Target &target, double fraction)
{
    if (!m_progress)
        return;
    const qint64 now = monotonicMs();
    // At most one report per 250 ms: of calls at 1000, 1100 and 1260, the second is dropped. The
    // last fraction of a job can be dropped too, so listeners cannot count on seeing 1.0.
    if (now - m_lastProgress < 250)
        return;
    m_lastProgress = now;
    m_progress(target.dir, target.sound, fraction);
}

// Returns true only when the track's numbers are stored, which is what lets run() go on to the
// album. Other endings return false, and run() remembers them unless the job was interrupted.
bool Queue::runFirst(Target &target)
{
    QString why;
    const Transcoder::Job job = jobOf(target, target.first, &m_interrupt, &m_wantedMissing, &why);
    if (job.path.isEmpty()) {
        if (!m_interrupt)
            qInfo().noquote() << QStringLiteral("[loudness] %1: %2").arg(target.dir, why);
        return false;
    }
    const double expected = expectedSeconds(target.tracks.value(target.first).toMap());
    Result r;
    int channels = 0;
    // The listed time may be shorter than the real one, so the fraction is capped at 1.
    const QString said = measureBoth(job, &r, nullptr, nullptr, &m_interrupt, &channels,
                                     [&](double secs) { report(target, std::min(secs / expected, 1.0)); }, 2);
    // Tested before the result is looked at, since an interrupted measurement may cover just part
    // of the track.
    if (m_interrupt)
        return false;
    if (m_wantedMissing) {
        qInfo().noquote() << QStringLiteral("[loudness] %1: the wanted sound was not found in the file").arg(target.dir);
        return false;
    }
    // More than two channels are not judged, but a row with secs 0 and the channel count is
    // stored. The false return keeps the album from being queued.
    if (channels > 2) {
        Result none;
        none.secs = 0;
        if (write(target, target.first, none, channels) && m_changed)
            m_changed(target.dir, target.sound);
        return false;
    }
    // Silence can end without an error and still have no finite loudness, so an empty message
    // alone is not enough.
    if (said.isEmpty() && r.secs > 0 && std::isfinite(r.lufs)) {
        if (!write(target, target.first, r, channels))
            return false;
        // job in run() is this same object, so the album queued from it carries the flag along.
        target.firstDone = true;
        if (m_changed)
            m_changed(target.dir, target.sound);
        return true;
    }
    qInfo().noquote() << QStringLiteral("[loudness] %1 track %2: %3")
                             .arg(target.dir)
                             .arg(target.first)
                             .arg(said.isEmpty() ? QStringLiteral("no loudness (silence?)") : said);
    return false;
}

// Measures the tracks in order, each into its own Result and all into the shared album meters. A
// track that cannot be measured ends the album without a whole-album row, but the track rows
// written before it stay.
bool Queue::runAlbum(Target &target)
{
    AlbumMeters album;
    const int count = int(target.tracks.size());
    int mostChannels = 0;
    double drSum = 0;
    int drCount = 0;
    for (int i = 0; i < count; ++i) {
        QString why;
        const Transcoder::Job job = jobOf(target, i, &m_interrupt, &m_wantedMissing, &why);
        if (job.path.isEmpty()) {
            if (!m_interrupt)
                qInfo().noquote() << QStringLiteral("[loudness] %1 track %2: %3").arg(target.dir).arg(i).arg(why);
            return false;
        }
        const double expected = expectedSeconds(target.tracks.value(i).toMap());
        Result r;
        int channels = 0;
        const QString said = measureBoth(job, &r, nullptr, &album, &m_interrupt, &channels, [&](double secs) {
            // Track index 1 of 4, half done, gives (1 + 0.5) / 4 = 0.375. The cap keeps the album
            // below 1 while its final row is still to be written.
            report(target, std::min((i + std::min(secs / expected, 1.0)) / count, 0.999));
        }, 2);
        if (m_interrupt)
            return false;
        if (m_wantedMissing) {
            qInfo().noquote() << QStringLiteral("[loudness] %1 track %2: the wanted sound was not found").arg(target.dir).arg(i);
            return false;
        }
        if (channels > 2 || !said.isEmpty()) {
            qInfo().noquote() << QStringLiteral("[loudness] %1 track %2: %3")
                                     .arg(target.dir)
                                     .arg(i)
                                     .arg(channels > 2 ? QStringLiteral("more than two channels") : said);
            return false;
        }
        mostChannels = std::max(mostChannels, channels);
        // A negative dr means there is none, and it must not pull the average down.
        if (r.dr >= 0) {
            drSum += r.dr;
            ++drCount;
        }
        // A silent track gets no row but does not end the album. A failed write does.
        if (r.secs > 0 && std::isfinite(r.lufs) && !write(target, i, r, channels))
            return false;
    }
    if (!album.main)
        return false;
    Result whole = album.main->result();
    // The album's DR is the rounded mean of its tracks: 8, 9 and 11 give 9.33 and so 9. In the
    // default rounding mode halves go to the even number, so 8 and 9 give 8.
    whole.dr = drCount > 0 ? int(std::nearbyint(drSum / drCount)) : -1;
    // Track -1 marks the row of the whole album, beside the track rows that count from 0.
    if (!(whole.secs > 0 && std::isfinite(whole.lufs)) || !write(target, -1, whole, mostChannels))
        return false;
    target.albumDone = true;
    if (m_changed)
        m_changed(target.dir, target.sound);
    return true;
}

// Tries up to three times, a second apart, to get past a passing failure such as a locked
// database. Runs on the worker thread, which owns m_db.
bool Queue::write(const Target &target, int track, const Result &result, int channels)
{
    QString error;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO loudness(dir, sound, track, stamp, lufs, lra, dr, peak, secs, ch, at) "
                                 "VALUES(?,?,?,?,?,?,?,?,?,?,?)"));
        q.addBindValue(target.dir);
        // Qt binds a null QString as SQL NULL, and NULLs do not compare equal, so a non-null
        // string takes its place.
        q.addBindValue(target.sound.isNull() ? QStringLiteral("") : target.sound);
        q.addBindValue(track);
        q.addBindValue(target.stamp);
        q.addBindValue(numberOrNull(result.lufs));
        q.addBindValue(numberOrNull(result.lra));
        q.addBindValue(result.dr >= 0 ? QVariant(result.dr) : QVariant(QMetaType(QMetaType::Int)));
        q.addBindValue(numberOrNull(result.peak));
        q.addBindValue(result.secs);
        q.addBindValue(channels);
        q.addBindValue(QDateTime::currentSecsSinceEpoch());
        if (q.exec())
            return true;
        error = q.lastError().text();
        // An interrupt ends the retries, so stop() does not have to sit through the remaining
        // pauses.
        if (attempt == 3 || m_interrupt)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
    qWarning().noquote() << QStringLiteral("[loudness] could not write %1: %2").arg(target.dir, error);
    return false;
}

} // namespace velmora::loud
