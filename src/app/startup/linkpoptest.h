#pragma once

class QObject;

namespace velmora {

// --linkpoptest's two checks of the settings screen's invitation-link popup: a name handed to
// it before it opens survives the opening, and an empty one clears a name left from an earlier
// opening. Prints a verdict line for each and the count; 0 when both hold, 1 otherwise or when
// the screen has no popup (the standard build never makes one).
int runLinkPopTest(QObject *settingsView);

} // namespace velmora
