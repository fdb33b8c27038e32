#!/usr/bin/env bash
# Installs the build tree into a fresh prefix and checks that every file a desktop
# needs is where it looks for it, and that the installed korvalen-sim runs.
# Usage: install_test.sh BUILD_DIR PREFIX WITH_GUI(0|1) [PYTHON_DIR PYTHON]
# (PYTHON_DIR: where the Python package goes under the prefix; PYTHON: its interpreter;
# KORVALEN_PYTHON_PRELOAD: what the interpreter loads first, in a sanitizer build)
set -euo pipefail
build=$1 prefix=$2 gui=$3 python_dir=${4:-} python=${5:-}

rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

pilots=$(grep -o 'CMAKE_INSTALL_LIBDIR:PATH=.*' "$build/CMakeCache.txt" | cut -d= -f2)/korvalen/pilots
expected=(bin/korvalen-sim share/doc/korvalen/copyright share/doc/korvalen/changelog.gz include/korvalen/pilot.h
          share/pkgconfig/korvalen-pilot.pc share/cmake/Korvalen/KorvalenConfig.cmake
          share/cmake/Korvalen/KorvalenConfigVersion.cmake share/cmake/Korvalen/KorvalenTargets.cmake
          "$pilots/circuit-pilot.so" "$pilots/hold-pilot.so" "$pilots/first-pilot.so"
          share/doc/korvalen/examples/pilots/README.md share/doc/korvalen/examples/pilots/hold-pilot.cpp
          share/doc/korvalen/examples/pilots/first-pilot.c)
if [ "$gui" = 1 ]; then
  expected+=(bin/korvalen
             share/applications/org.korvalen.Korvalen.desktop
             share/icons/hicolor/scalable/apps/org.korvalen.Korvalen.svg
             share/metainfo/org.korvalen.Korvalen.metainfo.xml)
fi
if command -v help2man >/dev/null; then
  expected+=(share/man/man1/korvalen-sim.1.gz)
  [ "$gui" = 1 ] && expected+=(share/man/man1/korvalen.1.gz)
fi
if [ -n "$python_dir" ]; then
  expected+=("$python_dir/korvalen/__init__.py" "$python_dir/korvalen/env.py" "$python_dir/korvalen/window.py"
    "$python_dir/korvalen/pilot_server.py")
  for example in "$(dirname "$0")"/../../examples/python/*.py; do
    expected+=("share/doc/korvalen/examples/python/$(basename "$example")")
  done
fi

status=0
for f in "${expected[@]}"; do
  [ -f "$prefix/$f" ] || { echo "missing after install: $f"; status=1; }
done

# The installed programs carry no run path; they, the pilots and the Python module carry
# no compiler identification (.comment).
for program in "$prefix"/bin/*; do
  if readelf -d "$program" | grep -qE '\((RPATH|RUNPATH)\)'; then echo "run path in $program"; status=1; fi
done
binaries=("$prefix"/bin/* "$prefix/$pilots"/*.so)
if [ -n "$python_dir" ]; then binaries+=("$prefix/$python_dir"/korvalen/*.so); fi
for binary in "${binaries[@]}"; do
  if readelf -S "$binary" | grep -qF '.comment'; then echo ".comment section in $binary"; status=1; fi
done

# The installed program reports the project's version and runs.
version=$("$prefix/bin/korvalen-sim" --version)
[[ $version =~ ^korvalen-sim\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "unexpected --version: $version"; status=1; }
"$prefix/bin/korvalen-sim" --duration 10 | grep -q '^run: 10 s' || { echo "the installed korvalen-sim did not run"; status=1; }
# An installed pilot by its name alone, found beside the installed program, whatever the prefix.
hold=$(realpath "$prefix/$pilots/hold-pilot.so")
(cd / && "$prefix/bin/korvalen-sim" --duration 10 --pilot hold-pilot:gain=0.2) |
  grep -qF "pilot: hold-pilot:gain=0.2 (file $hold, sha256 " ||
  { echo "the installed korvalen-sim did not find hold-pilot by its name"; status=1; }
# The installed Python package imports from there, its module and its pure-Python parts.
if [ -n "$python_dir" ]; then
  PYTHONPATH="$prefix/$python_dir" LD_PRELOAD="${KORVALEN_PYTHON_PRELOAD:-}" "$python" -c 'import korvalen.env; korvalen.Fleet(2).step()' ||
    { echo "the installed Python package did not import"; status=1; }
fi

exit $status
