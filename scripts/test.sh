#!/usr/bin/env bash
# The README's test command: installs what is missing, builds and runs every test
# through CTest, in the Release build by default (KORVALEN_PRESET picks another
# preset of CMakePresets.json; KORVALEN_CMAKE_ARGS adds settings). Tests, benchmarks
# and the tools they use are required here, not left out when missing.
# The window tests need a display: where none is set, a private Xvfb is started.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
preset=${KORVALEN_PRESET:-release}

scripts/deps.sh test

required=(-DKORVALEN_BUILD_TESTS=ON -DKORVALEN_BUILD_PYTHON=ON)
[ "$preset" = sanitize ] || required+=(-DKORVALEN_BUILD_BENCH=ON)
# shellcheck disable=SC2086 # KORVALEN_CMAKE_ARGS holds several settings
cmake --preset "$preset" "${required[@]}" ${KORVALEN_CMAKE_ARGS:-}
cmake --build --preset "$preset"

xvfb_pid=""
cleanup() { if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  display=""
  for n in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
  done
  [ -n "$display" ] || { echo "test: no free display number for Xvfb" >&2; exit 1; }
  Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=$display
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi

# shellcheck disable=SC2086 # KORVALEN_CTEST_ARGS holds several arguments
ctest --preset "$preset" -j "$(nproc)" ${KORVALEN_CTEST_ARGS:-}
