#!/usr/bin/env bash
# Builds Velmora and its tests with AddressSanitizer and UndefinedBehaviorSanitizer in a build
# folder of their own (build-sanitizers) and runs every test there; any report fails its test.
#   scripts/test-sanitizers.sh [ctest arguments, e.g. -R cuesheet]
set -euo pipefail
cd "$(dirname "$0")/.."
# Line tables only (-g1): reports keep their files and lines. The areas go into one shared library
# in this build, so the whole of it takes about 5 GB instead of one instrumented program's copy each.
cmake -S . -B build-sanitizers -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_DEVELOPER_SWITCHES=ON \
      -DBUILD_TESTING=ON -DVELMORA_BENCHMARKS=OFF -DVELMORA_SANITIZE=address,undefined \
      "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
cmake --build build-sanitizers --parallel "${VELMORA_JOBS:-$(nproc)}"
cd build-sanitizers
export QT_QPA_PLATFORM=offscreen
# Leak reports are off: Qt, fontconfig, ALSA and D-Bus keep allocations for the whole process
# that the leak checker reports at exit, which would drown a real finding.
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=0:detect_stack_use_after_return=0:strict_string_checks=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest --output-on-failure --parallel "${VELMORA_JOBS:-$(nproc)}" "$@"
