// The media server beside the phone remote: made the first time the remote listens, with its
// hooks into the remote's sessions installed on every start.
#pragma once

class Library;

namespace velmora {

class RemoteServer;

void wireMediaServer(RemoteServer &remote, Library &library);

} // namespace velmora
