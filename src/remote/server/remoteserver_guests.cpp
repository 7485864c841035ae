// The guests of lent shares: a claim of an invitation, a guest's later logins, who is online,
// the invitation links, and taking a guest or a share back.
#include "remoteserver.h"
#include "remoteserver_connection.h"

#include "common/guestverbs.h"
#include "remote/pairinglinks.h"
#include "remote/queries/sharehooks.h"
#include "remote/server/loginframes.h"
#include "remote/server/sharedesk.h"
#include "remote/server/shareconnections.h"

#include <QtCore/QDate>
#include <QtCore/QDebug>
#include <QtCore/QJsonArray>
#include <QtCore/QLocale>
#include <QtWebSockets/QWebSocket>

namespace velmora {

using namespace remotelimits;

namespace {

// Standard Base64 with its padding is the form in which the session, the store calls and the held
// set all name a device. They are compared as strings, so a key encoded another way would match
// nothing. revokeGuest decodes this form back to raw bytes for the token list.
QString b64Key(const QByteArray &key)
{
    return QString::fromLatin1(key.toBase64());
}

// Carries a claim's outcome by value from the desk's job to finishClaim. The defaults mean
// refused, so a job that returns early only has to set the reason; share is filled only when
// admitted is true.
struct ClaimResult
{
    bool admitted = false;
    QString shareId;
    QString reason;
    ShareDescription share;
};

} // namespace

// The desk is made at first use. Its jobs get copies of what they need, and answers come back
// through the receiver passed to ask.
ShareDesk &RemoteServer::shareDesk()
{
    if (!m_shareDesk)
        m_shareDesk = std::make_unique<ShareDesk>();
    return *m_shareDesk;
}

void RemoteServer::drainShareDeskForTest()
{
    // With no desk yet there is nothing to drain, and none is made just for that.
    if (m_shareDesk)
        m_shareDesk->drainForTest();
}

QJsonObject RemoteServer::guestCapabilities() const
{
    QJsonObject caps = welcomeCapabilities();
    // A guest pins the certificate by the link's "c"; its Base64 may begin with "/", which the
    // egress guard would hold back, and with it the whole answer.
    caps.remove(QStringLiteral("certFp"));
    caps.remove(QStringLiteral("linkFp")); // the link's "l" pins the carrier
    return caps;
}

// Builds the part that a first "joined" and a later "welcome" have in common, so both answers
// describe the share alike.
QJsonObject RemoteServer::guestShareFields(const ShareDescription &share) const
{
    // Radio needs both the permission and a whole-library share. With allowRadio set on any other
    // kind it is false, and that one value feeds both the "radio" field and the verbs in "allow",
    // so the two cannot disagree.
    const bool radio = share.allowRadio && share.scopeKind == QLatin1String("library");
    QJsonObject out;
    out.insert(QStringLiteral("share"),
               QJsonObject{{QStringLiteral("name"), share.name},
                           {QStringLiteral("kind"), share.scopeKind},
                           {QStringLiteral("albums"), share.albumCount},
                           {QStringLiteral("radio"), radio},
                           {QStringLiteral("expires"), double(share.expires)}});
    out.insert(QStringLiteral("ownerName"), m_ownerName);
    out.insert(QStringLiteral("allow"),
               QJsonArray::fromStringList(guestVerbsWhen(m_lending, true, radio)));
    return out;
}

// Checks what can be answered at once, then hands the store's part to the desk; finishClaim takes
// up the result. Between the two the connection stays in the Claiming stage.
void RemoteServer::handleClaim(QWebSocket *socket, Connection &c, const ProofFrame &proof, bool signedOk)
{
    if (!m_lending) {
        refuse(socket, "claim-refused", QStringLiteral("this computer does not lend"), closeRefused);
        return;
    }
    if (!signedOk) {
        qInfo().noquote() << "[remote] a claim was refused from" << c.peer;
        refuse(socket, "auth-failed", QString(), closeRefused);
        return;
    }
    const QString deviceKey = b64Key(proof.publicKey);
    const QByteArray secret = proof.secret;
    // The proof's name only fills a gap: a name the session already has is kept.
    if (!proof.name.isEmpty() && c.session.deviceName.isEmpty()) {
        c.session.deviceName = proof.name;
        c.session.deviceLabel = proof.name;
    }
    const QString name = c.session.deviceName;
    // Must be set before the job is handed over, since finishClaim drops an answer for a
    // connection in any other stage.
    c.stage = Connection::Stage::Claiming;
    QPointer<QWebSocket> back(socket);
    // The store may wait for the library's write lock: never on this thread.
    shareDesk().ask<ClaimResult>(
            [secret, deviceKey, name]() {
                ClaimResult r;
                const ShareStoreHooks &hooks = shareStoreHooks();
                // Opened inside the job because a Qt database connection may be used only on the
                // thread that made it.
                QSqlDatabase db = shareDbWritable();
                if (!db.isOpen()) {
                    r.reason = QStringLiteral("busy");
                    return r;
                }
                r.admitted = hooks.claimInvite(db, secret, deviceKey, &r.shareId, &r.reason);
                // The share is described and the guest's name noted only after the claim
                // succeeded, as shareId is of use only then.
                if (r.admitted) {
                    r.share = hooks.describeShare(db, r.shareId);
                    hooks.touchGuest(db, r.shareId, deviceKey, name);
                }
                return r;
            },
            this, [this, back, proof](ClaimResult r) { finishClaim(back, proof, r.admitted, r.shareId, r.reason, r.share); });
}

void RemoteServer::finishClaim(QPointer<QWebSocket> socket, const ProofFrame &proof, bool admitted,
                               const QString &shareId, const QString &reason, const ShareDescription &share)
{
    // The phone may have gone while the store worked. A destroyed socket leaves the pointer null,
    // and one already disconnected is no longer in the map; both end up at end().
    const auto it = socket ? m_connections.find(socket.data()) : m_connections.end();
    if (it == m_connections.end() || (*it)->closing || (*it)->stage != Connection::Stage::Claiming) {
        if (admitted)
            qInfo().noquote() << "[share] a guest joined but left before the answer; its next claim admits it again";
        return;
    }
    // Holds the record by its own reference, so c stays valid even if a call below takes the
    // connection out of the map.
    const std::shared_ptr<Connection> keep = *it;
    Connection &c = *keep;
    if (!admitted) {
        qInfo().noquote() << "[share] a claim was refused:" << reason;
        refuse(socket, "claim-refused", reason, closeRefused);
        return;
    }
    // The token is kept before the login, so a guest is never told it joined without one. If
    // keeping fails, the store has already admitted the device; dropGuestsWithoutTokens compares
    // the two sides.
    const QByteArray token = m_tokens.add(proof.publicKey, c.session.deviceName, c.session.platform, shareId);
    if (token.isEmpty()) {
        refuse(socket, "busy", QStringLiteral("the computer could not keep the device"), closeRefused);
        return;
    }
    startReachability();
    logIn(socket, c, b64Key(proof.publicKey), c.session.deviceName);
    // closeGuests and onlineGuests find a guest by these two fields, so a session without them
    // would outlive the taking back of its share.
    c.session.guest = true;
    c.session.shareId = shareId;
    qInfo().noquote() << "[share] a guest joined a share:" << c.session.deviceName;
    QJsonObject joined = guestShareFields(share);
    const QJsonObject caps = guestCapabilities();
    for (auto k = caps.begin(); k != caps.end(); ++k)
        joined.insert(k.key(), k.value());
    // The message's own fields go in last: insert replaces an existing key, so a capability of the
    // same name cannot displace them.
    joined.insert(QStringLiteral("t"), QStringLiteral("joined"));
    // The URL alphabet without padding, unlike the device key's form: 16 bytes, for example, would
    // give 22 characters instead of 24.
    joined.insert(QStringLiteral("token"), QString::fromLatin1(token.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)));
    joined.insert(QStringLiteral("mediaToken"), c.mediaToken);
    sendJson(socket, joined);
    emit clientsChanged();
    emit guestJoined(shareId);
}

// Returns false once it has refused the connection, true after the welcome is sent.
bool RemoteServer::logInGuest(QWebSocket *socket, Connection &c, const DeviceToken &record)
{
    const QString deviceKey = b64Key(record.publicKey);
    // A guest is let in only while the store still holds it in a live share.
    if (!m_lending || !shareLookup(record.shareId, deviceKey)) {
        qInfo().noquote() << "[share] a guest that is no longer in its share was refused";
        // The token is removed only while lending is on. With lending off the guest is refused but
        // keeps its token, so it can log in again when lending returns.
        if (m_lending && m_tokens.removeGuest(record.publicKey, record.shareId) > 0)
            startReachability();
        refuse(socket, "auth-failed", QString(), closeRefused);
        return false;
    }
    logIn(socket, c, deviceKey, record.name);
    c.session.guest = true;
    c.session.shareId = record.shareId;
    const QString shareId = record.shareId;
    const QString name = c.session.deviceName;
    // Nobody waits for this note, so the login is not held up by the store's write lock.
    shareDesk().post([shareId, deviceKey, name]() {
        QSqlDatabase db = shareDbWritable();
        if (db.isOpen())
            shareStoreHooks().touchGuest(db, shareId, deviceKey, name);
    });
    QSqlDatabase db = shareDbReadOnly();
    // If the store cannot be read here, the welcome still goes out with an empty description.
    const ShareDescription share = db.isOpen() ? shareStoreHooks().describeShare(db, shareId) : ShareDescription();
    QJsonObject welcome = guestShareFields(share);
    const QJsonObject caps = guestCapabilities();
    for (auto k = caps.begin(); k != caps.end(); ++k)
        welcome.insert(k.key(), k.value());
    welcome.insert(QStringLiteral("t"), QStringLiteral("welcome"));
    welcome.insert(QStringLiteral("mediaToken"), c.mediaToken);
    sendJson(socket, welcome);
    return true;
}

QStringList RemoteServer::onlineGuests(const QString &shareId) const
{
    QStringList keys;
    if (shareId.isEmpty())
        return keys;
    for (const std::shared_ptr<Connection> &c : m_connections) {
        // A closing connection stays in the map until its socket disconnects, so it has to be
        // skipped here. Each matching connection adds its key; duplicates are not filtered.
        if (c->session.authenticated && c->session.guest && !c->closing && c->session.shareId == shareId)
            keys.append(c->session.deviceKey);
    }
    return keys;
}

// An empty string means no link was made, whichever step failed. The conditions that need no store
// are checked first, so no invitation is created that could not be put into a link.
QString RemoteServer::makeInviteLink(const QString &shareId, const QString &name, int maxDevices)
{
    if (shareId.isEmpty() || !m_device.isUsable())
        return {};
    if (!listening()) {
        qWarning().noquote() << "makeInviteLink: the remote does not hold its port" << m_port
                             << "— a link naming it could lead a friend to another program; refusing";
        return {};
    }
    if (!m_listenerTls.isUsable()) {
        qWarning().noquote() << "makeInviteLink: no TLS identity — an invite with nothing pinning the far end is not an "
                                "invite; refusing";
        return {};
    }
    // The path is read from the named connection without opening it, and must be set before the
    // store is opened below.
    setShareDbPath(QSqlDatabase::database(QStringLiteral("velmora"), false).databaseName());
    QSqlDatabase db = shareDbWritable();
    if (!db.isOpen())
        return {};
    QString label = name.trimmed();
    // An unnamed invitation is labelled with the day, such as "3 Mar". The C locale keeps the
    // month's name independent of the user's language.
    if (label.isEmpty())
        label = QLocale::c().toString(QDate::currentDate(), QStringLiteral("d MMM"));
    QByteArray secret;
    const QString made = shareStoreHooks().createInvite(db, shareId, &secret, 86400, label, maxDevices);
    if (made.isEmpty() || secret.size() != 16)
        return {};
    // A friend's phone is mostly away from this home: the link also names the meeting point and
    // the carrier's pin, while the carrier serves.
    const bool carrier = m_outside && m_outside->carrierPort() > 0 && m_linkTls.isUsable();
    return inviteLinkUrl(lanEndpoints(), m_device.publicKey, m_listenerTls.fingerprint(), secret, m_rendezvous,
                         carrier ? m_linkTls.fingerprint() : QByteArray());
}

// An empty deviceKey selects every guest of the share; otherwise only that device's connections
// are closed.
void RemoteServer::closeGuests(const QString &shareId, const QString &deviceKey, const QString &reason)
{
    // Sockets are gathered first and closed afterwards, so a close that changes m_connections
    // cannot upset the loop over it.
    QList<QWebSocket *> closing;
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        const RemoteSession &s = (*it)->session;
        if (s.guest && s.shareId == shareId && (deviceKey.isEmpty() || s.deviceKey == deviceKey))
            closing.append(it.key());
    }
    for (QWebSocket *socket : std::as_const(closing))
        closeConnection(socket, QWebSocketProtocol::CloseCodeNormal, reason);
}

void RemoteServer::dropShareTransfers(const QString &shareId)
{
    if (shareId.isEmpty())
        return;
    closeGuests(shareId, QString(), QStringLiteral("the share was taken back"));
    if (dropShareMedia)
        dropShareMedia(shareId);
    // Reachability is started anew only when a token really went away; the count tells.
    if (m_tokens.removeShare(shareId) > 0)
        startReachability();
}

void RemoteServer::revokeGuest(const QString &shareId, const QString &deviceKey)
{
    if (shareId.isEmpty() || deviceKey.isEmpty())
        return;
    // At once, whatever the store says after: a guest taken out is never left connected.
    closeGuests(shareId, deviceKey, QStringLiteral("the device was taken out of the share"));
    if (revokeGuestMedia)
        revokeGuestMedia(shareId, deviceKey);
    // The token list knows devices by raw key, so the text form is decoded first. This happens
    // before the store is asked, so a failed write there does not leave the token behind.
    if (m_tokens.removeGuest(QByteArray::fromBase64(deviceKey.toLatin1()), shareId) > 0)
        startReachability();
    // The lend's card is drawn again once the store has the device out, not before.
    shareDesk().ask<bool>(
        [shareId, deviceKey]() {
            QSqlDatabase db = shareDbWritable();
            if (!db.isOpen()) {
                qWarning().noquote() << "revokeGuest: share DB not open";
                return false;
            }
            if (!shareStoreHooks().revokeGuest(db, shareId, deviceKey)) {
                qWarning().noquote() << "revokeGuest: DB revoke did not commit for" << deviceKey
                                     << "— its connections and downloads were ended all the same";
                return false;
            }
            // The callback ignores this result: guestRevoked is emitted after a failure as well.
            return true;
        },
        this, [this, shareId](bool) { emit guestRevoked(shareId); });
}

void RemoteServer::dropGuestsWithoutTokens()
{
    // The tokens are read here and the job gets its own copy. Each entry joins share and key with
    // a newline, which Base64 never contains: share "s1" and key "AAA=" become "s1", a newline,
    // "AAA=".
    QSet<QString> held;
    for (const DeviceToken &token : m_tokens.all()) {
        if (!token.shareId.isEmpty())
            held.insert(token.shareId + QLatin1Char('\n') + b64Key(token.publicKey));
    }
    // On the desk, ahead of every claim that comes later.
    shareDesk().post([held]() {
        const ShareStoreHooks &hooks = shareStoreHooks();
        QSqlDatabase db = shareDbWritable();
        if (!db.isOpen() || !hooks.dropGuestsWithout)
            return;
        // Above zero is the number dropped, below zero a failed check; zero is passed over without
        // a log line.
        const int dropped = hooks.dropGuestsWithout(db, held);
        if (dropped > 0)
            qInfo().noquote() << "[share] dropped" << dropped << "guest(s) whose claim was cut short before its token was kept";
        else if (dropped < 0)
            qWarning().noquote() << "[share] could not check the guests against the kept tokens";
    });
}

} // namespace velmora
