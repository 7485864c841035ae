/*
 * Judges where an address leads and turns the meeting point's text into a URL. The judgements rest
 * on addressScope, which first unwraps an IPv4 address carried in an IPv6 one and then tests
 * ranges. The endpoint checks demand public scope, while needsTls grants plain WebSocket to
 * loopback and local literals. No name is looked up here: text that is not an IP literal fails the
 * endpoint checks and gets TLS.
 */
#include "meetingaddress.h"

#include <QtCore/QStringList>

namespace velmora::meeting {

namespace {

// The IPv4 address an IPv6 one stands for, or the address itself.
QHostAddress embeddedIpv4(const QHostAddress &address)
{
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return address;
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped)
        return QHostAddress(v4);
    const Q_IPV6ADDR b = address.toIPv6Address();
    auto word = [&](int at) {
        return (quint32(b[at]) << 24) | (quint32(b[at + 1]) << 16) | (quint32(b[at + 2]) << 8) | quint32(b[at + 3]);
    };
    if (b[0] == 0x20 && b[1] == 0x02)
        return QHostAddress(word(2));
    if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xff && b[3] == 0x9b)
        return QHostAddress(word(12));
    return address;
}

bool inSubnet(const QHostAddress &address, const char *subnet)
{
    return address.isInSubnet(QHostAddress::parseSubnet(QLatin1String(subnet)));
}

} // namespace

Scope addressScope(const QHostAddress &given)
{
    // Unwrapping comes first, or a home address carried in an IPv6 one could fall through to
    // Public at the end.
    const QHostAddress address = embeddedIpv4(given);
    if (address.isNull() || address.isMulticast() || address.isBroadcast() || address.isLoopback()
        || address == QHostAddress(QHostAddress::AnyIPv4) || address == QHostAddress(QHostAddress::AnyIPv6))
        return Unusable;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        if (address.toIPv4Address() < 0x01000000u)
            return Unusable;
        for (const char *net : {"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "100.64.0.0/10", "169.254.0.0/16"})
            if (inSubnet(address, net))
                return Local;
        return Public;
    }
    if (address.isLinkLocal() || address.isUniqueLocalUnicast() || address.isSiteLocal())
        return Local;
    return Public;
}

QString withoutBrackets(const QString &host)
{
    if (host.size() >= 2 && host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        return host.mid(1, host.size() - 2);
    return host;
}

bool isPublicEndpoint(const QString &host, int port)
{
    if (port < 1024 || port > 65535)
        return false;
    QHostAddress address;
    if (!address.setAddress(withoutBrackets(host)))
        return false;
    // The scope check knows nothing of the documentation prefix and would call it public.
    if (address.protocol() == QAbstractSocket::IPv6Protocol && inSubnet(address, "2001:db8::/32"))
        return false;
    return addressScope(address) == Public;
}

bool isPublicEndpointText(const QString &text)
{
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    // Refuses a missing colon (-1), an empty host (0) and an empty port.
    if (colon <= 0 || colon == text.size() - 1)
        return false;
    const QString digits = text.mid(colon + 1);
    for (const QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    bool ok = false;
    // Longer digit runs leave ok false; 99999 converts but fails the range check in
    // isPublicEndpoint.
    const int port = digits.size() <= 5 ? digits.toInt(&ok) : -1;
    if (!ok)
        return false;
    const QString host = text.left(colon);
    // An IPv6 literal needs its brackets here, or its own colons would pass for the port's.
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        return false;
    return isPublicEndpoint(host, port);
}

MeetingPoint parseMeetingPoint(const QString &text)
{
    MeetingPoint point;
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    // A bare IPv6 literal has colons of its own; only one after a closing bracket names a port.
    const bool bareIpv6 = text.count(QLatin1Char(':')) > 1 && !text.startsWith(QLatin1Char('['));
    // "[::1]:9000" splits into "[::1]" and 9000, while "::1" stays whole and keeps the default
    // port.
    if (colon > 0 && !bareIpv6) {
        point.host = text.left(colon);
        bool ok = false;
        const uint port = text.mid(colon + 1).toUInt(&ok);
        point.port = ok && port <= 65535 ? quint16(port) : 0;
    } else {
        point.host = text;
    }
    return point;
}

bool needsTls(const QString &host)
{
    QHostAddress address;
    if (!address.setAddress(withoutBrackets(host)))
        return true;
    // Loopback needs its own test because addressScope calls it Unusable, not Local.
    return !(address.isLoopback() || addressScope(address) == Local);
}

QUrl meetingUrl(const MeetingPoint &point)
{
    QUrl url;
    url.setScheme(needsTls(point.host) ? QStringLiteral("wss") : QStringLiteral("ws"));
    // QUrl adds the brackets of an IPv6 host itself.
    url.setHost(withoutBrackets(point.host));
    url.setPort(point.port);
    url.setPath(QStringLiteral("/"));
    return url;
}

} // namespace velmora::meeting
