// Invitations and guests: a device joins a share by presenting an invitation's secret with its own
// public key; every check of the claim runs under the write lock, so two phones racing for the last
// place cannot both get it.
#include "share/sharestore.h"
#include "share/sharestore_common.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QRandomGenerator64>
#include <QtCore/QVariant>
#include <QtSql/QSqlQuery>

#include <limits>

namespace velmora::sharestore {

namespace {

using detail::plain;

// Also the only secret length claimInvite accepts.
constexpr int secretBytes = 16;
constexpr int deviceKeyBytes = 32;
// Counts devices in share_guest across all invitations of the share, apart from each invitation's
// own max_claims.
constexpr int guestsPerShare = 5;


// A phone's public key as the remote passes it: 32 bytes in standard Base64 with its padding.
bool isDeviceKey(const QString &key)
{
    // Thirty-two bytes are ten groups of three plus two bytes: 40 characters, then three and one
    // "=", which makes 44.
    if (key.size() != 44)
        return false;
    for (QChar c : key) {
        // Checked before toLatin1, which would replace characters it cannot hold and so decode
        // something other than the given key.
        if (c.unicode() > 0x7f)
            return false;
    }
    // By default Qt skips characters that are not Base64; this option makes them an error. The
    // size check is still needed, since 44 characters can also stand for 31 or 33 bytes, depending
    // on the padding.
    const auto decoded = QByteArray::fromBase64Encoding(key.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded.decodingStatus == QByteArray::Base64DecodingStatus::Ok && decoded.decoded.size() == deviceKeyBytes;
}

// The abort step of a claim: nothing of it stays.
bool refuseClaim(QSqlDatabase &db, QString *reasonOut, const QString &reason)
{
    // Without the rollback the connection would stay inside the transaction and keep the write
    // lock.
    plain(db, "ROLLBACK");
    if (reasonOut)
        *reasonOut = reason;
    return false;
}

// For refusals while no transaction is open, including a BEGIN that failed; there is nothing to
// roll back.
bool refuseBefore(QString *reasonOut, const QString &reason)
{
    if (reasonOut)
        *reasonOut = reason;
    return false;
}

// One row for the share and device, or a failed query.
enum class Found { Yes, No, Failed };
// Failure has its own value because reading it as No would do harm: claimInvite would treat a
// guest as new, and revokeGuest would report success with the guest still there.
Found guestRow(QSqlDatabase &db, const QString &shareId, const QString &deviceKey)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM share_guest WHERE share_id=? AND device_key=?"));
    q.addBindValue(shareId);
    q.addBindValue(deviceKey);
    if (!q.exec())
        return Found::Failed;
    return q.next() ? Found::Yes : Found::No;
}

} // namespace

// The hex digest is the form in which share_invite stores a secret, so creating and claiming must
// both go through here to find the same row.
QByteArray sha256Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Returns the share id on success and an empty string otherwise. The secret leaves only through
// secretOut; the table gets its hash, so the secret cannot be read back later.
QString createInvite(QSqlDatabase &db, const QString &shareId, QByteArray *secretOut, qint64 lifetimeSeconds,
                     const QString &label, int maxClaims)
{
    if (shareId.isEmpty() || !isLive(db, shareId))
        return {};
    // Stays empty if the query fails or finds no row, and is then refused like an unknown kind.
    QString kind;
    {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT scope_kind FROM share WHERE id=?"));
        q.addBindValue(shareId);
        if (q.exec() && q.next())
            kind = q.value(0).toString();
    }
    if (kind != QLatin1String("library") && kind != QLatin1String("albums") && kind != QLatin1String("folders")) {
        qWarning().noquote() << QStringLiteral("[share] refusing an invite for \"%1\" — unknown scope_kind, it would serve "
                                               "nothing")
                                    .arg(shareId);
        return {};
    }
    // Zero or a negative number means one claim.
    const int claims = maxClaims > 0 ? maxClaims : 1;
    // Four 32-bit words make the 16 bytes of secretBytes; the two sizes must change together, or
    // the copy below reads past the array or drops part of it.
    quint32 words[4];
    QRandomGenerator64::system()->fillRange(words);
    const QByteArray secret(reinterpret_cast<const char *>(words), secretBytes);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Zero means the invitation does not expire, which a lifetime of zero or less asks for. A
    // lifetime too large to add to the present is capped at the highest value, since the sum would
    // overflow.
    qint64 expires = 0;
    if (lifetimeSeconds > 0)
        expires = lifetimeSeconds > std::numeric_limits<qint64>::max() - now ? std::numeric_limits<qint64>::max()
                                                                             : now + lifetimeSeconds;
    QSqlQuery q(db);
    // The invitation keeps the share's seq of this moment. revokeGuest raises the share's seq, so
    // an invitation made at 3 no longer matches once the share stands at 4, and claimInvite
    // refuses it to new devices.
    q.prepare(QStringLiteral("INSERT INTO share_invite(secret_hash,share_id,created,expires,claimed,seq,label,max_claims,used) "
                             "VALUES(?,?,?,?,0,COALESCE((SELECT seq FROM share WHERE id=?),0),?,?,0)"));
    q.addBindValue(QString::fromLatin1(sha256Hex(secret)));
    q.addBindValue(shareId);
    q.addBindValue(now);
    q.addBindValue(expires);
    q.addBindValue(shareId);
    // A null QString would be bound as SQL NULL; an empty label is stored instead.
    q.addBindValue(label.isNull() ? QStringLiteral("") : label);
    q.addBindValue(claims);
    if (!q.exec())
        return {};
    if (secretOut)
        *secretOut = secret;
    return shareId;
}

// Cheap checks run first without a lock, then everything that decides the claim is read again and
// written inside one transaction. Every failure after BEGIN must leave through refuseClaim, so
// that the transaction is closed.
bool claimInvite(QSqlDatabase &db, const QByteArray &secret, const QString &deviceKey, QString *shareIdOut,
                 QString *reasonOut)
{
    if (deviceKey.isEmpty())
        return refuseBefore(reasonOut, QStringLiteral("no device key"));
    if (!isDeviceKey(deviceKey))
        return refuseBefore(reasonOut, QStringLiteral("this device key is not a 32-byte key in Base64"));
    const QString expiredOrInvalid = QStringLiteral("this invite has expired or is not valid");
    if (secret.size() != secretBytes)
        return refuseBefore(reasonOut, expiredOrInvalid);
    const QString digest = QString::fromLatin1(sha256Hex(secret));
    {
        // Turns away an unknown or expired secret without taking the write lock. The answer is not
        // relied on later: the invitation can expire or change before the lock is held, so the
        // next query repeats the test.
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT 1 FROM share_invite WHERE secret_hash=? AND (expires=0 OR "
                                 "expires>strftime('%s','now'))"));
        q.addBindValue(digest);
        if (!q.exec() || !q.next())
            return refuseBefore(reasonOut, expiredOrInvalid);
    }
    if (!plain(db, "BEGIN IMMEDIATE"))
        return refuseBefore(reasonOut, QStringLiteral("busy"));

    QString shareId;
    qint64 inviteSeq = 0, maxClaims = 0, used = 0, shareSeq = 0;
    QString label;
    {
        QSqlQuery q(db);
        // The join reads the invitation and its share together and finds a row only if both are
        // unexpired, the share is not revoked and its id_key has 16 bytes. Both seq values come
        // from the same locked state.
        q.prepare(QStringLiteral("SELECT si.share_id, si.seq, si.max_claims, si.used, s.seq, si.label FROM share_invite si "
                                 "JOIN share s ON s.id=si.share_id WHERE si.secret_hash=? AND (si.expires=0 OR "
                                 "si.expires>strftime('%s','now')) AND s.revoked=0 AND (s.expires=0 OR "
                                 "s.expires>strftime('%s','now')) AND length(s.id_key)=16"));
        q.addBindValue(digest);
        if (!q.exec() || !q.next())
            return refuseClaim(db, reasonOut, QStringLiteral("this invite has expired or the share is no longer available"));
        shareId = q.value(0).toString();
        inviteSeq = q.value(1).toLongLong();
        maxClaims = q.value(2).toLongLong();
        used = q.value(3).toLongLong();
        shareSeq = q.value(4).toLongLong();
        label = q.value(5).toString();
    }
    const Found member = guestRow(db, shareId, deviceKey);
    if (member == Found::Failed)
        return refuseClaim(db, reasonOut, QStringLiteral("could not check membership"));
    // A device that is a guest already comes back in: no limit applies and nothing is counted.
    const bool newGuest = member == Found::No;
    if (newGuest) {
        // Removing any guest raises the share's seq, so older invitations stop working for every
        // new device, not just for the one removed.
        if (inviteSeq != shareSeq)
            return refuseClaim(db, reasonOut, QStringLiteral("this invite is no longer valid"));
        {
            QSqlQuery q(db);
            // A removed device may return with an invitation made after its removal. If the ledger
            // holds 4, an invitation made at 3 is refused because 4 > 3, while one made at 4
            // passes.
            q.prepare(QStringLiteral("SELECT 1 FROM share_revoked WHERE share_id=? AND device_key=? AND seq>?"));
            q.addBindValue(shareId);
            q.addBindValue(deviceKey);
            q.addBindValue(inviteSeq);
            if (!q.exec())
                return refuseClaim(db, reasonOut, QStringLiteral("could not check the revocation ledger"));
            if (q.next())
                return refuseClaim(db, reasonOut, QStringLiteral("this device was removed from the share"));
        }
        {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT COUNT(*) FROM share_guest WHERE share_id=?"));
            q.addBindValue(shareId);
            if (!q.exec() || !q.next())
                return refuseClaim(db, reasonOut, QStringLiteral("could not check the guest count"));
            // With the write lock held, no other claim can add a guest between this count and the
            // insert. A sixth device finds 5 and is refused.
            if (q.value(0).toLongLong() >= guestsPerShare)
                return refuseClaim(db, reasonOut, QStringLiteral("this share already has %1 devices").arg(guestsPerShare));
        }
        if (used >= maxClaims)
            return refuseClaim(db, reasonOut, QStringLiteral("this invite link has reached its device limit"));
    }
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    {
        QSqlQuery q(db);
        // For a returning device only last_seen changes; its name, label and first_seen stay. A
        // new guest starts with an empty name, which touchGuest fills in later.
        q.prepare(QStringLiteral("INSERT INTO share_guest(share_id,device_key,name,via_label,first_seen,last_seen) "
                                 "VALUES(?,?,'',?,?,?) ON CONFLICT(share_id,device_key) DO UPDATE SET "
                                 "last_seen=excluded.last_seen"));
        q.addBindValue(shareId);
        q.addBindValue(deviceKey);
        q.addBindValue(label);
        q.addBindValue(now);
        q.addBindValue(now);
        if (!q.exec())
            return refuseClaim(db, reasonOut, QStringLiteral("could not record the guest"));
    }
    // Only a new guest uses up a place, so the same phone can open its link again without reaching
    // max_claims.
    if (newGuest) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("UPDATE share_invite SET used=used+1, claimed=1 WHERE secret_hash=?"));
        q.addBindValue(digest);
        if (!q.exec())
            return refuseClaim(db, reasonOut, QStringLiteral("could not update the invite"));
    }
    // A failed COMMIT can leave the transaction open, so it is rolled back like any other failure.
    // shareIdOut is set only once the guest is saved.
    if (!plain(db, "COMMIT"))
        return refuseClaim(db, reasonOut, QStringLiteral("could not save"));
    if (shareIdOut)
        *shareIdOut = shareId;
    return true;
}

// The first name that is not empty stays: later calls move last_seen but do not rename the guest.
// A device without a row changes nothing, and a failed update is not reported.
void touchGuest(QSqlDatabase &db, const QString &shareId, const QString &deviceKey, const QString &name)
{
    if (shareId.isEmpty() || deviceKey.isEmpty())
        return;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE share_guest SET last_seen=?, name=CASE WHEN name='' OR name IS NULL THEN ? ELSE name "
                             "END WHERE share_id=? AND device_key=?"));
    q.addBindValue(QDateTime::currentSecsSinceEpoch());
    q.addBindValue(name.isNull() ? QStringLiteral("") : name);
    q.addBindValue(shareId);
    q.addBindValue(deviceKey);
    q.exec();
}

// The guest row alone is not enough, since it can outlast the share; the share must be live as
// well. A failed query answers no.
bool isGuest(QSqlDatabase &db, const QString &shareId, const QString &deviceKey)
{
    if (shareId.isEmpty() || deviceKey.isEmpty() || !isLive(db, shareId))
        return false;
    return guestRow(db, shareId, deviceKey) == Found::Yes;
}

// One query tests the guest, the state of the share and the radio permission together. A share as
// createShare records it fails twice, with scope_kind 'folders' and allow_radio 0.
bool guestMayUseRadio(QSqlDatabase &db, const QString &shareId, const QString &deviceKey)
{
    if (shareId.isEmpty() || deviceKey.isEmpty())
        return false;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM share_guest g JOIN share s ON s.id=g.share_id WHERE g.share_id=? AND "
                             "g.device_key=? AND s.revoked=0 AND (s.expires=0 OR s.expires>strftime('%s','now')) AND "
                             "length(s.id_key)=16 AND s.scope_kind='library' AND s.allow_radio=1"));
    q.addBindValue(shareId);
    q.addBindValue(deviceKey);
    return q.exec() && q.next();
}

// Raises the share's seq, enters the device in the ledger and deletes its guest row, all in one
// transaction: a removal without the new seq would let the device straight back in with its old
// link.
bool revokeGuest(QSqlDatabase &db, const QString &shareId, const QString &deviceKey)
{
    if (shareId.isEmpty() || deviceKey.isEmpty() || !plain(db, "BEGIN IMMEDIATE"))
        return false;
    const auto fail = [&db] {
        plain(db, "ROLLBACK");
        return false;
    };
    const Found member = guestRow(db, shareId, deviceKey);
    if (member == Found::Failed)
        return fail();
    // The device is not a guest, so the wanted state already holds and the call succeeds. The
    // COMMIT only ends the empty transaction; seq stays as it is and open invitations remain
    // valid.
    if (member == Found::No)
        return plain(db, "COMMIT") || fail();
    qint64 seq = 0;
    {
        QSqlQuery raise(db);
        // Raised first and read back under the same lock, so the value belongs to this removal
        // alone. From 3 it becomes 4, above the seq of every invitation made before.
        raise.prepare(QStringLiteral("UPDATE share SET seq=seq+1 WHERE id=?"));
        raise.addBindValue(shareId);
        if (!raise.exec())
            return fail();
        QSqlQuery read(db);
        read.prepare(QStringLiteral("SELECT seq FROM share WHERE id=?"));
        read.addBindValue(shareId);
        if (!read.exec() || !read.next())
            return fail();
        seq = read.value(0).toLongLong();
    }
    {
        QSqlQuery ledger(db);
        ledger.prepare(QStringLiteral("INSERT INTO share_revoked(share_id,device_key,seq,at) VALUES(?,?,?,?)"));
        ledger.addBindValue(shareId);
        ledger.addBindValue(deviceKey);
        ledger.addBindValue(seq);
        ledger.addBindValue(QDateTime::currentSecsSinceEpoch());
        if (!ledger.exec())
            return fail();
        // The place on the invitation is not given back here, unlike in dropGuestsWithout.
        QSqlQuery remove(db);
        remove.prepare(QStringLiteral("DELETE FROM share_guest WHERE share_id=? AND device_key=?"));
        remove.addBindValue(shareId);
        remove.addBindValue(deviceKey);
        if (!remove.exec())
            return fail();
    }
    return plain(db, "COMMIT") || fail();
}

// Removes the guests whose pair is not in held and returns how many, or -1 on failure with nothing
// changed. An empty set removes every guest. Neither seq nor the ledger is touched, so a dropped
// device can join again with an invitation that is still valid.
int dropGuestsWithout(QSqlDatabase &db, const QSet<QString> &held)
{
    if (!plain(db, "BEGIN IMMEDIATE"))
        return -1;
    const auto fail = [&db] {
        plain(db, "ROLLBACK");
        return -1;
    };
    // Collected before anything is deleted, so the table is not changed while it is being read.
    // labels runs parallel to this list: entry i of both belongs to the same guest.
    QList<std::pair<QString, QString>> lost; // share id, device key
    QStringList labels;
    {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT share_id, device_key, via_label FROM share_guest")))
            return fail();
        while (q.next()) {
            const QString share = q.value(0).toString();
            const QString device = q.value(1).toString();
            // The share id comes first here, the reverse of pendingKey; a set built with that
            // function would match nothing and every guest would be dropped.
            if (held.contains(share + QLatin1Char('\n') + device))
                continue;
            lost.append({share, device});
            labels.append(q.value(2).toString());
        }
    }
    for (qsizetype i = 0; i < lost.size(); ++i) {
        QSqlQuery remove(db);
        remove.prepare(QStringLiteral("DELETE FROM share_guest WHERE share_id=? AND device_key=?"));
        remove.addBindValue(lost.at(i).first);
        remove.addBindValue(lost.at(i).second);
        if (!remove.exec())
            return fail();
        // The invitation it came by, by its label; of several, the newest that counted one.
        QSqlQuery giveBack(db);
        // With two invitations labelled "phone", one at seq 4 with used 0 and one at seq 3 with
        // used 1, the second goes back to 0. The used>0 test keeps the count from turning
        // negative. If no invitation fits, no row changes and the guest is still removed.
        giveBack.prepare(QStringLiteral("UPDATE share_invite SET used=used-1 WHERE rowid=(SELECT rowid FROM "
                                        "share_invite WHERE share_id=? AND COALESCE(label,'')=COALESCE(?,'') AND "
                                        "used>0 ORDER BY seq DESC, created DESC LIMIT 1)"));
        giveBack.addBindValue(lost.at(i).first);
        giveBack.addBindValue(labels.at(i));
        if (!giveBack.exec())
            return fail();
    }
    if (!plain(db, "COMMIT"))
        return fail();
    return int(lost.size());
}

} // namespace velmora::sharestore
