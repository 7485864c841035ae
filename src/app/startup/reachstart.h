// The ways home from outside, installed into the remote: the link library's QUIC carrier and the
// meeting-point client with its relay circuits, made while the remote listens.
#pragma once

namespace velmora {

class RemoteServer;

void wireOutsideReach(RemoteServer &remote);

} // namespace velmora
