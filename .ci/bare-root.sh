#!/usr/bin/env bash
# CI: proves the README on a bare Debian 12 system. In fresh minimal roots (mmdebstrap
# --variant=minbase, this machine's apt sources), from a clone of the commit, as root:
#   1. the README's run command builds and starts the program, whose window appears
#      on an X server of this machine;
#   2. the README's test command installs, builds and runs every test;
#   3. the package built there installs in another fresh root, where korvalen-sim runs
#      from PATH and the desktop entry's Exec line opens the window;
#   4. the headless build makes korvalen-sim with only a compiler and CMake.
# Packages are installed without recommendations throughout, so a package that only
# arrived as a recommendation, or only because this machine had it, fails here.
# The root's tarball and the downloaded packages are kept in KORVALEN_CI_CACHE
# (/var/cache/korvalen-ci) for the next run on this machine.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
cache=${KORVALEN_CI_CACHE:-/var/cache/korvalen-ci}
tarball=$cache/bookworm-minbase.tar
archives=$cache/archives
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
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

work=$(mktemp -d /tmp/korvalen-bare-root.XXXXXX)
mounts=()     # mount points, unmounted in reverse order on every way out
xvfb_pid=""
program_pid=""

cleanup() {
  local status=$?
  [ -n "$program_pid" ] && kill -- "-$program_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  local i still_mounted=0
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount "${mounts[i]}" 2>/dev/null || umount --lazy "${mounts[i]}" 2>/dev/null || true
    if mountpoint -q "${mounts[i]}"; then still_mounted=1; fi
  done
  # Never delete through a mount that is still there: it would reach this machine's /dev.
  if grep -qF " $work/" /proc/self/mounts; then still_mounted=1; fi
  if [ "$still_mounted" -eq 0 ]; then rm -rf "$work"; else echo "bare-root: left $work (still mounted)" >&2; fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The minimal root, built once and kept; a month-old one is built anew.
mkdir -p "$cache" "$archives"
if [ ! -s "$tarball" ] || [ -n "$(find "$tarball" -mtime +30)" ]; then
  log "building a minimal Debian 12 root"
  mmdebstrap --variant=minbase --quiet bookworm "$tarball.new" </dev/null
  mv "$tarball.new" "$tarball"
fi

bind() {  # bind SOURCE TARGET: mounts and remembers it
  mkdir -p "$2"
  mount --bind "$1" "$2"
  mounts+=("$2")
}

# new_root NAME: a fresh root from the tarball, with the kernel's file systems, this
# machine's X sockets and the shared package cache bound in; its path goes to $root.
# (Not a command substitution: the mounts must be remembered in this shell.)
new_root() {
  root=$work/$1
  mkdir -p "$root"
  tar -C "$root" -xf "$tarball"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  bind /proc "$root/proc"
  bind /sys "$root/sys"
  bind /dev "$root/dev"
  bind /dev/pts "$root/dev/pts"
  if mountpoint -q /dev/shm; then bind /dev/shm "$root/dev/shm"; fi
  mkdir -p /tmp/.X11-unix && chmod 1777 /tmp/.X11-unix
  bind /tmp/.X11-unix "$root/tmp/.X11-unix"
  bind "$archives" "$root/var/cache/apt/archives"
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

# An X server of this machine; the roots reach it through the shared socket folder.
for n in $(seq 140 180); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
done
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done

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

started=$SECONDS
new_root readme
clone_into "$root"
readme=$root

# 1. The README's run command: installs, builds, starts; the window must show.
log "README run command (scripts/run.sh) in a bare root"
prove_window "$readme" 'cd /root/korvalen && scripts/run.sh' "$work/run.log"
log "the window \"$window_title\" showed after $((SECONDS - started)) s"

# 2. The README's test command.
log "README test command (scripts/test.sh) in the same root"
in_root "$readme" 'cd /root/korvalen && scripts/test.sh'

# 3. The package: built there, installed in a fresh root.
log "building the package"
in_root "$readme" 'DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends dpkg-dev file >/dev/null &&
                 cd /root/korvalen/build/release && cpack -G DEB'
deb=$(ls "$readme"/root/korvalen/build/release/korvalen_*.deb)
log "$(basename "$deb"): $(stat -c %s "$deb") bytes; $(dpkg-deb -f "$deb" Depends)"
new_root installed
installed=$root
cp "$deb" "$installed/root/"
log "installing the package in a fresh root"
in_root "$installed" 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends ./root/korvalen_*.deb >/dev/null'
in_root "$installed" 'cd /tmp && korvalen-sim --version && korvalen-sim --duration 60'
exec_line=$(sed -n 's/^Exec=//p' "$installed/usr/share/applications/org.korvalen.Korvalen.desktop")
log "starting the desktop entry's Exec line: $exec_line"
prove_window "$installed" "cd /root && $exec_line" "$work/installed.log" "$screenshot"
log "the installed program's window showed"

# 4. korvalen-sim without Qt or OpenGL: a compiler and CMake only, by the preset and by
#    the plain command, which takes CMake's default generator.
log "headless build in a fresh root"
new_root headless
headless=$root
clone_into "$headless"
in_root "$headless" 'cd /root/korvalen && scripts/deps.sh headless &&
  cmake --preset headless && cmake --build --preset headless &&
  build/headless/sim/korvalen-sim --duration 10 &&
  cmake -S . -B build/plain -DKORVALEN_BUILD_GUI=OFF && cmake --build build/plain --target korvalen-sim &&
  build/plain/sim/korvalen-sim --version'

log "passed in $((SECONDS - started)) s"
