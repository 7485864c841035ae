/*
 * Joins the share store, the share manager, the remote server and the library at start-up, through
 * callbacks and signals. The store's functions are handed out as a set of hooks that work on the
 * caller's database connection. The manager reaches the server through callbacks, and when lending
 * is on, signals keep it up to date with the library and with guests. A developer build can also
 * set up a test share from the command line, through the manager, and write an invitation made by
 * the server. The callbacks hold plain references, so the server must outlive their use.
 */
#include "sharestart.h"

#include "app/startup/commandline.h"
#include "common/buildswitches.h"
#include "common/loc.h"
#include "library/library.h"
#include "remote/identity.h"
#include "remote/queries/sharehooks.h"
#include "remote/server/remoteserver.h"
#include "share/sharemanager.h"
#include "share/sharestore.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtSql/QSqlDatabase>

namespace velmora {

// The hooks capture nothing and use only the connection passed in. That matters because a Qt
// database connection may be used only in the thread it belongs to, so the caller has to bring its
// own. The set is handed over last, once every hook is filled in.
void installShareStore()
{
    ShareStoreHooks h;
    h.isLive = [](QSqlDatabase &db, const QString &shareId) { return sharestore::isLive(db, shareId); };
    h.scopeClause = [](QSqlDatabase &db, const QString &shareId) { return sharestore::scopeClause(db, shareId); };
    h.albumToken = [](QSqlDatabase &db, const QString &shareId, const QString &dir) {
        return sharestore::albumToken(db, shareId, dir);
    };
    h.albumDir = [](QSqlDatabase &db, const QString &shareId, const QString &token) {
        return sharestore::albumDirForToken(db, shareId, token);
    };
    h.isGuest = [](QSqlDatabase &db, const QString &shareId, const QString &deviceKey) {
        return sharestore::isGuest(db, shareId, deviceKey);
    };
    h.guestMayUseRadio = [](QSqlDatabase &db, const QString &shareId, const QString &deviceKey) {
        return sharestore::guestMayUseRadio(db, shareId, deviceKey);
    };
    h.claimInvite = [](QSqlDatabase &db, const QByteArray &secret, const QString &deviceKey, QString *shareId,
                       QString *reason) { return sharestore::claimInvite(db, secret, deviceKey, shareId, reason); };
    h.createInvite = [](QSqlDatabase &db, const QString &shareId, QByteArray *secret, qint64 lifetime,
                        const QString &label, int maxClaims) {
        return sharestore::createInvite(db, shareId, secret, lifetime, label, maxClaims);
    };
    // The hook has to return a bool, but the store's result is not looked at: true says only that
    // the call was made.
    h.touchGuest = [](QSqlDatabase &db, const QString &shareId, const QString &deviceKey, const QString &name) {
        sharestore::touchGuest(db, shareId, deviceKey, name);
        return true;
    };
    h.revokeGuest = [](QSqlDatabase &db, const QString &shareId, const QString &deviceKey) {
        return sharestore::revokeGuest(db, shareId, deviceKey);
    };
    h.dropGuestsWithout = [](QSqlDatabase &db, const QSet<QString> &held) {
        return sharestore::dropGuestsWithout(db, held);
    };
    // Copied field by field between two separate types, so a field added to the description stays
    // at its default until it is copied here too.
    h.describeShare = [](QSqlDatabase &db, const QString &shareId) {
        const sharestore::ShareSummary s = sharestore::shareSummary(db, shareId);
        ShareDescription d;
        d.found = s.found;
        d.name = s.name;
        d.scopeKind = s.scopeKind;
        d.albumCount = s.albumCount;
        d.allowRadio = s.allowRadio;
        d.expires = s.expires;
        return d;
    };
    setShareStoreHooks(h);
}

// Call it once: a second call would double the connections, and each signal would then run its
// slot twice. The callbacks and the library are set even when lending is off; only the clean-up
// and the signals depend on it.
void wireShareManager(ShareManager &shares, RemoteServer &remote, Library &library, bool lending)
{
    ShareRemoteHands hands;
    hands.onlineGuests = [&remote](const QString &shareId) { return remote.onlineGuests(shareId); };
    hands.makeInviteLink = [&remote](const QString &shareId, const QString &name, int maxDevices) {
        return remote.makeInviteLink(shareId, name, maxDevices);
    };
    hands.revokeGuest = [&remote](const QString &shareId, const QString &deviceKey) {
        remote.revokeGuest(shareId, deviceKey);
    };
    shares.setRemote(hands);
    shares.setLibrary(&library);
    if (!lending)
        return;
    // Runs before guestRevoked is connected, so guests dropped here do not each set off a refresh
    // of the manager.
    remote.dropGuestsWithoutTokens();
    QObject::connect(&library, &Library::albumCountChanged, &shares, &ShareManager::refresh);
    QObject::connect(&library, &Library::scanSettled, &shares, &ShareManager::onScanSettled);
    QObject::connect(&shares, &ShareManager::revoked, &remote, &RemoteServer::dropShareTransfers);
    QObject::connect(&remote, &RemoteServer::guestJoined, &shares, &ShareManager::refresh);
    QObject::connect(&remote, &RemoteServer::guestRevoked, &shares, &ShareManager::refresh);
}

// The two switches work together or apart: --lend names the folders, and --invite-file alone
// writes a link for a test share that already exists.
void applyLendSwitches(ShareManager &shares, RemoteServer &remote, const QStringList &line)
{
#if VELMORA_DEVELOPER_SWITCHES
    if (!sharingEnabled)
        return;
    const qsizetype at = line.indexOf(QStringLiteral("--lend"));
    QString inviteFile;
    switchValue(line, QStringLiteral("--invite-file"), &inviteFile);
    if (at < 0 && inviteFile.isEmpty())
        return;
    QStringList folders;
    // Takes the words up to the next one that starts with "--". Without --lend, at is -1 and i
    // would start at 0, the program's own name, so the loop also tests at. Paths are made absolute
    // and cleaned before they become keys: /m/x/../a/ turns into /m/a.
    for (qsizetype i = at + 1; at >= 0 && i < line.size() && !line.at(i).startsWith(QLatin1String("--")); ++i)
        folders.append(loc::key(QDir::cleanPath(QFileInfo(line.at(i)).absoluteFilePath())));
    QString shareId;
    for (const QVariant &entry : shares.list()) {
        const QVariantMap share = entry.toMap();
        // Name and kind must both match, so a share called test that lends something other than
        // albums is left alone.
        if (share.value(QStringLiteral("name")).toString() == QLatin1String("test")
            && share.value(QStringLiteral("kind")).toString() == QLatin1String("albums")) {
            shareId = share.value(QStringLiteral("id")).toString();
            break;
        }
    }
    // With folders, a missing test share is created and an existing one gets its albums replaced.
    // Without folders an existing share is used as it is, and a missing one leaves shareId empty
    // for the warning below.
    if (shareId.isEmpty() && !folders.isEmpty()) {
        shareId = shares.createAlbums(QStringLiteral("test"), folders);
    } else if (!shareId.isEmpty() && !folders.isEmpty()) {
        // The test share found lends the albums named this time, not those of an earlier run.
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("velmora"), false);
        if (!db.isOpen() || !sharestore::setAlbums(db, shareId, folders))
            qWarning().noquote() << "[share] --lend: the test share's albums could not be set";
        // The albums were set through the store and not through the manager, which has to be told
        // to read them again.
        shares.refresh();
    }
    if (shareId.isEmpty()) {
        qWarning().noquote() << "[share] --lend: no test share could be made:" << shares.lastError();
        return;
    }
    qInfo().noquote() << "[share] --lend: the test share" << shareId << "lends" << folders.size() << "folder(s)";
    if (inviteFile.isEmpty())
        return;
    const QString link = remote.makeInviteLink(shareId, QStringLiteral("test"), 5);
    // An empty link ends the test before the write, so a file from an earlier run is not replaced
    // by an empty one.
    if (link.isEmpty() || !saveFileAtomically(inviteFile, link.toUtf8() + '\n', true))
        qWarning().noquote() << "[share] --invite-file: no invitation link was written";
#else
    Q_UNUSED(shares);
    Q_UNUSED(remote);
    Q_UNUSED(line);
#endif
}

// Holds a reference, so the manager must outlive this object. Its changed signal is passed
// straight on as this object's own.
ServingShareList::ServingShareList(ShareManager &shares) : m_shares(shares)
{
    QObject::connect(&shares, &ShareManager::changed, this, &ServingShares::changed);
}

// Asks the manager each time and keeps no copy, so there is nothing here to update when the shares
// change.
bool ServingShareList::hasShares() const
{
    return !m_shares.list().isEmpty();
}

} // namespace velmora
