// Writing the listener's corrections into the audio files, with the tags as they were kept first
// in table tag_backup so that every write can be undone. The Library's invokable methods of the
// same names are thin calls into these; all of them run on the GUI thread's connection.
#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtSql/QSqlDatabase>

#include <optional>

namespace velmora::tags {

// Every suffix except "dff" and "iso": TagLib cannot touch DFF files, and a disc image's tags are
// the disc's own. Expects the suffix lower-cased.
bool tagsWritable(const QString &suffix);

// The lower-cased text after the last "." of the file name.
QString lowerSuffixOf(const QString &path);

// The file is there and may be written: the process may, and its write bits are set.
bool fileTakesWrites(const QString &path);

// One file's write through TagLib, into a copy that replaces the file whole, and only while the
// file has not changed since the copy was taken. Without an album artist, ALBUMARTIST becomes the artist; an
// empty album artist removes ALBUMARTIST. True when TagLib saved the file. The path must be the
// file itself, with no other name: a link or a second hard link is refused (see writeTargetOf).
enum class WriteFailure { None, Changed, DiskFull, Other };
bool writeFileTags(const QString &path, const QString &album, const QString &artist, const QString &genre,
                   const QString &title, bool writeTitle, const std::optional<QString> &albumArtist,
                   WriteFailure *failure = nullptr);

// Where a track's tags may be written: the file itself when its path leads through a link to a
// file inside a music folder. Empty with *why set when the file must be left alone.
enum class WriteRefusal { None, Missing, ReadOnly, HardLink, OutsideMusicFolders };
QString writeTargetOf(const QString &path, const QStringList &musicFolders, WriteRefusal *why);

// Called at the named steps of a write with the file's path: a test plays another program
// writing the file meanwhile, or a kill. Null (the default) in the program. Steps: "original-kept"
// (the whole original is beside the library, its row not yet saved), "row-saved", "copy-tagged"
// (the tagged copy is ready beside the file), "copy-made" (a whole copy is ready to replace its
// target).
using TagWriteStepHook = void (*)(const char *step, const QString &path);
void setTagWriteStepHook(TagWriteStepHook hook);

// The hidden working copies a write leaves beside a file when it is killed. Removes the named
// entry of folder when it is one and no write of this process is making it now.
bool isLeftoverCopyName(const QString &name);
bool sweepLeftoverCopy(const QString &folder, const QString &name);
// The same for every hidden entry of folder.
void sweepLeftoverCopies(const QString &folder);
// The folder beside the library that holds the files' originals.
QString originalsFolder(const QSqlDatabase &db);

// fullTracks: the album's tracks with full paths (Library::tracksFor).
// "total" (64-bit), "writable" (int), "blocked" (file names that will not be touched).
QVariantMap fileWriteInfo(const QVariantList &fullTracks);

// Backs up and writes every file of the album at dir (stored form). Empty when done, else one
// sentence for the listener. *filesVisited is set when the loop over the files ran, after which
// the shelves must be told to reload.
// musicFolders: the library's music folders (full paths), inside which a link may lead.
QString writeTagsToFiles(QSqlDatabase &db, const QString &dir, const QStringList &busyPaths,
                         const QStringList &musicFolders, bool *filesVisited);

// Puts the first-saved tags back into every file of the album at dir (stored form) that has a
// backup row. What the library shows and the files carried stays the library's fix.
QString revertFileTags(QSqlDatabase &db, const QString &dir, const QVariantList &fullTracks,
                       const QStringList &busyPaths, const QStringList &musicFolders);

} // namespace velmora::tags
