// The music-health check: every record screened for blocks of zeros and for files too small for
// their playing time; only a suspect is played through, and a record proven bad has all its files
// played so that its list of damaged files is complete. Unchanged folders are passed over.
#include "library/musichealth.h"

#include "checkfile.h"
#include "library/library.h"
#include "library/marks/notallhererows.h"
#include "library/schema/dbutil.h"
#include "common/loc.h"

#include "common/crashrecord.h"
#include "common/sqliteopen.h"

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QStorageInfo>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

namespace {

// Walks all records on a worker thread with its own database connection, screens each cheaply and
// plays a file through only when something points at it. A signature of file count, bytes and
// newest time lets an unchanged record be passed over on the next run. Damage found is written
// through the not-all-here row functions, and the signature is remembered afterwards. Progress
// lives in atomics that can be read from other threads, while signals and the closing note are
// posted to the Library's thread. A run must be joined before the next one starts.
QString fileName(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The lowest bitrate in kbit/s that is still believable for a file of this type. An extension
// outside the table, or none, gives 0, which switches the size test off for that file.
int floorKbps(const QString &path)
{
    static const QHash<QString, int> floors{{"flac", 250}, {"ape", 250}, {"wv", 250}, {"aiff", 250}, {"aif", 250},
                                            {"mp3", 48},   {"wma", 48},  {"m4a", 40}, {"ogg", 40},   {"opus", 24}};
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? 0 : floors.value(path.mid(dot + 1).toLower(), 0);
}

// Reads m:ss or h:mm:ss from left to right, multiplying by 60 at each part: 1:02:03 gives 1, then
// 62, then 3723. A text without a colon gives 0, and a part that is not a number counts as 0.
qint64 trackSeconds(const QString &time)
{
    if (time.isEmpty() || !time.contains(QLatin1Char(':')))
        return 0;
    qint64 t = 0;
    for (const QString &part : time.split(QLatin1Char(':'))) {
        bool ok = false;
        const qint64 v = part.toLongLong(&ok, 10);
        t = t * 60 + (ok ? v : 0);
    }
    return t;
}

QString pathOf(const QVariant &entry)
{
    return entry.toMap().value(QStringLiteral("path")).toString();
}

// The first entry path whose file name is the name; empty when none.
QString pathNamed(const QVariantList &tracks, const QString &name)
{
    for (const QVariant &t : tracks) {
        const QString p = pathOf(t);
        if (!p.isEmpty() && fileName(p) == name)
            return p;
    }
    return {};
}

// A single write of the check; a failure is logged and the run goes on.
void runLabelled(QSqlDatabase &db, const QString &sql, const QVariantList &values, const char *label)
{
    // The values are bound by position, so their order must match the question marks in the
    // statement.
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    velmora::execLogged(q, label);
}

} // namespace

namespace velmora {

MusicHealth::MusicHealth(Library &library)
    : m_library(library)
{
}

// Each path counts once, so several tracks cut from one file do not inflate the sum. Missing files
// are left out, which means that a file that disappears or returns changes the signature. Two
// files of 100 and 200 bytes, the newer at time 50, give 2|300|50.
QString MusicHealth::folderSignature(const QVariantList &fullTracks)
{
    QSet<QString> seen;
    qint64 count = 0;
    qint64 bytes = 0;
    qint64 newest = 0;
    for (const QVariant &t : fullTracks) {
        const QString p = pathOf(t);
        if (p.isEmpty() || seen.contains(p))
            continue;
        seen.insert(p);
        const QFileInfo fi(p);
        if (!fi.exists())
            continue;
        ++count;
        bytes += fi.size();
        newest = qMax(newest, fi.lastModified().toSecsSinceEpoch());
    }
    if (count == 0)
        return {};
    return QStringLiteral("%1|%2|%3").arg(count).arg(bytes).arg(newest);
}

QString MusicHealth::sizeSuspect(const QVariantList &fullTracks)
{
    // Tracks that share one file have their times added up, since the file's size must be held
    // against all the music it carries.
    QHash<QString, qint64> seconds;
    for (const QVariant &t : fullTracks) {
        const QString p = pathOf(t);
        if (!p.isEmpty())
            seconds[p] += trackSeconds(t.toMap().value(QStringLiteral("time")).toString());
    }
    // The walk follows the hash's order, not the track order, so with several undersized files it
    // is not fixed which one is returned.
    for (auto it = seconds.cbegin(); it != seconds.cend(); ++it) {
        const int floor = floorKbps(it.key());
        // Files with less than 30 seconds of claimed time are not judged; this also drops those
        // whose time could not be read and came out as 0.
        if (it.value() <= 29 || floor == 0)
            continue;
        const QFileInfo fi(it.key());
        if (!fi.exists() || fi.size() <= 0)
            continue;
        // Bytes to kbit/s: a flac of 6000000 bytes claiming 300 seconds gives 48000000 / 300 /
        // 1000 = 160, below the floor of 250, so it is suspect.
        const double kbps = double(fi.size()) * 8.0 / double(it.value()) / 1000.0;
        if (double(floor) > kbps)
            return it.key();
    }
    return {};
}

// Does nothing while a run is on. The running flag is set here, before the thread exists, and is
// cleared only by the closing step that healthBody posts, so a second press in between cannot
// start another run.
void MusicHealth::checkMusicHealth()
{
    if (m_healthRunning.load())
        return;
    m_healthRunning = true;
    m_healthStop = false;
    m_healthDone = 0;
    m_healthTotal = 0;
    m_healthFound = 0;
    Q_EMIT m_library.healthChanged();
    // The previous thread has finished its work by now but is still joinable, and assigning over a
    // joinable std::thread would terminate the program.
    if (m_healthThread.joinable())
        m_healthThread.join();
    m_healthThread = std::thread(&MusicHealth::healthBody, this);
}

// The body of the thread: it lists the records, then passes over, screens or plays through each
// one, retries the lists that could not be written and posts a report. Stopping leaves the loop
// early but still goes through the closing steps, so the running flag is always cleared by the
// same route.
void MusicHealth::healthBody()
{
    using namespace velmora;
    platform::ensureAltSignalStack();
    lowerThreadPriority();
    // Queued to the Library's thread, so signals are emitted and m_healthNote is written there and
    // not on this thread.
    auto post = [this](auto fn) { QMetaObject::invokeMethod(&m_library, fn, Qt::QueuedConnection); };
    auto stopping = [this]() { return m_healthStop.load() || m_library.stopRequested(); };

    const QString name = QStringLiteral("velmora_health");
    QString openError;
    bool opened = false;
    bool crawled = false;
    qint64 marked = 0;
    // Damaged-file lists that could not be written when their record was checked; they get another
    // round after the loop.
    QList<QPair<QString, QPair<QStringList, QHash<QString, QString>>>> waitingLists;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(libraryDbPath());
        opened = openSqlite(db, 8000);
        if (!opened) {
            openError = db.lastError().text().trimmed();
            if (openError.isEmpty())
                openError = QStringLiteral("no reason given");
        } else {
            QStringList dirs;
            {
                QSqlQuery list(db);
                // Records the listener has declared fine are left out. The left join yields NULL
                // for a record without such a row, and coalesce turns it into 0 so that the record
                // stays in.
                if (list.exec(QStringLiteral("SELECT a.dir FROM albums a LEFT JOIN overrides o ON o.dir=a.dir AND o.track_index=-1 "
                                             "WHERE coalesce(o.all_here,0)<>1 ORDER BY a.dir"))) {
                    while (list.next())
                        dirs << list.value(0).toString();
                }
            }
            m_healthTotal = int(dirs.size());
            post([this]() { Q_EMIT m_library.healthChanged(); });

            QSqlQuery read(db);
            read.prepare(QStringLiteral("SELECT tracklist FROM albums WHERE dir=?"));
            double baseline = 0;
            int screened = 0;
            int slowRun = 0;
            for (int i = 0; i < dirs.size(); ++i) {
                const int n = i + 1;
                const QString &dir = dirs.at(i);
                if (stopping())
                    break;
                // A check of a single record does not give way to playback; a longer run does so
                // before each record.
                if (dirs.size() > 1)
                    m_library.yieldWhileListening();
                read.bindValue(0, dir);
                // The list was taken at the start, so a record may have gone since. It still
                // counts as done, which lets the progress reach the total.
                if (!read.exec() || !read.next()) {
                    m_healthDone = n;
                    continue;
                }
                const QJsonArray array = QJsonDocument::fromJson(read.value(0).toString().toUtf8()).array();
                read.finish();
                const QVariantList tracks = loc::tracklistToFull(dir, array.toVariantList());
                const QString sig = folderSignature(tracks);

                if (!sig.isEmpty()) {
                    QSqlQuery known(db);
                    known.prepare(QStringLiteral("SELECT sig FROM health WHERE dir=?"));
                    known.addBindValue(dir);
                    // The files are as they were at the last check, so the screening is skipped.
                    if (known.exec() && known.next() && known.value(0).toString() == sig) {
                        known.finish();
                        // Unchanged: only the files marked without a reason are looked at again.
                        QStringList names;
                        QSqlQuery reasonless(db);
                        reasonless.prepare(QStringLiteral("SELECT file FROM nah_track WHERE dir=? AND why IS NULL"));
                        reasonless.addBindValue(dir);
                        if (reasonless.exec()) {
                            while (reasonless.next())
                                names << reasonless.value(0).toString();
                        }
                        QStringList nowFine;
                        for (const QString &file : names) {
                            if (stopping())
                                break;
                            const QString p = pathNamed(tracks, file);
                            if (p.isEmpty())
                                continue;
                            const FileCheck c = checkFile(p);
                            // No verdict: the row stays without a reason and is picked up again by
                            // the next run.
                            if (c.inconclusive)
                                continue;
                            if (c.broken) {
                                runLabelled(db, QStringLiteral("UPDATE nah_track SET why=? WHERE dir=? AND file=?"), {c.why, dir, file},
                                            "health: track phrase");
                            } else {
                                runLabelled(db, QStringLiteral("DELETE FROM nah_track WHERE dir=? AND file=?"), {dir, file},
                                            "health: track phrase");
                                nowFine << file;
                            }
                        }
                        // Some listed files turned out fine. If the file named in the mark is
                        // among them, the mark has to move to a file still listed, or go when none
                        // is left. With 03.flac fine and 07.flac still listed, the mark passes to
                        // 07.flac.
                        if (!nowFine.isEmpty()) {
                            QSqlQuery giving(db);
                            giving.prepare(QStringLiteral("SELECT nah_file FROM enrich_album WHERE dir=? AND not_all_here IS NOT NULL"));
                            giving.addBindValue(dir);
                            // Empty when the record has no mark. Only the file name is compared,
                            // because nah_track holds names and nah_file holds a key.
                            const QString givingName = giving.exec() && giving.next() ? fileName(giving.value(0).toString()) : QString();
                            giving.finish();
                            if (nowFine.contains(givingName)) {
                                QSqlQuery rest(db);
                                // A row may still lack a reason here, for instance after an
                                // inconclusive check, so NULL is read as an empty text.
                                rest.prepare(QStringLiteral("SELECT file, COALESCE(why,'') FROM nah_track WHERE dir=? ORDER BY file LIMIT 1"));
                                rest.addBindValue(dir);
                                if (rest.exec() && rest.next()) {
                                    const QString p = pathNamed(tracks, rest.value(0).toString());
                                    const QString why = rest.value(1).toString();
                                    rest.finish();
                                    if (!p.isEmpty())
                                        markNotAllHereRow(&m_library, db, dir, p, why);
                                } else {
                                    clearNotAllHere(&m_library, db, dir, QStringLiteral("every marked file plays through now"));
                                }
                            }
                        }
                        if (!names.isEmpty())
                            m_library.postMarkTick(false);
                        m_healthDone = n;
                        continue;
                    }
                }

                // Times the screening alone. Playing files through is left out because it would
                // drown the store's own speed, which the crawl guard below measures.
                QElapsedTimer watch;
                watch.start();
                QString suspect = trackFileFor(tracks);
                // The size test runs only when the first screening names no file.
                if (suspect.isEmpty())
                    suspect = sizeSuspect(tracks);
                const qint64 elapsed = watch.elapsed();

                if (!suspect.isEmpty()) {
                    // A suspect is only a hint; nothing is marked until the file itself has been
                    // checked.
                    const FileCheck first = checkFile(suspect);
                    if (first.broken) {
                        // The mark is written before the other files are played, which can take
                        // long, so the record already shows as damaged in the meantime.
                        markNotAllHereRow(&m_library, db, dir, suspect, first.why);
                        ++m_healthFound;
                        // Every file of a bad record is played so that its list is complete.
                        QStringList listed;
                        QHash<QString, QString> whys;
                        QSet<QString> seen;
                        for (const QVariant &t : tracks) {
                            if (stopping())
                                break;
                            const QString p = pathOf(t);
                            if (p.isEmpty() || seen.contains(p))
                                continue;
                            seen.insert(p);
                            // Already played above, so its result is reused.
                            if (p == suspect) {
                                listed << p;
                                whys.insert(p, first.why);
                                continue;
                            }
                            const FileCheck c = checkFile(p);
                            // Only a proven fault gets a file listed; an inconclusive check leaves
                            // it out.
                            if (c.broken) {
                                listed << p;
                                whys.insert(p, c.why);
                            }
                        }
                        if (!writeNotAllHereList(&m_library, db, dir, listed, whys))
                            waitingLists.append({dir, {listed, whys}});
                        if (listed.size() > 1)
                            qInfo().noquote() << QStringLiteral("[not-all-here] %1 — %2 από %3 αρχεία").arg(dir).arg(listed.size()).arg(seen.size());
                    } else if (!first.inconclusive) {
                        // The suspect played through, so an older mark goes. An inconclusive check
                        // changes nothing, neither setting nor clearing a mark.
                        clearIfMarked(&m_library, db, dir);
                    }
                } else if (!sig.isEmpty()) {
                    // A record none of whose files is here (a drive unplugged) keeps its mark.
                    clearIfMarked(&m_library, db, dir);
                }

                // Remembered after the marks are written, so a record cut short before this point
                // by the program ending is screened again. A record without any existing file has
                // no signature and is looked at afresh each time.
                if (!sig.isEmpty()) {
                    runLabelled(db, QStringLiteral("INSERT INTO health(dir,checked_at,sig) VALUES(?,?,?) ON CONFLICT(dir) DO UPDATE SET "
                                                   "checked_at=excluded.checked_at, sig=excluded.sig"),
                                {dir, QDateTime::currentSecsSinceEpoch(), sig}, "health: remember");
                }
                m_healthDone = n;
                // One signal for every eight records keeps the Library's thread from being
                // flooded; the counter itself is current after each one.
                if (n % 8 == 0)
                    post([this]() { Q_EMIT m_library.healthChanged(); });

                // The crawl guard: a store that becomes far slower than its own start is left alone.
                ++screened;
                // The first 20 screened records set the pace: their times are added up and then
                // averaged, with at least 20 ms. Records passed over as unchanged never get here
                // and do not count.
                if (screened <= 20) {
                    baseline += double(elapsed);
                    if (screened == 20)
                        baseline = qMax(20.0, baseline / 20.0);
                } else {
                    // Slow means over ten times the average and also over two seconds. An average
                    // of 300 ms puts the limit at 3000 ms; at the minimum of 20 ms the product is
                    // only 200, so the 2000 ms decide. Ten slow records in a row end the run, and
                    // a single quicker one resets the count.
                    const bool slow = double(elapsed) > 10.0 * baseline && elapsed > 2000;
                    slowRun = slow ? slowRun + 1 : 0;
                    if (slowRun >= 10) {
                        crawled = true;
                        break;
                    }
                }
            }
            read.finish();
            // The second round for the lists set aside. This also runs after a stop or a crawl,
            // and a list that fails again is given up with a warning.
            for (const auto &w : waitingLists) {
                if (!writeNotAllHereList(&m_library, db, w.first, w.second.first, w.second.second))
                    qWarning().noquote() << QStringLiteral("[not-all-here] %1 — η λίστα των %2 αρχείων δεν γράφτηκε (η βάση ήταν κλειδωμένη)")
                                                .arg(w.first).arg(w.second.first.size());
            }
            // Counts the marks of the whole library, including those from earlier runs on records
            // passed over this time.
            marked = scalarOr(db, QStringLiteral("SELECT count(*) FROM enrich_album WHERE not_all_here IS NOT NULL"), 0);
        }
        db.close();
    }
    // Qt wants no QSqlDatabase or query object left on a connection when it is removed, which is
    // why all of them live in the block above.
    QSqlDatabase::removeDatabase(name);

    QString report;
    // The order of the cases matters: a failed open comes first, and a crawl is reported as such
    // even if a stop was asked for as well.
    const int done = m_healthDone.load();
    if (!opened) {
        report = Library::tr("Could not open the library: %1").arg(openError);
    } else if (crawled) {
        report = Library::tr("This slowed to a crawl. Stopped after %1 records, so a library that lives somewhere else is not fetched over "
                    "the network. Press again to carry on.").arg(done);
    } else if (stopping()) {
        report = Library::tr("Stopped after %1 records. Press again to carry on from here.").arg(done);
    } else {
        // The larger of the two counts: one record found now with three marked in all reports 3.
        // If the count of marks could not be read and fell back to 0, the finds of this run still
        // show.
        const qint64 m = qMax<qint64>(m_healthFound.load(), marked);
        if (m == 0)
            report = Library::tr("Every record played through. Nothing is missing.");
        else if (m == 1)
            report = Library::tr("1 record is not all here. It is marked, and named in this list.");
        else
            report = Library::tr("%1 records are not all here. They are marked, and named in this list.").arg(m);
    }
    // Note and flag change together on the Library's thread before the signals go out, so a
    // listener that reads them sees the finished state with its report.
    post([this, report]() {
        m_healthNote = report;
        m_healthRunning = false;
        Q_EMIT m_library.healthChanged();
        Q_EMIT m_library.shelvesChanged();
    });
}

bool MusicHealth::musicIsLocal() const
{
    for (const QString &path : m_library.folders()) {
        const QString type = QString::fromUtf8(QStorageInfo(path).fileSystemType()).toLower();
        if (type.startsWith(QLatin1String("fuse")) || type.contains(QLatin1String("nfs")) || type.contains(QLatin1String("cifs"))
            || type.contains(QLatin1String("smb")))
            return false;
    }
    return true;
}

// Raises the flag first, since the join would otherwise wait for the whole run. The body looks at
// the flag between records and between files, so the wait can last as long as the file being
// checked.
void MusicHealth::stopAndJoin()
{
    m_healthStop = true;
    if (m_healthThread.joinable())
        m_healthThread.join();
}

} // namespace velmora
