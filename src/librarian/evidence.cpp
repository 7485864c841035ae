#include "librarian/evidence.h"

#include "audio/discs/cdimage.h"
#include "audio/discs/sacd.h"
#include "common/constants.h"
#include "common/encodings/textrepair.h"
#include "common/loc.h"
#include "library/scan/folderfiles.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

extern "C" {
#include <libavformat/avformat.h>
}

namespace velmora::librarian {

namespace {

constexpr qint64 leadIn = 150;
constexpr qint64 cueDiscIdBytes = 1048576;
constexpr qint64 cueBarcodeBytes = 8192;
constexpr qint64 sideFileBytes = 20000;

using RE = QRegularExpression;

const RE &cueFileLine()
{
    static const RE re(QStringLiteral("^\\s*FILE\\s+\"([^\"]+)\""), RE::CaseInsensitiveOption);
    return re;
}
const RE &cueAudioTrackLine()
{
    static const RE re(QStringLiteral("^\\s*TRACK\\s+(\\d+)\\s+AUDIO"), RE::CaseInsensitiveOption);
    return re;
}
const RE &cueStartLine()
{
    static const RE re(QStringLiteral("^\\s*INDEX\\s+01\\s+(\\d+):(\\d+):(\\d+)"), RE::CaseInsensitiveOption);
    return re;
}
// A longer run of digits is no barcode at all, not a barcode with more after it.
const RE &cueCatalogLine()
{
    static const RE re(QStringLiteral("^\\s*CATALOG\\s+(\\d{8,14})(?!\\d)"),
                       RE::CaseInsensitiveOption | RE::MultilineOption);
    return re;
}
const RE &sideCatalogueNumber()
{
    static const RE re(QStringLiteral("\\b(?:cat(?:alog(?:ue)?)?)\\b[\\s#:.\\-]*(?:no|number|nr)?[\\s#:.\\-]*"
                                      "([A-Za-z]{2,}[\\s\\-]?\\d{2,}[A-Za-z0-9\\-]*)"),
                       RE::CaseInsensitiveOption);
    return re;
}
const RE &sideBarcode()
{
    static const RE re(QStringLiteral("\\b(?:barcode|ean|upc)\\b\\D{0,12}(\\d{8,14})(?!\\d)"),
                       RE::CaseInsensitiveOption);
    return re;
}

bool allZeros(const QString &digits)
{
    for (const QChar c : digits)
        if (c != QLatin1Char('0'))
            return false;
    return true;
}

QString headOf(const QString &path, qint64 bytes, bool *opened = nullptr)
{
    QFile file(path);
    const bool ok = file.open(QIODevice::ReadOnly);
    if (opened)
        *opened = ok;
    return ok ? scan::decodeTextBytes(file.read(bytes)) : QString();
}

QStringList filesMatching(const QString &folder, const QStringList &patterns)
{
    // Without QDir::CaseSensitive the patterns match either case.
    QStringList paths;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(patterns, QDir::Files, QDir::Name))
        paths << dir.filePath(name);
    return paths;
}

// A number that does not fit a 32-bit integer counts as 0.
qint64 number(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : 0;
}

// The image's length in CD frames, only when FFmpeg counts it in samples of exactly 44.1 kHz and
// it holds whole frames; -1 otherwise.
qint64 leadOutOf(const QString &path)
{
    AVFormatContext *context = nullptr;
    if (avformat_open_input(&context, QFile::encodeName(path).constData(), nullptr, nullptr) != 0)
        return -1;
    qint64 leadOut = -1;
    if (avformat_find_stream_info(context, nullptr) >= 0) {
        const int index = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (index >= 0) {
            const AVStream *stream = context->streams[index];
            const qint64 duration = stream->duration;
            if (stream->codecpar->sample_rate == 44100 && stream->time_base.num == 1
                && stream->time_base.den == 44100 && duration != AV_NOPTS_VALUE && duration > 0
                && duration % cdimage::kFramesPerSector == 0)
                leadOut = duration / cdimage::kFramesPerSector;
        }
    }
    avformat_close_input(&context);
    return leadOut;
}

QString discIdOfSheet(const QString &folder, const QString &sheetPath)
{
    bool opened = false;
    const QString text = headOf(sheetPath, cueDiscIdBytes, &opened);
    if (!opened)
        return {};
    int fileLines = 0;
    QString fileName;
    bool startExpected = false;
    QList<qint64> starts;
    static const RE lineBreaks(QStringLiteral("[\r\n]+"));
    for (const QString &line : text.split(lineBreaks, Qt::SkipEmptyParts)) {
        QRegularExpressionMatch m = cueFileLine().match(line);
        if (m.hasMatch()) {
            ++fileLines;
            fileName = m.captured(1);
            continue;
        }
        if (cueAudioTrackLine().match(line).hasMatch()) {
            startExpected = true;
            continue;
        }
        m = cueStartLine().match(line);
        if (m.hasMatch() && startExpected) {
            starts << (number(m.captured(1)) * 60 + number(m.captured(2))) * 75 + number(m.captured(3));
            startExpected = false;
        }
    }
    // One image of the whole disc whose first track starts at its very beginning; anything else
    // cannot give the disc's own table of contents.
    if (fileLines != 1 || starts.isEmpty() || fileName.isEmpty() || starts.first() != 0)
        return {};
    const QString audio = QDir(folder).filePath(fileName);
    if (!QFileInfo(audio).isFile())
        return {};
    const qint64 leadOut = leadOutOf(audio);
    if (leadOut < 0 || starts.last() >= leadOut)
        return {};
    return discIdOf(1, int(starts.size()), leadOut, starts);
}

bool openSacd(const QString &storedFolder, sacd::Disc &disc)
{
    const QString image = scan::isoImageIn(storedFolder);
    return !image.isEmpty() && sacd::open(disc, QFile::encodeName(image).toStdString());
}

QString textOf(const QByteArray &bytes)
{
    return scan::decodeTextBytes(bytes).trimmed();
}

} // namespace

QString discIdOf(int firstTrack, int lastTrack, qint64 leadOut, const QList<qint64> &starts)
{
    if (starts.isEmpty() || starts.size() > 99 || firstTrack < 1 || lastTrack < firstTrack || lastTrack >= 100
        || lastTrack - firstTrack + 1 != starts.size() || starts.last() >= leadOut)
        return {};
    const auto hex = [](qint64 value, int digits) {
        return QByteArray::number(value, 16).toUpper().rightJustified(digits, '0');
    };
    QByteArray text = hex(firstTrack, 2) + hex(lastTrack, 2) + hex(leadOut + leadIn, 8);
    // Each start sits at its track number's place, as readers of real discs hash them.
    for (int track = 1; track < 100; ++track) {
        const int at = track - firstTrack;
        text += hex(at >= 0 && at < starts.size() ? starts.at(at) + leadIn : 0, 8);
    }
    QByteArray id = QCryptographicHash::hash(text, QCryptographicHash::Sha1).toBase64();
    id.replace('+', '.').replace('/', '_').replace('=', '-');
    return QString::fromLatin1(id);
}

QString folderDiscId(const QString &storedFolder)
{
    const QString full = loc::fullStrict(storedFolder);
    if (full.isEmpty())
        return {};
    const QFileInfo info(full);
    if (info.isFile()) {
        const cdimage::DiscToc toc = cdimage::discIdToc(full);
        if (toc.offsets.isEmpty() || toc.offsets.last() >= toc.leadOut)
            return {};
        return discIdOf(toc.firstTrack, toc.lastTrack, toc.leadOut, toc.offsets);
    }
    for (const QString &sheet : filesMatching(full, {QStringLiteral("*.cue")})) {
        const QString id = discIdOfSheet(full, sheet);
        if (!id.isEmpty())
            return id;
    }
    return {};
}

QString folderCatalogueNumber(const QString &storedFolder)
{
    sacd::Disc disc;
    if (openSacd(storedFolder, disc)) {
        QString number = textOf(disc.discCatalogNumber);
        if (number.isEmpty())
            number = textOf(disc.albumCatalogNumber);
        if (!number.isEmpty())
            return number;
    }
    const QString tag = firstAudioFileTag(storedFolder, QStringLiteral("CATALOGNUMBER"));
    if (!tag.isEmpty())
        return tag;
    return sidecarNumber(storedFolder, NumberKind::CatalogueNumber);
}

QString folderBarcode(const QString &storedFolder)
{
    sacd::Disc disc;
    if (openSacd(storedFolder, disc)) {
        const QString number = textOf(disc.albumCatalogNumber);
        if (!number.isEmpty())
            return number;
    }
    const QString full = loc::fullStrict(storedFolder);
    if (full.isEmpty())
        return {};
    for (const QString &sheet : filesMatching(full, {QStringLiteral("*.cue")})) {
        const QRegularExpressionMatch m = cueCatalogLine().match(headOf(sheet, cueBarcodeBytes));
        if (m.hasMatch() && !allZeros(m.captured(1)))
            return m.captured(1);
    }
    const QString tag = firstAudioFileTag(storedFolder, QStringLiteral("BARCODE"));
    if (!tag.isEmpty())
        return tag;
    return sidecarNumber(storedFolder, NumberKind::Barcode);
}

QString sidecarNumber(const QString &storedFolder, NumberKind kind)
{
    const QString full = loc::fullStrict(storedFolder);
    if (full.isEmpty())
        return {};
    const RE &pattern = kind == NumberKind::Barcode ? sideBarcode() : sideCatalogueNumber();
    const QStringList files = filesMatching(
        full, {QStringLiteral("*.nfo"), QStringLiteral("*.txt"), QStringLiteral("*.log"), QStringLiteral("*.info")});
    for (const QString &file : files) {
        bool opened = false;
        const QString head = headOf(file, sideFileBytes, &opened);
        if (!opened)
            continue;
        const QRegularExpressionMatch m = pattern.match(head);
        if (!m.hasMatch())
            continue;
        const QString found = m.captured(1).trimmed();
        if (kind == NumberKind::Barcode && allZeros(found))
            continue;
        return found;
    }
    return {};
}

QString firstAudioFileTag(const QString &storedFolder, const QString &tagName)
{
    const QString full = loc::fullStrict(storedFolder);
    if (full.isEmpty())
        return {};
    const QDir dir(full);
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
        const QString suffix = QFileInfo(name).suffix().toLower();
        if (suffix == QLatin1String("iso") || !audioExtensions.contains(suffix))
            continue;
        const TagLib::FileRef ref(QFile::encodeName(dir.filePath(name)).constData(), false);
        if (ref.isNull())
            return {};
        const TagLib::PropertyMap properties = ref.file()->properties();
        const auto it = properties.find(TagLib::String(tagName.toUtf8().constData(), TagLib::String::UTF8));
        if (it == properties.end() || it->second.isEmpty())
            return {};
        return QString::fromUtf8(it->second.front().toCString(true)).trimmed();
    }
    return {};
}

} // namespace velmora::librarian
