#include "udpdoor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora::test {

UdpDoor::UdpDoor(bool answer) : m_answer(answer)
{
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0
        || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        return;
    }
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { serve(); });
}

UdpDoor::~UdpDoor()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_fd >= 0)
        ::close(m_fd);
}

void UdpDoor::serve()
{
    while (!m_stop) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        char buf[65536];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(m_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
        if (n < 0)
            continue;
        const QByteArray datagram(buf, int(n));
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_received.append(datagram);
        }
        if (m_answer && datagram == "VELM1 obs?") {
            char ip[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
            const QByteArray reply = "VELM1 obs=" + QByteArray(ip) + ':' + QByteArray::number(ntohs(from.sin_port));
            ::sendto(m_fd, reply.constData(), size_t(reply.size()), 0, reinterpret_cast<sockaddr *>(&from), len);
        }
    }
}

QList<QByteArray> UdpDoor::received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

int UdpDoor::count(const QByteArray &payload) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_received.count(payload));
}

} // namespace velmora::test
