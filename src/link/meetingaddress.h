// How the meeting-point client judges the addresses it is given: the meeting point's own (plain
// WebSocket only on loopback or the home network), and the doors and punch targets it names,
// which must be public: a message from the meeting point never aims this computer inward.
#pragma once
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtNetwork/QHostAddress>

namespace velmora::meeting {

enum Scope { Unusable = 0, Local = 1, Public = 2 };

// Unusable: null, multicast, broadcast, unspecified, loopback, IPv4 below 1.0.0.0. Local: link- and
// site-local, unique local, 10/8, 172.16/12, 192.168/16, 100.64/10. Public: the rest. An IPv6
// address carrying an IPv4 one (mapped, 6to4, 64:ff9b::/96) is judged by that IPv4 address.
Scope addressScope(const QHostAddress &address);

// The host text without one pair of enclosing square brackets.
QString withoutBrackets(const QString &host);

// A host:port a meeting point may send this computer to: an IP literal of public scope outside the
// documentation prefix 2001:db8::/32, and a port from 1024 to 65535.
bool isPublicEndpoint(const QString &host, int port);
// The same for one "address:port" text (IPv6 in brackets), as punch orders carry it.
bool isPublicEndpointText(const QString &text);

struct MeetingPoint
{
    QString host; // as written, IPv6 brackets kept
    quint16 port = 8750;
};
// "host:port" or "host" (port 8750); a port that is not a number from 0 to 65535 becomes 0.
MeetingPoint parseMeetingPoint(const QString &text);

// Plain ws:// only where nothing crosses the outside: a loopback or home-network IP literal.
// Everything else, names included, is wss:// with the system's authorities and the name checked.
bool needsTls(const QString &host);
QUrl meetingUrl(const MeetingPoint &point);

} // namespace velmora::meeting
