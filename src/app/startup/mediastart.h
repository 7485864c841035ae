// The media server beside the phone remote: made the first time the remote listens, with its
// hooks into the remote's sessions installed on every start.
#pragma once

#include <QtCore/QtGlobal>

class Library;

namespace velmora {

class RemoteServer;

void wireMediaServer(RemoteServer &remote, Library &library);

// Tests: the guests' daily allowances (100 GiB a share, 20 GiB a device), from the next download
// on. Read on the media server's guest thread: set them while no guest download is looked up.
void setGuestAllowancesForTest(qint64 shareBytes, qint64 deviceBytes);

} // namespace velmora
