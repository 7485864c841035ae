/*
 * Recognises raw audio-CD images and turns the descriptor beside one into a track table counted in
 * sectors. readToc finds the descriptor through descriptorFor and hands it to the parser for its
 * suffix. discIdToc and trackSpans both start from that table, the first reshaping it and the
 * second checking it against the image size, while boundaryFrame works on spans the caller already
 * holds. An empty list stands for failure throughout, so it is tested before first() or last() is
 * taken.
 */
#include "audio/discs/cdimage.h"
#include "audio/discs/discbytes.h"

#include "common/encodings/textrepair.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include <algorithm>
#include <cstdlib>

namespace cdimage {

namespace {

constexpr qint64 kMinImageBytes = 300 * kSectorBytes; // four seconds
// Caps what is read of a cue sheet or media descriptor; later bytes are ignored. readCcd goes line
// by line and does not use it.
constexpr qint64 kDescriptorLimit = 1048576;
constexpr qint64 kCueSearchBytes = 8192;

// The twelve bytes that open a raw data sector. They are built with explicit lengths because a
// zero byte would end a plain string literal.
const QByteArray &syncPattern()
{
    static const QByteArray sync = QByteArray(1, '\0') + QByteArray(10, '\xFF') + QByteArray(1, '\0');
    return sync;
}

const QRegularExpression &trackPattern()
{
    static const QRegularExpression re(QStringLiteral("^\\s*TRACK\\s+(\\d+)\\s+AUDIO"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Only index 01 counts as a start, so a pregap given as INDEX 00 falls to the track before it.
const QRegularExpression &indexPattern()
{
    static const QRegularExpression re(QStringLiteral("^\\s*INDEX\\s+01\\s+(\\d+):(\\d+):(\\d+)"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// A run of breaks splits once, so CR LF pairs and blank lines yield no extra entries between
// lines.
QStringList textLines(const QByteArray &bytes)
{
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n]+"));
    return velmora::scan::decodeTextBytes(bytes).split(breaks);
}

// Text that is no number, or one too large for int, gives 0, which the callers' checks for a
// positive track or point number then turn away.
int32_t toInt32(const QString &digits, int base = 10)
{
    bool ok = false;
    const int v = digits.toInt(&ok, base);
    return ok ? v : 0;
}

// The division drops a partial sector at the end.
qint64 imageSectors(const QString &imagePath)
{
    return QFileInfo(imagePath).size() / kSectorBytes;
}

QByteArray readAt(QFile &file, qint64 offset, qint64 length)
{
    if (!file.seek(offset))
        return {};
    return file.read(length);
}

// Sorted by start, each length running to the next start and the last to the lead-out.
QList<Track> withLengths(QList<Track> entries, qint64 leadOut)
{
    // A negative lead-out means that none was found. The last length would then be unknown, so the
    // whole table is refused.
    if (entries.isEmpty() || leadOut < 0)
        return {};
    std::sort(entries.begin(), entries.end(),
              [](const Track &a, const Track &b) { return a.start < b.start; });
    // Starts 0 and 15000 with lead-out 40000 give lengths 15000 and 25000.
    for (int i = 0; i + 1 < entries.size(); ++i)
        entries[i].length = entries[i + 1].start - entries[i].start;
    entries.last().length = leadOut - entries.last().start;
    return entries;
}

// Pairs each audio TRACK line with the next INDEX 01 line. Entries stay in the order of the sheet,
// without the sorting done by withLengths.
QList<Track> readCue(const QString &cuePath, const QString &imagePath)
{
    QFile file(cuePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = textLines(file.read(kDescriptorLimit));
    QList<Track> entries;
    int32_t current = -1;
    for (const QString &line : lines) {
        const auto track = trackPattern().match(line);
        if (track.hasMatch()) {
            current = toInt32(track.captured(1));
            continue;
        }
        const auto index = indexPattern().match(line);
        if (index.hasMatch() && current > 0) {
            // Minutes, seconds and frames at 75 frames a second: 03:25:40 is (3 * 60 + 25) * 75 +
            // 40 = 15415. Widening before the multiplication keeps large minute values from
            // overflowing int.
            const qint64 start = (qint64(toInt32(index.captured(1))) * 60 + toInt32(index.captured(2))) * 75
                                  + toInt32(index.captured(3));
            entries.append({current, start, 0});
            // Clearing the number keeps a second INDEX 01, or that of a following data track, from
            // being filed under this track.
            current = -1;
        }
    }
    if (entries.isEmpty())
        return {};
    for (int i = 0; i + 1 < entries.size(); ++i)
        entries[i].length = entries[i + 1].start - entries[i].start;
    // No lead-out is read from a cue sheet, so the end of the image closes the last track.
    entries.last().length = imageSectors(imagePath) - entries.last().start;
    return entries;
}

QList<Track> readCcd(const QString &ccdPath)
{
    QFile file(ccdPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QList<Track> entries;
    int32_t point = -1;
    qint64 startSector = 0;
    bool startSeen = false;
    qint64 leadOut = -1;
    // Files the section just ended. Point 162 (hex A2) is the lead-out and 1 to 99 are tracks;
    // other points, and sections without a start address, add nothing.
    const auto closeEntry = [&] {
        if (!startSeen)
            return;
        if (point == 162)
            leadOut = startSector;
        else if (point >= 1 && point <= 99)
            entries.append({point, startSector, 0});
        point = -1;
        startSeen = false;
    };
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            closeEntry();
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed().toCaseFolded();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("point")) {
            // The prefix is cut off before parsing in base 16, so "0xa2" gives 162.
            if (value.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
                point = toInt32(value.mid(2), 16);
            else
                point = toInt32(value);
        } else if (key == QLatin1String("plba")) {
            bool ok = false;
            const qlonglong v = value.toLongLong(&ok);
            startSector = ok ? v : 0;
            startSeen = true;
        }
    }
    // No bracket follows the last section, so it has to be closed here or its entry would be lost.
    closeEntry();
    return withLengths(entries, leadOut);
}

// Follows two stored offsets: the one at byte 80 leads to a block, and the one 20 bytes into that
// block leads to a table of 80-byte records.
QList<Track> readMds(const QString &mdsPath)
{
    QFile file(mdsPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = file.read(kDescriptorLimit);
    const qint64 n = b.size();
    // le32 does not check bounds, so 84 bytes must be there before the four at offset 80 are read.
    if (!b.startsWith("MEDIA DESCRIPTOR") || n < 84)
        return {};
    // The signed cast turns offsets of 2^31 and more negative, so the test below refuses them too.
    const qint64 s = int32_t(discbytes::le32(b, 80));
    if (s <= 0 || s + 24 > n)
        return {};
    const qint64 d = int32_t(discbytes::le32(b, s + 20));
    if (d <= 0 || d >= n || n - d < 80)
        return {};
    QList<Track> entries;
    qint64 leadOut = -1;
    for (qint64 at = d; at + 80 <= n; at += 80) {
        const auto byte = [&](int off) { return qint64(uint8_t(b.at(qsizetype(at + off)))); };
        // Disc time counts from 150 sectors before address 0, so 00:02:00 becomes 150 - 150 = 0.
        const qint64 sector = (byte(9) * 60 + byte(10)) * 75 + byte(11) - 150;
        const qint64 point = byte(4);
        if (point == 162) {
            leadOut = sector;
        } else if (point >= 1 && point <= 99) {
            // The record holds its start twice, as disc time and as a sector number. It is taken
            // as a track only when both agree.
            if (int32_t(discbytes::le32(b, at + 36)) == sector)
                entries.append({int32_t(point), sector, 0});
        }
    }
    return withLengths(entries, leadOut);
}

} // namespace

// Raw audio carries no signature, so the file is judged by its size, by the absence of data-disc
// marks and by some non-zero content.
bool looksLikeAudioCd(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    if (size < kMinImageBytes || size % kSectorBytes != 0)
        return false;
    if (file.read(64).startsWith(syncPattern()))
        return false;
    // Sector 16 of an ISO 9660 volume: 2048-byte sectors, raw ones behind 16 and 24 header bytes.
    for (qint64 offset : {qint64(32769), qint64(37649), qint64(37657)}) {
        if (readAt(file, offset, 5) == "CD001")
            return false;
    }
    // Samples eight sectors at three places, each aligned to a sector. One non-zero byte is
    // enough, so silence at one place does not rule the image out.
    for (double fraction : {0.2, 0.5, 0.8}) {
        qint64 offset = qint64(double(size) * fraction);
        offset -= offset % kSectorBytes;
        const QByteArray window = readAt(file, offset, 8 * kSectorBytes);
        if (std::any_of(window.cbegin(), window.cend(), [](char c) { return c != 0; }))
            return true;
    }
    return false;
}

// A descriptor sharing the image's base name wins; failing that, a cue sheet in the folder that
// mentions the image's file name. Only the last suffix is stripped, so "disc.1.img" looks for
// "disc.1.cue".
QString descriptorFor(const QString &imagePath)
{
    const QFileInfo image(imagePath);
    const QString base = image.completeBaseName().toCaseFolded();
    const QDir folder = image.absoluteDir();
    const QFileInfoList files = folder.entryInfoList(QDir::Files | QDir::Hidden, QDir::NoSort);
    // With the suffixes in the outer loop, mds goes before ccd and ccd before cue, whatever order
    // the folder lists them in.
    for (const char *suffix : {"mds", "ccd", "cue"}) {
        const QString wanted = base + QLatin1Char('.') + QLatin1String(suffix);
        for (const QFileInfo &f : files) {
            if (f.fileName().toCaseFolded() == wanted)
                return f.absoluteFilePath();
        }
    }
    const QString imageName = image.fileName();
    for (const QFileInfo &f : files) {
        if (!f.fileName().endsWith(QLatin1String(".cue"), Qt::CaseInsensitive))
            continue;
        QFile cue(f.absoluteFilePath());
        if (!cue.open(QIODevice::ReadOnly))
            continue;
        if (velmora::scan::decodeTextBytes(cue.read(kCueSearchBytes)).contains(imageName, Qt::CaseInsensitive))
            return f.absoluteFilePath();
    }
    return {};
}

QList<Track> readToc(const QString &imagePath)
{
    const QString descriptor = descriptorFor(imagePath);
    if (descriptor.isEmpty())
        return {};
    const QString suffix = descriptor.mid(descriptor.lastIndexOf(QLatin1Char('.')) + 1).toCaseFolded();
    if (suffix == QLatin1String("cue"))
        return readCue(descriptor, imagePath);
    if (suffix == QLatin1String("ccd"))
        return readCcd(descriptor);
    if (suffix == QLatin1String("mds"))
        return readMds(descriptor);
    return {};
}

// Starts are passed on as the descriptor gives them, without the check against the image that
// trackSpans makes.
DiscToc discIdToc(const QString &imagePath)
{
    const QList<Track> toc = readToc(imagePath);
    DiscToc out;
    if (toc.isEmpty())
        return out;
    out.firstTrack = toc.first().number;
    out.lastTrack = toc.last().number;
    for (const Track &t : toc)
        out.offsets.append(t.start);
    // Undoes the subtraction that gave the last length, and so yields the lead-out again.
    out.leadOut = toc.last().start + toc.last().length;
    return out;
}

QList<Track> trackSpans(const QString &imagePath)
{
    // Starts stay counted from the start of the image file, as the player seeks in it: a pregap
    // or hidden track before track 1 is not part of track 1.
    const QList<Track> toc = readToc(imagePath);
    if (toc.isEmpty())
        return {};
    const qint64 sectors = imageSectors(imagePath);
    for (const Track &t : toc) {
        // One entry outside the image, or without length, rejects the whole table rather than
        // leaving a gap in it.
        if (t.start < 0 || t.length <= 0 || t.start + t.length > sectors)
            return {};
    }
    return toc;
}

// Picks the nearest boundary. For 13 ms and a boundary at sector 1 the distance is |1000 - 975| =
// 25, within the reach of 225, so the answer is frame 588.
qint64 boundaryFrame(const QList<Track> &spans, qint64 ms)
{
    // Compared in 1/75000 s: a sector is 1000 of them and a millisecond 75.
    constexpr qint64 kReach = 3 * 75;
    qint64 best = -1;
    // One above the reach, so that the strict comparison still accepts a distance of exactly 3 ms.
    qint64 bestDistance = kReach + 1;
    const auto weigh = [&](qint64 sector) {
        const qint64 distance = std::llabs(sector * 1000 - ms * 75);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = sector;
        }
    };
    for (const Track &t : spans) {
        weigh(t.start);
        weigh(t.start + t.length);
    }
    return best < 0 ? -1 : best * kFramesPerSector;
}

} // namespace cdimage
