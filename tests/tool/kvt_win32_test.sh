#!/bin/sh
# The shipped DLL on files: kvt built for Windows, run under Wine through
# scripts/kvt-win32.sh, writes the same bytes as the native kvt for a few
# members of each family. Run by ctest in the win32 configuration.
set -eu
root="$(cd "$(dirname "$0")/../.." && pwd)"
native="$root/build/native/bin/kvt"
[ -x "$native" ] || "$root/scripts/build.sh" native >/dev/null
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT INT TERM
cd "$tmp"
"$native" demo pictures >/dev/null
p=pictures/input.png
fails=0
check() {
  out="$1"
  shift
  "$native" call "$@" -o "native-$out" >/dev/null
  if ! "$root/scripts/kvt-win32.sh" call "$@" -o "win32-$out" >/dev/null; then
    echo "FAIL (win32 kvt failed): $*" >&2
    fails=$((fails + 1))
  elif ! cmp -s "native-$out" "win32-$out"; then
    echo "FAIL (outputs differ): $* -o $out" >&2
    fails=$((fails + 1))
  else
    echo "same: $* -o $out"
  fi
}
check a.png KVT_AdjustRGB $p 100,80,300,200 60 20 -40
check b.png KVT_AdjustRGB $p nil '0.393,0.349,0.272;0.769,0.686,0.534;0.189,0.168,0.131'
check c.png KVT_Convolute $p 160,120,320,240 1,4,6,4,1 1,4,6,4,1
check d.png KVT_FreeRotateDirect $p 30 '#3366CC'
check e.png KVT_CompositeWithMask $p pictures/overlay.png pictures/mask.png 0 0
check f.png KVT_Stretch $p 320 360
check g.bmp KVT_FlipRotate $p true false 1
check h.png --depth 16 KVT_AdjustHSV $p nil 120 1.6 1.1 false
# A failing member fails the same way.
"$native" call KVT_FlipRotate $p true false 7 2>native.err && fails=$((fails + 1)) || true
"$root/scripts/kvt-win32.sh" call KVT_FlipRotate $p true false 7 2>win32.err && fails=$((fails + 1)) || true
cmp -s native.err win32.err || { echo "FAIL: messages differ" >&2; cat native.err win32.err >&2; fails=$((fails + 1)); }
[ "$fails" = 0 ] && echo "the win32 kvt matches the native one"
exit "$fails"
