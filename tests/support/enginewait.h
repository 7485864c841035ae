// Waiting on the audio engine in tests.
#pragma once

class AudioEngine;
class QString;

namespace velmora::test {

// Waits for the play to end one way or another (finished, failed or output lost); false when
// nothing came within the time.
bool waitForEnd(AudioEngine &engine, int timeoutMs = 20000);

// Points the engine at a device and waits until it has learned the device. The engine probes a
// new device by opening it; on the test cards an open empties the card's file, so a play whose
// output is checked must not start before that probe (the probe would otherwise run after it).
bool useDevice(AudioEngine &engine, const QString &device, int timeoutMs = 5000);

} // namespace velmora::test
