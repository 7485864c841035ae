// Collects the warnings logged while a WarningCollector lives (from any thread), then gives the
// test framework its handler back.
#pragma once
#include <QtCore/QStringList>
#include <QtCore/QtGlobal>

namespace velmora::test {

class WarningCollector
{
public:
    WarningCollector();
    ~WarningCollector();
    WarningCollector(const WarningCollector &) = delete;
    WarningCollector &operator=(const WarningCollector &) = delete;

private:
    QtMessageHandler m_framework;
};

// The warnings collected by the newest collector, oldest first.
QStringList collectedWarnings();

} // namespace velmora::test
