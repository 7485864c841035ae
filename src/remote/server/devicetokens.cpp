/*
 * Keeps the login records in memory and mirrors them to one settings entry. The raw token leaves
 * add() once and is not stored; find() hashes what a device presents in the same way and compares
 * digests. The constructor loads the list, and the methods that change it finish by calling
 * save(), which writes the whole list again. An empty shareId marks a paired device, and the
 * removal methods depend on that.
 */
#include "devicetokens.h"

#include "remote/identity.h"

#include "common/settings.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace velmora {

namespace {

const QString deviceTokensKey = QStringLiteral("remote/tokensV2");
constexpr int deviceKeyBytes = 32;

QString tokenDigestHex(const QByteArray &rawToken)
{
    return QString::fromLatin1(QCryptographicHash::hash(rawToken, QCryptographicHash::Sha256).toHex());
}

// Accepts lower-case digits only, so the text must be lowered first, as tokenFromMap does. find()
// compares against the lower-case output of toHex(), and an upper-case digest would never match.
bool tokenIsDigestHex(const QString &text)
{
    if (text.size() != 64)
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f')))
            return false;
    }
    return true;
}

std::optional<DeviceToken> tokenFromMap(const QVariantMap &map)
{
    DeviceToken token;
    token.tokenHash = map.value(QStringLiteral("hash")).toString().toLower();
    // With the abort flag a malformed text yields a false result. The default decoder skips
    // invalid characters, so a damaged key could still come out at 32 bytes.
    const auto key = QByteArray::fromBase64Encoding(map.value(QStringLiteral("pub")).toString().toLatin1(),
                                                    QByteArray::AbortOnBase64DecodingErrors);
    if (!tokenIsDigestHex(token.tokenHash) || !key || key.decoded.size() != deviceKeyBytes)
        return std::nullopt;
    token.publicKey = key.decoded;
    token.name = map.value(QStringLiteral("name")).toString();
    token.platform = map.value(QStringLiteral("platform")).toString();
    token.shareId = map.value(QStringLiteral("share")).toString();
    token.pairedAt = map.value(QStringLiteral("at")).toLongLong();
    return token;
}

// The keys here must stay the same as those tokenFromMap reads, or stored devices are dropped at
// the next start.
QVariantMap tokenToMap(const DeviceToken &token)
{
    return {
        {QStringLiteral("hash"), token.tokenHash},
        {QStringLiteral("pub"), QString::fromLatin1(token.publicKey.toBase64())},
        {QStringLiteral("name"), token.name},
        {QStringLiteral("platform"), token.platform},
        {QStringLiteral("share"), token.shareId},
        {QStringLiteral("at"), token.pairedAt},
    };
}

} // namespace

DeviceTokens::DeviceTokens()
{
    const QVariantList stored = Settings().value(deviceTokensKey).toList();
    // A damaged entry is skipped in memory only; it stays in the setting until the next save()
    // overwrites the list.
    for (const QVariant &entry : stored) {
        if (const auto token = tokenFromMap(entry.toMap()))
            m_tokens.append(*token);
    }
}

QByteArray DeviceTokens::add(const QByteArray &publicKey, const QString &name, const QString &platform,
                             const QString &shareId)
{
    if (publicKey.size() != deviceKeyBytes)
        return QByteArray();
    // The random bytes are drawn before the list is touched, so a failure leaves a guest's earlier
    // token working.
    const QByteArray raw = randomBytes(tokenBytes);
    if (raw.isEmpty())
        return QByteArray();
    DeviceToken token;
    token.tokenHash = tokenDigestHex(raw);
    token.publicKey = publicKey;
    token.name = name;
    token.platform = platform;
    token.shareId = shareId;
    token.pairedAt = QDateTime::currentSecsSinceEpoch();
    // A guest that claims again replaces its earlier token for that share.
    if (!shareId.isEmpty())
        m_tokens.removeIf([&](const DeviceToken &t) { return t.shareId == shareId && t.publicKey == publicKey; });
    m_tokens.append(token);
    save();
    return raw;
}

std::optional<DeviceToken> DeviceTokens::find(const QByteArray &rawToken) const
{
    if (rawToken.isEmpty())
        return std::nullopt;
    const QByteArray wanted = tokenDigestHex(rawToken).toLatin1();
    // Every record is compared in full, so the time taken says nothing of where a match stood.
    std::optional<DeviceToken> found;
    for (const DeviceToken &token : m_tokens) {
        const QByteArray stored = token.tokenHash.toLatin1();
        // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from
        // both sides. "!found" stands last so that the comparison still runs after a match; the
        // first match is the one returned.
        if (stored.size() == wanted.size()
            && CRYPTO_memcmp(stored.constData(), wanted.constData(), size_t(wanted.size())) == 0 && !found)
            found = token;
    }
    return found;
}

int DeviceTokens::pairedCount() const
{
    int paired = 0;
    for (const DeviceToken &token : m_tokens) {
        if (token.shareId.isEmpty())
            ++paired;
    }
    return paired;
}

int DeviceTokens::removeGuest(const QByteArray &publicKey, const QString &shareId)
{
    // Without this check an empty shareId would match paired devices, and the one with this key
    // would lose its login.
    if (shareId.isEmpty())
        return 0;
    const qsizetype n =
            m_tokens.removeIf([&](const DeviceToken &t) { return t.shareId == shareId && t.publicKey == publicKey; });
    if (n > 0)
        save();
    return int(n);
}

int DeviceTokens::removeShare(const QString &shareId)
{
    // An empty shareId would match every paired device here and log them all out.
    if (shareId.isEmpty())
        return 0;
    const qsizetype n = m_tokens.removeIf([&](const DeviceToken &t) { return t.shareId == shareId; });
    if (n > 0)
        save();
    return int(n);
}

void DeviceTokens::clear()
{
    m_tokens.clear();
    save();
}

// The stored list is replaced, not merged, so a record missing from m_tokens is gone from the
// setting as well.
void DeviceTokens::save() const
{
    QVariantList stored;
    stored.reserve(m_tokens.size());
    for (const DeviceToken &token : m_tokens)
        stored.append(tokenToMap(token));
    Settings settings;
    settings.setValue(deviceTokensKey, stored);
    settings.sync();
}

} // namespace velmora
