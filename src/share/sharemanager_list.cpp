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
// 30 days of 86400 seconds. The comparison is strict, so a device seen exactly 30 days ago is not
// stale yet.
constexpr qint64 staleAfterSeconds = 2592000;

} // namespace

// Two statements for the whole list, however many shares: the shares with their counts, and
// every guest of them with what it fetched. The list is read afresh at every change of the store.
QVariantList ShareManager::list() const
{
    QVariantList shares;
    QSqlDatabase db = database();
    if (!db.isOpen())
        return shares;
    // One clock reading serves the fetch window, the days left and the guests' ages, so all
    // entries of one list agree.
    const qint64 at = now();
    QSqlQuery guests(db);
    // Ordering by first_seen within a share decides the order of people and devices in peopleOf.
    // The bytes are summed over all recorded fetches, with no time limit.
    guests.prepare(QStringLiteral(
        "SELECT g.share_id, g.name, g.last_seen, g.device_key, (SELECT COALESCE(SUM(f.bytes),0) FROM share_fetch f "
        " WHERE f.share_id=g.share_id AND f.device_key=g.device_key), g.via_label "
        "FROM share_guest g JOIN share s ON s.id=g.share_id WHERE s.revoked=0 ORDER BY g.share_id, g.first_seen"));
    QHash<QString, QList<QVariantList>> guestsOf;
    // If this query fails, the shares are still listed, only without people.
    if (guests.exec()) {
        // The share id becomes the hash key and is left out of the row, so peopleOf finds each
        // value one place lower: name at 0, last_seen at 1, device_key at 2, bytes at 3, via_label
        // at 4.
        while (guests.next())
            guestsOf[guests.value(0).toString()].append({guests.value(1), guests.value(2), guests.value(3),
                                                         guests.value(4), guests.value(5)});
    }
    QSqlQuery q(db);
    // shareMap reads these columns by position, so a change in their order must be made there too.
    // Only revoked shares are left out; an expired one stays listed.
    q.prepare(QStringLiteral(
        "SELECT s.id, s.name, s.scope_kind, s.expires, s.revoked, s.allow_download, s.allow_radio, s.quota, s.id_key, "
        "COALESCE(s.lost,0), (SELECT COUNT(*) FROM share_album a WHERE a.share_id=s.id), "
        "(SELECT COALESCE(SUM(f.bytes),0) FROM share_fetch f WHERE f.share_id=s.id AND f.at > ?) "
        "FROM share s WHERE s.revoked=0 ORDER BY s.created DESC"));
    q.addBindValue(at - velmora::sharestore::fetchWindowSeconds);
    if (!q.exec())
        return shares;
    // Counted once for the whole list, because a "library" share keeps no rows in share_album to
    // count.
    qint64 libraryAlbums = 0;
    if (m_library) {
        libraryAlbums = m_library->albumCount();
    } else {
        QSqlQuery count(db);
        if (count.exec(QStringLiteral("SELECT COUNT(*) FROM albums")) && count.next())
            libraryAlbums = count.value(0).toLongLong();
    }
    // A share without guests gets an empty list from value(), which adds no entry to the hash.
    while (q.next())
        shares << shareMap(q, guestsOf.value(q.value(0).toString()), libraryAlbums, at);
    return shares;
}

// Reads the row the query stands on. The text under "what" is built in steps, each able to replace
// the one before: the album count, then lost albums, then a reconcile issue, and last the keyless
// notice.
QVariantMap ShareManager::shareMap(const QSqlQuery &row, const QList<QVariantList> &guests, qint64 libraryAlbums,
                                   qint64 now) const
{
    const QString id = row.value(0).toString();
    const QString kind = row.value(2).toString();
    const qint64 expires = row.value(3).toLongLong();
    const QVariant idKey = row.value(8);
    // Album tokens need a key of exactly 16 bytes, so a NULL key and one of another length count
    // alike.
    const bool keyless = idKey.isNull() || idKey.toByteArray().size() != 16;
    const bool wholeLibrary = kind == QLatin1String("library");

    QVariantMap m;
    m.insert(QStringLiteral("id"), id);
    m.insert(QStringLiteral("name"), row.value(1).toString());
    m.insert(QStringLiteral("kind"), kind);
    m.insert(QStringLiteral("keyless"), keyless);

    qint64 albums = 0;
    if (wholeLibrary)
        albums = libraryAlbums;
    else
        albums = row.value(10).toLongLong();
    m.insert(QStringLiteral("albums"), int(albums));

    QString what;
    if (wholeLibrary) {
        what = QStringLiteral("%1 δίσκοι (όλη η βιβλιοθήκη)").arg(albums);
    } else {
        what = QStringLiteral("%1 δίσκοι").arg(albums);
        // Only "albums" shares carry the "lost" entry; for other kinds the map has no such key.
        if (kind == QLatin1String("albums")) {
            const qint64 lost = row.value(9).toLongLong();
            m.insert(QStringLiteral("lost"), int(lost));
            if (lost > 0)
                what = QStringLiteral("%1 δίσκοι · %2 χάθηκαν από τη βιβλιοθήκη μετά την επιλογή — ξαναδιάλεξέ τους")
                           .arg(albums)
                           .arg(lost);
        }
        // Issues come from a deferred or failed reconcile and go at the next successful one. The
        // text so far is kept in front of the reason.
        const auto issue = m_reconcileIssues.constFind(id);
        if (issue != m_reconcileIssues.constEnd()) {
            m.insert(QStringLiteral("issue"), *issue);
            what = QStringLiteral("%1 — δεν συμφιλιώθηκε ακόμη (%2)· ξαναδοκιμάζεται μετά την επόμενη σάρωση").arg(what, *issue);
        }
    }
    // Comes last so that it overrides the count and any issue text; the "issue" entry itself stays
    // in the map.
    if (keyless)
        what = QStringLiteral("παλιό μοίρασμα, από πριν αυτή την έκδοση — δεν μπορεί να σερβίρει κανέναν επισκέπτη. "
                              "Πάρ' το πίσω και φτιάξ' το ξανά.");
    m.insert(QStringLiteral("what"), what);

    // Truncated toward zero: 0 through the last day before the expiry and the first day after it.
    const qint64 days = expires <= 0 ? -1 : (expires - now) / 86400;
    m.insert(QStringLiteral("days"), int(days));
    // The seventh day counts in full: 691199 seconds left give 7 and true, 691200 give 8 and
    // false. The -1 of a share without expiry is kept out by the lower bound.
    m.insert(QStringLiteral("soon"), days >= 0 && days <= 7);
    m.insert(QStringLiteral("allowDownload"), row.value(5).toLongLong() != 0);
    m.insert(QStringLiteral("allowRadio"), row.value(6).toLongLong() != 0 && wholeLibrary);

    // Only NULL takes the default; a stored 0 stays a quota of 0.
    const qint64 quota = row.value(7).isNull() ? defaultQuotaBytes : row.value(7).toLongLong();
    m.insert(QStringLiteral("quotaBytes"), quota);
    m.insert(QStringLiteral("quotaH"), velmora::sharewords::humanBytes(quota));
    // Covers all guests together within the fetch window, unlike the totals under "people", which
    // have no time limit.
    const qint64 usedToday = row.value(11).toLongLong();
    m.insert(QStringLiteral("usedTodayBytes"), usedToday);
    m.insert(QStringLiteral("usedTodayH"), velmora::sharewords::humanBytes(usedToday));

    m.insert(QStringLiteral("people"), peopleOf(id, guests, now));
    // Counts devices, not people: three devices under one label give 3 here and one entry in
    // "people".
    m.insert(QStringLiteral("guestCount"), int(guests.size()));
    return m;
}

QVariantList ShareManager::peopleOf(const QString &shareId, const QList<QVariantList> &guests, qint64 now) const
{
    // The remote server is asked once per share, and not at all for a share without guests.
    // Without its hand every device shows as offline.
    QStringList online;
    if (m_remote.onlineGuests && !guests.isEmpty())
        online = m_remote.onlineGuests(shareId);

    // Devices grouped by the label of the invitation they came through, labels in the order of
    // their first device.
    QStringList labels;
    QHash<QString, QVariantList> devicesOf;
    QHash<QString, qint64> totalOf;
    for (const QVariantList &guest : guests) {
        const qint64 seen = guest.at(1).toLongLong();
        const QString key = guest.at(2).toString();
        const qint64 got = guest.at(3).toLongLong();
        const qint64 age = now - seen;
        QVariantMap device;
        device.insert(QStringLiteral("name"), guest.at(0).toString());
        device.insert(QStringLiteral("seen"), seen);
        device.insert(QStringLiteral("key"), key);
        device.insert(QStringLiteral("gotBytes"), got);
        device.insert(QStringLiteral("gotH"), velmora::sharewords::humanBytes(got));
        device.insert(QStringLiteral("seenH"), velmora::sharewords::ageText(age));
        device.insert(QStringLiteral("stale"), age > staleAfterSeconds);
        device.insert(QStringLiteral("online"), online.contains(key, Qt::CaseSensitive));

        QString label = guest.at(4).toString();
        // Devices without a label all gather under the dash as one person.
        if (label.isEmpty())
            label = QStringLiteral("—");
        // Must be tested before the append below, which creates the entry; afterwards the label
        // would never reach the ordered list.
        if (!devicesOf.contains(label))
            labels << label;
        devicesOf[label] << device;
        // A new label starts at 0, so devices with 300 and 200 bytes under it give 500.
        totalOf[label] += got;
    }
    QVariantList people;
    // Walks the list of labels rather than the hash, whose order is arbitrary.
    for (const QString &label : labels) {
        QVariantMap person;
        person.insert(QStringLiteral("label"), label);
        person.insert(QStringLiteral("devices"), devicesOf.value(label));
        person.insert(QStringLiteral("totalBytes"), totalOf.value(label));
        person.insert(QStringLiteral("totalH"), velmora::sharewords::humanBytes(totalOf.value(label)));
        people << person;
    }
    return people;
}
