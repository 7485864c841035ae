/*
 * Runs a listening comparison as a state machine: idle, preparing, ready, then ended or error.
 * start records the picks and hands requests to the preparation callbacks, preparationReady takes
 * the result and starts the engine on it, and later calls switch version, level or song. Engine
 * signals move the session to ended, and stop returns it to idle. A generation number rises with
 * each accepted start and stop, so callers holding an old one are refused.
 */
#include "comparesession.h"

#include "audio/audioengine.h"

#include <QtCore/QRegularExpression>

namespace velmora {

// A missing playable entry counts as playable. A row whose hint names another stream of the same
// disc needs a wayKey, and with wayKind dvda it is turned down even then.
bool comparableVersion(const QVariantMap &row)
{
    if (!row.value(QStringLiteral("playable"), true).toBool())
        return false;
    const bool otherStream = row.value(QStringLiteral("hint")).toString().startsWith(QLatin1String("same disc, other stream"));
    if (otherStream && row.value(QStringLiteral("wayKey")).toString().isEmpty())
        return false;
    static const QRegularExpression surround(QStringLiteral("Surround|5\\.1|5\\.0|channels"));
    if (surround.match(row.value(QStringLiteral("sound")).toString()).hasMatch())
        return false;
    if (row.value(QStringLiteral("wayKind")).toString() == QLatin1String("dvda") && otherStream)
        return false;
    return true;
}

CompareSession::CompareSession(AudioEngine &engine, QObject *parent)
    : QObject(parent), m_engine(engine), m_changeTimer(this), m_random(std::random_device{}())
{
    // A single-shot timer at zero fires when control returns to the event loop, so several
    // scheduleChanged calls in one handler end in one changed signal.
    m_changeTimer.setSingleShot(true);
    m_changeTimer.setInterval(0);
    connect(&m_changeTimer, &QTimer::timeout, this, &CompareSession::changed);
    connect(&m_engine, &AudioEngine::compareFinished, this, &CompareSession::onSongFinished);
    connect(&m_engine, &AudioEngine::compareStopped, this, &CompareSession::onCompareStopped);
    connect(&m_engine, &AudioEngine::playingChanged, this, &CompareSession::onPlayingChanged);
    resetState();
}

QVariantList CompareSession::progress() const
{
    return {m_progress[0], m_progress[1], m_progress[2]};
}

void CompareSession::setPageStillPlaying(bool on)
{
    if (on == m_pageStillPlaying)
        return;
    m_pageStillPlaying = on;
    scheduleChanged();
}

void CompareSession::scheduleChanged()
{
    if (!m_changeTimer.isActive())
        m_changeTimer.start();
}

// m_gen, m_resumePoint and m_pageStillPlaying keep their values here: stop saves the resume point
// just before this call, and a generation set back would let old callers in again.
void CompareSession::resetState()
{
    m_phase = QStringLiteral("idle");
    m_ready = false;
    m_ownerKind.clear();
    m_ownerId.clear();
    m_ownerName.clear();
    m_pageDir.clear();
    m_song.clear();
    m_endWhy.clear();
    m_error.clear();
    m_startPosMs = 0;
    m_exclusive = false;
    m_track = 0;
    m_liveTrack = -1;
    m_level = 0;
    m_selected = 0;
    m_picks.clear();
    m_progress[0] = m_progress[1] = m_progress[2] = 0;
    m_result.clear();
    m_blindOn = m_blindIntro = m_blindDone = false;
    m_blindRound = 0;
    m_blindRounds = 6;
    m_blindSel = 0;
    m_buttonOrder.clear();
    m_answers.clear();
    m_pendingLevel = -1;
    m_pendingSelected = -1;
}

// A negative gen skips the generation check. Otherwise, once changeSong has moved the number from
// 4 to 5, a press still carrying 4 is refused.
bool CompareSession::accepts(int gen) const
{
    return m_phase != QLatin1String("idle") && (gen < 0 || gen == m_gen);
}

bool CompareSession::perfFirst() const
{
    return !m_picks.isEmpty() && m_picks.first().toMap().value(QStringLiteral("perf")).toBool();
}

// Returns an empty string on success, else pick or busy. Another owner is refused only while a
// comparison is ready or a blind test is on; one that is preparing, ended or failed gives way, and
// force overrides the refusal.
QString CompareSession::start(const QVariantList &picks, const QString &pageDir, int track, qlonglong atMs,
                              int liveTrack, const QString &song, const QString &ownerKind, const QString &ownerId,
                              const QString &ownerName, bool force)
{
    if (picks.size() < 2)
        return QStringLiteral("pick");
    const bool accepted = force || m_phase == QLatin1String("idle") || ownerId == m_ownerId;
    if (!accepted && (m_phase == QLatin1String("ready") || m_blindOn))
        return QStringLiteral("busy");
    if (m_preparation.cancel)
        m_preparation.cancel();
    resetState();
    ++m_gen;
    m_phase = QStringLiteral("preparing");
    m_ownerKind = ownerKind;
    m_ownerId = ownerId;
    m_ownerName = ownerName;
    m_pageDir = pageDir;
    m_track = track;
    m_song = song;
    m_startPosMs = atMs;
    m_liveTrack = liveTrack;
    // Picks beyond the third are dropped, matching the three progress slots.
    for (int i = 0; i < picks.size() && i < 3; ++i)
        m_picks.append(picks.at(i).toMap());
    const QVariantList rates = m_engine.compareRates();
    m_exclusive = !rates.isEmpty();
    QVariantList requests;
    for (const QVariant &p : std::as_const(m_picks)) {
        const QVariantMap pick = p.toMap();
        QVariantMap request{{QStringLiteral("dir"), pick.value(QStringLiteral("dir"))},
                            {QStringLiteral("wayKind"), pick.value(QStringLiteral("wayKind"))},
                            {QStringLiteral("wayKey"), pick.value(QStringLiteral("wayKey"))}};
        if (pick.value(QStringLiteral("perf")).toBool()) {
            request.insert(QStringLiteral("perf"), true);
            request.insert(QStringLiteral("track"), pick.value(QStringLiteral("track")));
        }
        requests.append(request);
    }
    // The phase is already preparing, without which an answer would be ignored. changeSong sets
    // its pending values after start returns, so an answer given inside this call would miss them.
    if (m_preparation.later)
        m_preparation.later(requests, pageDir, track, atMs, rates);
    scheduleChanged();
    return {};
}

void CompareSession::preparationProgress(int index, double fraction)
{
    if (m_phase != QLatin1String("preparing") || index < 0 || index >= 3)
        return;
    m_progress[index] = fraction;
    scheduleChanged();
}

void CompareSession::preparationReady(const QVariantMap &result)
{
    if (m_phase != QLatin1String("preparing"))
        return;
    const QString error = result.value(QStringLiteral("error")).toString();
    // An error leaves m_ready false but keeps the picks, so playback calls are refused while
    // changeSong can still prepare again.
    if (!error.isEmpty()) {
        m_phase = QStringLiteral("error");
        m_error = error;
        m_pendingLevel = m_pendingSelected = -1;
        scheduleChanged();
        return;
    }
    // Stored before refused is asked, because refused reads m_result. A held level that the result
    // refuses falls back to 0.
    m_result = result;
    m_ready = true;
    m_level = m_pendingLevel >= 1 && !refused(m_pendingLevel) ? m_pendingLevel : 0;
    if (m_pendingSelected >= 0 && m_pendingSelected < m_picks.size())
        m_selected = m_pendingSelected;
    m_pendingLevel = m_pendingSelected = -1;
    qint64 from = result.value(QStringLiteral("atMs")).toLongLong();
    // If the page's own song is still playing, the comparison joins at its current position and
    // not at the one in the result.
    if (m_liveTrack >= 0 && m_pageStillPlaying && m_engine.playing() && !m_engine.comparing())
        from = m_engine.position();
    m_startPosMs = from;
    playFromMs(from);
    Q_EMIT readyReached();
}

// Also leads back from ended to ready, so a replay or a level change after the end needs no new
// preparation.
void CompareSession::playFromMs(qint64 ms)
{
    m_phase = QStringLiteral("ready");
    m_endWhy.clear();
    m_engine.playCompareSpec(m_result, m_level, ms, m_selected);
    scheduleChanged();
}

bool CompareSession::selectVersion(int i)
{
    if (m_phase == QLatin1String("idle") || !m_ready || i < 0 || i >= m_picks.size())
        return false;
    m_selected = i;
    m_engine.compareSelect(i);
    scheduleChanged();
    return true;
}

// Blocked while a blind test runs and open again once it is done; selectVersion itself makes no
// such check.
bool CompareSession::press(int i, int gen)
{
    if (!accepts(gen) || (m_blindOn && !m_blindDone))
        return false;
    return selectVersion(i);
}

bool CompareSession::refused(int l) const
{
    return m_result.value(QStringLiteral("refused")).toMap().value(QString::number(l), false).toBool();
}

// Choosing the current level returns false. A change restarts playback at the present position, or
// at m_startPosMs when the engine is no longer comparing.
bool CompareSession::setLevel(int l, int gen)
{
    if (!accepts(gen) || m_blindOn || l < 0 || l > 3 || refused(l) || l == m_level)
        return false;
    m_level = l;
    // Before the result a level is only held: the result sets its own.
    if (m_ready)
        playFromMs(m_engine.comparing() ? m_engine.position() : m_startPosMs);
    scheduleChanged();
    return true;
}

bool CompareSession::playAgain(int gen)
{
    if (!accepts(gen) || !m_ready)
        return false;
    playFromMs(0);
    return true;
}

bool CompareSession::changeSong(int track, const QString &song, int gen)
{
    if (!accepts(gen) || m_blindOn || track < 0 || perfFirst())
        return false;
    if (track == m_track && m_ready)
        return true;
    const int level = m_level;
    const int selected = m_selected;
    // Copies: start resets the fields these would refer to.
    const QVariantList picks = m_picks;
    const QString pageDir = m_pageDir, ownerKind = m_ownerKind, ownerId = m_ownerId, ownerName = m_ownerName;
    // force gets past the busy check, and -1 as the live track rules out joining the page's
    // position.
    const QString started = start(picks, pageDir, track, 0, -1, song, ownerKind, ownerId, ownerName, true);
    if (!started.isEmpty())
        return false;
    m_pendingLevel = level;
    m_pendingSelected = selected;
    return true;
}

bool CompareSession::stop(int gen)
{
    if (!accepts(gen))
        return false;
    if (m_preparation.cancel)
        m_preparation.cancel();
    // Folder and track are read before resetState clears them, and the position while the engine
    // is still comparing.
    if (m_ready && m_engine.comparing() && m_phase == QLatin1String("ready"))
        m_resumePoint = QVariantMap{{QStringLiteral("dir"), m_pageDir},
                                    {QStringLiteral("track"), m_track},
                                    {QStringLiteral("ms"), qint64(m_engine.position())}};
    // Ordinary playback is left running. If compareStopped arrives during this call, the ended
    // state it sets is overwritten by resetState.
    if (m_engine.comparingOrPending())
        m_engine.stop();
    resetState();
    ++m_gen;
    scheduleChanged();
    return true;
}

void CompareSession::stopIfDesktop()
{
    if (m_phase != QLatin1String("idle") && m_ownerKind == QLatin1String("desktop"))
        stop();
}

void CompareSession::clearResume()
{
    if (m_resumePoint.isEmpty())
        return;
    m_resumePoint.clear();
    scheduleChanged();
}

void CompareSession::onSongFinished()
{
    if (!m_ready || m_phase == QLatin1String("idle"))
        return;
    m_phase = QStringLiteral("ended");
    m_endWhy = QStringLiteral("End of the song");
    // Resuming goes to the start of the next track, whereas stop keeps the place in the current
    // one.
    m_resumePoint = QVariantMap{{QStringLiteral("dir"), m_pageDir},
                                {QStringLiteral("track"), m_track + 1},
                                {QStringLiteral("ms"), qint64(0)}};
    scheduleChanged();
}

void CompareSession::onCompareStopped()
{
    if (!m_ready || m_phase == QLatin1String("idle"))
        return;
    m_phase = QStringLiteral("ended");
    m_endWhy = QStringLiteral("Stopped");
    scheduleChanged();
}

void CompareSession::onPlayingChanged()
{
    // Ordinary playback makes the saved point stale; a comparison that is playing or pending
    // leaves it alone.
    if (m_engine.playing() && !m_engine.comparingOrPending() && !m_resumePoint.isEmpty()) {
        m_resumePoint.clear();
        scheduleChanged();
    }
}

} // namespace velmora
