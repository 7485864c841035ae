#!/usr/bin/env bash
# Installs what Velmora needs, builds it with the developer switches and runs every test. The test
# build's heartbeat trusts the tests' own beat server key (its seed is 32 bytes of 0x42).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The benchmarks are not tests: scripts/bench.sh builds and runs them in a Release build of their own.
cmake -S . -B build-tests -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_DEVELOPER_SWITCHES=ON -DVELMORA_SHARING=ON \
      -DBUILD_TESTING=ON -DVELMORA_BENCHMARKS=OFF -DVELMORA_SPLIT_DEBUG_INFO=ON -DVELMORA_FULL_DEBUG_INFO=OFF \
      -DVELMORA_UNITY_BUILD=ON -DVELMORA_BEAT_TEST_KEY=2152f8d19b791d24453242e15f2eab6cb7cffa7b6a5ed30097960e069881db12
cmake --build build-tests --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cd build-tests
export QT_QPA_PLATFORM=offscreen
status=0
# The tests spend much of their time waiting (audio at real speed, timers, child programs): on a
# small machine twice as many at once as there are cores keep it busy.
jobs=$(nproc)
if [ "$jobs" -lt 8 ]; then
  jobs=$((jobs * 2))
fi
ctest --output-on-failure --parallel "$jobs" "$@" || status=$?
if [ "$status" -ne 0 ]; then
  # A log shows only its end: the failed checks come once more, last, where it can be read.
  echo "== what failed, from every test program's own report:"
  # Only the lines under a failure: a skip or an expected failure has a "Loc:" line too.
  awk '/^(FAIL!|XPASS|QFATAL)/ { keep = 1; print; next }
       keep && /^   (Loc:|Actual|Expected)/ { print; next }
       { keep = 0 }' Testing/Temporary/LastTest.log | tail -n 60 || true
fi
exit "$status"
