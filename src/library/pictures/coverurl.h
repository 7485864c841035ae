// The URL the interface loads for a stored sleeve reference (the reverse of toCoverRef).
#pragma once
#include <QtCore/QString>

namespace velmora {

// "cache:" names a file in the covers folder (or, while a move of that folder is unfinished, in the
// old one when the new file is not there yet); a location key gives the file URL of its full path,
// or an empty text while its drive is absent; anything else comes back unchanged.
QString coverRefToUrl(const QString &ref);

} // namespace velmora
