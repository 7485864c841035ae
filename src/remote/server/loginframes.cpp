/*
 * Turns a phone's text messages into checked login frames and builds the byte strings that the two
 * sides sign. A message becomes an object in readMessageObject, then readHello or readProof takes
 * its fields through decodeBase64Field and plainDeviceText. Both readers return an empty text for
 * success and write to the caller's frame only after the last check, so a refused message leaves
 * it untouched. No state is kept between calls.
 */
#include "loginframes.h"

#include "common/constants.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonValue>
#include <QtCore/QRegularExpression>

namespace velmora {

bool readMessageObject(const QString &text, QJsonObject *out)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    *out = doc.object();
    return true;
}

// A wrong JSON type, a failed decode and an empty text all come back as an empty array, so callers
// judge by the size they expect.
QByteArray decodeBase64Field(const QJsonValue &value, bool url)
{
    if (!value.isString())
        return {};
    const QByteArray text = value.toString().toLatin1();
    const auto options = (url ? QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals
                              : QByteArray::Base64Encoding)
                         | QByteArray::AbortOnBase64DecodingErrors;
    auto decoded = QByteArray::fromBase64Encoding(text, options);
    if (!decoded)
        return {};
    return *decoded;
}

QString plainDeviceText(const QString &text, int maxLength)
{
    QString kept;
    kept.reserve(qMin(text.size(), maxLength * 2));
    for (const QChar c : text) {
        // Other_Format covers invisible characters such as direction overrides and zero-width
        // joiners. Tabs and newlines are control characters and go here too, so "a", tab, "b"
        // becomes "ab" without a blank.
        if (c == u'<' || c == u'>' || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            continue;
        kept.append(c);
        // Bounds the work on a huge text: with maxLength 64 the loop ends at 257 kept characters.
        // The surplus over 64 leaves room for runs of blanks that simplified() shrinks next.
        if (kept.size() > maxLength * 4)
            break;
    }
    kept = kept.simplified();
    if (kept.size() > maxLength) {
        kept.truncate(maxLength);
        // A cut never leaves half a surrogate pair behind.
        if (!kept.isEmpty() && kept.back().isHighSurrogate())
            kept.chop(1);
        // The cut may fall right after a blank between two words.
        kept = kept.trimmed();
    }
    return kept;
}

QString readHello(const QJsonObject &message, HelloFrame *out)
{
    // A missing "v", or one that is no number, reads as -1 and is refused like a wrong version.
    if (message.value(QLatin1String("v")).toInt(-1) != 1)
        return QStringLiteral("unsupported protocol version");
    const QJsonValue client = message.value(QLatin1String("client"));
    if (!client.isUndefined() && !client.isObject())
        return QStringLiteral("client must be an object");
    const QByteArray nonce = decodeBase64Field(message.value(QLatin1String("nonce")), false);
    if (nonce.size() != 16)
        return QStringLiteral("nonce must be 16 bytes");
    // Without "client" this is an empty object, so name and platform end up empty and the frame
    // still passes.
    const QJsonObject c = client.toObject();
    out->name = plainDeviceText(c.value(QLatin1String("name")).toString());
    out->platform = plainDeviceText(c.value(QLatin1String("platform")).toString(), 32);
    out->nonce = nonce;
    return {};
}

QString readProof(const QJsonObject &message, ProofFrame *out)
{
    const QString type = message.value(QLatin1String("t")).toString();
    // Filled locally and copied to *out at each of the three successful ends, so no half-read
    // frame gets out.
    ProofFrame frame;
    frame.pair = type == QLatin1String("pair");
    frame.claim = type == QLatin1String("claim");
    if (!frame.pair && !frame.claim && type != QLatin1String("auth"))
        return QStringLiteral("expected auth or pair");
    frame.publicKey = decodeBase64Field(message.value(QLatin1String("pub")), false);
    if (frame.publicKey.size() != 32)
        return QStringLiteral("pub must be 32 bytes");
    frame.signature = decodeBase64Field(message.value(QLatin1String("sig")), false);
    if (frame.signature.size() != 64)
        return QStringLiteral("sig must be 64 bytes");
    if (frame.claim) {
        // The store judges the secret and answers in its own words; only its form is read here.
        const QJsonValue secret = message.value(QLatin1String("secret"));
        if (!secret.isString() || secret.toString().size() > 64)
            return QStringLiteral("secret must be a base64url text");
        // A secret that does not decode becomes empty here and is passed on all the same, unlike
        // the pairing secret below, which must be 16 bytes.
        frame.secret = decodeBase64Field(secret, true);
        const QJsonObject client = message.value(QLatin1String("client")).toObject();
        frame.name = plainDeviceText(client.value(QLatin1String("name")).toString());
        *out = frame;
        return {};
    }
    if (!frame.pair) {
        frame.token = decodeBase64Field(message.value(QLatin1String("token")), true);
        if (frame.token.size() != 32)
            return QStringLiteral("token must be 32 bytes");
        *out = frame;
        return {};
    }
    const QJsonValue pin = message.value(QLatin1String("pin"));
    const QJsonValue secret = message.value(QLatin1String("secret"));
    // Equal when both are given or both are missing. A JSON null counts as given, since only an
    // absent key is undefined; it then fails the form check of its own branch.
    if (pin.isUndefined() == secret.isUndefined())
        return QStringLiteral("give exactly one of pin and secret");
    if (!pin.isUndefined()) {
        // Anchored at the very end: "$" alone would also take six digits and a newline.
        static const QRegularExpression sixDigits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{6}")));
        if (!pin.isString() || !sixDigits.match(pin.toString()).hasMatch())
            return QStringLiteral("pin must be six digits");
        frame.pin = pin.toString();
    } else {
        frame.secret = decodeBase64Field(secret, true);
        if (frame.secret.size() != 16)
            return QStringLiteral("secret must be 16 bytes");
    }
    *out = frame;
    return {};
}

// The parts are joined without separators or lengths, so the other side must build exactly the
// same bytes in the same order or the signature does not verify.
QByteArray serverTranscript(const QByteArray &phoneNonce, const QByteArray &certDigest, const QByteArray &deviceKey)
{
    return serverAuthLabel + phoneNonce + certDigest + deviceKey;
}

QByteArray clientTranscript(const QByteArray &computerNonce, const QByteArray &certDigest, const QByteArray &phoneKey)
{
    return clientAuthLabel + computerNonce + certDigest + phoneKey;
}

} // namespace velmora
