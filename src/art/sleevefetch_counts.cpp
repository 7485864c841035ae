/*
 * Counts on a worker thread how many albums lack a cover and how far the lookups have got, then
 * posts the totals to the object's own thread, where they are compared, stored and announced.
 * m_countsRunning admits one count at a time. Requests that arrive meanwhile only set
 * m_countsAgain, and the posted step turns them into a single further count. A worker that finds
 * m_closing set before posting leaves without a result.
 */
#include "art/sleevefetch.h"

#include "common/crashrecord.h"
#include "common/sqliteopen.h"
#include "library/schema/dbutil.h"
#include "library/library.h"

#include <QtCore/QPointer>
#include <QtSql/QSqlQuery>

namespace velmora::art {

void SleeveFetch::refreshCoversPendingOf(QObject *library)
{
    SleeveFetch *fetch = nullptr;
    {
        std::lock_guard<std::mutex> lock(instancesMutex());
        fetch = instancesOf().value(qobject_cast<Library *>(library));
    }
    // Queued, so the count is started on the fetch object's own thread whichever thread asked.
    if (fetch)
        QMetaObject::invokeMethod(fetch, &SleeveFetch::refreshCoversPending, Qt::QueuedConnection);
}

void SleeveFetch::refreshCoversPending()
{
    bool expected = false;
    if (!m_countsRunning.compare_exchange_strong(expected, true)) {
        m_countsAgain = true;
        return;
    }
    // The last worker may have ended but stays joinable until joined, and assigning over a
    // joinable std::thread ends the program.
    if (m_countsThread.joinable())
        m_countsThread.join();
    m_countsThread = std::thread([this] { countThread(); });
}

void SleeveFetch::countThread()
{
    platform::ensureAltSignalStack();
    lowerThreadPriority();
    const QString name = QStringLiteral("velmora_counts");
    int counts[4] = {0, 0, 0, 0};
    int notLookedAt = 0;
    int uncertain = 0;
    {
        // This scope destroys the query and the connection object before removeDatabase, which
        // must not be called while either is still alive.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(libraryDbPath());
        if (openSqlite(db, 8000)) {
            QSqlQuery q(db);
            // The left join keeps albums with no enrich_album row; their mb_status is null, so
            // they fall into the fourth count. With no coverless album the sums are null and
            // toInt() makes them 0.
            if (q.exec(QStringLiteral("SELECT COUNT(*), SUM(CASE WHEN e.art_status='NONE' THEN 1 ELSE 0 END), SUM(CASE WHEN "
                                      "e.mb_status='MB_NOMATCH' THEN 1 ELSE 0 END), SUM(CASE WHEN e.mb_status IS NULL THEN 1 ELSE 0 "
                                      "END) FROM albums a LEFT JOIN enrich_album e ON e.dir = a.dir WHERE a.cover='' OR a.cover IS NULL"))
                && q.next()) {
                for (int i = 0; i < 4; ++i)
                    counts[i] = q.value(i).toInt();
            }
            if (!m_closing.load() && q.exec(QStringLiteral("SELECT COUNT(*) FROM albums a WHERE NOT EXISTS (SELECT 1 FROM enrich_album e "
                                                           "WHERE e.dir=a.dir AND e.mb_status IS NOT NULL)"))
                && q.next())
                notLookedAt = q.value(0).toInt();
            if (!m_closing.load() && q.exec(QStringLiteral("SELECT COUNT(*) FROM enrich_album WHERE mb_status='MB_MAYBE'")) && q.next())
                uncertain = q.value(0).toInt();
            q.finish();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (m_closing.load()) {
        m_countsRunning = false;
        return;
    }
    QPointer<SleeveFetch> self(this);
    const std::array<int, 4> found{counts[0], counts[1], counts[2], counts[3]};
    QMetaObject::invokeMethod(this, [self, found, notLookedAt, uncertain] {
        if (!self)
            return;
        if (notLookedAt != self->m_notLookedAt) {
            self->m_notLookedAt = notLookedAt;
            Q_EMIT self->coversPendingChanged();
        }
        if (uncertain != self->m_uncertain) {
            self->m_uncertain = uncertain;
            Q_EMIT self->coversPendingChanged();
        }
        if (!std::equal(found.cbegin(), found.cend(), self->m_counts)) {
            std::copy(found.cbegin(), found.cend(), self->m_counts);
            Q_EMIT self->coversPendingChanged();
        }
        // Cleared before the follow-up, which would otherwise see a running count and merely set
        // m_countsAgain again.
        self->m_countsRunning = false;
        if (self->m_countsAgain.exchange(false))
            self->refreshCoversPending();
    }, Qt::QueuedConnection);
}

} // namespace velmora::art
