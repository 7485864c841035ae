#include "relaycircuits.h"

#include <QtCore/QRegularExpression>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpSocket>

namespace velmora {

const QString RelayPipe::liveName = QStringLiteral("relay-circuit");

RelayPipe::RelayPipe(const QString &circuitId, const QString &relayHost, quint16 relayPort, quint16 localPort,
                     PortCallback opened, PortCallback closed, QObject *parent)
    : QObject(parent)
    , m_upstream(new QTcpSocket(this))
    , m_local(new QTcpSocket(this))
    , m_localTarget(localPort)
    , m_opened(std::move(opened))
    , m_closed(std::move(closed))
{
    setObjectName(liveName);
    for (QTcpSocket *leg : {m_upstream, m_local}) {
        // Qt would otherwise read on from the kernel without end while the other side does not
        // take what it has: a bounded buffer leaves the rest to TCP's own flow control.
        leg->setReadBufferSize(readChunk);
        connect(leg, &QTcpSocket::disconnected, this, [this, leg] { legEnded(leg); });
        // Qt names a peer's close (and a reset met while reading) so; anything else drops the circuit.
        connect(leg, &QTcpSocket::errorOccurred, this, [this, leg](QAbstractSocket::SocketError error) {
            if (error == QAbstractSocket::RemoteHostClosedError)
                legEnded(leg);
            else
                end();
        });
    }
    const QByteArray line = attachLine(circuitId);
    connect(m_upstream, &QTcpSocket::connected, this, [this, line] {
        // A login is a few small messages each way: Nagle's wait for the delayed acknowledgement
        // would add some 40 ms to each of them.
        m_upstream->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_upstream->write(line);
        // Bound first, so the server knows the circuit's port by the time it accepts the
        // connection and counts it as a peer of its own.
        if (m_local->bind(QHostAddress(QHostAddress::LocalHost), 0)) {
            m_localPort = m_local->localPort();
            if (m_opened)
                m_opened(m_localPort);
        }
        m_local->connectToHost(QHostAddress(QHostAddress::LocalHost), m_localTarget);
    });
    connect(m_local, &QTcpSocket::connected, this, &RelayPipe::localConnected);
    m_upstream->connectToHost(relayHost, relayPort);
}

RelayPipe::~RelayPipe()
{
    // The sockets go with this object; what still waits in either direction is dropped (a reset,
    // or the other side gone as well).
    if (m_localPort != 0 && m_closed)
        m_closed(m_localPort);
}

QByteArray RelayPipe::attachLine(const QString &circuitId)
{
    return QStringLiteral("RV1 attach %1\n").arg(circuitId).toUtf8();
}

bool RelayPipe::isCircuitId(const QString &circuitId)
{
    static const QRegularExpression plainWord(QStringLiteral("\\A[A-Za-z0-9_-]{1,64}\\z"));
    return plainWord.match(circuitId).hasMatch();
}

void RelayPipe::localConnected()
{
    if (m_localPort == 0) {
        m_localPort = m_local->localPort();
        if (m_opened)
            m_opened(m_localPort);
    }
    m_local->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(m_upstream, &QTcpSocket::readyRead, this, [this] { copy(m_upstream, m_local); });
    connect(m_local, &QTcpSocket::readyRead, this, [this] { copy(m_local, m_upstream); });
    connect(m_upstream, &QTcpSocket::bytesWritten, this, [this] { copy(m_local, m_upstream); });
    connect(m_local, &QTcpSocket::bytesWritten, this, [this] { copy(m_upstream, m_local); });
    // What arrived while the local leg was dialling.
    copy(m_upstream, m_local);
    copy(m_local, m_upstream);
}

void RelayPipe::legEnded(QTcpSocket *gone)
{
    if (m_ended == gone)
        return; // the error and the disconnect of one close
    QTcpSocket *other = gone == m_upstream ? m_local : m_upstream;
    if (m_ended || m_localPort == 0 || other->state() != QAbstractSocket::ConnectedState) {
        end();
        return;
    }
    // Everything the gone side sent waits in its read buffer (the bounded buffer let Qt see the
    // end only after the rest): it goes on whole, and the other side is closed once it is written.
    m_ended = gone;
    const QByteArray rest = gone->readAll();
    if (!rest.isEmpty())
        other->write(rest);
    other->disconnectFromHost();
}

void RelayPipe::end()
{
    if (objectName().isEmpty())
        return;
    // Stops counting towards the ceiling at once; the sockets may still be inside a signal.
    setObjectName(QString());
    deleteLater();
}

void RelayPipe::copy(QTcpSocket *from, QTcpSocket *to)
{
    if (to->state() != QAbstractSocket::ConnectedState || to->bytesToWrite() > backlogMark)
        return;
    const QByteArray bytes = from->readAll();
    if (!bytes.isEmpty())
        to->write(bytes);
}

} // namespace velmora
