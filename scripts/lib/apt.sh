# Sourced by the project's scripts: apt-get that waits for another package manager.
#
# A desktop has unattended upgrades and a software centre of its own, and CI may run
# beside another install: apt-get fails at once when one of them holds the package
# lock. apt_get waits for the lock instead (up to KORVALEN_APT_WAIT seconds, five
# minutes by default), saying once what it waits for, then runs apt-get as root, or
# through sudo. The caller sets apt_name, the name its messages start with.

apt_wait=${KORVALEN_APT_WAIT:-300}
apt_sudo=""
if [ "$(id -u)" -ne 0 ]; then apt_sudo="sudo"; fi

# The program and process holding one of the locks of apt or dpkg, if any.
apt_lock_holder() {
  $apt_sudo lslocks --noheadings --output COMMAND,PID,PATH 2>/dev/null |
    awk '$3 ~ "^/var/lib/dpkg/lock(-frontend)?$|^/var/lib/apt/lists/lock$|^/var/cache/apt/archives/lock$" {
           print $1 " (process " $2 ")"; exit }'
}

# apt_get ARGUMENTS...: apt-get with those arguments once no other package manager
# holds its locks. dpkg's lock is also waited for by apt-get itself (the lock that
# 'apt-get update' takes is not), so a lock taken between the look and the start
# still waits.
apt_get() {
  local deadline=$((SECONDS + apt_wait)) holder said=""
  while holder=$(apt_lock_holder) && [ -n "$holder" ]; do
    if [ -z "$said" ]; then
      echo "${apt_name:-apt}: waiting for the package manager: $holder holds its lock" >&2
      said=1
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "${apt_name:-apt}: the package manager was still busy after ${apt_wait} s: $holder" >&2
      return 1
    fi
    sleep 2
  done
  $apt_sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$apt_wait" "$@"
}

# apt_install PACKAGES...: refreshes the package lists and installs the packages
# without their recommendations, quietly.
apt_install() {
  apt_get update -qq && apt_get install -y -qq --no-install-recommends "$@" >/dev/null
}
