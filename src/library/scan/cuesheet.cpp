#include "library/scan/cuesheet.h"

#include "common/constants.h"
#include "common/encodings/textrepair.h"
#include "library/scan/filetags.h"
#include "library/scan/folderfiles.h"
#include "library/scan/names.h"

#include "common/platform.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QRegularExpression>

#include <algorithm>

namespace velmora::scan {

namespace {

constexpr int maxCueTracks = 400;
// 400 tracks with every command a sheet may carry stay far below this.
constexpr qint64 maxCueSheetBytes = 1024 * 1024;
// The furthest start believed when the file's own length cannot be read.
constexpr qint64 longestUnreadFileMs = 24 * 3600 * 1000;

struct CueTrack
{
    QString title;
    QString file;
    QString performer;
    qint64 start = 0;
    bool negativeIndex = false; // a piece of its INDEX 01 time was below zero
};

bool isAudio(const QFileInfo &f)
{
    return audioExtensions.contains(f.suffix().toLower());
}

int audioFileCount(const QString &folder)
{
    int count = 0;
    for (const QFileInfo &f : regularFilesIn(folder)) {
        if (isAudio(f))
            ++count;
    }
    return count;
}

// A FILE name may be opened as written only when it cannot leave the folder.
bool staysInside(const QString &name)
{
    static const QRegularExpression parts(QStringLiteral("[/\\\\]"));
    if (name.isEmpty() || QDir::isAbsolutePath(name) || name.startsWith(QLatin1Char('\\')))
        return false;
    if (name.size() > 1 && name.at(1) == QLatin1Char(':'))
        return false;
    const QStringList pieces = name.split(parts);
    return !pieces.contains(QStringLiteral(".."));
}

QString resolveFile(const QString &name, const QString &folder)
{
    if (staysInside(name)) {
        const QFileInfo direct(QDir(folder).filePath(name));
        if (direct.isFile() && isAudio(direct))
            return direct.absoluteFilePath();
    }
    // The sheet may name the file it was made for (Album.wav) while the folder holds what it was
    // converted to (Album.flac); an unquoted name keeps its type word ("Album.wav WAVE").
    const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    const QString leaf = name.mid(cut + 1);
    const qsizetype dot = leaf.lastIndexOf(QLatin1Char('.'));
    const QString base = dot >= 0 ? leaf.left(dot) : leaf;
    for (const QFileInfo &f : regularFilesIn(folder)) {
        if (isAudio(f) && f.completeBaseName().compare(base, Qt::CaseInsensitive) == 0)
            return f.absoluteFilePath();
    }
    return QString();
}

} // namespace

bool readCueSheetBytes(const QString &path, QByteArray *bytes)
{
    if (!platform::isRegularFile(path))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Read one byte past the cap, so that a file that grew since it was opened is caught too.
    *bytes = file.read(maxCueSheetBytes + 1);
    if (bytes->size() > maxCueSheetBytes) {
        qWarning().noquote() << QStringLiteral("[scan] ignoring %1 — a cue sheet of more than %2 bytes is not describing a disc")
                                    .arg(path)
                                    .arg(maxCueSheetBytes);
        bytes->clear();
        return false;
    }
    return true;
}

QString readCueSheetFile(const QString &path)
{
    QByteArray bytes;
    return readCueSheetBytes(path, &bytes) ? decodeTextBytes(bytes) : QString();
}

QString cueValue(const QString &line)
{
    const qsizetype first = line.indexOf(QLatin1Char('"'));
    const qsizetype last = line.lastIndexOf(QLatin1Char('"'));
    if (first >= 0 && last > first)
        return line.mid(first + 1, last - first - 1).trimmed();
    const qsizetype space = line.indexOf(QLatin1Char(' '));
    if (space >= 0)
        return line.mid(space + 1).trimmed();
    return QString();
}

QVariantList readCueSheet(const QString &text, const QString &folder, const QString &sheetPath,
                          QString &albumTitle, QString &albumPerformer, QString &genre,
                          const QString &replacementFile, const std::function<qint64(const QString &)> &lengthOf)
{
    static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n]+"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));

    QString title, performer, genreText, currentFile;
    int fileLines = 0;
    bool trackOpen = false, audioTrack = true, startSet = false;
    CueTrack open;
    QString boundFile;
    bool bound = false;
    QList<CueTrack> tracks;

    const auto closeTrack = [&] {
        if (!trackOpen || !audioTrack)
            return;
        CueTrack t = open;
        t.start = startSet ? open.start : 0;
        t.file = bound ? boundFile : currentFile;
        tracks.append(t);
    };
    const auto startsWith = [](const QString &line, const char *prefix) {
        return line.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
    };

    for (const QString &raw : text.split(lineBreaks, Qt::SkipEmptyParts)) {
        const QString line = raw.trimmed();
        if (startsWith(line, "REM GENRE ")) {
            genreText = line.mid(10).trimmed().remove(QLatin1Char('"'));
        } else if (startsWith(line, "FILE ")) {
            ++fileLines;
            if (!replacementFile.isEmpty()) {
                currentFile = replacementFile;
            } else {
                const QString name = cueValue(line);
                currentFile = name.isEmpty() ? QString() : resolveFile(name, folder);
            }
        } else if (startsWith(line, "TRACK ")) {
            closeTrack();
            const QStringList words = line.split(blanks, Qt::SkipEmptyParts);
            audioTrack = words.size() < 3 || words.at(2).compare(QLatin1String("AUDIO"), Qt::CaseInsensitive) == 0;
            open = CueTrack();
            trackOpen = true;
            startSet = false;
            bound = false;
            boundFile.clear();
        } else if (startsWith(line, "TITLE ")) {
            (trackOpen ? open.title : title) = cueValue(line);
        } else if (startsWith(line, "PERFORMER ")) {
            (trackOpen ? open.performer : performer) = cueValue(line);
        } else if (startsWith(line, "INDEX 01 ")) {
            if (!trackOpen || startSet)
                continue;
            const QStringList pieces = line.mid(9).trimmed().split(QLatin1Char(':'));
            open.start = 0;
            startSet = true;
            if (pieces.size() == 3) {
                const qint64 mm = pieces.at(0).toInt();
                const qint64 ss = pieces.at(1).toInt();
                const qint64 ff = pieces.at(2).toInt();
                open.start = mm * 60000 + ss * 1000 + (ff * 1000) / 75;
                open.negativeIndex = std::any_of(pieces.cbegin(), pieces.cend(), [](const QString &piece) {
                    return piece.trimmed().startsWith(QLatin1Char('-')); // "-00" reads as 0
                });
            }
            bound = true;
            boundFile = currentFile;
        }
    }
    closeTrack();

    albumTitle = title;
    albumPerformer = performer;
    genre = genreText;

    if (tracks.isEmpty())
        return {};
    if (tracks.size() > maxCueTracks) {
        qWarning().noquote() << QStringLiteral("[scan] ignoring %1 — a sheet claiming %2 tracks is not describing a disc")
                                    .arg(sheetPath)
                                    .arg(tracks.size());
        return {};
    }
    const auto anyWithoutFile = [&tracks] {
        return std::any_of(tracks.cbegin(), tracks.cend(), [](const CueTrack &t) { return t.file.isEmpty(); });
    };
    if (fileLines == 1 && anyWithoutFile()) {
        QStringList audio;
        for (const QFileInfo &f : regularFilesIn(folder)) {
            if (isAudio(f))
                audio << f.absoluteFilePath();
        }
        if (audio.size() == 1) {
            for (CueTrack &t : tracks) {
                if (t.file.isEmpty())
                    t.file = audio.first();
            }
        }
    }
    if (anyWithoutFile())
        return {};
    if (audioFileCount(folder) >= tracks.size())
        return {};

    QHash<QString, qint64> lengths;
    QVariantList entries;
    const int n = int(tracks.size());
    for (int i = 0; i < n; ++i) {
        const CueTrack &t = tracks.at(i);
        const qint64 endMs = i + 1 < n && tracks.at(i + 1).file == t.file ? tracks.at(i + 1).start : -1;
        auto it = lengths.constFind(t.file);
        if (it == lengths.constEnd())
            it = lengths.insert(t.file, lengthOf ? lengthOf(t.file) : audioLengthMs(t.file));
        const qint64 length = it.value();
        // A start below zero or past the end of its file: the sheet does not describe this music,
        // and its times must not reach the library. A start before the previous track's is a slip
        // in one line; the track before it gets no length below.
        if (t.negativeIndex || t.start < 0 || t.start > (length > 0 ? length : longestUnreadFileMs))
            return {};
        const qint64 end = endMs > 0 && (length <= 0 || endMs <= length) ? endMs : length;
        const qint64 duration = t.start < end ? end - t.start : 0;

        QVariantMap entry;
        entry.insert(QStringLiteral("title"), t.title.isEmpty() ? QStringLiteral("Track %1").arg(i + 1) : t.title);
        if (!t.performer.isEmpty())
            entry.insert(QStringLiteral("artist"), t.performer);
        entry.insert(QStringLiteral("time"), minutesSecondsText(duration));
        entry.insert(QStringLiteral("path"), t.file);
        entry.insert(QStringLiteral("startMs"), t.start);
        entry.insert(QStringLiteral("endMs"), endMs);
        entries.append(entry);
    }
    return entries;
}

} // namespace velmora::scan
