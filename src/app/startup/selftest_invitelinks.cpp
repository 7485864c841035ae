// --invitetest's checks of the invitation link's layout, the meeting-point rule a phone applies
// alike, and the key derivation a phone must match byte for byte.
#include "selftest_invite.h"

#include "remote/identity.h"
#include "remote/pairinglinks.h"

#include <QtCore/QDebug>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>

#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <iterator>
#include <memory>

namespace velmora::selftest {

namespace {

const QStringList endpoints = {QStringLiteral("192.168.1.20:2722"), QStringLiteral("10.0.0.7:2722")};
const QString meetingPoint = QStringLiteral("meet.velmora.org:8750");
const QByteArray keyK(32, '\x11');
const QByteArray certC(32, '\x22');
const QByteArray secretS(16, '\x33');
const QByteArray carrierL(32, '\x44');

// The derived seed for those inputs and its public key, as the phone's own implementation gives them.
const QByteArray expectedSeedHex = "e4298c5cac92f624a6e62a28866706485023dfa548c837509227886977b6ce23";
const QByteArray expectedPublicKey = "ylEG7xkn0veI6g73gUmrlMHLn8DF4Ziavkj7AJfqNGY=";

QByteArray urlBytes(const QString &text)
{
    return QByteArray::fromBase64(text.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QString urlText(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString percentEncoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// The five fields of a link read back: a (in order), k, c, r and the fragment's s.
bool fiveFieldsReadBack(const QString &link)
{
    const QUrl url(link, QUrl::StrictMode);
    const QUrlQuery query(url);
    const QUrlQuery fragment(url.fragment());
    return !link.isEmpty()
        && link.startsWith(QStringLiteral("https://%1/j?").arg(QLatin1String(pairingLinkHost)))
        && query.allQueryItemValues(QStringLiteral("a"), QUrl::FullyDecoded) == endpoints
        && urlBytes(query.queryItemValue(QStringLiteral("k"))) == keyK
        && urlBytes(query.queryItemValue(QStringLiteral("c"))) == certC
        && query.queryItemValue(QStringLiteral("r"), QUrl::FullyDecoded) == meetingPoint
        && urlBytes(fragment.queryItemValue(QStringLiteral("s"))) == secretS;
}

// Whether a comes before b in the text, both present.
bool before(const QString &text, const QString &a, const QString &b)
{
    const qsizetype at = text.indexOf(a);
    return at >= 0 && text.indexOf(b, at + a.size()) >= 0;
}

struct EndpointRow
{
    const char *endpoint;
    bool accepted;
};

// The meeting-point rule as the phone applies it: the first five are the only ones it takes.
const EndpointRow endpointRows[] = {
    {"meet.velmora.org:8750", true},
    {"velmora.org:8750", true},
    {"music.velmora.org:1024", true},
    {"203.0.113.9:8750", true},
    {"[2a00:1450:4001:80b::200e]:8750", true},
    {"127.0.0.1:8750", false},
    {"192.168.1.1:8750", false},
    {"10.0.0.5:8750", false},
    {"172.16.3.4:8750", false},
    {"100.64.0.1:8750", false},
    {"169.254.1.1:8750", false},
    {"198.18.0.1:8750", false},
    {"0.0.0.0:8750", false},
    {"255.255.255.255:8750", false},
    {"224.0.0.1:8750", false},
    {"[::1]:8750", false},
    {"[fe80::1]:8750", false},
    {"[fc00::1]:8750", false},
    {"[2001:db8::1]:8750", false},
    {"[::ffff:192.168.1.1]:8750", false},
    {"[64:ff9b::7f00:1]:8750", false},
    {"[2002:c0a8:0101::1]:8750", false},
    {"[::]:8750", false},
    {"velmora.org:80", false},
    {"velmora.org:443", false},
    {"velmora.org:1023", false},
    {"velmora.org:99999", false},
    {"studio.local:8750", false},
    {"localhost:8750", false},
    {"nas.lan:8750", false},
    {"router.home:8750", false},
    {"127.1:8750", false},
    {"192.168.1:8750", false},
    {"0xC0.0xA8.0x01.0x01:8750", false},
    {"0300.0250.01.01:8750", false},
    {"2130706433:8750", false},
    {"velmora.org:", false},
    {"velmora.org:abc", false},
    {"velmora.org", false},
    {":8750", false},
    {"", false},
};

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

bool meetingPointRuleAgrees()
{
    bool agrees = true;
    for (const EndpointRow &row : endpointRows) {
        const QString endpoint = QString::fromLatin1(row.endpoint);
        const bool answer = parseHostPort(endpoint);
        if (answer != row.accepted) {
            agrees = false;
            qInfo().noquote() << QStringLiteral("      →") << endpoint << QStringLiteral("έδωσε") << boolText(answer)
                              << QStringLiteral("αντί") << boolText(row.accepted);
        }
    }
    return agrees;
}

QByteArray filled(int size, char offset)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(offset + i);
    return bytes;
}

struct PkeyContextFree
{
    void operator()(EVP_PKEY_CTX *ctx) const { EVP_PKEY_CTX_free(ctx); }
};

const unsigned char *bytesOf(const QByteArray &bytes)
{
    return reinterpret_cast<const unsigned char *>(bytes.constData());
}

} // namespace

QByteArray homeKeySalt()
{
    return QByteArrayLiteral("velmora-homekey1");
}

QByteArray derivationKeyMaterial()
{
    return filled(32, 0x01);
}

QByteArray derivationInfo()
{
    return filled(32, char(0x80));
}

QByteArray hkdfSha256(const QByteArray &key, const QByteArray &salt, const QByteArray &info)
{
    const std::unique_ptr<EVP_PKEY_CTX, PkeyContextFree> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) <= 0
        || EVP_PKEY_CTX_set1_hkdf_salt(ctx.get(), bytesOf(salt), int(salt.size())) <= 0
        || EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), bytesOf(key), int(key.size())) <= 0
        || EVP_PKEY_CTX_add1_hkdf_info(ctx.get(), bytesOf(info), int(info.size())) <= 0)
        return QByteArray();
    QByteArray out(32, '\0');
    size_t length = size_t(out.size());
    if (EVP_PKEY_derive(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &length) <= 0 || length != 32)
        return QByteArray();
    return out;
}

QByteArray ed25519PublicFromSeed(const QByteArray &seed)
{
    const QByteArray key = ed25519PublicKey(seed);
    return key.size() == 32 ? key : QByteArray();
}

void inviteLinkChecks(CheckTally &tally)
{
    const QString link0 = inviteLinkUrl(endpoints, keyK, certC, secretS, meetingPoint, QByteArray());
    const QString noMeeting = inviteLinkUrl(endpoints, keyK, certC, secretS, QString(), QByteArray());
    const QString encodedMeeting = QStringLiteral("&r=") + percentEncoded(meetingPoint);

    reportCheck(tally, fiveFieldsReadBack(link0),
                QStringLiteral("I1 ο σύνδεσμος γυρίζει πίσω και τα πέντε πεδία (a/k/c/r + μυστικό στο fragment)"));
    reportCheck(tally,
                before(link0, QStringLiteral("k="), QStringLiteral("&c=")) && before(link0, QStringLiteral("&c="), QStringLiteral("&r="))
                    && before(link0, QStringLiteral("&r="), QStringLiteral("#"))
                    && link0.indexOf(QStringLiteral("&r=")) < link0.indexOf(QLatin1Char('#')),
                QStringLiteral("I1b σειρά πεδίων a, k, c, r, #s — το μυστικό ΜΟΝΟ μετά το #"));
    reportCheck(tally,
                !noMeeting.isEmpty() && !noMeeting.contains(QStringLiteral("&r="))
                    && noMeeting == QString(link0).remove(encodedMeeting),
                QStringLiteral("I2 χωρίς ρυθμισμένο ραντεβού → κανένα `r=`, τίποτε άλλο δεν αλλάζει"));
    reportCheck(tally, encodedMeeting.contains(QStringLiteral("%3A")) && link0.contains(encodedMeeting),
                QStringLiteral("I3 το `r=` είναι percent-encoded στο σύρμα κι αποκωδικοποιείται σωστά"));
    reportCheck(tally, meetingPointRuleAgrees(),
                QStringLiteral("I4 ο κανόνας του `r=` συμφωνεί με το κινητό σε %1 περιπτώσεις")
                    .arg(int(std::size(endpointRows))));
    const QString lanMeeting = inviteLinkUrl(endpoints, keyK, certC, secretS, QStringLiteral("192.168.1.30:8750"));
    reportCheck(tally, !lanMeeting.contains(QStringLiteral("&r=")) && lanMeeting == noMeeting,
                QStringLiteral("I4b ραντεβού σε LAN διεύθυνση → το πεδίο λείπει (καμία ανάκλαση στο δίκτυο του φίλου)"));
    reportCheck(tally, inviteLinkUrl(endpoints, keyK, QByteArray(), secretS, meetingPoint).isEmpty(),
                QStringLiteral("I5 πρόσκληση χωρίς `c=` → κενός σύνδεσμος (τίποτα δεν καρφώνει το άλλο άκρο)"));
    reportCheck(tally,
                inviteLinkUrl(endpoints, QByteArray(), certC, secretS, meetingPoint).isEmpty()
                    && inviteLinkUrl(endpoints, keyK, certC, QByteArray(), meetingPoint).isEmpty(),
                QStringLiteral("I5b χωρίς κλειδί ή χωρίς μυστικό → κενός σύνδεσμος (όπως πάντα)"));
    reportCheck(tally, !pairingPayloadUrl(endpoints, keyK, QByteArray(), secretS).isEmpty(),
                QStringLiteral("I5c το ΖΕΥΓΑΡΩΜΑ μένει ανέγγιχτο: χωρίς `c=` χτίζεται ακόμη (είναι LAN ritual)"));

    const QString carried = inviteLinkUrl(endpoints, keyK, certC, secretS, meetingPoint, carrierL);
    const QUrlQuery carriedQuery{QUrl(carried)};
    reportCheck(tally, urlBytes(carriedQuery.queryItemValue(QStringLiteral("l"))) == carrierL && fiveFieldsReadBack(carried),
                QStringLiteral("L1 με μεταφορέα σηκωμένο το `l=` γυρίζει πίσω ακέραιο, δίπλα στα υπόλοιπα πέντε"));
    reportCheck(tally,
                before(carried, QStringLiteral("&r="), QStringLiteral("&l=")) && before(carried, QStringLiteral("&l="), QStringLiteral("#"))
                    && carried.indexOf(QStringLiteral("&l=")) < carried.indexOf(QLatin1Char('#')),
                QStringLiteral("L1b σειρά πεδίων a, k, c, r, l, #s — το `l=` ΠΡΙΝ το fragment, μετά το `r=`"));
    const QString carrierField = QStringLiteral("&l=") + urlText(carrierL) + QStringLiteral("#s=");
    reportCheck(tally,
                !link0.contains(QStringLiteral("&l=")) && link0.contains(QStringLiteral("#s="))
                    && carried == QString(link0).replace(QStringLiteral("#s="), carrierField),
                QStringLiteral("L2 χωρίς μεταφορέα → κανένα `l=`, τίποτε άλλο δεν αλλάζει"));
    reportCheck(tally,
                inviteLinkUrl(endpoints, keyK, certC, secretS, meetingPoint, QByteArray(31, '\x44')) == link0
                    && inviteLinkUrl(endpoints, keyK, certC, secretS, meetingPoint, QByteArray(33, '\x44')) == link0,
                QStringLiteral("L3 αποτύπωμα λάθος μήκους → το πεδίο λείπει (32 μπάιτ ή τίποτα)"));
    const QString lanOnly = inviteLinkUrl(endpoints, keyK, certC, secretS, QString(), carrierL);
    reportCheck(tally, lanOnly.contains(QStringLiteral("&l=")) && !lanOnly.contains(QStringLiteral("&r=")),
                QStringLiteral("L4 πρόσκληση μόνο-LAN με μεταφορέα → `l=` ναι, `r=` όχι"));
    reportCheck(tally,
                carriedQuery.allQueryItemValues(QStringLiteral("a"), QUrl::FullyDecoded) == endpoints
                    && inviteLinkUrl(endpoints, keyK, certC, secretS, meetingPoint) == link0,
                QStringLiteral("L5 παλιό κινητό/παλιό call site: αγνοεί το `l=` και βρίσκει τα υπόλοιπα ακέραια"));
    reportCheck(tally, inviteLinkUrl(endpoints, keyK, QByteArray(), secretS, meetingPoint, carrierL).isEmpty(),
                QStringLiteral("L6 `l=` χωρίς `c=` → και πάλι κενός σύνδεσμος (το ένα δεν καλύπτει το άλλο)"));
}

void inviteVectorChecks(CheckTally &tally)
{
    const QByteArray expected = QByteArray::fromHex(expectedSeedHex);
    const QByteArray seed = hkdfSha256(derivationKeyMaterial(), homeKeySalt(), derivationInfo());
    reportCheck(tally, seed.size() == 32 && seed == expected,
                QStringLiteral("V1 HKDF-SHA256(salt=\"%1\") — OpenSSL: το ίδιο αποτέλεσμα με κάθε άλλη υλοποίηση "
                               "του RFC 5869")
                    .arg(QString::fromLatin1(homeKeySalt())));
    reportCheck(tally, ed25519PublicFromSeed(seed).toBase64() == expectedPublicKey,
                QStringLiteral("V2 και το Ed25519 δημόσιο κλειδί εκείνου του σπόρου ταιριάζει κι αυτό"));
    const QByteArray swapped = hkdfSha256(derivationKeyMaterial(), derivationInfo(), homeKeySalt());
    reportCheck(tally, swapped.size() == 32 && swapped != expected,
                QStringLiteral("V3 salt και info ΔΕΝ είναι το ίδιο πράγμα (η σιωπηλή εναλλαγή θα φαινόταν εδώ)"));
}

} // namespace velmora::selftest
