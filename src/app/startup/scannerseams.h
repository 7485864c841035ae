// The scanner asks a few questions of parts that the library itself does not link (playback's
// read-ahead) or that it should not depend on by name; their answers are installed here, once,
// before the library's first look.
#pragma once

namespace velmora {

void installScannerSeams();

} // namespace velmora
