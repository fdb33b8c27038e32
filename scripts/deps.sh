#!/usr/bin/env bash
# Installs the Debian 12 or 13 packages that Korvalen needs, only those that are missing.
# Runs apt-get as root, or through sudo. What it installs depends on the purpose:
#   headless  building korvalen-sim (and the boat) without Qt or OpenGL
#   run       building and running the desktop program too (the default)
#   test      all of that, and what the tests and benchmarks need
# Packages are installed without their recommendations: every package the build,
# the program or the tests need is named here.
set -euo pipefail

purpose=${1:-run}

# A compiler, CMake, and the build tools of the presets (Ninja) and of CMake's default;
# Nettle and zlib, whose SHA-256 and CRC-32 the engine's files carry; nlohmann-json,
# which reads the task files.
headless=(g++ cmake ninja-build make nettle-dev zlib1g-dev nlohmann-json3-dev)
# Qt's widgets and its X11 platform plugin, OpenGL and GLU, the X client library
# (the program asks the display itself whether it answers and whether its windows
# still exist), and the desktop's sans-serif font the side panel is laid out in.
run=(qt6-base-dev qt6-qpa-plugins libgl-dev libglu1-mesa-dev libxcb1-dev fonts-dejavu-core)
# GoogleTest and Google Benchmark; an X server for the window tests and the tools
# that read its windows; the locale sources the number texts are checked under;
# xmllint for the plot; the validators of the desktop entry and the AppStream
# description; help2man for the manual pages; Weston and Qt's Wayland platform plugin
# for the window's test under a headless Wayland compositor; lintian for the packages;
# clang and its libFuzzer for the fuzzers of the file readers; pybind11, Python's
# headers, NumPy and pytest for the Python module and its tests; pkg-config (pkgconf)
# for the install test that builds a pilot against the installed header; Chromium,
# whose headless browser renders the comparison page.
test=(libgtest-dev libbenchmark-dev xvfb x11-utils locales libxml2-utils
      desktop-file-utils appstream help2man weston qt6-wayland lintian clang libclang-rt-dev
      pybind11-dev python3-dev python3-numpy python3-pytest pkgconf chromium)

case "$purpose" in
  headless) packages=("${headless[@]}") ;;
  run) packages=("${headless[@]}" "${run[@]}") ;;
  test) packages=("${headless[@]}" "${run[@]}" "${test[@]}") ;;
  headless-test) packages=("${headless[@]}" libgtest-dev libbenchmark-dev libxml2-utils pkgconf) ;;
  *) echo "usage: scripts/deps.sh [headless|headless-test|run|test]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null; then
  echo "deps: need root or sudo to install: ${missing[*]}" >&2
  exit 1
fi
apt_name=deps
source "$(dirname "$0")/lib/apt.sh"
echo "deps: installing ${missing[*]}"
apt_install "${missing[@]}"
