#include "warningcollector.h"

#include <mutex>

namespace velmora::test {
namespace {

std::mutex warningsMutex;
QStringList warnings; // guarded by warningsMutex

void collect(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type != QtWarningMsg)
        return;
    std::lock_guard<std::mutex> lock(warningsMutex);
    warnings.append(text);
}

} // namespace

WarningCollector::WarningCollector()
{
    {
        std::lock_guard<std::mutex> lock(warningsMutex);
        warnings.clear();
    }
    m_framework = qInstallMessageHandler(collect);
}

WarningCollector::~WarningCollector()
{
    qInstallMessageHandler(m_framework);
}

QStringList collectedWarnings()
{
    std::lock_guard<std::mutex> lock(warningsMutex);
    return warnings;
}

} // namespace velmora::test
