#include "share/sharereconciler.h"

#include "library/schema/dbutil.h"

#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

ShareReconciler::ShareReconciler(const QString &databasePath)
    : QObject(nullptr)
    , m_databasePath(databasePath)
    , m_connectionName(QStringLiteral("velmora-share-reconcile-%1").arg(quint64(quintptr(this)), 0, 16))
{
    setReconcileFunction({});
}

ShareReconciler::~ShareReconciler()
{
    // Runs on the reconcile thread as it finishes, the thread that made the connection.
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

void ShareReconciler::setReconcileFunction(ReconcileFunction fn)
{
    if (fn) {
        m_reconcile = std::move(fn);
        return;
    }
    m_reconcile = [](QSqlDatabase &db, const QString &shareId, const std::atomic<bool> *stop, int budgetMs) {
        return velmora::sharestore::reconcileShare(db, shareId, stop, budgetMs);
    };
}

QSqlDatabase ShareReconciler::openDatabase()
{
    QSqlDatabase db = QSqlDatabase::contains(m_connectionName)
                          ? QSqlDatabase::database(m_connectionName, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    if (db.isOpen())
        return db;
    // Not the shared opener: this connection only needs a short wait on a lock, since
    // reconcileShare retries a refused begin within its own budget.
    db.setDatabaseName(m_databasePath);
    if (db.open()) {
        QSqlQuery pragma(db);
        pragma.exec(QStringLiteral("PRAGMA busy_timeout=250"));
        return db;
    }
    const QString why = db.lastError().driverText();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
    qWarning().noquote() << "[share] reconcile: db open failed:" << why << "— will retry next time";
    return db;
}

QStringList ShareReconciler::liveShareIds(QSqlDatabase &db) const
{
    QStringList ids;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT id FROM share WHERE revoked=0 AND scope_kind IN ('folders','albums') "
                               "AND (expires=0 OR expires>strftime('%s','now')) AND length(id_key)=16")))
        return ids;
    while (q.next())
        ids << q.value(0).toString();
    return ids;
}

void ShareReconciler::run(const QString &shareId)
{
    // The manager is going: runs still queued behind the one it waited for are dropped.
    if (m_stop.load())
        return;
    if (!m_priorityLowered) {
        velmora::lowerThreadPriority();
        m_priorityLowered = true;
    }
    QElapsedTimer timer;
    timer.start();
    int shares = 0;
    int added = 0;
    int removed = 0;
    bool opened = false;
    {
        QSqlDatabase db = openDatabase();
        opened = db.isOpen();
        const QStringList ids = !opened ? QStringList() : shareId.isEmpty() ? liveShareIds(db) : QStringList{shareId};
        for (const QString &id : ids) {
            if (m_stop.load())
                break;
            const velmora::sharestore::ReconcileOutcome result = m_reconcile(db, id, &m_stop, m_busyBudgetMs);
            Q_EMIT outcome(id, result.ok, result.why);
            // A share that had to wait for another writer ends the run: the library is busy, and
            // the shares after it wait for the next run rather than queue behind that writer.
            if (result.busy)
                break;
            if (result.ok) {
                ++shares;
                added += result.added;
                removed += result.removed;
            }
        }
    }
    const qint64 ms = timer.elapsed();
    if (shares > 0 || !opened)
        qInfo().noquote() << QStringLiteral("[share] reconcile: %1 share(s), +%2 −%3, %4 ms on thread %5")
                                 .arg(shares)
                                 .arg(added)
                                 .arg(removed)
                                 .arg(ms)
                                 .arg(QThread::currentThread()->objectName());
    Q_EMIT done(shareId, shares, added, removed, ms);
}
