// The words by which tags say that a record has no one artist.
#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace velmora {

// The lower-case words that mean various artists or a compilation, in a fixed order; built once.
const QStringList &variousArtistsWords();

// True when the text, trimmed and lower-cased, is one of the various-artists words ("va",
// "various artists", "compilation", "διάφοροι", ...).
bool isVariousArtists(const QString &text);

// A various-artists word or one of the bracketed placeholders ("[unknown]", "[traditional]", ...)
// that tags and the album database put where no artist is named.
bool isSpecialArtist(const QString &text);

} // namespace velmora
