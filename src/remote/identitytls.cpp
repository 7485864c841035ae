/*
 * Keeps a TLS key and its certificate in two PEM files and makes a new pair when the files do not
 * yield one. The constructor drives it all: it tries load, and if either PEM text is still empty
 * it calls mint and then save. When it ends, the two texts and the fingerprint are either all set
 * or all empty. A failed save costs only persistence: the minted pair stays in memory and serves
 * this run.
 */
#include "remote/identitytls.h"

#include "remote/identity.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <ctime>
#include <memory>

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace velmora {

namespace {

// Twenty years: a phone pins the certificate, so it must outlive any phone it is paired with.
constexpr int certificateDays = 7300;

using EcKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using OwnedCertificate = std::unique_ptr<X509, decltype(&X509_free)>;

bool readWhole(const QString &path, QByteArray *bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *bytes = file.readAll();
    return true;
}

// The memory BIO reads pem's bytes in place without copying them, so pem has to outlive it. Text
// without a readable certificate gives a null pointer.
OwnedCertificate firstCertificate(const QByteArray &pem)
{
    const std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())), BIO_free);
    if (!bio)
        return OwnedCertificate(nullptr, X509_free);
    return OwnedCertificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free);
}

OwnedCertificate selfSigned(EVP_PKEY *key)
{
    OwnedCertificate certificate(X509_new(), X509_free);
    if (!certificate)
        return certificate;
    X509 *x = certificate.get();
    const std::time_t now = std::time(nullptr);
    X509_NAME *subject = X509_get_subject_name(x);
    // The chain stops at the first call that fails. Versions count from zero, so 2 means X.509 v3;
    // the serial is the current time in seconds; issuer and subject are the same name, as
    // self-signing requires. Signing stands last because the signature covers the fields set
    // before it, and it returns the signature's length, hence the test for more than 0.
    const bool built = X509_set_version(x, 2) == 1
        && ASN1_INTEGER_set_int64(X509_get_serialNumber(x), int64_t(now)) == 1
        && ASN1_TIME_set(X509_getm_notBefore(x), now) != nullptr
        && ASN1_TIME_adj(X509_getm_notAfter(x), now, certificateDays, 0) != nullptr
        && X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                                      reinterpret_cast<const unsigned char *>("Velmora"), -1, -1, 0)
            == 1
        && X509_set_issuer_name(x, subject) == 1 && X509_set_pubkey(x, key) == 1
        && X509_sign(x, key, EVP_sha256()) > 0;
    if (!built)
        certificate.reset();
    return certificate;
}

} // namespace

TlsIdentity::TlsIdentity(const QString &folder, const QString &certFileName, const QString &keyFileName)
{
    const QString certPath = QDir(folder).filePath(certFileName);
    const QString keyPath = QDir(folder).filePath(keyFileName);
    load(certPath, keyPath);
    // An empty key file reads without error, so the key text can still be empty after load has
    // accepted the certificate.
    if (!m_certPem.isEmpty() && !m_keyPem.isEmpty())
        return;
    mint();
    if (isUsable())
        save(folder, certPath, keyPath);
}

void TlsIdentity::load(const QString &certPath, const QString &keyPath)
{
    QByteArray cert;
    QByteArray key;
    if (!readWhole(certPath, &cert) || !readWhole(keyPath, &key))
        return;
    const OwnedCertificate parsed = firstCertificate(cert);
    m_fingerprint = certificateDigest(parsed.get());
    // The key is not parsed here: a key that does not match shows when the listener is built.
    if (m_fingerprint.isEmpty())
        return;
    // Reached only with a readable certificate; both earlier returns leave the texts empty, which
    // makes the constructor mint.
    m_certPem = cert;
    m_keyPem = key;
}

void TlsIdentity::mint()
{
    m_certPem.clear();
    m_keyPem.clear();
    m_fingerprint.clear();
    const EcKey key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    if (!key) {
        qWarning().noquote() << "tls-identity: keygen failed";
        return;
    }
    const OwnedCertificate certificate = selfSigned(key.get());
    if (certificate) {
        X509 *x = certificate.get();
        EVP_PKEY *k = key.get();
        m_certPem = pemText([x](BIO *bio) { return PEM_write_bio_X509(bio, x); });
        m_keyPem = pemText([k](BIO *bio) {
            return PEM_write_bio_PrivateKey(bio, k, nullptr, nullptr, 0, nullptr, nullptr);
        });
        m_fingerprint = certificateDigest(x);
    }
    // A partial result is wiped, because isUsable looks at the two texts only and would not notice
    // a missing fingerprint.
    if (m_certPem.isEmpty() || m_keyPem.isEmpty() || m_fingerprint.isEmpty()) {
        qWarning().noquote() << "tls-identity: could not mint a certificate";
        m_certPem.clear();
        m_keyPem.clear();
        m_fingerprint.clear();
    }
}

void TlsIdentity::save(const QString &folder, const QString &certPath, const QString &keyPath) const
{
    // The key first: a certificate on disk without its key would be a pair nobody can serve.
    QDir().mkpath(folder);
    if (!saveFileAtomically(keyPath, m_keyPem, true)) {
        qWarning().noquote() << "tls-identity: could not persist the key — a fresh cert will be minted next "
                                "start and pinned clients will notice";
        return;
    }
    if (!saveFileAtomically(certPath, m_certPem, false)) {
        // With the key gone the next load fails on the missing file and a new pair is minted,
        // instead of this key being matched with an older certificate.
        QFile::remove(keyPath);
        qWarning().noquote() << "tls-identity: could not persist the certificate — the key was removed so the "
                                "pair stays whole; a fresh one is minted next start";
    }
}

} // namespace velmora
