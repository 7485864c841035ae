#include "library/scan/filetags.h"

#include "common/constants.h"
#include "common/encodings/textrepair.h"
#include "common/platform.h"
#include "library/scan/folderfiles.h"
#include "library/scan/names.h"
#include "library/scan/readerstop.h"
#include "library/queries/searchfold.h"
#include "library/tags/dfffacts.h"
#include "library/tags/dsftagfile.h"
#include "library/tags/filepictures.h"
#include "library/tags/plainflac.h"
#include "library/tags/tagreading.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>

#include <taglib/fileref.h>
#include <taglib/mp4file.h>
#include <taglib/mp4properties.h>
#include <taglib/tpropertymap.h>

namespace velmora::scan {

namespace {

std::atomic<FallbackTagReader> fallbackReader{nullptr};

QString fromTagLib(const TagLib::String &s)
{
    return QString::fromStdString(s.to8Bit(true));
}

// Several values of one tag joined with " / ", as newer TagLib joins them; the plain getters of
// TagLib 1.x join them with a blank, which runs two artists together.
QString joinedProperty(const TagLib::PropertyMap &properties, const char *key, const TagLib::String &fallback)
{
    const auto it = properties.find(key);
    if (it == properties.end() || it->second.isEmpty())
        return fromTagLib(fallback);
    QStringList values;
    for (const TagLib::String &v : it->second)
        values << fromTagLib(v);
    return values.join(QStringLiteral(" / "));
}

QString firstProperty(const TagLib::PropertyMap &properties, const char *key)
{
    const auto it = properties.find(key);
    if (it == properties.end() || it->second.isEmpty())
        return QString();
    return fromTagLib(it->second.front());
}

// DSDIFF files, which TagLib 1.13 cannot open, give their rate and length though not their tags.
bool readDffFile(const QString &path, FileTags *tags, qint64 *lengthMs)
{
    DffFacts facts;
    if (!readDffFacts(path, &facts))
        return false;
    tags->sampleRate = facts.sampleRate;
    *lengthMs = facts.lengthMs;
    return true;
}

// The fallback reader for a file TagLib could not open; none for what is not a regular file.
FallbackTagReader fallbackFor(const QString &path)
{
    if (!platform::isRegularFile(path))
        return nullptr;
    if (const FallbackTagReader plugged = fallbackReader.load())
        return plugged;
    return path.endsWith(QLatin1String(".dff"), Qt::CaseInsensitive) ? readDffFile : nullptr;
}

// A file name or a tag may hold line breaks and tabs; in a title they would break the row
// that shows it.
QString withBreaksAsSpaces(QString text)
{
    for (QChar &c : text) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t'))
            c = QLatin1Char(' ');
    }
    return text;
}

QString tallyKey(const QString &text)
{
    return text.toCaseFolded().simplified();
}

struct PlaceholderLists
{
    QSet<QString> junk;
    QRegularExpression wmp;
    QRegularExpression numbered;
};

const PlaceholderLists &placeholderLists()
{
    static const PlaceholderLists lists = [] {
        PlaceholderLists l;
        QFile file(QStringLiteral(":/data/placeholders.json"));
        QJsonObject root;
        if (file.open(QIODevice::ReadOnly))
            root = QJsonDocument::fromJson(file.readAll()).object();
        else
            qWarning().noquote() << QStringLiteral("[scan] the placeholder lists are missing from the program");
        const auto strings = [&root](const char *key) {
            QStringList out;
            for (const QJsonValue &v : root.value(QLatin1String(key)).toArray())
                out << v.toString();
            return out;
        };
        for (const QString &j : strings("junk"))
            l.junk.insert(j);
        const QStringList wmp = strings("wmpPrefix");
        const QStringList numbered = strings("numbered");
        // Without lists the patterns must match nothing rather than everything.
        l.wmp = QRegularExpression(wmp.isEmpty() ? QStringLiteral("(?!)")
                                                 : QStringLiteral("^(%1)(?:$|[\\s(\\[:.\\-].*)").arg(wmp.join('|')));
        l.numbered = QRegularExpression(
            numbered.isEmpty() ? QStringLiteral("(?!)")
                               : QStringLiteral("^(%1)\\s*(?:(?:no|nr|n°|#)\\.?\\s*)?[-_.]?\\s*\\d*(\\s*\\(\\d+\\))?(?:\\s+unknown artist)?$")
                                     .arg(numbered.join('|')));
        return l;
    }();
    return lists;
}

} // namespace

void setFallbackTagReader(FallbackTagReader reader)
{
    fallbackReader.store(reader);
}

namespace {

// A file TagLib cannot open, through the fallback reader: what each of the readers below answers
// for it, from one call of the reader.
FileRead readWithFallback(const QString &path)
{
    FileRead read;
    if (const FallbackTagReader reader = fallbackFor(path)) {
        qint64 length = 0;
        const bool ok = reader(path, &read.tags, &length);
        if (ok) {
            read.track.title = read.tags.title;
            read.track.artist = read.tags.trackArtist.isEmpty() ? read.tags.artist : read.tags.trackArtist;
            read.track.album = read.tags.album;
            read.track.genre = read.tags.genre;
            read.lengthMs = std::max<qint64>(length, 0);
        }
        read.track.lengthMs = length;
    }
    return read;
}

} // namespace

namespace {

// What the look takes from a file's tags, from TagLib or from the plain FLAC reader.
struct TagValues
{
    bool hasTag = false;  // a tag to take names from
    bool hasFile = false; // a file whose own properties were read
    QString title, artist, album, genre; // each tag's values joined as joinedProperty joins them
    QString albumArtist;
    QString cueSheet;
    int pictures = 0;
    bool hasAudio = false;
    qint64 lengthMs = 0;
    int sampleRate = 0;
    bool alac = false;
};

FileRead fromValues(const QString &path, const TagValues &v)
{
    FileRead read;
    FileTags &tags = read.tags;
    const int hint = dominantScript(path);
    const auto repaired = [hint](const QString &text) { return repairTagText(text.trimmed(), hint); };
    if (v.hasTag) {
        tags.artist = repaired(v.artist);
        tags.album = repaired(v.album);
        tags.genre = repaired(v.genre);
        tags.title = repaired(v.title);
        tags.trackArtist = tags.artist;
        read.track.title = tags.title;
        read.track.artist = tags.artist;
        read.track.album = tags.album;
        read.track.genre = v.genre.trimmed();
    }
    if (v.hasFile) {
        const QString albumArtist = repaired(v.albumArtist);
        if (!albumArtist.isEmpty()) {
            tags.albumArtist = albumArtist;
            tags.artist = albumArtist;
        }
        read.cueSheet = v.cueSheet;
        read.pictures = v.pictures;
    }
    if (v.hasAudio) {
        read.track.lengthMs = v.lengthMs;
        read.lengthMs = v.lengthMs;
        tags.sampleRate = v.sampleRate;
        tags.alac = v.alac;
    }
    return read;
}

} // namespace

FileRead readFileThroughTagLib(const QString &path)
{
    const TagReading reading(path);
    const TagLib::FileRef &ref = reading.ref();
    if (ref.isNull())
        return readWithFallback(path);
    TagValues v;
    TagLib::PropertyMap properties;
    if (ref.file())
        properties = velmora::fileProperties(ref.file());
    if (const TagLib::Tag *tag = ref.tag()) {
        v.hasTag = true;
        v.artist = joinedProperty(properties, "ARTIST", tag->artist());
        v.album = joinedProperty(properties, "ALBUM", tag->album());
        v.genre = joinedProperty(properties, "GENRE", tag->genre());
        v.title = joinedProperty(properties, "TITLE", tag->title());
    }
    if (ref.file()) {
        v.hasFile = true;
        v.albumArtist = firstProperty(properties, "ALBUMARTIST");
        v.cueSheet = firstProperty(properties, "CUESHEET");
        // The picture frames are parsed with the tags already; counting them spares the sleeve
        // pass a second opening of files that hold none.
        v.pictures = int(picturesOf(ref.file(), false).size());
    }
    if (const TagLib::AudioProperties *audio = ref.audioProperties()) {
        v.hasAudio = true;
        v.lengthMs = velmora::lengthInMilliseconds(audio);
        v.sampleRate = audio->sampleRate();
        if (const auto *mp4 = dynamic_cast<const TagLib::MP4::Properties *>(audio))
            v.alac = mp4->codec() == TagLib::MP4::Properties::ALAC;
    }
    return fromValues(path, v);
}

FileRead readFile(const QString &path)
{
    // Most lossless libraries are FLAC: a plain FLAC file is read without TagLib's objects.
    if (path.endsWith(QLatin1String(".flac"), Qt::CaseInsensitive)) {
        PlainFlac flac;
        if (readPlainFlac(path, &flac)) {
            TagValues v;
            v.hasTag = v.hasFile = v.hasAudio = true;
            // Nothing else tags a plain FLAC file, so a value it lacks is empty, as TagLib's is.
            const QString joiner = QStringLiteral(" / ");
            v.title = flac.title.join(joiner);
            v.artist = flac.artist.join(joiner);
            v.album = flac.album.join(joiner);
            v.genre = flac.genre.join(joiner);
            v.albumArtist = flac.albumArtist.value(0);
            v.cueSheet = flac.cueSheet.value(0);
            v.pictures = flac.pictures;
            v.lengthMs = flac.lengthMs;
            v.sampleRate = flac.sampleRate;
            return fromValues(path, v);
        }
    }
    return readFileThroughTagLib(path);
}

FileTags FileTags::read(const QString &path, TrackTags *track)
{
    FileRead read = readFile(path);
    if (track)
        *track = std::move(read.track);
    return std::move(read.tags);
}

namespace {
bool asciiSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || (u >= '\t' && u <= '\r');
}
} // namespace

QString titleFromFileName(const QString &completeBaseName)
{
    const QString name = withBreaksAsSpaces(completeBaseName);
    // A name that begins with a letter has no track number in front.
    if (!name.isEmpty() && name.at(0).isLetter())
        return name.trimmed();
    // A track number in front: ASCII blanks, one to three ASCII digits (not four), blanks, one of
    // "-._)" at most, blanks. Read by hand: matching a pattern for every file was a cost of its own.
    const qsizetype n = name.size();
    qsizetype at = 0;
    while (at < n && asciiSpace(name.at(at)))
        ++at;
    qsizetype end = at;
    while (end < n && end - at < 4 && name.at(end).unicode() >= '0' && name.at(end).unicode() <= '9')
        ++end;
    QString title = name;
    const qsizetype digits = end - at;
    if (digits >= 1 && digits <= 3) {
        while (end < n && asciiSpace(name.at(end)))
            ++end;
        if (end < n && QStringView(u"-._)").contains(name.at(end)))
            ++end;
        while (end < n && asciiSpace(name.at(end)))
            ++end;
        title = name.mid(end);
    }
    title = title.trimmed();
    return title.isEmpty() ? name : title;
}

bool titleSaysNothing(const QString &title)
{
    int letters = 0;
    bool digit = false;
    for (const QChar c : title) {
        if (c.isLetter())
            ++letters;
        else if (c.isDigit())
            digit = true;
    }
    if (letters < 3)
        return true;
    // A position word counts only with its number: "Track" alone may be a song's name.
    if (!digit)
        return false;
    const QString s = title.trimmed().toLower();
    const PlaceholderLists &lists = placeholderLists();
    if (lists.numbered.match(s).hasMatch())
        return true;
    // The folded text only when folding changed it: the same text gives the same answer.
    const QString folded = searchFold(s);
    return folded != s && lists.numbered.match(folded).hasMatch();
}

QVariantList tracksFromFiles(const QString &folder, FolderTally &tally, std::atomic<int> *beats)
{
    return tracksFromFiles(filesInNaturalOrder(folder), tally, beats);
}

QVariantList tracksFromFiles(const QFileInfoList &naturalOrder, FolderTally &tally, std::atomic<int> *beats,
                             const QString &knownPath, const TrackTags *known)
{
    FileRead kept;
    const FileReads reads = [&](const QString &path) -> const FileRead & {
        if (known && path == knownPath)
            kept.track = *known;
        else
            kept = readFile(path);
        return kept;
    };
    return tracksFromFiles(naturalOrder, tally, beats, reads);
}

QVariantList tracksFromFiles(const QFileInfoList &naturalOrder, FolderTally &tally, std::atomic<int> *beats,
                             const FileReads &reads)
{
    QVariantList entries;
    bool sameAlbum = false;
    QString lastAlbum, albumName;
    for (const QFileInfo &file : naturalOrder) {
        if (readerStopped())
            break;
        const QString suffix = file.suffix().toLower();
        if (!audioExtensions.contains(suffix))
            continue;
        const QString path = file.absoluteFilePath();
        QString title = repairTagText(titleFromFileName(file.completeBaseName()), NoScript);

        const TrackTags &read = reads(path).track;
        // The file name is the title unless it names nothing and the file's own title tag does.
        if (titleSaysNothing(title)) {
            const QString tagged = withBreaksAsSpaces(read.title);
            if (!isPlaceholderTag(tagged))
                title = tagged;
        }
        const QString &artist = read.artist;
        const QString &album = read.album;
        const QString &genre = read.genre;
        const qint64 lengthMs = read.lengthMs;

        QVariantMap entry;
        entry.insert(QStringLiteral("title"), title);
        entry.insert(QStringLiteral("time"), minutesSecondsText(lengthMs));
        if (beats)
            beats->fetch_add(1, std::memory_order_relaxed);
        if (!artist.isEmpty())
            entry.insert(QStringLiteral("artist"), artist);

        ++tally.audioFiles;
        if (!genre.isEmpty() && !isPlaceholderTag(genre))
            ++tally.genreCounts[tallyKey(genre)];
        if (!artist.isEmpty())
            tally.artistKeys.insert(tallyKey(artist));
        // A folder's files mostly share one album tag: its name is worked out once.
        if (!sameAlbum || album != lastAlbum) {
            lastAlbum = album;
            sameAlbum = true;
            albumName = withoutDiscNumber(album);
            if (albumName.count(QLatin1Char('(')) != albumName.count(QLatin1Char(')'))) {
                albumName.remove(QLatin1Char('('));
                albumName.remove(QLatin1Char(')'));
            }
            albumName = albumName.simplified();
        }
        if (!albumName.isEmpty() && !isPlaceholderTag(albumName)) {
            ++tally.filesWithAlbum;
            const QString key = tallyKey(albumName);
            if (!tally.albumSpellings.contains(key))
                tally.albumSpellings.insert(key, albumName);
            ++tally.albumCounts[key];
        }

        entry.insert(QStringLiteral("path"), path);
        if (suffix == QLatin1String("dsf") || suffix == QLatin1String("dff"))
            entry.insert(QStringLiteral("dsd"), true);
        entries.append(entry);
    }
    return entries;
}

QString dsdRateRange(const QVariantList &tracks, const QString &folder, const QString &fallback, const FileReads &reads)
{
    int smallest = 0, largest = 0;
    for (const QVariant &t : tracks) {
        const QVariantMap entry = t.toMap();
        QString path = entry.value(QStringLiteral("path")).toString();
        if (!entry.value(QStringLiteral("dsd")).toBool() || path.isEmpty())
            continue;
        if (QFileInfo(path).isRelative())
            path = QDir(folder).filePath(path);
        const int rate = reads ? reads(path).tags.sampleRate : FileTags::read(path).sampleRate;
        if (rate < 2822400)
            continue;
        smallest = smallest == 0 ? rate : std::min(smallest, rate);
        largest = std::max(largest, rate);
    }
    if (smallest > 0 && smallest != largest)
        return QStringLiteral("DSD%1\u2013%2").arg(smallest / 44100).arg(largest / 44100);
    return fallback;
}

namespace {
bool placeholderVerdict(const QString &text);
} // namespace

bool isPlaceholderTag(const QString &text)
{
    // A folder's files repeat one album and artist: answers are kept for the texts seen last.
    thread_local QHash<QString, bool> seen;
    if (const auto it = seen.constFind(text); it != seen.cend())
        return it.value();
    const bool verdict = placeholderVerdict(text);
    if (seen.size() >= 512)
        seen.clear();
    seen.insert(text, verdict);
    return verdict;
}

namespace {
bool placeholderVerdict(const QString &text)
{
    static const QRegularExpression oneDigit(QStringLiteral("^0?\\d$"));
    QString s = text.trimmed().toLower();
    const auto enclosed = [&s](QChar open, QChar close) {
        return s.size() > 1 && s.startsWith(open) && s.endsWith(close);
    };
    while (enclosed('<', '>') || enclosed('[', ']') || enclosed('(', ')'))
        s = s.mid(1, s.size() - 2).trimmed();
    if (s.isEmpty())
        return true;
    if (looksGarbled(text))
        return true;
    const PlaceholderLists &lists = placeholderLists();
    const QString d = searchFold(s);
    if (lists.wmp.match(d).hasMatch())
        return true;
    if (lists.junk.contains(s))
        return true;
    if (oneDigit.match(s).hasMatch())
        return true;
    if (isMusicFolderWord(s))
        return true;
    return lists.numbered.match(s).hasMatch() || lists.numbered.match(d).hasMatch();
}
} // namespace

qint64 audioLengthMs(const QString &path)
{
    const TagReading reading(path);
    const TagLib::FileRef &ref = reading.ref();
    if (ref.isNull())
        return readWithFallback(path).lengthMs;
    const TagLib::AudioProperties *audio = ref.audioProperties();
    return velmora::lengthInMilliseconds(audio);
}

QString embeddedCueSheet(const QString &path)
{
    return readFile(path).cueSheet;
}

} // namespace velmora::scan
