#!/usr/bin/env bash
# Installs what Velmora needs, builds it with the developer switches and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-tests -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_DEVELOPER_SWITCHES=ON \
      -DBUILD_TESTING=ON -DVELMORA_SPLIT_DEBUG_INFO=ON
cmake --build build-tests --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cd build-tests
export QT_QPA_PLATFORM=offscreen
ctest --output-on-failure --parallel "$(nproc)" "$@"
