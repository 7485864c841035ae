// Library::scanFolder: one music folder read into album records. Unchanged folders come back from
// the library through the reuse index without a file being opened; the others are read from their
// cue sheets and tags, named, and held at the door while their files are still being copied.
#include "library/library.h"

#include "library/names/variousartists.h"
#include "library/checkfile.h"
#include "library/firstrun/firstrun.h"
#include "library/scan/albumrecord.h"
#include "library/scan/cuesheet.h"
#include "library/scan/discalbums.h"
#include "library/scan/discnumbers.h"
#include "library/scan/filetags.h"
#include "library/scan/freshalbum.h"
#include "library/scan/folderfiles.h"
#include "library/scan/genrenames.h"
#include "library/scan/joindiscs.h"
#include "library/scan/look.h"
#include "library/scan/lookreaders.h"
#include "library/scan/names.h"
#include "library/scan/scanfolder.h"
#include "common/encodings/textrepair.h"
#include "common/constants.h"
#include "audio/discs/bluray.h"
#include "audio/discs/cdimage.h"
#include "audio/discs/dvdaudio.h"
#include "audio/discs/sacd.h"

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QThread>
#include <QtCore/QUrl>

#include <algorithm>

using namespace velmora::scan;

namespace {

const QString kTitle = QStringLiteral("title");
const QString kArtist = QStringLiteral("artist");
const QString kPath = QStringLiteral("path");
const QString kDisc = QStringLiteral("disc");

// Seven days in milliseconds, 7 × 24 × 3600 × 1000. At the door a folder changed less than this
// long ago counts as recent.
constexpr qint64 kWeekMs = 604800000;
// Just under ten seconds, in nanoseconds, summed over the look in stats->probeNs. It is compared
// before a probe starts, so the last probe may run past it.
constexpr qint64 kProbeBudgetNs = 9999999999LL;

// Everything strictly above a folder with music, up to and including the music folder.
QSet<QString> musicAncestors(const Walked &walked, const QString &root)
{
    // With the root /home/music, the folder /home/music/A/B adds /home/music/A and /home/music;
    // the next cut gives /home, which is shorter than the root and ends the climb. The folder
    // itself is not added on its own account, only if other music lies below it.
    QSet<QString> ancestors;
    for (auto it = walked.formats.cbegin(); it != walked.formats.cend(); ++it) {
        QString path = it.key();
        int cut;
        while ((cut = path.lastIndexOf(QLatin1Char('/'))) > 0) {
            path.truncate(cut);
            // Comparing lengths is enough because each cut path is a prefix of a folder under the
            // root. It relies on the walk's paths and the root being written the same way.
            if (path.size() < root.size())
                break;
            ancestors.insert(path);
        }
    }
    return ancestors;
}

// Whether a folder strictly above this one, the root included, is covered. The folder itself is
// not tested, so a covered folder does not rule itself out here.
bool underCovered(const QString &folder, const QString &root, const QSet<QString> &covered)
{
    QString path = folder;
    int cut;
    while (path.size() > root.size() && (cut = path.lastIndexOf(QLatin1Char('/'))) > 0) {
        path.truncate(cut);
        if (path.size() < root.size())
            break;
        if (covered.contains(path))
            return true;
    }
    return false;
}

// The record a Blu-ray album shows, from its first track.
int firstRecordOf(const QVariantList &made)
{
    // An empty list or an album without tracks falls through the default values to 0, so no
    // separate check is needed.
    const QVariantList tracks = made.value(0).toMap().value(QStringLiteral("tracklist")).toList();
    return tracks.value(0).toMap().value(QStringLiteral("record")).toInt();
}

// Tracks and names of an SACD image's album: the stereo area when there is one.
void sacdRecordParts(const sacd::Disc &disc, const QString &folder, const QString &image, const QFileInfo &naming,
                     const QString &fallbackGenre, QString *title, QString *artist, QString *genre, QVariantList *tracks)
{
    // Area 0 is the stereo one and area 1 the multichannel one. Area 1 is taken without a test, so
    // the caller must come with at least one valid area, as scanFolder does.
    const bool hasStereo = disc.areas[0].valid;
    const int area = hasStereo ? 0 : 1;
    const int mch = disc.areas[1].valid ? disc.areas[1].channels : 0;
    const QList<sacd::Track> &list = disc.areas[area].tracks;
    for (int i = 0; i < list.size(); ++i) {
        const sacd::Track &t = list.at(i);
        // A track without a usable name is numbered from 1 for display, while the "track" field
        // below keeps the index from 0.
        QString name = decodeTextBytes(t.title).trimmed();
        if (name.isEmpty())
            name = QStringLiteral("Track %1").arg(i + 1);
        QVariantMap entry;
        entry.insert(kTitle, name);
        // There are 75 frames to a second. A track of 3 min 20 s and 45 frames gives 200 × 1000 +
        // 45 × 1000 / 75 = 200600 ms.
        entry.insert(QStringLiteral("time"),
                     timeText((qint64(t.lengthMinutes) * 60 + t.lengthSeconds) * 1000 + qint64(t.lengthFrames) * 1000 / 75));
        // Each track has the whole image as its path; the area and the track index are what tell
        // the tracks apart.
        entry.insert(kPath, image);
        entry.insert(QStringLiteral("iso"), image);
        entry.insert(QStringLiteral("sacd"), true);
        entry.insert(QStringLiteral("area"), area);
        entry.insert(QStringLiteral("track"), i);
        // Written even when the stereo area is listed, so the record still tells that a
        // multichannel area exists; 0 means there is none.
        entry.insert(QStringLiteral("mchChannels"), mch);
        entry.insert(QStringLiteral("hasStereo"), hasStereo);
        tracks->append(entry);
    }
    *title = decodeTextBytes(disc.albumTitle).trimmed();
    // A placeholder is emptied rather than kept, so that the folder's name can take its place
    // below.
    if (isPlaceholderTag(*title))
        title->clear();
    *artist = withoutTrailingRemark(decodeTextBytes(disc.albumArtist).trimmed());
    // Tested before the placeholder check, so the various spellings end as one fixed name instead
    // of being cleared.
    if (velmora::isVariousArtists(*artist))
        *artist = QStringLiteral("Various Artists");
    else if (isPlaceholderTag(*artist))
        artist->clear();
    // The folder's name and its parent's fill in only what the disc left empty; a title or artist
    // read from the disc is kept.
    if (title->isEmpty() || artist->isEmpty()) {
        QString folderArtist, folderTitle;
        splitFolderName(naming.fileName(), QFileInfo(naming.absolutePath()).fileName(), &folderArtist, &folderTitle);
        if (title->isEmpty())
            *title = folderTitle;
        if (artist->isEmpty())
            *artist = folderArtist;
    }
    // The disc's own genre wins and is brought to its canonical form; the fallback is used just as
    // the caller gave it.
    const QString g = QString::fromLatin1(disc.genre).trimmed();
    *genre = g.isEmpty() ? fallbackGenre : canonicalGenre(g);
    Q_UNUSED(folder);
}

} // namespace

// Two passes over the same walk: music and disc folders first, then disc images, with the joining
// of disc folders in between. An empty list comes back when the walk fails or the look is set
// aside, whereas a stop of the librarian returns the records gathered so far. Reuse needs both
// reuse and stored; fresh, stats, arriving, walkedIn and readers may each be null.
QVariantList Library::scanFolder(const QString &dirIn, const QString &fallbackGenre, const ReuseIndex *reuse,
                                 const QHash<QString, qint64> *stored, QHash<QString, qint64> *fresh,
                                 ScanStats *stats, const QSet<QString> *arriving, Walked *walkedIn,
                                 LookReaders *readers)
{
    const QString root = QDir::cleanPath(QDir(dirIn).absolutePath());
    Walked walked;
    // A walk made beforehand is moved out of the caller's object, which is then reset to an empty
    // one; the caller must not expect its folders there afterwards.
    if (walkedIn) {
        walked = std::move(*walkedIn);
        *walkedIn = Walked();
    } else if (!walkFolder(this, root, walked)) {
        return {};
    }
    if (stats) {
        for (const QString &path : walked.undecodable)
            skipWithReason(*stats, path,
                           tr("its name is not valid UTF-8 text, so it cannot be opened; renaming it brings it in"));
    }

    // The helpers below that follow reuse or stored do not test them for null. They may be called
    // only where this flag holds, or where hasRow does, which includes it.
    const bool canReuse = reuse && stored;
    // Set aside means that this pass is given up while the librarian goes on: the records are
    // dropped and an empty list is returned. A stop of the librarian is kept apart because it ends
    // the loops but keeps what was read.
    const auto setAside = [this]() { return m_look->leaveOrStopRequested() && !librarianStopped(); };
    // Reading a disc may take seconds: never on the window's thread, where the look takes them instead.
    const bool discsHere = QThread::currentThread() != thread();
    // Passed into the Blu-ray read. It does not say which kind of stop was asked for; readBluray
    // sorts that out when the read returns.
    const std::function<bool()> discStop = [this]() { return m_look->leaveOrStopRequested(); };
    const QSet<QString> ancestors = musicAncestors(walked, root);
    // Folders below a covered one are passed over, claimed ones came back inside a joined album,
    // and zeroCount holds those whose stored row has no tracks.
    QSet<QString> covered, claimed, zeroCount;
    QVariantList records;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();

    const auto writeSignature = [fresh](const QString &path, qint64 signature) {
        if (fresh)
            fresh->insert(path, signature);
    };
    // A folder with other music folders below it is left uncovered, or those would be passed over.
    // With tracks in both A and A/Live, A is an ancestor, so Live still gets its turn.
    const auto cover = [](const QString &path, bool ancestor, QSet<QString> &set) {
        if (!ancestor)
            set.insert(path);
    };
    // On false nothing has been added to records, fresh or stats, so the caller can go on and read
    // the folder as if reuse had not been tried.
    const auto reuseRecord = [&](const QString &path, qint64 signature) -> bool {
        QVariantMap record = reuse->load ? reuse->load(path) : QVariantMap();
        if (record.isEmpty())
            return false;
        record.insert(kPath, path);
        setColours(record);
        records.append(record);
        // The unchanged signature is handed on as well, so fresh covers reused folders and not
        // just those read now.
        writeSignature(path, signature);
        if (stats)
            ++stats->reused;
        return true;
    };

    const auto atTheDoor = [arriving](const QString &folder) { return arriving && arriving->contains(folder); };
    // A set of disc folders stored as one joined album: only the album's own row is stored (the
    // members' rows went when they were joined) and no member is still arriving.
    const auto storedAsOneAlbum = [&](const QStringList &members, const QString &albumPath) {
        return std::none_of(members.cbegin(), members.cend(), [&](const QString &m) {
            return atTheDoor(m) || (m != albumPath && reuse->rows.contains(m));
        });
    };
    // The stored album's tracks lie in exactly the disc folders that hold music now: a disc copied
    // in with its old time kept, or an older disc removed, leaves the newest time of the set as it was.
    const auto storedWithEveryDisc = [&](const QStringList &members, const QString &albumPath) {
        // Without this callback the disc folders cannot be compared, and the signature and row
        // checks alone decide.
        if (!reuse->trackFolders)
            return true;
        QSet<QString> withMusic;
        for (const QString &m : members) {
            if (walked.formats.contains(m))
                withMusic.insert(m);
        }
        return reuse->trackFolders(albumPath) == withMusic;
    };
    // The disc folders of one album that the walk found music in: side by side, or below an album
    // folder that holds no music itself. Fewer than two: the folder stands alone.
    const auto discSetOf = [&](const QString &folder) {
        QStringList members = discSiblingFolders(folder);
        // The second way to find a set, tried when there are no siblings: the name starts with a
        // disc number and the parent holds no music. The root is ruled out as a parent, so
        // numbered folders directly in it are not taken for discs of one album.
        const QString parent = QFileInfo(folder).path();
        if (members.size() < 2 && discNumberAtStart(QFileInfo(folder).fileName()) >= 1 && parent != root
            && parent.size() > root.size() && !walked.formats.contains(parent))
            members = discSubfolders(parent);
        QStringList withMusic;
        for (const QString &m : std::as_const(members)) {
            if (walked.formats.contains(m))
                withMusic << m;
        }
        return withMusic.size() >= 2 ? withMusic : QStringList();
    };
    // A disc folder comes back on its own only when every disc of its album is stored on its own
    // and unchanged: the album is then read as it was, not joined. Otherwise every disc is read,
    // so that the join has all of their tracks (a reused record carries no track list).
    const auto everyDiscStoredApart = [&](const QString &folder) {
        const QStringList members = discSetOf(folder);
        // For a folder that stands alone the list is empty and all_of answers true, so this check
        // does not hold back an ordinary album.
        return std::all_of(members.cbegin(), members.cend(), [&](const QString &m) {
            const auto it = reuse->rows.constFind(m);
            // A missing signature reads as -1. A disc also fails when it has no row, has no tracks
            // or is still arriving, and one failing disc sends the whole set to be read.
            return it != reuse->rows.cend() && it->trackCount >= 1 && !atTheDoor(m)
                   && stored->value(m, -1) == expectedPlainSignature(folderModifiedMs(m), it->trackCount);
        });
    };

    // A Blu-ray folder or image read whole: its records go in, or its reason to be passed over.
    enum class AfterDisc { Next, Stop, Abandon };
    const auto readBluray = [&](const QString &path, const QFileInfo &info, qint64 mtime) {
        QString problem;
        const QVariantList made = blurayAlbumRecord(path, info, &problem, discStop);
        // Asked before the result is looked at: an interrupted read may also come back empty, and
        // must not be listed as a skipped disc.
        if (setAside())
            return AfterDisc::Abandon;
        if (librarianStopped())
            return AfterDisc::Stop;
        if (made.isEmpty()) {
            if (stats)
                skipWithReason(*stats, path, problem);
            return AfterDisc::Next;
        }
        // One disc may give several records. They are all counted, but a single signature is
        // written for the path.
        records += made;
        m_look->countFreshRecords(int(made.size()));
        if (stats)
            stats->made += int(made.size());
        // The number of the record shown goes into the signature besides the time, which is why
        // Blu-ray reuse has its own helper instead of the plain comparison.
        writeSignature(path, bluraySignature(path, mtime, firstRecordOf(made)));
        return AfterDisc::Next;
    };

    for (const QString &folder : walked.folders) {
        // Counted before the tests below, so folders that are then passed over are included.
        if (stats)
            ++stats->seen;
        if (claimed.contains(folder) || covered.contains(root) || underCovered(folder, root, covered))
            continue;

        // Handled before the folder's format is looked at. The disc folder is covered without
        // asking about ancestors, so nothing inside it is read as an album of its own, even when
        // the disc is left for the look.
        if (walked.discs.value(folder).bdmv) {
            if (librarianStopped())
                break;
            if (setAside())
                return {};
            covered.insert(folder);
            if (!discsHere) {
                m_look->leaveDiscForLook(folder);
                continue;
            }
            // The helper is given fresh and stats itself, so a kept record needs no signature or
            // count here. A null reuse tells it that there is nothing to reuse.
            const QVariantMap kept = reusedBlurayRecord(folder, canReuse ? reuse : nullptr, stored, fresh, stats);
            if (!kept.isEmpty()) {
                records.append(kept);
                continue;
            }
            const AfterDisc after = readBluray(folder, QFileInfo(folder), folderModifiedMs(folder));
            if (after == AfterDisc::Abandon)
                return {};
            if (after == AfterDisc::Stop)
                break;
            continue;
        }
        if (librarianStopped())
            break;

        const bool hasRow = canReuse && reuse->rows.contains(folder);
        const StoredRow row = hasRow ? reuse->rows.value(folder) : StoredRow();
        // Remembered for the end, where the signature of such a folder is shifted if one was
        // written.
        if (hasRow && row.trackCount <= 0)
            zeroCount.insert(folder);

        QString word = walked.formats.value(folder);
        if (word.isEmpty()) {
            // A folder above disc subfolders may stand for the whole album.
            if (hasRow) {
                // A folder without music of its own is judged by the newest time among its disc
                // subfolders. It must be above 0 and equal the stored one; a missing entry reads
                // as -1 and so cannot match.
                const qint64 signature = latestDiscSubfolderTime(folder);
                if (signature > 0 && signature == stored->value(folder, -1) && row.trackCount >= 1
                    && storedAsOneAlbum(discSubfolders(folder), folder) && reuseRecord(folder, signature)) {
                    // The album now stands for its discs, so they are claimed to keep the loop
                    // from adding them again later.
                    for (const QString &disc : discSubfolders(folder)) {
                        claimed.insert(disc);
                        cover(disc, ancestors.contains(disc), covered);
                    }
                }
            }
            // Reused or not, there is nothing to read in the folder itself. If it was not reused,
            // its discs are read on their own turns and joined after the loop.
            continue;
        }
        if (setAside())
            return {};

        const int done = m_look->countScanDone();
        m_look->noteBeat(false);
        // Progress is sent for the first folder and then for each eighth one, and only in a look
        // that has set its start time.
        if (stats && stats->lookStartMs > 0 && (done == 1 || done % 8 == 0)) {
            const int total = scanTotal();
            const qint64 elapsed = QDateTime::currentMSecsSinceEpoch() - stats->lookStartMs;
            int eta = -1;
            // The estimate waits for 24 folders and more than 1.5 seconds; until then -1 is sent.
            // With 24 of 120 done in 6000 ms, 250 ms a folder times the 96 left gives 24 seconds.
            if (done >= 24 && elapsed > 1500 && done < total)
                eta = int(double(elapsed) / double(done) * double(total - done) / 1000.0);
            setProgress(QStringLiteral("albums"), done, total, eta);
        }

        const qint64 mtime = folderModifiedMs(folder);
        if (canReuse) {
            // Side-by-side discs come back as the one album stored under the first of them,
            // whichever of them the walk meets first.
            const QStringList siblings = discSiblingFolders(folder);
            if (siblings.size() >= 2) {
                const QString first = siblings.first();
                const StoredRow firstRow = reuse->rows.value(first);
                const qint64 signature = latestDiscSiblingTime(first);
                // reuseRecord must stay last in the chain: it appends to records, and the
                // short-circuit keeps it from running until the other conditions hold.
                if (reuse->rows.contains(first) && signature >= 1 && signature == stored->value(first, -1)
                    && firstRow.trackCount >= 1 && storedAsOneAlbum(siblings, first)
                    && storedWithEveryDisc(siblings, first) && reuseRecord(first, signature)) {
                    for (const QString &sibling : siblings) {
                        claimed.insert(sibling);
                        cover(sibling, ancestors.contains(sibling), covered);
                    }
                    continue;
                }
            }
            // Without a row this is worked out from a default StoredRow and means nothing; hasRow
            // in the test below discards it.
            const qint64 signature = expectedPlainSignature(mtime, row.trackCount);
            if (hasRow && signature == stored->value(folder, -1) && row.trackCount >= 1
                && everyDiscStoredApart(folder) && reuseRecord(folder, signature)) {
                cover(folder, ancestors.contains(folder), covered);
                continue;
            }
        }

        // Read afresh, from what the readers read ahead or from the files now. One listing serves
        // the first file, the cue sheets and the tracks.
        std::unique_ptr<FolderReading> reading;
        // Declared after the reading, so it goes first and hands the reading over, at every way out.
        struct HandOver
        {
            // A reference, so the destructor sees what the variable holds at the end of the turn:
            // a reading taken from the readers, one made here, or null.
            std::unique_ptr<FolderReading> &reading;
            LookReaders *readers;
            ~HandOver()
            {
                if (readers)
                    readers->letGo(std::move(reading));
            }
        } handOver{reading, readers};
        if (readers) {
            // The callback first lets the wait for music run, then answers false once the
            // librarian is stopped or the look is set aside.
            reading = readers->take(folder, [this, &setAside]() {
                m_look->waitForMusic();
                return !librarianStopped() && !setAside();
            });
            // No reading can mean three things: a librarian stop leaves the loop with the records
            // kept, a look set aside drops them, and otherwise this thread reads the folder
            // itself.
            if (!reading && librarianStopped())
                break;
            if (!reading && setAside())
                return {};
        }
        if (!reading)
            reading = std::make_unique<FolderReading>(folder);
        const FileReads reads = reading->reads();
        const QFileInfoList &files = reading->files();
        const QString audioFile = firstAudioFileOf(files);
        sacd::Disc sacdDisc;
        bool sacdAlbum = false;
        if (word == QLatin1String("iso")) {
            if (!discsHere) {
                m_look->leaveDiscForLook(folder);
                continue;
            }
            const QString image = isoImageIn(folder);
            // The image is opened only if one was found. sacdAlbum can still turn false below,
            // when neither area holds its audio.
            sacdAlbum = !image.isEmpty() && sacd::open(sacdDisc, QFile::encodeName(image).toStdString());
            bool sacdDamaged = false;
            if (sacdAlbum) {
                // An area whose tables do not lead to its audio would be listed and then play nothing.
                for (int i = 0; i < 2; ++i) {
                    if (!sacd::areaHolds(sacdDisc, i))
                        sacdDisc.areas[size_t(i)].valid = false;
                }
                sacdAlbum = sacdDisc.areas[0].valid || sacdDisc.areas[1].valid;
                // Set only for an image that opened as an SACD but has no usable area left, so
                // that the skip reason can differ from that of an image of another kind.
                sacdDamaged = !sacdAlbum;
            }
            // With loose audio beside the image, a playable SACD wins. Otherwise the folder is
            // read as an ordinary one under the format of its first audio file: 01.FLAC turns the
            // word from iso into flac.
            if (!audioFile.isEmpty()) {
                if (sacdAlbum)
                    qInfo().noquote() << QStringLiteral("[scan] %1: a playable SACD image shares this folder with other "
                                                        "audio; the disc is shown and the loose files are not reachable")
                                             .arg(folder);
                else
                    word = QFileInfo(audioFile).suffix().toLower();
            }
            // Both ways out come before the folder is covered, so its subfolders still get their
            // turn.
            if (word == QLatin1String("iso") && !sacdAlbum) {
                // The image pass takes DVD-Audio and Blu-ray images; the folders inside are still read.
                if (!image.isEmpty() && (dvdaudio::isDvdAudioImage(image) || bluray::holdsDisc(image)))
                    continue;
                if (stats)
                    skipWithReason(*stats, folder, isoSkipReason(folder, image, sacdDamaged));
                continue;
            }
        }
        cover(folder, ancestors.contains(folder), covered);
        // The names and tracks: a disc image's here, a plain folder's as a reader made them ahead
        // or now.
        FreshAlbum album;
        if (sacdAlbum) {
            const QFileInfo naming = albumNamingFolder(QFileInfo(folder), root);
            sacdRecordParts(sacdDisc, folder, isoImageIn(folder), naming, fallbackGenre, &album.title, &album.artist,
                            &album.genre, &album.tracks);
            album.badge = QStringLiteral("SACD");
            finishAlbum(album, naming, root);
        } else {
            album = reading->takeFresh(root, word, fallbackGenre);
            // Nothing made ahead, so the album is built now from the same reading.
            if (!album.made)
                album = freshAlbum(folder, root, word, fallbackGenre, *reading);
        }
        if (stats && !audioFile.isEmpty()) {
            // Only a file that was already read is consulted. If the first audio file was not, no
            // claim about its pictures is made and nothing is opened for it.
            if (const FileRead *first = reading->readAlready(audioFile); first && first->pictures == 0)
                stats->withoutPicture.insert(folder);
        }
        const QVariantList &tracks = album.tracks;
        const QString &title = album.title;
        const QString &artist = album.artist;
        const QString &genre = album.genre;
        const bool mixtape = album.mixtape;
        const QString &majTitle = album.majTitle;
        const QVariantMap &mixGenres = album.mixGenres;
        const int mixArtists = album.mixArtists;
        const QString &badge = album.badge;

        // Leaving here writes neither a record nor a signature; the folder goes on the unreadable
        // list instead.
        if (tracks.isEmpty()) {
            qWarning().noquote() << QStringLiteral("[scan] %1: has music files but none could be read now (network or "
                                                   "disk trouble?) — left as it was")
                                        .arg(folder);
            m_look->addUnreadableFolder(folder);
            continue;
        }

        // The door: a folder new to the library, or one that was still arriving, is taken in only
        // when its files are whole.
        const bool wasArriving = arriving && arriving->contains(folder);
        if (stats && (wasArriving || (reuse && !reuse->rows.contains(folder)))) {
            // An unknown time, below 1, is not recent. A time ahead of the clock gives a negative
            // difference and does count as recent.
            const bool recent = mtime >= 1 && now - mtime < kWeekMs;
            // Once the budget is spent, folders come in without a probe, and only the recent ones
            // are counted as not probed.
            if (stats->probeNs > kProbeBudgetNs) {
                if (recent)
                    ++stats->notProbed;
            } else if (mtime >= 1) {
                // An older folder is probed only if it had been waiting at the door. One that is
                // merely new to the library comes in without a probe.
                if (!recent) {
                    if (wasArriving) {
                        QElapsedTimer timer;
                        timer.start();
                        const QString unfinished = velmora::trackFileFor(tracks);
                        stats->probeNs += timer.nsecsElapsed();
                        const velmora::FileCheck check =
                            unfinished.isEmpty() ? velmora::FileCheck() : velmora::checkFile(unfinished);
                        // A folder that waited long enough comes in; found whole, it leaves the door too.
                        if (check.broken)
                            stats->damaged.append({folder, unfinished, check.why});
                        else if (!check.inconclusive)
                            stats->cameIn.append(folder);
                    }
                } else {
                    QString unfinished;
                    // The reader may have sampled the files already. Its answer is used and its
                    // time charged to the same budget, so the files are not probed twice.
                    if (album.holesSampled) {
                        unfinished = album.unfinished;
                        stats->probeNs += album.sampleNs;
                    } else {
                        QElapsedTimer timer;
                        timer.start();
                        unfinished = velmora::trackFileFor(tracks);
                        stats->probeNs += timer.nsecsElapsed();
                    }
                    // The folder is held back by leaving before the record and the signature are
                    // written, so fresh gets no entry for it in this turn.
                    if (!unfinished.isEmpty()) {
                        const QString name = QFileInfo(unfinished).fileName();
                        qInfo().noquote() << QStringLiteral("[scan] %1: not all there yet (%2) — left at the door, it "
                                                            "will come in when its files are whole")
                                                 .arg(folder, name);
                        ++stats->arriving;
                        // This list stops at 200 entries, while arrivingAll and the count take in
                        // each folder held back.
                        if (stats->arrivingFolders.size() < 200)
                            stats->arrivingFolders.append({folder, name});
                        stats->arrivingAll.append({folder, name});
                        continue;
                    }
                    if (wasArriving)
                        stats->cameIn.append(folder);
                }
            }
        }

        QVariantMap record;
        record.insert(kTitle, title);
        record.insert(kArtist, artist);
        record.insert(QStringLiteral("genre"), genre);
        if (mixtape) {
            record.insert(QStringLiteral("mixtape"), true);
            record.insert(QStringLiteral("majTitle"), majTitle);
            record.insert(QStringLiteral("mixGenres"), mixGenres);
            record.insert(QStringLiteral("mixArtists"), mixArtists);
        }
        QString picture;
        // If a helper that works from a reading is set, the picture comes from the listing already
        // in hand; otherwise the folder is searched by path. With neither helper the cover stays
        // empty.
        if (discJoinHelpers().folderPictureOf)
            picture = reading->picture();
        else if (const auto &find = discJoinHelpers().folderPicture)
            picture = find(folder);
        record.insert(QStringLiteral("cover"), picture.isEmpty() ? QString() : QUrl::fromLocalFile(picture).toString());
        record.insert(QStringLiteral("badge"), badge);
        record.insert(kPath, folder);
        record.insert(QStringLiteral("tracklist"), tracks);
        finishRecord(record);
        records.append(record);
        // The cover is taken from the record after finishRecord, so this call gets the value the
        // record really carries.
        m_firstRun->coverFoundDuringScan(record.value(QStringLiteral("cover")).toString(), artist, title,
                                         int(std::count_if(files.cbegin(), files.cend(), [](const QFileInfo &f) {
                                             // The suffix is lowered first, so .FLAC and .flac
                                             // count alike.
                                             return velmora::audioExtensions.contains(f.suffix().toLower());
                                         })),
                                         QString(), QString());
        // Built from the new track count together with the stored row's, and only after the album
        // has passed the door.
        writeSignature(folder, writtenPlainSignature(mtime, tracks.size(), hasRow, row.trackCount));
        m_look->countFreshRecords(1);
        if (stats)
            ++stats->made;
    }

    // This waits for the end of the loop because the discs of an album may be met far apart. It
    // comes before the image pass, so image records take no part in the joining, and before the
    // corrections below, which work on the signatures it leaves in fresh.
    const QStringList joined = joinDiscFolders(records, root, fresh);

    if (fresh) {
        for (const QString &folder : zeroCount) {
            // There may be no entry, for instance when the folder was held at the door or could
            // not be read. Where there is one, 5000 becomes 5002 and no longer equals the plain
            // signature.
            auto it = fresh->find(folder);
            if (it != fresh->end())
                it.value() += 2;
        }
        // Disc folders joined anew can keep the newest time of the album stored there before (a
        // disc copied in with its old time): the new album must still be written, so it is, and
        // it is read once more in the next look.
        for (const QString &path : joined) {
            auto it = fresh->find(path);
            // Only an equal signature is moved: with 5000 stored and 5000 fresh, 5002 is written.
            // One that already differs needs no help.
            if (stored && it != fresh->end() && stored->value(path, -1) == it.value())
                it.value() += 2;
        }
    }

    // The image pass: CD, Blu-ray and DVD-Audio images, each an album of its own.
    for (const QString &folder : walked.folders) {
        // The records of the first pass are complete by now, so a librarian stop returns them,
        // while a look set aside still drops everything.
        if (librarianStopped())
            return records;
        if (setAside())
            return {};
        // Covered and claimed are not asked here: images in a folder that the first pass skipped
        // or reused still get their turn.
        const auto disc = walked.discs.constFind(folder);
        if (disc == walked.discs.cend())
            continue;
        for (const QFileInfo &imageInfo : disc->images) {
            // This leaves only the folder's images; the test at the top of the outer loop, or the
            // end of the function, then returns the records.
            if (librarianStopped())
                break;
            if (setAside())
                return {};
            const QString image = imageInfo.absoluteFilePath();
            if (!discsHere) {
                m_look->leaveDiscForLook(image);
                continue;
            }
            const qint64 mtime = folderModifiedMs(image);
            if (canReuse && reuse->rows.contains(image)) {
                // A DVD-Audio image is stored with 5 added to its time, so 1000 is expected as
                // 1005. This must agree with the signature written for such images further down.
                const qint64 expected = mtime + (reuse->rows.value(image).dvdBadge ? 5 : 0);
                if (stored->value(image, -1) == expected && reuseRecord(image, expected))
                    continue;
            }
            if (cdimage::looksLikeAudioCd(image)) {
                const QList<cdimage::Track> spans = cdimage::trackSpans(image);
                // An audio CD image without track positions cannot become an album. The reason
                // given depends on whether a descriptor file was found beside it.
                if (spans.isEmpty()) {
                    if (stats)
                        skipWithReason(*stats, image,
                                       cdimage::descriptorFor(image).isEmpty()
                                           ? QStringLiteral("an audio CD image with nothing beside it to say where the "
                                                            "tracks are (.mds, .ccd or .cue)")
                                           : QStringLiteral("an audio CD image whose track list could not be read"));
                    continue;
                }
                records.append(cdImageRecord(image, spans));
                writeSignature(image, mtime);
                m_look->countFreshRecords(1);
                if (stats)
                    ++stats->made;
                continue;
            }
            // The plain comparison above does not cover Blu-ray signatures, so they are checked
            // here before the image is opened as a disc.
            const QVariantMap kept = reusedBlurayRecord(image, canReuse ? reuse : nullptr, stored, fresh, stats);
            if (!kept.isEmpty()) {
                records.append(kept);
                continue;
            }
            if (bluray::holdsDisc(image)) {
                const AfterDisc after = readBluray(image, imageInfo, mtime);
                if (after == AfterDisc::Abandon)
                    return {};
                if (after == AfterDisc::Stop)
                    break;
                continue;
            }
            if (dvdaudio::isDvdAudioImage(image)) {
                const dvdaudio::Disc dvd = dvdaudio::readDisc(image);
                // Titles and the extents of the title sets are both needed; if either is empty,
                // check supplies the reason to show.
                if (dvd.titles.isEmpty() || dvd.titleSetExtents.isEmpty()) {
                    if (stats)
                        skipWithReason(*stats, image, dvdaudio::check(image));
                    continue;
                }
                records.append(dvdAudioRecord(image, dvd));
                writeSignature(image, mtime + 5);
                m_look->countFreshRecords(1);
                if (stats)
                    ++stats->made;
                continue;
            }
            // No reader took the image. It is reported only if its size shows a problem, and
            // otherwise passed over without a word.
            if (stats) {
                const QString why = cdImageSizeProblem(image);
                if (!why.isEmpty())
                    skipWithReason(*stats, image, why);
            }
        }
    }
    return records;
}
