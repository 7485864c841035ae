/*
 * Turns a folder or an image into a Disc. Both sources are first gathered into the same DiscFiles,
 * and readDisc then parses the playlists, keeps those that could be a record, groups the ones with
 * similar chapters, and lists their distinct audio streams as ways. Clip names tie the steps
 * together: they lead from a play item to its clip information, and later, in trackPieces, to the
 * stream that is played. Failure is passed on as an empty playlist map with an error text, not by
 * exception.
 */
#include "audio/discs/bluray.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>

#include <cstdlib>

namespace bluray {

namespace {

constexpr qint64 kMaxSmallFile = 4194304;
constexpr qint64 kMinRecordMs = 1200000;
constexpr int kMaxItems = 49;
// Chapters up to and including this length are trimmed, so one of 6000 ms stays.
constexpr qint64 kShortChapterMs = 5999;
constexpr qint64 kSameProgrammeMs = 2000;
constexpr qint64 kCloseChaptersMs = 10000;

bool stopped(const StopFn &stop) { return stop && stop(); }

// A file that cannot be opened gives empty bytes, which both parsers refuse; a longer one is cut
// at the limit.
QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(kMaxSmallFile);
}

// A playlist that may be a record. itemStarts runs parallel to playlist.items and holds where each
// item begins on the playlist's timeline.
struct Candidate
{
    Playlist playlist;
    QList<Chapter> chapters;
    QList<qint64> itemStarts;
};

// Chapters from the marks, short ones trimmed from both ends; each knows its first and last item.
QList<Chapter> chaptersOf(const Playlist &p, const QList<qint64> &itemStarts)
{
    QList<Chapter> chapters;
    for (int k = 0; k < p.marks.size(); ++k) {
        // The last mark runs to the playlist's end. Marks at 0, 200000 and 1300000 in a playlist
        // of 1303000 ms give lengths of 200000, 1100000 and 3000, and the last of these is trimmed
        // below.
        const qint64 next = k + 1 < p.marks.size() ? p.marks[k + 1] : p.durationMs;
        chapters.append({0, p.marks[k], next - p.marks[k], 0, 0});
    }
    // Trimming stops at the first long chapter from each end, so a short one between long ones is
    // kept.
    while (!chapters.isEmpty() && chapters.first().lengthMs <= kShortChapterMs)
        chapters.removeFirst();
    while (!chapters.isEmpty() && chapters.last().lengthMs <= kShortChapterMs)
        chapters.removeLast();
    for (int c = 0; c < chapters.size(); ++c) {
        Chapter &ch = chapters[c];
        ch.number = c + 1;
        const qint64 end = ch.startMs + ch.lengthMs;
        for (int i = 0; i < p.items.size(); ++i) {
            const qint64 u = itemStarts[i];
            const qint64 v = u + p.items[i].outMs - p.items[i].inMs;
            // A chapter starting exactly where two items meet belongs to the later item.
            if (u <= ch.startMs && ch.startMs < v)
                ch.firstItem = i;
            // A chapter ending exactly where two items meet stays with the earlier one, because
            // the later item's start is not below the end.
            if (u < end && end <= v + 1)
                ch.lastItem = i;
        }
        ch.lastItem = std::max(ch.lastItem, ch.firstItem);
    }
    return chapters;
}

// Wants at least twenty minutes, at most 49 items and some mark to cut chapters from. A playlist
// that plays a clip twice is refused, as with 00001, 00002, 00001.
bool isCandidate(const Playlist &p)
{
    if (p.durationMs < kMinRecordMs || p.items.size() > kMaxItems || p.marks.isEmpty())
        return false;
    QSet<QString> clips;
    for (const PlayItem &item : p.items) {
        if (clips.contains(item.clip))
            return false;
        clips.insert(item.clip);
    }
    return true;
}

QStringList clipNames(const Playlist &p)
{
    QStringList out;
    for (const PlayItem &item : p.items)
        out.append(item.clip);
    return out;
}

// Compares the mean difference of chapter lengths, not each one: ten chapters that differ by 90000
// ms in sum average 9000 and pass. The test for an empty list also keeps the division from being
// by zero.
bool closeChapters(const Candidate &a, const Candidate &b)
{
    if (a.chapters.isEmpty() || a.chapters.size() != b.chapters.size())
        return false;
    qint64 sum = 0;
    for (int i = 0; i < a.chapters.size(); ++i)
        sum += std::llabs(a.chapters[i].lengthMs - b.chapters[i].lengthMs);
    return sum / a.chapters.size() <= kCloseChaptersMs;
}

bool holdsBdmv(const QDir &dir)
{
    return QFileInfo::exists(dir.filePath(QStringLiteral("BDMV")));
}

} // namespace

// Only the last dot counts, and a leading one does not: "a.b.mpls" gives "a.b", while ".mpls"
// stays whole.
QString fileStem(const QString &name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? name : name.left(dot);
}

DiscFiles readFolder(const QString &root, const StopFn &stop)
{
    DiscFiles files;
    const QDir bdmv(QDir(root).filePath(QStringLiteral("BDMV")));
    const QDir playlists(bdmv.filePath(QStringLiteral("PLAYLIST")));
    if (!playlists.exists()) {
        files.error = QStringLiteral("no BDMV/PLAYLIST");
        return files;
    }
    // Clearing the playlists is what makes readDisc give up and pass the error on; without it a
    // half-read disc would be taken for a complete one.
    const auto stopHere = [&] {
        files.playlists.clear();
        files.error = QStringLiteral("stopped");
        return files;
    };
    for (const QFileInfo &f : playlists.entryInfoList({QStringLiteral("*.mpls")}, QDir::Files, QDir::Name)) {
        if (stopped(stop))
            return stopHere();
        files.playlists.insert(fileStem(f.fileName()), readSmallFile(f.absoluteFilePath()));
    }
    const QDir clipInfo(bdmv.filePath(QStringLiteral("CLIPINF")));
    const QDir stream(bdmv.filePath(QStringLiteral("STREAM")));
    for (const QFileInfo &f : clipInfo.entryInfoList({QStringLiteral("*.clpi")}, QDir::Files, QDir::Name)) {
        if (stopped(stop))
            return stopHere();
        const QString stem = fileStem(f.fileName());
        files.clipInfos.insert(stem, readSmallFile(f.absoluteFilePath()));
        // The path is built from the clip information's name, without a look at whether the stream
        // file exists.
        files.streams.insert(stem, stream.filePath(stem + QStringLiteral(".m2ts")));
    }
    return files;
}

DiscFiles readImage(const QString &imagePath, const StopFn &stop)
{
    DiscFiles files;
    const QList<UdfFile> listed = readUdf(imagePath, &files.error);
    if (listed.isEmpty())
        return files;
    for (const UdfFile &f : listed) {
        if (stopped(stop)) {
            files.playlists.clear();
            files.error = QStringLiteral("stopped");
            return files;
        }
        // Files under BACKUP can share their names with the main ones, and the maps are keyed by
        // stem alone, so a copy would replace the original's entry.
        if (f.path.contains(QLatin1String("/BACKUP/"), Qt::CaseInsensitive))
            continue;
        const QString name = f.path.mid(f.path.lastIndexOf(QLatin1Char('/')) + 1);
        const QString stem = fileStem(name);
        if (name.endsWith(QLatin1String(".mpls"), Qt::CaseInsensitive))
            files.playlists.insert(stem, readImageFile(imagePath, f));
        else if (name.endsWith(QLatin1String(".clpi"), Qt::CaseInsensitive))
            files.clipInfos.insert(stem, readImageFile(imagePath, f));
        else if (name.endsWith(QLatin1String(".m2ts"), Qt::CaseInsensitive))
            files.streams.insert(stem, ffmpegUrl(imagePath, f));
    }
    if (files.playlists.isEmpty())
        files.error = QStringLiteral("a Blu-ray image with no playlists");
    return files;
}

Disc readDisc(const QString &path, const StopFn &stop)
{
    Disc disc;
    disc.path = path;
    // Whatever is not a regular file goes the folder way, so a path that does not exist ends as
    // "no BDMV/PLAYLIST".
    const DiscFiles files = QFileInfo(path).isFile() ? readImage(path, stop) : readFolder(path, stop);
    if (files.playlists.isEmpty()) {
        disc.error = files.error;
        return disc;
    }

    // Counts the playlists that parsed, to tell an unreadable disc from one that merely holds
    // nothing long enough.
    int read = 0;
    QList<Candidate> candidates;
    // The map is walked in order of playlist name, which thereby sets the order of the ways and
    // the numbering of the records.
    for (auto it = files.playlists.cbegin(); it != files.playlists.cend(); ++it) {
        Candidate c;
        c.playlist.name = it.key();
        if (!parseMpls(it.value(), c.playlist))
            continue;
        ++read;
        if (!isCandidate(c.playlist))
            continue;
        qint64 start = 0;
        for (const PlayItem &item : std::as_const(c.playlist.items)) {
            c.itemStarts.append(start);
            start += item.outMs - item.inMs;
        }
        c.chapters = chaptersOf(c.playlist, c.itemStarts);
        if (!c.chapters.isEmpty())
            candidates.append(c);
    }
    if (candidates.isEmpty()) {
        disc.error = read > 0 ? QStringLiteral("no playlist on this disc looks like a record")
                              : QStringLiteral("no playlist could be read");
        return disc;
    }

    // One programme in two playlists, one of them without its chapters: keep the one with more.
    QList<bool> kept(candidates.size(), true);
    // Two playlists with the same clips in the same order and nearly the same length count as one
    // programme. If one has 1 chapter and the other 12, the first is dropped; with equal counts
    // both stay and may join one record below.
    for (int a = 0; a < candidates.size(); ++a) {
        for (int b = a + 1; b < candidates.size(); ++b) {
            // kept[a] is tested again for each b, since a itself may have been dropped earlier in
            // this inner loop.
            if (!kept[a] || !kept[b])
                continue;
            const Candidate &ca = candidates[a];
            const Candidate &cb = candidates[b];
            if (clipNames(ca.playlist) != clipNames(cb.playlist)
                || std::llabs(ca.playlist.durationMs - cb.playlist.durationMs) > kSameProgrammeMs
                || ca.chapters.size() == cb.chapters.size())
                continue;
            kept[ca.chapters.size() < cb.chapters.size() ? a : b] = false;
        }
    }

    QList<QList<int>> records;
    QList<int> recordOf(candidates.size(), -1);
    for (int c = 0; c < candidates.size(); ++c) {
        if (!kept[c])
            continue;
        for (int r = 0; r < records.size() && recordOf[c] < 0; ++r) {
            // The newcomer must be close to every member, because closeness does not carry over:
            // if A and B differ by 6 s on average and B and C by 6 s, A and C may differ by 12 s.
            const bool joins = std::all_of(records[r].cbegin(), records[r].cend(),
                                           [&](int member) { return closeChapters(candidates[member], candidates[c]); });
            if (joins) {
                records[r].append(c);
                recordOf[c] = r;
            }
        }
        // Close to no existing record in full, so it opens a new one.
        if (recordOf[c] < 0) {
            recordOf[c] = records.size();
            records.append(QList<int>{c});
        }
    }
    disc.recordCount = records.size();

    for (int c = 0; c < candidates.size(); ++c) {
        if (!kept[c])
            continue;
        const Candidate &cand = candidates[c];
        // Kept per playlist, so a stream repeated in each clip becomes one way, with the pid of
        // the first clip that has it.
        QSet<QString> seen;
        for (const PlayItem &item : cand.playlist.items) {
            for (const ClipStream &s : parseClpi(files.clipInfos.value(item.clip))) {
                // The same fields as wayKey without the playlist name. Were they to differ, two
                // ways of one disc could end up with the same stored key.
                const QString key = QStringLiteral("%1/%2/%3").arg(s.coding).arg(s.channels).arg(s.sampleRate);
                if (seen.contains(key))
                    continue;
                seen.insert(key);
                disc.ways.append({cand.playlist.name, s.coding, s.channels, s.sampleRate, s.bits, s.pid, s.lossless,
                                  cand.playlist.items, cand.chapters, cand.playlist.durationMs, recordOf[c]});
            }
        }
    }
    disc.clipPaths = files.streams;
    if (disc.ways.isEmpty())
        disc.error = QStringLiteral("no audio stream in any clip");
    return disc;
}

QList<Way> Disc::waysOf(int record) const
{
    QList<Way> out;
    for (const Way &w : ways) {
        if (w.record == record)
            out.append(w);
    }
    return out;
}

QStringList find(const QString &path)
{
    const QFileInfo info(path);
    if (info.isFile())
        return isBlurayImage(path) ? QStringList{info.absoluteFilePath()} : QStringList{};
    if (!info.isDir())
        return {};
    // Given the BDMV folder itself, the disc is its parent, which is what readFolder expects.
    if (info.fileName().compare(QLatin1String("BDMV"), Qt::CaseInsensitive) == 0)
        return {info.absoluteDir().absolutePath()};
    QStringList roots;
    const QDir dir(info.absoluteFilePath());
    if (holdsBdmv(dir))
        roots.append(dir.absolutePath());
    // Looks one level down only, so a folder of several discs yields each, in name order.
    for (const QString &sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QDir child(dir.filePath(sub));
        if (holdsBdmv(child) && !roots.contains(child.absolutePath()))
            roots.append(child.absolutePath());
    }
    return roots;
}

bool holdsDisc(const QString &path)
{
    return !find(path).isEmpty();
}

QString check(const QString &path)
{
    const QStringList roots = find(path);
    if (roots.isEmpty())
        return QStringLiteral("not a Blu-ray: no BDMV directory");
    for (const QString &root : roots) {
        const Disc disc = readDisc(root);
        if (!disc.ways.isEmpty())
            return {};
        if (!disc.error.isEmpty())
            return QStringLiteral("a Blu-ray whose structure gave nothing to play: %1").arg(disc.error);
    }
    return QStringLiteral("a Blu-ray with no readable playlist");
}

// index counts from 0, unlike Chapter::number. Items are laid end to end, with u and v as the
// current item's start and end on the playlist's timeline, and each overlap with the chapter
// becomes a piece.
QList<Piece> trackPieces(const Disc &disc, const Way &way, int index)
{
    if (index < 0 || index >= way.chapters.size())
        return {};
    const Chapter &ch = way.chapters[index];
    const qint64 s = ch.startMs;
    const qint64 e = ch.startMs + ch.lengthMs;
    QList<Piece> pieces;
    qint64 u = 0;
    for (const PlayItem &item : way.items) {
        const qint64 v = u + item.outMs - item.inMs;
        if (u < e && s < v) {
            const QString clip = disc.clipPaths.value(item.clip);
            // One clip without a stream voids the whole chapter, so that it never plays with a
            // gap.
            if (clip.isEmpty())
                return {};
            const qint64 from = std::max(s, u);
            const qint64 to = std::min(e, v);
            // Moves from playlist time to clip time. For a chapter from 50000 to 70000 over two
            // items of 60000 ms with in times 1000 and 5000, the pieces start at 51000 and 5000
            // and last 10000 each.
            pieces.append({clip, from - u + item.inMs, to - from, item.inMs});
        }
        u = v;
    }
    return pieces;
}

} // namespace bluray
