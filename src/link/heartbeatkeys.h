// What the heartbeat's control works out once: the beat server's public keys built into the
// program, and how a run of the heartbeat is named to the beat server.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QtGlobal>

namespace velmora {

// Ed25519 public keys of 32 bytes each, joined; empty when this build has none. A build-time key
// (hex, 32 bytes) wins; otherwise the built-in list, unless it still holds the placeholder key.
QByteArray heartbeatServerKeysFrom(const QByteArray &buildKeyHex, const QByteArray &builtInHex,
                                   const QByteArray &placeholderHex);
// The keys of this build, worked out at the first call and kept for the process.
QByteArray heartbeatServerKeys();

// Bits 63-32 the boot counter's low 32 bits, 31-16 the start sequence, 15-0 random.
quint64 heartbeatBeatId(quint64 bootCounter, quint16 startSequence, quint32 random);

// The process's heartbeat runs: the boot counter once read and moved on, and the starts since.
struct HeartbeatRuns
{
    bool bootCounted = false;
    quint64 boot = 0;
    quint16 starts = 0;
};

} // namespace velmora
