#include "audiofixtures.h"

#include <QtCore/QDir>
#include <QtCore/QProcess>

namespace velmora::test {

QString makeTone(const QString &dir, const QString &name, int rate, int bits, int channels, double seconds,
                 int frequency)
{
    const QString path = QDir(dir).filePath(name);
    QProcess sox;
    // A little noise under the tone so that every bit of a 24-bit sample carries something.
    sox.start(QStringLiteral("sox"),
              {QStringLiteral("-n"), QStringLiteral("-r"), QString::number(rate), QStringLiteral("-b"),
               QString::number(bits), QStringLiteral("-c"), QString::number(channels), path, QStringLiteral("synth"),
               QString::number(seconds), QStringLiteral("sine"), QString::number(frequency), QStringLiteral("whitenoise"),
               QStringLiteral("vol"), QStringLiteral("0.5")});
    if (!sox.waitForFinished(60000) || sox.exitCode() != 0)
        return QString();
    return path;
}

QByteArray decodeRaw(const QString &path, const QString &sampleFormat)
{
    QProcess ff;
    ff.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                        QStringLiteral("-f"), sampleFormat, QStringLiteral("-c:a"),
                                        QStringLiteral("pcm_") + sampleFormat, QStringLiteral("-")});
    if (!ff.waitForFinished(60000) || ff.exitCode() != 0)
        return QByteArray();
    return ff.readAllStandardOutput();
}

} // namespace velmora::test
