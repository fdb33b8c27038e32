#!/usr/bin/env bash
# The comparison page opened by a real browser, headless Chromium, without a network:
# the DOM it builds holds the tables' cells and the plot's lines and bands, and its
# screenshot shows the plot drawn in the pilots' colours.
# Usage: report-in-browser.sh KORVALEN-SIM HOLD-PILOT [KEEP-DIR]
# Exit status 77 (skipped) when Chromium is not installed.
set -euo pipefail

sim=$1
pilot=$2
browser=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$browser" ]; then
  echo "chromium is not installed: the page is not checked in a browser (scripts/deps.sh test installs it)"
  exit 77
fi
dir=${3:-$(mktemp -d)}
mkdir -p "$dir"
[ -n "${3:-}" ] || trap 'rm -rf "$dir"' EXIT

sweep=(--sweep-wind 6:10:2 --runs 3 --duration 600 --jobs 2)
"$sim" "${sweep[@]}" --results "$dir/builtin.csv" >/dev/null
"$sim" "${sweep[@]}" --pilot "$pilot" --results "$dir/hold.csv" >/dev/null
"$sim" compare --report "$dir/report.html" "$dir/builtin.csv" "$dir/hold.csv" >/dev/null

# No network, no profile of the user's, nothing left behind.
chrome=("$browser" --headless --no-sandbox --disable-gpu --no-first-run --disable-extensions
        --user-data-dir="$dir/profile" --proxy-server=127.0.0.1:9 --hide-scrollbars)
timeout 120 "${chrome[@]}" --dump-dom "file://$dir/report.html" >"$dir/dom.html" 2>"$dir/browser.log"
timeout 120 "${chrome[@]}" --window-size=1000,1400 --screenshot="$dir/report.png" "file://$dir/report.html" \
  >>"$dir/browser.log" 2>&1

fail() {
  echo "report-in-browser: $*" >&2
  exit 1
}
count() { grep -o -- "$1" "$dir/dom.html" | wc -l; }

# 3 winds x 2 pilots rows of 11 cells, the pilots' 2 x 3 and the rank-sum's 2 x 2.
[ "$(count '<td')" -eq 76 ] || fail "$(count '<td') table cells in the DOM, not 76"
[ "$(count '<table')" -eq 3 ] || fail "$(count '<table') tables in the DOM, not 3"
[ "$(count '<svg')" -eq 1 ] || fail "no plot in the DOM"
[ "$(count 'class="pilot-line"')" -eq 2 ] || fail "$(count 'class="pilot-line"') pilots' lines, not 2"
[ "$(count 'class="band"')" -eq 2 ] || fail "$(count 'class="band"') bands, not 2"
grep -q 'hold-pilot' "$dir/dom.html" || fail "the pilot's name is not on the page"

# The screenshot: not blank, and the plot drawn in both pilots' colours.
/usr/bin/python3 - "$dir/report.png" <<'PY' || fail "the screenshot does not show the page"
import struct, sys, zlib

data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
at, idat = 8, b""
while at < len(data):
    length, kind = struct.unpack(">I4s", data[at:at + 8])
    body = data[at + 8:at + 8 + length]
    if kind == b"IHDR":
        width, height, depth, colour = struct.unpack(">IIBB", body[:10])
    elif kind == b"IDAT":
        idat += body
    at += 12 + length
assert depth == 8 and colour in (2, 6), "an unexpected PNG layout"
bpp = 3 if colour == 2 else 4
raw, stride = zlib.decompress(idat), width * bpp
rows, prior, pos = [], bytearray(stride), 0
for _ in range(height):
    kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
    pos += 1 + stride
    for i in range(stride):
        a = line[i - bpp] if i >= bpp else 0
        b, c = prior[i], prior[i - bpp] if i >= bpp else 0
        if kind == 1: line[i] = (line[i] + a) & 255
        elif kind == 2: line[i] = (line[i] + b) & 255
        elif kind == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif kind == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    rows.append(bytes(line))
    prior = line
colours = {}
for line in rows:
    for i in range(0, stride, bpp):
        key = line[i:i + 3]
        colours[key] = colours.get(key, 0) + 1
assert len(colours) > 20, "a blank page"
for name, rgb in (("builtin", b"\x00\x72\xb2"), ("hold-pilot", b"\xd5\x5e\x00")):
    assert colours.get(rgb, 0) > 50, name + "'s line is not drawn"
PY
echo "report-in-browser: the page renders its 3 tables, 76 cells and the plot of 2 pilots"
