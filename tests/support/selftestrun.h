// One developer mode of a group run inside the test's own process, with the lines it logged.
#pragma once
#include "app/startup/selftest.h"
#include "logcollector.h"

#include <QtCore/QStringList>

namespace velmora::test {

struct SelfTestRun
{
    bool ran = false;
    int status = -1;
    QStringList lines;
};

// arguments follow the program's name on the command line.
inline SelfTestRun runSelfTest(const QList<selftest::Mode> &group, const QStringList &arguments,
                               Library *library = nullptr, AudioEngine *engine = nullptr)
{
    SelfTestRun run;
    LogCollector log;
    run.ran = selftest::runGroup(group, QStringList{QStringLiteral("velmora")} + arguments, library, engine, &run.status);
    run.lines = LogCollector::lines(QString());
    return run;
}

} // namespace velmora::test
