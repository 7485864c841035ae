/*
 * Runs a Python driver that plays a stream in Chromium and returns the JSON object from the last
 * line it prints. unavailable() looks for the browser and for hls.js in the folder that play()
 * passes to the driver, so a test can ask it first. Whatever goes wrong with the driver itself is
 * turned into a result of the same shape, with the verdict "fail".
 */
#include "hlsbrowser.h"

#include "servedtool.h"

#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

namespace velmora::test {

QString HlsBrowser::modulesDir()
{
    // The build folder is compiled in, so the path does not depend on the working directory.
    return QStringLiteral(VELMORA_BINARY_DIR "/tests/browser/node_modules");
}

QString HlsBrowser::unavailable()
{
    if (QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty())
        return QStringLiteral("chromium is not installed (scripts/install-deps.sh installs it)");
    if (!QFileInfo::exists(modulesDir() + QStringLiteral("/hls.js/dist/hls.min.js")))
        return QStringLiteral("hls.js is not in %1: the test browser_modules installs it with npm ci, "
                              "which needs npm and the registry or its cache")
            .arg(modulesDir());
    return {};
}

QJsonObject HlsBrowser::play(const QString &url, const QString &token, double expectedSeconds,
                             const QString &workDir, int timeoutSeconds)
{
    // "--token=" joined: a base64url token may begin with "-", which would read as an option.
    QStringList args{QStringLiteral(VELMORA_SOURCE_DIR "/tests/browser/hlsdriver.py"),
                     QStringLiteral("--url=") + url, QStringLiteral("--token=") + token,
                     QStringLiteral("--modules"), modulesDir(), QStringLiteral("--workdir"), workDir,
                     QStringLiteral("--timeout"), QString::number(timeoutSeconds)};
    // Leaving the option out is what turns the length check off. A given length is written with
    // six decimals, 12.5 as "12.500000".
    if (expectedSeconds >= 0)
        args << QStringLiteral("--expect-duration") << QString::number(expectedSeconds, 'f', 6);
    // The event loop turns meanwhile: the server may live on this very thread.
    const ToolRun run = runServed(QStringLiteral("/usr/bin/python3"), args, (timeoutSeconds + 120) * 1000);
    // Splitting empty output still gives one empty element, so last() is valid even when nothing
    // was printed.
    const QList<QByteArray> lines = run.out.trimmed().split('\n');
    const QJsonObject result = QJsonDocument::fromJson(lines.last()).object();
    // The exit code is not looked at: a driver that reports a verdict and exits with an error
    // still has its result returned.
    if (run.finished && result.contains(QStringLiteral("verdict")))
        return result;
    return {{QStringLiteral("verdict"), QStringLiteral("fail")},
            {QStringLiteral("reason"), QStringLiteral("the driver printed no result (%1): %2")
                                           .arg(run.finished ? QStringLiteral("exit %1").arg(run.exitCode)
                                                             : QStringLiteral("killed after its time"),
                                                QString::fromLocal8Bit(run.err))}};
}

} // namespace velmora::test
