/*
 * Loads the device's Ed25519 private key from a file, or makes and stores one, and derives the
 * public key from it. The public key is not stored, so the two cannot drift apart. An identity is
 * returned even when nothing worked; its keys are then empty and unavailableReason says why. A key
 * that could not be saved still serves for this run.
 */
#include "remote/identitydevice.h"

#include "remote/identity.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <memory>

#include <openssl/evp.h>

namespace velmora {

namespace {

QByteArray freshPrivateKey()
{
    EVP_PKEY *generated = nullptr;
    const std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &generated) != 1)
        return {};
    // Ownership starts only here, after key generation has succeeded and set the pointer.
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(generated, EVP_PKEY_free);
    QByteArray raw(32, Qt::Uninitialized);
    size_t length = size_t(raw.size());
    if (EVP_PKEY_get_raw_private_key(key.get(), reinterpret_cast<unsigned char *>(raw.data()), &length) != 1
        || length != 32)
        return {};
    return raw;
}

} // namespace

DeviceIdentity loadDeviceIdentity(const QString &settingsDir)
{
    DeviceIdentity identity;
    const QString path = QDir(settingsDir).filePath(QStringLiteral("remote-identity.key"));

    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        // Lenient decoding: blank lines and stray characters around the text are skipped.
        const QByteArray decoded = QByteArray::fromBase64(file.readAll().trimmed());
        // The stored form of 32 bytes is 44 Base64 characters and a newline; any other decoded
        // length is treated like having no key.
        if (decoded.size() == 32)
            identity.privateKey = decoded;
        file.close();
    }

    // A missing file, one that cannot be opened and one of the wrong length all lead here, and a
    // successful save replaces whatever was there.
    if (identity.privateKey.isEmpty()) {
        identity.privateKey = freshPrivateKey();
        if (!identity.privateKey.isEmpty()) {
            // The temporary file is created inside this folder, so the folder must exist first.
            QDir().mkpath(settingsDir);
            if (!saveFileAtomically(path, identity.privateKey.toBase64() + '\n', true))
                qWarning().noquote() << "identity: could not persist the key at" << QStringLiteral("\"%1\"").arg(path)
                                     << "— a fresh one will be minted next start, and every paired device will see a changed key";
        }
    }

    if (!identity.privateKey.isEmpty()) {
        identity.publicKey = ed25519PublicKey(identity.privateKey);
        if (identity.publicKey.isEmpty()) {
            // The private key is dropped too, so that no caller gets it without its public half.
            identity.privateKey.fill('\0');
            identity.privateKey.clear();
            identity.unavailableReason = QStringLiteral("the device key in %1 gave no public key").arg(path);
        }
    } else {
        identity.unavailableReason = QStringLiteral("no device key could be made");
    }

    if (!identity.isUsable()) {
        // Without a key the remote must not fall back to tokens alone: that would let a copied
        // token log in from anywhere.
        qWarning().noquote() << "identity: unavailable —" << identity.unavailableReason
                             << "— the remote refuses pairing and login";
    }
    return identity;
}

} // namespace velmora
