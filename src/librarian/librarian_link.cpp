// The organise run's people links: every identified record not linked yet gets a row per person
// its release credits, 25 records to a transaction, and is marked so it is not asked again.
#include "librarian/librarian.h"

#include "library/library.h"

#include "librarian/organisecontrol.h"
#include "librarian/peoplelinks.h"
#include "library/schema/dbutil.h"
#include "records/matcher.h"

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtSql/QSqlQuery>

namespace {
constexpr int linkBatch = 25;
}

void Librarian::stepLink(QSqlDatabase &db, velmora::mb::Matcher &matcher)
{
    using namespace velmora;
    // The list is read out in full and the query closed before the loop starts, so no read is left
    // open on enrich_album while the batches are written.
    QList<QPair<QString, QString>> due;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (execLogged(q,
                       QStringLiteral("SELECT e.dir, e.mbid FROM enrich_album e WHERE e.mb_status='MB_OK' AND "
                                      "e.mbid IS NOT NULL AND e.people_at IS NULL"),
                       "stepLink: due"))
            while (q.next())
                due.append({q.value(0).toString(), q.value(1).toString()});
    }
    QElapsedTimer timer;
    timer.start();
    const int n = int(due.size());
    if (n > 0) {
        m_library.setProgress(QStringLiteral("people"), 0, n, -1);
        const qint64 seenAt = QDateTime::currentMSecsSinceEpoch();
        int handled = 0;
        while (handled < n) {
            const QList<QPair<QString, QString>> batch = due.mid(handled, linkBatch);
            QList<LinkRow> rows;
            bool stopped = m_library.librarianStopped();
            // A run already stopped skips gatherLinks and still counts as answered, so the warning
            // below is kept for a database that gave no answer. A stop during the gathering comes
            // through the callback, which sets stopped and returns false; if gatherLinks then
            // reports success, the rows it has so far are saved before the loop ends.
            const bool answered = stopped || gatherLinks(matcher, batch, &rows, [&]() {
                if (m_library.librarianStopped()) {
                    stopped = true;
                    return false;
                }
                if (n > 1)
                    m_library.yieldWhileListening();
                return true;
            });
            if (!answered) {
                qWarning().noquote() << "[stepLink] the album database did not answer about the people of a batch — "
                                        "NOT saved; asked again next pass";
                noteOrganise(tr("The album database did not answer about who plays on some records; they are "
                                "asked about again next time"));
                break;
            }
            int written = 0;
            if (!writeLinkBatch(db, rows, LinkWriter::Step, seenAt, &written)) {
                qWarning().noquote() << "[stepLink] a batch was NOT saved — rolled back; asked again next pass";
                break;
            }
            // handled is both the progress count and the offset of the next batch in due, so an
            // unstopped gatherLinks must give one row per record of the batch, or the next slice
            // starts at the wrong record.
            handled += int(rows.size());
            const qint64 elapsed = timer.elapsed();
            // The last argument is the seconds left, from the average time per record so far: 25
            // of 100 handled in 5000 ms gives 200 ms each, times 75, so 15. Up to 8 handled the
            // average is too rough and -1 is passed.
            m_library.setProgress(QStringLiteral("people"), handled, n,
                        handled <= 8 ? -1 : int(double(elapsed) / handled * (n - handled) / 1000.0));
            if (stopped)
                break;
        }
    }
    // Both totals cover the whole table and not just this pass, so the closing line is written
    // even when nothing was due.
    const qint64 people = scalarOr(db, QStringLiteral("SELECT COUNT(DISTINCT person) FROM album_person"), 0);
    const qint64 shared = scalarOr(
        db, QStringLiteral("SELECT COUNT(*) FROM (SELECT person FROM album_person GROUP BY person HAVING COUNT(*) > 1)"),
        0);
    if (n > 0)
        noteOrganise(tr("And on %1 albums identified before: %2").arg(n).arg(durationText(timer.elapsed())));
    noteOrganise(tr("%1 musicians, engineers and producers in all, %2 of them on more than one of your records")
                     .arg(people)
                     .arg(shared));
}
