// The frames of a phone's login, read strictly: every field of the right kind and size or the
// frame is refused, before anything is looked up or verified.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QString>

namespace velmora {

struct HelloFrame
{
    QString name;     // shown to the listener: plain text, see plainDeviceText
    QString platform; // the same
    QByteArray nonce; // 16 bytes
};

// "auth" (a paired phone or a guest), "pair" (a new one) or "claim" (a guest's invitation).
struct ProofFrame
{
    bool pair = false;
    bool claim = false;
    QByteArray token;     // auth: the raw token, 32 bytes
    QByteArray publicKey; // the phone's Ed25519 key, 32 bytes
    QByteArray signature; // 64 bytes over clientTranscript
    QString pin;          // pair: six ASCII digits, or empty
    QByteArray secret;    // pair: the link's 16 bytes, or empty; claim: the invitation's, as sent
    QString name;         // claim: the name under "client", fit to show
};

// One text message as a JSON object; false for anything else (not JSON, an array, a number).
bool readMessageObject(const QString &text, QJsonObject *out);

// Empty when the frame is well formed; otherwise why not, for the "bad-request" answer.
QString readHello(const QJsonObject &message, HelloFrame *out);
QString readProof(const QJsonObject &message, ProofFrame *out);

// What the computer signs for the phone, and what the phone signs for the computer: a fixed label,
// the other side's nonce, the listener certificate's SHA-256 and the signer's own key.
QByteArray serverTranscript(const QByteArray &phoneNonce, const QByteArray &certDigest, const QByteArray &deviceKey);
QByteArray clientTranscript(const QByteArray &computerNonce, const QByteArray &certDigest, const QByteArray &phoneKey);

// A name a device gave itself, fit to show: "<" and ">" and control characters removed, blanks at
// the ends trimmed, at most maxLength characters.
QString plainDeviceText(const QString &text, int maxLength = 64);

// Standard Base64 or base64url, strictly: anything else decodes to empty.
QByteArray decodeBase64Field(const QJsonValue &value, bool url);

} // namespace velmora
