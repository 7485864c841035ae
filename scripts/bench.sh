#!/usr/bin/env bash
# Builds the project and runs every benchmark in bench/, printing each figure beside its goal.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVELMORA_BENCHMARKS=ON
cmake --build build-bench --parallel
export QT_QPA_PLATFORM=offscreen
shopt -s nullglob
for b in build-bench/bench/bench_*; do
  echo "== ${b##*/}"
  case "${b##*/}" in
    # The wall's frame times need a real GL scene graph: Xvfb with Mesa, not the offscreen platform.
    bench_wall*) QT_QPA_PLATFORM=xcb xvfb-run -a -s '-screen 0 1920x1080x24' "$b" ;;
    # The first-run screen is measured with Qt Quick's software renderer, as a machine without GL draws it.
    bench_firstrun) QT_QUICK_BACKEND=software QT_QPA_PLATFORM=xcb xvfb-run -a -s '-screen 0 1920x1080x24' "$b" ;;
    # The window's memory is measured where it draws on a display; its start children stay offscreen.
    bench_window) xvfb-run -a -s '-screen 0 1920x1080x24' "$b" ;;
    *) "$b" ;;
  esac
done
