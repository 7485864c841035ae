// One look on its own thread: the checks of the music folders, the start over, what the library
// knows, the walk, the reading, the folders whose records stay, the commit, the door and the
// marks, and the report of the end to the GUI thread.
#include "library/scan/look.h"

#include "library/library.h"
#include "library/firstrun/firstrun.h"
#include "library/jobs/jobprogress.h"

#include "library/commit/scancommit.h"
#include "library/schema/dbutil.h"
#include "library/places/drives.h"
#include "common/loc.h"
#include "library/scan/doormarks.h"
#include "library/scan/scanfolder.h"
#include "library/scan/lookchecks.h"
#include "library/scan/lookneighbours.h"
#include "library/scan/lookreaders.h"
#include "library/scan/lookutils.h"
#include "library/scan/storedalbums.h"
#include "common/crashrecord.h"
#include "common/platform.h"
#include "common/sqliteopen.h"

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QMetaObject>
#include <QtCore/QStorageInfo>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <time.h>

#include <algorithm>
#include <thread>

using namespace velmora;

namespace {

const QString scanConnection = QStringLiteral("velmora_scan");
const QString sampleConnection = QStringLiteral("velmora_scan_sample");

// Steps 2 to 4 of a look: the displaced anchors, the folders that do not hold their records now,
// and the list of folders to walk.
struct RootPlan
{
    QStringList displacedRoots;
    QStringList scanList;
};

RootPlan planRoots(scan::Look *look, const QStringList &paths, const QStringList &keys)
{
    QSet<qint64> displaced = loc::displacedAnchors(loc::anchors(), platform::mounts());
    QStringList notHere;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), sampleConnection);
        db.setDatabaseName(libraryDbPath());
        if (openSqlite(db, 8000)) {
            QStringList rootKeys;
            for (qsizetype i = 0; i < paths.size(); ++i)
                rootKeys << (keys.value(i).isEmpty() ? loc::keyOrEmpty(paths.at(i)) : keys.value(i));
            notHere = scan::sampleFolderAnchors(db, loc::anchors(), rootKeys, displaced);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(sampleConnection);
    for (const QString &folder : notHere) {
        qWarning().noquote() << QStringLiteral("[scan] %1 holds none of the records known there — not read; they stay as they were")
                                    .arg(folder);
        look->postFolderNotHere(folder);
    }
    loc::setDisplacedAnchors(displaced);

    RootPlan plan;
    QStringList candidates;
    scan::splitRoots(paths, keys, displaced, &plan.displacedRoots, &candidates);
    QStringList wholeDisk;
    plan.scanList = scan::scanListOf(candidates, &wholeDisk);
    for (const QString &folder : wholeDisk)
        look->postWholeDisk(folder);
    return plan;
}

QSet<QString> loadArriving(QSqlDatabase &db)
{
    QSet<QString> arriving;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (q.exec(QStringLiteral("SELECT dir FROM arriving"))) {
        while (q.next()) {
            const QString path = loc::resolveKey(q.value(0).toString());
            if (!path.isEmpty())
                arriving.insert(path);
        }
    }
    return arriving;
}

std::atomic<int> readerThreads{-1};

// This thread's time on the processor, in ms.
qint64 threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

} // namespace

void scan::Look::setLookReaderThreads(int threads)
{
    readerThreads = threads;
}

int scan::Look::lookReaderThreads()
{
    const int threads = readerThreads.load();
    if (threads >= 0)
        return threads;
    // With many readers the look thread, which takes and assembles what they read, becomes the
    // slowest step unless a core is left to it.
    const int cores = scan::LookReaders::coreCount();
    return std::max(1, cores - cores / 8);
}

std::unique_ptr<scan::LookReaders> scan::Look::startReaders(const QList<Walked> &walks, const QList<bool> &walkedOk,
                                                         const scan::StoredAlbums *stored)
{
    const int threads = lookReaderThreads();
    if (threads <= 0)
        return nullptr;
    // Every album folder the read phase may read from its files, in the order it reads them.
    QStringList folders;
    QHash<QString, QString> formats;
    QHash<QString, QString> roots; // album folder -> its music folder
    QHash<QString, scan::WalkedListing> listings;
    for (qsizetype i = 0; i < walks.size(); ++i) {
        const Walked &walked = walks.at(i);
        if (!walkedOk.at(i)) // a folder left for now has no walk either
            continue;
        // The music folder is the walk's first folder, and above every other.
        QString root;
        for (const QString &folder : walked.folders) {
            if (root.isEmpty() || folder.size() < root.size())
                root = folder;
        }
        for (const QString &folder : walked.folders) {
            if (walked.formats.contains(folder) && !walked.discs.value(folder).bdmv) {
                folders << folder;
                roots.insert(folder, root);
            }
        }
        formats.insert(walked.formats);
        listings.insert(walked.listings);
    }
    std::function<bool(const QString &)> reused;
    if (stored && !stored->reuse.rows.isEmpty()) {
        reused = [rows = stored->reuse.rows, stamps = stored->stamps, formats](const QString &folder) {
            return scan::likelyReused(folder, rows, stamps, formats);
        };
    }
    // The album each plain folder makes is assembled on the reader too, with, for a folder new
    // this week, the door's sample for a hole; the look thread takes it only when it was made for
    // the same music folder, format word and fallback genre it reads the folder with. A folder
    // with a disc image is left to the look thread, which opens the image itself.
    const qint64 weekAgoMs = QDateTime::currentMSecsSinceEpoch() - 8 * 86400000LL;
    auto prepare = [roots, formats, weekAgoMs](const QString &folder, scan::FolderReading &reading) {
        const QString word = formats.value(folder);
        if (word == QLatin1String("iso"))
            return;
        const qint64 mtime = scan::folderModifiedMs(folder);
        reading.makeFresh(folder, roots.value(folder), word, QStringLiteral("Unspecified"), mtime >= 1 && mtime > weekAgoMs);
    };
    return std::make_unique<scan::LookReaders>(threads, folders, std::move(reused), std::move(prepare),
                                               std::move(listings));
}

void scan::Look::lookBody(const QStringList &paths, const QStringList &keys, bool full)
{
    platform::ensureAltSignalStack();
    lowerThreadPriority();

    m_lookRecords = int(LookRecords::Reading);
    const RootPlan plan = planRoots(this, paths, keys);
    const QStringList &scanList = plan.scanList;
    LookEnd end;

    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), scanConnection);
        db.setDatabaseName(libraryDbPath());
        end.opened = openSqlite(db, 8000);
        if (!end.opened) {
            m_lookRecords = int(LookRecords::NotSaved);
            qWarning().noquote() << QStringLiteral("scan db open failed:") << db.lastError().text();
        } else {
            holdCheckpoints(db);
            if (m_startOverPending.load() && scan::wipeForStartOver(db))
                m_startOverPending.exchange(false);

            scan::StoredAlbums stored = scan::loadStoredAlbums(db, full);
            const QSet<QString> arriving = loadArriving(db);

            // Ready for reading.
            ScanStats stats;
            QElapsedTimer clock;
            clock.start();
            m_library.jobProgress().setDone(0);
            m_library.jobProgress().setEtaSec(-1);
            m_scanBeat = 0;
            setWalkedFolderCount(0);
            m_library.firstRun().resetCounts();
            m_library.jobProgress().setTotal(scan::storedAlbumDirCount(db));
            m_library.jobProgress().postPhase(QStringLiteral("reading"));
            resetPacing();
            takeUnreadableFolders();
            setFullLookMark(full);

            // Walk.
            const int n = int(scanList.size());
            QList<Walked> walks(n);
            QList<bool> walkedOk(n, false);
            QStringList left;
            QVariantList records;
            QHash<QString, qint64> scanned;
            int total = 0;
            for (int i = 0; i < n; ++i) {
                const QString &root = scanList.at(i);
                beginRootPass(db, root, i, n, false);
                walkedOk[i] = scan::walkFolder(&m_library, QDir::cleanPath(QDir(root).absolutePath()), walks[i]);
                if (m_library.m_librarianStopped.load())
                    break;
                if (m_leaving.load() && m_leavePass.load() == m_rootPass.load()) {
                    walks[i] = Walked();
                    walkedOk[i] = false;
                    scan::dropFolderResults(records, scanned, left, &m_library, root, int(records.size()));
                    continue;
                }
                endRootPass(db, root);
                if (walkedOk[i])
                    total += int(walks[i].formats.size());
            }
            if (!m_library.m_librarianStopped.load())
                m_library.jobProgress().setTotal(total);
            stats.lookStartMs = QDateTime::currentMSecsSinceEpoch();
            end.walkMs = clock.elapsed();

            // Read, with the readers going through the album folders ahead of the look thread.
            const bool reuse = !full;
            std::unique_ptr<scan::LookReaders> readers = startReaders(walks, walkedOk, reuse ? &stored : nullptr);
            m_lookReaders = readers.get();
            for (int i = 0; i < n; ++i) {
                if (m_library.m_librarianStopped.load())
                    break;
                const QString &root = scanList.at(i);
                if (left.contains(root) || !walkedOk[i])
                    continue;
                beginRootPass(db, root, i, n, true);
                const int before = int(records.size());
                records += m_library.scanFolder(root, QStringLiteral("Unspecified"), reuse ? &stored.reuse : nullptr,
                                      reuse ? &stored.stamps : nullptr, &scanned, &stats, &arriving, &walks[i],
                                      readers.get());
                if (m_leaving.load() && m_leavePass.load() == m_rootPass.load())
                    scan::dropFolderResults(records, scanned, left, &m_library, root, before);
                else
                    endRootPass(db, root);
            }
            m_lookReaders = nullptr;
            readers.reset();
            end.readMs = clock.elapsed() - end.walkMs;

            const int foldersRead = m_library.jobProgress().done();
            const qint64 elapsed = clock.elapsed();
            end.stopped = m_library.m_librarianStopped.load();
            postLeftRoots(left);

            scan::KeptInputs keptInputs;
            keptInputs.leftForNow = left;
            keptInputs.displacedRoots = plan.displacedRoots;
            keptInputs.unreadable = takeUnreadableFolders();
            keptInputs.scanList = scanList;
            keptInputs.stored = stored.stamps;
            keptInputs.stopped = end.stopped;
            const QStringList kept = scan::keptFolders(keptInputs, records, scanned);

            bool searchOwed = false; // the full-text tables, built once the records show
            std::unique_ptr<velmora::ScanCommit> commit; // goes once the records show
            if (end.stopped) {
                m_lookRecords = int(LookRecords::NotWritten);
                qInfo().noquote() << QStringLiteral("[scan] stopped after %1 folders — nothing written, so no record is "
                                                    "mistaken for one that has gone").arg(foldersRead);
            } else {
                // A stop from here on lets the write finish: it is one transaction, kept whole or not at all.
                m_lookRecords = int(LookRecords::Writing);
                m_library.jobProgress().postPhase(QStringLiteral("saving"));
                QElapsedTimer commitClock;
                commitClock.start();
                const qint64 cpuBefore = threadCpuMs();
                velmora::ScanLook look{records, scanned, stored.stamps, stored.ids, full, kept};
                commit = velmora::ScanCommit::commitLook(m_library, db, look, m_library.m_ftsAvailable, m_library.m_trackSearchOwed, true);
                end.saved = commit->committed();
                m_lookRecords = int(end.saved ? LookRecords::Saved : LookRecords::NotSaved);
                searchOwed = commit->searchRebuildOwed();
                end.commitMs = commitClock.elapsed();
                end.commitCpuMs = threadCpuMs() - cpuBefore;
            }

            const qsizetype recordCount = records.size();
            std::thread letGo;
            std::thread copier; // the log copied into the library file beside the work after the shelf
            if (end.saved) {
                end.recordsChanged = scan::lookChangedRecords(scanned, stored.stamps, kept);
                if (kept.isEmpty() && !full)
                    scan::storeAlbumDirCount(db, foldersRead);

                scan::writeDoorAndMarks(db, stats, kept);
                postRecordsOnShelf(clock.elapsed());
                if (commit->indexesOwed())
                    velmora::ScanCommit::putIndexesBack(db);
                // The records' part of the log is copied and flushed while the search tables are built.
                copier = checkpointBeside(libraryDbPath());
                // Freeing the look's records and the commit's copies of them takes about as long
                // as building the search tables: a thread of their own lets them go meanwhile.
                letGo = std::thread([spent = std::move(commit), gone = std::move(records)]() mutable {
                    velmora::platform::ensureAltSignalStack();
                    spent.reset();
                    gone = QVariantList();
                });
                if (searchOwed)
                    velmora::ScanCommit::rebuildSearch(db);
                // And the search tables' part while the sleeve pass writes: the look's last
                // checkpoint finds only the sleeves' marks left to copy.
                copier.join();
                copier = checkpointBeside(libraryDbPath());

                int probed = 0;
                const int filled = scan::lookNeighbours().extractEmbeddedCovers(&m_library, db, full, &probed, &stats.withoutPicture);
                if (probed > 0)
                    qInfo().noquote() << QStringLiteral("[covers] out of the files themselves: probed=%1 filled=%2").arg(probed).arg(filled);
                // The librarian knows records by their stored keys, not by where they are today.
                QStringList found;
                for (auto it = scanned.cbegin(); it != scanned.cend(); ++it) {
                    if (it.value() == stored.stamps.value(it.key(), -1))
                        continue;
                    const QString key = loc::keyOrEmpty(it.key());
                    if (!key.isEmpty())
                        found << key;
                }
                scan::lookNeighbours().organiseFound(&m_library, found);
            }

            QString outcome;
            if (!end.saved)
                outcome = end.stopped ? QStringLiteral("  — STOPPED, nothing saved") : QStringLiteral("  — NOT SAVED");
            qInfo().noquote() << QStringLiteral("[scan%1] dirs=%2 reused=%3 re-read=%4 albums=%5 %6ms%7")
                                     .arg(full ? QStringLiteral("-full") : QString())
                                     .arg(stats.seen)
                                     .arg(stats.reused)
                                     .arg(stats.made)
                                     .arg(recordCount)
                                     .arg(elapsed)
                                     .arg(outcome);
            const QString reused = scan::reuseLine(*stored.cost);
            if (!reused.isEmpty())
                qInfo().noquote() << reused;
            if (stats.seen > 0) {
                const int skippedCount = stats.skipped;
                const auto skipped = stats.skippedFolders;
                const int arrivingCount = stats.arriving;
                const auto arrivingList = stats.arrivingFolders;
                QMetaObject::invokeMethod(&m_library, [this, skippedCount, skipped, arrivingCount, arrivingList]() {
                    publishDoorLists(skippedCount, skipped, arrivingCount, arrivingList);
                }, Qt::QueuedConnection);
            }
            if (letGo.joinable())
                letGo.join();
            if (copier.joinable())
                copier.join();
            // The readers hold statements on the connection: they go before it closes.
            stored = scan::StoredAlbums();
            checkpointNow(db);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(scanConnection);

    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString &path = paths.at(i);
        const QString name = keys.value(i).isEmpty() ? path : keys.value(i);
        bool reachable = false;
        if (!plan.displacedRoots.contains(name)) {
            const QFileInfo info(path);
            reachable = info.exists() && info.isDir() && info.isReadable();
        }
        end.reachable.insert(name, reachable);
        if (reachable && name.startsWith(QLatin1Char('@'))) {
            const QString label = QStorageInfo(path).name().trimmed();
            if (!label.isEmpty())
                end.driveLabels.insert(name, label);
        }
    }
    QMetaObject::invokeMethod(&m_library, [this, end]() { lookFinished(end); }, Qt::QueuedConnection);
}
