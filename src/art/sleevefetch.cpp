/*
 * Runs the cover fetch as a loop on one background thread: it picks albums that need a front, lets
 * short-lived workers fill one answer slot per album, tries sibling releases where the archive had
 * nothing, writes the answers and goes round again. The queue is the database itself: an album
 * leaves it once its cover or verdict is written, or is passed over for the rest of the run when
 * its folder is set aside. start() admits one run at a time through m_fetching, and finish()
 * clears that flag back on the object's own thread.
 */
#include "art/sleevefetch.h"

#include "art/coverlisting.h"
#include "art/coverstore.h"
#include "art/folderpicture.h"
#include "common/crashrecord.h"
#include "common/sqliteopen.h"
#include "library/schema/dbutil.h"
#include "library/library.h"
#include "common/loc.h"
#include "library/scan/scanpace.h"
#include "records/currentdatabase.h"
#include "records/matcher.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkAccessManager>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <memory>

namespace velmora::art {

namespace {

const QString connectionName = QStringLiteral("velmora_sleeves");

// Tells a passing lock from a lasting failure by the words of the error text. run() waits and
// tries again after the first and gives up after the second.
bool isLockedError(const QSqlError &error)
{
    const QString text = error.text().toLower();
    return text.contains(QLatin1String("locked")) || text.contains(QLatin1String("busy"));
}

QString fileUrl(const QString &path)
{
    return QUrl::fromLocalFile(path).toString();
}

// The librarian keeps its own log of what it did; until it is here the line goes to the log alone.
void noteOrganise(const QString &text)
{
    qInfo().noquote() << QStringLiteral("[organise]") << text;
}

} // namespace

std::mutex &instancesMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Hold instancesMutex() for as long as the returned reference is in use; the function itself takes
// no lock.
QHash<Library *, SleeveFetch *> &instancesOf()
{
    static QHash<Library *, SleeveFetch *> instances; // guarded by instancesMutex()
    return instances;
}

SleeveFetch::SleeveFetch(Library *library) : m_library(library)
{
    {
        std::lock_guard<std::mutex> lock(instancesMutex());
        instancesOf().insert(library, this);
    }
    refreshCoversPending();
}

// Leaves the registry first, so a look that settles later no longer finds this object, and only
// then waits for the threads.
SleeveFetch::~SleeveFetch()
{
    {
        std::lock_guard<std::mutex> lock(instancesMutex());
        instancesOf().remove(m_library);
    }
    // As the library does for its own job threads on closing: stop the background work, then wait.
    m_closing = true;
    if (m_fetching.load())
        m_library->stopForNow();
    // Destroying a std::thread that is still joinable ends the program, so both threads are joined
    // here even when their work is long done.
    if (m_thread.joinable())
        m_thread.join();
    if (m_countsThread.joinable())
        m_countsThread.join();
}

void SleeveFetch::afterLookSettled(Library *library)
{
    SleeveFetch *fetch = nullptr;
    {
        std::lock_guard<std::mutex> lock(instancesMutex());
        // value() gives null for a library without a fetch, and the call then does nothing.
        fetch = instancesOf().value(library);
    }
    if (fetch)
        fetch->start();
}

bool SleeveFetch::stopped() const
{
    return m_library->stopRequested() || m_library->librarianStopped();
}

void SleeveFetch::start()
{
    bool expected = false;
    // The exchange lets exactly one caller turn the flag from false to true. It stays true until
    // finish() has run, so a call made between the end of the thread's work and finish() is turned
    // away as well.
    if (!m_fetching.compare_exchange_strong(expected, true)) {
        qInfo().noquote() << QStringLiteral("[art] ένα κατέβασμα τρέχει ήδη — το νέο θα το βρει στην ουρά του");
        return;
    }
    // The previous thread posted finish() as its last step, so this join hardly waits. It is
    // needed all the same: assigning to a std::thread that is still joinable ends the program.
    if (m_thread.joinable())
        m_thread.join();
    m_done = 0;
    m_total = 0;
    Q_EMIT coverFetchChanged();
    m_thread = std::thread([this] { run(); });
}

int SleeveFetch::fillCoversFromMusicBrainz(int)
{
    start();
    // A run started just now has reset m_done, so the answer is at or near 0; if one was already
    // going, it is the count of that run.
    return m_done.load();
}

// Works on its own copy of the list and takes from the back, where the newest folders are. A
// folder taken lately is skipped without using up the limit, so older requests can fill the
// places.
QStringList SleeveFetch::takeWallRequests(int limit)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QStringList wall = m_library->lookedAt(); // newest last
    QStringList out;
    int skipped = 0;
    std::lock_guard<std::mutex> lock(m_wallMutex);
    while (out.size() < limit && !wall.isEmpty()) {
        const QString dir = wall.takeLast();
        const auto taken = m_wallTaken.constFind(dir);
        // Times are whole seconds: a folder taken at 1000 is skipped up to 1299 and can be taken
        // again from 1300.
        if (taken != m_wallTaken.cend() && now - *taken <= 299) {
            ++skipped;
            continue;
        }
        m_wallTaken.insert(dir, now);
        out << dir;
    }
    if (skipped > 0)
        qInfo().noquote() << QStringLiteral("[covers] %1 δίσκοι ζητήθηκαν πρόσφατα από την οθόνη — περιμένουν τη σειρά τους").arg(skipped);
    // Drops only entries too old to hold a folder back, so pruning never lets one through early.
    // The table can stay above 2000 while its entries are fresh; then the next call prunes again.
    if (m_wallTaken.size() > 2000) {
        for (auto it = m_wallTaken.begin(); it != m_wallTaken.end();)
            it = now - it.value() > 299 ? m_wallTaken.erase(it) : std::next(it);
    }
    return out;
}

// Counts at most about every two seconds unless forced; lastCount belongs to the run and carries
// the time of the last count between calls.
void SleeveFetch::refreshFetchTotal(QSqlDatabase &db, bool force, qint64 &lastCount, const QSet<QString> &setAside)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (!force && now - lastCount <= 1999)
        return;
    lastCount = now;
    QSqlQuery q(db);
    int n = 0;
    if (q.exec(QStringLiteral("SELECT COUNT(*) FROM albums a LEFT JOIN enrich_album e ON e.dir=a.dir WHERE (a.cover='' OR "
                              "a.cover IS NULL) AND (e.art_status IS NULL) AND (e.mb_status IS NULL OR e.mb_status='MB_OK')"))
        && q.next())
        n = q.value(0).toInt();
    // Albums already handled are added to those still waiting, so the total holds steady as the
    // queue shrinks. With 100 waiting at the start and a batch of 20 of which 19 got a verdict and
    // one was set aside, 81 still wait: 81 + 20 - 1 = 100.
    m_total = n + m_done.load() - int(setAside.size());
    Q_EMIT coverFetchChanged();
}

void SleeveFetch::runWorker(std::atomic<int> &next, const QList<SleeveJob> &jobs, QList<SleeveAnswer> &answers)
{
    // A QNetworkAccessManager may be used only from the thread it lives in, so each worker makes
    // its own.
    QNetworkAccessManager manager;
    for (;;) {
        // fetch_add gives each index to one worker, so every answer slot has a single writer and
        // needs no lock. The answers list must not be copied while workers run: QList shares its
        // data, and a write to a shared list would detach it.
        const int i = next.fetch_add(1);
        if (i >= jobs.size() || stopped())
            return;
        const QString id = jobs.at(i).releaseId;
        const QString path = coverFilePath(QStringLiteral("mb-") + id, QStringLiteral(".jpg"));
        SleeveAnswer &answer = answers[i];
        // A picture kept from an earlier round or run is used without asking the archive, which
        // makes repeating a batch cheap.
        if (!QFileInfo::exists(path)) {
            bool none = false;
            bool unusable = false;
            const QByteArray bytes = parseCoverArtListing(manager, id, true, m_library->stopFlag(), &none, &unusable);
            if (isWholePicture(bytes))
                writeThroughPart(path, bytes);
            // Success is judged by the file being there, not by what the download returned, so a
            // picture that was cut short or could not be stored counts as missing.
            if (!QFileInfo::exists(path)) {
                // "NONE" needs more than an empty download: either the archive's listing said
                // there is no front, or an .extras file for the release is already kept. After a
                // failed request the status stays empty and the album stays in the queue.
                if (bytes.isEmpty()
                    && (none || QFileInfo::exists(existingCoverPath(QStringLiteral("mb-") + id, QStringLiteral(".extras"))))) {
                    answer.status = QStringLiteral("NONE");
                    answer.noneInArchive = true;
                }
                // The archive has a front but it could not be used. No verdict is written; run()
                // sets the album aside so the following batches do not ask for it again.
                if (bytes.isEmpty() && unusable && answer.status.isEmpty())
                    answer.frontUnusable = true;
            }
        }
        if (QFileInfo::exists(path)) {
            answer.coverUrl = fileUrl(path);
            answer.status = QStringLiteral("OK");
            answer.artReleaseId = id;
        }
        // Counts the album whatever the answer was, so this measures progress and not sleeves
        // found.
        ++m_done;
        Q_EMIT coverFetchChanged();
    }
}

// Body of the background thread. Each turn of the loop is one batch: choose jobs, fetch, try
// siblings, write, then decide from what was written whether to go on, wait or stop. Every way out
// of the loop still reaches the posted finish(), without which m_fetching would stay true and no
// later run could start.
void SleeveFetch::run()
{
    platform::ensureAltSignalStack();
    qInfo().noquote() << QStringLiteral("[art] ξεκινά· ησυχία=%1 φεύγουμε=%2")
                             .arg(m_library->librarianStopped() ? 1 : 0)
                             .arg(m_library->stopRequested() ? 1 : 0);
    int found = 0;
    int notInArchive = 0;
    {
        // Qt allows a connection to be used only on the thread that made it, so it is opened here.
        // The enclosing block destroys db and its queries before removeDatabase(), which requires
        // that nothing uses the connection any more.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(libraryDbPath());
        if (openSqlite(db, 8000)) {
            const QString covers = coversFolder();
            QDir().mkpath(covers);
            auto manager = std::make_unique<QNetworkAccessManager>();
            QSqlQuery setCover(db);
            setCover.prepare(QStringLiteral("UPDATE albums SET cover=? WHERE dir=?"));
            QSqlQuery setVerdict(db);
            setVerdict.prepare(QStringLiteral("UPDATE enrich_album SET art_status=?, art_mbid=? WHERE dir=?"));
            // Folders whose front could not be used. It lives only as long as this run, so the
            // next one tries them again.
            QSet<QString> setAside;
            int busyRetries = 0;
            qint64 lastCount = 0;
            refreshFetchTotal(db, true, lastCount, setAside);

            for (;;) {
                if (stopped())
                    break;
                if (!coverCacheHasRoom(covers)) {
                    qWarning().noquote() << QStringLiteral("[art] σταματά: κάτω από 500 MB ελεύθερα εκεί που κρατιούνται οι εικόνες");
                    break;
                }
                QList<SleeveJob> jobs;
                int onScreen = 0;
                const QStringList wall = takeWallRequests(20);
                if (!wall.isEmpty()) {
                    QSqlQuery q(db);
                    QStringList marks;
                    // One placeholder for each folder, so three folders give "?,?,?" and the names
                    // themselves are bound and never become part of the statement.
                    for (int i = 0; i < wall.size(); ++i)
                        marks << QStringLiteral("?");
                    q.prepare(QStringLiteral("SELECT a.dir, e.mbid, a.track_count FROM albums a JOIN enrich_album e ON e.dir=a.dir "
                                             "WHERE a.dir IN (%1) AND (a.cover='' OR a.cover IS NULL) AND e.mb_status='MB_OK' AND "
                                             "e.mbid IS NOT NULL AND e.art_status IS NULL")
                                  .arg(marks.join(QLatin1Char(','))));
                    for (const QString &dir : wall)
                        q.addBindValue(dir);
                    // Newest wall request first, whatever order the rows come in.
                    QHash<QString, SleeveJob> rows;
                    if (q.exec()) {
                        while (q.next())
                            rows.insert(q.value(0).toString(), {q.value(0).toString(), q.value(1).toString(), q.value(2).toInt()});
                    }
                    // Wall folders without a row are passed over: they already have a cover or a
                    // verdict, or are not identified yet.
                    for (const QString &dir : wall) {
                        if (jobs.size() < 20 && rows.contains(dir) && !setAside.contains(dir)) {
                            jobs << rows.value(dir);
                            ++onScreen;
                        }
                    }
                }
                {
                    QSqlQuery q(db);
                    // SQLite keeps the written order of a CROSS JOIN, so albums is the outer
                    // table, which suits the ordering by a.dir.
                    q.prepare(QStringLiteral("SELECT a.dir, e.mbid, a.track_count FROM albums a CROSS JOIN enrich_album e ON "
                                             "e.dir=a.dir WHERE (a.cover='' OR a.cover IS NULL) AND e.mb_status='MB_OK' AND e.mbid "
                                             "IS NOT NULL AND e.art_status IS NULL ORDER BY a.dir LIMIT ?"));
                    // Albums set aside still match the statement, so the limit grows by their
                    // number. With 5 set aside, 25 rows are asked for and at least 20 of them are
                    // usable if there are that many. Wall albums that come up again cost no place,
                    // as they already fill one in jobs.
                    q.addBindValue(20 + int(setAside.size()));
                    if (!q.exec())
                        break;
                    while (q.next() && jobs.size() < 20) {
                        const QString dir = q.value(0).toString();
                        const bool taken = std::any_of(jobs.cbegin(), jobs.cend(), [&dir](const SleeveJob &j) { return j.dir == dir; });
                        if (!setAside.contains(dir) && !taken)
                            jobs << SleeveJob{dir, q.value(1).toString(), q.value(2).toInt()};
                    }
                }
                if (jobs.isEmpty()) {
                    qInfo().noquote() << QStringLiteral("[art] η ουρά άδειασε — δεν μένει δίσκος να ντυθεί");
                    break;
                }
                if (onScreen > 0)
                    qInfo().noquote() << QStringLiteral("[covers] %1 of these %2 are on the listener's screen right now").arg(onScreen).arg(jobs.size());
                refreshFetchTotal(db, false, lastCount, setAside);

                QList<SleeveAnswer> answers(jobs.size());
                std::atomic<int> next{0};
                {
                    std::vector<std::thread> workers;
                    // Never more workers than jobs: a batch of 3 gets 3 threads, a full one 4.
                    const int count = std::min<int>(int(jobs.size()), 4);
                    for (int w = 0; w < count; ++w)
                        workers.emplace_back([this, &next, &jobs, &answers] {
                            platform::ensureAltSignalStack();
                            runWorker(next, jobs, answers);
                        });
                    // The answers are read without a lock from here on, which is sound only
                    // because every worker has ended.
                    for (std::thread &worker : workers)
                        worker.join();
                }

                // Another edition of the same album, for releases the archive has no front for. The
                // album database is opened only when a batch has such a release, and on this thread.
                std::unique_ptr<mb::Matcher> matcher;
                for (int i = 0; i < jobs.size() && !m_library->stopRequested(); ++i) {
                    SleeveAnswer &answer = answers[i];
                    if (!answer.noneInArchive)
                        continue;
                    if (!matcher)
                        matcher = std::make_unique<mb::Matcher>(mb::currentDatabasePath());
                    if (!matcher->isOpen())
                        break;
                    const QString sibling = matcher->siblingWithArt(jobs.at(i).releaseId, jobs.at(i).trackCount);
                    // Without a sibling the worker's "NONE" stands and is written below.
                    if (sibling.isEmpty())
                        continue;
                    const QString path = coverFilePath(QStringLiteral("mb-") + sibling, QStringLiteral(".jpg"));
                    if (!QFileInfo::exists(path)) {
                        bool siblingNone = false;
                        const QByteArray data = parseCoverArtListing(*manager, sibling, true, m_library->stopFlag(), &siblingNone);
                        if (!data.isEmpty() && isWholePicture(data)) {
                            if (!writeThroughPart(path, data))
                                continue;
                        } else {
                            // "NONE" may stand only if the archive clearly has no front for the
                            // sibling either. After a failed request or a broken picture the
                            // status is cleared, so nothing is written and the album can be asked
                            // for again.
                            if (!data.isEmpty() || !siblingNone)
                                answer.status.clear();
                            continue;
                        }
                    }
                    answer.coverUrl = fileUrl(path);
                    answer.status = QStringLiteral("OK");
                    // The verdict names the sibling, since the picture is the sibling's and not
                    // that of the album's own release.
                    answer.artReleaseId = sibling;
                    answer.noneInArchive = false;
                }

                int written = 0;
                int locked = 0;
                int other = 0;
                int setAsideNow = 0;
                QList<QPair<QString, QString>> arrived;
                db.transaction();
                for (int i = 0; i < jobs.size(); ++i) {
                    const SleeveAnswer &answer = answers.at(i);
                    // No verdict means no write, and the album keeps its place in the queue.
                    if (answer.status.isEmpty())
                        continue;
                    const QString &dir = jobs.at(i).dir;
                    if (!answer.coverUrl.isEmpty()) {
                        setCover.addBindValue(toCoverRef(answer.coverUrl));
                        setCover.addBindValue(dir);
                        // "OK" is written only for an album whose cover really changed, so no
                        // album is left out of every later run without a sleeve.
                        if (!setCover.exec()) {
                            qWarning().noquote() << QStringLiteral("[art] the sleeve arrived but could not be written down: %1")
                                                        .arg(setCover.lastError().text().trimmed());
                            if (isLockedError(setCover.lastError()))
                                ++locked;
                            else
                                ++other;
                            continue;
                        }
                        ++found;
                        arrived.append({dir, answer.coverUrl});
                    } else {
                        ++notInArchive;
                    }
                    setVerdict.addBindValue(answer.status);
                    // A null QVariant of string type is stored as SQL NULL, so an album without a
                    // picture names no release.
                    setVerdict.addBindValue(answer.artReleaseId.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : answer.artReleaseId);
                    setVerdict.addBindValue(dir);
                    if (setVerdict.exec()) {
                        ++written;
                    } else {
                        if (isLockedError(setVerdict.lastError()))
                            ++locked;
                        else
                            ++other;
                        qWarning().noquote() << QStringLiteral("[art] %1: the answer could not be written down — %2")
                                                    .arg(dir, setVerdict.lastError().text().trimmed());
                    }
                }
                for (int i = 0; i < jobs.size(); ++i) {
                    // At most 200 albums are set aside in a run, which also keeps the limit of the
                    // queue statement at 220 rows or fewer.
                    if (!answers.at(i).frontUnusable || setAside.size() >= 200)
                        continue;
                    setAside.insert(jobs.at(i).dir);
                    ++setAsideNow;
                    qWarning().noquote() << QStringLiteral("[art] %1: το αρχείο απάντησε αλλά η εικόνα δεν ήρθε ολόκληρη — "
                                                           "παραμερίζεται ως το επόμενο πάτημα")
                                                .arg(jobs.at(i).dir);
                }
                int progress;
                if (db.commit()) {
                    if (!arrived.isEmpty()) {
                        QPointer<SleeveFetch> self(this);
                        // Sent only after the commit, so whoever hears artArrived finds the cover
                        // in the database. The call is queued because this thread must not emit it
                        // in place of the object's own; the pointer guards against the object
                        // being gone by then.
                        QMetaObject::invokeMethod(this, [self, arrived] {
                            if (!self)
                                return;
                            for (const auto &pair : arrived)
                                Q_EMIT self->artArrived(pair.first, pair.second);
                        }, Qt::QueuedConnection);
                    }
                    // Progress means that the next batch will differ: a written verdict takes the
                    // album out of the statement's result, and a folder set aside is skipped. This
                    // is what keeps the loop from fetching the same batch for ever.
                    progress = setAsideNow + written;
                } else {
                    if (isLockedError(db.lastError()))
                        ++locked;
                    else
                        ++other;
                    db.rollback();
                    // The rollback undid the written answers, so only the folders set aside count,
                    // as they are kept in memory. The downloaded pictures stay on disk and serve
                    // the next attempt.
                    progress = setAsideNow;
                }
                if (progress > 0) {
                    busyRetries = 0;
                    continue;
                }
                qInfo().noquote() << QStringLiteral("[art] γύρος χωρίς αποτέλεσμα: %1 άγραφες από κλείδωμα, %2 από άλλο σφάλμα, %3 παραμερισμένοι")
                                         .arg(locked)
                                         .arg(other)
                                         .arg(0);
                // Checked before the locks: one error that waiting does not cure ends the run,
                // even if other answers failed only because of a lock.
                if (other > 0) {
                    qWarning().noquote() << QStringLiteral("[art] %1 απαντήσεις δεν γράφτηκαν για λόγο που ΔΕΝ περνάει με την αναμονή "
                                                           "(γεμάτος δίσκος; χαλασμένη βάση;) — σταματώ")
                                                .arg(other);
                    break;
                }
                // The waits grow with each fruitless round, 2, 4, 6, 8 and 10 seconds, and a sixth
                // such round in a row ends the run. Any progress sets the count back to 0.
                if (locked > 0 && busyRetries < 5) {
                    ++busyRetries;
                    qWarning().noquote() << QStringLiteral("[art] η βάση ήταν πιασμένη — %1 απαντήσεις δεν γράφτηκαν· ξαναδοκιμή σε %2 s")
                                                .arg(locked)
                                                .arg(2 * busyRetries);
                    // Sleeps in slices of 200 ms so that a stop is noticed soon: the first wait is
                    // ten slices, the fifth fifty.
                    for (int waited = 0; waited < 2000 * busyRetries && !stopped(); waited += 200)
                        QThread::msleep(200);
                    continue;
                }
                // Nothing was written, set aside or refused by the database, for instance because
                // the network is down. The same albums would come up again at once, so the run
                // ends and leaves them for a later one.
                break;
            }

            if (!stopped())
                found += boxFronts(db, *manager);
            setCover.finish();
            setVerdict.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connectionName);

    QPointer<SleeveFetch> self(this);
    // finish() changes state that belongs to the object's thread, so it is posted there. This
    // happens even when the database did not open.
    QMetaObject::invokeMethod(this, [self, found, notInArchive] {
        if (self)
            self->finish(found, notInArchive);
    }, Qt::QueuedConnection);
}

// Looks for one front per box set, first in the folder the set's albums share, then in the
// archive. The boxes are read into a list before anything is written, and each update stands
// alone, so a stop midway keeps what was done. Returns the number of boxes that got a picture.
int SleeveFetch::boxFronts(QSqlDatabase &db, QNetworkAccessManager &manager)
{
    struct Box
    {
        QString dir;
        QString box;
        bool sharesFolder = false;
    };
    QList<Box> boxes;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // Families and box sets come with the version work; before it the columns are not there
        // and the statement simply finds nothing.
        if (!q.exec(QStringLiteral("SELECT dir, family_box FROM albums WHERE face=1 AND family_box IS NOT NULL AND "
                                   "family_cover_of IS NOT family_box LIMIT 200")))
            return 0;
        while (q.next())
            boxes.append({q.value(0).toString(), q.value(1).toString(), false});
    }
    for (Box &entry : boxes) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT dir FROM albums WHERE family=(SELECT family FROM albums WHERE dir=?)"));
        q.addBindValue(entry.dir);
        if (!q.exec())
            continue;
        int same = 0;
        const QString parent = loc::parentOf(entry.dir);
        while (q.next())
            same += loc::parentOf(q.value(0).toString()) == parent;
        // The album itself is among the rows, so only a count above 1 shows that another member of
        // its family lies under the same parent: two discs in one box folder give 2.
        entry.sharesFolder = same > 1;
    }
    int found = 0;
    QSqlQuery update(db);
    update.prepare(QStringLiteral("UPDATE albums SET family_cover=?, family_cover_of=? WHERE dir=? AND family_box=?"));
    for (const Box &entry : boxes) {
        if (stopped())
            break;
        const QString full = loc::fullStrict(entry.dir);
        const QString boxFolder = full.isEmpty() ? QString() : QFileInfo(full).absolutePath();
        QString candidate;
        // A picture in the parent folder is trusted to show the box only if several albums of the
        // family lie there; for a single album it could belong to anything else in that folder.
        if (entry.sharesFolder && !boxFolder.isEmpty()) {
            const QString p = bestPictureInFolder(boxFolder, -1);
            if (!p.isEmpty())
                candidate = fileUrl(p);
        }
        bool none = false;
        if (candidate.isEmpty()) {
            const QString path = coverFilePath(QStringLiteral("mb-") + entry.box, QStringLiteral(".jpg"));
            if (!QFileInfo::exists(path)) {
                bool unusable = false;
                const QByteArray data = parseCoverArtListing(manager, entry.box, true, m_library->stopFlag(), &none, &unusable);
                if (isWholePicture(data))
                    writeThroughPart(path, data);
            }
            if (QFileInfo::exists(path))
                candidate = fileUrl(path);
        }
        // Neither a picture nor a clear "none": the row is left as it is, so a later run asks
        // again. A clear "none" goes on to the update, which records the box as looked up.
        if (candidate.isEmpty() && !none)
            continue;
        update.addBindValue(candidate.isEmpty() ? QString(QLatin1String("")) : toCoverRef(candidate));
        update.addBindValue(entry.box);
        update.addBindValue(entry.dir);
        // The box is matched again in the WHERE clause, so a row whose family_box changed during
        // the download is not given the old box's front.
        update.addBindValue(entry.box);
        update.exec();
        found += !candidate.isEmpty();
    }
    return found;
}

// Runs on the object's own thread as the last step of a run.
void SleeveFetch::finish(int found, int notInArchive)
{
    // Cleared before any signal goes out, so listeners see the run as over and one that hears
    // fetchEnded can start the next.
    m_fetching = false;
    Q_EMIT coverFetchChanged();
    if (found > 0 || notInArchive > 0)
        noteOrganise(tr("Sleeves: %1 found · %2 the archive does not have").arg(found).arg(notInArchive));
    else
        qInfo().noquote() << QStringLiteral("[art] τελείωσε χωρίς να φέρει τίποτα");
    qInfo().noquote() << QStringLiteral("[covers] fetched=%1").arg(m_done.load());
    refreshCoversPending();
    if (found > 0)
        m_library->postMarkTick(true);
    Q_EMIT fetchEnded(found, notInArchive);
}

} // namespace velmora::art
