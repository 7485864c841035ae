/*
 * Makes, inspects, damages and decodes audio files by running command-line tools and by writing
 * bytes directly. The generators run sox, flac, metaflac and ffmpeg through runTool, which reduces
 * a failed start, a timeout, a crash or a non-zero exit code to false. audioPackets and decodeRaw
 * start their own processes, because they parse or return standard output and must not have
 * messages mixed into it. A test can list packets with audioPackets, choose one with packetAt and
 * use its byte position for truncateFile or patchFile. The functions share no state except the
 * files on disk.
 */
#include "audiofixtures.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>

#include <algorithm>
#include <cmath>

namespace velmora::test {

bool runTool(const QString &program, const QStringList &arguments, QString *error)
{
    QProcess p;
    // Merging the channels lets the readAll below pick up what a tool prints on standard error as
    // well.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    // A tool gets five minutes. One that cannot start also makes waitForFinished return false, and
    // errorString then names the cause.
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
    // The intermediate WAVE sits beside the target under a longer name, so it cannot collide with
    // path itself; it is removed whether or not flac succeeds.
    const QString wave = path + QStringLiteral(".source.wav");
    const bool ok = makeWave(wave, seconds, channels, rate)
        && runTool(QStringLiteral("flac"), {QStringLiteral("--totally-silent"), QStringLiteral("-f"),
                                            QStringLiteral("-o"), path, wave});
    QFile::remove(wave);
    return ok;
}

bool makeTaggedFlac(const QString &path, const QString &album, const QString &artist, const QString &title,
                    const QString &genre, double seconds)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!makeFlac(path, seconds))
        return false;
    // Clearing the tags comes first, since metaflac applies its operations in order and would
    // otherwise drop the new ones.
    QStringList args{QStringLiteral("--remove-all-tags")};
    const std::pair<const char *, const QString &> tags[] = {{"ALBUM", album}, {"ARTIST", artist}, {"TITLE", title}, {"GENRE", genre}};
    for (const auto &[name, value] : tags) {
        if (!value.isEmpty())
            args << QStringLiteral("--set-tag=%1=%2").arg(QLatin1String(name), value);
    }
    args << path;
    return runTool(QStringLiteral("metaflac"), args);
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
        // ffprobe writes these three fields as JSON strings, hence toString before the number
        // conversion. A field it leaves out becomes 0, so a packet without a position gets pos 0
        // here, not the -1 of a default Packet.
        packets.append({o.value(QStringLiteral("pts_time")).toString().toDouble(),
                        o.value(QStringLiteral("pos")).toString().toLongLong(),
                        o.value(QStringLiteral("size")).toString().toLongLong()});
    }
    return packets;
}

Packet packetAt(const QList<Packet> &packets, double seconds)
{
    // The search follows list order, not sorted time: with packets at 0, 0.1 and 0.2 seconds,
    // asking for 0.15 gives the one at 0.2.
    for (const Packet &p : packets) {
        if (p.seconds >= seconds)
            return p;
    }
    return Packet();
}

bool truncateFile(const QString &path, qint64 size)
{
    QFile f(path);
    // QFile can resize by name without being opened. A size beyond the current end lengthens the
    // file instead of cutting it.
    return f.resize(size);
}

bool patchFile(const QString &path, qint64 offset, const QByteArray &bytes)
{
    QFile f(path);
    // ReadWrite keeps the existing content, where WriteOnly alone would empty the file. Bytes
    // written past the end extend it.
    return f.open(QIODevice::ReadWrite) && f.seek(offset) && f.write(bytes) == bytes.size();
}

bool makeAudio(const QString &path, double seconds, int sampleRate, int channels, const QStringList &extraArgs)
{
    // Any channel count other than 1 gives stereo.
    const QString layout = channels == 1 ? QStringLiteral("mono") : QStringLiteral("stereo");
    QStringList args = {"-v", "error", "-nostdin", "-f", "lavfi", "-i",
                        QStringLiteral("anullsrc=r=%1:cl=%2").arg(sampleRate).arg(layout),
                        "-t", QString::number(seconds)};
    // Placed after the input and before the output path, these act as ffmpeg output options.
    args += extraArgs;
    args << "-y" << path;
    QString error;
    if (!runTool(QStringLiteral("ffmpeg"), args, &error)) {
        qWarning().noquote() << error;
        return false;
    }
    return QFile::exists(path);
}

// Takes the bytes from the highest wanted one down: 0x1234 in 3 bytes gives 00 12 34, and in 1
// byte only 34, as higher bits are dropped. The count must not exceed 8, the width of value.
QByteArray bigEndianBytes(quint64 value, int bytes)
{
    QByteArray out;
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char((value >> (8 * i)) & 0xFF));
    return out;
}

QString makeTone(const QString &dir, const QString &name, int rate, int bits, int channels, double seconds,
                 int frequency)
{
    const QString path = QDir(dir).filePath(name);
    const bool ok = runTool(QStringLiteral("sox"),
                            {QStringLiteral("-n"), QStringLiteral("-r"), QString::number(rate), QStringLiteral("-b"),
                             QString::number(bits), QStringLiteral("-c"), QString::number(channels), path,
                             QStringLiteral("synth"), QString::number(seconds), QStringLiteral("sine"),
                             QString::number(frequency), QStringLiteral("whitenoise"), QStringLiteral("vol"),
                             QStringLiteral("0.5")});
    return ok ? path : QString();
}

QByteArray decodeRaw(const QString &path, const QString &sampleFormat)
{
    QProcess ff;
    // The format name serves twice: "s16le" is the raw container and, with the prefix, the encoder
    // pcm_s16le. The final "-" sends the samples to standard output.
    ff.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                        QStringLiteral("-f"), sampleFormat, QStringLiteral("-c:a"),
                                        QStringLiteral("pcm_") + sampleFormat, QStringLiteral("-")});
    if (!ff.waitForFinished(60000) || ff.exitCode() != 0)
        return QByteArray();
    return ff.readAllStandardOutput();
}

bool writeStereoWave(const QString &path, const std::vector<float> &mono, int rate)
{
    // Each mono sample becomes two 16-bit samples, 4 bytes in all.
    const quint32 dataBytes = quint32(mono.size() * 4);
    QByteArray bytes;
    auto put32 = [&bytes](quint32 v) {
        for (int k = 0; k < 4; ++k)
            bytes.append(char((v >> (8 * k)) & 0xff));
    };
    auto put16 = [&bytes](quint16 v) {
        bytes.append(char(v & 0xff));
        bytes.append(char(v >> 8));
    };
    bytes.append("RIFF");
    // The RIFF size leaves out its own first 8 bytes, so it is the other 36 header bytes plus the
    // data: 2 mono samples give 8 data bytes, a size of 44 and a file of 52 bytes.
    put32(36 + dataBytes);
    bytes.append("WAVEfmt ");
    put32(16);
    // Format 1 is plain PCM; then follow 2 channels, the rate, the bytes per second, 4 bytes per
    // frame and 16 bits per sample.
    put16(1);
    put16(2);
    put32(quint32(rate));
    put32(quint32(rate) * 4);
    put16(4);
    put16(16);
    bytes.append("data");
    put32(dataBytes);
    const qsizetype head = bytes.size();
    bytes.resize(head + qsizetype(dataBytes));
    // The pointer is taken after the resize, which may move the buffer. Samples are stored in host
    // byte order, so the result is a valid WAVE on a little-endian machine.
    auto *s = reinterpret_cast<qint16 *>(bytes.data() + head);
    for (size_t i = 0; i < mono.size(); ++i)
        s[2 * i] = s[2 * i + 1] = qint16(std::lround(std::clamp(mono[i], -1.0f, 1.0f) * 32767.0f));
    return writeFile(path, bytes);
}

} // namespace velmora::test
