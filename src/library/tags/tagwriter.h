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
// empty album artist removes ALBUMARTIST. True when TagLib saved the file.
bool writeFileTags(const QString &path, const QString &album, const QString &artist, const QString &genre,
                   const QString &title, bool writeTitle, const std::optional<QString> &albumArtist);
// Called with the file's path once its tagged copy is ready and before it replaces the file: a
// test plays another program writing the file meanwhile. Null (the default) in the program.
using BeforeReplaceHook = void (*)(const QString &path);
void setBeforeReplaceHook(BeforeReplaceHook hook);

// fullTracks: the album's tracks with full paths (Library::tracksFor).
// "total" (64-bit), "writable" (int), "blocked" (file names that will not be touched).
QVariantMap fileWriteInfo(const QVariantList &fullTracks);

// Backs up and writes every file of the album at dir (stored form). Empty when done, else one
// sentence for the listener. *filesVisited is set when the loop over the files ran, after which
// the shelves must be told to reload.
QString writeTagsToFiles(QSqlDatabase &db, const QString &dir, const QStringList &busyPaths, bool *filesVisited);

// Puts the first-saved tags back into every file of the album that has a backup row.
QString revertFileTags(QSqlDatabase &db, const QVariantList &fullTracks, const QStringList &busyPaths);

} // namespace velmora::tags
