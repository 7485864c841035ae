#include "servedtool.h"

#include <QtCore/QEventLoop>
#include <QtCore/QProcess>
#include <QtCore/QTimer>

namespace velmora::test {

QString ToolRun::describe(const QString &program) const
{
    QString how = !started ? QStringLiteral("did not start")
        : !finished        ? QStringLiteral("did not end in time")
                           : QStringLiteral("exit code %1").arg(exitCode);
    return program + QStringLiteral(": ") + how + QStringLiteral(": ") + QString::fromLocal8Bit(err.left(2000));
}

ToolRun runServed(const QString &program, const QStringList &arguments, int timeoutMs)
{
    ToolRun run;
    QProcess p;
    QEventLoop loop;
    // Read as it comes: a child blocked on a full pipe would never end.
    QObject::connect(&p, &QProcess::readyReadStandardOutput, &loop, [&] { run.out += p.readAllStandardOutput(); });
    QObject::connect(&p, &QProcess::readyReadStandardError, &loop, [&] { run.err += p.readAllStandardError(); });
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&p, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            loop.quit();
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    p.start(program, arguments);
    if (!p.waitForStarted(10000)) {
        run.err = p.errorString().toLocal8Bit();
        return run;
    }
    run.started = true;
    limit.start(timeoutMs);
    if (p.state() != QProcess::NotRunning)
        loop.exec();
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(5000);
    } else {
        run.finished = true;
        if (p.exitStatus() == QProcess::NormalExit)
            run.exitCode = p.exitCode();
    }
    run.out += p.readAllStandardOutput();
    run.err += p.readAllStandardError();
    return run;
}

} // namespace velmora::test
