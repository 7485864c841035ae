/*
 * Starts the background runs that index people and identify records again, and does one batch of
 * the work on box set parts. The library's scanning flag keeps the runs apart: indexPeople and
 * reIdentify return when it is set and raise it before their thread starts, and
 * peopleIndexFinished lowers it at the end of the people run.
 */
#include "librarian/librarian.h"

#include "library/guiconnection.h"
#include "library/library.h"
#include "library/jobs/jobprogress.h"

#include "librarian/askagain.h"
#include "library/details/detailsworker.h"
#include "library/families/boxparts.h"
#include "library/families/sharededitions.h"
#include "librarian/organisecontrol.h"
#include "librarian/organiserun.h"
#include "library/pictures/coverpaths.h"
#include "library/scan/scanpace.h"
#include "records/currentdatabase.h"

#include <QtCore/QDebug>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>

namespace {

// The closing slash is part of the result, so a file name can be appended directly.
QString coversUrl()
{
    return QUrl::fromLocalFile(velmora::coversFolder()).toString() + QLatin1Char('/');
}
} // namespace

void Librarian::indexPeople()
{
    if (m_library.scanning())
        return;
    // The false keeps Qt from opening the connection here; if it is not open already, there is
    // nothing to do.
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    if (!db.isOpen())
        return;
    // An album is owed when it is identified but has no album_person row at all. The count avoids
    // starting a thread for nothing.
    const int owed = velmora::countOf(db, QStringLiteral("SELECT COUNT(*) FROM enrich_album e WHERE e.mb_status='MB_OK' AND "
                                                         "e.mbid IS NOT NULL AND NOT EXISTS (SELECT 1 FROM album_person p "
                                                         "WHERE p.dir = e.dir)"));
    if (owed <= 0)
        return; // nobody is owed
    m_library.setScanning(true);
    Q_EMIT m_library.scanningChanged();
    startLibrarianThread([this]() { velmora::peopleIndexRun(this); });
}

void Librarian::peopleIndexFinished(int albums)
{
    qInfo().noquote() << QStringLiteral("[credits] who-plays-on-what: %1 albums indexed").arg(albums);
    velmora::scan::refreshCoversPending(&m_library);
    // The flag falls and the cached counts go before the signals, so a handler that reads them
    // sees the finished state.
    m_library.setScanning(false);
    m_library.details().dropArtistCountCache();
    m_library.jobProgress().clear();
    Q_EMIT m_library.scanProgressChanged();
    Q_EMIT m_library.scanningChanged();
}

void Librarian::reIdentify()
{
    if (m_library.scanning())
        return;
    const QString path = velmora::mb::currentDatabasePath();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    m_library.setScanning(true);
    Q_EMIT m_library.scanningChanged();
    startLibrarianThread([this, path]() { velmora::reIdentifyThread(this, path); });
}

void Librarian::lookAgain()
{
    // The checks of reIdentify are made here too, so that the ask-again flag is raised only when a
    // run can start and does not linger for a later one. It is raised before the call because the
    // new thread may read it straight away.
    if (m_library.scanning())
        return;
    const QString path = velmora::mb::currentDatabasePath();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    // The identified records first, then the ones that could not be placed.
    m_askAgainAfterRun.store(true);
    reIdentify();
}

// Returns 2 on failure, 1 when the batch answered 1 or shared editions were changed, and 0
// otherwise. A batch answer of 0 with 3 shared editions thus gives 1.
int Librarian::stepParts(QSqlDatabase &db, velmora::mb::Matcher &reader, int batch)
{
    int looked = 0;
    int parts = 0;
    QStringList changedBoxes;
    const int answer = velmora::family::stepPartsBatch(db, reader, batch, [this]() { return m_library.librarianStopped(); },
                                               &looked, &parts, &changedBoxes);
    if (looked > 0)
        qInfo().noquote() << QStringLiteral("[librarian] κομμάτια κουτιού: %1 φάκελοι κοιτάχτηκαν, %2 μέρη").arg(looked).arg(parts);
    if (answer == 2)
        return 2;
    // Works on the boxes this batch changed, so it must follow the batch; a negative count means
    // failure.
    const int shared = velmora::family::sharedEditions(db, reader, changedBoxes, coversUrl());
    if (shared < 0)
        return 2;
    if (shared > 0 || answer == 1)
        return 1;
    return 0;
}
