// A UDP door on 127.0.0.1 served by a thread of its own, so a test may block in a call that
// talks to it: it keeps every datagram it receives and, when answering, replies to each
// "VELM1 obs?" with "VELM1 obs=" and the address it came from.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>

#include <atomic>
#include <mutex>
#include <thread>

namespace velmora::test {

class UdpDoor
{
public:
    explicit UdpDoor(bool answer);
    ~UdpDoor();
    bool isValid() const { return m_fd >= 0; }
    quint16 port() const { return m_port; }
    // The datagrams received so far, and how many of them equal payload.
    QList<QByteArray> received() const;
    int count(const QByteArray &payload) const;

private:
    void serve();

    int m_fd = -1;
    quint16 m_port = 0;
    const bool m_answer;
    std::atomic_bool m_stop{false};
    mutable std::mutex m_mutex;
    QList<QByteArray> m_received; // guarded by m_mutex
    std::thread m_thread;
};

} // namespace velmora::test
