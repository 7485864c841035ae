/*
 * Builds the pairing and invitation links and decides whether a host name or "host:port" counts as
 * public. Both link functions check their required parts and then hand over to buildLink, which
 * fixes the order of the fields. inviteLinkUrl also runs the meeting point through parseHostPort,
 * which cuts off the port and passes the host to the IPv4, IPv6 or name check. Hosts are judged by
 * their text alone, with no name lookup.
 */
#include "remote/pairinglinks.h"

#include <QtCore/QLatin1StringView>
#include <QtNetwork/QHostAddress>

#include <array>
#include <optional>

namespace velmora {

namespace {

constexpr int maxEndpoints = 3;

// This alphabet has "-" and "_" in place of "+" and "/", so the value needs no percent-encoding;
// 32 bytes give 43 characters once the "=" is left off.
QString fieldBase64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Letters, digits and "-._~" stay; every other byte of the UTF-8 form becomes %XX.
QString fieldPercentEncoded(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toPercentEncoding());
}

QString buildLink(const QString &path, const QStringList &endpoints, const QByteArray &publicKey,
                  const QByteArray &certFingerprint, const QString &meetingPoint,
                  const QByteArray &carrierFingerprint, const QByteArray &secret)
{
    QString link = QStringLiteral("https://%1%2?").arg(QLatin1StringView(pairingLinkHost), path);
    int used = 0;
    for (const QString &endpoint : endpoints) {
        if (endpoint.isEmpty())
            continue;
        // Empty entries are skipped before counting. used passes this test as 0, 1 and 2; the
        // fourth non-empty endpoint finds it at 3 and ends the loop.
        if (used++ == maxEndpoints)
            break;
        link += QStringLiteral("%1=%2&").arg(QStringLiteral("a"), fieldPercentEncoded(endpoint));
    }
    link += QStringLiteral("%1=%2").arg(QStringLiteral("k"), fieldBase64(publicKey));
    if (!certFingerprint.isEmpty())
        link += QStringLiteral("&%1=%2").arg(QStringLiteral("c"), fieldBase64(certFingerprint));
    if (!meetingPoint.isEmpty())
        link += QStringLiteral("&%1=%2").arg(QStringLiteral("r"), fieldPercentEncoded(meetingPoint));
    if (!carrierFingerprint.isEmpty())
        link += QStringLiteral("&%1=%2").arg(QStringLiteral("l"), fieldBase64(carrierFingerprint));
    // The fragment has to come last: a field appended after the "#" would belong to it and not to
    // the query.
    link += QStringLiteral("#%1=%2").arg(QStringLiteral("s"), fieldBase64(secret));
    return link;
}

bool isAsciiLetterOrDigit(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// [A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?, 1 to 63 characters.
bool isHostLabel(QStringView label)
{
    if (label.isEmpty() || label.size() > 63)
        return false;
    if (!isAsciiLetterOrDigit(label.front()) || !isAsciiLetterOrDigit(label.back()))
        return false;
    for (QChar c : label) {
        if (!isAsciiLetterOrDigit(c) && c != u'-')
            return false;
    }
    return true;
}

// Only the plain dotted quad counts as an address: "127.1", hexadecimal or octal parts and a
// lone number are not read the way some resolvers read them, they stay names (and fail as such).
std::optional<quint32> strictIpv4(QStringView text)
{
    const auto parts = text.split(u'.');
    if (parts.size() != 4)
        return std::nullopt;
    quint32 address = 0;
    for (QStringView part : parts) {
        // split keeps empty parts, so "1..2.3" gets here with four and is refused. Three digits at
        // most keep value below 1000, and a leading zero is allowed only in "0" itself.
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.front() == u'0'))
            return std::nullopt;
        uint value = 0;
        for (QChar c : part) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
            value = value * 10 + uint(c.unicode() - u'0');
        }
        if (value > 255)
            return std::nullopt;
        address = (address << 8) | value;
    }
    return address;
}

bool inIpv4Net(quint32 address, quint32 net, int prefix)
{
    const quint32 mask = prefix == 0 ? 0 : ~quint32(0) << (32 - prefix);
    return (address & mask) == net;
}

bool isPublicIpv4(quint32 a)
{
    return !(inIpv4Net(a, 0x00000000, 8) || inIpv4Net(a, 0x0a000000, 8) || inIpv4Net(a, 0x7f000000, 8)
             || inIpv4Net(a, 0xa9fe0000, 16) || inIpv4Net(a, 0xac100000, 12) || inIpv4Net(a, 0xc0a80000, 16)
             || inIpv4Net(a, 0x64400000, 10) || inIpv4Net(a, 0xc6120000, 15) || a >= 0xe0000000);
}

quint32 ipv4At(const Q_IPV6ADDR &b, int first)
{
    return (quint32(b[first]) << 24) | (quint32(b[first + 1]) << 16) | (quint32(b[first + 2]) << 8)
           | quint32(b[first + 3]);
}

bool isPublicIpv6(const Q_IPV6ADDR &b)
{
    bool firstTenZero = true;
    for (int i = 0; i < 10; ++i)
        firstTenZero = firstTenZero && b[i] == 0;
    // Forms that carry an IPv4 address are judged by it: mapped and compatible, 6to4, NAT64.
    if (firstTenZero)
        return isPublicIpv4(ipv4At(b, 12));
    if (b[0] == 0x20 && b[1] == 0x02)
        return isPublicIpv4(ipv4At(b, 2));
    if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xff && b[3] == 0x9b)
        return isPublicIpv4(ipv4At(b, 12));
    if (b[0] == 0xff)                              // ff00::/8
        return false;
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80)     // fe80::/10
        return false;
    if ((b[0] & 0xfe) == 0xfc)                     // fc00::/7
        return false;
    if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0d && b[3] == 0xb8) // 2001:db8::/32
        return false;
    return true;
}

} // namespace

QString pairingPayloadUrl(const QStringList &endpoints, const QByteArray &publicKey,
                          const QByteArray &certFingerprint, const QByteArray &secret)
{
    if (publicKey.isEmpty() || secret.isEmpty())
        return QString();
    return buildLink(QStringLiteral("/pair"), endpoints, publicKey, certFingerprint, QString(), QByteArray(),
                     secret);
}

QString inviteLinkUrl(const QStringList &endpoints, const QByteArray &publicKey,
                      const QByteArray &certFingerprint, const QByteArray &secret,
                      const QString &meetingPoint, const QByteArray &carrierFingerprint)
{
    if (publicKey.isEmpty() || certFingerprint.isEmpty() || secret.isEmpty())
        return QString();
    // A meeting point on a home network would send a friend's phone into their own network.
    const QString meeting = meetingPoint.trimmed();
    // An unusable meeting point or carrier fingerprint is dropped and the link is still built;
    // only the three parts tested above can make the result empty.
    const QString usedMeeting = !meeting.isEmpty() && parseHostPort(meeting) ? meeting : QString();
    const QByteArray usedCarrier = carrierFingerprint.size() == 32 ? carrierFingerprint : QByteArray();
    return buildLink(QStringLiteral("/j"), endpoints, publicKey, certFingerprint, usedMeeting, usedCarrier,
                     secret);
}

bool isPublicHostName(const QString &name)
{
    QStringView host(name);
    // One trailing dot, the mark of a fully qualified name, is dropped from the view. After a
    // second one an empty label remains, and isHostLabel refuses it.
    if (host.endsWith(u'.'))
        host.chop(1);
    if (host.isEmpty() || host.size() > 253)
        return false;
    const auto labels = host.split(u'.', Qt::KeepEmptyParts);
    if (labels.size() < 2)
        return false;
    for (QStringView label : labels) {
        if (!isHostLabel(label))
            return false;
    }
    // The labels are non-empty ASCII by now, so front() is valid. "printer.LAN" ends in "lan" and
    // is refused below; the letter rule stops "127.1", which strictIpv4 does not take for an
    // address.
    const QString last = labels.back().toString().toLower();
    if (last.front() < u'a' || last.front() > u'z')
        return false;
    static const std::array<QLatin1StringView, 15> refused = {
        QLatin1StringView("local"),    QLatin1StringView("localhost"), QLatin1StringView("localdomain"),
        QLatin1StringView("lan"),      QLatin1StringView("home"),      QLatin1StringView("internal"),
        QLatin1StringView("intranet"), QLatin1StringView("private"),   QLatin1StringView("corp"),
        QLatin1StringView("arpa"),     QLatin1StringView("test"),      QLatin1StringView("invalid"),
        QLatin1StringView("example"),  QLatin1StringView("onion"),     QLatin1StringView("alt")};
    for (QLatin1StringView word : refused) {
        if (last == word)
            return false;
    }
    return true;
}

bool parseHostPort(const QString &endpoint)
{
    // The last colon counts, because an IPv6 host has colons of its own. Index 0 means an empty
    // host, -1 no port at all.
    const qsizetype colon = endpoint.lastIndexOf(u':');
    if (colon <= 0)
        return false;
    const QStringView portText = QStringView(endpoint).mid(colon + 1);
    if (portText.isEmpty() || portText.size() > 5)
        return false;
    uint port = 0;
    for (QChar c : portText) {
        if (c < u'0' || c > u'9')
            return false;
        port = port * 10 + uint(c.unicode() - u'0');
    }
    if (port < 1024 || port > 65535)
        return false;

    QStringView host = QStringView(endpoint).left(colon);
    if (host.size() >= 2 && host.front() == u'[' && host.back() == u']')
        host = host.mid(1, host.size() - 2);
    if (host.isEmpty())
        return false;

    if (const auto v4 = strictIpv4(host))
        return isPublicIpv4(*v4);
    if (host.contains(u':')) {
        // A zone index names an interface of this computer, never a host another network reaches.
        if (host.contains(u'%'))
            return false;
        QHostAddress address;
        if (!address.setAddress(host.toString()) || address.protocol() != QAbstractSocket::IPv6Protocol)
            return false;
        return isPublicIpv6(address.toIPv6Address());
    }
    return isPublicHostName(host.toString());
}

} // namespace velmora
