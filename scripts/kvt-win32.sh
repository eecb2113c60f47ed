#!/bin/sh
# Runs kvt built for 32-bit Windows under Wine, with the real DLL beside it:
# the same arguments as kvt, the same output files byte for byte.
#
# The Windows build has no codec libraries (Debian has none for mingw), so
# it reads and writes only BMP and PAM. This script passes pictures through
# PAM, which holds colours and alpha exactly: the native kvt converts every
# picture argument to PAM first, and turns the PAM the Windows kvt writes
# into the file named by -o afterwards (a .bmp or .pam output the Windows kvt
# writes itself). --each is not supported here.
#
# Usage: scripts/kvt-win32.sh call MEMBER ARG... [-o FILE]   (and list, help)
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
native="$root/build/native/bin/kvt"
win="$root/build/win32/bin/kvt.exe"
[ -x "$native" ] || "$root/scripts/build.sh" native >/dev/null
if [ ! -f "$win" ] || [ ! -f "$root/build/win32/bin/kavetra.dll" ]; then
  mkdir -p "$root/build/win32"
  cmake -S "$root" -B "$root/build/win32" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" >/dev/null
  cmake --build "$root/build/win32" -j 6 --target kvt >/dev/null
fi
export WINEPREFIX="${WINEPREFIX:-$root/build/win32/wineprefix}"
export WINEDEBUG=-all

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT INT TERM
winpath() { case "$1" in /*) printf 'Z:%s' "$1" ;; *) printf 'Z:%s/%s' "$(pwd)" "$1" ;; esac; }

out=""
final=""       # the output the native kvt writes from the PAM
convert_opts=""
n=0
set_args() { :; }
# Rebuild the argument list in place: "$@" ends up as the Windows kvt's arguments.
count=$#
i=0
while [ $i -lt $count ]; do
  a="$1"
  shift
  i=$((i + 1))
  case "$a" in
    -o|--output)
      out="$1"; shift; i=$((i + 1))
      case "$out" in
        *.bmp|*.BMP|*.pam|*.PAM) set -- "$@" -o "$(winpath "$out")" ;;
        *) final="$out"; set -- "$@" -o "$(winpath "$tmp/out.pam")" ;;
      esac ;;
    --format|--png-level|--quality)
      convert_opts="$convert_opts $a $1"; shift; i=$((i + 1)) ;;
    --depth)
      convert_opts="$convert_opts $a $1"; set -- "$@" "$a" "$1"; shift; i=$((i + 1)) ;;
    --no-alpha)
      convert_opts="$convert_opts $a"; set -- "$@" "$a" ;;
    --each)
      echo "kvt-win32: --each is not supported here; run the script once per file" >&2; exit 2 ;;
    *)
      if [ -f "$a" ]; then
        n=$((n + 1))
        "$native" convert "$a" "$tmp/in$n.pam"
        set -- "$@" "$(winpath "$tmp/in$n.pam")"
      else
        set -- "$@" "$a"
      fi ;;
  esac
done

status=0
wine "$win" "$@" >"$tmp/stdout" 2>"$tmp/stderr" || status=$?
# The Windows kvt writes text with CR LF and names the scratch files.
tr -d '\r' <"$tmp/stderr" | sed "s|Z:$tmp/out.pam|$final|g; s|Z:$tmp/in[0-9]*.pam|input|g; s|Z:||g" >&2
if [ "$final" = "-" ]; then
  tr -d '\r' <"$tmp/stdout" | sed "s|Z:$tmp/out.pam|standard output|g; s|Z:||g" >&2
else
  tr -d '\r' <"$tmp/stdout" | sed "s|Z:$tmp/out.pam|$final|g; s|Z:$tmp/in[0-9]*.pam|input|g; s|Z:||g"
fi
if [ "$status" = 0 ] && [ -n "$final" ] && [ -f "$tmp/out.pam" ]; then
  # shellcheck disable=SC2086
  "$native" convert $convert_opts "$tmp/out.pam" "$final"
fi
exit "$status"
