/*
 * Starts and finishes the librarian's runs and keeps what the listener sees of them: the log, the
 * problem text, the plan counts and the number of proposals. organiseLibrary checks that no scan
 * or tidying is under way, marks the library as scanning and hands the work to a thread;
 * organiseFinished and reIdentifyFinished clear that mark and tell the views. Requests that cannot
 * be met yet are kept in atomic flags and tried again by single-shot timers. Worker threads do not
 * touch the log or the problem text themselves but post the change to this object's thread.
 */
#include "librarian/librarian.h"

#include "common/crashrecord.h"
#include "library/guiconnection.h"
#include "library/library.h"
#include "library/jobs/jobprogress.h"
#include "library/jobs/launchtidy.h"

#include "librarian/organisecontrol.h"
#include "librarian/organiserun.h"
#include "library/firstrun/firstrun.h"
#include "library/pictures/windowpictures.h"
#include "library/schema/dbutil.h"
#include "library/scan/lookneighbours.h"
#include "library/scan/scanpace.h"
#include "records/currentdatabase.h"
#include "records/matcher.h"
#include "common/sqliteopen.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtSql/QSqlQuery>

// Can be called from a worker: the text is copied into a queued call, so m_organiseLog is changed
// on this object's thread and lines appear in the order they were posted.
void Librarian::noteOrganise(const QString &text)
{
    qInfo().noquote() << QStringLiteral("[organise] ") + text;
    QMetaObject::invokeMethod(this, [this, text]() { addOrganiseLine(text); }, Qt::QueuedConnection);
}

void Librarian::addOrganiseLine(const QString &text)
{
    // Progress lines of one run replace each other, so a long run leaves a short log.
    static const QRegularExpression counted(QStringLiteral("^\\d+ of \\d+ "));
    // Both the new line and the last one must be counts: "50 of 900 records" replaces "25 of 900
    // records", but after any other line it starts a new entry.
    if (!m_organiseLog.isEmpty() && counted.match(text).hasMatch() && counted.match(m_organiseLog.constLast()).hasMatch())
        m_organiseLog.last() = text;
    else
        m_organiseLog.append(text);
    Q_EMIT m_library.organiseLogChanged();
}

void Librarian::replaceOrganiseLog(const QString &line)
{
    m_organiseLog = line.isEmpty() ? QStringList() : QStringList{line};
    Q_EMIT m_library.organiseLogChanged();
}

void Librarian::setPrepProblem(const QString &text)
{
    QMetaObject::invokeMethod(this, [this, text]() { takePrepProblem(text); }, Qt::QueuedConnection);
}

// The comparison is made here and not in setPrepProblem, because m_prepProblem belongs to this
// object's thread. Repeating the same text sends no signal.
void Librarian::takePrepProblem(const QString &text)
{
    if (text == m_prepProblem)
        return;
    m_prepProblem = text;
    Q_EMIT m_library.prepProblemChanged();
}

// Blocks until both threads have ended, so it must not be called from either of them. The joinable
// tests are needed because joining a thread that was never started, or was already joined, throws.
void Librarian::joinLibrarianThread()
{
    if (m_librarianThread.joinable())
        m_librarianThread.join();
    if (m_proposalArtThread.joinable())
        m_proposalArtThread.join();
}

void Librarian::startLibrarianThread(std::function<void()> body)
{
    // One slot for the three runs: the previous one has posted its end and is leaving.
    if (m_librarianThread.joinable())
        m_librarianThread.join();
    // Assigning to a std::thread that is still joinable terminates the process, so the join above
    // has to come first.
    m_librarianThread = std::thread([body = std::move(body)] {
        velmora::platform::ensureAltSignalStack();
        body();
    });
}

// Must run on this object's thread, as it changes the log directly. It can return without starting
// anything: when a scan is running, when the album database file does not exist, or when it has
// put itself off until the tidying is done.
void Librarian::organiseLibrary()
{
    if (m_library.scanning()) {
        qInfo().noquote() << QStringLiteral("[organise] not starting: a scan is still running");
        return;
    }
    // Earlier stops are lifted before the wait for the tidying, so a stop found when the timer
    // fires was asked for during the wait and cancels the start.
    m_library.liftStops();
    const QString path = velmora::mb::currentDatabasePath();
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        qInfo().noquote() << QStringLiteral("[organise] not starting: the album database is not here yet (%1)").arg(path);
        replaceOrganiseLog(tr("The album database has not been downloaded yet."));
        return;
    }
    if (m_library.launchTidy().running()) {
        // The flag lets one timer wait at a time; further requests return here and are covered by
        // it. The timer clears the flag and goes through the checks from the top, so the wait
        // repeats every 250 ms while the tidying lasts.
        if (m_tidyWaitArmed.exchange(true))
            return;
        replaceOrganiseLog(tr("Waiting for the library to be tidied…"));
        QTimer::singleShot(250, this, [this]() {
            m_tidyWaitArmed.store(false);
            if (!m_library.librarianStopped())
                organiseLibrary();
        });
        return;
    }
    // Set before the thread starts, so that a second request is turned away by the first check of
    // this method.
    m_library.setScanning(true);
    m_organiseLog.clear();
    Q_EMIT m_library.organiseLogChanged();
    Q_EMIT m_library.scanningChanged();
    startLibrarianThread([this, path]() { velmora::organiseThread(this, path); });
}

void Librarian::organiseFinished(bool ok, bool notReady)
{
    Q_EMIT m_library.foundChanged();
    // The scanning mark is cleared before the signals at the end, so whoever reacts to them reads
    // the new state and can start another run.
    m_library.setScanning(false);
    m_library.jobProgress().clear();
    m_library.pictures().dropArtistKeys();
    velmora::scan::refreshCoversPending(&m_library);
    // A first run is sealed once the librarian has been through the library; a run that could not
    // use the album database (its indexes not ready yet among the reasons) leaves it to the next run.
    Q_UNUSED(notReady)
    if (ok)
        m_library.firstRun().finishSettingUp();
    Q_EMIT m_library.shelvesChanged();
    Q_EMIT m_library.scanProgressChanged();
    Q_EMIT m_library.scanningChanged();
}

void Librarian::organiseWhenFreeLater()
{
    m_organisePending.store(true);
    organiseWhenFree();
}

// Starts the run once neither a scan nor the tidying is in the way, and otherwise looks again
// every two seconds. The pending flag is dropped before organiseLibrary is called, so one request
// leads to one start.
void Librarian::organiseWhenFree()
{
    if (!m_organisePending.load())
        return;
    if (m_library.librarianStopped() || m_library.stopRequested()) {
        m_organisePending.store(false); // a stop cancels the request
        return;
    }
    if (!m_library.scanning() && !m_library.launchTidy().running()) {
        m_organisePending.store(false);
        organiseLibrary();
        return;
    }
    // Several requests share one timer. Without the flag each call would start a chain of its own.
    if (m_organiseRetryArmed.exchange(true))
        return;
    QTimer::singleShot(2000, this, [this]() {
        m_organiseRetryArmed.store(false);
        organiseWhenFree();
    });
}

void Librarian::askAgainUnresolved()
{
    if (m_library.scanning())
        return;
    // Raised before the run is started, because the worker may begin before organiseLibrary
    // returns.
    m_askAgainPending.exchange(true);
    organiseLibrary();
}

QVariantMap Librarian::organisePlan()
{
    // The false keeps Qt from opening the connection here. A Qt SQL connection may only be used in
    // the thread that created it, which is why organisePlanLater opens its own.
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    return velmora::organisePlanCounts(db);
}

// One count runs at a time. Requests that arrive meanwhile only set m_planAgain, so five of them
// lead to a single further count, made after the current one and thus with newer data.
void Librarian::organisePlanLater()
{
    bool idle = false;
    if (!m_planRunning.compare_exchange_strong(idle, true)) {
        m_planAgain.store(true);
        return;
    }
    QPointer<Librarian> self(this);
    (void)QtConcurrent::run([self]() {
        velmora::platform::ensureAltSignalStack();
        // The thread's id makes the name unique among counts running at once, since connection
        // names are shared by the whole process.
        const QString name = QStringLiteral("velmora_plan_%1")
                                 .arg(reinterpret_cast<quintptr>(QThread::currentThreadId()), 0, 16);
        QVariantMap plan;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(velmora::libraryDbPath());
            if (velmora::openSqlite(db, 8000)) {
                plan = velmora::organisePlanCounts(db);
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(name);
        // Posted even when the database did not open, with an empty plan, because planCounted is
        // what clears m_planRunning; without it no later count would start. The pointer is tested
        // on the application's thread, as the librarian may be gone by then.
        QMetaObject::invokeMethod(qApp, [self, plan]() {
            if (self)
                self->planCounted(plan);
        }, Qt::QueuedConnection);
    });
}

void Librarian::planCounted(const QVariantMap &plan)
{
    // Cleared before the repeat is considered, or organisePlanLater would find a count still
    // running and merely ask for another.
    m_planRunning.store(false);
    if (!plan.isEmpty())
        Q_EMIT m_library.organisePlanReady(plan);
    if (m_planAgain.exchange(false))
        organisePlanLater();
}

void Librarian::refreshProposalCount()
{
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    if (!db.isOpen())
        return;
    const int count = velmora::countOf(db, QStringLiteral("SELECT COUNT(*) FROM enrich_proposal"));
    // The exchange stores the new count and compares the old one, so the signal goes out only when
    // the number has changed.
    if (std::exchange(m_proposalCount, count) != count)
        Q_EMIT m_library.proposalsChanged();
}

void Librarian::reIdentifyFinished()
{
    m_library.setScanning(false);
    refreshProposalCount();
    velmora::scan::refreshCoversPending(&m_library);
    Q_EMIT m_library.shelvesChanged();
    Q_EMIT m_library.scanningChanged();
    // The scanning mark is already cleared above, which askAgainUnresolved needs, as it returns at
    // once during a scan. The follow-up then takes the place of the neighbour step below.
    if (m_askAgainAfterRun.exchange(false)) {
        askAgainUnresolved();
        return;
    }
    velmora::scan::lookNeighbours().afterLookSettled(&m_library);
}
