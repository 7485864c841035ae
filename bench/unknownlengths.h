// Track lengths for a generated folder that must be about nothing in the album database. Drawn at
// random, four lengths now and then come within a few seconds of a generated release of as many
// tracks (about one four-track folder in fifty at 200,000 releases): such a folder does fit that
// release, and identification rightly offers it. These lengths are drawn again until none fits.
#pragma once
#include "records/albumdbformat.h"

#include <QtCore/QList>
#include <QtCore/QRandomGenerator>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <algorithm>
#include <cstdlib>

namespace velmora::bench {

// Whether every length of a is within tolerance of b's, in order or both sorted.
inline bool lengthsClose(QList<int> a, QList<int> b, int tolerance)
{
    const auto close = [&] {
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (std::abs(a.at(i) - b.at(i)) > tolerance)
                return false;
        }
        return true;
    };
    if (a.size() != b.size())
        return false;
    if (close())
        return true;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return close();
}

// Whether some release of db has as many tracks as lengths, each within 15 s of them.
inline bool someReleaseFits(const QSqlDatabase &db, const QList<int> &lengths)
{
    int sum = 0;
    for (int s : lengths)
        sum += s;
    const int slack = 15 * int(lengths.size());
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("select t.secs from release r join tracklist t on t.id = r.id where r.ntracks = ? and "
                             "r.dur between ? and ?"));
    q.addBindValue(int(lengths.size()));
    q.addBindValue(sum - slack);
    q.addBindValue(sum + slack);
    if (!q.exec())
        return false;
    while (q.next()) {
        if (lengthsClose(mb::decodeSeconds(q.value(0).toByteArray()), lengths, 15))
            return true;
    }
    return false;
}

// count lengths of 60 to 599 s from draw; drawn again from again while a release fits them, so
// that the draws of every other folder stay as they were.
inline QList<int> unknownLengths(const QSqlDatabase &db, int count, QRandomGenerator &draw, QRandomGenerator &again)
{
    QList<int> lengths;
    for (int k = 0; k < count; ++k)
        lengths.append(int(draw.bounded(60, 600)));
    for (int tries = 0; tries < 100 && someReleaseFits(db, lengths); ++tries) {
        for (int &s : lengths)
            s = int(again.bounded(60, 600));
    }
    return lengths;
}

} // namespace velmora::bench
