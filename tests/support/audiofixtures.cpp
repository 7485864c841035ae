#include "audiofixtures.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QDebug>
#include <QtCore/QProcess>

namespace velmora::test {

bool runTool(const QString &program, const QStringList &arguments, QString *error)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    const bool ok = p.waitForFinished(300000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok && error)
        *error = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ")
            + p.errorString() + QLatin1Char(' ') + QString::fromLocal8Bit(p.readAll());
    return ok;
}

bool makeWave(const QString &path, double seconds, int channels, int rate)
{
    // A chord with a little noise, so that frames are not trivially small.
    return runTool(QStringLiteral("sox"),
                   {QStringLiteral("-n"), QStringLiteral("-r"), QString::number(rate), QStringLiteral("-b"),
                    QStringLiteral("16"), QStringLiteral("-c"), QString::number(channels), path,
                    QStringLiteral("synth"), QString::number(seconds), QStringLiteral("sine"),
                    QStringLiteral("440"), QStringLiteral("sine"), QStringLiteral("660"),
                    QStringLiteral("pinknoise"), QStringLiteral("vol"), QStringLiteral("0.5")});
}

bool makeFlac(const QString &path, double seconds, int channels, int rate)
{
    const QString wave = path + QStringLiteral(".source.wav");
    const bool ok = makeWave(wave, seconds, channels, rate)
        && runTool(QStringLiteral("flac"), {QStringLiteral("--totally-silent"), QStringLiteral("-f"),
                                            QStringLiteral("-o"), path, wave});
    QFile::remove(wave);
    return ok;
}

QList<Packet> audioPackets(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
             QStringLiteral("a:0"), QStringLiteral("-show_entries"), QStringLiteral("packet=pts_time,pos,size"),
             QStringLiteral("-of"), QStringLiteral("json"), path});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return {};
    QList<Packet> packets;
    const QJsonArray list = QJsonDocument::fromJson(p.readAllStandardOutput()).object().value(QStringLiteral("packets")).toArray();
    for (const QJsonValue &v : list) {
        const QJsonObject o = v.toObject();
        packets.append({o.value(QStringLiteral("pts_time")).toString().toDouble(),
                        o.value(QStringLiteral("pos")).toString().toLongLong(),
                        o.value(QStringLiteral("size")).toString().toLongLong()});
    }
    return packets;
}

Packet packetAt(const QList<Packet> &packets, double seconds)
{
    for (const Packet &p : packets) {
        if (p.seconds >= seconds)
            return p;
    }
    return Packet();
}

bool truncateFile(const QString &path, qint64 size)
{
    QFile f(path);
    return f.resize(size);
}

bool patchFile(const QString &path, qint64 offset, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.seek(offset) && f.write(bytes) == bytes.size();
}

bool makeAudio(const QString &path, double seconds, int sampleRate, int channels, const QStringList &extraArgs)
{
    const QString layout = channels == 1 ? QStringLiteral("mono") : QStringLiteral("stereo");
    QStringList args = {"-v", "error", "-nostdin", "-f", "lavfi", "-i",
                        QStringLiteral("anullsrc=r=%1:cl=%2").arg(sampleRate).arg(layout),
                        "-t", QString::number(seconds)};
    args += extraArgs;
    args << "-y" << path;
    QString error;
    if (!runTool(QStringLiteral("ffmpeg"), args, &error)) {
        qWarning().noquote() << error;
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
