// When folder and album shares are brought in line with the library: runs are posted to the
// worker on the thread "share-reconcile", so the GUI thread never waits on its transactions.
#include "share/sharemanager.h"

#include "library/schema/dbutil.h"

#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>

#include <utility>

namespace {

const QString waitingForScan = QStringLiteral("περιμένει να τελειώσει η σάρωση");

} // namespace

void ShareManager::reconcileLater(const QString &shareId)
{
    scheduleReconcile(shareId);
}

void ShareManager::reconcileLater()
{
    scheduleReconcile(QString());
}

void ShareManager::scheduleReconcile(const QString &shareId)
{
    QElapsedTimer timer;
    timer.start();
    if (!m_worker) {
        m_worker = new ShareReconciler(m_databasePath.isEmpty() ? velmora::libraryDbPath() : m_databasePath);
        m_worker->setBusyBudgetMs(m_busyBudgetMs);
        if (m_reconcileFunction)
            m_worker->setReconcileFunction(m_reconcileFunction);
        m_worker->moveToThread(&m_thread);
        m_thread.setObjectName(QStringLiteral("share-reconcile"));
        connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
        connect(m_worker, &ShareReconciler::outcome, this, &ShareManager::onOutcome);
        connect(m_worker, &ShareReconciler::done, this, &ShareManager::onDone);
        m_thread.start(QThread::InheritPriority);
    }
    // Runs queue on the thread's event loop in the order asked, one at a time.
    ShareReconciler *worker = m_worker;
    QMetaObject::invokeMethod(worker, [worker, shareId] { worker->run(shareId); }, Qt::QueuedConnection);
    qInfo().noquote() << QStringLiteral("[share] reconcile scheduled (%1) in %2 µs on the screen thread")
                             .arg(shareId.isEmpty() ? QStringLiteral("all") : shareId)
                             .arg(timer.nsecsElapsed() / 1000);
}

void ShareManager::reconcileWhenNoLook(const QString &shareId)
{
    // A look in flight is about to change the albums under the share: reconciling now would be
    // done twice, and the second time would wait on the look's commit.
    if (m_scanProbe && m_scanProbe()) {
        if (!m_pendingAfterScan.contains(shareId))
            m_pendingAfterScan << shareId;
        m_reconcileIssues.insert(shareId, waitingForScan);
        qInfo().noquote() << "[share] reconcile of" << shareId
                          << "deferred: a scan is in flight — it runs when the scan settles";
        return;
    }
    scheduleReconcile(shareId);
}

void ShareManager::onScanSettled(bool saved, bool stopped)
{
    const QStringList pending = std::exchange(m_pendingAfterScan, QStringList());
    if (saved && !stopped) {
        // One run over every share takes in the pending ones too.
        scheduleReconcile(QString());
        return;
    }
    for (const QString &id : pending)
        scheduleReconcile(id);
}

void ShareManager::onOutcome(const QString &shareId, bool ok, const QString &why)
{
    if (ok)
        m_reconcileIssues.remove(shareId);
    else
        m_reconcileIssues.insert(shareId, why.isEmpty() ? QStringLiteral("δεν έγινε") : why);
}

void ShareManager::onDone(const QString &shareId, int shares, int added, int removed, qint64 ms)
{
    Q_EMIT changed();
    Q_EMIT reconciled(shareId, shares, added, removed, ms);
}
