#include "curlclient.h"

#include "servedtool.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace velmora::test {

CurlClient::CurlClient(int port, const QString &token) : m_port(port), m_token(token) {}

QString CurlClient::url(const QString &target) const
{
    return QStringLiteral("https://127.0.0.1:%1%2").arg(m_port).arg(target);
}

std::unique_ptr<CurlRun> CurlClient::start(const QString &target, const Options &options) const
{
    // Each run writes into a folder of its own, so runs at once do not share files.
    auto scratch = std::make_unique<QTemporaryDir>();
    const QString heads = scratch->filePath(QStringLiteral("heads"));
    const QString body = options.bodyFile.isEmpty() ? scratch->filePath(QStringLiteral("body")) : options.bodyFile;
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
    return std::make_unique<CurlRun>(args, options, heads, body, std::move(scratch));
}

CurlClient::Reply CurlClient::get(const QString &target, const Options &options) const
{
    return start(target, options)->finish();
}

CurlRun::CurlRun(const QStringList &arguments, const CurlClient::Options &options, const QString &heads,
                 const QString &body, std::unique_ptr<QTemporaryDir> scratch)
    : m_options(options), m_heads(heads), m_body(body), m_scratch(std::move(scratch))
{
    if (m_scratch->isValid())
        m_tool = std::make_unique<ServedTool>(QStringLiteral("/usr/bin/curl"), arguments);
}

CurlRun::~CurlRun() = default;

bool CurlRun::isRunning() const
{
    return m_tool && m_tool->isRunning();
}

qint64 CurlRun::bodyBytesSoFar() const
{
    return QFileInfo(m_body).size();
}

CurlClient::Reply CurlRun::finish()
{
    CurlClient::Reply reply;
    if (!m_tool) {
        reply.error = QStringLiteral("no scratch folder");
        return reply;
    }
    // curl ends by its own --max-time; the wait beyond it only catches a curl that hangs.
    const ToolRun run = m_tool->finish(m_options.timeoutMs + 15000);
    reply.ran = run.finished;
    reply.exitCode = run.exitCode;
    reply.error = QString::fromLocal8Bit(run.err).trimmed();
    QFile h(m_heads);
    if (h.open(QIODevice::ReadOnly))
        parseHttpReply(h.readAll(), &reply);
    if (m_options.head) {
        // With -I curl writes the head where the body would go.
        reply.body.clear();
    } else if (m_options.bodyFile.isEmpty()) {
        QFile b(m_body);
        reply.body = b.open(QIODevice::ReadOnly) ? b.readAll() : QByteArray();
    } else {
        reply.body.clear();
        reply.bodyFile = m_body;
    }
    return reply;
}

} // namespace velmora::test
