/*
 * Handles pictures that the window failed to show. A report may come from any thread; it is queued
 * to the object's thread, checked against the sets there, and passed to a job on the details pool.
 * The job looks at the file again, then counts the attempt and clears the albums' cover in one
 * transaction on its own connection. The outcome is queued back to the object, which frees the
 * reference, logs and emits repairDone. A reference stays in m_inFlight from start to outcome, so
 * one picture never has two jobs at once.
 */
#include "art/coverrepair.h"

#include "common/crashrecord.h"
#include "art/coverstore.h"
#include "art/picturecap.h"
#include "art/regularfile.h"
#include "art/sleevefetch.h"
#include "common/sqliteopen.h"
#include "library/details/detailspool.h"
#include "library/schema/dbutil.h"
#include "library/library.h"
#include "library/schema/sqltransaction.h"

#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QThreadPool>
#include <QtCore/QUrl>
#include <QtGui/QImageReader>
#include <QtSql/QSqlQuery>

#include <atomic>

namespace velmora::art {

namespace {

std::atomic<int> forgetConnections{0};

// The "cache:" prefix is cut off, so cache:ab/x.jpg is counted under cover_repair:ab/x.jpg; other
// references are kept whole.
QString counterKey(const QString &ref)
{
    return QStringLiteral("cover_repair:") + (ref.startsWith(QLatin1String("cache:")) ? ref.mid(6) : ref);
}

// A missing row, a failed query and a value that is not a number all read as 0, which means no
// attempt so far.
int readTries(QSqlDatabase &db, const QString &ref)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT value FROM meta WHERE key=?"));
    q.addBindValue(counterKey(ref));
    return q.exec() && q.next() ? q.value(0).toString().toInt() : 0;
}

// Binds the values in order and runs one statement. False ends the caller's && chain before its
// commit is reached. The affected rows are added to rows, not assigned, so the caller must start
// it at 0.
bool run(QSqlDatabase &db, const QString &sql, const QVariantList &binds, const char *label, int *rows = nullptr)
{
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant &v : binds)
        q.addBindValue(v);
    if (!execLogged(q, label))
        return false;
    if (rows)
        *rows += q.numRowsAffected();
    return true;
}

// Canonical paths resolve links, so two spellings of one file match. A file that does not exist
// has an empty canonical path and therefore matches nothing.
bool sameFile(const QString &path, const QString &ref)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(coverRefToLocalPath(ref)).canonicalFilePath();
}

} // namespace

CoverRepair::CoverRepair(Library *library, SleeveFetch *fetch) : m_library(library), m_fetch(fetch)
{
}

// The jobs answer through a guarded pointer, so one that ends after this object is gone is dropped.
CoverRepair::~CoverRepair() = default;

// Waits for the pool work only. The outcomes are queued calls, so they are handled once the
// object's thread runs its event loop again.
void CoverRepair::waitForJobs()
{
    detailsPool()->waitForDone();
}

void CoverRepair::coverUnreadable(const QString &urlOrPath)
{
    const QString path = urlOrPath.startsWith(QLatin1String("file:")) ? QUrl(urlOrPath).toLocalFile() : urlOrPath;
    // References with image: or qrc: do not name files on disk, so there is nothing to repair.
    if (path.isEmpty() || urlOrPath.startsWith(QLatin1String("image:")) || urlOrPath.startsWith(QLatin1String("qrc:")))
        return;
    QPointer<CoverRepair> self(this);
    // The sets have no lock; queuing the call keeps them on the object's thread whatever thread
    // reports the picture.
    QMetaObject::invokeMethod(this, [self, path] {
        if (self)
            self->handle(path);
    }, Qt::QueuedConnection);
}

void CoverRepair::handle(const QString &path)
{
    const QString ref = toCoverRef(QUrl::fromLocalFile(path).toString());
    const QString dbPath = libraryDbPath();
    QPointer<CoverRepair> self(this);
    if (!ref.startsWith(QLatin1String("cache:"))) {
        // A path seen before ends here, ahead of the job as well, so a picture of the music folder
        // gets at most one warning and one job in the life of this object. Later attempts come
        // from later objects, which is why the count is kept in the database.
        if (m_warned.contains(path))
            return;
        m_warned.insert(path);
        qWarning().noquote() << QStringLiteral("[cover] a picture in your music folder does not open: %1 (the file is never touched)").arg(path);
        if (ref.isEmpty() || m_inFlight.contains(ref) || m_givenUp.contains(ref))
            return;
        m_inFlight.insert(ref);
        detailsPool()->start([self, dbPath, ref, path] {
            velmora::platform::ensureAltSignalStack();
            int tries = 0;
            int records = 0;
            bool committed = false;
            bool opened = false;
            QFile file;
            // The job may have waited in the pool, so the path must still be the file that the
            // reference stands for, and must open as a regular file. Otherwise opened stays false
            // and the database is not touched.
            if (sameFile(path, ref) && openRegularFile(path, file) == RegularOpen::Opened) {
                QImageReader reader(&file);
                reader.setDecideFormatFromContent(true);
                // A picture too large for any sleeve is no sleeve either.
                if (readerDeclaresTooLarge(reader) || !reader.canRead()) {
                    opened = true;
                    // Connection names are shared by the whole process; the running number keeps
                    // each job's connection its own.
                    const QString name = QStringLiteral("velmora_coverforget_%1").arg(forgetConnections++);
                    {
                        // The inner block ends the life of this handle before removeDatabase,
                        // which expects no handle of the connection to be left.
                        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                        db.setDatabaseName(dbPath);
                        if (openSqlite(db, 8000)) {
                            tries = readTries(db, ref);
                            // The count holds the attempts already made: 0, 1 and 2 let this one
                            // go ahead, and the third stores 3, so a fourth job reads 3 and
                            // changes nothing.
                            if (tries <= 2) {
                                SqlTransaction tx(db, "folder cover forget");
                                // The count and the cleared covers are committed together. records
                                // is filled before the commit, so it means something only when
                                // committed is true.
                                committed = tx.begin()
                                            && run(db, QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES(?,?)"),
                                                   {counterKey(ref), QString::number(tries + 1)}, "folder cover forget: count")
                                            && run(db, QStringLiteral("UPDATE albums SET cover='' WHERE cover=?"), {ref},
                                                   "folder cover forget: albums", &records)
                                            && tx.commit();
                            }
                        }
                        db.close();
                    }
                    QSqlDatabase::removeDatabase(name);
                }
            }
            QMetaObject::invokeMethod(self, [self, ref, path, tries, records, committed, opened] {
                if (self)
                    self->forgotten(ref, path, tries, records, committed, opened);
            }, Qt::QueuedConnection);
        });
        return;
    }
    // While the covers folder is being moved, a file that seems to be missing may merely be on its
    // way, so the report is dropped.
    if (!coversMovingFrom().isEmpty() || m_inFlight.contains(ref) || m_givenUp.contains(ref))
        return;
    m_inFlight.insert(ref);
    detailsPool()->start([self, dbPath, ref, path] {
        velmora::platform::ensureAltSignalStack();
        int tries = 0;
        int records = 0;
        bool removed = false;
        // Copies the values as they are at the moment of the call, so it has to be the last step
        // on each way out of the job.
        const auto give = [&] {
            QMetaObject::invokeMethod(self, [self, ref, tries, records, removed] {
                if (self)
                    self->cacheRepairDone(ref, tries, records, removed);
            }, Qt::QueuedConnection);
        };
        // Checked once more on the pool thread, because a move may have begun or the file may have
        // gone since the job was queued.
        if (!coversMovingFrom().isEmpty() || !QFileInfo(path).isFile() || !sameFile(path, ref))
            return give();
        {
            QFile file;
            if (openRegularFile(path, file) == RegularOpen::Opened) {
                QImageReader reader(&file);
                reader.setDecideFormatFromContent(true);
                const QSize size = reader.size();
                // The picture is really decoded, since a good header says nothing about damaged
                // data behind it, but small: 3000x2000 is read as 64x42. A 6400x50 banner would
                // get height 0, so the height is held at 1 or more.
                if (size.isValid() && size.width() > 64)
                    reader.setScaledSize(QSize(64, std::max(1, size.height() * 64 / size.width())));
                if (!(size.isValid() && pictureTooLarge(size)) && !reader.read().isNull())
                    return give(); // it opens after all
            }
        }
        const QString name = QStringLiteral("velmora_coverfix");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(dbPath);
            if (openSqlite(db, 8000)) {
                tries = readTries(db, ref);
                if (tries <= 2) {
                    SqlTransaction tx(db, "cover repair");
                    // Which mark is reset depends on the file name: /em- pictures reset status,
                    // the others art_status. Both statements find the albums by their cover, so
                    // they must run before the update that empties it.
                    const QString markSql = ref.contains(QLatin1String("/em-"))
                                                ? QStringLiteral("UPDATE enrich_album SET status=NULL WHERE status='EMBEDDED' AND dir IN "
                                                                 "(SELECT dir FROM albums WHERE cover=?)")
                                                : QStringLiteral("UPDATE enrich_album SET art_status=NULL WHERE art_status='OK' AND dir IN "
                                                                 "(SELECT dir FROM albums WHERE cover=?)");
                    removed = tx.begin()
                              && run(db, QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES(?,?)"),
                                     {counterKey(ref), QString::number(tries + 1)}, "cover repair: count")
                              && run(db, markSql, {ref}, "cover repair: mark")
                              && run(db, QStringLiteral("UPDATE albums SET cover='' WHERE cover=?"), {ref}, "cover repair: forget", &records)
                              && tx.commit();
                }
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        // The file goes only after the commit succeeded; a failed transaction leaves both the
        // records and the file they name.
        if (removed)
            QFile::remove(path);
        give();
    });
}

void CoverRepair::cacheRepairDone(const QString &ref, int tries, int records, bool removed)
{
    m_inFlight.remove(ref);
    // tries is the count read before this attempt, so above 2 the job changed nothing; from now on
    // the reference is refused without a job.
    if (tries > 2) {
        m_givenUp.insert(ref);
        qWarning().noquote() << QStringLiteral("[cover] %1 still does not open after %2 tries — left as it is").arg(ref).arg(tries);
    } else if (removed && records <= 0) {
        qInfo().noquote() << QStringLiteral("[cover] %1 did not open and no record used it: removed").arg(ref);
    } else if (removed) {
        // tries is 0 on the first attempt, which is logged as try 1 of 3.
        qInfo().noquote() << QStringLiteral("[cover] %1 did not open: removed, and it will be fetched or taken from the music files again "
                                            "(try %2 of %3, %4 records)")
                                 .arg(ref)
                                 .arg(tries + 1)
                                 .arg(3)
                                 .arg(records);
        m_library->postMarkTick(true);
        if (m_fetch)
            m_fetch->start();
    }
    // Emitted for each outcome, also when the picture opened after all or the database failed.
    Q_EMIT repairDone(ref);
}

void CoverRepair::forgotten(const QString &ref, const QString &path, int tries, int records, bool committed, bool opened)
{
    m_inFlight.remove(ref);
    // opened tells that the file was looked at and is no usable picture. Only in that case was the
    // count read at all.
    if (tries > 2 && opened) {
        m_givenUp.insert(ref);
    } else if (records > 0 && committed) {
        qInfo().noquote() << QStringLiteral("[cover] %1 is not a picture: the record no longer uses it, and its sleeve will come from the "
                                            "music files or the archive (the file itself is left as it is; %2 records)")
                                 .arg(path)
                                 .arg(records);
        m_library->postMarkTick(true);
    }
    Q_EMIT repairDone(ref);
}

} // namespace velmora::art
