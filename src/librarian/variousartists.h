// The words by which tags say that a record has no one artist.
#pragma once
#include <QtCore/QString>

namespace velmora {

// True when the text, trimmed and lower-cased, is one of the various-artists words ("va",
// "various artists", "compilation", "διάφοροι", ...).
bool isVariousArtists(const QString &text);

} // namespace velmora
