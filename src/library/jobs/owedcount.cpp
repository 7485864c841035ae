// The count of work owed to the librarian after a look, on a thread of its own.
#include "library/jobs/owedcount.h"

#include "library/firstrun/firstrun.h"
#include "library/jobs/jobprogress.h"
#include "library/library.h"
#include "library/schema/dbutil.h"
#include "library/scan/look.h"
#include "library/scan/lookneighbours.h"
#include "library/scan/owedwork.h"
#include "common/crashrecord.h"
#include "common/sqliteopen.h"

#include <QtCore/QDebug>
#include <QtCore/QMetaObject>
#include <QtSql/QSqlDatabase>

namespace velmora::jobs {

OwedCount::OwedCount(Library &library)
    : m_library(library)
{
}

OwedCount::~OwedCount()
{
    if (m_thread.joinable())
        m_thread.join();
}

void OwedCount::ask()
{
    bool idle = false;
    if (!m_running.compare_exchange_strong(idle, true))
        return;
    if (m_thread.joinable())
        m_thread.join();
    m_library.setScanning(true);
    m_library.jobProgress().setPhase(QStringLiteral("owed"));
    Q_EMIT m_library.scanningChanged();
    Q_EMIT m_library.scanProgressChanged();
    m_thread = std::thread(&OwedCount::body, this);
}

void OwedCount::body()
{
    platform::ensureAltSignalStack();
    lowerThreadPriority();
    const QString name = QStringLiteral("velmora_owed");
    int owed = 0;
    bool counted = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(libraryDbPath());
        if (openSqlite(db, 8000)) {
            // Which regions have shelves of their own comes first: the count reads the shelves.
            m_library.regions(db);
            // Closing, the count would reach no one.
            if (!m_library.closing()) {
                owed = scan::countOwedWork(db);
                counted = true;
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    m_running.exchange(false);
    if (m_library.closing() && !counted)
        return;
    qInfo().noquote() << QStringLiteral("[scan] work owed at launch: %1").arg(owed);
    QMetaObject::invokeMethod(&m_library, [this, owed]() { finished(owed); }, Qt::QueuedConnection);
}

void OwedCount::finished(int owed)
{
    m_library.setScanning(false);
    if (!m_library.jobProgress().phase().isEmpty())
        m_library.jobProgress().setPhase(QString());
    Q_EMIT m_library.scanningChanged();
    Q_EMIT m_library.scanProgressChanged();
    if (m_library.look().runQueuedLook())
        return;
    if (owed > 0 && !m_library.librarianStopped()) {
        scan::lookNeighbours().organiseLibrary(&m_library);
        return;
    }
    if (m_library.librarianStopped())
        return;
    if (m_library.albumCount() == 0 && !m_library.look().lookRunning())
        m_library.firstRun().finishSettingUp();
}

} // namespace velmora::jobs
