// The stored loudness of a record's versions put into its versions answer: the same song in
// every version and the whole album, what cannot be measured, the mastering notes against the
// first version, and what is still to be measured.
#include "library/details/loudness.h"

#include "audio/compare/trackalignment.h"
#include "common/loc.h"
#include "library/families/mastering.h"

#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtSql/QSqlQuery>

#include <map>

namespace velmora {

namespace {

// May stand at the end of a row's hint, and is cut off once there are numbers to tell. The leading
// full stop goes with it.
const QString kNotMeasured = QStringLiteral(". Loudness has not been measured yet");

// When a folder has no row or no readable track list, everything here stays empty, and its
// versions are then taken as not measurable.
struct AlbumTracks
{
    QVariantList tracks;
    qint64 mtime = 0;
    QList<int> times;
    QStringList titles;
};

// Several rows often share a folder, and both passes of loudnessGroups need its track times, so
// each folder is read and parsed once per answer. A failed read is remembered as an empty entry
// too.
class AlbumTracksMemo
{
public:
    explicit AlbumTracksMemo(QSqlDatabase &db) : m_query(db)
    {
        m_query.prepare(QStringLiteral("SELECT tracklist, mtime FROM albums WHERE dir=?"));
    }
    const AlbumTracks &get(const QString &dir)
    {
        auto it = m_memo.find(dir);
        if (it != m_memo.end())
            return it->second;
        AlbumTracks a;
        m_query.bindValue(0, dir);
        if (m_query.exec() && m_query.next()) {
            const QByteArray text = m_query.value(0).toString().toUtf8();
            a.mtime = m_query.value(1).toLongLong();
            const QJsonDocument doc = QJsonDocument::fromJson(text);
            if (doc.isArray()) {
                a.tracks = loc::tracklistToFull(dir, doc.array().toVariantList());
                family::readTracklistTimes(text, a.times, a.titles);
            }
        }
        m_query.finish();
        return m_memo.emplace(dir, std::move(a)).first->second;
    }

private:
    QSqlQuery m_query;
    std::map<QString, AlbumTracks> m_memo; // its entries stay where they are while it grows
};

// Relies on the column order of the loudness query, where lufs to secs are columns 2 to 6. A NULL
// is left out, so a missing key means that there is no value.
QVariantMap loudValuesOf(const QSqlQuery &q)
{
    QVariantMap numbers;
    const char *names[] = {"lufs", "lra", "dr", "peak", "secs"};
    for (int k = 0; k < 5; ++k)
        if (!q.value(2 + k).isNull())
            numbers.insert(QString::fromLatin1(names[k]), q.value(2 + k));
    return numbers;
}

int sumOf(const QList<int> &times)
{
    int sum = 0;
    for (int t : times)
        sum += t;
    return sum;
}

} // namespace

// Works in two passes. The first gives each row its stored numbers under "loud" and collects what
// is still to be measured; the second compares each row with one reference row. Without groups it
// returns early and leaves both the answer and targets as they were.
void loudnessGroups(QVariantMap &answer, const QString &dir, QSqlDatabase &db, QList<loud::Target> *targets)
{
    QVariantList groups = answer.value(QStringLiteral("groups")).toList();
    if (groups.isEmpty())
        return;
    // More than one row for a folder means that it offers several sounds, which makes the channel
    // test below stricter.
    QHash<QString, int> rowsOfFolder;
    for (const QVariant &g : std::as_const(groups))
        for (const QVariant &r : g.toMap().value(QStringLiteral("rows")).toList())
            ++rowsOfFolder[r.toMap().value(QStringLiteral("dir")).toString()];
    AlbumTracksMemo memo(db);
    const AlbumTracks &asked = memo.get(dir);
    QSqlQuery stored(db);
    // Track -1 holds the numbers of the whole album, so one query brings both the album and the
    // matched song.
    stored.prepare(QStringLiteral("SELECT track, stamp, lufs, lra, dr, peak, secs, ch FROM loudness WHERE dir=? AND sound=? "
                                  "AND track IN (?, -1)"));
    QList<loud::Target> own, others;

    for (QVariant &g : groups) {
        QVariantMap group = g.toMap();
        QVariantList rows = group.value(QStringLiteral("rows")).toList();
        for (QVariant &r : rows) {
            QVariantMap row = r.toMap();
            const QString folder = row.value(QStringLiteral("dir")).toString();
            const QString wayKind = row.value(QStringLiteral("wayKind")).toString();
            const AlbumTracks &album = memo.get(folder);
            bool unsupported = true;
            int area = -1;
            int track = 0;
            QString sound = QStringLiteral(""); // bound as text: a null one would bind as NULL
            int channels = 0;
            loud::Target target;
            // An album without tracks keeps unsupported at true, whatever the row says about being
            // playable.
            if (!album.tracks.isEmpty())
                unsupported = !row.value(QStringLiteral("playable"), true).toBool();
            if (wayKind == QLatin1String("sacd")) {
                area = row.value(QStringLiteral("wayIndex")).toInt();
                sound = QStringLiteral("a%1").arg(area);
                if (area == 1)
                    unsupported = true;
            } else if (!wayKind.isEmpty()) {
                sound = row.value(QStringLiteral("wayKey")).toString();
                // The channel count comes from the first track's sound with the same key, and
                // stays 0 if none is found.
                for (const QVariant &s : album.tracks.value(0).toMap().value(QStringLiteral("sounds")).toList())
                    if (s.toMap().value(QStringLiteral("key")).toString() == sound)
                        channels = s.toMap().value(QStringLiteral("ch")).toInt();
                // A folder's only row passes with an unknown count of 0, and the stored channel
                // count can still rule it out later. With several rows for the folder, only a
                // sound known to have 2 channels passes.
                if (channels > 2 || (rowsOfFolder.value(folder) > 1 && channels != 2))
                    unsupported = true;
            }
            bool matched = true;
            // The asked album's first song may sit elsewhere in another version, so its place is
            // looked up by times and titles. Without a match the song counts as done, because
            // there is nothing to measure for it and only the whole album can still be owed.
            if (folder != dir) {
                const family::Aligned aligned = family::alignVersionTrack(asked.times, 0, album.times, asked.titles, album.titles);
                matched = aligned.index >= 0 && aligned.same;
                if (matched)
                    track = aligned.index;
                else
                    target.firstDone = true;
            }
            row.insert(QStringLiteral("firstSame"), matched);
            QVariantMap loud;
            const qint64 stamp = loud::stampOf(album.mtime);
            if (!unsupported) {
                stored.bindValue(0, folder);
                stored.bindValue(1, sound);
                stored.bindValue(2, track);
                if (stored.exec()) {
                    while (stored.next()) {
                        // The stamp is derived from the folder's mtime, so numbers taken before
                        // the folder changed are passed over and the folder is measured again.
                        if (stored.value(1).toLongLong() != stamp)
                            continue;
                        if (stored.value(7).toInt() <= 2) {
                            // Earlier meters wrote a DR below zero as none; such a row is measured again.
                            const bool drOwed = stored.value(4).isNull() && !stored.value(2).isNull()
                                                && stored.value(6).toDouble() >= 3.0;
                            if (stored.value(0).toInt() == -1) {
                                loud.insert(QStringLiteral("album"), loudValuesOf(stored));
                                // The numbers are shown even when the DR is owed; only the done
                                // flag stays false, which keeps the row among the targets.
                                target.albumDone = !drOwed;
                            } else if (matched) {
                                loud.insert(QStringLiteral("first"), loudValuesOf(stored));
                                target.firstDone = !drOwed;
                            }
                        } else if (channels != 2) {
                            // A stored result with more than 2 channels rules the row out, unless
                            // the track list says that this sound has 2; then that result is just
                            // ignored.
                            unsupported = true;
                            break;
                        }
                    }
                }
                stored.finish();
            }
            loud.insert(QStringLiteral("track"), track);
            loud.insert(QStringLiteral("sound"), sound);
            loud.insert(QStringLiteral("unsupported"), unsupported);
            // The row can be ruled out after some numbers were already taken over, so they are
            // removed again.
            if (unsupported) {
                loud.remove(QStringLiteral("first"));
                loud.remove(QStringLiteral("album"));
            }
            row.insert(QStringLiteral("loud"), loud);
            if (targets && !unsupported && !(target.firstDone && target.albumDone)) {
                target.dir = folder;
                target.sound = sound;
                target.tracks = album.tracks;
                target.area = wayKind == QLatin1String("sacd") ? area : -1;
                target.first = track;
                target.stamp = stamp;
                (folder == dir ? own : others) << target;
            }
            // The maps and lists taken out of a QVariant are copies. A change reaches the answer
            // only by being put back at each level, from row to rows to group to groups.
            r = row;
        }
        group.insert(QStringLiteral("rows"), rows);
        g = group;
    }

    // The reference: the first version, or the asked album's own row when the first cannot be measured.
    auto unsupportedRow = [](const QVariantMap &row) {
        return row.value(QStringLiteral("loud")).toMap().value(QStringLiteral("unsupported")).toBool();
    };
    int refGroup = -1, refRow = -1;
    QString label = QStringLiteral("A");
    const QVariantList firstRows = groups.value(0).toMap().value(QStringLiteral("rows")).toList();
    if (!firstRows.isEmpty() && !unsupportedRow(firstRows.at(0).toMap())) {
        refGroup = 0;
        refRow = 0;
    } else {
        // Takes the first measurable row of the asked folder. If there is none, refGroup stays -1
        // and no row is compared.
        for (int gi = 0; gi < groups.size() && refGroup < 0; ++gi) {
            const QVariantList rows = groups.at(gi).toMap().value(QStringLiteral("rows")).toList();
            for (int ri = 0; ri < rows.size(); ++ri) {
                const QVariantMap row = rows.at(ri).toMap();
                if (row.value(QStringLiteral("dir")).toString() == dir && !unsupportedRow(row)) {
                    refGroup = gi;
                    refRow = ri;
                    label = QStringLiteral("this album");
                    break;
                }
            }
        }
    }
    if (refGroup >= 0) {
        const QVariantMap ref = groups.at(refGroup).toMap().value(QStringLiteral("rows")).toList().at(refRow).toMap();
        const QVariantMap refLoud = ref.value(QStringLiteral("loud")).toMap();
        const int refLength = sumOf(memo.get(ref.value(QStringLiteral("dir")).toString()).times);
        for (int gi = 0; gi < groups.size(); ++gi) {
            QVariantMap group = groups.at(gi).toMap();
            QVariantList rows = group.value(QStringLiteral("rows")).toList();
            for (int ri = 0; ri < rows.size(); ++ri) {
                if (gi == refGroup && ri == refRow)
                    continue;
                QVariantMap row = rows.at(ri).toMap();
                if (unsupportedRow(row))
                    continue;
                const QVariantMap loud = row.value(QStringLiteral("loud")).toMap();
                const int length = sumOf(memo.get(row.value(QStringLiteral("dir")).toString()).times);
                const int longer = std::max(refLength, length);
                // Below 400 seconds the totals may differ by 3 seconds, from there on by a
                // hundredth of the longer one: 27 seconds for an album of 2700.
                const int tolerance = longer < 400 ? 3 : longer / 100;
                const bool sameLength = refLength > 0 && length > 0 && std::abs(refLength - length) <= tolerance;
                QString key;
                // Whole albums are compared only if their lengths agree, since added tracks would
                // shift the album's numbers. Otherwise the same first song is used, and if either
                // side lacks it the row gets no note.
                if (refLoud.contains(QStringLiteral("album")) && loud.contains(QStringLiteral("album")) && sameLength)
                    key = QStringLiteral("album");
                else if (refLoud.contains(QStringLiteral("first")) && loud.contains(QStringLiteral("first")))
                    key = QStringLiteral("first");
                else
                    continue;
                const loud::LoudNumbers a = loud::loudNumbers(ref, refLoud.value(key).toMap());
                const loud::LoudNumbers here = loud::loudNumbers(row, loud.value(key).toMap());
                const QString text = loud::masteringText(a, here, key == QLatin1String("album"), label);
                if (text.isEmpty())
                    continue;
                const loud::MasteringNote note = loud::masteringNote(a, here);
                row.insert(QStringLiteral("relLoud"), QVariantMap{{QStringLiteral("kind"), note.kind},
                                                                  {QStringLiteral("label"), note.label},
                                                                  {QStringLiteral("detail"), note.detail}});
                QString hint = row.value(QStringLiteral("hint")).toString();
                // A hint of "Stereo. Loudness has not been measured yet" is cut to "Stereo" and
                // then becomes "Stereo. " followed by the mastering text. A hint that already ends
                // in a full stop gets only a space.
                if (hint.endsWith(kNotMeasured))
                    hint.chop(kNotMeasured.size());
                if (hint.isEmpty())
                    hint = text;
                else
                    hint += (hint.endsWith(QLatin1Char('.')) ? QStringLiteral(" ") : QStringLiteral(". ")) + text;
                row.insert(QStringLiteral("hint"), hint);
                rows[ri] = row;
            }
            group.insert(QStringLiteral("rows"), rows);
            groups[gi] = group;
        }
    }
    answer.insert(QStringLiteral("groups"), groups);
    // The asked album's own sounds come first in the list, ahead of those of the other versions.
    if (targets)
        *targets = own + others;
}

} // namespace velmora
