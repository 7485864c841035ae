// What a folder says of its album without any database: the names of its tracks as its files, cue
// sheets and disc folders spell them, and guesses of its title and artist from its path.
#include "common/encodings/textrepair.h"
#include "records/matcher.h"
#include "records/namefolding.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

#include <algorithm>

namespace velmora::mb {
namespace {

// Reads track names from a folder and makes title and artist guesses from its path, with no
// database involved. trackNames takes the audio file names, adds cue sheet titles when there are
// hardly any files, goes into disc folders when there is still nothing, and finally adds the later
// discs lying beside a first disc. It calls itself through the two disc helpers, and they share
// one set of visited folders that keeps links from looping. titleArtistGuesses collects candidates
// in order of preference, starting with the tags, and hands back the distinct ones. The patterns
// are compiled once and shared by all calls.
struct FolderPatterns
{
    // Written in lower case, since the suffix is lowered before it is looked up.
    QSet<QString> audio{QStringLiteral("flac"), QStringLiteral("wav"),  QStringLiteral("dsf"),  QStringLiteral("dff"),
                        QStringLiteral("aiff"), QStringLiteral("aif"),  QStringLiteral("ape"),  QStringLiteral("wv"),
                        QStringLiteral("m4a"),  QStringLiteral("alac"), QStringLiteral("mp3"),  QStringLiteral("ogg"),
                        QStringLiteral("oga"),  QStringLiteral("opus"), QStringLiteral("wma"),  QStringLiteral("aac")};
    // Takes a track number of up to three digits with the marks behind it: "01 - Intro" becomes
    // "Intro".
    QRegularExpression leadingNumber{QStringLiteral("^\\s*\\d{1,3}\\s*[.\\-_)]*\\s*")};
    // The multiline option lets ^ match at each line of the sheet. Only quoted titles are taken,
    // up to the first closing quote.
    QRegularExpression cueTitle{QStringLiteral("^\\s*TITLE\\s+\"(.+?)\""), QRegularExpression::MultilineOption};
    // Tested at the start of a folder name and open at its end: "CD1", "Disc 2 - Live" and "disc
    // iv" match, "CD123" does not.
    QRegularExpression discSubFolder{QStringLiteral("^\\s*(?:cd|disc|disk|dvd)\\s*[-_ ]?\\s*(?:\\d{1,2}|[ivx]{1,4})\\b"),
                                     QRegularExpression::CaseInsensitiveOption};
    QRegularExpression digits{QStringLiteral("\\d+")};
    // Here the disc number must end the name, and what stands before it is captured as the album:
    // "Aida [Disc 2]" gives "Aida" and "2".
    QRegularExpression discFolder{
        QStringLiteral("^(.*?)[\\s\\-_.]*[\\[(]?\\s*(?:cd|disc|disk|dvd)\\s*[-_ ]?\\s*(\\d{1,2})\\s*[\\])]?\\s*$"),
        QRegularExpression::CaseInsensitiveOption};
};

const FolderPatterns &folderPatterns()
{
    static const FolderPatterns patterns;
    return patterns;
}

struct GuessPatterns
{
    // Whole names that say nothing of the album, such as "CD 1", "07" or "flac".
    QRegularExpression junk{QStringLiteral("^\\s*(cd|disc|disk|dvd)\\s*\\d+\\s*$|^\\s*\\d{1,2}\\s*$|^(mp3|flac|music|albums?)$"),
                            QRegularExpression::CaseInsensitiveOption};
    // A disc number in front of a title: "CD2 - Aida" leaves "Aida", and "CD2" alone leaves
    // nothing.
    QRegularExpression discPrefix{QStringLiteral("^\\s*(cd|disc|disk|dvd)\\s*\\d+\\s*[-\\x{2013}\\x{2014}.]?\\s*"),
                                  QRegularExpression::CaseInsensitiveOption};
    QRegularExpression year{QStringLiteral("^(19|20)\\d\\d$")};
};

const GuessPatterns &guessPatterns()
{
    static const GuessPatterns patterns;
    return patterns;
}

struct DiscEntry
{
    int number = 0;
    QString path;
};

// Ordering by number puts disc 10 after disc 2, which a plain sort by name would not. Folders with
// the same number go by path, so the result does not depend on the order the file system lists
// them in.
void sortDiscs(QList<DiscEntry> &entries)
{
    std::sort(entries.begin(), entries.end(), [](const DiscEntry &a, const DiscEntry &b) {
        if (a.number != b.number)
            return a.number < b.number;
        return a.path < b.path;
    });
}

// A decimal run read as a 32-bit integer; 0 when it does not fit.
int discNumber(const QString &digits)
{
    bool ok = false;
    const int n = digits.toInt(&ok);
    return ok ? n : 0;
}

QFileInfoList sortedFiles(const QString &folder)
{
    QDir dir(folder);
    // Listed unsorted and sorted by code units here: QDir's name order follows the locale.
    QFileInfoList files = dir.entryInfoList(QDir::Files, QDir::Unsorted);
    std::sort(files.begin(), files.end(),
              [](const QFileInfo &a, const QFileInfo &b) { return a.fileName() < b.fileName(); });
    return files;
}

// Hidden folders are included. The order is left open because both callers pass what they keep to
// sortDiscs.
QFileInfoList subFolders(const QString &folder)
{
    return QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted);
}

// Appends the quoted titles of all cue sheets in the order of the files.
void appendCueTitles(const QFileInfoList &files, QStringList &names)
{
    const FolderPatterns &p = folderPatterns();
    for (const QFileInfo &file : files) {
        if (file.suffix().toLower() != QLatin1String("cue"))
            continue;
        QFile sheet(file.absoluteFilePath());
        if (!sheet.open(QIODevice::ReadOnly))
            return;
        const QString text = scan::decodeTextBytes(sheet.readAll());
        // A cue sheet names the album in a TITLE line above its first track, so the first title of
        // each sheet is skipped.
        bool albumTitle = true;
        QRegularExpressionMatchIterator it = p.cueTitle.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            if (albumTitle) {
                albumTitle = false;
                continue;
            }
            names.append(m.captured(1));
        }
    }
}

// Declared ahead because the two functions below call it and it calls them.
QStringList trackNames(const QString &folderPath, QSet<QString> &visited);

void appendDiscSubFolders(const QString &folderPath, QStringList &names, QSet<QString> &visited)
{
    const FolderPatterns &p = folderPatterns();
    QList<DiscEntry> discs;
    for (const QFileInfo &sub : subFolders(folderPath)) {
        const QString name = sub.fileName();
        if (!p.discSubFolder.match(name).hasMatch())
            continue;
        const QRegularExpressionMatch digits = p.digits.match(name);
        // The first run of digits is the disc number. A folder numbered in Roman numerals, such as
        // "Disc IV", has none and gets 99, which puts it behind the numbered ones.
        discs.append({digits.hasMatch() ? discNumber(digits.captured(0)) : 99, sub.absoluteFilePath()});
    }
    sortDiscs(discs);
    for (const DiscEntry &disc : discs)
        names += trackNames(disc.path, visited);
}

// Starts only from disc 1 and takes only siblings numbered 2 or higher, so reading "Aida CD1" adds
// "Aida CD2", whose own call returns here at once.
void appendSiblingDiscs(const QString &folderPath, QStringList &names, QSet<QString> &visited)
{
    const FolderPatterns &p = folderPatterns();
    const QFileInfo folder(folderPath);
    const QRegularExpressionMatch own = p.discFolder.match(folder.fileName());
    // A folder called just "CD1" has no album name to compare its siblings by, so it pulls in
    // none.
    if (!own.hasMatch() || discNumber(own.captured(2)) != 1 || own.captured(1).trimmed().isEmpty())
        return;
    // Album names are compared folded, so that small differences in spelling do not separate the
    // discs of one set.
    const QString base = foldName(own.captured(1));
    QList<DiscEntry> discs;
    for (const QFileInfo &sibling : subFolders(folder.absolutePath())) {
        const QRegularExpressionMatch m = p.discFolder.match(sibling.fileName());
        if (!m.hasMatch() || discNumber(m.captured(2)) < 2 || foldName(m.captured(1)) != base)
            continue;
        discs.append({discNumber(m.captured(2)), sibling.absoluteFilePath()});
    }
    sortDiscs(discs);
    for (const DiscEntry &disc : discs)
        names += trackNames(disc.path, visited);
}

// visited holds the folders already read on this call: a disc folder linked back into its own tree
// is read once.
QStringList trackNames(const QString &folderPath, QSet<QString> &visited)
{
    const FolderPatterns &p = folderPatterns();
    QStringList names;
    // The canonical path resolves links, so two ways to one folder count as one. It is empty for a
    // folder that does not exist, and then nothing is marked as visited.
    const QString canonical = QFileInfo(folderPath).canonicalFilePath();
    if (!canonical.isEmpty()) {
        if (visited.contains(canonical))
            return names;
        visited.insert(canonical);
    }
    const QFileInfoList files = sortedFiles(folderPath);
    for (const QFileInfo &file : files) {
        if (!p.audio.contains(file.suffix().toLower()))
            continue;
        // Only the last suffix goes: "01. Allegro.flac" gives "01. Allegro", and the pattern below
        // leaves "Allegro".
        QString name = file.completeBaseName();
        const QRegularExpressionMatch number = p.leadingNumber.match(name);
        if (number.hasMatch())
            name.remove(number.capturedStart(), number.capturedLength());
        names.append(name);
    }
    // One or two audio files are often whole sides or a whole disc, with the track titles only in
    // the cue sheet. Those titles are added after the file names. Disc folders are read only when
    // neither files nor sheets gave anything.
    if (names.size() <= 2) {
        appendCueTitles(files, names);
        if (names.isEmpty())
            appendDiscSubFolders(folderPath, names, visited);
    }
    appendSiblingDiscs(folderPath, names, visited);
    return names;
}

} // namespace

// Each call starts with an empty visited set, so a folder can be read again by a later call.
QStringList Matcher::folderTrackNames(const QString &folderPath)
{
    QSet<QString> visited;
    return trackNames(folderPath, visited);
}

// The order of the result matters: identify reads the guesses from first to last and stops at the
// first sure answer. The tags therefore come first and guesses without an artist rank last for
// each name.
QList<QPair<QString, QString>> Matcher::titleArtistGuesses(const QString &folderPath, const QString &titleTag,
                                                           const QString &artistTag)
{
    const GuessPatterns &p = guessPatterns();
    QList<QPair<QString, QString>> candidates{{titleTag, artistTag}};

    // cleanPath drops a trailing slash and resolves "..", so the last part is the folder itself.
    const QStringList parts = QDir::cleanPath(folderPath).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString folderName = parts.isEmpty() ? QString() : parts.last();
    const QString parentName = parts.size() < 2 ? QString() : parts.at(parts.size() - 2);
    QString stripped = folderName;
    {
        const QRegularExpressionMatch m = p.discPrefix.match(stripped);
        if (m.hasMatch())
            stripped.remove(m.capturedStart(), m.capturedLength());
    }
    const auto junk = [&p](const QString &name) { return p.junk.match(name).hasMatch(); };

    QStringList toRead;
    if (!stripped.isEmpty() && !junk(stripped))
        toRead.append(stripped);
    // The parent is read only when a disc number was cut from the folder's own name, as in "Verdi
    // - Aida/CD1", where the album is named one level up.
    if (!parentName.isEmpty() && !junk(parentName) && stripped != folderName)
        toRead.append(parentName);
    // With nothing else to read, the parent is taken even if it looks like junk.
    if (toRead.isEmpty() && !parentName.isEmpty())
        toRead.append(parentName);

    // When the artist tag is only a placeholder, the parent folder may name the artist:
    // "Bach/Cello Suites" gives the title Cello Suites by Bach.
    if (!parentName.isEmpty() && isPlaceholderArtist(artistTag) && !junk(parentName)) {
        const QString cleaned = cleanTitle(stripped.isEmpty() ? folderName : stripped);
        if (cleaned.size() > 2)
            candidates.append({cleaned, parentName});
    }

    for (const QString &name : std::as_const(toRead)) {
        const QString cleaned = cleanTitle(name);
        if (cleaned.size() <= 3)
            continue;
        // A dash separates only with blanks on both sides, so "Saint-Saens" stays whole.
        // Underscores separate only in names that contain them.
        const QRegularExpression splitter(name.contains(QLatin1Char('_'))
                                              ? QStringLiteral("\\s+[-\\x{2013}\\x{2014}]\\s+|_+")
                                              : QStringLiteral("\\s+[-\\x{2013}\\x{2014}]\\s+"));
        QStringList pieces;
        for (const QString &piece : name.split(splitter, Qt::SkipEmptyParts)) {
            // A piece that is just a year is neither title nor artist and is left out.
            const QString c = cleanTitle(piece);
            if (!c.isEmpty() && !p.year.match(c).hasMatch())
                pieces.append(c);
        }
        // "Verdi - Aida - Live" is tried as "Aida - Live" by Verdi, and then turned round, as
        // "Verdi" by Aida, for folders that put the title first.
        if (pieces.size() >= 2) {
            candidates.append({pieces.mid(1).join(QStringLiteral(" - ")), pieces.first()});
            candidates.append({pieces.first(), pieces.at(1)});
        }
        candidates.append({cleaned, artistTag});
        if (cleaned != titleTag)
            candidates.append({cleaned, QString()});
    }

    QList<QPair<QString, QString>> guesses;
    QSet<QString> seen;
    for (const auto &candidate : std::as_const(candidates)) {
        if (candidate.first.isEmpty())
            continue;
        // The separator keeps title and artist apart in the key: without it "ab" with "c" and "a"
        // with "bc" would count as the same guess.
        const QString key = foldName(candidate.first) + QChar(0x1f) + foldName(candidate.second);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        guesses.append(candidate);
        // Each guess costs database searches, so no more than seven are handed on.
        if (guesses.size() >= 7)
            break;
    }
    return guesses;
}

} // namespace velmora::mb
