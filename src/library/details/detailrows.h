// Rows the album details answers are sorted by, and the small readings they share: a clock time
// of a version's length and the two tests of a release's medium.
#pragma once
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace velmora {

// One work of a composer's works: the one played most in the library comes first, then by title.
struct ComposerWorkRow
{
    QString title;
    QSet<QString> performances; // the library's performances of the work ("perfs" is its size)
    QString catno;
    QList<qint64> canons;       // the canonical works the row stands for
    QSet<QString> complete;     // the performances that hold every part
    QStringList dirs;           // at most a few folders, sleeved ones first
    bool operator<(const ComposerWorkRow &other) const;
};
void sortComposerWorks(QList<ComposerWorkRow> &rows);

// One work of the works-performances answer.
struct PerfListRow
{
    qint64 work = 0;
    QString title;
    QString detail;
    int parentPosition = -1; // index of the asked-for parent with several parts; -1 none
    int partNumber = 0;      // number within that parent; 0 none
    int arrival = 0;         // rows made before this one
};
// Parts of one parent together, numbered parts first in number order, then in arrival order.
void sortPerfList(QList<PerfListRow> &rows);

// "m:ss" below an hour, "h:mm:ss" from an hour on.
QString formatClock(qint64 seconds);
// The listener's copy judged by a release's format name, case-insensitively.
bool isVinylFormat(const QString &formatName);
bool isDigitalFormat(const QString &formatName);

} // namespace velmora
