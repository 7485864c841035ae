#include "records/namesimilarity.h"

#include "records/namefolding.h"

#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <algorithm>
#include <vector>

namespace velmora::mb {
namespace {

bool letterOrDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
    return c.isLetterOrNumber();
}

QSet<QString> wordSet(const QString &text)
{
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return QSet<QString>(words.begin(), words.end());
}

// Cells of the run search one comparison may visit in all. Real names need a few thousand; a
// crafted pair of long names whose runs are all one character long would recurse once per
// character, each time over nearly the whole of both texts, and stall a scan for minutes.
constexpr qint64 matchingWorkBudget = qint64(1) << 26;

int matchingCharactersWithin(const QChar *a, int m, const QChar *b, int n, qint64 &budget)
{
    // The part after each run is taken by the loop, the part before it by recursion, so that a
    // long chain of one-character runs costs no stack.
    int total = 0;
    while (m > 0 && n > 0) {
        // Past the budget the parts left uncompared count no shared characters.
        const qint64 cells = qint64(m) * qint64(n);
        if (cells > budget)
            break;
        budget -= cells;
        std::vector<int> previous(size_t(n) + 1, 0);
        std::vector<int> current(size_t(n) + 1, 0);
        int best = 0;
        int endA = 0;
        int endB = 0;
        for (int i = 1; i <= m; ++i) {
            for (int j = 1; j <= n; ++j) {
                current[size_t(j)] = a[i - 1] == b[j - 1] ? previous[size_t(j) - 1] + 1 : 0;
                if (current[size_t(j)] > best) {
                    best = current[size_t(j)];
                    endA = i;
                    endB = j;
                }
            }
            std::swap(previous, current);
            std::fill(current.begin(), current.end(), 0);
        }
        if (best == 0)
            break;
        total += best + matchingCharactersWithin(a, endA - best, b, endB - best, budget);
        a += endA;
        m -= endA;
        b += endB;
        n -= endB;
    }
    return total;
}

} // namespace

int matchingCharacters(const QChar *a, int m, const QChar *b, int n)
{
    qint64 budget = matchingWorkBudget;
    return matchingCharactersWithin(a, m, b, n, budget);
}

double foldedSimilarity(const QString &x, const QString &y)
{
    if (x.isEmpty() || y.isEmpty())
        return 0;
    if (x == y)
        return 1.0;
    double s = 2.0 * matchingCharacters(x.constData(), int(x.size()), y.constData(), int(y.size()))
               / double(x.size() + y.size());

    const QSet<QString> wx = wordSet(x);
    const QSet<QString> wy = wordSet(y);
    if (!wx.isEmpty() && !wy.isEmpty()) {
        const QSet<QString> both = QSet<QString>(wx).intersect(wy);
        const QSet<QString> either = QSet<QString>(wx).unite(wy);
        s = std::max(s, double(both.size()) / double(either.size()));
    }

    // A name that stands whole inside the longer text, as an artist inside an ensemble's name.
    const bool xLonger = x.size() > y.size();
    const QString &longer = xLonger ? x : y;
    const QString &shorter = xLonger ? y : x;
    qsizetype from = 0;
    while (true) {
        const qsizetype p = longer.indexOf(shorter, from, Qt::CaseSensitive);
        if (p < 0)
            break;
        const qsizetype after = p + shorter.size();
        const bool clearBefore = p == 0 || !letterOrDigit(longer.at(p - 1));
        const bool clearAfter = after >= longer.size() || !letterOrDigit(longer.at(after));
        if (clearBefore && clearAfter) {
            s = std::max(s, 0.55 + 0.45 * double(shorter.size()) / double(longer.size()));
            break;
        }
        from = p + 1;
    }
    return s;
}

double nameSimilarity(const QString &a, const QString &b)
{
    return foldedSimilarity(foldName(a), foldName(b));
}

} // namespace velmora::mb
