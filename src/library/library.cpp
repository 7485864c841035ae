/*
 * Builds the music library object, opens its database, and takes everything down again in a fixed
 * order. The constructor creates the owned parts, loads the stored state, opens the database and
 * then arranges the first look, which starts from the window's first frame or from a fallback
 * timer, whichever comes first. Background work is steered through shared atomic flags: stopping
 * raises them, and the loops that read them end by themselves. The destructor raises the same
 * flags before it waits for the threads, and closes the GUI connection last. Clearing the derived
 * tables and counting albums also go through that GUI connection.
 */
#include "library.h"

#include "library/families/comparepreparation.h"
#include "library/details/detailspool.h"
#include "library/details/detailsworker.h"
#include "library/details/versionchoices.h"
#include "library/guiconnection.h"
#include "library/musichealth.h"
#include "library/details/loudness.h"
#include "library/listener/listeninghistory.h"
#include "library/listener/playlists.h"
#include "library/tags/recordcorrections.h"
#include "library/listener/uivars.h"
#include "library/pictures/windowpictures.h"
#include "library/firstrun/firstrun.h"
#include "library/jobs/jobprogress.h"
#include "library/jobs/launchtidy.h"
#include "library/jobs/owedcount.h"
#include "library/marks/notallhere.h"
#include "library/marks/notallhererows.h"
#include "library/places/musicfolders.h"
#include "library/schema/dbutil.h"
#include "library/tags/dsftagfile.h"
#include "common/loc.h"
#include "library/schema/sqltransaction.h"
#include "scan/doormarks.h"
#include "scan/look.h"

#include "common/settings.h"

#include <QtCore/QDebug>
#include <QtCore/QMetaObject>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <sched.h>
#include <unistd.h>

#include <atomic>

namespace {
std::atomic<int> firstLookFallbackMs{3000};
}

// Members are initialised in the order the header declares them, not in the order listed here.
// Each part receives the library while it is still being built, so a part's constructor must not
// use members declared after it.
Library::Library(QObject *parent)
    : QObject(parent)
    , m_jobProgress(std::make_unique<velmora::jobs::JobProgress>(*this))
    , m_firstRun(std::make_unique<velmora::firstrun::FirstRun>(*this))
    , m_musicFolders(std::make_unique<velmora::places::MusicFolders>(*this))
    , m_tidy(std::make_unique<velmora::jobs::LaunchTidy>(*this))
    , m_look(std::make_unique<velmora::scan::Look>(*this))
    , m_playlists(std::make_unique<velmora::Playlists>())
    , m_history(std::make_unique<velmora::ListeningHistory>(*this))
    , m_uiVars(std::make_unique<velmora::UiVars>())
    , m_corrections(std::make_unique<velmora::RecordCorrections>(*this))
    , m_pictures(std::make_unique<velmora::WindowPictures>(*this))
    , m_notAllHere(std::make_unique<velmora::marks::NotAllHere>(*this))
    , m_owedCount(std::make_unique<velmora::jobs::OwedCount>(*this))
{
    makeLibrarian();
    m_versionChoices = std::make_unique<velmora::VersionChoices>(*this);
    m_details = std::make_unique<velmora::DetailsWorker>(*this);
    m_compare = std::make_unique<velmora::ComparePreparation>(*this);
    m_health = std::make_unique<velmora::MusicHealth>(*this);
    // Before any job thread opens a file through TagLib.
    velmora::registerTagLibFileTypes();
    m_playlists->load();
    m_musicFolders->loadFolders();
    m_history->load();
    // Must come before the recount, which reads through this connection and gives 0 while it is
    // not open.
    openDatabase();
    recountAlbums();
    // Second opinions stored by an earlier run are offered from the start, not only once the
    // first look has ended.
    if (librarian())
        refreshProposalCount();
    Q_EMIT shelvesChanged();
    // After each saved look the door re-checks the records marked as not all here.
    velmora::scan::setNotAllHereRecheck(
        [this](QSqlDatabase &db, const QString &dir) { return velmora::recheckNotAllHere(this, db, dir); });
    // Any job that lowers the shared busy flag lets a look that waited start.
    connect(this, &Library::scanningChanged, this, [this]() {
        // The connection is queued, so the flag is read when the event loop gets here, not when
        // the signal was emitted. If another job has raised it again by then, the waiting look
        // keeps waiting.
        if (!m_scanning)
            m_look->runQueuedLook();
    }, Qt::QueuedConnection);
    // A negative value sets no timer at all; 0 fires as soon as the event loop runs.
    if (const int fallbackMs = firstLookFallbackMs.load(); fallbackMs >= 0)
        QTimer::singleShot(fallbackMs, Qt::CoarseTimer, this, &Library::scanOnceAfterFirstFrame);
}

void Library::setFirstLookFallbackMs(int ms)
{
    firstLookFallbackMs.store(ms);
}

Library::~Library()
{
    m_compare->endComparisons();
    m_details->stopMeasuring();
    m_uiVars->flushNow(); // values the interface set just now still reach the settings
    m_history->saveIfPending();
    // The flags go up before any of the waits below, so that loops checking them end at their next
    // step instead of running to completion while the destructor waits.
    m_closing = true;
    m_backgroundStopped = true;
    m_librarianStopped = true;
    if (m_librarian && m_librarian->unstoppable()) {
        // An index build of the album database cannot be cut short: the program leaves at once,
        // giving the listener's last choices a little while to be written.
        if (!velmora::detailsPool()->waitForDone(3000))
            qWarning().noquote() << QStringLiteral("[versions] a choice was not written before closing (the database was busy)");
        // _exit runs no destructors or exit handlers, so settings still held in memory have to be
        // written out here.
        velmora::Settings().sync();
        ::_exit(0);
    }
    // The listener's choices are written to the end, however long that takes.
    velmora::detailsPool()->waitForDone();
    if (m_librarian)
        m_librarian->close(); // the librarian's threads end before what they use goes
    // A running worker ends its pass and then sees the stop.
    m_details->join();
    m_tidy->wait();
    m_look->join();
    // The hook captures this library, so it is cleared before the object goes, but only after the
    // look's thread has been joined.
    velmora::scan::setNotAllHereRecheck(nullptr);
    m_notAllHere->waitForBlame();
    m_health->stopAndJoin();
    m_versionChoices->waitForBlurayJobs();
    if (QSqlDatabase::contains(guiConnection)) {
        {
            // The inner block makes the handle and the query go out of scope before
            // removeDatabase, which Qt requires; otherwise it warns that the connection is still
            // in use.
            QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
            if (db.isOpen() && !m_dbUnreadable) {
                QSqlQuery q(db);
                // Limits how many rows the optimize below examines per index, so that closing
                // stays quick on a large library.
                q.exec(QStringLiteral("PRAGMA analysis_limit=400"));
                q.exec(QStringLiteral("PRAGMA optimize"));
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(guiConnection);
    }
}

bool Library::dbUsable() const
{
    // Passing false keeps Qt from opening a closed connection as a side effect of asking. An
    // unknown connection name gives an invalid handle, which counts as not open.
    return !m_dbUnreadable && QSqlDatabase::database(guiConnection, false).isOpen();
}

void Library::scanOnceAfterFirstFrame()
{
    // exchange returns the previous value, so when the first frame and the timer both call this,
    // only the first call starts a look.
    if (m_firstScanStarted.exchange(true))
        return;
    incrementalScan();
}

void Library::stopForNow()
{
    // This only asks: nothing is joined here, and a running job goes on until it next reads the
    // flag.
    m_librarianStopped = true;
    m_backgroundStopped = true;
    Q_EMIT cacheChanged();
    qInfo().noquote() << QStringLiteral("[librarian] stopped until the next launch");
}

QString Library::freshStart()
{
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    if (!db.isOpen() || m_dbUnreadable)
        return QStringLiteral("the library database is not open");
    // Counted before the deletes, because the closing message reports how many albums there were.
    const qint64 albums = velmora::scalarOr(db, QStringLiteral("SELECT COUNT(*) FROM albums"), 0);
    const qint64 corrections = velmora::scalarOr(db, QStringLiteral("SELECT COUNT(*) FROM overrides"), 0);
    const qint64 backups = velmora::scalarOr(db, QStringLiteral("SELECT COUNT(*) FROM tag_backup"), 0);
    velmora::SqlTransaction tx(db, "freshStart");
    if (!tx.begin())
        return QStringLiteral("could not start clearing (the library is busy)");
    // A failed statement does not end the loop, so each failure is logged; a single one is enough
    // to leave without committing.
    bool failed = false;
    for (const char *sql : {"DELETE FROM album_person", "DELETE FROM enrich_album", "DELETE FROM albums",
                            "DELETE FROM meta WHERE key='schema_version'"}) {
        QSqlQuery q(db);
        if (!q.exec(QString::fromUtf8(sql))) {
            qWarning().noquote() << QStringLiteral("[db] %1 failed: %2").arg(QString::fromUtf8(sql), q.lastError().text().trimmed());
            failed = true;
        }
    }
    // Results are ignored on purpose: the full-text tables may not exist, and a failure here must
    // not hold back the clearing.
    for (const char *sql : {"DELETE FROM albums_fts", "DELETE FROM tracks_fts", "DELETE FROM family_dirty"}) {
        QSqlQuery q(db);
        q.exec(QString::fromUtf8(sql));
    }
    if (failed)
        return QStringLiteral("could not clear the derived tables"); // the guard rolls back
    if (!tx.commit())
        return QStringLiteral("could not clear the derived tables (the commit was refused)");
    // SQLite refuses VACUUM inside a transaction, so it follows the commit. If it fails, the rows
    // are still gone and the file merely keeps its size.
    QSqlQuery(db).exec(QStringLiteral("VACUUM"));
    recountAlbums();
    Q_EMIT shelvesChanged();
    const QString text = tr("Cleared %1 albums and everything derived from them. Kept %2 tag corrections and %3 backups The "
                            "only things here that nothing could make again. Playlists and listening history were never in "
                            "this database and are untouched; pictures already fetched are still in their folder, and will "
                            "be found again by whatever puts them there.")
                             .arg(albums)
                             .arg(corrections)
                             .arg(backups);
    qInfo().noquote() << QStringLiteral("[fresh] ") + text;
    return text;
}

void Library::warnNotSaved(const QString &what)
{
    qWarning().noquote() << QStringLiteral("[db] NOT SAVED: %1 — the library was busy or refused the write").arg(what);
    Q_EMIT saveFailed(tr("Not saved: %1. The library was busy. Please try again in a moment.").arg(what));
}

namespace {
std::atomic<Library::ListeningStoppedHook> listeningStoppedHook{nullptr};
} // namespace

void Library::setListeningStoppedHook(ListeningStoppedHook hook)
{
    listeningStoppedHook = hook;
}

void Library::setListening(bool playing)
{
    // Stored before the hook runs, so a hook that asks isListening() already gets false. Repeated
    // calls with false run the hook each time.
    m_listening = playing;
    if (!playing) {
        if (const ListeningStoppedHook hook = listeningStoppedHook.load())
            hook(this);
    }
}

void Library::yieldWhileListening() const
{
    // Gives up the processor for one turn without sleeping; if no other thread is ready, it
    // returns at once.
    if (m_listening.load())
        sched_yield();
}

void Library::recountAlbums()
{
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    const int count = dbUsable() ? int(velmora::scalarOr(db, QStringLiteral("SELECT COUNT(*) FROM albums"), 0)) : 0;
    // Stores and compares in one step, so an unchanged count emits nothing. The signal also
    // announces genreCrateMin: going from 49 to 50 albums raises it from 1 to 4.
    if (m_albumCount.exchange(count) != count) {
        Q_EMIT albumCountChanged();
    }
}

void Library::setDbNote(const QString &note)
{
    m_dbNote = note;
    Q_EMIT dbNoteChanged();
}
