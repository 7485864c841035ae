// Tags of audio files through TagLib, repaired, and the test that tells placeholder tags
// ("Unknown Artist", "Track 5") from names.
#pragma once
#include <QtCore/QFileInfoList>
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QVariantList>

#include <atomic>
#include <functional>

namespace velmora::scan {

struct TrackTags;

// The album-level tags of one file; empty strings and zeros until read.
struct FileTags
{
    QString artist;      // the album artist when there is one, else the track artist
    QString album;
    QString genre;
    QString title;
    QString trackArtist; // the artist tag as read
    QString albumArtist; // first ALBUMARTIST value
    int sampleRate = 0;  // Hz; the DSD rate for DSD files
    bool alac = false;   // MP4 holding ALAC

    // Never fails: a file TagLib cannot read leaves the record empty. With track, what the track
    // list takes from the same file is read in the same opening.
    static FileTags read(const QString &path, TrackTags *track = nullptr);
};

// What a track entry takes from its file's tags.
struct TrackTags
{
    QString title;  // the title tag, repaired
    QString artist; // the artist tag, repaired
    QString album;  // repaired
    QString genre;  // as tagged, trimmed
    qint64 lengthMs = 0;
};

// Tallies of one folder's tags, from which the album's names are chosen. Keys are case-folded and
// simplified texts.
struct FolderTally
{
    QHash<QString, int> albumCounts;
    QHash<QString, QString> albumSpellings; // first spelling seen per key
    int filesWithAlbum = 0;
    int audioFiles = 0;
    QHash<QString, int> genreCounts;
    QSet<QString> artistKeys;
};

// Everything the reading of a folder takes from one audio file, read in one opening: its album
// tags, its track's tags, the cue sheet kept inside it and its length.
struct FileRead
{
    FileTags tags;
    TrackTags track;
    QString cueSheet; // as embeddedCueSheet gives it
    qint64 lengthMs = 0; // as audioLengthMs gives it
    int pictures = -1; // pictures its tags hold (picturesOf); -1 when TagLib could not open it
};
FileRead readFile(const QString &path);
// The same, always through TagLib: what readFile gives for a file its own FLAC reader takes.
FileRead readFileThroughTagLib(const QString &path);

// Where the reading of a folder takes a file's tags from: the file itself, or a reading made ahead.
using FileReads = std::function<const FileRead &(const QString &path)>;

// One track entry per audio file of a plain folder, in natural order, with the tally added to and
// beats (may be null) raised once per audio file.
QVariantList tracksFromFiles(const QString &folder, FolderTally &tally, std::atomic<int> *beats);
// The same over the folder's files as filesInNaturalOrder listed them; the file at knownPath (when
// given) is not opened again but takes its tags from known.
QVariantList tracksFromFiles(const QFileInfoList &naturalOrder, FolderTally &tally, std::atomic<int> *beats,
                             const QString &knownPath = QString(), const TrackTags *known = nullptr);
// The same with every file's tags taken from reads.
QVariantList tracksFromFiles(const QFileInfoList &naturalOrder, FolderTally &tally, std::atomic<int> *beats,
                             const FileReads &reads);

// "DSD64–128" for DSD tracks of different rates; fallback otherwise. Relative paths are taken
// against folder; the rates come from reads when given, else from the files.
QString dsdRateRange(const QVariantList &tracks, const QString &folder, const QString &fallback,
                     const FileReads &reads = {});

// A tag text that is no name: empty, garbled, a media player's "unknown" in many languages, a
// position word with a number, a lone digit, or a format word.
bool isPlaceholderTag(const QString &text);

// The track title a file name gives: the base name without a leading track number, its line
// breaks and tabs made spaces.
QString titleFromFileName(const QString &completeBaseName);
// A title that names nothing: no more than a number, a position word with a number ("track01",
// "Piste 3") or fewer than three letters.
bool titleSaysNothing(const QString &title);

// Length of an audio file through TagLib in milliseconds; 0 when it cannot be read.
qint64 audioLengthMs(const QString &path);

// The cue sheet kept in an audio file's "CUESHEET" tag; empty when there is none.
QString embeddedCueSheet(const QString &path);

// TagLib 1.13 cannot open DFF or raw ADTS AAC files (DSF goes through the program's own TagLib
// type). A reader for them can be plugged in here; it fills the tags and the length and answers
// whether it read the file. Without one a DFF file gives its rate and length and no tags, and
// the others empty tags and no length.
using FallbackTagReader = bool (*)(const QString &path, FileTags *tags, qint64 *lengthMs);
void setFallbackTagReader(FallbackTagReader reader);

} // namespace velmora::scan
