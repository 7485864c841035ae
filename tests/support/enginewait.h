// Waiting on the audio engine in tests.
#pragma once

class AudioEngine;

namespace velmora::test {

// Waits for the play to end one way or another (finished, failed or output lost); false when
// nothing came within the time.
bool waitForEnd(AudioEngine &engine, int timeoutMs = 20000);

} // namespace velmora::test
