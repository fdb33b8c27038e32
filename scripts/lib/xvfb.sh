# Sourced by the project's scripts: a private X server for the window's tests and
# benchmarks.
#
# xvfb_start [XVFB ARGUMENTS...] starts Xvfb with a 1920 x 1080 screen at 24 bits and
# sets DISPLAY to it and xvfb_pid to its process. The server picks a free display
# number itself (-displayfd) and says which once it listens, so two scripts starting
# at once never race for one number, and no one waits on a server that is not up.
# xvfb_stop ends it; call it on the way out.

xvfb_pid=""

xvfb_start() {
  local dir number=""
  dir=$(mktemp -d)
  mkfifo "$dir/display"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp "$@" 3>"$dir/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  # The server writes the number when it is ready; it closes the pipe unwritten if it
  # fails to start.
  read -r -t 30 number <"$dir/display" || true
  rm -rf "$dir"
  if [ -z "$number" ]; then
    xvfb_stop
    echo "xvfb: the X server did not start" >&2
    return 1
  fi
  export DISPLAY=":$number"
}

xvfb_stop() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  fi
}
