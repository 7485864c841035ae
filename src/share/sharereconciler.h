// Brings folder and album shares in line with the library, one run after another, on the thread
// "share-reconcile" with a library connection of its own. The ShareManager makes it, posts its
// runs and turns its reports into reconcile issues and its own signals.
#pragma once
#include "share/sharetree.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtSql/QSqlDatabase>

#include <atomic>
#include <functional>

class ShareReconciler : public QObject
{
    Q_OBJECT

public:
    // What brings one share in line: the store's reconcileShare unless a test puts another here.
    using ReconcileFunction = std::function<velmora::sharestore::ReconcileOutcome(
        QSqlDatabase &db, const QString &shareId, const std::atomic<bool> *stop, int budgetMs)>;

    explicit ShareReconciler(const QString &databasePath);
    ~ShareReconciler() override;

    // Both before the worker moves to its thread.
    void setBusyBudgetMs(int ms) { m_busyBudgetMs = ms; }
    void setReconcileFunction(ReconcileFunction fn);

    // Any thread: the run in progress ends after the share it is on, and no further share starts.
    void requestStop() { m_stop.store(true); }
    QString connectionName() const { return m_connectionName; }

public Q_SLOTS:
    // An empty id means every live folder and album share.
    void run(const QString &shareId);

Q_SIGNALS:
    void outcome(const QString &shareId, bool ok, const QString &why);
    void done(const QString &shareId, int shares, int added, int removed, qint64 ms);

private:
    QSqlDatabase openDatabase();
    QStringList liveShareIds(QSqlDatabase &db) const;

    // Fixed before the worker moves to its thread, then read there only.
    const QString m_databasePath;
    const QString m_connectionName;
    int m_busyBudgetMs = 8000;
    ReconcileFunction m_reconcile;
    bool m_priorityLowered = false; // reconcile thread
    // Written by the GUI thread once at shutdown, read by the reconcile thread before each share
    // and during its busy waits.
    std::atomic<bool> m_stop{false};
};
