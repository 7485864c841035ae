// The computer's device identity: the Ed25519 key pair phones check its login challenges against.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace velmora {

struct DeviceIdentity
{
    QByteArray privateKey; // raw 32 bytes, or empty
    QByteArray publicKey;  // raw 32 bytes, or empty
    // Why there is no device identity this run; empty while there is one. Without it nothing can
    // be signed, so the remote refuses pairing and login ("no-identity") and shows this text.
    QString unavailableReason;

    bool isUsable() const { return privateKey.size() == 32 && publicKey.size() == 32; }
};

// "remote-identity.key" in the settings folder: the private key in Base64 and a line feed. A file
// that is missing or does not decode to 32 bytes is replaced by a fresh key, written owner-only;
// a key that cannot be written still serves this run.
DeviceIdentity loadDeviceIdentity(const QString &settingsDir);

} // namespace velmora
