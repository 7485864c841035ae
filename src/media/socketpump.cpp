#include "media/socketpump.h"

#include <QtCore/QCoreApplication>
#include <QtNetwork/QSslSocket>
#include <QtNetwork/QTcpSocket>

#include <sys/socket.h>

namespace velmora::media {

bool PumpState::put(const char *data, qsizetype size)
{
    {
        std::unique_lock<std::mutex> lock(mutex);
        wake.wait(lock, [this] { return stop || pending.size() < pendingLimit; });
        if (stop)
            return false;
        pending.append(data, size);
    }
    return true;
}

void PumpState::finish(bool failedEnd)
{
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    failed = failedEnd;
}

void PumpState::post(const std::shared_ptr<PumpState> &state)
{
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (state->posted)
            return;
        state->posted = true;
    }
    QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [state] {
                if (state->owner)
                    state->owner->pumpToSocket();
            },
            Qt::QueuedConnection);
}

void abortConnection(QTcpSocket *socket)
{
    QMetaObject::invokeMethod(
            socket,
            [socket] {
                // A plain close would still let the kernel send what it has queued: a revoked
                // guest or a superseded stream would go on receiving for many seconds.
                if (const qintptr fd = socket->socketDescriptor(); fd >= 0) {
                    const linger hard{1, 0};
                    ::setsockopt(int(fd), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                }
                socket->abort();
                socket->deleteLater();
            },
            Qt::QueuedConnection);
}

qint64 socketBacklog(const QTcpSocket *socket)
{
    qint64 queued = socket->bytesToWrite();
    if (const auto *tls = qobject_cast<const QSslSocket *>(socket))
        queued += tls->encryptedBytesToWrite();
    return queued;
}

SocketPump::SocketPump(QTcpSocket *socket)
    : QObject(socket)
    , m_socket(socket)
    , m_state(std::make_shared<PumpState>())
{
    m_state->owner = this;
    connect(socket, &QIODevice::bytesWritten, this, &SocketPump::pumpToSocket);
    if (auto *tls = qobject_cast<QSslSocket *>(socket))
        connect(tls, &QSslSocket::encryptedBytesWritten, this, &SocketPump::pumpToSocket);
    connect(socket, &QAbstractSocket::disconnected, this, [this] { onDisconnected(); });
}

SocketPump::~SocketPump()
{
    m_state->owner = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->stop = true;
    }
    m_state->wake.notify_all();
    // The producer ends on its own; its last post finds no pump.
    if (m_thread.joinable())
        m_thread.detach();
}

void SocketPump::onDisconnected()
{
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->stop = true;
    }
    m_state->wake.notify_all();
}

void SocketPump::pumpToSocket()
{
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    QByteArray taken;
    bool ended = false;
    bool failed = false;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->posted = false;
        // A stream the server cut is reset by its abort, queued behind this: a gentle close here
        // would go first and let the kernel send all it has queued.
        if (m_state->stop)
            return;
        if (!m_state->pending.isEmpty() && socketBacklog(m_socket) <= socketBacklogLimit)
            taken.swap(m_state->pending);
        ended = m_state->done && m_state->pending.isEmpty();
        failed = m_state->failed;
    }
    if (!taken.isEmpty()) {
        m_socket->write(taken);
        m_state->wake.notify_all();
    }
    if (!ended)
        return;
    if (failed) {
        // A body cut short must not look whole to the phone.
        abortConnection(m_socket);
        return;
    }
    if (m_socket->bytesToWrite() == 0)
        m_socket->disconnectFromHost();
}

} // namespace velmora::media
