/*
 * Reduces track titles to keys that can be compared, and reads titles and disc numbers out of
 * stored text. foldTrackTitle does the real work; trackTitleKeys runs it on the whole title and
 * again on the part after the last dash. An empty key means there is nothing to compare, so
 * callers must not treat two empty keys as a match.
 */
#include "titlefold.h"

#include "records/namefolding.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>

namespace velmora::family {

namespace {

// The closing bracket is optional, so an unfinished remark as in "Song (live" is cut through to
// the end.
const QRegularExpression &bracketed()
{
    static const QRegularExpression re(QStringLiteral("[\\(\\[\\{][^\\)\\]\\}]*[\\)\\]\\}]?"));
    return re;
}

} // namespace

QString foldTrackTitle(const QString &title)
{
    static const QRegularExpression numbering(QStringLiteral("^\\s*([IVXLCivxlc]{1,5}|\\d+)\\s*[\\.\\):]\\s+"));
    static const QRegularExpression leadingNumbers(QStringLiteral("^(\\d+\\s+)+"));
    static const QRegularExpression placeholder(
        QStringLiteral("^(track|titre|piste|untitled|no title|unknown|audio track|title)?\\s*\\d*$"));
    QString text = title;
    text.remove(bracketed());
    // Repeated because numbers can be stacked: "1. II. Allegro" loses "1. " and then "II. ". The
    // mark must be followed by a space, so "1.5 Miles" keeps its number.
    for (;;) {
        const QRegularExpressionMatch m = numbering.match(text);
        if (!m.hasMatch() || m.capturedLength() == 0)
            break;
        text.remove(m.capturedStart(), m.capturedLength());
    }
    const QString folded = mb::foldName(text).simplified();
    // Placeholders are tested on a copy without leading numbers, so "03 track 3" is caught as
    // "track 3". A title of digits alone, such as "1999", also counts as naming nothing.
    QString bare = folded;
    bare.remove(leadingNumbers);
    if (placeholder.match(bare).hasMatch())
        return QString();
    // Built from folded, not bare, so the leading numbers have to come off once more. A key of a
    // single character is too short to tell songs apart and is dropped.
    QString key = mb::romanise(folded).simplified();
    key.remove(leadingNumbers);
    return key.size() > 1 ? key : QString();
}

QStringList trackTitleKeys(const QString &title)
{
    QStringList keys;
    const QString whole = foldTrackTitle(title);
    if (!whole.isEmpty())
        keys << whole;
    QString copy = title;
    copy.replace(QLatin1String("_-_"), QLatin1String(" - "));
    copy.replace(QLatin1Char('_'), QLatin1Char(' '));
    // The last dash decides: "A - B - C" gives the song "C". The key of the whole title stays
    // first in the list.
    const int dash = copy.lastIndexOf(QLatin1String(" - "));
    if (dash > 0) {
        const QString song = foldTrackTitle(copy.mid(dash + 3));
        if (!song.isEmpty() && !keys.contains(song))
            keys << song;
    }
    return keys;
}

QStringList tracklistTitles(const QString &tracklistJson)
{
    QStringList titles;
    const QJsonDocument doc = QJsonDocument::fromJson(tracklistJson.toUtf8());
    if (!doc.isArray())
        return titles;
    const QJsonArray tracks = doc.array();
    titles.reserve(tracks.size());
    for (const QJsonValue &t : tracks)
        titles << t.toObject().value(QLatin1String("title")).toString();
    return titles;
}

int discNumberOf(const QString &folder, const QString &title)
{
    static const QRegularExpression disc(
        QStringLiteral("(?:\\bcd|\\bdisc|\\bdisk|\\b\u03b4\u03af\u03c3\u03ba\u03bf\u03c2)\\s*[-_#.]?\\s*0*(\\d{1,2})(?!\\d)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    const int slash = folder.lastIndexOf(QLatin1Char('/'));
    // The folder name stands before the title, so its number wins when both carry one. The pattern
    // refuses a third digit: "CD 02" gives 2, "CD 2001" gives 0.
    const QString text = (slash >= 0 ? folder.mid(slash + 1) : folder) + QLatin1Char(' ') + title;
    const QRegularExpressionMatch m = disc.match(text);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

} // namespace velmora::family
