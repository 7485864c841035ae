// Guest transfer accounting: hourly byte rows in share_fetch, their sums over the last day, and
// the bytes whose write failed, kept in memory until the guest's next note.
#include "share/sharetree.h"

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <atomic>

namespace velmora::sharestore {

namespace {

// Set at the first failed write of the run and never cleared: a sick database would otherwise log
// once per finished transfer.
std::atomic_bool fetchFailureLogged{false};

// A time below 1 stands for the present, so a caller can pass 0 and leave the clock to this
// function.
qint64 nowOr(qint64 at)
{
    return at < 1 ? QDateTime::currentSecsSinceEpoch() : at;
}

// The queries turn an empty sum into 0 with COALESCE, which leaves -1 free to mean that the query
// failed; allowanceLeft depends on that difference.
qint64 sumOf(QSqlQuery &query)
{
    if (!query.exec() || !query.next())
        return -1;
    return query.value(0).toLongLong();
}

} // namespace

// Returns true when nothing had to be written or the row was written; false tells noteFetch to
// keep the bytes in memory.
bool recordFetch(QSqlDatabase &db, const QString &shareId, const QString &deviceKey,
                 const QString &node, qint64 bytes, qint64 at)
{
    if (bytes < 1)
        return true;
    at = nowOr(at);
    QString error;
    if (db.isOpen()) {
        QSqlQuery query(db);
        // One row gathers an hour per share, device and node. 100 bytes at 7300 and 50 at 7900
        // both fall in hour 2 and leave one row with 150 bytes at 7900. The max keeps a late note
        // with an older time from moving the row back.
        query.prepare(QStringLiteral(
            "INSERT INTO share_fetch(share_id,device_key,node,at,bytes,hour) VALUES(?,?,?,?,?,?) "
            "ON CONFLICT(share_id,device_key,node,hour) DO UPDATE SET bytes=bytes+excluded.bytes, "
            "at=max(at,excluded.at)"));
        query.addBindValue(shareId);
        query.addBindValue(deviceKey);
        query.addBindValue(node);
        query.addBindValue(at);
        query.addBindValue(bytes);
        query.addBindValue(at / 3600);
        if (query.exec())
            return true;
        error = query.lastError().text();
    } else {
        error = QStringLiteral("the connection is closed");
    }
    // exchange hands back the old value, so even with several threads failing at once one of them
    // logs.
    if (!fetchFailureLogged.exchange(true))
        qWarning().noquote() << "[share] η καταγραφή κατεβάσματος απέτυχε (μετρά από τη μνήμη ως την "
                                "επόμενη εγγραφή):"
                             << error;
    return false;
}

qint64 bytesSince(QSqlDatabase &db, const QString &shareId, qint64 now)
{
    if (!db.isOpen())
        return -1;
    QSqlQuery query(db);
    // The comparison is strict: a row exactly fetchWindowSeconds old no longer counts.
    query.prepare(QStringLiteral("SELECT COALESCE(SUM(bytes),0) FROM share_fetch WHERE share_id=? AND at > ?"));
    query.addBindValue(shareId);
    query.addBindValue(nowOr(now) - fetchWindowSeconds);
    return sumOf(query);
}

qint64 bytesSince(QSqlDatabase &db, const QString &shareId, const QString &deviceKey, qint64 now)
{
    if (!db.isOpen())
        return -1;
    QSqlQuery query(db);
    query.prepare(QStringLiteral(
        "SELECT COALESCE(SUM(bytes),0) FROM share_fetch WHERE share_id=? AND device_key=? AND at > ?"));
    query.addBindValue(shareId);
    query.addBindValue(deviceKey);
    query.addBindValue(nowOr(now) - fetchWindowSeconds);
    return sumOf(query);
}

// known is set when both sums could be read, so a failed query is not taken for an unused
// allowance. What is left may be negative: an allowance of 100 with 130 fetched gives -30.
Allowance allowanceLeft(QSqlDatabase &db, const QString &shareId, const QString &deviceKey,
                        qint64 shareAllowance, qint64 deviceAllowance, qint64 now)
{
    Allowance result;
    if (shareId.isEmpty() || deviceKey.isEmpty() || !db.isOpen())
        return result;
    const qint64 shareSum = bytesSince(db, shareId, now);
    const qint64 deviceSum = bytesSince(db, shareId, deviceKey, now);
    if (shareSum >= 0 && deviceSum >= 0) {
        result.shareLeft = shareAllowance - shareSum;
        result.deviceLeft = deviceAllowance - deviceSum;
        result.known = true;
    }
    return result;
}

// The share id comes last because pendingForShare finds its entries by the end of the key.
QString pendingKey(const QString &shareId, const QString &deviceKey)
{
    return deviceKey + QLatin1Char('\n') + shareId;
}

qint64 pendingForShare(const PendingBytes &pending, const QString &shareId)
{
    // The line break belongs to the tail, so share "b1" does not also collect the bytes of share
    // "ab1".
    const QString tail = QLatin1Char('\n') + shareId;
    qint64 sum = 0;
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        if (it.key().endsWith(tail))
            sum += it.value();
    }
    return sum;
}

qint64 pendingFor(const PendingBytes &pending, const QString &shareId, const QString &deviceKey)
{
    return pending.value(pendingKey(shareId, deviceKey), 0);
}

// Takes off the bytes the database does not know yet. The share's part covers all its devices,
// this one included.
Allowance quotaLeft(const PendingBytes &pending, const QString &shareId, const QString &deviceKey,
                    Allowance allowance)
{
    if (!allowance.known)
        return allowance;
    allowance.shareLeft -= pendingForShare(pending, shareId);
    allowance.deviceLeft -= pendingFor(pending, shareId, deviceKey);
    return allowance;
}

// Earlier failed bytes go along with the new ones: 300 pending and 200 new are written as 500.
// Success removes the entry; failure replaces 300 with 500, not adding to it. A note of 0 bytes
// retries what is pending and leaves the entry alone if that fails.
bool noteFetch(PendingBytes &pending, QSqlDatabase &db, const QString &shareId,
               const QString &deviceKey, const QString &node, qint64 bytes, qint64 now)
{
    const QString key = pendingKey(shareId, deviceKey);
    const qint64 total = bytes + pending.value(key, 0);
    const bool written = recordFetch(db, shareId, deviceKey, node, total, now);
    if (written)
        pending.remove(key);
    else if (bytes > 0)
        pending.insert(key, total);
    return written;
}

} // namespace velmora::sharestore
