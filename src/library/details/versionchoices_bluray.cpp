// The listener's choice of record on a Blu-ray. The disc is read on a job thread of its own (a
// disc may take seconds to read), the album's track list rewritten there, and the album's identity
// dropped so the librarian finds it again for the record now shown.
#include "library/details/versionchoices.h"

#include "library/library.h"

#include "audio/discs/bluray.h"
#include "library/schema/dbutil.h"
#include "common/loc.h"
#include "library/scan/discalbums.h"
#include "library/scan/lookneighbours.h"
#include "library/queries/searchtext.h"
#include "library/schema/sqltransaction.h"
#include "library/listener/uiholdtimer.h"
#include "common/crashrecord.h"
#include "common/sqliteopen.h"

#include <QtCore/QDebug>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMetaObject>
#include <QtSql/QSqlQuery>

#include <thread>

using namespace velmora;

namespace {

const QString jobConnection = QStringLiteral("velmora_bdrecord");

} // namespace

// Checks the choice against the stored track list and hands the slow part to a detached thread.
// True means only that the job was started: a disc that cannot show the record is logged, and a
// failed write is reported through warnNotSaved.
bool VersionChoices::chooseBlurayRecord(const QString &discRoot, int record)
{
    UiHoldTimer hold("chooseBlurayRecord");
    const QString full = loc::fullStrict(discRoot);
    const QString key = loc::key(discRoot);
    if (record < 0 || full.isEmpty())
        return false;
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("velmora"), false);
    if (!db.isOpen()) {
        m_library.warnNotSaved(Library::tr("the record chosen on this disc"));
        return false;
    }
    // The stored track list says how many records the disc offers; the disc itself is read on the job.
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT id,tracklist FROM albums WHERE dir=?"));
    q.addBindValue(key);
    if (!q.exec() || !q.next())
        return false;
    const qint64 id = q.value(0).toLongLong();
    const QJsonArray stored = QJsonDocument::fromJson(q.value(1).toString().toUtf8()).array();
    // Taken from the first track's entry; with 2 records, 0 and 1 are accepted. A missing list or
    // value gives 0 and so refuses every number.
    const int records = stored.isEmpty() ? 0 : stored.first().toObject().value(QStringLiteral("records")).toInt();
    if (record >= records)
        return false;
    // fetch_add returns the old value, so the first choice is 1 and the next 2; job 1 then finds
    // itself outdated.
    const qint64 generation = m_blurayJobGeneration.fetch_add(1) + 1;
    // Counted before the thread exists, so waitForBlurayJobs cannot overlook a job that is about
    // to start.
    ++m_blurayJobsInFlight;
    std::thread([this, full, key, id, record, generation]() { blurayRecordJob(full, key, id, record, generation); })
        .detach();
    return true;
}

// Each way out of blurayRecordJob passes through here, or the count would stay above 0 and
// waitForBlurayJobs would run to its limit.
void VersionChoices::endBlurayJob()
{
    if (--m_blurayJobsInFlight == 0) {
        std::lock_guard<std::mutex> lock(m_blurayDoneMutex);
        m_blurayJobsDone.notify_all();
    }
}

void VersionChoices::blurayRecordJob(const QString &full, const QString &key, qint64 id, int record, qint64 generation)
{
    platform::ensureAltSignalStack();
    // Jobs queue here, and the check for the newest choice comes after the wait: of the choices
    // made while a disc is being read, only the last one has work to do.
    std::unique_lock<std::mutex> serial(m_blurayJobMutex);
    const auto latest = [this, generation]() { return m_blurayJobGeneration.load() == generation; };
    if (!latest()) {
        serial.unlock();
        endBlurayJob();
        return;
    }
    const bluray::Disc disc = bluray::readDisc(full);
    int way = -1;
    // The disc's own record count is checked again, since the earlier test used only the stored
    // list. A way already chosen for this record comes before the default one.
    if (!disc.ways.isEmpty() && record < disc.recordCount) {
        way = disc.chosenWay(full, record);
        if (way < 0)
            way = disc.defaultWay(record, 2);
    }
    if (way < 0) {
        qWarning().noquote() << QStringLiteral("bluray: record %1 of %2 cannot be shown: %3")
                                    .arg(record)
                                    .arg(full, disc.error.isEmpty() ? QStringLiteral("it has no sound") : disc.error);
        serial.unlock();
        endBlurayJob();
        return;
    }
    const QVariantList entries = scan::blurayTrackEntries(full, disc, record, way);
    bool rewritten = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), jobConnection);
        db.setDatabaseName(libraryDbPath());
        if (openSqlite(db, 8000)) {
            QSqlQuery update(db);
            // List, count and search text change in one statement, so one cannot be stored without
            // the others.
            update.prepare(QStringLiteral("UPDATE albums SET tracklist=?,track_count=?,track_search=? WHERE id=?"));
            update.addBindValue(QString::fromUtf8(
                QJsonDocument(QJsonArray::fromVariantList(loc::tracklistToStored(key, entries))).toJson(QJsonDocument::Compact)));
            update.addBindValue(int(entries.size()));
            update.addBindValue(trackSearchText(entries));
            update.addBindValue(id);
            rewritten = execLogged(update, "chooseBlurayRecord: tracklist");
            if (rewritten) {
                // Set only once the row is written, so a failed update does not move the choice.
                // The shelves are told right away, before the old identity goes, because that
                // second step may fail on a busy database while the new track list stands.
                bluray::setChosenRecord(full, disc, record);
                QMetaObject::invokeMethod(&m_library, [this]() { Q_EMIT m_library.shelvesChanged(); }, Qt::QueuedConnection);
                // The old identity went with the old record.
                SqlTransaction tx(db, "chooseBlurayRecord: old identity");
                // One more try follows after 200 ms; if that fails too, the enrich_album row stays
                // and the new track list is kept.
                bool begun = tx.begin();
                if (!begun) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    begun = tx.begin();
                }
                if (!begun) {
                    qWarning().noquote() << QStringLiteral("bluray: the database was busy, the new record's names wait for the next pass");
                } else {
                    QSqlQuery forget(db);
                    forget.prepare(QStringLiteral("DELETE FROM enrich_album WHERE dir=?"));
                    forget.addBindValue(key);
                    // Looking the album up again waits for the commit, so that it does not meet
                    // the old row.
                    if (execLogged(forget, "chooseBlurayRecord: old identity") && tx.commit())
                        scan::lookNeighbours().organiseFound(&m_library, {full});
                }
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(jobConnection);
    if (!rewritten)
        QMetaObject::invokeMethod(&m_library, [this]() { m_library.warnNotSaved(Library::tr("the record chosen on this disc")); },
                                  Qt::QueuedConnection);
    else if (latest())
        QMetaObject::invokeMethod(&m_library, [this]() { Q_EMIT m_library.shelvesChanged(); }, Qt::QueuedConnection);
    serial.unlock();
    endBlurayJob();
}

void VersionChoices::waitForBlurayJobs()
{
    // Waits at most 20 seconds and returns either way; with no job in flight it returns at once.
    std::unique_lock<std::mutex> lock(m_blurayDoneMutex);
    m_blurayJobsDone.wait_for(lock, std::chrono::seconds(20), [this]() { return m_blurayJobsInFlight.load() == 0; });
}
