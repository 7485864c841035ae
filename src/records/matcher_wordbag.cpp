// The word bag: every album's folded track-title words in one text of the album row, gathered in
// two passes through a work file beside the database so that the build can stop after any batch
// and resume, even in another run of the program.
#include "records/albumdbopen.h"
#include "records/derivedindexes.h"
#include "records/matcher.h"
#include "records/matcher_p.h"
#include "records/significantwords.h"

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <algorithm>
#include <mutex>

namespace velmora::mb {
namespace {

constexpr qint64 mib = 1048576;
// Width of a write window in album ids, not in rows: where ids have gaps, a window holds fewer
// albums. Each window is one transaction on the album database, so this also bounds how much of
// the write pass a failure can undo.
constexpr qint64 writeWindow = 50000;

qint64 now()
{
    return QDateTime::currentSecsSinceEpoch();
}

// SQLite keeps its journal, write-ahead log and shared memory beside the database under the same
// name plus a suffix. They go together with the main file, since a leftover journal must not meet
// a new file of that name. Files that do not exist are passed over. Close the connection first.
void removeWorkFiles(const QString &workPath)
{
    for (const char *suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(workPath + QLatin1String(suffix));
}

// The build's two connections, closed and their names removed however the build ends.
struct BagConnections
{
    QString bagName;
    QString workName;
    QSqlDatabase bag;
    QSqlDatabase work;

    // Qt wants the last handle of a connection gone before its name is removed, hence the empty
    // handle assigned in between. A second call finds an invalid handle and an unknown name and
    // changes nothing, so the destructor may run it again after finish or discard.
    void closeWork()
    {
        if (work.isValid())
            work.close();
        work = QSqlDatabase();
        QSqlDatabase::removeDatabase(workName);
    }
    // Locals are destroyed in reverse order, so queries declared after the BagConnections object
    // are gone by now. Keep it declared before them: a query that outlives this makes Qt warn that
    // the connection is still in use.
    ~BagConnections()
    {
        closeWork();
        if (bag.isValid())
            bag.close();
        bag = QSqlDatabase();
        QSqlDatabase::removeDatabase(bagName);
    }
};

// The handle stays in c.work even when opening fails, so that the caller can read its lastError.
// SQLite creates a file that is not there, so a resumed build whose work file has vanished gets an
// empty one and collects again.
bool openWorkFile(BagConnections &c, const QString &workPath)
{
    c.work = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), c.workName);
    c.work.setDatabaseName(workPath);
    return c.work.open();
}

// A step of the collect pass; -1 when missing.
qint64 stepOf(const QSqlDatabase &work, const char *key)
{
    QSqlQuery q(work);
    // A failed prepare or read gives -1 as well, so the callers treat trouble here like a step
    // that was not yet taken.
    if (!q.prepare(QStringLiteral("select v from st where k=?")))
        return -1;
    q.addBindValue(QString::fromLatin1(key));
    if (!q.exec() || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

// Relies on k being the primary key of st: the insert then replaces the key's old row, and a step
// has one value at a time.
bool setStep(const QSqlDatabase &work, const char *key, qint64 value)
{
    QSqlQuery q(work);
    if (!q.prepare(QStringLiteral("insert or replace into st(k,v) values(?,?)")))
        return false;
    q.addBindValue(QString::fromLatin1(key));
    q.addBindValue(value);
    return q.exec();
}

// The words come out in no particular order, which does no harm: the write pass splits the text at
// blanks again and merges all releases of an album in a set.
QString releaseWords(const QString &titles)
{
    QString text = titles;
    // The separator U+001F becomes a blank, so that the last word of one piece and the first of
    // the next cannot run together.
    text.replace(QChar(0x1f), QLatin1Char(' '));
    return foldedWordSet(text).values().join(QLatin1Char(' '));
}

// A QSet hands out its values in an order that can differ from run to run; sorting makes the text
// depend on the words alone.
QString bagOf(const QSet<QString> &words)
{
    QStringList sorted = words.values();
    std::sort(sorted.begin(), sorted.end());
    return sorted.join(QLatin1Char(' '));
}

} // namespace

// Returns true only for a bag that is complete and stamped; false means a failure or a stop asked
// for by keepGoing. The collect pass keeps its progress in table st of the work file, the write
// pass keeps its own in tracksbag_meta of the album database. Each progress value is thus
// committed in the same file, and the same transaction, as the rows it speaks for.
bool Matcher::buildWordBag(const std::function<bool()> &keepGoing, const std::function<void(qint64, qint64)> &progress,
                           QString *error)
{
    std::lock_guard<std::mutex> lock(buildLock(d->path));
    if (!hasRoomFor(d->path, 300 * mib, "the word bag", error, 0.41))
        return false;
    const auto setError = [error](const QString &text) {
        if (error)
            *error = text;
    };
    if (!isOpen()) {
        setError(QStringLiteral("the album database is not open"));
        return false;
    }
    // Read after the lock is taken, so that a call which waited for another build judges the state
    // that build left behind.
    const IndexState state = wordBagState();
    if (state == IndexState::Ready)
        return true;
    const bool resuming = state == IndexState::Partial;

    BagConnections c;
    c.bagName = d->connectionName + QStringLiteral("-bag");
    c.workName = c.bagName + QStringLiteral("-tmp");
    if (!openForBuilding(c.bag, c.bagName, d->path)) {
        setError(plainWriteError(c.bag.lastError().text().trimmed()));
        return false;
    }
    QSqlDatabase &bag = c.bag;
    {
        QSqlQuery q(bag);
        // SQLite's "add column" fails on a column that exists, so the table is asked first. A
        // question that fails is treated like a missing column, and the alter then reports the
        // trouble.
        if (!q.exec(QStringLiteral("select 1 from pragma_table_info('album') where name='tracks'")) || !q.next()) {
            QSqlQuery alter(bag);
            if (!alter.exec(QStringLiteral("alter table album add column tracks text"))) {
                const QString text = alter.lastError().text();
                qWarning().noquote() << QStringLiteral("[mb] the word bag column could not be added — ") + text;
                setError(plainWriteError(text.trimmed()));
                return false;
            }
        }
    }
    {
        QSqlQuery q(bag);
        // Only a fresh build drops the old table; for a resumed one its row holds the album id
        // already reached.
        if (!resuming)
            q.exec(QStringLiteral("drop table if exists tracksbag_meta"));
        q.exec(QStringLiteral("create table if not exists tracksbag_meta(schema int, ident text, last int, done int, at int)"));
    }
    // The highest album id whose window is committed. Windows take the ids above it, so 0 means
    // that nothing is written yet.
    qint64 last = 0;
    if (resuming) {
        QSqlQuery q(bag);
        if (q.exec(QStringLiteral("select last from tracksbag_meta")) && q.next())
            last = q.value(0).toLongLong();
    }
    qint64 maxId = 0;
    {
        QSqlQuery q(bag);
        if (q.exec(QStringLiteral("select max(id) from album")) && q.next())
            maxId = q.value(0).toLongLong();
        if (maxId < 1) {
            setError(QStringLiteral("the album database has no records in it"));
            return false;
        }
    }
    // Prepared only here because the statements name the tracks column and the tracksbag_meta
    // table, which the steps above make sure of.
    QSqlQuery updateAlbum(bag);
    QSqlQuery stamp(bag);
    if (!updateAlbum.prepare(QStringLiteral("update album set tracks=? where id=?"))
        || !stamp.prepare(QStringLiteral("insert into tracksbag_meta(schema,ident,last,done,at) values(?,?,?,?,?)"))) {
        setError(plainWriteError(bag.lastError().text().trimmed()));
        return false;
    }
    const QString ident = indexIdentity(bag);
    // A fresh build leaves its row with last 0 and done 0 before it collects anything, so a stop
    // during the collect pass is already on record in the album database.
    if (!resuming) {
        QSqlQuery first(bag);
        bool stamped = first.prepare(QStringLiteral("insert into tracksbag_meta(schema,ident,last,done,at) values(?,?,0,0,?)"));
        if (stamped) {
            first.addBindValue(1);
            first.addBindValue(ident);
            first.addBindValue(now());
            stamped = first.exec();
        }
        if (!stamped) {
            setError(plainWriteError(first.lastError().text().trimmed()));
            return false;
        }
    }

    // From here on every way out says whether the column is there for the matcher's questions.
    bool flagColumn = false;
    // The work file is deleted only after success; after a stop or a fault in the album database
    // it stays for the next run to go on from. The connection is closed first in either case.
    const auto finish = [this, &c, &flagColumn](bool answer, const QString &workPath) {
        c.closeWork();
        if (answer)
            removeWorkFiles(workPath);
        if (flagColumn && d->open)
            d->wordBag = true;
        return answer;
    };
    const QString workPath = d->path + QStringLiteral(".bag-tmp");
    // For faults of the work file itself: it is thrown away, while tracksbag_meta keeps its row.
    // The next run then collects from the first release again but goes on writing after the last
    // committed window.
    const auto discard = [&](const QString &text) {
        c.closeWork();
        removeWorkFiles(workPath);
        setError(plainWriteError(QStringLiteral("work file: ") + text.trimmed()));
        flagColumn = false;
        return finish(false, workPath);
    };

    // A fresh build must not take over rows that an earlier build left in a work file of the same
    // name.
    if (!resuming)
        removeWorkFiles(workPath);
    if (!openWorkFile(c, workPath))
        return discard(c.work.lastError().text());
    if (resuming) {
        // The inner block ends the query before closeWork may be called. A damaged file costs only
        // the collect pass, because last was read from the album database and stays as it is.
        QString answer;
        {
            QSqlQuery check(c.work);
            if (check.exec(QStringLiteral("PRAGMA quick_check(1)")) && check.next())
                answer = check.value(0).toString();
            else
                answer = check.lastError().text().trimmed();
        }
        if (answer != QLatin1String("ok")) {
            qWarning().noquote() << QStringLiteral("[mb] the step-3 work file is damaged ( %1 ) - starting step 3 over")
                                        .arg(answer);
            c.closeWork();
            removeWorkFiles(workPath);
            if (!openWorkFile(c, workPath))
                return discard(c.work.lastError().text());
        }
    }
    QSqlDatabase &work = c.work;
    {
        QString folder = QFileInfo(d->path).absolutePath();
        folder.replace(QLatin1Char('\''), QStringLiteral("''"));
        QSqlQuery q(work);
        q.exec(QStringLiteral("PRAGMA journal_mode=TRUNCATE"));
        q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        q.exec(QStringLiteral("PRAGMA temp_store=FILE"));
        q.exec(QStringLiteral("PRAGMA temp_store_directory='%1'").arg(folder));
        q.exec(QStringLiteral("create table if not exists st(k text primary key, v)"));
        q.exec(QStringLiteral("create table if not exists raw(album integer, words text)"));
    }
    // A new work file has no maxid and gives -1, so it passes through here too. If the highest
    // album id has changed, the rows were collected from another state of the table and go
    // together with the steps rel and sorted. The index goes as well, so that the rows are again
    // inserted without one.
    if (stepOf(work, "maxid") != maxId) {
        QSqlQuery q(work);
        q.exec(QStringLiteral("delete from raw"));
        q.exec(QStringLiteral("drop index if exists raw_album"));
        q.exec(QStringLiteral("delete from st"));
        setStep(work, "maxid", maxId);
    }

    enum class Next { Stamp, Write, Stop };
    Next next = Next::Write;
    // The collect pass was finished in an earlier run. If last has reached maxId too, only the
    // final stamp is left to do.
    if (stepOf(work, "sorted") == 1) {
        next = last >= maxId ? Next::Stamp : Next::Write;
    } else {
        // Collect pass: each release's words into the work file, keyed by its album.
        qint64 rel = std::max<qint64>(0, stepOf(work, "rel"));
        qint64 batchSize = 200;
        {
            QSqlQuery q(bag);
            // A fiftieth of the highest release id, kept within bounds: 500000 gives 10000, 5000
            // gives 100 and is raised to 200, 3000000 gives 60000 and is lowered to 20000. An
            // empty table gives null and leaves 200.
            if (q.exec(QStringLiteral("select max(id) from release")) && q.next() && !q.value(0).isNull())
                batchSize = std::clamp<qint64>(q.value(0).toLongLong() / 50, 200, 20000);
        }
        QSqlQuery insertRaw(work);
        if (!insertRaw.prepare(QStringLiteral("insert into raw(album, words) values(?,?)")))
            return discard(insertRaw.lastError().text());
        while (true) {
            QList<QPair<qint64, QString>> batch;
            bool anyRow = false;
            {
                QSqlQuery read(bag);
                read.setForwardOnly(true);
                bool ran = read.prepare(QStringLiteral("select r.id, r.album, t.titles from release r join tracklist t on "
                                                       "t.id = r.id where r.id > ? order by r.id limit ?"));
                if (ran) {
                    read.addBindValue(rel);
                    read.addBindValue(batchSize);
                    ran = read.exec();
                }
                while (ran && read.next()) {
                    // Set, like rel, for releases without words too. Otherwise a batch made up of
                    // such releases would look like the end of the table, or be read over and
                    // over.
                    anyRow = true;
                    rel = read.value(0).toLongLong();
                    const QString words = releaseWords(read.value(2).toString());
                    if (!words.isEmpty())
                        batch.append({read.value(1).toLongLong(), words});
                }
                if (!ran || read.lastError().isValid()) {
                    setError(plainWriteError(read.lastError().text().trimmed()));
                    return finish(false, workPath);
                }
            }
            if (!anyRow) {
                QSqlQuery q(work);
                // The index is built once all rows are in, which is cheaper than updating it with
                // every insert, and sorted is set only after it. A stop between the two does no
                // harm: the next run finds no further release and comes here again.
                if (!q.exec(QStringLiteral("create index if not exists raw_album on raw(album)")))
                    return discard(q.lastError().text());
                if (!setStep(work, "sorted", 1))
                    return discard(work.lastError().text());
                next = last >= maxId ? Next::Stamp : Next::Write;
                break;
            }
            // The batch and the new rel are committed together. After a stop at any point the next
            // run neither skips a release nor collects one twice.
            if (!work.transaction())
                return discard(work.lastError().text());
            for (const auto &row : std::as_const(batch)) {
                insertRaw.bindValue(0, row.first);
                insertRaw.bindValue(1, row.second);
                if (!insertRaw.exec()) {
                    const QString text = insertRaw.lastError().text();
                    work.rollback();
                    return discard(text);
                }
            }
            if (!setStep(work, "rel", rel) || !work.commit()) {
                const QString text = work.lastError().text();
                work.rollback();
                return discard(text);
            }
            if (keepGoing && !keepGoing()) {
                next = last >= maxId ? Next::Stamp : Next::Stop;
                break;
            }
        }
    }
    flagColumn = true;
    if (next == Next::Stop)
        return finish(false, workPath);

    // Write pass: the album windows, each cleared and written in one transaction.
    while (next == Next::Write) {
        // With maxId 120000 the windows are 1 to 50000, 50001 to 100000 and 100001 to 120000.
        const qint64 end = std::min(last + writeWindow, maxId);
        QList<QPair<qint64, QString>> window;
        {
            QSqlQuery read(work);
            read.setForwardOnly(true);
            // The order brings all releases of an album together, so the loop below can close an
            // album's word set as soon as the id changes.
            bool ran = read.prepare(QStringLiteral("select album, words from raw where album > ? and album <= ? order by album"));
            if (ran) {
                read.addBindValue(last);
                read.addBindValue(end);
                ran = read.exec();
            }
            qint64 album = -1;
            QSet<QString> words;
            while (ran && read.next()) {
                const qint64 id = read.value(0).toLongLong();
                if (id != album) {
                    if (!words.isEmpty())
                        window.append({album, bagOf(words)});
                    words.clear();
                    album = id;
                }
                for (const QString &word : read.value(1).toString().split(QLatin1Char(' '), Qt::SkipEmptyParts))
                    words.insert(word);
            }
            if (!ran || read.lastError().isValid())
                return discard(read.lastError().text());
            // No change of id follows the last album of the window, so it is added here.
            if (!words.isEmpty())
                window.append({album, bagOf(words)});
        }
        if (!bag.transaction()) {
            setError(plainWriteError(bag.lastError().text().trimmed()));
            return finish(false, workPath);
        }
        // The rollback also restores the old progress row, so the next run does this whole window
        // again.
        const auto rollBack = [&](const QString &text) {
            setError(plainWriteError(text.trimmed()));
            bag.rollback();
            return finish(false, workPath);
        };
        {
            QSqlQuery clear(bag);
            // Albums in the window without any collected words would otherwise keep an old text.
            // The null test spares writes to rows that are empty already.
            bool ran = clear.prepare(QStringLiteral("update album set tracks=null where id > ? and id <= ? and tracks is not null"));
            if (ran) {
                clear.addBindValue(last);
                clear.addBindValue(end);
                ran = clear.exec();
            }
            if (!ran)
                return rollBack(clear.lastError().text());
        }
        for (const auto &row : std::as_const(window)) {
            updateAlbum.bindValue(0, row.second);
            updateAlbum.bindValue(1, row.first);
            if (!updateAlbum.exec())
                return rollBack(updateAlbum.lastError().text());
        }
        {
            QSqlQuery clear(bag);
            // Delete and insert keep the table at one row. Being in the window's transaction, the
            // new last becomes visible only together with the words up to it.
            clear.exec(QStringLiteral("delete from tracksbag_meta"));
            stamp.bindValue(0, 1);
            stamp.bindValue(1, ident);
            stamp.bindValue(2, end);
            stamp.bindValue(3, 0);
            stamp.bindValue(4, now());
            if (!stamp.exec()) {
                bag.rollback();
                return finish(false, workPath);
            }
        }
        if (!bag.commit()) {
            setError(plainWriteError(bag.lastError().text().trimmed()));
            bag.rollback();
            return finish(false, workPath);
        }
        if (progress)
            progress(end, maxId);
        // Asked after the commit, so a stop loses nothing. If that was the last window, the stop
        // is passed over and the short stamping step still runs.
        if (keepGoing && !keepGoing()) {
            last = end;
            if (end < maxId)
                return finish(false, workPath);
            next = Next::Stamp;
            break;
        }
        if (end >= maxId) {
            next = Next::Stamp;
            break;
        }
        last = end;
    }

    // Stamp.
    flagColumn = true;
    const bool stamped = stampIndexDone(bag, QStringLiteral("tracksbag_meta"), 1, ident, maxId);
    if (!stamped) {
        qWarning().noquote() << QStringLiteral("[mb] the word bag was built but its stamp could not be written — it "
                                               "will be built again next time");
        return finish(false, workPath);
    }
    return finish(true, workPath);
}

} // namespace velmora::mb
