// The desktop's autostart entry as far as data removal needs it: taking it away.
#pragma once
#include <QtCore/QString>

namespace velmora {

// The entry "velmora.desktop" in the XDG autostart folder of the user's configuration folder.
QString autostartEntryPath();

// Removes that entry (a link there goes itself, never what it points to); true when none is left.
bool removeAutostartEntry();

} // namespace velmora
