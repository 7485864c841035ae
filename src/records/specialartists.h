// The artist-credit code's words for "no one artist": the various-artists words and the bracketed
// placeholders that tags and the album database put where no artist is named. They live here, at
// the level of the album database reader, because its credits leave such artists out; the
// artist-credit code reaches them through library/names/variousartists.h.
#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace velmora {

// The lower-case words that mean various artists or a compilation, in a fixed order; built once.
const QStringList &variousArtistsWords();

// True when the text, trimmed and lower-cased, is one of the various-artists words ("va",
// "various artists", "compilation", "διάφοροι", ...).
bool isVariousArtists(const QString &text);

// A various-artists word or one of "[unknown]", "[no artist]", "[anonymous]", "[traditional]",
// "[dialogue]", "[nature sounds]", "[language instruction]".
bool isSpecialArtist(const QString &text);

} // namespace velmora
