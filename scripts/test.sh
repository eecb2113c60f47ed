#!/bin/sh
# Installs what is missing, then builds and runs every test in all three
# configurations: native, native with AddressSanitizer and
# UndefinedBehaviorSanitizer, and the 32-bit Windows build under Wine; then
# the fuzz configuration (clang): its tests, and each fuzz target for a
# minute on its seed corpus (KVT_FUZZ_SECONDS sets another time).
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
echo "== fuzz: build and test (clang, every sanitizer check, function types included)"
"$root/scripts/build.sh" fuzz
ctest --test-dir "$root/build/fuzz" --output-on-failure
echo "== fuzz: each target on its seed corpus"
rm -rf "$root/build/fuzz/seed-run"
KVT_FUZZ_WORK="$root/build/fuzz/seed-run" KVT_FUZZ_WORKERS=1 KVT_FUZZ_SECONDS="${KVT_FUZZ_SECONDS:-60}" "$root/scripts/fuzz.sh"
echo "== all configurations passed"
