#!/usr/bin/env bash
# Builds and runs the window benchmark: the real main window, maximized, for 60 s (or
# the number of seconds given as the first argument). Where no display is set, it
# starts a private Xvfb of 1920 x 1080 at 24 bits and runs the window there. With
# --record FILE, a second span of the same length follows in the same window,
# recording its session into FILE: frames per second with and without recording. With
# --pilot FILE[:ARGS], a span follows with the pilot plug-in steering the boat.
#
#   bench/app/run-window-bench.sh [seconds] [--record FILE] [--pilot FILE[:ARGS]]
#
# The build directory is $KORVALEN_BUILD_DIR, by default build/release (Release).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KORVALEN_BUILD_DIR:-$root/build/release}

[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target bench_window

source "$root/scripts/lib/xvfb.sh"
trap xvfb_stop EXIT
if [ -z "${DISPLAY:-}" ]; then xvfb_start -noreset; fi

"$build/bench/app/bench_window" "$@"
