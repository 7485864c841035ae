/*
 * Hashes bytes fed in any number of pieces; a null m_context stands both for a failed OpenSSL call
 * and for a finished hash, so add then does nothing and hex returns empty text.
 */
#include "records/sha256.h"

#include <openssl/evp.h>

namespace velmora::mb {

Sha256::Sha256()
    : m_context(EVP_MD_CTX_new())
{
    if (m_context && EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(m_context);
        m_context = nullptr;
    }
}

Sha256::~Sha256()
{
    EVP_MD_CTX_free(m_context);
}

void Sha256::add(const void *data, std::size_t length)
{
    if (m_context && length > 0 && EVP_DigestUpdate(m_context, data, length) != 1) {
        EVP_MD_CTX_free(m_context);
        m_context = nullptr;
    }
}

QString Sha256::hex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A context that failed gives an empty text, which never equals a published digest.
    if (!m_context || EVP_DigestFinal_ex(m_context, digest, &length) != 1)
        return {};
    // Freeing the context here makes the result one-shot: a second hex call returns empty text.
    EVP_MD_CTX_free(m_context);
    m_context = nullptr;
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

} // namespace velmora::mb
