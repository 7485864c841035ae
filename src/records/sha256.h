// SHA-256 over a stream of bytes through OpenSSL, for the digests of downloaded and unpacked files.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstddef>

struct evp_md_ctx_st;

namespace velmora::mb {

class Sha256
{
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void add(const void *data, std::size_t length);
    void add(const QByteArray &bytes) { add(bytes.constData(), std::size_t(bytes.size())); }
    // 64 lower-case hex digits; the hash cannot take more bytes afterwards.
    QString hex();

private:
    evp_md_ctx_st *m_context;
};

} // namespace velmora::mb
