#!/usr/bin/env bash
# Makes the README's picture of the program: korvalen on a private Xvfb screen of
# 1920 x 1080, its window maximized as it opens, a few seconds after start with the boat
# on its circuit; the whole screen taken with ImageMagick's import and written as an
# optimised PNG (optipng). Needs Xvfb, x11-utils, imagemagick and optipng.
#
#   scripts/screenshot.sh [PROGRAM [PICTURE]]
#
# PROGRAM is build/release/app/korvalen by default, PICTURE docs/korvalen.png;
# KORVALEN_SHOT_SECONDS (default 6) is how long the program runs before the picture.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$root/build/release/app/korvalen}
picture=${2:-$root/docs/korvalen.png}
seconds=${KORVALEN_SHOT_SECONDS:-6}

missing=()
for tool in Xvfb:xvfb xwininfo:x11-utils import:imagemagick optipng:optipng; do
  command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
[ ${#missing[@]} -eq 0 ] || { echo "screenshot: install ${missing[*]}" >&2; exit 1; }
[ -x "$program" ] || { echo "screenshot: no program at $program (build it first)" >&2; exit 1; }

work=$(mktemp -d)
program_pid=""
source "$root/scripts/lib/xvfb.sh"
cleanup() {
  [ -z "$program_pid" ] || { kill "$program_pid" 2>/dev/null || true; wait "$program_pid" 2>/dev/null || true; }
  xvfb_stop
  rm -rf "$work"
}
trap cleanup EXIT
xvfb_start -noreset

# The program as a user starts it, on X11, with a runtime folder of its own.
mkdir -m 700 "$work/runtime"
env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$work/runtime" "$program" >/dev/null 2>&1 &
program_pid=$!
for _ in $(seq 100); do
  xwininfo -root -tree | grep -qF "\"Simulation d'un bateau\"" && break
  kill -0 "$program_pid" 2>/dev/null || { echo "screenshot: korvalen ended at start-up" >&2; exit 1; }
  sleep 0.1
done
sleep "$seconds"
kill -0 "$program_pid" 2>/dev/null || { echo "screenshot: korvalen ended" >&2; exit 1; }

import -window root "$work/screen.png"
mkdir -p "$(dirname "$picture")"
optipng -quiet -o5 -strip all -out "$work/small.png" "$work/screen.png"
mv "$work/small.png" "$picture"
echo "screenshot: $picture ($(stat -c %s "$picture") bytes)"
