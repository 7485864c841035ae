// Which medium, run of media or whole release of the album database one folder holds, judged
// from track lengths first, then the media's format names, the folder's disc number and, last,
// the track titles. Pure; any thread.
#pragma once
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace velmora::family {

struct PartVerdict
{
    int first = -1;    // medium from 1; 0 the whole release; -1 none
    int last = -1;     // equals first except for "multi-part"
    int of = 0;        // the release's medium count; 0 no total
    bool soft = false; // the medium comes from the disc number alone
    QString why;       // the verdict word; empty when none was reached
};

// Whether the folder's lengths match release tracks index .. index+count-1: no difference above
// largest seconds and a mean difference of at most meanLimit. A release track of no length fails.
bool lengthsFit(const QList<int> &folder, const QList<int> &release, int index, int count, int largest,
                double meanLimit);

// mediumEnds: per medium, the number of tracks of it and all before it. formatNames may be shorter
// than the media. discNumber 0 or less: none.
PartVerdict classifyPart(const QList<int> &folder, const QList<int> &release, const QList<int> &mediumEnds,
                         const QStringList &formatNames, int discNumber);

// The medium whose track titles the folder's titles belong to, when lengths decide nothing.
PartVerdict partByTitles(const QStringList &folderTitles, const QStringList &releaseTitles,
                         const QList<int> &mediumEnds);

} // namespace velmora::family
