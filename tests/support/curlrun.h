// One curl request of a CurlClient under way, so that a test can hold several at once (streams
// side by side, a newer request superseding an older one) and read each reply when it ends.
#pragma once
#include "curlclient.h"

#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

#include <memory>

namespace velmora::test {

class ServedTool;

class CurlRun
{
public:
    CurlRun(const QStringList &arguments, const CurlClient::Options &options, const QString &heads,
            const QString &body, std::unique_ptr<QTemporaryDir> scratch);
    ~CurlRun();
    bool isRunning() const;
    // The body bytes written so far: a stream has begun once this is above 0.
    qint64 bodyBytesSoFar() const;
    // Waits (turning the event loop) for curl's end, then reads what it wrote.
    CurlClient::Reply finish();

private:
    CurlClient::Options m_options;
    QString m_heads;
    QString m_body;
    std::unique_ptr<QTemporaryDir> m_scratch;
    std::unique_ptr<ServedTool> m_tool;
};

} // namespace velmora::test
