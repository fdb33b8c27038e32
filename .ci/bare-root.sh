#!/usr/bin/env bash
# CI: proves the README on bare Debian 12 and Debian 13 systems. For each release, in
# fresh minimal roots (mmdebstrap --variant=minbase), from a clone of the commit, as root:
#   1. the README's run command builds and starts the program, whose window appears
#      on an X server of this machine;
#   2. the README's test command installs, builds and runs every test;
#   3. the packages built there pass lintian, and install in another fresh root of the
#      same release, where korvalen-sim runs from PATH, the desktop entry's Exec line
#      opens the window, and a pilot builds against the installed header and sails;
#   4. the headless build makes korvalen-sim with only a compiler and CMake.
# Packages are installed without recommendations throughout, so a package that only
# arrived as a recommendation, or only because this machine had it, fails here.
#
# Each release's root is kept as a tarball in KORVALEN_CI_CACHE (/var/cache/korvalen-ci
# by default), with the packages downloaded for it, for the next run on this machine.
# A cached tarball is used only when it is a regular file that tar reads to its end and
# is less than a month old; anything else under its name is built anew. An empty
# folder as the cache proves the step as a new machine runs it:
#   KORVALEN_CI_CACHE=$(mktemp -d) bash .ci/bare-root.sh
# KORVALEN_CI_RELEASES names the releases to prove ("bookworm trixie" by default).
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
cache=${KORVALEN_CI_CACHE:-/var/cache/korvalen-ci}
read -r -a releases <<<"${KORVALEN_CI_RELEASES:-bookworm trixie}"
window_title="Simulation d'un bateau"
window_wait=${KORVALEN_CI_WINDOW_WAIT:-1800}  # seconds for a build and the window
screenshot=${KORVALEN_CI_SCREENSHOT:-}         # where to keep a picture of the installed program

log() { echo "bare-root: $*"; }
fail() { echo "bare-root: FAILED: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || fail "needs root (chroot, mounts)"
commit=$(git -C "$src" rev-parse HEAD)

# The tools of this machine that the step itself uses.
host_packages=(mmdebstrap xvfb x11-utils git)
missing=()
for p in "${host_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
apt_name=bare-root
source "$src/scripts/lib/apt.sh"
source "$src/scripts/lib/xvfb.sh"
if [ ${#missing[@]} -gt 0 ]; then apt_install "${missing[@]}"; fi

work=$(mktemp -d /tmp/korvalen-bare-root.XXXXXX)
mounts=()     # mount points, unmounted in reverse order on every way out
program_pid=""
partial=""   # a root's tarball being built

# remove_roots: unmounts every root's mounts, newest first, and removes the roots; true
# when nothing of them is mounted any more. Never deletes through a mount that is still
# there: it would reach this machine's /dev.
remove_roots() {
  local i still_mounted=0
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount "${mounts[i]}" 2>/dev/null || umount --lazy "${mounts[i]}" 2>/dev/null || true
    if mountpoint -q "${mounts[i]}"; then still_mounted=1; fi
  done
  mounts=()
  if grep -qF " $work/" /proc/self/mounts; then still_mounted=1; fi
  [ "$still_mounted" -eq 0 ] || return 1
  find "$work" -mindepth 1 -maxdepth 1 -exec rm -rf --one-file-system {} +
}

cleanup() {
  local status=$?
  [ -n "$program_pid" ] && kill -- "-$program_pid" 2>/dev/null
  xvfb_stop
  wait 2>/dev/null
  [ -n "$partial" ] && rm -f "$partial"
  if remove_roots; then rm -rf "$work"; else echo "bare-root: left $work (still mounted)" >&2; fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

mkdir -p "$cache"

# usable_tarball FILE: true when FILE is a regular file (not a folder, not a link) that
# tar lists to its end, and not a month old.
usable_tarball() {
  [ -f "$1" ] && [ ! -L "$1" ] && [ -z "$(find "$1" -mtime +30)" ] && tar -tf "$1" >/dev/null 2>&1
}

# root_tarball RELEASE: the minimal root of RELEASE, from the cache or built anew; its
# path goes to $tarball. It is written under a temporary name that ends in .tar, in
# tar's format asked for by name, checked, and only then given its cached name.
root_tarball() {
  tarball=$cache/$1-minbase.tar
  usable_tarball "$tarball" && return
  log "building a minimal root of $1"
  rm -rf --one-file-system "$tarball"
  partial=$(mktemp --tmpdir="$cache" --suffix=.tar ".$1-minbase.XXXXXX")
  mmdebstrap --variant=minbase --format=tar --quiet "$1" "$partial" </dev/null
  usable_tarball "$partial" || fail "mmdebstrap did not make a tarball of $1 that tar reads"
  mv "$partial" "$tarball"
  partial=""
}

bind() {  # bind SOURCE TARGET: mounts and remembers it
  mkdir -p "$2"
  mount --bind "$1" "$2"
  mounts+=("$2")
}

# new_root NAME: a fresh root from $tarball, with the kernel's file systems and the
# release's package cache bound in; its path goes to $root. Programs in the root reach
# this machine's X server through its abstract socket, which a chroot shares: the
# socket folder is not bound in, so an X server started inside the root never takes
# or removes the name of one outside. (Not a command substitution: the mounts must be
# remembered in this shell.)
new_root() {
  root=$work/$release-$1
  mkdir -p "$root"
  tar -C "$root" -xf "$tarball"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  bind /proc "$root/proc"
  bind /sys "$root/sys"
  bind /dev "$root/dev"
  bind /dev/pts "$root/dev/pts"
  if mountpoint -q /dev/shm; then bind /dev/shm "$root/dev/shm"; fi
  mkdir -p "$cache/archives-$release"
  bind "$cache/archives-$release" "$root/var/cache/apt/archives"
}

# in_root ROOT COMMAND: runs a shell command as root inside ROOT, with a clean
# environment as on a new machine, no display unless DISPLAY_IN_ROOT is set, no stdin.
in_root() {
  chroot "$1" /usr/bin/env -i HOME=/root LANG=C.UTF-8 CI=true TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    ${DISPLAY_IN_ROOT:+DISPLAY=$DISPLAY_IN_ROOT} /bin/bash -c "$2" </dev/null
}

clone_into() {  # clone_into ROOT: the commit under test, at /root/korvalen
  git clone -q --no-hardlinks "$src" "$1/root/korvalen"
  git -C "$1/root/korvalen" checkout -q "$commit"
}

# An X server of this machine, that the programs in the roots show their windows on.
xvfb_start
display=$DISPLAY
unset DISPLAY

window_seen() { xwininfo -display "$display" -root -tree 2>/dev/null | grep -qF "\"$window_title"; }

# prove_window ROOT COMMAND LOG [PICTURE]: runs COMMAND in ROOT on this machine's X server
# until the program's window shows (a build may come first), keeps a picture of the
# screen a few seconds later where asked (ImageMagick's import), then closes the program
# and all it started.
prove_window() {
  DISPLAY_IN_ROOT=$display setsid bash -c "$(declare -f in_root); in_root '$1' '$2'" >"$3" 2>&1 &
  program_pid=$!
  local deadline=$((SECONDS + window_wait))
  while ! window_seen; do
    kill -0 "$program_pid" 2>/dev/null || { tail -n 30 "$3" >&2; fail "the program ended before its window showed"; }
    [ "$SECONDS" -lt "$deadline" ] || { tail -n 30 "$3" >&2; fail "no window after ${window_wait} s"; }
    sleep 1
  done
  if [ -n "${4:-}" ] && command -v import >/dev/null; then
    sleep 5
    import -display "$display" -window root "$4"
    log "a picture of the screen is in $4"
  fi
  kill -- "-$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
  program_pid=""
}

# prove_release RELEASE: the four proofs in fresh roots of RELEASE.
prove_release() {
  release=$1
  local started=$SECONDS
  root_tarball "$release"
  new_root readme
  clone_into "$root"
  local readme=$root

  # 1. The README's run command: installs, builds, starts; the window must show.
  log "$release: README run command (scripts/run.sh) in a bare root"
  prove_window "$readme" 'cd /root/korvalen && scripts/run.sh' "$work/$release-run.log"
  log "$release: the window \"$window_title\" showed after $((SECONDS - started)) s"

  # 2. The README's test command.
  log "$release: README test command (scripts/test.sh) in the same root"
  in_root "$readme" 'cd /root/korvalen && scripts/test.sh'

  # 3. The packages, built there and checked by Debian's checker of that release (the
  #    test command installed lintian), then installed in a fresh root of the release.
  log "$release: building the packages"
  in_root "$readme" 'cd /root/korvalen && apt_name=bare-root && source scripts/lib/apt.sh &&
                     apt_install dpkg-dev file && cd build/release && cpack -G DEB &&
                     ../../scripts/lintian-check.sh ./*.deb'
  local deb python_deb
  deb=$(ls "$readme"/root/korvalen/build/release/korvalen_*.deb)
  python_deb=$(ls "$readme"/root/korvalen/build/release/python3-korvalen_*.deb)
  for package in "$deb" "$python_deb"; do
    log "$release: $(basename "$package"): $(stat -c %s "$package") bytes; Depends: $(dpkg-deb -f "$package" Depends)"
  done
  new_root installed
  local installed=$root
  cp "$deb" "$python_deb" "$src/scripts/lib/apt.sh" "$installed/root/"
  log "$release: installing the packages in a fresh root"
  in_root "$installed" 'apt_name=bare-root && source /root/apt.sh &&
                        apt_get update -qq && apt_get install -y -qq --no-install-recommends ./root/korvalen_*.deb >/dev/null'
  in_root "$installed" 'cd /tmp && korvalen-sim --version && korvalen-sim --duration 60'
  # The Python package on its own, with what its Depends bring: a run and a fleet's step.
  in_root "$installed" 'apt_name=bare-root && source /root/apt.sh &&
                        apt_get install -y -qq --no-install-recommends ./root/python3-korvalen_*.deb >/dev/null'
  in_root "$installed" 'cd /tmp && python3 -c "
import korvalen, korvalen.env
print(korvalen.__file__)
print(korvalen.run(duration=60).summary, end=\"\")
fleet = korvalen.Fleet(256, jobs=2)
fleet.step(ticks=600)
print(\"fleet of\", len(fleet), \"after 60 s: mean x\", fleet.x.mean())
"'
  local exec_line
  exec_line=$(sed -n 's/^Exec=//p' "$installed/usr/share/applications/org.korvalen.Korvalen.desktop")
  log "$release: starting the desktop entry's Exec line: $exec_line"
  prove_window "$installed" "cd /root && $exec_line" "$work/$release-installed.log" \
    "${screenshot:+${screenshot%.png}-$release.png}"
  log "$release: the installed program's window showed"
  # A pilot built against the package's /usr by the pilots' README's pkg-config and
  # CMake commands, and sailed: the compiler and the build tools come only now, after
  # the package has proved that it needs none of them.
  log "$release: building the pilots' README's first pilot against the installed package"
  cp "$src/tests/install/pilot_build_test.sh" "$installed/root/"
  in_root "$installed" 'apt_name=bare-root && source /root/apt.sh &&
                        apt_get install -y -qq --no-install-recommends gcc libc6-dev pkgconf cmake make >/dev/null'
  in_root "$installed" 'cd /tmp && bash /root/pilot_build_test.sh /usr'

  # 4. korvalen-sim without Qt or OpenGL: a compiler and CMake only, by the preset and by
  #    the plain command, which takes CMake's default generator.
  log "$release: headless build in a fresh root"
  new_root headless
  clone_into "$root"
  in_root "$root" 'cd /root/korvalen && scripts/deps.sh headless &&
    cmake --preset headless && cmake --build --preset headless &&
    build/headless/sim/korvalen-sim --duration 10 &&
    cmake -S . -B build/plain -DKORVALEN_BUILD_GUI=OFF && cmake --build build/plain --target korvalen-sim &&
    build/plain/sim/korvalen-sim --version'

  remove_roots || fail "a mount of the $release roots is still there"
  log "$release: passed in $((SECONDS - started)) s"
}

all_started=$SECONDS
for release in "${releases[@]}"; do prove_release "$release"; done
log "passed (${releases[*]}) in $((SECONDS - all_started)) s"
