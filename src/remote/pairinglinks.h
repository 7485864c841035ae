// The two links a phone reads to reach this computer and know whom to trust there: the pairing
// link shown as a QR code while pairing is open, and the invitation link handed to a guest. Both
// carry the home-network endpoints, the device key and certificate fingerprints in the query and
// the one-time secret in the fragment, so the secret never reaches the web host's logs.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace velmora {

// The publisher's web host that answers "/pair" and "/j".
inline constexpr char pairingLinkHost[] = "link.velmora.org";

// The pairing link: endpoints (the first three non-empty ones), the device public key, the
// listener certificate's SHA-256 (left out when empty) and the secret. Empty without a key or
// a secret.
QString pairingPayloadUrl(const QStringList &endpoints, const QByteArray &publicKey,
                          const QByteArray &certFingerprint, const QByteArray &secret);

// The invitation link: as the pairing link, plus the meeting point (only when it is a public
// endpoint) and the link carrier's certificate SHA-256 (only when exactly 32 bytes). Empty
// without a key, a certificate fingerprint or a secret: nothing would pin the other end.
QString inviteLinkUrl(const QStringList &endpoints, const QByteArray &publicKey,
                      const QByteArray &certFingerprint, const QByteArray &secret,
                      const QString &meetingPoint = QString(),
                      const QByteArray &carrierFingerprint = QByteArray());

// True when the name may name a host on the public internet: at least two well-formed labels,
// a last label that starts with a letter and is none of the home, test or reserved words.
bool isPublicHostName(const QString &name);

// True when "host:port" parses, names a public host (a name as above, or an address outside the
// private, loopback, link-local, shared, benchmarking, multicast and documentation ranges,
// looking through IPv4-mapped, 6to4 and NAT64 forms) and has a port from 1024 to 65535.
bool parseHostPort(const QString &endpoint);

} // namespace velmora
