// A TLS identity of the remote: a P-256 key and its self-signed certificate, loaded from two files
// in a folder or minted once and saved there, the key first.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace velmora {

class TlsIdentity
{
public:
    // Loads the pair from folder/certFileName and folder/keyFileName; mints and saves a new one
    // when either is missing or the certificate cannot be read.
    TlsIdentity(const QString &folder, const QString &certFileName, const QString &keyFileName);

    // One PEM certificate block.
    QByteArray certPem() const { return m_certPem; }
    // One unencrypted PKCS#8 PEM private-key block.
    QByteArray keyPem() const { return m_keyPem; }
    // SHA-256 of the certificate's DER encoding, 32 bytes: what phones pin.
    QByteArray fingerprint() const { return m_fingerprint; }
    bool isUsable() const { return !m_certPem.isEmpty() && !m_keyPem.isEmpty(); }

private:
    void load(const QString &certPath, const QString &keyPath);
    void mint();
    void save(const QString &folder, const QString &certPath, const QString &keyPath) const;

    QByteArray m_certPem;
    QByteArray m_keyPem;
    QByteArray m_fingerprint;
};

} // namespace velmora
