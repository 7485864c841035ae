// The album details worker: the pages' questions, the one worker thread that answers them, and
// the hand-over of a record's versions to the loudness queue.
#include "library/details/detailsworker.h"

#include "library/library.h"

#include "common/crashrecord.h"
#include "common/sqliteopen.h"
#include "library/details/builders.h"
#include "library/details/loudness.h"
#include "library/schema/dbutil.h"
#include "records/currentdatabase.h"
#include "records/matcher.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtSql/QSqlQuery>

namespace {

// Qt keeps connections by name for the whole process, so only one worker thread at a time may hold
// this one; creditsKick sees to that by joining the previous thread.
const QString workerConnection = QStringLiteral("velmora_credits");

// Written only while no worker runs (the thread's start orders it before the thread reads it).
std::function<void()> passProbe;

// Every question one pass took; an empty text or list means none of that kind.
struct Pass
{
    QString measure, credits, edition, versions, whichDir, whichText, albumWorks, performancesDir, workAlbums,
        related, composerWorks;
    int performancesIndex = -1;
    QVariantList worksPerformances;
    QList<QPair<QString, int>> works;

    // whichText and performancesIndex are left out because they mean something only beside their
    // folder, and both may hold a value from an earlier question.
    bool empty() const
    {
        return measure.isEmpty() && credits.isEmpty() && edition.isEmpty() && versions.isEmpty()
               && whichDir.isEmpty() && albumWorks.isEmpty() && performancesDir.isEmpty() && workAlbums.isEmpty()
               && related.isEmpty() && composerWorks.isEmpty() && worksPerformances.isEmpty() && works.isEmpty();
    }
};

// Folded artist name to the library's records by it. Each spelling is folded once, however many
// records carry it.
QHash<QString, int> artistCountsOf(QSqlDatabase &db)
{
    // Counts by exact spelling first, then adds up the spellings that fold alike: 3 records under
    // one and 2 under another give 5 for the shared name. A failed query gives an empty table.
    QHash<QString, int> spellings;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (q.exec(QStringLiteral("SELECT artist FROM albums WHERE artist<>''"))) {
        while (q.next())
            ++spellings[q.value(0).toString()];
    }
    QHash<QString, int> counts;
    for (auto it = spellings.cbegin(); it != spellings.cend(); ++it)
        counts[velmora::mb::foldName(it.key())] += it.value();
    return counts;
}

// Queues a call on the GUI thread with the library as context, so it is dropped with the library.
template <typename F>
void post(Library *library, F call)
{
    QMetaObject::invokeMethod(library, std::move(call), Qt::QueuedConnection);
}

} // namespace

namespace velmora {

DetailsWorker::DetailsWorker(Library &library)
    : m_library(library)
{
}

// Defined where Queue is a complete type. The header only declares it, so the default deleter
// would not compile in a file that destroys the pointer without the full definition.
void DetailsWorker::LoudQueueDeleter::operator()(velmora::loud::Queue *queue) const
{
    delete queue;
}

void DetailsWorker::setDetailsPassProbe(std::function<void()> probe)
{
    passProbe = std::move(probe);
}

// False means the thread takes no more questions; it may still be closing its connection, which is
// why creditsKick joins it as well.
bool DetailsWorker::detailsRunning() const
{
    std::lock_guard<std::mutex> lock(m_detailsMutex);
    return m_detailsRunning;
}

// store runs with the details lock held, so it should only assign members and must not call
// anything that takes the lock again. An empty question is stored too: it withdraws one of its
// kind that is still waiting, without starting a thread.
void DetailsWorker::askDetails(const std::function<void()> &store, bool start)
{
    {
        std::lock_guard<std::mutex> lock(m_detailsMutex);
        store();
    }
    // Outside the block above, because creditsKick takes the same non-recursive mutex.
    if (start)
        creditsKick();
}

void DetailsWorker::creditsLater(const QString &dir)
{
    askDetails([&] { m_askedCredits = dir; }, !dir.isEmpty());
}

void DetailsWorker::editionLater(const QString &dir)
{
    askDetails([&] { m_askedEdition = dir; }, !dir.isEmpty());
}

void DetailsWorker::versionsLater(const QString &dir)
{
    askDetails([&] { m_askedVersions = dir; }, !dir.isEmpty());
}

void DetailsWorker::whichAlbumLater(const QString &dir, const QString &text)
{
    // Folder and text are written in one hold, so a pass cannot pair a new folder with an old
    // text.
    askDetails([&] { m_askedWhichDir = dir; m_askedWhichText = text; }, !dir.isEmpty());
}

void DetailsWorker::albumWorksLater(const QString &dir)
{
    askDetails([&] { m_askedAlbumWorks = dir; }, !dir.isEmpty());
}

void DetailsWorker::performancesLater(const QString &dir, int index)
{
    askDetails([&] { m_askedPerformancesDir = dir; m_askedPerformancesIndex = index; }, !dir.isEmpty() && index >= 0);
}

void DetailsWorker::workAlbumsLater(const QString &dir)
{
    askDetails([&] { m_askedWorkAlbums = dir; }, !dir.isEmpty());
}

void DetailsWorker::relatedLater(const QString &name)
{
    askDetails([&] { m_askedRelated = name; }, !name.isEmpty());
}

void DetailsWorker::composerWorksLater(const QString &name)
{
    askDetails([&] { m_askedComposerWorks = name; }, !name.isEmpty());
}

void DetailsWorker::worksPerformancesLater(const QVariantList &canons)
{
    askDetails([&] { m_askedWorksPerformances = canons; }, !canons.isEmpty());
}

void DetailsWorker::workLater(const QString &dir, int index)
{
    // Unlike the other kinds, an empty question withdraws nothing here; the waiting ones stay.
    if (dir.isEmpty() || index < 0)
        return;
    {
        std::lock_guard<std::mutex> lock(m_detailsMutex);
        const QPair<QString, int> asked(dir, index);
        // The window asks for the work of each track as it plays: the last eight tracks are answered.
        if (!m_askedWorks.contains(asked))
            m_askedWorks.append(asked);
        // A question asked again keeps its place, and the ninth different one pushes out the
        // oldest.
        while (m_askedWorks.size() > 8)
            m_askedWorks.removeFirst();
    }
    creditsKick();
}

void DetailsWorker::creditsKick()
{
    {
        std::lock_guard<std::mutex> lock(m_detailsMutex);
        // The running thread will find the stored question: it clears the flag only in the same
        // hold in which it looks for more.
        if (m_detailsRunning)
            return;
        m_detailsRunning = true;
    }
    // The previous thread has found nothing more to do; joining it makes sure it has removed its
    // connection before the next one adds the same name.
    if (m_detailsWorker.joinable())
        m_detailsWorker.join();
    // Assigning to a std::thread that is still joinable ends the program, so the join above is
    // needed even when the old thread has long finished.
    m_detailsWorker = std::thread([this] { detailsThread(); });
}

// Waits without asking the worker to stop, so the library's stop has to be requested beforehand or
// the worker goes on until no question is left. A thread left joinable would end the program on
// destruction.
void DetailsWorker::join()
{
    if (m_detailsWorker.joinable())
        m_detailsWorker.join();
}

// Opens the connection and the album reader once, then runs passes until one finds no question.
// Each pass takes all waiting questions under the lock and answers them without it, so the GUI
// thread can store new ones meanwhile; these wait for the next pass.
void DetailsWorker::detailsThread()
{
    velmora::platform::ensureAltSignalStack();
    Library *const library = &m_library; // the answers are the library's signals
    {
        // Opened on this thread because a Qt SQL connection may be used only by the thread that
        // created it. The enclosing block makes the handle go before removeDatabase is called.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), workerConnection);
        db.setDatabaseName(velmora::libraryDbPath());
        const bool opened = velmora::openSqlite(db, 8000);

        std::unique_ptr<velmora::mb::Matcher> matcher;
        const QString albumDb = velmora::mb::currentDatabasePath();
        if (!albumDb.isEmpty() && QFileInfo::exists(albumDb)) {
            matcher = std::make_unique<velmora::mb::Matcher>(albumDb);
            if (!matcher->isOpen())
                matcher.reset();
        }
        // Null when there is no album database or it did not open; the passes still run and hand
        // the null on to the builders.
        velmora::mb::Matcher *reader = matcher.get();

        // Made once per thread, at its first credits question (the only answer that reads them): a
        // thread that runs on keeps the counts it made.
        QHash<QString, int> libraryArtistCounts;
        bool artistsCounted = false;

        for (;;) {
            if (passProbe)
                passProbe();
            Pass p;
            {
                std::lock_guard<std::mutex> lock(m_detailsMutex);
                // The exchange empties the member, so a question is answered once unless it is
                // asked again.
                p.measure = std::exchange(m_askedMeasure, QString());
                p.credits = std::exchange(m_askedCredits, QString());
                p.edition = std::exchange(m_askedEdition, QString());
                p.versions = std::exchange(m_askedVersions, QString());
                p.whichDir = std::exchange(m_askedWhichDir, QString());
                p.whichText = m_askedWhichText;
                p.works = std::exchange(m_askedWorks, {});
                p.albumWorks = std::exchange(m_askedAlbumWorks, QString());
                p.performancesDir = std::exchange(m_askedPerformancesDir, QString());
                p.performancesIndex = m_askedPerformancesIndex;
                p.workAlbums = std::exchange(m_askedWorkAlbums, QString());
                p.related = std::exchange(m_askedRelated, QString());
                p.composerWorks = std::exchange(m_askedComposerWorks, QString());
                p.worksPerformances = std::exchange(m_askedWorksPerformances, {});
                // Cleared in the same hold in which nothing was found: a question stored after
                // this starts a new thread.
                if (p.empty() || !opened || m_library.stopRequested()) {
                    // After a failed open or a stop, the questions just taken are dropped
                    // unanswered; following a failed open, the next kick starts a thread that
                    // tries again.
                    m_detailsRunning = false;
                    break;
                }
            }

            // The order of the blocks is the order of answering, whichever question came first:
            // credits lead, and the versions and loudness questions, which may read discs, come
            // last.
            if (!p.credits.isEmpty()) {
                if (!artistsCounted) {
                    libraryArtistCounts = artistCountsOf(db);
                    artistsCounted = true;
                }
                const QVariantList people = velmora::creditsOf(&m_library, p.credits, db, reader, libraryArtistCounts);
                // The call owns copies of the folder and the answer, because p is gone or replaced
                // by the time the GUI thread runs it.
                post(library, [library, dir = p.credits, people] { Q_EMIT library->creditsReady(dir, people); });
            }
            if (!p.composerWorks.isEmpty()) {
                const QVariantMap works = velmora::composerWorksOf(p.composerWorks, db, reader);
                post(library, [library, name = p.composerWorks, works] { Q_EMIT library->composerWorksReady(name, works); });
            }
            if (!p.worksPerformances.isEmpty()) {
                QList<qint64> ids;
                ids.reserve(p.worksPerformances.size());
                for (const QVariant &v : std::as_const(p.worksPerformances)) {
                    bool ok = false;
                    const qint64 id = v.toLongLong(&ok);
                    // A value that is no number becomes 0 instead of being left out, so ids stays
                    // in step with the asked list: 12, "x", 7 becomes 12, 0, 7.
                    ids.append(ok ? id : 0);
                }
                const QVariantMap perfs = worksPerformancesCompute(ids, db, reader);
                post(library, [library, canons = p.worksPerformances, perfs] { Q_EMIT library->worksPerformancesReady(canons, perfs); });
            }
            if (!p.related.isEmpty()) {
                const QVariantMap related = velmora::relatedOf(p.related, db, reader);
                post(library, [library, name = p.related, related] { Q_EMIT library->relatedReady(name, related); });
            }
            if (!p.performancesDir.isEmpty()) {
                const QVariantMap perfs = performancesCompute(p.performancesDir, p.performancesIndex, db, reader);
                post(library, [library, dir = p.performancesDir, index = p.performancesIndex, perfs] {
                    Q_EMIT library->performancesReady(dir, index, perfs);
                });
            }
            if (!p.workAlbums.isEmpty()) {
                const QVariantMap albums = workAlbumsCompute(p.workAlbums, db);
                post(library, [library, dir = p.workAlbums, albums] { Q_EMIT library->workAlbumsReady(dir, albums); });
            }
            if (!p.albumWorks.isEmpty()) {
                const QVariantMap works = velmora::albumWorksOf(p.albumWorks, db, reader);
                post(library, [library, dir = p.albumWorks, works] { Q_EMIT library->albumWorksReady(dir, works); });
            }
            // Each work gets its own signal, oldest question first.
            for (const auto &asked : std::as_const(p.works)) {
                const QVariantMap work = velmora::workOf(asked.first, asked.second, db, reader);
                post(library, [library, dir = asked.first, index = asked.second, work] { Q_EMIT library->workReady(dir, index, work); });
            }
            if (!p.edition.isEmpty()) {
                const QVariantMap info = editionCompute(p.edition, db, reader);
                post(library, [library, dir = p.edition, info] { Q_EMIT library->editionReady(dir, info); });
            }
            if (!p.whichDir.isEmpty()) {
                const QVariantMap answer = velmora::whichAlbumOf(p.whichDir, p.whichText, db, reader);
                post(library, [library, dir = p.whichDir, answer] { Q_EMIT library->whichAlbumReady(dir, answer); });
            }
            if (!p.versions.isEmpty()) {
                QElapsedTimer timer;
                timer.start();
                // The fast answer opens no disc; when it left one unread, the whole answer follows.
                bool discsOwed = false;
                QVariantMap versions = versionsCompute(p.versions, db, reader, false, &discsOwed);
                // Has to come before the post, which copies the map into the call.
                velmora::loudnessGroups(versions, p.versions, db);
                post(library, [library, dir = p.versions, versions] { Q_EMIT library->versionsReady(dir, versions); });
                // versionsReady can thus arrive twice for one folder, and the second answer
                // replaces the first. Both are queued from this thread to the same object, so they
                // arrive in that order.
                if (discsOwed) {
                    QVariantMap whole = versionsCompute(p.versions, db, reader, true, nullptr);
                    velmora::loudnessGroups(whole, p.versions, db);
                    post(library, [library, dir = p.versions, whole] { Q_EMIT library->versionsReady(dir, whole); });
                }
                const qint64 ms = timer.elapsed();
                // The time covers both answers, disc reading included.
                if (ms > 300)
                    qInfo().noquote() << QStringLiteral("[versions] %1 ms · %2").arg(ms).arg(p.versions);
            }
            // The versions are built only to collect the targets and are not sent to a page. The
            // hand-over is posted because m_measuringDir and m_loudQueue belong to the GUI thread.
            if (!p.measure.isEmpty()) {
                QVariantMap versions = versionsCompute(p.measure, db, reader, true, nullptr);
                QList<velmora::loud::Target> targets;
                velmora::loudnessGroups(versions, p.measure, db, &targets);
                post(library, [this, dir = p.measure, targets] { measureHandOver(dir, targets); });
            }
        }
        // The reader and the connection are closed here, on the thread that used them, before the
        // name is given up.
        matcher.reset();
        db.close();
    }
    // Qt requires that no handle to the connection is left at this point, hence the closed block
    // above.
    QSqlDatabase::removeDatabase(workerConnection);
}

// An empty folder withdraws the page's request, and a phone's request that is still set takes
// over.
void DetailsWorker::measureVersions(const QString &dir)
{
    m_measurePageDir = dir;
    measureVersionsOf();
}

void DetailsWorker::measureVersionsForRemote(const QString &dir)
{
    m_measureRemoteDir = dir;
    measureVersionsOf();
}

void DetailsWorker::measureVersionsOf()
{
    // With the page on A and a phone on B, A is measured; once the page passes an empty folder, B
    // is. A phone's request made while the page has one just asks for the page's record again.
    m_measuringDir = m_measurePageDir.isEmpty() ? m_measureRemoteDir : m_measurePageDir;
    if (!m_measuringDir.isEmpty()) {
        {
            std::lock_guard<std::mutex> lock(m_detailsMutex);
            m_askedMeasure = m_measuringDir;
        }
        creditsKick();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_detailsMutex);
        m_askedMeasure.clear();
    }
    if (m_loudQueue)
        m_loudQueue->clearAsked();
}

QString DetailsWorker::measureRequest() const
{
    return m_measuringDir;
}

void DetailsWorker::stopMeasuring()
{
    // There is no queue until the first hand-over, so there may be nothing to stop.
    if (m_loudQueue) {
        m_loudQueue->stop();
        m_loudQueue.reset();
    }
}

void DetailsWorker::measureHandOver(const QString &dir, const QList<velmora::loud::Target> &targets)
{
    // The worker may have computed these targets while the request changed; only those of the
    // current record reach the queue.
    if (dir != m_measuringDir)
        return; // the page has moved on
    if (!m_loudQueue) {
        // The calls below are posted with the application as context, so Qt does not drop them
        // when the library goes. The guarded pointer, tested when the call runs, does that
        // instead.
        QPointer<Library> self(&m_library);
        // The queue calls these from its own thread; they only post.
        auto changed = [self](const QString &record, const QString &sound) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self, record, sound] {
                if (self)
                    Q_EMIT self->loudnessChanged(record, sound);
            }, Qt::QueuedConnection);
        };
        auto progress = [self](const QString &record, const QString &sound, double fraction) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self, record, sound, fraction] {
                if (self)
                    Q_EMIT self->loudnessProgress(record, sound, fraction);
            }, Qt::QueuedConnection);
        };
        m_loudQueue.reset(new velmora::loud::Queue(velmora::libraryDbPath(), changed, progress));
    }
    // The same queue takes each later record too, so its callbacks name the record they are about.
    m_loudQueue->ask(dir, targets);
}

} // namespace velmora
