#!/usr/bin/env bash
# Builds the pilots' README's first pilot against an installed Korvalen the two ways the
# README gives, pkg-config and CMake, with the README's own commands, and sails each
# build with the installed korvalen-sim: it must reach the target and keep near it.
# Usage: pilot_build_test.sh PREFIX [BUILD_DIR]
# With BUILD_DIR, installs that build tree into PREFIX first (a fresh one); without it,
# PREFIX is already installed (/usr, from the Debian package). Under /usr, pkg-config and
# CMake find the files by themselves; under another prefix, PKG_CONFIG_PATH and
# CMAKE_PREFIX_PATH name it, as the README says.
set -euo pipefail
prefix=$1 build=${2:-}

if [ -n "$build" ]; then
  rm -rf "$prefix"
  cmake --install "$build" --prefix "$prefix" >/dev/null
fi
if [ "$prefix" != /usr ]; then
  export PKG_CONFIG_PATH=$prefix/share/pkgconfig CMAKE_PREFIX_PATH=$prefix
fi
examples=$prefix/share/doc/korvalen/examples/pilots
readme=$examples/README.md
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

# The README's C is the file it names, byte for byte: a reader copies either.
awk '/^```c$/ {on = 1; next} /^```$/ {on = 0} on' "$readme" >"$work/readme-pilot.c"
cmp -s "$work/readme-pilot.c" "$examples/first-pilot.c" ||
  { echo "the README's pilot is not first-pilot.c:"; diff "$work/readme-pilot.c" "$examples/first-pilot.c"; status=1; }

# readme_line PREFIX: the README's one command line that starts with PREFIX.
readme_line() {
  local lines
  lines=$(grep -F -- "$1" "$readme" | grep -v '^```' || true)
  [ "$(printf '%s\n' "$lines" | grep -c .)" -eq 1 ] || { echo "the README has no single line starting '$1'" >&2; return 1; }
  printf '%s\n' "$lines"
}

# sails NAME FILE: the plug-in comes within 15 m of the default target, and keeps
# within the 12 m of the target's square on average over the run's last half.
sails() {
  local summary score mean
  summary=$("$prefix/bin/korvalen-sim" --pilot "$2") || { echo "$1: korvalen-sim refused it"; return 1; }
  score=$(sed -n 's/^station-keeping score, 15 m: \([0-9.]*\) m.*/\1/p' <<<"$summary")
  mean=$(sed -n 's/^last half .*: mean distance \([0-9.]*\) m,.*/\1/p' <<<"$summary")
  if [ -z "$score" ] || [ -z "$mean" ] || ! awk -v mean="$mean" 'BEGIN { exit !(mean < 12) }'; then
    echo "$1 does not keep near the target:"
    echo "$summary"
    return 1
  fi
  echo "$1: 15 m score $score m, last half's mean distance $mean m"
}

# pkg-config: the README's cc line, run where the pilot's source is.
mkdir "$work/pkg-config"
cp "$examples/first-pilot.c" "$work/pkg-config/"
if command=$(readme_line 'cc $(pkg-config --cflags korvalen-pilot)'); then
  if (cd "$work/pkg-config" && bash -euc "$command"); then
    sails "pkg-config build" "$work/pkg-config/first-pilot.so" || status=1
  else
    echo "the README's pkg-config build failed: $command"
    status=1
  fi
else
  status=1
fi

# CMake: the README's CMakeLists.txt beside the pilot's source, and its commands.
mkdir "$work/cmake"
cp "$examples/first-pilot.c" "$work/cmake/"
awk '/^```cmake$/ {on = 1; next} /^```$/ {on = 0} on' "$readme" >"$work/cmake/CMakeLists.txt"
if command=$(readme_line 'cmake -S . -B build'); then
  if (cd "$work/cmake" && bash -euc "$command" >"$work/cmake.log" 2>&1); then
    sails "CMake build" "$work/cmake/build/first-pilot.so" || status=1
  else
    echo "the README's CMake build failed: $command"
    cat "$work/cmake.log"
    status=1
  fi
else
  status=1
fi
exit $status
