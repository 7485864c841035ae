#include "hlsbrowser.h"

#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

namespace velmora::test {

QString HlsBrowser::modulesDir()
{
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
    QStringList args{QStringLiteral(VELMORA_SOURCE_DIR "/tests/browser/hlsdriver.py"),
                     QStringLiteral("--url"), url, QStringLiteral("--token"), token,
                     QStringLiteral("--modules"), modulesDir(), QStringLiteral("--workdir"), workDir,
                     QStringLiteral("--timeout"), QString::number(timeoutSeconds)};
    if (expectedSeconds >= 0)
        args << QStringLiteral("--expect-duration") << QString::number(expectedSeconds, 'f', 6);
    QProcess driver;
    driver.start(QStringLiteral("/usr/bin/python3"), args);
    // The driver's own hard limit is the playback's plus a minute; this one only stops a hang.
    const bool ended = driver.waitForFinished((timeoutSeconds + 120) * 1000);
    if (!ended) {
        driver.kill();
        driver.waitForFinished(10000);
    }
    const QList<QByteArray> lines = driver.readAllStandardOutput().trimmed().split('\n');
    const QJsonObject result = QJsonDocument::fromJson(lines.last()).object();
    if (ended && result.contains(QStringLiteral("verdict")))
        return result;
    return {{QStringLiteral("verdict"), QStringLiteral("fail")},
            {QStringLiteral("reason"), QStringLiteral("the driver printed no result (%1): %2")
                                           .arg(ended ? QStringLiteral("exit %1").arg(driver.exitCode())
                                                      : QStringLiteral("killed after its time"),
                                                QString::fromLocal8Bit(driver.readAllStandardError()))}};
}

} // namespace velmora::test
