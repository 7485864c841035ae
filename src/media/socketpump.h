// Bytes made on a producer thread (a file reader, an encoder) moved into a connection on the GUI
// thread, with back-pressure both ways: the producer waits while half a megabyte is pending, and
// the GUI thread hands the socket more only while its queue holds at most 524,287 bytes.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QObject>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class QTcpSocket;

namespace velmora::media {

inline constexpr qint64 socketBacklogLimit = 524287;
inline constexpr qint64 pendingLimit = 524288;
inline constexpr qint64 streamChunk = 65536;

class SocketPump;

// Shared by the pump (GUI thread) and its producer thread; freed when both have let go.
struct PumpState
{
    std::mutex mutex;
    std::condition_variable wake;
    QByteArray pending;   // produced, not yet handed to the socket
    bool done = false;    // the producer has ended
    bool failed = false;  // it ended before the end of what it owed
    bool stop = false;    // the consumer is gone
    bool posted = false;  // a pump call waits in the GUI thread's queue
    SocketPump *owner = nullptr; // GUI thread only: cleared when the pump goes

    // Producer: waits for room, then appends; false once the consumer is gone.
    bool put(const char *data, qsizetype size);
    // Producer: the end, after which the pump closes (or aborts, when failed).
    void finish(bool failedEnd);
    // Producer: asks the GUI thread to pump, once until it has.
    static void post(const std::shared_ptr<PumpState> &state);
};

// Resets a connection (a reset on the wire: nothing it had queued goes out) once the events
// already queued for it have run: a TLS socket aborted between a write and that write's queued
// flush would flush into a freed session.
void abortConnection(QTcpSocket *socket);

// Plain bytes still to write, and for a TLS socket the encrypted ones too.
qint64 socketBacklog(const QTcpSocket *socket);

class SocketPump : public QObject
{
public:
    // The socket is the parent: the pump goes with its connection.
    explicit SocketPump(QTcpSocket *socket);
    ~SocketPump() override;

    void pumpToSocket();

protected:
    // Starts the producer with the shared state; called once by the subclass.
    template <typename Body>
    void startProducer(Body body)
    {
        m_thread = std::thread([state = m_state, body = std::move(body)]() mutable { body(state); });
    }
    // The socket went: the producer is told to stop.
    virtual void onDisconnected();

    QTcpSocket *m_socket;
    std::shared_ptr<PumpState> m_state;

private:
    std::thread m_thread;
};

} // namespace velmora::media
