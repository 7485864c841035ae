#!/usr/bin/env bash
# The first look as the listener meets it, in one command: builds the program (with the developer
# switches, for its --scan mode) and bench_start in Release, then runs bench_start, which starts
# `velmora --scan` over a generated tree of 20,000 files beside the bare TagLib loop.
# Arguments go to taskset when given, e.g. scripts/bench-start.sh -c 0,1 for two cores.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVELMORA_BENCHMARKS=ON \
      -DVELMORA_DEVELOPER_SWITCHES=ON >/dev/null
cmake --build build-bench --parallel --target velmora bench_start
if [ "$#" -gt 0 ]; then
  exec taskset "$@" build-bench/bench/bench_start
fi
exec build-bench/bench/bench_start
