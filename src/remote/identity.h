// The cryptography the remote's identities and its login share: Ed25519 signatures, the short
// fingerprint Settings shows, the certificate digest phones pin, PEM texts and the durable write
// the key files go through. All of it is OpenSSL's libcrypto; nothing here keeps state.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>

#include <openssl/types.h>

namespace velmora {

// A pure Ed25519 signature (no pre-hash) of 64 bytes; empty when the key is not a raw 32-byte
// Ed25519 private key or signing fails.
QByteArray signEd25519(const QByteArray &privateKey, const QByteArray &message);
// False unless the key is 32 bytes and the signature 64; otherwise whether the signature verifies.
bool verifyEd25519(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature);
// The raw 32-byte public key of a raw private key; empty when the key is not one.
QByteArray ed25519PublicKey(const QByteArray &privateKey);
// The first 8 bytes of SHA-256 of the bytes, "BA78:16BF:8F01:CFEA" for "abc"; empty on failure.
QString sha256Fingerprint(const QByteArray &bytes);

// n bytes from the system's random source; empty when it fails.
QByteArray randomBytes(int n);
// SHA-256 over the certificate's DER encoding, 32 bytes; empty on failure.
QByteArray certificateDigest(X509 *certificate);
// Runs a PEM writer into a memory buffer and returns its text; empty when the writer fails.
QByteArray pemText(const std::function<int(BIO *)> &writer);
// Writes path + ".new" (made owner-only before its first byte when ownerOnly), syncs it, renames it
// over path and syncs the folder. True when path holds exactly the bytes, durably; on failure path
// keeps what it held and no temporary is left behind.
bool saveFileAtomically(const QString &path, const QByteArray &bytes, bool ownerOnly);

} // namespace velmora
