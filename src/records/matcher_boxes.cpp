// The box-set index and identification of one disc of a box set by the shape of its lengths.
#include "records/albumdbformat.h"
#include "records/albumdbopen.h"
#include "records/ioprobe.h"
#include "records/matcher.h"
#include "records/matcher_p.h"
#include "records/resumablebuild_p.h"

#include <QtSql/QSqlQuery>

#include <mutex>

namespace velmora::mb {
namespace {

// Used by both the build and the repair. The primary key spans all four columns, so "or ignore"
// lets a row that is already there pass without an error.
const QString boxInsert = QStringLiteral("insert or ignore into boxdisc(n,bucket,tl,off) values(?,?,?,?)");

// The positions follow boxInsert, where tl comes before off; BoxDiscRow declares them the other
// way round.
void bindBoxDisc(QSqlQuery &q, const BoxDiscRow &row)
{
    q.bindValue(0, row.n);
    q.bindValue(1, row.bucket);
    q.bindValue(2, row.tl);
    q.bindValue(3, row.off);
}

} // namespace

bool Matcher::buildBoxSetIndex(const std::function<bool()> &keepGoing,
                               const std::function<void(qint64, qint64)> &progress, QString *error)
{
    if (!isOpen())
        return false;
    std::lock_guard<std::mutex> lock(buildLock(d->path));
    // Read only once the lock is held: a caller that waited for another build of the same file
    // then finds the index Ready and does no work.
    const IndexState state = boxIndexState();
    if (state == IndexState::Ready)
        return true;
    build::Plan plan;
    plan.path = d->path;
    // Writing needs a connection of its own, under its own name, since the Matcher's is read-only.
    plan.connectionName = d->connectionName + QStringLiteral("-boxwrite");
    plan.state = state;
    plan.what = "the box-set index";
    plan.dropStatements = {QStringLiteral("drop table if exists boxdisc_meta"), QStringLiteral("drop index if exists i_boxdisc"),
                           QStringLiteral("drop table if exists boxdisc")};
    // Without a rowid the table is stored in primary key order. With n and bucket leading, the
    // search for one n and a range of buckets reads one contiguous stretch.
    plan.createStatements = {
        QStringLiteral("create table if not exists boxdisc(n int, bucket int, tl int, off int, "
                       "primary key(n, bucket, tl, off)) without rowid"),
        QStringLiteral("create table if not exists boxdisc_meta(schema int, ident text, last int, done int, at int)")};
    plan.metaTable = QStringLiteral("boxdisc_meta");
    // Asking for ids above the last one seen, in id order, lets a build go on from any id without
    // counting past earlier rows.
    plan.batchStatement = QStringLiteral("select id, discs, secs from tracklist where id > ? order by id limit ?");
    plan.batchLabel = "the track lists of a box set";
    plan.batchSize = 100000;
    plan.insertStatement = boxInsert;
    const std::function<qint64(const QSqlQuery &, QList<BoxDiscRow> &)> collect =
        [](const QSqlQuery &q, QList<BoxDiscRow> &rows) {
            const qint64 id = q.value(0).toLongLong();
            const QString discs = q.value(1).toString();
            // A list without a comma is a single disc and gets no row, but its id is still
            // returned as the one last read.
            if (discs.contains(QLatin1Char(',')))
                boxDiscRowsOf(id, discs, q.value(2).toByteArray(), rows);
            return id;
        };
    if (!build::runBatches<BoxDiscRow>(plan, collect, bindBoxDisc, keepGoing, progress, error))
        return false;
    // Spares identifyByBoxShape the check of the index's state and withdraws its request for a
    // build.
    d->boxIndexReady = true;
    d->boxIndexWanted = false;
    return true;
}

bool Matcher::repairBoxSetIndex(const QList<qint64> &trackListIds)
{
    if (!isOpen() || trackListIds.isEmpty())
        return false;
    build::RepairPlan plan;
    plan.path = d->path;
    plan.connectionName = d->connectionName + QStringLiteral("-boxfix");
    // Rows go by tl alone: once a track list has changed, its old n, bucket and off can no longer
    // be worked out from it.
    plan.deleteStatement = QStringLiteral("delete from boxdisc where tl in (%1)");
    plan.readStatement = QStringLiteral("select id, discs, secs from tracklist where id = ?");
    plan.readLabel = "one track list";
    plan.insertStatement = boxInsert;
    plan.insertLabel = "writing the box-set index";
    plan.stampStatement = QStringLiteral("update boxdisc_meta set ident=?, last=?, done=1");
    plan.stampLabel = "stamping the box-set index";
    // Unlike the full build, a single disc is given its row too.
    const std::function<void(qint64, const QSqlQuery &, QList<BoxDiscRow> &)> rowsOf =
        [](qint64 id, const QSqlQuery &q, QList<BoxDiscRow> &rows) {
            boxDiscRowsOf(id, q.value(1).toString(), q.value(2).toByteArray(), rows);
        };
    return build::repairRows<BoxDiscRow>(plan, trackListIds, rowsOf, bindBoxDisc);
}

Match Matcher::identifyByBoxShape(const Durations &durations, const QString &naming) const
{
    IoStep step("κουτιά");
    Match answer;
    const qsizetype count = durations.size();
    if (!isOpen() || count < 4)
        return answer;
    // Only a Ready state is remembered. Any other is checked again on the next call, so an index
    // finished meanwhile gets used; until then boxIndexWanted records that a folder could have
    // used it.
    if (!d->boxIndexReady) {
        if (boxIndexState() != IndexState::Ready) {
            d->boxIndexWanted = true;
            return answer;
        }
        d->boxIndexReady = true;
    }
    qint64 sum = 0;
    for (qint32 length : durations)
        sum += length;
    const qint64 bucket = sum / 10;
    // Each track may be 2 s off, so the totals may differ by 2 * count seconds, or count / 5
    // buckets; the 1 covers the rounding. Twelve tracks may differ by 24 s, which can shift the
    // bucket by 3, and 12 / 5 + 1 is 3.
    const qint64 slack = count / 5 + 1;

    const QSqlDatabase db = database();
    QSqlQuery discs(db);
    discs.setForwardOnly(true);
    if (!prepareOrWarn(discs, QStringLiteral("select b.tl, b.off, t.secs from boxdisc b join tracklist t on t.id = b.tl "
                                             "where b.n = ? and b.bucket between ? and ?"),
                       "a box set by its shape"))
        return answer;
    discs.addBindValue(qint64(count));
    discs.addBindValue(bucket - slack);
    discs.addBindValue(bucket + slack);
    if (!askPrepared(discs))
        return answer;

    // A naming without words of three characters or more leaves this set empty; no release can
    // then share a word with it and the answer stays empty.
    const QSet<QString> namingWords = wordSetOf(naming);
    QSqlQuery release(db);
    const bool releaseReady =
        prepareOrWarn(release, QStringLiteral("select r.id, r.gid, r.artist, r.title, r.ntracks, r.date, r.art, t.discs "
                                              "from release r join tracklist t on t.id = r.id where t.id = ?"),
                      "the releases of a box set");
    // Above any difference that can be accepted, as a fitting disc is at most 2 s off.
    qint32 best = 1000;
    while (discs.next()) {
        const qint64 tl = discs.value(0).toLongLong();
        const qint64 off = discs.value(1).toLongLong();
        const QByteArray secs = discs.value(2).toByteArray();
        // The row comes from the index but the lengths from the track list itself; a disc that
        // does not lie inside the blob is passed over before any byte is read.
        if (off < 0 || secs.size() / 2 < off + count)
            continue;
        const auto *bytes = reinterpret_cast<const uchar *>(secs.constData());
        qint32 difference = 0;
        bool fits = true;
        for (qsizetype i = 0; i < count && fits; ++i) {
            const qint64 at = off + i;
            const qint32 length = bytes[2 * at] + 256 * bytes[2 * at + 1];
            const qint64 apart = qAbs(qint64(length) - qint64(durations.at(i)));
            // A stored length of 0 never fits, even against a folder track of 0 s. The loop ends
            // at the first misfit.
            fits = length != 0 && apart <= 2;
            difference = qMax(difference, qint32(apart));
        }
        // Only a strictly smaller difference goes on, so of equally close discs the first one met
        // stays, and the release is looked up only for a disc that could win.
        if (!fits || difference >= best || !releaseReady)
            continue;
        release.bindValue(0, tl);
        if (!askPrepared(release) || !release.next())
            continue;
        const QSet<QString> words = wordSetOf(release.value(2).toString()) + wordSetOf(release.value(3).toString());
        // Equal lengths alone can be chance, so the release's artist or title must share at least
        // one word with the folder's naming.
        if (!words.intersects(namingWords))
            continue;

        const QStringList entries = release.value(7).toString().split(QLatin1Char(','));
        qint64 before = 0;
        int disc = 0;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            // The disc is the one whose first track is at off: with counts "10,12,9" and off 22,
            // before reaches 22 at the third entry, so disc is 3. It stays 0 when no disc begins
            // there, and the reason then says 1.
            if (before == off)
                disc = int(i) + 1;
            before += entries.at(i).toLongLong();
        }
        Match m;
        m.certainty = 2;
        m.releaseId = release.value(0).toLongLong();
        m.mbid = mbidText(release.value(1).toByteArray());
        // Left before best is changed, so a release without a usable id does not keep a later disc
        // from winning.
        if (m.mbid.isEmpty()) {
            release.finish();
            continue;
        }
        m.artist = release.value(2).toString();
        m.title = release.value(3).toString();
        m.trackCount = release.value(4).toInt();
        m.year = yearOf(release.value(5).toString());
        m.hasArt = (release.value(6).toLongLong() & 1) != 0;
        m.reason = QStringLiteral("disc %1 of %2 in a set, same lengths within %3 s")
                       .arg(disc == 0 ? 1 : disc)
                       .arg(entries.size())
                       .arg(difference);
        release.finish();
        answer = m;
        // Set together with answer, so that the next disc is measured against the one now held;
        // after a difference of 0 no other can replace it.
        best = difference;
    }
    // A shape read only in part is no answer: the best disc may lie past the damage.
    if (!rowsReadWhole(discs))
        return {};
    return answer;
}

} // namespace velmora::mb
