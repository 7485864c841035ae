// The phone's artist index helpers: the letter a name files under, the order of the letter rows,
// the runs of one letter in the name-ordered list, and the daily mix of a first "amount" page.
// Pure functions; any thread.
#pragma once
#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QList>
#include <QtCore/QString>

namespace velmora::artistletters {

// A run of names of one letter inside the name-ordered list; off is the row of its first name.
struct LetterSegment
{
    qint32 off = 0;
    qint32 n = 0;
    QString from;
    QString to;
};

// "A".."Z", one upper-case non-ASCII letter, or "#".
QString letterOf(const QString &name);
// Latin letters first, then other letters by code unit, then "#".
bool letterBefore(const QString &a, const QString &b);

// Gathers the names of the list in order into letter rows {"letter","count","segs"}.
class LetterIndex
{
public:
    static constexpr int kSegmentMax = 200;

    void add(const QString &name);
    int names() const { return m_names; }
    QJsonArray rows() const;

private:
    QHash<QString, QList<LetterSegment>> m_segments;
    QHash<QString, int> m_counts;
    int m_names = 0;
};

// The page's first 30 rows shuffled in blocks of ten, the same way for one day of the month.
QJsonArray mixOrder(const QJsonArray &page, int dayOfMonth);

} // namespace velmora::artistletters
