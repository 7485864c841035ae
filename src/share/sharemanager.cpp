#include "share/sharemanager.h"

#include "library/library.h"
#include "library/scan/look.h"
#include "share/sharestore.h"

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtSql/QSqlQuery>

ShareManager::ShareManager(QObject *parent, const QString &databasePath)
    : QObject(parent)
    , m_databasePath(databasePath)
{
}

ShareManager::~ShareManager()
{
    // The run in progress finishes the share it is on (a busy wait gives up after the attempt in
    // progress); queued runs are dropped with the thread's event loop.
    if (m_worker)
        m_worker->requestStop();
    if (m_thread.isRunning()) {
        m_thread.quit();
        m_thread.wait();
    }
}

void ShareManager::setRemote(const ShareRemoteHands &hands)
{
    m_remote = hands;
}

bool ShareManager::hasRemote() const
{
    return m_remote.onlineGuests || m_remote.makeInviteLink || m_remote.revokeGuest;
}

void ShareManager::setLibrary(Library *library)
{
    m_library = library;
    if (!library) {
        m_scanProbe = {};
        return;
    }
    m_scanProbe = [library] { return library->look().lookRunning(); };
}

void ShareManager::setClock(std::function<qint64()> nowSeconds)
{
    m_clock = std::move(nowSeconds);
}

qint64 ShareManager::now() const
{
    return m_clock ? m_clock() : QDateTime::currentSecsSinceEpoch();
}

QSqlDatabase ShareManager::database() const
{
    return QSqlDatabase::database(QStringLiteral("velmora"), true);
}

void ShareManager::refresh()
{
    Q_EMIT changed();
}

bool ShareManager::setAllowRadio(const QString &shareId, bool on)
{
    m_lastError.clear();
    QSqlDatabase db = database();
    if (!db.isOpen()) {
        m_lastError = QStringLiteral("the library is not open");
        Q_EMIT changed();
        return false;
    }
    const bool ok = velmora::sharestore::setAllowRadio(db, shareId, on);
    if (!ok && on)
        m_lastError = QStringLiteral("Το ραδιόφωνο επιτρέπεται μόνο σε μοίρασμα ΟΛΗΣ της βιβλιοθήκης.");
    Q_EMIT changed();
    return ok;
}

void ShareManager::revoke(const QString &shareId)
{
    if (shareId.isEmpty())
        return;
    QSqlDatabase db = database();
    bool taken = db.isOpen() && velmora::sharestore::revokeShare(db, shareId);
    bool unknown = false;
    if (!taken && db.isOpen()) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT revoked FROM share WHERE id=?"));
        q.addBindValue(shareId);
        if (q.exec()) {
            unknown = !q.next();
            taken = !unknown && q.value(0).toInt() == 1;
        }
    }
    if (taken) {
        Q_EMIT revoked(shareId);
        Q_EMIT changed();
        return;
    }
    qWarning().noquote() << "ShareManager::revoke: revokeShare did not commit for" << QStringLiteral("\"%1\"").arg(shareId);
    // The owner took the share back: its guests' connections and downloads end even though the
    // store could not write it, rather than run on until a later try succeeds. A share that does
    // not exist has nobody to end; the list has not changed either way.
    if (!unknown)
        Q_EMIT revoked(shareId);
}

void ShareManager::revokeGuest(const QString &shareId, const QString &deviceKey)
{
    if (m_remote.revokeGuest && !shareId.isEmpty() && !deviceKey.isEmpty())
        m_remote.revokeGuest(shareId, deviceKey);
    Q_EMIT changed();
}

void ShareManager::revokeGuests(const QString &shareId, const QStringList &deviceKeys)
{
    if (m_remote.revokeGuest && !shareId.isEmpty()) {
        for (const QString &key : deviceKeys) {
            if (!key.isEmpty())
                m_remote.revokeGuest(shareId, key);
        }
    }
    Q_EMIT changed();
}

QString ShareManager::inviteLink(const QString &shareId, const QString &name, int maxDevices)
{
    if (!m_remote.makeInviteLink || shareId.isEmpty())
        return QString();
    return m_remote.makeInviteLink(shareId, name, maxDevices);
}

QString ShareManager::reconcileIssue(const QString &shareId) const
{
    return m_reconcileIssues.value(shareId);
}
