// The scanner asks a few questions of parts that the library itself does not link (playback's
// read-ahead) or that it should not depend on by name; their answers are installed here, once,
// before the library's first look.
#pragma once

#include <QtCore/QStringList>

class Library;

namespace velmora {

void installScannerSeams();
// The folders a saved look found, identified at once on a connection of the calling (scan) thread.
void organiseFoundOnOwnConnection(Library *library, const QStringList &folders);

} // namespace velmora
