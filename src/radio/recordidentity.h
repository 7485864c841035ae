// How the radio tells records and songs apart across copies and versions, and the traits it
// scores a record on: language, era, compilation names, and the version of a family to play.
#pragma once
#include "radio/stationstate.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace velmora::radio {

// The profile's work identity, else "fp:" folded artist "|" folded title "|" sorted track
// lengths each followed by ",", else "dir:" and the folder.
QString stationKey(StationState &state, const QString &dir);
// Folded album artist "|" folded track title.
QString songKey(const QString &albumArtist, const QString &trackTitle);
// "el" for a record written mostly in Greek letters, else "xx".
QString languageOf(StationState &state, const QString &dir);
// The year a record stands for: the artist's first year in the album database when earlier
// than the record's own; 1900 to 2100, or 0.
int eraOf(StationState &state, const QString &dir, const QString &artist);
// Takes a folded name: empty, a various-artists form, or holding "best ", " ever", "collection".
bool isCompilationName(const QString &folded);
const QStringList &variousArtistKeys();
const QStringList &compilationWords();

// The record's family and, when it is a current part of a box set, its part numbers (else -1).
QString familyPartOf(StationState &state, const QString &dir, int *partFirst, int *partLast);
bool badgeIsLossless(StationState &state, const QString &dir);
// The folder of the record's family to play: its default version (the matching part of a box
// set) when that is on disk and not lossy in place of lossless; dir otherwise.
QString versionToPlay(StationState &state, const QString &dir);

} // namespace velmora::radio
