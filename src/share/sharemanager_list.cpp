// The live shares as the lending screens list them, read afresh at every read.
#include "share/sharemanager.h"

#include "library/library.h"
#include "share/sharestore.h"
#include "share/sharetree.h"
#include "share/sharewords.h"

#include <QtSql/QSqlQuery>

namespace {

// No quota of its own: the share shows the guests' common daily allowance.
constexpr qint64 defaultQuotaBytes = 107374182400LL;
constexpr qint64 staleAfterSeconds = 2592000;

// The first column of the first row as a number; 0 when the statement fails or gives no row.
qint64 countOf(QSqlDatabase &db, const QString &sql, const QString &shareId = QString())
{
    QSqlQuery q(db);
    if (!q.prepare(sql))
        return 0;
    if (!shareId.isNull())
        q.addBindValue(shareId);
    if (!q.exec() || !q.next())
        return 0;
    return q.value(0).toLongLong();
}

} // namespace

QVariantList ShareManager::list() const
{
    QVariantList shares;
    QSqlDatabase db = database();
    if (!db.isOpen())
        return shares;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT id,name,scope_kind,expires,revoked,allow_download,allow_radio,quota,id_key "
                               "FROM share WHERE revoked=0 ORDER BY created DESC")))
        return shares;
    const qint64 at = now();
    while (q.next())
        shares << shareMap(db, q, at);
    return shares;
}

QVariantMap ShareManager::shareMap(QSqlDatabase &db, const QSqlQuery &row, qint64 now) const
{
    const QString id = row.value(0).toString();
    const QString kind = row.value(2).toString();
    const qint64 expires = row.value(3).toLongLong();
    const QVariant idKey = row.value(8);
    const bool keyless = idKey.isNull() || idKey.toByteArray().size() != 16;
    const bool wholeLibrary = kind == QLatin1String("library");

    QVariantMap m;
    m.insert(QStringLiteral("id"), id);
    m.insert(QStringLiteral("name"), row.value(1).toString());
    m.insert(QStringLiteral("kind"), kind);
    m.insert(QStringLiteral("keyless"), keyless);

    qint64 albums = 0;
    if (wholeLibrary)
        albums = m_library ? m_library->albumCount() : countOf(db, QStringLiteral("SELECT COUNT(*) FROM albums"));
    else
        albums = countOf(db, QStringLiteral("SELECT COUNT(*) FROM share_album WHERE share_id=?"), id);
    m.insert(QStringLiteral("albums"), int(albums));

    QString what;
    if (wholeLibrary) {
        what = QStringLiteral("%1 δίσκοι (όλη η βιβλιοθήκη)").arg(albums);
    } else {
        what = QStringLiteral("%1 δίσκοι").arg(albums);
        if (kind == QLatin1String("albums")) {
            const qint64 lost = countOf(db, QStringLiteral("SELECT COALESCE(lost,0) FROM share WHERE id=?"), id);
            m.insert(QStringLiteral("lost"), int(lost));
            if (lost > 0)
                what = QStringLiteral("%1 δίσκοι · %2 χάθηκαν από τη βιβλιοθήκη μετά την επιλογή — ξαναδιάλεξέ τους")
                           .arg(albums)
                           .arg(lost);
        }
        const auto issue = m_reconcileIssues.constFind(id);
        if (issue != m_reconcileIssues.constEnd()) {
            m.insert(QStringLiteral("issue"), *issue);
            what = QStringLiteral("%1 — δεν συμφιλιώθηκε ακόμη (%2)· ξαναδοκιμάζεται μετά την επόμενη σάρωση").arg(what, *issue);
        }
    }
    if (keyless)
        what = QStringLiteral("παλιό μοίρασμα, από πριν αυτή την έκδοση — δεν μπορεί να σερβίρει κανέναν επισκέπτη. "
                              "Πάρ' το πίσω και φτιάξ' το ξανά.");
    m.insert(QStringLiteral("what"), what);

    // Truncated toward zero: 0 through the last day before the expiry and the first day after it.
    const qint64 days = expires <= 0 ? -1 : (expires - now) / 86400;
    m.insert(QStringLiteral("days"), int(days));
    m.insert(QStringLiteral("soon"), days >= 0 && days <= 7);
    m.insert(QStringLiteral("allowDownload"), row.value(5).toLongLong() != 0);
    m.insert(QStringLiteral("allowRadio"), row.value(6).toLongLong() != 0 && wholeLibrary);

    const qint64 quota = row.value(7).isNull() ? defaultQuotaBytes : row.value(7).toLongLong();
    m.insert(QStringLiteral("quotaBytes"), quota);
    m.insert(QStringLiteral("quotaH"), velmora::sharewords::humanBytes(quota));
    const qint64 usedToday = velmora::sharestore::bytesSince(db, id, now);
    m.insert(QStringLiteral("usedTodayBytes"), usedToday);
    m.insert(QStringLiteral("usedTodayH"), velmora::sharewords::humanBytes(usedToday));

    int guestCount = 0;
    m.insert(QStringLiteral("people"), peopleOf(db, id, now, &guestCount));
    m.insert(QStringLiteral("guestCount"), guestCount);
    return m;
}

QVariantList ShareManager::peopleOf(QSqlDatabase &db, const QString &shareId, qint64 now, int *guestCount) const
{
    *guestCount = 0;
    QStringList online;
    if (m_remote.onlineGuests)
        online = m_remote.onlineGuests(shareId);

    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT name, last_seen, device_key, (SELECT COALESCE(SUM(bytes),0) FROM share_fetch f "
                             " WHERE f.share_id=share_guest.share_id AND f.device_key=share_guest.device_key), via_label "
                             "FROM share_guest WHERE share_id=? ORDER BY first_seen"));
    q.addBindValue(shareId);
    if (!q.exec())
        return {};

    // Devices grouped by the label of the invitation they came through, labels in the order of
    // their first device.
    QStringList labels;
    QHash<QString, QVariantList> devicesOf;
    QHash<QString, qint64> totalOf;
    int count = 0;
    while (q.next()) {
        const qint64 seen = q.value(1).toLongLong();
        const QString key = q.value(2).toString();
        const qint64 got = q.value(3).toLongLong();
        const qint64 age = now - seen;
        QVariantMap device;
        device.insert(QStringLiteral("name"), q.value(0).toString());
        device.insert(QStringLiteral("seen"), seen);
        device.insert(QStringLiteral("key"), key);
        device.insert(QStringLiteral("gotBytes"), got);
        device.insert(QStringLiteral("gotH"), velmora::sharewords::humanBytes(got));
        device.insert(QStringLiteral("seenH"), velmora::sharewords::ageText(age));
        device.insert(QStringLiteral("stale"), age > staleAfterSeconds);
        device.insert(QStringLiteral("online"), online.contains(key, Qt::CaseSensitive));

        QString label = q.value(4).toString();
        if (label.isEmpty())
            label = QStringLiteral("—");
        if (!devicesOf.contains(label))
            labels << label;
        devicesOf[label] << device;
        totalOf[label] += got;
        ++count;
    }
    QVariantList people;
    for (const QString &label : labels) {
        QVariantMap person;
        person.insert(QStringLiteral("label"), label);
        person.insert(QStringLiteral("devices"), devicesOf.value(label));
        person.insert(QStringLiteral("totalBytes"), totalOf.value(label));
        person.insert(QStringLiteral("totalH"), velmora::sharewords::humanBytes(totalOf.value(label)));
        people << person;
    }
    *guestCount = count;
    return people;
}
