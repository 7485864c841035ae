#include "curlrun.h"

#include "servedtool.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace velmora::test {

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
