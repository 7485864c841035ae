// The carrier's datagrams over loopback: a running link whose heartbeat talks to this program's
// own UDP socket (as its beat server, which it also asked for an observation) gets the input as
// datagrams, from that socket or from a stranger's. What the magic socket examines (the heartbeat
// wire, observation replies) and what it hands on to QUIC must never fault: a panic on any of the
// library's threads, printed on its way down, ends the run as a finding, and so does a link that
// stops answering its own port.
#include "fuzzsupport.h"
#include "link/velmoralink.h"
#include "remote/identitytls.h"

#include <QtCore/QByteArray>
#include <QtCore/QDir>

#include <sanitizer/common_interface_defs.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

int boundUdp(uint16_t *port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        qFatal("no UDP socket");
    *port = ntohs(a.sin_port);
    return fd;
}

// Every line the library prints passes through here; a panic's is a finding. The sanitizers'
// reports go straight to the real standard error, and so does everything once a finding is
// made or the run ends, so that neither the report nor libFuzzer's own last lines are lost in
// the pipe.
int realStandardError = -1;
int pipeOut = -1;
std::atomic<bool> forwarding{false};

// Waits until what was written before the end has been passed on. Not for the end of the pipe:
// the symbolizer the sanitizers start holds standard error open too.
void drainAtExit()
{
    ::dup2(realStandardError, 2);
    // Twice quiet, a millisecond apart: a chunk just read is being passed on by then.
    for (int waited = 0, quiet = 0; waited < 2000 && quiet < 2; ++waited) {
        int unread = 0;
        if (::ioctl(pipeOut, FIONREAD, &unread) != 0)
            return;
        quiet = unread == 0 && !forwarding ? quiet + 1 : 0;
        ::usleep(1000);
    }
}

void watchStandardError()
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        qFatal("no pipe");
    realStandardError = ::dup(2);
    __sanitizer_set_report_fd(reinterpret_cast<void *>(intptr_t(realStandardError)));
    pipeOut = pipeFds[0];
    ::dup2(pipeFds[1], 2);
    ::close(pipeFds[1]);
    std::thread([] {
        char buffer[4096];
        QByteArray seen;
        for (;;) {
            const ssize_t n = ::read(pipeOut, buffer, sizeof buffer);
            if (n <= 0)
                return;
            forwarding = true;
            ::write(realStandardError, buffer, size_t(n));
            forwarding = false;
            seen.append(buffer, n);
            if (seen.contains("panicked") || seen.contains("caught a panic")) {
                ::dup2(realStandardError, 2);
                std::abort();
            }
            seen = seen.right(64);
        }
    }).detach();
    std::atexit(drainAtExit);
}

struct Rig
{
    VelmoraLink *link = nullptr;
    int server = -1;   // the heartbeat's server and the observation's rendezvous
    int stranger = -1; // anyone else
    sockaddr_in to{};  // the link's port
};

Rig &rig()
{
    static Rig r = [] {
        watchStandardError();
        Rig made;
        const QString keyFolder = velmora::fuzz::scratchPath(QStringLiteral("keys"));
        QDir().mkpath(keyFolder);
        const velmora::TlsIdentity identity(keyFolder, "cert.pem", "key.pem");
        const QByteArray cert = identity.certPem();
        const QByteArray key = identity.keyPem();
        // Nothing listens on the TCP port the streams would be handed to.
        made.link = link_new(cert.constData(), key.constData(), 9);
        if (!made.link)
            qFatal("no link");
        uint16_t serverPort = 0, strangerPort = 0;
        made.server = boundUdp(&serverPort);
        made.stranger = boundUdp(&strangerPort);
        made.to.sin_family = AF_INET;
        made.to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        made.to.sin_port = htons(link_port(made.link));
        // The observation: answered at once, so that this socket is the expected rendezvous.
        std::thread answer([fd = made.server] {
            char buffer[64];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &len);
            if (n > 0) {
                static const char reply[] = "VELM1 obs=127.0.0.1:40000";
                ::sendto(fd, reply, sizeof reply - 1, 0, reinterpret_cast<sockaddr *>(&from), len);
            }
        });
        char observed[64] = {};
        link_observe(made.link, "127.0.0.1", serverPort, observed, sizeof observed);
        answer.join();
        unsigned char keys[32], seed[32];
        for (int i = 0; i < 32; ++i) {
            keys[i] = static_cast<unsigned char>(i * 7 + 1);
            seed[i] = static_cast<unsigned char>(i * 13 + 5);
        }
        if (!link_beat_start(made.link, "127.0.0.1", serverPort, keys, 1, seed, 42, 15, 0))
            qFatal("no heartbeat");
        return made;
    }();
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Rig &r = rig();
    // Datagrams one after another, each as a length byte, a sender byte (even: the server) and
    // its bytes.
    size_t at = 0;
    while (at + 2 <= size) {
        const size_t length = std::min<size_t>(data[at], size - at - 2);
        const int from = data[at + 1] % 2 == 0 ? r.server : r.stranger;
        ::sendto(from, data + at + 2, length, 0, reinterpret_cast<const sockaddr *>(&r.to), sizeof r.to);
        at += 2 + length;
    }
    // Time for the library's threads to take them.
    ::usleep(100);
    static std::atomic<unsigned> inputs{0};
    if (++inputs % 4096 == 0 && link_port(r.link) == 0)
        std::abort();
    return 0;
}
