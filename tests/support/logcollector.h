// Keeps every line logged while a LogCollector lives (any thread, any level), for tests that look
// for the program's information lines as well as its warnings.
#pragma once
#include <QtCore/QStringList>
#include <QtCore/QtGlobal>

namespace velmora::test {

class LogCollector
{
public:
    LogCollector();
    ~LogCollector();
    LogCollector(const LogCollector &) = delete;
    LogCollector &operator=(const LogCollector &) = delete;

    // The lines that contain the text, oldest first, and how many there are.
    static QStringList lines(const QString &containing);
    static int count(const QString &containing) { return int(lines(containing).size()); }
    static void clear();

private:
    QtMessageHandler m_framework;
};

} // namespace velmora::test
