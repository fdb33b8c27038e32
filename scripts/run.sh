#!/usr/bin/env bash
# The README's run command: on a fresh Debian 12 or 13 machine, installs what is missing,
# builds a Release and starts Korvalen on the user's display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/deps.sh run
cmake --preset release >/dev/null
cmake --build --preset release --target korvalen

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display (DISPLAY and WAYLAND_DISPLAY are unset); to run under Xvfb (packages xvfb and xauth): xvfb-run -s \"-screen 0 1920x1080x24\" scripts/run.sh" >&2
  exit 1
fi
exec build/release/app/korvalen "$@"
