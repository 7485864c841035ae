// One guest download on its way: the GUI thread reads the file a chunk at a time as the socket
// drains, asking a budget before every chunk, so that the guests' shared bandwidth and the day's
// quotas can hold it back or end it.
#pragma once
#include <QtCore/QObject>

#include <functional>

class QTcpSocket;
class QTimer;

namespace velmora::media {

class GuestTransfer : public QObject
{
public:
    // wanted -> bytes that may go now; 0: not now (asked again in 50 ms); below 0: no more.
    using Budget = std::function<qint64(qint64 wanted)>;
    // Once, when the transfer goes: the bytes written, and the bytes the budget granted.
    using Done = std::function<void(qint64 written, qint64 granted)>;

    static constexpr int retryMs = 50;

    // The socket is the parent. Takes the descriptor; sends count bytes from first; lowers
    // *openStreams when it goes. The caller calls pump once to start.
    GuestTransfer(QTcpSocket *socket, int fd, qint64 first, qint64 count, int *openStreams, Done onDone,
                  Budget budget);
    ~GuestTransfer() override;

    void pump();

private:
    void finish();

    QTcpSocket *m_socket;
    int m_fd;
    qint64 m_at;
    qint64 m_remaining;
    qint64 m_total;
    qint64 m_granted = 0;
    int *m_openStreams;
    Done m_onDone;
    Budget m_budget;
    bool m_finished = false;
    QTimer *m_retry;
};

} // namespace velmora::media
