#!/usr/bin/env bash
# Checks Debian packages with Debian's own checker, lintian: every tag is shown, down to
# the informational (I:) and pedantic (P:) ones, and the check fails on any error (E:)
# or warning (W:). Needs the package lintian.
#
#   scripts/lintian-check.sh build/release/korvalen_*.deb ...
#
# Informational tags that stand, and why:
# - spelling-error-in-binary nam name [usr/bin/korvalen-sim]: the text is "missing file
#   name". The compiler builds that string from immediate operands, its first 16 bytes
#   in one ("missing file nam") and the "e" in another, and lintian reads the operand
#   as a string. There is no misspelling to mend.
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: scripts/lintian-check.sh PACKAGE.deb..." >&2
  exit 2
fi
command -v lintian >/dev/null || { echo "lintian-check: lintian is not installed (package lintian)" >&2; exit 1; }
for package in "$@"; do
  [ -f "$package" ] || { echo "lintian-check: no such package: $package" >&2; exit 1; }
done

# lintian says that it runs as root; that line is not about the packages.
status=0
lintian --pedantic --display-info --fail-on error,warning "$@" 2> >(grep -v '^running with root privileges' >&2) ||
  status=$?
if [ "$status" -ne 0 ]; then
  echo "lintian-check: lintian found errors or warnings (status $status)" >&2
  exit 1
fi
echo "lintian-check: no error, no warning in $*"
