#!/bin/sh
# Installs what is missing, then builds and runs every test in all three
# configurations: native, native with AddressSanitizer and
# UndefinedBehaviorSanitizer, and the 32-bit Windows build under Wine.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
for config in native sanitize win32; do
  echo "== $config: build"
  "$root/scripts/build.sh" "$config"
  echo "== $config: test"
  if [ "$config" = win32 ]; then
    # Wine makes its prefix on first start; a display lets GDI reach a desktop.
    WINEPREFIX="$root/build/win32/wineprefix" WINEDEBUG=-all wineboot -i >/dev/null 2>&1 || true
    # Its server lingers a few seconds without a display; the tests must start
    # a new one inside xvfb-run, or they see no desktop they can read.
    WINEPREFIX="$root/build/win32/wineprefix" wineserver -w 2>/dev/null || true
    xvfb-run -a -s "-screen 0 1366x768x24" ctest --test-dir "$root/build/$config" --output-on-failure
  else
    ctest --test-dir "$root/build/$config" --output-on-failure
  fi
done
echo "== all configurations passed"
