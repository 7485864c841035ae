/*
 * Starts and ends the librarian's background runs, keeps their log and problem text, and fetches
 * the plan counts. organiseLibrary checks for a running scan, the album database and a running
 * tidy, then sets m_scanning and hands the work to a single worker thread; organiseFinished puts
 * the state back. organiseWhenFreeLater holds a request until neither a scan nor a tidy is
 * running. Log lines, problem texts and plan counts are posted as queued calls, so the members
 * behind them change on the owner's thread.
 */
#include "library.h"

#include "librarian/organisecontrol.h"
#include "librarian/organiserun.h"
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

namespace {
const QString guiConnection = QStringLiteral("velmora");
}

void Library::GuiReaderDeleter::operator()(velmora::mb::Matcher *reader) const
{
    delete reader;
}

// Can be called from a worker: the log gets the text at once, while the window's list changes
// later on the Library's own thread.
void Library::noteOrganise(const QString &text)
{
    qInfo().noquote() << QStringLiteral("[organise] ") + text;
    QMetaObject::invokeMethod(this, [this, text]() { addOrganiseLine(text); }, Qt::QueuedConnection);
}

void Library::addOrganiseLine(const QString &text)
{
    // Progress lines of one run replace each other, so a long run leaves a short log.
    static const QRegularExpression counted(QStringLiteral("^\\d+ of \\d+ "));
    // "4 of 90 …" takes the place of "3 of 90 …", but after a line of another kind it is appended.
    if (!m_organiseLog.isEmpty() && counted.match(text).hasMatch() && counted.match(m_organiseLog.constLast()).hasMatch())
        m_organiseLog.last() = text;
    else
        m_organiseLog.append(text);
    Q_EMIT organiseLogChanged();
}

void Library::replaceOrganiseLog(const QString &line)
{
    m_organiseLog = line.isEmpty() ? QStringList() : QStringList{line};
    Q_EMIT organiseLogChanged();
}

void Library::setPrepProblem(const QString &text)
{
    QMetaObject::invokeMethod(this, [this, text]() { takePrepProblem(text); }, Qt::QueuedConnection);
}

void Library::takePrepProblem(const QString &text)
{
    if (text == m_prepProblem)
        return;
    m_prepProblem = text;
    Q_EMIT prepProblemChanged();
}

// Opens the reader on first use and keeps it; the Library owns the pointer. A failure is not
// remembered, so the next call tries again, and callers must expect null.
velmora::mb::Matcher *Library::guiMatcher()
{
    if (m_guiReader)
        return m_guiReader.get();
    const QString path = velmora::mb::currentDatabasePath();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return nullptr;
    m_guiReader.reset(new velmora::mb::Matcher(path));
    if (!m_guiReader->isOpen()) {
        m_guiReader.reset();
        return nullptr;
    }
    return m_guiReader.get();
}

// Blocks until both threads have ended. Destroying a std::thread that is still joinable ends the
// program.
void Library::joinLibrarianThread()
{
    if (m_librarianThread.joinable())
        m_librarianThread.join();
    if (m_proposalArtThread.joinable())
        m_proposalArtThread.join();
}

void Library::startLibrarianThread(std::function<void()> body)
{
    // One slot for the three runs: the previous one has posted its end and is leaving.
    if (m_librarianThread.joinable())
        m_librarianThread.join();
    // Assigning over a joinable std::thread would end the program too, hence the join above.
    m_librarianThread = std::thread(std::move(body));
}

void Library::organiseLibrary()
{
    if (m_scanning) {
        qInfo().noquote() << QStringLiteral("[organise] not starting: a scan is still running");
        return;
    }
    // A direct call lifts an earlier stop. The flags are cleared before the wait for the tidy, so
    // a stop asked for during that wait is still seen by the timer.
    m_librarianStopped.store(false);
    m_backgroundStopped.store(false);
    const QString path = velmora::mb::currentDatabasePath();
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        qInfo().noquote() << QStringLiteral("[organise] not starting: the album database is not here yet (%1)").arg(path);
        replaceOrganiseLog(tr("The album database has not been downloaded yet."));
        return;
    }
    if (m_tidyRunning.load()) {
        // Only one timer waits at a time. When it fires the whole method runs again, so the scan
        // and the database are checked afresh.
        if (m_tidyWaitArmed.exchange(true))
            return;
        replaceOrganiseLog(tr("Waiting for the library to be tidied…"));
        QTimer::singleShot(250, this, [this]() {
            m_tidyWaitArmed.store(false);
            if (!m_librarianStopped.load())
                organiseLibrary();
        });
        return;
    }
    // Set before the thread starts, so a second call is turned away at the top.
    m_scanning = true;
    m_organiseLog.clear();
    Q_EMIT organiseLogChanged();
    Q_EMIT scanningChanged();
    startLibrarianThread([this, path]() { velmora::organiseThread(this, path); });
}

void Library::organiseFinished(bool ok, bool notReady)
{
    Q_EMIT foundChanged();
    m_scanning = false;
    m_scanPhase.clear();
    dropArtistKeys();
    m_scanDone = 0;
    m_scanTotal = 0;
    m_scanEtaSec = -1;
    velmora::scan::refreshCoversPending(this);
    // A first run is sealed once the librarian has been through the library; a run that could not
    // use the album database (its indexes not ready yet among the reasons) leaves it to the next run.
    Q_UNUSED(notReady)
    if (ok)
        finishSettingUp();
    Q_EMIT shelvesChanged();
    Q_EMIT scanProgressChanged();
    Q_EMIT scanningChanged();
}

void Library::organiseWhenFreeLater()
{
    // The flag has to come first, because organiseWhenFree returns at once without it.
    m_organisePending.store(true);
    organiseWhenFree();
}

void Library::organiseWhenFree()
{
    if (!m_organisePending.load())
        return;
    // Must be tested before organiseLibrary is called, since that clears both stop flags.
    if (m_librarianStopped.load() || m_backgroundStopped.load()) {
        m_organisePending.store(false); // a stop cancels the request
        return;
    }
    if (!m_scanning && !m_tidyRunning.load()) {
        m_organisePending.store(false);
        organiseLibrary();
        return;
    }
    if (m_organiseRetryArmed.exchange(true))
        return;
    QTimer::singleShot(2000, this, [this]() {
        m_organiseRetryArmed.store(false);
        organiseWhenFree();
    });
}

void Library::askAgainUnresolved()
{
    if (m_scanning)
        return;
    // Set before the start, so the worker cannot run ahead of it.
    m_askAgainPending.exchange(true);
    organiseLibrary();
}

QVariantMap Library::organisePlan()
{
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    return velmora::organisePlanCounts(db);
}

void Library::organisePlanLater()
{
    bool idle = false;
    // Requests made during a count collapse into one: three quick calls give the running count and
    // a single further one.
    if (!m_planRunning.compare_exchange_strong(idle, true)) {
        m_planAgain.store(true);
        return;
    }
    QPointer<Library> self(this);
    (void)QtConcurrent::run([self]() {
        // A Qt database connection belongs to the thread that made it, so the name is built from
        // the thread's id.
        const QString name = QStringLiteral("velmora_plan_%1")
                                 .arg(reinterpret_cast<quintptr>(QThread::currentThreadId()), 0, 16);
        QVariantMap plan;
        {
            // The inner block makes sure the handle is gone before removeDatabase, which expects
            // the connection to be out of use.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(velmora::libraryDbPath());
            if (velmora::openSqlite(db, 8000)) {
                plan = velmora::organisePlanCounts(db);
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(name);
        // Posted to the application, not to the Library, which may be gone by then; self is tested
        // only on arrival.
        QMetaObject::invokeMethod(qApp, [self, plan]() {
            if (self)
                self->planCounted(plan);
        }, Qt::QueuedConnection);
    });
}

void Library::planCounted(const QVariantMap &plan)
{
    // Cleared before the repeat below, or organisePlanLater would only note another request. An
    // empty plan, as when the library did not open, raises no signal.
    m_planRunning.store(false);
    if (!plan.isEmpty())
        Q_EMIT organisePlanReady(plan);
    if (m_planAgain.exchange(false))
        organisePlanLater();
}

void Library::refreshProposalCount()
{
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    if (!db.isOpen())
        return;
    const int count = velmora::countOf(db, QStringLiteral("SELECT COUNT(*) FROM enrich_proposal"));
    if (std::exchange(m_proposalCount, count) != count)
        Q_EMIT proposalsChanged();
}

void Library::reIdentifyFinished()
{
    m_scanning = false;
    refreshProposalCount();
    velmora::scan::refreshCoversPending(this);
    Q_EMIT shelvesChanged();
    Q_EMIT scanningChanged();
    // m_scanning is already false here, as askAgainUnresolved needs. When another run is asked
    // for, the step for neighbours is skipped this time.
    if (m_askAgainAfterRun.exchange(false)) {
        askAgainUnresolved();
        return;
    }
    velmora::scan::lookNeighbours().afterLookSettled(this);
}
