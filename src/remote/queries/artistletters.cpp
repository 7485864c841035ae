/*
 * Sorts artist names into index letters, records where each letter's runs lie in the list, and
 * reorders a page by the day of the month. LetterIndex takes a name's row from the number of names
 * added before it, so names must be added in exactly the order of the list the phone pages
 * through. The letter rows are put in order only when they are read out.
 */
#include "remote/queries/artistletters.h"

#include <QtCore/QJsonObject>

#include <algorithm>
#include <numeric>

namespace velmora::artistletters {

namespace {

bool isBlankUnit(char16_t u)
{
    if ((u >= 9 && u <= 13) || u == 32 || u == 133 || u == 160)
        return true;
    return u > 127 && QChar(u).isSpace();
}

QString asciiLetter(char16_t u)
{
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'))
        return QString(QChar(u).toUpper());
    return QStringLiteral("#");
}

// The rank that letterBefore compares first: 0 for ASCII letters, 1 for other letters, 2 for "#".
int letterClass(const QString &letter)
{
    if (letter == QLatin1String("#"))
        return 2;
    return !letter.isEmpty() && letter.at(0).unicode() > 127 ? 1 : 0;
}

} // namespace

// Leading blanks are skipped, and a blank or empty name files under "#". An accented letter files
// under its base, so "Élan" gives "E", while "Ø" has no canonical decomposition and keeps a row of
// its own. Digits and punctuation give "#".
QString letterOf(const QString &name)
{
    int i = 0;
    while (i < name.size() && isBlankUnit(name.at(i).unicode()))
        ++i;
    if (i == name.size())
        return QStringLiteral("#");
    QChar c = name.at(i);
    if (c.unicode() <= 127)
        return asciiLetter(c.unicode());
    // A surrogate half has no decomposition of its own and is no letter as a lone unit.
    if (c.decompositionTag() == QChar::Canonical) {
        const QString parts = c.decomposition();
        if (!parts.isEmpty())
            c = parts.at(0);
        if (c.unicode() <= 127)
            return asciiLetter(c.unicode());
    }
    // Requiring distinct lower and upper case sends letters of scripts without case, such as
    // Chinese, to "#".
    if (c.isLetter() && c.toLower() != c.toUpper())
        return QString(c.toUpper());
    return QStringLiteral("#");
}

bool letterBefore(const QString &a, const QString &b)
{
    const int ca = letterClass(a);
    const int cb = letterClass(b);
    // Without the rank, "#" would sort before "A", as its code is lower.
    if (ca != cb)
        return ca < cb;
    return a < b;
}

void LetterIndex::add(const QString &name)
{
    const qint32 row = m_names++;
    const QString letter = letterOf(name);
    QList<LetterSegment> &segments = m_segments[letter];
    // A run grows only while the names are adjacent and it holds fewer than 200. Adding Ada, Amos,
    // Bea, Ash gives "A" the runs (off 0, n 2) and (off 3, n 1), with a count of 3; 201 adjacent
    // names of one letter split into 200 and 1.
    if (!segments.isEmpty() && segments.last().off + segments.last().n == row && segments.last().n < kSegmentMax) {
        ++segments.last().n;
        segments.last().to = name;
    } else {
        segments.append({row, 1, name, name});
    }
    ++m_counts[letter];
}

QJsonArray LetterIndex::rows() const
{
    QStringList letters = m_segments.keys();
    std::sort(letters.begin(), letters.end(), letterBefore);
    QJsonArray rows;
    for (const QString &letter : std::as_const(letters)) {
        QJsonArray segs;
        for (const LetterSegment &s : m_segments.value(letter))
            segs.append(QJsonObject{{QLatin1String("off"), s.off}, {QLatin1String("n"), s.n},
                                    {QLatin1String("from"), s.from}, {QLatin1String("to"), s.to}});
        rows.append(QJsonObject{{QLatin1String("letter"), letter},
                                {QLatin1String("count"), m_counts.value(letter)},
                                {QLatin1String("segs"), segs}});
    }
    return rows;
}

QJsonArray mixOrder(const QJsonArray &page, int dayOfMonth)
{
    const int n = int(page.size());
    if (n < 2)
        return page;
    const int d = dayOfMonth;
    const int mixed = std::min(n, 30);
    QJsonArray result = page;
    for (int i = 0; i < mixed; ++i) {
        const int b = i / 10;
        const int q = i % 10;
        // The size of this block: with 25 rows the last block holds 5. It is never 0, since i
        // stays below mixed.
        const int c = std::min(mixed - 10 * b, 10);
        int m = 1;
        if (c > 2) {
            QList<int> coprime;
            // A multiplier sharing no factor with the block size sends each row to a different
            // place, so none is lost or doubled. 1 and c-1 are passed over, as they would only
            // rotate or reverse the block; sizes such as 4 and 6 offer nothing else and keep 1.
            for (int k = 2; k <= c - 2; ++k) {
                if (std::gcd(k, c) == 1)
                    coprime << k;
            }
            if (!coprime.isEmpty())
                m = coprime.at((b + d / 10) % int(coprime.size()));
        }
        // For day 15 and a full first block, the candidates are 3 and 7, m is 7 and the shift is
        // 5, so row 0 goes to place 5 and row 1 to place 2. The day must not be negative, or the
        // remainder could be too.
        const int shift = (3 * b + 7 * d) % c;
        result[10 * b + (q * m + shift) % c] = page.at(i);
    }
    return result;
}

} // namespace velmora::artistletters
