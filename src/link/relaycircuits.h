// One relay circuit: a phone's connection carried through the meeting point's relay port to the
// remote's own TLS port on 127.0.0.1, byte for byte after the attach line. GUI thread only.
#pragma once
#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>

class QTcpSocket;

namespace velmora {

class RelayPipe : public QObject
{
    Q_OBJECT
public:
    using PortCallback = std::function<void(quint16)>;
    // A destination holding more unwritten bytes than this gets nothing more until it drains.
    static constexpr qint64 backlogMark = 524287;
    // What each leg reads ahead of the other side at most.
    static constexpr qint64 readChunk = 262144;
    // While it lives (until it ends) the circuit carries this object name; the client counts them.
    static const QString liveName;

    // Dials relayHost:relayPort, sends the attach line for circuitId, then joins it to
    // 127.0.0.1:localPort. opened runs once the local leg is up, closed when a circuit that got
    // that far is destroyed; both with the local leg's source port.
    RelayPipe(const QString &circuitId, const QString &relayHost, quint16 relayPort, quint16 localPort,
              PortCallback opened, PortCallback closed, QObject *parent);
    ~RelayPipe() override;

    static QByteArray attachLine(const QString &circuitId);
    // One plain word: 1 to 64 of A-Z, a-z, 0-9, "_" and "-".
    static bool isCircuitId(const QString &circuitId);

private:
    void localConnected();
    // A leg's peer closed: what it sent is delivered before the other leg is closed.
    void legEnded(QTcpSocket *gone);
    void end();
    static void copy(QTcpSocket *from, QTcpSocket *to);

    QTcpSocket *m_upstream;
    QTcpSocket *m_local;
    quint16 m_localPort = 0;
    quint16 m_localTarget;
    QTcpSocket *m_ended = nullptr; // the leg whose peer closed, while the other still writes
    PortCallback m_opened;
    PortCallback m_closed;
};

} // namespace velmora
