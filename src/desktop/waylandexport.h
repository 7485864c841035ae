#pragma once
#include <QtCore/QString>

class QWindow;

namespace velmora {

// The handle under which a Wayland compositor lets another process (the desktop portal) name this
// window as the parent of its dialog: "wayland:" and the handle of an xdg-foreign export, or empty
// where there is none (another platform, no exporter, any failure). Each call drops the export
// before, so a request never reuses an earlier handle. GUI thread only.
QString waylandExportHandle(QWindow *window);

// Revokes the current export, if there is one.
void dropWaylandExport();

} // namespace velmora
