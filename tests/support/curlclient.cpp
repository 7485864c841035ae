#include "curlclient.h"

#include "servedtool.h"

#include <QtCore/QFile>

namespace velmora::test {

CurlClient::CurlClient(int port, const QString &token) : m_port(port), m_token(token) {}

QString CurlClient::url(const QString &target) const
{
    return QStringLiteral("https://127.0.0.1:%1%2").arg(m_port).arg(target);
}

CurlClient::Reply CurlClient::get(const QString &target, const Options &options) const
{
    Reply reply;
    if (!m_scratch.isValid()) {
        reply.error = QStringLiteral("no scratch folder");
        return reply;
    }
    const QString heads = m_scratch.filePath(QStringLiteral("heads"));
    const QString body = options.bodyFile.isEmpty() ? m_scratch.filePath(QStringLiteral("body")) : options.bodyFile;
    QFile::remove(heads);
    QFile::remove(body);
    QStringList args{QStringLiteral("-sS"), QStringLiteral("-k"), QStringLiteral("--path-as-is"), QStringLiteral("-g"),
                     QStringLiteral("--max-time"), QString::number(qMax(1, options.timeoutMs / 1000)),
                     QStringLiteral("-D"), heads, QStringLiteral("-o"), body};
    if (!m_token.isEmpty() && !options.noToken)
        args << QStringLiteral("-H") << QStringLiteral("Authorization: Bearer ") + m_token;
    for (const QString &h : options.headers)
        args << QStringLiteral("-H") << h;
    if (!options.range.isEmpty())
        args << QStringLiteral("-r") << QString::fromLatin1(options.range);
    if (options.head)
        args << QStringLiteral("-I");
    if (!options.method.isEmpty())
        args << QStringLiteral("-X") << options.method;
    args << url(target);
    // curl ends by its own --max-time; the wait beyond it only catches a curl that hangs.
    const ToolRun run = runServed(QStringLiteral("/usr/bin/curl"), args, options.timeoutMs + 15000);
    reply.ran = run.finished;
    reply.exitCode = run.exitCode;
    reply.error = QString::fromLocal8Bit(run.err).trimmed();
    QFile h(heads);
    if (h.open(QIODevice::ReadOnly))
        parseHttpReply(h.readAll(), &reply);
    if (options.head) {
        // With -I curl writes the head where the body would go.
        reply.body.clear();
    } else if (options.bodyFile.isEmpty()) {
        QFile b(body);
        reply.body = b.open(QIODevice::ReadOnly) ? b.readAll() : QByteArray();
    } else {
        reply.body.clear();
        reply.bodyFile = body;
    }
    return reply;
}

} // namespace velmora::test
