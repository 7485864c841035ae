// Album tokens: an album's row id and a fixed tag in one AES-128 block under the share's own key,
// so a token means nothing outside its share and a made-up one fails its tag.
#include "share/sharestore.h"

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QtEndian>
#include <QtCore/QVariant>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <atomic>
#include <cstring>
#include <memory>

namespace velmora::sharestore {

namespace {

// Fills the second half of the block after the 8-byte id, so its size must stay 8. Changing the
// bytes makes tokens already handed out fail.
constexpr unsigned char tokenTag[8] = {0x56, 0x6c, 0x6d, 0x41, 0x6c, 0x62, 0x54, 0x31};
// Two hex digits for each of the 16 bytes in a block.
constexpr int tokenChars = 32;
constexpr qint64 refusalQuietMs = 60000;
// Entries are made for whatever share id is passed in, so the table needs a bound.
constexpr int throttledSharesMax = 256;

// Lets unique_ptr free the context on each return path of aesBlock.
struct CipherFree
{
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// Refusal throttle, process-wide; guarded by refusalMutex, never held while logging.
struct RefusalEntry
{
    // 0 means nothing has been logged for this share yet.
    qint64 lastLoggedMs = 0;
    qint64 heldBack = 0;
};
QMutex refusalMutex;
QHash<QString, RefusalEntry> refusals;
std::atomic<MillisClock> refusalClock{nullptr};

// Takes both letter cases, so 'b' and 'B' give 11. Plain code ranges keep out digits of other
// scripts, and -1 marks a character that is not hex.
int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Logs the reason and returns an empty string, so the caller of albumDirForToken cannot tell one
// refusal from another.
QString refuse(const QString &shareId, const QString &reason)
{
    logRefusal(shareId, reason);
    return {};
}

} // namespace

// Handles exactly one 16-byte block, for which ECB needs no chaining or IV. Key bytes past the
// sixteenth are ignored.
bool aesBlock(const QByteArray &key, const unsigned char *in16, unsigned char *out16, bool encrypt)
{
    if (key.size() < 16 || !in16 || !out16)
        return false;
    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return false;
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, k, nullptr, encrypt ? 1 : 0) != 1)
        return false;
    // With padding on, encryption would add a second block in the final step, and decryption would
    // hold the only block back so that written stayed 0.
    if (EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
        return false;
    int written = 0;
    if (EVP_CipherUpdate(ctx.get(), out16, &written, in16, 16) != 1 || written != 16)
        return false;
    unsigned char tail[16];
    int extra = 0;
    return EVP_CipherFinal_ex(ctx.get(), tail, &extra) == 1 && extra == 0;
}

// Does not look at revoked or expires; a key of the wrong length is reported as no key.
QByteArray idKey(QSqlDatabase &db, const QString &shareId)
{
    if (shareId.isEmpty())
        return {};
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT id_key FROM share WHERE id=?"));
    q.addBindValue(shareId);
    if (!q.exec() || !q.next())
        return {};
    const QByteArray key = q.value(0).toByteArray();
    return key.size() == 16 ? key : QByteArray();
}

// The same album and share give the same token each time. Membership is not tested here but when
// albumDirForToken resolves the token.
QString albumToken(QSqlDatabase &db, const QString &shareId, const QString &albumDir)
{
    if (albumDir.isEmpty())
        return {};
    const QByteArray key = idKey(db, shareId);
    if (key.isEmpty())
        return {};
    qint64 id = 0;
    {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT id FROM albums WHERE dir=?"));
        q.addBindValue(albumDir);
        if (!q.exec() || !q.next())
            return {};
        id = q.value(0).toLongLong();
    }
    if (id <= 0 || key.size() != 16)
        return {};
    unsigned char plain[16];
    // The byte order is fixed so that both directions agree on every machine: id 258 is stored as
    // 02 01 followed by six zero bytes.
    qToLittleEndian<qint64>(id, plain);
    std::memcpy(plain + 8, tokenTag, sizeof tokenTag);
    unsigned char sealed[16];
    if (!aesBlock(key, plain, sealed, true))
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(sealed), 16).toHex());
}

// Works from cheap tests to costly ones: length, hex, live share, tag, then album membership.
// Apart from an empty share id, each refusal is logged through the throttle.
QString albumDirForToken(QSqlDatabase &db, const QString &shareId, const QString &token)
{
    if (shareId.isEmpty())
        return {};
    if (token.size() != tokenChars)
        return refuse(shareId, QStringLiteral("not 32 chars (%1)").arg(token.size()));
    unsigned char sealed[16];
    for (int i = 0; i < 16; ++i) {
        const int hi = hexDigit(token.at(2 * i));
        const int lo = hexDigit(token.at(2 * i + 1));
        if (hi < 0 || lo < 0)
            return refuse(shareId, QStringLiteral("not hex"));
        // The high digit comes first: "4f" becomes 4 * 16 + 15 = 79.
        sealed[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    QByteArray key;
    {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT id_key FROM share WHERE id=? AND revoked=0 AND (expires=0 OR "
                                 "expires>strftime('%s','now'))"));
        q.addBindValue(shareId);
        if (!q.exec() || !q.next())
            return refuse(shareId, QStringLiteral("share not live"));
        key = q.value(0).toByteArray();
    }
    if (key.size() != 16)
        return refuse(shareId, QStringLiteral("id_key is not 16 bytes"));
    unsigned char plain[16];
    if (!aesBlock(key, sealed, plain, false))
        return refuse(shareId, QStringLiteral("cipher failure"));
    // CRYPTO_memcmp takes the same time wherever the first difference lies, so timing does not
    // reveal how much of the tag matched.
    if (CRYPTO_memcmp(plain + 8, tokenTag, sizeof tokenTag) != 0)
        return refuse(shareId, QStringLiteral("tag mismatch"));
    const qint64 id = qFromLittleEndian<qint64>(plain);
    if (id <= 0)
        return refuse(shareId, QStringLiteral("id out of range"));

    QSqlQuery q(db);
    // A right tag proves only that the token was made with this key, so the album must still be in
    // the share now. The live test is repeated because the share may have been revoked since the
    // key was read.
    const bool prepared = q.prepare(QStringLiteral("SELECT albums.dir FROM albums JOIN share ON share.id=:share WHERE albums.id=:id "
                             "AND share.revoked=0 AND (share.expires=0 OR share.expires>strftime('%s','now')) "
                             "AND (share.scope_kind='library' OR EXISTS (SELECT 1 FROM share_album "
                             "WHERE share_album.share_id=:share AND share_album.album_id=albums.id))"));
    q.bindValue(QStringLiteral(":share"), shareId);
    q.bindValue(QStringLiteral(":id"), id);
    if (!prepared || !q.exec()) {
        const QString db = q.lastError().databaseText().trimmed();
        return refuse(shareId, QStringLiteral("lookup failed: ") + (db.isEmpty() ? q.lastError().text().trimmed() : db));
    }
    if (!q.next())
        return refuse(shareId, QStringLiteral("not in library or not in share"));
    // The folder is read from the current row, so a token still works after the album's dir
    // changes, as long as the row id stays.
    return q.value(0).toString();
}

void setRefusalClock(MillisClock clock)
{
    // A null clock switches logRefusal back to the system time.
    refusalClock = clock;
}

void logRefusal(const QString &shareId, const QString &reason)
{
    const MillisClock clock = refusalClock.load();
    const qint64 now = clock ? clock() : QDateTime::currentMSecsSinceEpoch();
    qint64 suppressed = 0;
    {
        QMutexLocker lock(&refusalMutex);
        // Clearing everything is crude but bounded: held-back counts are lost and each share may
        // log once more straight away.
        if (refusals.size() > throttledSharesMax)
            refusals.clear();
        RefusalEntry &entry = refusals[shareId];
        // After a line logged at 100000, refusals at 130000 and 159999 are held back; the one at
        // 160000 is logged and reports 2 suppressed.
        if (entry.lastLoggedMs != 0 && now - entry.lastLoggedMs < refusalQuietMs) {
            ++entry.heldBack;
            return;
        }
        suppressed = entry.heldBack;
        entry.heldBack = 0;
        entry.lastLoggedMs = now;
    }
    // Long share ids are cut to their first eight characters, so the full id does not reach the
    // log here.
    const QString shown = shareId.size() <= 8 ? shareId : shareId.left(8) + QStringLiteral("…");
    const QString tail = suppressed == 0 ? QString()
                                         : QStringLiteral(" (+%1 suppressed in the last minute)").arg(suppressed);
    qWarning().noquote() << QStringLiteral("[share] refused album id for share %1: %2%3").arg(shown, reason, tail);
}

} // namespace velmora::sharestore
