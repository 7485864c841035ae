#include "logcollector.h"

#include <mutex>

namespace velmora::test {
namespace {

std::mutex linesMutex;
QStringList kept;                       // guarded by linesMutex
QtMessageHandler framework = nullptr;   // set and cleared on the test's thread
bool passEverything = false;            // likewise

void keep(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    {
        std::lock_guard<std::mutex> lock(linesMutex);
        kept.append(text);
    }
    // Critical lines still reach the test framework, which fails on them.
    if (framework && (passEverything || type >= QtCriticalMsg))
        framework(type, context, text);
}

} // namespace

LogCollector::LogCollector(PassOn passOn)
{
    clear();
    passEverything = passOn == PassOn::Everything;
    m_framework = qInstallMessageHandler(keep);
    framework = m_framework;
}

LogCollector::~LogCollector()
{
    qInstallMessageHandler(m_framework);
    framework = nullptr;
    passEverything = false;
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
