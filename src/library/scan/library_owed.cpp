// The count of work owed to the librarian after a look, on a thread of its own.
#include "library/library.h"

#include "library/schema/dbutil.h"
#include "library/scan/owedwork.h"
#include "common/crashrecord.h"
#include "common/sqliteopen.h"

#include <QtCore/QDebug>
#include <QtCore/QMetaObject>
#include <QtSql/QSqlDatabase>

void Library::askWhatIsOwed()
{
    bool idle = false;
    if (!m_owedRunning.compare_exchange_strong(idle, true))
        return;
    if (m_owedThread.thread.joinable())
        m_owedThread.thread.join();
    m_scanning = true;
    m_scanPhase = QStringLiteral("owed");
    Q_EMIT scanningChanged();
    Q_EMIT scanProgressChanged();
    m_owedThread.thread = std::thread(&Library::owedCountBody, this);
}

void Library::owedCountBody()
{
    using namespace velmora;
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
            regions(db);
            // Closing, the count would reach no one.
            if (!closing()) {
                owed = scan::countOwedWork(db);
                counted = true;
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    m_owedRunning.exchange(false);
    if (closing() && !counted)
        return;
    qInfo().noquote() << QStringLiteral("[scan] work owed at launch: %1").arg(owed);
    QMetaObject::invokeMethod(this, [this, owed]() { owedCountFinished(owed); }, Qt::QueuedConnection);
}
