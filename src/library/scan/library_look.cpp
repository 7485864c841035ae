// Look requests on the GUI thread: how a look is asked for, refused, held behind the drive check,
// folded into the one that already waits, held until the launch tidy is through, started, and what
// the library does when it has ended.
#include "library/library.h"

#include "library/schema/dbutil.h"
#include "library/scan/lookneighbours.h"

#include <QtCore/QDebug>
#include <QtCore/QMutexLocker>
#include <QtCore/QTimer>

using namespace velmora;

void Library::incrementalScan()
{
    // An explicit look resumes the background work that "stop for now" held.
    m_backgroundStopped = false;
    m_librarianStopped = false;
    askForLook(false);
}

void Library::rescan()
{
    askForLook(true);
}

void Library::startOver()
{
    if (m_scanning)
        return;
    m_startOverPending = true;
    rescan();
}

void Library::askForLook(bool full)
{
    ++m_lookRequests;
    if (!folderKeysReady()) {
        qWarning().noquote() << QStringLiteral("[scan] not now: the library still notes folders by their full path (see [loc])");
        return;
    }
    if (libraryFromNewerVersion()) {
        qWarning().noquote() << QStringLiteral("[scan] not from this Velmora: a newer one has set this library up");
        return;
    }
    if (m_driveCheckRunning) {
        // The drive check asks for an incremental look when it ends; the wish for a full one waits here.
        m_lookPutOff = true;
        if (full)
            m_queuedLookFull = true;
        return;
    }
    if (!m_scanning) {
        m_scanning = true;
        m_lookRunning = true;
        // Nothing of a look just asked for is written, even before its thread starts.
        m_lookRecords = int(LookRecords::Reading);
        Q_EMIT scanningChanged();
        startScanWhenTidy(full);
        return;
    }
    if (full)
        m_queuedLookFull = true;
    if (!m_lookQueued.exchange(true))
        qInfo().noquote() << QStringLiteral("[scan] a look is already running — the one just asked for waits its turn");
}

void Library::startScanWhenTidy(bool full)
{
    if (m_tidyRunning.load() && !m_closing.load()) {
        if (m_scanPhase != QLatin1String("waiting")) {
            m_scanPhase = QStringLiteral("waiting");
            Q_EMIT scanProgressChanged();
        }
        // The tidy's end, queued to this thread after it lowers tidyRunning, starts the look: no
        // later than this check could, and without polling.
        m_lookWaitsForTidy = true;
        m_tidyWaitFull = full;
        return;
    }
    m_lookWaitsForTidy = false;
    if (!m_scanPhase.isEmpty()) {
        m_scanPhase.clear();
        Q_EMIT scanProgressChanged();
    }
    // Requests made until now are served by this look.
    if (m_queuedLookFull.exchange(false))
        full = true;
    m_lookQueued.exchange(false);

    QStringList paths;
    QStringList keys;
    {
        std::lock_guard<std::mutex> lock(m_foldersMutex);
        for (const RootEntry &entry : m_roots) {
            paths << entry.path;
            keys << entry.keyOrFromPath();
        }
    }
    if (m_lookThread.joinable())
        m_lookThread.join(); // it has ended: a look starts only after the last one finished
    m_lookThread = std::thread([this, paths, keys, full]() { lookBody(paths, keys, full); });
}

bool Library::runQueuedLook()
{
    if (!m_lookQueued.load())
        return false;
    if (m_librarianStopped.load())
        return false; // it waits for the next incrementalScan, which lifts the stop
    m_lookQueued.exchange(false);
    const bool full = m_queuedLookFull.exchange(false);
    qInfo().noquote() << QStringLiteral("[scan] …and now the look that was asked for while it was busy");
    askForLook(full);
    return true;
}

void Library::lookFinished(const LookEnd &end)
{
    nameDrives(end.driveLabels);
    m_lastLookTimes = {end.walkMs, end.readMs, end.commitMs, end.commitCpuMs};
    if (end.opened) {
        recountAlbums();
        scan::refreshCoversPending(this);
        scan::lookNeighbours().refreshProposalCount(this);
        if (end.recordsChanged) {
            ++m_scanTick;
            Q_EMIT scanTickChanged();
        }
        Q_EMIT shelvesChanged();
    }
    m_folderPresence = end.reachable;

    m_scanning = false;
    if (m_driveCheckPutOff)
        QTimer::singleShot(0, this, &Library::refreshDrives);
    m_lookRunning.exchange(false);
    m_scanPhase.clear();
    m_slowRoot.clear();
    dropArtistKeys();
    dropArtistCountCache();
    m_scanDone = 0;
    m_scanTotal = 0;
    m_scanEtaSec = -1;
    m_fullLook = false; // scanRead shows -1 only while a full look runs
    Q_EMIT scanProgressChanged();
    Q_EMIT scanningChanged();
    Q_EMIT scanSettled(end.saved, end.stopped);
    // A look that reached the library but could not write it must not pass for a saved one.
    if (end.opened && !end.saved && !end.stopped)
        warnNotSaved(tr("the look over your music folders"));

    m_lookFinishedOnce.exchange(true);
    scan::lookNeighbours().afterLookSettled(this);

    if (runQueuedLook())
        return;
    if (!m_librarianStopped.load())
        askWhatIsOwed();
}

void Library::owedCountFinished(int owed)
{
    m_scanning = false;
    if (!m_scanPhase.isEmpty())
        m_scanPhase.clear();
    Q_EMIT scanningChanged();
    Q_EMIT scanProgressChanged();
    if (runQueuedLook())
        return;
    if (owed > 0 && !m_librarianStopped.load()) {
        scan::lookNeighbours().organiseLibrary(this);
        return;
    }
    if (m_librarianStopped.load())
        return;
    if (m_albumCount == 0 && !m_lookRunning.load())
        finishSettingUp();
}
