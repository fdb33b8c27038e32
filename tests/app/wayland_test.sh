#!/usr/bin/env bash
# The program natively on Wayland, under a private Weston on its headless back end (no
# screen, no GPU): WaylandTest runs the window's start-up there (frames drawn and handed
# over opaque, the window closed ends the loop with status 0); then korvalen itself
# starts on it, and Wayland's own trace of its requests shows the window's app_id (the
# desktop entry's name) and the frames it commits.
# Skipped (status 77) where weston or Qt's Wayland platform plugin (packages weston and
# qt6-wayland) is not installed.
# Usage: wayland_test.sh PATH/TO/korvalen PATH/TO/WaylandTest APP_ID
set -euo pipefail
program=$1 test=$2 app_id=$3

command -v weston >/dev/null || { echo "wayland_test: skipped: weston is not installed (package weston)"; exit 77; }

dir=$(mktemp -d)
weston_pid="" program_pid=""
cleanup() {
  [ -z "$program_pid" ] || { kill "$program_pid" 2>/dev/null || true; wait "$program_pid" 2>/dev/null || true; }
  [ -z "$weston_pid" ] || { kill "$weston_pid" 2>/dev/null || true; wait "$weston_pid" 2>/dev/null || true; }
  rm -rf "$dir"
}
trap cleanup EXIT
fail() {
  echo "wayland_test: $*" >&2
  echo "--- weston's log:" >&2
  cat "$dir/weston.log" >&2 || true
  exit 1
}

# The compositor, in a runtime folder of its own; nothing of X reaches the clients.
export XDG_RUNTIME_DIR=$dir/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
socket=korvalen-test
weston --no-config --backend=headless-backend.so --socket="$socket" --width=1920 --height=1080 \
  --idle-time=0 >"$dir/weston.log" 2>&1 &
weston_pid=$!
for _ in $(seq 100); do
  [ -S "$XDG_RUNTIME_DIR/$socket" ] && break
  kill -0 "$weston_pid" 2>/dev/null || fail "weston ended at start-up"
  sleep 0.1
done
[ -S "$XDG_RUNTIME_DIR/$socket" ] || fail "weston opened no socket"
unset DISPLAY
export WAYLAND_DISPLAY=$socket QT_QPA_PLATFORM=wayland
# Qt takes a window whose frame callback is 100 ms late for hidden and stops drawing
# it. A headless compositor on a busy test machine is often that late: it is given ten
# seconds, as a compositor that hides nothing.
export QT_WAYLAND_FRAME_CALLBACK_TIMEOUT=10000

# The window's start-up, its frames and its end, in the test's own process.
status=0
"$test" || status=$?
[ "$status" -eq 0 ] || exit "$status"

# korvalen itself, as a user starts it, for three seconds.
WAYLAND_DEBUG=client "$program" 2>"$dir/program.log" &
program_pid=$!
sleep 3
kill -0 "$program_pid" 2>/dev/null || { cat "$dir/program.log" >&2; fail "korvalen ended at start-up"; }
grep -F "set_app_id(\"$app_id\")" "$dir/program.log" ||
  fail "the window's app_id is not $app_id: $(grep -F set_app_id "$dir/program.log" || echo none set)"
commits=$(grep -c 'wl_surface@[0-9]*\.commit()' "$dir/program.log" || true)
echo "korvalen: $commits surface commits in 3 s"
[ "$commits" -ge 10 ] || fail "korvalen committed $commits frames in 3 s"
# Besides Wayland's trace (lines that start with a time in brackets), it said nothing.
said=$(grep -v '^\[' "$dir/program.log" || true)
[ -z "$said" ] || fail "korvalen said on standard error: $said"
echo "wayland_test: ok"
