// The link library's QUIC carrier on loopback, reached through its own dialer: one stream's
// throughput to the remote's local port, a paired phone's login round through it beside the same
// login at home, 64 connections of 16 streams held at once, and what an idle carrier with a
// connected peer costs in CPU time; and a relay circuit's throughput from the meeting point's
// relay port to the local port.
#include "link/relaycircuits.h"
#include "link/velmoralink.h"
#include "remote/identitytls.h"
#include "remote/server/remoteserver.h"

#include "phonehouse.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>

#include <algorithm>

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A TCP listener on 127.0.0.1 at a port the system chooses.
int listenLoopback(int backlog, uint16_t *port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, which makes bind() choose a free one; getsockname() then reads back
    // which it was, and ntohs() turns it into host byte order. The caller owns the returned
    // descriptor.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::listen(fd, backlog);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

// Stands in for the remote's TLS port: accepts everything and reads it away, on a thread of its own.
class Sink
{
public:
    Sink()
    {
        // The socket listens before the thread starts, so port() is valid once the constructor
        // returns, and early connections wait in the backlog until run() accepts them.
        m_listen = listenLoopback(2048, &m_port);
        m_thread = std::thread([this] { run(); });
    }
    ~Sink()
    {
        // The order matters: run() uses the listening socket until it returns, so the thread is
        // joined before the socket is closed.
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    uint16_t port() const { return m_port; }
    long long bytes() const { return m_bytes; }
    int accepted() const { return m_accepted; }

private:
    void run()
    {
        const int ep = ::epoll_create1(EPOLL_CLOEXEC);
        // Without EPOLLET the events are level-triggered: a socket with more waiting is reported
        // again in the next round. That is why one accept or one read per event is enough.
        epoll_event ev{EPOLLIN, {}};
        ev.data.fd = m_listen;
        ::epoll_ctl(ep, EPOLL_CTL_ADD, m_listen, &ev);
        std::vector<char> buf(1 << 16);
        epoll_event events[64];
        while (!m_stop) {
            // The wait ends after 50 ms even when nothing happens, so a set m_stop is noticed
            // soon. On an error n is -1 and the inner loop is skipped.
            const int n = ::epoll_wait(ep, events, 64, 50);
            for (int i = 0; i < n; ++i) {
                const int fd = events[i].data.fd;
                if (fd == m_listen) {
                    const int c = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                    if (c < 0)
                        continue;
                    ++m_accepted;
                    epoll_event cev{EPOLLIN, {}};
                    cev.data.fd = c;
                    ::epoll_ctl(ep, EPOLL_CTL_ADD, c, &cev);
                } else {
                    const ssize_t got = ::read(fd, buf.data(), buf.size());
                    // Zero means the other end has closed and a negative value an error; either
                    // way the connection is dropped. The bytes counted before stay in the total.
                    if (got <= 0) {
                        ::epoll_ctl(ep, EPOLL_CTL_DEL, fd, nullptr);
                        ::close(fd);
                    } else {
                        m_bytes += got;
                    }
                }
            }
        }
        ::close(ep);
    }

    int m_listen = -1;
    uint16_t m_port = 0;
    // These three are atomic because the sink's thread and the owner's thread both use them while
    // it runs. The listening socket and the port are set before the thread starts and do not
    // change while it runs.
    std::atomic_bool m_stop{false};
    std::atomic<long long> m_bytes{0};
    std::atomic_int m_accepted{0};
    std::thread m_thread;
};

// Returns a blocking socket that the caller must close, or -1 when the connection is refused.
int connectLoopback(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// User and system time of the whole process. Work done on threads other than the calling one is
// thus included.
double cpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Looks every 10 ms and asks once more after the deadline, so a condition met during the last
// sleep still counts. A time taken after it can be up to about 10 ms too long, little beside the
// 3.4 s that 256 MiB take at 80 MB/s.
bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        usleep(10000);
    return done();
}

// The same, with the event loop going (the relay circuit lives on this thread).
bool spinFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// Login rounds of the paired phone through port: from before its TLS connection to its welcome.
// The median in milliseconds, or -1 when a round failed.
double medianLogin(velmora::test::PhoneHouse &house, int port, int rounds)
{
    // The whole run is one script. Each round puts a clock step before the opening and another
    // after the login, while closing the connection falls outside the pair.
    QJsonArray steps;
    for (int i = 0; i < rounds; ++i) {
        steps.append(QJsonObject{{"do", "clock"}});
        steps.append(QJsonObject{{"do", "open"}});
        steps.append(QJsonObject{{"do", "hello"}, {"name", "Bench phone"}});
        steps.append(QJsonObject{{"do", "auth"}});
        steps.append(QJsonObject{{"do", "clock"}});
        steps.append(QJsonObject{{"do", "close"}});
    }
    const velmora::test::PhoneEvents run =
            velmora::test::runPhone(port, house.filePath(QStringLiteral("bench.state")), steps);
    std::vector<double> at, ms;
    for (const QJsonObject &e : run.events)
        if (e.value("ev").toString() == QLatin1String("clock"))
            at.push_back(e.value("at").toDouble());
    int welcomes = 0;
    for (const QJsonObject &m : run.received())
        welcomes += m.value("t").toString() == QLatin1String("welcome") ? 1 : 0;
    // Ten rounds must give 10 welcomes and 20 clock readings. The check also keeps the indexes
    // below within range.
    if (welcomes != rounds || int(at.size()) != 2 * rounds)
        return -1;
    // Readings 2i and 2i + 1 belong to round i: the third round, i = 2, is reading 5 minus reading
    // 4.
    for (int i = 0; i < rounds; ++i)
        ms.push_back(at[size_t(2 * i + 1)] - at[size_t(2 * i)]);
    std::sort(ms.begin(), ms.end());
    // With an even number of rounds this is the upper of the two middle values, index 5 of 10 or
    // 20 of 40. There must be at least one round.
    return ms[ms.size() / 2];
}

// The meeting point's relay port: takes one circuit's attach line, then sends total bytes into it.
class RelayUpstream
{
public:
    explicit RelayUpstream(long long total) : m_total(total)
    {
        m_listen = listenLoopback(4, &m_port);
        m_thread = std::thread([this] { run(); });
    }
    ~RelayUpstream()
    {
        // Waits for run() to return, which happens once everything is sent or a write fails. The
        // circuit has to be gone before this object, or a write it no longer reads could hold up
        // the join.
        m_thread.join();
        ::close(m_listen);
    }
    uint16_t port() const { return m_port; }

private:
    void run()
    {
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        char c = 0;
        // Reading one byte at a time stops exactly after the line break. The line's content is not
        // looked at.
        while (::read(fd, &c, 1) == 1 && c != '\n') {
        }
        std::vector<char> chunk(1 << 16, 'r');
        for (long long sent = 0; sent < m_total;) {
            // The last write is cut to what is left, and a short write adds just what it took, so
            // the total sent is exact.
            const ssize_t n = ::write(fd, chunk.data(), size_t(std::min<long long>(chunk.size(), m_total - sent)));
            if (n <= 0)
                break;
            sent += n;
        }
        ::close(fd);
    }

    long long m_total;
    int m_listen = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
};

using Dialer = std::unique_ptr<LinkDialer, void (*)(LinkDialer *)>;

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir keys;
    velmora::TlsIdentity identity(keys.path(), "link-cert.pem", "link-key.pem");
    const QByteArray fp = identity.fingerprint().toBase64();
    Sink sink;
    // Declared after the sink and therefore freed before it, so the sink still listens for as long
    // as the carrier exists.
    std::unique_ptr<VelmoraLink, void (*)(VelmoraLink *)> link(
        link_new(identity.certPem().constData(), identity.keyPem().constData(), sink.port()), &link_free);
    if (!link) {
        std::fprintf(stderr, "bench_link: the carrier did not start\n");
        return 1;
    }
    const QByteArray peer = "127.0.0.1:" + QByteArray::number(link_port(link.get()));
    // Gives the caller the dialer together with its local port, 0 when there is none. The port is
    // worked out before the pair is built, because the move leaves d empty. The caller has to hold
    // on to the dialer while it uses the port.
    auto dial = [&] {
        Dialer d(dialer_new_v4(), &dialer_free);
        const uint16_t port = d ? dialer_connect(d.get(), fp.constData(), peer.constData()) : 0;
        return std::make_pair(std::move(d), port);
    };

    // One stream, 256 MiB.
    {
        // The sink's bytes are compared from zero here, so this must stay the first traffic that
        // reaches it.
        auto [dialer, port] = dial();
        const int fd = connectLoopback(port);
        std::vector<char> chunk(1 << 16, 'm');
        const long long total = 256LL << 20;
        QElapsedTimer t;
        t.start();
        for (long long sent = 0; sent < total;) {
            const ssize_t n = ::write(fd, chunk.data(), chunk.size());
            if (n <= 0)
                break;
            sent += n;
        }
        ::shutdown(fd, SHUT_WR);
        const bool all = waitFor([&] { return sink.bytes() >= total; }, 60000);
        // The rate counts what arrived at the sink, since bytes already written may still be in
        // buffers on the way. A megabyte is 1e6 bytes here: 256 MiB are 268.4 MB, so 2 s would
        // give 134.2 MB/s.
        const double mbs = double(sink.bytes()) / 1e6 / (double(t.nsecsElapsed()) / 1e9);
        ::close(fd);
        std::printf("bench_link: one stream through carrier and dialer %7.1f MB/s (goal >= 80: %s)%s\n", mbs,
                    mbs >= 80 ? "met" : "MISSED", all ? "" : " (not all bytes arrived)");
    }

    // A paired phone's login round through the carrier, beside the same phone at home.
    {
        velmora::test::PhoneHouse house(nullptr);
        // The first carrier leads to the sink, which answers nothing, so the login needs a second
        // one that leads to the house's port. An invalid house leaves it null, which the next
        // check catches.
        std::unique_ptr<VelmoraLink, void (*)(VelmoraLink *)> served(
            house.isValid() ? link_new(identity.certPem().constData(), identity.keyPem().constData(),
                                       quint16(house.port()))
                            : nullptr,
            &link_free);
        if (!served || !house.pair(QStringLiteral("bench"), QStringLiteral("Bench phone"))) {
            std::printf("bench_link: login round: the phone could not pair\n");
        } else {
            const QByteArray to = "127.0.0.1:" + QByteArray::number(link_port(served.get()));
            Dialer d(dialer_new_v4(), &dialer_free);
            const int port = dialer_connect(d.get(), fp.constData(), to.constData());
            for (int rounds : {10, 40}) {
                const double home = medianLogin(house, house.port(), rounds);
                // Without a port the result is -1, the same value a failed round gives, and the
                // line below then reports the goal as missed.
                const double far = port > 0 ? medianLogin(house, port, rounds) : -1;
                std::printf("bench_link: login round through carrier and dialer, median of %d: %.1f ms "
                            "(at home %.1f ms; goal <= 40: %s)\n",
                            rounds, far, home, far >= 0 && far <= 40 ? "met" : "MISSED");
            }
        }
    }

    // A relay circuit: the meeting point's relay port sends, the circuit carries to the local port.
    for (long long total : {64LL << 20, 256LL << 20}) {
        // A new sink for each size starts its byte count at zero.
        Sink local;
        RelayUpstream upstream(total);
        // The clock starts before the circuit is made, so its connecting and the attach line are
        // part of the measured time.
        QElapsedTimer t;
        t.start();
        // The circuit ends itself once the relay side closes; what is left is deleted here.
        QPointer<velmora::RelayPipe> pipe = new velmora::RelayPipe(
                QStringLiteral("bench"), QStringLiteral("127.0.0.1"), upstream.port(), local.port(), {}, {}, nullptr);
        const bool all = spinFor([&] { return local.bytes() >= total; }, 60000);
        const double mbs = double(local.bytes()) / 1e6 / (double(t.nsecsElapsed()) / 1e9);
        // The pointer is null if the circuit has already deleted itself, and deleting null does
        // nothing. One that is still there goes now, before the destructor of upstream waits for
        // its thread.
        delete pipe.data();
        std::printf("bench_link: a relay circuit, %lld MiB, %7.1f MB/s (goal >= 100: %s)%s\n", total >> 20, mbs,
                    mbs >= 100 ? "met" : "MISSED", all ? "" : " (not all bytes arrived)");
    }

    // 64 connections of 16 streams each, held at once.
    {
        // The sink has counted connections since the first measurement, so this block works with
        // the difference: 1 before and 1025 after are 1024 streams, the full 64 x 16.
        const int before = sink.accepted();
        std::vector<Dialer> dialers;
        std::vector<int> fds;
        int connected = 0;
        for (int c = 0; c < 64; ++c) {
            auto [dialer, port] = dial();
            if (port == 0)
                continue;
            ++connected;
            for (int s = 0; s < 16; ++s) {
                const int fd = connectLoopback(port);
                // A QUIC peer learns of a stream from its first frame, so one byte is sent into
                // each connection to give it something to carry.
                if (fd >= 0) {
                    ::write(fd, "x", 1);
                    fds.push_back(fd);
                }
            }
            // Moved into the vector so that the dialer outlives this round; otherwise it would be
            // freed here and its streams would not be held together with the others.
            dialers.push_back(std::move(dialer));
        }
        const bool held = waitFor([&] { return sink.accepted() - before >= 64 * 16; }, 60000);
        std::printf("bench_link: %d connections, %d streams reached the local port (goal 64 x 16: %s)\n", connected,
                    sink.accepted() - before, held && connected == 64 ? "met" : "MISSED");
        // The sockets are closed after the count is printed, so the streams counted were open at
        // the same time.
        for (int fd : fds)
            ::close(fd);
    }

    // Idle: one connected peer, nothing carried, for 10 s.
    {
        auto [dialer, port] = dial();
        // Half a second lets the new connection and the closing of the earlier ones settle before
        // the first CPU reading.
        usleep(500000);
        const double cpu0 = cpuSeconds();
        QElapsedTimer t;
        t.start();
        sleep(10);
        // The measured time is used rather than a fixed 10 s, because sleep() can return early on
        // a signal. 0.01 s of CPU time over 10 s is 0.1 %. The sink's thread, which wakes about
        // every 50 ms, is part of the figure.
        const double share = (cpuSeconds() - cpu0) / (double(t.nsecsElapsed()) / 1e9) * 100;
        std::printf("bench_link: idle carrier with a connected peer %.3f %% of one core (goal < 0.2: %s)\n", share,
                    share < 0.2 ? "met" : "MISSED");
    }
    return 0;
}
