/*
 * Builds Blu-ray playlist and clip information files in memory, lays out a disc folder from them
 * and encodes LPCM clip streams with ffmpeg. mplsRecord turns a timeline in milliseconds into
 * items and marks and passes them to mplsFile. Counts, lengths and addresses follow from the
 * content unless the caller overrides them, and an override changes only the field, not the bytes
 * after it.
 */
#include "blurayfixture.h"
#include "audiofixtures.h"
#include "discfixture.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>

namespace velmora::test {

QByteArray mplsFile(const QList<MplsItem> &items, const QList<MplsMark> &marks, int itemCount, bool negativeMarks)
{
    QByteArray playlist = be32(0) + be16(0) + be16(itemCount < 0 ? items.size() : itemCount) + be16(0);
    for (const MplsItem &item : items) {
        // Short clip names are filled with zeros on the right, so "12" becomes "12000". The body
        // comes to 20 bytes: 5 + 4 + 2 + 1 + 4 + 4.
        QByteArray body = item.clip.left(5).leftJustified(5, '0') + "M2TS" + be16(0) + QByteArray(1, '\0')
                          + be32(item.inTicks) + be32(item.outTicks);
        playlist += be16(item.length < 0 ? body.size() : item.length) + body;
    }
    QByteArray markList = be32(0) + be16(marks.size());
    for (const MplsMark &m : marks)
        markList += QByteArray(1, '\0') + QByteArray(1, char(m.type)) + be16(m.item) + be32(m.ticks) + be16(0xFFFF)
                    + be32(0);
    const int playlistAt = 40;
    // The marks follow the playlist directly: one item makes 10 + 22 bytes, which puts them at 72.
    const int marksAt = playlistAt + playlist.size();
    // Read as a signed 32-bit number, 0xFFFFFFF0 is -16.
    QByteArray out = "MPLS0200" + be32(playlistAt) + be32(negativeMarks ? 0xFFFFFFF0 : marksAt);
    out.resize(playlistAt, '\0');
    return out + playlist + markList;
}

QByteArray clpiFile(const QList<QList<ClpiStream>> &sequences)
{
    QByteArray program = be32(0) + QByteArray(1, '\0') + QByteArray(1, char(sequences.size()));
    for (const auto &streams : sequences) {
        program += be32(0) + be16(0x100) + QByteArray(1, char(streams.size())) + QByteArray(1, '\0');
        for (const ClpiStream &s : streams) {
            QByteArray info(1, char(s.coding));
            // Length 5 gives the coding byte, the attributes and three filler bytes; length 1
            // keeps only the coding byte and 0 nothing.
            if (s.length >= 2)
                info += QByteArray(1, char(s.attributes)) + QByteArray(s.length - 2, 'e');
            else
                info = info.left(s.length);
            program += be16(s.pid) + QByteArray(1, char(s.length)) + info;
        }
    }
    QByteArray out = "HDMV0200" + be32(40) + be32(40);
    out.resize(40, '\0');
    return out + program;
}

QByteArray mplsRecord(const QList<RecordItem> &items, const QList<qint64> &marksMs)
{
    QList<MplsItem> mplsItems;
    for (const RecordItem &i : items)
        mplsItems.append({i.clip, quint32(i.inMs * 45), quint32((i.inMs + i.lengthMs) * 45)});
    QList<MplsMark> marks;
    for (qint64 at : marksMs) {
        qint64 start = 0;
        int k = 0;
        // Finds the item that holds the mark; a mark on a boundary belongs to the later item. With
        // lengths 10000 and 5000 and a second in time of 1000, a mark at 12000 lands in item 1 at
        // (12000 - 10000 + 1000) * 45 = 135000 ticks. Marks past the end stay in the last item, so
        // marks need at least one item.
        while (k + 1 < items.size() && at >= start + items[k].lengthMs)
            start += items[k++].lengthMs;
        marks.append({1, k, quint32((at - start + items[k].inMs) * 45)});
    }
    return mplsFile(mplsItems, marks);
}

bool writeBlurayFolder(const QString &root, const QList<QPair<QString, QByteArray>> &playlists,
                       const QList<QPair<QString, QByteArray>> &clips)
{
    const QDir bdmv(QDir(root).filePath(QStringLiteral("BDMV")));
    for (const char *sub : {"PLAYLIST", "CLIPINF", "STREAM"}) {
        if (!bdmv.mkpath(QLatin1String(sub)))
            return false;
    }
    for (const auto &p : playlists) {
        if (!writeFile(bdmv.filePath(QStringLiteral("PLAYLIST/%1.mpls").arg(p.first)), p.second))
            return false;
    }
    for (const auto &c : clips) {
        // The stream is written empty, so writeLpcmClip has to run after this function.
        if (!writeFile(bdmv.filePath(QStringLiteral("CLIPINF/%1.clpi").arg(c.first)), c.second)
            || !writeFile(bdmv.filePath(QStringLiteral("STREAM/%1.m2ts").arg(c.first)), QByteArray()))
            return false;
    }
    return true;
}

bool writeLpcmClip(const QString &m2ts, const QByteArray &pcm)
{
    const QString raw = m2ts + QStringLiteral(".raw");
    QFile out(raw);
    if (!out.open(QIODevice::WriteOnly) || out.write(pcm) != pcm.size())
        return false;
    // Closing flushes the samples to disk before ffmpeg opens the file.
    out.close();
    QProcess ffmpeg;
    // 240 samples at 48 kHz make the 5 ms packets, and the zero mux delay and preload keep the
    // time stamps from starting later than 0.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error", "-y", "-f", "s16le", "-ar", "48000", "-ac", "2", "-i", raw,
                  "-af", "asetnsamples=n=240", "-c:a", "pcm_bluray", "-f", "mpegts", "-mpegts_m2ts_mode", "1",
                  "-muxdelay", "0", "-muxpreload", "0", m2ts});
    const bool ok = ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit
                    && ffmpeg.exitCode() == 0;
    QFile::remove(raw);
    return ok;
}

} // namespace velmora::test
