/*
 * Judges whether the album database's spelling of a name may take the place of the library's own.
 * spellingEvidence rates the reason a release was matched by, and sameAsDatabaseSpelling decides
 * on a single name. Names that agree across scripts pass without further evidence; the others
 * depend on the strongEvidence flag in the context, and album names face stricter terms than
 * artist names.
 */
#include "spellings.h"

#include "library/scan/filetags.h"
#include "records/namechecks.h"

#include <QtCore/QStringList>

namespace velmora {

namespace {

bool hasLatinLetter(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= 0x00C0 && u <= 0x024F))
            return true;
    }
    return false;
}

} // namespace

bool spellingEvidence(const QString &reason, const mb::Durations &durations, const QString &folderArtist,
                      const QString &folderTitle, const QString &releaseArtist, const QString &releaseTitle)
{
    // Lengths say nothing when nearly every track lasts as long as the next.
    if (reason.startsWith(QLatin1String("same lengths")) && durations.nearlyAllSameLength())
        return false;
    // Matched as prefixes, so a reason may carry details after these words.
    static const QStringList strong{QStringLiteral("disc id"), QStringLiteral("barcode"),
                                    QStringLiteral("catalogue number"), QStringLiteral("same lengths"),
                                    QStringLiteral("confirmed by you")};
    bool listed = false;
    for (const QString &prefix : strong)
        listed = listed || reason.startsWith(prefix);
    if (!listed)
        return false;
    return !mb::parseSameLengthsReason(reason, folderArtist, folderTitle, releaseArtist, releaseTitle);
}

bool sameAsDatabaseSpelling(const QString &current, const QString &database, bool albumName,
                            const SpellingContext &context)
{
    const QString wanted = database.trimmed();
    // True means a different spelling that is accepted, so a name that already matches apart from
    // outer spaces answers false: there is nothing to change.
    if (wanted.isEmpty() || current.trimmed() == wanted)
        return false;
    if (scan::isPlaceholderTag(current))
        return false;
    const int script = mb::scriptOf(database);
    // Script 0 also covers text without letters, so a title like "1999" is turned down here.
    if (script == 0) {
        // No letter the listener can read as Latin: a script this library does not spell in.
        if (!hasLatinLetter(database))
            return false;
    } else if (!context.scripts.contains(script)) {
        return false;
    }
    if (mb::sameNameAcrossScripts(current, database, context.scripts))
        return true;
    if (!albumName)
        return context.strongEvidence;
    // The length limit keeps a much longer title from replacing a short one: a current name of 5
    // characters accepts up to 20, and 21 is refused.
    return !context.partOfRelease && context.strongEvidence && wanted.size() <= 2 * current.size() + 10;
}

} // namespace velmora
