// curl as a phone's player runs it against the media server: HTTPS to the loopback port with the
// Bearer token, a range or HEAD when asked, the target sent exactly as given. It turns the event
// loop while it waits, so a server of the test's own thread answers it.
#pragma once
#include "httpreply.h"

#include <QtCore/QStringList>

#include <memory>

namespace velmora::test {

class CurlRun;

class CurlClient
{
public:
    // Requests go to https://127.0.0.1:port with "Authorization: Bearer <token>" (none when empty).
    CurlClient(int port, const QString &token);

    struct Options
    {
        QByteArray range;          // sent as -r; none when empty
        bool head = false;         // -I
        QString method;            // -X; none when empty
        QStringList headers;       // further -H lines
        QString bodyFile;          // write the body there, not into memory
        int timeoutMs = 60000;     // --max-time
        bool noToken = false;      // leave the Authorization header out
    };
    struct Reply : HttpReply
    {
        int exitCode = -1; // curl's own: 0 for a whole transfer, 18 for a cut one, 28 on timeout...
        bool ran = false;  // curl ran to its end
    };

    // target is sent as it stands (--path-as-is, no globbing): "/media?dir=...&i=0".
    Reply get(const QString &target, const Options &options) const;
    Reply get(const QString &target) const { return get(target, Options()); }
    // The same request left running, for several at once: its reply comes from CurlRun::finish.
    std::unique_ptr<CurlRun> start(const QString &target, const Options &options) const;
    QString url(const QString &target) const;

private:
    int m_port;
    QString m_token;
};

} // namespace velmora::test
