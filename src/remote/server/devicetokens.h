// The devices allowed to log in: one record per paired phone (or share guest) under the setting
// "remote/tokensV2", holding the SHA-256 of its token beside its public key. Used on the GUI thread.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace velmora {

struct DeviceToken
{
    QString tokenHash;     // SHA-256 hex (lower case) of the raw token
    QByteArray publicKey;  // raw 32-byte Ed25519 key of the phone
    QString name;
    QString platform;
    QString shareId;       // empty for a device paired with this computer
    qint64 pairedAt = 0;   // seconds since the epoch
};

// The server keeps one store for its life: a second one would not see the first one's changes.
class DeviceTokens
{
public:
    // Reads the setting; damaged entries (a hash that is not 64 hex digits, a key that is not
    // 32 bytes) are left out.
    DeviceTokens();

    // Mints a token of 32 random bytes and stores only its SHA-256 beside the key; returns the raw
    // token, or an empty array (nothing stored) when the key is not 32 bytes or the random source fails.
    QByteArray add(const QByteArray &publicKey, const QString &name, const QString &platform,
                   const QString &shareId = QString());
    // The record of this raw token, when one exists.
    std::optional<DeviceToken> find(const QByteArray &rawToken) const;
    // Records with an empty shareId: the devices paired with this computer.
    int pairedCount() const;
    int count() const { return int(m_tokens.size()); }
    // Forgets a guest's records in a share, or every record of a share; the number forgotten.
    // Records of paired devices (no share) are never touched.
    int removeGuest(const QByteArray &publicKey, const QString &shareId);
    int removeShare(const QString &shareId);
    // Forgets every record and stores the empty list.
    void clear();
    QList<DeviceToken> all() const { return m_tokens; }

    static constexpr int tokenBytes = 32;

private:
    void save() const;

    QList<DeviceToken> m_tokens;
};

} // namespace velmora
