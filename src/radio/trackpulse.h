// The pulse of one track of an album's track list, whatever holds it: a plain file, a cue track
// inside a longer file, a DVD-Audio or Blu-ray track, or a track of an SACD area.
#pragma once
#include <QtCore/QJsonObject>
#include <QtCore/QString>

namespace velmora::radio {

// The track's pulse, or -1; paths in the track object are full paths.
double measurePulse(const QJsonObject &track);
// The FFmpeg input that starts at that DVD-Audio track and runs to the end of its title set;
// empty when the disc does not list the track.
QString dvdaInputFor(const QString &image, int number);
// How many DVD-Audio and Blu-ray discs the description caches hold, for the diagnostics.
int cachedDvdaDiscs();
int cachedBlurayDiscs();

} // namespace velmora::radio
