/*
 * Finds where a track of one version sits in another version's track list, from titles and
 * whole-second lengths in which 0 means unknown. alignVersionTrack looks for one speed ratio
 * between the lists, corrects A's lengths by it and lets alignOne search up to three places either
 * side. alignOne tries the exact title first, then the same place, then a close length, and a
 * loosened title last.
 */
#include "audio/compare/trackalignment.h"

#include "records/namefolding.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace velmora::family {

// Each part multiplies what came before by 60, so "1:02:03" goes 1, 62, 3723. The cap after every
// part keeps a large total from growing into the next multiplication, and a negative total ends as
// 0.
int secondsOfTime(const QString &time)
{
    qint64 total = 0;
    if (!time.isEmpty()) {
        for (const QString &part : time.split(QLatin1Char(':'))) {
            bool ok = false;
            const int n = part.trimmed().toInt(&ok);
            total = std::min<qint64>(total * 60 + (ok ? n : 0), std::numeric_limits<int>::max());
        }
    }
    return int(std::clamp<qint64>(total, 0, std::numeric_limits<int>::max()));
}

void readTracklistTimes(const QByteArray &tracklistUtf8, QList<int> &seconds, QStringList &titles)
{
    const QJsonDocument doc = QJsonDocument::fromJson(tracklistUtf8);
    const QJsonArray tracks = doc.isArray() ? doc.array() : QJsonArray();
    seconds.reserve(seconds.size() + tracks.size());
    titles.reserve(titles.size() + tracks.size());
    for (const QJsonValue &t : tracks) {
        const QJsonObject track = t.toObject();
        // An element that is no object still adds 0 and an empty title, which keeps both lists in
        // step with the track numbers.
        seconds << secondsOfTime(track.value(QLatin1String("time")).toString());
        titles << track.value(QLatin1String("title")).toString();
    }
}

// An empty key means the title proves nothing and must not be matched: one character or less, or a
// bare placeholder such as "track 7". Leading numbers are dropped after folding because their
// pattern expects lower case and single spaces.
QString alignTitleKey(const QStringList &titles, int i, bool loose)
{
    static const QRegularExpression bracketed(QStringLiteral("[\\(\\[\\{][^\\)\\]\\}]*[\\)\\]\\}]?"));
    static const QRegularExpression leading(QStringLiteral("^((\\d+|[ivxlc]+)\\s+)+"));
    static const QRegularExpression placeholder(QStringLiteral("^(track|titre|piste|untitled|no title|unknown)?\\s*\\d*$"));
    QString text = i >= 0 && i < titles.size() ? titles.at(i) : QString();
    if (loose)
        text.remove(bracketed);
    text = mb::foldName(text).simplified();
    if (loose)
        text.remove(leading);
    if (text.size() <= 1 || placeholder.match(text).hasMatch())
        return QString();
    return text;
}

namespace {

// The window position whose key equals the asked one, nearest to i, the lower on a tie.
int nearestByKey(const QString &key, int i, int lo, int hi, const QStringList &bTitles, bool loose,
                 const QList<int> *lengthsCheck = nullptr, int a = 0)
{
    int best = -1;
    for (int j = lo; j <= hi; ++j) {
        if (alignTitleKey(bTitles, j, loose) != key)
            continue;
        // Lengths further apart than a quarter of the longer one rule a candidate out: 200 against
        // 260 passes (240 is not above 260), 200 against 270 fails (280 is). An unknown length
        // passes.
        if (lengthsCheck) {
            const int bj = lengthsCheck->value(j);
            if (a > 0 && bj > 0 && 4 * std::abs(a - bj) > std::max(a, bj))
                continue;
        }
        if (best < 0 || std::abs(j - i) < std::abs(best - i))
            best = j;
    }
    return best;
}

} // namespace

int alignOne(const QList<int> &a, int i, const QList<int> &b, const QStringList &aTitles,
             const QStringList &bTitles, int pct)
{
    const int ai = i >= 0 && i < a.size() ? a.at(i) : 0;
    const int lo = std::max(i - 3, 0);
    const int hi = std::min(int(b.size()) - 1, i + 3);
    const QString strict = alignTitleKey(aTitles, i, false);
    if (!strict.isEmpty()) {
        const int j = nearestByKey(strict, i, lo, hi, bTitles, false);
        if (j >= 0)
            return j;
    }
    // The tolerance is 3 s until the percentage gives more: at 2 % a track of 240 s gets 4 s.
    const qint64 scaled = qint64(ai) * pct;
    const int tolerance = scaled > 399 ? int(scaled / 100) : 3;
    if (i >= 0 && i < b.size()) {
        const int bi = b.at(i);
        if (ai <= 0 || bi <= 0 || std::abs(ai - bi) <= tolerance)
            return i;
    }
    if (ai > 0 && lo <= hi) {
        int best = -1;
        int bestDiff = 4;
        for (int j = lo; j <= hi; ++j) {
            const int bj = b.at(j);
            if (bj <= 0)
                continue;
            const int diff = std::abs(ai - bj);
            // Until something is found the distance to beat is i + 1, so a difference of exactly 4
            // s can still be taken: at i = 0 just at place 0, from i = 3 on anywhere in the
            // window.
            const int bestDistance = best < 0 ? i + 1 : std::abs(best - i);
            if (diff < bestDiff || (diff == bestDiff && std::abs(j - i) < bestDistance)) {
                best = j;
                bestDiff = diff;
            }
        }
        if (best >= 0)
            return best;
    }
    const QString looseKey = alignTitleKey(aTitles, i, true);
    if (looseKey.isEmpty())
        return -1;
    return nearestByKey(looseKey, i, lo, hi, bTitles, true, &b, ai);
}

namespace {

// The uniform ratio of B's lengths to A's, or 1 where the tracks do not agree on one.
double uniformScale(const QList<int> &a, const QList<int> &b)
{
    QList<double> ratios;
    const int n = std::min(a.size(), b.size());
    for (int k = 0; k < n; ++k)
        if (a.at(k) > 30 && b.at(k) > 30)
            ratios << double(b.at(k)) / a.at(k);
    if (ratios.size() <= 2)
        return 1.0;
    std::sort(ratios.begin(), ratios.end());
    // The median resists a few odd tracks: 200, 300, 240 s against 208, 312, 250 s gives 1.04,
    // kept because all three ratios lie within 1 % of it. A deviation under 0.5 % or over 5 %
    // counts as no speed difference.
    const double m = ratios.at(ratios.size() / 2);
    if (std::abs(m - 1) < 0.005 || std::abs(m - 1) > 0.05)
        return 1.0;
    int e = 0;
    for (double r : ratios)
        if (std::abs(r / m - 1) <= 0.01)
            ++e;
    if (e <= 2 || 10 * e < 6 * int(ratios.size()))
        return 1.0;
    // Agreement that comes from tracks shifted by one place is no speed difference.
    int f = 0;
    // f pairs B's track with A's previous one, g with A's next. If either agrees at least half as
    // often as the same places do, the ratio is dropped.
    int g = 0;
    for (int k = 1; k <= a.size(); ++k)
        if (k < b.size() && a.at(k - 1) > 30 && b.at(k) > 30 && std::abs(double(b.at(k)) / a.at(k - 1) / m - 1) <= 0.01)
            ++f;
    for (int k = 0; k <= a.size() - 2; ++k)
        if (k < b.size() && a.at(k + 1) > 30 && b.at(k) > 30 && std::abs(double(b.at(k)) / a.at(k + 1) / m - 1) <= 0.01)
            ++g;
    if (2 * f >= e || 2 * g >= e)
        return 1.0;
    return m;
}

} // namespace

Aligned alignVersionTrack(const QList<int> &a, int i, const QList<int> &b, const QStringList &aTitles,
                          const QStringList &bTitles)
{
    if (i < 0 || i >= a.size() || b.isEmpty())
        return {};
    const double scale = uniformScale(a, b);
    const bool scaled = scale != 1.0;
    QList<int> aScaled = a;
    if (scaled)
        for (int &len : aScaled)
            if (len > 0)
                len = int(std::lround(len * scale));
    auto tryTrack = [&](int k) {
        // The uncorrected lengths get a second try, so a match that the ratio spoils is still
        // found.
        int found = alignOne(scaled ? aScaled : a, k, b, aTitles, bTitles, scaled ? 2 : 0);
        if (found < 0 && scaled)
            found = alignOne(a, k, b, aTitles, bTitles, 0);
        return found;
    };
    const int own = tryTrack(i);
    if (own >= 0)
        return {own, true};
    // Only later tracks can stand in, the nearest first; an earlier one is not tried.
    for (int k = i + 1; k < a.size(); ++k) {
        const int later = tryTrack(k);
        if (later >= 0)
            return {later, false};
    }
    return {};
}

} // namespace velmora::family
