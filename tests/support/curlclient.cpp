#include "curlclient.h"

#include "curlrun.h"

#include <QtCore/QFile>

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

} // namespace velmora::test
