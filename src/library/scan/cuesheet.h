// Cue sheets: an album kept as one or a few long audio files, cut into tracks.
#pragma once
#include <QtCore/QString>
#include <QtCore/QVariantList>

#include <functional>

namespace velmora::scan {

// Track entries ("title", "artist", "time", "path", "startMs", "endMs") of the sheet's audio
// tracks, with the album title, performer and genre written to the out-strings (always assigned).
// FILE names resolve only inside folder; a file converted since the sheet was written is found by
// its base name. With a replacement file (a sheet kept inside that audio file) every FILE line
// means it. The lengths of the audio files come from lengthOf when given. Empty when the sheet
// does not describe the folder's music: no audio track, a track without a file, more than 400
// tracks, a folder holding its tracks as separate files already, or a track starting below zero,
// past the end of its file or before the track ahead of it in the same file.
QVariantList readCueSheet(const QString &text, const QString &folder, const QString &sheetPath,
                          QString &albumTitle, QString &albumPerformer, QString &genre,
                          const QString &replacementFile = QString(),
                          const std::function<qint64(const QString &)> &lengthOf = {});

// The text of the cue sheet file at path, its bytes turned into text with decodeTextBytes. Empty
// when it is not a regular file, cannot be read, or is larger than any cue sheet (1 MiB: the
// passing over is logged).
QString readCueSheetFile(const QString &path);

// The same file's bytes, undecoded; false where readCueSheetFile gives nothing for that reason.
bool readCueSheetBytes(const QString &path, QByteArray *bytes);

// The value of a cue command line: between the first and last double quote, else after the first
// space, trimmed.
QString cueValue(const QString &line);

} // namespace velmora::scan
