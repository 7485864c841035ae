// The link library's developer dialer (linkdial) as a child process: it dials the carrier with a
// pinned certificate and exposes the connection on a loopback port, until it is ended.
#pragma once
#include <QtCore/QProcess>
#include <QtCore/QString>

namespace velmora::test {

class LinkDialRun
{
public:
    ~LinkDialRun();
    // The loopback port that leads through the carrier at peer ("127.0.0.1:P"); 0 when the dialer
    // gave none within timeoutMs (its error output is logged). With a local IPv4 address the dialer
    // comes from that address, a peer of its own.
    int start(const QString &fingerprintBase64, const QString &peer, int timeoutMs = 15000,
              const QString &localAddress = QString());
    // Ends the dialer; false when it did not end within 5 s.
    bool stop();

private:
    QProcess m_process;
};

} // namespace velmora::test
