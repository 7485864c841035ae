/*
 * Runs a station behind queued calls: begin opens the library and seeds a fresh StationState, next
 * plans further batches on it, and end drops it. Batches leave through deliver, as ready with the
 * picks or as dry with a reason. The state holds a copy of the library connection and a bare
 * pointer to the matcher, so it must be destroyed before either. Wander and transition settings
 * are kept in the worker as well, so they outlive a single station.
 */
#include "radio/stationworker.h"

#include "radio/planner.h"
#include "radio/profilecache.h"
#include "radio/pulsecache.h"
#include "radio/pulseparams.h"
#include "radio/seeding.h"
#include "radio/stationstate.h"
#include "library/schema/dbutil.h"
#include "records/currentdatabase.h"
#include "records/matcher.h"

#include <QtCore/QDebug>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

namespace velmora::radio {

// Qt keeps connections by name for the whole process; the object's address keeps two living
// workers from sharing one.
StationWorker::StationWorker(bool guest)
    : m_connectionName(QStringLiteral("velmora-radio-station-%1").arg(quintptr(this), 0, 16))
    , m_guest(guest)
{
}

// The state goes first because it holds database handles and points to the matcher. The matcher
// goes last, once nothing refers to it.
StationWorker::~StationWorker()
{
    m_state.reset();
    closeLibrary();
    m_pulses.reset();
    m_matcher.reset();
}

void StationWorker::closeLibrary()
{
    m_db.close();
    // The handle is dropped before removeDatabase, since Qt warns and leaves queries unusable if a
    // connection is removed while handles to it remain.
    m_db = QSqlDatabase();
    if (QSqlDatabase::contains(m_connectionName))
        QSqlDatabase::removeDatabase(m_connectionName);
}

QVariantList StationWorker::toVariantList(const QList<RadioPick> &batch)
{
    QVariantList list;
    for (const RadioPick &p : batch) {
        list.append(QVariantMap{{QStringLiteral("dir"), p.dir},
                                {QStringLiteral("trackIndex"), p.trackIndex},
                                {QStringLiteral("title"), p.title},
                                {QStringLiteral("artist"), p.artist},
                                {QStringLiteral("albumTitle"), p.albumTitle},
                                {QStringLiteral("why"), p.why},
                                {QStringLiteral("seconds"), p.seconds},
                                {QStringLiteral("era"), p.era},
                                {QStringLiteral("pulse"), p.pulse}});
    }
    return list;
}

// The note goes to the log and why goes to the listener. With picks in the batch both are ignored.
void StationWorker::deliver(int gen, const QList<RadioPick> &batch, const QString &note, const QString &why)
{
    if (batch.isEmpty()) {
        if (!note.isEmpty())
            qWarning().noquote() << QStringLiteral("[radio] ") + note;
        emit dry(gen, why);
        return;
    }
    emit ready(gen, toVariantList(batch));
}

// Answers exactly once, with ready or dry, and hands gen back unchanged. The previous station is
// gone even if this one fails to start.
void StationWorker::begin(int gen, const QString &dir, const QString &trackTitle, int trackIndex, int minutes)
{
    m_state.reset();
    closeLibrary();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
        db.setDatabaseName(libraryDbPath());
        // Must be set before open, as connection options have no effect on a connection already
        // open.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            // m_state is still null here, so a later next answers that the station is not on. The
            // connection name stays registered until closeLibrary removes it.
            emit dry(gen, tr("the library could not be opened"));
            return;
        }
        m_db = db;
    }
    // These settings belong to the connection, so each begin applies them anew. The wait on a
    // locked library is 8 seconds, the page cache 8 MiB (a negative cache_size counts KiB) and the
    // journal limit 64 MiB.
    const struct { const char *label; QString sql; } pragmas[] = {
        {"busy_timeout", QStringLiteral("PRAGMA busy_timeout=%1").arg(8000)},
        {"temp_store", QStringLiteral("PRAGMA temp_store=MEMORY")},
        {"cache_size", QStringLiteral("PRAGMA cache_size=-%1").arg(8192)},
        {"journal_size_limit", QStringLiteral("PRAGMA journal_size_limit=%1").arg(67108864)},
    };
    for (const auto &p : pragmas)
        applyPulsePragma(m_db, p.sql, p.label);
    if (!m_matcher)
        m_matcher = std::make_unique<mb::Matcher>(mb::currentDatabasePath());
    // The matcher is kept from one station to the next; if its database is not open the state gets
    // null, which it accepts.
    const mb::Matcher *matcher = m_matcher->isOpen() ? m_matcher.get() : nullptr;
    if (!m_pulses)
        m_pulses = std::make_unique<PulseFile>();
    ProfilePtr profile = m_guest ? loadProfile(profileCache(), m_db, matcher) : ProfilePtr();
    m_state = std::make_unique<StationState>(m_db, matcher, std::move(profile), !m_guest);
    // Zero means the setting was never sent, and the state's own default stands.
    if (m_wanderSpan > 0)
        m_state->setWanderSpan(m_wanderSpan);
    if (m_step > 0)
        m_state->setPulseLimits(m_step, m_plateau);
    // Here minutes comes before trackIndex, the reverse of begin's own order. Both are ints, so a
    // swap would compile.
    const QList<RadioPick> batch = seedStation(*m_state, *m_pulses, dir, trackTitle, minutes, trackIndex);
    // "Could not be read" only for a seed whose row could not be read: a record that was read but
    // gave nothing says why in words.
    const QString why = m_state->seed.dir.isEmpty() ? tr("that record could not be read") : emptyWhy();
    deliver(gen, batch, m_state->note, why);
}

void StationWorker::next(int gen, int count)
{
    // True before the first begin, after end, and after a begin that could not open the library.
    if (!m_state) {
        emit dry(gen, tr("the station is not on"));
        return;
    }
    const QList<RadioPick> batch = planBatch(*m_state, count);
    deliver(gen, batch, m_state->note, emptyWhy());
}

QString StationWorker::emptyWhy() const
{
    // The limit is in seconds and shown in whole minutes: 1200 gives 20, and anything below 120
    // gives 1.
    if (m_state && m_state->lengthMisses > 0)
        return tr("no song here lasts between 1½ and %1 minutes, the lengths the radio plays")
            .arg(std::max(1, m_state->lengthLimit / 60));
    return tr("nothing else in the library goes with this");
}

void StationWorker::skip(const QString &dir)
{
    if (m_state)
        noteSkipped(*m_state, dir);
}

void StationWorker::listened(int seconds)
{
    if (m_state)
        m_state->addHeard(seconds);
}

void StationWorker::wander(bool on)
{
    m_wanderSpan = on ? 50 : 400;
    if (m_state)
        m_state->setWanderSpan(m_wanderSpan);
}

// Any mode other than the two named gives the standard limits. Multiplying before dividing
// matters, as 2 / 3 alone is 0 in integers: a step of 30 becomes 20 for gentle and 50 for free.
void StationWorker::transitions(const QString &mode)
{
    int step = pulseStep();
    int plateau = pulsePlateau();
    if (mode == QLatin1String("gentle")) {
        step = step * 2 / 3;
        plateau = plateau * 2 / 3;
    } else if (mode == QLatin1String("free")) {
        step = step * 5 / 3;
        plateau = plateau * 5 / 3;
    }
    m_step = step;
    m_plateau = plateau;
    if (m_state)
        m_state->setPulseLimits(m_step, m_plateau);
}

// The matcher, the pulse file and the listener's settings stay for the next begin.
void StationWorker::end()
{
    m_state.reset();
    closeLibrary();
}

} // namespace velmora::radio
