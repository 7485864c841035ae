// The lengths index and identification of a folder by its track lengths.
#include "records/albumdbformat.h"
#include "records/albumdbopen.h"
#include "records/ioprobe.h"
#include "records/matcher.h"
#include "records/matcher_p.h"
#include "records/namefolding.h"
#include "records/namesimilarity.h"
#include "records/resumablebuild_p.h"
#include "records/significantwords.h"

#include <QtCore/QDebug>
#include <QtSql/QSqlQuery>

#include <algorithm>
#include <mutex>

namespace velmora::mb {
namespace {

// Both the build and the repair use this statement. The primary key of durfp spans all seven
// columns, so inserting a fingerprint that is already there changes nothing and raises no error.
const QString durationsInsert =
    QStringLiteral("insert or ignore into durfp(n,dur,s1,s2,smin,smin2,rid) values(?,?,?,?,?,?,?)");

// Positions 0 to 6 follow the column list of durationsInsert, so a column moved there has to move
// here too. The batch builder and the repair both take this function as their binder.
void bindFingerprint(QSqlQuery &q, const LengthsFingerprint &print)
{
    q.bindValue(0, print.n);
    q.bindValue(1, print.dur);
    q.bindValue(2, print.s1);
    q.bindValue(3, print.s2);
    q.bindValue(4, print.smin);
    q.bindValue(5, print.smin2);
    q.bindValue(6, print.rid);
}

// Two bytes per track, low byte first: the bytes 44 and 1 give 44 + 256 = 300 seconds, and the
// largest possible length is 65535. The index is not checked here; lengthsFit compares the size of
// secs with the track count before it calls.
qint32 secondsAt(const QByteArray &secs, qsizetype i)
{
    const auto *bytes = reinterpret_cast<const uchar *>(secs.constData());
    return bytes[2 * i] + 256 * bytes[2 * i + 1];
}

// The outcome of comparing one run of lengths with the folder's.
struct Comparison
{
    // Stays false until both limits have been met. The largest difference means something only
    // when this is true, because a failed comparison stops early.
    bool passed = false;
    qint32 largest = 0;
};

// Two limits apply: no single track may differ by more than tolerance, and all differences
// together may not exceed sumLimit. The release list needs at least as many entries as the
// folder's, since the loop runs over the folder.
Comparison compareLengths(const QList<qint32> &release, const QList<qint32> &folder, int tolerance, qint64 sumLimit)
{
    Comparison c;
    qint64 sum = 0;
    for (qsizetype i = 0; i < folder.size(); ++i) {
        // Widened to 64 bits before subtracting, so that extreme lengths cannot overflow.
        const qint64 difference = qAbs(qint64(release.at(i)) - qint64(folder.at(i)));
        if (difference > tolerance)
            return c;
        sum += difference;
        c.largest = qMax(c.largest, qint32(difference));
    }
    c.passed = sum <= sumLimit;
    return c;
}

// Whether one release's lengths (secs, with its discs) fit the folder's as so many layers; fills
// the layers, the order and the largest difference of out.
bool lengthsFit(const QByteArray &secs, const QString &discText, const Durations &durations, const QList<qint32> &sorted,
                int layers, int tolerance, int kind, LengthsCandidate *out, bool *inOrder)
{
    const qsizetype count = durations.size();
    // This check keeps secondsAt within the array. Ten files tried as two layers need 20 lengths,
    // that is 40 bytes; the division ignores an odd byte at the end.
    if (secs.size() / 2 != count * layers)
        return false;
    // Several layers must also show in the disc list: ten files as two layers need "10,10". A DVD
    // or Blu-ray may instead hold them all on one disc, listed as "20". An entry that is not a
    // number reads as 0 and fails. With one layer the disc list is not looked at, so a two-disc
    // album kept in one folder still fits.
    if (layers > 1) {
        QStringList discs = discText.split(QLatin1Char(','), Qt::SkipEmptyParts);
        const bool oneDisc = (kind == MediumDvd || kind == MediumBluRay) && discs.size() == 1
                             && discs.first().toLongLong() == count * layers;
        if (!oneDisc) {
            if (discs.size() != layers)
                return false;
            for (const QString &entry : discs) {
                if (entry.toLongLong() != count)
                    return false;
            }
        }
    }
    // Built aside, so out and inOrder stay untouched when a later layer fails.
    LengthsCandidate candidate;
    candidate.layers = layers;
    bool allInOrder = true;
    // Sorted lengths no longer tell which track is which, so the comparison by sorted lengths is
    // held to a tighter limit than the one in order.
    const int sortedTolerance = qMin(tolerance, 5);
    for (int k = 0; k < layers; ++k) {
        QList<qint32> layer;
        layer.reserve(count);
        for (qsizetype i = 0; i < count; ++i) {
            const qint32 length = secondsAt(secs, k * count + i);
            // One zero length rejects the whole release, not just this layer.
            if (length == 0)
                return false;
            layer.append(length);
        }
        // The differences may average 5 seconds per track. With ten tracks and a tolerance of 8,
        // one track may be 8 seconds off, but all ten together no more than 50.
        Comparison c = compareLengths(layer, durations, tolerance, 5 * count);
        if (!c.passed) {
            // With five tracks or fewer only the given order counts, as a handful of sorted
            // lengths would fit unrelated records too easily.
            if (count <= 5)
                return false;
            // The folder's lengths arrive already sorted, so only the layer is sorted here. The
            // sum limit drops from 5 to 2 seconds per track.
            std::sort(layer.begin(), layer.end());
            c = compareLengths(layer, sorted, sortedTolerance, 2 * count);
            if (!c.passed)
                return false;
            // One layer out of order marks the whole candidate, even when its other layers fit in
            // order.
            candidate.anotherOrder = true;
            allInOrder = false;
        }
        candidate.largestDifference = qMax(candidate.largestDifference, c.largest);
    }
    *out = candidate;
    *inOrder = allInOrder;
    return true;
}

// The rest of a fitting candidate from its release row (columns as in "a release by its durations").
bool fillCandidate(const Matcher &matcher, const QSqlQuery &row, int kind, LengthsCandidate *candidate)
{
    // Runs after lengthsFit, whose layers, order and largest difference are carried over from the
    // candidate. Columns 8 and 9, the lengths and discs, are skipped because lengthsFit has
    // already used them.
    Match &m = candidate->match;
    m.releaseId = row.value(0).toLongLong();
    m.mbid = mbidText(row.value(1).toByteArray());
    // A release whose identifier yields no text is dropped by the caller, even though its lengths
    // fit.
    if (m.mbid.isEmpty())
        return false;
    m.artist = row.value(2).toString();
    m.title = row.value(3).toString();
    m.trackCount = row.value(4).toInt();
    m.year = yearOf(row.value(5).toString());
    m.hasArt = (row.value(6).toLongLong() & 1) != 0;
    m.anotherOrder = candidate->anotherOrder;
    m.discCount = candidate->layers;
    // Editions and the largest difference are placeholders here; identifyByDurations sets them for
    // the winner once all candidates are known.
    m.editions = 0;
    m.largestDifference = -1;
    candidate->album = row.value(7).toLongLong();
    candidate->status = row.value(10).toInt();
    candidate->mediumFit = matcher.mediumFit(kind, row.value(11).toString());
    return true;
}

// A preference, not a filter: an unsuitable candidate still wins when nothing better fits. Kinds
// not named here accept any number of layers equally.
bool suitsMedium(const LengthsCandidate &c, int kind)
{
    if (kind == MediumSacd)
        return c.layers > 1;
    if (kind == MediumFile || kind == MediumCd)
        return c.layers == 1;
    return true;
}

bool isBootlegOrPseudo(const LengthsCandidate &c)
{
    return c.status == 3 || c.status == 4;
}

// The first criterion that differs decides, so a smaller length difference never outweighs a
// better medium. Lower is better for mediumFit, difference and year. The identifier comes last so
// that otherwise equal releases keep a fixed order, whatever order the database returned them in.
bool betterCandidate(const LengthsCandidate &a, const LengthsCandidate &b, int kind)
{
    const bool suitA = suitsMedium(a, kind);
    const bool suitB = suitsMedium(b, kind);
    if (suitA != suitB)
        return suitA;
    if (a.mediumFit != b.mediumFit)
        return a.mediumFit < b.mediumFit;
    if (a.largestDifference != b.largestDifference)
        return a.largestDifference < b.largestDifference;
    if (isBootlegOrPseudo(a) != isBootlegOrPseudo(b))
        return !isBootlegOrPseudo(a);
    if (a.match.hasArt != b.match.hasArt)
        return a.match.hasArt;
    if (a.match.year != b.match.year)
        return a.match.year < b.match.year;
    return a.match.mbid < b.match.mbid;
}

// A placeholder artist says nothing about who plays, so it agrees with every name. Otherwise one
// shared significant word is enough when the similarity stays below 0.6.
bool artistsAlike(const QString &a, const QString &b)
{
    if (isPlaceholderArtist(a) || isPlaceholderArtist(b))
        return true;
    if (nameSimilarity(a, b) >= 0.6)
        return true;
    return significantWords(a).intersects(significantWords(b));
}

} // namespace

bool Matcher::buildLengthsIndex(const std::function<bool()> &keepGoing,
                                const std::function<void(qint64, qint64)> &progress, QString *error)
{
    if (!isOpen())
        return false;
    // The state is read only after the lock is held: a second caller that waited for another build
    // of the same file then finds the index ready and returns without building again.
    std::lock_guard<std::mutex> lock(buildLock(d->path));
    const IndexState state = lengthsIndexState();
    if (state == IndexState::Ready)
        return true;
    build::Plan plan;
    plan.path = d->path;
    // The suffix differs from the one used for repairs, since Qt replaces an open connection when
    // another is added under the same name.
    plan.connectionName = d->connectionName + QStringLiteral("-lenwrite");
    plan.state = state;
    plan.what = "the lengths index";
    // The stamp table goes first. If only that drop takes effect, the index reads as absent
    // instead of a stamp vouching for a table that is gone.
    plan.dropStatements = {QStringLiteral("drop table if exists durfp_meta"), QStringLiteral("drop table if exists durfp")};
    // Without rowid, the table is stored in the order of its key. A search for one track count and
    // a range of durations therefore reads one contiguous stretch, which is why n and dur lead the
    // key.
    plan.createStatements = {
        QStringLiteral("create table if not exists durfp(n int, dur int, s1 int, s2 int, smin int, smin2 int, rid int, "
                       "primary key(n, dur, s1, s2, smin, smin2, rid)) without rowid"),
        QStringLiteral("create table if not exists durfp_meta(schema int, ident text, last int, done int, at int)")};
    plan.metaTable = QStringLiteral("durfp_meta");
    // Each batch continues after the last id instead of using an offset, so the order by id is
    // essential. Releases without a duration get no row.
    plan.batchStatement = QStringLiteral("select r.id, r.ntracks, r.dur, t.secs from release r join tracklist t on t.id = "
                                         "r.id where r.id > ? and r.dur is not null order by r.id limit ?");
    plan.batchLabel = "the durations of a release";
    plan.batchSize = 200000;
    plan.insertStatement = durationsInsert;
    const std::function<qint64(const QSqlQuery &, QList<LengthsFingerprint> &)> collect =
        [](const QSqlQuery &q, QList<LengthsFingerprint> &rows) {
            const qint64 id = q.value(0).toLongLong();
            LengthsFingerprint print;
            if (lengthsFingerprintOf(id, q.value(1).toInt(), q.value(2).toInt(), q.value(3).toByteArray(), &print))
                rows.append(print);
            // The id is returned even when no fingerprint could be made, so the position still
            // moves past that release.
            return id;
        };
    if (!build::runBatches<LengthsFingerprint>(plan, collect, bindFingerprint, keepGoing, progress, error))
        return false;
    // Lookups through this matcher can use the index from now on without asking for its state
    // again.
    d->lengthsIndexReady = true;
    d->lengthsIndexWanted = false;
    return true;
}

// The old rows of the given releases are deleted and made anew from their current track lists. A
// release that no longer yields a fingerprint just loses its rows. An empty list returns false
// without touching the stamp.
bool Matcher::repairLengthsIndex(const QList<qint64> &releaseIds)
{
    if (!isOpen() || releaseIds.isEmpty())
        return false;
    build::RepairPlan plan;
    plan.path = d->path;
    plan.connectionName = d->connectionName + QStringLiteral("-lenfix");
    plan.deleteStatement = QStringLiteral("delete from durfp where rid in (%1)");
    plan.readStatement = QStringLiteral("select r.ntracks, r.dur, t.secs from release r join tracklist t on t.id = r.id "
                                        "where r.id = ?");
    plan.readLabel = "one release's durations";
    plan.insertStatement = durationsInsert;
    plan.insertLabel = "writing the durations index";
    // An update changes an existing stamp row and never creates one, and it leaves the schema
    // number as it was.
    plan.stampStatement = QStringLiteral("update durfp_meta set ident=?, last=?, done=1");
    plan.stampLabel = "stamping the durations index";
    const std::function<void(qint64, const QSqlQuery &, QList<LengthsFingerprint> &)> rowsOf =
        [](qint64 id, const QSqlQuery &q, QList<LengthsFingerprint> &rows) {
            LengthsFingerprint print;
            if (lengthsFingerprintOf(id, q.value(0).toInt(), q.value(1).toInt(), q.value(2).toByteArray(), &print))
                rows.append(print);
        };
    return build::repairRows<LengthsFingerprint>(plan, releaseIds, rowsOf, bindFingerprint);
}

// The answer holds album ids, each once, not release ids. There is no slower path: without a ready
// index the list is empty. Two lengths are the minimum because the query compares the first two
// tracks.
QList<qint64> Matcher::releasesByLengths(const Durations &durations, int tolerance, int limit) const
{
    if (!isOpen() || durations.size() < 2)
        return {};
    if (!d->lengthsIndexReady) {
        if (lengthsIndexState() != IndexState::Ready)
            return {};
        d->lengthsIndexReady = true;
    }
    qint64 sum = 0;
    for (qint32 length : durations) {
        if (length <= 0)
            return {};
        sum += length;
    }
    QSqlQuery q(database());
    q.setForwardOnly(true);
    if (!prepareOrWarn(q, QStringLiteral("select d.rid, r.album from durfp d join release r on r.id = d.rid where d.n = ? "
                                         "and d.dur between ? and ? and abs(d.s1-?) <= ? and abs(d.s2-?) <= ? limit 400"),
                       "releases by their lengths"))
        return {};
    q.addBindValue(qint64(durations.size()));
    // The total may differ by twice the tolerance, however many tracks there are: a sum of 2400
    // with a tolerance of 3 searches 2394 to 2406.
    q.addBindValue(sum - 2 * qint64(tolerance));
    q.addBindValue(sum + 2 * qint64(tolerance));
    q.addBindValue(durations.at(0));
    q.addBindValue(tolerance);
    q.addBindValue(durations.at(1));
    q.addBindValue(tolerance);
    QList<qint64> albums;
    if (!askPrepared(q))
        return albums;
    // Several releases of one album count once towards the limit, and releases without an album
    // are passed over.
    while (albums.size() < limit && q.next()) {
        const qint64 album = q.value(1).toLongLong();
        if (album > 0 && !albums.contains(album))
            albums.append(album);
    }
    if (!rowsReadWhole(q))
        return {};
    return albums;
}

Match Matcher::identifyByDurations(const Durations &durations, int tolerance, int kind) const
{
    IoStep step("μήκη");
    Match answer;
    if (!isOpen() || durations.isEmpty())
        return answer;

    const qsizetype count = durations.size();
    qint64 sum = 0;
    for (qint32 length : durations)
        sum += length;
    // The same cap of 5 seconds that lengthsFit puts on its average difference, so the search
    // range below is no narrower than what the comparison can accept.
    const qint64 slack = qMin(tolerance, 5);
    QList<qint32> sorted = durations;
    std::sort(sorted.begin(), sorted.end());

    // Without the index the search still runs, only by the slower query. The wanted flag records
    // that it was missed, and buildLengthsIndex clears it.
    if (!d->lengthsIndexReady) {
        if (lengthsIndexState() == IndexState::Ready)
            d->lengthsIndexReady = true;
        else
            d->lengthsIndexWanted = true;
    }
    const QSqlDatabase db = database();
    const QString columns = QStringLiteral("select r.id, r.gid, r.artist, r.title, r.ntracks, r.date, r.art, r.album, "
                                           "t.secs, t.discs, r.status, r.formats from release r join tracklist t on "
                                           "t.id = r.id where ");
    if (ioProbeOn()) {
        qInfo().noquote() << QStringLiteral("[io]   byDurations: %1")
                                 .arg(d->lengthsIndexReady ? QStringLiteral("label") : QStringLiteral("the long way"));
    }

    QList<LengthsCandidate> candidates;
    bool anyInOrder = false;
    const auto keep = [&](const LengthsCandidate &candidate, bool inOrder) {
        candidates.append(candidate);
        anyInOrder = anyInOrder || inOrder;
    };

    // All three layer counts are tried and their candidates pooled. Ten files with a sum of 2400
    // and a slack of 5 look for 10 tracks in 2350 to 2450 seconds, then 20 tracks in 4700 to 4900,
    // then 30 in 7050 to 7350.
    for (int layers = 1; layers <= 3; ++layers) {
        const qint64 tracks = count * layers;
        const qint64 low = (sum - slack * count) * layers;
        const qint64 high = (sum + slack * count) * layers;
        bool longWay = !d->lengthsIndexReady;
        if (!longWay) {
            // The index's rows with their lengths: most fail the comparison, and only those that pass
            // have their release read, through one statement prepared once.
            const bool signature = durations.at(0) > 0 && sorted.at(0) > 0
                                   && (count < 2 || (durations.at(1) > 0 && sorted.at(1) > 0));
            // The index is made from the track lists, so each of its rows has one in a sound file.
            QString statement = QStringLiteral("select d.rid, t.secs, t.discs, t.id is null from durfp d left join tracklist t "
                                               "on t.id = d.rid where d.n = ? and d.dur between ? and ?");
            // The condition on the two shortest tracks joins in from six files, the same point at
            // which lengthsFit begins to accept another order. Below that only the first two
            // tracks can match.
            if (signature) {
                statement += QStringLiteral(" and ((abs(d.s1-?) <= ? and abs(d.s2-?) <= ?)");
                statement += count < 6 ? QStringLiteral(")")
                                       : QStringLiteral(" or (abs(d.smin-?) <= ? and abs(d.smin2-?) <= ?))");
            }
            QSqlQuery *q = prepared(statement, "releases in the lengths index");
            QList<QPair<qint64, LengthsCandidate>> fitting;
            // Runs parallel to fitting: the same position belongs to the same release.
            QList<bool> fittingInOrder;
            if (q) {
                // The values must follow the question marks of the statement: three without a
                // signature, seven with one, eleven from six files up. A folder with one file
                // binds its only length twice, as there is no second to read.
                QVariantList values{tracks, low, high};
                if (signature) {
                    values << durations.at(0) << tolerance << (count > 1 ? durations.at(1) : durations.at(0)) << tolerance;
                    if (count >= 6)
                        values << sorted.at(0) << slack << sorted.at(1) << slack;
                }
                for (int i = 0; i < values.size(); ++i)
                    q->bindValue(i, values.at(i));
            }
            if (q && q->exec()) {
                bool lost = false;
                while (!lost && q->next()) {
                    // The left join keeps an index row whose track list is missing, so it can be
                    // noticed; an inner join would drop it silently. The identification then ends
                    // with an empty answer.
                    if (q->value(3).toBool()) {
                        noteMissingRow(QStringLiteral("a release of the lengths index has no track list"));
                        lost = true;
                        break;
                    }
                    LengthsCandidate candidate;
                    bool inOrder = false;
                    if (lengthsFit(q->value(1).toByteArray(), q->value(2).toString(), durations, sorted, layers, tolerance,
                                   kind, &candidate, &inOrder)) {
                        fitting.append({q->value(0).toLongLong(), candidate});
                        fittingInOrder.append(inOrder);
                    }
                }
                const bool whole = rowsReadWhole(*q);
                // The statement is kept for reuse, so it is reset here before any way out and
                // before the releases are read.
                q->finish();
                if (!whole || lost)
                    return answer;
                QSqlQuery *byId = fitting.isEmpty()
                                      ? nullptr
                                      : prepared(columns + QStringLiteral("r.id = ?"), "a release by its durations");
                for (qsizetype i = 0; byId && i < fitting.size(); ++i) {
                    byId->bindValue(0, fitting.at(i).first);
                    LengthsCandidate &candidate = fitting[i].second;
                    if (!askPrepared(*byId)) {
                        byId->finish();
                        continue;
                    }
                    if (byId->next()) {
                        if (fillCandidate(*this, *byId, kind, &candidate))
                            keep(candidate, fittingInOrder.at(i));
                    } else if (rowsReadWhole(*byId)) {
                        // No row after a complete read means the release really is missing, and
                        // the identification ends without an answer.
                        byId->finish();
                        noteMissingRow(QStringLiteral("a track list has no release"));
                        return answer;
                    }
                    byId->finish();
                }
            } else {
                if (q) {
                    noteFailedQuestion(q->lastError());
                    q->finish();
                }
                // A failed index query falls back to the slower one for this layer count only; the
                // next count tries the index again.
                longWay = true;
            }
        }
        if (longWay) {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            if (prepareOrWarn(q, columns + QStringLiteral("r.ntracks = ? and r.dur between ? and ?"), "candidate releases")) {
                q.addBindValue(tracks);
                q.addBindValue(low);
                q.addBindValue(high);
                if (askPrepared(q)) {
                    while (q.next()) {
                        LengthsCandidate candidate;
                        bool inOrder = false;
                        // The lengths are compared first, so the release fields are filled in only
                        // for rows that fit.
                        if (lengthsFit(q.value(8).toByteArray(), q.value(9).toString(), durations, sorted, layers,
                                       tolerance, kind, &candidate, &inOrder)
                            && fillCandidate(*this, q, kind, &candidate))
                            keep(candidate, inOrder);
                    }
                    if (!rowsReadWhole(q))
                        return answer;
                }
            }
        }
    }

    // One candidate with every layer in order outweighs all reordered ones, even those with a
    // different layer count.
    if (anyInOrder) {
        candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                        [](const LengthsCandidate &c) { return c.anotherOrder; }),
                         candidates.end());
    }
    if (candidates.isEmpty())
        return answer;
    std::sort(candidates.begin(), candidates.end(),
              [kind](const LengthsCandidate &a, const LengthsCandidate &b) { return betterCandidate(a, b, kind); });

    const LengthsCandidate &best = candidates.first();
    answer = best.match;
    int different = 0;
    for (qsizetype i = 1; i < candidates.size(); ++i) {
        const LengthsCandidate &other = candidates.at(i);
        // Releases of the best candidate's album are the same record. Album 0 means none is known,
        // so then only title and artist decide.
        if (best.album != 0 && other.album == best.album)
            continue;
        const bool titleAlike = nameSimilarity(best.match.title, other.match.title) >= 0.8;
        const bool artistAlike = artistsAlike(best.match.artist, other.match.artist);
        if (!(titleAlike && artistAlike))
            ++different;
    }
    // With the best in album 7, another release of album 7 and a like-named one by the same artist
    // in album 9 leave the certainty at 2. One unrelated title lowers it to 1.
    answer.certainty = different == 0 ? 2 : 1;
    answer.largestDifference = best.largestDifference;
    // Tracks of nearly equal length fit many records by chance, so even an undisputed match is
    // lowered to 1.
    if (answer.certainty == 2 && durations.nearlyAllSameLength()) {
        answer.certainty = 1;
        answer.nearlySameLength = true;
    }
    // The best counts itself, so a known album gives at least 1 and an unknown one stays at 0.
    // Three releases of its album with equal layers and differences of 1, 1 and 4 seconds give 2
    // editions.
    int editions = 0;
    for (const LengthsCandidate &c : std::as_const(candidates)) {
        if (best.album != 0 && c.album == best.album && c.layers == best.layers
            && c.largestDifference == best.largestDifference)
            ++editions;
    }
    answer.editions = editions;

    const QString base = best.anotherOrder ? QStringLiteral("same lengths in another order") : QStringLiteral("same lengths");
    if (different >= 1) {
        answer.reason = QStringLiteral("%1 fit %2 different records").arg(base).arg(different + 1);
    } else {
        // Ten files matching two layers within 2 seconds, with three equal editions, read "same
        // lengths, 10 tracks within 2 s, 2 layers, one of 3 editions".
        answer.reason = QStringLiteral("%1, %2 tracks within %3 s").arg(base).arg(count).arg(best.largestDifference);
        if (best.layers > 1)
            answer.reason += QStringLiteral(", %1 layers").arg(best.layers);
        if (editions > 1)
            answer.reason += QStringLiteral(", one of %1 editions").arg(editions);
    }
    if (answer.nearlySameLength)
        answer.reason += QStringLiteral(", but the tracks are nearly all the same length");
    return answer;
}

} // namespace velmora::mb
