/*
 * Decides whether an artist text names nobody in particular, by looking up the whole trimmed,
 * lower-cased text in fixed sets built at first use.
 */
#include "records/specialartists.h"

#include <QtCore/QSet>

namespace velmora {

const QStringList &variousArtistsWords()
{
    // Entries must be lower case, because only the text being looked up is lowered. Accents are
    // not folded, so the Greek word stands here both with and without its accent.
    static const QStringList words = {
        QStringLiteral("va"), QStringLiteral("v.a."), QStringLiteral("v.a"), QStringLiteral("v/a"),
        QStringLiteral("various"), QStringLiteral("various artists"), QStringLiteral("varios"),
        QStringLiteral("varios artistas"), QStringLiteral("verschiedene"), QStringLiteral("verschiedene interpreten"),
        QStringLiteral("compilation"), QStringLiteral("compilations"), QStringLiteral("sampler"),
        QStringLiteral("artistes divers"), QStringLiteral("artisti vari"), QStringLiteral("interpreti vari"),
        QStringLiteral("διάφοροι"), QStringLiteral("διάφοροι καλλιτέχνες"), QStringLiteral("διαφοροι"),
        QStringLiteral("συλλογή"), QStringLiteral("разные исполнители"),
    };
    return words;
}

bool isVariousArtists(const QString &text)
{
    static const QSet<QString> words(variousArtistsWords().cbegin(), variousArtistsWords().cend());
    // The whole text must match: " VA " is found as "va", but "various artists 2" is not found.
    return words.contains(text.trimmed().toLower());
}

bool isSpecialArtist(const QString &text)
{
    static const QSet<QString> placeholders = {
        QStringLiteral("[unknown]"), QStringLiteral("[no artist]"), QStringLiteral("[anonymous]"),
        QStringLiteral("[traditional]"), QStringLiteral("[dialogue]"), QStringLiteral("[nature sounds]"),
        QStringLiteral("[language instruction]"),
    };
    return isVariousArtists(text) || placeholders.contains(text.trimmed().toLower());
}

} // namespace velmora
