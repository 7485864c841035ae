#include "audiofixtures.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>

namespace velmora::test {

bool makeAudio(const QString &path, double seconds, int sampleRate, int channels, const QStringList &extraArgs)
{
    const QString layout = channels == 1 ? QStringLiteral("mono") : QStringLiteral("stereo");
    QStringList args = {"-v", "error", "-nostdin", "-f", "lavfi", "-i",
                        QStringLiteral("anullsrc=r=%1:cl=%2").arg(sampleRate).arg(layout),
                        "-t", QString::number(seconds)};
    args += extraArgs;
    args << "-y" << path;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    if (!ffmpeg.waitForFinished(60000)) {
        ffmpeg.kill();
        return false;
    }
    if (ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
        qWarning().noquote() << "ffmpeg failed:" << ffmpeg.readAllStandardError();
        return false;
    }
    return QFile::exists(path);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

} // namespace velmora::test
