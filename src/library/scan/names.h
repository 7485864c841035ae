// Small text functions that turn untidy folder names and tags into an album's title, artist,
// genre and format word. All pure; patterns and word lists are built once and only read.
#pragma once
#include <QtCore/QFileInfo>
#include <QtCore/QString>

namespace velmora::scan {

// "1999", "2024", "7", "07" (trimmed); not "123", "1899" or "2100".
bool isYearOrSmallNumber(const QString &text);

// Same artist key (leading article, case, marks and punctuation ignored); false for a name
// without one.
bool sameSortName(const QString &text, const QString &name);

// Title from a folder name: bracketed parts and @tags@ out, trailing dashes out; empty when only a
// year or small number is left.
QString cleanFolderTitle(const QString &name);

// "CD2", "disc 02", "[Disk 1]", "(CD 3)", "диск 1" taken out; unchanged when nothing else is left.
QString withoutDiscNumber(const QString &text);

// A trailing format word after white space ("Blue Train dsd128" -> "Blue Train").
QString withoutFormatWord(const QString &text);

// Disc markers with numbers or Roman numerals taken out with their separators; may be empty.
QString withoutDiscMarker(const QString &text);

// A bracketed live, bootleg, demo or remaster remark at the very end; unchanged when nothing else
// is left.
QString withoutTrailingRemark(const QString &text);

// A genre text that names no genre ("Other", "N/A", "Прочее", a lone "?").
bool isJunkGenre(const QString &text);

// A folder name that names a format or medium ("FLAC", "cd", "mp3s"), not an album.
bool isMusicFolderWord(const QString &name);

// The folder whose name names the album: the parent of a music-folder word folder, except directly
// inside the music folder.
QFileInfo albumNamingFolder(const QFileInfo &folder, const QString &musicFolder);

// Short format text from the folder's main suffix and its first file's rate and ALAC flag:
// "SACD", "MP3", "AAC", "DSD64", "44.1kHz", "96kHz", "FLAC".
QString formatWord(const QString &suffix, int sampleRate, bool alac);

// Artist and title from a folder name ("Artist - 1999 - Title [FLAC]"); a disc folder is named by
// its parent's name.
void splitFolderName(const QString &name, const QString &parentName, QString *artist, QString *title);

// Raw text bytes of a disc image as text, trimmed.
QString textFromBytes(const char *bytes, int length);

// Web addresses removed; unchanged when nothing else is left.
QString withoutWebAddresses(const QString &text);

// "m:ss" of a duration (hours not split off); empty when not above 0.
QString minutesSecondsText(qint64 ms);

} // namespace velmora::scan
