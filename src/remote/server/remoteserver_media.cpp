// What the media server asks of the sessions about the media token a request carries.
#include "remote/server/remoteserver.h"
#include "remote/server/remoteserver_connection.h"

#include <QtCore/QCryptographicHash>

namespace velmora {

namespace {

// Hashing brings tokens of any length to 32 bytes, so the comparison below runs over the same
// length each time.
QByteArray digestOf(const QString &token)
{
    return QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256);
}

// Digests of equal length, compared without stopping at the first difference.
bool sameDigest(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

// Finds the open, logged-in connection that a media token belongs to, or null. The loop goes on
// after a match, so its length doesn't tell which entry matched. The pointer is borrowed from
// m_connections: use it at once and don't keep it.
const RemoteServer::Connection *RemoteServer::connectionOfToken(const QString &token) const
{
    if (token.isEmpty())
        return nullptr;
    const QByteArray wanted = digestOf(token);
    const Connection *found = nullptr;
    for (const auto &c : m_connections)
        if (c->stage == Connection::Stage::LoggedIn && !c->closing && !c->mediaToken.isEmpty()
            && sameDigest(digestOf(c->mediaToken), wanted))
            found = c.get();
    return found;
}

bool RemoteServer::isMediaToken(const QString &token) const
{
    return connectionOfToken(token) != nullptr;
}

// A guest is named by its deviceKey and a paired phone by the shorter deviceId. An empty answer
// means that no live session has the token.
QString RemoteServer::deviceOfToken(const QString &token) const
{
    const Connection *c = connectionOfToken(token);
    if (!c)
        return {};
    return c->session.guest ? c->session.deviceKey : c->session.deviceId;
}

// Empty for an unknown token and for a paired phone alike, so an empty share alone doesn't show
// that the token is valid; isMediaToken does.
QString RemoteServer::guestShareOfToken(const QString &token) const
{
    const Connection *c = connectionOfToken(token);
    return c && c->session.guest ? c->session.shareId : QString();
}

QString RemoteServer::guestDeviceOfToken(const QString &token) const
{
    const Connection *c = connectionOfToken(token);
    return c && c->session.guest ? c->session.deviceKey : QString();
}

} // namespace velmora

