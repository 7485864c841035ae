// One phone connection as the server keeps it: its session record and where its login stands.
#pragma once
#include "remoteserver.h"
#include "remote/server/floodlimit.h"

#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QTimer>

#include <memory>

namespace velmora {

struct RemoteServer::Connection
{
    // Claiming: a claim waits on the share store; nothing more is read until it is answered.
    enum class Stage { Hello, Proof, Claiming, LoggedIn };
    RemoteSession session;
    Stage stage = Stage::Hello;
    QString peer;               // the peer's address, for the count of connections not logged in
    QByteArray computerNonce;   // the challenge's 16 bytes
    QString mediaToken;         // handed out at login
    int preLoginMessages = 0;
    // Set once the server closes it: what the phone still sends is read no further.
    bool closing = false;
    // Every frame a peer sends takes from it: data, continuation, ping and pong alike.
    FloodLimit flood{50, 200};
    std::unique_ptr<QTimer> deadline; // hello after the upgrade, the proof after the challenge
    std::unique_ptr<QTimer> unfinished; // a message in pieces, from its first piece
};

// A new message of the given type, to which the caller adds its fields.
inline QJsonObject remoteMessage(const QString &type)
{
    return QJsonObject{{QStringLiteral("t"), type}};
}

// Limits of the protocol note (docs/remote-protocol.md).
namespace remotelimits {
inline constexpr int loginStepMs = 10000;
inline constexpr int handshakeMs = 10000;
inline constexpr int preLoginMessages = 4;
inline constexpr quint64 messageCap = 256 * 1024;
inline constexpr quint64 frameCap = 64 * 1024;
inline constexpr int preLoginPerPeer = 16;
inline constexpr int preLoginInAll = 64;
// Connections over the limits that still get their TLS and upgrade to be told "busy"; the rest
// are dropped at once.
inline constexpr int refusalsInAll = 8;
inline constexpr qint64 backlogCap = 8388608;
// A peer that does not answer the computer's close within this is cut.
inline constexpr int closeAnswerMs = 2000;
inline constexpr int closeFlood = 4008;
inline constexpr int closeBadRequest = 4400;
inline constexpr int closeRefused = 4401;
inline constexpr int closeBusy = 4429;
} // namespace remotelimits

} // namespace velmora
