// What the remote asks of the share store, which lives beside it on the same floor: start-up
// installs the store's answers here before any worker runs. Until then no share is live, so no
// answer is scoped and every guest request is refused.
#pragma once
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtSql/QSqlDatabase>

#include <functional>

namespace velmora {

// What a guest is told of its share when it joins or logs in.
struct ShareDescription
{
    bool found = false;
    QString name;
    QString scopeKind; // "library", "folders" or "albums"
    int albumCount = -1; // -1 for the whole library
    bool allowRadio = false;
    qint64 expires = 0;  // seconds since the epoch, 0 never
};

struct ShareStoreHooks
{
    std::function<bool(QSqlDatabase &, const QString &shareId)> isLive;
    std::function<QString(QSqlDatabase &, const QString &shareId)> scopeClause;
    std::function<QString(QSqlDatabase &, const QString &shareId, const QString &dir)> albumToken;
    // The album folder a token names in the live share; empty when it names none.
    std::function<QString(QSqlDatabase &, const QString &shareId, const QString &token)> albumDir;
    std::function<bool(QSqlDatabase &, const QString &shareId, const QString &deviceKey)> isGuest;
    std::function<bool(QSqlDatabase &, const QString &shareId, const QString &deviceKey)> guestMayUseRadio;

    // The writers, each run on a writable connection of a thread that is not the GUI thread's
    // (the claim, a guest's refresh and removal), or of the caller's (an invitation).
    // True when the device is a guest of the invitation's share afterwards; otherwise *reason
    // holds the store's words.
    std::function<bool(QSqlDatabase &, const QByteArray &secret, const QString &deviceKey, QString *shareId,
                       QString *reason)>
            claimInvite;
    // The share id when the invitation was stored (its 16 secret bytes in *secret), else empty.
    std::function<QString(QSqlDatabase &, const QString &shareId, QByteArray *secret, qint64 lifetimeSeconds,
                          const QString &label, int maxClaims)>
            createInvite;
    std::function<bool(QSqlDatabase &, const QString &shareId, const QString &deviceKey, const QString &name)>
            touchGuest;
    std::function<bool(QSqlDatabase &, const QString &shareId, const QString &deviceKey)> revokeGuest;
    std::function<ShareDescription(QSqlDatabase &, const QString &shareId)> describeShare;
    // Start-up: the guests that held (share id, a line feed, device key) does not name go, with
    // their invitations' places; the number gone, -1 on a failure.
    std::function<int(QSqlDatabase &, const QSet<QString> &held)> dropGuestsWithout;
};

// Start-up, before any worker runs (tests: while no query is in flight). A member left empty keeps
// the answer of no store: nothing live, no token, no folder, no guest, no radio.
void setShareStoreHooks(const ShareStoreHooks &hooks);
// Every member is set. Read on the worker threads and the GUI thread; written only as above.
const ShareStoreHooks &shareStoreHooks();

// The text by which a scoped statement keeps to the share's albums.
inline constexpr char shareRestrictionSql[] = "IN (SELECT album_id FROM share_album WHERE share_id=:share)";

// One query's share scope: the share id once tested live, and its restriction clause.
struct ShareScope
{
    bool scoped = false;
    QSqlDatabase db; // the connection of the thread that answers
    QString shareId; // empty unless live
    QString clause;  // empty when not scoped or for a whole-library share
};

// An empty or dead share gives an unscoped scope.
ShareScope shareScopeFor(QSqlDatabase &db, const QString &shareId);

} // namespace velmora
