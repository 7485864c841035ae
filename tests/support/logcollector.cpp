#include "logcollector.h"

#include <mutex>

namespace velmora::test {
namespace {

std::mutex linesMutex;
QStringList kept;                       // guarded by linesMutex
QtMessageHandler framework = nullptr;   // set and cleared on the test's thread

void keep(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    {
        std::lock_guard<std::mutex> lock(linesMutex);
        kept.append(text);
    }
    // Critical lines still reach the test framework, which fails on them.
    if (framework && type >= QtCriticalMsg)
        framework(type, context, text);
}

} // namespace

LogCollector::LogCollector()
{
    clear();
    m_framework = qInstallMessageHandler(keep);
    framework = m_framework;
}

LogCollector::~LogCollector()
{
    qInstallMessageHandler(m_framework);
    framework = nullptr;
}

QStringList LogCollector::lines(const QString &containing)
{
    std::lock_guard<std::mutex> lock(linesMutex);
    return kept.filter(containing);
}

void LogCollector::clear()
{
    std::lock_guard<std::mutex> lock(linesMutex);
    kept.clear();
}

} // namespace velmora::test
