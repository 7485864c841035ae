/*
 * Sends a byte range of an open file through a socket, driven by the socket's own signals. Each
 * pump call writes chunks until the backlog is too high, the budget says wait, or the range is
 * done; bytesWritten or the retry timer then calls it again. Both endings set m_finished, so later
 * signals do nothing.
 */
#include "media/guesttransfer.h"

#include "common/platform.h"
#include "media/socketpump.h"

#include <QtCore/QDebug>
#include <QtCore/QTimer>
#include <QtNetwork/QSslSocket>
#include <QtNetwork/QTcpSocket>

#include <unistd.h>

namespace velmora::media {

GuestTransfer::GuestTransfer(QTcpSocket *socket, int fd, qint64 first, qint64 count, int *openStreams, Done onDone,
                             Budget budget)
    : QObject(socket)
    , m_socket(socket)
    , m_fd(fd)
    , m_at(first)
    , m_remaining(count)
    , m_total(count)
    , m_openStreams(openStreams)
    , m_onDone(std::move(onDone))
    , m_budget(std::move(budget))
    , m_retry(new QTimer(this))
{
    m_retry->setSingleShot(true);
    m_retry->setInterval(retryMs);
    connect(m_retry, &QTimer::timeout, this, &GuestTransfer::pump);
    connect(socket, &QIODevice::bytesWritten, this, &GuestTransfer::pump);
    // On TLS the backlog may also fall when encrypted bytes leave, so that signal has to wake the
    // pump as well.
    if (auto *tls = qobject_cast<QSslSocket *>(socket))
        connect(tls, &QSslSocket::encryptedBytesWritten, this, &GuestTransfer::pump);
}

GuestTransfer::~GuestTransfer()
{
    // Still open here when the transfer was aborted or the socket went away before finish.
    if (m_fd >= 0)
        platform::closeFd(m_fd);
    --*m_openStreams;
    if (m_onDone)
        m_onDone(m_total - m_remaining, m_granted);
}

void GuestTransfer::pump()
{
    if (m_finished || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    QByteArray buffer;
    while (m_remaining > 0) {
        if (socketBacklog(m_socket) > socketBacklogLimit)
            return;
        qint64 chunk = std::min(m_remaining, streamChunk);
        if (m_budget) {
            const qint64 allowed = m_budget(chunk);
            if (allowed < 0)
                break; // the quota is spent: what went stands, and the close is a clean one
            if (allowed == 0) {
                m_retry->start();
                return;
            }
            chunk = std::min(chunk, allowed);
            // Counts the whole grant, even if the read below returns less, so granted can be
            // higher than the bytes written.
            m_granted += allowed;
        }
        buffer.resize(qsizetype(chunk));
        const ssize_t got = ::pread(m_fd, buffer.data(), size_t(chunk), off_t(m_at));
        // End of file before the range is complete counts as a failure too, and the connection is
        // aborted instead of closed in order.
        if (got <= 0) {
            qWarning().noquote() << "media: read failed mid-stream: a guest download";
            m_finished = true;
            abortConnection(m_socket);
            return;
        }
        m_socket->write(buffer.constData(), qint64(got));
        m_at += got;
        m_remaining -= got;
    }
    finish();
}

void GuestTransfer::finish()
{
    m_finished = true;
    platform::closeFd(m_fd);
    m_fd = -1;
    // Lets data already written to the socket go out before it closes.
    m_socket->disconnectFromHost();
}

} // namespace velmora::media
