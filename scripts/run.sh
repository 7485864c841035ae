#!/usr/bin/env bash
# Installs what Velmora needs, builds it and starts it. Extra arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_DEVELOPER_SWITCHES=OFF \
      -DBUILD_TESTING=OFF -DVELMORA_BENCHMARKS=OFF -DVELMORA_SPLIT_DEBUG_INFO=ON
# Only the program: the benchmarks and the tests have scripts of their own.
cmake --build build --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target velmora
exec ./build/velmora "$@"
