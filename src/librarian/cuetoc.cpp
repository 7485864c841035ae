#include "librarian/cuetoc.h"

#include "library/scan/cuesheet.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QHash>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

namespace velmora::librarian {

namespace {

constexpr qint64 leadIn = 150;

// The audio file's length in CD sectors (1/75 s), from the stream's own count of samples; -1
// when FFmpeg cannot tell.
qint64 sectorsOf(const QString &path)
{
    AVFormatContext *context = nullptr;
    if (avformat_open_input(&context, QFile::encodeName(path).constData(), nullptr, nullptr) != 0)
        return -1;
    qint64 sectors = -1;
    if (avformat_find_stream_info(context, nullptr) >= 0) {
        const int index = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (index >= 0) {
            const AVStream *stream = context->streams[index];
            if (stream->duration > 0 && stream->duration != AV_NOPTS_VALUE)
                sectors = av_rescale_q_rnd(stream->duration, stream->time_base, AVRational{1, 75},
                                           AVRounding(AV_ROUND_DOWN));
            else if (context->duration > 0)
                sectors = av_rescale_rnd(context->duration, 75, AV_TIME_BASE, AV_ROUND_DOWN);
        }
    }
    avformat_close_input(&context);
    return sectors;
}

qint64 sectorsOfMs(qint64 ms)
{
    // Cue times are whole sectors; their milliseconds were cut from them.
    return (ms * 75 + 500) / 1000;
}

} // namespace

QString discIdOfToc(int firstTrack, int lastTrack, const QList<qint64> &offsets, qint64 leadOut)
{
    if (firstTrack < 1 || firstTrack > lastTrack || lastTrack >= 100 || offsets.size() != lastTrack - firstTrack + 1
        || offsets.last() >= leadOut)
        return {};
    QByteArray text = QByteArray::number(firstTrack, 16).rightJustified(2, '0').toUpper()
                      + QByteArray::number(lastTrack, 16).rightJustified(2, '0').toUpper();
    const auto sector = [](qint64 value) { return QByteArray::number(value, 16).rightJustified(8, '0').toUpper(); };
    text += sector(leadOut + leadIn);
    for (int track = 1; track < 100; ++track) {
        const int at = track - firstTrack;
        text += sector(at >= 0 && at < offsets.size() ? offsets.at(at) + leadIn : 0);
    }
    QByteArray id = QCryptographicHash::hash(text, QCryptographicHash::Sha1).toBase64();
    id.replace('+', '.').replace('/', '_').replace('=', '-');
    return QString::fromLatin1(id);
}

QString cueTableOfContents(const QString &folder)
{
    const QStringList sheets =
        QDir(folder).entryList({QStringLiteral("*.cue"), QStringLiteral("*.CUE")}, QDir::Files, QDir::Name);
    if (sheets.isEmpty())
        return {};
    const QString sheetPath = QDir(folder).filePath(sheets.first());
    const QString text = scan::readCueSheetFile(sheetPath);
    if (text.isEmpty())
        return {};
    QHash<QString, qint64> sectors;
    const auto sectorsCached = [&sectors](const QString &path) {
        auto it = sectors.find(path);
        if (it == sectors.end())
            it = sectors.insert(path, sectorsOf(path));
        return it.value();
    };
    QString title, performer, genre;
    const QVariantList tracks = scan::readCueSheet(text, folder, sheetPath, title, performer, genre, QString(),
                                                   [&](const QString &path) {
                                                       const qint64 s = sectorsCached(path);
                                                       return s < 0 ? qint64(-1) : s * 1000 / 75;
                                                   });
    if (tracks.isEmpty())
        return {};
    // Files follow one another on the disc: each starts where the one before it ended.
    QList<qint64> offsets;
    QString currentFile;
    qint64 fileStart = 0;
    qint64 fileLength = 0;
    for (const QVariant &entry : tracks) {
        const QVariantMap track = entry.toMap();
        const QString file = track.value(QStringLiteral("path")).toString();
        if (file != currentFile) {
            if (!currentFile.isEmpty())
                fileStart += fileLength;
            currentFile = file;
            fileLength = sectorsCached(file);
            if (fileLength <= 0)
                return {};
        }
        offsets.append(fileStart + sectorsOfMs(track.value(QStringLiteral("startMs")).toLongLong()));
    }
    return discIdOfToc(1, int(offsets.size()), offsets, fileStart + fileLength);
}

} // namespace velmora::librarian
