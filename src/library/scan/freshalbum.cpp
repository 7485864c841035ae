// The album one folder's files make when they are read afresh: its names, genre, tracks, mixtape
// guess and format badge, from the tags, the cue sheets and the folder's own name. A pure function
// of the files and the folder's place, so a reader thread can make it ahead of the look thread.
#include "library/scan/freshalbum.h"

#include "library/names/variousartists.h"
#include "library/library.h"
#include "library/scan/cuesheet.h"
#include "library/scan/discnumbers.h"
#include "library/scan/folderfiles.h"
#include "library/scan/genrenames.h"
#include "library/scan/lookreaders.h"
#include "library/scan/names.h"
#include "library/scan/readerstop.h"
#include "library/scan/scanfolder.h"
#include "common/encodings/textrepair.h"
#include "common/constants.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace velmora::scan {

namespace {

const QString kTitle = QStringLiteral("title");
const QString kArtist = QStringLiteral("artist");
const QString kPath = QStringLiteral("path");
const QString kDisc = QStringLiteral("disc");

// The album names that cue sheets give: the first non-empty value of each over all sheets.
struct CueNames
{
    QString title;
    QString performer;
    QString genre;
    // Each field is filled on its own, so the title may come from the first sheet and the genre
    // from the second; a value once set is not replaced.
    void take(const QString &t, const QString &p, const QString &g)
    {
        if (title.isEmpty())
            title = t;
        if (performer.isEmpty())
            performer = p;
        if (genre.isEmpty())
            genre = g;
    }
};

// Stamps every entry of one sheet with its disc number before adding it. The sheet is taken by
// value, so the caller's list stays as it was.
void appendDisc(QVariantList &tracks, QVariantList sheet, int disc)
{
    for (QVariant &t : sheet) {
        QVariantMap entry = t.toMap();
        entry.insert(kDisc, disc);
        tracks.append(entry);
    }
}

} // namespace

// Sources are tried in order: cue sheets beside the music, sheets inside the audio files, then the
// plain files. Tracks come from the first source that yields some. Names are settled afterwards,
// since the title depends on how many discs were found, and track titles are cleaned last against
// the settled names.
FreshAlbum freshAlbum(const QString &folder, const QString &root, const QString &word, const QString &fallbackGenre,
                      FolderReading &reading)
{
    const FileReads reads = reading.reads();
    const QFileInfoList &files = reading.files();
    const QString audioFile = firstAudioFileOf(files);

    // Each file is opened once: the first serves the album and its own track.
    FileTags tags;
    // Without an audio file the tags stay empty and no cue sheet is read, so the names come from
    // the folder.
    if (!audioFile.isEmpty())
        tags = reads(audioFile).tags;

    // Cue sheets beside the music, then sheets kept inside the audio files.
    const auto lengthOf = [&reads](const QString &path) { return reads(path).lengthMs; };
    CueNames cue;
    QVariantList tracks;
    int discs = 0;
    if (!audioFile.isEmpty()) {
        QSet<QString> usedPaths;
        for (const QString &sheetPath : cueSheetsOf(files)) {
            if (readerStopped())
                break;
            QByteArray bytes;
            if (!reading.cueSheet(sheetPath, &bytes))
                continue;
            QString t, p, g;
            const QVariantList sheet =
                readCueSheet(decodeTextBytes(bytes), folder, sheetPath, t, p, g, QString(), lengthOf);
            // Names are taken before the sheet is judged, so a sheet whose tracks are dropped
            // below can still name the album.
            cue.take(t, p, g);
            bool reused = false;
            // The sheet's paths are gathered apart and joined to usedPaths only once it is
            // accepted. Tracks of one sheet sharing a single audio file therefore don't count as
            // reuse, while a second sheet naming a file already used is dropped whole.
            QSet<QString> paths;
            for (const QVariant &track : sheet) {
                const QString path = track.toMap().value(kPath).toString();
                reused = reused || usedPaths.contains(path);
                paths.insert(path);
            }
            if (reused || sheet.isEmpty())
                continue;
            usedPaths.unite(paths);
            // The number rises only for accepted sheets, so discs count 1, 2, 3 without gaps when
            // a sheet between them is dropped.
            appendDisc(tracks, sheet, ++discs);
        }
        if (tracks.isEmpty()) {
            QFileInfoList audio;
            for (const QFileInfo &info : files) {
                const QString suffix = info.suffix().toLower();
                if (suffix != QLatin1String("iso") && velmora::audioExtensions.contains(suffix))
                    audio << info;
            }
            // Only folders of one to four audio files are searched for embedded sheets; with five
            // or more the tracks come from the plain files.
            if (!audio.isEmpty() && audio.size() <= 4) {
                QSet<QString> texts;
                for (const QFileInfo &info : audio) {
                    const QString text = reads(info.absoluteFilePath()).cueSheet;
                    // The same sheet text kept in several files counts as one disc.
                    if (text.isEmpty() || texts.contains(text))
                        continue;
                    QString t, p, g;
                    const QVariantList sheet = readCueSheet(text, folder, info.absoluteFilePath(), t, p, g,
                                                            info.absoluteFilePath(), lengthOf);
                    if (sheet.isEmpty())
                        continue;
                    // The text is remembered only after it gave tracks, so one that gave none is
                    // tried again with the next file that carries it. Unlike the sheets beside the
                    // music, an embedded sheet without tracks gives no names either.
                    texts.insert(text);
                    cue.take(t, p, g);
                    appendDisc(tracks, sheet, ++discs);
                }
            }
        }
    }

    // Album names.
    QString title = cue.title.isEmpty() ? tags.album : cue.title;
    QString artist = cue.performer.isEmpty() ? tags.artist : cue.performer;
    // A cleared name is not lost: the later steps fill it from the files' majority or the folder's
    // name.
    if (isPlaceholderTag(title))
        title.clear();
    artist = withoutTrailingRemark(artist);
    if (velmora::isVariousArtists(artist))
        artist = QStringLiteral("Various Artists");
    else if (isPlaceholderTag(artist))
        artist.clear();

    QString genre = cue.genre.isEmpty() ? tags.genre : cue.genre;
    // A genre that is merely the artist's name over again is refused, so the artist must be
    // settled before this test.
    if (!genre.isEmpty() && !isPlaceholderTag(genre) && !isJunkGenre(genre) && !sameSortName(genre, artist))
        genre = canonicalGenre(genre);
    else
        genre = fallbackGenre;
    // The canonical form is tested again, because it too may be empty or junk. The fallback itself
    // is used as it stands, even when empty.
    if (genre.isEmpty() || isJunkGenre(genre))
        genre = fallbackGenre;

    bool mixtape = false;
    QString majTitle;
    QVariantMap mixGenres;
    int mixArtists = 0;
    if (!tracks.isEmpty()) {
        // A single sheet was stamped as disc 1 above; the number comes off again, as it says
        // nothing in an album of one disc.
        if (discs < 2) {
            for (QVariant &t : tracks) {
                QVariantMap entry = t.toMap();
                entry.remove(kDisc);
                t = entry;
            }
        }
        if (!title.isEmpty()) {
            if (discs >= 2) {
                title = withoutDiscMarker(title);
            } else {
                // Only the answer is wanted here, so the call works on a copy and the cue tracks
                // keep their entries unchanged.
                QVariantList probe = tracks;
                if (applyFileNameDiscs(probe))
                    title = withoutDiscMarker(title);
            }
        }
    } else {
        FolderTally tally;
        tracks = reading.plainTracks(tally);
        if (readerStopped())
            return FreshAlbum(); // cut short: not made, so never taken
        const bool severalDiscs = applyFileNameDiscs(tracks);
        // A cue title can exist even here, from a sheet that gave no tracks; it then rules out
        // both the majority title and the mixtape guess. Otherwise the majority over all files
        // replaces the first file's album tag.
        if (cue.title.isEmpty()) {
            title = majorityAlbumTitle(tally);
            // At least five files must carry an album tag: four are too few for the guess. For a
            // mixtape the title found is kept in majTitle, while title and artist are emptied so
            // that the folder names the album.
            if (tally.filesWithAlbum >= 5 && isMixtapeFolder(tally, QFileInfo(folder).fileName(), &title)) {
                mixtape = true;
                majTitle = title;
                title.clear();
                for (auto it = tally.genreCounts.cbegin(); it != tally.genreCounts.cend(); ++it)
                    mixGenres.insert(it.key(), it.value());
                mixArtists = tally.artistKeys.size();
                artist.clear();
            }
        }
        if (!title.isEmpty() && severalDiscs)
            title = withoutDiscMarker(title);
    }

    // Names from the folder for whatever the tags left empty.
    const QFileInfo naming = albumNamingFolder(QFileInfo(folder), root);
    const bool bothKnown = !title.isEmpty() && !artist.isEmpty();
    if (title.isEmpty() || artist.isEmpty()) {
        QString folderArtist, folderTitle;
        // Both names are split out, but only an empty one is taken: a tagged title stays while a
        // missing artist comes from the folder.
        splitFolderName(naming.fileName(), QFileInfo(naming.absolutePath()).fileName(), &folderArtist, &folderTitle);
        if (title.isEmpty())
            title = folderTitle;
        if (artist.isEmpty())
            artist = folderArtist;
    }
    if (bothKnown || !title.isEmpty() || !artist.isEmpty()) {
        const QString foldedAlbum = Library::fold(title);
        const QString foldedArtist = Library::fold(artist);
        for (QVariant &t : tracks) {
            if (readerStopped())
                break;
            QVariantMap entry = t.toMap();
            const QString old = entry.value(kTitle).toString();
            const QString cleaned = cleanTrackTitle(old, foldedAlbum, foldedArtist);
            if (cleaned != old) {
                entry.insert(kTitle, cleaned);
                t = entry;
            }
        }
    }

    // The first audio file alone decides the badge, except that a DSD album of two or more tracks
    // has the rates of its tracks compared, with this badge as the fallback.
    QString badge = formatWord(word, tags.sampleRate, tags.alac);
    if (badge.startsWith(QLatin1String("DSD")) && tracks.size() >= 2)
        badge = dsdRateRange(tracks, folder, badge, reads);

    FreshAlbum album;
    album.made = true;
    album.root = root;
    album.word = word;
    album.fallbackGenre = fallbackGenre;
    album.title = std::move(title);
    album.artist = std::move(artist);
    album.genre = std::move(genre);
    album.tracks = std::move(tracks);
    album.mixtape = mixtape;
    album.majTitle = std::move(majTitle);
    album.mixGenres = std::move(mixGenres);
    album.mixArtists = mixArtists;
    album.badge = std::move(badge);
    finishAlbum(album, naming, root);
    return album;
}

// Works on the record in place, and the order matters: the album's title and artist must be final
// before track artists are compared with the artist at the end.
void finishAlbum(FreshAlbum &album, const QFileInfo &naming, const QString &root)
{
    QString &title = album.title;
    QString &artist = album.artist;
    QVariantList &tracks = album.tracks;
    const bool mixtape = album.mixtape;
    title = stripWebAddresses(title);
    artist = stripWebAddresses(artist);
    // The title was nothing but a web address, or was empty already. The folder's name is split
    // again, and its whole name is the last resort.
    if (title.isEmpty()) {
        QString folderArtist, folderTitle;
        splitFolderName(naming.fileName(), QFileInfo(naming.absolutePath()).fileName(), &folderArtist, &folderTitle);
        title = stripWebAddresses(folderTitle);
        if (artist.isEmpty())
            artist = stripWebAddresses(folderArtist);
        if (title.isEmpty())
            title = naming.fileName();
    }
    for (QVariant &t : tracks) {
        if (readerStopped())
            break;
        QVariantMap entry = t.toMap();
        const QString trackTitle = stripWebAddresses(entry.value(kTitle).toString());
        // A track title that is only an address is kept, since a track needs some title; a track
        // artist that is only an address is removed instead.
        if (!trackTitle.isEmpty())
            entry.insert(kTitle, trackTitle);
        if (entry.contains(kArtist)) {
            const QString trackArtist = stripWebAddresses(entry.value(kArtist).toString());
            if (trackArtist.isEmpty())
                entry.remove(kArtist);
            else
                entry.insert(kArtist, trackArtist);
        }
        t = entry;
    }
    // Only a title equal to the folder's whole name loses its format word; a title that differs
    // from it keeps its words.
    if (title == naming.fileName())
        title = withoutFormatWord(title);
    // The parent folder is taken for the artist unless it is the root. With root /music,
    // /music/Band/Album looks to "Band", while /music/Album gets no artist this way. The root is
    // compared as given, so it must come as a clean absolute path.
    if (artist.isEmpty() && !mixtape && QDir::cleanPath(naming.absolutePath()) != root)
        artist = stripWebAddresses(cleanFolderTitle(QFileInfo(naming.absolutePath()).fileName()));
    for (QVariant &t : tracks) {
        if (readerStopped())
            break;
        QVariantMap entry = t.toMap();
        if (!entry.contains(kArtist))
            continue;
        const QString trackArtist = entry.value(kArtist).toString();
        // A track keeps its own artist only where it differs from the album's. Case and a trailing
        // remark don't count as a difference: under the album artist "Nina", a track artist "NINA"
        // is removed.
        if (trackArtist.isEmpty() || trackArtist.compare(artist, Qt::CaseInsensitive) == 0
            || withoutTrailingRemark(trackArtist).compare(artist, Qt::CaseInsensitive) == 0) {
            entry.remove(kArtist);
            t = entry;
        }
    }
}

} // namespace velmora::scan
