/*
 * Reads and writes tracklists kept as JSON text, works out which release track a folder track is,
 * and stores earlier names in the overrides table. clockSeconds() reads one time, and
 * tracklistDurations() applies it to a whole list. alignFolderToRelease() takes such lengths to
 * judge whether the order differs before it compares titles. keepWasNames() stands apart and
 * merges names into a JSON object in the database. The functions share no state.
 */
#include "names.h"

#include "library/scan/filetags.h"
#include "library/schema/dbutil.h"
#include "records/namesimilarity.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtSql/QSqlQuery>

#include <algorithm>
#include <limits>

namespace velmora {

qint64 clockSeconds(const QString &time)
{
    const QStringList parts = time.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    if (parts.size() != 2 && parts.size() != 3)
        return -1;
    // The number of parts picks the weights: "1:02:03" is 3600 + 120 + 3 = 3723, and "2:03" is
    // 123.
    static const qint64 weights2[] = {60, 1};
    static const qint64 weights3[] = {3600, 60, 1};
    const qint64 *weights = parts.size() == 2 ? weights2 : weights3;
    qint64 total = 0;
    for (int k = 0; k < parts.size(); ++k) {
        bool ok = false;
        const int value = parts.at(k).toInt(&ok, 10);
        // A part that fails to parse is skipped while the others still count, so "3:" gives 180. A
        // minus sign does parse, so the total can be negative.
        if (ok)
            total += weights[k] * value;
    }
    return total;
}


QVariantList parseTracklist(const QString &tracklistJson)
{
    const QJsonDocument doc = QJsonDocument::fromJson(tracklistJson.toUtf8());
    return doc.isArray() ? doc.array().toVariantList() : QVariantList();
}

QString tracklistJson(const QVariantList &tracks)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromVariantList(tracks)).toJson(QJsonDocument::Compact));
}

mb::Durations tracklistDurations(const QString &tracklistJson)
{
    const QJsonDocument doc = QJsonDocument::fromJson(tracklistJson.toUtf8());
    if (!doc.isArray())
        return {};
    mb::Durations lengths;
    const QJsonArray tracks = doc.array();
    for (const QJsonValue &track : tracks) {
        // Going through QVariant turns a JSON number into text as well, but without a colon
        // clockSeconds() refuses it.
        const qint64 seconds = clockSeconds(track.toObject().value(QLatin1String("time")).toVariant().toString());
        // Lengths are matched to tracks by position, so a gap would shift the rest. The empty list
        // also makes alignFolderToRelease() keep the folder's order.
        if (seconds < 1)
            return {};
        // Capped before the cast, as a long time could otherwise wrap in 32 bits.
        lengths << qint32(std::min<qint64>(seconds, std::numeric_limits<qint32>::max()));
    }
    return lengths;
}

QList<int> alignFolderToRelease(const QVariantList &folderTracks, const mb::Durations &durations,
                                const mb::TrackList &release)
{
    const int n = int(folderTracks.size());
    // Starts as "same position", which is what each early return below hands back.
    QList<int> map(n);
    for (int i = 0; i < n; ++i)
        map[i] = i;
    if (n <= 3 || release.seconds.size() != n || durations.size() != n)
        return map;

    // Positions agree unless two or more tracks are far apart; an unknown length ends the look.
    int apart = 0;
    for (int i = 0; i < n; ++i) {
        if (durations.at(i) <= 0 || release.seconds.at(i) <= 0)
            return map;
        if (std::abs(durations.at(i) - release.seconds.at(i)) > 15)
            ++apart;
    }
    // One track far apart may just be another version; a change of order moves at least two.
    // Folder lengths 200, 300, 250, 180 against 300, 200, 250, 180 have two tracks 100 seconds
    // apart, so the check goes on.
    if (apart < 2)
        return map;

    // Only the same lengths in another order make the names decide.
    QList<int> ours(durations.begin(), durations.end());
    QList<int> theirs = release.seconds;
    // Copies are sorted to compare the lengths regardless of order. In the example above both
    // become 180, 200, 250, 300, so the titles decide.
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    for (int i = 0; i < n; ++i) {
        if (std::abs(ours.at(i) - theirs.at(i)) > 5)
            return map;
    }

    QList<bool> taken(release.titles.size(), false);
    for (int i = 0; i < n; ++i) {
        // From here on position no longer counts, and a track without a good match stays at -1.
        map[i] = -1;
        const QString title = folderTracks.at(i).toMap().value(QStringLiteral("title")).toString();
        if (scan::isPlaceholderTag(title) || release.titles.isEmpty())
            continue;
        int best = -1;
        double bestLikeness = 0.85;
        for (int j = 0; j < release.titles.size(); ++j) {
            if (taken.at(j))
                continue;
            const double likeness = mb::nameSimilarity(title, release.titles.at(j));
            // The likeness must exceed 0.85, and on a tie the earlier title stays. Folder tracks
            // choose in order, and a title once taken is not offered again, so no release track is
            // given out twice.
            if (likeness > bestLikeness) {
                best = j;
                bestLikeness = likeness;
            }
        }
        if (best >= 0) {
            map[i] = best;
            taken[best] = true;
        }
    }
    return map;
}

void keepWasNames(QSqlDatabase &db, const QString &dir, const QMap<QString, QString> &names)
{
    QSqlQuery read(db);
    read.prepare(QStringLiteral("SELECT was FROM overrides WHERE dir=? AND track_index=-1"));
    read.addBindValue(dir);
    if (!read.exec() || !read.next())
        return;
    // Text that is no JSON object reads as an empty one, and the names are then collected afresh.
    QJsonObject was = QJsonDocument::fromJson(read.value(0).toString().toUtf8()).object();
    read.finish();
    bool changed = false;
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        // A stored name that is not empty wins: with "title" kept as "Alpha", a later "Beta" is
        // ignored. Empty new names are not stored, which leaves the key open for a later call.
        if (it.value().isEmpty() || !was.value(it.key()).toString().isEmpty())
            continue;
        was.insert(it.key(), it.value());
        changed = true;
    }
    if (!changed)
        return;
    QSqlQuery write(db);
    write.prepare(QStringLiteral("UPDATE overrides SET was=? WHERE dir=? AND track_index=-1"));
    write.addBindValue(QString::fromUtf8(QJsonDocument(was).toJson(QJsonDocument::Compact)));
    write.addBindValue(dir);
    write.exec();
}

} // namespace velmora
