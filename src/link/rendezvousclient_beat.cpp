// The meeting-point client's control of the heartbeat with the beat server: started with each new
// meeting-point host, stopped with it, woken when the line died (rendezvousclient.cpp), and its
// state logged when it changes. GUI thread only.
#include "rendezvousclient.h"

#include "carrierface.h"

#include "common/settings.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTimer>

namespace velmora {

void RendezvousClient::startHeartbeat()
{
    if (!m_carrier || m_identity.privateKey.isEmpty())
        return;
    // The heartbeat goes to the meeting point's host, always on its own port.
    const QString host = meeting::withoutBrackets(m_point.host);
    if (host.isEmpty() || host == m_beatHost)
        return;
    const QByteArray keys = m_seams.beatServerKeys ? m_seams.beatServerKeys() : heartbeatServerKeys();
    if (keys.isEmpty()) {
        qInfo().noquote() << "findd: no server key in this build yet: heartbeat off";
        return;
    }
    m_beatHost = host;
    m_lastBeatState = -1;
    static HeartbeatRuns processRuns;
    HeartbeatRuns &runs = m_seams.beatRuns ? *m_seams.beatRuns : processRuns;
    if (!runs.bootCounted) {
        // Written before the start, so even a crash right after moves the next run's counter on.
        Settings settings;
        bool ok = false;
        quint64 boot = settings.value(QStringLiteral("remote/beatBoots"), 0).toULongLong(&ok);
        boot = (ok ? boot : 0) + 1;
        settings.setValue(QStringLiteral("remote/beatBoots"), boot);
        settings.sync();
        runs.boot = boot;
        runs.bootCounted = true;
    }
    ++runs.starts;
    const quint32 random = m_seams.beatRandom ? m_seams.beatRandom() : QRandomGenerator::system()->generate();
    m_carrier->beatStart(host, beatPort, keys, m_identity.privateKey, heartbeatBeatId(runs.boot, runs.starts, random),
                         beatInterval, 0);
    QTimer::singleShot(m_seams.beatLogDelayMs, Qt::CoarseTimer, this, &RendezvousClient::logBeatState);
}

void RendezvousClient::stopHeartbeat()
{
    if (!m_carrier || m_beatHost.isEmpty())
        return;
    m_carrier->beatStop();
    m_beatHost.clear();
    m_lastBeatState = -1;
}

void RendezvousClient::logBeatState()
{
    if (!m_carrier || m_beatHost.isEmpty())
        return;
    const int state = m_carrier->beatState();
    if (state == m_lastBeatState)
        return;
    m_lastBeatState = state;
    static const char *const texts[] = {"idle (no answer yet)", "hello sent", "handshake sent",
                                        "up: the meeting point knows where we are"};
    const char *text = state >= 0 && state <= 3 ? texts[state] : texts[0];
    qInfo().noquote() << QStringLiteral("findd: heartbeat to %1:%2: %3").arg(m_beatHost).arg(beatPort).arg(QLatin1String(text));
}

} // namespace velmora
