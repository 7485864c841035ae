// The file suffixes the scanner takes for audio.
#pragma once
#include <QtCore/QStringList>

namespace velmora {

// Lower case, in a fixed order; built once and never changed, so any thread may read it.
// Compare a lower-cased file suffix against it.
const QStringList &audioSuffixes();

} // namespace velmora
