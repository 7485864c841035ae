/*
 * Puts detail rows into the order the answers show them in, and turns lengths and format names
 * into a clock text and yes-or-no tests, without any shared state.
 */
#include "library/details/detailrows.h"

#include <algorithm>

namespace velmora {

// The larger set of performances sorts first; rows equal in both size and title have no fixed
// order under std::sort.
bool ComposerWorkRow::operator<(const ComposerWorkRow &other) const
{
    if (performances.size() != other.performances.size())
        return performances.size() > other.performances.size();
    return title < other.title; // UTF-16 code units, case-sensitive
}

void sortComposerWorks(QList<ComposerWorkRow> &rows)
{
    std::sort(rows.begin(), rows.end());
}

void sortPerfList(QList<PerfListRow> &rows)
{
    // Rows without a parent, at -1, come before those of parent 0. Within one parent, part numbers
    // 0, 2, 1 come out as 1, 2, 0.
    std::stable_sort(rows.begin(), rows.end(), [](const PerfListRow &a, const PerfListRow &b) {
        if (a.parentPosition != b.parentPosition)
            return a.parentPosition < b.parentPosition;
        const bool aNumbered = a.partNumber > 0, bNumbered = b.partNumber > 0;
        if (aNumbered != bNumbered)
            return aNumbered;
        if (a.partNumber != b.partNumber)
            return a.partNumber < b.partNumber;
        return a.arrival < b.arrival;
    });
}

QString formatClock(qint64 seconds)
{
    const QLatin1Char zero('0');
    // 3599 gives "59:59" and 3600 gives "1:00:00"; the leading unit is not padded, so 65 gives
    // "1:05".
    if (seconds < 3600)
        return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, zero);
    return QStringLiteral("%1:%2:%3").arg(seconds / 3600).arg((seconds / 60) % 60, 2, 10, zero).arg(seconds % 60, 2, 10, zero);
}

bool isVinylFormat(const QString &formatName)
{
    return formatName.contains(QLatin1String("Vinyl"), Qt::CaseInsensitive);
}

bool isDigitalFormat(const QString &formatName)
{
    return formatName.startsWith(QLatin1String("Digital"), Qt::CaseInsensitive);
}

} // namespace velmora
