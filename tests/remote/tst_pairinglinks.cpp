// The pairing and invitation links a phone reads, and the rule that decides whether a host or an
// endpoint is public: exact texts for the pairing link, the fields a phone reads back, what an
// invitation leaves out, the table of endpoints the phone judges alike, and arbitrary text that
// never breaks the builders.
#include "remote/pairinglinks.h"
#include "../support/testmain.h"

#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>
#include <QtTest/QtTest>

#include <random>

using namespace velmora;

namespace {

// Both bytes and texts are spelled out by hand, so the builder's own encoder never supplies the
// expected value. Three bytes of 0xfb split into the six-bit values 62, 63, 47 and 59, which is
// "-_v7". 32 bytes are ten such groups and two bytes over, and those two end the text in "-_s", 43
// characters without padding.
const QByteArray key(32, char(0xfb));       // base64url shows both "-" and "_"
const QByteArray certFp(32, char(0xff));
// 16 bytes give 22 characters: five groups of "Pj4-" and one last byte that becomes "Pg". The
// different length also shows at once when the secret and a 32-byte value change places in a link.
const QByteArray secret(16, char(0x3e));
const QByteArray carrierFp(32, char(0x5a));
const QString keyText = QStringLiteral("-_v7-_v7-_v7-_v7-_v7-_v7-_v7-_v7-_v7-_v7-_s");
const QString certText = QStringLiteral("__________________________________________8");
const QString secretText = QStringLiteral("Pj4-Pj4-Pj4-Pj4-Pj4-Pg");
const QString carrierText = QStringLiteral("WlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlo");
// Both are private addresses, and the builders still have to put them in the link, in this order.
// The public rule is applied to the meeting point, not to these endpoints.
const QStringList homeEndpoints = {QStringLiteral("192.168.1.20:2722"), QStringLiteral("10.0.0.7:2722")};
// A public name with a port above 1023, so the rule accepts it and an invitation carries it as r.
const QString meetingPoint = QStringLiteral("meet.velmora.org:8750");

// Decodes strictly: padding is not expected and a character outside the alphabet is an error. A
// failure gives a marker text instead of an empty array, so broken text cannot pass for a field
// that is absent. Empty input is valid and decodes to empty bytes.
QByteArray fromBase64Url(const QString &text)
{
    const auto result = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals
                             | QByteArray::AbortOnBase64DecodingErrors);
    return result ? *result : QByteArray("<not base64url>");
}

// What readBack() found in one link. A field the link lacks stays empty, so tests can compare it
// directly with what they passed to the builder.
struct ReadBack
{
    bool valid = false;
    QString schemeHostPath;
    QStringList a;
    QByteArray k, c, l, s;
    QString r;
    QStringList keys; // the query's keys in order
};

// Reads a link the way a phone does: QUrl, the query and the fragment through QUrlQuery.
ReadBack readBack(const QString &link)
{
    ReadBack out;
    // StrictMode makes a badly encoded link invalid. The default tolerant mode would repair it,
    // and a builder that forgot to encode a character could go unnoticed.
    const QUrl url(link, QUrl::StrictMode);
    out.valid = url.isValid();
    out.schemeHostPath = url.scheme() + QStringLiteral("://") + url.host() + url.path();
    // The query is taken still encoded, so that QUrlQuery splits at the real "&" and "=" first.
    // Decoding before the split would turn an encoded %26 inside an endpoint into a separator and
    // cut the value in two.
    const QUrlQuery query(url.query(QUrl::FullyEncoded));
    // Repeated keys are listed each time they occur, so two endpoints give a, a, k, c. This lets a
    // test check both the order and that nothing extra is in the query.
    for (const auto &item : query.queryItems(QUrl::FullyDecoded))
        out.keys << item.first;
    // The key a may occur several times. queryItemValue() would return just the first of them,
    // while this keeps them all in link order.
    out.a = query.allQueryItemValues(QStringLiteral("a"), QUrl::FullyDecoded);
    out.k = fromBase64Url(query.queryItemValue(QStringLiteral("k")));
    // c and l are optional in a link, and an absent one leaves its array empty.
    if (query.hasQueryItem(QStringLiteral("c")))
        out.c = fromBase64Url(query.queryItemValue(QStringLiteral("c")));
    if (query.hasQueryItem(QStringLiteral("l")))
        out.l = fromBase64Url(query.queryItemValue(QStringLiteral("l")));
    out.r = query.queryItemValue(QStringLiteral("r"), QUrl::FullyDecoded);
    // The fragment has the same key=value form as a query, so the same parser reads it. The secret
    // is looked for only here: a browser does not send the fragment to the server it asks for the
    // page.
    const QUrlQuery fragment(url.fragment(QUrl::FullyEncoded));
    out.s = fromBase64Url(fragment.queryItemValue(QStringLiteral("s")));
    return out;
}

// Random text over the characters endpoints are made of, plus some that never belong in one.
QString randomText(std::mt19937 &random)
{
    // Holds the characters with a meaning in URLs, among them "#", "&", "=", "%" and "+", as well
    // as blanks and line ends. The two non-ASCII characters take two and three bytes in UTF-8.
    // Neither is half of a surrogate pair, so each text has a proper UTF-8 form and can come back
    // unchanged.
    static const QString alphabet = QStringLiteral("0123456789abcdefxyzABCDEF.:[]-_%~ /#?&=+@\t\n\u00e9\u4e2d");
    // Zero is a possible length, so empty texts occur as well; the builders have to skip those.
    std::uniform_int_distribution<int> length(0, 40);
    // Both bounds of the distribution are inclusive, hence the last index and not the size.
    std::uniform_int_distribution<int> pick(0, int(alphabet.size()) - 1);
    QString text;
    for (int i = length(random); i > 0; --i)
        text += alphabet.at(pick(random));
    return text;
}

// The seed text with a few characters replaced, inserted or dropped.
QString mutated(QString text, std::mt19937 &random)
{
    std::uniform_int_distribution<int> edits(1, 3);
    std::uniform_int_distribution<int> kind(0, 2);
    // Pieces of addresses and ports, so that an edit often gives something close to a valid
    // endpoint, such as a port with one digit more or a bracket too many.
    const QString pieces = QStringLiteral("0:9.[]f-x%\u00e9");
    std::uniform_int_distribution<int> piece(0, int(pieces.size()) - 1);
    for (int i = edits(random); i > 0; --i) {
        // Built anew for each edit because the text's length changes. The upper bound is the size
        // itself, one past the last character, so that an insertion can also append. For an empty
        // text the only position is 0.
        std::uniform_int_distribution<int> at(0, int(text.size()));
        const int where = at(random);
        switch (kind(random)) {
        case 0:
            // Position size() is valid for inserting but not for replacing or removing, so there
            // the edit does nothing. A text can therefore come out unchanged.
            if (where < text.size())
                text[where] = pieces.at(piece(random));
            break;
        case 1:
            text.insert(where, pieces.at(piece(random)));
            break;
        default:
            if (where < text.size())
                text.remove(where, 1);
        }
    }
    return text;
}

// Declared here and defined at the end of the file, so the long table stays out of the way. Both
// endpointTable_data() and arbitraryInput() use it, the second as seeds for its mutations.
QStringList endpointTableTexts();

} // namespace

// Qt Test runs each private slot as a test, and a slot named like another with _data added fills
// the rows for it. The names in addColumn() must match those in QFETCH, and so must the types, or
// the test fails when it fetches them.
class TestPairingLinks : public QObject
{
    Q_OBJECT

private slots:
    void pairingGoldens_data()
    {
        QTest::addColumn<QStringList>("endpoints");
        QTest::addColumn<QString>("expected");
        // The end that all rows share: the key, then the certificate's fingerprint, then the
        // secret behind "#". Endpoints come before it, each closed by "&", so with none of them k
        // follows the question mark directly.
        const QString tail = QStringLiteral("k=") + keyText + QStringLiteral("&c=") + certText
                             + QStringLiteral("#s=") + secretText;
        QTest::newRow("no endpoint: k right after the question mark")
            << QStringList() << QStringLiteral("https://link.velmora.org/pair?") + tail;
        QTest::newRow("two endpoints, colon encoded")
            << homeEndpoints
            << QStringLiteral("https://link.velmora.org/pair?a=192.168.1.20%3A2722&a=10.0.0.7%3A2722&") + tail;
        QTest::newRow("four endpoints and an empty entry: the first three non-empty")
            << QStringList{QStringLiteral("192.168.1.20:2722"), QString(), QStringLiteral("10.0.0.7:2722"),
                           QStringLiteral("[fe80::1]:2722"), QStringLiteral("172.16.0.9:2722")}
            << QStringLiteral("https://link.velmora.org/pair?a=192.168.1.20%3A2722&a=10.0.0.7%3A2722&"
                              "a=%5Bfe80%3A%3A1%5D%3A2722&")
                   + tail;
    }
    // Compares the whole text, so a change in field order, encoding or host shows up here even
    // when a reader would still understand the link.
    void pairingGoldens()
    {
        QFETCH(QStringList, endpoints);
        QFETCH(QString, expected);
        QCOMPARE(pairingPayloadUrl(endpoints, key, certFp, secret), expected);
    }

    void pairingReadBack()
    {
        const ReadBack link = readBack(pairingPayloadUrl(homeEndpoints, key, certFp, secret));
        QVERIFY(link.valid);
        QCOMPARE(link.schemeHostPath, QStringLiteral("https://link.velmora.org/pair"));
        // The inner parentheses keep the commas of the list from being taken as separators between
        // macro arguments. The list also shows that the secret is not among the query's keys.
        QCOMPARE(link.keys, (QStringList{QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("k"),
                                         QStringLiteral("c")}));
        QCOMPARE(link.a, homeEndpoints);
        QCOMPARE(link.k, key);
        QCOMPARE(link.c, certFp);
        QCOMPARE(link.s, secret);
    }

    // Letters, digits and "-._~" stay; every other byte of the UTF-8 form is %XX in upper case,
    // and a phone reading the query gets the text back whole.
    void endpointEncoding()
    {
        // The text contains "&a=1" and "#s=2" on purpose. Left unencoded, the first would read as
        // a second endpoint and the second would begin the fragment, replacing the real secret.
        // The é becomes two bytes, %C3%A9. The blank becomes %20 and the plus %2B, so no reader
        // can mistake one for the other.
        const QString odd = QStringLiteral("h\u00e9~_-.x&a=1#s=2+ %:9");
        const QString link = pairingPayloadUrl({odd}, key, certFp, secret);
        QVERIFY(link.startsWith(
            QStringLiteral("https://link.velmora.org/pair?a=h%C3%A9~_-.x%26a%3D1%23s%3D2%2B%20%25%3A9&k=")));
        const ReadBack back = readBack(link);
        // Exactly one endpoint comes back, so neither the "&" nor the "=" in it has split the
        // field.
        QCOMPARE(back.a, QStringList{odd});
        QCOMPARE(back.s, secret);
    }

    void pairingWithoutParts()
    {
        const QString full = pairingPayloadUrl(homeEndpoints, key, certFp, secret);
        // Pairing happens on the home network: a listener without a usable certificate still pairs.
        const QString noCert = pairingPayloadUrl(homeEndpoints, key, QByteArray(), secret);
        // The search cannot hit inside the key or the secret by chance, because base64url without
        // padding contains no "=".
        QVERIFY(!noCert.contains(QStringLiteral("c=")));
        // Taking "&c=" and its value out of the full link must give the same text, so a missing
        // certificate changes nothing else.
        QCOMPARE(noCert, QString(full).remove(QStringLiteral("&c=") + certText));
        // The key and the secret are required: without either the builder returns an empty text
        // and not a partial link.
        QVERIFY(pairingPayloadUrl(homeEndpoints, QByteArray(), certFp, secret).isEmpty());
        QVERIFY(pairingPayloadUrl(homeEndpoints, key, certFp, QByteArray()).isEmpty());
    }

    // An invitation has the path /j in place of /pair and two more fields. The order is a, k, c,
    // r, l, with s in the fragment. The exact text is compared first, then the same link is read
    // back field by field.
    void invitationGolden()
    {
        QCOMPARE(inviteLinkUrl(homeEndpoints, key, certFp, secret, meetingPoint, carrierFp),
                 QStringLiteral("https://link.velmora.org/j?a=192.168.1.20%3A2722&a=10.0.0.7%3A2722&k=") + keyText
                     + QStringLiteral("&c=") + certText + QStringLiteral("&r=meet.velmora.org%3A8750&l=")
                     + carrierText + QStringLiteral("#s=") + secretText);
        const ReadBack back = readBack(inviteLinkUrl(homeEndpoints, key, certFp, secret, meetingPoint, carrierFp));
        QVERIFY(back.valid);
        QCOMPARE(back.schemeHostPath, QStringLiteral("https://link.velmora.org/j"));
        QCOMPARE(back.a, homeEndpoints);
        QCOMPARE(back.k, key);
        QCOMPARE(back.c, certFp);
        QCOMPARE(back.r, meetingPoint);
        QCOMPARE(back.l, carrierFp);
        QCOMPARE(back.s, secret);
        // Older callers that know no carrier get the link without l.
        QCOMPARE(inviteLinkUrl(homeEndpoints, key, certFp, secret, meetingPoint),
                 inviteLinkUrl(homeEndpoints, key, certFp, secret, meetingPoint, QByteArray()));
    }

    // The meeting point goes in only when a phone outside the home network can reach it; whatever
    // is left out, the rest of the invitation stays exactly as without a meeting point.
    void invitationMeetingPoint_data()
    {
        QTest::addColumn<QString>("meeting");
        // Written already percent-encoded, since the test puts it into the expected link as it
        // stands.
        QTest::addColumn<QString>("expectedR"); // empty: no r field
        QTest::newRow("empty") << QString() << QString();
        // Blanks are trimmed before the rule is applied, and what is left here is empty, which
        // counts as no meeting point.
        QTest::newRow("only blanks") << QStringLiteral("  \t ") << QString();
        QTest::newRow("port below 1024") << QStringLiteral("meet.velmora.org:443") << QString();
        QTest::newRow("home-network address") << QStringLiteral("192.168.1.5:8750") << QString();
        QTest::newRow("documentation address") << QStringLiteral("[2001:db8::1]:8750") << QString();
        QTest::newRow("last label lan") << QStringLiteral("friend.lan:8750") << QString();
        QTest::newRow("last label example") << QStringLiteral("meet.example:8750") << QString();
        QTest::newRow("no port") << QStringLiteral("meet.velmora.org") << QString();
        QTest::newRow("public name") << meetingPoint << QStringLiteral("meet.velmora.org%3A8750");
        // The builder does the trimming. parseHostPort() itself refuses surrounding blanks, as the
        // row "blank before name" in endpointEdges_data() shows.
        QTest::newRow("public name, trimmed") << QStringLiteral(" meet.velmora.org:8750\n")
                                              << QStringLiteral("meet.velmora.org%3A8750");
        QTest::newRow("public IPv6 in brackets") << QStringLiteral("[2606:4700:4700::1111]:8750")
                                                 << QStringLiteral("%5B2606%3A4700%3A4700%3A%3A1111%5D%3A8750");
    }
    // Takes the link without a meeting point as the base and puts in just the parts each row
    // should add. Anything else that changed in the link would make the comparison fail.
    void invitationMeetingPoint()
    {
        QFETCH(QString, meeting);
        QFETCH(QString, expectedR);
        const QString without = inviteLinkUrl(homeEndpoints, key, certFp, secret);
        QVERIFY(!without.contains(QStringLiteral("&r=")));
        // Runs each row with and without a carrier, because l does not depend on r: a refused
        // meeting point still leaves the carrier's fingerprint in the link.
        for (const QByteArray &carrier : {QByteArray(), carrierFp}) {
            const QString link = inviteLinkUrl(homeEndpoints, key, certFp, secret, meeting, carrier);
            const QString carrierPart = carrier.isEmpty() ? QString() : QStringLiteral("&l=") + carrierText;
            const QString rPart = expectedR.isEmpty() ? QString() : QStringLiteral("&r=") + expectedR;
            // "#s=" occurs once in the link, as a "#" inside a value would be encoded, so the
            // replacement puts r and then l right before the fragment. A copy is changed because
            // replace() works in place and the base is needed for the next pass.
            const QString expected =
                QString(without).replace(QStringLiteral("#s="), rPart + carrierPart + QStringLiteral("#s="));
            QCOMPARE(link, expected);
        }
    }

    // Only a length of exactly 32 bytes is taken. 31 and 33 stand on either side, and 64 shows
    // that a multiple of it will not do.
    void invitationCarrierLength_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("present");
        QTest::newRow("none") << 0 << false;
        QTest::newRow("1 byte") << 1 << false;
        QTest::newRow("31 bytes") << 31 << false;
        QTest::newRow("32 bytes") << 32 << true;
        QTest::newRow("33 bytes") << 33 << false;
        QTest::newRow("64 bytes") << 64 << false;
    }
    void invitationCarrierLength()
    {
        QFETCH(int, length);
        QFETCH(bool, present);
        const QString plain = inviteLinkUrl(homeEndpoints, key, certFp, secret, meetingPoint);
        const QByteArray carrier(length, char(0x5a));
        const QString link = inviteLinkUrl(homeEndpoints, key, certFp, secret, meetingPoint, carrier);
        // A value of the wrong length is left out whole, neither cut nor padded, and the link is
        // the same as with no carrier at all.
        if (!present) {
            QCOMPARE(link, plain);
            return;
        }
        // The field must lie between r and the fragment. If "&l=" were missing, the index would be
        // -1 and the first comparison would fail, as r is present in this link.
        const qsizetype l = link.indexOf(QStringLiteral("&l="));
        QVERIFY(l > link.indexOf(QStringLiteral("&r=")));
        QVERIFY(l < link.indexOf(u'#'));
        QCOMPARE(readBack(link).l, carrier);
    }

    // An invitation may be opened from anywhere: without the certificate's fingerprint nothing
    // pins the other end, so no link is made, carrier or not.
    void invitationRefused_data()
    {
        QTest::addColumn<QByteArray>("k");
        QTest::addColumn<QByteArray>("c");
        QTest::addColumn<QByteArray>("s");
        // This differs from pairing, where pairingWithoutParts() expects a link even without the
        // certificate's fingerprint.
        QTest::newRow("no certificate fingerprint") << key << QByteArray() << secret;
        QTest::newRow("no key") << QByteArray() << certFp << secret;
        QTest::newRow("no secret") << key << certFp << QByteArray();
    }
    void invitationRefused()
    {
        QFETCH(QByteArray, k);
        QFETCH(QByteArray, c);
        QFETCH(QByteArray, s);
        QVERIFY(inviteLinkUrl(homeEndpoints, k, c, s, meetingPoint).isEmpty());
        QVERIFY(inviteLinkUrl(homeEndpoints, k, c, s, meetingPoint, carrierFp).isEmpty());
    }

    // The rule the phone applies to a meeting point, row for row.
    void endpointTable_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<bool>("accepted");
        const QStringList texts = endpointTableTexts();
        // Guards the row count, as the expected answers below go by position. Adding or dropping a
        // row means changing this number too.
        QCOMPARE(texts.size(), 41);
        for (int i = 0; i < texts.size(); ++i) {
            const QByteArray name =
                QByteArray::number(i + 1) + " " + (texts[i].isEmpty() ? "(empty)" : texts[i].toUtf8());
            // The first five texts are the accepted ones and all the others are refused. A new
            // accepted row therefore belongs in the first block, and the 5 has to grow with it.
            QTest::newRow(name.constData()) << texts[i] << (i < 5);
        }
    }
    void endpointTable()
    {
        QFETCH(QString, endpoint);
        QFETCH(bool, accepted);
        QCOMPARE(parseHostPort(endpoint), accepted);
    }

    void endpointEdges_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("IPv6 loopback reduces to 0.0.0.1") << QStringLiteral("[::1]:8750") << false;
        QTest::newRow("mapped public IPv4") << QStringLiteral("[::ffff:8.8.8.8]:8750") << true;
        QTest::newRow("compatible form of a public IPv4") << QStringLiteral("[::8.8.8.8]:8750") << true;
        QTest::newRow("6to4 carrying 10.0.0.1") << QStringLiteral("[2002:0a00:0001::1]:8750") << false;
        QTest::newRow("6to4 carrying a public address") << QStringLiteral("[2002:0808:0808::1]:8750") << true;
        QTest::newRow("NAT64 of a public address") << QStringLiteral("[64:ff9b::808:808]:8750") << true;
        QTest::newRow("NAT64 of a private address") << QStringLiteral("[64:ff9b::c0a8:101]:8750") << false;
        // A /10 compares ten bits. fe80 and febf both begin 1111111010, while fec0 begins
        // 1111111011 and so falls outside.
        QTest::newRow("fec0 is outside fe80::/10") << QStringLiteral("[fec0::1]:8750") << true;
        QTest::newRow("febf is the top of fe80::/10") << QStringLiteral("[febf::1]:8750") << false;
        // A /7 compares seven bits: fc and fd share 1111110, and fb begins 1111101.
        QTest::newRow("fd is unique-local") << QStringLiteral("[fd12:3456::1]:8750") << false;
        QTest::newRow("fb is below fc00::/7") << QStringLiteral("[fbff::1]:8750") << true;
        QTest::newRow("multicast") << QStringLiteral("[ff02::1]:8750") << false;
        QTest::newRow("just past documentation") << QStringLiteral("[2001:db9::1]:8750") << true;
        QTest::newRow("top of documentation") << QStringLiteral("[2001:db8:ffff::1]:8750") << false;
        QTest::newRow("zone index") << QStringLiteral("[2606:4700::1%eth0]:8750") << false;
        QTest::newRow("two brackets pairs") << QStringLiteral("[[2606:4700::1]]:8750") << false;
        QTest::newRow("unclosed bracket") << QStringLiteral("[2606:4700::1:8750") << false;
        QTest::newRow("empty brackets") << QStringLiteral("[]:8750") << false;
        QTest::newRow("bad IPv6") << QStringLiteral("[2606:::1]:8750") << false;
        QTest::newRow("port 80") << QStringLiteral("1.2.3.4:80") << false;
        QTest::newRow("port 1023") << QStringLiteral("1.2.3.4:1023") << false;
        QTest::newRow("port 1024") << QStringLiteral("1.2.3.4:1024") << true;
        QTest::newRow("port 65535") << QStringLiteral("1.2.3.4:65535") << true;
        QTest::newRow("port 65536") << QStringLiteral("1.2.3.4:65536") << false;
        // The port may have at most five digits, whatever its value: 001024 is refused although
        // 1024 is in range, while 08750 with its five digits is taken as 8750.
        QTest::newRow("six-digit port of small value") << QStringLiteral("1.2.3.4:001024") << false;
        QTest::newRow("leading zero is read as decimal") << QStringLiteral("1.2.3.4:08750") << true;
        // QString::toInt() would accept a sign and a leading blank, so the digits have to be
        // checked on their own before the number is read.
        QTest::newRow("sign in port") << QStringLiteral("1.2.3.4:+8750") << false;
        QTest::newRow("blank in port") << QStringLiteral("1.2.3.4: 8750") << false;
        // These are Arabic-Indic digits, which Unicode counts as digits as well. Only 0 to 9 are
        // valid in a port.
        QTest::newRow("non-ASCII digit in port") << QStringLiteral("1.2.3.4:87\u0665\u0660") << false;
        // Each range is tested on its edges. 172.16/12 covers second parts 16 to 31, 100.64/10
        // covers 64 to 127, and 198.18/15 covers 18 and 19.
        QTest::newRow("just past 172.16/12") << QStringLiteral("172.32.0.1:8750") << true;
        QTest::newRow("top of 172.16/12") << QStringLiteral("172.31.255.255:8750") << false;
        QTest::newRow("just before 172.16/12") << QStringLiteral("172.15.255.255:8750") << true;
        QTest::newRow("just past 100.64/10") << QStringLiteral("100.128.0.1:8750") << true;
        QTest::newRow("top of 100.64/10") << QStringLiteral("100.127.255.255:8750") << false;
        QTest::newRow("just past 198.18/15") << QStringLiteral("198.20.0.1:8750") << true;
        QTest::newRow("top of 198.18/15") << QStringLiteral("198.19.255.255:8750") << false;
        QTest::newRow("last unicast address") << QStringLiteral("223.255.255.255:8750") << true;
        QTest::newRow("169.254 only") << QStringLiteral("169.253.1.1:8750") << true;
        QTest::newRow("IPv4 part over 255") << QStringLiteral("8.8.8.256:8750") << false;
        // Some readers take a leading zero as octal, so such a part is refused, unlike a leading
        // zero in the port.
        QTest::newRow("IPv4 with leading zero part") << QStringLiteral("8.8.8.08:8750") << false;
        QTest::newRow("IPv4 with five parts") << QStringLiteral("8.8.8.8.8:8750") << false;
        QTest::newRow("name with one trailing dot") << QStringLiteral("velmora.org.:8750") << true;
        QTest::newRow("blank before name") << QStringLiteral(" velmora.org:8750") << false;
    }
    void endpointEdges()
    {
        QFETCH(QString, endpoint);
        QFETCH(bool, accepted);
        QCOMPARE(parseHostPort(endpoint), accepted);
    }

    void hostNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isPublic");
        const QString label63(63, u'a');
        QTest::newRow("registered domain") << QStringLiteral("velmora.org") << true;
        QTest::newRow("mixed case, digits and hyphens inside") << QStringLiteral("Meet-2.Velmora.ORG") << true;
        QTest::newRow("one label") << QStringLiteral("localhost") << false;
        // The trailing dot is dropped first, which leaves a single label, and a public name needs
        // at least two.
        QTest::newRow("one label with trailing dot") << QStringLiteral("org.") << false;
        QTest::newRow("last label starts with a digit") << QStringLiteral("velmora.9org") << false;
        QTest::newRow("last label all digits") << QStringLiteral("velmora.123") << false;
        QTest::newRow("label begins with hyphen") << QStringLiteral("-meet.velmora.org") << false;
        QTest::newRow("label ends with hyphen") << QStringLiteral("meet-.velmora.org") << false;
        QTest::newRow("one trailing dot is dropped") << QStringLiteral("velmora.org.") << true;
        QTest::newRow("two trailing dots") << QStringLiteral("velmora.org..") << false;
        QTest::newRow("empty label inside") << QStringLiteral("meet..velmora.org") << false;
        QTest::newRow("leading dot") << QStringLiteral(".velmora.org") << false;
        QTest::newRow("underscore") << QStringLiteral("my_host.velmora.org") << false;
        QTest::newRow("non-ASCII letter") << QStringLiteral("m\u00fcller.de") << false;
        QTest::newRow("blank") << QStringLiteral("velmora .org") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("dot alone") << QStringLiteral(".") << false;
        QTest::newRow("label of 63") << label63 + QStringLiteral(".org") << true;
        QTest::newRow("label of 64") << label63 + QStringLiteral("a.org") << false;
        // Four labels of 63 and dots: 4*63+3 = 255; trimmed to exactly 253 and 254.
        const QString base = label63 + u'.' + label63 + u'.' + label63 + u'.' + label63;
        // The first 247 characters hold three whole labels and 55 characters of the fourth, and
        // ".ab.org" adds 7. mid(1) then takes one character from the first label to reach 253. No
        // label is over 63, so the total length alone decides these rows.
        const QString name253 = base.left(247) + QStringLiteral(".ab.org"); // 247 + 7 = 254
        QTest::newRow("253 characters") << name253.mid(1) << true;
        // The limit of 253 applies after the trailing dot is dropped, so a text of 254 characters
        // can still be accepted.
        QTest::newRow("253 characters and a trailing dot") << name253.mid(1) + u'.' << true;
        QTest::newRow("254 characters") << name253 << false;
        static const char *const refused[] = {"local", "localhost", "localdomain", "lan", "home", "internal",
                                              "intranet", "private", "corp", "arpa", "test", "invalid",
                                              "example", "onion", "alt"};
        for (const char *word : refused) {
            // Written in upper case, as in "host.LOCAL", to show that the comparison ignores case.
            const QString name = QStringLiteral("host.") + QLatin1StringView(word).toString().toUpper();
            QTest::newRow(qPrintable(QStringLiteral("refused ") + name)) << name << false;
        }
        QTest::newRow("refused word only as a whole label") << QStringLiteral("host.localhosts") << true;
    }
    void hostNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, isPublic);
        QCOMPARE(isPublicHostName(name), isPublic);
    }

    // Arbitrary and mangled endpoints, from seeds made here: the builders always give a link a
    // phone reads back to what went in, r only for what the rule accepts, and an accepted
    // endpoint always ends in a port from 1024 to 65535.
    void arbitraryInput()
    {
        // A fixed seed makes a failure repeatable. The generator's sequence is laid down by the
        // C++ standard but that of the distributions is not, so another standard library may
        // produce other texts.
        std::mt19937 random(20261228);
        QStringList seeds = endpointTableTexts();
        seeds << QStringLiteral("[::ffff:8.8.8.8]:8750") << QStringLiteral("[2002:0a00:0001::1]:8750");
        int accepted = 0;
        for (int round = 0; round < 4000; ++round) {
            // Odd rounds take random text and even rounds a mutated seed. Halving the round steps
            // through the seeds one by one: rounds 0, 2 and 4 take seeds 0, 1 and 2, and with 43
            // seeds round 86 begins again at the first.
            const QString text = round % 2 ? randomText(random)
                                           : mutated(seeds.at(round / 2 % seeds.size()), random);
            const bool isPublic = parseHostPort(text);
            if (isPublic) {
                ++accepted;
                // The last colon is the one before the port, as an IPv6 address has colons of its
                // own.
                const qsizetype colon = text.lastIndexOf(u':');
                bool ok = false;
                const int port = text.mid(colon + 1).toInt(&ok);
                QVERIFY2(ok && port >= 1024 && port <= 65535, qPrintable(text));
            }
            // The builder is given the raw text and trims it itself, so the expected r is worked
            // out from the trimmed form. That form can be accepted where the raw text was refused,
            // for example when a tab follows the port.
            const QString meeting = text.trimmed();
            const QStringList endpoints = {text, randomText(random), QString(), randomText(random), randomText(random)};
            const QString link = inviteLinkUrl(endpoints, key, certFp, secret, text, carrierFp);
            const ReadBack back = readBack(link);
            QVERIFY2(back.valid, qPrintable(link));
            // Works out independently what the builder should keep: the first three entries that
            // are not empty, unchanged and in order. Blanks and line ends in an endpoint must
            // survive as well.
            QStringList used;
            for (const QString &endpoint : endpoints) {
                if (!endpoint.isEmpty() && used.size() < 3)
                    used << endpoint;
            }
            QCOMPARE(back.a, used);
            const bool meetingUsed = !meeting.isEmpty() && parseHostPort(meeting);
            QCOMPARE(link.contains(QStringLiteral("&r=")), meetingUsed);
            if (meetingUsed)
                QCOMPARE(back.r, meeting);
            QCOMPARE(back.l, carrierFp);
            QCOMPARE(back.s, secret);
            QCOMPARE(readBack(pairingPayloadUrl(endpoints, key, certFp, secret)).a, used);
            if (isPublicHostName(text)) {
                // 253 characters and one trailing dot.
                QVERIFY2(text.size() <= 254, qPrintable(text));
                // isLetterOrNumber() alone would also accept é, hence the check for ASCII beside
                // it.
                for (QChar c : text)
                    QVERIFY2((c.unicode() < 128 && c.isLetterOrNumber()) || c == u'.' || c == u'-', qPrintable(text));
            }
        }
        // Mutations of accepted rows keep some accepted: the loop looked at both answers.
        QVERIFY(accepted > 0);
    }

    // Very long input must be refused, or encoded in full, without a crash. The texts aim at
    // different parts of the rule: one overlong label, nothing but empty labels, nothing but
    // colons, and an overlong address in brackets.
    void hugeInput()
    {
        const QString longName = QString(10000, u'a') + QStringLiteral(".org:8750");
        QVERIFY(!parseHostPort(longName));
        QVERIFY(!isPublicHostName(QString(100000, u'.')));
        QVERIFY(!parseHostPort(QString(100000, u':')));
        QVERIFY(!parseHostPort(u'[' + QString(100000, u'f') + QStringLiteral("]:8750")));
        // Each "<" becomes %3C, so the endpoint takes 300,000 characters in the link. It has to
        // come back complete, which shows that the builder sets no limit on an endpoint's length.
        const QString link = pairingPayloadUrl({QString(100000, u'<')}, key, certFp, secret);
        QCOMPARE(readBack(link).a, QStringList{QString(100000, u'<')});
    }
};

namespace {

QStringList endpointTableTexts()
{
    return {
        // accepted
        QStringLiteral("meet.velmora.org:8750"),
        QStringLiteral("velmora.org:8750"),
        QStringLiteral("meet.velmora.org:1024"),
        QStringLiteral("203.0.113.9:8750"),
        QStringLiteral("[2606:4700:4700::1111]:8750"),
        // IPv4 that only the home network or nobody reaches
        QStringLiteral("127.0.0.1:8750"),
        QStringLiteral("192.168.1.1:8750"),
        QStringLiteral("10.0.0.5:8750"),
        QStringLiteral("172.16.3.4:8750"),
        QStringLiteral("100.64.0.1:8750"),
        QStringLiteral("169.254.1.1:8750"),
        QStringLiteral("198.18.0.1:8750"),
        QStringLiteral("0.0.0.0:8750"),
        QStringLiteral("255.255.255.255:8750"),
        QStringLiteral("224.0.0.1:8750"),
        // the same for IPv6, and IPv6 forms that carry such an IPv4 address
        QStringLiteral("[::1]:8750"),
        QStringLiteral("[fe80::1]:8750"),
        QStringLiteral("[fc00::1]:8750"),
        QStringLiteral("[2001:db8::1]:8750"),
        QStringLiteral("[::ffff:192.168.1.1]:8750"),
        QStringLiteral("[64:ff9b::7f00:1]:8750"),
        QStringLiteral("[2002:c0a8:0101::1]:8750"),
        QStringLiteral("[::]:8750"),
        // ports
        QStringLiteral("velmora.org:80"),
        QStringLiteral("velmora.org:443"),
        QStringLiteral("velmora.org:1023"),
        QStringLiteral("velmora.org:99999"),
        // home-network names
        QStringLiteral("printer.local:8750"),
        QStringLiteral("localhost:8750"),
        QStringLiteral("nas.lan:8750"),
        QStringLiteral("router.home:8750"),
        // address forms some resolvers read and the phone does not
        QStringLiteral("127.1:8750"),
        QStringLiteral("192.168.1:8750"),
        QStringLiteral("0xC0.0xA8.0x01.0x01:8750"),
        QStringLiteral("0300.0250.01.01:8750"),
        QStringLiteral("2130706433:8750"),
        // no usable port or host
        QStringLiteral("velmora.org:"),
        QStringLiteral("velmora.org:abc"),
        QStringLiteral("velmora.org"),
        QStringLiteral(":8750"),
        QString(),
    };
}

} // namespace

// The class with Q_OBJECT is defined in this .cpp, so the moc output has to be included after it;
// without that the class's meta-object would be missing when linking.
VELMORA_TEST_MAIN(TestPairingLinks)
#include "tst_pairinglinks.moc"
