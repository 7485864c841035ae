// Following a track of one version into another: by title near the same place, by length with a
// uniform speed difference corrected, and the readers of a stored track list's lengths and titles.
// Pure computation, any thread.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace velmora::family {

// A track's "time" ("m:ss", "h:mm:ss", "7") in whole seconds, each part that is no number counting 0.
int secondsOfTime(const QString &time);
// One length (whole seconds, 0 when missing) and one title per element of the track list.
void readTracklistTimes(const QByteArray &tracklistUtf8, QList<int> &seconds, QStringList &titles);
// The title of track i as alignment compares it; loose also drops brackets and leading numbers.
QString alignTitleKey(const QStringList &titles, int i, bool loose);
// The track of B that matches track i of A within three places, or -1; pct 2 allows 2 % of length.
int alignOne(const QList<int> &a, int i, const QList<int> &b, const QStringList &aTitles,
             const QStringList &bTitles, int pct);

struct Aligned
{
    int index = -1;
    bool same = false; // the asked track itself was found, not a later one standing in
};
Aligned alignVersionTrack(const QList<int> &a, int i, const QList<int> &b, const QStringList &aTitles,
                          const QStringList &bTitles);

} // namespace velmora::family
