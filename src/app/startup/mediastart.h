// The media server beside the phone remote: made the first time the remote listens, with its
// hooks into the remote's sessions installed on every start.
#pragma once

#include "media/guesthooks.h"
#include "share/sharetree.h"

#include <memory>

#include <QtCore/QtGlobal>

class Library;

namespace velmora {

class RemoteServer;

void wireMediaServer(RemoteServer &remote, Library &library);

// The share store's answers for guest downloads, as wireMediaServer installs them. Each runs on the
// media server's guest thread with that thread's own connections; the bytes whose write failed stay
// in memory there, in the one table the quota question and the transfer note share.
// pending: the bytes whose write failed, kept for the server's life.
media::GuestHooks storeGuestHooks(std::shared_ptr<sharestore::PendingBytes> pending);

// Tests: the guests' daily allowances (100 GiB a share, 20 GiB a device), from the next download
// on. Read on the media server's guest thread: set them while no guest download is looked up.
void setGuestAllowancesForTest(qint64 shareBytes, qint64 deviceBytes);

} // namespace velmora
