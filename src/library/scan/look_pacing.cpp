// The look's pacing: beats, passes, the slow-folder question and the waits for a
// starving playback.
#include "library/scan/look.h"

#include "library/library.h"
#include "library/jobs/jobprogress.h"

#include "library/scan/lookreaders.h"

#include "library/schema/dbutil.h"

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtCore/QMetaObject>
#include <QtSql/QSqlQuery>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {
// When the process last said it waits for the music (ms since the epoch).
std::atomic<qint64> lastWaitLineMs{0};
} // namespace

namespace velmora::scan {

void Look::resetPacing()
{
    m_leaving = false;
    m_walkMeter.bestThisLook = 0;
    m_readMeter.bestThisLook = 0;
    m_leavingBeats = 0;
    m_readBeats = 0;
    m_readAheadWaitedMs = 0;
    // Passes are numbered across looks: a pass named by a root still on show from the last look
    // never names one of this look.
    m_lookPassBase = m_rootPass.load();
    m_scanReadCount = 0;
    // Passes count from 1 or higher, so -1 matches none of them until skipSlowRootForNow names
    // one.
    m_leavePass = -1;
    // These names are read and set on the GUI thread, so the look thread queues their clearing
    // there instead of touching them itself.
    QMetaObject::invokeMethod(&m_library, [this]() {
        if (m_slowRoot.isEmpty() && m_leftRoots.isEmpty() && m_leavingRoot.isEmpty())
            return;
        m_slowRoot.clear();
        m_leftRoots.clear();
        m_leavingRoot.clear();
        Q_EMIT m_library.scanProgressChanged();
    }, Qt::QueuedConnection);
}

// lookBody calls this twice for a folder, once to walk and once to read, with the same index. Both
// calls therefore give the same pass number: with a base of 4, index 0 is pass 5 each time.
void Look::beginRootPass(QSqlDatabase &db, const QString &root, int index, int count, bool reading)
{
    m_passRoot = root;
    m_slowReported = false;
    m_readingPhase = reading;
    m_rootIndex = index;
    m_rootCount = count;
    m_walkMeter.startPass();
    m_readMeter.startPass();
    // A music folder's walk and its reading are one pass of the look: leaving it while it is
    // walked, or between the two, still leaves it when its reading comes.
    m_rootPass = m_lookPassBase + index + 1;

    // Zero stands for no remembered pace, and it stays so when the connection is closed or meta
    // has no row for the key.
    m_walkMeter.storedPace = 0;
    m_readMeter.storedPace = 0;
    QSqlQuery q(db);
    if (db.isOpen() && q.prepare(QStringLiteral("SELECT value FROM meta WHERE key=?"))) {
        for (PaceMeter *meter : {&m_walkMeter, &m_readMeter}) {
            q.bindValue(0, velmora::scan::paceMetaKey(root, meter == &m_walkMeter));
            if (q.exec() && q.next())
                meter->storedPace = std::max<qint64>(0, q.value(0).toLongLong());
            q.finish();
        }
    }

    // The root on show and its pass change in one step: the listener's "this one is stuck" then
    // names the pass of the root it sees, never the pass the look thread has moved on to.
    const int pass = m_rootPass.load();
    QMetaObject::invokeMethod(&m_library, [this, root, pass]() {
        m_shownRootPass = pass;
        m_library.jobProgress().setRoot(root);
        m_slowRoot.clear();
        Q_EMIT m_library.scanProgressChanged();
    }, Qt::QueuedConnection);
}

// Counts one step of walking or reading and, now and then, judges the pace. The wait comes first
// so that the time taken below already lies after it, in line with the stamps waitForMusic has
// moved.
void Look::noteBeat(bool walked)
{
    waitForMusic();
    m_scanBeat.fetch_add(1);
    if (m_leaving.load() && m_leavePass.load() == m_rootPass.load())
        m_leavingBeats.fetch_add(1);

    const qint64 now = velmora::scan::paceNowMs();
    if (!walked) {
        m_readBeats.fetch_add(1);
        // The first read beat after walk beats marks where the walk ended. endRootPass measures
        // the walk up to this stamp, so reading time is not charged to it.
        if (m_walkMeter.readingStartedMs.load() == 0 && m_walkMeter.beats.load() > 0)
            m_walkMeter.readingStartedMs = now;
    }
    PaceMeter &meter = walked ? m_walkMeter : m_readMeter;
    const int before = meter.beats.fetch_add(1);
    // The first beat only starts the clock; samples follow at beats 16, 32, 48 and so on.
    if (before == 0) {
        meter.firstBeatMs = now;
        meter.lastSampleMs = now;
        meter.lastSampleBeats = 0;
    } else if ((before + 1) % 16 == 0) {
        samplePace(meter, now);
    }
}

void Look::waitForMusic()
{
    const qint64 waited = waitForReadAhead();
    if (waited > 0) {
        // Time spent waiting for the audio engine does not count against the disk.
        for (PaceMeter *meter : {&m_walkMeter, &m_readMeter}) {
            // Moving the stamps forward takes the wait out of later differences: with a stamp of
            // 10000, a wait of 2000 and a sample at 13000, 1000 ms are counted. A meter without
            // beats has no start to move.
            if (meter->beats.load() > 0) {
                meter->firstBeatMs.fetch_add(waited);
                meter->lastSampleMs.fetch_add(waited);
            }
        }
    }
}

// Works out the pace since the last sample in µs per beat and compares it with what is known of
// the folder. For example, 16 beats in 40 ms give 40 * 1000 / 16 = 2500. The floor of 1 keeps a
// very quick sample from giving 0, which means "no pace" in these fields.
void Look::samplePace(PaceMeter &meter, qint64 now)
{
    const int beats = meter.beats.load();
    const int n = beats - meter.lastSampleBeats.exchange(beats);
    const qint64 dt = now - meter.lastSampleMs.exchange(now);
    if (n <= 0 || dt < 0)
        return;
    const qint64 pace = std::max<qint64>(1, dt * 1000 / n);
    if (meter.passBaseline.load() == 0) {
        // No judgement before the pass has a pace of its own to be compared with.
        if (beats > 63)
            meter.passBaseline = pace;
        return;
    }
    if (m_slowReported.load())
        return;
    const qint64 reference = velmora::scan::slowAgainst(pace, meter.passBaseline.load(), meter.storedPace.load(),
                                                        meter.bestThisLook.load());
    if (reference == 0) {
        meter.slowStrikes = 0;
        return;
    }
    // fetch_add returns the count before this strike, so the third slow sample reports, provided
    // no good one came between to reset the count. Starting without strikes, slow samples at beats
    // 80, 96 and 112 report at 112.
    if (meter.slowStrikes.fetch_add(1) >= 2)
        reportSlowRoot(pace, reference);
}

void Look::reportSlowRoot(qint64 pace, qint64 reference)
{
    // Raised before anything is posted, this keeps samplePace from asking again until
    // beginRootPass lowers it.
    m_slowReported = true;
    qInfo().noquote() << QStringLiteral("[scan] %1 answers slowly: %2 µs per beat, against %3")
                             .arg(m_passRoot)
                             .arg(pace)
                             .arg(reference);
    // Everything the question needs is copied here, because the look thread may be on another
    // folder by the time the queued call runs.
    const QString root = m_passRoot;
    const int pass = m_rootPass.load();
    const int count = m_rootCount.load();
    const bool alone = count < 2;
    // True only while the final one of several folders is being read: with three folders, that is
    // index 2 in the reading phase.
    const bool last = count > 1 && m_rootIndex.load() + 1 == count && m_readingPhase.load();
    QMetaObject::invokeMethod(&m_library, [this, root, pass, alone, last]() {
        m_slowRoot = root;
        m_slowRootPass = pass;
        m_slowRootAlone = alone;
        m_slowRootLast = last;
        Q_EMIT m_library.scanProgressChanged();
    }, Qt::QueuedConnection);
}

void Look::endRootPass(QSqlDatabase &db, const QString &root)
{
    QMetaObject::invokeMethod(&m_library, [this, root]() {
        // A question about another folder stays open; only the one about the folder just ended is
        // withdrawn.
        if (m_slowRoot.isEmpty() || m_slowRoot != root)
            return;
        m_slowRoot.clear();
        Q_EMIT m_library.scanProgressChanged();
    }, Qt::QueuedConnection);

    const qint64 now = velmora::scan::paceNowMs();
    for (PaceMeter *meter : {&m_walkMeter, &m_readMeter}) {
        const bool walk = meter == &m_walkMeter;
        const qint64 started = meter->readingStartedMs.load();
        const qint64 end = started != 0 ? started : now;
        const int beats = meter->beats.load();
        const qint64 first = meter->firstBeatMs.load();
        // A pass with fewer than 200 beats, or with no measurable span, is too little to remember.
        if (beats < 200 || first <= 0 || first >= end)
            continue;
        qint64 pace = std::max<qint64>(1, (end - first) * 1000 / beats);
        if (meter->bestThisLook.load() == 0 || meter->bestThisLook.load() > pace)
            meter->bestThisLook = pace;
        const qint64 stored = meter->storedPace.load();
        if (stored != 0) {
            // The remembered pace only ever improves, and by at most half per look, so one lucky
            // pass (everything in the page cache) does not make every later look look slow.
            if (pace >= stored)
                continue;
            // With 4000 stored, a pass at 1000 stores 2000, one at 3000 stores 3000, and one at
            // 5000 leaves the row alone. A first measurement is stored as it is.
            pace = std::max(pace, stored / 2);
        }
        meter->storedPace = pace;
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES(?,?)"));
        q.addBindValue(velmora::scan::paceMetaKey(root, walk));
        q.addBindValue(QString::number(pace));
        velmora::execLogged(q, "walk rate");
    }
}

// A wish to leave counts only while its pass is the current one, so a late answer about a folder
// already finished does not abandon the next.
bool Look::leaveOrStopRequested() const
{
    return m_library.m_librarianStopped.load() || (m_leaving.load() && m_leavePass.load() == m_rootPass.load());
}

// Pauses the look while playback has too little read ahead, and returns the ms spent, or 0 when
// there was no need. One call waits about 3 s at most, and once a look has waited 90 s in total it
// no longer waits, until resetPacing clears the sum.
qint64 Look::waitForReadAhead()
{
    if (m_readAheadWaitedMs.load() > 89999 || !m_library.m_listening.load() || !velmora::scan::readAheadStarving())
        return 0;
    QElapsedTimer timer;
    timer.start();
    // The readers ahead of the look wait with it.
    if (m_lookReaders)
        m_lookReaders->hold(true);
    while (timer.elapsed() <= 2999 && m_library.m_listening.load() && velmora::scan::readAheadStarving()
           && !m_library.m_librarianStopped.load() && !m_library.m_closing.load()
           && !(m_leaving.load() && m_leavePass.load() == m_rootPass.load()))
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // resumes after a signal
    if (m_lookReaders)
        m_lookReaders->hold(false);
    const qint64 waited = timer.elapsed();
    const qint64 before = m_readAheadWaitedMs.fetch_add(waited);
    // Only the call that crosses the limit logs it: 88000 before plus 3000 now does, and later
    // calls return at the top.
    if (before <= 89999 && before + waited > 89999)
        qInfo().noquote() << QStringLiteral("[scan] has waited 90 s for the music in this scan; it goes on at its own pace now");
    if (waited >= 1000) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        qint64 last = lastWaitLineMs.load();
        // The stamp is shared by the whole process, and the exchange lets one thread win, so this
        // line comes at most once in 30 s.
        if (now - last > 30000 && lastWaitLineMs.compare_exchange_strong(last, now))
            qInfo().noquote() << QStringLiteral("[scan] waiting for the music: it has little read ahead (a slow disk or network)");
    }
    return waited;
}

// Opens by hand the same question reportSlowRoot posts, unless one is open already. It takes the
// pass from m_shownRootPass, which changes together with the folder on show, because m_rootPass
// may already belong to the next folder.
void Look::thisRootLooksStuck()
{
    if (!m_library.m_scanning || m_library.jobProgress().root().isEmpty() || !m_slowRoot.isEmpty())
        return;
    const int count = m_rootCount.load();
    m_slowRoot = m_library.jobProgress().root();
    m_slowRootPass = m_shownRootPass;
    m_slowRootAlone = count <= 1;
    m_slowRootLast = count > 1 && m_rootIndex.load() + 1 == count && m_readingPhase.load();
    Q_EMIT m_library.scanProgressChanged();
}

void Look::dismissSlowRoot()
{
    if (m_slowRoot.isEmpty())
        return;
    m_slowRoot.clear();
    Q_EMIT m_library.scanProgressChanged();
}

void Look::skipSlowRootForNow()
{
    if (m_slowRoot.isEmpty())
        return;
    qInfo().noquote() << QStringLiteral("[scan] asked to leave %1 for now — its albums stay as they are").arg(m_slowRoot);
    m_leavingRoot = m_slowRoot;
    m_leavePass = m_slowRootPass;
    // Raised last, so that a look thread seeing the flag go up finds the pass already named.
    // lookBody then drops that folder's results and goes on with the next.
    m_leaving = true;
    m_slowRoot.clear();
    Q_EMIT m_library.scanProgressChanged();
}

// Clears the name alone; m_leaving and m_leavePass keep their values.
void Look::postLeavingWithdrawn()
{
    QMetaObject::invokeMethod(&m_library, [this]() {
        if (m_leavingRoot.isEmpty())
            return;
        m_leavingRoot.clear();
        Q_EMIT m_library.scanProgressChanged();
    }, Qt::QueuedConnection);
}

void Look::postLeftRoots(const QStringList &left)
{
    QMetaObject::invokeMethod(&m_library, [this, left]() { setLastScanSkipped(left); }, Qt::QueuedConnection);
}

// The list replaces the previous one. lookBody posts it even when no folder was left, and an empty
// list then clears the old names.
void Look::setLastScanSkipped(const QStringList &left)
{
    m_leftRoots = left;
    Q_EMIT m_library.scanProgressChanged();
}

void Look::postRecordsOnShelf(qint64 elapsedMs)
{
    QMetaObject::invokeMethod(&m_library, [this, elapsedMs]() { showScannedShelf(elapsedMs); }, Qt::QueuedConnection);
}

// lookBody posts this once the commit is saved, before the search tables are rebuilt and embedded
// covers extracted. lookFinished therefore counts and refreshes again at the end.
void Look::showScannedShelf(qint64 elapsedMs)
{
    m_library.recountAlbums();
    velmora::scan::refreshCoversPending(&m_library);
    Q_EMIT m_library.shelvesChanged();
    qInfo().noquote() << QStringLiteral("[scan] %1 records are on the shelf after %2 ms — the count and the wall show them "
                                        "now, while the rest of the work goes on")
                             .arg(m_library.m_albumCount.load())
                             .arg(elapsedMs);
}

void Look::postWholeDisk(const QString &folder)
{
    QMetaObject::invokeMethod(&m_library, [this, folder]() { refuseWholeDisk(folder); }, Qt::QueuedConnection);
}

// Unlike tellFolderNotHere, which only gives a message, this also takes the folder off the list.
// It runs on the GUI thread for each folder planRoots set aside as a whole disk.
void Look::refuseWholeDisk(const QString &folder)
{
    m_library.removeFolder(folder);
    Q_EMIT m_library.saveFailed(Library::tr("That folder points at the whole disk. Choose the folder your music is in."));
}

void Look::postFolderNotHere(const QString &folder)
{
    QMetaObject::invokeMethod(&m_library, [this, folder]() { tellFolderNotHere(folder); }, Qt::QueuedConnection);
}

void Look::tellFolderNotHere(const QString &folder)
{
    Q_EMIT m_library.saveFailed(Library::tr("The folder at %1 does not hold your records right now. They are kept as they were.").arg(folder));
}

// Hands over the list and leaves it empty. lookBody calls it before the walk to throw away
// leftovers and again after the reading to learn which folders must keep their records.
QStringList Look::takeUnreadableFolders()
{
    QStringList out;
    out.swap(m_unreadableFolders);
    return out;
}

} // namespace velmora::scan
