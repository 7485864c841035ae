// The shares that the lending screens see as "shares": the live shares with their guests, the
// creation of folder, album and whole-library shares, taking shares and devices back, and the
// invitation links, which the remote server makes. It lives on the GUI thread and works on the
// GUI thread's library connection; folder and album shares are brought in line with the library
// by a ShareReconciler on a thread of its own (sharemanager_reconcile.cpp).
#pragma once
#include "share/sharereconciler.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QThread>
#include <QtCore/QVariant>
#include <QtSql/QSqlDatabase>

#include <functional>

class Library;
class QSqlQuery;

// What the manager asks of the remote server, which stands beside the share room: start-up
// installs these hands from the real server, tests install fakes. Called on the GUI thread.
struct ShareRemoteHands
{
    // The device keys of the guest connections open now for the share.
    std::function<QStringList(const QString &shareId)> onlineGuests;
    // A new invitation link of the share, or an empty text when the server refused.
    std::function<QString(const QString &shareId, const QString &name, int maxDevices)> makeInviteLink;
    // Takes the device out of the share and ends its connections and downloads.
    std::function<void(const QString &shareId, const QString &deviceKey)> revokeGuest;
};

class ShareManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList list READ list NOTIFY changed)
    Q_PROPERTY(QString lastError READ lastError NOTIFY changed)

public:
    // An empty database path makes the reconciler open the library database in the settings folder.
    explicit ShareManager(QObject *parent = nullptr, const QString &databasePath = QString());
    // Stops the reconciler after the share it is on and waits for its thread.
    ~ShareManager() override;

    // Start-up installs the remote server's hands once, before the window loads; empty hands
    // (or members) stand for no remote server.
    void setRemote(const ShareRemoteHands &hands);
    bool hasRemote() const;
    void setLibrary(Library *library);

    QVariantList list() const;
    QString lastError() const { return m_lastError; }

    Q_INVOKABLE QString createFolders(const QString &name, const QStringList &roots);
    Q_INVOKABLE QString createAlbums(const QString &name, const QStringList &dirs, bool allowRadio = false);
    Q_INVOKABLE int albumsUnderFolder(const QString &path) const;
    Q_INVOKABLE bool setAllowRadio(const QString &shareId, bool on);
    Q_INVOKABLE void revoke(const QString &shareId);
    Q_INVOKABLE void revokeGuest(const QString &shareId, const QString &deviceKey);
    Q_INVOKABLE void revokeGuests(const QString &shareId, const QStringList &deviceKeys);
    Q_INVOKABLE QString inviteLink(const QString &shareId, const QString &name = QString(), int maxDevices = 5);
    Q_INVOKABLE QString reconcileIssue(const QString &shareId) const;

    // Seams for tests, set before the first run is scheduled: the clock of list's ages and days
    // (seconds since the epoch), the reconciler's wait for a busy library, and what reconciles
    // one share.
    void setClock(std::function<qint64()> nowSeconds);
    void setBusyBudgetMs(int ms) { m_busyBudgetMs = ms; }
    void setReconcileFunction(ShareReconciler::ReconcileFunction fn) { m_reconcileFunction = std::move(fn); }
    // The reconcile thread, for tests that look at its name and life.
    const QThread &reconcileThread() const { return m_thread; }

public Q_SLOTS:
    void refresh();
    void onScanSettled(bool saved, bool stopped);
    void reconcileLater(const QString &shareId);
    void reconcileLater();

Q_SIGNALS:
    void changed();
    void revoked(const QString &shareId);
    void reconciled(const QString &shareId, int shares, int added, int removed, qint64 ms);

private:
    QSqlDatabase database() const;
    // The connection for a creation, lastError emptied; closed (and "not open" told) when the
    // library is not open.
    QSqlDatabase databaseForCreation();
    qint64 now() const;
    int countAlbumsUnder(QSqlDatabase &db, const QString &folder) const;
    // One live share of the list, from its row and the rows of its guests.
    QVariantMap shareMap(const QSqlQuery &row, const QList<QVariantList> &guests, qint64 libraryAlbums, qint64 now) const;
    QVariantList peopleOf(const QString &shareId, const QList<QVariantList> &guests, qint64 now) const;
    void scheduleReconcile(const QString &shareId);
    void reconcileWhenNoLook(const QString &shareId);
    void onOutcome(const QString &shareId, bool ok, const QString &why);
    void onDone(const QString &shareId, int shares, int added, int removed, qint64 ms);

    // Everything below is touched on the GUI thread only; the worker's results come back through
    // queued signals.
    ShareRemoteHands m_remote;
    Library *m_library = nullptr;
    QString m_lastError;
    QString m_databasePath;
    std::function<qint64()> m_clock;
    QThread m_thread;                       // "share-reconcile", started by the first run
    ShareReconciler *m_worker = nullptr;    // lives on m_thread; deleted as it finishes
    QStringList m_pendingAfterScan;         // each id at most once, in the order deferred
    std::function<bool()> m_scanProbe;      // true while the library's look is in flight
    QHash<QString, QString> m_reconcileIssues;
    int m_busyBudgetMs = 8000;
    ShareReconciler::ReconcileFunction m_reconcileFunction; // empty: the store's own
};
