// Keeps this computer registered with the meeting point over one WebSocket: answers its challenge
// with a signed register, reports where the QUIC carrier can be reached, opens relay circuits when
// a phone waits and passes punch orders on. Everything the meeting point sends is untrusted: a
// circuit only ever leads to the local TLS port, where the phone must still log in, and doors,
// punches and circuits are held to public addresses and to rates. GUI thread only.
#pragma once
#include "heartbeatkeys.h"
#include "meetingaddress.h"

#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtNetwork/QSslCertificate>

#include <functional>

class QTimer;
class QWebSocket;

namespace velmora {

class CarrierFace;

// The device identity as the client needs it: the raw Ed25519 public key and a signer by the
// private key (an empty answer when signing fails). The remote server passes both.
struct RendezvousIdentity
{
    QByteArray publicKey;
    std::function<QByteArray(const QByteArray &)> sign;
    QByteArray privateKey = {}; // the raw 32-byte Ed25519 seed the heartbeat signs with; none: no heartbeat
    bool isUsable() const { return publicKey.size() == 32 && bool(sign); }
};

// Clocks and delays the tests replace so that nothing waits for minutes.
struct RendezvousSeams
{
    int lineCheckMs = 60000;
    std::function<qint64()> wallClock;   // ms since the epoch; it runs on while the computer sleeps
    std::function<qint64()> steadyClock; // ms, for the rate windows
    std::function<int(int)> retryMs;     // a retry delay in seconds -> the timer's milliseconds
    QList<QSslCertificate> extraAuthorities; // trusted beside the system's, for wss:// in tests
    int beatLogDelayMs = 10000;              // from a heartbeat's start to its first state line
    std::function<QByteArray()> beatServerKeys; // the build's keys (heartbeatServerKeys) when unset
    std::function<quint32()> beatRandom;        // the system's random source when unset
    HeartbeatRuns *beatRuns = nullptr;          // the process's own when null
};

class RendezvousClient : public QObject
{
    Q_OBJECT
public:
    using PortCallback = std::function<void(quint16)>;
    // The first bytes of what the register signs, before the meeting point's nonce; no other label
    // of the device key starts like it.
    static const QByteArray registerLabel;
    static constexpr int maxLiveCircuits = 32;
    static constexpr int maxNewCircuits = 8;   // per rate window
    static constexpr int maxPunchOrders = 5;   // per rate window
    static constexpr qint64 rateWindowMs = 10000;
    static constexpr quint16 beatPort = 8753;
    static constexpr int beatInterval = 25; // seconds

    RendezvousClient(RendezvousIdentity identity, quint16 localPort, PortCallback circuitOpened,
                     PortCallback circuitClosed, CarrierFace *carrier, QObject *parent = nullptr);
    ~RendezvousClient() override;

    // "host:port" or "host"; empty stops everything.
    void setHost(const QString &text);
    void setLanEndpoints(const QStringList &endpoints, quint16 mappedPort);
    QString status() const { return m_status; }
    QJsonObject doors() const { return m_doors; }
    int doorsVersion() const { return m_doorsVersion; }

    void setSeams(const RendezvousSeams &seams);
    // The host the heartbeat runs to; empty while none runs.
    QString heartbeatHost() const { return m_beatHost; }
    // Logs the heartbeat's state when it changed since the last line; 10 s after each start and
    // at each line check.
    void logBeatState();

signals:
    void statusChanged();

private:
    void openSocket();
    void onMessage(const QString &text);
    void answerChallenge(const QJsonObject &message);
    void onRegistered(const QJsonObject &message);
    void onObserved(const QString &address);
    void onObservedV6(const QString &address);
    void sendUdpDoor();
    void startReobserving();
    void reobserveTick();
    void acceptPunchOrder(const QString &address);
    void openRelayCircuit(const QString &circuitId);
    void checkLine();
    void startHeartbeat();
    void stopHeartbeat();
    void lineDead(const QString &reason);
    void scheduleRetry();
    void setStatus(const QString &status);
    void dropSocket();
    void send(const QJsonObject &message);
    bool admitted(qint64 &windowStart, int &count, int limit);
    qint64 wallNow() const;
    qint64 steadyNow() const;
    bool lanMayTravel() const;

    RendezvousIdentity m_identity;
    quint16 m_localPort;
    PortCallback m_circuitOpened;
    PortCallback m_circuitClosed;
    QPointer<CarrierFace> m_carrier;
    RendezvousSeams m_seams;

    QTimer *m_lineCheck;
    QTimer *m_reconnect;
    QTimer *m_reobserve = nullptr;
    qint64 m_lastCheck = 0;
    bool m_pingOutstanding = false;

    QString m_settingText;
    meeting::MeetingPoint m_point{QString(), 0};
    QString m_status;
    QString m_observed;
    QString m_observedV6;
    QStringList m_lanEndpoints;
    quint16 m_mappedPort = 0;
    QString m_observationHost;
    quint16 m_observationPort = 0;
    QJsonObject m_doors;
    int m_doorsVersion = 0;
    QWebSocket *m_socket = nullptr;
    qint64 m_reobserveUntil = 0;
    // Rate windows: each starts at its first admitted event and lasts rateWindowMs; a window's
    // first refusal is logged, later ones in it are not (a flood must not flood the log too).
    qint64 m_punchWindowStart = -1;
    int m_punchCount = 0;
    qint64 m_circuitWindowStart = -1;
    int m_circuitCount = 0;
    bool m_circuitRefusalLogged = false;
    bool m_ceilingLogged = false;
    int m_retryCount = 0;
    bool m_registerSent = false; // on the current socket
    QString m_beatHost;
    int m_lastBeatState = -1; // -1 after each start or stop: the next state read is logged
};

} // namespace velmora
