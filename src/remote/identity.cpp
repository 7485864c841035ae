/*
 * Wraps libcrypto for raw Ed25519 keys, digests, PEM text and random bytes, and replaces files so
 * that a reader of the path sees either the old content or the new. Key lengths are checked before
 * OpenSSL gets the bytes, and output lengths after it returns. Failure comes back as an empty
 * value or false without a reason, so callers must test the result. Signing and deriving the
 * public key share rawPrivateKey, and OpenSSL objects sit in unique_ptr types, so early returns
 * free them.
 */
#include "remote/identity.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <memory>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace velmora {

namespace {

constexpr int ed25519KeyBytes = 32;
constexpr int ed25519SignatureBytes = 64;

// unique_ptr runs these deleters only for non-null pointers, so a failed OpenSSL allocation needs
// no special case.
struct PkeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree
{
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};
struct BioFree
{
    void operator()(BIO *bio) const { BIO_free(bio); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

const unsigned char *bytesOf(const QByteArray &bytes)
{
    return reinterpret_cast<const unsigned char *>(bytes.constData());
}

Pkey rawPrivateKey(const QByteArray &privateKey)
{
    if (privateKey.size() != ed25519KeyBytes)
        return {};
    return Pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, bytesOf(privateKey),
                                             size_t(privateKey.size())));
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    // write may take fewer bytes than asked: if 20 of 45 are accepted, the loop goes on with the
    // remaining 25. Zero counts as failure, since retrying it could loop forever.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

} // namespace

QByteArray signEd25519(const QByteArray &privateKey, const QByteArray &message)
{
    const Pkey key = rawPrivateKey(privateKey);
    if (!key)
        return {};
    const MdCtx context(EVP_MD_CTX_new());
    // Ed25519 hashes inside the signature itself: no digest is named.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return {};
    QByteArray signature(ed25519SignatureBytes, Qt::Uninitialized);
    // Goes in as the room available and comes out as the bytes written, hence the second check on
    // it.
    size_t length = size_t(signature.size());
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(signature.data()), &length,
                       bytesOf(message), size_t(message.size()))
            != 1
        || length != size_t(ed25519SignatureBytes))
        return {};
    return signature;
}

bool verifyEd25519(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature)
{
    if (publicKey.size() != ed25519KeyBytes || signature.size() != ed25519SignatureBytes)
        return false;
    const Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytesOf(publicKey),
                                               size_t(publicKey.size())));
    const MdCtx context(EVP_MD_CTX_new());
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // OpenSSL answers 1 for a match, 0 for a mismatch and possibly a negative number for an error,
    // so only 1 may count as true.
    return EVP_DigestVerify(context.get(), bytesOf(signature), size_t(signature.size()), bytesOf(message),
                            size_t(message.size()))
        == 1;
}

QByteArray ed25519PublicKey(const QByteArray &privateKey)
{
    const Pkey key = rawPrivateKey(privateKey);
    if (!key)
        return {};
    QByteArray publicKey(ed25519KeyBytes, Qt::Uninitialized);
    size_t length = size_t(publicKey.size());
    if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char *>(publicKey.data()), &length) != 1
        || length != size_t(ed25519KeyBytes))
        return {};
    return publicKey;
}

QString sha256Fingerprint(const QByteArray &bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &length, EVP_sha256(), nullptr) != 1
        || length < 8)
        return {};
    // Eight bytes give 16 hex digits, cut into four groups of four; this is a short label to
    // compare by eye, not the full digest.
    const QByteArray hex = QByteArray(reinterpret_cast<const char *>(digest), 8).toHex().toUpper();
    return QString::fromLatin1(hex.mid(0, 4) + ':' + hex.mid(4, 4) + ':' + hex.mid(8, 4) + ':' + hex.mid(12, 4));
}

QByteArray certificateDigest(X509 *certificate)
{
    if (!certificate)
        return {};
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    if (X509_digest(certificate, EVP_sha256(), reinterpret_cast<unsigned char *>(digest.data()), &length) != 1
        || length != 32)
        return {};
    digest.truncate(int(length));
    return digest;
}

QByteArray pemText(const std::function<int(BIO *)> &writer)
{
    const std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (!bio || writer(bio.get()) != 1)
        return {};
    char *data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    if (length <= 0 || !data)
        return {};
    // data points into memory the BIO owns, so the bytes are copied before the BIO is freed on
    // return.
    return QByteArray(data, qsizetype(length));
}

bool saveFileAtomically(const QString &path, const QByteArray &bytes, bool ownerOnly)
{
    // The temporary lies in the same folder as the target, so the rename stays within one file
    // system and replaces path in one step.
    const QString temporary = path + QStringLiteral(".new");
    const QByteArray temporaryName = QFile::encodeName(temporary);
    // A temporary left by an interrupted write may carry other permissions: start afresh.
    ::unlink(temporaryName.constData());
    const int fd = ::open(temporaryName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    const auto abandon = [&] {
        ::close(fd);
        ::unlink(temporaryName.constData());
        return false;
    };
    // A key must never be readable by others, not even for the moment before its first byte.
    if (ownerOnly && ::fchmod(fd, S_IRUSR | S_IWUSR) != 0)
        return abandon();
    // The bytes must be on disk before the rename; otherwise a power cut could leave path naming
    // an incomplete file.
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0)
        return abandon();
    // abandon is not used from here on, since it would close the descriptor a second time.
    if (::close(fd) != 0) {
        ::unlink(temporaryName.constData());
        return false;
    }
    if (::rename(temporaryName.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(temporaryName.constData());
        return false;
    }
    // The rename is a change to the folder, so it needs a sync of its own to outlast a power cut.
    const int folder = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

QByteArray randomBytes(int n)
{
    QByteArray bytes(n, Qt::Uninitialized);
    // An empty result also stands for an n of zero or less.
    if (n <= 0 || RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), n) != 1)
        return {};
    return bytes;
}

} // namespace velmora
