/*
 * Keeps the one table of functions through which the remote asks the share store, and turns a
 * share id into the scope of a query. The table begins with answers that refuse, and
 * setShareStoreHooks replaces it at start-up, using those same answers where it finds a member
 * empty. shareScopeFor then asks the table whether a share is live and, only if so, for its
 * clause. The table is shared by the threads without a lock, so it must be set before they read
 * it.
 */
#include "remote/queries/sharehooks.h"

#include "common/sayonce.h"

namespace velmora {

namespace {

// Atomic because isLive may run on several threads at once.
std::atomic<bool> saidNoShareStore{false};

ShareStoreHooks withoutStore()
{
    ShareStoreHooks h;
    h.isLive = [](QSqlDatabase &, const QString &) {
        sayOnce(saidNoShareStore, "remote: no share store is installed, so no share is live and guests are refused");
        return false;
    };
    // Only reached through a live share, which needs a store: the narrowest clause all the same.
    h.scopeClause = [](QSqlDatabase &, const QString &) {
        // The text starts with AND, so it can only follow a condition in a statement that reads
        // albums, and that statement must bind :share.
        return QStringLiteral(" AND albums.id ") + QLatin1String(shareRestrictionSql);
    };
    h.albumToken = [](QSqlDatabase &, const QString &, const QString &) { return QString(); };
    h.albumDir = [](QSqlDatabase &, const QString &, const QString &) { return QString(); };
    h.isGuest = [](QSqlDatabase &, const QString &, const QString &) { return false; };
    h.guestMayUseRadio = [](QSqlDatabase &, const QString &, const QString &) { return false; };
    h.claimInvite = [](QSqlDatabase &, const QByteArray &, const QString &, QString *, QString *reason) {
        // A caller may pass null when it does not want the reason.
        if (reason)
            *reason = QStringLiteral("this computer does not lend");
        return false;
    };
    h.createInvite = [](QSqlDatabase &, const QString &, QByteArray *, qint64, const QString &, int) {
        return QString();
    };
    h.touchGuest = [](QSqlDatabase &, const QString &, const QString &, const QString &) { return false; };
    h.revokeGuest = [](QSqlDatabase &, const QString &, const QString &) { return false; };
    h.describeShare = [](QSqlDatabase &, const QString &) { return ShareDescription(); };
    return h;
}

ShareStoreHooks &installedHooks()
{
    // Built on first use, so a reader that comes before start-up has installed a store finds the
    // refusing answers.
    static ShareStoreHooks hooks = withoutStore();
    return hooks;
}

} // namespace

// Replaces the table as a whole: a function from an earlier call is gone unless it is passed
// again.
void setShareStoreHooks(const ShareStoreHooks &hooks)
{
    const ShareStoreHooks none = withoutStore();
    ShareStoreHooks h = hooks;
    if (!h.isLive)
        h.isLive = none.isLive;
    if (!h.scopeClause)
        h.scopeClause = none.scopeClause;
    if (!h.albumToken)
        h.albumToken = none.albumToken;
    if (!h.albumDir)
        h.albumDir = none.albumDir;
    if (!h.isGuest)
        h.isGuest = none.isGuest;
    if (!h.guestMayUseRadio)
        h.guestMayUseRadio = none.guestMayUseRadio;
    if (!h.claimInvite)
        h.claimInvite = none.claimInvite;
    if (!h.createInvite)
        h.createInvite = none.createInvite;
    if (!h.touchGuest)
        h.touchGuest = none.touchGuest;
    if (!h.revokeGuest)
        h.revokeGuest = none.revokeGuest;
    if (!h.describeShare)
        h.describeShare = none.describeShare;
    installedHooks() = h;
}

const ShareStoreHooks &shareStoreHooks()
{
    return installedHooks();
}

ShareScope shareScopeFor(QSqlDatabase &db, const QString &shareId)
{
    ShareScope scope;
    scope.db = db;
    // The empty id is tested first, so an ordinary request never asks the store.
    if (shareId.isEmpty() || !shareStoreHooks().isLive(db, shareId))
        return scope;
    scope.scoped = true;
    scope.shareId = shareId;
    // The clause may be empty for a live share, so callers must go by scoped.
    scope.clause = shareStoreHooks().scopeClause(db, shareId);
    return scope;
}

} // namespace velmora
