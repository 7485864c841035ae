/*
 * Cuts an artist credit into pairs of name and key. split() takes one of two paths: after a
 * semicolon the rest is a list whose entries are judged one by one; otherwise the first featuring
 * marker parts head from tail, and splitJoined() cuts each of them completely or not at all. A
 * name is first turned into a key by keyOf, and accept then judges that key. Both paths leave out
 * special artists and repeated keys, and give an empty list when fewer than two artists remain.
 */
#include "library/names/artistsplit.h"

#include "library/names/variousartists.h"
#include "library/queries/searchfold.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

namespace velmora::artists {

namespace {

// A marker stands at the start or after a blank or an opening bracket, and only cuts where a name
// follows it. Lower-case "feat" without a dot needs a blank after it, so «Feat Beta» stays a name.
const QRegularExpression &featPattern()
{
    // The inline (?-i:) switches case folding off for the bare "feat" alone. The bracket before a
    // marker is not part of the match: "Alpha (feat. Beta)" leaves "Alpha (" and "Beta)", which
    // cleanPiece() tidies.
    static const QRegularExpression re(
        QStringLiteral("(?:^|(?<=[\\s(\\[]))(?:feat\\.|(?-i:feat)(?=\\s)|ft\\.|featuring(?=\\s))\\s*(?=\\S)"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// An ampersand joins only between blanks; «Alpha&Beta» is one name.
const QRegularExpression &joinerPattern()
{
    // Unlike the ampersand, a slash needs no blanks, so "Alpha/Beta" is a candidate for cutting
    // too.
    static const QRegularExpression re(QStringLiteral("\\s+&\\s+|\\s*/\\s*"));
    return re;
}

const QRegularExpression &listPattern()
{
    static const QRegularExpression re(QStringLiteral("\\s*[,;/]\\s*|\\s+&\\s+"));
    return re;
}

} // namespace

QString cleanPiece(const QString &text)
{
    QString out = text.trimmed();
    // Trimming after each dropped character lets the loop go on past blanks: "Alpha - (" becomes
    // "Alpha -" and then "Alpha".
    while (out.endsWith(QLatin1Char('(')) || out.endsWith(QLatin1Char('[')) || out.endsWith(QLatin1Char('-')))
        out = out.chopped(1).trimmed();
    while (out.endsWith(QLatin1Char(')')) || out.endsWith(QLatin1Char(']')))
        out = out.chopped(1).trimmed();
    return out;
}

bool hasFeat(const QString &text)
{
    return featPattern().match(text).hasMatch();
}

QList<Piece> splitJoined(const QString &text, const AcceptKey &accept, const KeyOf &keyOf)
{
    const QString cleaned = cleanPiece(text);
    if (cleaned.isEmpty())
        return {};
    const QStringList parts = cleaned.split(joinerPattern(), Qt::KeepEmptyParts);
    if (parts.size() >= 2) {
        QList<Piece> pieces;
        QSet<QString> seen;
        bool failed = false;
        for (const QString &raw : parts) {
            const QString part = raw.trimmed();
            // A comma or "and" means the parts are no plain list of names: keep the credit whole.
            if (part.isEmpty() || part.contains(QLatin1Char(','))
                || part.contains(QLatin1String(" and "), Qt::CaseInsensitive)) {
                failed = true;
                break;
            }
            const QString key = keyOf(part);
            // One refused part undoes the whole cut: if Beta is not accepted, "Alpha & Beta" stays
            // one piece. A repeated key does the same.
            if (key.isEmpty() || seen.contains(key) || !accept(key)) {
                failed = true;
                break;
            }
            seen.insert(key);
            pieces.append({part, key});
        }
        if (!failed)
            return pieces;
    }
    // The whole part is not put to accept, and its key may be empty; split() drops such a piece
    // later.
    return {{cleaned, keyOf(cleaned)}};
}

QList<Piece> split(const QString &credit, const AcceptKey &accept, const KeyOf &givenKeyOf, const Piece &lead)
{
    const KeyOf keyOf = givenKeyOf ? givenKeyOf : KeyOf([](const QString &name) { return sortKey(name); });
    const AcceptKey acceptKey = accept ? accept : AcceptKey([](const QString &) { return false; });

    const qsizetype semicolon = credit.indexOf(QLatin1Char(';'));
    if (semicolon >= 0) {
        const QString first = credit.left(semicolon).trimmed();
        if (first.isEmpty())
            return {};
        const Piece head = lead.key.isEmpty() ? Piece{first, keyOf(first)} : lead;
        // The text before the semicolon is checked as well as the head, because a lead may have
        // replaced a various-artists word.
        if (head.key.isEmpty() || isSpecialArtist(head.name) || isSpecialArtist(first))
            return {};
        QString rest = credit.mid(semicolon + 1);
        // Markers become commas so that "Beta feat. Gamma" inside the list yields two entries.
        rest.replace(featPattern(), QStringLiteral(","));
        QList<Piece> out{head};
        QSet<QString> seen{head.key};
        for (const QString &part : rest.split(listPattern(), Qt::KeepEmptyParts)) {
            const QString name = cleanPiece(part);
            if (name.isEmpty() || isSpecialArtist(name))
                continue;
            const QString key = keyOf(name);
            // A refused entry is dropped alone: "Alpha; Beta, Gamma" with Beta unknown still gives
            // Alpha and Gamma.
            if (key.isEmpty() || seen.contains(key) || !acceptKey(key))
                continue;
            out.append({name, key});
            seen.insert(key);
        }
        return out.size() < 2 ? QList<Piece>() : out;
    }

    // Only the first marker cuts; a second one stays inside the tail's name.
    const QRegularExpressionMatch marker = featPattern().match(credit);
    const QString head = marker.hasMatch() ? credit.left(marker.capturedStart()) : credit;
    QList<Piece> pieces = splitJoined(head, acceptKey, keyOf);
    // The lead stands for an uncut head. If the head was cut into several artists, their own names
    // and keys stay.
    if (pieces.size() == 1 && !lead.key.isEmpty())
        pieces[0] = lead;
    if (marker.hasMatch())
        pieces += splitJoined(credit.mid(marker.capturedEnd()), acceptKey, keyOf);
    QList<Piece> kept;
    QSet<QString> seen;
    // Head and tail were cut separately, so repeats between them show up here: "Alpha feat. Alpha"
    // shrinks to one piece and gives an empty list.
    for (const Piece &p : pieces) {
        if (p.key.isEmpty() || isSpecialArtist(p.name) || seen.contains(p.key))
            continue;
        seen.insert(p.key);
        kept.append(p);
    }
    return kept.size() < 2 ? QList<Piece>() : kept;
}

} // namespace velmora::artists
