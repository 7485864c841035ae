// Look requests on the GUI thread: how a look is asked for, refused, held behind the drive check,
// folded into the one that already waits, held until the launch tidy is through, started, and what
// the library does when it has ended.
#include "library/scan/look.h"

#include "library/details/detailsworker.h"
#include "library/library.h"
#include "library/jobs/jobprogress.h"
#include "library/jobs/launchtidy.h"
#include "library/jobs/owedcount.h"
#include "library/pictures/windowpictures.h"
#include "library/places/musicfolders.h"

#include "library/schema/dbutil.h"
#include "library/scan/lookneighbours.h"

#include <QtCore/QDebug>
#include <QtCore/QMutexLocker>
#include <QtCore/QTimer>

namespace velmora::scan {

void Look::incrementalScan()
{
    // An explicit look resumes the background work that "stop for now" held.
    m_library.m_backgroundStopped = false;
    m_library.m_librarianStopped = false;
    askForLook(false);
}

void Look::rescan()
{
    askForLook(true);
}

void Look::startOver()
{
    if (m_library.m_scanning)
        return;
    m_startOverPending = true;
    rescan();
}

void Look::askForLook(bool full)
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
    if (m_library.musicFolders().driveCheckRunning()) {
        // The drive check asks for an incremental look when it ends; the wish for a full one waits here.
        m_lookPutOff = true;
        if (full)
            m_queuedLookFull = true;
        return;
    }
    if (!m_library.m_scanning) {
        m_library.m_scanning = true;
        m_lookRunning = true;
        // Nothing of a look just asked for is written, even before its thread starts.
        m_lookRecords = int(LookRecords::Reading);
        Q_EMIT m_library.scanningChanged();
        startScanWhenTidy(full);
        return;
    }
    if (full)
        m_queuedLookFull = true;
    if (!m_lookQueued.exchange(true))
        qInfo().noquote() << QStringLiteral("[scan] a look is already running — the one just asked for waits its turn");
}

void Look::startScanWhenTidy(bool full)
{
    if (m_library.launchTidy().running() && !m_library.m_closing.load()) {
        if (m_library.jobProgress().phase() != QLatin1String("waiting")) {
            m_library.jobProgress().setPhase(QStringLiteral("waiting"));
            Q_EMIT m_library.scanProgressChanged();
        }
        // The tidy's end, queued to this thread after it lowers its running flag, starts the look: no
        // later than this check could, and without polling.
        m_lookWaitsForTidy = true;
        m_tidyWaitFull = full;
        return;
    }
    m_lookWaitsForTidy = false;
    if (!m_library.jobProgress().phase().isEmpty()) {
        m_library.jobProgress().setPhase(QString());
        Q_EMIT m_library.scanProgressChanged();
    }
    // Requests made until now are served by this look.
    if (m_queuedLookFull.exchange(false))
        full = true;
    m_lookQueued.exchange(false);

    QStringList paths;
    QStringList keys;
    {
        for (const places::RootEntry &entry : m_library.musicFolders().roots()) {
            paths << entry.path;
            keys << entry.keyOrFromPath();
        }
    }
    if (m_lookThread.joinable())
        m_lookThread.join(); // it has ended: a look starts only after the last one finished
    m_lookThread = std::thread([this, paths, keys, full]() { lookBody(paths, keys, full); });
}

void Look::tidyEnded()
{
    if (m_lookWaitsForTidy)
        startScanWhenTidy(m_tidyWaitFull);
}

bool Look::takePutOffLook()
{
    if (!m_lookPutOff)
        return false;
    m_lookPutOff = false;
    return true;
}

bool Look::runQueuedLook()
{
    if (!m_lookQueued.load())
        return false;
    if (m_library.m_librarianStopped.load())
        return false; // it waits for the next incrementalScan, which lifts the stop
    m_lookQueued.exchange(false);
    const bool full = m_queuedLookFull.exchange(false);
    qInfo().noquote() << QStringLiteral("[scan] …and now the look that was asked for while it was busy");
    askForLook(full);
    return true;
}

void Look::lookFinished(const LookEnd &end)
{
    m_library.musicFolders().nameDrives(end.driveLabels);
    m_lastLookTimes = {end.walkMs, end.readMs, end.commitMs, end.commitCpuMs};
    if (end.opened) {
        m_library.recountAlbums();
        m_library.settleFirstRunCounts();
        refreshCoversPending(&m_library);
        lookNeighbours().refreshProposalCount(&m_library);
        if (end.recordsChanged) {
            ++m_scanTick;
            Q_EMIT m_library.scanTickChanged();
        }
        Q_EMIT m_library.shelvesChanged();
    }
    m_library.musicFolders().setPresence(end.reachable);

    m_library.m_scanning = false;
    if (m_library.musicFolders().driveCheckPutOff())
        QTimer::singleShot(0, &m_library, [this] { m_library.musicFolders().refreshDrives(); });
    m_lookRunning.exchange(false);
    m_library.jobProgress().setPhase(QString());
    m_slowRoot.clear();
    m_library.pictures().dropArtistKeys();
    m_library.details().dropArtistCountCache();
    m_library.jobProgress().setDone(0);
    m_library.jobProgress().setTotal(0);
    m_library.jobProgress().setEtaSec(-1);
    m_fullLook = false; // scanRead shows -1 only while a full look runs
    Q_EMIT m_library.scanProgressChanged();
    Q_EMIT m_library.scanningChanged();
    Q_EMIT m_library.scanSettled(end.saved, end.stopped);
    // A look that reached the library but could not write it must not pass for a saved one.
    if (end.opened && !end.saved && !end.stopped)
        m_library.warnNotSaved(Library::tr("the look over your music folders"));

    m_lookFinishedOnce.exchange(true);
    lookNeighbours().afterLookSettled(&m_library);

    if (runQueuedLook())
        return;
    if (!m_library.m_librarianStopped.load())
        m_library.owedCount().ask();
}

} // namespace velmora::scan
