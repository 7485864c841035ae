#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang's libFuzzer (address and undefined-behaviour checks
# on) in build-fuzz, makes their seed corpus and runs each for a set time. A finding is kept in
# build-fuzz/findings/ and makes the script fail.
#   scripts/fuzz.sh [seconds per target, default 60] [target ...]
# Needs clang and libclang-rt-dev (scripts/install-deps.sh fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=(fuzz_cuesheet fuzz_dsftagfile fuzz_dsdfile fuzz_flacheader fuzz_plainflac fuzz_textrepair fuzz_albumdbblobs fuzz_namefolding fuzz_loginframes fuzz_headsniffer fuzz_pairinglinks fuzz_requesthead fuzz_byterange fuzz_shareclaims fuzz_carrierdatagrams)
[ $# -gt 0 ] && targets=("$@")

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DVELMORA_FUZZ=ON -DVELMORA_SANITIZE=address,undefined \
      -DBUILD_TESTING=OFF -DVELMORA_BENCHMARKS=OFF
cmake --build build-fuzz --parallel "${VELMORA_JOBS:-$(nproc)}" --target "${targets[@]}"
rm -rf build-fuzz/seeds
/usr/bin/python3 fuzz/make-seeds.py build-fuzz/seeds
mkdir -p build-fuzz/findings

export ASAN_OPTIONS=abort_on_error=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
status=0
for target in "${targets[@]}"; do
    corpus=build-fuzz/corpus/$target
    mkdir -p "$corpus"
    echo "== $target: ${seconds} s"
    if ! "build-fuzz/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -print_final_stats=1 -artifact_prefix="build-fuzz/findings/$target-" \
            "$corpus" "build-fuzz/seeds/$target"; then
        echo "== $target found a fault: build-fuzz/findings/$target-*"
        status=1
    fi
done
exit $status
