// Track lengths for a generated folder that must be about nothing in the album database. Drawn at
// random, four lengths now and then come within a few seconds of a generated release of as many
// tracks (about one four-track folder in fifty at 200,000 releases): such a folder does fit that
// release, and identification rightly offers it. These lengths are drawn again until none fits.
#pragma once
#include "records/albumdbformat.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QRandomGenerator>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <algorithm>
#include <cstdlib>

namespace velmora::bench {

// The lengths of every release of the database by their number, read once.
class KnownLengths
{
public:
    explicit KnownLengths(const QSqlDatabase &db)
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("select secs from tracklist")))
            return;
        while (q.next()) {
            const QList<int> lengths = mb::decodeSeconds(q.value(0).toByteArray());
            QList<int> sorted = lengths;
            std::sort(sorted.begin(), sorted.end());
            m_inOrder[lengths.size()].append(lengths);
            m_sorted[lengths.size()].append(sorted);
        }
    }

    // Whether some release has as many tracks, each within 15 s of these, in order or both sorted.
    bool someReleaseFits(const QList<int> &lengths) const
    {
        QList<int> sorted = lengths;
        std::sort(sorted.begin(), sorted.end());
        return anyClose(m_inOrder.value(lengths.size()), lengths) || anyClose(m_sorted.value(lengths.size()), sorted);
    }

private:
    static bool anyClose(const QList<QList<int>> &releases, const QList<int> &lengths)
    {
        return std::any_of(releases.cbegin(), releases.cend(), [&lengths](const QList<int> &release) {
            for (qsizetype i = 0; i < lengths.size(); ++i) {
                if (std::abs(release.at(i) - lengths.at(i)) > 15)
                    return false;
            }
            return true;
        });
    }

    QHash<qsizetype, QList<QList<int>>> m_inOrder;
    QHash<qsizetype, QList<QList<int>>> m_sorted;
};

// count lengths of 60 to 599 s from draw; drawn again from again while a release fits them, so
// that the draws of every other folder stay as they were.
inline QList<int> unknownLengths(const KnownLengths &known, int count, QRandomGenerator &draw, QRandomGenerator &again)
{
    QList<int> lengths;
    for (int k = 0; k < count; ++k)
        lengths.append(int(draw.bounded(60, 600)));
    for (int tries = 0; tries < 100 && known.someReleaseFits(lengths); ++tries) {
        for (int &s : lengths)
            s = int(again.bounded(60, 600));
    }
    return lengths;
}

} // namespace velmora::bench
