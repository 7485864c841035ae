// Keeps every line logged while a LogCollector lives (any thread, any level), for tests that look
// for the program's information lines as well as its warnings.
#pragma once
#include <QtCore/QStringList>
#include <QtCore/QtGlobal>

namespace velmora::test {

class LogCollector
{
public:
    // Which lines still go on to the handler that was there before: critical ones (the test
    // framework fails on them), or every line (a handler under test, such as the run log, sees all).
    enum class PassOn { Critical, Everything };
    explicit LogCollector(PassOn passOn = PassOn::Critical);
    ~LogCollector();
    LogCollector(const LogCollector &) = delete;
    LogCollector &operator=(const LogCollector &) = delete;

    // The lines that contain the text (every line for an empty text), oldest first, and how many.
    static QStringList lines(const QString &containing);
    static int count(const QString &containing) { return int(lines(containing).size()); }
    static void clear();

private:
    QtMessageHandler m_framework;
};

} // namespace velmora::test
