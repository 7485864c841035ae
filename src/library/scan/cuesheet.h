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
// means it. The lengths of the audio files come from lengthOf when given. Empty when the sheet does not describe the folder's music: no audio track, a track
// without a file, more than 400 tracks, or a folder holding its tracks as separate files already.
QVariantList readCueSheet(const QString &text, const QString &folder, const QString &sheetPath,
                          QString &albumTitle, QString &albumPerformer, QString &genre,
                          const QString &replacementFile = QString(),
                          const std::function<qint64(const QString &)> &lengthOf = {});

// The value of a cue command line: between the first and last double quote, else after the first
// space, trimmed.
QString cueValue(const QString &line);

} // namespace velmora::scan
