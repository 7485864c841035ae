// The two full-text indexes over release names, and the text probes that search them: the index of
// every release's folded artist and title, and the index of Greek and Cyrillic names in Latin
// letters.
#include "common/scripts.h"
#include "common/textfold.h"
#include "records/albumdbformat.h"
#include "records/albumdbopen.h"
#include "records/derivedindexes.h"
#include "records/ioprobe.h"
#include "records/matcher.h"
#include "records/matcher_p.h"
#include "records/namefolding.h"
#include "records/significantwords.h"

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QSet>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace velmora::mb {
namespace {

// Builds two trigram full-text tables, ftx over folded release names and ftg over romanised ones,
// and finds releases by running short phrases against them. In both tables the rowid is the
// release id, which is how a match is joined back to its release. probeTexts turns a title and
// artist into phrases, and the searches run them in order, dropping repeated results. Each builder
// works on a connection of its own: ftx grows in committed batches and can resume, while ftg is
// replaced in a single transaction. Text must be folded alike when indexed and when searched, or
// nothing matches.
constexpr int searchBatch = 20000;
constexpr int probeRows = 120; // the rows of one probe an album search reads at most
// The ftg build has no batches to pause between, so it asks keepGoing after this many rows read.
constexpr int nonLatinCheckEvery = 16384;
constexpr qint64 mib = 1048576;

// These flags belong to the process and not to a Matcher. The exchange lets one thread print the
// warning and keeps the others, and later searches, quiet.
std::atomic<bool> searchPrepareWarned{false};
std::atomic<bool> probeFailWarned{false};

qint64 now()
{
    return QDateTime::currentSecsSinceEpoch();
}

// Closes a build's connection and removes its name however the build ends.
class BuildConnection
{
public:
    explicit BuildConnection(QString name)
        : m_name(std::move(name))
    {
    }
    // The order matters to Qt: a connection name may be removed only when no handle or query still
    // uses it. The member is therefore closed and replaced by an empty handle first. Queries in
    // the builders are declared after this object and so are destroyed before it.
    ~BuildConnection()
    {
        if (db.isValid())
            db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    BuildConnection(const BuildConnection &) = delete;
    BuildConnection &operator=(const BuildConnection &) = delete;
    const QString &name() const { return m_name; }

    QSqlDatabase db;

private:
    QString m_name;
};

// Artist and title share one text, so a phrase from either finds the release. probeTexts uses the
// same foldName, and changing one side alone would make stored text and phrases disagree.
QString searchText(const QString &artist, const QString &title)
{
    return foldName(artist + QLatin1Char(' ') + title);
}

const char *probeLabel(int position)
{
    static const char *const labels[] = {"probe 0 · title", "probe 1 · artist", "probe 2 · title word",
                                         "probe 3 · title word", "probe 4 · artist word", "probe 5 · first two"};
    // Positions past the sixth share the last label, which keeps the index inside the array.
    return labels[std::min(position, 5)];
}

// Gives a failure some wording even when the driver supplies only blanks, so that the caller's
// error text does not stay empty.
QString refusedText(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("the database refused it") : trimmed;
}

} // namespace

// The order is part of the result: searchProbesUntil may stop early, so the whole title and whole
// artist come before single words. At most six texts come back, and possibly none when the names
// are very short.
QStringList probeTexts(const QString &title, const QString &artist)
{
    QStringList collected;
    const QString foldedTitle = foldName(title);
    if (!foldedTitle.isEmpty())
        collected.append(foldedTitle);
    const QString foldedArtist = foldName(artist);
    // A placeholder artist stands on many unrelated releases, so its full name is not worth a
    // probe.
    if (!foldedArtist.isEmpty() && !isPlaceholderArtist(artist))
        collected.append(foldedArtist);
    QStringList titleWords = significantWords(title).values();
    // The words come in no useful order, so the sort decides which two are kept.
    std::sort(titleWords.begin(), titleWords.end(), longestFirst);
    collected += titleWords.mid(0, 2);
    QStringList artistWords = significantWords(artist).values();
    std::sort(artistWords.begin(), artistWords.end(), longestFirst);
    if (!artistWords.isEmpty())
        collected.append(artistWords.first());
    const QStringList words = foldedTitle.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() >= 2)
        collected.append(words.at(0) + QLatin1Char(' ') + words.at(1));

    QStringList probes;
    for (const QString &text : std::as_const(collected)) {
        // Texts of three characters or fewer are dropped; trigram matching needs at least three,
        // and such short ones select little. Repeats go too: for the folded title "abbey road" the
        // first two words equal the whole title, so that phrase is probed once.
        if (text.size() > 3 && !probes.contains(text))
            probes.append(text);
    }
    return probes;
}

// Returns true only when the index covers the releases and carries its final stamp. A stop through
// keepGoing returns false, but the batches already committed stay and a later call continues after
// them.
bool Matcher::buildSearchIndex(const std::function<bool()> &keepGoing, const std::function<void(qint64, qint64)> &progress,
                               QString *error)
{
    if (!isOpen())
        return false;
    const IndexState state = searchIndexState();
    if (state == IndexState::Ready)
        return true;
    const QString noTrigram = QStringLiteral("[mb] this SQLite cannot build the search index (needs the trigram "
                                             "tokenizer, SQLite 3.34 or newer) — records will be found by number but "
                                             "not by name");
    if (!hasTrigram()) {
        qWarning().noquote() << noTrigram;
        return false;
    }
    const bool resuming = state == IndexState::Partial;
    if (!hasRoomFor(d->path, 300 * mib, "the search index", error, resuming ? 0 : 0.22))
        return false;

    // Qt connections are known by name, so the suffix keeps this one apart from the Matcher's own
    // and from the one used for ftg.
    BuildConnection build(d->connectionName + QStringLiteral("-ftx"));
    if (!openForBuilding(build.db, build.name(), d->path))
        return false;
    QSqlDatabase &db = build.db;
    // What the database said when it failed: a damaged page must reach the caller as such.
    const auto failedWith = [error](const QSqlError &why) {
        // The first reason is kept, so a later failure that follows from it does not hide it.
        if (error && error->isEmpty())
            *error = why.text().trimmed();
    };
    if (!resuming) {
        QSqlQuery q(db);
        // The stamp goes before the index. If the process ends between the two drops, an index
        // without a stamp remains, and not a stamp that speaks for a missing table.
        q.exec(QStringLiteral("drop table if exists ftx_meta"));
        q.exec(QStringLiteral("drop table if exists ftx"));
    }
    {
        QSqlQuery q(db);
        // An empty content option makes the table keep the index but not the text. Names must
        // therefore be read from release through the rowid, and a row cannot simply be updated
        // later.
        if (!q.exec(QStringLiteral("create virtual table if not exists ftx using fts5(txt, tokenize=\"trigram\", "
                                   "content='', columnsize=0)"))) {
            qWarning().noquote() << noTrigram;
            return false;
        }
        q.exec(QStringLiteral("create table if not exists ftx_meta(schema int, ident text, last int, done int, at int)"));
    }
    qint64 last = 0;
    if (resuming) {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("select last from ftx_meta")) && q.next())
            last = q.value(0).toLongLong();
    }
    qint64 maxId = 0;
    {
        QSqlQuery q(db);
        // On an empty release table max(id) still returns a row, holding null. It reads as 0, and
        // the build ends below with nothing to index.
        if (!q.exec(QStringLiteral("select max(id) from release")) || !q.next()) {
            failedWith(q.lastError());
            return false;
        }
        maxId = q.value(0).toLongLong();
        if (maxId < 1)
            return false;
    }
    QSqlQuery insert(db);
    QSqlQuery stamp(db);
    if (!insert.prepare(QStringLiteral("insert into ftx(rowid,txt) values(?,?)"))
        || !stamp.prepare(QStringLiteral("insert into ftx_meta(schema,ident,last,done,at) values(?,?,?,?,?)"))) {
        // The second prepare does not run if the first fails, so the error is taken from whichever
        // statement has one.
        failedWith(insert.lastError().isValid() ? insert.lastError() : stamp.lastError());
        return false;
    }
    const QString ident = indexIdentity(db);

    // Pages by id and not by offset, so gaps cost nothing and a resumed build starts where the
    // stamp says. If last is 40000 and the next 20000 rows end at id 63017, the following page
    // starts after 63017. A break on failure leaves last below maxId, which the check after the
    // loop turns into false.
    while (last < maxId) {
        QList<QPair<qint64, QString>> batch;
        {
            // The rows are copied into batch and this query ends with its block, so no read is
            // open when the write transaction begins.
            QSqlQuery read(db);
            read.setForwardOnly(true);
            if (!read.prepare(QStringLiteral("select id, artist, title from release where id > ? order by id limit ?"))) {
                failedWith(read.lastError());
                break;
            }
            read.addBindValue(last);
            read.addBindValue(searchBatch);
            if (!read.exec()) {
                failedWith(read.lastError());
                break;
            }
            while (read.next())
                batch.append({read.value(0).toLongLong(), searchText(read.value(1).toString(), read.value(2).toString())});
            // A page that cannot be read ends the rows early, as if the table ended there.
            if (read.lastError().isValid()) {
                failedWith(read.lastError());
                break;
            }
        }
        // No rows above last although maxId is higher means that those releases are gone, so the
        // build counts as having reached the end.
        if (batch.isEmpty()) {
            last = maxId;
            break;
        }
        const qint64 end = batch.last().first;
        // The index rows and the stamp that records their last id are committed together. After a
        // crash both are there or neither is, so a resumed build neither skips a release nor
        // inserts one twice.
        if (!db.transaction()) {
            failedWith(db.lastError());
            break;
        }
        bool written = true;
        for (const auto &row : std::as_const(batch)) {
            insert.bindValue(0, row.first);
            insert.bindValue(1, row.second);
            if (!insert.exec()) {
                if (error && error->isEmpty())
                    *error = insert.lastError().text().trimmed();
                written = false;
                break;
            }
        }
        if (written) {
            // Deleting before inserting keeps ftx_meta at one row, which the resuming read above
            // depends on. The done column stays 0 while batches are being added.
            QSqlQuery clear(db);
            stamp.bindValue(0, 1);
            stamp.bindValue(1, ident);
            stamp.bindValue(2, end);
            stamp.bindValue(3, 0);
            stamp.bindValue(4, now());
            written = clear.exec(QStringLiteral("delete from ftx_meta")) && stamp.exec();
        }
        if (!written || !db.commit()) {
            // When written is still true the commit itself failed, so the connection has the
            // reason. A failed insert has already stored its own text, which failedWith leaves
            // alone.
            failedWith(written ? db.lastError() : stamp.lastError());
            db.rollback();
            break;
        }
        if (progress)
            progress(end, maxId);
        // Asked after the commit, so stopping loses no finished work. Because last moves on first,
        // a stop at the final batch still counts as a complete build.
        const bool more = !keepGoing || keepGoing();
        last = end;
        if (end >= maxId || !more)
            break;
    }
    if (last < maxId)
        return false;

    // Reaching maxId is not enough; the finished state is recorded by this separate stamp.
    const bool stamped = stampIndexDone(db, QStringLiteral("ftx_meta"), 1, ident, maxId);
    if (!stamped) {
        qWarning().noquote() << QStringLiteral("[mb] the search index was built but its stamp could not be written — "
                                               "it will be built again next time");
        return false;
    }
    return true;
}

// Drops, fills and stamps ftg in one transaction. A stop or failure rolls it all back, leaving the
// earlier table as it was, and the next build starts from the first release.
bool Matcher::buildNonLatinIndex(const std::function<bool()> &keepGoing, QString *error)
{
    if (!isOpen() || nonLatinIndexCurrent())
        return true;
    if (!hasTrigram())
        return false;
    if (!hasRoomFor(d->path, 200 * mib, "the index of non-Latin names", error, 0.1))
        return false;
    // Declared before the connection and therefore released after it: the next builder holding
    // this mutex starts when this connection is already closed.
    std::lock_guard<std::mutex> lock(buildLock(d->path));

    BuildConnection build(d->connectionName + QStringLiteral("-ftg"));
    // Returns false so that callers can report and leave in one statement; an error text already
    // present is kept.
    const auto fail = [error](const QString &text) {
        if (error && error->isEmpty())
            *error = refusedText(text);
        return false;
    };
    if (!openForBuilding(build.db, build.name(), d->path))
        return fail(build.db.lastError().text());
    QSqlDatabase &db = build.db;
    if (!db.transaction())
        return fail(db.lastError().text());
    // The error text is taken by the caller before this runs, so the rollback cannot replace the
    // reason with its own status.
    const auto rollBack = [&db, &fail](const QString &text) {
        db.rollback();
        return fail(text);
    };
    {
        QSqlQuery q(db);
        q.exec(QStringLiteral("drop table if exists ftg"));
        if (!q.exec(QStringLiteral("create virtual table ftg using fts5(txt, tokenize=\"trigram\", content='', "
                                   "columnsize=0)")))
            return rollBack(q.lastError().text());
    }
    {
        QSqlQuery insert(db);
        if (!insert.prepare(QStringLiteral("insert into ftg(rowid, txt) values(?, ?)")))
            return rollBack(insert.lastError().text());
        QSqlQuery read(db);
        read.setForwardOnly(true);
        if (!read.exec(QStringLiteral("select id, artist, title from release order by id")))
            return rollBack(read.lastError().text());
        qint64 rows = 0;
        std::string key;
        while (read.next()) {
            // With 16384 as the interval, the first question comes at row 16384 and the next at
            // 32768; a smaller table is indexed without asking. The read is finished before the
            // rollback so that it is not left active across it.
            if (++rows % nonLatinCheckEvery == 0 && keepGoing && !keepGoing()) {
                read.finish();
                db.rollback();
                return false;
            }
            const QByteArray artist = read.value(1).toString().toUtf8();
            const QByteArray title = read.value(2).toString().toUtf8();
            // Rows for which no key is made are skipped, so ftg holds a subset of the releases
            // under their usual ids.
            if (!textfold::romanisedKey(std::string_view(artist.constData(), size_t(artist.size())),
                                        std::string_view(title.constData(), size_t(title.size())), &key))
                continue;
            insert.bindValue(0, read.value(0).toLongLong());
            insert.bindValue(1, QString::fromStdString(key));
            if (!insert.exec()) {
                const QString text = insert.lastError().text();
                read.finish();
                return rollBack(text);
            }
        }
        // A read error ends the loop just as the last row does. Without this check a shortened
        // index would be committed as whole.
        if (read.lastError().isValid()) {
            const QString text = read.lastError().text();
            read.finish();
            return rollBack(text);
        }
    }
    {
        QSqlQuery q(db);
        // Records which folding rules produced the keys. It is in the same transaction as the
        // rows, so the stamp cannot describe a table that was never committed.
        if (!q.prepare(QStringLiteral("insert or replace into meta(key, value) values('ftg_rules', ?)")))
            return rollBack(q.lastError().text());
        q.addBindValue(QString::fromLatin1(textfold::foldRulesStamp()));
        if (!q.exec())
            return rollBack(q.lastError().text());
    }
    if (!db.commit())
        return rollBack(db.lastError().text());
    return true;
}

// Runs the probes without a stopping test; the empty function passed on means that none is asked
// for.
QList<SearchHit> Matcher::searchProbes(const QString &table, const QStringList &probes, int limit, int trackCount,
                                       QByteArray *complete) const
{
    return searchProbesUntil(table, probes, limit, trackCount, complete, {});
}

// Merges the probes into one list, each release standing where it was first found. The complete
// array has one byte per probe: 1 when it returned fewer rows than the limit, and 0 when it
// reached the limit, failed or was not run because enough had stopped the search.
QList<SearchHit> Matcher::searchProbesUntil(const QString &table, const QStringList &probes, int limit, int trackCount,
                                            QByteArray *complete,
                                            const std::function<bool(const QList<SearchHit> &)> &enough) const
{
    IoStep step("αναζήτηση κειμένου");
    // Sized before the early returns, so a caller may index it by probe even when nothing could be
    // searched.
    if (complete)
        *complete = QByteArray(probes.size(), '\0');
    // The table name goes into the statement, so only the two search indexes are taken.
    if (!isOpen() || (table != QLatin1String("ftx") && table != QLatin1String("ftg")))
        return {};
    // The arguments fill the markers by number and not by where they stand, so %3 may precede %1.
    // Without word bags a null takes the place of al.tracks, which keeps the later column numbers
    // unchanged. The left join keeps releases that have no album row.
    const QString statement =
        QStringLiteral("select r.id, r.artist, r.title, r.ntracks, r.date, %3, r.art, r.gid, r.status, r.formats from "
                       "%1 join release r on r.id = %1.rowid left join album al on al.id = r.album where %1 match ?%2 "
                       "limit ?")
            .arg(table, trackCount >= 1 ? QStringLiteral(" and r.ntracks = ?") : QString(),
                 d->wordBag ? QStringLiteral("al.tracks") : QStringLiteral("null"));
    // Prepared once per Matcher: identify asks it several times for every folder.
    QSqlQuery *prepared = this->prepared(statement, "the text search");
    if (!prepared) {
        if (!searchPrepareWarned.exchange(true)) {
            // No query object comes back from the failed attempt, so the statement is prepared
            // once more just to obtain the error text.
            QSqlQuery refused(database());
            refused.prepare(statement);
            qWarning().noquote() << QStringLiteral("MusicBrainz database: the candidate search could not be prepared — "
                                                   "%1. Fuzzy matching is off; records are still found by barcode, "
                                                   "disc id and track lengths.")
                                        .arg(refused.lastError().text());
        }
        return {};
    }
    QSqlQuery &q = *prepared;
    QList<SearchHit> hits;
    QSet<qint64> answered;
    for (int i = 0; i < probes.size(); ++i) {
        IoStep probeStep(probeLabel(i));
        QString phrase = probes.at(i);
        // Doubled quotes inside an outer pair make the whole probe one FTS5 phrase, so words such
        // as OR or a hyphen are searched as text and not read as operators. The probe say "hi"
        // becomes "say ""hi""".
        phrase.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        // The optional track count shifts the limit: with 12 tracks the positions are phrase, 12,
        // limit; without a count they are phrase, limit.
        int bound = 0;
        q.bindValue(bound++, QLatin1Char('"') + phrase + QLatin1Char('"'));
        if (trackCount >= 1)
            q.bindValue(bound++, trackCount);
        q.bindValue(bound, limit);
        // A failed probe is counted and passed over, its complete byte stays 0, and the remaining
        // probes still run.
        if (!q.exec()) {
            noteFailedQuestion(q.lastError());
            ioCount("probes that failed");
            if (!probeFailWarned.exchange(true)) {
                qWarning().noquote() << QStringLiteral("MusicBrainz database: a search probe failed — %1. Fuzzy "
                                                       "matching is degraded.")
                                            .arg(q.lastError().text());
            }
            continue;
        }
        int rows = 0;
        while (q.next()) {
            // Counted before repeats are dropped, because the limit applies to raw rows. A probe
            // that returns 50 of 50 rows was cut off even if 40 of them were already known.
            ++rows;
            const qint64 id = q.value(0).toLongLong();
            if (answered.contains(id))
                continue;
            answered.insert(id);
            SearchHit hit;
            hit.rowId = id;
            hit.artist = q.value(1).toString();
            hit.title = q.value(2).toString();
            hit.trackCount = q.value(3).toInt();
            hit.year = yearOf(q.value(4).toString());
            hit.wordBag = q.value(5).toString();
            // Only the lowest bit of art is tested: 7 means there is art, 6 means there is none.
            hit.hasArt = (q.value(6).toLongLong() & 1) != 0;
            hit.mbid = mbidText(q.value(7).toByteArray());
            // A release without a readable id is of no use as a hit. It is already marked as
            // answered, so later probes skip it early.
            if (hit.mbid.isEmpty())
                continue;
            hit.status = q.value(8).toInt();
            hit.formats = q.value(9).toString();
            hits.append(hit);
        }
        // Rows cut short by a page that cannot be read.
        rowsReadWhole(q);
        // The statement outlives this call, so it is finished here to avoid holding a read open
        // and to be ready for the next binding.
        q.finish();
        // Exactly limit rows may or may not be all there are, so only a smaller number counts as
        // complete.
        if (rows < limit) {
            if (complete)
                (*complete)[i] = 1;
        } else {
            ioCount("probes that hit the limit");
        }
        // Sees the hits of all probes so far, not just the latest, and is asked after each probe
        // that ran.
        if (enough && enough(hits))
            break;
    }
    return hits;
}

// Albums come in the order in which the probes first reach them, so those found by the whole text
// precede those found by single words. The empty artist leaves only the title phrases.
QList<qint64> Matcher::albumsBySearch(const QString &text, int maximum) const
{
    QList<qint64> albums;
    if (!isOpen() || text.trimmed().isEmpty())
        return albums;
    // The same probes and rows as the candidate search, but only each row's album, and no row past
    // the last album wanted: most probes of a short name match far more releases than are used.
    QSqlQuery q(database());
    q.setForwardOnly(true);
    if (!prepareOrWarn(q, QStringLiteral("select r.album from ftx join release r on r.id = ftx.rowid where ftx match ? limit ?"),
                       "the text search"))
        return albums;
    // Taken by value because the quotes are doubled in place.
    for (QString phrase : probeTexts(text, QString())) {
        phrase.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        q.bindValue(0, QLatin1Char('"') + phrase + QLatin1Char('"'));
        // Many rows can belong to one album, so this bounds the reading when a common phrase keeps
        // returning albums already listed.
        q.bindValue(1, probeRows);
        if (!askPrepared(q)) {
            if (!probeFailWarned.exchange(true)) {
                qWarning().noquote() << QStringLiteral("MusicBrainz database: a search probe failed — %1. Fuzzy "
                                                       "matching is degraded.")
                                            .arg(q.lastError().text());
            }
            continue;
        }
        while (q.next()) {
            const qint64 album = q.value(0).toLongLong();
            // A null album reads as 0 and is skipped, and further releases of a listed album add
            // nothing.
            if (album > 0 && !albums.contains(album)) {
                albums.append(album);
                // Leaving in the middle of the rows is possible because q belongs to this call and
                // ends with it.
                if (albums.size() >= maximum)
                    return albums;
            }
        }
        rowsReadWhole(q);
        q.finish();
    }
    return albums;
}

} // namespace velmora::mb
