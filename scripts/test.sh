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
# The sanitizer build leaves out the benchmarks, and the fuzzers, which carry their own
# sanitizers.
[ "$preset" = sanitize ] || required+=(-DKORVALEN_BUILD_BENCH=ON -DKORVALEN_BUILD_FUZZ=ON)
# shellcheck disable=SC2086 # KORVALEN_CMAKE_ARGS holds several settings
cmake --preset "$preset" "${required[@]}" ${KORVALEN_CMAKE_ARGS:-}
cmake --build --preset "$preset"

source scripts/lib/xvfb.sh
trap xvfb_stop EXIT
if [ -z "${DISPLAY:-}" ]; then xvfb_start -noreset; fi

# shellcheck disable=SC2086 # KORVALEN_CTEST_ARGS holds several arguments
ctest --preset "$preset" -j "$(nproc)" ${KORVALEN_CTEST_ARGS:-}
